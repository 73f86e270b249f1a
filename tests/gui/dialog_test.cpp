// Dialogs from templates: item attachment, the hooks' order, and ending with
// OK, Cancel and the close button.
#include <algorithm>
#include <atomic>
#include <thread>
#include <functional>
#include <iterator>
#include <string>
#include <vector>
#include "gui/button.h"
#include "gui/check_box.h"
#include "gui/combo_box.h"
#include "gui/control.h"
#include "gui/dialog_box.h"
#include "gui/edit_box.h"
#include "gui/list_box.h"
#include "foundation/message_box.h"
#include "tests/gui/gui_test_util.h"
#include "tests/gui/test_ids.h"
#include "tests/support/unicode_names.h"

using gtest_gui::gui_test;
using gtest_gui::pumpUntil;

namespace {

const UINT_PTR kSafetyTimer = 77;

class test_dialog : public dialog_box {
public:
  test_dialog()
      : m_oEdit(dialog_item(this, IDC_TEST_EDIT)), m_oCheck(dialog_item(this, IDC_TEST_CHECK)),
        m_oMissing(dialog_item(this, IDC_TEST_MISSING)), m_oCombo(dialog_item(this, IDC_TEST_COMBO)) {
    m_bEndOnOkCancel = true;
  }

  std::vector<std::string> calls;
  std::function<void(HWND)> onInit;
  bool okValid = true;
  bool mayEnd = true;
  bool editMappedAtInit = false;
  std::string editTextAtInit;

  bool onDialogInit(LPARAM) override {
    calls.push_back("init");
    editMappedAtInit = window::findWindow(m_oEdit.getHWND()) == &m_oEdit;
    editTextAtInit = m_oEdit.m_strText;
    // No test may hang on a dialog that does not end.
    SetTimer(m_hWnd, kSafetyTimer, gtest_gui::kGenerousMs, nullptr);
    if (onInit) onInit(m_hWnd);
    return true;
  }
  bool onInitHandlers() override {
    calls.push_back("handlers");
    return true;
  }
  bool onCreated() override {
    calls.push_back("created");
    return true;
  }
  bool validateOk() override {
    calls.push_back("validate");
    return okValid;
  }
  bool canEndDialog() override {
    calls.push_back("canEnd");
    return mayEnd;
  }
  bool onEndDialog(unsigned id) override {
    calls.push_back("end" + std::to_string(id));
    return true;
  }
  LRESULT onMessage(UINT message, WPARAM wParam, LPARAM) override {
    if (message == WM_TIMER && wParam == kSafetyTimer) EndDialog(m_hWnd, -99);
    return 0;
  }

  edit_box m_oEdit;
  check_box m_oCheck;
  edit_box m_oMissing;
  combo_box_ex<unsigned> m_oCombo;
};

void postClick(HWND dlg, int id) {
  PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)));
}

using DialogTest = gui_test;

TEST_F(DialogTest, OkEndsAfterValidationInOrder) {
  test_dialog d;
  d.onInit = [](HWND h) { postClick(h, IDOK); };
  EXPECT_EQ(IDOK, d.createDialogFrom(nullptr, IDD_TEST_DIALOG, true));
  EXPECT_EQ((std::vector<std::string>{"init", "handlers", "created", "validate", "canEnd", "end1"}), d.calls);
  EXPECT_TRUE(d.editMappedAtInit);
  EXPECT_EQ(nullptr, d.m_oMissing.getHWND());
  // The dialog's entries and its items' are gone with it.
  EXPECT_EQ(nullptr, window::findWindow(d.m_oEdit.getHWND()));
  EXPECT_EQ(nullptr, d.getHWND());
}

