/*
 * Implements the export dialog's setup, message hooks, file pickers and button handlers, and the
 * helpers that turn the model path, skeleton id and animation names into output file paths.
 * onDialogInit wires the handlers and fills the LOD list, onCreated starts "Load", and the buttons
 * start "Search", "Export", "Stop_Search" and "Exit". Every close goes through processClose or
 * startExit, so the dialog ends only once its workers have stopped. The matches and both export
 * folders, which the workers share with the dialog's thread, are guarded by m_oMatchesLock;
 * m_oExitLock and m_bClosing keep a search from starting after "Exit".
 */
#include "app/export_dialog.h"

#include <windows.h>
#include <commctrl.h>
#include <cstdio>
#include <memory>

#include "fbx/fbx_export_context.h"
#include "fbx/joint_node.h"
#include "formats/anim_file.h"
#include "formats/rmv2_file.h"
#include "foundation/config_file.h"
#include "foundation/helpers.h"
#include "foundation/log_file.h"
#include "foundation/message_box.h"
#include "foundation/wide_path.h"
#include "resources/tools_ids.h"

namespace {

const std::vector<std::pair<std::string, std::string>> kAnimFilters = {{"ANIM Files (*.anim)", "*.anim"},
                                                                        {"All Files (*.*)", "*.*"}};

// A backslash is added only when folder is non-empty and does not already end in a separator:
// ("C:\out", "a") gives "C:\out\a", ("C:\out\", "a") gives "C:\out\a", and ("", "a") gives "a".
std::string joinPath(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '\\' || folder.back() == '/') return folder + name;
  return folder + "\\" + name;
}

// The characters of a UTF-8 text (each one's lead byte counted).
size_t characterCount(const std::string& text) {
  // Continuation bytes have the form 10xxxxxx and are skipped, so "é", stored as the two bytes
  // 0xC3 0xA9, counts as one character.
  size_t n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

std::string formatFloat(f64 v) {
  char b[64];
  // %f prints six decimals, so 30 becomes "30.000000".
  snprintf(b, sizeof(b), "%f", v);
  return b;
}

}  // namespace

// A function-local static: one mutex for the whole process, built on first use and shared by every
// export_dialog.
std::mutex& fbxExportMutex() {
  static std::mutex m;
  return m;
}

// Each byte is tested on its own, so the bytes of UTF-8 multibyte characters (all 0x80 or above)
// pass through unchanged. Only control bytes and the characters Windows forbids in names become
// '_': "a:b." gives "a_b_", and ".." gives "__".
std::string safeFileNamePart(const std::string& name) {
  std::string s;
  for (unsigned char c : name) {
    const bool bad = c < 32 || c == '\\' || c == '/' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' ||
                     c == '>' || c == '|';
    s += bad ? '_' : static_cast<char>(c);
  }
  // Windows drops trailing dots and blanks; a name of dots alone is a folder.
  for (size_t i = s.size(); i > 0 && (s[i - 1] == '.' || s[i - 1] == ' '); --i) s[i - 1] = '_';
  // Only an empty input reaches this line, since the replacements never shorten the string.
  if (s.empty()) s = "_";
  return s;
}

// For example, a root of "D:\work" and skeleton id "humanoid01" give the export folder
// "D:\work\exports". If the model's name without folder and extension is "knight", the model
// folder is "D:\work\exports\knight".
export_paths makeExportPaths(const std::string& root, const std::string& modelPath, const std::string& skeletonId) {
  export_paths p;
  p.m_strModelName = safeFileNamePart(removeExtension(getFileNameFromPath(modelPath)));
  p.m_strSkeletonId = safeFileNamePart(skeletonId);
  // Without a root, "exports" beside the program.
  p.m_strExportFolder = root.empty() ? getExeFolder() + "exports" : joinPath(root, "exports");
  p.m_strModelFolder = joinPath(p.m_strExportFolder, p.m_strModelName);
  return p;
}

std::string export_paths::animationFile(bool withModel, const std::string& animName) const {
  const std::string a = safeFileNamePart(animName);
  // Only the animation name is made safe here; the model name and skeleton id were already made
  // safe in makeExportPaths, and "__" separates the two parts. For example, "walk" with the model
  // gives "...\knight\knight__walk.fbx".
  if (withModel) return joinPath(m_strModelFolder, m_strModelName + "__" + a + ".fbx");
  return joinPath(m_strExportFolder, m_strSkeletonId + "__" + a + ".fbx");
}

