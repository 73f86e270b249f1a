// Controls made in code: edit boxes, buttons, combo boxes, tree views and
// check boxes, read back through their own operations.
#include <cstring>
#include <string>
#include <vector>
#include "gui/button.h"
#include "gui/check_box.h"
#include "gui/check_box_group.h"
#include "gui/combo_box.h"
#include "gui/control.h"
#include "gui/edit_box.h"
#include "gui/tree_view.h"
#include "tests/gui/gui_test_util.h"
#include "tests/support/unicode_names.h"

using gtest_gui::gui_test;
using gtest_gui::comboItemText;
using gtest_gui::treeItemText;

namespace {

// Parent window of every control in these tests. A close request destroys it at once.
class host_window : public window {
public:
  LRESULT processClose() override {
    destroy();
    return 1;
  }
  // The WM_COMMAND messages its controls sent it: (wParam, lParam).
  LRESULT onMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
    // Every message is answered 0, and only WM_COMMAND messages are kept, in arrival order.
    if (message == WM_COMMAND) m_vecCommands.emplace_back(wParam, lParam);
    return 0;
  }
  std::vector<std::pair<WPARAM, LPARAM>> m_vecCommands;
};

class ControlsTest : public gui_test {
protected:
  // Each test gets a fresh 500 x 400 host under g_oNullWindow, and a failed creation stops the
  // test.
  void SetUp() override {
    gui_test::SetUp();
    ASSERT_TRUE(host.create(&g_oNullWindow, "DEFAULT_WINDOW_CLASS", "host", 0, WS_OVERLAPPEDWINDOW, 0, 0, 0, 500, 400));
  }
  void TearDown() override {
    // The host may already be gone through processClose, so it is destroyed only while it still
    // has a handle.
    if (host.getHWND()) host.destroy();
    gui_test::TearDown();
  }
  host_window host;
};

TEST_F(ControlsTest, EditBoxAppendsLinesAndKeepsTheOldText) {
  edit_box e;
  ASSERT_TRUE(e.createControl(&host, "x", 0, WS_VISIBLE | ES_MULTILINE, 0, 0, 200, 100));
  EXPECT_TRUE(e.appendLine("a"));
  EXPECT_TRUE(e.appendLine("b"));
  // appendLine ends each line with CR LF. The creation text "x" is not in the box's text, though
  // m_strSavedText still holds it.
  EXPECT_EQ("a\r\nb\r\n", std::string(e.readText()));
  EXPECT_EQ("x", e.m_strSavedText);

  EXPECT_FALSE(e.isReadOnly());
  e.setReadOnly(true);
  EXPECT_TRUE(e.isReadOnly());
  e.setModified(true);
  EXPECT_TRUE(e.isModified());
  // setModified(false) reports its success with true.
  EXPECT_TRUE(e.setModified(false));
  EXPECT_FALSE(e.isModified());
}

TEST_F(ControlsTest, CustomColoursRouteThroughTheParent) {
  edit_box e;
  ASSERT_TRUE(e.createControl(&host, "red", 0, WS_VISIBLE, 0, 0, 100, 20));
  HDC dc = GetDC(e.getHWND());
  // Without custom colours the parent does the default.
  EXPECT_NE(0, SendMessageA(host.getHWND(), WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(e.getHWND())));
  HBRUSH brush = e.setColors(0x0000FF);
  e.setTextColor(0x0000FF);
  LRESULT r = SendMessageA(host.getHWND(), WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(e.getHWND()));
  // Once colours are set, the parent answers with the very brush setColors returned and leaves the
  // text colour 0x0000FF in the context.
  EXPECT_EQ(reinterpret_cast<LRESULT>(brush), r);
  EXPECT_EQ(0x0000FFu, GetTextColor(dc));
  e.setDefaultColors(true);
  // After setDefaultColors(true), the parent answers 0 for the same message.
  EXPECT_EQ(0, SendMessageA(host.getHWND(), WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(e.getHWND())));
  ReleaseDC(e.getHWND(), dc);
  e.clearColors();
  // clearColors drops the brush handle as well.
  EXPECT_EQ(nullptr, e.m_hBackBrush);
}

