#include <gtest/gtest.h>
#include <memory>
#include "foundation/config_file.h"
#include "foundation/helpers.h"
#include "foundation/log_file.h"
#include "pack/pack_data.h"
#include "pack/pack_file.h"
#include "tests/pack/pack_env.h"

// Archives written by another tool: each packed file must read back exactly
// the bytes at the offsets that tool wrote.
TEST(RealArchives, MountAndReadBackExactly) {
  struct expected {
    const char* path;
    u32 size;
    u32 offset4, offset5;
  };
  const expected files[] = {{"test.lua", 983, 108, 111},
                            {"text\\db\\test.loc", 100, 1091, 1094},
                            {"ui\\frontend ui\\battle_map_images\\test.tga", 280844, 1191, 1194}};
  for (int v : {4, 5}) {
    SCOPED_TRACE(v);
    const std::string path = std::string(VANDRAKE_REAL_FIXTURES) + "/PFH" + std::to_string(v) + "_test.pack";
    const std::string whole = vtest::readFile(path);
    ASSERT_FALSE(whole.empty()) << path;
    pack_file oSet;
    ASSERT_TRUE(oSet.loadPackFile(path)) << getLastError();
    EXPECT_EQ(oSet.getFileCount(), 3u);
    for (const auto& f : files) {
      pack_file_node* poNode = pack_file::sm_poPathTree->getNodeFromInternalPath(f.path);
      ASSERT_NE(poNode, nullptr) << f.path;
      EXPECT_EQ(poNode->m_nSize, f.size);
      EXPECT_EQ(poNode->m_nOffset, v == 4 ? f.offset4 : f.offset5);
      std::unique_ptr<u8[]> p(readData(*poNode, false));
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(p.get()), f.size), whole.substr(poNode->m_nOffset, f.size))
          << f.path;
    }
    // The last file ends exactly at the end of the archive.
    EXPECT_EQ(files[2].size + (v == 4 ? files[2].offset4 : files[2].offset5), whole.size());
    pack_file_node* poLua = pack_file::sm_poPathTree->getNodeFromInternalPath("TEST.LUA");
    ASSERT_NE(poLua, nullptr);
    std::unique_ptr<u8[]> pLua(readData(*poLua, false));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(pLua.get()), 16), "We're no strange");
  }
}

// Both archives through the data folder: they hold the same paths, and the one
// loaded last (PFH4_test.pack, the lower name) wins.
TEST(RealArchives, MountThroughTheDataFolder) {
  packtest::clearMessages();
  g_oConfig.removeKey("data_paths");
  g_oConfig.addValues("data_paths", {VANDRAKE_REAL_FIXTURES});
  ASSERT_EQ(initVirtualFileSystem(), 1);
  EXPECT_TRUE(packtest::takeMessages().empty());
  ASSERT_EQ(g_poPackFile->m_vecPackFiles.size(), 2u);
  EXPECT_EQ(g_poPackFile->m_vecPackFiles[0]->m_strFileName, "PFH5_test.pack");
  EXPECT_EQ(g_poPackFile->getFileCount(), 6u);
  pack_file_node* poTga = pack_file::sm_poPathTree->getNodeFromInternalPath("UI/Frontend UI/battle_map_images/test.tga");
  ASSERT_NE(poTga, nullptr);
  EXPECT_EQ(getFileNameFromPath(poTga->m_strPackPath), "PFH4_test.pack");
  EXPECT_EQ(poTga->m_nOffset, 1191u);
  freeVirtualFileSystem();
  g_oConfig.removeKey("data_paths");
}
