#pragma once
// Where the program's texts meet Win32. Inside the program every path and
// every text is UTF-8 in a std::string; these calls hand the system their
// UTF-16 form, so files, folders and window texts in any script work,
// whatever the code page of the machine. Every file and folder call of the
// program goes through them (a narrow Win32 call would lose each character
// outside the code page).
#include <fstream>
#include <string>
#include <vector>
#include <windows.h>
#include "foundation/types.h"

// ---- files and folders

// Opens a stream on a UTF-8 path; true when it is open afterwards. A stream
// still open is closed first, and its state is cleared.
bool openFileStream(std::ifstream& s, cstr_ref path, std::ios::openmode mode = std::ios::in | std::ios::binary);
bool openFileStream(std::ofstream& s, cstr_ref path, std::ios::openmode mode = std::ios::out | std::ios::binary);
bool openFileStream(std::fstream& s, cstr_ref path, std::ios::openmode mode);

// Attributes of a file or folder; INVALID_FILE_ATTRIBUTES when there is none.
u32 getPathAttributes(cstr_ref path);
bool pathExists(cstr_ref path);
bool isFolder(cstr_ref path);
// Size of a file on disk; false when it cannot be read.
bool getDiskFileSize(cstr_ref path, u64& nSize);
// Creates one folder (its parent must exist); true when the folder exists
// afterwards, made now or before.
bool createFolder(cstr_ref path);
// Moves from to to, replacing a file there, through to the disk. False, and
// nothing moved, when the file there is read-only.
bool replaceFile(cstr_ref from, cstr_ref to);
bool deleteDiskFile(cstr_ref path);

// One entry of a folder listing.
struct found_file {
  std::string m_strName;  // the name alone, UTF-8
  u32 m_nAttributes = 0;
  u64 m_nSize = 0;
};
// The entries that match pattern, a folder and a name with wildcards
// ("C:\data\*.pack"), in the order the system lists them; "." and ".." are
// left out. False when nothing matches or the folder cannot be read.
bool findFiles(cstr_ref pattern, std::vector<found_file>& out);

// The program's own full path.
std::string getModulePath();

// ---- window texts

// Sets a window's text; false when the window refused it.
bool setWindowTextUtf8(HWND hWnd, cstr_ref text);
// A window's text; "" when it has none.
std::string getWindowTextUtf8(HWND hWnd);
// MessageBox with UTF-8 text and caption; the button the user pressed.
int messageBoxUtf8(HWND hOwner, cstr_ref text, cstr_ref caption, UINT nType);