TEST_F(ControlsTest, ButtonSizesItselfToItsText) {
  // The text and one more character, measured in the parent's device context
  // with the button's font object's font: none yet, so the context's own.
  auto measured = [&](HFONT font) {
    // The 10 passed to GetTextExtentPoint32A counts the nine characters of "Some text" and its
    // terminating null. A font selected for the measurement is swapped back out before the context
    // is released.
    HDC dc = GetDC(host.getHWND());
    HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
    SIZE sz{};
    GetTextExtentPoint32A(dc, "Some text", 10, &sz);
    if (old) SelectObject(dc, old);
    ReleaseDC(host.getHWND(), dc);
    return sz;
  };
  auto size = [](const button& b) {
    RECT rc;
    GetWindowRect(b.m_hWnd, &rc);
    return SIZE{rc.right - rc.left, rc.bottom - rc.top};
  };
  button b;
  // CW_USEDEFAULT for width and height makes the button size itself to the text extent plus 20 in
  // each direction.
  ASSERT_TRUE(b.createControl(&host, "Some text", 0, WS_VISIBLE, 0, 10, 10, CW_USEDEFAULT, CW_USEDEFAULT));
  SIZE sz = measured(nullptr);
  EXPECT_EQ(sz.cx + 20, size(b).cx);
  EXPECT_EQ(sz.cy + 20, size(b).cy);
  EXPECT_STREQ("Some text", b.getTextBuffer());
  // The button shows the stock font all the same.
  EXPECT_EQ(GetStockObject(DEFAULT_GUI_FONT), reinterpret_cast<HGDIOBJ>(SendMessageA(b.m_hWnd, WM_GETFONT, 0, 0)));

  // A font object with a font of its own measures with it, and the button
  // shows it.
  button big;
  // The font is created before the control, so createControl finds it, measures with it and shows
  // it.
  HFONT hBig = big.m_oFont.create(30, 0, 0, 700, DEFAULT_QUALITY);
  ASSERT_NE(hBig, nullptr);
  ASSERT_TRUE(big.createControl(&host, "Some text", 0, WS_VISIBLE, 0, 10, 60, CW_USEDEFAULT, CW_USEDEFAULT));
  sz = measured(hBig);
  EXPECT_EQ(sz.cx + 20, size(big).cx);
  EXPECT_EQ(sz.cy + 20, size(big).cy);
  EXPECT_EQ(hBig, reinterpret_cast<HFONT>(SendMessageA(big.m_hWnd, WM_GETFONT, 0, 0)));

  button orphan;
  orphan.click();  // no parent: nothing is sent, nothing breaks
}

TEST_F(ControlsTest, OwnerDrawingLeavesTheDeviceContextAsItWas) {
  button b;
  ASSERT_TRUE(b.createControl(&host, "Draw", 0, WS_VISIBLE | BS_OWNERDRAW, 0, 10, 10, 80, 30));
  HDC dc = GetDC(b.getHWND());
  HGDIOBJ brushBefore = GetCurrentObject(dc, OBJ_BRUSH);
  HGDIOBJ fontBefore = GetCurrentObject(dc, OBJ_FONT);
  // Each of the three draw actions, with the hot state set, must answer 0 and leave the context's
  // current brush and font as they were.
  for (UINT action : {ODA_DRAWENTIRE, ODA_SELECT, ODA_FOCUS}) {
    DRAWITEMSTRUCT di{};
    di.CtlType = ODT_BUTTON;
    di.itemAction = action;
    di.itemState = ODS_HOTLIGHT;
    di.hwndItem = b.getHWND();
    di.hDC = dc;
    di.rcItem = RECT{0, 0, 80, 30};
    EXPECT_EQ(0, SendMessageA(host.getHWND(), WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&di)));
    EXPECT_EQ(brushBefore, GetCurrentObject(dc, OBJ_BRUSH));
    EXPECT_EQ(fontBefore, GetCurrentObject(dc, OBJ_FONT));
  }
  ReleaseDC(b.getHWND(), dc);
}

