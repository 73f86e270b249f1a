// The window procedure and the dispatch of messages to hooks and handlers.
#include <algorithm>
#include "foundation/helpers.h"
#include "gui/menu.h"
#include "gui/window.h"

namespace {
// Keeps the message a window is processing for the length of one call, so a
// message sent to the window from inside a hook does not replace the one the
// hook's default processing replays.
class message_scope {
public:
  // Copies the slot on entry and writes the copy back on exit, so a nested windowProc call on the
  // same window restores the outer message when it returns.
  message_scope(window_message& slot) : m_rSlot(slot), m_oSaved(slot) {}
  ~message_scope() { m_rSlot = m_oSaved; }
  message_scope(const message_scope&) = delete;
  message_scope& operator=(const message_scope&) = delete;

private:
  window_message& m_rSlot;
  window_message m_oSaved;
};

// Coordinates in lParam are signed 16-bit halves; casting through short keeps negatives, so a low
// word of 0xFFFF gives -1 rather than 65535.
inline int signedLo(LPARAM l) { return static_cast<short>(LOWORD(l)); }
inline int signedHi(LPARAM l) { return static_cast<short>(HIWORD(l)); }

// Runs a listener group when the message is its own: the window's own
// function first, then the listeners in the order they were added.
template <typename F, typename... A>
void runEventList(event_list<F>& l, UINT message, A... args) {
  // Each group belongs to one message id, so for any other message it does nothing.
  if (l.m_nMessage != message) return;
  if (l.m_fnOwn) l.m_fnOwn(args...);
  // Null entries and empty std::function listeners are skipped, so calling them cannot throw
  // bad_function_call.
  for (auto* f : l.m_vecListeners)
    if (f && *f) (*f)(args...);
}

// The record stored for (source, key), or null.
t_handler_base* findHandler(source_handler_map& m, window* poSource, unsigned key) {
  // Two-level lookup, first by source window and then by key; a miss at either level gives null.
  auto it = m.find(poSource);
  if (it == m.end()) return nullptr;
  auto jt = it->second.find(key);
  return jt == it->second.end() ? nullptr : jt->second;
}
}  // namespace

// Every message of the registered class arrives here, and a mapped HWND goes straight to its
// object's windowProc.
LRESULT CALLBACK windowProcedure(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // The windows are Unicode windows, and the controls under them are asked
  // for the UTF-16 forms of their notifications: a notification's text then
  // arrives whole, whatever the machine's code page.
  if (message == WM_NOTIFYFORMAT && lParam == NF_QUERY) return NFR_UNICODE;
  auto& map = window::sm_oWindowMap();
  auto it = map.find(hWnd);
  // An entry whose object pointer is null counts as unknown and falls through to the creation
  // path.
  if (it != map.end() && it->second) return it->second->windowProc(hWnd, message, wParam, lParam);
  // The first message of a window being created binds its HWND to the object
  // being created. A window of this class that nobody is creating gets plain
  // default processing.
  window* w = window::sm_poCreating;
  if (!w) return DefWindowProcW(hWnd, message, wParam, lParam);
  // Only the HWND is bound here. A window whose m_hWnd is already set keeps it, and this first
  // message gets no hook or default processing.
  map[hWnd] = w;
  if (!w->m_hWnd) w->m_hWnd = hWnd;
  return 1;
}