TEST_F(DialogTest, RejectedOkKeepsTheDialogOpenAndCancelEndsIt) {
  test_dialog d;
  d.okValid = false;
  d.onInit = [](HWND h) {
    postClick(h, IDOK);
    postClick(h, IDCANCEL);
  };
  EXPECT_EQ(IDCANCEL, d.createDialogFrom(nullptr, IDD_TEST_DIALOG, true));
  EXPECT_EQ((std::vector<std::string>{"init", "handlers", "created", "validate", "canEnd", "end2"}), d.calls);
}

TEST_F(DialogTest, CanEndDialogFalseBlocksOkAndCancelButNotClose) {
  test_dialog d;
  d.mayEnd = false;
  d.onInit = [](HWND h) {
    postClick(h, IDOK);
    postClick(h, IDCANCEL);
    PostMessageA(h, WM_CLOSE, 0, 0);
  };
  EXPECT_EQ(0, d.createDialogFrom(nullptr, IDD_TEST_DIALOG, true));
  EXPECT_EQ((std::vector<std::string>{"init", "handlers", "created", "validate", "canEnd", "canEnd"}), d.calls);
}

// A dialog object opened a second time lists each item once, so disabling
// and restoring its children brings back the states they had.
TEST_F(DialogTest, ReopenedDialogListsEachItemOnce) {
  test_dialog d;
  d.onInit = [](HWND h) { postClick(h, IDCANCEL); };
  ASSERT_EQ(IDCANCEL, d.createDialogFrom(nullptr, IDD_TEST_DIALOG, true));
  long listed = 0;
  bool editEnabled = false, checkEnabled = true;
  d.onInit = [&](HWND h) {
    listed = std::count(d.m_vecChildren.begin(), d.m_vecChildren.end(), &d.m_oEdit);
    EnableWindow(d.m_oCheck.getHWND(), FALSE);
    d.setChildrenEnabled(false);
    d.restoreChildren();
    editEnabled = IsWindowEnabled(d.m_oEdit.getHWND()) != FALSE;
    checkEnabled = IsWindowEnabled(d.m_oCheck.getHWND()) != FALSE;
    postClick(h, IDCANCEL);
  };
  ASSERT_EQ(IDCANCEL, d.createDialogFrom(nullptr, IDD_TEST_DIALOG, true));
  EXPECT_EQ(1, listed);
  EXPECT_TRUE(editEnabled);
  EXPECT_FALSE(checkEnabled);
}

TEST_F(DialogTest, ItemsAreAttachedWithTemplateTextsAndReadBack) {
  test_dialog d;
  std::string edit;
  unsigned selected = 0;
  LRESULT checked = -1;
  d.onInit = [&](HWND h) {
    SetDlgItemTextA(h, IDC_TEST_EDIT, "typed");
    edit = d.m_oEdit.readText();
    d.m_oCheck.check();
    checked = SendDlgItemMessageA(h, IDC_TEST_CHECK, BM_GETCHECK, 0, 0);
    d.m_oCombo.addItem("first", 1);
    d.m_oCombo.addItem("second", 2);
    d.m_oCombo.selectItem(1);
    selected = d.m_oCombo.getSelectedItem();
    postClick(h, IDCANCEL);
  };
  EXPECT_EQ(IDCANCEL, d.createDialogFrom(nullptr, IDD_TEST_DIALOG, true));
  EXPECT_EQ("typed", edit);
  EXPECT_EQ(BST_CHECKED, checked);
  EXPECT_EQ(1u, selected);
  EXPECT_EQ(2u, d.m_oCombo.m_vecValues.size());
}

TEST_F(DialogTest, MissingTemplateFails) {
  test_dialog d;
  EXPECT_EQ(-1, d.createDialogFrom(nullptr, 4711, true));
  EXPECT_EQ(0, d.createDialogFrom(nullptr, 4711, false));
}

// Counts the messages a dialog's default processing passes on to the parent.
class counting_parent : public window {
public:
  int contextMenus = 0;
  LRESULT onMessage(UINT message, WPARAM, LPARAM) override {
    if (message == WM_CONTEXTMENU) ++contextMenus;
    return 0;
  }
  LRESULT processClose() override {
    destroy();
    return 1;
  }
};

