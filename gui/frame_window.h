#pragma once
// A top-level frame window with one creation operation.
#include <string>
#include "gui/window.h"

class frame_window : public window {
public:
  // Creates a top-level "DEFAULT_WINDOW_CLASS" window under the null window.
  virtual bool createFrame(const std::string& title, u32 exStyle, u32 style, int x, int y, int width, int height);
};
