// The window procedure: which hooks and handlers a message reaches, how often,
// and what it returns.
#include <string>
#include <vector>
#include <shlobj.h>
#include "gui/button.h"
#include "gui/control.h"
#include "gui/edit_box.h"
#include "gui/menu.h"
#include "gui/window.h"
#include "tests/gui/gui_test_util.h"
#include "tests/support/unicode_names.h"

using gtest_gui::gui_test;
using gtest_gui::pumpUntil;

namespace {

// Counts every hook a message reaches, so each test can tell how often the window procedure called
// it. lastNotifySource starts as a pointer that is neither null nor a window, so a null afterwards
// shows that onNotifyFrom ran and stored null.
class probe_window : public window {
public:
  int commands = 0;
  int controlEvents = 0;
  int notifyFrom = 0;
  window* lastNotifySource = reinterpret_cast<window*>(1);
  int processNotifies = 0;
  int sizes = 0;
  UINT replayedMessage = 0;
  int nested = 0;
  int closes = 0;

  LRESULT onCommand(unsigned code, unsigned id, LPARAM lParam) override {
    ++commands;
    return 0;
  }
  void onNotifyFrom(window* source, NMHDR* nm) override {
    ++notifyFrom;
    lastNotifySource = source;
  }
  // Answers 77, so a test can see that the value SendMessage returns for WM_NOTIFY comes from this
  // hook.
  LRESULT processNotify(NMHDR* nm) override {
    ++processNotifies;
    return 77;
  }
  // Counts only WM_USER + 5, the message onSize sends to itself, so that nested equal to sizes
  // shows each nested send reached this window.
  LRESULT onMessage(UINT message, WPARAM, LPARAM) override {
    if (message == WM_USER + 5) ++nested;
    return 0;
  }
  // Sends a message to itself from inside the hook, then replays the message
  // being handled through the default processing.
  LRESULT onSize(unsigned type, int width, int height) override {
    ++sizes;
    SendMessageA(m_hWnd, WM_USER + 5, 0, 0);
    // Read after the nested send. If handling WM_USER + 5 overwrote the record of the current
    // message, this would hold WM_USER + 5 instead of WM_SIZE.
    replayedMessage = m_oMessage.m_nMessage;
    return 0;
  }
  bool onClose() override {
    ++closes;
    return true;
  }
  // Calls onClose itself before destroying. CloseRunsOnCloseAndDestroys expects two closes, so the
  // WM_CLOSE path reaches onClose once more on its own.
  LRESULT processClose() override {
    onClose();
    destroy();
    return 1;
  }
};

// Keeps the item id and event kind of the last message. onEvent answers 55 so tests can see a
// handler's result come back through SendMessage. onOther adds 100, so one counter tells which
// member ran: one onEvent then one onOther gives 101.
struct handler_owner {
  int calls = 0;
  unsigned lastItemId = 0;
  unsigned lastEventKind = 0;
  long long onEvent(window_message* m) {
    ++calls;
    lastItemId = m->m_nItemId;
    lastEventKind = m->m_nEventKind;
    return 55;
  }
  long long onOther(window_message*) {
    calls += 100;
    return 0;
  }
};

// Gives each test a fresh probe window. TearDown destroys it only if a test has not already done
// so, since CloseRunsOnCloseAndDestroys leaves getHWND null.
class DispatchTest : public gui_test {
protected:
  void SetUp() override {
    gui_test::SetUp();
    ASSERT_TRUE(w.create(&g_oNullWindow, "DEFAULT_WINDOW_CLASS", "probe", 0, WS_OVERLAPPEDWINDOW, 0, 0, 0, 300, 200));
  }
  void TearDown() override {
    if (w.getHWND()) w.destroy();
    gui_test::TearDown();
  }
  probe_window w;
};

// A WM_COMMAND with notification code 0 is expected to reach the registered handler once, with
// event kind 2, and onCommand twice.
TEST_F(DispatchTest, MenuCommandReachesItsHandlerOnceAndOnCommandTwice) {
  handler_owner o;
  const unsigned id = 40001;
  window::addCommandHandler<handler_owner>(id, &o, &handler_owner::onEvent);
  EXPECT_EQ(0, SendMessageA(w.getHWND(), WM_COMMAND, MAKEWPARAM(id, 0), 0));
  EXPECT_EQ(1, o.calls);
  EXPECT_EQ(2u, o.lastEventKind);
  EXPECT_EQ(2, w.commands);
  // The handler maps are static and outlive the test. Erasing the id keeps later tests from
  // dispatching to o after it has left scope.
  window::sm_oCommandHandlers().erase(id);
}

TEST_F(DispatchTest, AcceleratorCallbackRunsAloneAndUnknownAcceleratorFallsBackToCommands) {
  handler_owner o;
  int fired = 0;
  g_oAccelerator.addCallback(FCONTROL | FALT, 'K', [&] { ++fired; });
  // The id one past sm_nNextCommandId, sent with code 1, is expected to run the callback just
  // added. It must not reach the member handler registered under the same id.
  const unsigned short cmd = static_cast<unsigned short>(accelerator::sm_nNextCommandId + 1);
  window::addCommandHandler<handler_owner>(cmd, &o, &handler_owner::onEvent);
  SendMessageA(w.getHWND(), WM_COMMAND, MAKEWPARAM(cmd, 1), 0);
  EXPECT_EQ(1, fired);
  EXPECT_EQ(0, o.calls);
  EXPECT_EQ(1, w.commands);  // only the one before processCommand

  const unsigned plain = 40002;
  window::addCommandHandler<handler_owner>(plain, &o, &handler_owner::onEvent);
  // An id with no accelerator callback falls back to the command handlers, and onEvent's 55
  // becomes SendMessage's answer.
  EXPECT_EQ(55, SendMessageA(w.getHWND(), WM_COMMAND, MAKEWPARAM(plain, 1), 0));
  EXPECT_EQ(1, o.calls);
  // A hot key with the id reaches the same handler.
  SendMessageA(w.getHWND(), WM_HOTKEY, plain, 0);
  EXPECT_EQ(2, o.calls);
  window::sm_oCommandHandlers().erase(cmd);
  window::sm_oCommandHandlers().erase(plain);
}

TEST_F(DispatchTest, ButtonClickReachesItsNotifyHandlerAndControlEvent) {
  handler_owner o;
  button b;
  ASSERT_TRUE(b.createControl(&w, "Press", 0, WS_VISIBLE, 0, 5, 5, 60, 24));
  // Gives the button control id 321, which the handler is expected to see as m_nItemId.
  SetWindowLongPtrA(b.getHWND(), GWLP_ID, 321);
  unsigned seenCode = 99;
  // The expected code 0 is BN_CLICKED.
  b.m_fnOnEvent = [&](unsigned code) { seenCode = code; };
  event_binding::addHandler<handler_owner>(&b.m_oClickBinding, &o, &handler_owner::onEvent);
  b.click();
  EXPECT_EQ(1, o.calls);
  EXPECT_EQ(321u, o.lastItemId);
  EXPECT_EQ(0u, seenCode);

  // A second registration for the same key replaces the first.
  event_binding::addHandler<handler_owner>(&b.m_oClickBinding, &o, &handler_owner::onOther);
  b.click();
  EXPECT_EQ(101, o.calls);

  // A function handler sees the window's notification message.
  t_handler_base out;
  unsigned seenId = 0;
  // Replacing the member handler with a function marks out as holding a function. o.calls staying
  // at 101 shows the member is no longer called.
  event_binding::setHandler(&b.m_oClickBinding, &out, [&](window_message* m) { seenId = m->m_nItemId; });
  b.click();
  EXPECT_EQ(321u, seenId);
  EXPECT_TRUE(out.m_bHasFunction);
  EXPECT_EQ(101, o.calls);
}

// Binds another member to the click of its button while handling that click.
struct rebinding_owner {
  button* poButton = nullptr;
  int clicks = 0;
  int others = 0;
  unsigned itemIdAfter = 0;
  long long onClick(window_message* m) {
    ++clicks;
    // Replaces the binding this very call was dispatched through. The next click should reach
    // onOther and not onClick.
    event_binding::addHandler<rebinding_owner>(&poButton->m_oClickBinding, this, &rebinding_owner::onOther);
    // The record this call came through is still there to read.
    itemIdAfter = m->m_nItemId;
    return 0;
  }
  long long onOther(window_message*) {
    ++others;
    return 0;
  }
};

// A handler may replace its own binding while it runs: the record and the
// function object it runs on stay valid until the dispatch is over, and the
// next click reaches the new handler.
TEST_F(DispatchTest, HandlersMayRebindTheirOwnEventWhileRunning) {
  button b;
  ASSERT_TRUE(b.createControl(&w, "Press", 0, WS_VISIBLE, 0, 5, 5, 60, 24));
  SetWindowLongPtrA(b.getHWND(), GWLP_ID, 322);
  rebinding_owner o;
  o.poButton = &b;
  event_binding::addHandler<rebinding_owner>(&b.m_oClickBinding, &o, &rebinding_owner::onClick);
  b.click();
  EXPECT_EQ(1, o.clicks);
  EXPECT_EQ(322u, o.itemIdAfter);
  b.click();
  EXPECT_EQ(1, o.clicks);
  EXPECT_EQ(1, o.others);

  int first = 0, second = 0;
  // This lambda replaces itself while it runs. first ending at 2 shows its captures are still
  // readable after the replacement.
  event_binding::setHandler(&b.m_oClickBinding, nullptr, [&first, &second, &b](window_message*) {
    ++first;
    event_binding::setHandler(&b.m_oClickBinding, nullptr, [&second](window_message*) { ++second; });
    ++first;  // the function object is still alive while it runs
  });
  b.click();
  EXPECT_EQ(2, first);
  b.click();
  EXPECT_EQ(2, first);
  EXPECT_EQ(1, second);
}

TEST_F(DispatchTest, BindingsOfUnknownKindsRegisterNothing) {
  handler_owner o;
  // For kinds 2 and 4, registerHandler still fills and returns out, copying the prototype's filter
  // (low field 7). Neither the notify map nor the control-event map gains an entry for w.
  for (unsigned kind : {2u, 4u}) {
    event_binding b(kind, &w, 9);
    t_handler<handler_owner> proto(&o, &handler_owner::onEvent);
    proto.m_oFilter = message_filter(-1, 7, 300000);
    t_handler_base out;
    EXPECT_EQ(&out, event_binding::registerHandler<handler_owner>(&b, &out, &proto));
    EXPECT_EQ(7u, out.m_oMessage.m_oFilter.m_nLow);
  }
  EXPECT_EQ(0u, window::sm_oNotifyHandlers().count(&w));
  EXPECT_EQ(0u, window::sm_oControlEventHandlers().count(&w));
}

TEST_F(DispatchTest, WindowMessageAndControlEventHandlers) {
  handler_owner o;
  window::addWindowMessageHandler<handler_owner>(&w, WM_USER + 9, &o, &handler_owner::onEvent);
  SendMessageA(w.getHWND(), WM_USER + 9, 1, 2);
  EXPECT_EQ(1, o.calls);
  // SC_CLOSE through the system command path reaches a control-event handler.
  window::addControlEventHandler<handler_owner>(&w, SC_CLOSE, &o, &handler_owner::onEvent);
  // The test expects dispatchControlEvent to answer the handler's 55 and to mark the current
  // message with event kind 5.
  EXPECT_EQ(55, w.dispatchControlEvent(&w, SC_CLOSE));
  EXPECT_EQ(2, o.calls);
  EXPECT_EQ(5u, w.m_oMessage.m_nEventKind);
}

TEST_F(DispatchTest, NotifyFromForeignControlStillReachesHooks) {
  // A plain Static child created without a wrapper object, so the dispatch finds no window for
  // hwndFrom.
  HWND foreign = CreateWindowExA(0, "Static", "x", WS_CHILD, 0, 0, 10, 10, w.getHWND(), nullptr, nullptr, nullptr);
  NMHDR nm{};
  nm.hwndFrom = foreign;
  nm.idFrom = 5;
  nm.code = static_cast<UINT>(NM_CLICK);
  EXPECT_EQ(77, SendMessageA(w.getHWND(), WM_NOTIFY, 5, reinterpret_cast<LPARAM>(&nm)));
  EXPECT_EQ(1, w.notifyFrom);
  // The hook still runs, with a null source, and processNotify's 77 is returned.
  EXPECT_EQ(nullptr, w.lastNotifySource);
  EXPECT_EQ(1, w.processNotifies);
  DestroyWindow(foreign);
}

TEST_F(DispatchTest, RenderLoopMessageSwitchesTheFlag) {
  // wParam alone decides g_bRenderLoop: 1 sets it, 0 clears it.
  SendMessageA(w.getHWND(), WM_RENDER_LOOP, 1, 0);
  EXPECT_TRUE(g_bRenderLoop);
  SendMessageA(w.getHWND(), WM_RENDER_LOOP, 0, 0);
  EXPECT_FALSE(g_bRenderLoop);
}

TEST_F(DispatchTest, NestedMessageDoesNotReplaceTheMessageBeingHandled) {
  w.sizes = 0;
  w.nested = 0;
  SendMessageA(w.getHWND(), WM_SIZE, 0, MAKELPARAM(100, 80));
  // onSize may run more than once for one WM_SIZE, so the test checks one nested send per call
  // instead of an exact count.
  EXPECT_GE(w.sizes, 1);
  EXPECT_EQ(w.sizes, w.nested);
  EXPECT_EQ(static_cast<UINT>(WM_SIZE), w.replayedMessage);
}

TEST_F(DispatchTest, CloseRunsOnCloseAndDestroys) {
  SendMessageA(w.getHWND(), WM_CLOSE, 0, 0);
  EXPECT_EQ(2, w.closes);
  EXPECT_EQ(nullptr, w.getHWND());
}

TEST_F(DispatchTest, MainWindowCloseQuitsWithFour) {
  window top;
  // Cleared so that the next top-level window created becomes the main window.
  window::sm_poMainWindow = nullptr;
  ASSERT_TRUE(top.create(&g_oNullWindow, "DEFAULT_WINDOW_CLASS", "main", 0, WS_OVERLAPPEDWINDOW, 0, 0, 0, 100, 100));
  ASSERT_EQ(&top, window::sm_poMainWindow);
  SendMessageA(top.getHWND(), WM_CLOSE, 0, 0);
  MSG msg{};
  bool quit = false;
  const DWORD start = GetTickCount();
  // Closing the main window is expected to post WM_QUIT with exit code 4. Messages are drained
  // until it appears or kGenerousMs runs out.
  while (!quit && GetTickCount() - start < gtest_gui::kGenerousMs) {
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) quit = msg.message == WM_QUIT;
    else Sleep(5);
  }
  ASSERT_TRUE(quit);
  EXPECT_EQ(4u, msg.wParam);
}