class child_dialog : public dialog_box {
public:
  int clicks = 0;
  long long onPress(window_message*) {
    ++clicks;
    return 0;
  }
  button m_oPress{dialog_item(this, IDC_TEST_CHILD_BUTTON)};
};

TEST_F(DialogTest, ModelessChildGetsDefaultProcessingOnceAndRoutesClicks) {
  counting_parent parent;
  ASSERT_TRUE(parent.create(&g_oNullWindow, "DEFAULT_WINDOW_CLASS", "parent", 0, WS_OVERLAPPEDWINDOW, 0, 0, 0, 300, 200));
  child_dialog d;
  ASSERT_TRUE(d.createModeless(&parent) == 0);  // template id 0 does not exist
  ASSERT_TRUE(d.createDialogFrom(&parent, IDD_TEST_CHILD, false));
  ASSERT_NE(nullptr, d.getHWND());
  ASSERT_NE(nullptr, d.m_oPress.getHWND());
  // A point outside every window: no menu opens.
  SendMessageA(d.getHWND(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(d.getHWND()), MAKELPARAM(1900, 1060));
  EXPECT_EQ(1, parent.contextMenus);

  event_binding::addHandler<child_dialog>(&d.m_oPress.m_oClickBinding, &d, &child_dialog::onPress);
  d.m_oPress.click();
  EXPECT_EQ(1, d.clicks);
  parent.destroy();
  EXPECT_EQ(nullptr, window::findWindow(d.m_oPress.getHWND()));
}

TEST_F(DialogTest, ListBoxesReportSelections) {
  struct list_dialog : public dialog_box {
    list_box<unsigned> multi{dialog_item(this, IDC_TEST_LIST_MULTI)};
    list_box<unsigned> single{dialog_item(this, IDC_TEST_LIST_SINGLE)};
    std::vector<int> selection, singleSelection;
    std::vector<unsigned> data;
    bool emptySelectAll = false;
    bool onDialogInit(LPARAM) override {
      multi.selectAll();  // empty: nothing to select
      emptySelectAll = multi.getSelection().empty();
      for (unsigned i = 0; i < 5; ++i) multi.addItem(("item" + std::to_string(i)).c_str(), 100 + i);
      single.addItem("only", 7);
      SendMessageA(single.getHWND(), LB_SETCURSEL, 0, 0);
      singleSelection = single.getSelection();
      SendMessageA(multi.getHWND(), LB_SETSEL, TRUE, 3);
      SendMessageA(multi.getHWND(), LB_SETSEL, TRUE, 1);
      selection = multi.getSelection();
      data = multi.getSelectedData();
      EndDialog(m_hWnd, 5);
      return true;
    }
  } d;
  d.m_bEndOnOkCancel = true;
  EXPECT_EQ(5, d.createDialogFrom(nullptr, IDD_TEST_DIALOG, true));
  EXPECT_TRUE(d.emptySelectAll);
  EXPECT_TRUE(d.singleSelection.empty());
  EXPECT_EQ((std::vector<int>{1, 3}), d.selection);
  EXPECT_EQ((std::vector<unsigned>{101, 103}), d.data);
}

// Dialogs hold texts in any script: the edit box, the list box and what the
// user types come back whole; their controls send UTF-16 notifications.
TEST_F(DialogTest, ItemsHoldTextsInAnyScript) {
  struct text_dialog : public dialog_box {
    edit_box edit{dialog_item(this, IDC_TEST_EDIT)};
    list_box<unsigned> list{dialog_item(this, IDC_TEST_LIST_SINGLE)};
    std::vector<std::wstring> shown, listed;
    std::vector<std::string> read;
    LRESULT format = 0;
    bool unicode = false;
    bool onDialogInit(LPARAM) override {
      unicode = IsWindowUnicode(m_hWnd) != FALSE;
      for (const auto& n : vtest::kUnicodeNames) {
        edit.setText(std::string(n.m_pszUtf8));
        wchar_t buf[128] = {};
        GetDlgItemTextW(m_hWnd, IDC_TEST_EDIT, buf, 128);
        shown.push_back(buf);
        read.push_back(edit.readText());
        list.addItem(n.m_pszUtf8, 0);
      }
      for (int i = 0; i < static_cast<int>(std::size(vtest::kUnicodeNames)); ++i) {
        wchar_t buf[128] = {};
        SendMessageW(list.getHWND(), LB_GETTEXT, i, reinterpret_cast<LPARAM>(buf));
        listed.push_back(buf);
      }
      format = SendMessageW(m_hWnd, WM_NOTIFYFORMAT, reinterpret_cast<WPARAM>(GetDlgItem(m_hWnd, IDC_TEST_COMBO)),
                            NF_QUERY);
      EndDialog(m_hWnd, 5);
      return true;
    }
  } d;
  EXPECT_EQ(5, d.createDialogFrom(nullptr, IDD_TEST_DIALOG, true));
  EXPECT_TRUE(d.unicode);
  EXPECT_EQ(NFR_UNICODE, d.format);
  ASSERT_EQ(std::size(vtest::kUnicodeNames), d.shown.size());
  for (size_t i = 0; i < d.shown.size(); ++i) {
    EXPECT_EQ(vtest::kUnicodeNames[i].m_pszWide, d.shown[i]);
    EXPECT_EQ(vtest::kUnicodeNames[i].m_pszUtf8, d.read[i]);
  }
  // The list box sorts its items: compare as sets.
  std::vector<std::wstring> expected;
  for (const auto& n : vtest::kUnicodeNames) expected.push_back(n.m_pszWide);
  std::sort(expected.begin(), expected.end());
  std::vector<std::wstring> listed = d.listed;
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(expected, listed);
}

}  // namespace

