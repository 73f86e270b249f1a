// Model files: parsing of every version and vertex format, the checks on bad
// files, saving and patching.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include "formats/rmv2_file.h"
#include "foundation/log_file.h"
#include "tests/formats/format_builders.h"
#include "tests/support/test_util.h"
#include "tests/support/unicode_names.h"

using namespace vtest;

namespace {

bool parseBytes(rmv2_file& m, const std::vector<u8>& b) {
  u8* p = new u8[b.size() ? b.size() : 1];
  if (!b.empty()) std::memcpy(p, b.data(), b.size());
  return m.parseFileFromMemory(p, static_cast<u32>(b.size()), "memory");
}

std::unique_ptr<rmv2_file> parsed(const std::vector<u8>& b) {
  auto m = std::make_unique<rmv2_file>();
  EXPECT_TRUE(parseBytes(*m, b)) << getLastError();
  return m;
}

std::string wideText(const char16_t* p, size_t n) {
  std::string s;
  for (size_t i = 0; i < n && p[i]; ++i) s += static_cast<char>(p[i]);
  return s;
}

// Two LODs, five vertex formats and one group without a decoder.
rmv2_model_desc twoLodModel(u32 version) {
  rmv2_model_desc m;
  m.version = version;
  m.lods.push_back({makeGroup(0, 32, 12, "head"), makeGroup(3, 28, 9, "body"), makeGroup(4, 36, 7, "cape")});
  m.lods.push_back({makeGroup(5, 20, 6, "grass"), makeGroup(2, 24, 5, "raw"), makeGroup(7, 28, 4, "shield")});
  m.lods[0][1].material = 65;
  m.lods[0][1].alpha = 0;
  return m;
}

}  // namespace

TEST(Rmv2Tables, NamesAsTheToolShowsThem) {
  EXPECT_EQ(g_oMaterialNames.size(), 48u);
  EXPECT_EQ(g_oMaterialNames.at(1), "alpha_blend");
  EXPECT_EQ(g_oMaterialNames.at(22), "bow_wave");
  EXPECT_EQ(g_oMaterialNames.at(99), "decal_overlay");
  EXPECT_EQ(g_oMaterialNames.count(76), 0u);
  EXPECT_EQ(g_oMaterialNames.count(90), 0u);
  EXPECT_STREQ(getTextureTypeName(0), "Diffuse");
  EXPECT_STREQ(getTextureTypeName(5), "Ambient Acclusion");
  EXPECT_STREQ(getTextureTypeName(2), "[unknown type]");
  EXPECT_STREQ(getTextureTypeName(200), "...");
  EXPECT_STREQ(getGameVersionText(6), "Rome2/Atilla/Thrones");
  EXPECT_STREQ(getGameVersionText(7), "WH/WH2");
  EXPECT_STREQ(getGameVersionText(8), "Three Kingdoms");
  EXPECT_STREQ(getGameVersionText(5), "<error or unknown>");
}

TEST(Rmv2Parse, EveryVersionWithTwoLodsParsesAndSavesByteIdentical) {
  temp_dir dir("rmv2");
  for (u32 version : {5u, 6u, 7u, 8u}) {
    SCOPED_TRACE("version " + std::to_string(version));
    rmv2_model_desc desc = twoLodModel(version);
    rmv2_layout lay;
    std::vector<u8> bytes = buildModel(desc, &lay);
    const std::string path = dir / ("abc.def.v" + std::to_string(version) + ".rigid_model_v2");
    writeFile(path, std::string(bytes.begin(), bytes.end()));

    auto m = std::make_unique<rmv2_file>();
    ASSERT_TRUE(m->parseFileFromDisk(path)) << getLastError();
    EXPECT_TRUE(m->m_bValid);
    EXPECT_EQ(m->m_strBaseName, "abc");
    EXPECT_EQ(m->m_bWideText, version == 5);
    EXPECT_EQ(m->getVersion(), version);
    EXPECT_EQ(m->m_strStatus, "SUCCESS: File: is valid rigid_model_v2 file!");
    EXPECT_EQ(m->getSkeletonId(), "humanoid01");
    ASSERT_EQ(m->getLodCount(), 2u);
    EXPECT_EQ(m->m_oData.m_nLodRecordOffset[1], lay.lodRecord[1]);
    EXPECT_FLOAT_EQ(m->m_oData.m_oLods[1].m_fDistance, 200.0f);
    EXPECT_EQ(m->m_oData.m_oLods[1].m_nLodIndex, (version == 7 || version == 8) ? 1u : 0u);
    for (u32 l = 0; l < 2; ++l) {
      ASSERT_EQ(m->getGroupCount(l), 3u);
      for (u32 g = 0; g < 3; ++g) {
        const rmv2_group_desc& gs = desc.lods[l][g];
        RMV2_GROUP_HEADER* h = m->getGroup(l, g);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->m_nVertexFormat, gs.format);
        EXPECT_EQ(h->m_nVertexCount, gs.vertexCount);
        EXPECT_EQ(m->m_oData.m_oGroupData[l][g].m_nStride, static_cast<i32>(gs.stride));
        EXPECT_EQ(h->m_oGroupName.getText(), gs.name);
        EXPECT_EQ(h->m_oTextureFolder.getText(), "textures/");
        EXPECT_EQ(h->m_oShaderName.getText(), "default_dry");
        EXPECT_EQ(h->m_oShaderName.m_nFileOffset, lay.groupStart[l][g] + 48);
        EXPECT_EQ(h->m_oAlphaFlag.m_nFileOffset, lay.alphaOffset[l][g]);
        EXPECT_EQ(h->m_oAlphaFlag.m_nValue, gs.alpha);
        EXPECT_TRUE(h->m_oAlphaFlag.m_bIsFlag);
        ASSERT_EQ(h->m_nTextureCount, 2u);
        ASSERT_EQ(h->m_nAttachmentPointCount, 1u);
        if (version == 5) {
          EXPECT_EQ(wideText(h->m_poTextures[1]->m_wszPath, 256), gs.textures[1].second);
          EXPECT_EQ(h->m_poTextures[1]->m_szPath[0], 0);
          EXPECT_EQ(wideText(h->m_poAttachmentPoints[0]->m_wszName, 32), "be_prop_0");
        } else {
          EXPECT_EQ(h->m_poTextures[1]->m_oPath.getText(), gs.textures[1].second);
          EXPECT_EQ(std::string(h->m_poAttachmentPoints[0]->m_szName), "be_prop_0");
        }
        EXPECT_EQ(h->m_poTextures[1]->m_nType, 1u);
        // Triangles come back with their second and third index exchanged.
        const auto& idx = m->getIndices(l, g);
        ASSERT_EQ(idx.size(), gs.indices.size());
        for (size_t t = 0; t + 2 < idx.size(); t += 3) {
          EXPECT_EQ(idx[t], gs.indices[t]);
          EXPECT_EQ(idx[t + 1], gs.indices[t + 2]);
          EXPECT_EQ(idx[t + 2], gs.indices[t + 1]);
        }
        EXPECT_EQ(m->getVertices(l, g) == nullptr, gs.format == 2);
      }
    }
    // An unedited model saves to the very same bytes.
    const std::string out = dir / ("saved" + std::to_string(version) + ".rigid_model_v2");
    ASSERT_TRUE(m->saveToDisk(out)) << getLastError();
    EXPECT_EQ(readFile(out), std::string(bytes.begin(), bytes.end()));
    EXPECT_EQ(m->m_strPath, out);
  }
}

