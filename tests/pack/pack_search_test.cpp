/*
 * Tests the archive search of pack_file. startSearch lists the .pack files of the data folders and
 * keeps the extension, name filters and skeleton id. The tests then call searchNextPack until it
 * returns false, which gathers matching entries into m_vecNodes, and matchNextAnim, which walks
 * those hits one per call and collects the animations whose skeleton id matches into
 * m_vecAnimMatches. The fixture writes three archives into a temporary data folder and loads the
 * shared g_oConfig from the same folder. Archives that hold none of the searched extension are
 * recorded under "no_<ext>" keys in that config.
 */
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include "foundation/config_file.h"
#include "foundation/helpers.h"
#include "foundation/log_file.h"
#include "pack/pack_file.h"
#include "tests/pack/pack_env.h"
#include "tests/support/unicode_names.h"

using namespace packtest;

namespace {
// The header of a version-7 animation of skeleton `skeleton`, without bones.
std::string animBytes(const std::string& skeleton, f32 fps, f32 endTime) {
  // Layout: u32 version 7, a u32 zero, f32 fps, a u16-length-prefixed skeleton name, a u32 zero,
  // f32 end time and a u32 zero for the bone count. For "humanoid01" that comes to
  // 4+4+4+2+10+4+4+4 = 36 bytes.
  std::string s;
  // Values are appended in host byte order, so byte 0 is the low byte of the version; the
  // unreadable-header test overwrites it.
  putU32(s, 7);
  putU32(s, 0);
  s.append(reinterpret_cast<const char*>(&fps), 4);
  u16 n = static_cast<u16>(skeleton.size());
  s.append(reinterpret_cast<const char*>(&n), 2);
  s += skeleton;
  putU32(s, 0);
  s.append(reinterpret_cast<const char*>(&endTime), 4);
  putU32(s, 0);
  return s;
}

class Search : public ::testing::Test {
protected:
  void SetUp() override {
    clearMessages();
    // The config lives in the temporary folder, so the "no_<ext>" values saved during a test land
    // there and can be read back.
    g_oConfig.load(m_oDir / "config.cfg");
    m_strData = m_oDir / "data";
    CreateDirectoryA(m_strData.c_str(), nullptr);
    // The trailing separator lets the tests build archive paths as m_strData + name.
    m_strData += "\\";
    archive p1;
    // p1 holds two animations whose names differ only in case, plus a non-animation entry.
    p1.entries = {{"animations\\battle\\humanoid01\\Run.anim", animBytes("humanoid01", 20.0f, 1.5f)},
                  {"animations\\battle\\Humanoid01.anim", animBytes("other", 30.0f, 2.0f)},
                  {"models\\x.rigid_model_v2", "model"}};
    archive p2;
    p2.magic = "PFH5";
    p2.flags = 0x40;
    p2.entries = {{"animations\\battle\\dwarf\\walk.anim", animBytes("dwarf01", 20.0f, 1.0f)},
                  {"animations\\skeletons\\humanoid01.anim", animBytes("humanoid01", 20.0f, 0.05f)},
                  {"animations\\skeletons\\broken.anim", "xx"}};
    archive p3;
    p3.entries = {{"textures\\x.dds", "dds"}};
    vtest::writeFile(m_strData + "p1.pack", build(p1));
    vtest::writeFile(m_strData + "p2.pack", build(p2));
    // The upper-case name checks that the config records the path lower-cased; p3 holds no
    // animation, so it ends up under "no_anim".
    vtest::writeFile(m_strData + "P3.pack", build(p3));
  }
  // Loading an empty path points the shared config away from this test's folder before the folder
  // is removed.
  void TearDown() override { g_oConfig.load(""); }

  // Drains the search and sorts the internal paths, because the order in which archives are
  // visited is not asserted.
  std::vector<std::string> runAll(pack_file& o) {
    while (o.searchNextPack()) {
    }
    std::vector<std::string> paths;
    for (auto* po : o.m_vecNodes) paths.push_back(po->m_strInternalPath);
    std::sort(paths.begin(), paths.end());
    return paths;
  }

  vtest::temp_dir m_oDir{"sr"};
  std::string m_strData;
};
}  // namespace

