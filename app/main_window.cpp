// The main window: construction, menu bar, start-up, shutdown and the
// handlers that belong to the window as a whole.
#include "app/main_window.h"
#include <commctrl.h>
#include "app/app_info.h"
#include "app/export_dialog.h"
#include "app/fbx_to_anim_dialog.h"
#include "app/model_search_dialog.h"
#include "app/setings_folders_dialog.h"
#include "foundation/config_file.h"
#include "foundation/helpers.h"
#include "foundation/log_file.h"
#include "foundation/message_box.h"
#include "foundation/wide_path.h"
#include "formats/fragment_readers.h"
#include "formats/rmv2_file.h"
#include "gui/accelerator.h"
#include "gui/main_process.h"
#include "gui/message_wait.h"
#include "gui/new_edit.h"
#include "gui/res_list.h"
#include "pack/pack_file.h"
#include "resources/resource.h"

const std::string g_strAppName = "VandrakeVMD";
const std::string g_strAppVersion = "v0.9.2.1a - B210 DEV-Unstable";

namespace {
const char* const kFirstRunText =
    "Rmember to the setup the \\data\\ folders or your game in the Menu 'Tools'->'Setup Game Folders'.\n\r"
    "If folders are not set animation/skeleton export and animation playback is disabled";
}  // namespace

// ---------------------------------------------------------------- free helpers

std::string parseCommandLinePath(const std::string& commandLine) {
  size_t b = commandLine.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return std::string();
  if (commandLine[b] == '"') {
    const size_t e = commandLine.find('"', b + 1);
    return commandLine.substr(b + 1, e == std::string::npos ? std::string::npos : e - b - 1);
  }
  size_t e = commandLine.find_last_not_of(" \t\r\n");
  return commandLine.substr(b, e - b + 1);
}

std::string buildTitle(const std::string& modelPath, bool hasModel, const std::string& vmdPath, bool edited) {
  std::string t = g_strAppName + " " + g_strAppVersion + "   ";
  if (!hasModel || modelPath.empty()) t += "RMV2: [no file loaded]";
  else t += "RMV2: [" + getFileNameFromPath(modelPath) + "]";
  if (vmdPath.empty()) t += " VMD: [no file loaded]";
  else t += " VMD: [" + vmdPath + "]";
  if (edited) t += "*[edited]";
  return t;
}

std::string recentItemText(size_t i, const std::string& path) {
  std::string t = std::to_string(i + 1) + "; " + path;
  if (i < 10) t += "\t\tCtrl + " + std::to_string(i + 2);
  return t;
}

char recentItemKey(size_t i) { return i < 9 ? std::to_string(i + 2)[0] : 0; }

// ---------------------------------------------------------------- construction

main_window::main_window() : m_oFileInfo(&m_poRMV2File) {
  // The skeletons' folder asked for once; the answer is not used (nothing is
  // mounted while the window is built, so it is the empty node).
  pack_file::sm_poPathTree->getTreeNodeFromPath("animations\\skeletons\\humanoid01.anim");
  m_strVersionText = buildVersionString();
  m_poModelSearchDialog = new model_search_dialog();
  // The animation-table and object readers are made and let go unread:
  // nothing reads those files yet.
  { animation_table oTable; obj_reader oObjects; }
}

main_window::~main_window() {
  // The view may still hold the model; it lets go before the model goes.
  m_oView.forgetModel(m_poRMV2File);
  m_oSelector.forgetModel();
  delete m_poRMV2File;
  m_poRMV2File = nullptr;
  delete m_poExportModel;
  m_poExportModel = nullptr;
  delete m_poModelSearchDialog;
  m_poModelSearchDialog = nullptr;
  if (m_oImageList.m_hDC) {
    if (m_oImageList.m_hOldBitmap) SelectObject(m_oImageList.m_hDC, m_oImageList.m_hOldBitmap);
    DeleteDC(m_oImageList.m_hDC);
    m_oImageList.m_hDC = nullptr;
  }
  if (m_oImageList.m_hBitmap) DeleteObject(m_oImageList.m_hBitmap);
  m_oImageList.m_hBitmap = nullptr;
  // The bar holds the popups; it is destroyed with the window, or here when
  // the window never took it.
  if (m_hWnd && IsWindow(m_hWnd) && GetMenu(m_hWnd) == m_oMenuBar.m_hMenu) SetMenu(m_hWnd, nullptr);
  if (m_oMenuBar.m_hMenu && IsMenu(m_oMenuBar.m_hMenu)) DestroyMenu(m_oMenuBar.m_hMenu);
  for (menu* m : {&m_oMenuBar, &m_oFileMenu, &m_oEditMenu, &m_oToolsMenu, &m_oAnimationsMenu, &m_oVariantsMenu,
                  &m_oHelpMenu, &m_oRecentFilesMenu, &m_oNormalMapsMenu})
    m->m_hMenu = nullptr;
}

