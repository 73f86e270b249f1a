#pragma once
// Shared by the toolkit tests: message pumping with time limits and a fixture
// that leaves the toolkit's process-wide state as it found it.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <functional>
#include "gui/main_process.h"
#include "gui/menu.h"
#include "gui/window.h"

namespace gtest_gui {

// Dispatches messages until pred holds or the time is up; returns pred().
inline bool pumpUntil(const std::function<bool()>& pred, DWORD timeoutMs = 3000) {
  const DWORD start = GetTickCount();
  for (;;) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    if (pred()) return true;
    if (GetTickCount() - start > timeoutMs) return pred();
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

inline void pump(DWORD ms = 50) {
  pumpUntil([] { return false; }, ms);
}

// Drops WM_QUIT and anything else left in this thread's queue.
inline void drainQueue() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message != WM_QUIT) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
}

class gui_test : public ::testing::Test {
protected:
  void SetUp() override {
    g_hInstance = GetModuleHandleA(nullptr);
    g_nCmdShow = SW_SHOWNOACTIVATE;
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_USEREX_CLASSES | ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&icc);
    window::sm_poMainWindow = nullptr;
    g_bRenderLoop = false;
  }
  void TearDown() override {
    drainQueue();
    window::sm_poMainWindow = nullptr;
    g_bRenderLoop = false;
  }
};

}  // namespace gtest_gui
