/*
 * Owns one window font: create deletes any previous HFONT and makes a Tahoma one sized from points
 * at the screen's vertical resolution, and the destructor deletes the last one made.
 */
#include "gui/font.h"
#include "gui/window.h"

font::font() = default;
font::~font() {
  if (m_hFont) DeleteObject(m_hFont);
}

void font::test(window* poWindow) {
  if (poWindow) poWindow->setText("Test");
}

HFONT font::create(int nPoints, int, int, int nWeight, unsigned char nQuality) {
  if (m_hFont) {
    DeleteObject(m_hFont);
    m_hFont = nullptr;
  }
  HWND desk = GetDesktopWindow();
  HDC dc = GetDC(desk);
  const int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
  if (dc) ReleaseDC(desk, dc);
  m_oLogFont = LOGFONTA{};
  // A negative height asks for character height: 9 points at 96 dpi gives -MulDiv(9, 96, 72) =
  // -12.
  m_oLogFont.lfHeight = -MulDiv(nPoints, dpi, 72);
  m_oLogFont.lfOrientation = 9;
  m_oLogFont.lfWeight = nWeight;
  m_oLogFont.lfCharSet = DEFAULT_CHARSET;
  m_oLogFont.lfQuality = nQuality;
  m_oLogFont.lfPitchAndFamily = 0x10;
  lstrcpynA(m_oLogFont.lfFaceName, "Tahoma", LF_FACESIZE);
  m_hFont = CreateFontIndirectA(&m_oLogFont);
  return m_hFont;
}

