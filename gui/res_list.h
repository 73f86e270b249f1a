#pragma once
// The process-wide cache of bitmaps loaded from the program's resources.
#include <map>
#include <windows.h>

class res_list {
public:
  res_list() = default;
  virtual ~res_list();
  // The bitmap resource id, loaded once; null (not cached) when missing.
  static HBITMAP getBitmap(unsigned id);
  static std::map<unsigned, HBITMAP>& sm_oBitmaps();
  static std::map<unsigned, HICON>& sm_oIcons();
};

extern res_list g_oResList;
