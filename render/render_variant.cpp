#include "render/render_variant.h"
#include "render/vmd_tree_view.h"

HRESULT render_variant::init(ID3D11Device* poDevice, ID3D11DeviceContext* poContext) {
  m_poDevice = poDevice;
  m_poContext = poContext;
  m_nId = 1;
  if (!poDevice) return E_POINTER;
  D3D11_RASTERIZER_DESC desc{};
  desc.FillMode = D3D11_FILL_SOLID;
  desc.CullMode = D3D11_CULL_NONE;
  desc.MultisampleEnable = TRUE;
  return poDevice->CreateRasterizerState(&desc, m_spoRasterizerSolid.ReleaseAndGetAddressOf());
}

HRESULT render_variant::draw(ID3D11Device* poDevice, ID3D11DeviceContext* poContext) {
  ID3D11PixelShader* poPixel =
      (m_nShaderSelector == VARIANT_SHADER_STANDARD ? m_aPixelShaders[2] : m_aPixelShaders[3]).Get();
  for (auto& spoModel : m_vecModels) {
    spoModel->m_poDevice = m_poDevice;
    spoModel->m_poContext = m_poContext;
    spoModel->setShaders(m_aVertexShaders[0].Get(), m_aInputLayouts[0].Get(), poPixel, m_aPixelShaders[3].Get());
    spoModel->drawWithConstants(poContext);
  }
  return 0;
}

void render_variant::release() {
  for (auto& spoModel : m_vecModels) spoModel->releaseMeshes();
  m_vecModels.clear();
}

bool render_variant::addRigidModel(vmd_node_info* poPayload) {
  if (!poPayload || !poPayload->m_spoModel) return false;
  m_vecModels.insert(m_vecModels.begin(), poPayload->m_spoModel);
  return true;
}

bool render_variant::removeRigidModel(vmd_node_info* poPayload) {
  if (!poPayload || !poPayload->m_spoModel) return false;
  const std::string& path = poPayload->m_spoModel->m_strInternalPath;
  for (auto it = m_vecModels.begin(); it != m_vecModels.end(); ++it) {
    if ((*it)->m_strInternalPath == path) {
      m_vecModels.erase(it);
      return true;
    }
  }
  return false;
}
