// UTF-8 paths and texts at the Win32 calls: every name of the table must
// reach the disk and the windows as its own UTF-16 characters, and come back
// as the same UTF-8 bytes.
#include <gtest/gtest.h>
#include <thread>
#include "foundation/helpers.h"
#include "foundation/wide_path.h"
#include "tests/support/test_util.h"
#include "tests/support/unicode_names.h"

using vtest::kUnicodeNames;

TEST(WidePath, ConversionsRoundTripEveryName) {
  for (const auto& n : kUnicodeNames) {
    EXPECT_EQ(utf8ToWide(n.m_pszUtf8), n.m_pszWide) << n.m_pszUtf8;
    EXPECT_EQ(wideToUtf8(n.m_pszWide), n.m_pszUtf8);
  }
  // Beyond the first plane a character takes two UTF-16 units.
  EXPECT_EQ(utf8ToWide("\xF0\x9F\x8E\x89").size(), 2u);
}

TEST(WidePath, TextThatIsNotUtf8IsReadInTheCodePage) {
  // A path an older version kept in the machine's code page still names its
  // file: "\xE9t\xE9" is not UTF-8.
  const char* legacy = "c:\\\xE9t\xE9\\";
  wchar_t expected[16] = {};
  MultiByteToWideChar(CP_ACP, 0, legacy, -1, expected, 16);
  EXPECT_EQ(utf8ToWide(legacy), expected);
}

TEST(WidePath, FilesAndFoldersUnderEveryName) {
  vtest::temp_dir dir;
  for (const auto& n : kUnicodeNames) {
    SCOPED_TRACE(n.m_pszUtf8);
    const std::string folder = dir / n.m_pszUtf8;
    const std::wstring wideFolder = vtest::widen(dir.path) + n.m_pszWide;
    ASSERT_TRUE(createFolder(folder));
    // The folder carries its real name on disk, not a code-page copy of it.
    EXPECT_NE(GetFileAttributesW(wideFolder.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(isFolder(folder));
    EXPECT_TRUE(createFolder(folder)) << "a folder already there counts as made";

    const std::string file = folder + "\\" + n.m_pszUtf8 + ".bin";
    std::ofstream out;
    ASSERT_TRUE(openFileStream(out, file));
    out << "12345";
    out.close();
    EXPECT_NE(GetFileAttributesW((wideFolder + L"\\" + n.m_pszWide + L".bin").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(pathExists(file));
    EXPECT_FALSE(isFolder(file));
    u64 nSize = 0;
    EXPECT_TRUE(getDiskFileSize(file, nSize));
    EXPECT_EQ(nSize, 5u);
    std::ifstream in;
    ASSERT_TRUE(openFileStream(in, file));
    std::string back;
    in >> back;
    EXPECT_EQ(back, "12345");
    in.close();

    std::vector<found_file> found;
    ASSERT_TRUE(findFiles(folder + "\\*.bin", found));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].m_strName, std::string(n.m_pszUtf8) + ".bin");
    EXPECT_EQ(found[0].m_nSize, 5u);
    EXPECT_FALSE(findFiles(folder + "\\*.none", found));

    // Replacing and writing whole files keep the names too.
    const std::string other = folder + "\\" + n.m_pszUtf8 + " 2.bin";
    EXPECT_TRUE(writeFileReplacing(other, "new", 3));
    EXPECT_EQ(vtest::readFile(other), "new");
    EXPECT_TRUE(replaceFile(other, file));
    EXPECT_EQ(vtest::readFile(file), "new");
    EXPECT_FALSE(pathExists(other));
    EXPECT_TRUE(deleteDiskFile(file));
    EXPECT_FALSE(pathExists(file));
  }
  // Nothing is made or found under an empty name.
  std::ifstream none;
  EXPECT_FALSE(openFileStream(none, ""));
  EXPECT_FALSE(createFolder(""));
  EXPECT_EQ(getPathAttributes(""), INVALID_FILE_ATTRIBUTES);
}

// A reader holding the target for a moment (a viewer, a scanner) delays the
// replace instead of failing the save; a read-only target is refused.
TEST(WidePath, ReplacingWaitsForABriefReaderAndRefusesReadOnly) {
  vtest::temp_dir dir;
  const std::string target = dir / "model.bin";
  ASSERT_TRUE(writeFileReplacing(target, "old", 3));
  HANDLE hReader = CreateFileW(utf8ToWide(target).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(hReader, INVALID_HANDLE_VALUE);
  std::thread release([hReader] {
    Sleep(400);
    CloseHandle(hReader);
  });
  EXPECT_TRUE(writeFileReplacing(target, "new", 3));
  release.join();
  EXPECT_EQ(vtest::readFile(target), "new");
  EXPECT_FALSE(pathExists(target + ".vdtmp"));

  // Read-only: the save fails, the file keeps what it held and stays
  // read-only, and no temporary file is left beside it.
  ASSERT_TRUE(SetFileAttributesW(utf8ToWide(target).c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(writeFileReplacing(target, "newer", 5));
  EXPECT_EQ(vtest::readFile(target), "new");
  EXPECT_NE(getPathAttributes(target) & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_FALSE(pathExists(target + ".vdtmp"));
  SetFileAttributesW(utf8ToWide(target).c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(WidePath, ModulePathIsTheWholeName) {
  wchar_t buf[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, buf, MAX_PATH);
  EXPECT_EQ(getModulePath(), vtest::utf8(buf));
  EXPECT_EQ(getExePath(), getModulePath());
}

TEST(WidePath, WindowTextsKeepEveryCharacter) {
  // A window made the way the system's dialogs make theirs, and an edit box
  // made the way the program makes its own.
  HWND hStatic = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 100, 20, nullptr, nullptr, nullptr, nullptr);
  HWND hEdit = CreateWindowExW(0, L"EDIT", L"", WS_POPUP, 0, 0, 100, 20, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(hStatic && hEdit);
  for (HWND h : {hStatic, hEdit})
    for (const auto& n : kUnicodeNames) {
      ASSERT_TRUE(setWindowTextUtf8(h, n.m_pszUtf8));
      wchar_t buf[128] = {};
      GetWindowTextW(h, buf, 128);
      EXPECT_EQ(std::wstring(buf), n.m_pszWide);
      EXPECT_EQ(getWindowTextUtf8(h), n.m_pszUtf8);
    }
  EXPECT_TRUE(setWindowTextUtf8(hEdit, ""));
  EXPECT_EQ(getWindowTextUtf8(hEdit), "");
  EXPECT_FALSE(setWindowTextUtf8(nullptr, "x"));
  EXPECT_EQ(getWindowTextUtf8(nullptr), "");
  DestroyWindow(hStatic);
  DestroyWindow(hEdit);
}