TEST_F(Search, ByExtensionKeepsEveryEntryInIndexOrder) {
  pack_file o;
  // The upper-case extension still finds the ".anim" entries.
  ASSERT_TRUE(o.startSearch({m_strData}, "ANIM", true, {}, false, "", ""));
  EXPECT_EQ(o.m_vecPackFiles.size(), 3u);
  auto paths = runAll(o);
  // Five hits: two from p1 and three from p2. broken.anim counts because an extension search does
  // not read headers.
  EXPECT_EQ(paths, (std::vector<std::string>{"animations\\battle\\Humanoid01.anim", "animations\\battle\\dwarf\\walk.anim",
                                             "animations\\battle\\humanoid01\\Run.anim",
                                             "animations\\skeletons\\broken.anim",
                                             "animations\\skeletons\\humanoid01.anim"}));
  // Within one archive the hits keep the index order; paths are kept as stored.
  std::vector<std::string> p2;
  for (auto* po : o.m_vecNodes)
    if (getFileNameFromPath(po->m_strPackPath) == "p2.pack") p2.push_back(po->m_strFileName);
  EXPECT_EQ(p2, (std::vector<std::string>{"walk.anim", "humanoid01.anim", "broken.anim"}));
  for (auto* po : o.m_vecNodes) {
    std::string whole = vtest::readFile(po->m_strPackPath);
    // Every hit must lie wholly inside its archive file.
    ASSERT_LE(po->m_nOffset + po->m_nSize, whole.size());
  }
}

TEST_F(Search, ArchiveWithoutTheExtensionIsRememberedOnce) {
  // Two full searches still leave only one "no_anim" value, so the path is not stored twice.
  for (int round = 0; round < 2; ++round) {
    pack_file o;
    ASSERT_TRUE(o.startSearch({m_strData}, "anim", true, {}, false, "", ""));
    runAll(o);
  }
  auto values = g_oConfig.getValues("no_anim");
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0], toLower(m_strData + "P3.pack"));
  // Saved right away.
  EXPECT_NE(vtest::readFile(m_oDir / "config.cfg").find("no_anim"), std::string::npos);
}

TEST_F(Search, FiltersExactAndSubstring) {
  {
    pack_file o;
    ASSERT_TRUE(o.startSearch({m_strData}, "anim", false, {}, true, "", ""));
    // 7 = 3 + 3 + 1, every entry of every archive, the non-animation ones included.
    EXPECT_EQ(runAll(o).size(), 7u);  // exact without filters: every entry
  }
  {
    pack_file o;
    // The substring test ignores case and looks at file names only: Run.anim sits in a
    // "humanoid01" folder but is not a hit.
    ASSERT_TRUE(o.startSearch({m_strData}, "anim", false, {"HUMANOID"}, false, "", ""));
    auto paths = runAll(o);
    EXPECT_EQ(paths, (std::vector<std::string>{"animations\\battle\\Humanoid01.anim",
                                               "animations\\skeletons\\humanoid01.anim"}));
    // The stored path keeps its case, while m_strFileName is lower-cased.
    for (auto* po : o.m_vecNodes) EXPECT_EQ(po->m_strFileName, "humanoid01.anim");
  }
  {
    // Exact name and skeleton id: each header is read, only humanoid01's is a hit.
    pack_file o;
    // battle\Humanoid01.anim matches the exact name, but its header names skeleton "other", so it
    // is dropped.
    ASSERT_TRUE(o.startSearch({m_strData}, "anim", false, {"humanoid01.anim"}, true, "", "humanoid01"));
    EXPECT_EQ(runAll(o), (std::vector<std::string>{"animations\\skeletons\\humanoid01.anim"}));
    EXPECT_TRUE(o.m_bAnimIdFound);
  }
}

TEST_F(Search, MatchAnimationsOfOneSkeleton) {
  pack_file o;
  ASSERT_TRUE(o.startSearch({m_strData}, "anim", true, {}, false, "", "humanoid01"));
  runAll(o);
  std::string name, id = "humanoid01";
  size_t steps = 0;
  while (o.matchNextAnim(name, id)) ++steps;
  EXPECT_EQ(steps, o.m_vecNodes.size());
  // Only Run.anim and skeletons\humanoid01.anim name humanoid01; the others name "dwarf01" or
  // "other", or cannot be read.
  ASSERT_EQ(o.m_vecAnimMatches.size(), 2u);
  for (auto* po : o.m_vecAnimMatches) {
    EXPECT_EQ(po->m_strMatchId, "humanoid01");
    EXPECT_EQ(po->m_fAnimFps, 20.0f);
  }
  auto it = std::find_if(o.m_vecAnimMatches.begin(), o.m_vecAnimMatches.end(),
                         [](pack_file_node* po) { return po->m_strFileName == "Run.anim"; });
  ASSERT_NE(it, o.m_vecAnimMatches.end());
  EXPECT_EQ((*it)->m_fAnimEndTime, 1.5f);
  EXPECT_FALSE(o.matchNextAnim(name, id));
}

