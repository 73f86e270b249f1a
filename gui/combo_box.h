#pragma once
// Drop-down lists over the extended combo box "ComboBoxEx32": combo_box items
// carry an LPARAM and an optional image; combo_box_ex<T> items each carry a
// value of T that the box owns. Item texts are UTF-8 and reach the control
// as UTF-16.
#include <commctrl.h>
#include <cstring>
#include <string>
#include <vector>
#include "foundation/helpers.h"
#include "gui/control.h"
#include "gui/edit_box.h"
#include "platform/text/utf16.h"

class combo_box : public control {
public:
  combo_box() = default;
  explicit combo_box(const dialog_item& item) : control(item) {}
  ~combo_box() override = default;

  // The id argument is not passed on.
  virtual bool createControl(window* poParent, const char* title, u32 exStyle, u32 style, unsigned id, int x, int y,
                             int width, int height) {
    return window::create(poParent, "ComboBoxEx32", title, exStyle, style, 0, x, y, width, height, false);
  }
  // A drop-down list at (x, 70), drop-down height 100; y is not used.
  bool create(window* poParent, std::string title, int x, int y, int width) {
    return window::create(poParent, "ComboBoxEx32", title.c_str(), 0, 0x50000003, 0, x, 70, width, 100, false);
  }
  using window::create;