TEST_F(DispatchTest, DroppedFilesAreReadAndReleased) {
  // The list ends with the literal's own null after the explicit one, and GMEM_ZEROINIT adds one
  // more zero byte. pFiles points just past the header, where the ANSI names start.
  const char name[] = "C:\\models\\a.rigid_model_v2\0C:\\b.anim\0";
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + sizeof(name) + 1);
  auto* df = static_cast<DROPFILES*>(GlobalLock(h));
  df->pFiles = sizeof(DROPFILES);
  df->fWide = FALSE;
  memcpy(reinterpret_cast<char*>(df) + sizeof(DROPFILES), name, sizeof(name));
  GlobalUnlock(h);
  SendMessageA(w.getHWND(), WM_DROPFILES, reinterpret_cast<WPARAM>(h), 0);
  // Both names are counted, but only the first is kept as m_strDroppedFile.
  EXPECT_EQ(2u, w.m_nDroppedFileCount);
  EXPECT_EQ("C:\\models\\a.rigid_model_v2", w.m_strDroppedFile);
  // The drop handle has been freed.
  EXPECT_EQ(0u, GlobalSize(h));
}

TEST_F(DispatchTest, DroppedFilesInAnyScriptArriveAsUtf8) {
  // The shell drops its names in UTF-16.
  for (const auto& n : vtest::kUnicodeNames) {
    const std::wstring name = std::wstring(L"C:\\") + n.m_pszWide + L"\\" + n.m_pszWide + L".rigid_model_v2";
    // The two extra characters stay zero from GMEM_ZEROINIT, since memcpy copies only the name:
    // one ends the name and one ends the list.
    const size_t bytes = (name.size() + 2) * sizeof(wchar_t);
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + bytes);
    auto* df = static_cast<DROPFILES*>(GlobalLock(h));
    df->pFiles = sizeof(DROPFILES);
    df->fWide = TRUE;
    memcpy(reinterpret_cast<char*>(df) + sizeof(DROPFILES), name.c_str(), name.size() * sizeof(wchar_t));
    GlobalUnlock(h);
    SendMessageW(w.getHWND(), WM_DROPFILES, reinterpret_cast<WPARAM>(h), 0);
    EXPECT_EQ(1u, w.m_nDroppedFileCount);
    EXPECT_EQ(std::string("C:\\") + n.m_pszUtf8 + "\\" + n.m_pszUtf8 + ".rigid_model_v2", w.m_strDroppedFile);
  }
}

