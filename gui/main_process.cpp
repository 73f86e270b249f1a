#include "gui/main_process.h"
#include <commctrl.h>
#include "foundation/config_file.h"
#include "foundation/helpers.h"
#include "foundation/thread_class.h"
#include "gui/dialog_box.h"
#include "gui/menu.h"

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
HWND acceleratorTarget(const MSG& msg) {
  window* w = window::sm_poMainWindow;
  return w && w->m_hWnd ? w->m_hWnd : msg.hwnd;
}
}  // namespace

int runMessageLoop() {
  main_process* proc = main_process::sm_poProcess;
  for (;;) {
    MSG msg{};
    if (!g_bRenderLoop) {
      const BOOL r = GetMessageA(&msg, nullptr, 0, 0);
      if (r == 0) return static_cast<int>(msg.wParam);
      if (r == -1) {
        // A failing GetMessageA would fail again at once; leave the loop
        // rather than spin on an empty message.
        if (proc) proc->onLoopError(0xFFFFFFFF);
        return -1;
      }
      if (g_oAccelerator.m_hAccel) TranslateAcceleratorA(acceleratorTarget(msg), g_oAccelerator.m_hAccel, &msg);
      if (dialog_box::isDialogMessage(&msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
      continue;
    }
    if (!PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
      if (proc) proc->onIdle();
      // Sleep until input arrives unless the idle hook has more to do.
      if (!(proc && proc->hasIdleWork()))
        MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
      continue;
    }
    const BOOL r = GetMessageA(&msg, nullptr, 0, 0);
    if (r < 1) {
      if (msg.message == WM_QUIT) return static_cast<int>(msg.wParam);
      if (r == -1 && proc) proc->onLoopError(0xFFFFFFFF);
      return static_cast<int>(msg.wParam);
    }
    if (g_hAccelTable && TranslateAcceleratorA(acceleratorTarget(msg), g_hAccelTable, &msg)) continue;
    if (dialog_box::isDialogMessage(&msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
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
  g_strCmdLine = lpCmdLine ? lpCmdLine : "";
  g_pszCmdLine = lpCmdLine;
  proc->init();
  proc->preInitInstance();

  char full[512] = {};
  if (lpCmdLine && *lpCmdLine && GetFullPathNameA(lpCmdLine, sizeof(full), full, nullptr) < sizeof(full))
    g_strCmdLinePath = full;
  else
    g_strCmdLinePath.clear();

  proc->initInstance();
  return runMessageLoop();
}