TEST(Rmv2Parse, DecodedVerticesFollowEachFormatsConventions) {
  auto m = parsed(buildModel(twoLodModel(7)));
  // makeGroup vertex i: x = 0.25 (i % 8), y = 0.5 (i / 8 % 8), z = 0.125 (i % 5), u = i % 16 / 16, v = 0.25.
  const u32 i = 3;
  struct expect { u32 l, g; f32 x, y, z, u, v; };
  const expect cases[] = {
      {0, 0, -0.75f, 0.0f, 0.375f, 0.1875f, 0.75f},  // default: X mirrored, V flipped
      {0, 1, -0.75f, 0.0f, 0.375f, 0.1875f, 0.75f},  // weighted
      {0, 2, -0.75f, 0.0f, 0.375f, 0.1875f, 0.75f},  // cinematic
      {1, 0, 0.75f, 0.0f, 0.375f, 0.1875f, 0.75f},   // grass: no mirroring
      {1, 2, -0.75f, 0.0f, 0.375f, 0.1875f, 0.75f},  // format 7 decodes as default
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("lod " + std::to_string(c.l) + " group " + std::to_string(c.g));
    const RMV2_VERTEX& v = m->getVertices(c.l, c.g)[i];
    EXPECT_FLOAT_EQ(v.position.x, c.x);
    EXPECT_FLOAT_EQ(v.position.y, c.y);
    EXPECT_FLOAT_EQ(v.position.z, c.z);
    EXPECT_FLOAT_EQ(v.uv.x, c.u);
    EXPECT_FLOAT_EQ(v.uv.y, c.v);
  }
  // Weighted bones and weights of vertex 3: bones 3 and 1, weight byte 111.
  const RMV2_VERTEX& w = m->getVertices(0, 1)[i];
  EXPECT_EQ(w.boneIndex[0], 3);
  EXPECT_EQ(w.boneIndex[1], 1);
  EXPECT_FLOAT_EQ(w.weight[0], 111 / 255.0f);
  EXPECT_FLOAT_EQ(w.weight[1], 1.0f - 111 / 255.0f);
  // Vectors: normal bytes (128, 128, 255), default rule c / 255 x 2 - 1.
  const RMV2_VERTEX& d = m->getVertices(0, 0)[i];
  EXPECT_FLOAT_EQ(d.normal.z, 1.0f);
  EXPECT_FLOAT_EQ(d.tangent.x, -1.0f);
  EXPECT_FLOAT_EQ(d.binormal.y, 1.0f);
}

namespace {
std::unique_ptr<rmv2_file> oneVertexModel(u16 format, u32 stride, const vertex_values& s, f32 pivotX = 0.0f,
                                          u32 n = 1) {
  rmv2_model_desc desc;
  rmv2_group_desc g;
  g.format = format;
  g.stride = stride;
  g.vertexCount = n;
  g.pivot[0] = pivotX;
  for (u32 i = 0; i < n; ++i) appendVertex(g.vertexBytes, format, stride, s);
  g.indices = {0, 0, 0};
  desc.lods.push_back({g});
  return parsed(buildModel(desc));
}
}  // namespace

TEST(Rmv2Decode, EdgeCasesOfTheDecoders) {
  vertex_values s;
  s.x = 1.0f;
  s.w = 0.0f;  // an empty fourth half leaves the position unscaled
  EXPECT_FLOAT_EQ(oneVertexModel(0, 32, s, 0.5f)->getVertices(0, 0)[0].position.x, -1.5f);
  EXPECT_FLOAT_EQ(oneVertexModel(3, 28, s, 0.5f)->getVertices(0, 0)[0].position.x, -0.5f);

  // Byte 255 and 0 under the two rules.
  vertex_values n;
  n.normal[0] = 255; n.normal[1] = 0; n.normal[2] = 255;
  auto def = oneVertexModel(0, 32, n);
  EXPECT_FLOAT_EQ(def->getVertices(0, 0)[0].normal.y, -1.0f);
  EXPECT_FLOAT_EQ(def->getVertices(0, 0)[0].normal.z, 1.0f);
  auto grass = oneVertexModel(5, 20, n);
  EXPECT_NEAR(grass->getVertices(0, 0)[0].normal.x, 1.00787f, 1e-5);
  EXPECT_FLOAT_EQ(grass->getVertices(0, 0)[0].normal.y, -1.0f);
  EXPECT_NEAR(oneVertexModel(3, 28, n)->getVertices(0, 0)[0].normal.z, 1.00787f, 1e-5);

  // Signed bones of the weighted format and their influences.
  vertex_values wv;
  wv.bones[0] = 0x81; wv.bones[1] = 0x02; wv.weights[0] = 64;
  auto wm = oneVertexModel(3, 28, wv);
  const RMV2_VERTEX& w = wm->getVertices(0, 0)[0];
  EXPECT_EQ(w.boneIndex[0], -127);
  EXPECT_EQ(w.boneIndex[1], 2);
  EXPECT_NEAR(w.weight[0], 0.25098f, 1e-5);
  EXPECT_NEAR(w.weight[1], 0.74902f, 1e-5);
  const rmv2_influences* inf = wm->getInfluences(0, 0);
  ASSERT_NE(inf, nullptr);
  EXPECT_EQ(inf->m_vecPairs.size(), 2u);
  EXPECT_EQ(inf->m_vecBones, (std::vector<i32>{-127, 2}));
  EXPECT_EQ(inf->m_vecBonePosition[2 + 128], 1);

  // A cinematic vertex with one weight records one influence.
  vertex_values cv;
  cv.bones[0] = 5; cv.weights[0] = 255;
  auto cm = oneVertexModel(4, 32, cv);
  ASSERT_NE(cm->getInfluences(0, 0), nullptr);
  EXPECT_EQ(cm->getInfluences(0, 0)->m_vecPairs.size(), 1u);
  EXPECT_FLOAT_EQ(cm->getVertices(0, 0)[0].weight[0], 1.0f);

  // V flip: default flips, collision keeps.
  vertex_values uv;
  uv.v = 0.25f;
  EXPECT_FLOAT_EQ(oneVertexModel(0, 32, uv)->getVertices(0, 0)[0].uv.y, 0.75f);
  EXPECT_FLOAT_EQ(oneVertexModel(1, 20, uv)->getVertices(0, 0)[0].uv.y, 0.25f);

  // The fourth half scales the position before the pivot is added.
  vertex_values sc;
  sc.x = 0.5f; sc.y = 0.25f; sc.z = 1.0f; sc.w = 2.0f;
  auto scaled = oneVertexModel(4, 32, sc, 0.5f);
  const RMV2_VERTEX& sv = scaled->getVertices(0, 0)[0];
  EXPECT_FLOAT_EQ(sv.position.x, -0.5f);
  EXPECT_FLOAT_EQ(sv.position.y, 0.5f);
  EXPECT_FLOAT_EQ(sv.position.z, 2.0f);
}

TEST(Rmv2Decode, AStrideBelowWhatTheDecoderReadsOpens) {
  // Cinematic vertices (the decoder reads 31 bytes) of stride 12: each
  // vertex takes its own 12 bytes, the fields past them read as zeros, and
  // the indices follow the 36 vertex bytes.
  rmv2_model_desc desc;
  rmv2_group_desc g;
  g.format = 4;
  g.stride = 12;
  g.vertexCount = 3;
  for (int i = 0; i < 3; ++i) {
    vertex_values v;
    v.x = 1.0f + i;
    v.bones[0] = static_cast<u8>(5 + i);
    v.weights[0] = 255;
    v.normal[0] = 255;
    appendVertex(g.vertexBytes, 4, 12, v);
  }
  g.indices = {0, 1, 2};
  desc.lods.push_back({g});
  auto m = parsed(buildModel(desc));
  ASSERT_TRUE(m->m_bValid) << getLastError();
  EXPECT_EQ(m->m_oData.m_oGroupData[0][0].m_nStride, 12);
  const RMV2_VERTEX* v = m->getVertices(0, 0);
  ASSERT_NE(v, nullptr);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FLOAT_EQ(v[i].position.x, -(1.0f + i));
    EXPECT_EQ(v[i].boneIndex[0], 5 + i);
    EXPECT_EQ(v[i].weight[0], 0.0f);
    EXPECT_EQ(v[i].normal.x, 1.0f);  // -(0 / 255 x 2 - 1)
  }
  EXPECT_EQ(m->getIndices(0, 0), (std::vector<u16>{0, 2, 1}));
}

