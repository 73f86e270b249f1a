#pragma once
// The "NEW_EDIT" test window: paints a fixed text (UTF-8) character by
// character and blinks a caret from a thread of its own.
#include <atomic>
#include <windows.h>
#include "foundation/types.h"

// State of one "NEW_EDIT" window, kept in its extra window bytes.
struct NewEditBoxInfo {
  struct caret {
    HANDLE m_hThread = nullptr;
    std::atomic<bool> m_bPainted{false};
    std::atomic<bool> m_bVisible{false};
    HWND m_hWnd = nullptr;
    POINT m_oPos{};
    POINT m_oDrawn{};
    std::atomic<bool> m_bHidden{true};
    SIZE m_oCell{};
    HFONT m_hFont = nullptr;
    HDC m_hGlyphDC = nullptr;
    HBITMAP m_hGlyphBitmap = nullptr;
    HDC m_hBackDC = nullptr;
    HBITMAP m_hBackBitmap = nullptr;
    HDC m_hWindowDC = nullptr;
    HANDLE m_hStop = nullptr;
    CRITICAL_SECTION m_oLock;
  };

  NewEditBoxInfo();
  virtual ~NewEditBoxInfo();

  // The blink thread: waits for the first paint, then blinks every 400 ms
  // until the window goes away.
  static DWORD WINAPI blinkThreadEntry(LPVOID caretRecord);

  char* m_pText = nullptr;
  u32 m_nTextSize = 65535;
  u32 m_nCaretIndex = 30;
  HBRUSH m_hBackBrush = nullptr;
  HFONT m_hFont = nullptr;
  caret m_oCaret;
};

LRESULT CALLBACK newEditWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
