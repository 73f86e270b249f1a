#include <gtest/gtest.h>
#include <thread>
#include <vector>
#include "foundation/helpers.h"
#include "foundation/log_file.h"
#include "tests/support/test_util.h"

TEST(LogFile, TimeStampFormat) {
  SYSTEMTIME t{};
  t.wYear = 2021; t.wMonth = 3; t.wDay = 5; t.wHour = 9; t.wMinute = 7;
  EXPECT_EQ(_log_file::formatTimeStamp(t), "\t5-3-2021 9:7");
  t.wYear = 2022; t.wMonth = 1; t.wDay = 1; t.wHour = 0; t.wMinute = 0;
  EXPECT_EQ(_log_file::formatTimeStamp(t), "\t1-1-2022 0:0");
}

TEST(LogFile, BannerAndLinesAreExactBytes) {
  const std::string name = "log_test_" + std::to_string(GetCurrentProcessId()) + ".txt";
  const std::string path = getExeFolder() + name;
  DeleteFileA(path.c_str());
  _log_file log;
  ASSERT_TRUE(log.open(name, "ignored"));
  ASSERT_TRUE(log.open(name, "ignored"));  // a second run appends a second banner
  std::string stars(80, '*');
  std::string stamp = _log_file::getTimeStamp();
  std::string banner = "\r\n\r\n\r\n" + stars + "\r\n*\t\t\t\t\t\t\tVandrake 0.X debugging log\r\n" + stars +
                       "\r\n*" + stamp + "\r\n" + stars + "\r\n";
  std::string got = vtest::readFile(path);
  // The minute may turn between the two calls: compare around the stamps.
  EXPECT_EQ(got.size(), 2 * banner.size()) << got;
  EXPECT_EQ(got.substr(0, 3 * 2 + 82 + 36), banner.substr(0, 3 * 2 + 82 + 36));
  DeleteFileA(path.c_str());
}

TEST(LogFile, WriteLineBeforeOpenWritesNothing) {
  _log_file::writeLine("nothing");  // g_oLog has no path in the test program
  EXPECT_TRUE(g_oLog.getPath().empty());
}

TEST(LogFile, WriteLineAndLastError) {
  vtest::temp_dir dir;
  const std::string path = dir / "log.txt";
  g_oLog.setPath(path);
  _log_file::writeLine("first");
  _log_file::writeLine("with\r\nbreak");
  EXPECT_FALSE(setLastError("rmv2_file::parse():: bad magic"));
  EXPECT_EQ(g_strLastError, "rmv2_file::parse():: bad magic");
  std::string got = vtest::readFile(path);
  std::string stamp = _log_file::getTimeStamp();
  EXPECT_EQ(got, stamp + " : first\r\n" + stamp + " : with\r\nbreak\r\n" + stamp +
                     " : rmv2_file::parse():: bad magic\r\n");
  g_oLog.setPath("");
}

TEST(LogFile, LinesFromThreadsStayWhole) {
  vtest::temp_dir dir;
  const std::string path = dir / "log.txt";
  g_oLog.setPath(path);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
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