std::string export_paths::bindPoseFile(bool withModel) const {
  if (withModel) return joinPath(m_strModelFolder, m_strModelName + "__BIND_POSE.fbx");
  return joinPath(m_strExportFolder, m_strSkeletonId + "__BIND_POSE.fbx");
}

export_dialog::export_dialog()
    : m_oModelNameBox(dialog_item(this, IDC_EXP_MODEL_NAME)), m_oVersionBox(dialog_item(this, IDC_EXP_VERSION)),
      m_oUnusedBox(dialog_item(this, IDC_EXP_UNUSED_EDIT)), m_oSkeletonIdBox(dialog_item(this, IDC_EXP_SKELETON_ID)),
      m_oSkeletonBox(dialog_item(this, IDC_EXP_SKELETON)), m_oUnusedBox2(dialog_item(this, IDC_EXP_UNUSED_EDIT2)),
      m_oFileInfoBox(dialog_item(this, IDC_EXP_FILE_INFO)), m_oLoadStatusBox(dialog_item(this, IDC_EXP_LOAD_STATUS)),
      m_oSearchStatusBox(dialog_item(this, IDC_EXP_SEARCH_STATUS)),
      m_oExportStatusBox(dialog_item(this, IDC_EXP_EXPORT_STATUS)),
      m_oExportFolderBox(dialog_item(this, IDC_EXP_FOLDER)), m_oLoadProgress(dialog_item(this, IDC_EXP_LOAD_PROGRESS)),
      m_oSearchProgress(dialog_item(this, IDC_EXP_SEARCH_PROGRESS)),
      m_oExportProgress(dialog_item(this, IDC_EXP_EXPORT_PROGRESS)),
      m_oRestartSearchButton(dialog_item(this, IDC_EXP_RESTART_SEARCH)),
      m_oStopSearchButton(dialog_item(this, IDC_EXP_STOP_SEARCH)), m_oCancelButton(dialog_item(this, IDC_EXP_CANCEL)),
      m_oExportButton(dialog_item(this, IDC_EXP_EXPORT)), m_oSelectAllButton(dialog_item(this, IDC_EXP_SELECT_ALL)),
      m_oViewButton(dialog_item(this, IDC_EXP_VIEW)), m_oJointNamesButton(dialog_item(this, IDC_EXP_JOINT_NAMES)),
      m_oAnglesButton(dialog_item(this, IDC_EXP_ANGLES)), m_oDebugDumpButton(dialog_item(this, IDC_EXP_DEBUG_DUMP)),
      m_oBrowseButton(dialog_item(this, IDC_EXP_BROWSE)), m_oModeCombo(dialog_item(this, IDC_EXP_MODE)),
      m_oJointCombo(dialog_item(this, IDC_EXP_JOINT_COMBO)), m_oPresetCombo(dialog_item(this, IDC_EXP_PRESET_COMBO)),
      m_oFilterCombo(dialog_item(this, IDC_EXP_FILTER)), m_oAllLodsCheck(dialog_item(this, IDC_EXP_ALL_LODS)),
      m_oAnimList(dialog_item(this, IDC_EXP_ANIM_LIST)), m_oLodList(dialog_item(this, IDC_EXP_LOD_LIST)) {}

export_dialog::~export_dialog() {
  // The workers use this object's members: none may outlive it.
  for (thread_class* t : {&m_oLoadThread, &m_oSearchThread, &m_oStopSearchThread, &m_oExitThread, &m_oExportThread})
    t->requestStop();
  // All five stops are requested before the first wait, so the workers stop side by side rather
  // than one after another.
  for (thread_class* t : {&m_oLoadThread, &m_oSearchThread, &m_oStopSearchThread, &m_oExitThread, &m_oExportThread})
    t->wait();
}

void export_dialog::showText(window& oControl, const std::string& text) {
  HWND h = oControl.getHWND();
  // A control whose window does not exist yet is skipped. ShowWindow makes a hidden status box
  // visible once it has text.
  if (!h) return;
  setWindowTextUtf8(h, text);
  ShowWindow(h, SW_SHOW);
}

// ---------------------------------------------------------------- hooks

