// The main window's own rules: the command line, the title, the recent-file
// items, and the LOD/group selector on a real window.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <memory>
#include "../formats/format_builders.h"
#include "app/main_window.h"
#include "app/select_window.h"
#include "app/model_search_dialog.h"
#include "foundation/config_file.h"
#include "pack/pack_file.h"
#include "tests/gui/gui_test_util.h"
#include "tests/support/test_util.h"
#include "formats/rmv2_file.h"
#include "gui/main_process.h"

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
    sel.clear();
    parent.destroy();
  }
  std::string itemText(combo_box& c, int i) {
    char buf[256] = {};
    COMBOBOXEXITEMA it{};
    it.mask = CBEIF_TEXT;
    it.iItem = i;
    it.pszText = buf;
    it.cchTextMax = sizeof(buf);
    SendMessageA(c.m_hWnd, CBEM_GETITEMA, 0, reinterpret_cast<LPARAM>(&it));
    return buf;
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
  // A combo without a selection answers -1: the selector reads group 0.
  SendMessageA(sel.m_oGroupCombo.m_hWnd, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
  SendMessageA(sel.m_oLodCombo.m_hWnd, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
  sel.onCommand(CBN_SELCHANGE, 0, reinterpret_cast<LPARAM>(sel.m_oGroupCombo.m_hWnd));
  EXPECT_EQ(0, sel.m_nLod);
  EXPECT_EQ(0, sel.m_nGroup);
  EXPECT_EQ(std::make_pair(0, 0), reports.back());
  // Forgotten model: the lists empty, and a later fill does nothing.
  sel.clear();
  sel.fillGroupList(1, 1);
  EXPECT_EQ(0, SendMessageA(sel.m_oGroupCombo.m_hWnd, CB_GETCOUNT, 0, 0));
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

}  // namespace
