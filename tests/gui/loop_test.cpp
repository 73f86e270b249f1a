// Program entry and both modes of the message loop.
#include <atomic>
#include <string>
#include <thread>
#include "foundation/thread_class.h"
#include "gui/app_window.h"
#include "gui/main_process.h"
#include "tests/gui/gui_test_util.h"
#include "tests/support/test_util.h"

using gtest_gui::gui_test;

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int);

namespace {

class quiet_window : public app_window {
public:
  int keyDowns = 0;
  int commands = 0;
  LRESULT onKeyDown(unsigned, unsigned) override {
    ++keyDowns;
    return 0;
  }
  LRESULT onCommand(unsigned, unsigned, LPARAM) override {
    ++commands;
    return 0;
  }
};

// A process whose start-up creates a window and lets the test script the rest.
class test_process : public main_process {
public:
  std::function<void(test_process&)> start;
  std::function<void(test_process&)> idle;
  int idles = 0;
  int inits = 0;
  UINT_PTR safety = 0;
  quiet_window w;

  int init() override {
    ++inits;
    return 1;
  }
  // A loop that does not end as the test expects ends with 99 after the
  // generous limit of the waits.
  ~test_process() override {
    if (safety) KillTimer(nullptr, safety);
  }
  int initInstance() override {
    safety = SetTimer(nullptr, 0, gtest_gui::kGenerousMs, [](HWND, UINT, UINT_PTR, DWORD) { PostQuitMessage(99); });
    w.create(&g_oNullWindow, "DEFAULT_WINDOW_CLASS", "loop", 0, WS_OVERLAPPEDWINDOW, 0, 0, 0, 200, 100);
    if (start) start(*this);
    return 0;
  }
  void onIdle() override {
    ++idles;
    if (idle) idle(*this);
  }
};

using LoopTest = gui_test;

TEST_F(LoopTest, WithoutAProcessObjectWinMainReturnsTwo) {
  ASSERT_EQ(nullptr, main_process::sm_poProcess);
  EXPECT_EQ(2, WinMain(GetModuleHandleA(nullptr), nullptr, const_cast<char*>(""), SW_SHOWNOACTIVATE));
}

TEST_F(LoopTest, BlockingLoopEndsWithTheQuitCode) {
  test_process p;
  p.start = [](test_process&) { PostQuitMessage(4); };
  EXPECT_EQ(4, WinMain(GetModuleHandleA(nullptr), nullptr, const_cast<char*>("some file.rigid_model_v2"), SW_SHOWNOACTIVATE));
  EXPECT_EQ(1, p.inits);
  EXPECT_EQ("some file.rigid_model_v2", g_strCmdLine);
  EXPECT_NE(std::string::npos, g_strCmdLinePath.find("some file.rigid_model_v2"));
  EXPECT_NE(nullptr, g_poMainThread);
  p.w.destroy();
}

// The command line after the program's name, cut as the runtime cuts it.
TEST_F(LoopTest, CommandLineTailFollowsTheProgramName) {
  struct row {
    const wchar_t* line;
    const wchar_t* tail;
  } rows[] = {
      {L"prog.exe", L""},
      {L"prog.exe a b", L"a b"},
      {L"\"C:\\a b\\prog.exe\"  \"C:\\x\\Karl Fr\u00E4nz \u6D4B\u8BD5.rigid_model_v2\"",
       L"\"C:\\x\\Karl Fr\u00E4nz \u6D4B\u8BD5.rigid_model_v2\""},
      {L"C:\\\u6D4B\\prog.exe\tfile", L"file"},
      {L"\"unterminated name", L""},
      {L"", L""},
  };
  for (const auto& r : rows) EXPECT_EQ(std::wstring(r.tail), commandLineTail(r.line)) << vtest::utf8(r.line);
  EXPECT_EQ(L"", commandLineTail(nullptr));
}

// The runtime's narrow copy of the process's own command line is read from
// its UTF-16 original; any other command line is taken as given.
TEST_F(LoopTest, CommandLineTextIsTheUtf16OriginalOfTheProcessCommandLine) {
  const std::wstring tail = commandLineTail(GetCommandLineW());
  char narrow[4096] = {};
  WideCharToMultiByte(CP_ACP, 0, tail.c_str(), -1, narrow, sizeof(narrow), nullptr, nullptr);
  EXPECT_EQ(vtest::utf8(tail), commandLineText(narrow));
  EXPECT_EQ("some file.rigid_model_v2", commandLineText("some file.rigid_model_v2"));
  EXPECT_EQ("", commandLineText(nullptr));
}

TEST_F(LoopTest, ClosingTheMainWindowEndsTheLoopWithFour) {
  test_process p;
  p.start = [](test_process& self) { PostMessageA(self.w.getHWND(), WM_CLOSE, 0, 0); };
  EXPECT_EQ(4, WinMain(GetModuleHandleA(nullptr), nullptr, const_cast<char*>(""), SW_SHOWNOACTIVATE));
  EXPECT_EQ(nullptr, p.w.getHWND());
}

// In polling mode the idle hook runs each time the loop finds the queue
// empty: an idle hook that posts a message is called again after it.
TEST_F(LoopTest, PollingLoopCallsIdleWheneverTheQueueIsEmpty) {
  test_process p;
  p.start = [](test_process& self) { PostMessageA(self.w.getHWND(), WM_RENDER_LOOP, 1, 0); };
  p.idle = [](test_process& self) {
    if (self.idles == 500) PostQuitMessage(4);
    else PostMessageA(self.w.getHWND(), WM_NULL, 0, 0);
  };
  EXPECT_EQ(4, WinMain(GetModuleHandleA(nullptr), nullptr, const_cast<char*>(""), SW_SHOWNOACTIVATE));
  EXPECT_TRUE(g_bRenderLoop);
  EXPECT_EQ(500, p.idles);
  p.w.destroy();
}

// With nothing to do, the polling loop sleeps after the idle hook instead of
// calling it again at once, and a message from another thread wakes it.
TEST_F(LoopTest, PollingLoopSleepsUntilAMessageComes) {
  struct counting_window : public quiet_window {
    test_process* owner = nullptr;
    int idlesSeen = -1;
    LRESULT onMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
      if (message == WM_USER + 7) idlesSeen = owner->idles;
      return quiet_window::onMessage(message, wParam, lParam);
    }
  };
  test_process p;
  counting_window probe;
  probe.owner = &p;
  probe.create(&g_oNullWindow, "DEFAULT_WINDOW_CLASS", "probe", 0, WS_OVERLAPPEDWINDOW, 0, 0, 0, 100, 100);
  std::atomic<bool> idled{false};
  p.start = [](test_process& self) { PostMessageA(self.w.getHWND(), WM_RENDER_LOOP, 1, 0); };
  p.idle = [&](test_process& self) {
    if (self.idles == 1) idled = true;
    if (self.idles == 2) PostQuitMessage(4);
  };
  // Once the loop has found its queue empty, another thread posts it a
  // message: a loop that slept has called the idle hook exactly once.
  std::thread poster([&] {
    while (!idled) Sleep(1);
    PostMessageA(probe.getHWND(), WM_USER + 7, 0, 0);
  });
  EXPECT_EQ(4, WinMain(GetModuleHandleA(nullptr), nullptr, const_cast<char*>(""), SW_SHOWNOACTIVATE));
  idled = true;
  poster.join();
  EXPECT_EQ(1, probe.idlesSeen);
  probe.destroy();
  p.w.destroy();
}

