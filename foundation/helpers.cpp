/*
 * Path, file-name and extension helpers, text conversion, a timer, program launching and safe file
 * replacement. Helpers that hand out a reference or a char pointer keep their result in per-thread
 * strings from threadStrings. That block sits in a fiber-local slot allocated once for the process
 * and is freed for each thread by freeThreadStrings. Each helper writes only its own slot, so a
 * result stays valid until that helper runs again on the same thread. stripExtension instead
 * copies its result out of one shared string under a mutex, and getFolderFromInternalPath returns
 * one static string for all threads.
 */
#include "foundation/helpers.h"
#include <cctype>
#include <fstream>
#include <mutex>
#include <vector>
#include <windows.h>
#include "foundation/wide_path.h"
#include "platform/text/utf16.h"

// Counter ticks per second; 0 until getTimeSeconds reads and stores it.
i64 g_nTimerFrequency = 0;

namespace {
// The strings a thread owns live in fiber-local storage and are freed when the
// thread ends. (C++ thread_local strings with destructors are not reliable
// with this runtime: a thread's exit could clear another thread's strings.)
struct thread_strings {
  std::string aStrings[kPerThreadStrings];
};

void WINAPI freeThreadStrings(void* p) { delete static_cast<thread_strings*>(p); }

thread_strings& threadStrings() {
  // Allocated once for the process on the first call, since local static initialisation is
  // thread-safe; the callback frees each thread's block when its fiber storage is released.
  static const DWORD s_nSlot = FlsAlloc(&freeThreadStrings);
  if (s_nSlot == FLS_OUT_OF_INDEXES) {
    // Used only when no fiber-local index was available; each thread then gets its block on first
    // use.
    thread_local thread_strings* t_poFallback = nullptr;  // trivial: no exit-time destructor
    if (!t_poFallback) t_poFallback = new thread_strings;
    return *t_poFallback;
  }
  auto* p = static_cast<thread_strings*>(FlsGetValue(s_nSlot));
  // First call on this thread: create its block and store it in the slot.
  if (!p) {
    p = new thread_strings;
    FlsSetValue(s_nSlot, p);
  }
  return *p;
}

std::string s_strStripped;
std::mutex s_oStaticMutex;
}  // namespace

// Per thread, as every result handed out by reference: a string shared by
// every thread would change under a caller that is still reading it.
std::string& perThreadString(thread_string_slot slot) { return threadStrings().aStrings[slot % kPerThreadStrings]; }

// Refreshed from getModulePath on every call, so the reference shows the current value on this
// thread.
std::string& getExePath() {
  std::string& strExePath = perThreadString(kExePathSlot);
  strExePath = getModulePath();
  return strExePath;
}

std::string getExeFolder() { return getPathDirectory(getExePath()); }

const char* getPathDirectoryCStr(const char* path) {
  std::string& strScratch = perThreadString(kScratchSlot);
  strScratch = path ? path : "";
  if (strScratch.empty()) return strScratch.c_str();
  // Scans back for the last "\" from the end down to index 1: "C:\a\b.txt" gives "C:\a\", and with
  // no "\" after the first character only that character is kept.
  size_t i = strScratch.size() - 1;
  for (; i >= 1; --i)
    if (strScratch[i] == '\\') break;
  if (i >= 1) strScratch.resize(i + 1);
  else strScratch.resize(1);
  return strScratch.c_str();
}

std::string getPathDirectory(cstr_ref path) {
  if (path.empty()) return std::string();
  size_t p = path.find_last_of("\\/");
  // No separator, or one only at index 0, keeps just the first character: "/x" gives "/".
  if (p == std::string::npos || p == 0) return path.substr(0, 1);
  return path.substr(0, p + 1);
}

std::string getFileNameFromPath(cstr_ref path) {
  std::string& strScratch = perThreadString(kScratchSlot);
  strScratch.clear();
  if (path.empty()) return std::string();
  size_t p = path.find_last_of("\\/");
  // Text with no separator, or with only a leading one, comes back whole: "/a.txt" stays "/a.txt".
  if (p == std::string::npos || p == 0) return path;
  return path.substr(p + 1);
}

// Returns a pointer into path itself, so the result lives as long as path does: "a.tar.gz" gives
// "gz", and ".hidden" gives the empty text at its end.
const char* getFileExtension(const char* path) {
  std::string& strScratch = perThreadString(kScratchSlot);
  strScratch.clear();
  if (!path || !*path) return path ? path : "";
  const char* dot = nullptr;
  for (const char* c = path; *c; ++c)
    if (*c == '.') dot = c;
  if (!dot || dot == path) {
    while (*path) ++path;  // the empty text at the end of path
    return path;
  }
  return dot + 1;
}

std::string removeExtension(cstr_ref path) {
  if (path.size() < 2) return path;
  // i-- > 0 tests before it decrements, so the scan runs from the second-to-last character down to
  // index 0 and a final dot is never cut: "a.tar.gz" becomes "a.tar".
  for (size_t i = path.size() - 1; i-- > 0;)
    if (path[i] == '.') return path.substr(0, i);
  return path;
}

