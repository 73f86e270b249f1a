// Opening files, the recent-files submenu, the title and the 3D view button.
#include <algorithm>
#include "app/main_window.h"
#include "fbx/fbx_anim_import.h"
#include "foundation/config_file.h"
#include "foundation/helpers.h"
#include "foundation/log_file.h"
#include "foundation/wide_path.h"
#include "formats/rmv2_file.h"
#include "gui/accelerator.h"
#include "render/playback_box.h"

namespace {

// Holds back the painting of a visible window and everything in it while
// the program changes many of its controls: each change would otherwise
// repaint its control at once (under Wine a round trip to the display each),
// and an open changes a hundred-odd. The window repaints once, as a whole,
// when the pause ends.
class redraw_pause {
public:
  explicit redraw_pause(HWND hWnd) : m_hWnd(hWnd && IsWindowVisible(hWnd) ? hWnd : nullptr) {
    if (m_hWnd) SendMessageA(m_hWnd, WM_SETREDRAW, FALSE, 0);
  }
  ~redraw_pause() {
    if (!m_hWnd) return;
    SendMessageA(m_hWnd, WM_SETREDRAW, TRUE, 0);
    RedrawWindow(m_hWnd, nullptr, nullptr, RDW_ERASE | RDW_FRAME | RDW_INVALIDATE | RDW_ALLCHILDREN);
  }
  redraw_pause(const redraw_pause&) = delete;
  redraw_pause& operator=(const redraw_pause&) = delete;

private:
  HWND m_hWnd;
};

}  // namespace

// ---------------------------------------------------------------- recent files

void main_window::updateRecentFilesMenu() {
  const std::vector<std::string> paths = g_oConfig.getValues(CONFIG_RECENT_FILES);
  if (paths.empty()) return;

  m_vecOldRecentItems = m_vecRecentItems;
  m_vecRecentItems.clear();
  m_vecRecentItems.resize(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    menu_item& item = m_vecRecentItems[i];
    const unsigned short id = static_cast<unsigned short>(RECENT_FILE_FIRST_ID + i);
    menu_item::setCommand<main_window>(&item, recentItemText(i, paths[i]), this, &main_window::onRecentFile, id,
                                       message_filter(static_cast<long long>(i), 0, 300000));
    if (char key = recentItemKey(i)) g_oAccelerator.add(FCONTROL, static_cast<WORD>(key), id);
  }
  // Every item shown before goes, whatever the count was.
  if (m_oRecentFilesMenu.m_hMenu) {
    while (GetMenuItemCount(m_oRecentFilesMenu.m_hMenu) > 0) DeleteMenu(m_oRecentFilesMenu.m_hMenu, 0, MF_BYPOSITION);
  }
  m_oRecentFilesMenu.m_nNextPosition = 0;
  m_oRecentFilesMenu.insertItems(m_vecRecentItems);
  if (m_hWnd) DrawMenuBar(m_hWnd);
}

long long main_window::onRecentFile(window_message* poMessage) {
  if (!poMessage) return 0;
  const long long i = poMessage->m_oFilter.m_nFirst;
  std::vector<std::string> paths = g_oConfig.getValues(CONFIG_RECENT_FILES);
  if (i < 0 || static_cast<size_t>(i) >= paths.size()) return 0;
  return openFile(paths[static_cast<size_t>(i)]);
}

// ---------------------------------------------------------------- title

void main_window::updateTitle() {
  // A model that could not be read is still the window's model: the title
  // names its file.
  std::string t = buildTitle(m_poRMV2File ? m_poRMV2File->m_strPath : std::string(), m_poRMV2File != nullptr,
                             m_strVmdPath, m_bEdited);
  if (m_hWnd) setWindowTextUtf8(m_hWnd, t);
  m_strCaption = t;
}

// ---------------------------------------------------------------- opening

