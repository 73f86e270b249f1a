// The operations other classes call on the 3D view: the model shown, the
// animation and the player's buttons, the variant models, the texture slots
// and loaders, CPU skinning.
//
// Threads and locking: each is called on the user-interface thread, never
// on the render thread, and takes the frame lock inside, so that a change
// lands between two frames. Callers never take the lock themselves and never
// change the drawables directly. Most may be called while the view is
// closed. The private helpers here expect the lock held.
#include "render/d3d_window.h"
#include <algorithm>
#include <cstring>
#include "formats/anim_file.h"
#include "formats/rmv2_file.h"
#include "foundation/helpers.h"
#include "foundation/pack_file_node.h"
#include "pack/pack_data.h"
#include "platform/dds/dds_texture_loader.h"
#include "render/d3d_window_detail.h"
#include "render/dds_texture.h"
#include "render/playback_box.h"

using namespace DirectX;
using namespace d3d_view;

namespace {
const char* const kFrameBusy = "d3d_window: the 3D view's frame does not end; nothing was changed";
}  // namespace

// ---------------------------------------------------------------------------
// The model shown and the animation

bool d3d_window::setModel(rmv2_file* poModel) {
  auto lock = lockFrame();
  if (!lock) {
    // A frame that does not end holds the drawables: the model is not shown.
    m_poRMV2File = poModel;
    return false;
  }
  m_bReady = false;
  m_poRMV2File = poModel;
  // The drawable keeps the skeleton id of its last build.
  bool bShown = false;
  if (poModel && m_aModels[0].m_strSkeletonId == poModel->getSkeletonId()) bShown = buildShownModel();
  else m_aModels[0].releaseMeshes();
  m_bReady = true;
  return bShown;
}

bool d3d_window::buildShownModel() {
  m_aModels[0].releaseMeshes();
  if (!m_bOpen || !m_spoDevice || !m_poRMV2File) return false;
  // A model without its diffuse or normal textures is drawn with the shader
  // that reads none of its textures.
  const bool bComplete = m_aModels[0].buildFromRmv2File(m_poRMV2File, -1);
  m_aModels[0].m_aPixelShaderTable[MODEL_PS_STANDARD] = bComplete ? m_spoPbrPixelShader : m_spoIrradiancePixelShader;
  return true;
}

std::string d3d_window::skeletonIdLocked() const {
  if (!m_oTree.m_strSkeletonId.empty()) return m_oTree.m_strSkeletonId;
  return m_poRMV2File ? m_poRMV2File->getSkeletonId() : std::string();
}

void d3d_window::unloadAnimation() {
  m_oAnimSkeleton.m_bLoaded = 0;
  m_oBindPose.m_bLoaded = 0;
  resetBoneMatrices();
}

void d3d_window::resetBoneMatrices() {
  XMFLOAT4X4 identity;
  XMStoreFloat4x4(&identity, XMMatrixIdentity());
  for (u32 i = 0; i < MAX_BONE_MATRICES; ++i) {
    g_oMVPConstants.tranforms[i] = identity;
    g_oMVPConstants.inverse[i] = identity;
  }
}

void d3d_window::forgetModel(rmv2_file* poModel) {
  auto lock = lockFrame();
  if (poModel && m_poRMV2File == poModel) {
    // The meshes hold nothing of the model: without the lock (a frame that
    // does not end uses them) they stay until the next change.
    if (lock) m_aModels[0].releaseMeshes();
    m_poRMV2File = nullptr;
  }
}

std::string d3d_window::getSkeletonId() {
  auto lock = lockFrame();
  if (!lock) return std::string();
  return skeletonIdLocked();
}

u32 d3d_window::getAnimationFrameCount() {
  auto lock = lockFrame();
  if (!lock) return 0;
  const animation* poAnimation = m_oAnimSkeleton.getAnimation();
  return m_oAnimSkeleton.m_bLoaded && poAnimation ? poAnimation->m_nFrameCount : 0;
}

void d3d_window::playPause(window* poButton) {
  auto lock = lockFrame();
  if (lock) m_oAnimSkeleton.onPlayPause(poButton);
}

void d3d_window::stepAnimation(bool bForward) {
  auto lock = lockFrame();
  if (!lock) return;
  if (bForward) m_oAnimSkeleton.onStepForward();
  else m_oAnimSkeleton.onStepBack();
}

// ---------------------------------------------------------------------------
// Variant models and the archives

