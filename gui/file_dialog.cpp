/*
 * Runs the file and folder pickers of one file_dialog object and keeps what the user chose. Open
 * and save use the common OPENFILENAMEW dialogs: beginDialog resets the structure and keeps UTF-16
 * copies of the title and filter in members that must outlive the call. showOpen and showSave add
 * the buffers and flags, and recordPick or the save functions copy the result into the path
 * fields. Folders are picked with the shell's IFileOpenDialog inside a COM scope. With a config
 * key, the last folder is written to the configuration and read back as the next starting folder.
 */
#include "gui/file_dialog.h"
#include "gui/dialog_event_handler.h"
#include <shlobj.h>
#include <shlwapi.h>
#include <wrl/client.h>
#include <cstring>
#include <iterator>
#include "foundation/config_file.h"
#include "foundation/helpers.h"
#include "foundation/wide_path.h"
#include "gui/window.h"

using Microsoft::WRL::ComPtr;

namespace {
// Description and pattern pairs, each text ending in a zero byte; the literal's own terminator
// supplies the closing empty text.
const char kDefaultFilter[] = "RMV2 Files\0*.rigid_model_v2\0All Files\0*.*\0";

// Copies UTF-8 text into a fixed UTF-16 buffer, cutting it to fit.
void copyBounded(wchar_t* dst, size_t size, const std::string& src) {
  const std::wstring w = utf8ToWide(src);
  // size must be at least 1. Example: size 4 and "abcdef" give n = 3, so the buffer holds "abc"
  // and a zero.
  const size_t n = std::min(w.size(), size - 1);
  if (n) memcpy(dst, w.data(), n * sizeof(wchar_t));
  dst[n] = 0;
}

// A filter (texts each ending in a zero byte, then an empty text) in UTF-16.
std::wstring wideFilter(const char* filter) {
  std::wstring out;
  // Each step moves past the current text and its terminator; an empty text or a null filter stops
  // the walk, so a null filter gives only the closing zeros. Example: the texts "A" and "*.a"
  // become A, zero, *.a, zero, then two more zeros.
  for (const char* p = filter; p && *p; p += strlen(p) + 1) {
    out += utf8ToWide(p);
    out.push_back(L'\0');
  }
  out.push_back(L'\0');
  out.push_back(L'\0');
  return out;
}

HWND ownerHandle(window* owner) { return owner ? owner->getHWND() : nullptr; }
HWND mainHandle() { return window::sm_poMainWindow ? window::sm_poMainWindow->m_hWnd : nullptr; }

// CoInitializeEx that is undone on leaving the scope when it succeeded.
class com_scope {
public:
  // A failed initialisation, such as one on a thread already in another apartment model, is never
  // balanced by CoUninitialize. S_FALSE means an apartment already exists; it counts as success
  // and is balanced.
  com_scope() : m_hr(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ~com_scope() {
    if (SUCCEEDED(m_hr)) CoUninitialize();
  }
  com_scope(const com_scope&) = delete;
  com_scope& operator=(const com_scope&) = delete;
  HRESULT result() const { return m_hr; }

private:
  HRESULT m_hr;
};
}  // namespace

file_dialog::file_dialog() { initFilterText(); }
file_dialog::file_dialog(const char* key) : m_strConfigKey(key ? key : "") { initFilterText(); }

void file_dialog::initFilterText() { memcpy(m_szFilter, kDefaultFilter, sizeof(kDefaultFilter)); }

std::vector<char> file_dialog::buildFilter(const std::vector<std::pair<std::string, std::string>>& filters) {
  std::vector<char> out;
  out.reserve(1024);
  for (const auto& f : filters) {
    // Keep room for the final zero byte.
    if (out.size() + f.first.size() + f.second.size() + 2 + 1 > 1024) break;
    out.insert(out.end(), f.first.begin(), f.first.end());
    out.push_back(0);
    out.insert(out.end(), f.second.begin(), f.second.end());
    out.push_back(0);
  }
  out.push_back(0);
  // An empty list still yields a double zero, an empty but well-formed filter.
  if (out.size() == 1) out.push_back(0);
  return out;
}

void file_dialog::setStartingFolder() {
  m_oOfn.lpstrInitialDir = nullptr;
  // A remembered pick starts the dialog in its folder; a config key then takes over, even when it
  // holds no value, in which case the text is empty.
  if (!m_strLastPath.empty()) {
    copyBounded(m_szInitialDir, std::size(m_szInitialDir), m_strLastFolder);
    m_oOfn.lpstrInitialDir = m_szInitialDir;
  }
  if (!m_strConfigKey.empty()) {
    std::vector<std::string> v = g_oConfig.getValues(m_strConfigKey);
    copyBounded(m_szInitialDir, std::size(m_szInitialDir), v.empty() ? std::string() : v[0]);
    m_oOfn.lpstrInitialDir = m_szInitialDir;
  }
}

void file_dialog::storeFolder() {
  // The key's values are replaced by the last folder and the file is saved at once.
  g_oConfig.removeKey(m_strConfigKey);
  g_oConfig.addValues(m_strConfigKey, {m_strLastFolder}, false);
  g_oConfig.save();
}

// The extension a typed name without one receives: the first pattern's, when
// it names one ("*.fbx" gives "fbx"; "*.*" gives none).
void file_dialog::setDefaultExtension(const char* filter) {
  m_strDefExt.clear();
  m_oOfn.lpstrDefExt = nullptr;
  if (!filter || !*filter) return;
  // The first pattern follows the first description's terminator; only the text after its last dot
  // is considered.
  const char* pattern = filter + strlen(filter) + 1;
  const char* dot = strrchr(pattern, '.');
  if (!dot || !dot[1] || strpbrk(dot + 1, "*?;")) return;
  m_strDefExt = utf8ToWide(dot + 1);
  // lpstrDefExt points into m_strDefExt, so that string must stay unchanged until the dialog
  // returns.
  m_oOfn.lpstrDefExt = m_strDefExt.c_str();
}

// A picked file becomes the dialog's result and, with a key, the folder to
// start from next time.
void file_dialog::recordPick(const std::string& path) {
  m_strFileName = getFileNameFromPath(path);
  m_strFilePath = path;
  m_strFolder = getPathDirectoryCStr(path.c_str());
  m_strLastPath = path;
  // m_strFirstPath keeps the first pick over all later ones, until a save overwrites it.
  if (m_strFirstPath.empty()) m_strFirstPath = path;
  m_strLastFolder = m_strFolder;
  if (!m_strConfigKey.empty()) storeFolder();
}

// The fields every dialog of the object fills the same way.
void file_dialog::beginDialog(window* owner, const char* title, const char* filter) {
  // Zeroing the structure first leaves nothing from an earlier dialog, such as the buffers of
  // openFile, in place.
  m_oOfn = OPENFILENAMEW{};
  m_oOfn.lStructSize = sizeof(OPENFILENAMEW);
  m_oOfn.hwndOwner = ownerHandle(owner);
  m_strDialogTitle = utf8ToWide(title ? title : "");
  // A null title or filter leaves the field null, so the dialog uses its own title or shows no
  // filter.
  m_oOfn.lpstrTitle = title ? m_strDialogTitle.c_str() : nullptr;
  m_strDialogFilter = wideFilter(filter);
  m_oOfn.lpstrFilter = filter ? m_strDialogFilter.c_str() : nullptr;
}

BOOL file_dialog::showOpen(window* owner, const char* title, const char* filter, wchar_t* file, DWORD size,
                           DWORD flags) {
  // This clears the default filter text the constructors copied in; the dialog uses the
  // lpstrFilter set by beginDialog.
  memset(m_szFilter, 0, sizeof(m_szFilter));
  beginDialog(owner, title, filter);
  m_oOfn.hInstance = g_hInstance;
  m_oOfn.nFilterIndex = 1;
  m_oOfn.lpstrFile = file;
  m_oOfn.nMaxFile = size;
  m_oOfn.Flags = OFN_ENABLESIZING | OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | flags;
  setStartingFolder();
  return GetOpenFileNameW(&m_oOfn);
}

BOOL file_dialog::showSave(window* owner, const char* title, const char* filter) {
  beginDialog(owner, title, filter);
  copyBounded(m_szFile, std::size(m_szFile), m_strInitialFile);
  m_oOfn.lpstrFile = m_szFile;
  m_oOfn.nMaxFile = 520;
  m_oOfn.Flags = OFN_ENABLESIZING | OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_OVERWRITEPROMPT;
  setDefaultExtension(filter);
  setStartingFolder();
  const BOOL ok = GetSaveFileNameW(&m_oOfn);
  // The last slot is forced to zero so the conversion that follows never runs past the buffer.
  m_szFile[std::size(m_szFile) - 1] = 0;
  return ok;
}

bool file_dialog::openMultiple(window* owner, const char* title, const char* filter) {
  // Cleared so that text left from an earlier pick cannot run on after the new one.
  memset(m_szFile, 0, sizeof(m_szFile));
  if (!showOpen(owner, title, filter, m_szFile, static_cast<DWORD>(std::size(m_szFile)), OFN_ALLOWMULTISELECT))
    return false;
  m_szFile[std::size(m_szFile) - 1] = 0;
  recordPick(wideToUtf8(m_szFile));
  return true;
}

bool file_dialog::openFile(window* owner, const char* title, std::vector<std::pair<std::string, std::string>> filters) {
  std::vector<char> filter = buildFilter(filters);
  // 1 MiB for the chosen name.
  std::vector<wchar_t> file(0x100000 / sizeof(wchar_t), 0);
  const BOOL ok =
      showOpen(owner, title, filter.data(), file.data(), static_cast<DWORD>(file.size()), OFN_FILEMUSTEXIST);
  // Both buffers die with this call.
  m_oOfn.lpstrFile = nullptr;
  m_oOfn.lpstrFilter = nullptr;
  if (!ok) return false;
  file.back() = 0;
  recordPick(wideToUtf8(file.data()));
  return true;
}

bool file_dialog::saveFile(window* owner, const char* title, const char* filter) {
  const BOOL ok = showSave(owner, title, filter);
  // Unlike saveFileWithFilters, this takes the fields from m_szFile whether or not the user
  // confirmed, and does not write the config.
  m_strFilePath = wideToUtf8(m_szFile);
  m_strFirstPath = m_strFilePath;
  m_strFileName = getFileNameFromPath(m_strFilePath);
  m_strLastFolder = getPathDirectory(m_strFilePath);
  return ok != FALSE;
}

bool file_dialog::saveFileWithFilters(window* owner, const char* title,
                                      std::vector<std::pair<std::string, std::string>> filters) {
  std::vector<char> filter = buildFilter(filters);
  const BOOL ok = showSave(owner, title, filter.data());
  m_oOfn.lpstrFilter = nullptr;
  if (!ok) return false;
  const std::string path = wideToUtf8(m_szFile);
  m_strFilePath = path;
  m_strFileName = getFileNameFromPath(path);
  m_strFirstPath = path;
  m_strLastFolder = getPathDirectoryCStr(path.c_str());
  if (!m_strConfigKey.empty()) storeFolder();
  return true;
}

u32 file_dialog::pickDataFolder(window* owner) {
  com_scope com;
  // Failures come back as the HRESULT cast to u32; 0 means a folder was chosen.
  if (FAILED(com.result())) return static_cast<u32>(com.result());
  ComPtr<IFileOpenDialog> dialog;
  HRESULT hr = CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&dialog));
  if (FAILED(hr) || !dialog) return static_cast<u32>(FAILED(hr) ? hr : E_FAIL);

  ComPtr<IFileDialogEvents> events;
  {
    auto* sink = new CDialogEventHandler();
    // The sink starts with one reference. QueryInterface adds the ComPtr's, and Release drops the
    // creator's, so only events owns it afterwards.
    hr = sink->QueryInterface(IID_PPV_ARGS(&events));
    sink->Release();
    if (FAILED(hr)) return static_cast<u32>(hr);
  }
  FILEOPENDIALOGOPTIONS options = 0;
  if (SUCCEEDED(dialog->GetOptions(&options))) dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_ALLNONSTORAGEITEMS);
  // The title comes after the options: switching to folder picking puts the
  // system's "Select Folder" in place of a title set before (Wine does).
  dialog->SetTitle(utf8ToWide("Select games \\data\\ folder").c_str());
  hr = dialog->Show(ownerHandle(owner));
  // PICK_CANCELLED from Show is passed back as it is, apart from other failures.
  if (hr == static_cast<HRESULT>(PICK_CANCELLED)) return PICK_CANCELLED;
  if (FAILED(hr)) return static_cast<u32>(hr);

  ComPtr<IShellItem> item;
  hr = dialog->GetResult(&item);
  if (FAILED(hr) || !item) return static_cast<u32>(FAILED(hr) ? hr : E_FAIL);
  // The boxes belong to the window that asked for the picker, the one the
  // user works in (the main window when none was given).
  const HWND boxOwner = ownerHandle(owner) ? ownerHandle(owner) : mainHandle();
  const std::wstring path = shellItemPath(item.Get());
  if (path.empty())
    messageBoxUtf8(boxOwner, m_strLastFolder, "pwszFilePath == nullptr", MB_ICONERROR);
  else
    m_strChosenFolder = wideToUtf8(path.c_str());
  // When the item had no path, m_strChosenFolder still holds the earlier choice, and
  // m_strLastFolder takes that.
  m_strLastFolder = m_strChosenFolder;
  messageBoxUtf8(boxOwner, m_strLastFolder, "What does this string say", MB_ICONERROR);
  m_strPickedFolder = wideToUtf8(shellItemPath(item.Get()).c_str());
  // An item without a file-system path is no folder chosen.
  return path.empty() ? static_cast<u32>(E_FAIL) : 0;
}

