#include "foundation/helpers.h"
#include <cctype>
#include <fstream>
#include <mutex>
#include <vector>
#include <windows.h>

i64 g_nTimerFrequency = 0;

namespace {
thread_local std::string t_strScratch;
thread_local std::string t_strExePath;
thread_local std::string t_strInternalName;
thread_local std::string t_strUnused;
// Per thread: the result is handed out by reference, and a string shared by
// every thread would change under a caller that is still reading it.
thread_local std::string t_strInternalFolder;
std::string s_strStripped;
std::mutex s_oStaticMutex;
}  // namespace

std::string& getExePath() {
  char buf[1024] = {};
  GetModuleFileNameA(nullptr, buf, sizeof(buf));
  t_strExePath = buf;
  return t_strExePath;
}

std::string getExeFolder() { return getPathDirectory(getExePath()); }

const char* getPathDirectoryCStr(const char* path) {
  t_strScratch = path ? path : "";
  if (t_strScratch.empty()) return t_strScratch.c_str();
  size_t i = t_strScratch.size() - 1;
  for (; i >= 1; --i)
    if (t_strScratch[i] == '\\') break;
  if (i >= 1) t_strScratch.resize(i + 1);
  else t_strScratch.resize(1);
  return t_strScratch.c_str();
}

std::string getPathDirectory(cstr_ref path) {
  if (path.empty()) return std::string();
  size_t p = path.find_last_of("\\/");
  if (p == std::string::npos || p == 0) return path.substr(0, 1);
  return path.substr(0, p + 1);
}

std::string getFileNameFromPath(cstr_ref path) {
  t_strScratch.clear();
  if (path.empty()) return std::string();
  size_t p = path.find_last_of("\\/");
  if (p == std::string::npos || p == 0) return path;
  return path.substr(p + 1);
}

const char* getFileExtension(const char* path) {
  t_strScratch.clear();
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
  for (size_t i = path.size() - 1; i-- > 0;)
    if (path[i] == '.') return path.substr(0, i);
  return path;
}

std::string stripExtension(cstr_ref path) {
  std::lock_guard<std::mutex> lock(s_oStaticMutex);
  s_strStripped = path;
  size_t p = s_strStripped.find_last_of('.');
  if (p != std::string::npos) s_strStripped.resize(p);
  return s_strStripped;
}

std::string& getFileNameFromInternalPath(std::string path) {
  if (path.empty()) {
    t_strInternalName.clear();
    return t_strInternalName;
  }
  size_t p = path.find_last_of('/');
  t_strInternalName = (p == std::string::npos || p == 0) ? path : path.substr(p + 1);
  return t_strInternalName;
}

std::string& getFolderFromInternalPath(std::string path) {
  size_t p = path.find_last_of('/');
  t_strInternalFolder = (path.empty() || p == std::string::npos) ? std::string() : path.substr(0, p + 1);
  return t_strInternalFolder;
}

std::string toLower(cstr_ref s) {
  std::string r(s);
  for (auto& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

std::string wideToUtf8(const wchar_t* text) {
  if (!text) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::vector<char> buf(static_cast<size_t>(n));
  WideCharToMultiByte(CP_UTF8, 0, text, -1, buf.data(), n, nullptr, nullptr);
  return std::string(buf.data());
}

std::wstring utf8ToWide(cstr_ref text) {
  if (text.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &w[0], n);
  return w;
}

f64 getTimeSeconds() {
  if (g_nTimerFrequency == 0) {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    g_nTimerFrequency = f.QuadPart ? f.QuadPart : 1;
  }
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  return static_cast<f64>(static_cast<u64>(c.QuadPart)) / static_cast<f64>(static_cast<u64>(g_nTimerFrequency));
}

bool runWindowsProgram(std::string program, std::string argument) {
  // Only an existing folder is handed to the shell, and always quoted, so a
  // name from a file can never add switches or commands to the line.
  DWORD attr = GetFileAttributesA(argument.c_str());
  if (attr == INVALID_FILE_ATTRIBUTES || !(attr & FILE_ATTRIBUTE_DIRECTORY)) return false;
  if (argument.find('"') != std::string::npos) return false;
  if (program.find_first_of("\\/:\" ") != std::string::npos) return false;
  char dir[MAX_PATH] = {};
  UINT n = GetWindowsDirectoryA(dir, sizeof(dir));
  if (n == 0 || n >= sizeof(dir)) return false;
  // A trailing "\" before the closing quote would escape it: drop it.
  while (argument.size() > 3 && argument.back() == '\\') argument.pop_back();
  std::string app = std::string(dir) + "\\" + program;
  std::string line = "\"" + app + "\" \"" + argument + "\"";
  std::vector<char> cmd(line.begin(), line.end());
  cmd.push_back('\0');
  STARTUPINFOA si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(app.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return true;
}

bool writeFileReplacing(cstr_ref path, const void* pData, size_t nSize) {
  if (path.empty()) return false;
  const std::string temp = path + ".vdtmp";
  bool bOk;
  {
    std::ofstream f(temp, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!f.is_open()) return false;
    if (nSize) f.write(static_cast<const char*>(pData), static_cast<std::streamsize>(nSize));
    f.flush();
    bOk = f.good();
  }
  if (bOk) bOk = MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  if (!bOk) DeleteFileA(temp.c_str());
  return bOk;
}
