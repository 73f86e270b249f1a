#include "render/present_guard.h"

#include <array>
#include <map>
#include <mutex>
#include <vector>

#include "foundation/thread_class.h"

namespace present_guard {

bool runsUnderWine() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

namespace {

// A top-level window change under way on one thread. Nested changes of one
// window are counted; since is when the latest of them got past its wait
// for the frame in flight (started is false while it still waits).
struct open_change {
  DWORD thread;
  HWND hWnd;
  int depth;
  bool started;
  DWORD since;
};

using thread_hooks = std::array<HHOOK, 4>;

struct guard_state {
  std::mutex m;  // guards every member below
  bool installed = false;
  DWORD installer = 0;
  std::function<bool()> frameDrawn;
  bool presenting = false;
  DWORD presentingThread = 0;
  // Set while no frame is in flight; never closed.
  HANDLE frameEnded = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  std::vector<open_change> open;
  std::map<DWORD, thread_hooks> watched;
};

// Made once and never destroyed: the hooks and the threads' last calls may
// come while the program's static objects are torn down.
guard_state& state() {
  static guard_state* p = new guard_state();
  return *p;
}

// Changes this thread may have open: lets the hooks skip the lock for the
// many messages of a thread with none.
thread_local int t_nOpen = 0;

open_change* findChange(guard_state& g, DWORD thread, HWND hWnd) {
  for (open_change& c : g.open)
    if (c.thread == thread && c.hWnd == hWnd) return &c;
  return nullptr;
}

// The change of hWnd on thread goes on from now (its wait is over).
void markStarted(guard_state& g, DWORD thread, HWND hWnd) {
  if (open_change* c = findChange(g, thread, hWnd)) {
    c->started = true;
    c->since = GetTickCount();
  }
}

// True while a change holds the frames. One that started too long ago is
// taken for one whose end never came, and dropped.
bool held(guard_state& g) {
  const DWORD now = GetTickCount();
  for (size_t i = 0; i < g.open.size();) {
    if (g.open[i].started && now - g.open[i].since >= kStaleChangeMilliseconds)
      g.open.erase(g.open.begin() + static_cast<std::ptrdiff_t>(i));
    else
      ++i;
  }
  return !g.open.empty();
}

// Waits until the frame in flight is drawn: the drawing thread ends it, or
// frameDrawn says so (the drawing thread may be waiting for a lock this
// thread holds). Meanwhile this thread answers what other threads send it:
// the frame may be waiting for this thread's windows.
void waitForFrame(const std::function<bool()>& frameDrawn) {
  guard_state& g = state();
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(g.m);
      if (!g.presenting || !g.installed) return;
    }
    if (frameDrawn && frameDrawn()) return;
    // Woken by the frame's end or a sent message; asks frameDrawn again
    // every millisecond otherwise.
    if (MsgWaitForMultipleObjectsEx(1, &g.frameEnded, 1, QS_SENDMESSAGE, 0) == WAIT_OBJECT_0 + 1) {
      MSG msg;
      PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
  }
}

// A change of hWnd starts on this thread: no frame starts from now on, and
// the one in flight is drawn before the change goes on.
void startChange(HWND hWnd) {
  guard_state& g = state();
  const DWORD self = GetCurrentThreadId();
  std::function<bool()> frameDrawn;
  {
    std::lock_guard<std::mutex> lock(g.m);
    if (!g.installed) return;
    // A window the drawing thread changes inside its own frame.
    if (g.presenting && g.presentingThread == self) return;
    open_change* c = findChange(g, self, hWnd);
    if (c) ++c->depth;
    else g.open.push_back(open_change{self, hWnd, 1, false, 0});
    ++t_nOpen;
    if (!g.presenting) {
      markStarted(g, self, hWnd);
      return;
    }
    frameDrawn = g.frameDrawn;
  }
  waitForFrame(frameDrawn);
  std::lock_guard<std::mutex> lock(g.m);
  markStarted(g, self, hWnd);
}

// The innermost change of hWnd on this thread is done.
void endChange(HWND hWnd) {
  if (t_nOpen <= 0) return;
  guard_state& g = state();
  std::lock_guard<std::mutex> lock(g.m);
  open_change* c = findChange(g, GetCurrentThreadId(), hWnd);
  if (!c) return;
  --t_nOpen;
  if (--c->depth == 0) g.open.erase(g.open.begin() + (c - g.open.data()));
}

// Every change of this thread (hWnd: of that window only) is over.
void endChanges(HWND hWnd = nullptr) {
  if (t_nOpen <= 0) return;
  guard_state& g = state();
  const DWORD self = GetCurrentThreadId();
  std::lock_guard<std::mutex> lock(g.m);
  int left = 0;
  for (size_t i = 0; i < g.open.size();) {
    open_change& c = g.open[i];
    if (c.thread == self && (!hWnd || c.hWnd == hWnd)) {
      g.open.erase(g.open.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    if (c.thread == self) left += c.depth;
    ++i;
  }
  t_nOpen = left;
}

// Whether hWnd is a top-level window (one with a surface of its own).
bool isTopLevel(HWND hWnd) { return hWnd && GetAncestor(hWnd, GA_PARENT) == GetDesktopWindow(); }

LRESULT CALLBACK onCreate(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_CREATEWND) {
    const CBT_CREATEWNDW* c = reinterpret_cast<const CBT_CREATEWNDW*>(lParam);
    if (c && c->lpcs && !(c->lpcs->style & WS_CHILD) && c->lpcs->hwndParent != HWND_MESSAGE)
      startChange(reinterpret_cast<HWND>(wParam));
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK onMessage(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION) {
    // Sent before the system changes the window's place, size or state.
    const CWPSTRUCT* m = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (m->message == WM_WINDOWPOSCHANGING && isTopLevel(m->hwnd)) startChange(m->hwnd);
    else if (m->message == WM_NCDESTROY) endChanges(m->hwnd);
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK onMessageDone(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION) {
    // A change is done once the window has heard of it; a window being made
    // is done with the system once its WM_CREATE is.
    const CWPRETSTRUCT* m = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
    if (m->message == WM_WINDOWPOSCHANGED || m->message == WM_CREATE) endChange(m->hwnd);
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK onTakeMessage(int code, WPARAM wParam, LPARAM lParam) {
  // A thread back at its message loop has finished whatever it changed.
  if (code == HC_ACTION) endChanges();
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

void watchThisThread() {
  guard_state& g = state();
  const DWORD self = GetCurrentThreadId();
  {
    std::lock_guard<std::mutex> lock(g.m);
    if (g.watched.count(self)) return;
  }
  const thread_hooks hooks = {SetWindowsHookExW(WH_CBT, onCreate, nullptr, self),
                              SetWindowsHookExW(WH_CALLWNDPROC, onMessage, nullptr, self),
                              SetWindowsHookExW(WH_CALLWNDPROCRET, onMessageDone, nullptr, self),
                              SetWindowsHookExW(WH_GETMESSAGE, onTakeMessage, nullptr, self)};
  std::lock_guard<std::mutex> lock(g.m);
  g.watched[self] = hooks;
}

void unwatchThisThread() {
  guard_state& g = state();
  const DWORD self = GetCurrentThreadId();
  thread_hooks hooks{};
  {
    std::lock_guard<std::mutex> lock(g.m);
    auto it = g.watched.find(self);
    if (it == g.watched.end()) return;
    hooks = it->second;
    g.watched.erase(it);
  }
  endChanges();
  for (HHOOK h : hooks)
    if (h) UnhookWindowsHookEx(h);
}

// Every thread the registry runs: watched from its start while the guard is
// installed, its hooks gone when it ends.
void onProgramThread(bool bStarting) {
  if (!bStarting) {
    unwatchThisThread();
    return;
  }
  bool installed;
  {
    guard_state& g = state();
    std::lock_guard<std::mutex> lock(g.m);
    installed = g.installed;
  }
  if (installed) watchThisThread();
}

}  // namespace

void install(std::function<bool()> frameDrawn) {
  if (!runsUnderWine()) return;
  guard_state& g = state();
  {
    std::lock_guard<std::mutex> lock(g.m);
    if (g.installed) return;
    g.installed = true;
    g.installer = GetCurrentThreadId();
    g.frameDrawn = std::move(frameDrawn);
  }
  thread_class::sm_pfnThreadHook = &onProgramThread;
  watchThisThread();
}

void uninstall() {
  guard_state& g = state();
  {
    std::lock_guard<std::mutex> lock(g.m);
    if (!g.installed || g.installer != GetCurrentThreadId()) return;
    g.installed = false;
    g.frameDrawn = nullptr;
    g.open.clear();
    g.presenting = false;
    SetEvent(g.frameEnded);
  }
  unwatchThisThread();
}

bool begin() {
  guard_state& g = state();
  std::lock_guard<std::mutex> lock(g.m);
  if (!g.installed) return true;
  if (held(g)) return false;
  g.presenting = true;
  g.presentingThread = GetCurrentThreadId();
  ResetEvent(g.frameEnded);
  return true;
}

void end() {
  guard_state& g = state();
  std::lock_guard<std::mutex> lock(g.m);
  if (!g.presenting) return;
  g.presenting = false;
  g.presentingThread = 0;
  SetEvent(g.frameEnded);
}

}  // namespace present_guard
