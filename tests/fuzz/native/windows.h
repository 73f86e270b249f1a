#pragma once
// Native stand-in for the few Win32 types and calls the readers' libraries
// use, for the fuzz build only (never part of the Windows program). Each call
// does what a reader needs of it on Linux, or nothing where the fuzz targets
// never reach it (windows, processes).
#include <cstddef>
#include <cstdint>

#define WINAPI
#define CALLBACK
#define MAX_PATH 260
#define TRUE 1
#define FALSE 0

typedef int BOOL;
typedef unsigned long DWORD;
typedef unsigned int UINT;
typedef unsigned short WORD;
typedef long LONG;
typedef void* HANDLE;
typedef struct HWND__* HWND;
typedef std::uintptr_t WPARAM;
typedef std::intptr_t LPARAM;
typedef std::intptr_t LRESULT;

#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(-1))
#define FLS_OUT_OF_INDEXES (static_cast<DWORD>(0xFFFFFFFF))
#define MB_ICONERROR 0x10u
#define CP_ACP 0u
#define CP_UTF8 65001u
#define MB_ERR_INVALID_CHARS 0x8u
#define FILE_ATTRIBUTE_DIRECTORY 0x10u
#define INVALID_FILE_ATTRIBUTES (static_cast<DWORD>(-1))

typedef union _LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  };
  long long QuadPart;
} LARGE_INTEGER;

typedef struct _SYSTEMTIME {
  WORD wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
} SYSTEMTIME;

typedef void(WINAPI* PFLS_CALLBACK_FUNCTION)(void*);

void GetSystemTime(SYSTEMTIME* t);
DWORD FlsAlloc(PFLS_CALLBACK_FUNCTION callback);
void* FlsGetValue(DWORD slot);
BOOL FlsSetValue(DWORD slot, void* value);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* f);
BOOL QueryPerformanceCounter(LARGE_INTEGER* c);
DWORD GetFileAttributesA(const char* path);
int WideCharToMultiByte(UINT cp, DWORD flags, const wchar_t* text, int n, char* out, int outSize, const char* def,
                        BOOL* usedDef);
int MultiByteToWideChar(UINT cp, DWORD flags, const char* text, int n, wchar_t* out, int outSize);

// Processes: never started by the fuzz build (CreateProcessW fails).
typedef struct _PROCESS_INFORMATION {
  HANDLE hProcess, hThread;
  DWORD dwProcessId, dwThreadId;
} PROCESS_INFORMATION;
typedef struct _STARTUPINFOW {
  DWORD cb;
} STARTUPINFOW;
UINT GetWindowsDirectoryW(wchar_t* buf, UINT size);
BOOL CreateProcessW(const wchar_t* app, wchar_t* cmd, void* pa, void* ta, BOOL inherit, DWORD flags, void* env,
                    const wchar_t* dir, STARTUPINFOW* si, PROCESS_INFORMATION* pi);
BOOL CloseHandle(HANDLE h);

// Windows: there are none in the fuzz build.
HWND GetActiveWindow(void);