// The text is drawn in the button's font; a button without one (a dialog's
// button is never given one) writes in the font the context holds.
TEST_F(ControlsTest, OwnerDrawingWritesInTheButtonsFontOrTheContexts) {
  button b;
  // There is no WS_VISIBLE here; the inkRows lambda below calls onDrawItem directly on a memory
  // context instead of through a paint.
  ASSERT_TRUE(b.createControl(&host, "WWW", 0, BS_OWNERDRAW, 0, 10, 10, 200, 100));
  font big;
  HFONT hBig = big.create(40, 0, 0, 700, DEFAULT_QUALITY);
  ASSERT_NE(hBig, nullptr);
  // Rows of a 200 x 100 picture that hold the text's ink (the focus colour
  // 0x64FB00 on the 0xA0A0FF brush, inside a black outline), the context
  // holding the 40-point font.
  auto inkRows = [&](HFONT own) {
    // Set directly before each drawing, so the same button draws once without a font and once with
    // the stock one.
    b.m_hFont = own;
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = 200;
    // A negative height makes the bitmap top-down, so row y of the bits is row y from the top.
    bi.bmiHeader.biHeight = -100;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ oldBitmap = SelectObject(dc, bmp);
    // The 40-point font is in the context whatever the button holds, so only a button without a
    // font of its own should write in it.
    HGDIOBJ oldFont = SelectObject(dc, hBig);
    DRAWITEMSTRUCT di{};
    di.CtlType = ODT_BUTTON;
    di.itemAction = ODA_FOCUS;
    di.hwndItem = b.getHWND();
    di.hDC = dc;
    di.rcItem = RECT{0, 0, 200, 100};
    b.onDrawItem(&di);
    // GDI drawing may be batched; flushing makes the bits final before they are read.
    GdiFlush();
    int rows = 0;
    const auto* px = static_cast<const unsigned char*>(bits);  // B, G, R, A
    for (int y = 0; y < 100; ++y) {
      bool ink = false;
      for (int x = 0; x < 200 && !ink; ++x) {
        const unsigned char* p = px + 4 * (y * 200 + x);
        // Bytes run B, G, R. The focus colour 0x64FB00 has green 0xFB and red 0x00, the brush
        // 0xA0A0FF has red 0xFF, and the black outline has green 0. So only ink passes the test of
        // green above 0x80 with red below it.
        ink = p[1] > 0x80 && p[2] < 0x80;
      }
      rows += ink ? 1 : 0;
    }
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBitmap);
    DeleteObject(bmp);
    DeleteDC(dc);
    return rows;
  };
  // The 40-point text covers more than 20 of the 100 rows, and the stock font's text covers fewer.
  EXPECT_GT(inkRows(nullptr), 20);
  EXPECT_LT(inkRows(static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT))), 20);
}

