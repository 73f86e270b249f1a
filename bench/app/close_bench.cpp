// Closing benchmark: how long the 3D view stays on the screen once the user
// closes it, and how long the program takes to end with the view open and
// without it, as the X server shows the windows (a user sees the screen, not
// the program's own list of windows).
//
//   bench_close.exe VANDRAKE_EXE WORK_FOLDER WORK_FOLDER_UNIX [RUNS]
//
// vandrake.exe runs in WORK_FOLDER with a version-8 stand-in model on its
// command line and no data folders. Each round: the render button opens the
// view; the render button closes it; it opens again and its close box
// closes it; it opens again and the main window is closed (the program's
// end with the view open); then a start without the view ends the same way.
// Each close comes 2 s after the opening and is timed twice: until the
// program's own windows show the view (or the process) gone, and until the
// X server no longer shows the window as viewable (xwininfo, run as a Linux
// program, asked over and over).
// Figures are medians over the rounds.
#include <windows.h>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include "bench/app/bench_util.h"
#include "bench/app/standin_model.h"

namespace {

const char* const kViewTitle = "Vandrake GFX-D3D11 - Move/rotate/Zoom with: A,D,S,W/Q,E,R,T,C,V/Wheel";
const char* const kRenderButton = " D3D Rendering/Animation";

using bench::now;
using bench::windowText;

std::string g_strUnixFolder;
int g_nQuery = 0;

// Whether the X server shows a window named title as viewable: 1 yes, 0 no,
// -1 when xwininfo could not be asked. Its output goes through a file: a
// Linux program started from Wine gets no pipe.
int xViewable(const std::string& title, const std::string& folder) {
  const std::string name = "xq" + std::to_string(++g_nQuery);
  const std::string tmp = g_strUnixFolder + name + ".tmp", out = g_strUnixFolder + name + ".out";
  std::string cmd = "Z:\\bin\\sh -c \"xwininfo -name '" + title + "' > " + tmp + " 2>&1; mv " + tmp + " " + out + "\"";
  STARTUPINFOA si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return -1;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  const std::string file = folder + name + ".out";
  const double t0 = now();
  while (GetFileAttributesA(file.c_str()) == INVALID_FILE_ATTRIBUTES) {
    if (now() - t0 > 10) return -1;
    Sleep(1);
  }
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  in.close();
  DeleteFileA(file.c_str());
  const std::string text = ss.str();
  if (text.find("IsViewable") != std::string::npos) return 1;
  if (text.find("Map State:") != std::string::npos || text.find("No window with name") != std::string::npos) return 0;
  return -1;
}

struct finder {
  DWORD pid;
  std::string prefix;
  HWND found;
};

BOOL CALLBACK findWindow(HWND h, LPARAM l) {
  auto* f = reinterpret_cast<finder*>(l);
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  if (pid != f->pid || !IsWindowVisible(h)) return TRUE;
  if (windowText(h).compare(0, f->prefix.size(), f->prefix) != 0) return TRUE;
  f->found = h;
  return FALSE;
}

HWND findTop(DWORD pid, const std::string& prefix) {
  finder f{pid, prefix, nullptr};
  EnumWindows(findWindow, reinterpret_cast<LPARAM>(&f));
  return f.found;
}

HWND findButton(HWND main) {
  HWND found = nullptr;
  EnumChildWindows(
      main,
      [](HWND h, LPARAM l) -> BOOL {
        char cls[64] = {};
        GetClassNameA(h, cls, sizeof(cls));
        if (_stricmp(cls, "Button") == 0 && windowText(h) == kRenderButton) {
          *reinterpret_cast<HWND*>(l) = h;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

template <typename F>
bool waitFor(F f, double seconds) {
  const double t0 = now();
  while (!f()) {
    if (now() - t0 > seconds) return false;
    Sleep(1);
  }
  return true;
}

struct program {
  PROCESS_INFORMATION pi{};
  HWND main = nullptr;
  bool start(const std::string& exe, const std::string& args, const std::string& folder) {
    std::string cmd = "\"" + exe + "\"" + (args.empty() ? std::string() : " " + args);
    STARTUPINFOA si{};
    si.cb = sizeof(si);
    if (!CreateProcessA(exe.c_str(), &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si, &pi))
      return false;
    WaitForInputIdle(pi.hProcess, 60000);
    return waitFor([&] { return (main = findTop(pi.dwProcessId, "RMV2")) != nullptr || (main = findTop(pi.dwProcessId, "Vandrake")) != nullptr; }, 60);
  }
  bool settle() {
    DWORD_PTR r = 0;
    return SendMessageTimeoutA(main, WM_NULL, 0, 0, SMTO_NORMAL, 30000, &r) != 0;
  }
  HWND openView() {
    HWND button = nullptr;
    if (!waitFor([&] { return (button = findButton(main)) && IsWindowEnabled(button) && IsWindowVisible(button); }, 60))
      return nullptr;
    PostMessageA(main, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED), reinterpret_cast<LPARAM>(button));
    HWND view = nullptr;
    if (!waitFor([&] { return (view = findTop(pi.dwProcessId, "Vandrake GFX-D3D11")) != nullptr; }, 60)) return nullptr;
    settle();
    // A user looks at the model before closing the view: its first frames,
    // which take the textures to the renderer, are over by then.
    Sleep(2000);
    return view;
  }
  void pressRender() {
    HWND button = findButton(main);
    PostMessageA(main, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED), reinterpret_cast<LPARAM>(button));
  }
  void end() {
    if (WaitForSingleObject(pi.hProcess, 30000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
};

// Seconds from t0 until the program's windows show the view gone, and until
// the X server no longer shows it; negative when not within 60 s.
struct close_sample {
  double windows = -1, screen = -1;
};

close_sample timeGone(double t0, const std::function<bool()>& goneInWindows, const std::string& xTitle,
                      const std::string& folder) {
  // The program's windows are asked over and over on a thread of their own:
  // one question to the X server takes tens of milliseconds (a process).
  close_sample s;
  std::thread windows([&] {
    while (now() - t0 < 60) {
      if (goneInWindows()) {
        s.windows = now() - t0;
        return;
      }
      Sleep(1);
    }
  });
  while (now() - t0 < 60) {
    if (xViewable(xTitle, folder) == 0) {
      s.screen = now() - t0;
      break;
    }
  }
  windows.join();
  return s;
}

double median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::printf("usage: bench_close.exe VANDRAKE_EXE WORK_FOLDER WORK_FOLDER_UNIX [RUNS]\n");
    return 2;
  }
  const std::string source = argv[1];
  std::string folder = argv[2];
  if (folder.back() != '\\') folder += '\\';
  g_strUnixFolder = argv[3];
  if (g_strUnixFolder.back() != '/') g_strUnixFolder += '/';
  const int nRuns = argc > 4 ? std::max(1, atoi(argv[4])) : 5;
  const std::string exe = folder + "vandrake.exe";
  if (!CopyFileA(source.c_str(), exe.c_str(), FALSE)) {
    std::printf("cannot copy %s\n", source.c_str());
    return 1;
  }
  const std::string model = folder + "standin_v8.rigid_model_v2";
  const std::vector<u8> bytes = vbench::buildStandInModel();
  std::ofstream(model, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
  if (xViewable("no such window here", folder) < 0) {
    std::printf("xwininfo cannot be asked (x11-utils)\n");
    return 1;
  }
  std::vector<double> buttonWin, buttonScreen, boxWin, boxScreen, endView, endViewScreen, endPlain, endPlainScreen;
  for (int r = 0; r < nRuns; ++r) {
    std::ofstream(folder + "config.cfg", std::ios::binary) << "first_time = \"no\";\r\n\r\n";
    program p;
    if (!p.start(exe, "\"" + model + "\"", folder)) {
      std::printf("the program did not start\n");
      return 1;
    }
    p.settle();
    const DWORD pid = p.pi.dwProcessId;
    auto viewGone = [&] { return findTop(pid, "Vandrake GFX-D3D11") == nullptr; };
    auto processGone = [&] { return WaitForSingleObject(p.pi.hProcess, 0) == WAIT_OBJECT_0; };
    // The render button closes the view.
    HWND view = p.openView();
    if (!view || !waitFor([&] { return xViewable(kViewTitle, folder) == 1; }, 60)) {
      std::printf("the view did not open\n");
      return 1;
    }
    double t0 = now();
    p.pressRender();
    close_sample s = timeGone(t0, viewGone, kViewTitle, folder);
    buttonWin.push_back(s.windows);
    buttonScreen.push_back(s.screen);
    // The next opening waits for the view's window to be gone.
    waitFor([&] { return !IsWindow(view); }, 60);
    p.settle();
    // Its close box.
    view = p.openView();
    if (!view || !waitFor([&] { return xViewable(kViewTitle, folder) == 1; }, 60)) {
      std::printf("the view did not open again\n");
      return 1;
    }
    t0 = now();
    PostMessageA(view, WM_SYSCOMMAND, SC_CLOSE, 0);
    s = timeGone(t0, viewGone, kViewTitle, folder);
    boxWin.push_back(s.windows);
    boxScreen.push_back(s.screen);
    waitFor([&] { return !IsWindow(view); }, 60);
    p.settle();
    // The end with the view open.
    view = p.openView();
    if (!view || !waitFor([&] { return xViewable(kViewTitle, folder) == 1; }, 60)) {
      std::printf("the view did not open again\n");
      return 1;
    }
    const std::string mainTitle = windowText(p.main);
    t0 = now();
    PostMessageA(p.main, WM_CLOSE, 0, 0);
    s = timeGone(t0, processGone, mainTitle, folder);
    endView.push_back(s.windows);
    endViewScreen.push_back(s.screen);
    p.end();
    // The end without the view.
    std::ofstream(folder + "config.cfg", std::ios::binary) << "first_time = \"no\";\r\n\r\n";
    program q;
    if (!q.start(exe, "\"" + model + "\"", folder)) {
      std::printf("the program did not start\n");
      return 1;
    }
    q.settle();
    const HWND plainView = q.openView();  // the button is there once the model is
    q.pressRender();
    waitFor([&] { return !IsWindow(plainView); }, 30);
    waitFor([&] { return xViewable(kViewTitle, folder) == 0; }, 30);
    q.settle();
    const std::string plainTitle = windowText(q.main);
    t0 = now();
    PostMessageA(q.main, WM_CLOSE, 0, 0);
    s = timeGone(t0, [&] { return WaitForSingleObject(q.pi.hProcess, 0) == WAIT_OBJECT_0; }, plainTitle, folder);
    endPlain.push_back(s.windows);
    endPlainScreen.push_back(s.screen);
    q.end();
    std::printf("round %d: render button %.3f / %.3f s, close box %.3f / %.3f s, end with the view %.3f / %.3f s, "
                "without %.3f / %.3f s\n",
                r + 1, buttonWin.back(), buttonScreen.back(), boxWin.back(), boxScreen.back(), endView.back(),
                endViewScreen.back(), endPlain.back(), endPlainScreen.back());
    std::fflush(stdout);
  }
  std::printf("medians over %d rounds (the program's windows / the X screen):\n", nRuns);
  std::printf("  the view closed by the render button: %.3f / %.3f s (aim: the screen under 0.5 s)\n",
              median(buttonWin), median(buttonScreen));
  std::printf("  the view closed by its close box:     %.3f / %.3f s (aim: the screen under 0.5 s)\n", median(boxWin),
              median(boxScreen));
  std::printf("  the program's end with the view open: %.3f / %.3f s\n", median(endView), median(endViewScreen));
  std::printf("  the program's end without the view:   %.3f / %.3f s (aim: the view open adds under 0.5 s)\n",
              median(endPlain), median(endPlainScreen));
  return 0;
}
