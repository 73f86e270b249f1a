#pragma once
// A "SysTreeView32" control whose items carry a T in their lParam; a click on
// an item's state icon or label becomes a virtual call. Item texts are UTF-8
// and reach the control as UTF-16.
#include <windows.h>
#include <commctrl.h>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>
#include "foundation/helpers.h"
#include "gui/control.h"

template <typename T>
class tree_view;

class tree_view_item_base {
public:
  tree_view_item_base() = default;
  virtual ~tree_view_item_base() { delete[] m_oInsert.itemex.pszText; }
  tree_view_item_base(const tree_view_item_base&) = delete;
  tree_view_item_base& operator=(const tree_view_item_base&) = delete;

  TVINSERTSTRUCTW m_oInsert{};  // pszText: the item's text in UTF-16, owned
  void* m_poOwner = nullptr;
};

template <typename T>
class tree_view_item : public tree_view_item_base {
public:
  tree_view<T>* owner() const { return static_cast<tree_view<T>*>(m_poOwner); }
  HTREEITEM handle() const { return m_oInsert.itemex.hItem; }

  // Inserts a child with a UTF-8 text under this item, siblings kept in text
  // order. The tree view owns the new item.
  tree_view_item<T>* insertItem(const std::string& text, T value);

  // A value that fits no LPARAM (a string) lives here; lParam points at it.
  std::unique_ptr<T> m_pValue;
};

template <typename T>
class tree_view : public control {
public:
  tree_view() = default;
  ~tree_view() override = default;

  virtual bool createControl(window* poParent, std::string title, u32 exStyle, u32 style, int x, int y, int width,
                             int height) {
    const bool ok = create(poParent, "SysTreeView32", title.c_str(), exStyle, style, 0, x, y, width, height, false);
    m_oRoot.m_poOwner = this;
    return ok;
  }
  // Destroys the image lists (not the window).
  bool destroy() override {
    if (m_oImages.m_hList) ImageList_Destroy(m_oImages.m_hList);
    if (m_oStateImages.m_hList) ImageList_Destroy(m_oStateImages.m_hList);
    m_oImages.m_hList = m_oStateImages.m_hList = nullptr;
    return true;
  }
  LRESULT onNotify(WPARAM, NMHDR* nm) override {
    m_oHitTest = TVHITTESTINFO{};
    // Only a single click is hit-tested; a double click, like any other
    // notification, finds the cleared hit test.
    if (!nm || nm->code != static_cast<UINT>(NM_CLICK)) return 0;
    const DWORD pos = GetMessagePos();
    m_oHitTest.pt.x = static_cast<short>(LOWORD(pos));
    m_oHitTest.pt.y = static_cast<short>(HIWORD(pos));
    MapWindowPoints(nullptr, nm->hwndFrom, &m_oHitTest.pt, 1);
    SendMessageA(nm->hwndFrom, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&m_oHitTest));
    if (m_oHitTest.flags & TVHT_ONITEMSTATEICON) return onStateIconClick(&m_oHitTest);
    if (m_oHitTest.flags & TVHT_ONITEMLABEL) return onLabelClick(&m_oHitTest);
    return 0;
  }
  virtual LRESULT onStateIconClick(TVHITTESTINFO* hit) {
    TVITEMW it{};
    it.mask = TVIF_HANDLE | TVIF_STATE;
    it.stateMask = TVIS_STATEIMAGEMASK;
    it.hItem = hit->hItem;
    SendMessageW(m_hWnd, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it));
    return 0;
  }
  virtual LRESULT onLabelClick(TVHITTESTINFO* hit) {
    return SendMessageW(m_hWnd, TVM_EDITLABELW, 0, reinterpret_cast<LPARAM>(hit->hItem)) != 0;
  }

  // The root record through which the owner inserts top-level items.
  tree_view_item<T>& root() {
    m_oRoot.m_poOwner = this;
    return m_oRoot;
  }

  image_list m_oImages;
  image_list m_oStateImages;
  std::map<HTREEITEM, tree_view_item_base*> m_oLastChild;
  tree_view_item<T> m_oRoot;
  TVHITTESTINFO m_oHitTest{};
  // Every item inserted, released with the tree view.
  std::vector<std::unique_ptr<tree_view_item<T>>> m_vecItems;
};

template <typename T>
tree_view_item<T>* tree_view_item<T>::insertItem(const std::string& text, T value) {
  tree_view<T>* o = owner();
  if (!o) return nullptr;
  auto* item = new tree_view_item<T>();
  item->m_oInsert.itemex.mask = TVIF_TEXT | TVIF_PARAM;
  if constexpr (std::is_pointer<T>::value) item->m_oInsert.itemex.lParam = reinterpret_cast<LPARAM>(value);
  else if constexpr (std::is_arithmetic<T>::value || std::is_enum<T>::value)
    item->m_oInsert.itemex.lParam = static_cast<LPARAM>(value);
  else {
    item->m_pValue.reset(new T(value));
    item->m_oInsert.itemex.lParam = reinterpret_cast<LPARAM>(item->m_pValue.get());
  }
  const std::wstring wide = utf8ToWide(text);
  item->m_oInsert.itemex.pszText = new wchar_t[wide.size() + 1];
  memcpy(item->m_oInsert.itemex.pszText, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
  item->m_oInsert.hParent = handle();
  item->m_oInsert.hInsertAfter = TVI_SORT;
  item->m_oInsert.itemex.hItem =
      reinterpret_cast<HTREEITEM>(SendMessageW(o->m_hWnd, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item->m_oInsert)));
  item->m_poOwner = o;
  o->m_oLastChild[handle()] = item;
  o->m_vecItems.emplace_back(item);
  return item;
}
