#pragma once
// What the benchmarks that open windows share: taking messages as the
// program's loop does, and windows Wine does not hand to a window manager.
#include <windows.h>
#include <string>

namespace benchwin {

// Takes one waiting message; false when none was waiting.
inline bool pumpOne() {
  MSG msg;
  if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) return false;
  TranslateMessage(&msg);
  DispatchMessageA(&msg);
  return true;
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

}  // namespace benchwin
