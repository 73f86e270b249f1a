/*
 * Turns a parsed RigidModel v2 model into GPU meshes and draws them. getFromInternalPath finds and
 * parses a packed file and passes it to buildFromRmv2File, which sizes one mesh per group of LOD 0
 * (resetMeshes). It then fills each group's vertex and index buffers (buildGroupBuffers), and
 * after that loads each group's textures into its row of views (loadGroupTextures, loadTexture).
 * Buffers and views are made only while m_poDevice is set, so a device must be assigned before a
 * build. All four public draw calls go through drawMeshes, which writes the shared global constant
 * images into the shared constant buffers, mesh by mesh, and binds the shaders that setShaders put
 * in the table.
 */
#include "render/rigid_model.h"
#include <algorithm>
#include <cstring>
#include "foundation/helpers.h"
#include "foundation/log_file.h"
#include "foundation/pack_file_node.h"
#include "pack/pack_data.h"
#include "pack/pack_file.h"
#include "pack/path_node.h"
#include "render/dds_texture.h"
#include "render/render_constants.h"

std::string getTexturePath(const RMV2_TEXTURE* poTexture) {
  if (!poTexture) return std::string();
  std::string strPath = poTexture->m_oPath.getText();
  // The narrow path wins; the 16-bit array is read only when the narrow one is empty and the
  // array's first unit is non-zero.
  if (!strPath.empty() || poTexture->m_wszPath[0] == 0) return strPath;
  // 256 units at most, and the 257th stays 0, so the widened text is always terminated.
  wchar_t wszPath[257] = {};
  for (size_t i = 0; i < 256 && poTexture->m_wszPath[i]; ++i) wszPath[i] = static_cast<wchar_t>(poTexture->m_wszPath[i]);
  return wideToUtf8(wszPath);
}

namespace {

// The first texture of a type in a group, or "".
std::string texturePath(const RMV2_GROUP_HEADER* poGroup, u32 nType) {
  // The count is capped so a bad count in the file never indexes past the texture-pointer array.
  const u32 nCount = std::min(poGroup->m_nTextureCount, RMV2_MAX_ITEMS);
  for (u32 i = 0; i < nCount; ++i) {
    const RMV2_TEXTURE* t = poGroup->m_poTextures[i];
    if (t && t->m_nType == nType) return getTexturePath(t);
  }
  return std::string();
}

void copyVertex(model_vertex& out, const RMV2_VERTEX& in) {
  out.position[0] = in.position.x;
  out.position[1] = in.position.y;
  out.position[2] = in.position.z;
  out.texcoord[0] = in.uv.x;
  out.texcoord[1] = in.uv.y;
  out.normal[0] = in.normal.x;
  out.normal[1] = in.normal.y;
  out.normal[2] = in.normal.z;
  out.tangent[0] = in.tangent.x;
  out.tangent[1] = in.tangent.y;
  out.tangent[2] = in.tangent.z;
  out.binormal[0] = in.binormal.x;
  out.binormal[1] = in.binormal.y;
  out.binormal[2] = in.binormal.z;
}

}  // namespace

// One empty mesh list from the start, so getMeshCount is 0 and drawMeshes draws nothing before a
// build.
rigid_model::rigid_model() { m_vecLods.resize(1); }

rigid_model::~rigid_model() = default;

HRESULT rigid_model::init(ID3D11Device* poDevice, ID3D11DeviceContext* poContext) {
  m_poDevice = poDevice;
  m_poContext = poContext;
  if (!poDevice) return E_POINTER;
  D3D11_RASTERIZER_DESC desc{};
  desc.FillMode = D3D11_FILL_SOLID;
  desc.CullMode = D3D11_CULL_NONE;
  desc.FrontCounterClockwise = FALSE;
  desc.DepthClipEnable = FALSE;
  desc.ScissorEnable = FALSE;
  desc.MultisampleEnable = TRUE;
  desc.AntialiasedLineEnable = FALSE;
  return poDevice->CreateRasterizerState(&desc, m_spoRasterizerSolid.ReleaseAndGetAddressOf());
}

void rigid_model::setShaders(ID3D11VertexShader* poVertexShader, ID3D11InputLayout* poLayout,
                             ID3D11PixelShader* poStandard, ID3D11PixelShader* poAlternate) {
  m_aVertexShaders[0] = poVertexShader;
  m_aInputLayouts[0] = poLayout;
  m_aPixelShaderTable[MODEL_PS_STANDARD] = poStandard;
  m_aPixelShaderTable[MODEL_PS_ALTERNATE] = poAlternate;
}

