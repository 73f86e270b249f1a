#pragma once
// The base of the application's main window.
#include "gui/window.h"

class app_window : public window {
public:
  // Whether closing through the system menu may end the program.
  virtual bool canQuit() { return false; }
  LRESULT onSysClose() override;
};
