// The main window's own rules: the command line, the title, the recent-file
// items, and the LOD/group selector on a real window.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <memory>
#include "../formats/format_builders.h"
#include "app/fbx_to_anim_dialog.h"
#include "app/main_window.h"
#include "app/select_window.h"
#include "app/model_search_dialog.h"
#include "foundation/config_file.h"
#include "pack/pack_file.h"
#include "tests/gui/gui_test_util.h"
#include "tests/pack/pack_builder.h"
#include "tests/support/test_util.h"
#include "formats/rmv2_file.h"
#include "gui/main_process.h"
#include "gui/res_list.h"
#include "resources/resource.h"

namespace {

TEST(CommandLine, TheFileIsTheFirstArgumentQuotedOrNot) {
  struct row {
    const char* line;
    const char* path;
  } rows[] = {{"\"C:\\m\\a.rigid_model_v2\"", "C:\\m\\a.rigid_model_v2"},
              {"C:\\m\\a.rigid_model_v2", "C:\\m\\a.rigid_model_v2"},
              {"  \"C:\\my models\\a b.rigid_model_v2\"  ", "C:\\my models\\a b.rigid_model_v2"},
              {"C:\\my models\\a b.rigid_model_v2 ", "C:\\my models\\a b.rigid_model_v2"},
              {"\"C:\\unterminated", "C:\\unterminated"},
              // Two files dropped on the program: the first opens.
              {"\"C:\\m\\a.rigid_model_v2\" \"C:\\m\\b.rigid_model_v2\"", "C:\\m\\a.rigid_model_v2"},
              {"a", "a"},
              {"\"\"", ""},
              {"", ""},
              {"   ", ""}};
  for (const row& r : rows) EXPECT_EQ(r.path, parseCommandLinePath(r.line)) << "[" << r.line << "]";
}

TEST(Title, NameVersionModelDefinitionAndEditedMark) {
  const std::string head = "VandrakeVMD v0.9.2.1a - B210 DEV-Unstable   ";
  struct row {
    const char* model;
    bool has;
    const char* vmd;
    bool edited;
    std::string title;
  } rows[] = {
      {"", false, "", false, head + "RMV2: [no file loaded] VMD: [no file loaded]"},
      {"C:\\m\\a.rigid_model_v2", true, "", false, head + "RMV2: [a.rigid_model_v2] VMD: [no file loaded]"},
      {"C:\\m\\a.rigid_model_v2", false, "", false, head + "RMV2: [no file loaded] VMD: [no file loaded]"},
      {"C:/m/b.rigid_model_v2", true, "C:\\v\\x.variantmeshdefinition", true,
       head + "RMV2: [b.rigid_model_v2] VMD: [C:\\v\\x.variantmeshdefinition]*[edited]"},
  };
  for (const row& r : rows) EXPECT_EQ(r.title, buildTitle(r.model, r.has, r.vmd, r.edited));
}

TEST(RecentFiles, ItemTextsAndKeys) {
  struct row {
    size_t i;
    const char* text;
    char key;
  } rows[] = {{0, "1; c:\\a\t\tCtrl + 2", '2'},
              {7, "8; c:\\a\t\tCtrl + 9", '9'},
              {8, "9; c:\\a\t\tCtrl + 10", '1'},
              {9, "10; c:\\a\t\tCtrl + 11", 0},
              {10, "11; c:\\a", 0},
              {19, "20; c:\\a", 0}};
  for (const row& r : rows) {
    EXPECT_EQ(r.text, recentItemText(r.i, "c:\\a")) << r.i;
    EXPECT_EQ(r.key, recentItemKey(r.i)) << r.i;
  }
}

// The main window, as it is built, asks the path tree once for the humanoid
// skeleton and does nothing with the answer; the question makes the tree's
// nodes, which is how it shows.
TEST(MainWindowStart, AsksThePathTreeForTheHumanoidSkeleton) {
  vtest::temp_dir dir("mwtree");
  packtest::archive a;
  a.entries = {{"animations\\skeletons\\humanoid01.anim", "skeleton"}, {"models\\x.rigid_model_v2", "m"}};
  vtest::writeFile(dir / "a.pack", packtest::build(a));
  pack_file oSet;
  ASSERT_TRUE(oSet.loadPackFile(dir / "a.pack"));
  path_node& tree = *pack_file::sm_poPathTree;
  {
    main_window w;
    ASSERT_EQ(tree.children.count("animations"), 1u);
    path_tree_node* poSkeletons = tree.children.at("animations")->findChild("skeletons");
    ASSERT_NE(poSkeletons, nullptr);
    ASSERT_NE(poSkeletons->findChild("humanoid01.anim"), nullptr);
    EXPECT_EQ(poSkeletons->findChild("humanoid01.anim")->value,
              tree.getNodeFromInternalPath("animations\\skeletons\\humanoid01.anim"));
  }
}

// ---------------------------------------------------------------- selector

class SelectorTest : public ::testing::Test {
protected:
  void SetUp() override {
    g_hInstance = GetModuleHandleA(nullptr);
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_USEREX_CLASSES | ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&icc);
    ASSERT_TRUE(parent.create(&g_oNullWindow, "DEFAULT_WINDOW_CLASS", "selector host", 0, WS_OVERLAPPEDWINDOW, 0, 0, 0,
                              600, 300));
    ASSERT_TRUE(sel.createControl(&parent, "DEFAULT_WINDOW_CLASS", "Select LOD/GROP", 0, WS_CHILD | WS_VISIBLE, 10, 10,
                                  400, 120));
    sel.m_fnOnSelect = [this](int& l, int& g) { reports.emplace_back(l, g); };
    // Three LODs: 2, 3 and 6 groups; the second group of LOD 2 is "body".
    vtest::rmv2_model_desc m;
    m.lods.push_back({vtest::makeGroup(0, 32, 4, "a"), vtest::makeGroup(0, 32, 4, "b")});
    m.lods.push_back({vtest::makeGroup(0, 32, 4, "a"), vtest::makeGroup(0, 32, 4, "body"), vtest::makeGroup(0, 32, 4, "c")});
    std::vector<vtest::rmv2_group_desc> six;
    for (int i = 0; i < 6; ++i) six.push_back(vtest::makeGroup(0, 32, 4, "g" + std::to_string(i)));
    m.lods.push_back(six);
    std::vector<u8> bytes = vtest::buildModel(m);
    model.reset(new rmv2_file);
    u8* buf = new u8[bytes.size()];
    std::copy(bytes.begin(), bytes.end(), buf);
    ASSERT_TRUE(model->parseFileFromMemory(buf, static_cast<u32>(bytes.size()), "sel.rigid_model_v2"));
  }
  void TearDown() override {
    sel.forgetModel();
    parent.destroy();
  }
  std::string itemText(combo_box& c, int i) {
    return wideToUtf8(gtest_gui::comboItemText(c.m_hWnd, i).c_str());
  }
  void select(combo_box& c, int i) {
    SendMessageA(c.m_hWnd, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
    sel.onCommand(CBN_SELCHANGE, 0, reinterpret_cast<LPARAM>(c.m_hWnd));
  }
  window parent;
  select_window sel;
  std::unique_ptr<rmv2_file> model;
  std::vector<std::pair<int, int>> reports;
};

TEST_F(SelectorTest, ListsLodsAndGroupsAndReportsSelections) {
  sel.fillLodList(model.get());
  ASSERT_EQ(3, SendMessageA(sel.m_oLodCombo.m_hWnd, CB_GETCOUNT, 0, 0));
  EXPECT_EQ("LOD 1", itemText(sel.m_oLodCombo, 0));
  EXPECT_EQ("LOD 3", itemText(sel.m_oLodCombo, 2));
  ASSERT_EQ(1u, reports.size());
  EXPECT_EQ(std::make_pair(0, 0), reports[0]);

  select(sel.m_oLodCombo, 1);
  EXPECT_EQ("G 2(2): body", itemText(sel.m_oGroupCombo, 1));
  EXPECT_EQ(std::make_pair(1, 0), reports.back());

  // LOD 3 with group 6 selected, then LOD 2 with only three groups: group 0.
  select(sel.m_oLodCombo, 2);
  select(sel.m_oGroupCombo, 5);
  EXPECT_EQ(std::make_pair(2, 5), reports.back());
  select(sel.m_oLodCombo, 1);
  EXPECT_EQ(std::make_pair(1, 0), reports.back());
  EXPECT_EQ(3, SendMessageA(sel.m_oGroupCombo.m_hWnd, CB_GETCOUNT, 0, 0));
}

TEST_F(SelectorTest, NoSelectionIsNoIndex) {
  sel.fillLodList(model.get());
  // A combo without a selection answers -1, and the selector keeps that
  // answer; any command from the combos reads them (here a look into the
  // group list), and only a selection change reports.
  SendMessageA(sel.m_oGroupCombo.m_hWnd, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
  SendMessageA(sel.m_oLodCombo.m_hWnd, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
  const size_t nReports = reports.size();
  sel.onCommand(CBN_DROPDOWN, 0, reinterpret_cast<LPARAM>(sel.m_oGroupCombo.m_hWnd));
  EXPECT_EQ(-1, sel.m_nLod);
  EXPECT_EQ(-1, sel.m_nGroup);
  EXPECT_EQ(nReports, reports.size());
  // A command from elsewhere reads them as well.
  SendMessageA(sel.m_oGroupCombo.m_hWnd, CB_SETCURSEL, 0, 0);
  sel.onCommand(BN_CLICKED, 0, 0);
  EXPECT_EQ(0, sel.m_nGroup);
  EXPECT_EQ(-1, sel.m_nLod);
  // Forgotten model: the lists stay as they are, and a later choice lists
  // nothing new.
  const LRESULT nGroups = SendMessageA(sel.m_oGroupCombo.m_hWnd, CB_GETCOUNT, 0, 0);
  sel.forgetModel();
  select(sel.m_oLodCombo, 2);
  EXPECT_EQ(3, SendMessageA(sel.m_oLodCombo.m_hWnd, CB_GETCOUNT, 0, 0));
  EXPECT_EQ(nGroups, SendMessageA(sel.m_oGroupCombo.m_hWnd, CB_GETCOUNT, 0, 0));
}

// ---------------------------------------------------------------- the main window in this process

class MainWindowTest : public gtest_gui::gui_test {
protected:
  void SetUp() override {
    gtest_gui::gui_test::SetUp();
    g_oConfig.load(m_oDir / "config.cfg");
    g_oConfig.removeKey("data_paths");
    g_oConfig.addValues("FIRST_TIME", {"NO"});
    m_poWindow.reset(new main_window());
    ASSERT_TRUE(m_poWindow->create(&g_oNullWindow, "DEFAULT_WINDOW_CLASS", "Main", WS_EX_DLGMODALFRAME,
                                   WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 0, CW_USEDEFAULT, CW_USEDEFAULT, 1000, 750));
    gtest_gui::pump();
  }
  void TearDown() override {
    if (m_poWindow) {
      m_poWindow->destroy();
      m_poWindow.reset();
    }
    freeVirtualFileSystem();
    gtest_gui::gui_test::TearDown();
  }
  // Writes a model into the scratch folder and opens it.
  bool open(const std::string& name, const vtest::rmv2_model_desc& d) {
    const std::vector<u8> bytes = vtest::buildModel(d);
    vtest::writeFile(m_oDir / name, std::string(bytes.begin(), bytes.end()));
    return m_poWindow->openFile(m_oDir / name);
  }
  vtest::temp_dir m_oDir{"mainwnd"};
  std::unique_ptr<main_window> m_poWindow;
};

TEST_F(MainWindowTest, BuiltWithItsVersionTextSearchDialogAndDrawingSurface) {
  main_window& w = *m_poWindow;
  // The version text is built with the window and kept.
  EXPECT_EQ(w.m_strVersionText, buildVersionString());
  EXPECT_FALSE(w.m_strVersionText.empty());
  // The model-search dialog is made with the window, opened by its button's
  // handler, which binds the dialog's load button.
  ASSERT_NE(w.m_poModelSearchDialog, nullptr);
  EXPECT_EQ(w.m_poModelSearchDialog->getHWND(), nullptr);
  w.onModelSearchButton(nullptr);
  ASSERT_NE(w.m_poModelSearchDialog->getHWND(), nullptr);
  EXPECT_EQ(window::sm_oNotifyHandlers()[&w.m_poModelSearchDialog->m_oSecondCombo].count(BN_CLICKED), 1u);
  DestroyWindow(w.m_poModelSearchDialog->getHWND());
  // The image list's memory device context holds the list's bitmap.
  ASSERT_NE(w.m_oImageList.m_hDC, nullptr);
  ASSERT_NE(w.m_oImageList.m_hBitmap, nullptr);
  EXPECT_EQ(GetCurrentObject(w.m_oImageList.m_hDC, OBJ_BITMAP), w.m_oImageList.m_hBitmap);
  // The group tool window is a member that no command creates.
  EXPECT_EQ(w.m_oGroupTool.getHWND(), nullptr);
}

// The Open item's check marks are the program's cached bitmap resource 235,
// converted to the menu colour; the cache keeps the resource to the end.
TEST_F(MainWindowTest, TheOpenItemsCheckMarksComeFromTheBitmapCache) {
  main_window& w = *m_poWindow;
  ASSERT_EQ(res_list::sm_oBitmaps().count(IDB_MENU_OPEN), 1u);
  const HBITMAP cached = res_list::sm_oBitmaps()[IDB_MENU_OPEN];
  BITMAP bm{};
  EXPECT_NE(GetObjectA(cached, sizeof(bm), &bm), 0);
  ASSERT_NE(w.m_oOpenItem.m_hBitmap, nullptr);
  EXPECT_NE(w.m_oOpenItem.m_hBitmap, cached);
  MENUITEMINFOW mi{};
  mi.cbSize = sizeof(mi);
  mi.fMask = MIIM_CHECKMARKS;
  ASSERT_TRUE(GetMenuItemInfoW(w.m_oOpenItem.m_hMenu, w.m_oOpenItem.m_nId, FALSE, &mi));
  EXPECT_EQ(mi.hbmpChecked, w.m_oOpenItem.m_hBitmap);
  EXPECT_EQ(mi.hbmpUnchecked, w.m_oOpenItem.m_hBitmap);
}

TEST_F(MainWindowTest, TheStatusBarHasItsFivePartsAndItsText) {
  HWND bar = m_poWindow->m_oStatusBar.getHWND();
  ASSERT_NE(bar, nullptr);
  // Five parts whose right edges are 0, 100, 300, 400 and 600: the first
  // part, which holds the text, has no width.
  int edges[8] = {};
  ASSERT_EQ(5, SendMessageA(bar, SB_GETPARTS, 8, reinterpret_cast<LPARAM>(edges)));
  EXPECT_EQ((std::vector<int>{0, 100, 300, 400, 600}), std::vector<int>(edges, edges + 5));
  char text[64] = {};
  SendMessageA(bar, SB_GETTEXTA, 0, reinterpret_cast<LPARAM>(text));
  EXPECT_STREQ(text, "Status: Ready");
}

TEST_F(MainWindowTest, TheFileInformationIsSwitchedWithItsControls) {
  main_window& w = *m_poWindow;
  file_info_dialog_child& info = w.m_oFileInfo;
  auto expectSwitched = [&](bool on, const char* step) {
    EXPECT_EQ(on, IsWindowEnabled(info.getHWND()) != FALSE) << step;
    for (window* c : {static_cast<window*>(&info.m_oShowButton), static_cast<window*>(&info.m_oAlphaCombo),
                      static_cast<window*>(&info.m_oToAllButton), static_cast<window*>(&info.m_oPath)})
      EXPECT_EQ(on, IsWindowEnabled(c->getHWND()) != FALSE) << step;
  };
  expectSwitched(false, "no model");
  vtest::rmv2_model_desc d;
  d.lods.push_back({vtest::makeGroup(0, 32, 4, "head")});
  ASSERT_TRUE(open("info.rigid_model_v2", d));
  expectSwitched(true, "opened");
  // Cleared (Reset) and opened again: every control comes back.
  w.resetFields();
  expectSwitched(false, "reset");
  ASSERT_TRUE(open("info.rigid_model_v2", d));
  expectSwitched(true, "opened again");
}

TEST_F(MainWindowTest, OpeningAModelUnlocksTheSelectorWithItsLists) {
  main_window& w = *m_poWindow;
  // Locked until a model is open.
  EXPECT_FALSE(IsWindowEnabled(w.m_oSelector.m_oLodCombo.getHWND()));
  EXPECT_FALSE(IsWindowEnabled(w.m_oSelector.m_oFillButton.getHWND()));
  vtest::rmv2_model_desc d;
  d.lods.push_back({vtest::makeGroup(0, 32, 4, "head"), vtest::makeGroup(0, 32, 4, "body")});
  d.lods.push_back({vtest::makeGroup(0, 32, 4, "low")});
  ASSERT_TRUE(open("two_lods.rigid_model_v2", d));
  for (window* c : {static_cast<window*>(&w.m_oSelector), static_cast<window*>(&w.m_oSelector.m_oLodCombo),
                    static_cast<window*>(&w.m_oSelector.m_oGroupCombo), static_cast<window*>(&w.m_oSelector.m_oFillButton)})
    EXPECT_TRUE(IsWindowEnabled(c->getHWND()));
  EXPECT_EQ(2, SendMessageA(w.m_oSelector.m_oLodCombo.getHWND(), CB_GETCOUNT, 0, 0));
  // A second model keeps them so.
  ASSERT_TRUE(open("again.rigid_model_v2", d));
  EXPECT_TRUE(IsWindowEnabled(w.m_oSelector.m_oGroupCombo.getHWND()));
  EXPECT_FALSE(w.m_bEdited);
}

static std::string textOf(HWND h) {
  wchar_t buf[512] = {};
  GetWindowTextW(h, buf, 512);
  return wideToUtf8(buf);
}

// The file information's own operation answers false; the two panels the
// window keeps are made as listed when created: the file panel's three fields
// in the information colour, the group panel's four labelled fields. The
// texture rows' and the selector's controls are shown by their creation.
TEST_F(MainWindowTest, InformationPanelsAndRowsAreMadeAsListed) {
  main_window& w = *m_poWindow;
  _dialog_box<rmv2_file*>& typed = w.m_oFileInfo;
  EXPECT_FALSE(typed.onValue(w.m_poRMV2File));

  file_info_control files;
  ASSERT_TRUE(files.createControl(&w, "", "", 0, 0, 10, 10, 400, 240));
  EXPECT_EQ(textOf(files.m_oGroupBox.getHWND()), "File Info: ");
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    edit_box& e = files.m_aEdits[i];
    ASSERT_NE(e.getHWND(), nullptr);
    EXPECT_EQ(textOf(e.getHWND()), "...");
    EXPECT_TRUE(e.m_bCustomColors);
    LOGBRUSH lb{};
    ASSERT_TRUE(e.m_hBackBrush && GetObjectA(e.m_hBackBrush, sizeof(lb), &lb));
    EXPECT_EQ(lb.lbColor, 0xEBDCDCu);
  }
  for (int i = 3; i < 5; ++i) EXPECT_EQ(files.m_aEdits[i].getHWND(), nullptr);
  files.destroy();

  group_info_control groups;
  ASSERT_TRUE(groups.createControl(&w, "", "", 0, 0, 10, 10, 400, 140));
  std::vector<std::string> labels;
  int made = 0;
  for (edit_box& e : groups.m_aEdits) {
    if (!e.getHWND()) continue;
    ++made;
    if (e.m_poLabel) labels.push_back(textOf(e.m_poLabel->getHWND()));
  }
  EXPECT_EQ(made, 4);
  EXPECT_EQ(labels, (std::vector<std::string>{"Material String - and Id Number: ", "Group name:", "Shader Name:",
                                              "Vertex Format - and Id #"}));
  EXPECT_EQ(textOf(groups.m_oGroupBox.getHWND()), "Group Info:");
  groups.destroy();

  for (window* c : {static_cast<window*>(&w.m_oTexturePanel.m_aFields[0].m_oCheckBox),
                    static_cast<window*>(&w.m_oTexturePanel.m_aFields[7].m_oFolderBox),
                    static_cast<window*>(&w.m_oTexturePanel.m_aFields[7].m_oTypeCombo),
                    static_cast<window*>(&w.m_oTexturePanel.m_oUnlockGroup),
                    static_cast<window*>(&w.m_oSelector.m_oFillButton), static_cast<window*>(&w.m_oSelector.m_oGroupBox)})
    EXPECT_TRUE(IsWindowVisible(c->getHWND()));
}

// Counts the messages this thread takes from its queue: the closes that reach
// the main window and the requests to end that reach a tool dialog. A loop
// that asks again on every pass is stopped after kFlood closes (the dialog is
// ended for it), so a test that finds it fails instead of spinning.
class close_counter {
public:
  static constexpr int kFlood = 10;
  explicit close_counter(main_window& w) : m_oWindow(w) {
    sm_poCounter = this;
    m_hHook = SetWindowsHookExA(WH_GETMESSAGE, &close_counter::hook, nullptr, GetCurrentThreadId());
  }
  ~close_counter() {
    UnhookWindowsHookEx(m_hHook);
    sm_poCounter = nullptr;
  }
  // Dispatches what the queue holds until it is empty (or a flood is found).
  void pumpQueue() {
    MSG msg;
    while (m_nWindowCloses <= kFlood && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  int m_nWindowCloses = 0;  // WM_CLOSE taken for the main window
  int m_nDialogAsks = 0;    // WM_CLOSE or IDCANCEL taken for the tool dialog

private:
  static LRESULT CALLBACK hook(int code, WPARAM wParam, LPARAM lParam) {
    close_counter* c = sm_poCounter;
    if (code == HC_ACTION && wParam == PM_REMOVE && c) c->count(*reinterpret_cast<const MSG*>(lParam));
    return CallNextHookEx(nullptr, code, wParam, lParam);
  }
  void count(const MSG& msg) {
    const HWND hDialog = m_oWindow.m_poFbxToAnimDialog ? m_oWindow.m_poFbxToAnimDialog->getHWND() : nullptr;
    if (msg.hwnd == m_oWindow.getHWND() && msg.message == WM_CLOSE && ++m_nWindowCloses == kFlood && hDialog)
      EndDialog(hDialog, IDCANCEL);
    if (hDialog && msg.hwnd == hDialog &&
        (msg.message == WM_CLOSE || (msg.message == WM_COMMAND && LOWORD(msg.wParam) == IDCANCEL)))
      ++m_nDialogAsks;
  }
  static close_counter* sm_poCounter;
  main_window& m_oWindow;
  HHOOK m_hHook = nullptr;
};
close_counter* close_counter::sm_poCounter = nullptr;

// Closing the main window while a tool dialog runs: the dialog is asked once,
// in a way it honours, and the window closes once the dialog has ended (the
// close comes back from the command that ran the dialog).
TEST_F(MainWindowTest, ACloseDuringAToolDialogAsksItOnceAndClosesWhenItHasEnded) {
  main_window& w = *m_poWindow;
  const HWND hMain = w.getHWND();
  close_counter counter(w);
  PostMessageA(hMain, WM_CLOSE, 0, 0);  // taken by the dialog's loop
  w.onConvertFbxToAnim(nullptr);
  EXPECT_EQ(counter.m_nDialogAsks, 1);
  EXPECT_EQ(counter.m_nWindowCloses, 1);
  ASSERT_TRUE(gtest_gui::pumpUntil([&] { return !IsWindow(hMain); }));
  EXPECT_EQ(counter.m_nWindowCloses, 2);
}

// Closing it while the view is being opened further up the stack (its error
// box may be up): nothing is asked and nothing spins; the window closes once
// the opening is over, as the render button's handler reports.
TEST_F(MainWindowTest, ACloseDuringTheViewsOpeningWaitsForItWithoutSpinning) {
  main_window& w = *m_poWindow;
  const HWND hMain = w.getHWND();
  close_counter counter(w);
  w.m_oView.m_oD3DWindow.m_bInitializing = true;
  PostMessageA(hMain, WM_CLOSE, 0, 0);
  counter.pumpQueue();
  EXPECT_EQ(counter.m_nWindowCloses, 1);
  EXPECT_TRUE(IsWindow(hMain));
  // A second close by the user meanwhile changes nothing either.
  PostMessageA(hMain, WM_CLOSE, 0, 0);
  counter.pumpQueue();
  EXPECT_EQ(counter.m_nWindowCloses, 2);
  EXPECT_TRUE(IsWindow(hMain));
  w.m_oView.m_oD3DWindow.m_bInitializing = false;
  w.closeIfWaiting();
  ASSERT_TRUE(gtest_gui::pumpUntil([&] { return !IsWindow(hMain); }));
  EXPECT_EQ(counter.m_nWindowCloses, 3);
}

}  // namespace
