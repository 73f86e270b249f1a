#pragma once
// The font every window carries.
#include <string>
#include <windows.h>
#include "foundation/types.h"

class window;

class font {
public:
  font();
  virtual ~font();
  font(const font&) = delete;
  font& operator=(const font&) = delete;

  // Sets the window's text to "Test".
  virtual void test(window* poWindow);
  virtual void reserved2() {}

  // Makes a "Tahoma" font of the given size in points (at the screen's
  // resolution), weight and quality; the previous font is deleted. Returns
  // the new HFONT (null on failure).
  HFONT create(int nPoints, int, int, int nWeight, unsigned char nQuality);

  HFONT m_hFont = nullptr;
  window* m_poWindow = nullptr;
  u32 m_nSize = 300;
  std::string m_strFace;
  LOGFONTA m_oLogFont{};
};
