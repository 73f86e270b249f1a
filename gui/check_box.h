#pragma once
// A check box that switches linked controls with its state: enabled or
// disabled, editable or read-only.
#include <string>
#include <vector>
#include "gui/button.h"

class check_box_group;

class check_box : public button {
public:
  check_box();
  explicit check_box(const dialog_item& item);
  ~check_box() override = default;

  bool setReadOnly(bool b) override;
  bool isReadOnly() override;
  LRESULT onControlEvent(unsigned code) override;
  virtual void onMemberChanged(check_box* poMember) {}
  virtual bool canCheck() { return true; }
  virtual bool canUncheck() { return true; }

  // Checks the box; returns whether it was checked before.
  bool check();
  // Appends the control and gives it the enabled state of the rule at once.
  void addLinkedControl(window* poControl);
  void updateLinkedEnabled();
  void updateLinkedReadOnly();

  u16 m_nReserved1 = 0;
  u16 m_nReserved2 = 0;
  std::string m_strReserved1;
  std::string m_strReserved2;
  i64 m_nState = 0;
  check_box_group* m_poGroup = nullptr;
  std::vector<window*> m_vecEnableLinked;
  std::vector<window*> m_vecReadOnlyLinked;
  bool m_bActiveWhenChecked = true;
  property<unsigned> m_oStateProperty;
  property<bool> m_oActiveProperty;
  property<bool> m_oCheckedProperty;

protected:
  i64 readState();
  void toggle(bool readFirst);
  // Reads the state: whether the linked controls are active (enabled, not
  // read-only) under the rule m_bActiveWhenChecked.
  bool linkedActive();

private:
  void bindProperties();
};