TEST_F(LoopTest, ClearingTheFlagReturnsToBlocking) {
  test_process p;
  p.start = [](test_process& self) { PostMessageA(self.w.getHWND(), WM_RENDER_LOOP, 1, 0); };
  p.idle = [](test_process& self) {
    if (self.idles == 1) {
      PostMessageA(self.w.getHWND(), WM_RENDER_LOOP, 0, 0);
      PostQuitMessage(4);
    }
  };
  EXPECT_EQ(4, WinMain(GetModuleHandleA(nullptr), nullptr, const_cast<char*>(""), SW_SHOWNOACTIVATE));
  EXPECT_FALSE(g_bRenderLoop);
  EXPECT_EQ(1, p.idles);
  p.w.destroy();
}

// Sets or clears Ctrl and Alt in this thread's keyboard state, as pressing
// them does for the keys that follow.
void holdModifiers(bool ctrl, bool alt) {
  BYTE state[256] = {};
  GetKeyboardState(state);
  state[VK_CONTROL] = ctrl ? 0x80 : 0;
  state[VK_MENU] = alt ? 0x80 : 0;
  SetKeyboardState(state);
}

// Polling mode (the 3D view open): only the resource table translates, and a
// key it translates is not dispatched; a menu key of the run-time table is
// dispatched as a key and runs no command; a run-time key with a callback of
// its own (the view's Ctrl+Alt+P) runs its callback and is not dispatched.
// Blocking mode: the run-time table translates, and a key it translates is
// not dispatched either (its command may run a modal dialog, after which the
// key would type a letter); a key it does not know is dispatched.
TEST_F(LoopTest, AcceleratorTablesOfBothModes) {
  static int callbacks = 0;
  ASSERT_TRUE(g_oAccelerator.add(FCONTROL, 'W', 31501));
  g_oAccelerator.addCallback(FCONTROL | FALT, 'J', [] { ++callbacks; });
  g_hAccelTable = LoadAcceleratorsA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(136));
  ASSERT_NE(nullptr, g_hAccelTable);
  struct row {
    const char* name;
    bool polling;
    bool alt;
    WPARAM key;
    int keyDowns;
    int commands;
    int callbacks;
  } rows[] = {
      {"polling, resource table", true, false, 'L', 0, 1, 0},
      {"polling, run-time menu key", true, false, 'W', 1, 0, 0},
      {"polling, run-time key with a callback", true, true, 'J', 0, 1, 1},
      {"blocking, run-time menu key", false, false, 'W', 0, 1, 0},
      {"blocking, resource table", false, false, 'L', 1, 0, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    callbacks = 0;
    holdModifiers(true, r.alt);
    test_process p;
    static const row* current;
    current = &r;
    p.start = [](test_process& self) {
      PostMessageA(self.w.getHWND(), WM_RENDER_LOOP, current->polling ? 1 : 0, 0);
      PostMessageA(self.w.getHWND(), WM_KEYDOWN, current->key, 1);
      if (!current->polling) PostQuitMessage(4);
    };
    p.idle = [](test_process& self) {
      if (self.idles == 1) PostQuitMessage(4);
    };
    EXPECT_EQ(4, WinMain(GetModuleHandleA(nullptr), nullptr, const_cast<char*>(""), SW_SHOWNOACTIVATE));
    holdModifiers(false, false);
    EXPECT_EQ(r.keyDowns, p.w.keyDowns);
    EXPECT_EQ(r.commands, p.w.commands);
    EXPECT_EQ(r.callbacks, callbacks);
    p.w.destroy();
  }
  g_bRenderLoop = false;
  DestroyAcceleratorTable(g_hAccelTable);
  g_hAccelTable = nullptr;
}

