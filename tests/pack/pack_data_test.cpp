#include <gtest/gtest.h>
#include <algorithm>
#include <memory>
#include "foundation/config_file.h"
#include "foundation/helpers.h"
#include "foundation/log_file.h"
#include "formats/rmv2_file.h"
#include "pack/pack_cache.h"
#include "pack/pack_data.h"
#include "pack/pack_file.h"
#include "tests/pack/pack_env.h"
#include "tests/support/unicode_names.h"

using namespace packtest;

namespace {
// A node for the bytes "0123456789" at offset 3 of an archive file.
pack_file_node nodeIn(const vtest::temp_dir& dir, const std::string& fileName, u32 offset = 3, u32 size = 4) {
  vtest::writeFile(dir / "src.pack", std::string("0123456789"));
  pack_file_node n;
  n.m_strPackPath = dir / "src.pack";
  n.m_strFileName = fileName;
  n.m_nOffset = offset;
  n.m_nSize = size;
  return n;
}

// Every file under dir (names relative to it), to prove nothing else was written.
void listFiles(const std::string& dir, const std::string& rel, std::vector<std::string>& out) {
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((dir + rel + "*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return;
  do {
    std::string n = fd.cFileName;
    if (n == "." || n == "..") continue;
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) listFiles(dir, rel + n + "\\", out);
    else out.push_back(rel + n);
  } while (FindNextFileA(h, &fd));
  FindClose(h);
}
}  // namespace

TEST(ReadData, KeepAndHandOver) {
  vtest::temp_dir dir("rd");
  pack_file_node n = nodeIn(dir, "a.bin");
  u8* p1 = n.readData(true);
  ASSERT_NE(p1, nullptr);
  EXPECT_EQ(n.m_pData, p1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(p1), 4), "3456");
  u8* p2 = n.readData(true);
  EXPECT_EQ(n.m_pData, p2);  // the second buffer replaces the first
  std::unique_ptr<u8[]> p3(n.readData(false));
  ASSERT_NE(p3, nullptr);
  EXPECT_NE(p3.get(), n.m_pData);
  n.m_nSize = 0;
  std::unique_ptr<u8[]> pEmpty(n.readData(false));
  EXPECT_NE(pEmpty, nullptr);
}

TEST(ReadData, ShortOrMissingArchiveGivesNothing) {
  vtest::temp_dir dir("rd");
  pack_file_node n = nodeIn(dir, "a.bin", 8, 4);  // two bytes past the end
  EXPECT_EQ(n.readData(false), nullptr);
  EXPECT_NE(getLastError().find("shorter than the packed file"), std::string::npos) << getLastError();
  EXPECT_EQ(n.readData(true), nullptr);
  EXPECT_EQ(n.m_pData, nullptr);
  n.m_strPackPath = dir / "missing.pack";
  n.m_nOffset = 0;
  EXPECT_EQ(n.readData(false), nullptr);
  n.m_strPackPath = dir / "src.pack";
  n.m_nOffset = 0xFFFFFFF0;
  n.m_nSize = 0x20;
  EXPECT_EQ(n.readData(false), nullptr);
}

TEST(Extract, WithAndWithoutTrailingSeparator) {
  vtest::temp_dir dir("ex");
  pack_file_node n = nodeIn(dir, "tex.dds");
  std::string out = dir / "out";
  CreateDirectoryA(out.c_str(), nullptr);
  EXPECT_EQ(n.extractToFolder(out), 1);
  EXPECT_EQ(vtest::readFile(out + "\\tex.dds"), "3456");
  n.m_nOffset = 5;
  EXPECT_EQ(n.extractToFolder(out + "\\"), 1);
  EXPECT_EQ(vtest::readFile(out + "\\tex.dds"), "5678");
}