void rigid_model::releaseMeshes() {
  for (auto& vecLod : m_vecLods)
    for (auto& spoMesh : vecLod)
      if (spoMesh) spoMesh->release();
  // The list of lists is emptied too, so getMeshCount is 0 afterwards; resetMeshes and setMesh
  // make LOD 0 again.
  m_vecLods.clear();
  m_vecTextureViews.clear();
}

ID3D11ShaderResourceView* rigid_model::getTextureView(size_t mesh, u32 entry) const {
  // Rows exist only for built meshes, and each row has TEX_ROW_SIZE (8) entries.
  if (mesh >= m_vecTextureViews.size() || entry >= TEX_ROW_SIZE) return nullptr;
  return m_vecTextureViews[mesh][entry].Get();
}

bool rigid_model::loadTexture(const std::string& strPath, size_t nRow, u32 nEntry, u8* pSrgbFlag) {
  // An empty path counts as missing, so a group with no diffuse or normal path ends the build in
  // loadGroupTextures.
  if (strPath.empty() || !pack_file::sm_poPathTree) return false;
  pack_file_node* poNode = pack_file::sm_poPathTree->getNodeFromInternalPath(strPath);
  if (!poNode) return false;
  // Found: whatever its bytes hold, the build goes on. Bytes that cannot be
  // read or are no usable DDS image leave the entry without a view (and the
  // sRGB flag clear), since there is no view whose format could be asked.
  if (!m_poDevice) return true;
  u8* pBytes = readData(*poNode, true);
  if (!pBytes) return true;
  com_ptr<ID3D11Resource> spoTexture;
  com_ptr<ID3D11ShaderResourceView> spoView;
  HRESULT hr = createTextureFromDds(m_poDevice, pBytes, poNode->m_nSize, 0, false, spoTexture.GetAddressOf(),
                                    spoView.GetAddressOf());
  // The node's byte buffer is freed and cleared whether or not the texture could be made.
  delete[] poNode->m_pData;
  poNode->m_pData = nullptr;
  if (FAILED(hr) || !spoView) return true;
  m_vecTextureViews[nRow][nEntry] = spoView;
  // The flag is written only when a view exists; otherwise it keeps the 0 that buildGroupBuffers
  // set.
  if (pSrgbFlag) {
    D3D11_SHADER_RESOURCE_VIEW_DESC desc{};
    spoView->GetDesc(&desc);
    *pSrgbFlag = isSrgbFormat(desc.Format) ? 1 : 0;
  }
  return true;
}

void rigid_model::resetMeshes(u32 nGroups) {
  // Any LOD lists past the first are dropped; only LOD 0 is built.
  m_vecLods.resize(1);
  auto& vecMeshes = m_vecLods[0];
  // Meshes beyond the new count release their buffers before the shrink; for example, with 5
  // meshes and 3 groups, meshes 3 and 4 go, while 0 to 2 are kept and rebuilt by
  // buildGroupBuffers.
  for (size_t i = nGroups; i < vecMeshes.size(); ++i)
    if (vecMeshes[i]) vecMeshes[i]->release();
  vecMeshes.resize(nGroups);
  for (auto& spoMesh : vecMeshes)
    if (!spoMesh) spoMesh.reset(new sub_mesh());
  // Cleared before the resize so every row starts without views, even the rows of kept meshes.
  m_vecTextureViews.clear();
  m_vecTextureViews.resize(nGroups);
}

