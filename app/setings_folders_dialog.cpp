/*
 * Edits the list of game data folders. Each list item points to a string owned by m_vecFolders.
 * onDialogInit loads the folders from g_oConfig. Add and Remove change the list and enable Apply.
 * Apply, and OK, write the list back through storeFolders. OK then frees and mounts the virtual
 * file system again, running m_fnBeforeRemount before the free and m_fnAfterRemount after the
 * mount.
 */
#include "app/setings_folders_dialog.h"

#include <algorithm>

#include "foundation/config_file.h"
#include "foundation/wide_path.h"
#include "gui/file_dialog.h"
#include "pack/pack_file.h"
#include "resources/tools_ids.h"

namespace {
const char* const kDataPathsKey = "DATA_PATHS";
}

std::pair<std::string, int> describeDataFolder(const std::string& folder) {
  // All three models archives must be present for the folder to count as Rome 2.
  const bool rome2 = pathExists(folder + "\\models_rome2.pack") && pathExists(folder + "\\models2_rome2.pack") &&
                     pathExists(folder + "\\models3_rome2.pack");
  if (rome2) return {"Total War Rome 2 | " + folder, 1};
  return {" Path | " + folder, 0};
}

setings_folders_dialog::setings_folders_dialog()
    : m_oAddButton(dialog_item(this, IDC_DF_ADD)), m_oRemoveButton(dialog_item(this, IDC_DF_REMOVE)),
      m_oApplyButton(dialog_item(this, IDC_DF_APPLY)), m_oFolderList(dialog_item(this, IDC_DF_LIST)) {
  // Lets OK and Cancel end the dialog, so onEndDialog sees which one was used.
  m_bEndOnOkCancel = true;
}

setings_folders_dialog::~setings_folders_dialog() = default;

bool setings_folders_dialog::onDialogInit(LPARAM) {
  window::addNotifyHandler(&m_oApplyButton, BN_CLICKED, this, &setings_folders_dialog::saveDataPaths);
  window::addNotifyHandler(&m_oAddButton, BN_CLICKED, this, &setings_folders_dialog::onAddFolder);
  window::addNotifyHandler(&m_oRemoveButton, BN_CLICKED, this, &setings_folders_dialog::onRemoveFolder);
  // Cleared so that a reopened dialog does not keep the strings of an earlier run.
  m_vecFolders.clear();
  for (const std::string& folder : g_oConfig.getValues(kDataPathsKey)) addFolderItem(folder);
  return true;
}

void setings_folders_dialog::addFolderItem(const std::string& folder) {
  // Each string lives on the heap, so its address, stored as item data, stays valid as the vector
  // grows.
  m_vecFolders.push_back(std::make_unique<std::string>(folder));
  m_oFolderList.addItem(describeDataFolder(folder).first.c_str(), m_vecFolders.back().get());
}

std::vector<std::string> setings_folders_dialog::getFolders() {
  std::vector<std::string> out;
  const LRESULT n = SendMessageA(m_oFolderList.getHWND(), LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; ++i) {
    const LRESULT d = SendMessageA(m_oFolderList.getHWND(), LB_GETITEMDATA, static_cast<WPARAM>(i), 0);
    // Items whose data is null or cannot be read are skipped.
    if (d != LB_ERR && d) out.push_back(*reinterpret_cast<std::string*>(d));
  }
  return out;
}

void setings_folders_dialog::storeFolders() {
  const std::vector<std::string> folders = getFolders();
  // The key's values are removed first, then the listed folders are added one at a time and the
  // file is saved.
  g_oConfig.removeKey(kDataPathsKey);
  for (const std::string& folder : folders) g_oConfig.addValues("DATA_Paths", {folder}, false);
  g_oConfig.save();
}

long long setings_folders_dialog::saveDataPaths(window_message*) {
  storeFolders();
  // Apply stays disabled until the next add or remove.
  m_oApplyButton.disable();
  return 1;
}

u32 setings_folders_dialog::pickFolder(std::string& out) {
  file_dialog oDialog;
  const u32 result = oDialog.pickDataFolder(this);
  // out is set only on success; on a cancel or failure it is left as it was.
  if (result == 0) out = oDialog.m_strChosenFolder;
  return result;
}

long long setings_folders_dialog::onAddFolder(window_message*) {
  std::string folder;
  // A cancelled or failed pick adds nothing.
  if (pickFolder(folder) != 0 || folder.empty()) return 0;
  // Described as picked; stored with its separator.
  const std::string description = describeDataFolder(folder).first;
  // "C:\Games\data" is shown as picked and stored as "C:\Games\data\"; describeDataFolder adds its
  // own separator, so it gets the form without the trailing one.
  folder += '\\';
  m_vecFolders.push_back(std::make_unique<std::string>(folder));
  m_oFolderList.addItem(description.c_str(), m_vecFolders.back().get());
  m_oApplyButton.enable();
  return 1;
}

long long setings_folders_dialog::onRemoveFolder(window_message*) {
  HWND h = m_oFolderList.getHWND();
  LRESULT i = SendMessageA(h, LB_GETCURSEL, 0, 0);
  // With no selection the first item is removed; on an empty list the delete fails and nothing
  // changes.
  if (i == LB_ERR) i = 0;
  // The data is read before the delete, which would lose it.
  const LRESULT d = SendMessageA(h, LB_GETITEMDATA, static_cast<WPARAM>(i), 0);
  if (SendMessageA(h, LB_DELETESTRING, static_cast<WPARAM>(i), 0) == LB_ERR) return 0;
  auto it = std::find_if(m_vecFolders.begin(), m_vecFolders.end(),
                         [d](const std::unique_ptr<std::string>& p) { return reinterpret_cast<LRESULT>(p.get()) == d; });
  // The string is freed only once no item points to it.
  if (it != m_vecFolders.end()) m_vecFolders.erase(it);
  m_oApplyButton.enable();
  return 1;
}

bool setings_folders_dialog::onEndDialog(unsigned id) {
  // Cancel stores and mounts nothing.
  if (id != IDOK) return false;
  storeFolders();
  // The callback runs before the free so that nothing still points into the old archives when they
  // go.
  if (m_fnBeforeRemount) m_fnBeforeRemount();
  freeVirtualFileSystem();
  initVirtualFileSystem();
  if (m_fnAfterRemount) m_fnAfterRemount();
  return false;
}
