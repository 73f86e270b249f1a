#pragma once
// One ".pack" archive or one packed file inside an archive.
#include <string>
#include "foundation/types.h"

class pack_file_node {
public:
  pack_file_node() = default;
  pack_file_node(const pack_file_node& o);
  pack_file_node& operator=(const pack_file_node& o);
  virtual ~pack_file_node();

  // Reading and extracting the packed bytes (defined with the archive code,
  // pack/pack_data.cpp; see there).
  u8* readData(bool keep);
  int extractToFolder(std::string folder) const;

  std::string m_strFileName;      // archive file name, or last segment of the internal path
  std::string m_strPackPath;      // disk path of the archive that holds the bytes
  std::string m_strInternalPath;  // internal path with "\" separators
  std::string m_strExtension;     // text after the last "." of the internal path
  u32 m_nSize = 0;                // size of the packed bytes
  u32 m_nOffset = 0;              // absolute offset of the packed bytes in the archive
  u32 m_nReserved = 0;
  std::string m_strMatchName;     // animation search: matched name
  std::string m_strMatchId;       // animation search: matched skeleton id
  u32 m_nMagic = 0x12345678;      // archive node: the archive's magic
  u8 m_aHeader[124] = {};         // archive node: header bytes after the magic
  u32 m_nHeaderSize = 0;          // archive node: header size for the magic
  u8* m_pData = nullptr;          // cached packed bytes (owned)
  u32 m_nAnimFrameCount = 0;
  f32 m_fAnimEndTime = 0.0f;
  f32 m_fAnimFps = 0.0f;
  u8 m_nEntryByte = 0;            // extra byte of a "PFH5" index entry
};
