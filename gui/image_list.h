#pragma once
// The image-list holder of windows and list controls.
#include <windows.h>
#include <commctrl.h>

// Owns an image-list handle only when someone destroys it explicitly (list
// controls do so in their destroy).
class image_list {
public:
  image_list() = default;
  virtual ~image_list() = default;
  HIMAGELIST m_hList = nullptr;
};
