#include "pack/pack_cache.h"
#include <windows.h>
#include <fstream>
#include "foundation/config_file.h"
#include "foundation/helpers.h"
#include "foundation/log_file.h"
#include "pack/pack_data.h"
#include "foundation/wide_path.h"

namespace {
void putU32(std::string& out, u32 v) { out.append(reinterpret_cast<const char*>(&v), 4); }

void putString(std::string& out, const std::string& s) {
  putU32(out, static_cast<u32>(s.size() + 1));
  out += s;
  out.push_back('\0');
}
}  // namespace

pack_cache::~pack_cache() {
  for (auto* po : m_vecNodes) delete po;
}

std::string pack_cache::getCacheFilePath(const std::vector<pack_file_node*>& hits, std::string folder) {
  if (hits.empty() || !hits[0]) return std::string();
  if (folder.empty()) folder = getPathDirectory(getExePath());
  if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
  // The extension comes from an archive and also names a configuration key,
  // which the store reads back only as letters, digits and "_": anything else
  // would spill into the keys and values around it.
  const std::string& ext = hits[0]->m_strExtension;
  for (unsigned char c : ext)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_')) return std::string();
  // The whole name must stay one file inside the folder.
  std::string name = hits[0]->m_strExtension + makeCacheName(getPathDirectory(hits[0]->m_strPackPath)) + ".cache";
  if (!isSafeFileName(name)) return std::string();
  return folder + name;
}

bool pack_cache::writeCacheFile(std::vector<pack_file_node*>& hits, std::string folder) {
  if (hits.empty()) return false;
  const std::string path = getCacheFilePath(hits, folder);
  if (path.empty())
    return setLastError("pack_cache::writeCacheFile(): the extension '" + hits[0]->m_strExtension +
                        "' cannot name a cache file");
  {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    g_nTimerFrequency = f.QuadPart;
  }
  // The path is recorded first, then the file is written.
  {
    std::lock_guard<std::recursive_mutex> lock(config_file::mutex());
    g_oConfig.addValues(hits[0]->m_strExtension + "_cache", {path}, false);
    g_oConfig.save();
  }

  std::string out;
  putString(out, hits[0]->m_strExtension);
  putU32(out, static_cast<u32>(hits.size()));
  for (const pack_file_node* po : hits) {
    putString(out, po->m_strFileName);
    putString(out, po->m_strPackPath);
    putString(out, po->m_strInternalPath);
    putString(out, po->m_strExtension);
    putU32(out, po->m_nSize);
    putU32(out, po->m_nOffset);
    putU32(out, po->m_nReserved);
    putString(out, po->m_strMatchName);
    putString(out, po->m_strMatchId);
  }
  std::ofstream file;
  if (openFileStream(file, path, std::ios::out | std::ios::binary | std::ios::trunc))
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
  file.close();
  return false;
}
