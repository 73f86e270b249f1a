/*
 * Drives a standard Edit control through its messages and style bits. The read-only and modified
 * states go straight to the control, and the colour setters record a value and return the previous
 * one. The WM_CTLCOLOR answers return the brush made by setColors, and appendLine rebuilds the
 * shown text from an accumulated log.
 */
#include "gui/edit_box.h"

bool edit_box::setReadOnly(bool b) { return SendMessageA(m_hWnd, EM_SETREADONLY, b ? TRUE : FALSE, 0) != 0; }
// Reads the style bit, so it reflects EM_SETREADONLY without keeping a flag of its own.
bool edit_box::isReadOnly() { return (GetWindowLongPtrA(m_hWnd, GWL_STYLE) & ES_READONLY) != 0; }
LRESULT edit_box::onCtlColorStatic(HDC, HWND) { return reinterpret_cast<LRESULT>(m_hBackBrush); }

LRESULT edit_box::onCtlColorEdit(HDC hdc, HWND) {
  // Returning 0 leaves the colours to default processing.
  if (m_bDefaultColors) return 0;
  SetTextColor(hdc, m_nTextColor);
  SetBkColor(hdc, 0xFFFFFF);
  return reinterpret_cast<LRESULT>(m_hBackBrush);
}

bool edit_box::createControl(window* poParent, const char* text, u32 exStyle, u32 style, int x, int y, int width, int height) {
  return create(poParent, "Edit", text, exStyle, style | WS_CHILD, 0, x, y, width, height, false);
}

bool edit_box::createWithStyle(window* poParent, const char* text, u32 exStyle, u32 style, u64 menu, int x, int y,
                               int width, int height) {
  return create(poParent, "Edit", text, exStyle, style, menu, x, y, width, height, false);
}

bool edit_box::setUserFlag(bool b) {
  const bool old = m_bUserFlag;
  m_bUserFlag = b;
  return old;
}
bool edit_box::setDefaultColors(bool b) {
  const bool old = m_bDefaultColors;
  m_bDefaultColors = b;
  return old;
}
COLORREF edit_box::setTextColor(COLORREF c) {
  const COLORREF old = m_nTextColor;
  m_nTextColor = c;
  m_bDefaultColors = false;
  return old;
}
COLORREF edit_box::setBackColor(COLORREF c) {
  const COLORREF old = m_nBackColor;
  m_nBackColor = c;
  m_bDefaultColors = false;
  return old;
}
bool edit_box::isModified() { return SendMessageA(m_hWnd, EM_GETMODIFY, 0, 0) != 0; }
bool edit_box::setModified(bool b) {
  // The previous state is queried before the change, so the caller gets what was there.
  const bool old = isModified();
  SendMessageA(m_hWnd, EM_SETMODIFY, b ? TRUE : FALSE, 0);
  return old;
}

bool edit_box::appendLine(const std::string& line) {
  if (m_strLog.empty()) m_strSavedText = readText();
  m_strLog += line;
  m_strLog += "\r\n";
  std::string shown = m_strLog;
  setWindowText(shown);
  // The result tells whether m_strCaption is non-empty, not whether the text was set.
  return !m_strCaption.empty();
}