bool export_dialog::onDialogInit(LPARAM param) {
  m_poMainWindow = reinterpret_cast<window*>(param);
  // The folder box and the four handlers above the model check work even when no model was set.
  m_oExportFolderBox.setText(getExportFolder());
  window::addNotifyHandler(&m_oAllLodsCheck, BN_CLICKED, this, &export_dialog::onSelectAllChecked);
  window::addNotifyHandler(&m_oBrowseButton, BN_CLICKED, this, &export_dialog::onSelectExportFolder);
  window::addNotifyHandler(&m_oAnglesButton, BN_CLICKED, this, &export_dialog::onDumpAnimsToText);
  window::addNotifyHandler(&m_oDebugDumpButton, BN_CLICKED, this, &export_dialog::onDumpAnimFile);
  SendMessageA(m_oAllLodsCheck.getHWND(), BM_SETCHECK, BST_CHECKED, 0);
  // Without a model the dialog stops here: no LOD list, no modes and no Search, Export or Cancel
  // handlers, and onCreated starts no "Load".
  if (!m_poModel) return true;

  m_oSkeletonBox.setEnabled(false, true);
  m_oRestartSearchButton.disable();
  m_oFileInfoBox.setText(std::string("<no file selected>"));
  m_oFileInfoBox.disable();
  // The filter combo's inner edit control comes from CBEM_GETEDITCONTROL. If it cannot be
  // attached, m_poFilterEdit stays null and onFilterChanged does nothing.
  HWND hEdit = reinterpret_cast<HWND>(SendMessageA(m_oFilterCombo.getHWND(), CBEM_GETEDITCONTROL, 0, 0));
  if (hEdit && m_oFilterCombo.m_oEdit.attach(hEdit)) m_poFilterEdit = &m_oFilterCombo.m_oEdit;

  window::addNotifyHandler(&m_oCancelButton, BN_CLICKED, this, &export_dialog::onCancel);
  window::addNotifyHandler(&m_oViewButton, BN_CLICKED, this, &export_dialog::onOpenExportFolder);
  window::addNotifyHandler(&m_oStopSearchButton, BN_CLICKED, this, &export_dialog::onStopSearch);
  window::addNotifyHandler(&m_oAnimList, LBN_SELCHANGE, this, &export_dialog::onAnimSelected);
  window::addNotifyHandler(&m_oFilterCombo, CBN_EDITCHANGE, this, &export_dialog::onFilterChanged);
  window::addNotifyHandler(&m_oRestartSearchButton, BN_CLICKED, this, &export_dialog::onSearch);
  window::addNotifyHandler(&m_oExportButton, BN_CLICKED, this, &export_dialog::onExport);
  window::addNotifyHandler(&m_oSelectAllButton, BN_CLICKED, this, &export_dialog::selectAll);

  m_oModeCombo.setHeight(400);
  // The item data is the mode exportThread reads. Mode 1, with at least one animation selected,
  // writes one file per animation; anything else writes a single bind-pose file. The first entry
  // starts selected.
  m_oModeCombo.addItem("[ANIMATION+model+skeleton]", 1, -1);
  m_oModeCombo.addItem("[Models+Skeleton In Bind Pose]", 0, -1);
  SendMessageA(m_oModeCombo.getHWND(), CB_SETCURSEL, 0, 0);
  fillLodGroupList();
  return true;
}

bool export_dialog::onInitHandlers() {
  // These stay off until loadThread has read the skeleton and enables them.
  m_oJointNamesButton.disable();
  m_oJointCombo.disable();
  m_oJointCombo.setHeight(150);
  m_oPresetCombo.setHeight(150);
  window::addNotifyHandler(&m_oJointNamesButton, BN_CLICKED, this, &export_dialog::onSaveBoneTable);
  return false;
}

bool export_dialog::onCreated() {
  // "Load" starts only here, once the window exists, because it writes the controls.
  if (m_poModel) m_oLoadThread.startMember<export_dialog>("Load", this, &export_dialog::loadThread);
  m_oAllLodsCheck.click();
  return false;
}

bool export_dialog::isAnyWorkerRunning() {
  return m_oLoadThread.isRunning() || m_oSearchThread.isRunning() || m_oExportThread.isRunning() ||
         m_oStopSearchThread.isRunning();
}

