#pragma once
// The image-list holder of windows and list controls.
#include <windows.h>
#include <commctrl.h>

// Owns an image-list handle only when someone destroys it explicitly (list
// controls do so in their destroy). A window may also give it a memory
// device context with the list's bitmap selected into it; the window that
// makes them frees them.
class image_list {
public:
  image_list() = default;
  virtual ~image_list() = default;
  HIMAGELIST m_hList = nullptr;
  HDC m_hDC = nullptr;
  HBITMAP m_hBitmap = nullptr;
  HGDIOBJ m_hOldBitmap = nullptr;  // what m_hDC held before m_hBitmap
};