void rigid_model::buildGroupBuffers(rmv2_file& oModel, u32 g, int attachBone, std::vector<model_vertex>& vecScratch) {
  sub_mesh& oMesh = *m_vecLods[0][g];
  // A kept mesh may still hold the buffers of an earlier build.
  oMesh.release();
  oMesh.m_bHasAlpha = 0;
  oMesh.m_bDiffuseSRGB = 0;
  oMesh.m_bSpecularSRGB = 0;
  const RMV2_GROUP_HEADER* poGroup = oModel.getGroup(0, g);
  if (poGroup && poGroup->m_oAlphaFlag.m_bIsFlag && poGroup->m_oAlphaFlag.m_nValue == 1) oMesh.m_bHasAlpha = 1;
  const RMV2_VERTEX* pVertices = oModel.getVertices(0, g);
  // Without vertex data the group counts as having 0 vertices, which also makes any index fail the
  // fit check below.
  const u32 nVertices = pVertices ? oModel.getVertexCount(0, g) : 0;
  // One scratch vector serves every group, reused from one group to the next.
  vecScratch.assign(nVertices, model_vertex{});
  for (u32 v = 0; v < nVertices; ++v) {
    model_vertex& out = vecScratch[v];
    copyVertex(out, pVertices[v]);
    if (attachBone < 0) {
      // A signed bone byte of the file can be negative: the shader's bone
      // tables hold 256 entries, and no index may point outside them.
      for (int k = 0; k < 4; ++k) {
        out.boneIndices[k] = static_cast<u32>(std::clamp(pVertices[v].boneIndex[k], 0, 255));
        out.boneWeights[k] = pVertices[v].weight[k];
      }
    } else {
      // Every vertex gets weight 1 on the given bone and 0 on the other three slots.
      for (int k = 0; k < 4; ++k) {
        out.boneIndices[k] = static_cast<u32>(attachBone);
        out.boneWeights[k] = k == 0 ? 1.0f : 0.0f;
      }
      // Set only when the group has at least one vertex; drawMeshes passes it on as is_weapon.
      m_nAttached = 1;
    }
  }
  // Indices past the group's vertices would make the GPU read outside the
  // vertex buffer: such a group gets no buffers.
  const std::vector<u16>& vecIndices = oModel.getIndices(0, g);
  const bool bIndicesFit =
      std::all_of(vecIndices.begin(), vecIndices.end(), [nVertices](u16 i) { return i < nVertices; });
  // Example: a group of 4 vertices with an index of 4 gets no buffers, and drawMeshes then skips
  // that mesh.
  if (m_poDevice && nVertices > 0 && !vecIndices.empty() && bIndicesFit) {
    oMesh.createIndexBuffer(m_poDevice, vecIndices.data(), static_cast<u32>(vecIndices.size()));
    oMesh.createVertexBuffer(m_poDevice, vecScratch.data(), nVertices);
  }
}

bool rigid_model::loadGroupTextures(rmv2_file& oModel, u32 g) {
  const RMV2_GROUP_HEADER* poGroup = oModel.getGroup(0, g);
  if (!poGroup) return false;
  std::string strDiffuse = texturePath(poGroup, 0);
  std::string strSpecular = texturePath(poGroup, 11);
  std::string strNormal = texturePath(poGroup, 1);
  std::string strGloss = texturePath(poGroup, 12);
  std::string strMask = texturePath(poGroup, 3);
  // A variant's material names the textures in place of the model's own.
  if (m_poMaterialTable && !m_poMaterialTable->empty() && (*m_poMaterialTable)[0].size() > g) {
    const vmd_material& m = (*m_poMaterialTable)[0][g];
    if (!m.m_strDiffuse.empty()) strDiffuse = m.m_strDiffuse;
    if (!m.m_strSpecular.empty()) strSpecular = m.m_strSpecular;
    if (!m.m_strNormal.empty()) strNormal = m.m_strNormal;
    if (!m.m_strGloss.empty()) strGloss = m.m_strGloss;
    if (!m.m_strMask.empty()) strMask = m.m_strMask;
  }
  sub_mesh& oMesh = *m_vecLods[0][g];
  // The diffuse texture is tried first, so when it is missing the normal texture is never looked
  // up.
  if (!loadTexture(strDiffuse, g, TEX_DIFFUSE, &oMesh.m_bDiffuseSRGB)) return false;
  // A missing specular, gloss or mask texture does not stop the build; its entry stays without a
  // view.
  loadTexture(strSpecular, g, TEX_SPECULAR, &oMesh.m_bSpecularSRGB);
  if (!loadTexture(strNormal, g, TEX_NORMAL, nullptr)) return false;
  loadTexture(strGloss, g, TEX_GLOSS, nullptr);
  loadTexture(strMask, g, TEX_MASK, nullptr);
  return true;
}