TEST(Rmv2Decode, CollisionVerticesSkipFourBytesEachAndTheirIndicesFollow) {
  // Three vertices of stride 20 from offset s: read from s + 4, s + 28 and
  // s + 52; the index list starts at s + 72, where the reading stopped (the
  // index offset the header gives is s + 60).
  rmv2_model_desc desc;
  rmv2_group_desc g;
  g.format = 1;
  g.stride = 20;
  g.vertexCount = 3;
  for (int i = 0; i < 3; ++i) {
    vertex_values s;
    s.x = 1.0f + i;
    s.z = 0.5f;
    appendVertex(g.vertexBytes, 1, 20, s);
  }
  g.indices = {0, 1, 2, 2, 1, 0};
  desc.lods.push_back({g});
  rmv2_layout lay;
  std::vector<u8> b = buildModel(desc, &lay);
  const u32 s0 = lay.vertexStart[0][0];
  auto m = parsed(b);
  RMV2_GROUP_HEADER* h = m->getGroup(0, 0);
  EXPECT_EQ(h->m_nIndexOffset - h->m_nVertexOffset, 60u);
  const RMV2_VERTEX* v = m->getVertices(0, 0);
  ASSERT_NE(v, nullptr);
  EXPECT_FLOAT_EQ(v[0].position.x, 1.0f);
  EXPECT_FLOAT_EQ(v[1].position.x, 2.0f);
  EXPECT_FLOAT_EQ(v[2].position.x, 3.0f);
  EXPECT_FLOAT_EQ(v[0].position.z, -0.5f);
  EXPECT_EQ(m->getIndices(0, 0), (std::vector<u16>{0, 2, 1, 2, 0, 1}));
  u16 first;
  std::memcpy(&first, &b[s0 + 72 + 2], 2);
  EXPECT_EQ(first, 1u);  // the second index, where the list was read

  // The same group as the last of a file that ends at its index offset plus
  // the indices: the vertices and indices run past the end, and the file is
  // refused.
  b.resize(s0 + 60 + 12);
  auto cut = std::make_unique<rmv2_file>();
  clearLastError();
  EXPECT_FALSE(parseBytes(*cut, b));
  EXPECT_NE(getLastError().find("outside the file"), std::string::npos) << getLastError();
}

TEST(Rmv2Parse, IndicesOfGroupsWithoutDecodedVerticesAndTheirChecks) {
  // Format 2 decodes nothing; its indices are read at the group's index
  // offset, as real files keep them.
  rmv2_model_desc desc;
  rmv2_group_desc g = makeGroup(2, 24, 10);
  g.indices = {0, 1, 2, 3, 4, 5, 9};
  desc.lods.push_back({g});
  auto m = parsed(buildModel(desc));
  EXPECT_EQ(m->getVertices(0, 0), nullptr);
  EXPECT_EQ(m->getIndices(0, 0), (std::vector<u16>{0, 2, 1, 3, 5, 4, 9}));

  // Any other format without a decoder leaves the cursor at its vertex
  // data offset and reads its indices there.
  rmv2_model_desc other;
  rmv2_group_desc o = makeGroup(9, 4, 10);
  o.vertexBytes.clear();
  for (u16 k = 0; k < 20; ++k) o.vertexBytes.push_back(static_cast<u8>(k % 2 ? 0 : k / 2));
  o.indices = {7, 7, 7};
  other.lods.push_back({o});
  EXPECT_EQ(parsed(buildModel(other))->getIndices(0, 0), (std::vector<u16>{0, 2, 1}));

  // An index offset before the vertex offset: the stride, in unsigned
  // arithmetic, is gigabytes, and a format without a decoder reads nothing
  // with it; the indices are found at the index offset.
  rmv2_layout lay;
  std::vector<u8> before = buildModel(desc, &lay);
  const u32 g0 = lay.groupStart[0][0];
  u32 vertexOffset = 0, indexOffset = 0;
  std::memcpy(&vertexOffset, &before[g0 + 8], 4);
  std::memcpy(&indexOffset, &before[g0 + 16], 4);
  std::vector<u8> moved(before.begin(), before.begin() + g0 + indexOffset);
  const std::vector<u8> indexBytes(before.begin() + g0 + indexOffset, before.begin() + g0 + indexOffset + 14);
  moved.insert(moved.begin() + g0 + vertexOffset, indexBytes.begin(), indexBytes.end());
  const u32 newIndexOffset = vertexOffset, newVertexOffset = vertexOffset + 14;
  std::memcpy(&moved[g0 + 8], &newVertexOffset, 4);
  std::memcpy(&moved[g0 + 16], &newIndexOffset, 4);
  auto swapped = parsed(moved);
  ASSERT_TRUE(swapped->m_bValid) << getLastError();
  EXPECT_EQ(static_cast<u32>(swapped->m_oData.m_oGroupData[0][0].m_nStride), (0u - 14u) / 10u);
  EXPECT_EQ(swapped->getIndices(0, 0), (std::vector<u16>{0, 2, 1, 3, 5, 4, 9}));

  // An index at or past the vertex count is kept as the file has it: the
  // model opens, and its readers check the triangles themselves.
  desc.lods[0][0].indices = {0, 1, 10};
  auto bad = std::make_unique<rmv2_file>();  // large: never on the stack
  ASSERT_TRUE(parseBytes(*bad, buildModel(desc))) << getLastError();
  EXPECT_EQ(bad->getIndices(0, 0), (std::vector<u16>{0, 10, 1}));
}

TEST(Rmv2Parse, HeaderRules) {
  // Only the low 16 bits of the LOD count count.
  rmv2_model_desc desc = twoLodModel(6);
  std::vector<u8> b = buildModel(desc);
  u32 field = 0x00010002;
  std::memcpy(&b[8], &field, 4);
  EXPECT_EQ(parsed(b)->getLodCount(), 2u);

  // Version 9 reads like 6: narrow text and 20-byte LOD records.
  desc.version = 9;
  auto m9 = parsed(buildModel(desc));
  EXPECT_FALSE(m9->m_bWideText);
  EXPECT_EQ(m9->getGroupCount(1), 3u);

  // A wrong magic is refused whatever follows.
  b[0] = 'X';
  auto bad = std::make_unique<rmv2_file>();
  clearLastError();
  EXPECT_FALSE(parseBytes(*bad, b));
  EXPECT_EQ(getLastError(), "ERROR: File is NOT a valid .rigid_model_v2 file!");
  EXPECT_EQ(bad->m_strStatus, "ERROR: File is NOT a valid \xBDodel_v2 file!");
  EXPECT_EQ(bad->m_strStatusLog, bad->m_strStatus + " \n");
  // Its header words and skeleton id were read before the magic was checked.
  EXPECT_EQ(bad->m_oData.m_nVersion, 6u);
  EXPECT_EQ(bad->getSkeletonId(), "humanoid01");
  b[4] = 5;
  auto bad5 = std::make_unique<rmv2_file>();
  EXPECT_FALSE(parseBytes(*bad5, b));
  EXPECT_TRUE(bad5->m_bWideText);
}

TEST(Rmv2Parse, DiskFailures) {
  // Each failure leaves its own text: the caller's box must never show the
  // message of an earlier failure.
  temp_dir dir("rmv2d");
  writeFile(dir / "empty.rigid_model_v2", std::string());
  const struct {
    std::string path;
    std::string error;
    u32 code;
  } cases[] = {{dir / "missing.rigid_model_v2", "rmv2_file::readFile():: cannot open: " + (dir / "missing.rigid_model_v2"), 4},
               {dir / "empty.rigid_model_v2",
                "rmv2_file::parseFileFromDisk():: the file is empty: " + (dir / "empty.rigid_model_v2"), 0}};
  for (const auto& c : cases) {
    setLastError("an earlier failure");
    auto m = std::make_unique<rmv2_file>();
    EXPECT_FALSE(m->parseFileFromDisk(c.path));
    EXPECT_EQ(getLastError(), c.error);
    EXPECT_EQ(m->m_nErrorCode, c.code);
  }
  setLastError("an earlier failure");
  auto m = std::make_unique<rmv2_file>();
  EXPECT_FALSE(m->parseFileFromMemory(nullptr, 0, "packed.rigid_model_v2"));
  EXPECT_EQ(getLastError(), "rmv2_file::parseFileFromMemory():: no model bytes: packed.rigid_model_v2");

  // The empty model saves what it holds: an empty file, under its new path.
  auto e = std::make_unique<rmv2_file>();
  EXPECT_FALSE(e->parseFileFromDisk(dir / "empty.rigid_model_v2"));
  writeFile(dir / "there.rigid_model_v2", std::string("older bytes"));
  EXPECT_TRUE(e->saveToDisk(dir / "there.rigid_model_v2")) << getLastError();
  EXPECT_EQ(readFile(dir / "there.rigid_model_v2"), "");
  EXPECT_EQ(e->m_strPath, dir / "there.rigid_model_v2");
}

TEST(Rmv2Parse, StatusLogAppendsTheOutcomeOfEveryParse) {
  auto m = std::make_unique<rmv2_file>();
  const std::vector<u8> good = buildModel(twoLodModel(7));
  std::vector<u8> bad = good;
  bad[0] = 'X';
  const std::string ok = "SUCCESS: File: is valid rigid_model_v2 file! \n";
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(parseBytes(*m, good));
  EXPECT_EQ(m->m_strStatusLog, ok + ok);
  EXPECT_FALSE(parseBytes(*m, bad));
  EXPECT_EQ(m->m_strStatusLog, ok + ok + "ERROR: File is NOT a valid \xBDodel_v2 file! \n");
}

