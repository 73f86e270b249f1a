#pragma once
// The system's open and save dialogs and the shell's folder picker. An object
// remembers the results of its last dialog; bound to a configuration key, it
// starts in the folder stored there and the open dialogs store the chosen
// folder back. Titles, filters and paths are UTF-8; the dialogs are the
// Unicode ones, so a path in any script comes back whole.
#include <fstream>
#include <string>
#include <utility>
#include <vector>
#include <windows.h>
#include <commdlg.h>
#include <shobjidl.h>
#include "foundation/base.h"
#include "foundation/types.h"

class window;

class file_dialog : public base {
public:
  // What the folder pickers return when the user cancels:
  // HRESULT_FROM_WIN32(ERROR_CANCELLED).
  static constexpr u32 PICK_CANCELLED = 0x800704C7u;
  // True for a cancel, whether given as that HRESULT or as the plain Win32
  // code ERROR_CANCELLED (1223).
  static bool isCancelled(u32 result) { return result == PICK_CANCELLED || result == ERROR_CANCELLED; }

  file_dialog();
  explicit file_dialog(const char* key);
  ~file_dialog() override = default;

  // Open dialog with a ready-made filter (texts each ending in a zero byte,
  // then an empty text). With several files chosen the path is their folder.
  // False when cancelled (no field changes).
  bool openMultiple(window* owner, const char* title, const char* filter);
  // Open dialog with a filter built from (description, pattern) pairs.
  bool openFile(window* owner, const char* title, std::vector<std::pair<std::string, std::string>> filters);
  // Save dialog; the result fields follow the file buffer even on a cancel.
  bool saveFile(window* owner, const char* title, const char* filter);
  // Save dialog with built filters; a cancel changes nothing.
  bool saveFileWithFilters(window* owner, const char* title, std::vector<std::pair<std::string, std::string>> filters);
  // Folder picker "Select games \data\ folder": 0 when a folder was picked,
  // PICK_CANCELLED when the user cancelled, otherwise the failing HRESULT
  // (COM or the dialog could not be used, or the item has no file-system
  // path). After a pick it shows the folder in a box titled "What does this
  // string say" (and a box "pwszFilePath == nullptr" first for an item
  // without a path), owned by the owner given, else the main window.
  u32 pickDataFolder(window* owner);
  // Folder picker starting in the folder picked before: 1 when a folder was
  // picked, PICK_CANCELLED when cancelled, 0 when COM or the dialog failed.
  u32 pickFolder(window* owner, const char* title);

  // Builds "desc\0pattern\0...\0" from the pairs (at most 1024 bytes; pairs
  // that do not fit are left out).
  static std::vector<char> buildFilter(const std::vector<std::pair<std::string, std::string>>& filters);

  std::string m_strConfigKey;
  char m_szFilter[1000] = {};
  std::string m_strPickedFolder;
  std::string m_strFilePath;
  std::vector<std::string> m_vecFilePaths;
  wchar_t m_szFile[1000] = {};
  std::ifstream m_oStream;
  std::string m_strFolder;
  std::string m_strFileName;
  std::string m_strLastPath;
  std::string m_strFirstPath;
  std::string m_strLastFolder;
  std::string m_strReserved;
  std::string m_strInitialFile;
  std::string m_strChosenFolder;
  std::wstring m_strReservedW;
  u32 m_nReserved = 0;
  OPENFILENAMEW m_oOfn{};
  wchar_t m_szInitialDir[2024] = {};

private:
  void initFilterText();
  void beginDialog(window* owner, const char* title, const char* filter);
  // The open dialog on the caller's file buffer, with flags added to the
  // common ones; clears m_szFilter.
  BOOL showOpen(window* owner, const char* title, const char* filter, wchar_t* file, DWORD size, DWORD flags);
  // The save dialog on m_szFile, which starts with m_strInitialFile and is
  // zero-terminated afterwards, cancelled or not.
  BOOL showSave(window* owner, const char* title, const char* filter);
  void setStartingFolder();
  void storeFolder();
  void recordPick(const std::string& path);
  void setDefaultExtension(const char* filter);
  std::wstring m_strDefExt;
  // The UTF-16 title and filter of the dialog being shown.
  std::wstring m_strDialogTitle;
  std::wstring m_strDialogFilter;
};