void main_window::releaseModel() {
  if (!m_poRMV2File) return;
  // Nothing may draw or read the model once it is gone: the view and the
  // selector let go of it (the view's drawable keeps the skeleton id of its
  // last build; the selector's lists stay as they were).
  m_oView.forgetModel(m_poRMV2File);
  m_oSelector.forgetModel();
  delete m_poRMV2File;
  m_poRMV2File = nullptr;
  m_bUnmarkedEdits = false;
}

bool main_window::openFile(const std::string& path) {
  const std::string ext = toLower(getFileExtension(path.c_str()));
  // A model or an FBX file releases the model loaded: its unsaved edits are
  // saved or dropped first, as the user says (Cancel opens nothing).
  if (ext != "variantmeshdefinition" && !askToSaveEdits()) return false;

  // The path goes to the front of the recent list. A value equal to it (as
  // typed) leaves the list first; the path is then added lower-cased, or,
  // with the list full, put in front as typed with the last value falling off.
  if (g_oConfig.containsValue(CONFIG_RECENT_FILES, path)) {
    g_oConfig.removeValues(CONFIG_RECENT_FILES, {path});
    g_oConfig.save();
    updateRecentFilesMenu();
  }
  if (g_oConfig.getValues(CONFIG_RECENT_FILES).size() >= MAX_RECENT_FILES) {
    std::lock_guard<std::recursive_mutex> lock(config_file::mutex());
    std::vector<std::string>& values = config_file::sm_oValues[CONFIG_RECENT_FILES];
    values.insert(values.begin(), path);
    values.resize(MAX_RECENT_FILES);
  } else {
    g_oConfig.addValues(CONFIG_RECENT_FILES, {path}, true);
  }
  g_oConfig.save();
  updateRecentFilesMenu();

  // The extension decides.
  if (ext == "variantmeshdefinition") return openVariantMeshDefinition(path);

  releaseModel();
  // A test import: nothing of it stays loaded. It reports a file it cannot
  // read itself.
  if (ext == "fbx") return importFbxScene(path);

  // A model that cannot be read stays as the window's model, not marked
  // loaded; the panels keep what they showed.
  m_poRMV2File = new rmv2_file;
  if (!m_poRMV2File->parseFileFromDisk(path)) {
    messageBoxUtf8(g_oNullWindow.m_hWnd, getLastError(), "Error!", MB_ICONERROR);
    return false;
  }
  // The edits of the model before went with it.
  m_bEdited = false;
  m_bUnmarkedEdits = false;

  // Every panel is cleared, then filled from the new model.
  {
    redraw_pause pause(m_hWnd);
    program_edit_scope scope(*this);
    resetFields();
    m_oTexturePanel.m_oUnlockGroup.setEnabled(true, true);
    m_oTexturePanel.m_oSecondGroup.setEnabled(true, true);
    const std::string folder = getPathDirectoryCStr(path.c_str());
    m_oView.setDefaultTextureFolder(folder);
    m_oTexturePanel.refreshFields(m_poRMV2File);
    UpdateWindow(m_oTexturePanel.m_hWnd);
    for (check_box_group* g : {&m_oTexturePanel.m_oUnlockGroup, &m_oTexturePanel.m_oSecondGroup}) {
      g->m_oCheckedProperty.set(false);
      g->applyToMembers();
    }
    m_oTexturePanel.fillFromGroup(m_poRMV2File, 0, 0);
    m_oTexturePanel.m_oExtractButton.setEnabled(true, true);
    m_oGroupInfoPanel.showGroup(m_poRMV2File);
    updateTexturePreview();
    m_oTextures.collectTextures(m_poRMV2File);
    m_oTextures.setReportWindows(m_oTexturePanel.m_oProgress.getHWND(), m_oTexturePanel.m_oStatusText.getHWND());
    InvalidateRect(m_hWnd, nullptr, TRUE);
    m_poRMV2File->m_bLoaded = 1;
    m_oRenderButton.setEnabled(true, true);
    // Unlocked with its children: the LOD and group lists and the button.
    m_oSelector.setLocked(0, false);
    m_oSelector.fillLodList(m_poRMV2File);
    m_oFileInfo.showFileInfo(m_poRMV2File);
    m_oTexturePanel.m_oExtractButton.setEnabled(true, true);
    m_oTexturePanel.m_oSelectDirButton.setEnabled(true, true);
    m_oTexturePanel.m_oOpenDirButton.setEnabled(true, true);
    m_oFileInfo.enable();
    m_oFileInfo.showGroupInfo(m_poRMV2File, 0, 0);
    setModelItemsEnabled(true);
  }
  updateTitle();

  // An open view draws the new model from its next frame when it has the
  // skeleton of the model drawn before, and nothing otherwise.
  m_oView.showModel(m_poRMV2File);
  return true;
}

