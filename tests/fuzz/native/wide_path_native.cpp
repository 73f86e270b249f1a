// Native side of foundation/wide_path (fuzz build only): POSIX takes the
// UTF-8 paths as they are; there are no windows.
#include "foundation/wide_path.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <cstdio>

namespace {
// Shared by the three openFileStream overloads. Any file the stream already holds is closed and
// its error flags are cleared first, so a reused stream starts clean. An empty path fails before
// open is tried. The answer is whether the stream ended up open.
template <typename S>
bool openOn(S& s, cstr_ref path, std::ios::openmode mode) {
  if (s.is_open()) s.close();
  s.clear();
  if (path.empty()) return false;
  s.open(path, mode);
  return s.is_open();
}
}  // namespace

bool openFileStream(std::ifstream& s, cstr_ref path, std::ios::openmode mode) { return openOn(s, path, mode); }
bool openFileStream(std::ofstream& s, cstr_ref path, std::ios::openmode mode) { return openOn(s, path, mode); }
bool openFileStream(std::fstream& s, cstr_ref path, std::ios::openmode mode) { return openOn(s, path, mode); }

// A path that stat cannot read answers INVALID_FILE_ATTRIBUTES. A directory answers
// FILE_ATTRIBUTE_DIRECTORY, and every other kind of entry answers the single value 0x80u.
u32 getPathAttributes(cstr_ref path) {
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0) return INVALID_FILE_ATTRIBUTES;
  return S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : 0x80u;
}
bool pathExists(cstr_ref path) { return getPathAttributes(path) != INVALID_FILE_ATTRIBUTES; }
bool isFolder(cstr_ref path) {
  const u32 n = getPathAttributes(path);
  // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit included, so the missing-path
  // case must be ruled out before the bit test.
  return n != INVALID_FILE_ATTRIBUTES && (n & FILE_ATTRIBUTE_DIRECTORY);
}
bool getDiskFileSize(cstr_ref path, u64& nSize) {
  struct stat st;
  // Zeroed before the stat, so a caller sees 0 whenever the call fails.
  nSize = 0;
  if (path.empty() || stat(path.c_str(), &st) != 0) return false;
  nSize = static_cast<u64>(st.st_size);
  return true;
}
bool createFolder(cstr_ref path) {
  if (path.empty()) return false;
  // The mkdir result is not checked. The answer is whether a folder stands there afterwards, so a
  // folder that already existed also counts as created.
  mkdir(path.c_str(), 0777);
  return isFolder(path);
}
bool replaceFile(cstr_ref from, cstr_ref to) { return std::rename(from.c_str(), to.c_str()) == 0; }
bool deleteDiskFile(cstr_ref path) { return std::remove(path.c_str()) == 0; }

bool findFiles(cstr_ref pattern, std::vector<found_file>& out) {
  out.clear();
  const size_t slash = pattern.find_last_of("\\/");
  const std::string folder = slash == std::string::npos ? std::string(".") : pattern.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  DIR* d = opendir(folder.c_str());
  if (!d) return false;
  while (dirent* e = readdir(d)) {
    const std::string n = e->d_name;
    // With flags 0 a wildcard also matches names that start with a dot, so "." and ".." are
    // skipped by name.
    if (n == "." || n == ".." || fnmatch(name.c_str(), n.c_str(), 0) != 0) continue;
    found_file f;
    f.m_strName = n;
    f.m_nAttributes = getPathAttributes(folder + n);
    getDiskFileSize(folder + n, f.m_nSize);
    out.push_back(f);
  }
  closedir(d);
  // False both when the folder cannot be opened and when nothing matched.
  return !out.empty();
}

std::string getModulePath() { return std::string(); }

bool setWindowTextUtf8(HWND, cstr_ref) { return false; }
std::string getWindowTextUtf8(HWND) { return std::string(); }
// With no window to show, the caption and text go to stderr, and every call answers 1.
int messageBoxUtf8(HWND, cstr_ref text, cstr_ref caption, UINT) {
  std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
  return 1;
}
