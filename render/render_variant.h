#pragma once
// The models of the ticked variant-tree items, drawn together in place of the
// opened model. (Minimal form; the full variant replaces it.)
#include <memory>
#include <vector>
#include "render/d3d_drawable.h"
#include "render/rigid_model.h"

constexpr u32 VARIANT_SHADER_STANDARD = 0x0FFFF000;

class render_variant : public d3d_drawable {
public:
  HRESULT init(ID3D11Device* poDevice, ID3D11DeviceContext* poContext) override {
    m_poDevice = poDevice;
    m_poContext = poContext;
    m_nId = 1;
    return 0;
  }
  HRESULT draw(ID3D11Device*, ID3D11DeviceContext* poContext) override {
    for (auto& spoModel : m_vecModels) spoModel->drawWithConstants(poContext);
    return 0;
  }
  void release() override {
    for (auto& spoModel : m_vecModels) spoModel->releaseMeshes();
    m_vecModels.clear();
  }

  std::vector<std::shared_ptr<rigid_model>> m_vecModels;  // newest first
  u32 m_nShaderSelector = VARIANT_SHADER_STANDARD;
};
