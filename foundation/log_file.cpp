/*
 * Keeps the debugging log and each thread's last-error text. open settles the log's path in the
 * program's folder, checks that the file can be opened for appending, and writes a banner. Every
 * later write goes through appendLocked, which reopens the file in append mode, writes and closes
 * it while the caller holds the one log mutex. The last-error text lives in a per-thread string
 * slot beside a thread_local flag that tells a never-set text apart from an empty one.
 */
#include "foundation/log_file.h"
#include <mutex>
#include "foundation/helpers.h"
#include "foundation/wide_path.h"

_log_file g_oLog;
std::string g_strNoErrorSet = "no error set";
std::string g_strNoEventYet = "no event has happened yet";
std::string g_strEmpty;

namespace {
// Each thread's last-error text, and whether the thread has set (or
// cleared) it yet. A trivial thread_local is reliable with this runtime; the
// text lives in the per-thread strings, which are freed with the thread.
thread_local bool t_bLastErrorSet = false;
// What getLastError answers on a thread that has neither set nor cleared its text.
const char* const kNoLastError = "Not error string set";

std::mutex& logMutex() {
  // Constructed on the first call, so its use does not depend on the order in which globals of
  // different files are built.
  static std::mutex s_oMutex;
  return s_oMutex;
}
const char* const kStars =
    "********************************************************************************";
}  // namespace

bool _log_file::open(cstr_ref name, std::string) {
  static std::string s_strFolder;
  std::lock_guard<std::mutex> lock(logMutex());
  // The folder is computed once, under the lock, and reused by later opens; it keeps its trailing
  // "\", or is empty when the module path has none.
  if (s_strFolder.empty()) {
    const std::string exe = getModulePath();
    size_t p = exe.find_last_of('\\');
    s_strFolder = p == std::string::npos ? std::string() : exe.substr(0, p + 1);
  }
  m_strPath = s_strFolder + name;
  {
    // Opening for append creates a missing file and fails early on one that cannot be opened; the
    // stream closes at the brace, before appendLocked reopens the file.
    std::ofstream test;
    if (!openFileStream(test, m_strPath, std::ios::out | std::ios::app | std::ios::binary)) return false;
  }
  appendLocked("\r\n");
  appendLocked("\r\n");
  appendLocked("\r\n");
  appendLocked(std::string(kStars) + "\r\n");
  appendLocked("*\t\t\t\t\t\t\tVandrake 0.X debugging log\r\n");
  appendLocked(std::string(kStars) + "\r\n");
  appendLocked("*" + getTimeStamp() + "\r\n");
  appendLocked(std::string(kStars) + "\r\n");
  return true;
}

void _log_file::setPath(cstr_ref path) {
  std::lock_guard<std::mutex> lock(logMutex());
  m_strPath = path;
}

// The caller must hold the log mutex. Writes nothing until a path is set, and the file closes when
// out leaves scope, so each call reaches the disk by itself.
void _log_file::appendLocked(const std::string& text) {
  if (m_strPath.empty()) return;
  std::ofstream out;
  if (!openFileStream(out, m_strPath, std::ios::out | std::ios::app | std::ios::binary)) return;
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void _log_file::appendText(std::string text) {
  std::lock_guard<std::mutex> lock(logMutex());
  appendLocked(text);
}

void _log_file::writeLine(std::string message) {
  std::lock_guard<std::mutex> lock(logMutex());
  // Static, so it always writes into g_oLog, whatever object it is called through.
  g_oLog.appendLocked(getTimeStamp() + " : " + message + "\r\n");
}

// The fields are not zero-padded: hour 9 and minute 5 give "9:5". getTimeStamp passes it the time
// from GetSystemTime, which is UTC.
std::string _log_file::formatTimeStamp(const SYSTEMTIME& t) {
  return "\t" + std::to_string(t.wDay) + "-" + std::to_string(t.wMonth) + "-" + std::to_string(t.wYear) + " " +
         std::to_string(t.wHour) + ":" + std::to_string(t.wMinute);
}

std::string _log_file::getTimeStamp() {
  SYSTEMTIME t;
  GetSystemTime(&t);
  return formatTimeStamp(t);
}

bool setLastError(cstr_ref text) {
  // The text is stored before it is logged, so this thread can already read it while the log write
  // runs.
  replaceLastError(text);
  _log_file::writeLine(text);
  return false;
}

bool replaceLastError(cstr_ref text) {
  perThreadString(kLastErrorSlot) = text;
  t_bLastErrorSet = true;
  return false;
}

std::string getLastError() { return t_bLastErrorSet ? perThreadString(kLastErrorSlot) : std::string(kNoLastError); }

void clearLastError() {
  perThreadString(kLastErrorSlot).clear();
  // Marked as set, so getLastError now answers the empty text instead of the default message.
  t_bLastErrorSet = true;
}