bool d3d_window::addVariantModel(vmd_node_info* poPayload, int nAttachBone) {
  if (!poPayload) return false;
  poPayload->m_spoModel.reset();
  // The device is kept alive for the build, which runs outside the frame
  // lock (creating GPU objects does not need the context the frames use).
  com_ptr<ID3D11Device> spoDevice;
  com_ptr<ID3D11DeviceContext> spoContext;
  {
    auto lock = lockFrame();
    if (!lock) return setLastError(kFrameBusy);
    spoDevice = m_spoDevice;
    spoContext = m_spoContext;
  }
  if (!spoDevice || !m_bOpen) return setLastError("d3d_window::addVariantModel(): the 3D view is not open");
  auto spoModel = std::make_shared<rigid_model>();
  spoModel->init(spoDevice.Get(), spoContext.Get());
  spoModel->m_poMaterialTable = &poPayload->m_oTag.m_vecMaterials;
  // A model that lacks a diffuse or normal texture is not drawn either.
  const bool bRead = spoModel->getFromInternalPath(poPayload->m_oTag.m_strModelPath, static_cast<u32>(nAttachBone));
  spoModel->m_poPackEntry = nullptr;  // the archives own it; the model keeps no entry
  auto lock = lockFrame();
  if (!lock) {
    spoModel.reset();  // its GPU objects go with it; no frame has seen them
    return setLastError(kFrameBusy);
  }
  if (!bRead || m_spoDevice.Get() != spoDevice.Get()) {
    spoModel->releaseMeshes();
    if (bRead) return setLastError("d3d_window::addVariantModel(): the 3D view closed meanwhile");
    return false;
  }
  poPayload->m_spoModel = spoModel;
  m_oVariant.addRigidModel(poPayload);
  return true;
}

void d3d_window::removeVariantModel(vmd_node_info* poPayload) {
  if (!poPayload) return;
  auto lock = lockFrame();
  // The list may keep this model for another item of the same file; its GPU
  // objects go with its last owner. (Without the lock the list keeps it until
  // the next change.)
  if (lock && poPayload->m_spoModel) m_oVariant.removeRigidModel(poPayload);
  poPayload->m_spoModel.reset();
}

void d3d_window::clearVariantModels() {
  auto lock = lockFrame();
  if (lock) m_oVariant.release();
}

// ---------------------------------------------------------------------------
// Texture slots

void d3d_window::setDefaultTexturePath(const std::string& strFolder) {
  auto lock = lockFrame();
  if (!lock) return;
  m_strDefaultTexturePath = strFolder;
  if (m_vecTextureSlots.size() < D3D_TEXTURE_SLOTS) m_vecTextureSlots.resize(D3D_TEXTURE_SLOTS);
  for (texture_info& t : m_vecTextureSlots) t.m_strPath = strFolder;
}

void d3d_window::clearTextureSlots() {
  auto lock = lockFrame();
  if (!lock) return;
  m_vecTextureSlots.clear();
  m_vecTextureSlots.resize(D3D_TEXTURE_SLOTS);
}

bool d3d_window::setTextureSlot(u32 nSlot, std::string strName, std::string strPath) {
  auto lock = lockFrame();
  if (lock && nSlot < D3D_TEXTURE_SLOTS) {
    if (m_vecTextureSlots.size() < D3D_TEXTURE_SLOTS) m_vecTextureSlots.resize(D3D_TEXTURE_SLOTS);
    m_vecTextureSlots[nSlot].m_strPath = strPath.empty() ? m_strDefaultTexturePath : strPath;
    m_vecTextureSlots[nSlot].m_strName = strName;
  }
  return !strName.empty() || !strPath.empty();
}

// ---------------------------------------------------------------------------
// Skeleton and animation chosen in the player

namespace {
// Opens an archive entry on a skeleton's own file; false, with the reason as
// the last error, when the archive cannot be opened.
bool openEntry(skeleton& oSkeleton, pack_file_node* poEntry) {
  if (!poEntry || !oSkeleton.m_poAnimFile) return true;
  if (oSkeleton.m_poAnimFile->openPackNode(*poEntry)) return true;
  return setLastError("d3d_window::loadSkeletonAndAnimation(): cannot open " + poEntry->m_strFileName + " in " +
                      poEntry->m_strPackPath);
}
}  // namespace

