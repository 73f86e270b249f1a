/*
 * Caches the Win32 check state in m_nState, refreshed by readState through BM_GETCHECK, and
 * applies it to two lists of linked controls: m_vecEnableLinked are enabled or disabled, and
 * m_vecReadOnlyLinked are made read-only or editable. The three properties and check() change the
 * state or the rule, then refresh only the enable list. A handled click goes through toggle, tells
 * the owning group through onMemberChanged, and refreshes both lists. linkedActive rereads the
 * state on each call, so the links follow the window even when m_nState is stale.
 */
#include "gui/check_box.h"
#include <cstring>
#include "gui/check_box_group.h"

check_box::check_box() { bindProperties(); }
check_box::check_box(const dialog_item& item) : button(item) { bindProperties(); }

void check_box::bindProperties() {
  m_oStateProperty.m_fnGet = [this] { return static_cast<unsigned>(readState()); };
  m_oStateProperty.m_fnSet = [this](unsigned v) {
    readState();
    SendMessageA(m_hWnd, BM_SETCHECK, v, 0);
    updateLinkedEnabled();
  };
  m_oActiveProperty.m_fnGet = [this] { return m_bActiveWhenChecked; };
  m_oActiveProperty.m_fnSet = [this](bool b) {
    m_bActiveWhenChecked = b;
    updateLinkedEnabled();
  };
  m_oCheckedProperty.m_fnGet = [this] { return SendMessageA(m_hWnd, BM_GETCHECK, 0, 0) != 0; };
  m_oCheckedProperty.m_fnSet = [this](bool b) {
    readState();
    SendMessageA(m_hWnd, BM_SETCHECK, b ? BST_CHECKED : BST_UNCHECKED, 0);
    updateLinkedEnabled();
  };
}

i64 check_box::readState() {
  // Without a window the state reads as 0, unchecked.
  m_nState = m_hWnd ? SendMessageA(m_hWnd, BM_GETCHECK, 0, 0) : 0;
  return m_nState;
}

bool check_box::setReadOnly(bool b) {
  const bool r = SendMessageA(m_hWnd, EM_SETREADONLY, b ? TRUE : FALSE, 0) != 0;
  updateLinkedReadOnly();
  return r;
}

bool check_box::isReadOnly() { return (GetWindowLongPtrA(m_hWnd, GWL_STYLE) & ES_READONLY) != 0; }

void check_box::toggle(bool readFirst) {
  if (readFirst) readState();
  // Any nonzero state, checked (1) or indeterminate (2), is unchecked; only 0 is checked. With
  // readFirst false, the last stored m_nState decides. canCheck and canUncheck let a subclass
  // refuse the change.
  if (m_nState != 0) {
    if (canUncheck()) SendMessageA(m_hWnd, BM_SETCHECK, BST_UNCHECKED, 0);
  } else {
    if (canCheck()) SendMessageA(m_hWnd, BM_SETCHECK, BST_CHECKED, 0);
  }
}

LRESULT check_box::onControlEvent(unsigned code) {
  const LONG_PTR style = GetWindowLongPtrA(m_hWnd, GWL_STYLE);
  if (style & 0x2) {
    if (code != 0) return static_cast<LRESULT>(m_nState);
    if ((style & 3) != 3) {
      toggle(true);
      if (m_poGroup) m_poGroup->onMemberChanged(this);
    }
  } else {
    if ((style & 0x5) == 0 || code != 0) return static_cast<LRESULT>(m_nState);
    toggle(false);
    if (m_poGroup) m_poGroup->onMemberChanged(this);
  }
  // Both lists of linked controls follow each handled click; ignored events return early and
  // change no link.
  updateLinkedEnabled();
  updateLinkedReadOnly();
  return static_cast<LRESULT>(m_nState);
}

bool check_box::check() {
  // True only for a box that was fully checked; an indeterminate box counts as not checked.
  const bool was = readState() == BST_CHECKED;
  SendMessageA(m_hWnd, BM_SETCHECK, BST_CHECKED, 0);
  updateLinkedEnabled();
  return was;
}

bool check_box::linkedActive() {
  readState();
  // Only state 1 counts as checked. An indeterminate box (2) makes the links inactive under the
  // checked rule and active under the unchecked rule.
  return m_bActiveWhenChecked ? m_nState == 1 : m_nState != 1;
}

void check_box::addLinkedControl(window* poControl) {
  if (!poControl) return;
  m_vecEnableLinked.push_back(poControl);
  const bool active = linkedActive();
  poControl->setEnabled(active, active);
}

void check_box::updateLinkedEnabled() {
  const bool active = linkedActive();
  for (window* w : m_vecEnableLinked)
    if (w) w->setEnabled(active, active);
}

void check_box::updateLinkedReadOnly() {
  // Read-only is the inverse of active: when the rule says inactive, the linked controls become
  // read-only.
  const bool readOnly = !linkedActive();
  for (window* w : m_vecReadOnlyLinked)
    if (w) w->setReadOnly(readOnly);
}
