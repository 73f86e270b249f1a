// The main window's tool commands: exports, data folders, FBX to ANIM, bone
// tables, normal maps and the Help windows.
#include <memory>
#include <mutex>

#include "app/export_dialog.h"
#include "app/fbx_to_anim_dialog.h"
#include "app/main_window.h"
#include "app/model_search_dialog.h"
#include "app/normal_map.h"
#include "app/setings_folders_dialog.h"
#include "fbx/fbx_export_context.h"
#include "formats/anim_file.h"
#include "formats/rmv2_file.h"
#include "foundation/config_file.h"
#include "foundation/helpers.h"
#include "foundation/log_file.h"
#include "resources/resource.h"

namespace {

using filter_list = std::vector<std::pair<std::string, std::string>>;

const filter_list kTargaFilter = {{"Targa (*.tga)", "*.tga"}};

// Asks for the input and the output file of a normal-map conversion; false
// when either dialog is cancelled.
bool chooseNormalMapFiles(window* owner, const char* inputTitle, const char* outputTitle, std::string& input,
                          std::string& output) {
  file_dialog oDialog;
  if (!oDialog.openFile(owner, inputTitle, kTargaFilter)) return false;
  input = oDialog.m_strLastPath;
  // The save dialog starts with the input's name.
  oDialog.m_strInitialFile = input;
  if (!oDialog.saveFileWithFilters(owner, outputTitle, kTargaFilter)) return false;
  output = oDialog.m_strFilePath;
  return !input.empty() && !output.empty();
}

}  // namespace

long long main_window::onExportStaticModel(window_message*) {
  if (!hasModel() || m_poRMV2File->m_strPath.empty()) return 0;
  delete m_poExportModel;
  m_poExportModel = new rmv2_file();
  const bool read = m_poExportModel->parseFileFromDisk(m_poRMV2File->m_strPath);
  m_oStaticExportDialog.m_strInitialFile = m_poExportModel->m_strBaseName;
  const std::vector<char> filter =
      file_dialog::buildFilter({{"Autodesk FBX (*.FBX)", "*.FBX"}, {"All Files (*.*)", "*.*"}});
  if (!m_oStaticExportDialog.saveFile(this, "Export STATIC Model", filter.data())) return 0;
  const std::string path = m_oStaticExportDialog.m_strFilePath;
  // A model file that can no longer be read would give an FBX without a mesh.
  if (path.empty() || !read) return 0;

  // The FBX joint tables are process-wide: one export at a time.
  std::unique_lock<std::mutex> lock(fbxExportMutex(), std::try_to_lock);
  if (!lock.owns_lock()) return 0;
  fbx_export_context oContext;
  if (oContext.createScene() && oContext.addModel(m_poExportModel, nullptr, nullptr)) oContext.saveScene(path);
  oContext.release();
  return 0;
}

long long main_window::onExportModelSkeletonAnim(window_message*) {
  if (g_oConfig.getValues("data_paths").empty()) {
    showError("Setup up your games' \\data\\ folder in tools->setup game data folder first");
    return 0;
  }
  if (!hasModel() || m_poRMV2File->m_strPath.empty() || m_poExportDialog) return 0;
  m_poExportDialog = new export_dialog();
  m_poExportDialog->setModel(m_poRMV2File);
  m_poExportDialog->createDialogFromParam(this, IDD_EXPORT, reinterpret_cast<LPARAM>(this), true);
  // The dialog has joined its workers when it ended.
  delete m_poExportDialog;
  m_poExportDialog = nullptr;
  delete m_poExportModel;
  m_poExportModel = nullptr;
  closeIfWaiting();
  return 1;
}

long long main_window::onSetupGameFolders(window_message*) {
  m_poFoldersDialog = new setings_folders_dialog();
  // Nothing may keep pointing into the archives being mounted again.
  m_poFoldersDialog->m_fnBeforeRemount = [this] { forgetArchives(); };
  m_poFoldersDialog->m_fnAfterRemount = [this] { m_oView.archivesMounted(); };
  m_poFoldersDialog->createDialogFrom(this, IDD_DATA_FOLDERS, true);
  delete m_poFoldersDialog;
  m_poFoldersDialog = nullptr;
  closeIfWaiting();
  return 0;
}

