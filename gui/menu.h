#pragma once
// Menus that own a Win32 menu handle and append menu items to it.
#include <string>
#include <vector>
#include <windows.h>
#include "foundation/base.h"
#include "foundation/types.h"
#include "gui/accelerator.h"
#include "gui/menu_item.h"

class menu : public base {
public:
  menu() = default;
  ~menu() override;
  menu(const menu&) = delete;
  menu& operator=(const menu&) = delete;

  // Makes an item registered under key, with the accelerator (when its key
  // is not 0) added to g_oAccelerator for the item's id. The registries own
  // the item; the caller assigns m_fnCallback.
  static menu_item* addItem(std::string key, std::string text, const ACCEL& accel);
  // The registered item, or the null item.
  static menu_item* getItem(const std::string& key);
  // Appends the items at the next positions; always true.
  bool insertItems(std::vector<menu_item*> items);
  bool insertItems(const std::vector<menu_item>& items);
  // Makes the title item show this menu as a submenu; returns it.
  menu_item* setTitle(std::string title);

  menu_item m_oItem;
  HMENU m_hMenu = nullptr;
  menu_item m_oTitleItem;
  std::string m_strReserved1;
  std::string m_strReserved2;
  u32 m_nNextPosition = 0;
  std::vector<menu_item*> m_vecReserved;

private:
  void insertOne(menu_item& item);
};

// A copy of the bitmap whose pixels of the top-left pixel's colour take the
// menu colour; null when a memory DC cannot be made.
HBITMAP convertToMenuBitmap(HBITMAP source);
