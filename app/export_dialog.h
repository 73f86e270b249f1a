#pragma once
// "Export Model+Skeleton+Animations as FBX/DAE": finds the loaded model's
// skeleton and every compatible animation in the mounted archives, lets the
// user pick animations and LODs, the mode and the export folder, and writes
// binary FBX files. The searching and the writing run on named workers:
// "Load" (skeleton), "Search" (animations), "Export", "Exit" (stops the others
// and closes the dialog) and "Stop_Search".
//
// The workers write the dialog's controls from their own threads with window
// messages; the dialog never closes, and its object is never deleted, while
// one of them runs: closing stops the searches (each within one archive or
// one animation header), waits until a running export has written all its
// files, and the destructor joins them.
#include <atomic>
#include <mutex>
#include <string>
#include <vector>
#include "foundation/thread_class.h"
#include "gui/button.h"
#include "gui/check_box.h"
#include "gui/combo_box.h"
#include "gui/dialog_box.h"
#include "gui/edit_box.h"
#include "gui/file_dialog.h"
#include "gui/list_box.h"
#include "gui/simple_controls.h"
#include "pack/pack_file.h"

class rmv2_file;

// Held by every FBX export for its whole run: the joint tables are
// process-wide, so two exports must never run at once.
std::mutex& fbxExportMutex();

// A name from a file or an archive made safe as one file-name component: no
// folder separators, drive colons, wildcards or control characters, and no
// name made of dots alone ("_" stands in for each character left out).
std::string safeFileNamePart(const std::string& name);

// The output names of a batch export. R is the export root folder, M the
// model's file name without folder and extension, S the skeleton id, A an
// animation's file name without extension.
struct export_paths {
  std::string m_strExportFolder;  // R\exports, or the program's folder + "exports" when R is empty
  std::string m_strModelFolder;   // R\exports\M
  // With a LOD: R\exports\M\M__A.fbx, else R\exports\S__A.fbx (both in the
  // export folder above).
  std::string animationFile(bool withModel, const std::string& animName) const;
  // With a LOD: R\exports\M\M__BIND_POSE.fbx, else R\exports\S__BIND_POSE.fbx.
  std::string bindPoseFile(bool withModel) const;
  std::string m_strModelName;
  std::string m_strSkeletonId;
};
export_paths makeExportPaths(const std::string& root, const std::string& modelPath, const std::string& skeletonId);

class export_dialog : public dialog_box {
public:
  export_dialog();
  // Stops every worker and waits for it.
  ~export_dialog() override;

  // param: the owner window (the main window). The model comes from setModel.
  bool onDialogInit(LPARAM param) override;
  bool onInitHandlers() override;
  bool onCreated() override;
  bool onEndDialog(unsigned id) override;
  // WM_CLOSE: closes at once when no worker runs; otherwise starts "Exit",
  // which closes the dialog once the workers have stopped.
  LRESULT processClose() override;
  LRESULT processCommand(unsigned code, unsigned id, LPARAM lParam) override;

  // The model to export (the main window's; not owned). Set before the
  // dialog runs.
  void setModel(rmv2_file* poModel) { m_poModel = poModel; }

  // --- handlers
  long long onSelectExportFolder(window_message*);
  long long onDumpAnimsToText(window_message*);
  long long onDumpAnimFile(window_message*);
  long long onSearch(window_message*);
  long long onExport(window_message*);
  long long onStopSearch(window_message*);
  long long onCancel(window_message*);
  long long selectAll(window_message*);
  long long onFilterChanged(window_message*);
  long long onAnimSelected(window_message*);
  long long onOpenExportFolder(window_message*);
  long long onSaveBoneTable(window_message*);
  long long onSelectAllChecked(window_message*);

  // The export root: FOLDER_BOX_TEXT_SAVED, or (stored there) the program's
  // folder + "exports", created.
  std::string getExportFolder();
  void fillLodGroupList();