TEST(Extract, FromAndIntoUnicodeFolders) {
  vtest::temp_dir dir("ex");
  for (const auto& n : vtest::kUnicodeNames) {
    SCOPED_TRACE(n.m_pszUtf8);
    const std::string folder = dir / n.m_pszUtf8;
    ASSERT_TRUE(vtest::makeDir(folder));
    // The archive itself lies in the folder too.
    pack_file_node node;
    node.m_strPackPath = folder + "\\" + n.m_pszUtf8 + ".pack";
    vtest::writeFile(node.m_strPackPath, std::string("0123456789"));
    node.m_strFileName = std::string(n.m_pszUtf8) + ".dds";
    node.m_nOffset = 3;
    node.m_nSize = 4;
    EXPECT_EQ(node.extractToFolder(folder), 1) << getLastError();
    EXPECT_EQ(vtest::readFile(folder + "\\" + n.m_pszUtf8 + ".dds"), "3456");
  }
}

// Names from a hostile archive: nothing is written anywhere.
TEST(Extract, UnsafeNamesWriteNothing) {
  vtest::temp_dir dir("ex");
  std::string out = dir / "out";
  CreateDirectoryA(out.c_str(), nullptr);
  const char* names[] = {"",        ".",         "..",       "..\\up.dds", "../up.dds", "c:up.dds",  "c:\\x.dds",
                         "a:b",     "tab\tname", "bell\x07", "trail.",    "trail ",    "CON",       "con.dds",
                         "NUL",     "Aux.txt",   "prn",      "COM1",      "lpt9.log",  "com1 .txt", "a*b",
                         "q?.dds",  "p|ipe",     "<x>",      "\"q\"",      "COM\xB9",  "lpt\xB2.dds", "com\xC2\xB3.txt",
                         "conout$", "CONIN$.txt"};
  for (const char* name : names) {
    pack_file_node n = nodeIn(dir, name);
    EXPECT_FALSE(isSafeFileName(name)) << name;
    EXPECT_EQ(n.extractToFolder(out), 0) << name;
  }
  std::vector<std::string> files;
  listFiles(dir.path, "", files);
  EXPECT_EQ(files, std::vector<std::string>{"src.pack"});
  for (const char* ok : {"a.dds", "com10.txt", "console.dds", ".hidden", "a b.dds", "x..y", "com\xB9x.dds", "lpt.txt"})
    EXPECT_TRUE(isSafeFileName(ok)) << ok;
}

TEST(Extract, FailuresLeaveNoFileAndReportFailure) {
  vtest::temp_dir dir("ex");
  std::string out = dir / "out";
  CreateDirectoryA(out.c_str(), nullptr);
  pack_file_node shortNode = nodeIn(dir, "short.dds", 8, 4);
  EXPECT_EQ(shortNode.extractToFolder(out), 0);
  EXPECT_FALSE(vtest::fileExists(out + "\\short.dds"));
  pack_file_node missing = nodeIn(dir, "missing.dds");
  missing.m_strPackPath = dir / "nothing.pack";
  EXPECT_EQ(missing.extractToFolder(out), 0);
  EXPECT_FALSE(vtest::fileExists(out + "\\missing.dds"));
  pack_file_node n = nodeIn(dir, "a.dds");
  EXPECT_EQ(n.extractToFolder(dir / "no\\such\\folder"), 0);
}

// An empty folder is followed by "\" and the file name: the root of the
// current drive.
TEST(Extract, EmptyFolderWritesIntoTheRootOfTheCurrentDrive) {
  vtest::temp_dir dir("ex");
  const std::string name = "vd_root_" + std::to_string(GetCurrentProcessId()) + ".dds";
  pack_file_node n = nodeIn(dir, name);
  const std::string root = dir.path.substr(0, 3);  // "C:\"
  wchar_t before[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, before);
  ASSERT_TRUE(SetCurrentDirectoryA(dir.path.c_str()));
  const int written = n.extractToFolder("");
  SetCurrentDirectoryW(before);
  EXPECT_EQ(written, 1) << getLastError();
  EXPECT_EQ(vtest::readFile(root + name), "3456");
  DeleteFileA((root + name).c_str());
}

