/*
 * Runs the NEW_EDIT test window. The procedure creates the window's state on its first message and
 * keeps it in the extra window bytes. It also starts a blink thread, and the thread and the
 * procedure share the caret record under its critical section. The caret is a small underscore
 * bitmap XORed over one cell, and the pixels it covers are saved in a back bitmap and copied back
 * to erase it. WM_NCDESTROY deletes the state, and its destructor stops the thread before the GDI
 * objects are released.
 */
#include "gui/new_edit.h"
#include <cstring>
#include <string>
#include "platform/text/utf16.h"

namespace {
const char kNewEditText[] =
    "C:\\Window\\Sys..Testing Fonts\nand text functions\n0123456789\nto see how they work and\nimprove them";

// Copies the saved pixels back to the spot where the caret was last drawn (m_oDrawn, not m_oPos),
// which erases the XORed underscore.
void restoreBackground(NewEditBoxInfo::caret& c) {
  BitBlt(c.m_hWindowDC, c.m_oDrawn.x, c.m_oDrawn.y, c.m_oCell.cx, c.m_oCell.cy, c.m_hBackDC, 0, 0, SRCCOPY);
}

// Records the position in m_oDrawn so a later erase hits the same cell, then saves that cell's
// pixels before XORing the glyph; saving after the XOR would make a restore bring back the caret
// itself.
void drawCaret(NewEditBoxInfo::caret& c) {
  c.m_oDrawn = c.m_oPos;
  BitBlt(c.m_hBackDC, 0, 0, c.m_oCell.cx, c.m_oCell.cy, c.m_hWindowDC, c.m_oDrawn.x, c.m_oDrawn.y, SRCCOPY);
  c.m_bHidden = false;
  BitBlt(c.m_hWindowDC, c.m_oDrawn.x, c.m_oDrawn.y, c.m_oCell.cx, c.m_oCell.cy, c.m_hGlyphDC, 0, 0, SRCINVERT);
}

// Erases the caret at its old spot before changing m_oPos; nothing is drawn at the new spot until
// the next blink or timer step.
void moveCaret(NewEditBoxInfo::caret& c, int x, int y) {
  if (c.m_bVisible && !c.m_bHidden) restoreBackground(c);
  c.m_oPos = POINT{x, y};
}
}  // namespace