bool main_window::hasModel() const { return m_poRMV2File && m_poRMV2File->m_bLoaded; }

void main_window::showError(const std::string& text) {
  messageBoxUtf8(m_hWnd ? m_hWnd : nullptr, text, "Error!", MB_ICONERROR);
}

void main_window::setMenuItemEnabled(unsigned id, bool enabled) {
  HMENU bar = m_hWnd ? GetMenu(m_hWnd) : m_oMenuBar.m_hMenu;
  if (!bar) bar = m_oMenuBar.m_hMenu;
  MENUITEMINFOW mi{};
  mi.cbSize = sizeof(mi);
  mi.fMask = MIIM_STATE;
  mi.fState = enabled ? MFS_ENABLED : (MFS_DISABLED | MFS_GRAYED);
  SetMenuItemInfoW(bar, id, FALSE, &mi);
}

void main_window::setModelItemsEnabled(bool enabled) {
  for (unsigned id : {unsigned(m_oCopyItem.m_nId), unsigned(m_oPasteItem.m_nId), unsigned(m_oSaveItem.m_nId),
                      unsigned(m_oSaveAsItem.m_nId), unsigned(m_oResetItem.m_nId),
                      unsigned(m_oExportStaticItem.m_nId), unsigned(menu::getItem(MENU_FILE_PATCH)->m_nId)})
    setMenuItemEnabled(id, enabled);
  if (m_hWnd) DrawMenuBar(m_hWnd);
}

// ---------------------------------------------------------------- menu bar

