#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <thread>

#include "render/present_guard.h"

namespace {

std::atomic<int> g_nHeldWhileChanging{-1};

LRESULT CALLBACK probeProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Whether a frame could start while the system changes this window.
  if (message == WM_WINDOWPOSCHANGING && g_nHeldWhileChanging < 0) {
    const bool began = present_guard::begin();
    if (began) present_guard::end();
    g_nHeldWhileChanging = began ? 0 : 1;
  }
  return DefWindowProcW(hWnd, message, wParam, lParam);
}

HWND makeTopLevel() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = probeProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"present_guard_probe";
  RegisterClassW(&wc);
  return CreateWindowExW(0, L"present_guard_probe", L"probe", WS_OVERLAPPEDWINDOW, 10, 10, 200, 100, nullptr, nullptr,
                         wc.hInstance, nullptr);
}

// Where the system needs it (Wine), a top-level window being changed waits
// for the frame under way and holds the next until the change is done, and
// a frame that never ends stalls the change for half a second at most.
TEST(PresentGuard, WindowChangesWaitForTheFrameAndHoldTheNext) {
  if (!present_guard::runsUnderWine()) GTEST_SKIP() << "frames are held only under Wine";
  present_guard::install();
  HWND hWnd = makeTopLevel();
  ASSERT_NE(nullptr, hWnd);
  EXPECT_TRUE(present_guard::begin()) << "frames still held after a window was made";
  present_guard::end();

  // A frame being presented on another thread for 200 ms.
  std::atomic<bool> started{false};
  std::thread frame([&] {
    ASSERT_TRUE(present_guard::begin());
    started = true;
    Sleep(200);
    present_guard::end();
  });
  while (!started) Sleep(1);
  g_nHeldWhileChanging = -1;
  DWORD t = GetTickCount();
  ShowWindow(hWnd, SW_SHOWNOACTIVATE);
  const DWORD waited = GetTickCount() - t;
  frame.join();
  EXPECT_GE(waited, 120u) << "the change did not wait for the frame";
  EXPECT_EQ(1, g_nHeldWhileChanging.load()) << "a frame could start during the change";
  EXPECT_TRUE(present_guard::begin()) << "frames still held after the change";
  present_guard::end();

  // A frame that never ends: the change goes on after half a second.
  ASSERT_TRUE(present_guard::begin());
  t = GetTickCount();
  SetWindowPos(hWnd, nullptr, 30, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  const DWORD stalled = GetTickCount() - t;
  present_guard::end();
  EXPECT_GE(stalled, 400u);
  EXPECT_LT(stalled, 1500u);
  DestroyWindow(hWnd);
}

}  // namespace
