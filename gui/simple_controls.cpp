/*
 * Creates a visible "Static" child through window::create.
 */
#include "gui/simple_controls.h"

bool static_control::createControl(window* poParent, const char* title, u32, u32, int x, int y, int width, int height) {
  return create(poParent, "Static", title, 0, 0x50000000, 0, x, y, width, height, false);
}