void export_dialog::startExit() {
  std::lock_guard<std::mutex> lock(m_oExitLock);
  // m_bClosing is set under the same lock startSearch checks, so no search can start between this
  // flag and "Exit". As soon as the flag is set, every stopRequested check is true, even before
  // "Exit" requests the stops.
  m_bClosing = true;
  m_oExitThread.startMember<export_dialog>("Exit", this, &export_dialog::exitThread);
}

bool export_dialog::stopRequested(thread_class* poThread) const {
  // poThread may be null; then only the closing flag counts.
  return m_bClosing || (poThread && poThread->isStopRequested());
}

std::string export_dialog::exportFolder() const {
  // The string is copied under the lock, so the "Export" worker and the folder picker never read a
  // half-written value.
  std::lock_guard<std::mutex> lock(m_oMatchesLock);
  return m_strExportFolder;
}

void export_dialog::setExportFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(m_oMatchesLock);
  m_strExportFolder = folder;
}

std::string export_dialog::lastExportFolder() const {
  std::lock_guard<std::mutex> lock(m_oMatchesLock);
  return m_strLastExportFolder;
}

void export_dialog::setLastExportFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(m_oMatchesLock);
  m_strLastExportFolder = folder;
}

// Only "Load" and "Search" block the end here; a running "Export" is not checked.
bool export_dialog::onEndDialog(unsigned) { return !m_oLoadThread.isRunning() && !m_oSearchThread.isRunning(); }

LRESULT export_dialog::processClose() {
  // Returning 1 lets the close go ahead, and 0 defers it. exitThread posts WM_CLOSE again once the
  // workers are joined, and since "Exit" is not among the workers checked, that second close goes
  // through.
  if (!isAnyWorkerRunning()) return 1;
  startExit();
  return 0;
}

LRESULT export_dialog::processCommand(unsigned code, unsigned id, LPARAM lParam) {
  // Escape: the same as the close button, so it waits for the workers too.
  if (id == IDCANCEL && lParam == 0) {
    PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
    return 0;
  }
  // An IDCANCEL whose lParam holds a control's handle goes to dialog_box as usual.
  return dialog_box::processCommand(code, id, lParam);
}

void export_dialog::fillLodGroupList() {
  m_oModelNameBox.setText(getFileNameFromPath(m_poModel->m_strPath));
  m_oVersionBox.setText(std::to_string(m_poModel->getVersion()));
  m_oSkeletonIdBox.setText(m_poModel->getSkeletonId());
  m_oSkeletonBox.setText(std::string("[No Files loaded]\r\nWainter for auto loader...."));
  for (u32 i = 0; i < m_poModel->getLodCount(); ++i)
    m_oLodList.addItem(("-[ LOD " + std::to_string(i + 1) + " ] -").c_str(), i);
  m_oLodList.selectAll();
}

std::string export_dialog::getExportFolder() {
  std::vector<std::string> v = g_oConfig.getValues(FOLDER_BOX_TEXT_SAVED);
  // A missing or empty saved value falls back to the default folder, which is created and written
  // back to the config. Either path sets m_strExportFolder under the lock.
  if (v.empty() || v[0].empty()) {
    const std::string folder = getExeFolder() + "exports";
    setExportFolder(folder);
    createFolder(folder);
    g_oConfig.removeKey(FOLDER_BOX_TEXT_SAVED);
    g_oConfig.addValues(FOLDER_BOX_TEXT_SAVED, {folder}, false);
    g_oConfig.save();
    return folder;
  }
  setExportFolder(v[0]);
  return v[0];
}

// ---------------------------------------------------------------- pickers

u32 export_dialog::chooseFolder(const char* title, std::string& out) {
  file_dialog oDialog;
  const u32 r = oDialog.pickFolder(this, title);
  // Only a result of 1 fills out; any other code leaves it as it was.
  if (r == 1) out = oDialog.m_strChosenFolder;
  return r;
}

bool export_dialog::chooseSavePath(const char* title, const std::vector<std::pair<std::string, std::string>>& filters,
                                   const char* key, std::string& out) {
  // key names the dialog's config entry, and null becomes an empty key. An empty chosen path
  // counts as a failure.
  file_dialog oDialog(key ? key : "");
  if (!oDialog.saveFileWithFilters(this, title, filters)) return false;
  out = oDialog.m_strFilePath;
  return !out.empty();
}