LRESULT window::windowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // The scope restores the previous message on every return out of the switch below.
  message_scope scope(m_oMessage);
  window* const target = findWindow(hWnd);
  m_oMessage.m_poWindow = target;
  m_oMessage.m_hWnd = hWnd;
  m_oMessage.m_nMessage = message;
  m_oMessage.m_wParam = wParam;
  m_oMessage.m_lParam = lParam;
  m_oMessage.m_nLoWord = LOWORD(wParam);
  m_oMessage.m_nHiWord = HIWORD(wParam);

  // Registered handlers, the listener groups and onMessage all run before the switch, and their
  // results are ignored; only the switch decides the return value.
  dispatchWindowMessage(hWnd, message, target, wParam, lParam);
  runEventLists(hWnd, message, wParam, lParam);
  onMessage(message, wParam, lParam);

  // x and y matter only for messages that pack coordinates in lParam; the other cases ignore them.
  const int x = signedLo(lParam), y = signedHi(lParam);
  switch (message) {
  case WM_MOVE:
    onMove(x, y);
    return processMove(x, y);
  case WM_SIZE: {
    // The scroll bars are resized first; processSize's result is returned, and onSize's is
    // ignored.
    sizeScrollBars(LOWORD(lParam), HIWORD(lParam));
    LRESULT r = processSize(static_cast<unsigned>(wParam), LOWORD(lParam), HIWORD(lParam));
    onSize(static_cast<unsigned>(wParam), LOWORD(lParam), HIWORD(lParam));
    return r;
  }
  case WM_ACTIVATE:
    return onActivate(LOWORD(wParam), HIWORD(wParam), lParam);
  case WM_PAINT:
    onPaint();
    onPaint();
    return processPaint();
  case WM_CLOSE:
    // onClose's result is ignored; processClose decides what WM_CLOSE returns.
    onClose();
    return processClose();
  case WM_QUIT:
  case WM_ERASEBKGND:
  case WM_NCPAINT:
    return defProc();
  case WM_DRAWITEM:
    return processDrawItem(static_cast<unsigned>(wParam), reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
  case WM_NOTIFY: {
    NMHDR* nm = reinterpret_cast<NMHDR*>(lParam);
    if (!nm) return defProc();
    // Order: onNotifyFrom on this window, then registered handlers, then the source control's own
    // onNotify; processNotify gives the result.
    window* source = findWindow(nm->hwndFrom);
    onNotifyFrom(source, nm);
    dispatchNotify(nm->code, static_cast<unsigned>(nm->idFrom), nm->hwndFrom);
    if (source) source->onNotify(wParam, nm);
    return processNotify(nm);
  }
  case WM_NCCALCSIZE:
    return onNcCalcSize(wParam != 0, lParam);
  case WM_NCACTIVATE:
    return onNcActivate(wParam != 0, lParam);
  case WM_KEYDOWN:
    onKeyDown(static_cast<unsigned>(wParam), static_cast<unsigned>(lParam));
    return defProc();
  case WM_KEYUP:
    onKeyUp(static_cast<unsigned>(wParam), static_cast<unsigned>(lParam));
    return defProc();
  case WM_COMMAND:
    onCommand(HIWORD(wParam), LOWORD(wParam), lParam);
    // processCommand's result is returned, and onCommand's is ignored.
    return processCommand(HIWORD(wParam), LOWORD(wParam), lParam);
  case WM_SYSCOMMAND:
    return onSysCommand(wParam, LOWORD(lParam), HIWORD(lParam));
  case WM_HSCROLL:
    return scroll(SB_HORZ, wParam);
  case WM_VSCROLL:
    return scroll(SB_VERT, wParam);
  case WM_CTLCOLOREDIT:
  case WM_CTLCOLORSTATIC: {
    // lParam is the control's HWND. Only a toolkit control with m_bCustomColors answers through
    // its hook; the others get default processing.
    window* w = findWindow(reinterpret_cast<HWND>(lParam));
    if (w && w->m_bCustomColors) {
      return message == WM_CTLCOLOREDIT ? w->onCtlColorEdit(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam))
                                        : w->onCtlColorStatic(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    }
    return defProc();
  }
  case WM_MOUSEMOVE:
    onMouseMove(static_cast<unsigned>(wParam), x, y);
    return defProc();
  case WM_LBUTTONDOWN:
    // Button-down and right and middle button-up messages answer 0 whatever the hook returns,
    // while onLButtonUp's result is returned.
    onLButtonDown(static_cast<unsigned>(wParam), x, y);
    return 0;
  case WM_LBUTTONUP:
    return onLButtonUp(static_cast<unsigned>(wParam), x, y);
  case WM_LBUTTONDBLCLK:
    onLButtonDblClk(static_cast<unsigned>(wParam), x, y);
    return defProc();
  case WM_RBUTTONDOWN:
    onRButtonDown(static_cast<unsigned>(wParam), x, y);
    return 0;
  case WM_RBUTTONUP:
    onRButtonUp(static_cast<unsigned>(wParam), x, y);
    return 0;
  case WM_MBUTTONDOWN:
    onMButtonDown(static_cast<unsigned>(wParam), x, y);
    return 0;
  case WM_MBUTTONUP:
    onMButtonUp(static_cast<unsigned>(wParam), x, y);
    return 0;
  case WM_MOUSEWHEEL:
    // The wheel delta is the signed high word of wParam, so 0xFF88 becomes -120.
    onMouseWheel(static_cast<short>(HIWORD(wParam)), LOWORD(wParam), x, y);
    return defProc();
  case WM_SIZING:
    // processSizing and onSizing both get the same RECT before default processing; their results
    // are ignored.
    processSizing(static_cast<unsigned>(wParam), reinterpret_cast<RECT*>(lParam));
    onSizing(static_cast<unsigned>(wParam), reinterpret_cast<RECT*>(lParam));
    return defProc();
  case WM_EXITSIZEMOVE:
    return onExitSizeMove();
  case WM_DROPFILES: {
    // The drop is read and finished before onDropFiles runs, so the hook must use
    // m_nDroppedFileCount and m_strDroppedFile, not the HDROP.
    LRESULT r = processDropFiles(reinterpret_cast<HDROP>(wParam));
    onDropFiles();
    return r;
  }
  case WM_HOTKEY: {
    // The hotkey id in wParam is dispatched as a command id; lParam's low word holds the modifiers
    // and its high word the key.
    LRESULT r = processHotKey(static_cast<unsigned>(wParam), LOWORD(lParam), HIWORD(lParam));
    onHotKey(static_cast<unsigned>(wParam), LOWORD(lParam), HIWORD(lParam));
    return r;
  }
  case WM_RENDER_LOOP:
    g_bRenderLoop = wParam != 0;
    return defProc();
  case WM_NCDESTROY: {
    // Default processing runs first while the map entries still exist; only afterwards does
    // forgetHandles drop the HWNDs.
    LRESULT r = defProc();
    forgetHandles();
    return r;
  }
  default:
    return defProc();
  }
}

