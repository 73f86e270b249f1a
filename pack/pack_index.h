#pragma once
// The one walk over an archive's reference names and index entries, shared
// by the mount and the searches. Every count and length is checked against
// the bytes held before it is used.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include "foundation/byte_cursor.h"
#include "pack/pack_file.h"

namespace pack_index {

// Keeps the reference list of a hostile archive from growing without end.
constexpr size_t kMaxKeptReferences = 4096;

// Size of the file at path on disk; 0 when it cannot be read.
u64 diskFileSize(cstr_ref path);

// The last segment of the n-byte path at path ("\" or "/" between folders).
inline const char* fileNameOf(const char* path, u32 n) {
  for (u32 i = n; i-- > 0;)
    if (path[i] == '\\' || path[i] == '/') return path + i + 1;
  return path;
}

// Sets n to the bytes of the reference block and index that follow the
// header. False when they run past the end of a file of fileSize bytes or are
// too many for one read.
inline bool indexBytesFit(const pack_header& h, u64 fileSize, u64& n) {
  n = static_cast<u64>(h.m_nReferenceBlockSize) + h.m_nIndexSize;
  return h.m_nHeaderSize + n <= fileSize && n <= 0xFFFFFFF0ull;
}

// Walks the index held in buf (reference block and index, as they follow the
// header) and calls onEntry(size, entryByte, offset, path, pathLength) for each
// entry, path pointing into buf. fileSize bounds the packed data (0: unknown).
// Entries whose bytes lie past 4 GB cannot be addressed by a node's 32-bit
// offset: they are counted in nBeyond4G and left out.
// Returns "" when the whole index was read, else the reason it stopped.
template <typename F>
std::string walk(u8* buf, size_t n, const pack_header& h, u64 fileSize, std::vector<std::string>* poRefs,
                 u32& nBeyond4G, F&& onEntry) {
  nBeyond4G = 0;
  byte_cursor c(buf, n);
  u64 running = h.m_nHeaderSize;
  if (poRefs) poRefs->clear();
  for (u32 r = 0; r < h.m_nReferenceCount; ++r) {
    const void* z = c.left() ? std::memchr(c.here(), 0, c.left()) : nullptr;
    if (!z) return "the reference names run past the end of the index";
    size_t len = static_cast<const u8*>(z) - c.here();
    if (poRefs && poRefs->size() < kMaxKeptReferences)
      poRefs->emplace_back(reinterpret_cast<const char*>(c.here()), len);
    c.skip(len + 1);
    running += len + 1;
  }

  const bool bPfh5 = h.isPfh5();
  const bool bStamps = (h.m_nFlags & PACK_FLAG_TIME_STAMPS) != 0;
  const u32 nFixed = 4 + (bPfh5 ? 1 : 0) + (bStamps ? 4 : 0);
  if (!c.fits(h.m_nEntryCount, nFixed + 1)) return "the entry count runs past the end of the index";

  u64 dataPos = running + h.m_nIndexSize;
  for (u32 i = 0; i < h.m_nEntryCount; ++i) {
    u32 nSize = c.u32_();
    u8 nByte = bPfh5 ? c.u8_() : 0;
    if (bStamps) c.skip(4);
    if (!c.ok()) return "truncated index at entry " + std::to_string(i);
    size_t scan = std::min<size_t>(c.left(), PACK_MAX_PATH + 1);
    const void* z = scan ? std::memchr(c.here(), 0, scan) : nullptr;
    if (!z) {
      if (c.left() > PACK_MAX_PATH) return "entry " + std::to_string(i) + " has an internal path longer than 1023 characters";
      return "truncated index at entry " + std::to_string(i);
    }
    char* pPath = reinterpret_cast<char*>(buf + c.pos());
    u32 nLen = static_cast<u32>(static_cast<const u8*>(z) - c.here());
    c.skip(nLen + 1);
    if (fileSize && dataPos + nSize > fileSize)
      return "the packed data of entry " + std::to_string(i) + " runs past the end of the file";
    if (dataPos + nSize > 0xFFFFFFFFull) ++nBeyond4G;
    else onEntry(nSize, nByte, static_cast<u32>(dataPos), pPath, nLen);
    dataPos += nSize;
  }
  return std::string();
}

}  // namespace pack_index
