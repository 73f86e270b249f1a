// Edits made as the panels make them and carried into the model's file bytes
// by the save: what changes, and above all what must not.
#include <gtest/gtest.h>
#include <memory>
#include "../formats/format_builders.h"
#include "app/model_edits.h"
#include "render/rigid_model.h"

namespace {

struct loaded {
  std::vector<u8> original;
  std::unique_ptr<rmv2_file> model;
};

loaded load(const vtest::rmv2_model_desc& d, const std::vector<std::pair<size_t, u8>>& pokes = {}) {
  loaded l;
  l.original = vtest::buildModel(d);
  for (const auto& p : pokes) l.original[p.first] = p.second;
  l.model.reset(new rmv2_file);
  u8* buf = new u8[l.original.size()];
  std::copy(l.original.begin(), l.original.end(), buf);
  EXPECT_TRUE(l.model->parseFileFromMemory(buf, static_cast<u32>(l.original.size()), "edits.rigid_model_v2"));
  prepareModelForEditing(*l.model);
  return l;
}

std::vector<u8> bytesOf(const rmv2_file& m) { return std::vector<u8>(m.m_pFileBuffer, m.m_pFileBuffer + m.m_nFileSize); }

// The ranges of bytes that differ, as (first, last) pairs.
std::vector<std::pair<size_t, size_t>> diff(const std::vector<u8>& a, const std::vector<u8>& b) {
  std::vector<std::pair<size_t, size_t>> out;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] == b[i]) continue;
    if (!out.empty() && out.back().second + 1 == i) out.back().second = i;
    else out.emplace_back(i, i);
  }
  return out;
}

// "café": group 0's textures are named after it.
const std::string kCafe = "caf\xC3\xA9";

vtest::rmv2_model_desc twoGroups(u32 version, const std::string& firstName = "head") {
  vtest::rmv2_model_desc d;
  d.version = version;
  d.lods.push_back({vtest::makeGroup(0, 32, 4, firstName), vtest::makeGroup(3, 28, 4, "body")});
  return d;
}

// Where the path of texture k of group g starts in the model's file bytes.
size_t pathOffset(const vtest::rmv2_model_desc& d, u32 g, u32 k) {
  auto m = std::make_unique<rmv2_file>();
  const std::vector<u8> b = vtest::buildModel(d);
  u8* buf = new u8[b.size()];
  std::copy(b.begin(), b.end(), buf);
  EXPECT_TRUE(m->parseFileFromMemory(buf, static_cast<u32>(b.size()), "probe.rigid_model_v2"));
  return m->getGroup(0, g)->m_poTextures[k]->m_oPath.m_nFileOffset;
}

// Nothing edited: a version-5 model's UTF-16 paths keep every byte, also
// those after a terminator and units no text stands for; the narrow paths of
// versions 6 to 8 go back as their zero-filled fields, so bytes after a
// terminator become zeros and nothing else changes.
TEST(ModelEdits, NothingEditedKeepsWidePathsAndZeroFillsNarrowOnes) {
  struct row {
    u32 version;
    const char* name;   // of group 0, which names its textures
    bool loneSurrogate; // the second unit of its first path made one (version 5)
  } rows[] = {{5, "head", false}, {6, "head", false}, {7, "head", false}, {8, "head", false},
              {5, kCafe.c_str(), false}, {7, kCafe.c_str(), false}, {5, kCafe.c_str(), true}};
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.version) + " " + r.name + (r.loneSurrogate ? " lone surrogate" : ""));
    vtest::rmv2_model_desc d = twoGroups(r.version, r.name);
    const size_t at = pathOffset(d, 0, 0);
    std::vector<std::pair<size_t, u8>> pokes;
    // Bytes after a path's terminator.
    if (r.version != 5) pokes = {{at + 200, 0xAB}, {at + 255, 0xCD}};
    else pokes = {{at + 500, 0xAB}, {at + 511, 0xCD}};
    // A path may hold UTF-16 that no text stands for.
    if (r.loneSurrogate) pokes.insert(pokes.end(), {{at + 2, 0x00}, {at + 3, 0xDC}});
    loaded l = load(d, pokes);
    l.model->writeBackEdits();
    std::vector<u8> expected = l.original;
    if (r.version != 5) expected[at + 200] = expected[at + 255] = 0;
    EXPECT_EQ(expected, bytesOf(*l.model));
    // Read again, the paths are the ones read.
    auto saved = std::make_unique<rmv2_file>();
    const std::vector<u8> after = bytesOf(*l.model);
    u8* buf = new u8[after.size()];
    std::copy(after.begin(), after.end(), buf);
    ASSERT_TRUE(saved->parseFileFromMemory(buf, static_cast<u32>(after.size()), "saved.rigid_model_v2"));
    prepareModelForEditing(*saved);
    for (u32 g = 0; g < 2; ++g)
      EXPECT_EQ(getTexturePathText(*l.model, 0, g, 0), getTexturePathText(*saved, 0, g, 0)) << g;
  }
}