LRESULT window::runEventLists(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  window_event_lists& l = m_oEventLists;
  runEventList(l.m_oClose, message);
  // The command listeners are told the source window; look it up only for them.
  if (l.m_oCommand.m_nMessage == message)
    runEventList(l.m_oCommand, message, HIWORD(wParam), LOWORD(wParam), findWindow(hWnd));
  // These listeners get the unsigned halves of lParam, unlike the signed x and y that the switch
  // passes to onMove.
  runEventList(l.m_oMove, message, LOWORD(lParam), HIWORD(lParam));
  runEventList(l.m_oSize, message, static_cast<u32>(wParam), LOWORD(lParam), HIWORD(lParam));
  return 0;
}

// Handlers come from this window's own m_oMessageHandlers, keyed by source and then message; with
// an unmapped handle or no record, 0 is returned and nothing is called.
long long window::dispatchWindowMessage(HWND hWnd, UINT message, window* poWindow, WPARAM wParam, LPARAM lParam) {
  window* source = findWindow(hWnd);
  if (!source) return 0;
  t_handler_base* rec = findHandler(m_oMessageHandlers, source, message);
  if (!rec) return 0;
  // While the scope lives, records retired by the handler are not freed, so rec stays valid
  // through callMessage.
  handler_call_scope scope;
  rec->m_oMessage.m_poSource = source;
  rec->m_oMessage.m_poTarget = poWindow;
  rec->m_oMessage.m_hSource = hWnd;
  rec->m_oMessage.m_nMessage = message;
  rec->m_oMessage.m_wParam = wParam;
  rec->m_oMessage.m_lParam = lParam;
  return rec->callMessage(&rec->m_oMessage);
}

