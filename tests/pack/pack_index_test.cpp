#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>
#include <memory>
#include <random>
#include <atomic>
#include <thread>
#include "foundation/log_file.h"
#include "pack/pack_data.h"
#include "pack/pack_file.h"
#include "tests/pack/pack_env.h"

using namespace packtest;

namespace {
pack_file_node* find(const std::string& path) { return pack_file::sm_poPathTree->getNodeFromInternalPath(path); }

std::string readBack(pack_file_node& node) {
  std::unique_ptr<u8[]> p(node.readData(false));
  return p ? std::string(reinterpret_cast<char*>(p.get()), node.m_nSize) : std::string("<null>");
}
}  // namespace

TEST(PackHeader, SizeFollowsTheMagic) {
  const struct {
    const char* magic;
    u32 size;
  } cases[] = {{"PFH0", 24}, {"PFH2", 32}, {"PFH3", 32}, {"PFH4", 28}, {"PFH5", 28},
               {"PFH1", 0},  {"PFH6", 0},  {"pfh4", 0},  {"RMV2", 0}};
  for (const auto& c : cases)
    EXPECT_EQ(getPackHeaderSize(reinterpret_cast<const u8*>(c.magic)), c.size) << c.magic;
}

// Every magic, with and without time stamps: each entry is filed under its
// path with the size, offset and extra byte the layout gives, and reads back.
TEST(PackIndex, EveryMagicWithAndWithoutTimeStamps) {
  vtest::temp_dir dir("pk");
  for (const char* magic : {"PFH0", "PFH2", "PFH3", "PFH4", "PFH5"}) {
    for (u32 flags : {3u, 3u | 0x40u}) {
      SCOPED_TRACE(std::string(magic) + (flags & 0x40 ? " with time stamps" : ""));
      archive a = simple(magic, flags);
      a.refs = {"other1", "other_2"};
      std::string path = writeArchive(dir, std::string(magic) + std::to_string(flags) + ".pack", a);
      pack_file oSet;
      ASSERT_TRUE(oSet.loadPackFile(path)) << getLastError();
      EXPECT_EQ(oSet.getFileCount(), a.entries.size());
      EXPECT_EQ(oSet.m_oHeader.m_nHeaderSize, headerSize(magic));
      EXPECT_EQ(oSet.m_vecReferences, a.refs);
      for (size_t i = 0; i < a.entries.size(); ++i) {
        pack_file_node* poNode = find(a.entries[i].path);
        ASSERT_NE(poNode, nullptr) << a.entries[i].path;
        EXPECT_EQ(poNode->m_nOffset, dataOffset(a, i));
        EXPECT_EQ(poNode->m_nSize, a.entries[i].data.size());
        EXPECT_EQ(poNode->m_nEntryByte, std::string(magic) == "PFH5" ? a.entries[i].byte : 0);
        EXPECT_EQ(poNode->m_strPackPath, path);
        EXPECT_EQ(readBack(*poNode), a.entries[i].data);
      }
    }
  }
}

// Offsets spelled out from the layout, not from the test's own builder.
TEST(PackIndex, OffsetsFromTheLayout) {
  vtest::temp_dir dir("pk");
  archive a;
  a.magic = "PFH5";
  a.flags = 0x40;
  a.entries = {{"a.txt", "xyz", 1}};
  {
    pack_file oSet;
    ASSERT_TRUE(oSet.loadPackFile(writeArchive(dir, "a.pack", a)));
    // 28-byte header, then 4 + 1 + 4 + "a.txt" + NUL = 15 index bytes.
    EXPECT_EQ(find("a.txt")->m_nOffset, 28u + 15u);
  }
  a.magic = "PFH4";
  a.flags = 0;
  a.refs = {"six666", "seven77"};
  {
    pack_file oSet;
    ASSERT_TRUE(oSet.loadPackFile(writeArchive(dir, "b.pack", a)));
    // 28 + two names of 6 and 7 characters with their NULs (15) + 4 + 6.
    EXPECT_EQ(find("a.txt")->m_nOffset, 28u + 15u + 10u);
  }
}

