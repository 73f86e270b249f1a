/*
 * Connects a control to its dialog, its event callback, its colour brush and an optional label
 * window. A control built with a dialog_item joins that dialog's item list at construction and
 * gets its HWND only when the dialog attaches it. The colour state set here is read by the
 * WM_CTLCOLOR answers of the subclasses.
 */
#include "gui/control.h"
#include "gui/dialog_box.h"

void addDialogItem(window* poControl, const dialog_item& item) {
  // A null dialog leaves the control out of every item list, so no WM_INITDIALOG loop attaches it.
  if (item.m_poDialog) item.m_poDialog->m_vecDialogItems.push_back(dialog_item_entry{poControl, item.m_nId});
}

control::control(const dialog_item& item) { addDialogItem(this, item); }

control::~control() { delete m_poLabel; }

LRESULT control::onControlEvent(unsigned code) {
  // With no callback set, the event is dropped; the result is 0 either way.
  if (m_fnOnEvent) m_fnOnEvent(code);
  return 0;
}

HBRUSH control::setColors(COLORREF text) {
  m_bCustomColors = true;
  m_nTextColor = text;
  // Each call deletes the previous brush before making a new one, so only one brush is held at a
  // time.
  if (m_hBackBrush) DeleteObject(m_hBackBrush);
  m_hBackBrush = CreateSolidBrush(0xFFFFFF);
  return m_hBackBrush;
}

void control::clearColors() {
  m_bCustomColors = false;
  if (m_hBackBrush) DeleteObject(m_hBackBrush);
  // Nulled so that a later setColors or clearColors does not delete it a second time.
  m_hBackBrush = nullptr;
}

bool control::createLabel(const char* text, unsigned position, unsigned exStyle, unsigned, int width) {
  if (!m_poParent) return false;
  // The label being replaced goes away with its object; a window object
  // leaves its HWND alive when deleted, which would leave the old text shown.
  if (m_poLabel && m_poLabel->getHWND()) m_poLabel->destroy();
  delete m_poLabel;
  m_poLabel = new window();
  // GetWindowRect gives screen coordinates, so only the top-left corner is converted to the
  // parent's client area; the height needs no conversion.
  GetWindowRect(m_hWnd, &m_oRect);
  POINT tl{m_oRect.left, m_oRect.top};
  ScreenToClient(m_poParent->m_hWnd, &tl);
  const int h = m_oRect.bottom - m_oRect.top;
  SIZE ext = m_poParent->getTextExtent(text);
  // Example: a control at client (100, 50), 24 high, with a 40x16 text extent and width 0.
  // Position 1 gives a 40x16 label at (60, 58), ending where the control starts, bottoms aligned;
  // position 2 gives one at (100, 34).
  const int w = width ? width : ext.cx;
  const int eh = ext.cy;
  if (position == 1)
    return m_poLabel->create(m_poParent, "Static", text, exStyle | WS_EX_TRANSPARENT, 0x50000002, 0, tl.x - w,
                             tl.y + h - eh, w, eh, false);
  if (position == 2)
    return m_poLabel->create(m_poParent, "Static", text, exStyle | WS_EX_TRANSPARENT, 0x50000000, 0, tl.x, tl.y - eh,
                             w, eh, false);
  return false;
}