TEST(Extract, FailedWriteKeepsTheFileAlreadyThere) {
  vtest::temp_dir dir("ex");
  std::string out = dir / "out";
  CreateDirectoryA(out.c_str(), nullptr);
  vtest::writeFile(out + "\\tex.dds", std::string("user's own file"));
  // The new bytes cannot be written beside the target: a folder is in the way.
  ASSERT_TRUE(CreateDirectoryA((out + "\\tex.dds.vdtmp").c_str(), nullptr));
  pack_file_node n = nodeIn(dir, "tex.dds");
  EXPECT_EQ(n.extractToFolder(out), 0);
  EXPECT_EQ(vtest::readFile(out + "\\tex.dds"), "user's own file");
  RemoveDirectoryA((out + "\\tex.dds.vdtmp").c_str());
  EXPECT_EQ(n.extractToFolder(out), 1);
  EXPECT_EQ(vtest::readFile(out + "\\tex.dds"), "3456");
  std::vector<std::string> files;
  listFiles(out + "\\", "", files);
  EXPECT_EQ(files, std::vector<std::string>{"tex.dds"});
}

TEST(CacheFiles, NameAndLayout) {
  EXPECT_EQ(makeCacheName("c:\\games\\data\\"), "c__games_data_");
  EXPECT_EQ(makeCacheName("a/b:c"), "a_b_c");
  // Each helper's per-thread result is its own: the cache name and a model
  // text taken in one expression both hold.
  char16_t field[16] = u"old";
  fixed_string texture(field, 16);
  const std::string& name = makeCacheName("c:\\games\\data\\");
  const std::string& text = texture.setFromUtf16(u"caf\u00E9.dds");
  EXPECT_EQ(name + " " + text, "c__games_data_ caf\xC3\xA9.dds");

  vtest::temp_dir dir("cf");
  std::string cfg = dir / "config.cfg";
  g_oConfig.load(cfg);
  pack_file_node hit;
  hit.m_strFileName = "a.dds";
  hit.m_strPackPath = "c:\\g\\data\\x.pack";
  hit.m_strInternalPath = "t\\a.dds";
  hit.m_strExtension = "dds";
  hit.m_nSize = 5;
  hit.m_nOffset = 77;
  std::vector<pack_file_node*> hits{&hit};
  pack_cache oCache;
  EXPECT_EQ(pack_cache::getCacheFilePath(hits, "d:\\tool\\"), "d:\\tool\\ddsc__g_data_.cache");
  // The writer answers false, also when it wrote the file.
  EXPECT_FALSE(oCache.writeCacheFile(hits, dir.path));
  const std::string path = dir / "ddsc__g_data_.cache";
  auto str = [](const std::string& s) {
    std::string o;
    putU32(o, static_cast<u32>(s.size() + 1));
    return o + s + std::string(1, '\0');
  };
  std::string expected = str("dds");
  putU32(expected, 1);
  expected += str("a.dds") + str("c:\\g\\data\\x.pack") + str("t\\a.dds") + str("dds");
  putU32(expected, 5);
  putU32(expected, 77);
  putU32(expected, 0);
  expected += str("") + str("");
  EXPECT_EQ(vtest::readFile(path), expected);
  // "a.dds" is the u32 6, the bytes and a NUL.
  EXPECT_EQ(str("a.dds"), std::string("\x06\0\0\0a.dds\0", 10));
  EXPECT_TRUE(g_oConfig.hasValue("dds_cache", toLower(path)));

  // The path is recorded before the file is written: a folder that cannot
  // take the file still gets its key.
  const std::string missing = dir / "no_such_folder";
  EXPECT_FALSE(oCache.writeCacheFile(hits, missing));
  EXPECT_FALSE(vtest::fileExists(missing + "\\ddsc__g_data_.cache"));
  EXPECT_TRUE(g_oConfig.hasValue("dds_cache", toLower(missing + "\\ddsc__g_data_.cache")));

  std::vector<pack_file_node*> none;
  EXPECT_FALSE(oCache.writeCacheFile(none, dir.path));
  // An extension from an archive that would leave the folder writes nothing.
  hit.m_strExtension = "x\\..\\..\\evil";
  EXPECT_FALSE(oCache.writeCacheFile(hits, dir.path));
  std::vector<std::string> files;
  listFiles(dir.path, "", files);
  for (const auto& f : files) EXPECT_EQ(f.find("evil"), std::string::npos) << f;
  g_oConfig.removeKey("dds_cache");
  g_oConfig.load("");
}