// A header that cannot be read (a version other than 5 or 7) leaves the
// animation's id empty: it matches an empty id, and no other.
TEST_F(Search, AnUnreadableHeaderMatchesOnlyAnEmptyId) {
  const std::string d = m_oDir / "other";
  CreateDirectoryA(d.c_str(), nullptr);
  std::string v3 = animBytes("humanoid01", 20.0f, 1.5f);
  // Sets the version to 3.
  v3[0] = 3;
  archive a;
  a.entries = {{"animations\\old.anim", v3}};
  vtest::writeFile(d + "\\old.pack", build(a));
  for (const char* wanted : {"", "humanoid01"}) {
    pack_file o;
    ASSERT_TRUE(o.startSearch({d + "\\"}, "anim", true, {}, false, "", ""));
    runAll(o);
    ASSERT_EQ(o.m_vecNodes.size(), 1u);
    std::string name, id = wanted;
    while (o.matchNextAnim(name, id)) {
    }
    // An empty id gives one match; "humanoid01" gives none.
    EXPECT_EQ(o.m_vecAnimMatches.size(), *wanted ? 0u : 1u) << wanted;
  }
}

TEST_F(Search, HitsOfAnEarlierSearchStayValid) {
  pack_file o;
  ASSERT_TRUE(o.startSearch({m_strData}, "dds", true, {}, false, "", ""));
  runAll(o);
  ASSERT_EQ(o.m_vecNodes.size(), 1u);
  pack_file_node* poOld = o.m_vecNodes[0];
  ASSERT_TRUE(o.startSearch({m_strData}, "anim", true, {}, false, "", ""));
  // A new startSearch empties m_vecNodes, but the node kept from the earlier search is still
  // readable.
  EXPECT_TRUE(o.m_vecNodes.empty());
  EXPECT_EQ(poOld->m_strFileName, "x.dds");
}

TEST_F(Search, InAUnicodeDataFolder) {
  const std::string data = m_oDir / vtest::kUnicodeNames[1].m_pszUtf8;
  ASSERT_TRUE(vtest::makeDir(data));
  const std::string name = std::string(vtest::kUnicodeNames[3].m_pszUtf8) + ".pack";
  // A copy of p2, so three animation hits are expected.
  vtest::writeFile(data + "\\" + name, vtest::readFile(m_strData + "p2.pack"));
  pack_file o;
  ASSERT_TRUE(o.startSearch({data + "\\"}, "anim", true, {}, false, "", ""));
  EXPECT_EQ(runAll(o).size(), 3u);
  ASSERT_FALSE(o.m_vecNodes.empty());
  EXPECT_EQ(getFileNameFromPath(o.m_vecNodes[0]->m_strPackPath), name);
  // When the search has finished, getFileName still names the archive it ended on.
  EXPECT_EQ(o.getFileName(), name);
}

TEST_F(Search, FileNameFollowsTheArchive) {
  pack_file o;
  ASSERT_TRUE(o.startSearch({m_strData}, "anim", true, {}, false, "", ""));
  std::vector<std::string> seen;
  bool more = true;
  while (more) {
    more = o.searchNextPack();
    // The name is also read after the final call, the one that returns false, so three names are
    // collected for three archives.
    seen.push_back(o.getFileName());
  }
  std::sort(seen.begin(), seen.end());
  // In byte order "P3.pack" sorts first, because 'P' (0x50) comes before 'p' (0x70).
  EXPECT_EQ(seen, (std::vector<std::string>{"P3.pack", "p1.pack", "p2.pack"}));
}