// A reference block of many names (each costs a string whatever its length)
// keeps only the first 4,096 in the list; every name's bytes still count
// towards the offsets.
TEST(PackIndex, ReferenceListKeepsTheFirst4096Names) {
  vtest::temp_dir dir("pk");
  archive a;
  a.entries = {{"after.txt", "data"}};
  a.refs.assign(100000, std::string());
  a.refs[0] = "first";
  pack_file oSet;
  ASSERT_TRUE(oSet.loadPackFile(writeArchive(dir, "refs.pack", a))) << getLastError();
  ASSERT_EQ(oSet.m_vecReferences.size(), 4096u);
  EXPECT_EQ(oSet.m_vecReferences[0], "first");
  ASSERT_NE(find("after.txt"), nullptr);
  EXPECT_EQ(find("after.txt")->m_nOffset, dataOffset(a, 0));
  EXPECT_EQ(readBack(*find("after.txt")), "data");
}

TEST(PackIndex, NodeFieldsOfAFiledEntry) {
  vtest::temp_dir dir("pk");
  archive a = simple("PFH4");
  pack_file oSet;
  ASSERT_TRUE(oSet.loadPackFile(writeArchive(dir, "data.pack", a)));
  pack_file_node* poNode = find("models\\unit\\body.rigid_model_v2");
  ASSERT_NE(poNode, nullptr);
  EXPECT_EQ(poNode->m_strInternalPath, "models\\unit\\body.rigid_model_v2");
  EXPECT_EQ(poNode->m_strFileName, "body.rigid_model_v2");
  EXPECT_EQ(poNode->m_strExtension, "rigid_model_v2");
  // The same node each time: callers keep the pointer.
  EXPECT_EQ(find("MODELS/unit/Body.rigid_model_v2"), poNode);
  // A path without "\" sits under the root.
  ASSERT_NE(find("readme.txt"), nullptr);
  EXPECT_EQ(find("readme.txt")->m_strFileName, "readme.txt");
  pack_entry_view v = oSet.getEntry(0);
  EXPECT_STREQ(v.m_pInternalPath, "models\\unit\\body.rigid_model_v2");
  EXPECT_STREQ(v.m_pFileName, "body.rigid_model_v2");
  EXPECT_STREQ(v.m_pExtension, "rigid_model_v2");
}

// Archives written with "/" between folders: the entries are filed with "\"
// and found by either spelling, as those of any other archive.
TEST(PackIndex, ForwardSlashesAreFiledAsBackslashes) {
  vtest::temp_dir dir("pk");
  archive a = simple("PFH5");
  a.entries[0].path = "Models/Unit/Body.RIGID_MODEL_V2";
  a.entries[2].path = "Animations\\Skeletons/Humanoid01.anim";
  pack_file oSet;
  ASSERT_TRUE(oSet.loadPackFile(writeArchive(dir, "slashes.pack", a))) << getLastError();
  for (const char* path : {"models\\unit\\body.rigid_model_v2", "MODELS/unit/Body.rigid_model_v2",
                           "animations\\skeletons\\humanoid01.anim"}) {
    pack_file_node* poNode = find(path);
    ASSERT_NE(poNode, nullptr) << path;
    EXPECT_EQ(poNode->m_strInternalPath.find('/'), std::string::npos) << poNode->m_strInternalPath;
  }
  EXPECT_EQ(readBack(*find("models\\unit\\body.rigid_model_v2")), a.entries[0].data);
  EXPECT_STREQ(oSet.getEntry(0).m_pFileName, "body.rigid_model_v2");
  // The folders are folders of the tree.
  EXPECT_NE(pack_file::sm_poPathTree->getTreeNodeFromPath("models\\unit"), g_spoEmptyTreeNode.get());
}

TEST(PackIndex, NoEntriesAddsNothing) {
  vtest::temp_dir dir("pk");
  archive a;
  pack_file oSet;
  ASSERT_TRUE(oSet.loadPackFile(writeArchive(dir, "empty.pack", a)));
  EXPECT_EQ(oSet.getFileCount(), 0u);
  EXPECT_EQ(pack_file::sm_poPathTree->getIndexedCount(), 0u);
}