TEST(Rmv2Parse, GroupStartRunsOnFromLod0ThroughEveryLod) {
  // The second LOD's record points at a copy of its group's header put at
  // the end of the file: its header is read there, its vertices and indices
  // at LOD 0's group offset plus LOD 0's group sizes plus its own offsets.
  rmv2_model_desc desc;
  desc.lods.push_back({makeGroup(0, 32, 6, "a"), makeGroup(3, 28, 5, "b")});
  desc.lods.push_back({makeGroup(4, 32, 7, "c")});
  rmv2_layout lay;
  std::vector<u8> b = buildModel(desc, &lay);
  auto plain = parsed(b);
  const u32 start1 = lay.groupStart[1][0];
  const u32 copyAt = static_cast<u32>(b.size());
  const std::vector<u8> header(b.begin() + start1, b.begin() + lay.vertexStart[1][0]);
  b.insert(b.end(), header.begin(), header.end());
  std::memcpy(&b[lay.lodRecord[1] + 12], &copyAt, 4);
  auto m = parsed(b);
  RMV2_GROUP_HEADER* h = m->getGroup(1, 0);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->m_nFileOffset, copyAt);
  EXPECT_EQ(h->m_oGroupName.getText(), "c");
  EXPECT_EQ(h->m_oGroupName.m_nFileOffset, copyAt + 48 + 12 + 22);
  ASSERT_NE(m->getVertices(1, 0), nullptr);
  EXPECT_EQ(std::memcmp(m->getVertices(1, 0), plain->getVertices(1, 0), 7 * sizeof(RMV2_VERTEX)), 0);
  EXPECT_EQ(m->getIndices(1, 0), plain->getIndices(1, 0));
}

TEST(Rmv2Parse, BadFilesFailWithAClearText) {
  rmv2_layout lay;
  const std::vector<u8> good = buildModel(twoLodModel(7), &lay);
  const u32 g0 = lay.groupStart[0][0];
  const u32 S = 12;  // "default_dry" and its terminator
  auto put32 = [](std::vector<u8>& b, size_t off, u32 v) { std::memcpy(&b[off], &v, 4); };
  struct bad_case {
    const char* name;
    std::function<void(std::vector<u8>&)> mutate;
    const char* phrase;
  };
  const bad_case cases[] = {
      {"LOD count above 255", [&](auto& b) { put32(b, 8, 256); }, "LOD count 256 above 255"},
      {"LOD table past the end", [&](auto& b) { b.resize(150); }, "LOD table outside the file"},
      {"header cut", [&](auto& b) { b.resize(60); }, "truncated file"},
      {"group count above 255", [&](auto& b) { put32(b, 140, 256); }, "group count 256 above 255"},
      {"group offset past the end", [&](auto& b) { put32(b, 152, 0x7FFFFFF0); }, "outside the file"},
      {"texture count above 255", [&](auto& b) { put32(b, g0 + 784 + S, 300); }, "texture count 300 above 255"},
      {"attachment count above 255", [&](auto& b) { put32(b, g0 + 780 + S, 256); }, "attachment point count 256"},
      {"textures past the end", [&](auto& b) { put32(b, g0 + 784 + S, 200); }, "attachment points and textures"},
      {"vertex data past the end", [&](auto& b) { put32(b, g0 + 16, 0x7FFFFFF0); }, "vertex data"},
      // The stride from an index offset before the vertex offset is a
      // number of gigabytes: the vertex data lies outside the file.
      {"index data before vertex data", [&](auto& b) { put32(b, g0 + 16, 4); },
       "vertex data (LOD 0, group 0) outside the file"},
      {"stride 0 and more vertices than bytes",
       [&](auto& b) {
         put32(b, g0 + 12, 0x10000000);
         put32(b, g0 + 16, lay.vertexStart[0][0] - g0);
       },
       "more vertices than the file has bytes"},
      {"index data past the end", [&](auto& b) { put32(b, g0 + 20, 0x40000000); }, "index data"},
      {"group header cut", [&](auto& b) { b.resize(g0 + 500); }, "truncated file"},
      // The name's buffers hold 255 characters and the terminator.
      {"shader name of 300 characters", [&](auto& b) { std::fill(b.begin() + g0 + 48, b.begin() + g0 + 348, 'a'); },
       "shader name longer than 255 characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<u8> b = good;
    c.mutate(b);
    auto m = std::make_unique<rmv2_file>();
    clearLastError();
    EXPECT_FALSE(parseBytes(*m, b));
    EXPECT_FALSE(m->m_bValid);
    EXPECT_NE(getLastError().find(c.phrase), std::string::npos) << getLastError();
  }
}

TEST(Rmv2Patch, Version6BecomesVersion7ByteForByte) {
  temp_dir dir("rmv2p");
  rmv2_layout lay;
  const std::vector<u8> src = buildModel(twoLodModel(6), &lay);
  ASSERT_EQ(lay.lodRecord, (std::vector<u32>{140, 160}));
  auto m = parsed(src);
  const std::string out = dir / "patched.rigid_model_v2";
  ASSERT_TRUE(m->patchToVersion7(out)) << getLastError();
  const std::string p = readFile(out);
  ASSERT_EQ(p.size(), src.size() + 16);
  auto at = [&](size_t off) { u32 v; std::memcpy(&v, p.data() + off, 4); return v; };
  EXPECT_EQ(at(4), 7u);
  EXPECT_EQ(at(140 + 12), lay.groupStart[0][0] + 16);
  EXPECT_EQ(at(168 + 12), lay.groupStart[1][0] + 16);
  EXPECT_EQ(at(140 + 20), 0u);
  EXPECT_EQ(at(168 + 20), 1u);
  EXPECT_EQ(at(168 + 24), 0u);
  EXPECT_EQ(p.substr(196), std::string(src.begin() + 180, src.end()));
  // The model itself is untouched: patching again gives the same bytes.
  EXPECT_EQ(m->getVersion(), 6u);
  EXPECT_EQ(m->buildVersion7Bytes(), std::vector<u8>(p.begin(), p.end()));

  // The patched file reads as version 7 with the same geometry.
  auto m7 = parsed(std::vector<u8>(p.begin(), p.end()));
  ASSERT_EQ(m7->getLodCount(), 2u);
  for (u32 l = 0; l < 2; ++l)
    for (u32 g = 0; g < 3; ++g) {
      EXPECT_EQ(m7->getIndices(l, g), m->getIndices(l, g));
      if (m->getVertices(l, g)) {
        EXPECT_EQ(std::memcmp(m7->getVertices(l, g), m->getVertices(l, g),
                              sizeof(RMV2_VERTEX) * m->getVertexCount(l, g)), 0);
      }
    }

  // No LODs: only the version word changes.
  rmv2_model_desc empty;
  empty.version = 6;
  const std::vector<u8> e = buildModel(empty);
  std::vector<u8> pe = parsed(e)->buildVersion7Bytes();
  std::vector<u8> expect = e;
  expect[4] = 7;
  EXPECT_EQ(pe, expect);
}

TEST(Rmv2Patch, RefusesWhatItCannotPatch) {
  temp_dir dir("rmv2r");
  struct refuse { u32 version; const char* phrase; };
  for (const refuse& r : {refuse{5, "UTF-16"}, refuse{7, "already version 7"}, refuse{8, "already version 8"}}) {
    auto m = parsed(buildModel(twoLodModel(r.version)));
    EXPECT_FALSE(m->patchToVersion7(dir / "x.rigid_model_v2"));
    EXPECT_NE(getLastError().find(r.phrase), std::string::npos) << getLastError();
    EXPECT_FALSE(fileExists(dir / "x.rigid_model_v2"));
  }
  // Groups that start inside the LOD table would be cut apart by the grown
  // records: the copy would not read back as the model.
  {
    const std::string f =
        readFile(std::string(VANDRAKE_TEST_DATA) + "\\fuzz\\rmv2\\patch_groups_inside_lod_table.rigid_model_v2");
    auto m = parsed(std::vector<u8>(f.begin(), f.end()));
    EXPECT_TRUE(m->buildVersion7Bytes().empty());
    EXPECT_NE(getLastError().find("inside the LOD table"), std::string::npos) << getLastError();
    EXPECT_FALSE(m->patchToVersion7(dir / "x.rigid_model_v2"));
    EXPECT_FALSE(fileExists(dir / "x.rigid_model_v2"));
  }
  // Writing into a folder that does not exist is reported.
  auto m = parsed(buildModel(twoLodModel(6)));
  EXPECT_FALSE(m->patchToVersion7(dir / "no\\such\\folder\\x.rigid_model_v2"));
  EXPECT_FALSE(m->saveToDisk(dir / "no\\such\\folder\\x.rigid_model_v2"));
  EXPECT_NE(getLastError().find("cannot write"), std::string::npos) << getLastError();

  // A save or patch over a model that fails half-way keeps the model there.
  const std::string own = dir / "own.rigid_model_v2";
  writeFile(own, std::string("the user's model"));
  ASSERT_TRUE(CreateDirectoryA((own + ".vdtmp").c_str(), nullptr));
  EXPECT_FALSE(m->saveToDisk(own));
  EXPECT_FALSE(m->patchToVersion7(own));
  EXPECT_EQ(readFile(own), "the user's model");
  RemoveDirectoryA((own + ".vdtmp").c_str());
  ASSERT_TRUE(m->saveToDisk(own));
  EXPECT_NE(readFile(own), "the user's model");
}

TEST(Rmv2FixedString, CopiesCutAndFill) {
  char field[32] = {};
  fixed_string s(field, 12, 1);
  s.set("default_dry_x", 1);
  EXPECT_EQ(std::string(s.m_pszCopy), "default_dry");
  fixed_string raw(field, 32, 0);
  raw.set("body", 0);
  EXPECT_EQ(std::memcmp(raw.m_pszCopy, "body\0\0\0\0", 8), 0);
  for (int i = 4; i < 32; ++i) EXPECT_EQ(raw.m_pszCopy[i], 0);
  fixed_string none(field, 0, 1);
  none.set("text", 1);
  EXPECT_EQ(none.getText(), "");
  // A cut never splits a character: what is written stays UTF-8.
  struct cut_case {
    const char* text;
    u8 textMode;
    const char* kept;
  } cuts[] = {
      {"default_dr\xC3\xA4x", 1, "default_dr"},      // 11 bytes would end inside the letter
      {"default_d\xC3\xA4x", 1, "default_d\xC3\xA4"},  // it ends at 11: it stays
      {"default_dry\xE6\xB5\x8B", 0, "default_dry"}, // raw: 12 bytes, the character needs 14
  };
  for (const cut_case& c : cuts) {
    fixed_string f(field, 12, c.textMode);
    f.set(c.text, c.textMode);
    EXPECT_EQ(f.getText(), c.kept) << c.text;
  }
  char16_t wide[32] = {u'a', u'b'};
  fixed_string w(wide, 32);
  EXPECT_EQ(w.setFromUtf16(u"bone_1"), "bone_1");
  EXPECT_EQ(w.getText(), "bone_1");
  EXPECT_EQ(w.getByteSize(), 64u);
  // 8-bit text set on a UTF-16 field stays UTF-16.
  w.set("hip", 1);
  EXPECT_EQ(w.getText(), "hip");
  EXPECT_EQ(w.m_pszCopy, nullptr);
  u8 bytes[70];
  std::memset(bytes, 0xAB, sizeof(bytes));
  w.m_nFileOffset = 2;
  ASSERT_TRUE(w.writeInto(bytes, sizeof(bytes)));
  const u8 expect[8] = {0xAB, 0xAB, 'h', 0, 'i', 0, 'p', 0};
  EXPECT_EQ(std::memcmp(bytes, expect, 8), 0);
  for (int i = 8; i < 66; ++i) EXPECT_EQ(bytes[i], 0) << i;
  EXPECT_EQ(bytes[66], 0xAB);
  EXPECT_FALSE(w.writeInto(bytes, 65));  // the field would end past the bytes
}

TEST(Rmv2FixedString, Utf16ResultBelongsToItsThread) {
  char16_t wide[32] = {};
  fixed_string a(wide, 32);
  const std::string& mine = a.setFromUtf16(u"mine");
  std::thread other([] {
    char16_t w2[32] = {};
    fixed_string b(w2, 32);
    for (int i = 0; i < 50; ++i) b.setFromUtf16(u"another thread's text");
  });
  other.join();
  EXPECT_EQ(mine, "mine");
}

// The UTF-16 units of a field in the file bytes, up to its terminator.
std::u16string unitsAt(const u8* p, size_t nUnits) {
  std::u16string out;
  for (size_t i = 0; i < nUnits; ++i) {
    const char16_t u = static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8));
    if (!u) break;
    out.push_back(u);
  }
  return out;
}

