/*
 * Builds menus from registered items: addItem makes an item, files it by key and by id in shared
 * registries and adds its accelerator, and getItem looks one up. insertItems places items at a
 * menu's next positions with their UTF-8 text turned into UTF-16, and setTitle makes the item that
 * opens the menu as a submenu. The destructor destroys the menu handle, and convertToMenuBitmap
 * recolours a bitmap's background to the menu colour.
 */
#include "gui/menu.h"
#include <cstring>
#include "foundation/helpers.h"

menu_item* menu::addItem(std::string key, std::string text, const ACCEL& accel) {
  auto item = std::make_shared<menu_item>();
  item->m_oAccel = accel;
  if (accel.key) g_oAccelerator.add(accel.fVirt, accel.key, item->m_nId);
  menu_item::sm_oItemsByKey()[key] = item;
  menu_item::sm_oItemsById()[item->m_nId] = item;
  item->m_strKey = key;
  item->m_strText = text;
  item->m_strAccelText = accelerator::toText(accel);
  item->m_oInfo.cbSize = sizeof(MENUITEMINFOA);
  item->m_oInfo.fMask = MIIM_ID | MIIM_STRING;
  item->m_oInfo.fType = MFT_STRING;
  item->m_oInfo.wID = item->m_nId;
  // The shown text is the label, a tab, then the accelerator text, while cch keeps the label's
  // length alone.
  item->setShownText(text + "\t" + item->m_strAccelText);
  item->m_oInfo.cch = static_cast<UINT>(text.size());
  return item.get();
}

menu_item* menu::getItem(const std::string& key) {
  auto& m = menu_item::sm_oItemsByKey();
  auto it = m.find(key);
  if (it == m.end()) return &menu_item::sm_oNullItem();
  // A lookup files the item again under its current id, so an id changed by setTextAndId since it
  // was added is found by id too.
  menu_item::sm_oItemsById()[it->second->m_nId] = it->second;
  return it->second.get();
}

void menu::insertOne(menu_item& item) {
  item.m_hMenu = m_hMenu;
  // Positions count up from 0 for each menu object, so items are appended in the order they are
  // inserted.
  const UINT pos = m_nNextPosition++;
  if (item.m_oInfo.fType == MFT_SEPARATOR) {
    InsertMenuW(m_hMenu, pos, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
    return;
  }
  // The item's text is UTF-8 (a recent file's path may be in any script):
  // the menu gets its UTF-16 form.
  const MENUITEMINFOA& a = item.m_oInfo;
  MENUITEMINFOW w{};
  w.cbSize = sizeof(w);
  w.fMask = a.fMask;
  w.fType = a.fType;
  w.fState = a.fState;
  w.wID = a.wID;
  w.hSubMenu = a.hSubMenu;
  w.hbmpChecked = a.hbmpChecked;
  w.hbmpUnchecked = a.hbmpUnchecked;
  w.dwItemData = a.dwItemData;
  w.hbmpItem = a.hbmpItem;
  std::wstring text;
  // Only a string item's dwTypeData is text; for bitmap, owner-draw or separator items the pointer
  // and cch pass through unchanged.
  const bool hasText =
      (a.fMask & (MIIM_STRING | MIIM_TYPE)) && !(a.fType & (MFT_BITMAP | MFT_OWNERDRAW | MFT_SEPARATOR));
  if (hasText && a.dwTypeData) {
    text = utf8ToWide(a.dwTypeData);
    // text lives until InsertMenuItemW returns, and the menu keeps its own copy of the string.
    w.dwTypeData = &text[0];
    w.cch = static_cast<UINT>(text.size());
  } else {
    w.dwTypeData = reinterpret_cast<LPWSTR>(a.dwTypeData);
    w.cch = a.cch;
  }
  InsertMenuItemW(m_hMenu, pos, TRUE, &w);
}

bool menu::insertItems(std::vector<menu_item*> items) {
  for (menu_item* p : items)
    if (p) insertOne(*p);
  return true;
}

bool menu::insertItems(const std::vector<menu_item>& items) {
  // insertOne writes the item's m_hMenu, so the const item is modified here.
  for (const menu_item& i : items) insertOne(const_cast<menu_item&>(i));
  return true;
}

menu_item* menu::setTitle(std::string title) {
  MENUITEMINFOA& mi = m_oTitleItem.m_oInfo;
  mi.cbSize = sizeof(MENUITEMINFOA);
  mi.fMask = MIIM_ID | MIIM_SUBMENU | MIIM_STRING;
  mi.hSubMenu = m_hMenu;
  m_oTitleItem.m_strText = title;
  m_oTitleItem.setShownText(title);
  mi.cch = static_cast<UINT>(title.size() + 1);
  return &m_oTitleItem;
}

menu::~menu() {
  if (m_hMenu) DestroyMenu(m_hMenu);
}

HBITMAP convertToMenuBitmap(HBITMAP source) {
  HDC src = CreateCompatibleDC(nullptr);
  HDC dst = CreateCompatibleDC(nullptr);
  if (!src || !dst) {
    if (src) DeleteDC(src);
    if (dst) DeleteDC(dst);
    return nullptr;
  }
  BITMAP bm{};
  GetObjectA(source, sizeof(bm), &bm);
  HGDIOBJ oldSrc = SelectObject(src, source);
  HBITMAP copy = CreateBitmap(bm.bmWidth, bm.bmHeight, bm.bmPlanes, bm.bmBitsPixel, nullptr);
  HGDIOBJ oldDst = SelectObject(dst, copy);
  BitBlt(dst, 0, 0, bm.bmWidth, bm.bmHeight, src, 0, 0, SRCCOPY);
  // The top-left pixel's colour is taken as the background, and every pixel of that colour gets
  // the menu colour.
  const COLORREF key = GetPixel(dst, 0, 0);
  const COLORREF menuColour = GetSysColor(COLOR_MENU);
  for (int y = 0; y < bm.bmHeight; ++y)
    for (int x = 0; x < bm.bmWidth; ++x)
      if (GetPixel(dst, x, y) == key) SetPixel(dst, x, y, menuColour);
  SelectObject(src, oldSrc);
  SelectObject(dst, oldDst);
  DeleteDC(src);
  DeleteDC(dst);
  return copy;
}
