/*
 * Draws a set of rigid models as one variant, with shaders the variant owns. addRigidModel puts a
 * payload's model at the front of the list, and removeRigidModel drops the first model whose
 * lower-cased internal path matches. Before each draw, every model gets the variant's device,
 * context and shaders, and then draws its meshes with per-mesh constants. release and
 * releaseVariantModel strip the models of every GPU object so none outlives the device.
 */
#include "render/render_variant.h"
#include <algorithm>
#include "render/vmd_tree_view.h"

void releaseVariantModel(rigid_model& oModel) {
  oModel.releaseMeshes();
  oModel.setShaders(nullptr, nullptr, nullptr, nullptr);
  for (auto& sp : oModel.m_aPixelShaderTable) sp.Reset();
  for (auto& sp : oModel.m_aPixelShaders) sp.Reset();
  for (auto& sp : oModel.m_aVertexShaders) sp.Reset();
  for (auto& sp : oModel.m_aInputLayouts) sp.Reset();
  oModel.m_spoRasterizerSolid.Reset();
  oModel.m_spoRasterizerWireframe.Reset();
  oModel.m_poDevice = nullptr;
  oModel.m_poContext = nullptr;
  oModel.m_poPackEntry = nullptr;
}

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
  // Pixel-shader slots 2 and 3 of the variant feed the model's standard and alternate table slots;
  // when the selector is VARIANT_SHADER_STANDARD slot 0 gets shader 2, and otherwise both model
  // slots get shader 3.
  ID3D11PixelShader* poStandard = m_aPixelShaders[2].Get();
  ID3D11PixelShader* poAlternate = m_aPixelShaders[3].Get();
  ID3D11PixelShader* poChosen = m_nShaderSelector == VARIANT_SHADER_STANDARD ? poStandard : poAlternate;
  for (auto& spoModel : m_vecModels) {
    // The device and context come from init, not from the arguments; a model may have been built
    // elsewhere, so they are set again on every draw.
    spoModel->m_poDevice = m_poDevice;
    spoModel->m_poContext = m_poContext;
    spoModel->setShaders(m_aVertexShaders[0].Get(), m_aInputLayouts[0].Get(), poChosen, poAlternate);
    spoModel->drawWithConstants(poContext);
  }
  return 0;
}

void render_variant::release() {
  // The list shares ownership with the payloads' shared_ptrs, so this also leaves the tree items'
  // models without GPU objects.
  for (auto& spoModel : m_vecModels) releaseVariantModel(*spoModel);
  m_vecModels.clear();
}

bool render_variant::addRigidModel(vmd_node_info* poPayload) {
  if (!poPayload || !poPayload->m_spoModel) return false;
  // A copy of the payload's shared_ptr, so the item and the variant hold the same model.
  m_vecModels.insert(m_vecModels.begin(), poPayload->m_spoModel);
  return true;
}

bool render_variant::removeRigidModel(vmd_node_info* poPayload) {
  if (!poPayload || !poPayload->m_spoModel) return false;
  // The first model of the same file, whichever item ticked it.
  const std::string& strPath = poPayload->m_spoModel->m_strInternalPath;
  auto it = std::find_if(m_vecModels.begin(), m_vecModels.end(),
                         [&](const std::shared_ptr<rigid_model>& sp) { return sp && sp->m_strInternalPath == strPath; });
  if (it == m_vecModels.end()) return false;
  m_vecModels.erase(it);
  return true;
}
