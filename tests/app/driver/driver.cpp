/*
 * Drives a copy of the program from outside for end-to-end tests. A session copies the executable,
 * starts it with the session folder as its current directory, finds its main window and dialog
 * boxes among the process's top-level windows, and presses keys, posts commands and fills fields
 * into them. Menu listings, usage figures, combo contents, view frames and dropped files go
 * through a probe library that the session loads into the program and calls on remote threads,
 * passing a probe_request block written into the program's memory. Most waits poll a condition
 * until it holds, the timeout passes or the program exits. Call start and then waitMainWindow
 * first: m_hMain gates the probe, menu, key, settle and close calls.
 */
#include "driver.h"
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <tlhelp32.h>
#include "probe.h"

namespace driver {

namespace {
// The pause between checks in pollFor: a 1000 ms wait checks about fifty times.
constexpr DWORD kPollMs = 20;
// How long the main window stays in front before keys are pressed into it.
constexpr DWORD kSteadyFrontMs = 300;

// UTF-8 to UTF-16 in two passes: the first call only asks for the length, the second fills the
// buffer. Empty input, or a conversion that fails (n is 0), gives an empty string.
std::wstring wide(const std::string& s) {
  if (s.empty()) return std::wstring();
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), &w[0], n);
  return w;
}

// The reverse of wide, in the same two passes and with the same empty result on failure.
std::string utf8(const std::wstring& w) {
  if (w.empty()) return std::string();
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), &s[0], n, nullptr, nullptr);
  return s;
}

std::string windowText(HWND h) {
  wchar_t buf[2048] = {};
  // Across processes: the window answers (a busy program late), or we give
  // up once it no longer takes messages at all.
  DWORD_PTR n = 0;
  if (!SendMessageTimeoutW(h, WM_GETTEXT, 2048, reinterpret_cast<LPARAM>(buf), SMTO_ABORTIFHUNG, kGenerousMs, &n))
    return std::string();
  // WM_GETTEXT copies at most 2047 characters plus the null, so longer texts come back cut;
  // wcsnlen stops at that null.
  return utf8(std::wstring(buf, wcsnlen(buf, 2048)));
}

// Class names longer than 255 characters are cut; a failed call leaves the buffer zeroed and gives
// "".
std::string className(HWND h) {
  char buf[256] = {};
  GetClassNameA(h, buf, sizeof(buf));
  return buf;
}

// The text of a menu item as a user reads it: no "&", nothing after a tab,
// no blanks around it.
std::string plainMenuText(std::string s) {
  // Example: "&Open...\tCtrl+O" loses the "&" and the tab part and becomes "Open...". Only spaces
  // are trimmed, and a text of only spaces gives "".
  s.erase(std::remove(s.begin(), s.end(), '&'), s.end());
  const size_t tab = s.find('\t');
  if (tab != std::string::npos) s.resize(tab);
  const size_t b = s.find_first_not_of(' ');
  const size_t e = s.find_last_not_of(' ');
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// f is checked once more after the deadline, so a condition that came true during the last sleep
// still counts. The unsigned GetTickCount difference stays right across the counter's wrap. The
// worst wait is timeoutMs plus one kPollMs.
template <typename F>
bool pollFor(F f, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (f()) return true;
    if (GetTickCount() - start > timeoutMs) return f();
    Sleep(kPollMs);
  }
}

// Only forward slashes are changed; nothing else in the path is normalised.
std::string toWindowsPath(std::string p) {
  std::replace(p.begin(), p.end(), '/', '\\');
  return p;
}

// Reads the bitmap's rows into bmp_file's buffer, using its header as the wanted format, then
// writes that file's bytes to path.
void saveBitmap(HDC dc, HBITMAP bmp, int w, int h, const std::string& path) {
  bmp_file file(w, h);
  GetDIBits(dc, bmp, 0, h, &file.rows[0], reinterpret_cast<BITMAPINFO*>(&file.info), DIB_RGB_COLORS);
  writeFile(path, file.bytes());
}
}  // namespace