TEST(PackIndex, LongestPathIsKeptOneMoreIsRefused) {
  vtest::temp_dir dir("pk");
  archive a;
  a.entries = {{std::string(1023 - 6, 'p') + "\\a.txt", "ok"}};
  {
    pack_file oSet;
    ASSERT_TRUE(oSet.loadPackFile(writeArchive(dir, "long.pack", a))) << getLastError();
    EXPECT_NE(find(a.entries[0].path), nullptr);
  }
  a.entries[0].path = "q" + a.entries[0].path;
  pack_file oSet;
  EXPECT_FALSE(oSet.loadPackFile(writeArchive(dir, "longer.pack", a)));
  EXPECT_NE(getLastError().find("longer than 1023 characters"), std::string::npos) << getLastError();
  EXPECT_EQ(oSet.getFileCount(), 0u);
}

// Damaged archives: refused with a reason, nothing filed, nothing read past
// the data; an archive loaded before stays.
TEST(PackIndex, DamagedArchivesAreRefused) {
  vtest::temp_dir dir("pk");
  const struct {
    const char* what;
    void (*damage)(archive&);
    const char* phrase;
  } cases[] = {
      {"unknown magic", [](archive& a) { a.magic = "PFH1"; }, "Unknown .PACK file format"},
      {"entry count", [](archive& a) { a.entryCountOverride = 0xFFFFFFFF; }, "entry count runs past"},
      {"one entry too many", [](archive& a) { a.entryCountOverride = 4; }, "truncated index at entry 3"},
      {"index size", [](archive& a) { a.indexSizeOverride = 0xFFFFFFF0; }, "run past the end of the file"},
      {"reference count", [](archive& a) { a.refCountOverride = 0x7FFFFFFF; }, "reference names run past"},
      {"reference size", [](archive& a) { a.refSizeOverride = 0x40000000; }, "run past the end of the file"},
  };
  archive good = simple("PFH4");
  good.entries = {{"keep\\me.txt", "kept"}};
  pack_file oSet;
  ASSERT_TRUE(oSet.loadPackFile(writeArchive(dir, "good.pack", good)));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    archive a = simple("PFH4");
    c.damage(a);
    EXPECT_FALSE(oSet.loadPackFile(writeArchive(dir, "bad.pack", a)));
    EXPECT_NE(getLastError().find(c.phrase), std::string::npos) << getLastError();
    EXPECT_EQ(find("readme.txt"), nullptr);
  }
  // Packed bytes cut short: the sizes point past the end of the file.
  std::string bytes = build(simple("PFH4"));
  vtest::writeFile(dir / "cut.pack", bytes.substr(0, bytes.size() - 1));
  EXPECT_FALSE(oSet.loadPackFile(dir / "cut.pack"));
  EXPECT_NE(getLastError().find("runs past the end of the file"), std::string::npos) << getLastError();
  EXPECT_FALSE(oSet.loadPackFile(dir / "missing.pack"));
  EXPECT_EQ(oSet.getFileCount(), 1u);
  ASSERT_NE(find("keep\\me.txt"), nullptr);
  EXPECT_EQ(readBack(*find("keep\\me.txt")), "kept");
}

// Every truncation of a small archive is refused cleanly.
TEST(PackIndex, EveryTruncationIsRefused) {
  vtest::temp_dir dir("pk");
  for (const char* magic : {"PFH0", "PFH5"}) {
    archive a = simple(magic, 0x40);
    a.refs = {"ref"};
    std::string bytes = build(a);
    for (size_t n = 0; n < bytes.size(); ++n) {
      vtest::writeFile(dir / "t.pack", bytes.substr(0, n));
      pack_file oSet;
      EXPECT_FALSE(oSet.loadPackFile(dir / "t.pack")) << magic << " cut at " << n;
      EXPECT_EQ(oSet.getFileCount(), 0u);
    }
  }
  EXPECT_EQ(pack_file::sm_poPathTree->getIndexedCount(), 0u);
}

