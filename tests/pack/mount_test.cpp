/*
 * Checks how pack archives found in the configured data folders are mounted into one virtual file
 * system. The Mount fixture clears the shared state before and after each test: it frees the file
 * system, removes the data_paths key and the queued messages, and points the log at a file in its
 * own temporary folder. Each test writes archives built by build() into folders it lists in
 * data_paths and calls initVirtualFileSystem. It then checks the return value, g_poPackFile, the
 * path tree through find(), the messages from takeMessages() and the log text.
 */
#include <gtest/gtest.h>
#include <algorithm>
#include <memory>
#include "foundation/config_file.h"
#include "foundation/helpers.h"
#include "foundation/log_file.h"
#include "pack/pack_data.h"
#include "pack/pack_file.h"
#include "tests/pack/pack_env.h"
#include "tests/support/unicode_names.h"

using namespace packtest;

namespace {
class Mount : public ::testing::Test {
protected:
  // The file system, configuration and log are globals, so each test starts with nothing mounted
  // and no data folders.
  void SetUp() override {
    freeVirtualFileSystem();
    g_oConfig.removeKey("data_paths");
    clearMessages();
    g_oLog.setPath(m_oDir / "log.txt");
  }
  void TearDown() override {
    freeVirtualFileSystem();
    g_oConfig.removeKey("data_paths");
    g_oLog.setPath("");
  }
  // Makes the named folder under the temporary one and returns it with a trailing backslash, so
  // archive names can be appended directly.
  std::string folder(const std::string& name) {
    std::string d = m_oDir / name;
    vtest::makeDir(d);
    return d + "\\";
  }
  static archive withFile(const std::string& path, const std::string& data) {
    archive a;
    a.entries = {{path, data}};
    return a;
  }
  void write(const std::string& folderPath, const std::string& name, const archive& a) {
    vtest::writeFile(folderPath + name, build(a));
  }
  pack_file_node* find(const std::string& path) { return pack_file::sm_poPathTree->getNodeFromInternalPath(path); }
  vtest::temp_dir m_oDir{"mt"};
};

// Runs comparePackFileNames over nodes that carry only a name; the stable sort keeps equal names
// in input order.
std::vector<std::string> sortNames(std::vector<std::string> names) {
  std::vector<pack_file_node> nodes(names.size());
  std::vector<pack_file_node*> order;
  for (size_t i = 0; i < names.size(); ++i) {
    nodes[i].m_strFileName = names[i];
    order.push_back(&nodes[i]);
  }
  std::stable_sort(order.begin(), order.end(), comparePackFileNames);
  std::vector<std::string> out;
  for (auto* po : order) out.push_back(po->m_strFileName);
  return out;
}
}  // namespace

TEST(MountOrder, DescendingByteOrderOfFileNames) {
  using v = std::vector<std::string>;
  EXPECT_EQ(sortNames({"data.pack", "models.pack", "patch.pack"}), (v{"patch.pack", "models.pack", "data.pack"}));
  // At the first differing byte '_' (0x5F) is above '.' (0x2E), so data_1.pack comes first.
  EXPECT_EQ(sortNames({"data.pack", "data_1.pack"}), (v{"data_1.pack", "data.pack"}));
  // 'a' (0x61) is above 'Z' (0x5A), so the lower-case name sorts first.
  EXPECT_EQ(sortNames({"Z.pack", "a.pack"}), (v{"a.pack", "Z.pack"}));
  // With the same leading bytes, the longer name ranks first.
  EXPECT_EQ(sortNames({"data", "data1"}), (v{"data1", "data"}));
  EXPECT_EQ(sortNames({"\xE9.pack", "z.pack"}), (v{"\xE9.pack", "z.pack"}));  // bytes compare unsigned
}

// The archives sort as patch, models, data and load in that order, so data.pack, loaded last,
// gives shared.txt: its size 9 is the length of "from data", not the 10 of "from patch".
TEST_F(Mount, LastLoadedArchiveWinsAndTheOrderIsLogged) {
  std::string d = folder("data");
  write(d, "data.pack", withFile("shared.txt", "from data"));
  write(d, "models.pack", withFile("models.txt", "m"));
  write(d, "patch.pack", withFile("shared.txt", "from patch"));
  g_oConfig.addValues("data_paths", {d});
  ASSERT_EQ(initVirtualFileSystem(), 1);
  ASSERT_NE(g_poPackFile, nullptr);
  ASSERT_NE(find("shared.txt"), nullptr);
  EXPECT_EQ(find("shared.txt")->m_nSize, 9u);
  EXPECT_EQ(getFileNameFromPath(find("shared.txt")->m_strPackPath), "data.pack");
  EXPECT_NE(find("models.txt"), nullptr);
  // The count holds one entry per archive, the shadowed shared.txt included.
  EXPECT_EQ(g_poPackFile->getFileCount(), 3u);
  EXPECT_TRUE(takeMessages().empty());
  std::string log = vtest::readFile(m_oDir / "log.txt");
  const char* lines[] = {".pack files being sorted...", ".pack files is sorted in the following order: ",
                         "[PACK FILE] 1 : patch.pack", "[PACK FILE] 2 : models.pack", "[PACK FILE] 3 : data.pack"};
  size_t at = 0;
  for (const char* line : lines) {
    size_t p = log.find(line, at);
    ASSERT_NE(p, std::string::npos) << line << "\n" << log;
    at = p;
  }
}

