// Model parsing of arbitrary bytes: header, LOD table, groups and the vertex
// decoders, then the read accessors over everything the parse accepted.
#include <cstdint>
#include <cstring>
#include <memory>
#include "formats/rmv2_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0xFFFFFFFFu) return 0;
  // One model for the whole run, as the program parses file after file into
  // the same kind of object; a fresh one per input would spend the time on
  // its fixed tables.
  static rmv2_file* m = new rmv2_file;
  m->m_strStatusLog.clear();
  u8* p = new u8[size ? size : 1];
  if (size) std::memcpy(p, data, size);
  if (!m->parseFileFromMemory(p, static_cast<u32>(size), "fuzz.rigid_model_v2")) return 0;
  // The version-7 copy is built from the same bytes.
  (void)m->buildVersion7Bytes();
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
  return 0;
}
