/*
 * Relays a panel's WM_NOTIFY and WM_COMMAND upward. The target's hook runs first, then the
 * original message, rebuilt from the saved wParam and lParam, is sent to the target window, and
 * its answer is returned.
 */
#include "gui/control_group.h"

bool control_group::createControl(window* poParent, const char*, const char* title, u32 exStyle, u32 style, int x, int y,
                                  int width, int height) {
  return create(poParent, "DEFAULT_WINDOW_CLASS", title, exStyle, style | WS_CHILD, 0, x, y, width, height, false);
}

LRESULT control_group::processNotify(NMHDR* nm) {
  // Without a parent or a header there is nowhere to relay to, so 0 is returned.
  if (!m_poParent || !nm) return 0;
  window* from = findWindow(nm->hwndFrom);
  m_poParent->onNotifyFrom(from, nm);
  return SendMessageA(m_poParent->m_hWnd, WM_NOTIFY, m_oMessage.m_wParam, m_oMessage.m_lParam);
}

LRESULT control_group::processCommand(unsigned code, unsigned id, LPARAM lParam) {
  window* mw = sm_poMainWindow;
  if (!mw) return 0;
  mw->onCommand(code, id, lParam);
  return SendMessageA(mw->m_hWnd, WM_COMMAND, m_oMessage.m_wParam, m_oMessage.m_lParam);
}

