#pragma once
// The main window: menu bar, panels, the loaded model and every command the
// user reaches from the menus, the panels and the keyboard.
//
// The window owns its parts by value; only the loaded model, the export copy
// of it and the tool dialogs are on the heap. Everything here runs on the
// user-interface thread.
#include <array>
#include <string>
#include <vector>
#include "app/file_info_dialog.h"
#include "app/group_tool_window.h"
#include "app/select_window.h"
#include "app/texture_panel.h"
#include "app/view_link.h"
#include "foundation/thread_class.h"
#include "gui/app_window.h"
#include "gui/button.h"
#include "gui/file_dialog.h"
#include "gui/main_process.h"
#include "gui/menu.h"
#include "gui/menu_item.h"
#include "gui/simple_controls.h"
#include "render/textures_rmv2.h"

class rmv2_file;
class model_search_dialog;
class fbx_to_anim_dialog;
class export_dialog;
class setings_folders_dialog;

// Keys of the menu items made through the keyed registry.
#define MENU_FILE_EXPORT_ANIM "MENU_FILE_EXPORT_ANIM"
#define MENU_FILE_PATCH "MENU_FILE_PATCH"
#define MENU_FILE_UPDATE "MENU_FILE_UPDATE"
#define MENU_FILE_NORMALMAP_TO_ORANGE "MENU_FILE_NORMALMAP_TO_ORANGE"
#define MENU_FILE_NORMALMAP_TO_BLUE "MENU_FILE_NORMALMAP_TO_BLUE"
#define MAIN_EDIT_TEST "MAIN_EDIT_TEST"
#define MENU_VARIANT_OPEN "MENU_VARIANT_OPEN"

// Configuration keys of the main window.
#define CONFIG_RECENT_FILES "config_recent_files"
#define CONFIG_FIRST_TIME "FIRST_TIME"

// Recent files kept in the configuration and shown in the submenu.
constexpr size_t MAX_RECENT_FILES = 20;
// Command id of recent item i is RECENT_FILE_FIRST_ID + i.
constexpr unsigned RECENT_FILE_FIRST_ID = 1000;
// Parts of the status bar.
constexpr int STATUS_PART_COUNT = 5;
// Width and height of the bitmap in the window's image list.
constexpr int IMAGE_LIST_SIZE = 16;

// The file named on a command line: the first argument, in double quotes or
// not (an unquoted line is taken whole, as paths may hold blanks); "" when
// there is none.
std::string parseCommandLinePath(const std::string& commandLine);

// Title text: name and version, the model's file name, the variant mesh
// definition's path and the edited mark.
std::string buildTitle(const std::string& modelPath, bool hasModel, const std::string& vmdPath, bool edited);

// Text and accelerator of recent item i (0-based) for a stored path.
std::string recentItemText(size_t i, const std::string& path);
// The accelerator key of recent item i, 0 when it has none.
char recentItemKey(size_t i);

class main_window : public app_window {
public:
  main_window();
  ~main_window() override;

  // --- toolkit slots
  bool destroy() override;
  LRESULT onCommand(unsigned code, unsigned id, LPARAM lParam) override;
  bool onCreated() override;
  bool onCreateMenu() override;
  bool onInitHandlers() override;
  void onDropFiles() override;
  LRESULT processClose() override;
  // A close that came while a tool dialog ran or the view was being opened
  // waits for them (the dialog was asked once to end): called when a tool
  // dialog or the opening is done, it closes the window once nothing runs.
  void closeIfWaiting();

  // --- opening (main_window_open.cpp)
  // Opens a model, a variant mesh definition or (test-imports) an FBX file.
  // A model or an FBX file releases the model loaded first; a model that
  // cannot be read is shown in a box titled "Error!" and stays as the
  // window's model, not marked loaded.
  bool openFile(const std::string& path);
  bool openVariantMeshDefinition(const std::string& path);
  void updateRecentFilesMenu();
  void updateTitle();

  // --- editing and saving (main_window_edit.cpp)
  bool resetFields();
  void updateTexturePreview();
  // Writes the edited model to path; false, after an "Error!" box, when it
  // could not be written (the file on disk is then as it was). A read-only
  // file is refused before anything is written.
  bool saveFile(const std::string& path);
  // Whether the loaded model holds edits that are not on disk.
  bool hasUnsavedEdits() const;
  // Before the model goes (closing, opening another one): asks whether to
  // save its unsaved edits. True to go on (saved, or the user said No);
  // false when the user cancelled or the save failed.
  bool askToSaveEdits();

  // --- menu and panel handlers
  long long onFileOpen(window_message*);
  long long onRecentFile(window_message*);
  long long onFileSave(window_message*);
  long long onFileSaveAs(window_message*);
  long long onPatchToVersion7(window_message*);
  long long onReset(window_message*);
  long long onCopy(window_message*);
  long long onPaste(window_message*);
  long long onExit(window_message*);
  long long onRereadPackFiles(window_message*);
  long long onOpenVariantMeshDefinition(window_message*);
  long long onRenderButton(window_message*);
  long long onTextureOpenDds(window_message*);
  long long onTextureFieldEdit(window_message*);
  long long onFillAllLodsInGroup(window_message*);
  void onLodGroupSelected(int lod, int group);
  long long onExtractDds(window_message*);
  long long onSelectFolder(window_message*);
  long long onOpenFolder(window_message*);
  long long onCloseMessage(window_message*);

