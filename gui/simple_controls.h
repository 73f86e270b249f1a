#pragma once
// Controls whose owners send the control messages directly.
#include "gui/control.h"

class static_control : public control {
public:
  // A visible "Static" child; exStyle and style arguments are not used.
  virtual bool createControl(window* poParent, const char* title, u32 exStyle, u32 style, int x, int y, int width,
                             int height);
};

class progress_bar : public control {
public:
  progress_bar() = default;
  explicit progress_bar(const dialog_item& item) : control(item) {}
};

class status_bar : public control {};
class list_view : public control {};
