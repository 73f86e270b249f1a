#pragma once
// Small helpers shared by the test executables: scratch folders and whole-file
// reads and writes.
#include <windows.h>
#include <atomic>
#include <fstream>
#include <string>
#include <vector>

namespace vtest {

// A new empty folder under the system's temporary folder, ending in "\".
inline std::string makeTempDir(const std::string& tag = "vd") {
  static std::atomic<unsigned> s_nCounter{0};
  char base[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, base);
  for (;;) {
    std::string dir = std::string(base) + tag + "_" + std::to_string(GetCurrentProcessId()) + "_" +
                      std::to_string(GetTickCount()) + "_" + std::to_string(s_nCounter++) + "\\";
    if (CreateDirectoryA(dir.c_str(), nullptr)) return dir;
  }
}

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void writeFile(const std::string& path, const std::vector<unsigned char>& bytes) {
  writeFile(path, std::string(bytes.begin(), bytes.end()));
}

inline std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline bool fileExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Removes a folder and everything under it.
inline void removeTree(const std::string& dir) {
  std::string d = dir;
  if (!d.empty() && d.back() != '\\') d += '\\';
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((d + "*").c_str(), &fd);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      std::string n = fd.cFileName;
      if (n == "." || n == "..") continue;
      if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) removeTree(d + n);
      else DeleteFileA((d + n).c_str());
    } while (FindNextFileA(h, &fd));
    FindClose(h);
  }
  RemoveDirectoryA(d.c_str());
}

// Removes its folder when the test ends.
struct temp_dir {
  std::string path;
  explicit temp_dir(const std::string& tag = "vd") : path(makeTempDir(tag)) {}
  ~temp_dir() { removeTree(path); }
  std::string operator/(const std::string& name) const { return path + name; }
};

}  // namespace vtest