bool export_dialog::chooseOpenPath(const char* title, const std::vector<std::pair<std::string, std::string>>& filters,
                                   std::string& out) {
  file_dialog oDialog;
  if (!oDialog.openFile(this, title, filters)) return false;
  out = oDialog.m_strLastPath;
  return !out.empty();
}

// ---------------------------------------------------------------- handlers

long long export_dialog::onSelectExportFolder(window_message*) {
  std::string folder;
  // A cancelled pick leaves no folder: the default one beside the program
  // serves the next export.
  if (chooseFolder("Select Folder For Animation Exports", folder) != 1) folder.clear();
  // The folder is stored even when empty, replacing the saved one, so the next getExportFolder
  // falls back to the default folder.
  setExportFolder(folder);
  m_oExportFolderBox.setText(folder);
  g_oConfig.removeKey(FOLDER_BOX_TEXT_SAVED);
  g_oConfig.addValues(FOLDER_BOX_TEXT_SAVED, {folder}, false);
  g_oConfig.save();
  return 1;
}

long long export_dialog::onOpenExportFolder(window_message*) {
  // The folder the last export wrote into comes first. When both folders are empty, Explorer is
  // not started.
  std::string folder = lastExportFolder();
  if (folder.empty()) folder = exportFolder();
  if (!folder.empty()) runWindowsProgram("explorer.exe", folder);
  return 1;
}

long long export_dialog::selectAll(window_message*) {
  m_oAnimList.selectAll();
  return 1;
}

long long export_dialog::onSelectAllChecked(window_message*) {
  // Unchecked: every LOD selected and the box checked; checked: every LOD
  // deselected and the box cleared.
  HWND h = m_oLodList.getHWND();
  const LRESULT n = SendMessageA(h, LB_GETCOUNT, 0, 0);
  const bool select = SendMessageA(m_oAllLodsCheck.getHWND(), BM_GETCHECK, 0, 0) != BST_CHECKED;
  for (LRESULT i = 0; i < n; ++i) SendMessageA(h, LB_SETSEL, select ? TRUE : FALSE, i);
  SendMessageA(m_oAllLodsCheck.getHWND(), BM_SETCHECK, select ? BST_CHECKED : BST_UNCHECKED, 0);
  return 1;
}

std::vector<pack_file_node*> export_dialog::foundAnimations() {
  std::lock_guard<std::mutex> lock(m_oMatchesLock);
  // A copy is returned, so the caller can walk it without holding the lock while "Search" keeps
  // appending.
  return m_vecMatches;
}

void export_dialog::addAnimationItems(const std::vector<pack_file_node*>& nodes) {
  for (pack_file_node* poNode : nodes) m_oAnimList.addItem(poNode->m_strFileName.c_str(), poNode);
}

long long export_dialog::onFilterChanged(window_message*) {
  if (!m_poFilterEdit) return 0;
  const std::string filter = m_poFilterEdit->getTextString();
  const std::vector<pack_file_node*> found = foundAnimations();
  SendMessageA(m_oAnimList.getHWND(), LB_RESETCONTENT, 0, 0);
  // The list is rebuilt from the current matches on every edit, using a case-sensitive substring
  // match. Traced from the start: "w" filters by "w" and sets m_bFiltered; "wa" then shows the
  // full list and clears it; "wal" filters again.
  if (characterCount(filter) < 3 && m_bFiltered) {
    addAnimationItems(found);
    m_bFiltered = false;
    return 1;
  }
  m_vecFilteredNodes.clear();
  for (pack_file_node* poNode : found)
    if (poNode->m_strFileName.find(filter) != std::string::npos) m_vecFilteredNodes.push_back(poNode);
  addAnimationItems(m_vecFilteredNodes);
  m_bFiltered = true;
  return 1;
}