// The menu item's callback and the command handler for the same id both run, the menu item first;
// the result is the handler's, or 0 if there is none.
long long window::dispatchCommand(unsigned short id) {
  handler_call_scope scope;
  auto& items = menu_item::sm_oItemsById();
  auto mit = items.find(id);
  if (mit != items.end() && mit->second && mit->second->m_fnCallback) {
    // The item stays alive through the call even if the callback replaces it.
    std::shared_ptr<menu_item> keep = mit->second;
    keep->m_fnCallback();
  }
  auto& cmds = sm_oCommandHandlers();
  auto it = cmds.find(id);
  if (it == cmds.end() || !it->second) return 0;
  t_handler_base* rec = it->second;
  rec->m_oMessage.m_nEventKind = 2;
  rec->m_oMessage.m_nEventId = id;
  return rec->callCommand(&rec->m_oMessage);
}

// If no record exists, m_oMessage is left untouched and 0 is returned.
long long window::dispatchControlEvent(window* poSource, unsigned code) {
  t_handler_base* rec = findHandler(sm_oControlEventHandlers(), poSource, code);
  if (!rec) return 0;
  m_oMessage.m_nEventId = code;
  m_oMessage.m_nEventKind = 5;
  handler_call_scope scope;
  rec->m_oMessage.m_nEventKind = 2;
  rec->m_oMessage.m_nEventId = code;
  return rec->callCommand(&rec->m_oMessage);
}

// If no toolkit window is behind hwndFrom, nothing changes. If there is a window but no record,
// m_oNotifyMessage is still filled in.
long long window::dispatchNotify(unsigned code, unsigned id, HWND hwndFrom) {
  window* source = findWindow(hwndFrom);
  if (!source) return 0;
  m_oNotifyMessage.m_hWnd = hwndFrom;
  m_oNotifyMessage.m_nCode = id;
  m_oNotifyMessage.m_poWindow = source;
  t_handler_base* rec = findHandler(sm_oNotifyHandlers(), source, code);
  if (!rec) return 0;
  handler_call_scope scope;
  rec->m_oMessage.m_nItemId = id;
  rec->m_oMessage.m_nMessage = m_oMessage.m_nMessage;
  rec->m_oMessage.m_wParam = m_oMessage.m_wParam;
  rec->m_oMessage.m_lParam = m_oMessage.m_lParam;
  m_oNotifyMessage.m_oFilter = rec->m_oFilter;
  m_oNotifyMessage.m_nMessage = m_oMessage.m_nMessage;
  m_oNotifyMessage.m_lParam = m_oMessage.m_lParam;
  m_oNotifyMessage.m_nItemId = id;
  // The record's function gets the window's m_oNotifyMessage, and callNotify gets the record's own
  // block; both run, the function first.
  if (rec->m_bHasFunction && rec->m_fnHandler) rec->m_fnHandler(&m_oNotifyMessage);
  return rec->callNotify(&rec->m_oMessage);
}

// Code 0 with no control dispatches the id as a command. Code 1 with no control prefers a
// registered accelerator callback and otherwise dispatches the id.
LRESULT window::processCommand(unsigned code, unsigned id, LPARAM lParam) {
  if (code == 0 && lParam == 0) {
    dispatchCommand(static_cast<unsigned short>(id));
  } else if (code == 1 && lParam == 0) {
    auto& cb = g_oAccelerator.m_oCallbacks;
    auto it = cb.find(static_cast<unsigned short>(id));
    if (it != cb.end() && it->second) {
      // Copied before the call, so the callback runs whole even if it replaces its own map entry.
      std::function<void()> f = it->second;
      f();
      return 0;
    }
    return dispatchCommand(static_cast<unsigned short>(id));
  }
  if (lParam) {
    // The control's toolkit object hears the notification code through onControlEvent.
    if (window* w = findWindow(reinterpret_cast<HWND>(lParam))) w->onControlEvent(code);
  }
  onCommand(code, id, lParam);
  m_oNotifyMessage.m_nMessage = WM_COMMAND;
  // dispatchNotify acts only when lParam is the HWND of a known window; otherwise this returns 0.
  return dispatchNotify(code, id, reinterpret_cast<HWND>(lParam));
}