// A loader's error box belongs to the window the user works in, the active
// window of the thread, in front of it; a thread without one gives it to the
// main window.
TEST_F(DialogTest, ErrorBoxesBelongToTheActiveWindow) {
  window main, working;
  ASSERT_TRUE(main.create(&g_oNullWindow, "DEFAULT_WINDOW_CLASS", "main", 0, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 0, 300, 200));
  ASSERT_TRUE(working.create(&g_oNullWindow, "DEFAULT_WINDOW_CLASS", "working", 0, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 40, 40, 300, 200));
  const HWND savedOwner = g_hMessageOwner;
  g_hMessageOwner = main.getHWND();
  const DWORD thread = GetCurrentThreadId();
  // Answers the first box of a thread and tells its owner.
  // The box also keeps the window in use from taking clicks while it waits
  // (owned by another window, it would leave it enabled: a second click on
  // its command would run the command again inside the first one's box).
  std::atomic<int> workingEnabled{-1};
  const HWND hWorking = working.getHWND();
  auto answerBox = [&workingEnabled, hWorking](DWORD boxThread, std::atomic<HWND>& owner) {
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < gtest_gui::kGenerousMs) {
      const HWND found = gtest_gui::findDialogOf(boxThread);
      if (found) {
        owner = GetWindow(found, GW_OWNER);
        if (workingEnabled < 0) workingEnabled = IsWindowEnabled(hWorking) ? 1 : 0;
        PostMessageA(found, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        return;
      }
      Sleep(20);
    }
  };
  SetActiveWindow(working.getHWND());
  ASSERT_EQ(working.getHWND(), GetActiveWindow());
  std::atomic<HWND> owner{nullptr};
  std::thread answer([&] { answerBox(thread, owner); });
  showErrorMessage("a box", "Error!");
  answer.join();
  EXPECT_EQ(working.getHWND(), owner.load());
  EXPECT_EQ(0, workingEnabled.load()) << "the window in use took clicks while the box waited";
  EXPECT_TRUE(IsWindowEnabled(working.getHWND()));

  // A worker thread has no active window: the main window owns its box (the
  // box disables its owner, a message this thread must take meanwhile).
  std::atomic<HWND> workerOwner{nullptr};
  std::atomic<DWORD> worker{0};
  std::atomic<bool> shown{false};
  std::thread boxThread([&] {
    worker = GetCurrentThreadId();
    showErrorMessage("a box from a worker", "Error!");
    shown = true;
  });
  while (!worker) Sleep(1);
  std::thread answer2([&] { answerBox(worker, workerOwner); });
  EXPECT_TRUE(pumpUntil([&] { return shown.load(); }));
  answer2.join();
  boxThread.join();
  EXPECT_EQ(main.getHWND(), workerOwner.load());
  g_hMessageOwner = savedOwner;
  working.destroy();
  main.destroy();
}