TEST_F(Search, DamagedArchivesAndMissingFolders) {
  archive bad;
  bad.entries = {{"animations\\bad.anim", animBytes("humanoid01", 1, 1)}};
  // The index claims 50 entries but holds one. Together with the empty zero.pack, it adds no hits:
  // the total stays 5.
  bad.entryCountOverride = 50;
  vtest::writeFile(m_strData + "bad.pack", build(bad));
  vtest::writeFile(m_strData + "zero.pack", std::string());
  pack_file o;
  ASSERT_TRUE(o.startSearch({m_strData}, "anim", true, {}, false, "", ""));
  EXPECT_EQ(runAll(o).size(), 5u);

  // No folders are given and the config holds no data_paths.
  EXPECT_FALSE(o.startSearch({}, "anim", true, {}, false, "", ""));  // no data_paths
  clearMessages();
  // A missing folder fails and leaves exactly one message.
  EXPECT_FALSE(o.startSearch({m_oDir / "nowhere\\"}, "anim", true, {}, false, "", ""));
  EXPECT_EQ(takeMessages().size(), 1u);
  g_oConfig.addValues("data_paths", {m_strData});
  // With no folders given, the search falls back to the data_paths value of the config.
  EXPECT_TRUE(o.startSearch({}, "anim", true, {}, false, "", ""));
  g_oConfig.removeKey("data_paths");

  // An archive that changed after it was listed is skipped; the log names it
  // once, with the reason.
  g_oLog.setPath(m_oDir / "log.txt");
  pack_file changed;
  ASSERT_TRUE(changed.startSearch({m_strData}, "anim", true, {}, false, "", ""));
  // P3 is overwritten after it was listed, so reading it fails during the search.
  vtest::writeFile(m_strData + "P3.pack", "PFH1" + std::string(40, '\0'));
  runAll(changed);
  g_oLog.setPath("");
  const std::string log = vtest::readFile(m_oDir / "log.txt");
  size_t nLines = 0;
  for (size_t at = log.find("Unknown .PACK file format"); at != std::string::npos;
       at = log.find("Unknown .PACK file format", at + 1))
    ++nLines;
  EXPECT_EQ(nLines, 1u) << log;
  EXPECT_NE(log.find("pack_file::searchNextPack(): '" + m_strData + "P3.pack' skipped: Unknown .PACK file format"),
            std::string::npos)
      << log;
}

// The cache jobs search at once on their own threads, each recording the
// archives without its extension, while the user-interface thread reads the
// name of the archive each one is on.
TEST_F(Search, ConcurrentSearchesRecordEachArchiveOnce) {
  // Each extension is searched twice, so two threads race to record the same archive under the
  // same key.
  const char* const exts[] = {"dds", "rigid_model_v2", "anim", "dds", "rigid_model_v2", "anim"};
  std::vector<std::unique_ptr<pack_file>> readers;
  for (size_t i = 0; i < 6; ++i) {
    readers.emplace_back(new pack_file);
    ASSERT_TRUE(readers.back()->startSearch({m_strData}, exts[i], true, {}, false, "", ""));
  }
  std::atomic<bool> bDone{false};
  // Reads each reader's current archive name while the workers run; the name must be empty or end
  // in ".pack".
  std::thread watcher([&] {
    while (!bDone)
      for (auto& r : readers) {
        std::string name = r->getFileName();
        if (!name.empty() && getFileExtension(name.c_str()) != std::string("pack")) ADD_FAILURE() << name;
      }
  });
  std::vector<std::thread> workers;
  for (auto& r : readers)
    workers.emplace_back([&r] {
      while (r->searchNextPack()) {
      }
    });
  for (auto& t : workers) t.join();
  bDone = true;
  watcher.join();

  auto sorted = [](std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  const std::string p1 = toLower(m_strData + "p1.pack"), p2 = toLower(m_strData + "p2.pack"),
                    p3 = toLower(m_strData + "P3.pack");
  // What the store holds is also what the saved file reads back as.
  for (int pass = 0; pass < 2; ++pass) {
    // Only p3 holds a .dds entry, so p1 and p2 are recorded.
    EXPECT_EQ(sorted(g_oConfig.getValues("no_dds")), sorted({p1, p2}));
    EXPECT_EQ(sorted(g_oConfig.getValues("no_rigid_model_v2")), sorted({p2, p3}));
    EXPECT_EQ(g_oConfig.getValues("no_anim"), std::vector<std::string>{p3});
    g_oConfig.load(m_oDir / "config.cfg");
  }
}