TEST_F(Mount, DataFoldersAndArchivesUnderUnicodeNames) {
  std::vector<std::string> folders;
  for (const auto& n : vtest::kUnicodeNames) {
    const std::string d = folder(n.m_pszUtf8);
    const std::string entry = "models\\m" + std::to_string(folders.size()) + ".txt";
    write(d, std::string(n.m_pszUtf8) + ".pack", withFile(entry, "x"));
    folders.push_back(d);
  }
  // Stored as the data-folder dialog stores them: lower-cased A-Z only.
  for (const std::string& d : folders) g_oConfig.addValues("DATA_Paths", {d}, false);
  ASSERT_EQ(initVirtualFileSystem(), 1);
  EXPECT_TRUE(takeMessages().empty());
  ASSERT_EQ(g_poPackFile->m_vecPackFiles.size(), folders.size());
  const std::string log = vtest::readFile(m_oDir / "log.txt");
  for (size_t i = 0; i < folders.size(); ++i) {
    const vtest::unicode_name& n = vtest::kUnicodeNames[i];
    SCOPED_TRACE(n.m_pszUtf8);
    pack_file_node* po = find("models\\m" + std::to_string(i) + ".txt");
    ASSERT_NE(po, nullptr);
    EXPECT_EQ(getFileNameFromPath(po->m_strPackPath), std::string(n.m_pszUtf8) + ".pack");
    // The packed bytes are read back from the archive by its path.
    std::unique_ptr<u8[]> p(po->readData(false));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 'x');
    EXPECT_NE(log.find(std::string(" : ") + n.m_pszUtf8 + ".pack"), std::string::npos);
  }
}

TEST_F(Mount, FoldersSortTogetherByFileName) {
  std::string d1 = folder("one"), d2 = folder("two");
  write(d1, "b.pack", withFile("x.txt", "b"));
  write(d2, "a.pack", withFile("x.txt", "aa"));
  write(d2, "c.pack", withFile("x.txt", "ccc"));
  g_oConfig.addValues("data_paths", {d1, d2});
  ASSERT_EQ(initVirtualFileSystem(), 1);
  ASSERT_EQ(g_poPackFile->m_vecPackFiles.size(), 3u);
  // Archives from both folders sort into one list, c, b, a, so a.pack loads last and x.txt has the
  // 2 bytes of "aa".
  EXPECT_EQ(g_poPackFile->m_vecPackFiles[0]->m_strFileName, "c.pack");
  EXPECT_EQ(g_poPackFile->m_vecPackFiles[2]->m_strFileName, "a.pack");
  EXPECT_EQ(find("x.txt")->m_nSize, 2u);
}

TEST_F(Mount, FolderWithoutArchivesStopsTheMount) {
  std::string d1 = folder("good"), d2 = folder("none");
  write(d1, "a.pack", withFile("x.txt", "a"));
  // A folder named without its trailing separator is listed all the same.
  g_oConfig.addValues("data_paths", {d1, d2.substr(0, d2.size() - 1)});
  // One folder with no archive fails the whole mount: 0 is returned and nothing is mounted, the
  // good folder's archive included.
  EXPECT_EQ(initVirtualFileSystem(), 0);
  auto msgs = takeMessages();
  ASSERT_EQ(msgs.size(), 1u);
  // The message names the folder lower-cased and with its trailing backslash, though it was
  // configured without one.
  EXPECT_EQ(msgs[0].first, "Function: findValidPakFiles() : File Not Found.Content:\r\n '" + toLower(d2) +
                               "' \r\nPossibly invalid data folder set.");
  EXPECT_EQ(msgs[0].second, "Error!");
  EXPECT_EQ(find("x.txt"), nullptr);
  // The message is shown, not logged.
  EXPECT_EQ(vtest::readFile(m_oDir / "log.txt").find("File Not Found"), std::string::npos);
}

TEST_F(Mount, NoDataFoldersMountsNothingQuietly) {
  // With no data folders the mount returns 0 without a message and leaves a pack_file with no
  // files.
  EXPECT_EQ(initVirtualFileSystem(), 0);
  EXPECT_TRUE(takeMessages().empty());
  EXPECT_EQ(g_poPackFile->getFileCount(), 0u);
}

