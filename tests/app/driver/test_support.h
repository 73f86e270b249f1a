#pragma once
// What every end-to-end test needs beside the driver: the running test's
// name (its work and output folders are named after it), waiting for a
// condition, file bytes as a string, the fixture that starts the program,
// and the windows of the program that several tests look for.
#include <gtest/gtest.h>
#include <windows.h>
#include <algorithm>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include "driver.h"
#include "resources/resource.h"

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
inline bool waitFor(const std::function<bool()>& f, DWORD timeoutMs = kGenerousMs) {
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

// Lower-cases A-Z only, as the program's configuration stores paths.
inline std::string lowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The configuration of a program whose first-run notice has been answered.
constexpr const char* kConfigNoNotice = "first_time = \"no\";\r\n\r\n";

// The 3D view's animation player: the program's visible window holding the
// animation list; nullptr while there is none.
inline HWND playerWindow(const session& s) {
  for (HWND h : s.topWindows())
    if (GetDlgItem(h, IDC_PLAYER_ANIMATIONS)) return h;
  return nullptr;
}

// A test of the program: its session is named after the test (sessionName),
// and what the program shows when the test ends is kept as a screenshot.
class app_test : public ::testing::Test {
protected:
  void SetUp() override { s.reset(new session(VANDRAKE_APP_WORK, VANDRAKE_APP_OUTPUT, sessionName())); }
  void TearDown() override {
    if (s && s->running()) s->screenshot("at_end");
    s.reset();
  }
  virtual std::string sessionName() const { return testName(); }
  // Writes the configuration (none when it is empty), starts the program
  // with the command-line tail and waits for its main window.
  void startWith(const std::string& config, const std::string& args = std::string()) {
    if (!config.empty()) s->writeConfig(config);
    ASSERT_TRUE(s->start(VANDRAKE_EXE, args));
    ASSERT_NE(nullptr, s->waitMainWindow()) << "no main window";
    s->settle();
  }
  std::unique_ptr<session> s;
};

// The program's counters after each round of a soak (as session::usage
// gives them), checked for leaks. A leak adds to a counter round after
// round, while the system makes some handles once, at whatever round first
// needs them (a fresh run under load made two, in rounds three and four, and
// then held flat): so handles may reach a new high in no more than a quarter
// of the rounds (two at least); the others never rise above the
// first round's. The working set after the last round stays within 10% of
// the third's, where the steps of more than 5% in a single round are left
// out, as many as one for every eight rounds (the software renderer's own
// memory steps up now and then on a busy machine and stays there; a leak
// grows every round).
using usage_rounds = std::vector<std::map<std::string, unsigned long long>>;
inline void expectFlatUsage(usage_rounds& rounds, std::initializer_list<const char*> counters) {
  ASSERT_GE(rounds.size(), 4u);
  const size_t risesAllowed = std::max<size_t>(2, rounds.size() / 4);
  for (const char* counter : counters) {
    if (std::string(counter) == "handles") {
      size_t rises = 0;
      unsigned long long highest = rounds[0][counter];
      std::string seen;
      for (size_t r = 0; r < rounds.size(); ++r) {
        seen += " " + std::to_string(rounds[r][counter]);
        if (rounds[r][counter] > highest) {
          ++rises;
          highest = rounds[r][counter];
        }
      }
      EXPECT_LE(rises, risesAllowed) << counter << " rose in " << rises << " rounds:" << seen;
      continue;
    }
    for (size_t r = 1; r < rounds.size(); ++r)
      EXPECT_LE(rounds[r][counter], rounds[0][counter]) << counter << " in round " << r + 1;
  }
  const auto workingSet = [&](size_t r) { return static_cast<long long>(rounds[r]["workingset"]); };
  std::vector<long long> steps;
  for (size_t r = 3; r < rounds.size(); ++r)
    if (workingSet(r) - workingSet(r - 1) > workingSet(2) / 20) steps.push_back(workingSet(r) - workingSet(r - 1));
  std::sort(steps.rbegin(), steps.rend());
  steps.resize(std::min(steps.size(), std::max<size_t>(1, rounds.size() / 8)));
  long long jump = 0;
  for (long long step : steps) jump += step;
  EXPECT_LE(workingSet(rounds.size() - 1) - jump, workingSet(2) + workingSet(2) / 10)
      << steps.size() << " steps of " << jump / 1024 << " KB in all left out";
}

}  // namespace driver
