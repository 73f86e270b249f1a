/*
 * Creates dialogs from resource templates and routes their messages to dialog_box objects. run
 * parks the object in a single pending slot (key 1) and in sm_poCreating, then starts a modal or
 * modeless dialog with dialogProcedure. The first message for an unbound HWND binds that HWND to
 * the pending object in the window map; later messages go through the map to handleMessage.
 * handleMessage attaches the registered controls at WM_INITDIALOG, and it can end the dialog on OK
 * or Cancel.
 */
#include "gui/dialog_box.h"

std::map<unsigned, dialog_box*>& dialog_box::sm_oPendingDialogs() {
  // Allocated once and never destroyed, so a dialog_box destroyed during static teardown can still
  // look the map up.
  static auto* p = new std::map<unsigned, dialog_box*>();
  return *p;
}

dialog_box::~dialog_box() {
  // A deleted dialog must not be bound to the next dialog window.
  auto& pending = sm_oPendingDialogs();
  auto it = pending.find(1);
  // Only an entry that still points to this object is removed, so a later run that replaced it
  // keeps its registration.
  if (it != pending.end() && it->second == this) pending.erase(it);
}

INT_PTR dialog_box::run(window* poParent, unsigned short id, LPARAM param, bool modal, bool storeHandle) {
  m_poParent = poParent;
  m_nThreadId = GetCurrentThreadId();
  m_hThread = GetCurrentThread();
  sm_poCreating = this;
  // The entry stays after run returns, until a later run replaces it or the destructor removes it.
  sm_oPendingDialogs()[1] = this;
  HWND owner = poParent ? poParent->m_hWnd : nullptr;
  if (modal) {
    INT_PTR r = DialogBoxParamW(g_hInstance, MAKEINTRESOURCEW(id), owner, dialogProcedure, param);
    if (sm_poCreating == this) sm_poCreating = nullptr;
    return r;
  }
  HWND h = CreateDialogParamW(g_hInstance, MAKEINTRESOURCEW(id), owner, dialogProcedure, param);
  if (sm_poCreating == this) sm_poCreating = nullptr;
  // Without storeHandle, m_hWnd keeps what handleMessage stored from the first message, so the
  // return still tells whether the dialog exists.
  if (storeHandle) m_hWnd = h;
  return m_hWnd != nullptr;
}

// run sets m_poParent from its argument, so this variant reuses the parent already stored.
INT_PTR dialog_box::createDialog(bool modal) { return run(m_poParent, static_cast<unsigned short>(m_nTemplateId), 0, modal, true); }
INT_PTR dialog_box::createDialogFrom(window* poParent, unsigned short id, bool modal) { return run(poParent, id, 0, modal, true); }
INT_PTR dialog_box::createDialogFromParam(window* poParent, unsigned short id, LPARAM param, bool modal) {
  return run(poParent, id, param, modal, false);
}
INT_PTR dialog_box::createDialogFor(window* poParent, bool modal) {
  return run(poParent, static_cast<unsigned short>(m_nTemplateIdAlt), 0, modal, true);
}
INT_PTR dialog_box::createDialogForParam(window* poParent, LPARAM param, bool modal) {
  return run(poParent, static_cast<unsigned short>(m_nTemplateIdAlt), param, modal, false);
}
INT_PTR dialog_box::createModeless(window* poParent) { return run(poParent, static_cast<unsigned short>(m_nTemplateId), 0, false, true); }

INT_PTR CALLBACK dialogProcedure(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Unicode dialogs, whose controls send the UTF-16 forms of their
  // notifications (as the windows' controls do).
  if (message == WM_NOTIFYFORMAT && lParam == NF_QUERY) {
    SetWindowLongPtrW(hWnd, DWLP_MSGRESULT, NFR_UNICODE);
    return TRUE;
  }
  auto& map = window::sm_oWindowMap();
  auto it = map.find(hWnd);
  if (it != map.end() && it->second) return static_cast<dialog_box*>(it->second)->handleMessage(hWnd, message, wParam, lParam);
  auto& pending = dialog_box::sm_oPendingDialogs();
  auto pt = pending.find(1);
  dialog_box* d = pt == pending.end() ? nullptr : pt->second;
  // Nothing is being created: leave the message to the dialog manager.
  if (!d) return FALSE;
  map[hWnd] = d;
  // Bound: a window procedure must not bind other windows to the dialog
  // while its modal loop runs.
  if (window::sm_poCreating == d) window::sm_poCreating = nullptr;
  return d->handleMessage(hWnd, message, wParam, lParam);
}

INT_PTR dialog_box::handleMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // The first message seen gives the object its HWND; the variants that take a creation parameter
  // rely on this.
  if (!m_hWnd) m_hWnd = hWnd;
  switch (message) {
  case WM_CREATE:
    return 0;
  case WM_CLOSE:
    // processClose returns 1 by default, so a close ends the dialog; returning 1 keeps the dialog
    // manager from handling it as well.
    if (processClose()) endDialog(static_cast<INT_PTR>(wParam));
    return 1;
  case WM_INITDIALOG: {
    // Controls are attached by id before the hooks run, so onDialogInit can already use them; null
    // entries are skipped.
    for (size_t i = 0; i < m_vecDialogItems.size(); ++i) {
      window* c = m_vecDialogItems[i].m_poControl;
      if (!c) continue;
      c->attachToDialog(this, m_vecDialogItems[i].m_nId);
      c->onCreated();
    }
    onDialogInit(lParam);
    onInitHandlers();
    onCreated();
    return 1;
  }
  case WM_COMMAND: {
    const unsigned code = HIWORD(wParam), id = LOWORD(wParam);
    processCommand(code, id, lParam);
    // Only a BN_CLICKED sent by a control (nonzero lParam) can end the dialog; menu and
    // accelerator commands carry lParam 0. As BN_CLICKED is 0, the wParam passed to EndDialog
    // equals the button id, for example IDOK for OK.
    if (!m_bEndOnOkCancel || !lParam || code != BN_CLICKED) return 0;
    if (id != IDOK && id != IDCANCEL) return 0;
    if (id == IDOK && !validateOk()) return 0;
    if (!canEndDialog()) return 0;
    onEndDialog(id);
    endDialog(static_cast<INT_PTR>(wParam));
    return 1;
  }
  case WM_SYSCOMMAND:
    dispatchControlEvent(this, static_cast<unsigned>(wParam));
    return 0;
  case WM_ENTERIDLE:
    onEnterIdle();
    return 0;
  case WM_CTLCOLOREDIT:
    if (m_poParent) return m_poParent->windowProc(hWnd, WM_CTLCOLOREDIT, wParam, lParam);
    return 0;
  case WM_CTLCOLORSTATIC: {
    window* w = findWindow(reinterpret_cast<HWND>(lParam));
    // lParam is the static control's HWND and wParam its HDC; answering 0 leaves the default
    // colours.
    if (w && w->m_bCustomColors) return w->onCtlColorStatic(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    return 0;
  }
  default:
    // The window's own handling runs, but its result is dropped so the dialog manager still
    // applies the default.
    windowProc(hWnd, message, wParam, lParam);
    return 0;
  }
}

void dialog_box::endDialog(INT_PTR result) {
  if (m_hWnd) EndDialog(m_hWnd, result);
}
