#pragma once
// Search-cache files: the hits of an archive search, written beside the
// program as "<extension><archive folder, made a file name>.cache".
//
// Layout (little-endian; a string is a u32 of its length + 1, its bytes and a
// NUL): the first hit's extension; u32 hit count; per hit: file name, archive
// path, internal path, extension, u32 size, u32 offset, u32 reserved (0),
// matched name, matched skeleton id.
#include <string>
#include <vector>
#include "foundation/memory_file.h"
#include "foundation/pack_file_node.h"

class pack_cache : public memory_file {
public:
  pack_cache() = default;
  ~pack_cache() override;

  // Records the path of the cache file of the first hit's extension and
  // archive folder in folder (the program's folder when empty) under
  // "<extension>_cache", saves the configuration, then writes the hits there.
  // Always false: for no hits (nothing is done), for an extension that is
  // not made of letters, digits and "_" or a name that is not one safe file
  // name (it names the file and a configuration key: nothing is done, the
  // reason is in getLastError()), and also after the file was written (a
  // failed write is not reported).
  bool writeCacheFile(std::vector<pack_file_node*>& hits, std::string folder = std::string());
  // Path of the cache file for the hits, "" when it cannot be made safely.
  static std::string getCacheFilePath(const std::vector<pack_file_node*>& hits, std::string folder = std::string());

  std::vector<pack_file_node*> m_vecNodes;  // owned
};
