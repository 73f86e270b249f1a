/*
 * Keeps menu items and their registries: each ordinary item takes the next id, counting down,
 * while the separator gets none, and the key and id maps share ownership of registered items. An
 * item owns a heap copy of its shown text that m_oInfo.dwTypeData points at, so copying an item
 * makes a new buffer instead of sharing the pointer.
 */
#include "gui/menu_item.h"
#include <cstring>

u32 menu_item::sm_nNextId = 59972;

std::map<std::string, std::shared_ptr<menu_item>>& menu_item::sm_oItemsByKey() {
  // The registries are reached through pointers that are never deleted, so they stay usable while
  // other static objects are destroyed.
  static auto* p = new std::map<std::string, std::shared_ptr<menu_item>>();
  return *p;
}
std::map<unsigned short, std::shared_ptr<menu_item>>& menu_item::sm_oItemsById() {
  static auto* p = new std::map<unsigned short, std::shared_ptr<menu_item>>();
  return *p;
}
menu_item& menu_item::sm_oNullItem() {
  static auto* p = new menu_item();
  return *p;
}
menu_item* menu_item::sm_poSeparator() {
  static auto* p = new menu_item(no_id{});
  return p;
}

menu_item::menu_item() {
  m_oInfo.cbSize = sizeof(MENUITEMINFOA);
  m_oInfo.fMask = MIIM_STATE;
  // The first item made gets 59972, the next 59971, and so on, and the null item and each menu's
  // member items take ids as well.
  m_nId = static_cast<unsigned short>(sm_nNextId--);
  m_oInfo.wID = m_nId;
}

menu_item::menu_item(no_id) {
  m_oInfo.cbSize = sizeof(MENUITEMINFOA);
  m_oInfo.fMask = MIIM_TYPE;
  m_oInfo.fType = MFT_SEPARATOR;
}

menu_item::~menu_item() = default;

menu_item::menu_item(const menu_item& o)
    : base(o), m_strKey(o.m_strKey), m_strText(o.m_strText), m_strAccelText(o.m_strAccelText), m_hMenu(o.m_hMenu),
      m_oInfo(o.m_oInfo), m_hBitmap(o.m_hBitmap), m_oAccel(o.m_oAccel), m_fnCallback(o.m_fnCallback), m_nId(o.m_nId) {
  // A copy owns its own shown text.
  if (o.m_pShownText) setShownText(o.m_pShownText.get());
}

menu_item& menu_item::operator=(const menu_item& o) {
  if (this == &o) return *this;
  base::operator=(o);
  m_strKey = o.m_strKey;
  m_strText = o.m_strText;
  m_strAccelText = o.m_strAccelText;
  m_hMenu = o.m_hMenu;
  m_oInfo = o.m_oInfo;
  m_hBitmap = o.m_hBitmap;
  m_oAccel = o.m_oAccel;
  m_fnCallback = o.m_fnCallback;
  m_nId = o.m_nId;
  m_pShownText.reset();
  if (o.m_pShownText) setShownText(o.m_pShownText.get());
  return *this;
}

const char* menu_item::setShownText(cstr_ref text) {
  // The menu gets the text as given, every tab included; how it draws them
  // is the menu's own affair.
  m_pShownText.reset(new char[text.size() + 1]);
  // The terminating zero is copied too, so dwTypeData is a C string.
  memcpy(m_pShownText.get(), text.c_str(), text.size() + 1);
  m_oInfo.dwTypeData = m_pShownText.get();
  return m_pShownText.get();
}

void menu_item::setTextAndId(cstr_ref text, unsigned short id) {
  m_oInfo.fMask = MIIM_ID | MIIM_STRING;
  // An id of 0 keeps the current id.
  if (id) {
    m_oInfo.wID = id;
    m_nId = id;
  }
  m_strText = text;
  setShownText(text);
  m_oInfo.cch = static_cast<UINT>(text.size());
}
