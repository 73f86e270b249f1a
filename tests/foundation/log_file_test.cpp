/*
 * Checks the log file and the last-error text: the exact bytes of the time stamp, of the banner
 * written on open and of each line, writing into Unicode folders and from several threads, and the
 * per-thread last error. Stamps follow the clock, so text read back goes through maskStamps before
 * it is compared. Tests that point g_oLog at a temporary file set its path back to empty before
 * reading, so later tests write nothing there.
 */
#include <gtest/gtest.h>
#include <atomic>
#include <regex>
#include <thread>
#include <vector>
#include "foundation/helpers.h"
#include "foundation/log_file.h"
#include "tests/support/test_util.h"
#include "tests/support/unicode_names.h"

TEST(LogFile, TimeStampFormat) {
  SYSTEMTIME t{};
  t.wYear = 2021; t.wMonth = 3; t.wDay = 5; t.wHour = 9; t.wMinute = 7;
  // No field is zero-padded: day 5, month 3, hour 9 and minute 7 give "5-3-2021 9:7" after the
  // tab.
  EXPECT_EQ(_log_file::formatTimeStamp(t), "\t5-3-2021 9:7");
  t.wYear = 2022; t.wMonth = 1; t.wDay = 1; t.wHour = 0; t.wMinute = 0;
  EXPECT_EQ(_log_file::formatTimeStamp(t), "\t1-1-2022 0:0");
}

namespace {
// Replaces every time stamp (a TAB, day-month-year hour:minute, no zero
// padding) by "<T>", so the bytes can be compared even when the minute turns
// during a test.
std::string maskStamps(const std::string& text) {
  // Day and month are 1 to 99 without a leading zero, and hour and minute are 0 or 1 to 99. So
  // "\t1-1-2022 0:0" matches, while a padded "01" would not.
  static const std::regex kStamp("\t[1-9][0-9]?-[1-9][0-9]?-[0-9]{4} (0|[1-9][0-9]?):(0|[1-9][0-9]?)");
  return std::regex_replace(text, kStamp, "<T>");
}
}  // namespace

TEST(LogFile, BannerAndLinesAreExactBytes) {
  const std::string name = "log_test_" + std::to_string(GetCurrentProcessId()) + ".txt";
  const std::string path = getExeFolder() + name;
  // Removes a file left by an earlier run, because open appends and the expected text holds
  // exactly two banners.
  DeleteFileA(path.c_str());
  _log_file log;
  ASSERT_TRUE(log.open(name, "ignored"));
  EXPECT_EQ(log.getPath(), path);
  ASSERT_TRUE(log.open(name, "ignored"));  // a second run appends a second banner
  const std::string stars(80, '*');
  const std::string banner = "\r\n\r\n\r\n" + stars + "\r\n*\t\t\t\t\t\t\tVandrake 0.X debugging log\r\n" + stars +
                             "\r\n*<T>\r\n" + stars + "\r\n";
  EXPECT_EQ(maskStamps(vtest::readFile(path)), banner + banner);
  DeleteFileA(path.c_str());
}

TEST(LogFile, WriteLineBeforeOpenWritesNothing) {
  const std::string beside = getExeFolder() + "log.txt";
  const bool bExisted = vtest::fileExists(beside);
  _log_file::writeLine("nothing");  // g_oLog has no path in the test program
  EXPECT_TRUE(g_oLog.getPath().empty());
  // A log.txt left beside the program by other runs would hide the result, so absence is checked
  // only when none existed before.
  if (!bExisted) {
    EXPECT_FALSE(vtest::fileExists(beside));
  }
}

TEST(LogFile, WriteLineAndLastError) {
  vtest::temp_dir dir;
  const std::string path = dir / "log.txt";
  g_oLog.setPath(path);
  _log_file::writeLine("first");
  _log_file::writeLine("with\r\nbreak");
  // setLastError returns false and also writes its text to the log as a line, as the expected file
  // below shows.
  EXPECT_FALSE(setLastError("rmv2_file::parse():: bad magic"));
  EXPECT_EQ(getLastError(), "rmv2_file::parse():: bad magic");
  g_oLog.setPath("");
  EXPECT_EQ(maskStamps(vtest::readFile(path)),
            "<T> : first\r\n<T> : with\r\nbreak\r\n<T> : rmv2_file::parse():: bad magic\r\n");
}

TEST(LogFile, WritesIntoAUnicodeFolder) {
  vtest::temp_dir dir;
  for (const auto& n : vtest::kUnicodeNames) {
    const std::string folder = dir / n.m_pszUtf8;
    ASSERT_TRUE(vtest::makeDir(folder));
    g_oLog.setPath(folder + "\\log.txt");
    _log_file::writeLine(std::string("opened ") + n.m_pszUtf8);
    g_oLog.setPath("");
    EXPECT_EQ(maskStamps(vtest::readFile(folder + "\\log.txt")), std::string("<T> : opened ") + n.m_pszUtf8 + "\r\n");
  }
}

TEST(LogFile, LinesFromThreadsStayWhole) {
  vtest::temp_dir dir;
  const std::string path = dir / "log.txt";
  g_oLog.setPath(path);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      // Four threads of 100 lines each must give 400 CRLF-terminated lines, each starting with a
      // stamp's tab. An interleaved write would show up as a broken or extra line.
      for (int i = 0; i < 100; ++i) _log_file::writeLine("thread " + std::to_string(t) + " line " + std::to_string(i));
    });
  for (auto& th : threads) th.join();
  g_oLog.setPath("");
  std::string got = vtest::readFile(path);
  size_t lines = 0, pos = 0;
  while ((pos = got.find("\r\n", pos)) != std::string::npos) { ++lines; pos += 2; }
  EXPECT_EQ(lines, 400u);
  for (size_t p = 0; p < got.size();) {
    size_t e = got.find("\r\n", p);
    std::string line = got.substr(p, e - p);
    EXPECT_EQ(line[0], '\t');
    EXPECT_NE(line.find(" : thread "), std::string::npos) << line;
    p = e + 2;
  }
}

// A caller reads the reason of its own call: what other threads set, at the
// same moment or after it, is theirs.
TEST(LastError, EachThreadReadsTheTextItSetItself) {
  vtest::temp_dir dir;
  g_oLog.setPath(dir / "log.txt");
  setLastError("set on this thread");
  std::string strFresh, strOther;
  std::thread([&] {
    strFresh = getLastError();
    setLastError("set on another thread");
    strOther = getLastError();
  }).join();
  // A thread that never set an error reads "Not error string set", not an empty string.
  EXPECT_EQ(strFresh, "Not error string set");
  EXPECT_EQ(strOther, "set on another thread");
  EXPECT_EQ(getLastError(), "set on this thread");

  // Several threads setting and reading at once, texts of several lengths:
  // each always reads back whole what it set last.
  std::atomic<int> nWrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        const std::string text = "thread " + std::to_string(t) + " failure " + std::to_string(i) +
                                 std::string(static_cast<size_t>(t * 100 + i % 7), 'x');
        setLastError(text);
        if (getLastError() != text) ++nWrong;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(nWrong, 0);
  EXPECT_EQ(getLastError(), "set on this thread");

  // Emptied only for the thread that asks.
  clearLastError();
  EXPECT_EQ(getLastError(), "");
  std::thread([&] { strOther = getLastError(); }).join();
  EXPECT_EQ(strOther, "Not error string set");
  g_oLog.setPath("");
}