TEST(Rmv2Text, Version5TextsAreReadExactly) {
  // Texts of the wide layout are UTF-16: every character, ASCII or not,
  // comes back as its own UTF-8.
  rmv2_model_desc desc = twoLodModel(5);
  desc.skeleton = "humano\xC3\xAF" "d_\xE6\xB5\x8B";
  desc.lods[0][0].textures = {{0, "textures/caf\xC3\xA9_diffuse.dds"}, {1, "textures/\xF0\x9F\x8E\x89.dds"}};
  desc.lods[0][0].attachments = {"gr\xC3\xBC\xC3\x9F"};
  auto m = parsed(buildModel(desc));
  EXPECT_EQ(m->getSkeletonId(), desc.skeleton);
  RMV2_GROUP_HEADER* h = m->getGroup(0, 0);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->m_poTextures[0]->m_oPath.getText(), "textures/caf\xC3\xA9_diffuse.dds");
  EXPECT_EQ(h->m_poTextures[1]->m_oPath.getText(), "textures/\xF0\x9F\x8E\x89.dds");
  EXPECT_EQ(h->m_poAttachmentPoints[0]->m_oName.getText(), "gr\xC3\xBC\xC3\x9F");
}

TEST(Rmv2Save, Version5TexturePathsAreWrittenBackAsUtf16) {
  // A version-5 model keeps its texture paths in UTF-16. Writing the edits
  // back keeps what was read, even a unit no text stands for, and an edited
  // path goes back as the UTF-16 of its text, cut after the last whole
  // character that fits with its terminator (255 units).
  const std::string kCafe = "textures/caf\xC3\xA9_normal.dds";
  std::string e300, a254;
  for (int i = 0; i < 300; ++i) e300 += "\xC3\xA9";
  a254.assign(254, 'a');
  struct row {
    const char* name;
    std::string path;       // the path in the file
    int loneAt;             // a unit of it made a lone surrogate, or -1
    bool edit;              // set to `text`; otherwise set to what it shows
    std::string text;
    std::u16string units;   // the units written back
  } rows[] = {
      {"ASCII left alone", "textures/head_normal.dds", -1, false, "", u"textures/head_normal.dds"},
      {"outside ASCII left alone", kCafe, -1, false, "", u"textures/caf\u00E9_normal.dds"},
      {"lone surrogate left alone", kCafe, 3, false, "", std::u16string(u"tex") + char16_t(0xD800) + u"ures/caf\u00E9_normal.dds"},
      {"ASCII edit", kCafe, -1, true, "textures/new.dds", u"textures/new.dds"},
      {"edit outside ASCII", "textures/a.dds", -1, true, "textures/\xC3\xBC.dds", u"textures/\u00FC.dds"},
      {"edit beyond the first plane", "textures/a.dds", -1, true, "t/\xF0\x9F\x8E\x89.dds", u"t/\U0001F389.dds"},
      {"edit longer than the field", "textures/a.dds", -1, true, e300, std::u16string(255, u'\u00E9')},
      {"pair that would end past the field", "textures/a.dds", -1, true, a254 + "\xF0\x9F\x8E\x89",
       std::u16string(254, u'a')},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    rmv2_model_desc desc = twoLodModel(5);
    desc.lods[0][0].textures[1].second = r.path;
    std::vector<u8> src = buildModel(desc);
    size_t at = parsed(src)->getGroup(0, 0)->m_poTextures[1]->m_oPath.m_nFileOffset;
    if (r.loneAt >= 0) {
      src[at + 2 * r.loneAt] = 0x00;
      src[at + 2 * r.loneAt + 1] = 0xD8;
    }
    auto m = parsed(src);
    RMV2_TEXTURE* t = m->getGroup(0, 0)->m_poTextures[1];
    EXPECT_EQ(t->m_oPath.getByteSize(), 512u);
    t->m_oPath.set(r.edit ? r.text.c_str() : t->m_oPath.getText().c_str(), 1);
    m->writeBackEdits();
    EXPECT_EQ(unitsAt(m->m_pFileBuffer + at, 256), r.units);
    // A path left alone keeps every byte; an edit changes its own field only.
    if (!r.edit) {
      EXPECT_EQ(std::memcmp(m->m_pFileBuffer, src.data(), src.size()), 0) << "unedited bytes changed";
    }
    EXPECT_EQ(std::memcmp(m->m_pFileBuffer, src.data(), at), 0);
    EXPECT_EQ(std::memcmp(m->m_pFileBuffer + at + 512, src.data() + at + 512, src.size() - at - 512), 0);
    // Read again, the saved path is the text the field holds.
    std::vector<u8> saved(m->m_pFileBuffer, m->m_pFileBuffer + m->m_nFileSize);
    EXPECT_EQ(parsed(saved)->getGroup(0, 0)->m_poTextures[1]->m_oPath.getText(), t->m_oPath.getText());
  }
}

