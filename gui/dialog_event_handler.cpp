/*
 * Implements the COM event sink of the folder picker: reference counting with interlocked
 * operations, interface lookup through QISearch, and an OnFileOk check. That check lets the dialog
 * close only when its current folder is displayed as data, in any letter case.
 */
#include "gui/dialog_event_handler.h"
#include <shlwapi.h>
#include <wrl/client.h>
#include <cwctype>
#include <string>

using Microsoft::WRL::ComPtr;

std::wstring shellItemPath(IShellItem* item) {
  std::wstring out;
  PWSTR p = nullptr;
  // GetDisplayName allocates the text with the COM task allocator, so it is freed after the copy;
  // any failure yields an empty string.
  if (item && SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &p)) && p) {
    out = p;
    CoTaskMemFree(p);
  }
  return out;
}

IFACEMETHODIMP CDialogEventHandler::QueryInterface(REFIID riid, void** ppv) {
  // Each entry's offset is found by casting a fake nonzero address, since a cast of a null pointer
  // stays null and would give 0 for every base.
  static const QITAB table[] = {
      {&__uuidof(IFileDialogEvents), static_cast<int>(reinterpret_cast<char*>(static_cast<IFileDialogEvents*>(
                                                          reinterpret_cast<CDialogEventHandler*>(8))) - reinterpret_cast<char*>(8))},
      {&__uuidof(IFileDialogControlEvents),
       static_cast<int>(reinterpret_cast<char*>(static_cast<IFileDialogControlEvents*>(reinterpret_cast<CDialogEventHandler*>(8))) -
                        reinterpret_cast<char*>(8))},
      {nullptr, 0},
  };
  return QISearch(this, table, riid, ppv);
}

IFACEMETHODIMP_(ULONG) CDialogEventHandler::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_nRefCount)); }

IFACEMETHODIMP_(ULONG) CDialogEventHandler::Release() {
  const LONG n = InterlockedDecrement(&m_nRefCount);
  if (n == 0) delete this;
  return static_cast<ULONG>(n);
}

bool CDialogEventHandler::isDataFolderName(const wchar_t* name) {
  if (!name) return false;
  std::wstring s = name;
  // towlower on each character makes "Data" and "DATA" match as well.
  for (wchar_t& c : s) c = static_cast<wchar_t>(towlower(c));
  return s == L"data";
}

IFACEMETHODIMP CDialogEventHandler::OnFileOk(IFileDialog* dialog) {
  if (!dialog) return S_FALSE;
  ComPtr<IShellItem> selection;
  if (SUCCEEDED(dialog->GetCurrentSelection(&selection)) && selection) shellItemPath(selection.Get());
  ComPtr<IShellItem> folder;
  if (FAILED(dialog->GetFolder(&folder)) || !folder) return S_FALSE;
  PWSTR name = nullptr;
  if (FAILED(folder->GetDisplayName(SIGDN_NORMALDISPLAY, &name)) || !name) return S_FALSE;
  const bool ok = isDataFolderName(name);
  CoTaskMemFree(name);
  // S_FALSE refuses the OK and keeps the dialog open.
  return ok ? S_OK : S_FALSE;
}