// A modeless creation without a parameter takes the HWND the creation
// answers: one that fails leaves no window and answers false, also on an
// object that still holds the window of an earlier creation.
TEST_F(DialogTest, FailedModelessCreationAnswersFalse) {
  struct quiet : public test_dialog {
    bool onDialogInit(LPARAM) override { return true; }
  };
  window owner;
  ASSERT_TRUE(owner.create(&g_oNullWindow, "DEFAULT_WINDOW_CLASS", "owner", 0, WS_OVERLAPPEDWINDOW, 0, 40, 40, 300, 200));
  quiet d;
  d.m_nTemplateId = IDD_TEST_DIALOG;
  ASSERT_TRUE(d.createModeless(&owner));
  const HWND h = d.getHWND();
  ASSERT_TRUE(IsWindow(h));
  d.m_nTemplateId = 4711;
  d.m_nTemplateIdAlt = 4711;
  const std::vector<std::pair<const char*, std::function<INT_PTR()>>> failing = {
      {"createModeless", [&] { return d.createModeless(&owner); }},
      {"createDialog", [&] { return d.createDialog(false); }},
      {"createDialogFrom", [&] { return d.createDialogFrom(&owner, 4711, false); }},
      {"createDialogFor", [&] { return d.createDialogFor(&owner, false); }},
  };
  for (const auto& f : failing) {
    d.m_hWnd = h;
    EXPECT_EQ(0, f.second()) << f.first;
    EXPECT_EQ(nullptr, d.getHWND()) << f.first;
  }
  d.m_hWnd = h;
  owner.destroy();
  EXPECT_FALSE(IsWindow(h));
}

// A modeless dialog that ends is hidden, as EndDialog leaves it: its window
// and its place in the window map go with its owner's window.
TEST_F(DialogTest, ModelessDialogsAreHiddenWhenEndedAndGoWithTheirOwner) {
  struct ending : public test_dialog {
    bool onDialogInit(LPARAM) override {
      calls.push_back("init");
      return true;
    }
  };
  window owner;
  ASSERT_TRUE(owner.create(&g_oNullWindow, "DEFAULT_WINDOW_CLASS", "owner", 0, WS_OVERLAPPEDWINDOW, 0, 40, 40, 300, 200));
  ending d;
  d.m_nTemplateId = IDD_TEST_DIALOG;
  ASSERT_TRUE(d.createModeless(&owner));
  HWND h = d.getHWND();
  ASSERT_TRUE(IsWindow(h));
  ShowWindow(h, SW_SHOW);
  PostMessageA(h, WM_CLOSE, 0, 0);
  EXPECT_TRUE(pumpUntil([h] { return !IsWindowVisible(h); }));
  EXPECT_TRUE(IsWindow(h));
  EXPECT_EQ(&d, window::findWindow(h));
  owner.destroy();
  EXPECT_FALSE(IsWindow(h));
  EXPECT_EQ(nullptr, window::findWindow(h));
}
