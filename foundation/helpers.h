#pragma once
// Path, string and time helpers. Functions that return a reference or a
// pointer return storage of their own: per-thread storage stays valid until
// the same helper runs again on the same thread.
#include <functional>
#include <string>
#include "foundation/types.h"

extern i64 g_nTimerFrequency;

// Strings a thread owns until it ends, for helpers that hand out references.
// Each helper has a slot of its own, named here: two helpers that shared one
// would overwrite each other's result within one expression.
enum thread_string_slot : unsigned {
  kScratchSlot,         // getPathDirectoryCStr, getFileNameFromPath, getFileExtension
  kExePathSlot,         // getExePath
  kInternalNameSlot,    // getFileNameFromInternalPath
  kUtf16TextSlot,       // fixed_string::setFromUtf16
  kNumberTextSlot,      // floatToText
  kTupleTextSlot,       // float3ToText, float4ToText
  kLastErrorSlot,       // the thread's last error
  kCacheNameSlot,       // makeCacheName
  kPerThreadStrings
};
std::string& perThreadString(thread_string_slot slot);

// The program's full path (per-thread).
std::string& getExePath();
// Folder of the program, with its trailing "\".
std::string getExeFolder();
// path up to and including its last "\" ("/" does not count); per-thread.
const char* getPathDirectoryCStr(const char* path);
// path up to and including its last "\" or "/".
std::string getPathDirectory(cstr_ref path);
// Text after the last "\" or "/".
std::string getFileNameFromPath(cstr_ref path);
// Pointer into path: text after the last "."; "" when none or only a leading dot.
const char* getFileExtension(const char* path);
std::string removeExtension(cstr_ref path);
std::string stripExtension(cstr_ref path);
// Internal archive paths use "/" here. The file name is per-thread; the
// folder is one string shared by all threads.
std::string& getFileNameFromInternalPath(std::string path);
std::string& getFolderFromInternalPath(std::string path);
std::string toLower(cstr_ref s);
// The program's UTF-8 texts and the UTF-16 texts of Windows, converted
// exactly (platform/text/utf16.h). A text that is not UTF-8 is read in the
// machine's code page; a lone surrogate from Windows becomes U+FFFD.
std::string wideToUtf8(const wchar_t* text);
std::wstring utf8ToWide(cstr_ref text);
// Seconds on the high-resolution counter. Reads the counter frequency itself
// when nothing has stored it yet.
f64 getTimeSeconds();
// Writes a whole file safely: the bytes go to path + ".vdtmp" first, which
// then replaces path. A failure leaves any old file as it was and no
// temporary behind. False on failure.
bool writeFileReplacing(cstr_ref path, const void* pData, size_t nSize);
// The same for writers that make the file themselves: `write` gets the path
// of the temporary file to create and fill, and answers whether the file is
// complete. Only then does the temporary replace path; otherwise it is
// removed and any old file stays as it was.
bool writeFileReplacing(cstr_ref path, const std::function<bool(cstr_ref tempPath)>& write);
// Starts a program of the Windows folder with one argument, not waited for:
// "explorer.exe" and a folder open the folder in the shell. The argument is
// passed quoted (the shell ends an unquoted path at a comma); false when the
// process cannot be started.
bool runWindowsProgram(std::string program, std::string argument);
// The command line runWindowsProgram starts: the program quoted, then the
// folder, which every command-line parser reads back unchanged (a trailing
// "\" dropped, a drive root such as C:\ left unquoted).
std::string buildProgramCommandLine(cstr_ref app, std::string argument);