bool d3d_window::loadSkeletonAndAnimation(const std::string& strSkeletonPath, const std::string& strAnimationPath,
                                          pack_file_node* poSkeletonEntry, pack_file_node* poAnimationEntry) {
  auto lock = lockFrame();
  if (!lock) return setLastError(kFrameBusy);
  if (!m_spoDevice || !m_spoContext) return setLastError("d3d_window::loadSkeletonAndAnimation(): the view is not open");
  // Bones past the new skeleton's keep no matrix of an earlier one.
  resetBoneMatrices();
  m_oBindPose.create("bind_pose");
  const bool bSkeleton = openEntry(m_oBindPose, poSkeletonEntry) && m_oBindPose.loadSkeleton(strSkeletonPath);
  m_oBindPose.buildNodes();
  m_oBindPose.update();
  if (m_oBindPose.m_poAnimFile) m_oBindPose.m_poAnimFile->close();

  // An animation is played only on a skeleton that was read: the reason the
  // skeleton gave stays the answer's.
  m_oAnimSkeleton.m_nState = 2;
  m_oAnimSkeleton.create("Test123");
  m_oAnimSkeleton.m_poReference = &m_oBindPose;
  m_oAnimSkeleton.m_bFilesShared = true;
  const bool bAnimation = bSkeleton && openEntry(m_oAnimSkeleton, poAnimationEntry) && m_oAnimSkeleton.loadAnimation();
  if (m_oAnimSkeleton.m_poAnimFile) m_oAnimSkeleton.m_poAnimFile->close();
  m_oAnimSkeleton.buildNodes();
  m_oAnimSkeleton.update();
  m_oAnimSkeleton.updateBuffers(m_spoContext.Get());

  const u32 nBones = std::min(m_oAnimSkeleton.getBoneCount(), MAX_BONE_MATRICES);
  for (u32 i = 0; i < nBones; ++i) {
    const XMFLOAT4X4 m = m_oBindPose.getInverseBindMatrix(i);
    m_oAnimSkeleton.setInverseBindMatrix(i, m);
    g_oMVPConstants.inverse[i] = storeTransposed(XMLoadFloat4x4(&m));
  }
  (void)strAnimationPath;
  return bSkeleton && bAnimation;
}

// ---------------------------------------------------------------------------
// Texture loaders and CPU skinning of the view

namespace {

// The texture types of a group's row, in row order.
constexpr u32 kGroupTextureTypes[5] = {1, 0, 11, 3, 12};

// The file name of group g's first texture of a type, or "".
std::string groupTextureName(rmv2_file* poModel, u32 g, u32 nType) {
  const RMV2_GROUP_HEADER* poGroup = poModel->getGroup(0, g);
  if (!poGroup) return std::string();
  for (u32 i = 0; i < std::min(poGroup->m_nTextureCount, RMV2_MAX_ITEMS); ++i) {
    const RMV2_TEXTURE* t = poGroup->m_poTextures[i];
    if (t && t->m_nType == nType) return toLower(getFileNameFromInternalPath(getTexturePath(t)));
  }
  return std::string();
}

}  // namespace

// Makes each view with make(name) for every group and type of the shown model.
template <typename F>
static u32 loadGroupTextures(rmv2_file* poModel, std::vector<std::array<com_ptr<ID3D11ShaderResourceView>, 5>>& rows,
                             F make) {
  rows.clear();
  if (!poModel || poModel->getLodCount() == 0) return 0;
  rows.resize(poModel->getGroupCount(0));
  u32 nMade = 0;
  for (u32 g = 0; g < rows.size(); ++g)
    for (u32 k = 0; k < 5; ++k) {
      const std::string strName = groupTextureName(poModel, g, kGroupTextureTypes[k]);
      if (strName.empty()) continue;
      if (make(strName, kGroupTextureTypes[k], rows[g][k].ReleaseAndGetAddressOf())) ++nMade;
    }
  return nMade;
}

u32 d3d_window::loadTextures() {
  auto lock = lockFrame();
  if (!lock || !m_spoDevice) return 0;
  const std::string strFolder = getPathDirectory(m_poRMV2File ? m_poRMV2File->m_strPath : std::string());
  return loadGroupTextures(m_poRMV2File, m_vecGroupTextures,
                           [&](const std::string& strName, u32, ID3D11ShaderResourceView** ppView) {
                             const std::string strFile = strFolder + "\\" + strName;
                             return SUCCEEDED(DirectX::CreateDDSTextureFromFile(m_spoDevice.Get(), strFile.c_str(),
                                                                                nullptr, ppView));
                           });
}

