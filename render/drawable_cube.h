#pragma once
// A cube with two textures from DDS images in the program's resources and a
// pair of shaders compiled at run time. The view holds two as the holders of
// its image-based-lighting cube maps; the cube geometry serves a sky box.
#include "render/d3d_drawable.h"

class drawable_cube : public d3d_drawable {
public:
  HRESULT init(ID3D11Device* poDevice, ID3D11DeviceContext* poContext) override;
  HRESULT draw(ID3D11Device* poDevice, ID3D11DeviceContext* poContext) override;
  void release() override;

  // Creates the textures from resources firstId and secondId (no texture when
  // secondId is 0), the sampler, the cube buffers and the shaders. 0 on
  // success; a failed step answers its HRESULT with a text in getLastError().
  virtual HRESULT createFromResources(ID3D11Device* poDevice, ID3D11DeviceContext* poContext, u16 firstId,
                                      u16 secondId);

  ID3D11ShaderResourceView* getFirstView() const { return m_spoFirstView.Get(); }
  ID3D11ShaderResourceView* getSecondView() const { return m_spoSecondView.Get(); }

  // Set before createFromResources: a BC6H cube map is then held as plain
  // half floats (eight times the memory), for a renderer that would decode
  // the compressed blocks on every read.
  bool m_bPlainTexels = false;

  com_ptr<ID3D11Resource> m_spoFirstTexture;
  com_ptr<ID3D11ShaderResourceView> m_spoFirstView;
  com_ptr<ID3D11Resource> m_spoSecondTexture;
  com_ptr<ID3D11ShaderResourceView> m_spoSecondView;
};

// A BC6H_UF16 block in the one mode the program's environment images use
// (mode 11: one region, 10-bit endpoints, 4-bit indices) turned into the
// half floats (R, G, B, A for the 16 texels, row after row) a GPU reads from
// it. False, texels untouched, for a block in any other mode.
bool decodeBc6hMode11(const u8 block[16], u16 texels[16][4]);
