// The present guard under Wine: a top-level window that is made, moved,
// shown or hidden waits for the frame in flight, and no frame starts until
// the changing thread takes its next message; on the interface thread and on
// the program's other threads, nested or not, with or without the frame lock
// held.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "foundation/thread_class.h"
#include "render/present_guard.h"

namespace {

// Whether a frame could start now: one is begun and ended at once when it can.
bool framesHeld() {
  if (!present_guard::begin()) return true;
  present_guard::end();
  return false;
}

// Takes this thread's next message, as a message loop does once the
// message that made the changes has been handled.
void takeNextMessage() {
  PostThreadMessageW(GetCurrentThreadId(), WM_NULL, 0, 0);
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

// A frame in flight on a thread of its own, as the drawing thread has one:
// begun at once, ended when until() answers true (asked every millisecond).
class frame_in_flight {
public:
  explicit frame_in_flight(std::function<bool()> until) {
    m_oThread = std::thread([this, until] {
      m_bBegan = present_guard::begin();
      m_bStarted = true;
      while (!until()) Sleep(1);
      m_bEnded = true;
      present_guard::end();
    });
    while (!m_bStarted) Sleep(1);
  }
  ~frame_in_flight() { join(); }
  void join() {
    if (m_oThread.joinable()) m_oThread.join();
  }
  bool began() const { return m_bBegan; }
  bool ended() const { return m_bEnded; }

private:
  std::atomic<bool> m_bStarted{false};
  std::atomic<bool> m_bBegan{false};
  std::atomic<bool> m_bEnded{false};
  std::thread m_oThread;
};

// What a window's procedure finds while the system makes or changes it.
struct looks {
  std::atomic<int> count{0};
  std::atomic<bool> held{true};        // no frame could start at any look
  std::atomic<bool> afterFrame{true};  // the frame in flight had ended at every look
  std::atomic<const frame_in_flight*> frame{nullptr};
  void look() {
    ++count;
    if (!framesHeld()) held = false;
    const frame_in_flight* f = frame;
    if (f && !f->ended()) afterFrame = false;
  }
};

using window_handler = std::function<void(HWND, UINT)>;

LRESULT CALLBACK probeProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const CREATESTRUCTW* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  if (auto* h = reinterpret_cast<window_handler*>(GetWindowLongPtrW(hWnd, GWLP_USERDATA))) (*h)(hWnd, message);
  return DefWindowProcW(hWnd, message, wParam, lParam);
}

// A hidden top-level window whose procedure calls handler (may be null).
HWND makeWindow(window_handler* handler, int x = 10) {
  static const ATOM atom = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = probeProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"present_guard_probe";
    return RegisterClassW(&wc);
  }();
  (void)atom;
  return CreateWindowExW(0, L"present_guard_probe", L"probe", WS_OVERLAPPEDWINDOW, x, 10, 200, 100, nullptr, nullptr,
                         GetModuleHandleW(nullptr), handler);
}

bool isChangeMessage(UINT message) {
  return message == WM_CREATE || message == WM_WINDOWPOSCHANGING || message == WM_WINDOWPOSCHANGED;
}

class PresentGuard : public ::testing::Test {
protected:
  void SetUp() override {
    if (!present_guard::runsUnderWine()) GTEST_SKIP() << "frames are held only under Wine";
    present_guard::install([this] {
      if (m_nDrawnAsked == 0) m_nFirstAsked = GetTickCount();
      ++m_nDrawnAsked;
      return m_fnDrawn ? m_fnDrawn() : false;
    });
  }
  void TearDown() override { present_guard::uninstall(); }

  // Asked by a change that waits for the frame in flight (set before any frame).
  std::function<bool()> m_fnDrawn;
  std::atomic<int> m_nDrawnAsked{0};
  std::atomic<DWORD> m_nFirstAsked{0};  // when a change first asked (once one has)
};

