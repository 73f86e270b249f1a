// A model's texture set: collected names and records, extraction from the
// mounted archives.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include "pack/pack_data.h"
#include "render/textures_rmv2.h"
#include "tests/render/render_test_util.h"

using namespace rtest;

TEST(TexturesRmv2, CollectsRecordsAndDistinctNames) {
  rmv2_model_desc desc;
  rmv2_group_desc a = makeGroup(0, 32, 4, "a");
  a.textures = {{0, "Textures/Shared_D.dds"}, {1, "textures/a_n.dds"}, {1, "textures/a_n2.dds"}};
  rmv2_group_desc b = makeGroup(0, 32, 4, "b");
  b.textures = {{0, "textures/shared_d.DDS"}, {11, "textures/b_s.dds"}};
  desc.lods.push_back({a, b});
  desc.lods.push_back({b});
  auto model = parseModel(buildModel(desc), "z:\\models\\m.rigid_model_v2");
  ASSERT_NE(model, nullptr);

  textures_rmv2 set;
  set.collectTextures(model.get());
  // Case-insensitive duplicates and a texture used twice give one name.
  EXPECT_EQ(set.m_vecNames, (std::vector<std::string>{"shared_d.dds", "a_n.dds", "a_n2.dds", "b_s.dds"}));
  ASSERT_EQ(set.m_vecTextures.size(), 2u);
  ASSERT_EQ(set.m_vecTextures[0].size(), 2u);
  ASSERT_EQ(set.m_vecTextures[1].size(), 1u);
  // A second texture of one type replaces the first one's record.
  EXPECT_EQ(set.m_vecTextures[0][0].at(1).m_strName, "a_n2.dds");
  EXPECT_EQ(set.m_vecTextures[0][1].at(11).m_nType, 11u);
  EXPECT_EQ(set.m_vecTextures[1][0].count(0), 1u);

  // A model without LODs empties everything.
  rmv2_model_desc none;
  auto empty = parseModel(buildModel(none));
  ASSERT_NE(empty, nullptr);
  set.collectTextures(empty.get());
  EXPECT_TRUE(set.m_vecNames.empty());
  EXPECT_TRUE(set.m_vecTextures.empty());
}

TEST(TexturesRmv2, ExtractsEveryArchiveHitIntoTheFolder) {
  const u8 c1[4] = {1, 2, 3, 4}, c2[4] = {5, 6, 7, 8};
  mounted_archives archives;
  // The same name in three archives: three hits; the last one written wins.
  for (int i = 0; i < 3; ++i) {
    packtest::archive a;
    a.entries = {{"textures\\x\\shared_d.dds", makeDds(1, 1, kFormatRgba, i == 2 ? c2 : c1)},
                 {"textures\\x\\unrelated.dds", "zz"},
                 {"textures\\x\\b_s.dds", ""}};  // empty: no hit
    archives.add("a" + std::to_string(i) + ".pack", a);
  }
  ASSERT_TRUE(archives.mount());

  rmv2_model_desc desc;
  rmv2_group_desc g = makeGroup(0, 32, 4, "a");
  g.textures = {{0, "textures/SHARED_D.dds"}, {11, "textures/b_s.dds"}, {1, "textures/missing.dds"}};
  desc.lods.push_back({g});
  auto model = parseModel(buildModel(desc));
  ASSERT_NE(model, nullptr);
  textures_rmv2 set;
  set.collectTextures(model.get());

  HWND hStatus = CreateWindowA("STATIC", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  set.setReportWindows(nullptr, hStatus);
  vtest::temp_dir out;
  ASSERT_TRUE(set.extractDdsFiles(out.path.substr(0, out.path.size() - 1)));
  EXPECT_EQ(set.m_vecHits.size(), 3u);
  EXPECT_EQ(set.m_strStatus, "3 DDS files extracted.");
  char szText[64] = {};
  GetWindowTextA(hStatus, szText, sizeof(szText));
  EXPECT_STREQ(szText, "3 DDS files extracted.");
  DestroyWindow(hStatus);
  // The last hit's bytes are the ones in the folder.
  u8* last = readData(*set.m_vecHits.back(), false);
  ASSERT_NE(last, nullptr);
  const std::string expected(reinterpret_cast<char*>(last), set.m_vecHits.back()->m_nSize);
  delete[] last;
  EXPECT_EQ(vtest::readFile(out / "shared_d.dds"), expected);
  EXPECT_FALSE(vtest::fileExists(out / "b_s.dds"));
}