long long export_dialog::onAnimSelected(window_message*) {
  HWND h = m_oAnimList.getHWND();
  if (SendMessageA(h, LB_GETSELCOUNT, 0, 0) > 0) {
    // Details come from the caret item, the one last clicked, and not from the whole selection.
    const LRESULT caret = SendMessageA(h, LB_GETCARETINDEX, 0, 0);
    const LRESULT d = SendMessageA(h, LB_GETITEMDATA, static_cast<WPARAM>(caret), 0);
    // Item data of 0 or LB_ERR leaves the box as it was. Frames is fps times length, so 30 fps
    // over 2.5 s gives 75.000000. Size is in whole KB, rounded down.
    if (d != LB_ERR && d) {
      const pack_file_node& n = *reinterpret_cast<pack_file_node*>(d);
      const std::string info = "Frames:\t" + formatFloat(n.m_fAnimFps * n.m_fAnimEndTime) + "\r\n" + "FPS:\t" +
                               formatFloat(n.m_fAnimFps) + "\r\n" + "Length\t" + formatFloat(n.m_fAnimEndTime) +
                               "\r\n" + "Size\t" + std::to_string(n.m_nSize / 1024) + " KB";
      // Added after the text the box holds.
      m_oFileInfoBox.syncText(info);
      m_oFileInfoBox.enable();
    }
    return 1;
  }
  m_oFileInfoBox.setText(std::string("<no file selected>"));
  m_oFileInfoBox.disable();
  return 0;
}

long long export_dialog::onSaveBoneTable(window_message*) {
  // The skeleton exists only after loadThread has created it; until then the handler returns 0.
  if (!m_poModel || !m_poModel->m_poSkeleton) return 0;
  std::string path;
  // A cancelled dialog writes nothing.
  if (!chooseSavePath("Save Bone Table", {{"Bone Tables (*.bone_table)", "*.bone_table"}, {"All Files (*.*)", "*.*"}},
                      "BONE_LIST_PATH", path))
    return 0;
  m_poModel->m_poSkeleton->writeBoneTable(path);
  return 1;
}

long long export_dialog::onDumpAnimsToText(window_message*) {
  std::string folder;
  // A cancelled pick writes nothing.
  if (chooseFolder("Select ANIM Dump Output Folder", folder) != 1 || folder.empty()) return 0;
  const std::vector<pack_file_node*> nodes = m_oAnimList.getSelectedData();
  for (size_t k = 0; k < nodes.size(); ++k) {
    std::unique_ptr<anim_file> a(new anim_file());
    if (a->openPackNode(*nodes[k])) a->loadAnimation("");
    a->close();
    // Each selected entry gets a numbered file, test_angle0.txt, test_angle1.txt and so on. The
    // dump is written whether or not the entry opened.
    a->writeTextDump(folder + "\\" + "test_angle" + std::to_string(k) + ".txt");
  }
  return 1;
}

long long export_dialog::onDumpAnimFile(window_message*) {
  std::string animPath, textPath;
  if (!chooseOpenPath("Choose .ANIM File", kAnimFilters, animPath)) return 0;
  if (!chooseSavePath("Choose .ANIM File", {{"Text File (*.txt)", "*.txt"}, {"All Files (*.*)", "*.*"}}, nullptr,
                      textPath))
    return 0;
  std::unique_ptr<anim_file> a(new anim_file());
  // This animation is read by its file path, not from an archive entry.
  a->loadAnimation(animPath);
  a->close();
  a->writeTextDump(textPath);
  return 1;
}

long long export_dialog::onSearch(window_message*) {
  startSearch();
  return 1;
}

bool export_dialog::startSearch() {
  // Starting a worker clears its stop flag: once "Exit" has stopped the
  // workers, none may start again.
  std::lock_guard<std::mutex> lock(m_oExitLock);
  if (m_bClosing) return false;
  if (!m_oSearchThread.startMember<export_dialog>("Search", this, &export_dialog::searchThread)) return false;
  // A start that fails counts no run.
  ++m_nSearchRuns;
  return true;
}

long long export_dialog::onExport(window_message*) {
  // One export at a time: the button stays off until the export ends. A
  // closing dialog starts none.
  if (m_oExportThread.isRunning() || m_bClosing) return 1;
  m_oExportButton.disable();
  if (m_oExportThread.startMember<export_dialog>("Export", this, &export_dialog::exportThread)) ++m_nExportRuns;
  else m_oExportButton.enable();
  return 1;
}

long long export_dialog::onStopSearch(window_message*) {
  // The stop runs on its own worker because it waits for "Load" and "Search". Those threads send
  // messages to this dialog, and waiting for them on the dialog's thread would hold up those
  // messages.
  m_oStopSearchThread.startMember<export_dialog>("Stop_Search", this, &export_dialog::stopSearchThread);
  return 1;
}

long long export_dialog::onCancel(window_message*) {
  // Cancel goes through "Exit" just as a close does: the workers stop, and then WM_CLOSE is
  // posted.
  startExit();
  return 1;
}
