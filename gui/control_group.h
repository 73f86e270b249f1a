#pragma once
// The base of panels: a child window that forwards its notifications to its
// parent and its commands to the main window.
#include "gui/control.h"

class control_group : public control {
public:
  // A "DEFAULT_WINDOW_CLASS" child panel whatever className says.
  virtual bool createControl(window* poParent, const char* className, const char* title, u32 exStyle, u32 style, int x,
                             int y, int width, int height);
  // Forwards notifications to the parent.
  LRESULT processNotify(NMHDR* nm) override;
  // Forwards commands to the main window.
  LRESULT processCommand(unsigned code, unsigned id, LPARAM lParam) override;
};