bool main_window::onCreateMenu() {
  // Edit popup.
  m_oEditMenu.m_hMenu = CreatePopupMenu();
  menu_item* test = menu::addItem(MAIN_EDIT_TEST, "Test...", ACCEL{FCONTROL, 'T', 0});
  test->m_fnCallback = [] {};
  menu_item::setCommand<main_window>(&m_oCopyItem, "&Copy \t\t Ctrl+C", this, &main_window::onCopy);
  menu_item::setCommand<main_window>(&m_oPasteItem, "&Paste \t\t Ctrl+V", this, &main_window::onPaste);
  m_oEditMenu.insertItems(std::vector<menu_item*>{test, &m_oCopyItem, &m_oPasteItem});

  // Help popup.
  m_oHelpMenu.m_hMenu = CreatePopupMenu();
  menu_item::setCommand<main_window>(&m_oInfoItem, "&Info And Credits", this, &main_window::onInfoAndCredits);
  menu_item::setCommand<main_window>(&m_oLegalItem, "&Legal Info about FBX SDK", this, &main_window::onLegalInfoFbxSdk);
  m_oHelpMenu.insertItems(std::vector<menu_item*>{&m_oInfoItem, &m_oLegalItem});
  menu::getItem(MAIN_EDIT_TEST)->m_fnCallback = [] {};

  // Submenus: recent files and normal maps.
  m_oRecentFilesMenu.m_hMenu = CreatePopupMenu();
  m_oNormalMapsMenu.m_hMenu = CreatePopupMenu();
  menu_item* toOrange = menu::addItem(MENU_FILE_NORMALMAP_TO_ORANGE, "Convert From BLUE to ORANGE (CA) type",
                                      ACCEL{FCONTROL | FSHIFT, 'O', 0});
  menu_item* toBlue = menu::addItem(MENU_FILE_NORMALMAP_TO_BLUE, "Convert From ORANGE (CA) to BLUE type",
                                    ACCEL{FCONTROL | FSHIFT, 'B', 0});
  m_oNormalMapsMenu.insertItems(std::vector<menu_item*>{toOrange, toBlue});

  // File popup.
  m_oFileMenu.m_hMenu = CreatePopupMenu();
  menu_item::setCommand<main_window>(&m_oOpenItem, "&Open \t\t Ctrl+O", this, &main_window::onFileOpen, ID_FILE_OPEN);
  menu_item* recentTitle = m_oRecentFilesMenu.setTitle("Recent Files...");
  menu_item::setCommand<main_window>(&m_oSaveAsItem, "&Save As...", this, &main_window::onFileSaveAs);
  menu_item::setCommand<main_window>(&m_oSaveItem, "&Save \t\t Ctrl+S", this, &main_window::onFileSave, ID_FILE_SAVE);
  menu_item::setCommand<main_window>(&m_oExportStaticItem, "Export STATIC model...", this,
                                     &main_window::onExportStaticModel);
  menu_item* exportAnim = menu::addItem(MENU_FILE_EXPORT_ANIM, "Export Model+Skeleton+ANIM", ACCEL{FCONTROL, 'E', 0});
  menu_item* patch = menu::addItem(MENU_FILE_PATCH, "Patch from v6 to v7 (WH)", ACCEL{FCONTROL, 'P', 0});
  menu_item* normalTitle = m_oNormalMapsMenu.setTitle("Normal Maps...");
  menu_item* reread = menu::addItem(MENU_FILE_UPDATE, "Re-read .pack files...", ACCEL{FCONTROL, 'R', 0});
  menu_item::setCommand<main_window>(&m_oResetItem, "Reset \t\t Ctrl+L", this, &main_window::onReset, ID_FILE_RESET);
  menu_item::setCommand<main_window>(&m_oExitItem, "E&xit \t\t Alt+F4", this, &main_window::onExit, ID_FILE_EXIT);
  menu_item* sep = menu_item::sm_poSeparator();
  m_oFileMenu.insertItems(std::vector<menu_item*>{&m_oOpenItem, recentTitle, &m_oSaveAsItem, &m_oSaveItem, sep,
                                                  &m_oExportStaticItem, exportAnim, sep, patch, normalTitle, sep,
                                                  reread, sep, &m_oResetItem, &m_oExitItem});

  // Tools, Animations and Variants popups.
  m_oToolsMenu.m_hMenu = CreatePopupMenu();
  menu_item::setCommand<main_window>(&m_oSetupFoldersItem, "Setup Game Folders...", this,
                                     &main_window::onSetupGameFolders);
  m_oToolsMenu.insertItems(std::vector<menu_item*>{&m_oSetupFoldersItem});
  m_oAnimationsMenu.m_hMenu = CreatePopupMenu();
  menu_item::setCommand<main_window>(&m_oFbxToAnimItem, "Convert FBX animation to .ANIM\t Ctrl+Shift+C", this,
                                     &main_window::onConvertFbxToAnim);
  menu_item::setCommand<main_window>(&m_oBoneTableItem, "Generate .bone_table From .ANIM\t Ctrl+Shift+G", this,
                                     &main_window::onGenerateBoneTable);
  m_oAnimationsMenu.insertItems(std::vector<menu_item*>{&m_oFbxToAnimItem, &m_oBoneTableItem});
  m_oVariantsMenu.m_hMenu = CreatePopupMenu();
  menu_item* variantOpen = menu::addItem(MENU_VARIANT_OPEN, "&Open .variantmeshdefintion file", ACCEL{0, 0, 0});
  m_oVariantsMenu.insertItems(std::vector<menu_item*>{variantOpen});

  g_oAccelerator.add(FCONTROL | FSHIFT, 'C', m_oFbxToAnimItem.m_nId);
  g_oAccelerator.add(FCONTROL | FSHIFT, 'G', m_oBoneTableItem.m_nId);

  // The bar.
  m_oMenuBar.m_hMenu = CreateMenu();
  m_oMenuBar.insertItems(std::vector<menu_item*>{
      m_oFileMenu.setTitle("&File"), m_oEditMenu.setTitle("&Edit"), m_oToolsMenu.setTitle("Tools"),
      m_oAnimationsMenu.setTitle("&Animations"), m_oVariantsMenu.setTitle("&Variants"), m_oHelpMenu.setTitle("&Help")});

  // Keyed handlers.
  menu::getItem(MENU_FILE_EXPORT_ANIM)->m_fnCallback = [this] { onExportModelSkeletonAnim(nullptr); };
  menu::getItem(MENU_FILE_PATCH)->m_fnCallback = [this] { onPatchToVersion7(nullptr); };
  menu::getItem(MENU_FILE_UPDATE)->m_fnCallback = [this] { onRereadPackFiles(nullptr); };
  setMenuItemEnabled(menu::getItem(MENU_FILE_PATCH)->m_nId, false);
  menu::getItem(MENU_VARIANT_OPEN)->m_fnCallback = [this] { onOpenVariantMeshDefinition(nullptr); };

  m_oRecentFilesMenu.insertItems(m_vecRecentItems);

  // Check-mark bitmaps of the Open item, from the program's bitmap cache.
  if (m_oOpenItem.m_hMenu) {
    if (HBITMAP src = res_list::getBitmap(IDB_MENU_OPEN)) {
      m_oOpenItem.m_hBitmap = convertToMenuBitmap(src);
      SetMenuItemBitmaps(m_oOpenItem.m_hMenu, m_oOpenItem.m_nId, MF_BYCOMMAND, m_oOpenItem.m_hBitmap,
                         m_oOpenItem.m_hBitmap);
    }
  }
  SetMenu(m_hWnd, m_oMenuBar.m_hMenu);
  DrawMenuBar(m_hWnd);
  return true;
}