TEST_F(ControlsTest, FontCreateUsesThePointSize) {
  font f;
  HFONT a = f.create(10, 0, 0, 500, DEFAULT_QUALITY);
  ASSERT_NE(nullptr, a);
  HDC dc = GetDC(nullptr);
  // The height is the point size in pixels, negated: at 96 pixels per inch, 10 points give
  // -MulDiv(10, 96, 72) = -13.
  const int expected = -MulDiv(10, GetDeviceCaps(dc, LOGPIXELSY), 72);
  ReleaseDC(nullptr, dc);
  EXPECT_EQ(expected, f.m_oLogFont.lfHeight);
  EXPECT_STREQ("Tahoma", f.m_oLogFont.lfFaceName);
  HFONT b = f.create(12, 0, 0, 700, DEFAULT_QUALITY);
  EXPECT_NE(nullptr, b);
  // The first font was deleted when the second replaced it.
  if (a != b) {
    // A deleted handle has object type 0. The check is skipped when the system gave back the same
    // handle value.
    EXPECT_EQ(0u, GetObjectType(a));
  }
  // The screen DC that create measures with goes back to the system's cache:
  // asking for one afterwards gets the same DC again.
  HWND desk = GetDesktopWindow();
  HDC before = GetDC(desk);
  ReleaseDC(desk, before);
  // Four creations run between the two readings of the desktop's DC.
  for (int size = 8; size < 12; ++size) f.create(size, 0, 0, 400, DEFAULT_QUALITY);
  HDC after = GetDC(desk);
  ReleaseDC(desk, after);
  EXPECT_EQ(before, after);
}

TEST_F(ControlsTest, LabelLeftOfTheControlEndsAtItsEdge) {
  edit_box e;
  ASSERT_TRUE(e.createControl(&host, "", 0, WS_VISIBLE, 200, 50, 100, 24));
  ASSERT_TRUE(e.createLabel("Name:", 1, 0, 0, 0));
  RECT er, lr;
  GetWindowRect(e.getHWND(), &er);
  GetWindowRect(e.m_poLabel->getHWND(), &lr);
  // Position 1 puts the label to the left: its right edge meets the control's left edge, and both
  // bottoms line up.
  EXPECT_EQ(er.left, lr.right);
  EXPECT_EQ(er.bottom, lr.bottom);
  // A new label above the control replaces the first one on screen too.
  HWND first = e.m_poLabel->getHWND();
  ASSERT_TRUE(e.createLabel("Above", 2, 0, 0, 40));
  // The first label's window is gone after the second createLabel.
  EXPECT_FALSE(IsWindow(first));
  GetWindowRect(e.m_poLabel->getHWND(), &lr);
  EXPECT_EQ(er.left, lr.left);
  // Position 2 puts the label above, with the left edges aligned and the label's bottom against
  // the control's top, 40 pixels wide as asked.
  EXPECT_EQ(er.top, lr.bottom);
  EXPECT_EQ(40, lr.right - lr.left);
  // Position 3 is refused.
  EXPECT_FALSE(e.createLabel("x", 3, 0, 0, 0));
}

TEST_F(ControlsTest, ComboBoxPlacesItselfAndFindsByData) {
  combo_box c;
  ASSERT_TRUE(c.create(&host, "combo", 10, 200, 150));
  c.updateRect();
  EXPECT_EQ(70, c.m_nY);
  c.selectByData(5);  // empty: clears
  // An empty box reads back as -1 after clearing, and data that no item holds clears the selection
  // too.
  EXPECT_EQ(-1, c.getSelectedData());
  c.addItem("one", 11, -1);
  c.addItem("two", 22, -1);
  c.selectByData(22);
  EXPECT_EQ(22, c.getSelectedData());
  c.selectByData(99);
  EXPECT_EQ(-1, c.getSelectedData());
}

