/*
 * Declares the reference-counted sink handed to the folder picker. Of its events only OnFileOk
 * decides anything; every other event returns S_OK, so the dialog goes on as usual.
 */
#pragma once
// The event sink of the data-folder picker.
#include <windows.h>
#include <shobjidl.h>
#include <string>

// The file-system path of a shell item, or empty.
std::wstring shellItemPath(IShellItem* item);

// Two interface bases mean two vtable pointers at different offsets in the object, which is why
// QueryInterface looks them up by offset.
class CDialogEventHandler : public IFileDialogEvents, public IFileDialogControlEvents {
public:
  CDialogEventHandler() = default;
  virtual ~CDialogEventHandler() = default;

  IFACEMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  IFACEMETHODIMP_(ULONG) AddRef() override;
  IFACEMETHODIMP_(ULONG) Release() override;

  IFACEMETHODIMP OnFileOk(IFileDialog* dialog) override;
  IFACEMETHODIMP OnFolderChange(IFileDialog*) override { return S_OK; }
  IFACEMETHODIMP OnFolderChanging(IFileDialog*, IShellItem*) override { return S_OK; }
  IFACEMETHODIMP OnSelectionChange(IFileDialog*) override { return S_OK; }
  IFACEMETHODIMP OnShareViolation(IFileDialog*, IShellItem*, FDE_SHAREVIOLATION_RESPONSE*) override { return S_OK; }
  IFACEMETHODIMP OnTypeChange(IFileDialog*) override { return S_OK; }
  IFACEMETHODIMP OnOverwrite(IFileDialog*, IShellItem*, FDE_OVERWRITE_RESPONSE*) override { return S_OK; }
  IFACEMETHODIMP OnItemSelected(IFileDialogCustomize*, DWORD, DWORD) override { return S_OK; }
  IFACEMETHODIMP OnButtonClicked(IFileDialogCustomize*, DWORD) override { return S_OK; }
  IFACEMETHODIMP OnCheckButtonToggled(IFileDialogCustomize*, DWORD, BOOL) override { return S_OK; }
  IFACEMETHODIMP OnControlActivating(IFileDialogCustomize*, DWORD) override { return S_OK; }

  // Whether a folder display name is the games' data folder.
  static bool isDataFolderName(const wchar_t* name);

private:
  // Starts at 1: the creator holds the first reference and must Release it, as pickDataFolder does
  // after QueryInterface.
  LONG m_nRefCount = 1;
};
