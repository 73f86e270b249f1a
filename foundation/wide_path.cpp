/*
 * Wraps the Win32 file, folder, module and window-text calls so that callers pass and get UTF-8
 * strings: each call converts its arguments with utf8ToWide, calls the wide API, and turns
 * returned names back with wideToUtf8. Each call that takes a path refuses an empty one before any
 * conversion or system call. pathExists and isFolder both rest on getPathAttributes, and
 * createFolder judges its result through isFolder.
 */
#include "foundation/wide_path.h"
#include "foundation/helpers.h"

namespace {
template <typename S>
bool openOn(S& s, cstr_ref path, std::ios::openmode mode) {
  // Open fails on a stream that is already open, so closing first lets one object move to a new
  // path; clear() then drops any failbit or eofbit from earlier use.
  if (s.is_open()) s.close();
  s.clear();
  // An empty path leaves the stream closed and returns false.
  if (path.empty()) return false;
  s.open(utf8ToWide(path).c_str(), mode);
  return s.is_open();
}
}  // namespace

bool openFileStream(std::ifstream& s, cstr_ref path, std::ios::openmode mode) { return openOn(s, path, mode); }
bool openFileStream(std::ofstream& s, cstr_ref path, std::ios::openmode mode) { return openOn(s, path, mode); }
bool openFileStream(std::fstream& s, cstr_ref path, std::ios::openmode mode) { return openOn(s, path, mode); }

u32 getPathAttributes(cstr_ref path) {
  if (path.empty()) return INVALID_FILE_ATTRIBUTES;
  return GetFileAttributesW(utf8ToWide(path).c_str());
}

bool pathExists(cstr_ref path) { return getPathAttributes(path) != INVALID_FILE_ATTRIBUTES; }

bool isFolder(cstr_ref path) {
  const u32 n = getPathAttributes(path);
  // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit included, so it must be ruled out
  // first or a missing path would count as a folder.
  return n != INVALID_FILE_ATTRIBUTES && (n & FILE_ATTRIBUTE_DIRECTORY);
}

bool getDiskFileSize(cstr_ref path, u64& nSize) {
  // The size is zeroed first, so a caller that reads it after false sees 0.
  nSize = 0;
  WIN32_FILE_ATTRIBUTE_DATA fa;
  if (path.empty() || !GetFileAttributesExW(utf8ToWide(path).c_str(), GetFileExInfoStandard, &fa)) return false;
  // The two 32-bit halves are joined: high 1 and low 16 give 4294967312.
  nSize = (static_cast<u64>(fa.nFileSizeHigh) << 32) | fa.nFileSizeLow;
  return true;
}

bool createFolder(cstr_ref path) {
  if (path.empty()) return false;
  // The result of CreateDirectoryW is not used: a folder already there still gives true through
  // isFolder, while a file of that name gives false.
  CreateDirectoryW(utf8ToWide(path).c_str(), nullptr);
  return isFolder(path);
}

bool replaceFile(cstr_ref from, cstr_ref to) {
  if (from.empty() || to.empty()) return false;
  const std::wstring wFrom = utf8ToWide(from), wTo = utf8ToWide(to);
  // Another program reading the target for a moment (a viewer, a virus
  // scanner, an indexer) makes the replace fail: try again for up to about
  // two seconds before giving up. A read-only target is refused at once, as
  // Windows refuses to replace it (Wine would replace it).
  for (int nTry = 0;; ++nTry) {
    // The read-only check runs on every pass, so a target that becomes read-only during the waits
    // also ends the loop.
    const DWORD nAttributes = GetFileAttributesW(wTo.c_str());
    if (nAttributes != INVALID_FILE_ATTRIBUTES && (nAttributes & FILE_ATTRIBUTE_READONLY)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return false;
    }
    if (MoveFileExW(wFrom.c_str(), wTo.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    const DWORD nError = GetLastError();
    // Tries run from 0 to 20, which makes 21 moves and 20 waits of 100 ms; any other error ends
    // the loop at once.
    if (nTry >= 20 || (nError != ERROR_SHARING_VIOLATION && nError != ERROR_ACCESS_DENIED && nError != ERROR_LOCK_VIOLATION))
      return false;
    Sleep(100);
  }
}

bool deleteDiskFile(cstr_ref path) { return !path.empty() && DeleteFileW(utf8ToWide(path).c_str()) != FALSE; }

bool findFiles(cstr_ref pattern, std::vector<found_file>& out) {
  // Because out is emptied first, it is empty on every false return.
  out.clear();
  if (pattern.empty()) return false;
  WIN32_FIND_DATAW fd;
  HANDLE hFind = FindFirstFileW(utf8ToWide(pattern).c_str(), &fd);
  if (hFind == INVALID_HANDLE_VALUE) return false;
  do {
    const std::wstring name = fd.cFileName;
    // Because . and .. are skipped, a folder with nothing else in it yields false even though the
    // search succeeded.
    if (name == L"." || name == L"..") continue;
    found_file f;
    f.m_strName = wideToUtf8(fd.cFileName);
    f.m_nAttributes = fd.dwFileAttributes;
    f.m_nSize = (static_cast<u64>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
    out.push_back(std::move(f));
  } while (FindNextFileW(hFind, &fd));
  FindClose(hFind);
  return !out.empty();
}

std::string getModulePath() {
  // Paths may be longer than MAX_PATH: grow until the whole name fits.
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    // A name that does not fit comes back cut, with n equal to the buffer size, and the buffer
    // then doubles: 260, 520 and so on up to 33280, after which a cut name gives an empty string.
    const DWORD n = GetModuleFileNameW(nullptr, &buf[0], static_cast<DWORD>(buf.size()));
    if (n == 0) return std::string();
    if (n < buf.size()) {
      buf.resize(n);
      return wideToUtf8(buf.c_str());
    }
    if (buf.size() >= 0x8000) return std::string();
    buf.resize(buf.size() * 2);
  }
}

bool setWindowTextUtf8(HWND hWnd, cstr_ref text) {
  return hWnd && SetWindowTextW(hWnd, utf8ToWide(text).c_str()) != FALSE;
}

std::string getWindowTextUtf8(HWND hWnd) {
  if (!hWnd) return std::string();
  const int n = GetWindowTextLengthW(hWnd);
  if (n <= 0) return std::string();
  // The extra wide character holds the terminator that GetWindowTextW writes.
  std::wstring buf(static_cast<size_t>(n) + 1, L'\0');
  const int got = GetWindowTextW(hWnd, &buf[0], n + 1);
  // The buffer is cut to the count actually copied, so a length estimate above the real text
  // leaves no trailing zeros, and a failed copy gives an empty string.
  buf.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return wideToUtf8(buf.c_str());
}

int messageBoxUtf8(HWND hOwner, cstr_ref text, cstr_ref caption, UINT nType) {
  return MessageBoxW(hOwner, utf8ToWide(text).c_str(), utf8ToWide(caption).c_str(), nType);
}