  // Appends an item with a UTF-8 text; image < 0 shows none. Always true.
  bool addItem(const char* text, LPARAM data, int image) {
    std::wstring copy = utf8ToWide(text ? text : "");
    COMBOBOXEXITEMW it{};
    it.iItem = -1;
    it.pszText = &copy[0];
    it.iImage = it.iSelectedImage = image;
    it.lParam = data;
    it.mask = image < 0 ? (CBEIF_TEXT | CBEIF_LPARAM) : (CBEIF_TEXT | CBEIF_IMAGE | CBEIF_SELECTEDIMAGE | CBEIF_LPARAM);
    SendMessageW(m_hWnd, CBEM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it));
    return true;
  }
  // Selects the first item with the value; clears the selection when none has it.
  void selectByData(LPARAM value) {
    m_oItem = COMBOBOXEXITEMW{};
    m_oItem.mask = CBEIF_LPARAM;
    const LRESULT n = SendMessageA(m_hWnd, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
      m_oItem.iItem = i;
      SendMessageW(m_hWnd, CBEM_GETITEMW, 0, reinterpret_cast<LPARAM>(&m_oItem));
      if (m_oItem.lParam == value) {
        SendMessageA(m_hWnd, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
        return;
      }
    }
    SendMessageA(m_hWnd, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
  }
  // The selected item's value, or -1.
  LPARAM getSelectedData() {
    const LRESULT sel = SendMessageA(m_hWnd, CB_GETCURSEL, 0, 0);
    if (sel == CB_ERR) return -1;
    m_oItem = COMBOBOXEXITEMW{};
    m_oItem.mask = CBEIF_LPARAM;
    m_oItem.iItem = sel;
    SendMessageW(m_hWnd, CBEM_GETITEMW, 0, reinterpret_cast<LPARAM>(&m_oItem));
    return m_oItem.lParam;
  }

  edit_box m_oEdit;
  image_list m_oImages;
  COMBOBOXEXITEMW m_oItem{};
};

template <typename T>
class combo_box_ex : public control {
public:
  combo_box_ex() = default;
  explicit combo_box_ex(const dialog_item& item) : control(item) {}
  ~combo_box_ex() override {
    for (T* p : m_vecValues) delete p;
  }

  // Binds the inner combo control of the extended box.
  bool onCreated() override {
    HWND h = reinterpret_cast<HWND>(SendMessageA(m_hWnd, CBEM_GETCOMBOCONTROL, 0, 0));
    if (h) {
      m_oCombo.attach(h);
      m_oCombo.setHeight(300);
    }
    return true;
  }
  // The inner combo goes with the box's window.
  void forgetHandles() override {
    if (m_oCombo.m_hWnd && !IsWindow(m_oCombo.m_hWnd)) m_oCombo.forgetHandles();
    control::forgetHandles();
  }
  virtual bool createControl(window* poParent, const char* title, u32 exStyle, u32 style, unsigned id, int x, int y,
                             int width, int height) {
    return create(poParent, "ComboBoxEx32", title, exStyle, style, 0, x, y, width, height, false);
  }

  // Inserts the item, with a UTF-8 text, at the top. A text longer than
  // m_szText keeps the whole characters that fit.
  bool addItem(const char* text, T value) {
    T* copy = new T(value);
    m_vecValues.push_back(copy);
    keepText(text ? text : "");
    std::wstring wide = utf8ToWide(m_szText);
    COMBOBOXEXITEMW it{};
    it.mask = CBEIF_TEXT | CBEIF_LPARAM;
    it.iItem = 0;
    it.pszText = &wide[0];
    it.iImage = -1;
    it.lParam = reinterpret_cast<LPARAM>(copy);
    SendMessageW(m_hWnd, CBEM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it));
    return true;
  }
  // The selected item's value, or m_oNone; m_szText gets its text.
  T getSelectedItem() {
    const LRESULT sel = SendMessageA(m_hWnd, CB_GETCURSEL, 0, 0);
    if (sel == CB_ERR) return m_oNone;
    wchar_t wszText[sizeof(m_szText)] = {};
    COMBOBOXEXITEMW it{};
    it.mask = CBEIF_TEXT | CBEIF_LPARAM;
    it.iItem = sel;
    it.pszText = wszText;
    it.cchTextMax = static_cast<int>(sizeof(m_szText));
    if (!SendMessageW(m_hWnd, CBEM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it)) || !it.lParam) return m_oNone;
    keepText(wideToUtf8(wszText));
    return *reinterpret_cast<T*>(it.lParam);
  }
  // Selects the first item with an equal value; false when there is none.
  bool selectItem(T value) {
    const int i = findItem(value);
    return SendMessageA(m_hWnd, CB_SETCURSEL, static_cast<WPARAM>(i), 0) != CB_ERR;
  }
  // Index of the first item with an equal value, or -1.
  int findItem(T value) {
    const LRESULT n = SendMessageA(m_hWnd, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
      m_oItem = COMBOBOXEXITEMW{};
      m_oItem.mask = CBEIF_LPARAM;
      m_oItem.iItem = i;
      if (!SendMessageW(m_hWnd, CBEM_GETITEMW, 0, reinterpret_cast<LPARAM>(&m_oItem)) || !m_oItem.lParam) continue;
      if (*reinterpret_cast<T*>(m_oItem.lParam) == value) return static_cast<int>(i);
    }
    return -1;
  }
  // Selects item 0 and tells the parent (CBN_SELCHANGE); false when empty.
  bool selectFirst() {
    if (SendMessageA(m_hWnd, CB_SETCURSEL, 0, 0) == CB_ERR) return false;
    if (m_poParent && m_poParent->m_hWnd)
      SendMessageA(m_poParent->m_hWnd, WM_COMMAND, MAKEWPARAM(0, CBN_SELCHANGE), reinterpret_cast<LPARAM>(m_hWnd));
    return true;
  }

  // Copies text into m_szText, cut after the last whole character that fits.
  void keepText(cstr_ref text) {
    const size_t n = utf::utf8FitLength(text.data(), text.size(), sizeof(m_szText) - 1);
    if (n) memcpy(m_szText, text.data(), n);
    m_szText[n] = 0;
  }

  u32 m_nFlag = 1;
  edit_box m_oEdit;
  combo_box m_oCombo;
  std::string m_strReserved;
  char m_szText[2048] = {};
  image_list m_oImages;
  COMBOBOXEXITEMW m_oItem{};
  T m_oNone{};
  std::vector<T*> m_vecValues;
};
