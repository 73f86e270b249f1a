#pragma once
// What the fuzz targets share: outside bytes copied into a buffer a reader
// takes over, and animation readers kept for the whole run.
#include <cstdint>
#include <cstring>
#include "formats/anim_file.h"

namespace fuzz {

// The n bytes at p in a new buffer (of one byte at least), for a reader that
// takes it over.
inline u8* copyOf(const uint8_t* p, size_t n) {
  u8* q = new u8[n ? n : 1];
  if (n) std::memcpy(q, p, n);
  return q;
}

// Opens the bytes as a packed entry already in memory would be.
inline void openBytes(anim_file& a, const uint8_t* p, size_t n) { a.adoptBuffer(copyOf(p, n), static_cast<u32>(n)); }

// Reader i (0 to 2), one per kind of load for the whole run, closed and reset
// before each input as the archive searches reset theirs: a fresh one per
// input would spend the time on its fixed bone table.
inline anim_file& reader(int i) {
  static anim_file* s_apReaders[3] = {};
  if (!s_apReaders[i]) s_apReaders[i] = new anim_file;
  anim_file& a = *s_apReaders[i];
  a.close();
  a.reset();
  return a;
}

}  // namespace fuzz
