#pragma once
// The skeleton drawable: bone lines and small bone cubes, and an animation
// played on them (the pose, the clock and the frames live in skeleton_pose).
// The 3D view holds two: the bind pose read from the model's skeleton file,
// and an animated one whose reference is the bind pose.
#include <string>
#include <vector>
#include "formats/anim_file.h"
#include "platform/math/xmath.h"
#include "render/d3d_drawable.h"
#include "render/skeleton_pose.h"

class window;
struct ModelViewProjectionConstantBuffer;

// Rows of each bone's skinning matrix for the model vertex shader: for bone
// b, entries 3 b to 3 b + 2 hold columns 0 to 2 of inverse[b] x tranforms[b]
// (the images keep both transposed). The fourth column of such a matrix is
// (0, 0, 0, 1), so three rows place a point and turn a direction.
constexpr u32 SKINNING_ROWS_PER_BONE = 3;
void fillSkinningRows(const ModelViewProjectionConstantBuffer& oConstants, DirectX::XMFLOAT4* pRows);

class skeleton : public d3d_drawable, public skeleton_pose {
public:
  skeleton() = default;
  ~skeleton() override;

  // Stores the device and the context; 0.
  HRESULT init(ID3D11Device* poDevice, ID3D11DeviceContext* poContext) override;
  // Sets the rasterizer state and the line shaders the view assigned, then
  // draws the bone geometry as a line list (nothing more while nothing is
  // loaded).
  HRESULT draw(ID3D11Device* poDevice, ID3D11DeviceContext* poContext) override;
  // Copies the bone lines and cubes into the view's dynamic buffers, never
  // past their size; nothing while nothing is loaded.
  virtual HRESULT updateBuffers(ID3D11DeviceContext* poContext);
  // Buffers sized for the current geometry (the view makes its own instead).
  virtual HRESULT createBuffers(ID3D11Device* poDevice);

  // The player's play button: toggles playback and shows "||" while playing,
  // "|>" while paused. 1.
  long long onPlayPause(window* poButton);
  void onStepForward() { stepForward(); }
  void onStepBack() { stepBack(); }

  // Bone matrices for the skinning constants: the number of bone slots, the
  // world matrix of bone i (identity for a slot without a bone) and the
  // inverse of that matrix.
  u32 getBoneCount() const;
  DirectX::XMFLOAT4X4 getAnimatedMatrix(u32 i) const;
  DirectX::XMFLOAT4X4 getInverseBindMatrix(u32 i) const;
  void setInverseBindMatrix(u32 i, const DirectX::XMFLOAT4X4& m);

  // Sets the player's progress bar to the frame shown.
  void onFrameShown(u64 nFrame) override;

  // Upload arrays, rebuilt at each upload.
  std::vector<line_vertex> m_vecLineVertices;
  std::vector<u16> m_vecLineIndices;
};
