#pragma once
// What every end-to-end test needs beside the driver: the running test's
// name (its work and output folders are named after it), waiting for a
// condition, and file bytes as a string.
#include <gtest/gtest.h>
#include <windows.h>
#include <functional>
#include <string>
#include <vector>

namespace driver {

// "Suite.Test" of the running test; a parameterised test's slashes become
// underscores, so the name can be a folder's.
inline std::string testName() {
  const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string n = std::string(t->test_suite_name()) + "." + t->name();
  for (char& c : n)
    if (c == '/' || c == '\\') c = '_';
  return n;
}

// Polls the condition until it holds or the time is up; its last answer.
inline bool waitFor(const std::function<bool()>& f, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  while (!f()) {
    if (GetTickCount() - start > timeoutMs) return f();
    Sleep(20);
  }
  return true;
}

template <typename Byte>
std::string bytesOf(const std::vector<Byte>& v) {
  return std::string(v.begin(), v.end());
}

}  // namespace driver
