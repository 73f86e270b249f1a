// Loaded into vandrake.exe by the test driver: reads what another process
// cannot (the main window's menus are the program's own objects) and leaves
// a description in a buffer the driver allocated in the program.
#include <windows.h>
#include <shlobj.h>
#include <commctrl.h>
#include <cstdlib>
#include <cstring>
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
    const bool checked = (mi.fState & MFS_CHECKED) != 0;
    out += std::to_string(mi.wID) + "\x01" + (enabled ? "1" : "0") + (checked ? "c" : "") + "\x01" + path + "\x01" +
           text + "\n";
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

// Drops the file named in the buffer on the main window, as the shell does.
extern "C" __declspec(dllexport) DWORD WINAPI probeDropFile(LPVOID param) {
  auto* req = static_cast<probe_request*>(param);
  if (!req) return 0;
  const size_t n = strnlen(req->m_szText, sizeof(req->m_szText));
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + n + 2);
  if (!mem) return 0;
  auto* drop = static_cast<DROPFILES*>(GlobalLock(mem));
  drop->pFiles = sizeof(DROPFILES);
  drop->fWide = FALSE;
  memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), req->m_szText, n);
  GlobalUnlock(mem);
  if (!PostMessageA(req->m_hMain, WM_DROPFILES, reinterpret_cast<WPARAM>(mem), 0)) {
    GlobalFree(mem);
    return 0;
  }
  return 1;
}

// The items of the combo box whose handle is in the buffer, as the program
// shows them (an extended combo box keeps its texts itself), one a line after
// a first line holding the selected index.
extern "C" __declspec(dllexport) DWORD WINAPI probeComboItems(LPVOID param) {
  auto* req = static_cast<probe_request*>(param);
  if (!req) return 0;
  HWND combo = reinterpret_cast<HWND>(static_cast<INT_PTR>(_strtoi64(req->m_szText, nullptr, 10)));
  if (!IsWindow(combo)) return 0;
  char cls[64] = {};
  GetClassNameA(combo, cls, sizeof(cls));
  const bool extended = lstrcmpiA(cls, WC_COMBOBOXEXA) == 0;
  const LRESULT n = SendMessageA(combo, CB_GETCOUNT, 0, 0);
  std::string out = std::to_string(static_cast<long long>(SendMessageA(combo, CB_GETCURSEL, 0, 0))) + "\n";
  for (LRESULT i = 0; i < n; ++i) {
    char buf[512] = {};
    if (extended) {
      COMBOBOXEXITEMA it{};
      it.mask = CBEIF_TEXT;
      it.iItem = i;
      it.pszText = buf;
      it.cchTextMax = sizeof(buf);
      SendMessageA(combo, CBEM_GETITEMA, 0, reinterpret_cast<LPARAM>(&it));
    } else if (SendMessageA(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0) < static_cast<LRESULT>(sizeof(buf))) {
      SendMessageA(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
    }
    out += std::string(buf) + "\n";
  }
  if (out.size() >= sizeof(req->m_szText)) out.resize(sizeof(req->m_szText) - 1);
  memcpy(req->m_szText, out.c_str(), out.size() + 1);
  return 1;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