// ---------------------------------------------------------------- handlers

bool main_window::onInitHandlers() {
  menu::getItem(MENU_FILE_NORMALMAP_TO_ORANGE)->m_fnCallback = [this] { onNormalMapToOrange(nullptr); };
  menu::getItem(MENU_FILE_NORMALMAP_TO_BLUE)->m_fnCallback = [this] { onNormalMapToBlue(nullptr); };
  m_oSelector.m_fnOnSelect = [this](int& lod, int& group) { onLodGroupSelected(lod, group); };
  for (int k = 0; k < TEXTURE_FIELD_COUNT; ++k) {
    texture_field& f = m_oTexturePanel.m_aFields[k];
    window::addNotifyHandler<main_window>(&f.m_oFolderBox, EN_CHANGE, this, &main_window::onTextureFieldEdit,
                                          message_filter(k, 0, 300000));
    window::addNotifyHandler<main_window>(&f.m_oFileNameBox, EN_CHANGE, this, &main_window::onTextureFieldEdit,
                                          message_filter(k, 0, 300000));
    window::addNotifyHandler<main_window>(&f.m_oOpenButton, BN_CLICKED, this, &main_window::onTextureOpenDds,
                                          message_filter(k, 0, 300000));
  }
  return true;
}

LRESULT main_window::onCommand(unsigned code, unsigned id, LPARAM lParam) {
  if (code != EN_CHANGE) return 0;
  // Text the program puts into its own fields is no edit of the model; the
  // title is brought up to date all the same.
  if (m_poRMV2File && m_nProgramEdits == 0) m_bEdited = true;
  updateTitle();
  return 0;
}

long long main_window::onPaste(window_message*) { return 0; }
long long main_window::onExit(window_message*) { return 1; }
long long main_window::onCloseMessage(window_message*) { return 1; }

void main_window::forgetArchives() {
  m_oView.forgetArchives();
  m_oTextures.forgetArchiveEntries();
}

long long main_window::onRereadPackFiles(window_message*) {
  // Nothing may keep pointing into the archives being freed.
  forgetArchives();
  freeVirtualFileSystem();
  delete g_poPackFile;
  g_poPackFile = nullptr;
  g_poPackFile = new pack_file;
  initVirtualFileSystem();
  m_oView.archivesMounted();
  return 0;
}

// ---------------------------------------------------------------- start-up