// The path goes through wide so that non-ASCII names open. A file that cannot be opened reads as
// "", just like an empty file.
std::string readFile(const std::string& path) {
  std::ifstream in(wide(path).c_str(), std::ios::binary);
  if (!in) return std::string();
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Truncates an existing file. True only when the stream is still good after the write.
bool writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(wide(path).c_str(), std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// folder must end with a backslash, because "*" and each entry's name are appended straight to it.
// Subfolders are emptied before they are removed; the folder itself stays. Failed deletions are
// ignored.
void clearFolder(const std::string& folder) {
  WIN32_FIND_DATAW fd{};
  HANDLE h = FindFirstFileW(wide(folder + "*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return;
  do {
    const std::string name = utf8(fd.cFileName);
    if (name == "." || name == "..") continue;
    const std::string full = folder + name;
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      clearFolder(full + "\\");
      RemoveDirectoryW(wide(full).c_str());
    } else {
      DeleteFileW(wide(full).c_str());
    }
  } while (FindNextFileW(h, &fd));
  FindClose(h);
}

// True for folders as well as files.
bool fileExists(const std::string& path) { return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

bool makeFolders(const std::string& path) {
  std::string p = toWindowsPath(path);
  // Starts at 3 to step over a drive prefix such as "C:\": "C:\a\b" makes "C:\a" and then
  // "C:\a\b". Folders that already exist only make CreateDirectoryW fail, which is ignored. The
  // result is whether the full path exists.
  for (size_t i = 3; i <= p.size(); ++i)
    if (i == p.size() || p[i] == '\\') CreateDirectoryW(wide(p.substr(0, i)).c_str(), nullptr);
  return fileExists(p);
}

// ---------------------------------------------------------------- session

session::session(const std::string& workRoot, const std::string& outputRoot, const std::string& name, bool fresh) {
  // Both folders end with a backslash, which clearFolder needs and which lets names be appended
  // straight to them.
  m_strFolder = toWindowsPath(workRoot) + "\\" + name + "\\";
  m_strShots = toWindowsPath(outputRoot) + "\\" + name + "\\";
  makeFolders(m_strFolder);
  makeFolders(m_strShots);
  // A fresh folder each run: nothing of an earlier run is read.
  if (fresh) {
    clearFolder(m_strFolder);
    clearFolder(m_strShots);
  }
}

// A program still running is ended with exit code 99 and given up to 10 s to go before its handles
// are closed.
session::~session() {
  if (running()) {
    TerminateProcess(m_oProcess.hProcess, 99);
    WaitForSingleObject(m_oProcess.hProcess, 10000);
  }
  if (m_oProcess.hThread) CloseHandle(m_oProcess.hThread);
  if (m_oProcess.hProcess) CloseHandle(m_oProcess.hProcess);
}

void session::writeConfig(const std::string& text) { writeFile(path("config.cfg"), text); }

bool session::start(const std::string& exePath, const std::string& arguments) {
  // The program runs from a copy, so a build can be copied again while no session runs it.
  const std::string exe = path("vandrake.exe");
  // A program of this session that has just closed may still hold its copy
  // for a moment, and a busy machine now and then refuses the copy or the
  // start: each is tried again for a while, and what failed is printed.
  std::string line = "\"" + exe + "\"";
  if (!arguments.empty()) line += " " + arguments;
  DWORD nError = 0;
  const char* strStep = "";
  const DWORD nStart = GetTickCount();
  // Each attempt after a failure waits 250 ms first. A failed copy's continue goes to the loop's
  // condition, so copy failures also stop at the kGenerousMs deadline.
  do {
    if (nError) Sleep(250);
    if (!CopyFileW(wide(exePath).c_str(), wide(exe).c_str(), FALSE)) {
      nError = GetLastError();
      strStep = "copy";
      continue;
    }
    std::wstring cmd = wide(line);  // the call may write into it
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    // No handles are inherited; the session folder is the program's current directory.
    if (CreateProcessW(wide(exe).c_str(), &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, wide(m_strFolder).c_str(), &si,
                       &pi)) {
      if (nError) fprintf(stderr, "the program started after a %s failed with error %lu\n", strStep, nError);
      // Handles of an earlier program of this session are closed before the new ones replace them.
      if (m_oProcess.hThread) CloseHandle(m_oProcess.hThread);
      if (m_oProcess.hProcess) CloseHandle(m_oProcess.hProcess);
      m_oProcess = pi;
      return true;
    }
    nError = GetLastError();
    strStep = "start";
  } while (GetTickCount() - nStart < kGenerousMs);
  fprintf(stderr, "the program did not start: the %s failed with error %lu\n", strStep, nError);
  return false;
}

bool session::running() const {
  // True only while a process was started and its handle is not yet signalled.
  return m_oProcess.hProcess && WaitForSingleObject(m_oProcess.hProcess, 0) == WAIT_TIMEOUT;
}

// EnumWindows walks every top-level window on the desktop; only those of this session's process id
// are kept, hidden ones too when visibleOnly is false.
std::vector<HWND> session::topWindows(bool visibleOnly) const {
  struct state {
    DWORD pid;
    bool visibleOnly;
    std::vector<HWND> found;
  } s{m_oProcess.dwProcessId, visibleOnly, {}};
  EnumWindows(
      [](HWND h, LPARAM l) -> BOOL {
        auto* st = reinterpret_cast<state*>(l);
        DWORD pid = 0;
        GetWindowThreadProcessId(h, &pid);
        if (pid == st->pid && (!st->visibleOnly || IsWindowVisible(h))) st->found.push_back(h);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&s));
  return s.found;
}

// The main window is a top window of the process with a menu and the class "DEFAULT_WINDOW_CLASS".
// The wait ends early when the program exits. The result is m_hMain, which keeps any earlier value
// when no window is found.
HWND session::waitMainWindow(DWORD timeoutMs) {
  pollFor(
      [&] {
        for (HWND h : topWindows())
          if (GetMenu(h) && className(h) == "DEFAULT_WINDOW_CLASS") {
            m_hMain = h;
            return true;
          }
        return !running();
      },
      timeoutMs);
  return m_hMain;
}

std::string session::text(HWND h) { return windowText(h); }

std::string session::title() const { return m_hMain ? windowText(m_hMain) : std::string(); }

// Dialog boxes have the class "#32770". An empty title takes the first box found; the main window
// is skipped. The text joins the box's non-empty Static children with newlines, in their window
// order. An empty box when none matches.
box session::findBox(const std::string& title) {
  for (HWND h : topWindows()) {
    if (h == m_hMain || className(h) != "#32770") continue;
    const std::string t = windowText(h);
    if (!title.empty() && t != title) continue;
    box b;
    b.m_hWnd = h;
    b.m_strTitle = t;
    for (HWND c = GetWindow(h, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
      if (className(c) != "Static") continue;
      const std::string s = windowText(c);
      if (s.empty()) continue;
      if (!b.m_strText.empty()) b.m_strText += "\n";
      b.m_strText += s;
    }
    return b;
  }
  return box();
}

box session::waitBox(const std::string& title, DWORD timeoutMs) {
  box b;
  pollFor(
      [&] {
        b = findBox(title);
        // Stops polling once the program has exited, leaving b empty.
        return static_cast<bool>(b) || !running();
      },
      timeoutMs);
  return b;
}

// Matches on the start of the title; an empty prefix takes any top window other than the main one.
HWND session::waitTopWindow(const std::string& prefix, DWORD timeoutMs) {
  HWND found = nullptr;
  pollFor(
      [&] {
        for (HWND h : topWindows())
          if (h != m_hMain && windowText(h).compare(0, prefix.size(), prefix) == 0) {
            found = h;
            return true;
          }
        return !running();
      },
      timeoutMs);
  return found;
}

// Posts the BN_CLICKED command that a click on button id would send, so the driver does not wait
// for the box's handler. An empty box is ignored.
void session::answer(const box& b, int id) {
  if (!b.m_hWnd) return;
  HWND button = GetDlgItem(b.m_hWnd, id);
  PostMessageA(b.m_hWnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

// A destroyed window and a hidden one both count as gone.
bool session::waitGone(HWND h, DWORD timeoutMs) {
  return pollFor([&] { return !IsWindow(h) || !IsWindowVisible(h); }, timeoutMs);
}

// Each probe line holds four fields split by the character 1: id, state, path and text. The
// state's first character "1" means enabled, and a "c" anywhere in it means checked: state "1c"
// gives an enabled, ticked item. Lines with fewer than three separators are skipped.
std::vector<session::menu_entry> session::menus() {
  std::vector<menu_entry> out;
  const std::string text = runProbe();
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    const std::string line = text.substr(pos, nl - pos);
    pos = nl + 1;
    size_t a = line.find('\x01'), b = line.find('\x01', a + 1), c = line.find('\x01', b + 1);
    if (a == std::string::npos || b == std::string::npos || c == std::string::npos) continue;
    menu_entry e;
    e.m_nId = static_cast<unsigned>(std::stoul(line.substr(0, a)));
    const std::string state = line.substr(a + 1, b - a - 1);
    e.m_bEnabled = !state.empty() && state[0] == '1';
    e.m_bChecked = state.find('c') != std::string::npos;
    e.m_strPath = line.substr(b + 1, c - b - 1);
    e.m_strText = line.substr(c + 1);
    out.push_back(e);
  }
  return out;
}

// The first item whose plain text matches; 0 when none, so an item with id 0 cannot be told from
// no item. Each call runs the probe again.
unsigned session::findMenuItem(const std::string& text) {
  for (const menu_entry& e : menus())
    if (plainMenuText(e.m_strText) == text) return e.m_nId;
  return 0;
}

bool session::isMenuItemEnabled(const std::string& text) {
  for (const menu_entry& e : menus())
    if (plainMenuText(e.m_strText) == text) return e.m_bEnabled;
  return false;
}

bool session::chooseMenu(const std::string& text) {
  const unsigned id = findMenuItem(text);
  if (!id) return false;
  // Posted as a menu choice: notification code 0 and no control handle.
  return PostMessageA(m_hMain, WM_COMMAND, MAKEWPARAM(id, 0), 0) != FALSE;
}

namespace {
// Base address of a module in a process, or null.
BYTE* remoteModule(DWORD pid, const char* name) {
  // Snapshots the modules of process pid and compares names without regard to case.
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE | TH32CS_SNAPMODULE32, pid);
  if (snap == INVALID_HANDLE_VALUE) return nullptr;
  MODULEENTRY32 me{};
  me.dwSize = sizeof(me);
  BYTE* base = nullptr;
  for (BOOL ok = Module32First(snap, &me); ok; ok = Module32Next(snap, &me))
    if (lstrcmpiA(me.szModule, name) == 0) {
      base = me.modBaseAddr;
      break;
    }
  CloseHandle(snap);
  return base;
}

// Runs fn(param) on a new thread of the process; its exit code, or 0. The
// thread is given waitMs beyond the driver's limit.
DWORD runRemote(HANDLE process, void* fn, void* param, DWORD waitMs) {
  // Waits kGenerousMs plus waitMs. A thread that does not end in time gives 0, as a failed start
  // does; closing its handle does not stop it.
  HANDLE t = CreateRemoteThread(process, nullptr, 0, reinterpret_cast<LPTHREAD_START_ROUTINE>(fn), param, 0, nullptr);
  if (!t) return 0;
  DWORD code = 0;
  if (WaitForSingleObject(t, kGenerousMs + waitMs) == WAIT_OBJECT_0) GetExitCodeThread(t, &code);
  CloseHandle(t);
  return code;
}
}  // namespace

std::string session::runProbe() { return runProbe("probeDescribeMenus", std::string()); }

// The probe's output is read as pairs of a name and a number. Reading stops at the first pair that
// does not parse, and a repeated name keeps its last value.
std::map<std::string, unsigned long long> session::usage() {
  std::map<std::string, unsigned long long> out;
  std::istringstream lines(runProbeOutput("probeUsage", "usage"));
  std::string name;
  unsigned long long value = 0;
  while (lines >> name >> value) out[name] = value;
  return out;
}

bool session::viewFrame(screen_image& out, DWORD timeoutMs) {
  const std::string file = path("view_frame.bin");
  // Deleted first, so a file left by an earlier call is never read as this frame.
  DeleteFileA(file.c_str());
  if (runProbe("probeViewFrame", file, false, timeoutMs) != "ok") return false;
  const std::string bytes = readFile(file);
  // The file holds width and height as two unsigned values, then 4 bytes per pixel: a 640 by 480
  // frame is 8 + 4 × 307200 = 1228808 bytes. A zero size or any other length gives false.
  if (bytes.size() < 8) return false;
  unsigned size[2];
  memcpy(size, bytes.data(), sizeof(size));
  const size_t n = static_cast<size_t>(size[0]) * size[1];
  if (!n || bytes.size() != 8 + 4 * n) return false;
  out.width = static_cast<int>(size[0]);
  out.height = static_cast<int>(size[1]);
  out.pixels.resize(n);
  memcpy(out.pixels.data(), bytes.data() + 8, 4 * n);
  return true;
}

// True when the probe reports "ok".
bool session::dropFile(const std::string& filePath) { return runProbe("probeDropFile", filePath) == "ok"; }

std::string session::runProbe(const char* function, const std::string& input, bool readOutput, DWORD waitMs) {
  const char* kProbeName = "vandrake_probe.dll";
  // The probe is also loaded into this process, only to work out where its functions lie: an
  // address in the program is its module base plus the function's offset from the local base.
  HMODULE local = LoadLibraryA(VANDRAKE_APP_PROBE);
  if (!local || !m_hMain) return std::string();
  const DWORD pid = m_oProcess.dwProcessId;
  BYTE* remote = remoteModule(pid, kProbeName);
  if (!remote) {
    // Load the probe into the program with LoadLibraryA on a thread of its own.
    HMODULE k32 = GetModuleHandleA("kernel32.dll");
    BYTE* remoteK32 = remoteModule(pid, "kernel32.dll");
    if (!k32 || !remoteK32) return std::string();
    // LoadLibraryA is located the same way, as the program's kernel32 base plus the function's
    // offset in this process's kernel32.
    BYTE* loadLib = remoteK32 + (reinterpret_cast<BYTE*>(GetProcAddress(k32, "LoadLibraryA")) - reinterpret_cast<BYTE*>(k32));
    const std::string path = VANDRAKE_APP_PROBE;
    // The probe's path is written into the program's memory so that the remote LoadLibraryA can
    // read it, and that memory is freed once the thread returns.
    void* arg = VirtualAllocEx(m_oProcess.hProcess, nullptr, path.size() + 1, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (!arg) return std::string();
    WriteProcessMemory(m_oProcess.hProcess, arg, path.c_str(), path.size() + 1, nullptr);
    runRemote(m_oProcess.hProcess, loadLib, arg, 0);
    VirtualFreeEx(m_oProcess.hProcess, arg, 0, MEM_RELEASE);
    remote = remoteModule(pid, kProbeName);
    if (!remote) return std::string();
  }
  FARPROC localFn = GetProcAddress(local, function);
  if (!localFn) return std::string();
  BYTE* fn = remote + (reinterpret_cast<BYTE*>(localFn) - reinterpret_cast<BYTE*>(local));
  void* req = VirtualAllocEx(m_oProcess.hProcess, nullptr, sizeof(probe_request), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (!req) return std::string();
  std::unique_ptr<probe_request> mine(new probe_request());
  mine->m_hMain = m_hMain;
  mine->m_nWaitMs = waitMs;
  // Input longer than the request's text buffer is cut to fit.
  lstrcpynA(mine->m_szText, input.c_str(), sizeof(mine->m_szText));
  WriteProcessMemory(m_oProcess.hProcess, req, mine.get(), sizeof(probe_request), nullptr);
  std::string out;
  const DWORD code = runRemote(m_oProcess.hProcess, fn, req, waitMs);
  // A non-zero exit code with input and no output wanted gives "ok". Otherwise the request is read
  // back and its text, forced to end inside the buffer, is the answer. An empty input always reads
  // back. Any failure gives "".
  if (code && !input.empty() && !readOutput) {
    out = "ok";
  } else if (code && ReadProcessMemory(m_oProcess.hProcess, req, mine.get(), sizeof(probe_request), nullptr)) {
    mine->m_szText[sizeof(mine->m_szText) - 1] = 0;
    out = mine->m_szText;
  }
  VirtualFreeEx(m_oProcess.hProcess, req, 0, MEM_RELEASE);
  return out;
}

bool session::pressKey(WORD vk) {
  // A key down and a key up, sent to whatever has the keyboard focus. True only when both events
  // were taken.
  INPUT in[2] = {};
  in[0].type = in[1].type = INPUT_KEYBOARD;
  in[0].ki.wVk = in[1].ki.wVk = vk;
  in[1].ki.dwFlags = KEYEVENTF_KEYUP;
  return SendInput(2, in, sizeof(INPUT)) == 2;
}

bool session::bringMainWindowToFront() {
  if (!m_hMain) return false;
  const DWORD thread = GetWindowThreadProcessId(m_hMain, nullptr);
  // Keys go to the window the program's interface thread has made active;
  // while it has none (it has not yet taken the activation, or takes a late
  // deactivation after it), Wine drops them. So: in front, and still so
  // once the program has taken everything sent to it before, as a user sees
  // the window come up before typing; on a busy machine a late deactivation
  // can come a while after that, so the window stays in front for
  // kSteadyFrontMs first.
  DWORD since = 0;
  bool front = false;
  return pollFor(
      [&] {
        if (GetForegroundWindow() != m_hMain) SetForegroundWindow(m_hMain);
        DWORD_PTR r = 0;
        GUITHREADINFO g{};
        g.cbSize = sizeof(g);
        if (!SendMessageTimeoutA(m_hMain, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, kGenerousMs, &r) ||
            GetForegroundWindow() != m_hMain || !GetGUIThreadInfo(thread, &g) || g.hwndActive != m_hMain) {
          front = false;
          return false;
        }
        if (!front) {
          front = true;
          since = GetTickCount();
        }
        // True only after the checks above have held for kSteadyFrontMs without a break; any
        // failed check resets the timer.
        return GetTickCount() - since >= kSteadyFrontMs;
      },
      kGenerousMs);
}

// Alt down, key down, key up, Alt up. key is used as a virtual-key code, and the codes of letters
// are their upper-case character codes, so letters must be passed upper-case.
bool session::pressAltKey(char key) {
  if (!bringMainWindowToFront()) return false;
  INPUT in[4] = {};
  const WORD keys[4] = {VK_MENU, static_cast<WORD>(key), static_cast<WORD>(key), VK_MENU};
  for (int i = 0; i < 4; ++i) {
    in[i].type = INPUT_KEYBOARD;
    in[i].ki.wVk = keys[i];
    in[i].ki.dwFlags = i >= 2 ? KEYEVENTF_KEYUP : 0;
  }
  return SendInput(4, in, sizeof(INPUT)) == 4;
}

// Ctrl, then Shift when asked, then the key, released in the reverse order: four events, or six
// with Shift.
bool session::pressCtrlKey(char key, bool shift) {
  if (!bringMainWindowToFront()) return false;
  std::vector<INPUT> in;
  auto add = [&](WORD vk, bool up) {
    INPUT i{};
    i.type = INPUT_KEYBOARD;
    i.ki.wVk = vk;
    i.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    in.push_back(i);
  };
  add(VK_CONTROL, false);
  if (shift) add(VK_SHIFT, false);
  add(static_cast<WORD>(key), false);
  add(static_cast<WORD>(key), true);
  if (shift) add(VK_SHIFT, true);
  add(VK_CONTROL, true);
  return SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT)) == in.size();
}

bool session::fillFileDialog(const std::string& title, const std::string& filePath, DWORD timeoutMs) {
  box b = waitBox(title, timeoutMs);
  if (!b) return false;
  HWND edit = nullptr;
  // The file-name field: a combo box with an edit inside, or an edit.
  for (int id : {0x47c, 0x480}) {
    HWND c = GetDlgItem(b.m_hWnd, id);
    if (!c) continue;
    if (className(c) == "Edit") edit = c;
    else edit = FindWindowExA(c, nullptr, "Edit", nullptr);
    if (!edit) {
      HWND inner = FindWindowExA(c, nullptr, "ComboBox", nullptr);
      if (inner) edit = FindWindowExA(inner, nullptr, "Edit", nullptr);
    }
    if (edit) break;
  }
  if (!edit) return false;
  DWORD_PTR r = 0;
  const std::wstring name = wide(filePath);
  // Sent, not posted, so the name is in the field before the posted OK arrives.
  SendMessageTimeoutW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name.c_str()), SMTO_ABORTIFHUNG, kGenerousMs, &r);
  PostMessageA(b.m_hWnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(b.m_hWnd, IDOK)));
  // True once the box has closed or hidden itself. False when the box or its field was not found.
  return waitGone(b.m_hWnd, timeoutMs);
}

// EnumChildWindows walks every descendant of the main window; the first one with the class and
// exact text wins. Null when none matches.
HWND session::findControl(const std::string& cls, const std::string& text) const {
  struct state {
    std::string cls, text;
    HWND found;
  } s{cls, text, nullptr};
  EnumChildWindows(
      m_hMain,
      [](HWND h, LPARAM l) -> BOOL {
        auto* st = reinterpret_cast<state*>(l);
        if (className(h) == st->cls && windowText(h) == st->text) {
          st->found = h;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&s));
  return s.found;
}

std::vector<HWND> session::controls(const std::string& cls) const { return controlsIn(m_hMain, cls); }

void session::clickButton(HWND button) {
  // Posted to the button's parent as its BN_CLICKED command, the same message a user's click sends
  // there.
  PostMessageA(GetParent(button), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
               reinterpret_cast<LPARAM>(button));
}

void session::typeText(HWND edit, const std::string& text) {
  DWORD_PTR r = 0;
  const std::wstring w = wide(text);
  SendMessageTimeoutW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(w.c_str()), SMTO_ABORTIFHUNG, kGenerousMs, &r);
}

// A one-line picture of the program's state for failure messages: whether the main window answers
// within 5 s, the foreground and active windows, and every top window, hidden ones included.
std::string session::describe() const {
  auto name = [](HWND h) { return "\"" + windowText(h) + "\" [" + className(h) + "]"; };
  std::string out;
  for (HWND h : topWindows(false))
    out += "\n  " + name(h) + (IsWindowVisible(h) ? " visible" : "") + (IsWindowEnabled(h) ? "" : " disabled");
  DWORD_PTR r = 0;
  const bool answers = m_hMain && SendMessageTimeoutA(m_hMain, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &r) != 0;
  const HWND foreground = GetForegroundWindow();
  GUITHREADINFO g{};
  g.cbSize = sizeof(g);
  const bool threadInfo = m_hMain && GetGUIThreadInfo(GetWindowThreadProcessId(m_hMain, nullptr), &g);
  return std::string("the main window ") + (answers ? "answers" : "does not answer within 5 s") +
         "; foreground: " + (foreground ? name(foreground) : "none") +
         "; the program's active window: " + (threadInfo && g.hwndActive ? name(g.hwndActive) : "none") +
         ", its focus: " + (threadInfo && g.hwndFocus ? name(g.hwndFocus) : "none") + "; windows:" + out;
}

bool session::settle(DWORD timeoutMs) {
  if (!m_hMain) return false;
  // A sent message overtakes posted ones: wait for the program to be idle
  // too, a few times, so that what was posted before has been handled.
  bool ok = true;
  for (int i = 0; i < 3; ++i) {
    Sleep(20);
    WaitForInputIdle(m_oProcess.hProcess, timeoutMs);
    DWORD_PTR r = 0;
    // ok keeps only the last round's answer.
    ok = SendMessageTimeoutA(m_hMain, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, timeoutMs, &r) != 0;
  }
  return ok;
}

void session::screenshot(const std::string& step) {
  // Covers the bounding rectangle of the top windows. The pixels are copied from the screen, so
  // whatever lies over them is in the picture.
  RECT all{0, 0, 0, 0};
  bool any = false;
  for (HWND h : topWindows()) {
    RECT rc;
    if (!GetWindowRect(h, &rc)) continue;
    if (!any) all = rc;
    else UnionRect(&all, &all, &rc);
    any = true;
  }
  if (!any) return;
  const int w = std::max<LONG>(1, all.right - all.left), h = std::max<LONG>(1, all.bottom - all.top);
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP bmp = CreateCompatibleBitmap(screen, w, h);
  HGDIOBJ old = SelectObject(mem, bmp);
  BitBlt(mem, 0, 0, w, h, screen, all.left, all.top, SRCCOPY);
  SelectObject(mem, old);
  char name[32];
  // Numbered in order: the third shot of step "open" is "03_open.bmp".
  snprintf(name, sizeof(name), "%02d_", ++m_nShot);
  saveBitmap(mem, bmp, w, h, m_strShots + name + step + ".bmp");
  DeleteObject(bmp);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
}

long session::waitExit(DWORD timeoutMs) {
  // -1 when no program was started or it has not ended within timeoutMs; otherwise its exit code.
  if (!m_oProcess.hProcess || WaitForSingleObject(m_oProcess.hProcess, timeoutMs) != WAIT_OBJECT_0) return -1;
  DWORD code = 0;
  GetExitCodeProcess(m_oProcess.hProcess, &code);
  return static_cast<long>(code);
}

long session::close(DWORD timeoutMs) {
  // Asks the main window to close, as its close box does, then waits for the exit.
  if (m_hMain) PostMessageA(m_hMain, WM_CLOSE, 0, 0);
  return waitExit(timeoutMs);
}

}  // namespace driver

namespace driver {

unsigned long picture::at(int x, int y) const {
  if (x < 0 || y < 0 || x >= m_nWidth || y >= m_nHeight) return 0;
  // Pixels are 3 bytes each, row after row. The bytes 10, 20 and 30 give 0x0A141E; a point outside
  // the picture gives 0.
  const size_t i = (static_cast<size_t>(y) * m_nWidth + x) * 3;
  return (static_cast<unsigned long>(m_vecRgb[i]) << 16) | (m_vecRgb[i + 1] << 8) | m_vecRgb[i + 2];
}

namespace {
// The largest difference of a single channel: 0x102030 against 0x152030 gives 5.
int channelDistance(unsigned long a, unsigned long b) {
  int d = 0;
  for (int shift : {0, 8, 16}) {
    const int ca = static_cast<int>((a >> shift) & 0xFF), cb = static_cast<int>((b >> shift) & 0xFF);
    d = std::max(d, std::abs(ca - cb));
  }
  return d;
}
}  // namespace

// The rectangle runs from x0 and y0 up to, but not including, x1 and y1, clipped to the picture.
// It counts pixels farther than tolerance from colour; countNear counts the rest of the same
// rectangle.
int picture::countDiffering(int x0, int y0, int x1, int y1, unsigned long colour, int tolerance) const {
  int n = 0;
  for (int y = std::max(0, y0); y < std::min(m_nHeight, y1); ++y)
    for (int x = std::max(0, x0); x < std::min(m_nWidth, x1); ++x)
      if (channelDistance(at(x, y), colour) > tolerance) ++n;
  return n;
}

int picture::countNear(int x0, int y0, int x1, int y1, unsigned long colour, int tolerance) const {
  int n = 0;
  for (int y = std::max(0, y0); y < std::min(m_nHeight, y1); ++y)
    for (int x = std::max(0, x0); x < std::min(m_nWidth, x1); ++x)
      if (channelDistance(at(x, y), colour) <= tolerance) ++n;
  return n;
}

// Every descendant of parent with the class, in enumeration order, not only its direct children.
std::vector<HWND> session::controlsIn(HWND parent, const std::string& cls) {
  struct state {
    std::string cls;
    std::vector<HWND> found;
  } s{cls, {}};
  EnumChildWindows(
      parent,
      [](HWND h, LPARAM l) -> BOOL {
        auto* st = reinterpret_cast<state*>(l);
        if (className(h) == st->cls) st->found.push_back(h);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&s));
  return s.found;
}

std::vector<std::string> session::comboItems(HWND combo, int* selected) {
  // The combo box's handle is passed to the probe as a decimal number.
  const std::string text = runProbeOutput("probeComboItems", std::to_string(reinterpret_cast<INT_PTR>(combo)));
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    lines.push_back(text.substr(pos, nl - pos));
    pos = nl + 1;
  }
  // The first line is the selected index and the rest are the items: "2\nA\nB\nC" gives 2 and A,
  // B, C. No output gives -1 and no items.
  if (selected) *selected = lines.empty() ? -1 : std::atoi(lines[0].c_str());
  if (!lines.empty()) lines.erase(lines.begin());
  return lines;
}

void session::chooseComboItem(HWND combo, int index) {
  DWORD_PTR r = 0;
  SendMessageTimeoutA(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0, SMTO_ABORTIFHUNG, kGenerousMs, &r);
  // CB_SETCURSEL does not notify the parent, so the CBN_SELCHANGE that a user's choice sends is
  // posted by hand.
  PostMessageA(GetParent(combo), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(combo), CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(combo));
}

// Copies the screen under the window, so a window lying over it shows in the picture. When the
// rectangle cannot be read, the picture comes back as it was constructed.
picture session::capture(HWND h) {
  picture p;
  RECT rc{};
  if (!GetWindowRect(h, &rc)) return p;
  p.m_nWidth = std::max<LONG>(1, rc.right - rc.left);
  p.m_nHeight = std::max<LONG>(1, rc.bottom - rc.top);
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP bmp = CreateCompatibleBitmap(screen, p.m_nWidth, p.m_nHeight);
  HGDIOBJ old = SelectObject(mem, bmp);
  BitBlt(mem, 0, 0, p.m_nWidth, p.m_nHeight, screen, rc.left, rc.top, SRCCOPY);
  SelectObject(mem, old);
  BITMAPINFOHEADER bi{};
  bi.biSize = sizeof(bi);
  bi.biWidth = p.m_nWidth;
  // A negative height asks for rows from the top down, matching m_vecRgb's order.
  bi.biHeight = -p.m_nHeight;  // top-down
  bi.biPlanes = 1;
  bi.biBitCount = 24;
  bi.biCompression = BI_RGB;
  // DIB rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and takes 16.
  const int stride = (p.m_nWidth * 3 + 3) & ~3;
  std::vector<unsigned char> bgr(static_cast<size_t>(stride) * p.m_nHeight);
  GetDIBits(mem, bmp, 0, p.m_nHeight, bgr.data(), reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS);
  p.m_vecRgb.resize(static_cast<size_t>(p.m_nWidth) * p.m_nHeight * 3);
  for (int y = 0; y < p.m_nHeight; ++y)
    for (int x = 0; x < p.m_nWidth; ++x) {
      const unsigned char* q = &bgr[static_cast<size_t>(y) * stride + x * 3];
      unsigned char* o = &p.m_vecRgb[(static_cast<size_t>(y) * p.m_nWidth + x) * 3];
      // DIB pixels are stored blue, green, red; they are swapped into red, green, blue.
      o[0] = q[2];
      o[1] = q[1];
      o[2] = q[0];
    }
  DeleteObject(bmp);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  return p;
}

// Returns the last capture even when painted never held, so callers must check it again.
picture session::captureWhen(HWND h, const std::function<bool(const picture&)>& painted, DWORD timeoutMs) {
  picture p;
  pollFor(
      [&] {
        p = capture(h);
        return painted(p);
      },
      timeoutMs);
  return p;
}

}  // namespace driver
