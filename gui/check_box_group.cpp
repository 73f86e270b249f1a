/*
 * A click on the group box toggles it, reports the change to any group above, and hands its
 * checked or unchecked state down to each member through applyToMembers. A change in a member
 * comes back up through onMemberChanged, which counts the checked members and sets the group to
 * checked, unchecked or indeterminate. Notifications and commands get the default handling first
 * and then go to the parent, whose answer is returned when there is one.
 */
#include "gui/check_box_group.h"

LRESULT check_box_group::onControlEvent(unsigned code) {
  const LONG_PTR style = GetWindowLongPtrA(m_hWnd, GWL_STYLE);
  if ((style & 0x2) == 0 && (style & 0x5) == 0) return static_cast<LRESULT>(m_nState);
  if (code == 0) {
    toggle(true);
    if (m_poGroup) m_poGroup->onMemberChanged(this);
    updateLinkedEnabled();
    updateLinkedReadOnly();
  }
  // Members are updated for every event that passes the style check, not only code 0, so they
  // always follow the group's current state.
  applyToMembers();
  return static_cast<LRESULT>(m_nState);
}

void check_box_group::applyToMembers() {
  const LRESULT state = SendMessageA(m_hWnd, BM_GETCHECK, 0, 0);
  // Checked members become editable and unchecked ones read-only; an indeterminate group leaves
  // its members as they are.
  if (state == BST_CHECKED) {
    for (check_box* m : m_vecMembers) {
      if (!m) continue;
      // Each member keeps its state from before the change in its m_nState.
      m->m_nState = SendMessageA(m->m_hWnd, BM_GETCHECK, 0, 0);
      SendMessageA(m->m_hWnd, BM_SETCHECK, BST_CHECKED, 0);
      m->updateLinkedEnabled();
      m->setReadOnly(false);
    }
    readState();
    SendMessageA(m_hWnd, BM_SETCHECK, BST_CHECKED, 0);
    updateLinkedEnabled();
  } else if (state == BST_UNCHECKED) {
    for (check_box* m : m_vecMembers) {
      if (!m) continue;
      m->m_nState = SendMessageA(m->m_hWnd, BM_GETCHECK, 0, 0);
      SendMessageA(m->m_hWnd, BM_SETCHECK, BST_UNCHECKED, 0);
      m->updateLinkedEnabled();
      m->setReadOnly(true);
    }
  }
}

void check_box_group::onMemberChanged(check_box*) {
  size_t checked = 0;
  for (check_box* m : m_vecMembers) {
    if (!m) continue;
    m->m_nState = SendMessageA(m->m_hWnd, BM_GETCHECK, 0, 0);
    if (m->m_nState == 1) ++checked;
  }
  WPARAM s = BST_INDETERMINATE;
  // With three members, three checked gives checked, none gives unchecked, and one or two give
  // indeterminate. An empty list counts as all checked, and a null entry counts in the size but
  // never as checked.
  if (checked == m_vecMembers.size()) s = BST_CHECKED;
  else if (checked == 0) s = BST_UNCHECKED;
  SendMessageA(m_hWnd, BM_SETCHECK, s, 0);
  updateLinkedEnabled();
}

LRESULT check_box_group::processNotify(NMHDR* nm) {
  LRESULT r = defProc();
  if (m_poParent) return m_poParent->processNotify(nm);
  return r;
}

LRESULT check_box_group::processCommand(unsigned code, unsigned id, LPARAM lParam) {
  LRESULT r = window::processCommand(code, id, lParam);
  // Only the low 16 bits of code and id reach the parent.
  if (m_poParent) return m_poParent->processCommand(code & 0xFFFF, id & 0xFFFF, lParam);
  return r;
}

