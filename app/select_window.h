#pragma once
// The LOD and group selector: a LOD combo, a group combo and the button
// "Fill all LODs in GROUP". A change of either combo reports (LOD, group).
#include <functional>
#include "gui/button.h"
#include "gui/combo_box.h"
#include "gui/control_group.h"

class rmv2_file;

class select_window : public control_group {
public:
  select_window() = default;
  ~select_window() override = default;

  bool onCreated() override;
  LRESULT onCommand(unsigned code, unsigned id, LPARAM lParam) override;

  // Lists the model's LODs, selects LOD 0 and group 0 and reports (0, 0).
  void fillLodList(rmv2_file* poModel);
  // Lists the groups of LOD lod (0 when the model has no such LOD) and
  // selects group (0 when the LOD has no such group).
  void fillGroupList(int lod, int group);
  // Forgets the model before it is deleted: the lists stay as they are, and
  // a choice in them then lists nothing and reads no model.
  void forgetModel();

  std::function<void(int&, int&)> m_fnOnSelect;
  rmv2_file* m_poModel = nullptr;  // not owned
  combo_box m_oLodCombo;
  combo_box m_oGroupCombo;
  button m_oFillButton;
  button m_oUnusedButton;
  button m_oGroupBox;
  int m_nGroup = 0;
  int m_nLod = 0;

private:
  void readSelection();
};