  // --- tool commands (main_window_tools.cpp)
  long long onExportStaticModel(window_message*);
  long long onExportModelSkeletonAnim(window_message*);
  long long onSetupGameFolders(window_message*);
  long long onConvertFbxToAnim(window_message*);
  long long onGenerateBoneTable(window_message*);
  long long onInfoAndCredits(window_message*);
  long long onLegalInfoFbxSdk(window_message*);
  long long onModelSearchButton(window_message*);
  // The model-search dialog's load button: it loads nothing.
  long long onModelSearchLoad(window_message*);
  long long onNormalMapToOrange(window_message*);
  long long onNormalMapToBlue(window_message*);

  // --- helpers
  // A model is open and marked loaded. (A model that could not be read stays
  // the window's model, m_poRMV2File, without the mark.)
  bool hasModel() const;
  // Shows text in a box titled "Error!" owned by the main window.
  void showError(const std::string& text);
  // Enables or greys a menu item by command id.
  void setMenuItemEnabled(unsigned id, bool enabled);
  void setModelItemsEnabled(bool enabled);
  // Deletes the loaded model; the view and the selector let go of it first.
  void releaseModel();
  // Before the archives are freed: everything of the window and the view
  // that points into them lets go.
  void forgetArchives();
  // Text the program puts into fields is no user edit: while this counter is
  // above zero, change notifications neither mark the model edited nor copy
  // field texts into it.
  struct program_edit_scope {
    explicit program_edit_scope(main_window& w) : m_rWindow(w) { ++m_rWindow.m_nProgramEdits; }
    ~program_edit_scope() { --m_rWindow.m_nProgramEdits; }
    program_edit_scope(const program_edit_scope&) = delete;
    program_edit_scope& operator=(const program_edit_scope&) = delete;
    main_window& m_rWindow;
  };
  // The path of texture field k: folder box followed by file-name box.
  std::string fieldPath(int k);
  // Texture k of the selected group, or null.
  RMV2_TEXTURE* selectedTexture(int k);
  // Whether the variant mesh definition loaded in the view.
  std::string commandLinePath() const;

  // --- members, in the order the window builds them
  thread_class m_oWorkerThread;
  menu m_oMenuBar;
  menu m_oFileMenu;
  menu_item m_oOpenItem, m_oSaveItem, m_oSaveAsItem;
  menu_item m_oExportStaticItem;
  menu_item m_oResetItem, m_oExitItem;
  menu m_oRecentFilesMenu;
  menu m_oEditMenu;
  menu_item m_oCopyItem, m_oPasteItem;
  menu m_oNormalMapsMenu;
  menu m_oHelpMenu;
  menu_item m_oInfoItem, m_oLegalItem;
  menu m_oToolsMenu;
  menu_item m_oSetupFoldersItem;
  menu m_oAnimationsMenu;
  menu_item m_oFbxToAnimItem, m_oBoneTableItem;
  menu m_oVariantsMenu;
  std::vector<menu_item> m_vecRecentItems;
  std::vector<menu_item> m_vecOldRecentItems;
  std::string m_strVmdPath;
  rmv2_file* m_poRMV2File = nullptr;     // owned
  rmv2_file* m_poExportModel = nullptr;  // owned
  std::string m_strOutputFolder;
  window m_oLegalWindow, m_oAboutWindow;
  button m_oModelSearchButton;
  model_search_dialog* m_poModelSearchDialog = nullptr;
  fbx_to_anim_dialog* m_poFbxToAnimDialog = nullptr;
  export_dialog* m_poExportDialog = nullptr;
  setings_folders_dialog* m_poFoldersDialog = nullptr;
  texture_field_group m_oTexturePanel;
  select_window m_oSelector;
  file_info_dialog_child m_oFileInfo;
  file_info_control m_oFileInfoPanel;
  group_info_control m_oGroupInfoPanel;
  // Eight texture lines per group; no command creates its window.
  group_tool_window m_oGroupTool;
  bool m_bEdited = false;
  // Edits the title does not mark ("Fill all LODs in GROUP"); closing asks
  // about them as about marked ones.
  bool m_bUnmarkedEdits = false;
  file_dialog m_oOpenDialog;
  file_dialog m_oStaticExportDialog;
  button m_oRenderButton;
  font m_oRenderButtonFont;
  status_bar m_oStatusBar;
  d3d_window m_oD3DWindow;
  view_link m_oView{m_oD3DWindow};
  // The opened model's textures: names per LOD and group, and where the
  // last extraction found them.
  textures_rmv2 m_oTextures;
  std::array<std::string, TEXTURE_FIELD_COUNT> m_aTextureFolders;
  // Selection of the last Copy command, zero-terminated.
  std::vector<char> m_vecCopyBuffer;
  int m_nProgramEdits = 0;
  bool m_bClosing = false;
  bool m_bCloseWaiting = false;  // a close waits for a tool dialog or the view's opening
  bool m_bAsking = false;  // the question about unsaved edits is shown
  // The version text built when the window was constructed.
  std::string m_strVersionText;
};

// The application object: builds the main window before WinMain runs and
// creates it from initInstance.
class my_process : public app {
public:
  my_process() = default;
  ~my_process() override = default;
  int init() override { return 1; }
  int initInstance() override;
  main_window m_oMainWindow;
};

extern my_process g_oMyProcess;
