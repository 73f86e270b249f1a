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

class render_variant : public d3d_drawable {
public:
  // Stores both, id := 1, and makes the solid rasterizer state. 0 or the
  // creation's failure.
  HRESULT init(ID3D11Device* poDevice, ID3D11DeviceContext* poContext) override;
  // Every model with the variant's shaders (standard or alternate pixel
  // shader by the selector). 0.
  HRESULT draw(ID3D11Device* poDevice, ID3D11DeviceContext* poContext) override;
  // Frees the models' meshes and empties the list.
  void release() override;

  // The payload's model goes to the front of the list. True (false without a model).
  bool addRigidModel(vmd_node_info* poPayload);
  // Removes the first model with the payload model's internal path; false
  // when none has it.
  bool removeRigidModel(vmd_node_info* poPayload);

  std::vector<std::shared_ptr<rigid_model>> m_vecModels;  // newest first
  u32 m_nShaderSelector = VARIANT_SHADER_STANDARD;
};
