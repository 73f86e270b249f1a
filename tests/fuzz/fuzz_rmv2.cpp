// Model parsing of arbitrary bytes: header, LOD table, groups and the vertex
// decoders (also called directly from any cursor); the version-7 copy of an older model, which must read back as the
// same model; then the read accessors over everything the parse accepted.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <vector>
#include "foundation/log_file.h"
#include "formats/rmv2_file.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0xFFFFFFFFu) return 0;
  // One model for the whole run (a model parses again over what it held); a
  // fresh one per input would spend the time on its fixed tables.
  static rmv2_file* m = new rmv2_file;
  m->m_strStatusLog.clear();
  if (!m->parseFileFromMemory(fuzz::copyOf(data, size), static_cast<u32>(size), "fuzz.rigid_model_v2")) return 0;
  // An older model patched to version 7 must read back as the same model.
  std::vector<u8> patched = m->buildVersion7Bytes();
  if (!patched.empty()) {
    static rmv2_file* back = new rmv2_file;
    back->m_strStatusLog.clear();
    bool ok = back->parseFileFromMemory(fuzz::copyOf(patched.data(), patched.size()), static_cast<u32>(patched.size()),
                                        "patched.rigid_model_v2") &&
              back->getVersion() == 7 && back->getLodCount() == m->getLodCount();
    for (u32 lod = 0; ok && lod < m->getLodCount(); ++lod) {
      ok = back->getGroupCount(lod) == m->getGroupCount(lod);
      for (u32 g = 0; ok && g < m->getGroupCount(lod); ++g)
        ok = back->getVertexCount(lod, g) == m->getVertexCount(lod, g) &&
             back->getIndices(lod, g) == m->getIndices(lod, g);
    }
    if (!ok) {
      std::fprintf(stderr, "the version-7 copy does not read back as the model: %s\n", getLastError().c_str());
      std::abort();
    }
  }
  // Walk what a valid model hands out, as the panels and the view do.
  (void)m->getSkeletonId();
  volatile float sink = 0;
  for (u32 lod = 0; lod < m->getLodCount(); ++lod) {
    for (u32 g = 0; g < m->getGroupCount(lod); ++g) {
      const RMV2_VERTEX* v = m->getVertices(lod, g);
      const u32 n = m->getVertexCount(lod, g);
      for (u32 i = 0; v && i < n; ++i) sink = sink + v[i].position.x;
      const std::vector<u16>& idx = m->getIndices(lod, g);
      for (u16 k : idx) sink = sink + static_cast<float>(k);
    }
  }
  // Every decoder on every decoded group (whose vertex count the parse
  // checked against the file), from cursors anywhere in the file and past
  // its end (safe on any input).
  for (u32 lod = 0; lod < m->getLodCount(); ++lod)
    for (u32 g = 0; g < m->getGroupCount(lod); ++g) {
      if (!m->getVertices(lod, g)) continue;
      const u32 aCursors[3] = {0, static_cast<u32>(size / 3), static_cast<u32>(size + 5)};
      for (u32 c : aCursors) {
        u32 k = c;
        m->decodeDefaultVertices(lod, g, k);
        k = c;
        m->decodeCollisionVertices(lod, g, k);
        k = c;
        m->decodeWeightedVertices(lod, g, k);
        k = c;
        m->decodeCinematicVertices(lod, g, k);
        k = c;
        m->decodeGrassVertices(lod, g, k);
      }
      const RMV2_VERTEX* v = m->getVertices(lod, g);
      for (u32 i = 0; v && i < m->getVertexCount(lod, g); ++i) sink = sink + v[i].normal.y;
    }
  return 0;
}