bool main_window::onCreated() {
  // The log, then the archives of the data folders, mounted before anything
  // is shown.
  g_oLog.open("log.txt", g_strAppName + g_strAppVersion);
  _log_file::writeLine("Initializing virtual file system (.pack reading)...");
  delete g_poPackFile;
  g_poPackFile = new pack_file;
  initVirtualFileSystem();

  // The first-run notice, once per configuration.
  std::vector<std::string> first = g_oConfig.getValues(CONFIG_FIRST_TIME);
  if (first.empty() || first[0].empty()) {
    messageBoxUtf8(g_oNullWindow.m_hWnd, kFirstRunText, "Important!", MB_ICONERROR);
    g_oConfig.addValues(CONFIG_FIRST_TIME, {"NO"});
    g_oConfig.save();
  }

  // Accelerators, the timer, drag and drop, and the close binding.
  _log_file::writeLine("assigning accelerators ");
  g_oAccelerator.add(FCONTROL, 'O', m_oOpenItem.m_nId);
  g_oAccelerator.add(FCONTROL, 'S', m_oSaveItem.m_nId);
  g_oAccelerator.add(FCONTROL, 'B', m_oExportStaticItem.m_nId);
  {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    g_nTimerFrequency = f.QuadPart;
  }
  DragAcceptFiles(m_hWnd, TRUE);
  window::addWindowMessageHandler<main_window>(this, WM_CLOSE, this, &main_window::onCloseMessage);

  // The file-information child dialog.
  m_oFileInfo.m_ppoModel = &m_poRMV2File;
  m_oFileInfo.m_nThreadId = GetCurrentThreadId();
  m_oFileInfo.m_hThread = GetCurrentThread();
  m_oFileInfo.m_fnOnEdited = [this] {
    if (m_poRMV2File) m_bEdited = true;
    updateTitle();
  };
  m_oFileInfo.createDialogFromParam(this, IDD_FILE_INFO, reinterpret_cast<LPARAM>(m_poRMV2File), false);

  // The LOD/group selector and the texture panel.
  m_oSelector.createControl(this, "DEFAULT_WINDOW_CLASS", "Select LOD/GROP", 0, WS_CHILD | WS_VISIBLE, 485, 105, 400,
                            120);
  window::addNotifyHandler<main_window>(&m_oSelector.m_oFillButton, BN_CLICKED, this,
                                        &main_window::onFillAllLodsInGroup);
  m_oTexturePanel.createControl(this, "DEFAULT_WINDOW_CLASS", "Textures", 0, WS_CHILD | WS_VISIBLE, 10, 250, 980, 550);

  // The 3D view button with its font, label and icon.
  HFONT hFont = CreateFontA(22, 0, 0, 0, 1700, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                            OUT_OUTLINE_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, VARIABLE_PITCH, "Tahoma");
  m_oRenderButtonFont.m_hFont = hFont;
  m_oRenderButton.createControl(this, " D3D Rendering/Animation", 0, WS_CHILD | WS_VISIBLE | BS_CENTER, 0, 600, 30,
                                290, 40);
  m_oRenderButton.m_hFont = hFont ? hFont : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  SendMessageA(m_oRenderButton.m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(m_oRenderButton.m_hFont), TRUE);
  m_oRenderButton.createLabel("Push to open render window: ", 2, 0, 0, 0);
  if (HANDLE icon = LoadImageA(g_hInstance, MAKEINTRESOURCEA(IDI_RENDER_BUTTON), IMAGE_ICON, 16, 16, 0))
    SendMessageA(m_oRenderButton.m_hWnd, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon));

  // The model-search button is never created; its binding stays.
  window::addNotifyHandler<main_window>(&m_oModelSearchButton, static_cast<unsigned>(-1248), this,
                                        &main_window::onModelSearchButton);

  // The status bar: its window text is the text of its first part.
  m_oStatusBar.create(this, STATUSCLASSNAMEA, "Status: Ready", 0, WS_CHILD | WS_VISIBLE, 0, 2, 2, 0, 0, false);
  SendMessageA(m_oStatusBar.m_hWnd, SB_SETBKCOLOR, 0, RGB(100, 100, 100));
  int parts[STATUS_PART_COUNT] = {0, 100, 300, 400, 600};
  SendMessageA(m_oStatusBar.m_hWnd, SB_SETPARTS, STATUS_PART_COUNT, reinterpret_cast<LPARAM>(parts));

  // The texture panel's buttons.
  window::addNotifyHandler<main_window>(&m_oTexturePanel.m_oExtractButton, BN_CLICKED, this, &main_window::onExtractDds);
  window::addNotifyHandler<main_window>(&m_oTexturePanel.m_oSelectDirButton, BN_CLICKED, this,
                                        &main_window::onSelectFolder);
  window::addNotifyHandler<main_window>(&m_oTexturePanel.m_oOpenDirButton, BN_CLICKED, this, &main_window::onOpenFolder);

  // Recent files; the model's commands grey and the selector locked until a
  // model is open.
  updateRecentFilesMenu();
  setModelItemsEnabled(false);
  m_oSelector.setLocked(1, true);

  // The image list's drawing surface: a memory device context like the
  // window's, holding the list's bitmap.
  HDC dc = m_oProperties.m_oDC.get();
  m_oImageList.m_hDC = CreateCompatibleDC(dc);
  m_oImageList.m_hBitmap = CreateCompatibleBitmap(dc, IMAGE_LIST_SIZE, IMAGE_LIST_SIZE);
  if (m_oImageList.m_hDC && m_oImageList.m_hBitmap)
    m_oImageList.m_hOldBitmap = SelectObject(m_oImageList.m_hDC, m_oImageList.m_hBitmap);
  if (dc) ReleaseDC(m_hWnd, dc);

  // The 3D view button.
  window::addNotifyHandler<main_window>(&m_oRenderButton, BN_CLICKED, this, &main_window::onRenderButton);

  // Show the window with every field cleared.
  InvalidateRect(m_hWnd, nullptr, TRUE);
  UpdateWindow(m_hWnd);
  m_nShowCmd = SW_SHOW;
  ShowWindow(m_hWnd, SW_SHOW);
  SetFocus(m_hWnd);
  resetFields();

  // The file named on the command line.
  _log_file::writeLine("main_window::onCreated(). command line " + g_strCmdLine);
  if (g_pszCmdLine && !g_strCmdLine.empty()) {
    const std::string path = parseCommandLinePath(g_strCmdLine);
    _log_file::writeLine("main_window::onCreated(). command line processed: " + path);
    openFile(path);
  }
  return true;
}