// The stop event is manual-reset, so once set it stays signalled for every later wait the blink
// thread makes.
NewEditBoxInfo::NewEditBoxInfo() {
  m_pText = new char[m_nTextSize];
  memset(m_pText, 0, m_nTextSize);
  // The text is shorter than the 1000 characters painted; the rest stays zero.
  memcpy(m_pText, kNewEditText, 81);
  InitializeCriticalSection(&m_oCaret.m_oLock);
  m_oCaret.m_hStop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

// The stop event is set and the thread is given at most 5000 ms to return before the DCs and
// bitmaps it draws with are deleted; the window DC is released against the handle it came from.
NewEditBoxInfo::~NewEditBoxInfo() {
  caret& c = m_oCaret;
  if (c.m_hThread) {
    SetEvent(c.m_hStop);
    WaitForSingleObject(c.m_hThread, 5000);
    CloseHandle(c.m_hThread);
  }
  if (c.m_hStop) CloseHandle(c.m_hStop);
  if (c.m_hGlyphDC) DeleteDC(c.m_hGlyphDC);
  if (c.m_hGlyphBitmap) DeleteObject(c.m_hGlyphBitmap);
  if (c.m_hBackDC) DeleteDC(c.m_hBackDC);
  if (c.m_hBackBitmap) DeleteObject(c.m_hBackBitmap);
  if (c.m_hWindowDC) ReleaseDC(c.m_hWnd, c.m_hWindowDC);
  if (c.m_hFont) DeleteObject(c.m_hFont);
  if (m_hBackBrush) DeleteObject(m_hBackBrush);
  if (m_hFont) DeleteObject(m_hFont);
  DeleteCriticalSection(&c.m_oLock);
  delete[] m_pText;
}

// Each 20 ms wait before the first paint and each 400 ms wait afterwards returns at once when the
// stop event is set; every 400 ms timeout is one blink step, taken under the caret lock so it
// never interleaves with a paint.
DWORD WINAPI NewEditBoxInfo::blinkThreadEntry(LPVOID p) {
  caret& c = *static_cast<caret*>(p);
  // Wait for the first paint without spinning.
  while (!c.m_bPainted)
    if (WaitForSingleObject(c.m_hStop, 20) == WAIT_OBJECT_0) return 0;
  while (WaitForSingleObject(c.m_hStop, 400) == WAIT_TIMEOUT) {
    EnterCriticalSection(&c.m_oLock);
    // The flag flips on each step: a step that finds it false erases a drawn caret and sets it,
    // and the next step draws the caret and clears it.
    if (!c.m_bVisible) {
      if (!c.m_bHidden) restoreBackground(c);
      c.m_bVisible = true;
    } else {
      drawCaret(c);
      c.m_bVisible = false;
    }
    LeaveCriticalSection(&c.m_oLock);
  }
  return 0;
}

LRESULT CALLBACK newEditWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // The state pointer sits at offset 0 of the window's extra bytes and stays null until the first
  // message below creates it.
  auto* info = reinterpret_cast<NewEditBoxInfo*>(GetWindowLongPtrA(hWnd, 0));
  // The slot is cleared before the delete so that no later lookup gets the freed record; the
  // destructor also joins the blink thread.
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrA(hWnd, 0, 0);
    delete info;
    return DefWindowProcA(hWnd, message, wParam, lParam);
  }
  // The first message of any kind creates the state, so setup happens during window creation,
  // before any paint.
  if (!info) {
    info = new NewEditBoxInfo();
    SetWindowLongPtrA(hWnd, 0, reinterpret_cast<LONG_PTR>(info));
    info->m_hBackBrush = CreateSolidBrush(0);
    info->m_hFont = CreateFontA(-10, -5, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 16, "Times New Roman");
    NewEditBoxInfo::caret& c = info->m_oCaret;
    c.m_hWnd = hWnd;
    c.m_hWindowDC = GetDC(hWnd);
    // The cell is the extent of "A" in the window DC's current font, converted to device units;
    // both caret bitmaps have this size.
    GetTextExtentPoint32W(c.m_hWindowDC, L"A", 1, &c.m_oCell);
    LPtoDP(c.m_hWindowDC, reinterpret_cast<POINT*>(&c.m_oCell), 1);
    c.m_hGlyphDC = CreateCompatibleDC(c.m_hWindowDC);
    c.m_hGlyphBitmap = CreateCompatibleBitmap(c.m_hWindowDC, c.m_oCell.cx, c.m_oCell.cy);
    SelectObject(c.m_hGlyphDC, c.m_hGlyphBitmap);
    c.m_hBackDC = CreateCompatibleDC(c.m_hWindowDC);
    c.m_hBackBitmap = CreateCompatibleBitmap(c.m_hWindowDC, c.m_oCell.cx, c.m_oCell.cy);
    SelectObject(c.m_hBackDC, c.m_hBackBitmap);
    // The glyph is a white underscore on black: XOR with black leaves pixels unchanged, so only
    // the underscore's pixels are inverted.
    SetTextColor(c.m_hGlyphDC, 0xFFFFFF);
    SetBkColor(c.m_hGlyphDC, 0);
    TextOutW(c.m_hGlyphDC, 0, 0, L"_", 1);
    // The thread is handed the caret record inside the heap state, which lives until WM_NCDESTROY
    // deletes it.
    c.m_hThread = CreateThread(nullptr, 0, NewEditBoxInfo::blinkThreadEntry, &c, 0, nullptr);
  }
  NewEditBoxInfo::caret& c = info->m_oCaret;
  // Every message, not only WM_PAINT, takes the lock, erases a visible caret and resets its
  // position to 0,0.
  EnterCriticalSection(&c.m_oLock);
  if (c.m_bVisible && !c.m_bHidden) restoreBackground(c);
  c.m_oPos = POINT{0, 0};
  if (message == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hWnd, &ps);
    FillRect(dc, &ps.rcPaint, info->m_hBackBrush);
    SetBkColor(dc, 0);
    // The paint font is made at the first paint, kept in the caret record and deleted by the
    // destructor.
    if (!c.m_hFont) c.m_hFont = CreateFontA(72, 34, 0, 0, 0, 0, 0, 0, 1, 8, 0, 0, 1, "Consolas");
    HGDIOBJ old = SelectObject(dc, c.m_hFont);
    SetTextColor(dc, 0xC8C8C8);
    SIZE line{};
    GetTextExtentPoint32W(dc, L"A", 1, &line);
    // The text is UTF-8: the first 1000 characters, each measured and drawn
    // whole (one or two UTF-16 units); the caret index counts characters.
    int x = 0, y = 0;
    const char* const pText = info->m_pText;
    const size_t nSize = info->m_nTextSize;
    size_t at = 0;
    std::wstring glyph;
    // Stops after 1000 characters or at the end of the buffer. Newlines count as characters, and
    // the caret moves to a cell before that character is drawn, so index 30 puts it at the start
    // of the 31st character.
    for (u32 i = 0; i < 1000 && at < nSize; ++i) {
      if (i == info->m_nCaretIndex) moveCaret(c, x, y);
      char32_t ch;
      size_t nUsed;
      utf::decodeUtf8(pText + at, nSize - at, ch, nUsed);
      glyph.clear();
      utf::appendUtf16(pText + at, nUsed, glyph);
      at += nUsed;
      // A newline draws nothing: x goes back to 0 and y moves down by the height of "A".
      if (ch == 10) {
        x = 0;
        y += line.cy;
        continue;
      }
      const int nUnits = static_cast<int>(glyph.size());
      SIZE sz{};
      GetTextExtentPoint32W(dc, glyph.c_str(), nUnits, &sz);
      TextOutW(dc, x, y, glyph.c_str(), nUnits);
      // Each glyph advances x by its measured width plus one pixel, so a glyph measured at 34
      // moves x by 35.
      x += sz.cx + 1;
    }
    SelectObject(dc, old);
    EndPaint(hWnd, &ps);
    // The blink thread starts blinking only once this is set.
    c.m_bPainted = true;
  } else if (message == WM_TIMER) {
    // The caret is drawn at the position reset above, 0,0, because a timer message does not run
    // the paint loop.
    drawCaret(c);
    c.m_bVisible = !c.m_bVisible;
  }
  LeaveCriticalSection(&c.m_oLock);
  return DefWindowProcA(hWnd, message, wParam, lParam);
}
