#pragma once
// "Select DATA folders": edits the game data folders kept under DATA_PATHS and
// mounts the archives again when closed with OK.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include "app/cache_dialog.h"
#include "gui/button.h"
#include "gui/dialog_box.h"
#include "gui/list_box.h"

// Text shown for a data folder, and the game it holds: 1 with "Total War
// Rome 2 | " + folder when its three models archives are there, else 0 with
// " Path | " + folder.
std::pair<std::string, int> describeDataFolder(const std::string& folder);

class setings_folders_dialog : public dialog_box {
public:
  setings_folders_dialog();
  ~setings_folders_dialog() override;

  bool onDialogInit(LPARAM param) override;
  // OK stores the list, saves the configuration and mounts the archives
  // again before the dialog closes; Cancel changes nothing.
  bool onEndDialog(unsigned id) override;

  long long saveDataPaths(window_message*);
  long long onAddFolder(window_message*);
  long long onRemoveFolder(window_message*);

  // The folder picker: 0 with the folder in out, or the picker's cancel or
  // failure code. Tests put their own picker here.
  virtual u32 pickFolder(std::string& out);

  // The folders in list order.
  std::vector<std::string> getFolders();

  button m_oAddButton;
  button m_oRemoveButton;
  button m_oApplyButton;
  list_box<std::string*> m_oFolderList;
  cache_dialog m_oCacheDialog;
  // Runs before the archives are freed, so that nothing keeps pointing into
  // them (the main window drops the 3D view's archive entries here).
  std::function<void()> m_fnBeforeRemount;
  // Called once the archives are mounted again (after OK).
  std::function<void()> m_fnAfterRemount;

private:
  void addFolderItem(const std::string& folder);
  // DATA_PATHS := the listed folders; saves the configuration.
  void storeFolders();
  // The strings the list items point to.
  std::vector<std::unique_ptr<std::string>> m_vecFolders;
};