std::string stripExtension(cstr_ref path) {
  // The result is copied out while the lock is held, so no thread reads the shared string while
  // another rewrites it.
  std::lock_guard<std::mutex> lock(s_oStaticMutex);
  s_strStripped = path;
  size_t p = s_strStripped.find_last_of('.');
  if (p != std::string::npos) s_strStripped.resize(p);
  return s_strStripped;
}

std::string& getFileNameFromInternalPath(std::string path) {
  std::string& strInternalName = perThreadString(kInternalNameSlot);
  if (path.empty()) {
    strInternalName.clear();
    return strInternalName;
  }
  size_t p = path.find_last_of('/');
  // Only "/" separates here; no separator, or one only at index 0, keeps the whole path:
  // "tex/wall.dds" gives "wall.dds".
  strInternalName = (p == std::string::npos || p == 0) ? path : path.substr(p + 1);
  return strInternalName;
}

std::string& getFolderFromInternalPath(std::string path) {
  // One string for all threads: its one caller, the texture set's, runs on
  // the interface thread.
  static std::string s_strInternalFolder;
  size_t p = path.find_last_of('/');
  // Up to and including the last "/", and empty without one: "tex/wall.dds" gives "tex/".
  s_strInternalFolder = (path.empty() || p == std::string::npos) ? std::string() : path.substr(0, p + 1);
  return s_strInternalFolder;
}

// Changes ASCII letters only; the bytes of multi-byte UTF-8 characters lie outside A-Z and pass
// through unchanged.
std::string toLower(cstr_ref s) {
  std::string r(s);
  for (auto& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

std::string wideToUtf8(const wchar_t* text) { return utf::fromSystem(text); }

std::wstring utf8ToWide(cstr_ref text) { return utf::toSystem(text); }

f64 getTimeSeconds() {
  if (g_nTimerFrequency == 0) {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    // A reported frequency of 0 is stored as 1, so the division below never divides by zero.
    g_nTimerFrequency = f.QuadPart ? f.QuadPart : 1;
  }
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  // Counter ticks divided by ticks per second: 30,000,000 ticks at 10,000,000 per second give 3.0.
  return static_cast<f64>(static_cast<u64>(c.QuadPart)) / static_cast<f64>(static_cast<u64>(g_nTimerFrequency));
}

std::string buildProgramCommandLine(cstr_ref app, std::string argument) {
  // A trailing "\" before the closing quote would escape it: drop it. A
  // drive root keeps its "\" and goes unquoted (it holds no blank).
  while (argument.size() > 3 && argument.back() == '\\') argument.pop_back();
  // Traced: "D:\Games\" loses its trailing "\" and is quoted as "D:\Games", while "C:\" has only
  // three characters, stops the loop and passes unquoted as a drive root.
  const bool driveRoot = argument.size() == 3 && argument[1] == ':' && argument[2] == '\\';
  return "\"" + app + "\" " + (driveRoot ? argument : "\"" + argument + "\"");
}

bool runWindowsProgram(std::string program, std::string argument) {
  wchar_t dir[1000] = {};
  const UINT n = GetWindowsDirectoryW(dir, 1000);
  // 0 means failure; a value of 1000 or more is the size the folder path would need, so it did not
  // fit in dir.
  if (n == 0 || n >= 1000) return false;
  const std::string app = wideToUtf8(dir) + "\\" + program;
  const std::wstring line = utf8ToWide(buildProgramCommandLine(app, argument));
  // CreateProcessW may write into its command-line buffer, so it gets a mutable, null-terminated
  // copy instead of the wstring's own storage.
  std::vector<wchar_t> cmd(line.begin(), line.end());
  cmd.push_back(L'\0');
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
  // The process is not waited for; both handles are closed at once so none stay open.
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return true;
}

bool writeFileReplacing(cstr_ref path, const std::function<bool(cstr_ref tempPath)>& write) {
  if (path.empty() || !write) return false;
  const std::string temp = path + ".vdtmp";
  // The replace runs only after write reports success, and a failure of either step removes the
  // temporary.
  bool bOk = write(temp);
  if (bOk) bOk = replaceFile(temp, path);
  if (!bOk) deleteDiskFile(temp);
  return bOk;
}

bool writeFileReplacing(cstr_ref path, const void* pData, size_t nSize) {
  return writeFileReplacing(path, [&](cstr_ref temp) {
    std::ofstream f;
    // Truncated on open, so a temporary left over from an earlier run is overwritten.
    if (!openFileStream(f, temp, std::ios::out | std::ios::binary | std::ios::trunc)) return false;
    if (nSize) f.write(static_cast<const char*>(pData), static_cast<std::streamsize>(nSize));
    f.close();
    // Checked after close, so an error that shows only when buffered bytes are flushed still fails
    // the write.
    return !f.fail();
  });
}
