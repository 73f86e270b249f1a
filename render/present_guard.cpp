#include "render/present_guard.h"

#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include "foundation/thread_class.h"
#include "gui/message_wait.h"

namespace present_guard {

bool runsUnderWine() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

namespace {

// The frames a thread holds: from its first window change until it takes
// its next message. since is when its latest change went on (started is
// false while its first change still waits for the frame in flight).
struct thread_hold {
  DWORD thread;
  bool started;
  DWORD since;
  bool wakePosted;  // a message is on its way to end the hold
};

using thread_hooks = std::array<HHOOK, 4>;

struct guard_state {
  std::mutex m;  // guards every member below but holdCount's reads
  bool installed = false;
  DWORD installer = 0;
  std::function<bool()> frameDrawn;
  bool presenting = false;
  DWORD presentingThread = 0;
  // Set while no frame is in flight; never closed.
  HANDLE frameEnded = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  std::vector<thread_hold> holds;
  // holds.size(), read without the lock: the hooks pass the many messages
  // of a program that holds nothing without taking it.
  std::atomic<size_t> holdCount{0};
  std::map<DWORD, thread_hooks> watched;
};

// Made once and never destroyed: the hooks and the threads' last calls may
// come while the program's static objects are torn down.
guard_state& state() {
  static guard_state* p = new guard_state();
  return *p;
}

thread_hold* findHold(guard_state& g, DWORD thread) {
  for (thread_hold& h : g.holds)
    if (h.thread == thread) return &h;
  return nullptr;
}

void eraseHold(guard_state& g, size_t i) {
  g.holds.erase(g.holds.begin() + static_cast<std::ptrdiff_t>(i));
  g.holdCount = g.holds.size();
}

// True while a thread holds the frames. A hold whose latest change went on
// too long ago is taken for one whose thread went on with other work, and
// dropped.
bool held(guard_state& g) {
  const DWORD now = GetTickCount();
  for (size_t i = 0; i < g.holds.size();) {
    if (g.holds[i].started && now - g.holds[i].since >= kStaleChangeMilliseconds) eraseHold(g, i);
    else ++i;
  }
  return !g.holds.empty();
}

// Waits until the frame in flight is drawn: the drawing thread ends it, or
// frameDrawn says so (the drawing thread may be waiting for a lock this
// thread holds), or kFrameWaitMilliseconds have passed (a renderer that
// never finishes the frame holds no window change for good). Meanwhile this
// thread answers what other threads send it: the frame may be waiting for
// this thread's windows.
void waitForFrame(const std::function<bool()>& frameDrawn) {
  guard_state& g = state();
  const DWORD nStart = GetTickCount();
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(g.m);
      if (!g.presenting || !g.installed) return;
    }
    if (frameDrawn && frameDrawn()) return;
    if (GetTickCount() - nStart >= kFrameWaitMilliseconds) return;
    // Woken by the frame's end or a sent message; asks frameDrawn again
    // every millisecond otherwise.
    message_wait::waitForObject(g.frameEnded, 1);
  }
}

// A top-level window of this thread is about to be made or changed: no frame
// starts from now until this thread takes its next message, and the frame in
// flight is drawn before the change goes on. The changes that follow before
// then (the rest of one activation, a change inside another) wait no more.
void startChange() {
  guard_state& g = state();
  const DWORD self = GetCurrentThreadId();
  std::function<bool()> frameDrawn;
  {
    std::lock_guard<std::mutex> lock(g.m);
    if (!g.installed) return;
    // A window the drawing thread changes inside its own frame.
    if (g.presenting && g.presentingThread == self) return;
    thread_hold* h = findHold(g, self);
    if (!h) {
      g.holds.push_back(thread_hold{self, false, 0, false});
      g.holdCount = g.holds.size();
      h = &g.holds.back();
    }
    if (!g.presenting) {
      h->started = true;
      h->since = GetTickCount();
      return;
    }
    frameDrawn = g.frameDrawn;
  }
  waitForFrame(frameDrawn);
  std::lock_guard<std::mutex> lock(g.m);
  if (thread_hold* h = findHold(g, self)) {
    h->started = true;
    h->since = GetTickCount();
  }
}

// A change of this thread is done: a message to itself ends its hold as soon
// as it is back at its message loop.
void changeDone() {
  guard_state& g = state();
  if (g.holdCount == 0) return;
  const DWORD self = GetCurrentThreadId();
  {
    std::lock_guard<std::mutex> lock(g.m);
    thread_hold* h = findHold(g, self);
    if (!h || h->wakePosted) return;
    h->wakePosted = true;
  }
  PostThreadMessageW(self, WM_NULL, 0, 0);
}

// This thread's hold ends.
void endHold() {
  guard_state& g = state();
  if (g.holdCount == 0) return;
  const DWORD self = GetCurrentThreadId();
  std::lock_guard<std::mutex> lock(g.m);
  for (size_t i = 0; i < g.holds.size(); ++i)
    if (g.holds[i].thread == self) {
      eraseHold(g, i);
      return;
    }
}

// Whether hWnd is a top-level window (one with a surface of its own).
bool isTopLevel(HWND hWnd) { return hWnd && GetAncestor(hWnd, GA_PARENT) == GetDesktopWindow(); }

LRESULT CALLBACK onCreate(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_CREATEWND) {
    const CBT_CREATEWNDW* c = reinterpret_cast<const CBT_CREATEWNDW*>(lParam);
    if (c && c->lpcs && !(c->lpcs->style & WS_CHILD) && c->lpcs->hwndParent != HWND_MESSAGE) startChange();
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK onMessage(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION) {
    // Sent before the system changes the window's place, size or state.
    const CWPSTRUCT* m = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (m->message == WM_WINDOWPOSCHANGING && isTopLevel(m->hwnd)) startChange();
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK onMessageDone(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION) {
    // The window has heard of its change; a window being made is done with
    // the system once its WM_CREATE is.
    const CWPRETSTRUCT* m = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
    if (m->message == WM_WINDOWPOSCHANGED || m->message == WM_CREATE) changeDone();
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK onTakeMessage(int code, WPARAM wParam, LPARAM lParam) {
  // A thread back at a message loop has finished whatever it changed. (A
  // change that never reports its end, such as a window asked to move where
  // it already is, ends here too.)
  if (code == HC_ACTION) endHold();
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
  endHold();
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
    g.holds.clear();
    g.holdCount = 0;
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