// A change waits for the frame in flight however long it takes (here longer
// than a change may stay open), and holds the frames until it is done: a
// frame of the software renderer can take that long.
TEST_F(PresentGuard, AChangeWaitsForALongFrameAndHoldsTheFramesUntilItIsDone) {
  looks seen;
  window_handler onChange = [&](HWND, UINT message) {
    if (isChangeMessage(message)) seen.look();
  };
  HWND hWnd = makeWindow(&onChange);
  ASSERT_NE(nullptr, hWnd);
  takeNextMessage();
  EXPECT_FALSE(framesHeld()) << "frames still held after a window was made";
  seen.count = 0;

  // In flight until the change has waited longer than a change may stay
  // open (or, when it does not wait, until it is done).
  std::atomic<bool> changed{false};
  frame_in_flight frame([&] {
    return changed ||
           (m_nDrawnAsked > 0 && GetTickCount() - m_nFirstAsked > present_guard::kStaleChangeMilliseconds + 200);
  });
  seen.frame = &frame;
  ShowWindow(hWnd, SW_SHOWNOACTIVATE);
  changed = true;
  frame.join();
  EXPECT_TRUE(frame.began());
  EXPECT_GT(seen.count.load(), 0);
  EXPECT_TRUE(seen.afterFrame) << "the window changed while the frame was in flight";
  EXPECT_TRUE(seen.held) << "a frame could start while the window changed";
  takeNextMessage();
  EXPECT_FALSE(framesHeld()) << "frames still held after the change";
  DestroyWindow(hWnd);
}

