#pragma once
// Builds ".pack" archives byte by byte in the tests, so every field of a
// fixture is visible where it is used.
#include <cstring>
#include <string>
#include <vector>
#include "foundation/types.h"

namespace packtest {

struct entry {
  std::string path;
  std::string data;
  u8 byte = 0;      // the extra byte of "PFH5" entries
  u32 stamp = 0x5EED5EED;
};

struct archive {
  std::string magic = "PFH4";
  u32 flags = 3;
  std::vector<std::string> refs;
  std::vector<entry> entries;
  // Overrides of the header words (used to damage an archive).
  i64 refCountOverride = -1, refSizeOverride = -1, entryCountOverride = -1, indexSizeOverride = -1;
};

inline void putU32(std::string& s, u32 v) { s.append(reinterpret_cast<const char*>(&v), 4); }

inline u32 headerSize(const std::string& magic) {
  if (magic == "PFH0") return 24;
  if (magic == "PFH2" || magic == "PFH3") return 32;
  return 28;
}

inline std::string build(const archive& a) {
  std::string refs;
  for (const auto& r : a.refs) refs += r + std::string(1, '\0');
  std::string index;
  for (const auto& e : a.entries) {
    putU32(index, static_cast<u32>(e.data.size()));
    if (a.magic == "PFH5") index.push_back(static_cast<char>(e.byte));
    if (a.flags & 0x40) putU32(index, e.stamp);
    index += e.path;
    index.push_back('\0');
  }
  std::string out = a.magic;
  putU32(out, a.flags);
  putU32(out, a.refCountOverride >= 0 ? static_cast<u32>(a.refCountOverride) : static_cast<u32>(a.refs.size()));
  putU32(out, a.refSizeOverride >= 0 ? static_cast<u32>(a.refSizeOverride) : static_cast<u32>(refs.size()));
  putU32(out, a.entryCountOverride >= 0 ? static_cast<u32>(a.entryCountOverride) : static_cast<u32>(a.entries.size()));
  putU32(out, a.indexSizeOverride >= 0 ? static_cast<u32>(a.indexSizeOverride) : static_cast<u32>(index.size()));
  while (out.size() < headerSize(a.magic)) putU32(out, 0x11111111);
  out += refs;
  out += index;
  for (const auto& e : a.entries) out += e.data;
  return out;
}

// Where entry i's bytes start in build(a) (computed independently of the reader).
inline u32 dataOffset(const archive& a, size_t i) {
  std::string full = build(a);
  u32 end = static_cast<u32>(full.size());
  for (size_t k = a.entries.size(); k-- > i;) end -= static_cast<u32>(a.entries[k].data.size());
  return end;
}

inline archive simple(const std::string& magic, u32 flags = 3) {
  archive a;
  a.magic = magic;
  a.flags = flags;
  a.entries = {{"Models\\Unit\\Body.RIGID_MODEL_V2", "model bytes", 7},
               {"readme.txt", "hello", 9},
               {"Animations\\Skeletons\\Humanoid01.anim", std::string("\x07\x00\x00\x00skel", 8), 1}};
  return a;
}

}  // namespace packtest