  // --- workers
  void loadThread(thread_class* poThread, u32, u32);
  void searchThread(thread_class* poThread, u32, u32);
  void exportThread(thread_class* poThread, u32, u32);
  void exitThread(thread_class* poThread, u32, u32);
  void stopSearchThread(thread_class* poThread, u32, u32);
  bool isAnyWorkerRunning();
  // Starts "Exit" once: the dialog's thread and the workers may both ask.
  void startExit();
  // Starts "Search" ("Restart Search", and "Load" when the skeleton is in);
  // false, starting nothing, once the dialog is closing or while it runs.
  bool startSearch();
  // Whether a worker is to stop: asked itself, or the dialog is closing
  // (a worker started after "Exit" stopped the others stops as well).
  bool stopRequested(thread_class* poThread) const;

  // The export root and the folder of the last exported file, shared with
  // the "Export" worker.
  std::string exportFolder() const;
  void setExportFolder(const std::string& folder);
  std::string lastExportFolder() const;
  void setLastExportFolder(const std::string& folder);

  // --- pickers (tests put their own here)
  // A folder: 1 with the folder in out, a cancel code, or 0 on failure.
  virtual u32 chooseFolder(const char* title, std::string& out);
  // Save and open dialogs: true with a path chosen.
  virtual bool chooseSavePath(const char* title, const std::vector<std::pair<std::string, std::string>>& filters,
                              const char* key, std::string& out);
  virtual bool chooseOpenPath(const char* title, const std::vector<std::pair<std::string, std::string>>& filters,
                              std::string& out);

  // --- controls
  edit_box m_oModelNameBox;
  edit_box m_oVersionBox;
  edit_box m_oUnusedBox;
  edit_box m_oSkeletonIdBox;
  edit_box m_oSkeletonBox;
  edit_box m_oUnusedBox2;
  edit_box m_oFileInfoBox;
  edit_box m_oLoadStatusBox;
  edit_box m_oSearchStatusBox;
  edit_box m_oExportStatusBox;
  edit_box m_oExportFolderBox;
  progress_bar m_oLoadProgress, m_oSearchProgress, m_oExportProgress;
  button m_oRestartSearchButton;
  button m_oStopSearchButton;
  button m_oCancelButton;
  button m_oExportButton;
  button m_oSelectAllButton;
  button m_oViewButton;
  button m_oJointNamesButton;
  button m_oAnglesButton;
  button m_oDebugDumpButton;
  button m_oBrowseButton;
  combo_box m_oModeCombo;
  control m_oJointCombo;
  control m_oPresetCombo;
  combo_box m_oFilterCombo;
  edit_box* m_poFilterEdit = nullptr;
  check_box m_oAllLodsCheck;
  list_box<pack_file_node*> m_oAnimList;
  list_box<unsigned> m_oLodList;

  window* m_poMainWindow = nullptr;
  rmv2_file* m_poModel = nullptr;  // not owned
  pack_file m_oSkeletonSearch, m_oAnimSearch;
  std::vector<pack_file_node*> m_vecFilteredNodes;
  thread_class m_oLoadThread, m_oSearchThread, m_oExportThread, m_oExitThread, m_oStopSearchThread;
  u32 m_nExportedCount = 0;
  u32 m_nExportTotal = 0;
  bool m_bFiltered = false;
  // Read and written under m_oMatchesLock (exportFolder, setExportFolder...).
  std::string m_strLastExportFolder;
  std::string m_strExportFolder;
  // Exports and searches started in this dialog.
  std::atomic<u32> m_nExportRuns{0};
  std::atomic<u32> m_nSearchRuns{0};
  // Set once the dialog is closing: no worker goes on or starts another.
  std::atomic<bool> m_bClosing{false};

private:
  // The entries the animation search matched, as the list shows them.
  std::vector<pack_file_node*> foundAnimations();
  void addAnimationItems(const std::vector<pack_file_node*>& nodes);
  // Text of a control set from a worker: only the window's text changes.
  static void showText(window& oControl, const std::string& text);
  std::mutex m_oExitLock;
  // Guards m_vecMatches, m_strExportFolder and m_strLastExportFolder.
  mutable std::mutex m_oMatchesLock;
  std::vector<pack_file_node*> m_vecMatches;
};
