/*
 * Tests config_file's parsing, saving and value operations on files written into temporary
 * folders. Values and their types live in static maps shared by every config_file object, so one
 * object reads what another added or saved. Keys and values come back lower-cased, and save writes
 * keys in sorted order through a temporary file beside the target. The last tests cover concurrent
 * use and folder names outside ASCII.
 */
#include <gtest/gtest.h>
#include <thread>
#include <vector>
#include "foundation/config_file.h"
#include "foundation/helpers.h"
#include "foundation/wide_path.h"
#include "tests/support/test_util.h"
#include "tests/support/unicode_names.h"

using strings = std::vector<std::string>;

namespace {
// Loads `text` as a config file and returns the store's object.
config_file& loadText(vtest::temp_dir& dir, const std::string& text) {
  // Static so the returned reference stays valid; the store is shared anyway, so one object serves
  // every call.
  static config_file s_oConfig;
  vtest::writeFile(dir / "config.cfg", text);
  EXPECT_EQ(s_oConfig.load(dir / "config.cfg"), 1);
  return s_oConfig;
}
}  // namespace

TEST(ConfigFile, ParsesStatements) {
  struct row { const char* text; const char* key; strings values; };
  // Each row pairs a statement with the values load yields. A missing or repeated '=' is skipped,
  // an empty value becomes one empty string, an unterminated quote takes the rest of the file, and
  // a carriage return before a quote is ignored.
  const row rows[] = {
      {"Data_Paths = \"C:\\Games\\Data\\\";", "data_paths", {"c:\\games\\data\\"}},
      {"k = x, \"y z\", w;", "k", {"x", "y z", "w"}},
      {"k =;", "k", {""}},
      {"k = a;\r\nk = b;\r\n", "k", {"a", "b"}},
      {"k \"a\";", "k", {"a"}},
      {"k == = \"a\"\r\n, \"b\";", "k", {"a", "b"}},
      {"k = \"unterminated value", "k", {"unterminated value"}},
      {"k = \r\"p1\", \r\"p2\";\r\n\r\n", "k", {"p1", "p2"}},
      // Read as text: a Ctrl+Z byte ends the file, here inside a value.
      {"k = \"a\x1A" "b\";\r\nk = c;", "k", {"a"}},
  };
  for (const auto& r : rows) {
    vtest::temp_dir dir;
    config_file& c = loadText(dir, r.text);
    EXPECT_EQ(c.getValues(r.key), r.values) << r.text;
  }
}

TEST(ConfigFile, StatementWithoutKeyStopsParse) {
  vtest::temp_dir dir;
  // The second statement has no key, so parsing stops there: a keeps its value and b is never
  // read.
  config_file& c = loadText(dir, "a = \"1\";\r\n= \"2\";\r\nb = \"3\";");
  EXPECT_EQ(c.getValues("a"), strings{"1"});
  EXPECT_TRUE(c.getValues("b").empty());
  EXPECT_EQ(c.getErrorText(), "Id has length = 0");
}

TEST(ConfigFile, MissingFileLeavesEmptyStoreAndSavesThere) {
  vtest::temp_dir dir;
  config_file c;
  c.addValues("x", {"1"});
  // load on a missing file returns 0 and empties the store, dropping x. It still keeps the path,
  // so the save below without a path writes there.
  EXPECT_EQ(c.load(dir / "config.cfg"), 0);
  EXPECT_TRUE(config_file::sm_oValues.empty());
  c.addValues("FIRST_TIME", {"NO"});
  EXPECT_EQ(c.save(), 1);
  // Each value gets a carriage return before its quote, and each statement ends with a semicolon
  // and a blank line.
  EXPECT_EQ(vtest::readFile(dir / "config.cfg"), "first_time = \r\"no\";\r\n\r\n");
}

TEST(ConfigFile, SaveWritesExactBytesInKeyOrder) {
  vtest::temp_dir dir;
  config_file c;
  c.load(dir / "none.cfg");
  c.addValues("b", {"2"});
  c.addValues("a", {"x", "y"});
  config_file::sm_oValues["e"];  // a key without values
  ASSERT_EQ(c.save(dir / "out.cfg"), 1);
  // Keys come out sorted, and a key without values writes nothing between '=' and ';'.
  EXPECT_EQ(vtest::readFile(dir / "out.cfg"),
            "a = \r\"x\", \r\"y\";\r\n\r\n"
            "b = \r\"2\";\r\n\r\n"
            "e = ;\r\n\r\n");
  // What save writes, load reads back unchanged.
  config_file d;
  ASSERT_EQ(d.load(dir / "out.cfg"), 1);
  EXPECT_EQ(d.getValues("a"), (strings{"x", "y"}));
  EXPECT_EQ(d.getValues("b"), strings{"2"});
}

TEST(ConfigFile, FailedSaveKeepsOldFile) {
  vtest::temp_dir dir;
  const std::string path = dir / "config.cfg";
  vtest::writeFile(path, "k = \r\"old\";\r\n\r\n");
  config_file c;
  ASSERT_EQ(c.load(path), 1);
  c.addValues("k", {"new"});
  // The temporary file cannot be created: a folder stands in its place.
  ASSERT_TRUE(CreateDirectoryA((path + ".vdtmp").c_str(), nullptr));
  // Save writes path + ".vdtmp" first; when that fails it returns 0 and leaves the old file as it
  // was.
  EXPECT_EQ(c.save(), 0);
  EXPECT_EQ(vtest::readFile(path), "k = \r\"old\";\r\n\r\n");
  RemoveDirectoryA((path + ".vdtmp").c_str());
  EXPECT_EQ(c.save(), 1);
  EXPECT_EQ(vtest::readFile(path), "k = \r\"old\", \r\"new\";\r\n\r\n");
  EXPECT_EQ(c.save(dir / "no_such_folder\\config.cfg"), 0);
}

