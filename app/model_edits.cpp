/*
 * Reads and sets the texture paths held in a model's group headers. wideAt reads a zero-ended
 * little-endian UTF-16 string from the file buffer at a record's offset. prepareModelForEditing
 * uses it on wide-layout models to load each texture path field from those units. setTexturePath
 * then writes a new path and keeps the record's raw narrow or wide copy in step with the field.
 * getTexturePathText reads the field back as text for display.
 */
#include "app/model_edits.h"
#include <algorithm>
#include <iterator>
#include "platform/text/utf16.h"

namespace {
constexpr u32 kNarrowPathBytes = 256;
constexpr u32 kWidePathUnits = 256;

std::u16string wideAt(const rmv2_file& m, u32 offset) {
  std::u16string s;
  // The offset is compared with the size before the subtraction so that it cannot wrap; 512 bytes
  // must remain from the offset, e.g. a size of 1000 and an offset of 600 leave 400 and give "".
  if (!m.m_pFileBuffer || offset > m.m_nFileSize || m.m_nFileSize - offset < kWidePathUnits * 2) return s;
  for (u32 i = 0; i < kWidePathUnits; ++i) {
    const u8* p = m.m_pFileBuffer + offset + 2 * i;
    // Low byte first: the bytes 0x41, 0x00 give u'A'.
    const char16_t c = static_cast<char16_t>(p[0] | (p[1] << 8));
    // With no zero unit, all 256 units are kept.
    if (!c) break;
    s.push_back(c);
  }
  return s;
}

template <typename F>
void forEachGroup(const rmv2_file& m, F f) {
  // Groups for which getGroup gives null are skipped.
  for (u32 l = 0; l < m.getLodCount(); ++l)
    for (u32 g = 0; g < m.getGroupCount(l); ++g)
      if (RMV2_GROUP_HEADER* h = m.getGroup(l, g)) f(l, g, *h);
}

// Caps the header's count at RMV2_MAX_ITEMS, so a count read from the file does not bound a loop
// on its own.
u32 textureCount(const RMV2_GROUP_HEADER& h) { return std::min(h.m_nTextureCount, RMV2_MAX_ITEMS); }
}  // namespace

std::string getTexturePathText(const rmv2_file& model, u32 lod, u32 group, u32 k) {
  RMV2_GROUP_HEADER* h = model.getGroup(lod, group);
  // The LOD and group are range-checked as well as getGroup's result; an empty texture slot also
  // gives "".
  if (!h || lod >= model.getLodCount() || group >= model.getGroupCount(lod) || k >= textureCount(*h) ||
      !h->m_poTextures[k])
    return std::string();
  return h->m_poTextures[k]->m_oPath.getText();
}

void prepareModelForEditing(rmv2_file& model) {
  // Narrow-layout models keep their paths as loaded.
  if (!model.m_bWideText) return;
  forEachGroup(model, [&](u32, u32, RMV2_GROUP_HEADER& h) {
    for (u32 k = 0; k < textureCount(h); ++k)
      if (RMV2_TEXTURE* t = h.m_poTextures[k]) t->m_oPath.setFromUtf16(wideAt(model, t->m_oPath.m_nFileOffset));
  });
}

void setTexturePath(rmv2_file& model, RMV2_TEXTURE& texture, const std::string& text) {
  texture.m_oPath.set(text.c_str(), 1);
  // Both raw copies are cleared so that neither keeps characters of a longer earlier path.
  std::fill(std::begin(texture.m_wszPath), std::end(texture.m_wszPath), u'\0');
  std::fill(std::begin(texture.m_szPath), std::end(texture.m_szPath), '\0');
  // The raw copy holds what the field now holds, cut as the field cut it.
  if (model.m_bWideText) {
    const std::u16string w = texture.m_oPath.getUnits();
    // At most 255 units are copied, so the last unit stays the zero from the fill: a 300-unit path
    // keeps units 0 to 254.
    std::copy_n(w.begin(), std::min<size_t>(w.size(), kWidePathUnits - 1), texture.m_wszPath);
  } else {
    const std::string t = texture.m_oPath.getText();
    std::copy_n(t.begin(), std::min<size_t>(t.size(), kNarrowPathBytes - 1), texture.m_szPath);
  }
}