TEST_F(ControlsTest, ComboBoxExListsNewestFirstAndOwnsItsValues) {
  combo_box_ex<std::string> s;
  ASSERT_TRUE(s.createControl(&host, "", 0, WS_VISIBLE | CBS_DROPDOWNLIST, 0, 10, 10, 150, 200));
  // An empty box reads as an empty string.
  EXPECT_EQ("", s.getSelectedItem());
  // An empty box selects nothing and tells its parent nothing.
  host.m_vecCommands.clear();
  EXPECT_FALSE(s.selectFirst());
  EXPECT_TRUE(host.m_vecCommands.empty());
  s.addItem("first", "first");
  s.addItem("second", "second");
  s.addItem("third", "third");
  // Items are added at the top, so after three adds "second" sits at index 1 and "third" at index
  // 0.
  EXPECT_TRUE(s.selectItem("second"));
  EXPECT_EQ(1, SendMessageA(s.getHWND(), CB_GETCURSEL, 0, 0));
  EXPECT_EQ("second", s.getSelectedItem());
  // A text that no item has clears the selection.
  EXPECT_FALSE(s.selectItem("absent"));
  EXPECT_EQ("", s.getSelectedItem());
  EXPECT_TRUE(s.selectFirst());
  EXPECT_EQ("third", s.getSelectedItem());
  // The parent hears of it as a selection change of id 0 from the box.
  ASSERT_FALSE(host.m_vecCommands.empty());
  // The WPARAM carries id 0 in its low word and CBN_SELCHANGE in its high word, and the LPARAM is
  // the box's window.
  EXPECT_EQ(static_cast<WPARAM>(MAKEWPARAM(0, CBN_SELCHANGE)), host.m_vecCommands.back().first);
  EXPECT_EQ(reinterpret_cast<LPARAM>(s.getHWND()), host.m_vecCommands.back().second);

  combo_box_ex<unsigned> u;
  ASSERT_TRUE(u.createControl(&host, "", 0, WS_VISIBLE | CBS_DROPDOWNLIST, 0, 200, 10, 150, 200));
  // An empty box finds nothing, giving -1, and reads as a value-initialised unsigned, 0.
  EXPECT_EQ(-1, u.findItem(3));
  EXPECT_EQ(0u, u.getSelectedItem());
  // A text longer than the item buffer is cut, not fatal.
  std::string longText(5000, 'x');
  EXPECT_TRUE(u.addItem(longText.c_str(), 3));
  EXPECT_EQ(0, u.findItem(3));
  char buf[4096] = {};
  COMBOBOXEXITEMA it{};
  it.mask = CBEIF_TEXT;
  it.iItem = 0;
  it.pszText = buf;
  it.cchTextMax = sizeof(buf);
  SendMessageA(u.getHWND(), CBEM_GETITEMA, 0, reinterpret_cast<LPARAM>(&it));
  // The 5000 characters come back as 2047, though the reading buffer holds 4096.
  EXPECT_EQ(2047u, strlen(buf));
}

TEST_F(ControlsTest, ItemTextsOutsideAsciiAreShownAsTheirOwnLetters) {
  combo_box c;
  ASSERT_TRUE(c.create(&host, "combo", 10, 0, 150));
  combo_box_ex<std::string> ex;
  ASSERT_TRUE(ex.createControl(&host, "", 0, WS_VISIBLE | CBS_DROPDOWNLIST, 0, 170, 10, 150, 200));
  tree_view<unsigned> t;
  ASSERT_TRUE(t.createControl(&host, "", 0, WS_VISIBLE, 0, 250, 200, 100));
  for (const auto& n : vtest::kUnicodeNames) {
    SCOPED_TRACE(n.m_pszUtf8);
    c.addItem(n.m_pszUtf8, 1, -1);
    // The plain combo box appends, so its newest item is the last one, at count - 1, while the ex
    // box inserts at index 0.
    EXPECT_EQ(comboItemText(c.getHWND(), static_cast<int>(SendMessageW(c.getHWND(), CB_GETCOUNT, 0, 0)) - 1), n.m_pszWide);
    ex.addItem(n.m_pszUtf8, n.m_pszUtf8);
    EXPECT_EQ(comboItemText(ex.getHWND(), 0), n.m_pszWide);
    ASSERT_TRUE(ex.selectFirst());
    EXPECT_EQ(ex.getSelectedItem(), n.m_pszUtf8);
    // m_szText holds the selected text in UTF-8 as well.
    EXPECT_STREQ(ex.m_szText, n.m_pszUtf8);
    tree_view_item<unsigned>* item = t.root().insertItem(n.m_pszUtf8, 1);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(treeItemText(t.getHWND(), item->handle()), n.m_pszWide);
  }
  // A text longer than the item buffer keeps the whole letters that fit.
  std::string longText;
  // 2500 two-byte letters make 5000 bytes. The cut keeps 1023 whole letters and never half of one.
  for (int i = 0; i < 2500; ++i) longText += "\xC3\xA9";
  ex.addItem(longText.c_str(), "long");
  EXPECT_EQ(comboItemText(ex.getHWND(), 0), std::wstring(1023, L'\u00E9'));
  EXPECT_TRUE(t.destroy());
}

