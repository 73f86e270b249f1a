/*
 * Keeps process-wide caches of resource bitmaps and icons. The maps are never freed, so they stay
 * usable when the global object's destructor destroys each handle they hold.
 */
#include "gui/res_list.h"
#include "gui/window.h"

res_list g_oResList;

std::map<unsigned, HBITMAP>& res_list::sm_oBitmaps() {
  static auto* p = new std::map<unsigned, HBITMAP>();
  return *p;
}
std::map<unsigned, HICON>& res_list::sm_oIcons() {
  static auto* p = new std::map<unsigned, HICON>();
  return *p;
}

res_list::~res_list() {
  for (auto& kv : sm_oIcons())
    if (kv.second) DestroyIcon(kv.second);
  sm_oIcons().clear();
  for (auto& kv : sm_oBitmaps())
    if (kv.second) DeleteObject(kv.second);
  sm_oBitmaps().clear();
}

// A repeat call returns the cached handle. A failed load is not stored, so each later call tries
// to load it again.
HBITMAP res_list::getBitmap(unsigned id) {
  auto& m = sm_oBitmaps();
  auto it = m.find(id);
  if (it != m.end()) return it->second;
  HBITMAP b = LoadBitmapA(g_hInstance, MAKEINTRESOURCEA(id));
  if (!b) return nullptr;
  m[id] = b;
  return b;
}
