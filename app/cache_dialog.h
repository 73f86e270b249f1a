#pragma once
// "Making cache files": builds the search-cache files of one data folder for
// ".rigid_model_v2", ".anim" and ".dds" files on three jobs at once, shows
// their progress and closes itself when all three are done. The data-folder
// dialog holds one; nothing in the menus opens it.
#include <string>
#include "foundation/thread_class.h"
#include "gui/dialog_box.h"
#include "gui/simple_controls.h"
#include "pack/pack_file.h"

class cache_dialog : public dialog_box {
public:
  cache_dialog();
  // Stops the jobs and waits for them.
  ~cache_dialog() override;

  // param: the data folder, a const std::string*. Starts the watcher and the
  // three jobs.
  bool onDialogInit(LPARAM param) override;

  void buildDdsCache(thread_class* poThread, u32, u32);
  void buildRigidModelCache(thread_class* poThread, u32, u32);
  void buildAnimCache(thread_class* poThread, u32, u32);
  // Waits for the three jobs, then closes the dialog.
  void waitForJobs(thread_class* poThread, u32, u32);

  progress_bar m_oModelBar;
  progress_bar m_oAnimBar;
  progress_bar m_oTextureBar;
  thread_class m_oModelJob, m_oAnimJob, m_oTextureJob, m_oWatcher;
  pack_file m_oModelSearch, m_oAnimSearch, m_oTextureSearch;
  std::string m_strFolder;
  // Where the cache files go; the program's folder when empty.
  std::string m_strCacheFolder;

private:
  void buildCache(thread_class* poThread, pack_file& oSearch, progress_bar& oBar, const char* extension);
  void stopJobs();
};
