#pragma once
// Shared by the toolkit tests: message pumping with time limits, a fixture
// that leaves the toolkit's process-wide state as it found it, and the texts
// controls show.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <functional>
#include <string>
#include <vector>
#include "foundation/helpers.h"
#include "gui/main_process.h"
#include "gui/menu.h"
#include "gui/window.h"

namespace gtest_gui {

// The limit of the tests' waits: each ends as soon as its condition holds;
// the limit is for a machine busy with other work, where windows and
// threads can take many times as long as on a quiet one.
constexpr DWORD kGenerousMs = 120000;

// Dispatches messages until pred holds or the time is up; returns pred().
inline bool pumpUntil(const std::function<bool()>& pred, DWORD timeoutMs = kGenerousMs) {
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

// The first visible dialog ("#32770") of a thread, or null: a box, a file
// dialog or a dialog of ours.
inline HWND findDialogOf(DWORD threadId) {
  HWND found = nullptr;
  EnumThreadWindows(
      threadId,
      [](HWND h, LPARAM l) -> BOOL {
        char cls[32] = {};
        GetClassNameA(h, cls, sizeof(cls));
        if (std::string(cls) == "#32770" && IsWindowVisible(h)) {
          *reinterpret_cast<HWND*>(l) = h;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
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

// The texts below are read as the user sees them: the UTF-16 text the
// control holds (up to 4095 units).

// Item i of a ComboBoxEx.
inline std::wstring comboItemText(HWND h, int i) {
  wchar_t buf[4096] = {};
  COMBOBOXEXITEMW it{};
  it.mask = CBEIF_TEXT;
  it.iItem = i;
  it.pszText = buf;
  it.cchTextMax = 4096;
  SendMessageW(h, CBEM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it));
  return buf;
}

// Every item of a ComboBoxEx in list order, as UTF-8.
inline std::vector<std::string> comboItemTexts(HWND h) {
  std::vector<std::string> out;
  const LRESULT n = SendMessageW(h, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; ++i) out.push_back(wideToUtf8(comboItemText(h, static_cast<int>(i)).c_str()));
  return out;
}

// A tree view's item.
inline std::wstring treeItemText(HWND h, HTREEITEM hItem) {
  wchar_t buf[4096] = {};
  TVITEMW it{};
  it.mask = TVIF_HANDLE | TVIF_TEXT;
  it.hItem = hItem;
  it.pszText = buf;
  it.cchTextMax = 4096;
  SendMessageW(h, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it));
  return buf;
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