TEST(ModelEdits, EachEditChangesOnlyItsOwnBytes) {
  const std::string kNew = "textures/new_diffuse.dds";
  const std::string kUmlaut = "textures/\xC3\xBC.dds";  // "textures/ü.dds"
  struct row {
    const char* name;
    u32 version;
    u32 extra;  // bytes between the trailing words and the vertices
    bool textures;  // group 1 has its textures
    const std::string* path;  // new path of group 1's first texture, or null
    u32 alpha;  // new alpha value of group 1, or ~0 for none
  } rows[] = {
      {"narrow path", 7, 0, true, &kNew, ~0u},
      {"alpha flag", 7, 0, true, nullptr, 0xFFFFFFFFu},
      {"path and flag", 6, 0, true, &kNew, 0},
      {"word that is no flag", 7, 12, true, nullptr, 0},
      {"wide path", 5, 0, true, &kNew, ~0u},
      {"wide path outside ASCII", 5, 0, true, &kUmlaut, ~0u},
      {"narrow path outside ASCII", 7, 0, true, &kUmlaut, ~0u},
      // The save writes the flags of groups with textures only.
      {"flag of a group without textures", 7, 0, false, nullptr, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    vtest::rmv2_model_desc d = twoGroups(r.version);
    for (auto& g : d.lods[0]) g.extra = r.extra;
    if (!r.textures) d.lods[0][1].textures.clear();
    vtest::rmv2_layout lay;
    vtest::buildModel(d, &lay);
    loaded l = load(d);
    RMV2_GROUP_HEADER* g1 = l.model->getGroup(0, 1);
    ASSERT_NE(nullptr, g1);
    if (r.path) g1->m_poTextures[0]->m_oPath.set(r.path->c_str(), 1);
    if (r.alpha != ~0u) *g1->m_oAlphaFlag.m_pValue = r.alpha;
    const bool flagWritten = r.alpha != ~0u && r.extra == 0 && r.textures;
    l.model->writeBackEdits();
    const std::vector<u8> after = bytesOf(*l.model);
    auto ranges = diff(l.original, after);
    if (!r.path && !flagWritten) {
      EXPECT_TRUE(ranges.empty());
      continue;
    }
    for (const auto& rg : ranges) {
      const bool inAlpha = rg.first >= lay.alphaOffset[0][1] && rg.second < lay.alphaOffset[0][1] + 4;
      const size_t path = g1->m_poTextures[0]->m_oPath.m_nFileOffset;
      const size_t width = r.version == 5 ? 512 : 256;
      const bool inPath = rg.first >= path && rg.second < path + width;
      EXPECT_TRUE(inAlpha || inPath) << "bytes " << rg.first << "-" << rg.second;
    }
    if (r.path) {
      loaded again;
      again.model.reset(new rmv2_file);
      u8* buf = new u8[after.size()];
      std::copy(after.begin(), after.end(), buf);
      ASSERT_TRUE(again.model->parseFileFromMemory(buf, static_cast<u32>(after.size()), "again.rigid_model_v2"));
      prepareModelForEditing(*again.model);
      EXPECT_EQ(*r.path, getTexturePathText(*again.model, 0, 1, 0));
      EXPECT_EQ("textures/head_diffuse.dds", getTexturePathText(*again.model, 0, 0, 0));
    }
    if (flagWritten) {
      u32 v = 0;
      std::memcpy(&v, after.data() + lay.alphaOffset[0][1], 4);
      EXPECT_EQ(r.alpha, v);
    }
  }
}

TEST(ModelEdits, ASetPathIsTheOneTheViewReadsInEveryLayout) {
  // The view reads the record's raw copy when the text is empty: a cleared
  // or shortened path leaves nothing of the old one there.
  struct row {
    u32 version;
    const char* text;
  } rows[] = {{5, ""}, {5, "t/a.dds"}, {7, ""}, {7, "t/a.dds"},
              {5, "t/\xC3\xBC.dds"}, {7, "t/\xC3\xBC.dds"}, {5, "t/\xF0\x9F\x8E\x89.dds"}};
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.version) + " [" + r.text + "]");
    loaded l = load(twoGroups(r.version));
    RMV2_TEXTURE* t = l.model->getGroup(0, 1)->m_poTextures[0];
    setTexturePath(*l.model, *t, r.text);
    EXPECT_EQ(r.text, getTexturePath(t));
    EXPECT_EQ(r.text, getTexturePathText(*l.model, 0, 1, 0));
    // Saved and read again: the same path.
    l.model->writeBackEdits();
    EXPECT_EQ(r.text, getTexturePath(t));
    const std::vector<u8> after = bytesOf(*l.model);
    auto again = std::make_unique<rmv2_file>();
    u8* buf = new u8[after.size()];
    std::copy(after.begin(), after.end(), buf);
    ASSERT_TRUE(again->parseFileFromMemory(buf, static_cast<u32>(after.size()), "again.rigid_model_v2"));
    EXPECT_EQ(r.text, getTexturePath(again->getGroup(0, 1)->m_poTextures[0]));
    EXPECT_EQ("textures/head_diffuse.dds", getTexturePath(again->getGroup(0, 0)->m_poTextures[0]));
  }
}

TEST(ModelEdits, TexturePathTextsOfEveryLayout) {
  for (u32 version : {5u, 7u}) {
    loaded l = load(twoGroups(version));
    EXPECT_EQ("textures/body_normal.dds", getTexturePathText(*l.model, 0, 1, 1)) << version;
    EXPECT_EQ("", getTexturePathText(*l.model, 0, 1, 2));
    EXPECT_EQ("", getTexturePathText(*l.model, 0, 2, 0));
    EXPECT_EQ("", getTexturePathText(*l.model, 3, 0, 0));
  }
}

}  // namespace