namespace {
const char* const kVariantLoadFailed = "Loading .variantmeshdefintion failed. \r\nErro string: r\n";
}  // namespace

bool main_window::openVariantMeshDefinition(const std::string& path) {
  // The view draws nothing until the definition is in; the models ticked
  // before go first.
  m_oView.setReady(false);
  m_oRenderButton.setEnabled(true, true);
  m_oView.releaseVariantModels();
  d3d_window& view = m_oView.m_oD3DWindow;
  const std::string strOldPath = view.m_oTree.m_strPath;
  const bool ok = m_oView.loadVariantMeshDefinition(path);
  if (ok) {
    // The player lists afresh what fits another definition's skeleton.
    if (m_oView.isOpen() && view.m_poPlaybackBox && view.m_poPlaybackBox->getHWND() &&
        view.m_oTree.m_strPath != strOldPath)
      view.m_poPlaybackBox->fillLists();
    m_strVmdPath = path;
    updateTitle();
    m_oView.showVariantTree();
  } else {
    messageBoxUtf8(g_oNullWindow.m_hWnd, kVariantLoadFailed + getLastError(), "Error!", MB_ICONERROR);
  }
  m_oView.setReady(true);
  return ok;
}

// The Variants menu's opener: the definition goes into the variant tree, and
// nothing else changes (no recent file, title or player). The view draws
// nothing from the moment the command starts; a cancelled dialog leaves it so.
long long main_window::onOpenVariantMeshDefinition(window_message*) {
  m_oView.setReady(false);
  file_dialog d;
  if (!d.openFile(this, "Save Patched RigidModel File",
                  {{"Rigid_Model_v2 (*.rigid_model_v2)", "*.rigid_model_v2"}, {"All Files (*.*)", "*.*"}}))
    return 0;
  m_oRenderButton.setEnabled(true, true);
  m_oView.releaseVariantModels();
  if (m_oView.loadVariantMeshDefinition(d.m_strFilePath))
    m_oView.showVariantTree();
  else
    messageBoxUtf8(g_oNullWindow.m_hWnd, kVariantLoadFailed + getLastError(), "Error!", MB_ICONERROR);
  m_oView.setReady(true);
  return 0;
}

long long main_window::onFileOpen(window_message*) {
  if (!m_oOpenDialog.openMultiple(this, "Open File",
                                  "RMV2+VMD Files (*.rigid_model_v2)\0*.rigid_model_v2;*.variantmeshdefinition\0"
                                  "All Files (*.*)\0*.*\0"))
    return 0;
  openFile(m_oOpenDialog.m_strFilePath);
  return 1;
}

void main_window::onDropFiles() {
  if (!m_strDroppedFile.empty()) openFile(m_strDroppedFile);
}

long long main_window::onRenderButton(window_message*) {
  if (m_oView.isOpen()) {
    m_oView.close();
    return 0;
  }
  m_oRenderButton.setEnabled(false, true);
  m_oView.open(this, m_poRMV2File);
  m_oRenderButton.setEnabled(true, true);
  closeIfWaiting();
  return 0;
}
