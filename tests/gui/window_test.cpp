// Window objects: creation hooks, the window map, text, state and geometry.
#include <algorithm>
#include <string>
#include <vector>
#include "gui/check_box.h"
#include "gui/control.h"
#include "gui/control_group.h"
#include "gui/edit_box.h"
#include "gui/frame_window.h"
#include "gui/main_process.h"
#include "gui/new_edit.h"
#include "gui/res_list.h"
#include "gui/static_text.h"
#include "gui/window.h"
#include <cstring>
#include <commctrl.h>
#include "tests/gui/gui_test_util.h"
#include "tests/support/test_util.h"
#include "tests/support/unicode_names.h"

using gtest_gui::gui_test;
using gtest_gui::pump;
using gtest_gui::pumpUntil;

namespace {

// Records the order in which its creation hooks run.
class hook_window : public window {
public:
  std::vector<std::string> calls;
  bool onCreateMenu() override {
    calls.push_back("menu");
    return true;
  }
  bool onInitHandlers() override {
    calls.push_back("handlers");
    return true;
  }
  bool onCreated() override {
    calls.push_back(m_hWnd ? "created" : "created-null");
    return true;
  }
  LRESULT processClose() override {
    onClose();
    destroy();
    return 1;
  }
};

bool createTop(window& w, const char* title = "top", int x = 10, int y = 10, int width = 300, int height = 200) {
  return w.create(&g_oNullWindow, "DEFAULT_WINDOW_CLASS", title, 0, WS_OVERLAPPEDWINDOW, 0, x, y, width, height);
}

using WindowTest = gui_test;

TEST_F(WindowTest, CreateRunsHooksInOrderAndEntersTheMap) {
  hook_window w;
  ASSERT_TRUE(createTop(w));
  EXPECT_EQ((std::vector<std::string>{"menu", "handlers", "created"}), w.calls);
  EXPECT_EQ(&w, window::findWindow(w.getHWND()));
  EXPECT_EQ(&w, window::sm_poMainWindow);
  EXPECT_STREQ("top", w.readText());
  EXPECT_TRUE(w.m_bCreated);
  // Registered as a child of the null window.
  auto& kids = g_oNullWindow.m_vecChildren;
  EXPECT_NE(kids.end(), std::find(kids.begin(), kids.end(), &w));

  hook_window child;
  ASSERT_TRUE(child.createChild(&w, nullptr, "child", 0, WS_VISIBLE, 0, 0, 0, 50, 50));
  // A child made in code gets no menu hook.
  EXPECT_EQ((std::vector<std::string>{"handlers", "created"}), child.calls);
  EXPECT_EQ(&child, window::findWindow(child.getHWND()));
  EXPECT_EQ(&w, window::sm_poMainWindow);
  // A child of another class is known to itself and its parent only: the
  // window map gets what the window procedure enters.
  hook_window edit;
  ASSERT_TRUE(edit.createChild(&w, "Edit", "e", 0, WS_VISIBLE, 0, 0, 60, 50, 20));
  EXPECT_EQ(nullptr, window::findWindow(edit.getHWND()));
  EXPECT_EQ(1u, edit.m_oChildByHwnd.count(edit.getHWND()));
  EXPECT_EQ(&edit, w.m_oChildByHwnd[edit.getHWND()]);
  EXPECT_EQ(1, std::count(w.m_vecChildren.begin(), w.m_vecChildren.end(), &edit));
  w.destroy();
}

// The null window stands for the desktop: its text is "NULL_WINDOW", and its
// caption "NULL_WINDOW" is given to the desktop window as any window's caption
// is (kept when the desktop takes it, cleared when it refuses).
TEST_F(WindowTest, NullWindowIsTheDesktopAndAppliesItsCaption) {
  EXPECT_EQ(GetDesktopWindow(), g_oNullWindow.getHWND());
  EXPECT_EQ("NULL_WINDOW", g_oNullWindow.m_strText);
  EXPECT_TRUE(g_oNullWindow.m_strCaption == "NULL_WINDOW" || g_oNullWindow.m_strCaption.empty())
      << g_oNullWindow.m_strCaption;
  EXPECT_EQ(5u, g_oNullWindow.m_nShowCmd);
}

TEST_F(WindowTest, OnlyTheFirstTopLevelWindowBecomesTheMainWindow) {
  hook_window a, b;
  ASSERT_TRUE(createTop(a, "a"));
  ASSERT_TRUE(createTop(b, "b"));
  EXPECT_EQ(&a, window::sm_poMainWindow);
  a.destroy();
  b.destroy();
}

TEST_F(WindowTest, FailedCreateLeavesNoMapEntryAndCallsNoHook) {
  hook_window w;
  const size_t before = window::sm_oWindowMap().size();
  EXPECT_FALSE(w.create(&g_oNullWindow, "NO_SUCH_CLASS_XYZ", "x", 0, 0, 0, 0, 0, 10, 10));
  EXPECT_TRUE(w.calls.empty());
  EXPECT_EQ(before, window::sm_oWindowMap().size());
  EXPECT_EQ(0u, window::sm_oWindowMap().count(nullptr));
  // The first window made under the null window is the main window even
  // when the system refused to make it.
  EXPECT_EQ(&w, window::sm_poMainWindow);
  hook_window c;
  EXPECT_FALSE(c.createChild(&w, "NO_SUCH_CLASS_XYZ", "x", 0, 0, 0, 0, 0, 10, 10));
  EXPECT_EQ(0u, window::sm_oWindowMap().count(nullptr));
}

TEST_F(WindowTest, DestroyedWindowsLeaveTheMaps) {
  hook_window w;
  ASSERT_TRUE(createTop(w));
  edit_box edit;
  ASSERT_TRUE(edit.createControl(&w, "e", 0, WS_VISIBLE, 0, 0, 50, 20));
  HWND hw = w.getHWND(), he = edit.getHWND();
  ASSERT_TRUE(window::findWindow(he));
  w.destroy();
  EXPECT_EQ(0u, window::sm_oWindowMap().count(hw));
  EXPECT_EQ(0u, window::sm_oWindowMap().count(he));
  EXPECT_EQ(nullptr, w.getHWND());
}

TEST_F(WindowTest, DeletedObjectsLeaveTheMaps) {
  HWND h;
  {
    hook_window w;
    ASSERT_TRUE(createTop(w));
    h = w.getHWND();
    ASSERT_TRUE(window::findWindow(h));
  }
  // The HWND lives on without an object: no stale pointer answers for it.
  EXPECT_EQ(nullptr, window::findWindow(h));
  SendMessageA(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("still alive"));
  DestroyWindow(h);
  EXPECT_EQ(0u, window::sm_oWindowMap().count(h));
}

// A program started maximized or minimized shows its controls as they are:
// the show command does not maximize or minimize child windows.
TEST_F(WindowTest, ChildWindowsIgnoreMaximizedAndMinimizedShowCommands) {
  hook_window w;
  ASSERT_TRUE(createTop(w, "top", 10, 10, 400, 300));
  for (int cmd : {SW_SHOWMAXIMIZED, SW_SHOWMINIMIZED}) {
    g_nCmdShow = cmd;
    edit_box e;
    const bool made = e.createControl(&w, "e", 0, 0, 5, 5, 60, 20);
    hook_window c;
    const bool madeChild = c.createChild(&w, nullptr, "c", 0, 0, 0, 70, 5, 60, 20);
    g_nCmdShow = SW_SHOWNOACTIVATE;
    ASSERT_TRUE(made && madeChild);
    for (window* x : {static_cast<window*>(&e), static_cast<window*>(&c)}) {
      EXPECT_FALSE(IsZoomed(x->getHWND())) << cmd;
      EXPECT_FALSE(IsIconic(x->getHWND())) << cmd;
      EXPECT_TRUE(IsWindowVisible(x->getHWND())) << cmd;
      RECT rc;
      GetWindowRect(x->getHWND(), &rc);
      EXPECT_EQ(60, rc.right - rc.left) << cmd;
      EXPECT_EQ(20, rc.bottom - rc.top) << cmd;
    }
  }
  w.destroy();
}

TEST_F(WindowTest, WindowFromExistingHandleIsNotCountedOrMapped) {
  const i32 count = window::sm_nWindowCount;
  HWND desk = GetDesktopWindow();
  {
    window w(desk);
    EXPECT_EQ(count, window::sm_nWindowCount);
    EXPECT_EQ(desk, w.getHWND());
    EXPECT_EQ(nullptr, window::findWindow(desk));
  }
  {
    window w;
    EXPECT_EQ(count + 1, window::sm_nWindowCount);
  }
  EXPECT_EQ(count, window::sm_nWindowCount);
}

TEST_F(WindowTest, DockedChildFillsTheParentClientArea) {
  hook_window w;
  ASSERT_TRUE(createTop(w));
  RECT rc;
  GetClientRect(w.getHWND(), &rc);
  hook_window c;
  ASSERT_TRUE(c.createChild(&w, nullptr, "dock", 0, WS_VISIBLE, 0, 0, 0, 0, 0, true));
  RECT cr;
  GetWindowRect(c.getHWND(), &cr);
  EXPECT_EQ(rc.right - rc.left, cr.right - cr.left);
  EXPECT_EQ(rc.bottom - rc.top, cr.bottom - cr.top);
  EXPECT_TRUE(c.m_bDocked);
  ASSERT_EQ(1u, w.m_vecDockedChildren.size());
  w.destroy();
}

TEST_F(WindowTest, SetTextShowsTheWindow) {
  hook_window w;
  ASSERT_TRUE(w.create(&g_oNullWindow, "DEFAULT_WINDOW_CLASS", "t", 0, WS_OVERLAPPEDWINDOW, 0, 0, 0, 100, 100));
  ShowWindow(w.getHWND(), SW_HIDE);
  w.m_nShowCmd = 0;
  w.setText("shown");
  EXPECT_EQ(5u, w.m_nShowCmd);
  EXPECT_TRUE(IsWindowVisible(w.getHWND()));
  EXPECT_STREQ("shown", w.readText());
  EXPECT_EQ("shown", w.m_strCaption);
  w.setText(42);
  EXPECT_STREQ("42", w.readText());
  w.setValue(1.5);
  EXPECT_STREQ("1.500000", w.readText());
  w.destroy();
}

TEST_F(WindowTest, GetTextIntParsesDecimalAndRejectsTheRest) {
  hook_window w;
  ASSERT_TRUE(createTop(w));
  struct {
    const char* text;
    bool ok;
    int value;
  } cases[] = {{"12", true, 12}, {"-7", true, -7}, {"", false, 0}, {"abc", false, 0}, {"99999999999", false, 0}};
  for (auto& c : cases) {
    SetWindowTextA(w.getHWND(), c.text);
    int v = 123;
    EXPECT_EQ(c.ok, w.getTextInt(v)) << c.text;
    EXPECT_EQ(c.value, v) << c.text;
  }
  w.destroy();
}

TEST_F(WindowTest, DisablingAndRestoringChildrenKeepsTheirStates) {
  hook_window w;
  ASSERT_TRUE(createTop(w));
  edit_box a, b;
  ASSERT_TRUE(a.createControl(&w, "a", 0, WS_VISIBLE, 0, 0, 50, 20));
  ASSERT_TRUE(b.createControl(&w, "b", 0, WS_VISIBLE, 0, 30, 50, 20));
  EnableWindow(b.getHWND(), FALSE);
  // The answer is the last child's EnableWindow: b was disabled already.
  EXPECT_TRUE(w.setChildrenEnabled(false));
  EXPECT_FALSE(IsWindowEnabled(a.getHWND()));
  EXPECT_FALSE(IsWindowEnabled(b.getHWND()));
  w.restoreChildren();
  EXPECT_TRUE(IsWindowEnabled(a.getHWND()));
  EXPECT_FALSE(IsWindowEnabled(b.getHWND()));

  w.setLocked(1, true);
  EXPECT_TRUE(w.m_bLocked);
  EXPECT_FALSE(IsWindowEnabled(a.getHWND()));
  w.restoreChildren();
  EXPECT_TRUE(IsWindowEnabled(a.getHWND()));
  EXPECT_FALSE(IsWindowEnabled(b.getHWND()));

  // Disabling a window with its children disables them, enabling enables.
  w.setEnabled(false, true);
  EXPECT_FALSE(IsWindowEnabled(a.getHWND()));
  w.setEnabled(true, true);
  EXPECT_TRUE(IsWindowEnabled(a.getHWND()));
  EXPECT_TRUE(IsWindowEnabled(b.getHWND()));
  w.destroy();
}

TEST_F(WindowTest, PropertiesReadAndWriteTheWindow) {
  hook_window w;
  ASSERT_TRUE(createTop(w, "prop", 20, 30, 300, 200));
  EXPECT_EQ(300, w.m_oProperties.m_oWidth.get());
  w.m_oProperties.m_oWidth.set(250);
  EXPECT_EQ(250, w.m_oProperties.m_oWidth.get());
  w.m_oProperties.m_oText.set("via property");
  EXPECT_EQ("via property", w.m_oProperties.m_oText.get());
  EXPECT_TRUE(w.m_oProperties.m_oEnabled.get());
  w.m_oProperties.m_oEnabled.set(false);
  EXPECT_FALSE(IsWindowEnabled(w.getHWND()));
  w.destroy();
}

// Texts are UTF-8 in the program and whole in the windows: a title, an edit
// box and a label in any script.
TEST_F(WindowTest, TextsInAnyScriptAreShownAndReadBackWhole) {
  hook_window top;
  ASSERT_TRUE(createTop(top, vtest::kUnicodeNames[1].m_pszUtf8));
  EXPECT_TRUE(IsWindowUnicode(top.getHWND()));
  EXPECT_STREQ(vtest::kUnicodeNames[1].m_pszUtf8, top.readText());
  control edit, label;
  ASSERT_TRUE(edit.create(&top, "Edit", "", 0, WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 0, 5, 5, 200, 20, false));
  ASSERT_TRUE(label.create(&top, "Static", "", 0, WS_CHILD | WS_VISIBLE, 0, 5, 30, 200, 20, false));
  for (window* w : {static_cast<window*>(&top), static_cast<window*>(&edit), static_cast<window*>(&label)})
    for (const auto& n : vtest::kUnicodeNames) {
      w->setText(std::string(n.m_pszUtf8));
      wchar_t buf[128] = {};
      GetWindowTextW(w->getHWND(), buf, 128);
      EXPECT_EQ(std::wstring(n.m_pszWide), buf);
      EXPECT_STREQ(n.m_pszUtf8, w->readText());
      EXPECT_EQ(n.m_pszUtf8, w->getTextString());
    }
  // Typed by the user: what the edit box holds comes back in UTF-8.
  SetWindowTextW(edit.getHWND(), vtest::kUnicodeNames[3].m_pszWide);
  EXPECT_STREQ(vtest::kUnicodeNames[3].m_pszUtf8, edit.readText());
  top.syncText(" *");
  EXPECT_EQ(std::string(vtest::kUnicodeNames[3].m_pszUtf8) + " *", top.getTextString());

  // A model's text in the code page is shown in it, and comes back byte for
  // byte until the user changes it.
  const std::string legacy = "textures/caf\xE9.dds";
  edit.setText(legacy);
  wchar_t shown[64] = {};
  GetWindowTextW(edit.getHWND(), shown, 64);
  EXPECT_EQ(vtest::widen(legacy), shown);
  EXPECT_EQ(legacy, edit.readText());
  EXPECT_EQ(legacy, edit.readText());
  SetWindowTextW(edit.getHWND(), L"textures/caf\u00E9s.dds");
  EXPECT_STREQ("textures/caf\xC3\xA9s.dds", edit.readText());
  top.destroy();
}

// The windows are Unicode windows, and the controls under them send the
// UTF-16 forms of their notifications: the text a notification carries
// arrives whole, whatever the code page.
TEST_F(WindowTest, ControlsSendUtf16Notifications) {
  struct control_host : public hook_window {
    std::vector<UINT> codes;
    std::wstring endEditText;
    LRESULT onMessage(UINT message, WPARAM, LPARAM lParam) override {
      if (message != WM_NOTIFY) return 0;
      const NMHDR* nm = reinterpret_cast<NMHDR*>(lParam);
      codes.push_back(nm->code);
      if (nm->code == static_cast<UINT>(CBEN_ENDEDITW))
        endEditText = reinterpret_cast<const NMCBEENDEDITW*>(nm)->szText;
      return 0;
    }
    bool got(UINT code) const { return std::find(codes.begin(), codes.end(), code) != codes.end(); }
  } top;
  ASSERT_TRUE(createTop(top));
  EXPECT_EQ(NFR_UNICODE, SendMessageW(top.getHWND(), WM_NOTIFYFORMAT, reinterpret_cast<WPARAM>(top.getHWND()), NF_QUERY));
  control tree;
  ASSERT_TRUE(tree.create(&top, WC_TREEVIEWA, "", 0, WS_CHILD | WS_VISIBLE, 0, 0, 0, 200, 150, false));
  TVINSERTSTRUCTW ins{};
  ins.hParent = TVI_ROOT;
  ins.item.mask = TVIF_TEXT;
  wchar_t text[] = L"item";
  ins.item.pszText = text;
  HTREEITEM item =
      reinterpret_cast<HTREEITEM>(SendMessageW(tree.getHWND(), TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&ins)));
  ASSERT_NE(nullptr, item);
  SendMessageW(tree.getHWND(), TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
  EXPECT_TRUE(top.got(TVN_SELCHANGEDW));
  EXPECT_FALSE(top.got(TVN_SELCHANGEDA));

  // Enter in the edit field of an extended combo box: the end of the edit
  // carries the field's text, here in three scripts.
  control combo;
  ASSERT_TRUE(combo.create(&top, "ComboBoxEx32", "", 0, WS_CHILD | WS_VISIBLE | CBS_DROPDOWN, 0, 0, 160, 200, 100,
                           false));
  HWND hEdit = reinterpret_cast<HWND>(SendMessageW(combo.getHWND(), CBEM_GETEDITCONTROL, 0, 0));
  ASSERT_NE(nullptr, hEdit);
  SetWindowTextW(hEdit, vtest::kUnicodeNames[1].m_pszWide);
  SendMessageW(hEdit, WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_TRUE(top.got(CBEN_ENDEDITW));
  EXPECT_FALSE(top.got(CBEN_ENDEDITA));
  EXPECT_EQ(vtest::kUnicodeNames[1].m_pszWide, top.endEditText);
  top.destroy();
}

TEST_F(WindowTest, StaticTextKeepsNoCaptionAndFrameCreatesTopLevel) {
  static_text t;
  t.setText(std::string("anything"));
  EXPECT_TRUE(t.m_strCaption.empty());
  frame_window f;
  ASSERT_TRUE(f.createFrame("Test window", 0, 0xCF0001, CW_USEDEFAULT, CW_USEDEFAULT, 200, 100));
  EXPECT_EQ(&f, window::sm_poMainWindow);
  char cls[64] = {};
  GetClassNameA(f.getHWND(), cls, sizeof(cls));
  EXPECT_STREQ("DEFAULT_WINDOW_CLASS", cls);
  f.destroy();
}

TEST_F(WindowTest, ResourceBitmapIsLoadedOnce) {
  HBITMAP a = res_list::getBitmap(235);
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(a, res_list::getBitmap(235));
  EXPECT_EQ(nullptr, res_list::getBitmap(4242));
  EXPECT_EQ(0u, res_list::sm_oBitmaps().count(4242));
}

TEST_F(WindowTest, AppCreatesItsTestFrame) {
  app a;
  EXPECT_EQ(&a, main_process::sm_poProcess);
  EXPECT_EQ(0, a.initInstance());
  ASSERT_NE(nullptr, a.m_oFrame.getHWND());
  EXPECT_STREQ("Test window", a.m_oFrame.readText());
  EXPECT_EQ(&a.m_oFrame, window::sm_poMainWindow);
  a.m_oFrame.destroy();
}

TEST_F(WindowTest, PanelCommandsReachTheMainWindow) {
  struct main_probe : public window {
    int commands = 0;
    LRESULT onCommand(unsigned, unsigned, LPARAM) override {
      ++commands;
      return 0;
    }
    LRESULT processClose() override {
      destroy();
      return 1;
    }
  } mainWindow;
  ASSERT_TRUE(createTop(mainWindow, "main"));
  control_group panel;
  ASSERT_TRUE(panel.createControl(&mainWindow, "ignored", "Panel", 0, WS_VISIBLE, 0, 0, 200, 100));
  char cls[64] = {};
  GetClassNameA(panel.getHWND(), cls, sizeof(cls));
  EXPECT_STREQ("DEFAULT_WINDOW_CLASS", cls);
  SendMessageA(panel.getHWND(), WM_COMMAND, MAKEWPARAM(5, 0), 0);
  // Once directly, then through the main window's own procedure.
  EXPECT_GE(mainWindow.commands, 2);
  mainWindow.destroy();
}

TEST_F(WindowTest, NewEditWindowPaintsAndStopsItsBlinkThread) {
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof(wc);
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = newEditWindowProc;
  wc.cbWndExtra = 8;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(15);
  wc.lpszClassName = "NEW_EDIT";
  RegisterClassExA(&wc);
  HWND h = CreateWindowExA(0, "NEW_EDIT", "edit", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(nullptr, h);
  auto* info = reinterpret_cast<NewEditBoxInfo*>(GetWindowLongPtrA(h, 0));
  ASSERT_NE(nullptr, info);
  EXPECT_EQ(0, strncmp(info->m_pText, "C:\\Window\\Sys..Testing Fonts\n", 29));
  InvalidateRect(h, nullptr, TRUE);
  UpdateWindow(h);
  EXPECT_TRUE(info->m_oCaret.m_bPainted);
  // The text is UTF-8, painted a character at a time: a character of two,
  // three or four bytes (one or two UTF-16 units) takes one place, so the
  // caret at character 5 stands after the "a" of the second line.
  const char kText[] = "\xC3\x84\xE6\xB5\x8B\xF0\x9F\x98\x80\nab";
  memcpy(info->m_pText, kText, sizeof(kText));
  info->m_nCaretIndex = 5;
  InvalidateRect(h, nullptr, TRUE);
  UpdateWindow(h);
  SIZE a{}, line{};
  HDC dc = GetDC(h);
  HGDIOBJ old = SelectObject(dc, info->m_oCaret.m_hFont);
  GetTextExtentPoint32W(dc, L"a", 1, &a);
  GetTextExtentPoint32W(dc, L"A", 1, &line);
  SelectObject(dc, old);
  ReleaseDC(h, dc);
  EXPECT_EQ(line.cy, info->m_oCaret.m_oPos.y);
  EXPECT_EQ(a.cx + 1, info->m_oCaret.m_oPos.x);
  pump(450);
  // Destroying the window stops the thread and frees the state.
  EXPECT_TRUE(DestroyWindow(h));
}

}  // namespace
