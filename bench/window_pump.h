#pragma once
// What the benchmarks that open windows share: taking messages as the
// program's loop does, windows Wine does not hand to a window manager, the
// program's window globals, a scratch folder for each run and the machine's
// processor count.
#include <windows.h>
#include <commctrl.h>
#include <string>
#include "gui/window.h"

namespace benchwin {

// Takes one waiting message; false when none was waiting.
inline bool pumpOne() {
  MSG msg;
  if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) return false;
  TranslateMessage(&msg);
  DispatchMessageA(&msg);
  return true;
}

// Takes the waiting messages one at a time while more() holds, sleeping
// until the next one comes (2 ms at most) when none is waiting.
template <class F>
void pumpWhile(F more) {
  while (more())
    if (!pumpOne()) MsgWaitForMultipleObjects(0, nullptr, FALSE, 2, QS_ALLINPUT);
}

// Without a window manager under Xvfb, Wine waits on every managed window:
// the windows of the program named exeName are made unmanaged.
inline void unmanagedWindows(const std::string& exeName) {
  HKEY h = nullptr;
  const std::string key = "Software\\Wine\\AppDefaults\\" + exeName + "\\X11 Driver";
  if (RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr) == ERROR_SUCCESS) {
    RegSetValueExA(h, "Managed", 0, REG_SZ, reinterpret_cast<const BYTE*>("N"), 2);
    RegCloseKey(h);
  }
}

// What the program's entry sets up before its first window, for a benchmark
// named exeName whose windows show without taking the focus.
inline void startWindows(const std::string& exeName) {
  unmanagedWindows(exeName);
  g_hInstance = GetModuleHandleA(nullptr);
  g_nCmdShow = SW_SHOWNOACTIVATE;
  INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_USEREX_CLASSES | ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&icc);
}

// The run's own folder <temp>\<name>_<process id>\ (made, ending in "\"):
// runs side by side never share one.
inline std::string scratchFolder(const std::string& name) {
  char tmp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, tmp);
  const std::string dir = std::string(tmp) + name + "_" + std::to_string(GetCurrentProcessId()) + "\\";
  CreateDirectoryA(dir.c_str(), nullptr);
  return dir;
}

inline unsigned processorCount() {
  SYSTEM_INFO si;
  GetSystemInfo(&si);
  return static_cast<unsigned>(si.dwNumberOfProcessors);
}

}  // namespace benchwin
