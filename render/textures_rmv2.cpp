/*
 * Gathers the texture file names a loaded model uses, per LOD and group, and writes the matching
 * entries of the open pack file into a folder. collectTextures must run first: extractDdsFiles
 * matches pack entries against the names it leaves. The extraction reports its count through
 * optional status and progress window controls. The object also owns heap buffers in
 * m_oTextureBytes, which clear frees and the destructor releases.
 */
#include "render/textures_rmv2.h"
#include <algorithm>
#include <windows.h>
#include <commctrl.h>
#include "formats/rmv2_file.h"
#include "foundation/helpers.h"
#include "foundation/log_file.h"
#include "foundation/wide_path.h"
#include "foundation/pack_file_node.h"
#include "pack/pack_data.h"
#include "pack/pack_file.h"
#include "render/rigid_model.h"

textures_rmv2::~textures_rmv2() {
  clear();
  for (auto& entry : m_oTextureBytes) delete entry.second;
}

void textures_rmv2::collectTextures(rmv2_file* poModel) {
  _log_file::writeLine("Copy textures paths");
  m_poModel = poModel;
  // The per-LOD vectors are kept and only emptied, so the resize below reuses them.
  for (auto& vecLod : m_vecTextures)
    for (auto& oGroup : vecLod) oGroup.clear();
  m_vecNames.clear();
  if (!poModel) {
    m_vecTextures.clear();
    _log_file::writeLine("Copy textures paths: SUCCESS!");
    return;
  }
  m_strModelFolder = getPathDirectory(poModel->m_strPath);
  const u32 nLods = poModel->getLodCount();
  m_vecTextures.resize(nLods);
  if (nLods == 0) {
    _log_file::writeLine("Copy textures paths: SUCCESS!");
    return;
  }
  // Every texture is given the model's own folder, lower-cased, as its path; only the file name
  // comes from the texture.
  const std::string strFolder = toLower(getFolderFromInternalPath(m_strModelFolder));
  for (u32 lod = 0; lod < nLods; ++lod) {
    const u32 nGroups = poModel->getGroupCount(lod);
    m_vecTextures[lod].resize(nGroups);
    for (u32 g = 0; g < nGroups; ++g) {
      const RMV2_GROUP_HEADER* poGroup = poModel->getGroup(lod, g);
      if (!poGroup) continue;
      // The count the model claims is capped at RMV2_MAX_ITEMS.
      const u32 nCount = std::min(poGroup->m_nTextureCount, RMV2_MAX_ITEMS);
      for (u32 t = 0; t < nCount; ++t) {
        const RMV2_TEXTURE* poTexture = poGroup->m_poTextures[t];
        if (!poTexture) continue;
        // There is one entry per texture type in a group, so a second texture of the same type
        // overwrites the first.
        texture_info& oInfo = m_vecTextures[lod][g][poTexture->m_nType];
        oInfo.m_nType = poTexture->m_nType;
        oInfo.m_strPath = strFolder;
        oInfo.m_strName = toLower(getFileNameFromInternalPath(getTexturePath(poTexture)));
        // Names stay unique, in the order they are first seen.
        if (std::find(m_vecNames.begin(), m_vecNames.end(), oInfo.m_strName) == m_vecNames.end())
          m_vecNames.push_back(oInfo.m_strName);
      }
    }
  }
  _log_file::writeLine("Copy textures paths: SUCCESS!");
}

bool textures_rmv2::extractDdsFiles(const std::string& strFolder) {
  m_vecHits.clear();
  m_nWrittenCount = 0;
  if (m_hProgress) {
    // The bar has a single step: 0 now, 1 when done.
    SendMessageA(m_hProgress, PBM_SETRANGE, 0, MAKELPARAM(0, 1));
    SendMessageA(m_hProgress, PBM_SETPOS, 0, 0);
  }
  if (g_poPackFile) {
    const u32 nEntries = g_poPackFile->getEntryCount();
    for (u32 i = 0; i < nEntries; ++i) {
      pack_file_node* poNode = g_poPackFile->getEntryNode(i);
      if (!poNode || poNode->m_nSize == 0) continue;
      // The match is exact and case-sensitive, and the collected names are lower case. Because the
      // names are unique, each entry is added at most once.
      for (const std::string& strName : m_vecNames)
        if (poNode->m_strFileName == strName) m_vecHits.push_back(poNode);
    }
  }
  u32 nFailed = 0;
  for (pack_file_node* poNode : m_vecHits) {
    if (extractToFolder(*poNode, strFolder))
      ++m_nWrittenCount;
    else
      ++nFailed;
  }
  // The status counts what reached the folder; failures are told apart.
  m_strStatus = std::to_string(m_nWrittenCount) + " DDS files extracted.";
  // getLastError gives only the latest failure's reason.
  if (nFailed) m_strStatus += " " + std::to_string(nFailed) + " could not be written: " + getLastError();
  if (m_hStatus) setWindowTextUtf8(m_hStatus, m_strStatus);
  if (m_hProgress) SendMessageA(m_hProgress, PBM_SETPOS, 1, 0);
  // True even when some files failed; the status text holds the counts.
  return true;
}

pack_file_node* textures_rmv2::findTexture(const std::string& strName) const {
  auto it = m_oEntriesByName.find(strName);
  // Null when no entry has exactly this name.
  return it == m_oEntriesByName.end() ? nullptr : it->second;
}

void textures_rmv2::forgetArchiveEntries() {
  // Frees the texture buffers and drops every pointer held into pack entries.
  clear();
  m_vecHits.clear();
  m_oEntriesByName.clear();
}

void textures_rmv2::clear() {
  for (auto& entry : m_oTextureBytes) {
    delete entry.second;
    // The keys stay in the map with null values.
    entry.second = nullptr;
  }
}