bool rigid_model::buildFromRmv2File(rmv2_file* poModel, int attachBone) {
  if (!poModel) return false;
  m_strFileName = getFileNameFromPath(poModel->m_strPath);
  m_strPath = poModel->m_strPath;
  m_strSkeletonId = poModel->getSkeletonId();
  // A model without a skeleton id is drawn as static (static_model 1 in the constants).
  m_nStatic = m_strSkeletonId.empty() ? 1 : 0;
  m_nAttached = 0;

  // Only LOD 0 is drawn: exactly one list, one mesh per group.
  const u32 nGroups = poModel->getLodCount() > 0 ? poModel->getGroupCount(0) : 0;
  resetMeshes(nGroups);

  // Every group gets its buffers first, so that a build that stops at a
  // missing texture still leaves the whole model's geometry.
  std::vector<model_vertex> vecScratch;
  for (u32 g = 0; g < nGroups; ++g) buildGroupBuffers(*poModel, g, attachBone, vecScratch);

  // Then the textures, group after group: a diffuse or normal texture that
  // is not in the archives ends the build (the later groups stay without
  // textures), and the caller draws such a model with another shader.
  for (u32 g = 0; g < nGroups; ++g)
    if (!loadGroupTextures(*poModel, g)) return false;
  return true;
}

bool rigid_model::setMesh(const std::vector<RMV2_VERTEX>& vecVertices, const std::vector<u16>& vecIndices) {
  m_nStatic = 1;
  m_nAttached = 0;
  // releaseMeshes empties the list of lists, so the resize below gives exactly one list holding
  // one mesh.
  releaseMeshes();
  m_vecLods.resize(1);
  m_vecLods[0].emplace_back(new sub_mesh());
  // One row of views, all empty: this mesh has no textures.
  m_vecTextureViews.resize(1);
  sub_mesh& oMesh = *m_vecLods[0][0];
  std::vector<model_vertex> vecScratch(vecVertices.size(), model_vertex{});
  for (size_t i = 0; i < vecVertices.size(); ++i) copyVertex(vecScratch[i], vecVertices[i]);
  // The same fit check as buildGroupBuffers: every u16 index must name an existing vertex, or the
  // mesh gets no buffers; the call still returns true.
  const bool bIndicesFit = std::all_of(vecIndices.begin(), vecIndices.end(),
                                       [&](u16 i) { return i < vecVertices.size(); });
  if (m_poDevice && !vecScratch.empty() && !vecIndices.empty() && bIndicesFit) {
    oMesh.createIndexBuffer(m_poDevice, vecIndices.data(), static_cast<u32>(vecIndices.size()));
    oMesh.createVertexBuffer(m_poDevice, vecScratch.data(), static_cast<u32>(vecScratch.size()));
  }
  return true;
}

bool rigid_model::getFromInternalPath(const std::string& strInternalPath, u32 attachBone) {
  if (!pack_file::sm_poPathTree) {
    setLastError("rigid_model::getFromInternalPath(): pack_file::sm_poPathTree == nullptr");
    return false;
  }
  pack_file_node* poNode = pack_file::sm_poPathTree->getNodeFromInternalPath(strInternalPath);
  // Set even on failure, so a missing entry leaves the pointer null.
  m_poPackEntry = poNode;
  if (!poNode) {
    setLastError("render_variant::addRigidModelByInternalPath: pfn = nullptr");
    return false;
  }
  // Lower-cased, which is the key removeRigidModel compares.
  m_strInternalPath = toLower(poNode->m_strInternalPath);
  // The model takes its own copy of the bytes. Bytes that are no model (or
  // none at all) give a model without groups, which builds to no mesh.
  u8* pBytes = readData(*poNode, false);
  std::unique_ptr<rmv2_file> spoModel(new rmv2_file());
  spoModel->parseFileFromMemory(pBytes, pBytes ? poNode->m_nSize : 0, poNode->m_strInternalPath);
  // A u32 of 0xFFFFFFFF becomes -1 here, which keeps the vertices' own skinning.
  return buildFromRmv2File(spoModel.get(), static_cast<int>(attachBone));
}

// Writes the CPU images only; drawMeshes uploads them to the constant buffers.
void rigid_model::setSubMeshConstants(ID3D11DeviceContext*, u32 nMesh) {
  const sub_mesh* poMesh = getMesh(nMesh);
  if (!poMesh) return;
  g_oLightConstants.has_alpha = poMesh->m_bHasAlpha;
  g_oMVPConstants.static_model = m_nStatic == 1 ? 1 : 0;
  // The flags are inverted: a diffuse view in an sRGB format (flag 1) gives is_diffuse_linear 0.
  g_oLightConstants.is_diffuse_linear = poMesh->m_bDiffuseSRGB ? 0 : 1;
  g_oLightConstants.is_specular_linear = poMesh->m_bSpecularSRGB ? 0 : 1;
}

