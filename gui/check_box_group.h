#pragma once
// A tri-state check box that sets all its member check boxes at once and shows
// whether all, some or none of them are checked.
#include <vector>
#include "gui/check_box.h"

class check_box_group : public check_box {
public:
  check_box_group() = default;
  explicit check_box_group(const dialog_item& item) : check_box(item) {}
  ~check_box_group() override = default;

  LRESULT onControlEvent(unsigned code) override;
  void onMemberChanged(check_box* poMember) override;
  LRESULT processNotify(NMHDR* nm) override;
  LRESULT processCommand(unsigned code, unsigned id, LPARAM lParam) override;
  // Gives every member the group's checked or unchecked state.
  void applyToMembers();

  std::vector<check_box*> m_vecMembers;
};