long long main_window::onConvertFbxToAnim(window_message*) {
  m_poFbxToAnimDialog = new fbx_to_anim_dialog();
  m_poFbxToAnimDialog->createDialogFromParam(this, IDD_FBX_TO_ANIM, 0, true);
  delete m_poFbxToAnimDialog;
  m_poFbxToAnimDialog = nullptr;
  closeIfWaiting();
  return 1;
}

long long main_window::onGenerateBoneTable(window_message*) {
  file_dialog oDialog;
  std::unique_ptr<anim_file> poAnim(new anim_file());
  if (!oDialog.openFile(this, "Select .ANIM File", {{"TW Animation FIles (*.anim)", "*.anim"}, {"All Files (*.*)", "*.*"}}))
    return 0;
  const std::string animPath = oDialog.m_strLastPath;
  oDialog.m_strInitialFile = stripExtension(getFileNameFromPath(animPath));
  if (!oDialog.saveFileWithFilters(this, "Select .bone_table File",
                                   {{"Bone_Table files (*.bone_table)", "*.bone_table"}, {"All Files (*.*)", "*.*"}}))
    return 0;
  const std::string tablePath = oDialog.m_strFilePath;
  if (animPath.empty() || tablePath.empty()) return 0;
  // A skeleton that cannot be read gives no table (it would be one of no bones).
  if (!poAnim->loadSkeleton(animPath)) return 0;
  poAnim->writeBoneTable(tablePath);
  return 1;
}

long long main_window::onInfoAndCredits(window_message*) {
  HRSRC hInfo = FindResourceA(g_hInstance, MAKEINTRESOURCEA(IDR_ABOUT_TEXT), MAKEINTRESOURCEA(10));  // RT_RCDATA
  HGLOBAL hData = hInfo ? LoadResource(g_hInstance, hInfo) : nullptr;
  const char* pText = hData ? static_cast<const char*>(LockResource(hData)) : nullptr;
  const std::string text = pText ? std::string(pText, SizeofResource(g_hInstance, hInfo)) : std::string();
  // An overlapped, read-only edit window; setting its text shows it. The
  // edit reports its text changes to its owner, this window: no edit of the
  // model.
  program_edit_scope oScope(*this);
  m_oAboutWindow.create(this, "Edit", "About", 0, 0xCF0A00, 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT);
  std::string shown = text;
  m_oAboutWindow.setWindowText(shown);
  return 1;
}

long long main_window::onLegalInfoFbxSdk(window_message*) {
  LoadLibraryA("Msftedit.dll");
  m_oLegalWindow.create(this, "RICHEDIT50W", "Legal Info About FBX SDK", 0, 0x10CF0004, 0, 50, 60, 700, 400);
  return 0;
}

long long main_window::onModelSearchButton(window_message*) {
  // The dialog was made with the window; it opens once.
  if (!m_poModelSearchDialog || m_poModelSearchDialog->getHWND()) return 0;
  m_poModelSearchDialog->createDialogFromParam(this, IDD_MODEL_SEARCH, reinterpret_cast<LPARAM>(&m_oModelSearchButton),
                                               false);
  window::addNotifyHandler<main_window>(&m_poModelSearchDialog->m_oSecondCombo, BN_CLICKED, this,
                                        &main_window::onModelSearchLoad);
  return 0;
}

long long main_window::onModelSearchLoad(window_message*) { return 0; }

long long main_window::onNormalMapToOrange(window_message*) {
  std::string input, output;
  if (!chooseNormalMapFiles(this, "Convert BLUE Type Normal Map to Orange (CA) Type, pick INPUT file...",
                            "Convert BLUE Type Normal Map to Orange (CA) Type, pick OUTPUT file...", input, output))
    return 0;
  normal_map_image oImage;
  convertNormalMapBlueToOrange(oImage, input, output);
  return 1;
}

long long main_window::onNormalMapToBlue(window_message*) {
  std::string input, output;
  if (!chooseNormalMapFiles(this, "Convert ORANGE (CA) type normal to BLUE type, pick INPUT file...",
                            "Convertt ORANGE (CA) type normal to BLUE type, pick OUTPUT file...", input, output))
    return 0;
  normal_map_image oImage;
  convertNormalMapOrangeToBlue(oImage, input, output);
  return 1;
}
