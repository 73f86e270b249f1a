#pragma once
// Small helpers shared by the test executables: scratch folders and whole-file
// reads and writes. Paths are UTF-8, as in the program.
#include <windows.h>
#include <atomic>
#include <fstream>
#include <string>
#include <vector>

namespace vtest {

// Paths in the tests are UTF-8, as in the program; the file calls below take
// their UTF-16 form (text that is not UTF-8 is read in the code page).
inline std::wstring widen(const std::string& s) {
  if (s.empty()) return std::wstring();
  UINT cp = CP_UTF8;
  DWORD flags = MB_ERR_INVALID_CHARS;
  int n = MultiByteToWideChar(cp, flags, s.data(), static_cast<int>(s.size()), nullptr, 0);
  if (n <= 0) {
    cp = CP_ACP;
    flags = 0;
    n = MultiByteToWideChar(cp, flags, s.data(), static_cast<int>(s.size()), nullptr, 0);
  }
  std::wstring w(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(cp, flags, s.data(), static_cast<int>(s.size()), &w[0], n);
  return w;
}

inline std::string utf8(const std::wstring& w) {
  if (w.empty()) return std::string();
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), &s[0], n, nullptr, nullptr);
  return s;
}

// A new empty folder under the system's temporary folder, ending in "\".
// The tag may hold any characters.
inline std::string makeTempDir(const std::string& tag = "vd") {
  static std::atomic<unsigned> s_nCounter{0};
  wchar_t base[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, base);
  for (;;) {
    std::string dir = utf8(base) + tag + "_" + std::to_string(GetCurrentProcessId()) + "_" +
                      std::to_string(GetTickCount()) + "_" + std::to_string(s_nCounter++) + "\\";
    if (CreateDirectoryW(widen(dir).c_str(), nullptr)) return dir;
  }
}

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(widen(path).c_str(), std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void writeFile(const std::string& path, const std::vector<unsigned char>& bytes) {
  writeFile(path, std::string(bytes.begin(), bytes.end()));
}

inline std::string readFile(const std::string& path) {
  std::ifstream f(widen(path).c_str(), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline bool fileExists(const std::string& path) {
  return GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

inline bool makeDir(const std::string& path) { return CreateDirectoryW(widen(path).c_str(), nullptr) != FALSE; }

// Removes a folder and everything under it.
inline void removeTree(const std::string& dir) {
  std::string d = dir;
  if (!d.empty() && d.back() != '\\') d += '\\';
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(widen(d + "*").c_str(), &fd);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      const std::string n = utf8(fd.cFileName);
      if (n == "." || n == "..") continue;
      if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) removeTree(d + n);
      else DeleteFileW(widen(d + n).c_str());
    } while (FindNextFileW(h, &fd));
    FindClose(h);
  }
  RemoveDirectoryW(widen(d).c_str());
}

// Removes its folder when the test ends.
struct temp_dir {
  std::string path;
  explicit temp_dir(const std::string& tag = "vd") : path(makeTempDir(tag)) {}
  ~temp_dir() { removeTree(path); }
  std::string operator/(const std::string& name) const { return path + name; }
};

}  // namespace vtest