LRESULT window::processDrawItem(unsigned id, DRAWITEMSTRUCT* item) {
  if (item) {
    // The item's own control draws itself through onDrawItem; unknown controls get default
    // processing.
    if (window* w = findWindow(item->hwndItem)) return w->onDrawItem(item);
  }
  return defProc();
}

LRESULT window::processDropFiles(HDROP drop) {
  // The first query gives the number of files; only the first file's name is kept.
  m_nDroppedFileCount = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  if (m_nDroppedFileCount) {
    const UINT n = DragQueryFileW(drop, 0, nullptr, 0);
    // n excludes the terminating null, so an 11-character path needs a 12-character buffer.
    std::wstring name(n + 1, L'\0');
    DragQueryFileW(drop, 0, &name[0], n + 1);
    m_strDroppedFile = wideToUtf8(name.c_str());
  }
  // The drop handle belongs to the receiver of WM_DROPFILES.
  DragFinish(drop);
  return 0;
}

void window::sizeScrollBars(int width, int height) {
  int right = 0, bottom = 0;
  for (window* c : m_vecChildren) {
    if (!c || c == this || !c->m_hWnd) continue;
    // Each child's rectangle is refreshed first, so the extent uses current positions.
    c->updateRect();
    right = std::max(right, c->m_nX + c->m_nWidth);
    bottom = std::max(bottom, c->m_nY + c->m_nHeight);
  }
  GetClientRect(m_hWnd, &m_oClientRect);
  // The bar shows only when the client area is more than one pixel short, so height 400 needs a
  // bottom edge of at least 402; the range is then 0 to bottom.
  if (height < bottom - 1) {
    ShowScrollBar(m_hWnd, SB_VERT, TRUE);
    SetScrollRange(m_hWnd, SB_VERT, 0, bottom, TRUE);
  } else {
    ShowScrollBar(m_hWnd, SB_VERT, FALSE);
  }
  if (width < right - 1) {
    ShowScrollBar(m_hWnd, SB_HORZ, TRUE);
    SetScrollRange(m_hWnd, SB_HORZ, 0, 50, TRUE);
  } else {
    ShowScrollBar(m_hWnd, SB_HORZ, FALSE);
  }
}

LRESULT window::scroll(int bar, WPARAM wParam) {
  SCROLLINFO si{};
  si.cbSize = sizeof(si);
  si.fMask = SIF_ALL;
  GetScrollInfo(m_hWnd, bar, &si);
  i32& stored = bar == SB_HORZ ? m_nScrollX : m_nScrollY;
  int pos = stored;
  const int request = LOWORD(wParam);
  // Only thumb drag and thumb release set pos from the track position.
  if (request == SB_THUMBPOSITION || request == SB_THUMBTRACK) {
    pos = si.nTrackPos;
    SetScrollPos(m_hWnd, bar, pos, TRUE);
  }
  // Clamped to 0..nMax, so track position 120 with nMax 100 gives 100.
  pos = std::max(0, std::min(pos, si.nMax));
  // An unchanged position returns early, with no scroll and no repaint.
  if (pos == stored) return 0;
  // Content moves by old minus new, so going from 30 to 50 shifts it by -20, up or left.
  if (bar == SB_HORZ) ScrollWindowEx(m_hWnd, stored - pos, 0, nullptr, nullptr, nullptr, nullptr, 0x17);
  else ScrollWindowEx(m_hWnd, 0, stored - pos, nullptr, nullptr, nullptr, nullptr, 0x17);
  // Updated only after scrolling, because the shift needs the old offset.
  stored = pos;
  InvalidateRect(m_hWnd, nullptr, TRUE);
  UpdateWindow(m_hWnd);
  si.fMask = SIF_POS;
  si.nPos = pos;
  SetScrollInfo(m_hWnd, bar, &si, TRUE);
  return 0;
}
