#include "gui/button.h"
#include <cstring>
#include "foundation/helpers.h"

button::button() : m_oClickBinding0(EVENT_NOTIFY, nullptr, 0), m_poSelf(this), m_oClickBinding(EVENT_NOTIFY, this, 0) {}
button::button(const dialog_item& item) : control(item), m_oClickBinding0(EVENT_NOTIFY, nullptr, 0), m_poSelf(this),
                                          m_oClickBinding(EVENT_NOTIFY, this, 0) {}

bool button::createControl(window* poParent, const char* text, u32 exStyle, u32 style, u64, int x, int y, int width,
                           int height) {
  if (width == static_cast<int>(CW_USEDEFAULT) && height == static_cast<int>(CW_USEDEFAULT)) {
    m_hFont = m_oFont.m_hFont ? m_oFont.m_hFont : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    // The button's current window, if any, takes the font.
    SendMessageA(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(m_hFont), TRUE);
    HWND ph = poParent ? poParent->m_hWnd : nullptr;
    HDC dc = GetDC(ph);
    // The text is measured in the parent's device context with the font
    // object's font; without one, with the font the context already holds.
    HGDIOBJ old = m_oFont.m_hFont ? SelectObject(dc, m_oFont.m_hFont) : nullptr;
    SIZE sz{};
    const std::wstring t = utf8ToWide(text ? text : "");
    GetTextExtentPoint32W(dc, t.c_str(), static_cast<int>(t.size()) + 1, &sz);
    if (old) SelectObject(dc, old);
    ReleaseDC(ph, dc);
    width = sz.cx + 20;
    height = sz.cy + 20;
  }
  return create(poParent, "Button", text, exStyle, style | WS_CHILD, 0, x, y, width, height, false);
}

void button::click() {
  if (!m_poParent || !m_poParent->m_hWnd) return;
  const WORD id = static_cast<WORD>(GetDlgCtrlID(m_hWnd));
  SendMessageA(m_poParent->m_hWnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(m_hWnd));
}

const char* button::getTextBuffer() {
  string_property& p = m_oProperties.m_oText;
  p.setBuffer(p.m_fnGet ? p.m_fnGet() : "");
  return p.m_pBuffer.get();
}

LRESULT button::onDrawItem(DRAWITEMSTRUCT* item) {
  if (!item) return 0;
  HDC dc = item->hDC;
  std::string text = m_oProperties.m_oText.m_fnGet ? m_oProperties.m_oText.m_fnGet() : "";
  // Each brush made for a drawing is deleted once the drawing is done.
  auto draw = [&](bool ownBrush, COLORREF textColour) {
    HBRUSH brush = ownBrush ? CreateSolidBrush(0xA0A0FF) : nullptr;
    // The button's font; without one (a dialog's button is never given
    // one) the text takes the font the context holds.
    HGDIOBJ oldFont = m_hFont ? SelectObject(dc, m_hFont) : nullptr;
    HGDIOBJ oldBrush = brush ? SelectObject(dc, brush) : nullptr;
    RoundRect(dc, item->rcItem.left, item->rcItem.top, item->rcItem.right, item->rcItem.bottom, 14, 14);
    SetTextColor(dc, textColour);
    SetBkMode(dc, TRANSPARENT);
    RECT rc = item->rcItem;
    const std::wstring wide = utf8ToWide(text);
    DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), &rc, DT_VCENTER);
    if (brush) {
      SelectObject(dc, oldBrush);
      DeleteObject(brush);
    }
    if (oldFont) SelectObject(dc, oldFont);
  };
  switch (item->itemAction) {
  case ODA_DRAWENTIRE:
    draw(false, 0);
    break;
  case ODA_SELECT:
    draw(true, 0);
    break;
  case ODA_FOCUS:
    draw(true, 0x64FB00);
    break;
  default:
    break;
  }
  if (item->itemState == ODS_HOTLIGHT) draw(true, 0);
  return 0;
}
