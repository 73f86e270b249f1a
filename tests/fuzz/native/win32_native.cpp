// Native bodies of the Win32 calls declared in native/windows.h (fuzz build
// only). Files go through POSIX; what has no meaning here answers "failed".
#include <windows.h>

#include <sys/stat.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

// The time is UTC from time(). tm counts years from 1900 and months from 0, hence the offsets. The
// struct is zeroed first, so wDayOfWeek and wMilliseconds stay 0.
void GetSystemTime(SYSTEMTIME* t) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  *t = SYSTEMTIME{};
  t->wYear = static_cast<WORD>(tm.tm_year + 1900);
  t->wMonth = static_cast<WORD>(tm.tm_mon + 1);
  t->wDay = static_cast<WORD>(tm.tm_mday);
  t->wHour = static_cast<WORD>(tm.tm_hour);
  t->wMinute = static_cast<WORD>(tm.tm_min);
  t->wSecond = static_cast<WORD>(tm.tm_sec);
}

// Fiber-local slots as thread-local ones: the fuzz targets run on one thread.
namespace {
constexpr DWORD kSlots = 64;
std::mutex s_oSlotLock;
// The next slot index to hand out. Only this counter is shared between threads, so the lock guards
// it.
DWORD s_nSlotsUsed = 0;
// Each thread has its own 64 values, all null until set.
thread_local void* t_aSlots[kSlots] = {};
}  // namespace

// Indices go out in order from 0 to 63 and are never given back, so the 65th call and every later
// one get FLS_OUT_OF_INDEXES. The callback is not kept.
DWORD FlsAlloc(PFLS_CALLBACK_FUNCTION) {
  std::lock_guard<std::mutex> lock(s_oSlotLock);
  return s_nSlotsUsed < kSlots ? s_nSlotsUsed++ : FLS_OUT_OF_INDEXES;
}
// An index out of range, or one never set, reads as null.
void* FlsGetValue(DWORD slot) { return slot < kSlots ? t_aSlots[slot] : nullptr; }
BOOL FlsSetValue(DWORD slot, void* value) {
  if (slot >= kSlots) return FALSE;
  t_aSlots[slot] = value;
  return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* f) {
  // Counter and frequency are both in nanoseconds, so counter / frequency gives seconds.
  f->QuadPart = 1000000000;
  return TRUE;
}
BOOL QueryPerformanceCounter(LARGE_INTEGER* c) {
  // steady_clock never runs backwards, so the difference of two readings is never negative.
  c->QuadPart = std::chrono::duration_cast<std::chrono::nanoseconds>(
                    std::chrono::steady_clock::now().time_since_epoch()).count();
  return TRUE;
}

DWORD GetFileAttributesA(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) return INVALID_FILE_ATTRIBUTES;
  // Same mapping as getPathAttributes in wide_path_native.cpp: directories, 0x80u, or
  // INVALID_FILE_ATTRIBUTES.
  return S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : 0x80u;
}

// Text conversions: code units below 128 pass, others become '?'.
int WideCharToMultiByte(UINT, DWORD, const wchar_t* text, int n, char* out, int outSize, const char*, BOOL*) {
  // A negative n means the text ends at its null, and the null is counted: L"ab" with n = -1 gives
  // len 3 and writes 'a', 'b', 0. Code page, flags and default character are ignored.
  const size_t len = n < 0 ? std::wcslen(text) + 1 : static_cast<size_t>(n);
  // A null or zero-sized output only asks for the length needed.
  if (!out || outSize == 0) return static_cast<int>(len);
  // A buffer too small gets nothing written, and the call answers 0.
  if (len > static_cast<size_t>(outSize)) return 0;
  for (size_t i = 0; i < len; ++i) out[i] = text[i] < 128 ? static_cast<char>(text[i]) : '?';
  return static_cast<int>(len);
}
int MultiByteToWideChar(UINT, DWORD, const char* text, int n, wchar_t* out, int outSize) {
  const size_t len = n < 0 ? std::strlen(text) + 1 : static_cast<size_t>(n);
  if (!out || outSize == 0) return static_cast<int>(len);
  if (len > static_cast<size_t>(outSize)) return 0;
  // Each byte is widened on its own, so a two-byte UTF-8 letter becomes two wide units, not one.
  for (size_t i = 0; i < len; ++i) out[i] = static_cast<unsigned char>(text[i]);
  return static_cast<int>(len);
}

UINT GetWindowsDirectoryW(wchar_t* buf, UINT size) {
  // Gives an empty string and length 0.
  if (size) buf[0] = 0;
  return 0;
}
BOOL CreateProcessW(const wchar_t*, wchar_t*, void*, void*, BOOL, DWORD, void*, const wchar_t*, STARTUPINFOW*,
                    PROCESS_INFORMATION*) {
  // Every call fails, and the outputs are left untouched.
  return FALSE;
}
BOOL CloseHandle(HANDLE) { return TRUE; }
HWND GetActiveWindow() { return nullptr; }