// A node's offset is 32 bits: entries whose bytes lie past 4 GB are left out
// (and named), the rest of the archive mounts. The file is extended sparsely.
TEST(PackIndex, EntriesPast4GBAreLeftOut) {
  vtest::temp_dir dir("pk");
  std::string index;
  const struct {
    const char* path;
    u32 size;
  } entries[] = {{"small.txt", 3}, {"huge.bin", 0xFFFFFF00u}, {"late.txt", 0x100}};
  for (const auto& e : entries) {
    putU32(index, e.size);
    index += e.path;
    index.push_back('\0');
  }
  std::string bytes = "PFH4";
  for (u32 v : {3u, 0u, 0u, 3u, static_cast<u32>(index.size()), 0u}) putU32(bytes, v);
  bytes += index + "abc";
  const std::string path = dir / "big.pack";
  vtest::writeFile(path, bytes);
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD nReturned = 0;
  DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &nReturned, nullptr);
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(bytes.size()) + 0xFFFFFF00ll + 0x100;
  ASSERT_TRUE(SetFilePointerEx(h, end, nullptr, FILE_BEGIN));
  ASSERT_TRUE(SetEndOfFile(h));
  CloseHandle(h);

  pack_file oSet;
  ASSERT_TRUE(oSet.loadPackFile(path)) << getLastError();
  EXPECT_EQ(oSet.getFileCount(), 2u);
  ASSERT_NE(find("small.txt"), nullptr);
  EXPECT_EQ(readBack(*find("small.txt")), "abc");
  ASSERT_NE(find("huge.bin"), nullptr);
  EXPECT_EQ(find("late.txt"), nullptr);
  ASSERT_EQ(oSet.m_vecSkipped.size(), 1u);
  EXPECT_NE(oSet.m_vecSkipped[0].find("1 packed files lie beyond 4 GB"), std::string::npos);
}

// Bytes of the header and index flipped at random: an archive either mounts
// with every packed file inside the file, or is refused; nothing else.
TEST(PackIndex, CorruptedBytesNeverPointPastTheData) {
  vtest::temp_dir dir("pk");
  archive a = simple("PFH5", 0x40);
  a.refs = {"ref_one", "r2"};
  const std::string bytes = build(a);
  const size_t nIndexEnd = dataOffset(a, 0);
  std::mt19937 rng(77);
  int nMounted = 0;
  for (int round = 0; round < 400; ++round) {
    std::string bad = bytes;
    const int nFlips = 1 + static_cast<int>(rng() % 3);
    for (int k = 0; k < nFlips; ++k) bad[rng() % nIndexEnd] = static_cast<char>(rng());
    const std::string path = dir / "c.pack";
    vtest::writeFile(path, bad);
    pack_file oSet;
    if (!oSet.loadPackFile(path)) {
      EXPECT_EQ(oSet.getFileCount(), 0u);
      continue;
    }
    ++nMounted;
    for (u32 i = 0; i < oSet.getEntryCount(); ++i) {
      pack_file_node* poNode = oSet.getEntryNode(i);
      ASSERT_LE(static_cast<u64>(poNode->m_nOffset) + poNode->m_nSize, bad.size()) << "round " << round;
      std::unique_ptr<u8[]> p(readData(*poNode, false));
      EXPECT_NE(p, nullptr) << "round " << round;
    }
  }
  // Flips in names and time stamps leave an archive that still reads.
  EXPECT_GT(nMounted, 0);
}

// An archive skipped while other threads fail at the same time keeps its own
// reason, whole: never a text another thread is replacing, nor theirs.
TEST(PackIndex, SkipReasonStaysWholeWhileOtherThreadsFail) {
  vtest::temp_dir dir("pk");
  const std::string path = dir / "bad.pack";
  vtest::writeFile(path, std::string(64, 'X'));
  const std::string noiseShort = "short noise";
  const std::string noiseLong(600, 'n');
  std::atomic<bool> bStop{false};
  std::thread noise([&] {
    for (unsigned i = 0; !bStop; ++i) setLastError(i % 2 ? noiseShort : noiseLong);
  });
  pack_file oSet;
  int nWrong = 0;
  for (int i = 0; i < 1500 && nWrong == 0; ++i) {
    EXPECT_FALSE(oSet.loadPackFile(path));
    ASSERT_FALSE(oSet.m_vecSkipped.empty());
    const std::string& s = oSet.m_vecSkipped.back();
    const std::string reason = s.substr(std::min(s.size(), path.size() + 2));
    if (reason != "Unknown .PACK file format") ++nWrong;
  }
  bStop = true;
  noise.join();
  EXPECT_EQ(nWrong, 0);
}
