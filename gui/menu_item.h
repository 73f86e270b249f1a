#pragma once
// One menu entry: its command id (automatic ids count down from 59972), text,
// accelerator and callback, and the registries of items made by key.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <windows.h>
#include "foundation/base.h"
#include "foundation/types.h"
#include "gui/window.h"

class menu_item : public base {
public:
  // Takes the next automatic command id (counting down from 59972).
  menu_item();
  ~menu_item() override;
  menu_item(const menu_item& o);
  menu_item& operator=(const menu_item& o);

  // Sets the text and, when id is not 0, the command id; with an object and
  // a member, binds the member as the handler of the item's command.
  template <typename C>
  static void setCommand(menu_item* poItem, std::string text, C* poObject, typename t_handler<C>::member_t pfn,
                         unsigned short id = 0, const message_filter& f = message_filter()) {
    poItem->setTextAndId(text, id);
    if (poObject && pfn) window::addCommandHandler<C>(poItem->m_nId, poObject, pfn, f);
  }
  void setTextAndId(cstr_ref text, unsigned short id);
  // Replaces the shown text (owned C copy) and returns it.
  const char* setShownText(cstr_ref text);

  std::string m_strKey;
  std::string m_strText;
  std::string m_strAccelText;
  HMENU m_hMenu = nullptr;
  MENUITEMINFOA m_oInfo{};
  HBITMAP m_hBitmap = nullptr;
  ACCEL m_oAccel{};
  std::function<void()> m_fnCallback;
  unsigned short m_nId = 0;

  static u32 sm_nNextId;
  static std::map<std::string, std::shared_ptr<menu_item>>& sm_oItemsByKey();
  static std::map<unsigned short, std::shared_ptr<menu_item>>& sm_oItemsById();
  static menu_item& sm_oNullItem();
  static menu_item* sm_poSeparator();

private:
  struct no_id {};
  explicit menu_item(no_id);
  std::unique_ptr<char[]> m_pShownText;
};
