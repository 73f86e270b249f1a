// Variant mesh definition reading of arbitrary bytes: the bytes are the
// definition, and every file it names (wsmodel, material, nested definition)
// reads as the same bytes, so one input drives every reader and the nesting
// checks.
#include <cstdint>
#include <vector>
#include "render/vmd_document.h"

namespace {
class fuzz_document : public vmd_document {
public:
  const uint8_t* m_pData = nullptr;
  size_t m_nSize = 0;
  read_result readInternalFile(const std::string& strPath, std::vector<u8>& vecBytes) override {
    if (strPath.empty()) return READ_NOT_FOUND;
    vecBytes.assign(m_pData, m_pData + m_nSize);
    return READ_OK;
  }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  fuzz_document d;
  d.m_pData = data;
  d.m_nSize = size;
  d.setRoot("VARIANT_TREE");
  d.parseVMDFromMemory(data, size, "fuzz.variantmeshdefinition");
  // The same bytes given to the reader that builds the own document again.
  vmd_tag_node oTag;
  d.parseFileFromMemory(std::vector<u8>(data, data + size), oTag);
  d.writeXmlText();
  g_oVariantTrees.clear();
  return 0;
}
