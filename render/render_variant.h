#pragma once
// The models of the ticked variant-tree items, drawn together in place of the
// opened model. The list changes on the user-interface thread under the
// view's frame lock; the render thread draws it under the same lock.
#include <memory>
#include <vector>
#include "render/d3d_drawable.h"
#include "render/rigid_model.h"

constexpr u32 VARIANT_SHADER_STANDARD = 0x0FFFF000;

struct vmd_node_info;

// Frees the model's meshes and texture views and lets go of everything of
// the device it was given (shaders, layout, rasterizer states, the device
// and context pointers): a model kept after this holds no GPU object.
void releaseVariantModel(rigid_model& oModel);

class render_variant : public d3d_drawable {
public:
  // Stores both, id := 1, and makes the solid rasterizer state. 0 or the
  // creation's failure.
  HRESULT init(ID3D11Device* poDevice, ID3D11DeviceContext* poContext) override;
  // Every model with the variant's shaders: the standard pixel shader while
  // the selector is VARIANT_SHADER_STANDARD, else the alternate one. 0.
  HRESULT draw(ID3D11Device* poDevice, ID3D11DeviceContext* poContext) override;
  // Every model lets go of its GPU objects (releaseVariantModel) and the list
  // is emptied.
  void release() override;

  // The payload's model goes to the front of the list. True (false without a model).
  bool addRigidModel(vmd_node_info* poPayload);
  // Removes the first model of the list whose internal path is that of the
  // payload's model (which may be another item's model of the same file);
  // false when none has it.
  bool removeRigidModel(vmd_node_info* poPayload);

  std::vector<std::shared_ptr<rigid_model>> m_vecModels;  // newest first
  u32 m_nShaderSelector = VARIANT_SHADER_STANDARD;
};