TEST(Rmv2Real, ParsesTheRealVersion7Model) {
  const std::string path = std::string(VANDRAKE_REAL_FIXTURES) + "\\test_decode_rigidmodel_v7.rigid_model_v2";
  auto m = std::make_unique<rmv2_file>();
  ASSERT_TRUE(m->parseFileFromDisk(path)) << getLastError();
  EXPECT_EQ(m->getVersion(), 7u);
  EXPECT_EQ(m->getSkeletonId(), "");
  ASSERT_EQ(m->getLodCount(), 1u);
  ASSERT_EQ(m->getGroupCount(0), 1u);
  RMV2_GROUP_HEADER* h = m->getGroup(0, 0);
  EXPECT_EQ(h->m_nMaterialId, 60u);
  EXPECT_EQ(g_oMaterialNames.at(60), "cloth");
  EXPECT_EQ(h->m_oShaderName.getText(), "default_dry");
  EXPECT_EQ(h->m_oGroupName.getText(), "piece02_destruct01_lod01");
  EXPECT_EQ(h->m_oTextureFolder.getText(), "rigidmodels/buildings/textures/");
  EXPECT_EQ(h->m_nVertexFormat, 0u);
  EXPECT_EQ(h->m_nVertexCount, 90u);
  EXPECT_EQ(m->m_oData.m_oGroupData[0][0].m_nStride, 32);
  EXPECT_EQ(h->m_nTextureCount, 8u);
  for (u32 t = 0; t < h->m_nTextureCount; ++t) EXPECT_FALSE(h->m_poTextures[t]->m_oPath.getText().empty());
  // Other data stands where a flag would be: it is no flag.
  EXPECT_EQ(h->m_oAlphaFlag.m_nValue, 0x40800000u);
  EXPECT_FALSE(h->m_oAlphaFlag.m_bIsFlag);
  EXPECT_EQ(h->m_oAlphaFlag.m_nSize, 0u);
  ASSERT_EQ(m->getIndices(0, 0).size(), 384u);
  // Decoded positions (X mirrored back) lie in the group's bounding box.
  const f32* bb = h->m_fBoundingBox;
  const RMV2_VERTEX* v = m->getVertices(0, 0);
  for (u32 i = 0; i < 90; ++i) {
    EXPECT_GE(-v[i].position.x, bb[0] - 1e-3f);
    EXPECT_LE(-v[i].position.x, bb[3] + 1e-3f);
    EXPECT_GE(v[i].position.y, bb[1] - 1e-3f);
    EXPECT_LE(v[i].position.y, bb[4] + 1e-3f);
    EXPECT_GE(v[i].position.z, bb[2] - 1e-3f);
    EXPECT_LE(v[i].position.z, bb[5] + 1e-3f);
  }
  temp_dir dir("rmv2real");
  ASSERT_TRUE(m->saveToDisk(dir / "copy.rigid_model_v2"));
  EXPECT_EQ(readFile(dir / "copy.rigid_model_v2"), readFile(path));
}

TEST(Rmv2Sweep, CutAndCorruptedFilesNeverCrash) {
  std::vector<std::vector<u8>> fixtures;
  for (u32 v : {5u, 6u, 7u, 8u}) fixtures.push_back(buildModel(twoLodModel(v)));
  const std::string real = readFile(std::string(VANDRAKE_REAL_FIXTURES) + "\\test_decode_rigidmodel_v7.rigid_model_v2");
  ASSERT_FALSE(real.empty());
  fixtures.emplace_back(real.begin(), real.end());
  auto m = std::make_unique<rmv2_file>();
  for (const auto& f : fixtures) {
    // Every cut loses bytes the model needs.
    for (size_t n = 0; n < f.size(); ++n) {
      std::vector<u8> cut(f.begin(), f.begin() + n);
      clearLastError();
      ASSERT_FALSE(parseBytes(*m, cut)) << "cut at " << n;
      if (n > 0) {
        ASSERT_FALSE(getLastError().empty()) << "cut at " << n;
      }
    }
    // Flipped bytes and large words at many positions.
    for (size_t pos = 0; pos < f.size(); pos += 3) {
      std::vector<u8> bad = f;
      bad[pos] ^= 0xFF;
      parseBytes(*m, bad);
      if (pos + 4 <= f.size() && pos % 12 == 0) {
        bad = f;
        u32 big = 0xFFFFFFF0u - static_cast<u32>(pos);
        std::memcpy(&bad[pos], &big, 4);
        parseBytes(*m, bad);
      }
    }
    ASSERT_TRUE(parseBytes(*m, f)) << getLastError();
  }
}

TEST(Rmv2Decode, RecentringMovesPositionsAndScalesTheBounds) {
  rmv2_model_desc desc;
  rmv2_group_desc a = makeGroup(0, 32, 4), b = makeGroup(0, 32, 4);
  const f32 boxA[6] = {0, 0, 0, 2, 1, 1}, boxB[6] = {-2, 0, 0, 0, 4, 1};
  std::memcpy(a.bbox, boxA, sizeof(boxA));
  std::memcpy(b.bbox, boxB, sizeof(boxB));
  desc.lods.push_back({a, b});
  auto m = parsed(buildModel(desc));
  const f32 x0 = m->getVertices(0, 1)[1].position.x;
  EXPECT_FALSE(m->m_bRecentre);  // a parse leaves positions as decoded
  ASSERT_TRUE(m->recentreLod(0));
  // Bounds x [-2, 2], y [0, 4], z [0, 1]; largest extent 4 -> scale 0.45.
  EXPECT_FLOAT_EQ(m->m_fScale, 1.8f / 4.0f);
  EXPECT_FLOAT_EQ(m->m_oLodBounds[0][0], -2.0f * 0.45f);
  EXPECT_FLOAT_EQ(m->m_oLodBounds[0][3], 4.0f * 0.45f);
  // Offsets: x -(4 / 2) + 2 = 0, y -2 - 0 = -2.
  EXPECT_FLOAT_EQ(m->getVertices(0, 1)[1].position.x, x0);
  EXPECT_FLOAT_EQ(m->getVertices(0, 1)[1].position.y, -2.0f);
}

