// Waiting on a thread that runs windows: sent messages are answered while it
// waits, posted ones stay queued, and every wait ends at its time.
#include <atomic>
#include <thread>
#include <gtest/gtest.h>
#include "gui/message_wait.h"

namespace {

// A plain window of this thread that counts the messages it gets.
struct counting_window {
  static LRESULT CALLBACK proc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_APP) return 42 + static_cast<LRESULT>(wParam);
    return DefWindowProcW(hWnd, msg, wParam, lParam);
  }
  counting_window() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"message_wait_test";
    RegisterClassW(&wc);
    hWnd = CreateWindowExW(0, L"message_wait_test", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, wc.hInstance, nullptr);
  }
  ~counting_window() { DestroyWindow(hWnd); }
  HWND hWnd = nullptr;
};

TEST(message_wait, SentMessagesAreAnsweredWhileWaitingForAnObject) {
  counting_window w;
  ASSERT_NE(nullptr, w.hWnd);
  HANDLE hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<LRESULT> answer{0};
  // The other thread sends and waits for the answer before it sets the
  // event: without an answer, the wait below would end at its time only.
  std::thread other([&] {
    answer = SendMessageW(w.hWnd, WM_APP, 1, 0);
    PostMessageW(w.hWnd, WM_APP + 1, 0, 0);
    SetEvent(hEvent);
  });
  EXPECT_TRUE(message_wait::waitForObject(hEvent, 120000));
  other.join();
  EXPECT_EQ(43, answer.load());
  // The posted one is still there for the message loop.
  MSG msg;
  EXPECT_TRUE(PeekMessageW(&msg, w.hWnd, WM_APP + 1, WM_APP + 1, PM_REMOVE));
  CloseHandle(hEvent);
}

TEST(message_wait, WaitsEndAtTheirTime) {
  HANDLE hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD nStart = GetTickCount();
  EXPECT_FALSE(message_wait::waitForObject(hEvent, 100));
  EXPECT_GE(GetTickCount() - nStart, 90u);
  EXPECT_FALSE(message_wait::waitForObject(nullptr, 50));
  nStart = GetTickCount();
  EXPECT_FALSE(message_wait::waitUntil([] { return false; }, 100, 10));
  EXPECT_GE(GetTickCount() - nStart, 90u);
  SetEvent(hEvent);
  EXPECT_TRUE(message_wait::waitForObject(hEvent, 0));
  CloseHandle(hEvent);
}

// Another thread sends to this one without a pause (for a minute at most):
// each wait still ends at its time, while the messages are still coming.
TEST(message_wait, TheTimeHoldsWhileSentMessagesKeepComing) {
  counting_window w;
  ASSERT_NE(nullptr, w.hWnd);
  HANDLE hNever = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<bool> stop{false}, sending{true};
  std::atomic<long> sent{0};
  std::thread other([&] {
    const DWORD nStart = GetTickCount();
    while (!stop && GetTickCount() - nStart < 60000) {
      SendMessageW(w.hWnd, WM_APP, 0, 0);
      ++sent;
    }
    sending = false;
  });
  ASSERT_TRUE(message_wait::waitUntil([&] { return sent > 0; }, 30000));
  EXPECT_FALSE(message_wait::waitForObject(hNever, 200));
  EXPECT_TRUE(sending) << "waitForObject ended only once the messages stopped";
  EXPECT_FALSE(message_wait::waitUntil([] { return false; }, 200, 50));
  EXPECT_TRUE(sending) << "waitUntil ended only once the messages stopped";
  stop = true;
  // The last message may be on its way.
  while (sending) message_wait::waitForObject(nullptr, 10);
  other.join();
  CloseHandle(hNever);
}

TEST(message_wait, WaitUntilAnswersSentMessagesAndEndsWhenDone) {
  counting_window w;
  ASSERT_NE(nullptr, w.hWnd);
  std::atomic<bool> done{false};
  std::atomic<LRESULT> answer{0};
  std::thread other([&] {
    answer = SendMessageW(w.hWnd, WM_APP, 2, 0);
    done = true;
  });
  EXPECT_TRUE(message_wait::waitUntil([&] { return done.load(); }, 120000, 1000));
  other.join();
  EXPECT_EQ(44, answer.load());
}

}  // namespace
