/*
 * Builds the LOD and group picker. fillLodList attaches a model, lists its LODs, and has
 * fillGroupList list the groups of LOD 0. fillGroupList clamps a (LOD, group) pair into range and
 * records it in m_nLod and m_nGroup. On a selection change in either combo, onCommand reads both
 * combos, relists the groups and passes the pair to m_fnOnSelect.
 */
#include "app/select_window.h"
#include "formats/rmv2_file.h"

bool select_window::onCreated() {
  m_oFillButton.createControl(this, "Fill all LODs in GROUP", 0, 0, 0, 20, 25, 170, 25);
  m_oGroupCombo.create(this, "Group", 20, 70, 260);
  m_oGroupCombo.createLabel("Group:", 2, 0, 0, 0);
  m_oLodCombo.create(this, "LOD", 290, 70, 80);
  m_oLodCombo.createLabel("LOD:", 2, 0, 0, 0);
  RECT rc{};
  GetWindowRect(m_hWnd, &rc);
  // The group box spans the window's width less 5 pixels.
  m_oGroupBox.createControl(this, "Select LOD/Group", 0, BS_GROUPBOX, 0, 5, 5, rc.right - rc.left - 5, 100);
  return true;
}

void select_window::forgetModel() { m_poModel = nullptr; }

void select_window::fillLodList(rmv2_file* poModel) {
  m_poModel = poModel;
  SendMessageA(m_oLodCombo.m_hWnd, CB_RESETCONTENT, 0, 0);
  const u32 n = poModel ? poModel->getLodCount() : 0;
  // Labels count from 1 and the item data from 0, e.g. "LOD 1" holds 0.
  for (u32 i = 0; i < n; ++i) m_oLodCombo.addItem(("LOD " + std::to_string(i + 1)).c_str(), static_cast<LPARAM>(i), -1);
  SendMessageA(m_oLodCombo.m_hWnd, CB_SETCURSEL, 0, 0);
  // The group combo is still empty here; fillGroupList selects group 0 again after rebuilding it.
  SendMessageA(m_oGroupCombo.m_hWnd, CB_SETCURSEL, 0, 0);
  fillGroupList(0, 0);
  int lod = 0, group = 0;
  // (0, 0) is reported even when there is no model or it has no LODs; locals are passed because
  // the callback takes references.
  if (m_fnOnSelect) m_fnOnSelect(lod, group);
}

void select_window::fillGroupList(int lod, int group) {
  // Without a valid model the lists, m_nLod and m_nGroup stay unchanged.
  if (!m_poModel || !m_poModel->m_bValid) return;
  const u32 nLods = m_poModel->getLodCount();
  // An out-of-range LOD falls back to 0: 5 on a three-LOD model gives 0, and so does -1.
  const u32 l = lod >= 0 && static_cast<u32>(lod) < nLods ? static_cast<u32>(lod) : 0;
  const u32 nGroups = m_poModel->getGroupCount(l);
  const u32 g = group >= 0 && static_cast<u32>(group) < nGroups ? static_cast<u32>(group) : 0;
  SendMessageA(m_oGroupCombo.m_hWnd, CB_RESETCONTENT, 0, 0);
  for (u32 k = 0; k < nGroups; ++k) {
    RMV2_GROUP_HEADER* h = m_poModel->getGroup(l, k);
    const std::string name = h ? h->m_oGroupName.getText() : std::string();
    // Group k = 1 of LOD 0 named "body" reads "G 2(1): body".
    const std::string text = "G " + std::to_string(k + 1) + "(" + std::to_string(l + 1) + ")" + ": " + name;
    // Every item's data is 0; the group index is the item's position.
    m_oGroupCombo.addItem(text.c_str(), 0, -1);
  }
  SendMessageA(m_oGroupCombo.m_hWnd, CB_SETCURSEL, g, 0);
  m_nLod = static_cast<int>(l);
  m_nGroup = static_cast<int>(g);
}

void select_window::readSelection() {
  // The combos' answers as they are: -1 while a combo has no selection (its
  // list emptied by a reset), which no LOD or group has.
  m_nGroup = static_cast<int>(SendMessageA(m_oGroupCombo.m_hWnd, CB_GETCURSEL, 0, 0));
  m_nLod = static_cast<int>(SendMessageA(m_oLodCombo.m_hWnd, CB_GETCURSEL, 0, 0));
}

LRESULT select_window::onCommand(unsigned code, unsigned id, LPARAM lParam) {
  const HWND source = reinterpret_cast<HWND>(lParam);
  const bool fromLod = source && source == m_oLodCombo.m_hWnd;
  const bool fromGroup = source && source == m_oGroupCombo.m_hWnd;
  readSelection();
  // readSelection runs before the filter, so any command refreshes m_nLod and m_nGroup.
  if (code != CBN_SELCHANGE || !(fromLod || fromGroup)) return 0;
  // With a valid model this clamps both values, so the callback gets a pair in range; without one,
  // the raw selections, including -1, are passed on.
  fillGroupList(m_nLod, m_nGroup);
  if (m_fnOnSelect) {
    // Copies are passed, so a callback that changes its arguments does not change the members.
    int lod = m_nLod, group = m_nGroup;
    m_fnOnSelect(lod, group);
  }
  return 0;
}