// ---------------------------------------------------------------- shutdown

LRESULT main_window::processClose() {
  if (m_bClosing) return 1;
  // A tool dialog runs (its workers may read the archives), or the view is
  // still being opened further up this thread's stack: the dialog is asked
  // once to close (as its close box would), and the close comes back through
  // closeIfWaiting once the dialog or the opening has ended.
  window* poToolDialog = m_poExportDialog ? static_cast<window*>(m_poExportDialog)
                         : m_poFoldersDialog ? static_cast<window*>(m_poFoldersDialog)
                         : m_poFbxToAnimDialog ? static_cast<window*>(m_poFbxToAnimDialog)
                                               : nullptr;
  if (poToolDialog || m_oView.isOpening()) {
    if (!m_bCloseWaiting && poToolDialog && poToolDialog->getHWND())
      PostMessageA(poToolDialog->getHWND(), WM_CLOSE, 0, 0);
    m_bCloseWaiting = true;
    return 1;
  }
  m_bCloseWaiting = false;
  // Unsaved edits: the user saves them, drops them or stays.
  if (!askToSaveEdits()) return 0;
  m_bClosing = true;
  // In this order: the view stops drawing and releases what it drew from (its
  // close helper waits for the render thread), the windows go, and only then
  // the archives. While waiting only messages that the view's threads send
  // are taken (a frame in flight may wait for this thread); no command, key
  // or other posted message runs.
  if (m_oView.isOpen()) {
    m_oView.close();
    // The view's close helper gives up on a drawing thread that does not
    // stop; this wait ends in any case.
    message_wait::waitUntil([this] { return m_oView.waitClosed(0); }, 30000, 20);
  }
  onClose();
  destroy();
  if (sm_poMainWindow == this) PostQuitMessage(4);
  forgetArchives();
  freeVirtualFileSystem();
  return 1;
}

void main_window::closeIfWaiting() {
  if (!m_bCloseWaiting || m_poExportDialog || m_poFoldersDialog || m_poFbxToAnimDialog || m_oView.isOpening()) return;
  m_bCloseWaiting = false;
  PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
}

bool main_window::destroy() {
  m_oWorkerThread.requestStop();
  while (m_oWorkerThread.isRunning()) Sleep(1);
  return window::destroy();
}

// ---------------------------------------------------------------- application object

int my_process::initInstance() {
  g_hAccelTable = LoadAcceleratorsA(g_hInstance, MAKEINTRESOURCEA(IDR_MAIN_ACCELERATORS));
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof(wc);
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = newEditWindowProc;
  wc.cbWndExtra = 8;
  wc.hInstance = g_hInstance;
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(15));
  wc.lpszClassName = "NEW_EDIT";
  RegisterClassExA(&wc);
  m_oMainWindow.create(&g_oNullWindow, "DEFAULT_WINDOW_CLASS", "Main", WS_EX_DLGMODALFRAME,
                       WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 0, CW_USEDEFAULT, CW_USEDEFAULT, 1000, 750);
  return 0;
}