TEST_F(ControlsTest, TreeViewKeepsSiblingsInTextOrder) {
  tree_view<unsigned> t;
  ASSERT_TRUE(t.createControl(&host, "", 0, WS_VISIBLE | TVS_HASLINES | TVS_EDITLABELS, 0, 0, 200, 200));
  tree_view_item<unsigned>* b = t.root().insertItem("B", 2);
  // B was inserted first, yet A comes first among the roots, because siblings are ordered by text.
  tree_view_item<unsigned>* a = t.root().insertItem("A", 1);
  ASSERT_TRUE(a && b);
  HTREEITEM first = reinterpret_cast<HTREEITEM>(SendMessageA(t.getHWND(), TVM_GETNEXTITEM, TVGN_ROOT, 0));
  EXPECT_EQ(a->handle(), first);
  TVITEMA item{};
  item.mask = TVIF_PARAM;
  item.hItem = first;
  SendMessageA(t.getHWND(), TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
  // The item's lParam is the data given with it, 1 for A.
  EXPECT_EQ(1, item.lParam);
  tree_view_item<unsigned>* child = a->insertItem("child", 9);
  // m_oLastChild maps a parent's handle to the child last inserted under it.
  EXPECT_EQ(child, t.m_oLastChild[a->handle()]);

  tree_view<std::string> named;
  ASSERT_TRUE(named.createControl(&host, "", 0, WS_VISIBLE, 200, 0, 200, 200));
  tree_view_item<std::string>* n = named.root().insertItem("n", "payload");
  // In a string tree, the lParam points to a std::string that holds the data.
  EXPECT_EQ("payload", *reinterpret_cast<std::string*>(n->m_oInsert.itemex.lParam));
  // A notification other than a click does nothing.
  NMHDR nm{t.getHWND(), 0, static_cast<UINT>(NM_DBLCLK)};
  // NM_DBLCLK is answered 0.
  EXPECT_EQ(0, t.onNotify(0, &nm));
  EXPECT_TRUE(t.destroy());
}

TEST_F(ControlsTest, CheckBoxSwitchesLinkedControls) {
  check_box c;
  ASSERT_TRUE(c.createControl(&host, "check", 0, WS_VISIBLE | BS_CHECKBOX, 0, 0, 0, 100, 20));
  edit_box e, r;
  ASSERT_TRUE(e.createControl(&host, "", 0, WS_VISIBLE, 0, 30, 100, 20));
  ASSERT_TRUE(r.createControl(&host, "", 0, WS_VISIBLE, 0, 60, 100, 20));
  c.addLinkedControl(&e);
  // Linking to an unchecked box disables the linked control at once.
  EXPECT_FALSE(IsWindowEnabled(e.getHWND()));
  c.m_vecReadOnlyLinked.push_back(&r);
  // A click on a plain check box toggles it through the toolkit.
  SendMessageA(host.getHWND(), WM_COMMAND, MAKEWPARAM(0, BN_CLICKED), reinterpret_cast<LPARAM>(c.getHWND()));
  EXPECT_EQ(BST_CHECKED, SendMessageA(c.getHWND(), BM_GETCHECK, 0, 0));
  EXPECT_TRUE(IsWindowEnabled(e.getHWND()));
  EXPECT_FALSE(r.isReadOnly());
  // Another notification code changes nothing.
  EXPECT_EQ(1, c.onControlEvent(BN_DOUBLECLICKED));
  EXPECT_EQ(BST_CHECKED, SendMessageA(c.getHWND(), BM_GETCHECK, 0, 0));
  // Setting the active property to false disables the linked control again, without any click.
  c.m_oActiveProperty.set(false);
  EXPECT_FALSE(IsWindowEnabled(e.getHWND()));
}

TEST_F(ControlsTest, CheckBoxGroupShowsAndSetsItsMembers) {
  check_box_group g;
  ASSERT_TRUE(g.createControl(&host, "all", 0, WS_VISIBLE | BS_3STATE, 0, 0, 0, 100, 20));
  g.onMemberChanged(nullptr);
  // With no members, the group shows checked.
  EXPECT_EQ(BST_CHECKED, SendMessageA(g.getHWND(), BM_GETCHECK, 0, 0));  // no members

  check_box m[3];
  edit_box linked[3];
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(m[i].createControl(&host, "m", 0, WS_VISIBLE | BS_CHECKBOX, 0, 0, 30 + 25 * i, 100, 20));
    ASSERT_TRUE(linked[i].createControl(&host, "", 0, WS_VISIBLE | ES_READONLY, 150, 30 + 25 * i, 100, 20));
    m[i].m_vecReadOnlyLinked.push_back(&linked[i]);
    m[i].m_poGroup = &g;
    g.m_vecMembers.push_back(&m[i]);
  }
  SendMessageA(m[1].getHWND(), BM_SETCHECK, BST_CHECKED, 0);
  g.onMemberChanged(&m[1]);
  // One member of three checked makes the group indeterminate.
  EXPECT_EQ(BST_INDETERMINATE, SendMessageA(g.getHWND(), BM_GETCHECK, 0, 0));

  SendMessageA(g.getHWND(), BM_SETCHECK, BST_CHECKED, 0);
  // The group's check is copied to each member, and each member's linked box, created read-only,
  // stops being read-only.
  g.applyToMembers();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(BST_CHECKED, SendMessageA(m[i].getHWND(), BM_GETCHECK, 0, 0));
    EXPECT_FALSE(linked[i].isReadOnly());
  }
}

