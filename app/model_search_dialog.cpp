/*
 * Lists the packed rigid_model_v2 files in a dialog. onDialogInit starts searchThread, which scans
 * every entry of g_poPackFile off the UI thread. It swaps its result into m_vecFound under
 * m_oFoundLock and posts WM_MODEL_SEARCH_DONE. onMessage then takes the nodes on the dialog's
 * thread, adds them to the list box and appends them to m_vecHits, which fillList relists when the
 * filter text is cleared. The destructor stops and joins the thread before the members it writes
 * to go away.
 */
#include "app/model_search_dialog.h"

#include <cstring>
#include "resources/tools_ids.h"

model_search_dialog::model_search_dialog()
    : m_oModelList(dialog_item(this, IDC_MS_LIST)), m_oFirstCombo(dialog_item(this, IDC_MS_BOOLEAN)),
      m_oSecondCombo(dialog_item(this, IDC_MS_LOAD)), m_oFilterCombo(dialog_item(this, IDC_MS_FILTER)),
      m_oStatusBox(dialog_item(this, IDC_MS_STATUS)), m_oInfoBox(dialog_item(this, IDC_MS_INFO)),
      m_oProgress(dialog_item(this, IDC_MS_PROGRESS)) {}

model_search_dialog::~model_search_dialog() {
  // The stop request ends the scan loop early, and the wait keeps the thread from touching
  // m_vecFound or posting to m_hWnd after destruction.
  m_oSearchThread.requestStop();
  m_oSearchThread.wait();
}

bool model_search_dialog::onDialogInit(LPARAM param) {
  // Below the opener, at its left edge.
  if (window* poOpener = reinterpret_cast<window*>(param)) {
    if (HWND hOpener = poOpener->getHWND()) {
      RECT r{};
      GetWindowRect(hOpener, &r);
      SetWindowPos(m_hWnd, nullptr, r.left, r.bottom, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW);
    }
  }
  // The filter is a ComboBoxEx, so its edit child is fetched. If that fails, m_poFilterEdit stays
  // null and onFilterChanged does nothing.
  HWND hEdit = reinterpret_cast<HWND>(SendMessageA(m_oFilterCombo.getHWND(), CBEM_GETEDITCONTROL, 0, 0));
  if (hEdit && m_oFilterCombo.m_oEdit.attach(hEdit)) m_poFilterEdit = &m_oFilterCombo.m_oEdit;
  // Started from onDialogInit because the result is posted to m_hWnd, which must exist by then.
  m_oSearchThread.startMember<model_search_dialog>("Model_Search", this, &model_search_dialog::searchThread);
  window::addNotifyHandler(&m_oFilterCombo, CBN_EDITCHANGE, this, &model_search_dialog::onFilterChanged);
  m_oInfoBox.setText(std::string("<No File Selected>"));
  return true;
}

void model_search_dialog::searchThread(thread_class* poThread, u32, u32) {
  std::vector<pack_file_node*> found;
  if (pack_file* poSet = g_poPackFile) {
    const u32 n = poSet->getEntryCount();
    // The stop flag is checked before each entry, so a stop ends the scan within one entry.
    for (u32 i = 0; i < n && !poThread->isStopRequested(); ++i) {
      const pack_entry_view v = poSet->getEntry(i);
      if (!v.m_pExtension || strcmp(v.m_pExtension, "rigid_model_v2") != 0) continue;
      if (pack_file_node* poNode = poSet->getEntryNode(i)) found.push_back(poNode);
    }
  }
  // A stopped scan hands nothing over and posts nothing.
  if (poThread->isStopRequested()) return;
  {
    std::lock_guard<std::mutex> lock(m_oFoundLock);
    // The swap moves the vector under the lock without copying the nodes.
    m_vecFound.swap(found);
  }
  PostMessageA(m_hWnd, WM_MODEL_SEARCH_DONE, 0, 0);
}

LRESULT model_search_dialog::onMessage(UINT message, WPARAM, LPARAM) {
  if (message != WM_MODEL_SEARCH_DONE) return 0;
  std::vector<pack_file_node*> found;
  {
    std::lock_guard<std::mutex> lock(m_oFoundLock);
    // The swap leaves m_vecFound empty, so a repeated message adds no node twice.
    found.swap(m_vecFound);
  }
  for (pack_file_node* poNode : found) {
    m_oModelList.addItem(poNode->m_strFileName.c_str(), poNode);
    // m_vecHits gathers every listed node and is the source fillList relists from.
    m_vecHits.push_back(poNode);
  }
  return 0;
}

void model_search_dialog::fillList() {
  // The list is emptied first, so it ends up holding exactly m_vecHits in order.
  SendMessageA(m_oModelList.getHWND(), LB_RESETCONTENT, 0, 0);
  for (pack_file_node* poNode : m_vecHits) m_oModelList.addItem(poNode->m_strFileName.c_str(), poNode);
}

long long model_search_dialog::onFilterChanged(window_message*) {
  if (!m_poFilterEdit) return 0;
  // Typing does not filter; clearing the text shows every model again.
  if (m_poFilterEdit->getTextString().empty()) fillList();
  return 1;
}

bool model_search_dialog::onEnterIdle() {
  // The index is checked against m_vecNodes; each idle call adds at most the one node at
  // m_nIdlePosition.
  if (m_poSearchReader && m_nIdlePosition < m_poSearchReader->m_vecNodes.size()) {
    pack_file_node* poNode = m_poSearchReader->m_vecNodes[m_nIdlePosition];
    m_oModelList.addItem(poNode->m_strFileName.c_str(), poNode);
  }
  return false;
}
