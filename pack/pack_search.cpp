// Archive searches: one archive at a time, straight from each index, without
// the path tree. Runs on worker threads, each with its own pack_file.
#include <windows.h>
#include <memory>
#include <new>
#include "foundation/config_file.h"
#include "foundation/helpers.h"
#include "foundation/log_file.h"
#include "foundation/thread_class.h"
#include "formats/anim_file.h"
#include "pack/pack_file.h"
#include "pack/pack_index.h"

bool pack_file::ensureAnimReader() {
  if (!m_poAnimFile) {
    m_poAnimFile = std::unique_ptr<anim_file, void (*)(anim_file*)>(new anim_file, [](anim_file* p) { delete p; });
    m_pfnCloseAnimFile = [](anim_file* p) { p->close(); };
  }
  return true;
}

bool pack_file::startSearch(std::vector<std::string> folders, cstr_ref extension, bool addAll,
                            std::vector<std::string> filters, bool exact, std::string name, std::string id) {
  // Callers may still show the hits of the last search: keep them alive.
  m_vecRetiredNodes.insert(m_vecRetiredNodes.end(), m_vecNodes.begin(), m_vecNodes.end());
  m_vecNodes.clear();
  for (auto* po : m_vecPackFiles) delete po;
  m_vecPackFiles.clear();
  m_vecAnimMatches.clear();
  m_vecFilters.clear();
  m_vecSkipped.clear();

  m_strName = name;
  m_strId = id;
  m_strSearchExtension = toLower(extension);
  for (auto& f : filters) m_vecFilters.push_back(toLower(f));
  m_bAnimIdFound = false;
  m_bExact = exact;
  m_bAddAll = addAll;

  std::vector<std::string> list = folders.empty() ? g_oConfig.getValues("data_paths") : folders;
  if (list.empty()) return false;
  for (const auto& folder : list)
    if (!findValidPakFiles(folder)) return false;
  m_nSearchIndex = 0;
  m_nMatchPosition = 0;
  return true;
}

bool pack_file::searchNextPack() {
  if (m_nSearchIndex >= m_vecPackFiles.size()) return false;
  const std::string path = m_vecPackFiles[m_nSearchIndex]->m_strPackPath;
  {
    named_mutex_lock lock(m_strFileNameMutex.c_str());
    m_strCurrentPackPath = path;
    m_strCurrentFileName = getFileNameFromPath(path);
  }
  close();
  if (openFile(path)) {
    // An archive whose header cannot be read is skipped with that reason.
    m_bInMemory = false;
    std::string reason;
    if (readHeaderBytes(reason)) scanIndexForSearch(path);
    else setLastError("pack_file::searchNextPack(): '" + path + "' skipped: " + reason);
  }
  close();
  ++m_nSearchIndex;
  return m_nSearchIndex < m_vecPackFiles.size();
}

bool pack_file::scanIndexForSearch(cstr_ref path) {
  m_strCurrentPackPath = path;
  const u64 nFile = pack_index::diskFileSize(path);
  u64 n = 0;
  auto fail = [&](cstr_ref reason) {
    return setLastError("pack_file::scanIndexForSearch(): '" + path + "' skipped: " + reason);
  };
  if (!pack_index::indexBytesFit(m_oHeader, nFile, n))
    return fail("the reference block and index sizes run past the end of the file");
  std::unique_ptr<u8[]> pIndex(new (std::nothrow) u8[n ? n : 1]);
  if (!pIndex) return fail("not enough memory for the index");
  if (!read(pIndex.get(), static_cast<u32>(n))) return fail("truncated index");

  const size_t nHitsBefore = m_vecNodes.size();
  bool bFound = false;
  u32 nBeyond4G = 0;
  std::string reason = pack_index::walk(
      pIndex.get(), n, m_oHeader, nFile, &m_vecReferences, nBeyond4G, [&](u32 nSize, u8 nByte, u32 nOffset, char* pPath, u32 nLen) {
        // pPath ends in its NUL; the path is copied only for a hit.
        const char* pExt = getFileExtension(pPath);
        bool bHit = false;
        if (m_strSearchExtension == pExt) {
          bFound = true;
          bHit = m_bAddAll;
        }
        std::string strName = pack_index::fileNameOf(pPath, nLen);
        if (!m_vecFilters.empty()) {
          strName = toLower(strName);
          for (const auto& f : m_vecFilters) {
            if (m_bExact) {
              if (f != strName) continue;
              if (m_strId.empty()) {
                bHit = true;
                continue;
              }
              ensureAnimReader();
              anim_file& a = *m_poAnimFile;
              if (a.openAndReadHeader(path, "", nOffset, nSize) && a.getId() == m_strId) {
                bHit = true;
                m_bAnimIdFound = true;
              }
              a.close();
              a.reset();
            } else if (strName.find(f) != std::string::npos) {
              bHit = true;
            }
          }
        } else if (m_bExact) {
          bHit = true;
        }
        if (!bHit) return;
        auto* poNode = new pack_file_node;
        poNode->m_strInternalPath.assign(pPath, nLen);
        poNode->m_strFileName = strName;
        poNode->m_strPackPath = path;
        poNode->m_strExtension = pExt;
        poNode->m_nSize = nSize;
        poNode->m_nOffset = nOffset;
        poNode->m_nEntryByte = nByte;
        m_vecNodes.push_back(poNode);
      });
  if (!reason.empty()) {
    // A damaged archive gives no hits, as it gives no entries to the mount.
    for (size_t i = nHitsBefore; i < m_vecNodes.size(); ++i) delete m_vecNodes[i];
    m_vecNodes.resize(nHitsBefore);
    return fail(reason);
  }
  if (nBeyond4G)
    _log_file::writeLine("pack_file::scanIndexForSearch(): '" + path + "': " + std::to_string(nBeyond4G) +
                         " packed files lie beyond 4 GB and were left out");
  if (bFound) return true;

  // Remember archives without the extension. Workers search at once, so the
  // test and the change hold the store's lock together.
  const std::string key = "no_" + m_strSearchExtension;
  const std::string value = toLower(path);
  std::lock_guard<std::recursive_mutex> lock(config_file::mutex());
  if (g_oConfig.containsValue(key, value)) return true;
  g_oConfig.addValues(key, {value}, false);
  g_oConfig.save();
  return true;
}

bool pack_file::matchNextAnim(std::string& name, std::string& id) {
  ensureAnimReader();
  anim_file& a = *m_poAnimFile;
  if (m_nMatchPosition >= m_vecNodes.size()) {
    close();
    a.close();
    return false;
  }
  pack_file_node* poNode = m_vecNodes[m_nMatchPosition];
  a.close();
  a.reset();
  // An entry that cannot be opened is no match; a header that cannot be read
  // (a version other than 5 or 7) leaves the name and id empty.
  if (a.open(poNode->m_strPackPath, "", poNode->m_nOffset, poNode->m_nSize, 0) && (a.readHeaderChecked(), true) &&
      a.getName() == name && a.getId() == id) {
    poNode->m_fAnimFps = a.m_oHeader.m_fFrameRate;
    poNode->m_fAnimEndTime = a.m_oHeader.m_fEndTime;
    poNode->m_nAnimFrameCount = a.m_nFrameCount;
    poNode->m_strMatchName = name;
    poNode->m_strMatchId = id;
    m_vecAnimMatches.push_back(poNode);
  }
  a.close();
  a.reset();
  ++m_nMatchPosition;
  return true;
}

std::string pack_file::getFileName() {
  named_mutex_lock lock(m_strFileNameMutex.c_str());
  return m_strCurrentFileName;
}