TEST_F(ControlsTest, AutoCheckBoxIsToggledByWindowsOnly) {
  check_box_group g;
  ASSERT_TRUE(g.createControl(&host, "g", 0, WS_VISIBLE | BS_3STATE, 0, 0, 0, 100, 20));
  check_box c;
  // The style is passed as a raw number. Windows has already changed the check before the click
  // notice arrives, so onControlEvent must neither toggle it back nor pass the change to the
  // group, which keeps its indeterminate state.
  ASSERT_TRUE(c.createControl(&host, "auto", 0, 0x50010003, 0, 0, 30, 100, 20));
  c.m_poGroup = &g;
  g.m_vecMembers.push_back(&c);
  SendMessageA(g.getHWND(), BM_SETCHECK, BST_INDETERMINATE, 0);
  SendMessageA(c.getHWND(), BM_SETCHECK, BST_CHECKED, 0);  // as Windows does on a click
  c.onControlEvent(BN_CLICKED);
  EXPECT_EQ(BST_CHECKED, SendMessageA(c.getHWND(), BM_GETCHECK, 0, 0));
  EXPECT_EQ(BST_INDETERMINATE, SendMessageA(g.getHWND(), BM_GETCHECK, 0, 0));  // group not told
}

TEST_F(ControlsTest, ClickOnATreeLabelStartsEditing) {
  tree_view<unsigned> t;
  ASSERT_TRUE(t.createControl(&host, "", 0, WS_VISIBLE | TVS_EDITLABELS, 0, 0, 200, 200));
  tree_view_item<unsigned>* a = t.root().insertItem("Alpha", 1);
  RECT rc{};
  HTREEITEM handle = a->handle();
  // The rectangle's first bytes carry the item handle in, and TRUE asks for the rectangle of the
  // label text alone.
  memcpy(&rc, &handle, sizeof(handle));  // TVM_GETITEMRECT takes the item in the rectangle
  ASSERT_TRUE(SendMessageA(t.getHWND(), TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&rc)));
  auto clickAt = [&](POINT p) {
    ClientToScreen(t.getHWND(), &p);
    SetCursorPos(p.x, p.y);
    // The click position is that of the last message taken from the queue.
    PostMessageA(host.getHWND(), WM_NULL, 0, 0);
    MSG m;
    PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE);
    NMHDR nm{};
    nm.hwndFrom = t.getHWND();
    nm.code = static_cast<UINT>(NM_CLICK);
    return SendMessageA(host.getHWND(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&nm));
  };
  clickAt(POINT{150, 180});  // empty space
  EXPECT_EQ(nullptr, reinterpret_cast<HWND>(SendMessageA(t.getHWND(), TVM_GETEDITCONTROL, 0, 0)));
  clickAt(POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2});
  // A click at the middle of the label opens the label editor.
  EXPECT_NE(nullptr, reinterpret_cast<HWND>(SendMessageA(t.getHWND(), TVM_GETEDITCONTROL, 0, 0)));
}

