#include "app/model_edits.h"
#include <algorithm>
#include <cstring>
#include <iterator>
#include "platform/text/utf16.h"

namespace {
constexpr u32 kNarrowPathBytes = 256;
constexpr u32 kWidePathUnits = 256;

std::string narrowAt(const rmv2_file& m, u32 offset) {
  if (!m.m_pFileBuffer || offset > m.m_nFileSize || m.m_nFileSize - offset < kNarrowPathBytes) return std::string();
  const char* p = reinterpret_cast<const char*>(m.m_pFileBuffer + offset);
  return std::string(p, strnlen(p, kNarrowPathBytes - 1));
}

std::u16string wideAt(const rmv2_file& m, u32 offset) {
  std::u16string s;
  if (!m.m_pFileBuffer || offset > m.m_nFileSize || m.m_nFileSize - offset < kWidePathUnits * 2) return s;
  for (u32 i = 0; i < kWidePathUnits; ++i) {
    const u8* p = m.m_pFileBuffer + offset + 2 * i;
    const char16_t c = static_cast<char16_t>(p[0] | (p[1] << 8));
    if (!c) break;
    s.push_back(c);
  }
  return s;
}

template <typename F>
void forEachGroup(const rmv2_file& m, F f) {
  for (u32 l = 0; l < m.getLodCount(); ++l)
    for (u32 g = 0; g < m.getGroupCount(l); ++g)
      if (RMV2_GROUP_HEADER* h = m.getGroup(l, g)) f(l, g, *h);
}

u32 textureCount(const RMV2_GROUP_HEADER& h) { return std::min(h.m_nTextureCount, RMV2_MAX_ITEMS); }

// Whether the texture's path differs from the path bytes in the file (for
// the wide layout, unit for unit: no conversion stands between them).
bool textureChanged(const rmv2_file& m, const RMV2_TEXTURE& t) {
  if (m.m_bWideText) return t.m_oPath.getUnits() != wideAt(m, t.m_oPath.m_nFileOffset);
  return t.m_oPath.getText() != narrowAt(m, t.m_oPath.m_nFileOffset);
}

bool flagChanged(const rmv2_file& m, const RMV2_U32_FIELD& f) {
  if (!f.m_bIsFlag || f.m_nSize != 4 || !m.m_pFileBuffer || f.m_nFileOffset > m.m_nFileSize ||
      m.m_nFileSize - f.m_nFileOffset < 4)
    return false;
  u32 v = 0;
  std::memcpy(&v, m.m_pFileBuffer + f.m_nFileOffset, 4);
  return v != f.m_nValue;
}
}  // namespace

std::string getTexturePathText(const rmv2_file& model, u32 lod, u32 group, u32 k) {
  RMV2_GROUP_HEADER* h = model.getGroup(lod, group);
  if (!h || lod >= model.getLodCount() || group >= model.getGroupCount(lod) || k >= textureCount(*h) ||
      !h->m_poTextures[k])
    return std::string();
  return h->m_poTextures[k]->m_oPath.getText();
}

void prepareModelForEditing(rmv2_file& model) {
  if (!model.m_bWideText) return;
  forEachGroup(model, [&](u32, u32, RMV2_GROUP_HEADER& h) {
    for (u32 k = 0; k < textureCount(h); ++k)
      if (RMV2_TEXTURE* t = h.m_poTextures[k]) t->m_oPath.setFromUtf16(wideAt(model, t->m_oPath.m_nFileOffset));
  });
}

void setTexturePath(rmv2_file& model, RMV2_TEXTURE& texture, const std::string& text) {
  texture.m_oPath.set(text.c_str(), 1);
  std::fill(std::begin(texture.m_wszPath), std::end(texture.m_wszPath), u'\0');
  std::fill(std::begin(texture.m_szPath), std::end(texture.m_szPath), '\0');
  // The raw copy holds what the field now holds, cut as the field cut it.
  if (model.m_bWideText) {
    const std::u16string w = texture.m_oPath.getUnits();
    std::copy_n(w.begin(), std::min<size_t>(w.size(), kWidePathUnits - 1), texture.m_wszPath);
  } else {
    const std::string t = texture.m_oPath.getText();
    std::copy_n(t.begin(), std::min<size_t>(t.size(), kNarrowPathBytes - 1), texture.m_szPath);
  }
}

bool modelHasEdits(const rmv2_file& model) {
  bool any = false;
  forEachGroup(model, [&](u32, u32, RMV2_GROUP_HEADER& h) {
    for (u32 k = 0; k < textureCount(h); ++k)
      if (h.m_poTextures[k] && textureChanged(model, *h.m_poTextures[k])) any = true;
    if (flagChanged(model, h.m_oAlphaFlag)) any = true;
  });
  return any;
}

int applyModelEdits(rmv2_file& model) {
  if (!model.m_pFileBuffer) return 0;
  int written = 0;
  forEachGroup(model, [&](u32, u32, RMV2_GROUP_HEADER& h) {
    for (u32 k = 0; k < textureCount(h); ++k) {
      RMV2_TEXTURE* t = h.m_poTextures[k];
      if (!t || !textureChanged(model, *t)) continue;
      const std::string text = t->m_oPath.getText();
      const u32 off = t->m_oPath.m_nFileOffset;
      if (model.m_bWideText) {
        std::u16string w = t->m_oPath.getUnits();
        w.resize(utf::utf16FitLength(w.data(), w.size(), kWidePathUnits - 1));
        u8* p = model.m_pFileBuffer + off;
        std::memset(p, 0, kWidePathUnits * 2);
        std::fill(std::begin(t->m_wszPath), std::end(t->m_wszPath), u'\0');
        for (size_t i = 0; i < w.size(); ++i) {
          p[2 * i] = static_cast<u8>(w[i] & 0xFF);
          p[2 * i + 1] = static_cast<u8>(w[i] >> 8);
          t->m_wszPath[i] = w[i];
        }
      } else {
        u8* p = model.m_pFileBuffer + off;
        std::memset(p, 0, kNarrowPathBytes);
        std::memcpy(p, text.data(), std::min<size_t>(text.size(), kNarrowPathBytes - 1));
        std::memset(t->m_szPath, 0, sizeof(t->m_szPath));
        std::memcpy(t->m_szPath, text.data(), std::min<size_t>(text.size(), sizeof(t->m_szPath) - 1));
      }
      ++written;
    }
    if (flagChanged(model, h.m_oAlphaFlag)) {
      std::memcpy(model.m_pFileBuffer + h.m_oAlphaFlag.m_nFileOffset, &h.m_oAlphaFlag.m_nValue, 4);
      ++written;
    }
  });
  return written;
}