HRESULT rigid_model::draw(ID3D11Device*, ID3D11DeviceContext* poContext) { return drawMeshes(poContext, draw_kind::plain); }
HRESULT rigid_model::drawWithConstants(ID3D11DeviceContext* poContext) {
  return drawMeshes(poContext, draw_kind::with_constants);
}
HRESULT rigid_model::drawWireframe(ID3D11DeviceContext* poContext) { return drawMeshes(poContext, draw_kind::wireframe); }
HRESULT rigid_model::drawAlternate(ID3D11DeviceContext* poContext) { return drawMeshes(poContext, draw_kind::alternate); }

HRESULT rigid_model::drawMeshes(ID3D11DeviceContext* c, draw_kind kind) {
  // An empty LOD list (after releaseMeshes) draws nothing and still returns 0.
  if (!c || m_vecLods.empty()) return 0;
  const bool bAlternate = kind == draw_kind::wireframe || kind == draw_kind::alternate;
  c->RSSetState(kind == draw_kind::wireframe ? m_spoRasterizerWireframe.Get() : m_spoRasterizerSolid.Get());
  // Wireframe and alternate draws use the alternate table slot; plain and with-constants draws use
  // the standard slot.
  c->PSSetShader(m_aPixelShaderTable[bAlternate ? MODEL_PS_ALTERNATE : MODEL_PS_STANDARD].Get(), nullptr, 0);
  c->VSSetShader(m_aVertexShaders[0].Get(), nullptr, 0);
  const auto& vecMeshes = m_vecLods[0];
  for (size_t i = 0; i < vecMeshes.size(); ++i) {
    const sub_mesh* poMesh = vecMeshes[i].get();
    // Meshes without both buffers, such as groups whose indices did not fit, are skipped.
    if (!poMesh || !poMesh->m_spoVertexBuffer || !poMesh->m_spoIndexBuffer) continue;
    if (kind == draw_kind::with_constants) {
      setSubMeshConstants(c, static_cast<u32>(i));
      g_oMVPConstants.is_weapon = static_cast<i32>(m_nAttached);
    } else {
      if (kind == draw_kind::alternate) g_oMVPConstants.static_model = m_nStatic == 1 ? 1 : 0;
      g_oLightConstants.is_diffuse_linear = poMesh->m_bDiffuseSRGB ? 0 : 1;
      g_oLightConstants.is_specular_linear = poMesh->m_bSpecularSRGB ? 0 : 1;
    }
    // Uploaded per mesh because the globals change from one mesh to the next.
    if (g_pMVPConstantBuffer) c->UpdateSubresource(g_pMVPConstantBuffer, 0, nullptr, &g_oMVPConstants, 0, 0);
    if (g_pLightConstantBuffer) c->UpdateSubresource(g_pLightConstantBuffer, 0, nullptr, &g_oLightConstants, 0, 0);
    c->VSSetConstantBuffers(0, 1, &g_pMVPConstantBuffer);
    c->PSSetConstantBuffers(0, 1, &g_pLightConstantBuffer);
    ID3D11Buffer* apBuffers[1] = {poMesh->m_spoVertexBuffer.Get()};
    // The stride matches the model_vertex entries that buildGroupBuffers and setMesh upload, and
    // R16 below matches their u16 indices.
    UINT nStride = sizeof(model_vertex);
    UINT nOffset = 0;
    c->IASetVertexBuffers(0, 1, apBuffers, &nStride, &nOffset);
    c->IASetIndexBuffer(poMesh->m_spoIndexBuffer.Get(), DXGI_FORMAT_R16_UINT, 0);
    c->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    c->IASetInputLayout(m_aInputLayouts[0].Get());
    // Row entries 0 to 4 (diffuse, normal, specular, mask, gloss) go to pixel-shader slots 6 to
    // 10; a mesh without a row binds nulls, so no view of the previous mesh stays bound.
    ID3D11ShaderResourceView* apViews[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
    if (i < m_vecTextureViews.size())
      for (u32 k = 0; k < 5; ++k) apViews[k] = m_vecTextureViews[i][k].Get();
    c->PSSetShaderResources(6, 5, apViews);
    c->DrawIndexed(static_cast<UINT>(poMesh->m_nMeshIndexCount), 0, 0);
  }
  return 0;
}