// A single click on a check box or a label reaches the owner; a double click
// is a notification like any other and reaches neither.
TEST_F(ControlsTest, OnlySingleClicksOnATreeItemReachTheOwner) {
  // Counts the clicks that reach the owner's two handlers; each handler answers 0.
  struct counting_tree : tree_view<unsigned> {
    int boxClicks = 0, labelClicks = 0;
    LRESULT onStateIconClick(TVHITTESTINFO*) override { return ++boxClicks, 0; }
    LRESULT onLabelClick(TVHITTESTINFO*) override { return ++labelClicks, 0; }
  } t;
  ASSERT_TRUE(t.createControl(&host, "", 0, WS_VISIBLE | TVS_CHECKBOXES, 0, 0, 200, 200));
  tree_view_item<unsigned>* a = t.root().insertItem("Alpha", 1);
  RECT rc{};
  HTREEITEM handle = a->handle();
  memcpy(&rc, &handle, sizeof(handle));
  ASSERT_TRUE(SendMessageA(t.getHWND(), TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&rc)));
  const int y = (rc.top + rc.bottom) / 2;
  int boxX = -1;
  // Walks left from the label's left edge until the hit test reports the state icon, which is the
  // check box here.
  for (int x = rc.left - 1; x >= 0 && boxX < 0; --x) {
    TVHITTESTINFO hit{};
    hit.pt = {x, y};
    SendMessageA(t.getHWND(), TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
    if (hit.flags & TVHT_ONITEMSTATEICON) boxX = x;
  }
  ASSERT_GE(boxX, 0);
  auto notifyAt = [&](POINT p, UINT code) {
    ClientToScreen(t.getHWND(), &p);
    SetCursorPos(p.x, p.y);
    PostMessageA(host.getHWND(), WM_NULL, 0, 0);
    MSG m;
    PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE);
    NMHDR nm{};
    nm.hwndFrom = t.getHWND();
    nm.code = code;
    SendMessageA(host.getHWND(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&nm));
  };
  struct row {
    UINT code;
    bool onBox;
    int boxClicks, labelClicks;
  } rows[] = {{NM_CLICK, true, 1, 0}, {NM_DBLCLK, true, 1, 0}, {NM_CLICK, false, 1, 1}, {NM_DBLCLK, false, 1, 1}};
  for (const row& r : rows) {
    notifyAt(r.onBox ? POINT{boxX, y} : POINT{(rc.left + rc.right) / 2, y}, r.code);
    // Each failure names the code sent and whether it went to the box or the label.
    EXPECT_EQ(r.boxClicks, t.boxClicks) << r.code << (r.onBox ? " on the box" : " on the label");
    EXPECT_EQ(r.labelClicks, t.labelClicks) << r.code << (r.onBox ? " on the box" : " on the label");
  }
}

}  // namespace