TEST(Rmv2Decode, RecentringTakesTheBoxesAsTheFileHoldsThem) {
  // One box off-centre on every axis, x [1, 3], y [0, 2], z [1, 5]: the
  // offsets -(extent / 2) - min are (-2, -1, -3) and are added to the
  // positions as decoded, whatever axis the format mirrors; the bounds are
  // scaled by 1.8 / 4, not moved.
  const struct {
    u16 format;
    u32 stride;
  } cases[] = {{0, 32}, {3, 28}, {4, 36}, {1, 20}, {5, 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE("format " + std::to_string(c.format));
    rmv2_group_desc g;
    g.format = c.format;
    g.stride = c.stride;
    g.vertexCount = 3;
    const f32 box[6] = {1, 0, 1, 3, 2, 5};
    std::memcpy(g.bbox, box, sizeof(box));
    for (int i = 0; i < 3; ++i) {
      vertex_values v;
      v.x = 2;
      v.y = 1;
      v.z = 3;
      appendVertex(g.vertexBytes, c.format, c.stride, v);
    }
    rmv2_model_desc desc;
    desc.lods.push_back({g});
    auto m = parsed(buildModel(desc));
    const RMV2_VERTEX before = m->getVertices(0, 0)[0];
    ASSERT_TRUE(m->recentreLod(0));
    const RMV2_VERTEX& v = m->getVertices(0, 0)[0];
    EXPECT_FLOAT_EQ(v.position.x, before.position.x - 2.0f);
    EXPECT_FLOAT_EQ(v.position.y, before.position.y - 1.0f);
    EXPECT_FLOAT_EQ(v.position.z, before.position.z - 3.0f);
    EXPECT_FLOAT_EQ(m->m_fScale, 1.8f / 4.0f);
    const f32* b = m->m_oLodBounds[0].data();
    const f32 expect[6] = {1 * 0.45f, 3 * 0.45f, 0, 2 * 0.45f, 1 * 0.45f, 5 * 0.45f};
    for (int k = 0; k < 6; ++k) EXPECT_FLOAT_EQ(b[k], expect[k]) << k;
  }
}

TEST(Rmv2Parse, FromMemoryKeepsTheNameAndNamesTheFormats) {
  auto m = std::make_unique<rmv2_file>();
  const std::vector<u8> b = buildModel(twoLodModel(8));
  u8* p = new u8[b.size()];
  std::memcpy(p, b.data(), b.size());
  ASSERT_TRUE(m->parseFileFromMemory(p, static_cast<u32>(b.size()), "variantmeshes\\a.rigid_model_v2"));
  EXPECT_EQ(m->m_strPath, "variantmeshes\\a.rigid_model_v2");
  EXPECT_EQ(m->m_strBaseName, "");
  EXPECT_EQ(m->m_pFileBuffer, p);
  // Parsing its own bytes again gives the same model.
  ASSERT_TRUE(m->parseFileFromMemory(m->m_pFileBuffer, m->m_nFileSize, "again"));
  EXPECT_EQ(m->getGroupCount(1), 3u);
  const char* names[] = {"Default", "Collision", "", "Weighted", "Cinematic", "Grass", "Default", "Default", ""};
  for (u16 f = 0; f < 9; ++f) EXPECT_STREQ(rmv2_file::getVertexFormatName(f), names[f]) << f;
}

TEST(Rmv2Parse, GroupsThatShareTheirBytesAreRefused) {
  // One group of 255 textures and many vertices, and 255 LODs whose group
  // is that one (group size 0, so the group start stays on it): a file that
  // would decode into 255 times the vertices it holds.
  rmv2_model_desc desc;
  rmv2_group_desc g = makeGroup(0, 32, 2000);
  for (u32 t = 0; t < 255; ++t) g.textures.push_back({0, "textures/t" + std::to_string(t) + ".dds"});
  g.textures.resize(255);
  desc.lods.push_back({g});
  rmv2_layout lay;
  std::vector<u8> one = buildModel(desc, &lay);
  // Put a full LOD table in front of the group: 255 records of 28 bytes.
  const u32 nTable = 255 * 28;
  std::vector<u8> b(one.begin(), one.begin() + 140);
  b.resize(140 + nTable);
  const u32 groupStart = static_cast<u32>(b.size());
  b.insert(b.end(), one.begin() + lay.groupStart[0][0], one.end());
  u32 v = 255;
  std::memcpy(&b[8], &v, 4);
  for (u32 l = 0; l < 255; ++l) {
    u32 rec[7] = {1, 0, 0, groupStart, 0, l, 0};
    std::memcpy(&b[140 + 28 * l], rec, sizeof(rec));
  }
  u32 zero = 0;
  std::memcpy(&b[groupStart + 4], &zero, 4);
  auto m = std::make_unique<rmv2_file>();
  clearLastError();
  EXPECT_FALSE(parseBytes(*m, b));
  EXPECT_NE(getLastError().find("groups overlap"), std::string::npos) << getLastError();
  EXPECT_EQ(m->getVertices(1, 0), nullptr);

  // The same group once, in a file of its own, is fine.
  EXPECT_EQ(parsed(one)->getGroup(0, 0)->m_nTextureCount, 255u);
}

TEST(Rmv2Parse, AlphaFlagOnlyWhereTheHeaderEndsAtTheVertices) {
  struct flag_case { u32 alpha; u32 extra; bool isFlag; };
  // The panel's own values count as flags; a word followed by more records
  // before the vertices does not, whatever its value.
  const flag_case cases[] = {{0, 0, true}, {1, 0, true}, {0xFFFFFFFFu, 0, true}, {0x40000000u, 0, true},
                             {1, 24, false}, {0, 12, false}, {0x40800000u, 4832, false}};
  temp_dir dir("rmv2a");
  for (const auto& c : cases) {
    SCOPED_TRACE("alpha " + std::to_string(c.alpha) + ", extra " + std::to_string(c.extra));
    rmv2_model_desc desc;
    rmv2_group_desc g = makeGroup(0, 32, 6);
    g.alpha = c.alpha;
    g.extra = c.extra;
    desc.lods.push_back({g});
    rmv2_layout lay;
    const std::vector<u8> src = buildModel(desc, &lay);
    auto m = parsed(src);
    RMV2_GROUP_HEADER* h = m->getGroup(0, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->m_oAlphaFlag.m_nValue, c.alpha);
    EXPECT_EQ(h->m_oAlphaFlag.m_bIsFlag, c.isFlag);
    EXPECT_EQ(h->m_oAlphaFlag.m_nSize, c.isFlag ? 4u : 0u);
    // An edit written back the way a save does it: the value's byte size at
    // its offset. Only a true flag reaches the file.
    *h->m_oAlphaFlag.m_pValue = 1 - (c.alpha & 1);
    std::memcpy(m->m_pFileBuffer + h->m_oAlphaFlag.m_nFileOffset, h->m_oAlphaFlag.m_pValue, h->m_oAlphaFlag.m_nSize);
    ASSERT_TRUE(m->saveToDisk(dir / "a.rigid_model_v2"));
    std::vector<u8> expect = src;
    if (c.isFlag) std::memcpy(&expect[lay.alphaOffset[0][0]], h->m_oAlphaFlag.m_pValue, 4);
    EXPECT_EQ(readFile(dir / "a.rigid_model_v2"), std::string(expect.begin(), expect.end()));
  }
}

TEST(Rmv2Decode, TheNamedDecodersDecodeAtTheCursorAndAreSafeOnAnyInput) {
  // Each decoder, called at a group's vertex data, gives what a reader of
  // the parsed model gets, and leaves the cursor past the bytes it read.
  const rmv2_model_desc desc = twoLodModel(7);
  rmv2_layout lay;
  const std::vector<u8> bytes = buildModel(desc, &lay);
  auto lazy = parsed(bytes);
  auto m = parsed(bytes);
  using decoder = bool (rmv2_file::*)(u32, u32);
  const struct {
    u32 l, g;
    decoder decode;
  } cases[] = {{0, 0, &rmv2_file::decodeDefaultVertices},  {0, 1, &rmv2_file::decodeWeightedVertices},
               {0, 2, &rmv2_file::decodeCinematicVertices}, {1, 0, &rmv2_file::decodeGrassVertices},
               {1, 2, &rmv2_file::decodeDefaultVertices}};
  for (const auto& c : cases) {
    SCOPED_TRACE("lod " + std::to_string(c.l) + " group " + std::to_string(c.g));
    const u32 n = m->getVertexCount(c.l, c.g);
    m->m_nCursor = lay.vertexStart[c.l][c.g];
    ASSERT_TRUE((m.get()->*c.decode)(c.l, c.g));
    EXPECT_EQ(m->m_nCursor, lay.vertexStart[c.l][c.g] + n * desc.lods[c.l][c.g].stride);
    EXPECT_EQ(std::memcmp(m->getVertices(c.l, c.g), lazy->getVertices(c.l, c.g), n * sizeof(RMV2_VERTEX)), 0);
  }
  // Weighted influences as the first reading recorded them.
  EXPECT_EQ(m->getInfluences(0, 1)->m_vecPairs, lazy->getInfluences(0, 1)->m_vecPairs);

  // A group that does not exist is left alone; a cursor at the end of the
  // file, or a stride of 0, gives records of zeros.
  m->m_nCursor = 5;
  EXPECT_TRUE(m->decodeCollisionVertices(7, 300));
  EXPECT_TRUE(m->decodeDefaultVertices(0, 99));
  EXPECT_EQ(m->m_nCursor, 5u);
  const decoder all[] = {&rmv2_file::decodeDefaultVertices, &rmv2_file::decodeCollisionVertices,
                         &rmv2_file::decodeWeightedVertices, &rmv2_file::decodeCinematicVertices,
                         &rmv2_file::decodeGrassVertices};
  for (decoder d : all) {
    m->m_nCursor = m->m_nFileSize - 3;
    ASSERT_TRUE((m.get()->*d)(0, 0));
    EXPECT_EQ(m->m_nCursor, m->m_nFileSize);
    const RMV2_VERTEX& last = m->getVertices(0, 0)[11];
    EXPECT_EQ(last.boneIndex[0], 0);
    EXPECT_EQ(last.normal.y, -1.0f);  // a zero byte under either rule
  }
  m->m_oData.m_oGroupData[0][0].m_nStride = 0;
  m->m_nCursor = lay.vertexStart[0][0];
  ASSERT_TRUE(m->decodeCinematicVertices(0, 0));
  EXPECT_EQ(m->m_nCursor, lay.vertexStart[0][0]);
  EXPECT_EQ(m->getVertices(0, 0)[11].weight[0], 0.0f);
}

TEST(Rmv2Decode, FieldsAFormatLacksAreZeroAndDecodingIsTheSameFromAnyThread) {
  // Every format after a model whose records fill every field: a decoder
  // that left a field unwritten would show the bytes freed before.
  const rmv2_model_desc desc = twoLodModel(7);
  const std::vector<u8> bytes = buildModel(desc);
  { parsed(bytes)->getVertices(0, 2); }
  auto one = parsed(bytes);
  for (u32 l = 0; l < 2; ++l)
    for (u32 g = 0; g < 3; ++g) {
      const u16 format = desc.lods[l][g].format;
      SCOPED_TRACE("format " + std::to_string(format));
      const RMV2_VERTEX* v = one->getVertices(l, g);
      if (format == 2) {
        EXPECT_EQ(v, nullptr);
        continue;
      }
      ASSERT_NE(v, nullptr);
      const bool skinned = format == 3 || format == 4;
      const bool vectors = format != 1 && format != 5;
      for (u32 i = 0; i < one->getVertexCount(l, g); ++i) {
        if (!skinned)
          for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(v[i].boneIndex[k], 0);
            EXPECT_EQ(v[i].weight[k], 0.0f);
          }
        if (format == 3)
          for (int k = 2; k < 4; ++k) EXPECT_EQ(v[i].weight[k], 0.0f);
        if (!vectors) {
          EXPECT_EQ(v[i].tangent.x, 0.0f);
          EXPECT_EQ(v[i].binormal.z, 0.0f);
        }
      }
      EXPECT_EQ(one->getInfluences(l, g) != nullptr, skinned);
    }

  // Readers on several threads at once see one decoding, equal to the
  // single-threaded one; a save in between changes nothing of it.
  auto many = parsed(bytes);
  temp_dir dir("rmv2_threads");
  ASSERT_TRUE(many->saveToDisk(dir / "saved.rigid_model_v2"));
  std::vector<const RMV2_VERTEX*> seen(8 * 6);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (u32 k = 0; k < 6; ++k) seen[t * 6 + k] = many->getVertices(k / 3, k % 3);
    });
  for (auto& t : threads) t.join();
  for (u32 k = 0; k < 6; ++k) {
    const u32 l = k / 3, g = k % 3;
    for (int t = 1; t < 8; ++t) EXPECT_EQ(seen[t * 6 + k], seen[k]);
    if (!seen[k]) continue;
    EXPECT_EQ(std::memcmp(seen[k], one->getVertices(l, g), sizeof(RMV2_VERTEX) * one->getVertexCount(l, g)), 0);
  }
  EXPECT_EQ(readFile(dir / "saved.rigid_model_v2"), std::string(bytes.begin(), bytes.end()));
}

