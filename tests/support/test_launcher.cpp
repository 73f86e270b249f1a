// Runs one test program under Wine and ends with the exit code the program
// itself ended with: ctest starts every test program through it.
//
// Usage: test_launcher.exe PROGRAM [ARGUMENTS...]
//   PROGRAM is a Windows path or a path of the Unix file system (ctest's),
//   which Wine shows on drive Z:. The arguments go to the program as they
//   came, and its output goes where this program's goes.
//
// Why: the status a Unix parent reads from Wine's loader is not always the
// program's. Once a program has ended (its exit code is final and every
// Windows process sees it), its Unix process still tears down the libraries
// it loaded, and the Wine server kills it when that takes longer than half a
// second. A program that drew with Direct3D carries Mesa's OpenGL with its
// threads, whose teardown on a busy machine takes longer: ctest then saw a
// kill where the program had passed. This program waits for the test as
// Windows does and reads its exit code from Wine. Its own end can be killed
// the same way: it records the code in the file VANDRAKE_LAUNCHER_STATUS
// names (a Unix path), which support/wine_launch.sh ends with.
//
// Killed itself (a ctest time-out), it takes the test program with it, and
// so does its end whatever programs the test left running.
#include <windows.h>
#include <shellapi.h>
#include <cstdio>
#include <string>

namespace {

// The rest of a command line after its first argument, as it was written.
const wchar_t* afterFirstArgument(const wchar_t* p) {
  while (*p == L' ' || *p == L'\t') ++p;
  bool quoted = false;
  for (; *p; ++p) {
    if (*p == L'\\' && p[1] == L'"') {
      ++p;
    } else if (*p == L'"') {
      quoted = !quoted;
    } else if (!quoted && (*p == L' ' || *p == L'\t')) {
      break;
    }
  }
  return p;
}

// Windows' view of a path of the Unix file system: drive Z:.
std::wstring fromUnixPath(std::wstring path) {
  if (!path.empty() && path[0] == L'/') path = L"Z:" + path;
  return path;
}

// Writes the code to the status file, whole or not at all: a kill while
// writing leaves the part file, which nobody reads.
void recordStatus(DWORD code) {
  wchar_t name[4096];
  DWORD length = GetEnvironmentVariableW(L"VANDRAKE_LAUNCHER_STATUS", name, 4096);
  if (length == 0 || length >= 4096) return;
  std::wstring target = fromUnixPath(name);
  std::wstring part = target + L".part";
  HANDLE file = CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "test_launcher: cannot write %ls (error %lu)\n", part.c_str(), GetLastError());
    return;
  }
  char text[16];
  int n = std::snprintf(text, sizeof(text), "%lu", static_cast<unsigned long>(code));
  DWORD written = 0;
  bool whole = WriteFile(file, text, static_cast<DWORD>(n), &written, nullptr) && written == static_cast<DWORD>(n);
  CloseHandle(file);
  if (!whole || !MoveFileExW(part.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING))
    std::fprintf(stderr, "test_launcher: cannot record the exit code in %ls\n", target.c_str());
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc < 2) {
    std::fprintf(stderr, "test_launcher: no program to run\n");
    return 2;
  }
  std::wstring program = fromUnixPath(argv[1]);
  LocalFree(argv);
  const wchar_t* rest = afterFirstArgument(afterFirstArgument(GetCommandLineW()));
  std::wstring commandLine = L"\"" + program + L"\"" + rest;

  // The job ends the program and whatever it started once this process ends.
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits));
  }
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  for (HANDLE h : {si.hStdInput, si.hStdOutput, si.hStdError})
    if (h && h != INVALID_HANDLE_VALUE) SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr,
                      &si, &pi)) {
    std::fprintf(stderr, "test_launcher: cannot start %ls (error %lu)\n", program.c_str(), GetLastError());
    return 2;
  }
  if (job) AssignProcessToJobObject(job, pi.hProcess);
  ResumeThread(pi.hThread);
  CloseHandle(pi.hThread);
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  recordStatus(code);
  return static_cast<int>(code);
}
