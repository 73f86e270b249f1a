// Animation reading of arbitrary bytes, as a packed entry already in memory:
// the whole animation (header, bones, maps, tables, frames), the skeleton
// load (bind pose), and the header check the archive searches use.
#include <cstdint>
#include <cstring>
#include "formats/anim_file.h"

namespace {
// One reader per kind of load for the whole run, reset before each input as
// the archive searches reset theirs; a fresh one per input would spend the
// time on its fixed bone table.
anim_file& reader(int i) {
  static anim_file* s_apReaders[3] = {new anim_file, new anim_file, new anim_file};
  anim_file& a = *s_apReaders[i];
  a.close();
  a.reset();
  return a;
}

void openBytes(anim_file& a, const uint8_t* data, size_t size) {
  u8* p = new u8[size ? size : 1];
  if (size) std::memcpy(p, data, size);
  a.adoptBuffer(p, static_cast<u32>(size));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0xFFFFFFFFu) return 0;
  anim_file& a = reader(0);
  openBytes(a, data, size);
  if (a.loadAnimation("")) {
    volatile float sink = 0;
    for (const auto& frame : a.m_vecTranslations)
      for (const auto& t : frame) sink = sink + t.x;
    for (const auto& track : a.m_vecRotations)
      for (const auto& q : track) sink = sink + q.w;
  }
  a.close();

  anim_file& s = reader(1);
  openBytes(s, data, size);
  s.loadSkeleton("");

  anim_file& h = reader(2);
  openBytes(h, data, size);
  if (h.readHeaderChecked()) (void)h.getId();
  h.close();
  return 0;
}