u32 d3d_window::loadTexturesW() {
  auto lock = lockFrame();
  if (!lock || !m_spoDevice) return 0;
  const std::wstring strFolder = utf8ToWide(getPathDirectory(m_poRMV2File ? m_poRMV2File->m_strPath : std::string()));
  return loadGroupTextures(m_poRMV2File, m_vecGroupTextures,
                           [&](const std::string& strName, u32, ID3D11ShaderResourceView** ppView) {
                             const std::wstring strFile = strFolder + L"\\" + utf8ToWide(strName);
                             return SUCCEEDED(DirectX::CreateDDSTextureFromFile(m_spoDevice.Get(), strFile.c_str(),
                                                                                nullptr, ppView));
                           });
}

u32 d3d_window::loadCachedTextures() {
  auto lock = lockFrame();
  if (!lock || !m_spoDevice) return 0;
  return loadGroupTextures(m_poRMV2File, m_vecGroupTextures,
                           [&](const std::string& strName, u32 nType, ID3D11ShaderResourceView** ppView) {
                             if (nType == 3 && strName == "test_mask.dds") return false;
                             pack_file_node* poNode = m_oTextures.findTexture(strName);
                             if (!poNode) return false;
                             std::unique_ptr<u8[]> spoBytes(readData(*poNode, false));
                             if (!spoBytes) return false;
                             return SUCCEEDED(createTextureFromDds(m_spoDevice.Get(), spoBytes.get(), poNode->m_nSize, 0,
                                                                   false, nullptr, ppView));
                           });
}

void d3d_window::updateSkinnedModel() {
  auto lock = lockFrame();
  if (!lock || !m_oAnimSkeleton.m_bLoaded || !m_spoContext || !m_poRMV2File || m_poRMV2File->getLodCount() == 0) return;
  m_oAnimSkeleton.advanceClock();
  m_oAnimSkeleton.interpolateFrame();
  m_oAnimSkeleton.update();
  const u32 nBones = std::min(m_oAnimSkeleton.getBoneCount(), MAX_BONE_MATRICES);
  std::vector<XMMATRIX> vecSkin(nBones);
  for (u32 b = 0; b < nBones; ++b) {
    const XMFLOAT4X4 inv = m_oBindPose.getInverseBindMatrix(b);
    const XMFLOAT4X4 anim = m_oAnimSkeleton.getAnimatedMatrix(b);
    vecSkin[b] = XMMatrixMultiply(XMLoadFloat4x4(&inv), XMLoadFloat4x4(&anim));
  }
  const u32 nGroups = std::min<u32>(m_poRMV2File->getGroupCount(0), static_cast<u32>(m_vecSkinnedBuffers.size()));
  for (u32 g = 0; g < nGroups; ++g) {
    ID3D11Buffer* poBuffer = m_vecSkinnedBuffers[g].Get();
    const RMV2_VERTEX* pVertices = m_poRMV2File->getVertices(0, g);
    if (!poBuffer || !pVertices) continue;
    D3D11_BUFFER_DESC desc{};
    poBuffer->GetDesc(&desc);
    const u32 nCount = std::min(m_poRMV2File->getVertexCount(0, g), desc.ByteWidth / static_cast<u32>(sizeof(model_vertex)));
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (FAILED(m_spoContext->Map(poBuffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped))) continue;
    model_vertex* pOut = static_cast<model_vertex*>(mapped.pData);
    for (u32 v = 0; v < nCount; ++v) {
      const RMV2_VERTEX& in = pVertices[v];
      XMVECTOR p = XMVectorZero();
      for (int k = 0; k < 4; ++k) {
        const i32 b = in.boneIndex[k];
        if (b < 0 || static_cast<u32>(b) >= nBones) continue;
        p = p + XMVector3Transform(XMLoadFloat3(&in.position), vecSkin[b]) * in.weight[k];
      }
      model_vertex out{};
      XMStoreFloat3(reinterpret_cast<XMFLOAT3*>(out.position), p);
      out.texcoord[0] = in.uv.x;
      out.texcoord[1] = in.uv.y;
      memcpy(out.normal, &in.normal, sizeof(out.normal));
      memcpy(out.tangent, &in.tangent, sizeof(out.tangent));
      memcpy(out.binormal, &in.binormal, sizeof(out.binormal));
      pOut[v] = out;
    }
    m_spoContext->Unmap(poBuffer, 0);
  }
}