TEST(ConfigFile, ValueOperations) {
  vtest::temp_dir dir;
  config_file c;
  c.load(dir / "none.cfg");
  EXPECT_FALSE(c.addValues("k", {}));
  // With true each value goes to the front, so X then Y ends as y, x; both the key and the values
  // are lower-cased.
  EXPECT_TRUE(c.addValues("K", {"X", "Y"}, true));
  EXPECT_EQ(c.getValues("k"), (strings{"y", "x"}));
  c.addValues("k", {"X"});  // compared before lower-casing: a second x
  EXPECT_EQ(c.getValues("k"), (strings{"y", "x", "x"}));
  c.addValues("k", {"x"});  // already there
  EXPECT_EQ(c.getValues("k").size(), 3u);
  EXPECT_EQ(config_file::sm_oTypes["k"], (std::vector<int>{4, 4, 4}));

  // hasValue lower-cases the key and, as the count below shows, does not create a missing key;
  // containsValue matches the key exactly.
  EXPECT_TRUE(c.hasValue("K", "x"));
  EXPECT_FALSE(c.hasValue("ABSENT", "x"));
  EXPECT_EQ(config_file::sm_oValues.count("absent"), 0u);
  EXPECT_FALSE(c.containsValue("K", "x"));  // exact key
  EXPECT_TRUE(c.containsValue("k", "x"));

  c.addValues("r", {"a", "b"});
  c.addValues("r", {"A"});
  // The key holds a, b, a: removing a takes both copies and returns true, while an upper-case key
  // finds nothing and returns false.
  EXPECT_TRUE(c.removeValues("r", {"a"}));
  EXPECT_EQ(c.getValues("r"), strings{"b"});
  EXPECT_FALSE(c.removeValues("R", {"b"}));

  // removeKey lower-cases its key and drops the types along with the values.
  c.removeKey("K");
  EXPECT_TRUE(c.getValues("k").empty());
  EXPECT_EQ(config_file::sm_oTypes.count("k"), 0u);
}

TEST(ConfigFile, ConcurrentUseFromThreads) {
  vtest::temp_dir dir;
  config_file c;
  c.load(dir / "config.cfg");
  std::vector<std::thread> threads;
  // Four threads each add 200 distinct values while reading and saving, so the store must end with
  // 800 and the file saved last must hold all of them.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &c] {
      for (int i = 0; i < 200; ++i) {
        c.addValues("no_anim", {"pack_" + std::to_string(t) + "_" + std::to_string(i)});
        c.hasValue("no_anim", "pack_0_0");
        c.getValues("no_anim");
        if (i % 50 == 0) c.save();
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(c.getValues("no_anim").size(), 800u);
  ASSERT_EQ(c.save(), 1);
  config_file d;
  ASSERT_EQ(d.load(dir / "config.cfg"), 1);
  EXPECT_EQ(d.getValues("no_anim").size(), 800u);
}

TEST(ConfigFile, KeepsUnicodePathsWhole) {
  vtest::temp_dir dir;
  for (const auto& n : vtest::kUnicodeNames) {
    SCOPED_TRACE(n.m_pszUtf8);
    const std::string folder = dir / n.m_pszUtf8;
    ASSERT_TRUE(vtest::makeDir(folder));
    const std::string path = folder + "\\config.cfg";
    config_file c;
    EXPECT_EQ(c.load(path), 0);
    const std::string value = std::string("C:\\Games\\") + n.m_pszUtf8 + "\\";
    c.addValues("DATA_PATHS", {value});
    ASSERT_EQ(c.save(), 1);
    ASSERT_EQ(c.load(path), 1);
    // Only A-Z are lower-cased: every byte of the UTF-8 name stays.
    EXPECT_EQ(c.getValues("data_paths"), strings{toLower(value)});
  }
  // Upper-case letters outside ASCII keep their case and bytes.
  config_file& c = loadText(dir, "k = \"C:\\\xC3\x84\xC3\x96 \xE6\xB5\x8B\";");
  EXPECT_EQ(c.getValues("k"), strings{"c:\\\xC3\x84\xC3\x96 \xE6\xB5\x8B"});
}

TEST(ConfigFile, AFolderStoredInTheCodePageStillOpens) {
  // An older version stored data folders in the machine's code page.
  vtest::temp_dir dir;
  const char* legacy = "\xE9t\xE9";
  wchar_t wide[8] = {};
  MultiByteToWideChar(CP_ACP, 0, legacy, -1, wide, 8);
  // The folder is created from the wide form of those code-page bytes, while the config file holds
  // the raw bytes.
  ASSERT_TRUE(CreateDirectoryW((vtest::widen(dir.path) + wide).c_str(), nullptr));
  config_file& c = loadText(dir, "data_paths = \"" + dir.path + legacy + "\\\";");
  ASSERT_EQ(c.getValues("data_paths").size(), 1u);
  EXPECT_TRUE(isFolder(c.getValues("data_paths")[0]));
}
