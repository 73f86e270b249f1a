#include "render/present_guard.h"

#include <atomic>

namespace present_guard {

bool runsUnderWine() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

namespace {

constexpr DWORD kHoldMilliseconds = 500;  // the longest a change holds frames
constexpr DWORD kWaitMilliseconds = 500;  // the longest a change waits for one

std::atomic<bool> g_bPresenting{false};
std::atomic<DWORD> g_nHeldUntil{0};  // tick count; 0 when nothing holds
HHOOK g_hMessageHook = nullptr;
HHOOK g_hMessageDoneHook = nullptr;
HHOOK g_hCreateHook = nullptr;

bool held() {
  const DWORD until = g_nHeldUntil.load();
  return until && static_cast<LONG>(until - GetTickCount()) > 0;
}

void hold() {
  DWORD until = GetTickCount() + kHoldMilliseconds;
  if (!until) until = 1;
  g_nHeldUntil = until;
  // The frame under way, if any, is let finish; the drawing thread sees the
  // hold before it starts another (both flags are sequentially consistent).
  const DWORD start = GetTickCount();
  while (g_bPresenting.load() && GetTickCount() - start < kWaitMilliseconds) Sleep(1);
}

void release() { g_nHeldUntil = 0; }

bool isTopLevel(HWND hWnd) { return hWnd && !(GetWindowLongPtrW(hWnd, GWL_STYLE) & WS_CHILD); }

LRESULT CALLBACK onMessage(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION) {
    const CWPSTRUCT* m = reinterpret_cast<const CWPSTRUCT*>(lParam);
    // Sent before the system changes the window, and after.
    if (m->message == WM_WINDOWPOSCHANGING && isTopLevel(m->hwnd)) hold();
    else if (m->message == WM_WINDOWPOSCHANGED && isTopLevel(m->hwnd)) release();
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK onMessageDone(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION) {
    // A window being made is done with the system once its WM_CREATE is.
    const CWPRETSTRUCT* m = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
    if (m->message == WM_CREATE && isTopLevel(m->hwnd)) release();
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK onCreate(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_CREATEWND) {
    const CBT_CREATEWNDW* c = reinterpret_cast<const CBT_CREATEWNDW*>(lParam);
    if (c && c->lpcs && !(c->lpcs->style & WS_CHILD)) hold();
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

void install() {
  if (g_hMessageHook || !runsUnderWine()) return;
  g_hMessageHook = SetWindowsHookExW(WH_CALLWNDPROC, onMessage, nullptr, GetCurrentThreadId());
  g_hMessageDoneHook = SetWindowsHookExW(WH_CALLWNDPROCRET, onMessageDone, nullptr, GetCurrentThreadId());
  g_hCreateHook = SetWindowsHookExW(WH_CBT, onCreate, nullptr, GetCurrentThreadId());
}

bool begin() {
  g_bPresenting = true;
  if (!held()) return true;
  g_bPresenting = false;
  return false;
}

void end() { g_bPresenting = false; }

}  // namespace present_guard