TEST_F(DispatchTest, SizeShowsVerticalScrollBarForChildrenBelowTheClientArea) {
  RECT rc;
  GetClientRect(w.getHWND(), &rc);
  edit_box low;
  // The edit starts 10 pixels above the client bottom and is 20 high, so it reaches 10 pixels
  // below it.
  ASSERT_TRUE(low.createControl(&w, "low", 0, WS_VISIBLE, 0, rc.bottom - 10, 50, 20));
  SendMessageA(w.getHWND(), WM_SIZE, 0, MAKELPARAM(rc.right, rc.bottom));
  EXPECT_TRUE(GetWindowLongPtrA(w.getHWND(), GWL_STYLE) & WS_VSCROLL);
  int lo = -1, hi = -1;
  GetScrollRange(w.getHWND(), SB_VERT, &lo, &hi);
  EXPECT_EQ(0, lo);
  // The range is expected to reach the lowest child's bottom, for example a client height of 160
  // gives a maximum of 170.
  EXPECT_EQ(rc.bottom + 10, hi);

  // A line request does not scroll; a thumb drag beyond the range stops at it.
  SendMessageA(w.getHWND(), WM_VSCROLL, SB_LINEDOWN, 0);
  EXPECT_EQ(0, w.m_nScrollY);
  SCROLLINFO si{};
  si.cbSize = sizeof(si);
  si.fMask = SIF_ALL;
  GetScrollInfo(w.getHWND(), SB_VERT, &si);
  // Dragging the thumb to 5 must leave m_nScrollY between 0 and the range's maximum.
  SendMessageA(w.getHWND(), WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 5), 0);
  EXPECT_GE(w.m_nScrollY, 0);
  EXPECT_LE(w.m_nScrollY, si.nMax);
}

}  // namespace