// A change made while another is under way (by the outer window's own
// procedure) ends without ending the outer one's hold.
TEST_F(PresentGuard, NestedChangesHoldTheFramesUntilTheOuterOneIsDone) {
  struct row {
    const char* name;
    std::function<void(HWND other)> inner;
  } rows[] = {
      {"another window moved", [](HWND other) {
         SetWindowPos(other, nullptr, 40, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
       }},
      {"another window shown and hidden", [](HWND other) {
         ShowWindow(other, SW_SHOWNOACTIVATE);
         ShowWindow(other, SW_HIDE);
       }},
      {"a window made and destroyed", [](HWND) { DestroyWindow(makeWindow(nullptr)); }},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    HWND other = makeWindow(nullptr, 300);
    ASSERT_NE(nullptr, other);
    bool innerDone = false;
    looks afterInner;
    window_handler onChange = [&](HWND, UINT message) {
      if (message == WM_WINDOWPOSCHANGING && !innerDone) {
        innerDone = true;
        r.inner(other);
        afterInner.look();
      } else if (message == WM_WINDOWPOSCHANGED && innerDone) {
        afterInner.look();
      }
    };
    HWND outer = makeWindow(&onChange);
    ASSERT_NE(nullptr, outer);
    SetWindowPos(outer, nullptr, 20, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_TRUE(innerDone);
    EXPECT_EQ(2, afterInner.count.load());
    EXPECT_TRUE(afterInner.held) << "the inner change let frames start during the outer one";
    takeNextMessage();
    EXPECT_FALSE(framesHeld()) << "frames still held after both changes";
    DestroyWindow(outer);
    DestroyWindow(other);
  }
}

// A window that another of the program's threads makes and shows (a worker's
// message box) waits for the frame in flight and holds the frames too.
TEST_F(PresentGuard, AnotherThreadsWindowWaitsForTheFrameAndHoldsTheFrames) {
  looks seen;
  window_handler onChange = [&](HWND, UINT message) {
    if (isChangeMessage(message)) seen.look();
  };
  std::atomic<bool> workerDone{false};
  // In flight until the worker's window waits for it (or, when it does not
  // wait, until the worker is done).
  frame_in_flight frame([&] { return m_nDrawnAsked > 0 || workerDone; });
  seen.frame = &frame;
  thread_class worker;
  ASSERT_TRUE(worker.start([&] {
    HWND hWnd = makeWindow(&onChange);
    ShowWindow(hWnd, SW_SHOWNOACTIVATE);
    DestroyWindow(hWnd);
    workerDone = true;
  }));
  ASSERT_TRUE(worker.wait(INFINITE));
  frame.join();
  EXPECT_GE(seen.count.load(), 3);
  EXPECT_TRUE(seen.afterFrame) << "the worker's window was made while the frame was in flight";
  EXPECT_TRUE(seen.held) << "a frame could start while the worker's window changed";
  EXPECT_FALSE(framesHeld());
}

// The interface thread holding the frame lock (Esc out of full screen moves
// the view from inside its key handler) while the drawing thread waits for
// that lock to see its frame drawn: the change learns through the guard's
// question that the frame is drawn and goes on at once, held; it does not
// wait for the frame's end, which needs the lock it holds.
TEST_F(PresentGuard, AChangeMadeUnderTheFrameLockGoesOnOnceTheFrameIsDrawn) {
  std::recursive_mutex frameLock;
  std::atomic<bool> presented{false};
  m_fnDrawn = [&] {
    std::unique_lock<std::recursive_mutex> lock(frameLock, std::try_to_lock);
    return lock.owns_lock() && presented;
  };
  looks seen;
  window_handler onChange = [&](HWND, UINT message) {
    if (isChangeMessage(message)) seen.look();
  };
  HWND hWnd = makeWindow(&onChange);
  ASSERT_NE(nullptr, hWnd);
  takeNextMessage();
  seen.count = 0;

  std::unique_lock<std::recursive_mutex> held(frameLock);
  frame_in_flight frame([&] {
    // Presented; then the drawing thread takes the lock to ask whether the
    // renderer is done.
    presented = true;
    std::lock_guard<std::recursive_mutex> lock(frameLock);
    return true;
  });
  while (!presented) Sleep(1);
  ShowWindow(hWnd, SW_SHOWNOACTIVATE);
  const bool endedDuringChange = frame.ended();
  held.unlock();
  frame.join();
  EXPECT_GT(seen.count.load(), 0);
  EXPECT_FALSE(endedDuringChange);
  EXPECT_TRUE(seen.held) << "a frame could start while the window changed";
  takeNextMessage();
  EXPECT_FALSE(framesHeld());
  DestroyWindow(hWnd);
}

// Once the guard is removed (the view closed), a change neither waits for a
// frame nor holds the next.
TEST_F(PresentGuard, NothingWaitsOrHoldsOnceRemoved) {
  present_guard::uninstall();
  looks seen;
  window_handler onChange = [&](HWND, UINT message) {
    if (isChangeMessage(message)) seen.look();
  };
  HWND hWnd = makeWindow(&onChange);
  ASSERT_NE(nullptr, hWnd);
  std::atomic<bool> changed{false};
  frame_in_flight frame([&] { return changed.load(); });
  seen.frame = &frame;
  ShowWindow(hWnd, SW_SHOWNOACTIVATE);
  changed = true;
  frame.join();
  EXPECT_GT(seen.count.load(), 0);
  EXPECT_FALSE(seen.afterFrame) << "the change waited for the frame";
  EXPECT_FALSE(seen.held) << "frames were held during the change";
  EXPECT_EQ(0, m_nDrawnAsked.load());
  EXPECT_FALSE(framesHeld());
  DestroyWindow(hWnd);
}

// The frames stay held after a change until its thread takes its next
// message (the rest of one message's work changes windows without waiting
// again), also after a change that never reports its end: a window asked
// to move where it already is gets no WM_WINDOWPOSCHANGED.
TEST_F(PresentGuard, AChangeHoldsTheFramesUntilItsThreadTakesItsNextMessage) {
  HWND hWnd = makeWindow(nullptr);
  ASSERT_NE(nullptr, hWnd);
  struct row {
    const char* name;
    std::function<void()> change;
  } rows[] = {
      {"window shown", [&] { ShowWindow(hWnd, SW_SHOWNOACTIVATE); }},
      {"window moved where it is", [&] {
         SetWindowPos(hWnd, nullptr, 10, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
       }},
      {"window made and destroyed", [] { DestroyWindow(makeWindow(nullptr)); }},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    takeNextMessage();
    ASSERT_FALSE(framesHeld());
    r.change();
    EXPECT_TRUE(framesHeld());
    takeNextMessage();
    EXPECT_FALSE(framesHeld());
  }
  DestroyWindow(hWnd);
}

}  // namespace
