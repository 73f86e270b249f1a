// Loaded into vandrake.exe by the test driver: reads what another process
// cannot (the main window's menus are the program's own objects) and leaves
// a description in a buffer the driver allocated in the program.
#include <windows.h>
#include <string>
#include "probe.h"

namespace {
void describe(HMENU m, const std::string& path, std::string& out) {
  const int n = GetMenuItemCount(m);
  for (int i = 0; i < n; ++i) {
    char buf[512] = {};
    MENUITEMINFOA mi{};
    mi.cbSize = sizeof(mi);
    mi.fMask = MIIM_STRING | MIIM_ID | MIIM_SUBMENU | MIIM_STATE | MIIM_FTYPE;
    mi.dwTypeData = buf;
    mi.cch = sizeof(buf) - 1;
    if (!GetMenuItemInfoA(m, static_cast<UINT>(i), TRUE, &mi)) continue;
    if (mi.fType & MFT_SEPARATOR) continue;
    std::string text = buf;
    for (char& c : text)
      if (c == '\n' || c == '\r') c = ' ';
    if (mi.hSubMenu) {
      describe(mi.hSubMenu, path + text + ">", out);
      continue;
    }
    const bool enabled = !(mi.fState & (MFS_DISABLED | MFS_GRAYED));
    out += std::to_string(mi.wID) + "\x01" + (enabled ? "1" : "0") + "\x01" + path + "\x01" + text + "\n";
  }
}
}  // namespace

extern "C" __declspec(dllexport) DWORD WINAPI probeDescribeMenus(LPVOID param) {
  auto* req = static_cast<probe_request*>(param);
  if (!req) return 0;
  std::string out;
  if (HMENU m = GetMenu(req->m_hMain)) describe(m, std::string(), out);
  if (out.size() >= sizeof(req->m_szText)) out.resize(sizeof(req->m_szText) - 1);
  memcpy(req->m_szText, out.c_str(), out.size() + 1);
  return 1;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
