// Menus, menu items and the run-time accelerator table.
#include <string>
#include <vector>
#include "gui/menu.h"
#include "tests/gui/gui_test_util.h"
#include "tests/support/test_util.h"
#include "tests/support/unicode_names.h"

using gtest_gui::gui_test;
using gtest_gui::pumpUntil;

namespace {

using MenuTest = gui_test;

// Gives the item's shown text, or an empty string when dwTypeData is null, since a std::string
// cannot be built from a null pointer.
std::string shownText(const menu_item* item) { return item->m_oInfo.dwTypeData ? item->m_oInfo.dwTypeData : ""; }

TEST_F(MenuTest, ItemsTakeIdsCountingDown) {
  // Each new menu_item takes sm_nNextId as its id and lowers it by one, so two items made in a row
  // get next and next - 1.
  const u32 next = menu_item::sm_nNextId;
  EXPECT_LE(next, 59972u);
  menu_item a, b;
  EXPECT_EQ(next, a.m_nId);
  EXPECT_EQ(next - 1, b.m_nId);
  EXPECT_EQ(a.m_nId, a.m_oInfo.wID);
  EXPECT_EQ(static_cast<UINT>(MFT_SEPARATOR), menu_item::sm_poSeparator()->m_oInfo.fType);
}

TEST_F(MenuTest, AcceleratorTextsFollowTheModifiers) {
  struct {
    BYTE flags;
    WORD key;
    const char* text;
  } cases[] = {
      {FCONTROL, 'T', "Ctrl + T"},
      {FCONTROL | FSHIFT, 'O', "Ctrl+ Shift + O"},
      {FALT, 'X', "+ Alt + X"},
      {0, 'Q', "Q"},
      {0, 0, ""},
  };
  for (auto& c : cases) EXPECT_EQ(c.text, accelerator::toText(ACCEL{c.flags, c.key, 0})) << c.text;
}

TEST_F(MenuTest, DuplicateAcceleratorsAreRefused) {
  accelerator a;
  // 'c' and 'C' with the same modifiers count as one combination: the second add returns false,
  // and the single stored entry holds the upper-case key with FVIRTKEY added to the flags.
  EXPECT_TRUE(a.add(FCONTROL | FSHIFT, 'c', 100));
  EXPECT_FALSE(a.add(FCONTROL | FSHIFT, 'C', 101));
  ASSERT_EQ(1u, a.m_vecEntries.size());
  EXPECT_EQ(FCONTROL | FSHIFT | FVIRTKEY, a.m_vecEntries[0].fVirt);
  EXPECT_EQ('C', a.m_vecEntries[0].key);
  EXPECT_NE(nullptr, a.m_hAccel);
  bool called = false;
  // A callback for a combination that is already taken adds neither an entry nor a callback.
  a.addCallback(FCONTROL | FSHIFT, 'C', [&] { called = true; });
  EXPECT_EQ(1u, a.m_vecEntries.size());
  EXPECT_TRUE(a.m_oCallbacks.empty());
}

TEST_F(MenuTest, KeyedItemsRegisterTheirAcceleratorAndText) {
  const size_t entries = g_oAccelerator.m_vecEntries.size();
  // addItem registers an accelerator in the global g_oAccelerator table with the item's id as its
  // command, and shows the key's text after a tab.
  menu_item* item = menu::addItem("TEST_MENU_EDIT", "Edit it", ACCEL{FCONTROL, 'E', 0});
  EXPECT_EQ("Edit it\tCtrl + E", shownText(item));
  // cch counts only the 7 characters of "Edit it", not the tab and key text after it.
  EXPECT_EQ(7u, item->m_oInfo.cch);
  ASSERT_EQ(entries + 1, g_oAccelerator.m_vecEntries.size());
  EXPECT_EQ(item->m_nId, g_oAccelerator.m_vecEntries.back().cmd);
  EXPECT_EQ(item, menu::getItem("TEST_MENU_EDIT"));
  // An unknown key gives the shared null item rather than a null pointer.
  EXPECT_EQ(&menu_item::sm_oNullItem(), menu::getItem("NO_SUCH_KEY"));

  // With no modifier and no key, the text ends in a bare tab and the table gains no entry.
  menu_item* plain = menu::addItem("TEST_MENU_PLAIN", "Plain", ACCEL{0, 0, 0});
  EXPECT_EQ("Plain\t", shownText(plain));
  EXPECT_EQ(entries + 1, g_oAccelerator.m_vecEntries.size());
}

TEST_F(MenuTest, PressingAnAcceleratorRunsTheItemCallback) {
  struct quiet_window : public window {
    LRESULT processClose() override {
      destroy();
      return 1;
    }
  } w;
  ASSERT_TRUE(w.create(&g_oNullWindow, "DEFAULT_WINDOW_CLASS", "keys", 0, WS_OVERLAPPEDWINDOW, 0, 0, 0, 200, 100));
  int runs = 0;
  menu_item* item = menu::addItem("TEST_MENU_KEY", "Key", ACCEL{FCONTROL, 'J', 0});
  item->m_fnCallback = [&] { ++runs; };
  // What the message loop does with a key message: translate it with the
  // run-time table, then dispatch it anyway.
  MSG key{};
  key.hwnd = w.getHWND();
  key.message = WM_KEYDOWN;
  key.wParam = 'J';
  key.lParam = 1;
  SHORT ctrlDown = 0;
  (void)ctrlDown;
  // Ctrl is marked down in this thread's keyboard state so that the FCONTROL entry matches; it is
  // cleared right after so that later tests do not see Ctrl held.
  BYTE state[256] = {};
  GetKeyboardState(state);
  state[VK_CONTROL] = 0x80;
  SetKeyboardState(state);
  // A match sends WM_COMMAND with the item's id to the window, which runs the item's callback, so
  // runs goes from 0 to 1.
  const int translated = TranslateAcceleratorA(w.getHWND(), g_oAccelerator.m_hAccel, &key);
  state[VK_CONTROL] = 0;
  SetKeyboardState(state);
  EXPECT_TRUE(translated);
  EXPECT_EQ(1, runs);
  // The id reaches the item whatever path the command takes.
  SendMessageA(w.getHWND(), WM_COMMAND, MAKEWPARAM(item->m_nId, 0), 0);
  EXPECT_EQ(2, runs);
  w.destroy();
}

TEST_F(MenuTest, InsertingItemsSeparatorsAndTitles) {
  menu m;
  m.m_hMenu = CreatePopupMenu();
  menu_item a;
  // An explicit id replaces the counted one; Beta is given none and takes the next counted id.
  menu_item::setCommand<window>(&a, "Alpha", nullptr, nullptr, 31001);
  EXPECT_EQ(31001, a.m_nId);
  menu_item b;
  menu_item::setCommand<window>(&b, "Beta", nullptr, nullptr);
  m.insertItems(std::vector<menu_item*>{&a, menu_item::sm_poSeparator(), &b});
  EXPECT_EQ(3, GetMenuItemCount(m.m_hMenu));
  EXPECT_EQ(31001u, GetMenuItemID(m.m_hMenu, 0));
  MENUITEMINFOA mi{};
  mi.cbSize = sizeof(mi);
  mi.fMask = MIIM_FTYPE;
  GetMenuItemInfoA(m.m_hMenu, 1, TRUE, &mi);
  EXPECT_TRUE(mi.fType & MFT_SEPARATOR);
  EXPECT_EQ(a.m_hMenu, m.m_hMenu);
  char text[32] = {};
  GetMenuStringA(m.m_hMenu, 2, text, sizeof(text), MF_BYPOSITION);
  EXPECT_STREQ("Beta", text);
  // The menu gets the text as given, a run of tabs included.
  menu_item c;
  menu_item::setCommand<window>(&c, "&Open \t\t Ctrl+O", nullptr, nullptr);
  m.insertItems(std::vector<menu_item*>{&c});
  GetMenuStringA(m.m_hMenu, 3, text, sizeof(text), MF_BYPOSITION);
  EXPECT_STREQ("&Open \t\t Ctrl+O", text);
  EXPECT_EQ("&Open \t\t Ctrl+O", c.m_strText);

  // A recent file's path in any script keeps its characters in the menu.
  menu_item u;
  menu_item::setCommand<window>(&u, std::string("1; C:\\") + vtest::kUnicodeModel, nullptr, nullptr, 31002);
  m.insertItems(std::vector<menu_item*>{&u});
  wchar_t wide[128] = {};
  GetMenuStringW(m.m_hMenu, 31002, wide, 128, MF_BYCOMMAND);
  EXPECT_EQ(vtest::utf8(wide), std::string("1; C:\\") + vtest::kUnicodeModel);

  menu_item* t = m.setTitle("First");
  EXPECT_EQ("First", shownText(t));
  // Each call sets the title text anew; cch is 13 for the 12 characters of "Second title".
  t = m.setTitle("Second title");
  EXPECT_EQ("Second title", shownText(t));
  EXPECT_EQ(13u, t->m_oInfo.cch);
  EXPECT_EQ(m.m_hMenu, t->m_oInfo.hSubMenu);

  menu bar;
  bar.m_hMenu = CreateMenu();
  bar.insertItems(std::vector<menu_item*>{t});
  EXPECT_EQ(m.m_hMenu, GetSubMenu(bar.m_hMenu, 0));
  // The bar owns the popup once it is inserted.
  m.m_hMenu = nullptr;
}

TEST_F(MenuTest, CommandHandlersBindThroughSetCommand) {
  struct owner {
    int calls = 0;
    long long run(window_message*) {
      ++calls;
      return 0;
    }
  } o;
  menu_item item;
  menu_item::setCommand<owner>(&item, "Run", &o, &owner::run, 31002);
  window w(static_cast<HWND>(nullptr));
  // dispatchCommand finds the handler that setCommand stored under id 31002 in the shared table
  // and calls it on o, even for a window with a null handle.
  w.dispatchCommand(31002);
  EXPECT_EQ(1, o.calls);
  // The handler points at the local o, so it is removed from the shared table before o goes away.
  window::sm_oCommandHandlers().erase(31002);
}

TEST_F(MenuTest, MenuBitmapTakesTheMenuColourForTheKeyColour) {
  HDC screen = GetDC(nullptr);
  HBITMAP src = CreateCompatibleBitmap(screen, 4, 4);
  HDC dc = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(dc, src);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) SetPixel(dc, x, y, (x == 2 && y == 2) ? RGB(0, 0, 0) : RGB(255, 0, 255));
  SelectObject(dc, old);
  HBITMAP out = convertToMenuBitmap(src);
  ASSERT_NE(nullptr, out);
  old = SelectObject(dc, out);
  // Magenta pixels become the menu colour; the mask keeps only the red, green and blue bytes of
  // both values.
  EXPECT_EQ(GetSysColor(COLOR_MENU) & 0xFFFFFF, GetPixel(dc, 0, 0) & 0xFFFFFF);
  EXPECT_EQ(RGB(0, 0, 0), GetPixel(dc, 2, 2));
  SelectObject(dc, src);
  EXPECT_EQ(RGB(255, 0, 255), GetPixel(dc, 0, 0));  // the source is unchanged
  SelectObject(dc, old);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  DeleteObject(out);
  DeleteObject(src);
}

}  // namespace
