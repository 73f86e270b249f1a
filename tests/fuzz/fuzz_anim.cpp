// Animation reading of arbitrary bytes, as a packed entry already in memory:
// the whole animation (header, bones, maps, tables, frames), the skeleton
// load (bind pose), and the header check the archive searches use.
#include <cstdint>
#include <cstring>
#include "formats/anim_file.h"
#include "tests/fuzz/fuzz_support.h"

using fuzz::openBytes;
using fuzz::reader;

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