// Damaged archives are left out without a message, each named in the log;
// the others mount.
TEST_F(Mount, DamagedArchivesAreSkippedWithoutAMessage) {
  // Besides good.pack the folder gets four damaged archives: one with an unrecognised magic, a
  // 2-byte file, one whose entry path is 1100 characters long, and one claiming 1000000 entries.
  std::string d = folder("mixed");
  write(d, "good.pack", withFile("good.txt", "fine"));
  archive unknown = withFile("u.txt", "u");
  unknown.magic = "PFH1";
  write(d, "unknown.pack", unknown);
  vtest::writeFile(d + "tiny.pack", std::string("PF"));
  archive longPath = withFile(std::string(1100, 'l'), "x");
  write(d, "long.pack", longPath);
  archive counts = withFile("c.txt", "c");
  counts.entryCountOverride = 1000000;
  write(d, "counts.pack", counts);
  g_oConfig.addValues("data_paths", {d});
  ASSERT_EQ(initVirtualFileSystem(), 1);
  EXPECT_NE(find("good.txt"), nullptr);
  EXPECT_EQ(g_poPackFile->getFileCount(), 1u);
  EXPECT_TRUE(takeMessages().empty());
  EXPECT_EQ(g_poPackFile->m_vecSkipped.size(), 4u);
  // Each log line names the archive and the method that left it out.
  const std::string log = vtest::readFile(m_oDir / "log.txt");
  for (const char* name : {"unknown.pack", "tiny.pack", "long.pack", "counts.pack"})
    EXPECT_NE(log.find(toLower(d) + name + "' skipped"), std::string::npos) << name << "\n" << log;
  EXPECT_EQ(log.find("good.pack' skipped"), std::string::npos);
  // long.pack is left out while loadPackFile reads its entries, and unknown.pack earlier, when
  // findValidPakFiles checks the format.
  EXPECT_NE(log.find("pack_file::loadPackFile(): '" + toLower(d) + "long.pack' skipped"), std::string::npos) << log;
  EXPECT_NE(log.find("pack_file::findValidPakFiles(): '" + toLower(d) + "unknown.pack' skipped: Unknown .PACK file format"),
            std::string::npos)
      << log;
}

// An archive that cannot be opened when its index is to be read (listed,
// then removed) is passed over without a word: false, no log line, the
// last-error text as it was; what is mounted stays.
TEST_F(Mount, ArchiveThatCannotBeOpenedIsPassedOverQuietly) {
  std::string d = folder("data");
  write(d, "data.pack", withFile("a.txt", "a"));
  g_oConfig.addValues("data_paths", {d});
  ASSERT_EQ(initVirtualFileSystem(), 1);
  setLastError("earlier text", false);
  EXPECT_FALSE(g_poPackFile->loadPackFile(d + "gone.pack"));
  EXPECT_EQ(getLastError(), "earlier text");
  EXPECT_EQ(vtest::readFile(m_oDir / "log.txt").find("gone.pack"), std::string::npos);
  EXPECT_NE(find("a.txt"), nullptr);
  EXPECT_TRUE(takeMessages().empty());
}

TEST_F(Mount, RereadFreesAndMountsAnew) {
  std::string d = folder("data");
  write(d, "data.pack", withFile("a\\b.txt", "one"));
  g_oConfig.addValues("data_paths", {d});
  ASSERT_EQ(initVirtualFileSystem(), 1);
  ASSERT_NE(find("a/b.txt"), nullptr);
  // Mounting the same set again lists its archive again after the first
  // listing and loads both: the entry is read twice more, one path is filed.
  ASSERT_EQ(initVirtualFileSystem(), 1);
  // A second mount without a free appends the archive again, giving two list entries and a file
  // count of 1 + 2 = 3, while the path tree indexes the one path once.
  EXPECT_EQ(g_poPackFile->m_vecPackFiles.size(), 2u);
  EXPECT_EQ(g_poPackFile->getFileCount(), 3u);
  EXPECT_EQ(pack_file::sm_poPathTree->getIndexedCount(), 1u);
  EXPECT_EQ(find("a/b.txt")->m_nSize, 3u);

  freeVirtualFileSystem();
  EXPECT_EQ(g_poPackFile, nullptr);
  EXPECT_EQ(find("a/b.txt"), nullptr);
  write(d, "data.pack", withFile("a\\b.txt", "two!"));
  // The free left g_poPackFile null, so a new one is made before mounting again.
  g_poPackFile = new pack_file;
  ASSERT_EQ(initVirtualFileSystem(), 1);
  ASSERT_NE(find("a/b.txt"), nullptr);
  // The rewritten "two!" gives size 4, so the archive was read afresh.
  EXPECT_EQ(find("a/b.txt")->m_nSize, 4u);
}