#ifdef VANDRAKE_EXE
// The program starts through WinMain, shows its main window (after the
// first-run notice of a fresh configuration), and ends with 4 when the window
// is closed.
TEST_F(LoopTest, ProgramExitsWithFourWhenItsWindowCloses) {
  STARTUPINFOA si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  std::string cmd = std::string("\"") + VANDRAKE_EXE + "\"";
  ASSERT_TRUE(CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  struct find_state {
    DWORD pid;
    HWND found;
    HWND notice;
  } fs{pi.dwProcessId, nullptr, nullptr};
  const DWORD start = GetTickCount();
  while (!fs.found && GetTickCount() - start < gtest_gui::kGenerousMs) {
    fs.notice = nullptr;
    EnumWindows(
        [](HWND h, LPARAM l) -> BOOL {
          auto* s = reinterpret_cast<find_state*>(l);
          DWORD pid = 0;
          GetWindowThreadProcessId(h, &pid);
          char title[16] = {};
          char cls[64] = {};
          GetWindowTextA(h, title, sizeof(title));
          GetClassNameA(h, cls, sizeof(cls));
          if (pid != s->pid || !IsWindowVisible(h)) return TRUE;
          if (std::string(title) == "Important!") s->notice = h;
          if (std::string(cls) == "DEFAULT_WINDOW_CLASS" && GetMenu(h)) {
            s->found = h;
            return FALSE;
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&fs));
    if (fs.notice) PostMessageA(fs.notice, WM_COMMAND, IDOK, 0);
    if (!fs.found) Sleep(50);
  }
  ASSERT_NE(nullptr, fs.found);
  RECT rc;
  GetWindowRect(fs.found, &rc);
  EXPECT_EQ(1000, rc.right - rc.left);
  EXPECT_EQ(750, rc.bottom - rc.top);
  PostMessageA(fs.found, WM_CLOSE, 0, 0);
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(pi.hProcess, gtest_gui::kGenerousMs));
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  EXPECT_EQ(4u, code);
  if (code == STILL_ACTIVE) TerminateProcess(pi.hProcess, 1);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}
#endif

}  // namespace
