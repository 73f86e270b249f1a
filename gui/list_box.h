#pragma once
// A list box whose items each carry a value of T in their item data; keeps the
// current multiple selection as indices and values.
#include <map>
#include <string>
#include <type_traits>
#include <vector>
#include "foundation/helpers.h"
#include "gui/control.h"

template <typename T>
class list_box : public control {
public:
  list_box() = default;
  explicit list_box(const dialog_item& item) : control(item) {}
  ~list_box() override = default;

  // LBN_SELCHANGE refreshes the selection.
  LRESULT onControlEvent(unsigned code) override {
    if (code == LBN_SELCHANGE) getSelection();
    return 1;
  }

  // Indices of the selected items of a multiple-selection list box (empty
  // for a single-selection one or on error).
  const std::vector<int>& getSelection() {
    m_vecSelection.clear();
    const LRESULT n = SendMessageA(m_hWnd, LB_GETSELCOUNT, 0, 0);
    if (n == LB_ERR || n <= 0) return m_vecSelection;
    std::vector<int> buf(static_cast<size_t>(n));
    const LRESULT got = SendMessageA(m_hWnd, LB_GETSELITEMS, static_cast<WPARAM>(n), reinterpret_cast<LPARAM>(buf.data()));
    if (got == LB_ERR || got != n) return m_vecSelection;
    m_vecSelection = buf;
    return m_vecSelection;
  }
  // Item data of the selected items; empty (both vectors) when one fails.
  const std::vector<T>& getSelectedData() {
    m_vecSelectedData.clear();
    getSelection();
    for (int i : m_vecSelection) {
      const LRESULT d = SendMessageA(m_hWnd, LB_GETITEMDATA, static_cast<WPARAM>(i), 0);
      if (d == LB_ERR) {
        m_vecSelection.clear();
        m_vecSelectedData.clear();
        return m_vecSelectedData;
      }
      m_vecSelectedData.push_back(fromData(d));
    }
    return m_vecSelectedData;
  }
  // text is UTF-8.
  bool addItem(const char* text, T data) {
    const std::wstring w = utf8ToWide(text ? text : "");
    const LRESULT i = SendMessageW(m_hWnd, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(w.c_str()));
    if (i == LB_ERR || i == LB_ERRSPACE) return false;
    return SendMessageA(m_hWnd, LB_SETITEMDATA, static_cast<WPARAM>(i), toData(data)) != LB_ERR;
  }
  void selectAll() {
    LRESULT n = SendMessageA(m_hWnd, LB_GETCOUNT, 0, 0);
    if (n == LB_ERR) n = 0;
    for (LRESULT i = 0; i < n; ++i) SendMessageA(m_hWnd, LB_SETSEL, TRUE, i);
  }

  std::vector<int> m_vecSelection;
  std::vector<T> m_vecSelectedData;
  std::map<std::string, T> m_oItemsByText;
  bool m_bReserved = false;
  u64 m_nReserved = 0;

private:
  static LPARAM toData(T v) {
    if constexpr (std::is_pointer<T>::value) return reinterpret_cast<LPARAM>(v);
    else return static_cast<LPARAM>(v);
  }
  static T fromData(LRESULT d) {
    if constexpr (std::is_pointer<T>::value) return reinterpret_cast<T>(d);
    else return static_cast<T>(d);
  }
};