u32 file_dialog::pickFolder(window* owner, const char* title) {
  com_scope com;
  // Returns 1 for a chosen folder, passes PICK_CANCELLED through, and returns 0 for any other
  // failure.
  if (FAILED(com.result())) return 0;
  ComPtr<IFileOpenDialog> dialog;
  if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&dialog))) || !dialog) return 0;

  if (!m_strChosenFolder.empty()) {
    std::wstring w = utf8ToWide(m_strChosenFolder);
    PIDLIST_ABSOLUTE pidl = nullptr;
    SFGAOF attributes = 0;
    // The saved folder becomes an ID list and then a shell item for the dialog to open in; the
    // list is freed whether or not the item could be made.
    if (SUCCEEDED(SHParseDisplayName(w.c_str(), nullptr, &pidl, SFGAO_FOLDER, &attributes)) && pidl) {
      ComPtr<IShellItem> start;
      if (SUCCEEDED(SHCreateShellItem(nullptr, nullptr, pidl, &start)) && start) {
        dialog->SetDefaultFolder(start.Get());
        dialog->SetFolder(start.Get());
      }
      ILFree(pidl);
    }
  }
  FILEOPENDIALOGOPTIONS options = 0;
  if (SUCCEEDED(dialog->GetOptions(&options))) dialog->SetOptions((options & ~FOS_PATHMUSTEXIST) | FOS_PICKFOLDERS);
  dialog->SetTitle(utf8ToWide(title ? title : "").c_str());
  const HRESULT hr = dialog->Show(ownerHandle(owner));
  if (hr == static_cast<HRESULT>(PICK_CANCELLED)) return PICK_CANCELLED;
  if (FAILED(hr)) return 0;
  ComPtr<IShellItem> item;
  if (FAILED(dialog->GetResult(&item)) || !item) return 0;
  const std::wstring path = shellItemPath(item.Get());
  if (path.empty()) return 0;
  m_strChosenFolder = wideToUtf8(path.c_str());
  m_strLastFolder = m_strChosenFolder;
  m_strPickedFolder = m_strChosenFolder;
  return 1;
}
