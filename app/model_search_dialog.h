#pragma once
// "Model Loading Window": lists every packed ".rigid_model_v2" file of the
// mounted archives. The main window keeps one; no user action opens it.
#include <mutex>
#include <vector>
#include "foundation/thread_class.h"
#include "gui/button.h"
#include "gui/combo_box.h"
#include "gui/dialog_box.h"
#include "gui/edit_box.h"
#include "gui/list_box.h"
#include "gui/simple_controls.h"
#include "pack/pack_file.h"

class model_search_dialog : public dialog_box {
public:
  model_search_dialog();
  // Stops the listing and waits for it.
  ~model_search_dialog() override;

  // param: the window that opened the dialog; the dialog is placed below it.
  bool onDialogInit(LPARAM param) override;
  bool onEnterIdle() override;
  LRESULT onMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  // Collects the models of the mounted set, then hands them to the dialog's
  // thread, which lists them.
  void searchThread(thread_class* poThread, u32, u32);
  // Restores the whole list when the filter is cleared.
  long long onFilterChanged(window_message*);
  // Lists every collected model.
  void fillList();

  list_box<pack_file_node*> m_oModelList;
  button m_oButton;
  combo_box m_oFirstCombo;
  combo_box m_oSecondCombo;
  combo_box m_oFilterCombo;
  edit_box m_oStatusBox;
  edit_box m_oInfoBox;
  edit_box* m_poFilterEdit = nullptr;
  progress_bar m_oProgress;
  thread_class m_oSearchThread, m_oSecondThread;
  pack_file* m_poSearchReader = nullptr;  // not owned; nothing sets it
  u32 m_nIdlePosition = 0;
  std::vector<pack_file_node*> m_vecHits;  // not owned

private:
  std::mutex m_oFoundLock;
  std::vector<pack_file_node*> m_vecFound;  // the listing's result, handed over under the lock
};

// Posted by the listing when its result is ready.
constexpr UINT WM_MODEL_SEARCH_DONE = WM_APP + 40;