// The extension names a configuration key as well as the file: one that the
// store could not read back as a key would plant other keys in "config.cfg".
TEST(CacheFiles, ExtensionThatCannotBeAKeyWritesNothing) {
  vtest::temp_dir dir("cf");
  const std::string cfg = dir / "config.cfg";
  g_oConfig.load(cfg);
  pack_file_node hit;
  hit.m_strFileName = "a.x";
  hit.m_strPackPath = "c:\\g\\data\\x.pack";
  hit.m_strInternalPath = "t\\a.x";
  std::vector<pack_file_node*> hits{&hit};
  pack_cache oCache;
  for (const char* ext : {"x;first_time;y", "a b", "k=v", "a,b", "\xE9t\xE9"}) {
    hit.m_strExtension = ext;
    EXPECT_EQ(pack_cache::getCacheFilePath(hits, dir.path), "") << ext;
    EXPECT_FALSE(oCache.writeCacheFile(hits, dir.path)) << ext;
  }
  g_oConfig.save();
  g_oConfig.load(cfg);
  EXPECT_TRUE(g_oConfig.getValues("first_time").empty());
  std::vector<std::string> files;
  listFiles(dir.path, "", files);
  for (const auto& f : files) EXPECT_EQ(f.find(".cache"), std::string::npos) << f;
  // Letters, digits and "_" are what real extensions are made of.
  hit.m_strExtension = "Rigid_Model_V2";
  EXPECT_FALSE(oCache.writeCacheFile(hits, dir.path));
  EXPECT_EQ(g_oConfig.getValues("rigid_model_v2_cache").size(), 1u);
  EXPECT_TRUE(vtest::fileExists(dir / "Rigid_Model_V2c__g_data_.cache"));
  g_oConfig.load("");
}

// A name made of a safe extension and the archive's folder can still be a
// device: "nul._.cache" is NUL. Nothing is recorded or written.
TEST(CacheFiles, NameThatIsADeviceWritesNothing) {
  vtest::temp_dir dir("cf");
  g_oConfig.load(dir / "config.cfg");
  pack_file_node hit;
  hit.m_strFileName = "a.nul";
  hit.m_strPackPath = ".\\x.pack";
  hit.m_strInternalPath = "t\\a.nul";
  hit.m_strExtension = "nul";
  std::vector<pack_file_node*> hits{&hit};
  EXPECT_EQ(pack_cache::getCacheFilePath(hits, dir.path), "");
  pack_cache oCache;
  EXPECT_FALSE(oCache.writeCacheFile(hits, dir.path));
  EXPECT_TRUE(g_oConfig.getValues("nul_cache").empty());
  std::vector<std::string> files;
  listFiles(dir.path, "", files);
  EXPECT_TRUE(files.empty());
  g_oConfig.load("");
}

// Entries of a hostile archive, extracted as the texture panel does: only the
// last path segment is ever used, and unsafe ones write nothing.
TEST(Extract, HostileArchiveEntries) {
  vtest::temp_dir dir("ex");
  // Two levels down, so that a name climbing out of it would land in a
  // folder this test lists.
  const std::string out = dir / "a\\b\\out";
  CreateDirectoryA((dir / "a").c_str(), nullptr);
  CreateDirectoryA((dir / "a\\b").c_str(), nullptr);
  CreateDirectoryA(out.c_str(), nullptr);
  archive a;
  a.entries = {{"..\\..\\escape.dds", "1"}, {"tex\\..", "2"},        {"tex\\con", "3"},    {"tex\\c:evil.dds", "4"},
               {"tex/..", "5"},              {"tex\\", "6"},          {"tex\\good.dds", "7"}, {"tex\\NUL.dds", "8"},
               {"tex\\com\xB9.dds", "9"},     {"tex\\trail. ", "10"},   {"tex\\a\tb.dds", "11"}};
  pack_file oSet;
  ASSERT_TRUE(oSet.loadPackFile(writeArchive(dir, "hostile.pack", a)));
  int written = 0;
  for (u32 i = 0; i < oSet.getEntryCount(); ++i) written += extractToFolder(*oSet.getEntryNode(i), out);
  EXPECT_EQ(written, 2);
  std::vector<std::string> files;
  listFiles(dir.path, "", files);
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"a\\b\\out\\escape.dds", "a\\b\\out\\good.dds", "hostile.pack"}));
}
