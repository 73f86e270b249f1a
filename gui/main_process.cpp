#include "gui/main_process.h"
#include <commctrl.h>
#include <cstring>
#include "foundation/config_file.h"
#include "foundation/helpers.h"
#include "foundation/thread_class.h"
#include "gui/accelerator.h"

main_process* main_process::sm_poProcess = nullptr;
char* g_pszCmdLine = nullptr;
std::string g_strCmdLine;
std::string g_strCmdLinePath;
HACCEL g_hAccelTable = nullptr;

main_process::main_process() { sm_poProcess = this; }
main_process::~main_process() {
  if (sm_poProcess == this) sm_poProcess = nullptr;
}

int app::initInstance() {
  m_oFrame.createFrame("Test window", 0, 0xCF0001, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT);
  return 0;
}

namespace {
// The window an accelerator's command goes to: the main window, or the
// message's own window while there is none.
HWND acceleratorTarget(const MSG& msg) {
  window* w = window::sm_poMainWindow;
  return w && w->m_hWnd ? w->m_hWnd : msg.hwnd;
}

// Whether the key is one of the run-time table's entries that have a
// callback of their own: the 3D view's Ctrl+Alt+P. The view adds it when it
// opens and only the polling loop runs while it is open, so the polling loop
// takes those keys from the run-time table; the menus' keys there stay with
// the blocking loop.
bool isCallbackKey(const MSG& msg) {
  if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN) return false;
  if (g_oAccelerator.m_oCallbacks.empty()) return false;
  BYTE fVirt = FVIRTKEY;
  if (GetKeyState(VK_CONTROL) & 0x8000) fVirt |= FCONTROL;
  if (GetKeyState(VK_SHIFT) & 0x8000) fVirt |= FSHIFT;
  if (GetKeyState(VK_MENU) & 0x8000) fVirt |= FALT;
  for (const ACCEL& a : g_oAccelerator.m_vecEntries)
    if (a.key == msg.wParam && a.fVirt == fVirt && g_oAccelerator.m_oCallbacks.count(a.cmd)) return true;
  return false;
}
}  // namespace

int runMessageLoop() {
  main_process* proc = main_process::sm_poProcess;
  for (;;) {
    MSG msg{};
    if (!g_bRenderLoop) {
      // Blocking: the run-time table translates; every other message is
      // dispatched, a failed GetMessageW's (cleared) one too. A key the
      // table took is done with: its command may have run a modal dialog,
      // after which the key, translated now, would type its letter into
      // whatever box has the focus.
      if (GetMessageW(&msg, nullptr, 0, 0) == 0) return static_cast<int>(msg.wParam);
      if (g_oAccelerator.m_hAccel &&
          TranslateAcceleratorW(acceleratorTarget(msg), g_oAccelerator.m_hAccel, &msg))
        continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
      continue;
    }
    // Polling, while the 3D view is open: the idle hook runs whenever the
    // queue is empty; then the thread sleeps until a message comes rather
    // than spin a processor.
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
      if (proc) proc->onIdle();
      MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
      continue;
    }
    const BOOL r = GetMessageW(&msg, nullptr, 0, 0);
    if (r < 1) {
      if (msg.message == WM_QUIT) return static_cast<int>(msg.wParam);
      if (r == -1 && proc) proc->onLoopError(0xFFFFFFFF);
      return static_cast<int>(msg.wParam);
    }
    // The resource table (Ctrl+L, Ctrl+O, Ctrl+S); a translated key is not
    // dispatched.
    if (g_hAccelTable && TranslateAcceleratorW(acceleratorTarget(msg), g_hAccelTable, &msg)) continue;
    if (isCallbackKey(msg) && TranslateAcceleratorW(acceleratorTarget(msg), g_oAccelerator.m_hAccel, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

std::wstring commandLineTail(const wchar_t* line) {
  if (!line) return std::wstring();
  const wchar_t* p = line;
  // The name ends at the first blank outside double quotes.
  bool quoted = false;
  while (*p > L' ' || (*p && quoted)) {
    if (*p == L'"') quoted = !quoted;
    ++p;
  }
  while (*p && *p <= L' ') ++p;
  return p;
}

std::string commandLineText(const char* lpCmdLine) {
  if (!lpCmdLine) return std::string();
  const std::wstring tail = commandLineTail(GetCommandLineW());
  const int n = WideCharToMultiByte(CP_ACP, 0, tail.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string narrow(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) WideCharToMultiByte(CP_ACP, 0, tail.c_str(), -1, &narrow[0], n, nullptr, nullptr);
  narrow.resize(strlen(narrow.c_str()));
  if (narrow == lpCmdLine) return wideToUtf8(tail.c_str());
  return lpCmdLine;
}

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR lpCmdLine, int nCmdShow) {
  // Configuration beside the program.
  g_oConfig.load(getExeFolder() + "config.cfg");

  if (HMODULE shcore = LoadLibraryA("Shcore.dll")) {
    using set_awareness_t = HRESULT(WINAPI*)(int);
    if (auto f = reinterpret_cast<set_awareness_t>(GetProcAddress(shcore, "SetProcessDpiAwareness"))) f(1);
  }

  // The user-interface thread's entry in the thread registry.
  if (!g_poMainThread) g_poMainThread = new thread_class(GetCurrentThread());
  g_poMainThread->registerExisting(GetCurrentThreadId());

  INITCOMMONCONTROLSEX icc{};
  icc.dwSize = sizeof(icc);
  icc.dwICC = ICC_USEREX_CLASSES;
  InitCommonControlsEx(&icc);

  main_process* proc = main_process::sm_poProcess;
  if (!proc) return 2;

  g_hInstance = hInstance;
  g_nCmdShow = nCmdShow;
  g_strCmdLine = commandLineText(lpCmdLine);
  g_pszCmdLine = lpCmdLine;
  proc->init();
  proc->preInitInstance();

  wchar_t full[1024] = {};
  const std::wstring line = utf8ToWide(g_strCmdLine);
  if (!line.empty() && GetFullPathNameW(line.c_str(), 1024, full, nullptr) < 1024)
    g_strCmdLinePath = wideToUtf8(full);
  else
    g_strCmdLinePath.clear();

  proc->initInstance();
  return runMessageLoop();
}
