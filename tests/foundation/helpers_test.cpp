/*
 * Checks the foundation helpers against exact expected outputs: splitting file paths and internal
 * archive paths, trimming extensions, case and UTF-8/UTF-16 conversion, the timer, starting the
 * shell, building a program command line, and replacing a file through a temporary one. The shell
 * tests start a real explorer window, find it by its title through a window enumeration, and then
 * terminate its process. Several tests call a helper from several threads and compare what each
 * thread reads back.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>
#include <atomic>
#include <thread>
#include <vector>
#include "foundation/helpers.h"
#include "tests/support/test_util.h"

TEST(Helpers, PathSplitting) {
  EXPECT_EQ(getPathDirectory("c:\\a\\b.txt"), "c:\\a\\");
  EXPECT_EQ(getPathDirectory("c:/a/b.txt"), "c:/a/");
  EXPECT_EQ(getPathDirectory("a\\b"), "a\\");
  EXPECT_EQ(getPathDirectory("file.txt"), "f");
  EXPECT_EQ(getPathDirectory(""), "");
  EXPECT_STREQ(getPathDirectoryCStr("c:/a/b.txt"), "c");
  EXPECT_STREQ(getPathDirectoryCStr("c:\\a\\b.txt"), "c:\\a\\");
  EXPECT_STREQ(getPathDirectoryCStr(""), "");

  EXPECT_EQ(getFileNameFromPath("c:\\a\\b.txt"), "b.txt");
  EXPECT_EQ(getFileNameFromPath("c:/a/b.txt"), "b.txt");
  EXPECT_EQ(getFileNameFromPath("b.txt"), "b.txt");
  EXPECT_EQ(getFileNameFromPath("c:\\a\\"), "");
  EXPECT_EQ(getFileNameFromPath("\\b.txt"), "\\b.txt");
  EXPECT_EQ(getFileNameFromPath(""), "");
}

TEST(Helpers, Extensions) {
  EXPECT_STREQ(getFileExtension("a.b.rigid_model_v2"), "rigid_model_v2");
  EXPECT_STREQ(getFileExtension(".cfg"), "");
  EXPECT_STREQ(getFileExtension("noext"), "");
  EXPECT_STREQ(getFileExtension(""), "");
  EXPECT_EQ(removeExtension("a.rigid_model_v2"), "a");
  EXPECT_EQ(stripExtension("a.rigid_model_v2"), "a");
  // removeExtension keeps a name that ends in a dot, while stripExtension drops that dot; the two
  // differ only in this case.
  EXPECT_EQ(removeExtension("name."), "name.");
  EXPECT_EQ(stripExtension("name."), "name");
  EXPECT_EQ(removeExtension(".x"), "");
  EXPECT_EQ(removeExtension("noext"), "noext");
}

TEST(Helpers, InternalPaths) {
  EXPECT_EQ(getFileNameFromInternalPath("textures/x/y.dds"), "y.dds");
  EXPECT_EQ(getFileNameFromInternalPath("y.dds"), "y.dds");
  EXPECT_EQ(getFileNameFromInternalPath(""), "");
  EXPECT_EQ(getFolderFromInternalPath("textures/x/y.dds"), "textures/x/");
  EXPECT_EQ(getFolderFromInternalPath("y.dds"), "");
  EXPECT_EQ(getFolderFromInternalPath(""), "");
  // The folder is one string for every thread.
  const std::string* here = &getFolderFromInternalPath("a/b");
  const std::string* there = nullptr;
  std::thread([&] { there = &getFolderFromInternalPath("c/d"); }).join();
  EXPECT_EQ(here, there);
  EXPECT_EQ(*here, "c/");
}

TEST(Helpers, InternalPathResultsHoldOnTheirOwnThread) {
  // Each thread keeps reading its own result while the others call too.
  std::atomic<int> nWrong{0};
  std::vector<std::thread> threads;
  // Each of four threads checks its returned reference 20 times per call, over 3000 calls. A
  // result overwritten by another thread's call would be counted in nWrong.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t, &nWrong] {
      const std::string folder = "models/thread_" + std::to_string(t) + "/";
      for (int i = 0; i < 3000; ++i) {
        const std::string& n = getFileNameFromInternalPath(folder + "y" + std::to_string(t) + ".dds");
        for (int k = 0; k < 20; ++k)
          if (n != "y" + std::to_string(t) + ".dds") ++nWrong;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(nWrong, 0);
}

TEST(Helpers, Strings) {
  EXPECT_EQ(toLower("AbC_09\xC4"), "abc_09\xC4");
  EXPECT_EQ(wideToUtf8(L"caf\u00e9"), "caf\xc3\xa9");
  EXPECT_EQ(utf8ToWide("caf\xc3\xa9"), L"caf\u00e9");
  EXPECT_EQ(wideToUtf8(L""), "");
  EXPECT_NE(getExePath().find("test_foundation.exe"), std::string::npos);
}

TEST(Helpers, TimeSecondsWithoutStoredFrequency) {
  // Zeroing the stored frequency makes getTimeSeconds obtain and store the frequency itself, which
  // the next check confirms.
  g_nTimerFrequency = 0;
  double a = getTimeSeconds();
  EXPECT_GT(g_nTimerFrequency, 0);
  Sleep(20);
  double b = getTimeSeconds();
  // The 20 ms sleep must measure above 10 ms, and the 5 s ceiling leaves room for a busy machine.
  EXPECT_GT(b - a, 0.01);
  EXPECT_LT(b - a, 5.0);
}

namespace {

// The visible shell window whose title is `title`, and its process.
struct shell_window {
  HWND hWnd = nullptr;
  DWORD nProcess = 0;
};
// Returns the first visible ExplorerWClass window whose title equals title exactly. When none
// matches, it returns a null handle and process 0.
shell_window findShellWindow(const std::string& title) {
  struct search {
    std::wstring title;
    shell_window found;
  } s{utf8ToWide(title), {}};
  EnumWindows(
      [](HWND h, LPARAM l) -> BOOL {
        auto* p = reinterpret_cast<search*>(l);
        wchar_t cls[64] = {}, text[512] = {};
        // Lengths one below the buffer sizes keep a terminating zero even when a long name or
        // title is cut short.
        GetClassNameW(h, cls, 63);
        GetWindowTextW(h, text, 511);
        if (!IsWindowVisible(h) || std::wstring(cls) != L"ExplorerWClass" || p->title != text) return TRUE;
        p->found.hWnd = h;
        GetWindowThreadProcessId(h, &p->found.nProcess);
        // FALSE ends the enumeration at the first match.
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&s));
  return s.found;
}

}  // namespace

TEST(Helpers, TheShellOpensAFolderNamedWithAComma) {
  // The shell ends an unquoted path at a comma: "...\left,right" given as
  // it stands opens "...\left". Quoted, the folder itself opens.
  vtest::temp_dir dir("shell");
  // The process id keeps the names of concurrent runs apart. The part before the comma is created
  // as a folder too, so a wrongly split path would open a real folder whose window the test can
  // see.
  const std::string name = "left,right " + std::to_string(GetCurrentProcessId());
  const std::string left = name.substr(0, name.find(','));
  ASSERT_TRUE(CreateDirectoryW(utf8ToWide(dir / name).c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(utf8ToWide(dir / left).c_str(), nullptr));
  ASSERT_TRUE(runWindowsProgram("explorer.exe", dir / name + "\\"));
  shell_window w;
  // Polls every 100 ms for up to 600 tries, about 60 s, until a window titled with the full name
  // appears.
  for (int i = 0; i < 600 && !w.hWnd; ++i) {
    Sleep(100);
    w = findShellWindow(name);
  }
  EXPECT_NE(w.hWnd, nullptr);
  EXPECT_EQ(findShellWindow(left).hWnd, nullptr);
  // The shell this test started ends with it.
  if (w.nProcess) {
    HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, w.nProcess);
    if (h) {
      TerminateProcess(h, 0);
      WaitForSingleObject(h, 10000);
      CloseHandle(h);
    }
  }
}

TEST(Helpers, TheShellReadsBackTheFolderItWasGiven) {
  // Parsed as Windows programs parse their command line: the program, then
  // the folder unchanged, a drive root included (its "\" must not escape a
  // closing quote).
  struct row {
    const char* folder;
    const char* read;
  } rows[] = {{"C:\\", "C:\\"},
              {"z:\\", "z:\\"},
              {"C:\\models\\", "C:\\models"},
              {"C:\\my models\\knight\\\\", "C:\\my models\\knight"},
              {"C:\\my models", "C:\\my models"},
              {"C:\\left,right\\", "C:\\left,right"},
              {"\\\\server\\share\\", "\\\\server\\share"}};
  for (const row& r : rows) {
    // Each line is parsed back with CommandLineToArgvW. A drive root must come back with its
    // backslash, while other folders lose their trailing ones.
    const std::string line = buildProgramCommandLine("C:\\windows\\explorer.exe", r.folder);
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(utf8ToWide(line).c_str(), &argc);
    ASSERT_NE(argv, nullptr) << line;
    ASSERT_EQ(argc, 2) << line;
    EXPECT_EQ(wideToUtf8(argv[0]), "C:\\windows\\explorer.exe") << line;
    EXPECT_EQ(wideToUtf8(argv[1]), r.read) << line;
    LocalFree(argv);
  }
}

TEST(Helpers, WriteFileReplacingKeepsTheOldFileUntilTheNewOneIsComplete) {
  vtest::temp_dir dir;
  const std::string path = dir / "out.bin";
  vtest::writeFile(path, "old bytes");
  struct {
    bool bComplete;
    const char* expected;
  } cases[] = {{false, "old bytes"}, {true, "new bytes"}};
  for (const auto& c : cases) {
    std::string seenTemp;
    // The writer receives a temporary path, never the target, and its return value decides whether
    // the temporary replaces the target. In both cases no temporary may remain.
    const bool bOk = writeFileReplacing(path, [&](cstr_ref temp) {
      seenTemp = temp;
      vtest::writeFile(temp, "new bytes");
      return c.bComplete;
    });
    EXPECT_EQ(bOk, c.bComplete);
    EXPECT_NE(seenTemp, path);
    EXPECT_EQ(vtest::readFile(path), c.expected);
    EXPECT_FALSE(vtest::fileExists(seenTemp)) << "temporary left behind";
  }
  // A writer that cannot create its file leaves nothing either.
  EXPECT_FALSE(writeFileReplacing(dir / "missing\\x.bin", [](cstr_ref temp) {
    std::ofstream f(temp);
    return f.is_open();
  }));
  EXPECT_FALSE(vtest::fileExists(dir / "missing\\x.bin"));
}
