#pragma once
// The debugging log "log.txt" beside the program, and the last-error text.
// Lines are appended with the file opened and closed for each one, so the log
// is complete on disk after every call; a lock keeps lines from two threads
// apart.
#include <fstream>
#include <string>
#include <windows.h>
#include "foundation/types.h"

class _log_file : public std::basic_ofstream<char> {
public:
  _log_file() = default;
  ~_log_file() override = default;

  // Opens (creates) the log beside the program and appends the banner.
  bool open(cstr_ref name, std::string title = std::string());
  // Appends the time stamp, " : ", the message and CR LF. Writes nothing
  // before open.
  static void writeLine(std::string message);
  void appendText(std::string text);
  static std::string getTimeStamp();
  static std::string formatTimeStamp(const SYSTEMTIME& t);

  const std::string& getPath() const { return m_strPath; }
  // Points the log at a full path (tests, and callers that want another place).
  void setPath(cstr_ref path);

  std::ofstream m_oOut;
  std::string m_strPath;

private:
  void appendLocked(const std::string& text);
};

extern _log_file g_oLog;

// The last-error text: the reason a loader gives when it answers false, for
// its caller to show. Each thread has its own: a loader sets it on the thread
// it runs on and its caller reads it there, so a caller always reads the
// reason of its own call, whatever other threads fail with meanwhile. It is
// "Not error string set" until the thread's first failure. These four are
// the only way to set and read it.
//
// Sets the calling thread's last-error text and writes it to the log; answers
// false so a loader can `return setLastError("...")`.
bool setLastError(cstr_ref text);
// Sets the calling thread's last-error text without writing the log (a
// failure whose text goes only to the caller, such as a shader compiler's
// message); answers false.
bool replaceLastError(cstr_ref text);
// The calling thread's last-error text.
std::string getLastError();
// Empties the calling thread's last-error text (for a caller that tells a
// failure without a reason apart).
void clearLastError();