TEST(Rmv2Parse, TheModelObjectIsSizedByItsFile) {
  // The tables grow with what the file holds: an empty model is small, and
  // a model in memory is built the same way a parse builds it.
  EXPECT_LT(sizeof(rmv2_file), 4096u);
  rmv2_file m;
  EXPECT_EQ(m.getGroupCount(0), 0u);
  EXPECT_EQ(m.getGroup(0, 0), nullptr);
  EXPECT_EQ(m.getVertices(300, 300), nullptr);
  EXPECT_TRUE(m.getIndices(0, 0).empty());
  m.m_nLodCount = 2;
  m.m_oData.setLodCount(2);
  m.m_oData.setGroupCount(1, 3);
  EXPECT_EQ(m.getGroupCount(0), 0u);
  EXPECT_EQ(m.getGroupCount(1), 3u);
  EXPECT_EQ(m.getGroup(1, 2), nullptr);
  m.m_oData.m_poGroups[1][2] = new RMV2_GROUP_HEADER();
  m.m_oData.m_poGroups[1][2]->m_nVertexCount = 2;
  RMV2_VERTEX* v = m.m_oData.m_oGroupData[1][2].allocateVertices(2);
  EXPECT_EQ(v[1].position.y, 0.0f);
  EXPECT_EQ(v[1].boneIndex[3], 0);
  EXPECT_EQ(m.getVertices(1, 2), v);
  EXPECT_EQ(m.getGroupCount(2), 0u);  // past the LOD count
  // More LODs keep the ones before with their groups; fewer drop the rest.
  m.m_nLodCount = 3;
  m.m_oData.setLodCount(3);
  EXPECT_EQ(m.getVertices(1, 2), v);
  EXPECT_EQ(m.getGroupCount(2), 0u);
  m.m_nLodCount = 1;
  m.m_oData.setLodCount(1);
  EXPECT_EQ(m.getGroup(1, 2), nullptr);
  EXPECT_EQ(m.getVertices(1, 2), nullptr);
}

TEST(Rmv2Disk, ReadsSavesAndPatchesUnderUnicodeNames) {
  temp_dir dir("rmv2u");
  const std::vector<u8> v6 = buildModel(twoLodModel(6));
  for (const auto& n : kUnicodeNames) {
    SCOPED_TRACE(n.m_pszUtf8);
    const std::string folder = dir / n.m_pszUtf8;
    ASSERT_TRUE(makeDir(folder));
    const std::string path = folder + "\\" + n.m_pszUtf8 + ".rigid_model_v2";
    writeFile(path, std::string(v6.begin(), v6.end()));
    auto m = std::make_unique<rmv2_file>();
    ASSERT_TRUE(m->parseFileFromDisk(path)) << getLastError();
    EXPECT_EQ(m->m_strPath, path);
    EXPECT_EQ(m->m_strBaseName, n.m_pszUtf8);
    const std::string saved = folder + "\\" + n.m_pszUtf8 + " saved.rigid_model_v2";
    ASSERT_TRUE(m->saveToDisk(saved)) << getLastError();
    EXPECT_EQ(readFile(saved), std::string(v6.begin(), v6.end()));
    const std::string patched = folder + "\\" + n.m_pszUtf8 + " v7.rigid_model_v2";
    ASSERT_TRUE(m->patchToVersion7(patched)) << getLastError();
    EXPECT_EQ(readFile(patched).size(), v6.size() + 16);
  }
  // The error names the file as the user named it.
  auto m = std::make_unique<rmv2_file>();
  const std::string missing = dir / kUnicodeModel;
  EXPECT_FALSE(m->parseFileFromDisk(missing));
  EXPECT_EQ(getLastError(), "rmv2_file::readFile():: cannot open: " + missing);
}

TEST(Rmv2Log, OnlyRefusedFilesGoToTheLog) {
  // A model that cannot be opened, an empty one and a save that cannot be
  // made leave their text for the caller without a log line; the wrong magic
  // and a file the reader refuses are logged with their texts.
  temp_dir dir("rmv2log");
  const std::string log = dir / "log.txt";
  g_oLog.setPath(log);
  auto m = std::make_unique<rmv2_file>();
  EXPECT_FALSE(m->parseFileFromDisk(dir / "missing.rigid_model_v2"));
  writeFile(dir / "empty.rigid_model_v2", "");
  EXPECT_FALSE(m->parseFileFromDisk(dir / "empty.rigid_model_v2"));
  auto good = parsed(buildModel(twoLodModel(7)));
  EXPECT_FALSE(good->saveToDisk(dir / "no\\such\\x.rigid_model_v2"));
  EXPECT_FALSE(fileExists(log));
  std::vector<u8> b = buildModel(twoLodModel(7));
  b[0] = 'X';
  EXPECT_FALSE(parseBytes(*m, b));
  b = buildModel(twoLodModel(7));
  const u32 n = 256;
  std::memcpy(&b[8], &n, 4);
  EXPECT_FALSE(parseBytes(*m, b));
  g_oLog.setPath("");
  const std::string text = readFile(log);
  EXPECT_NE(text.find("ERROR: File is NOT a valid .rigid_model_v2 file!"), std::string::npos) << text;
  EXPECT_NE(text.find("LOD count 256 above 255"), std::string::npos) << text;
}
