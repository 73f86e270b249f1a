#pragma once
// The skeleton drawable: bone lines and cubes, and the playback of an
// animation on them. (Minimal form; the full skeleton replaces it.)
#include <string>
#include "formats/anim_file.h"
#include "platform/math/xmath.h"
#include "render/d3d_drawable.h"

class window;

class skeleton : public d3d_drawable {
public:
  ~skeleton() override { delete m_poAnimFile; }
  HRESULT init(ID3D11Device* poDevice, ID3D11DeviceContext* poContext) override {
    m_poDevice = poDevice;
    m_poContext = poContext;
    return 0;
  }
  HRESULT draw(ID3D11Device*, ID3D11DeviceContext*) override { return 0; }
  void release() override {
    m_spoIndexBuffer.Reset();
    m_spoVertexBuffer.Reset();
  }
  virtual HRESULT updateBuffers(ID3D11DeviceContext*) { return 0; }

  bool create(const std::string& name) { m_strName = name; return true; }
  bool loadSkeleton(const std::string&) { return false; }
  bool loadAnimation() { return false; }
  void buildNodes() {}
  void update() {}
  void advanceClock() {}
  void interpolateFrame() {}
  long long onPlayPause(window*) { return 1; }

  // Bone matrices for the skinning constants.
  u32 getBoneCount() const { return 0; }
  DirectX::XMFLOAT4X4 getAnimatedMatrix(u32) const { return identity(); }
  DirectX::XMFLOAT4X4 getInverseBindMatrix(u32) const { return identity(); }
  void setInverseBindMatrix(u32, const DirectX::XMFLOAT4X4&) {}

  std::string m_strName;
  bool m_bLoaded = false;
  bool m_bFilesShared = false;
  u32 m_nState = 2;
  skeleton* m_poReference = nullptr;  // not owned
  anim_file* m_poAnimFile = nullptr;  // owned unless shared

private:
  static DirectX::XMFLOAT4X4 identity() {
    DirectX::XMFLOAT4X4 m;
    DirectX::XMStoreFloat4x4(&m, DirectX::XMMatrixIdentity());
    return m;
  }
};
