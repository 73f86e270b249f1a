#include "foundation/pack_file_node.h"
#include <cstring>

// A copy carries the cached bytes too, in a block of its own: the two nodes
// never share (or free) one buffer.
pack_file_node::pack_file_node(const pack_file_node& o) { *this = o; }

pack_file_node& pack_file_node::operator=(const pack_file_node& o) {
  if (this == &o) return *this;
  m_strFileName = o.m_strFileName;
  m_strPackPath = o.m_strPackPath;
  m_strInternalPath = o.m_strInternalPath;
  m_strExtension = o.m_strExtension;
  m_nSize = o.m_nSize;
  m_nOffset = o.m_nOffset;
  m_nReserved = o.m_nReserved;
  m_strMatchName = o.m_strMatchName;
  m_strMatchId = o.m_strMatchId;
  m_nMagic = o.m_nMagic;
  std::memcpy(m_aHeader, o.m_aHeader, sizeof(m_aHeader));
  m_nHeaderSize = o.m_nHeaderSize;
  delete[] m_pData;
  m_pData = nullptr;
  if (o.m_pData) {
    m_pData = new u8[o.m_nSize ? o.m_nSize : 1];
    std::memcpy(m_pData, o.m_pData, o.m_nSize);
  }
  m_nAnimFrameCount = o.m_nAnimFrameCount;
  m_fAnimEndTime = o.m_fAnimEndTime;
  m_fAnimFps = o.m_fAnimFps;
  m_nEntryByte = o.m_nEntryByte;
  return *this;
}

pack_file_node::~pack_file_node() { delete[] m_pData; }
