/*
 * Creates the frame as a top-level window of the default class, parented to the null window's
 * handle.
 */
#include "gui/frame_window.h"

bool frame_window::createFrame(const std::string& title, u32 exStyle, u32 style, int x, int y, int width, int height) {
  return create(g_oNullWindow.getWindow(), "DEFAULT_WINDOW_CLASS", title.c_str(), exStyle, style, 0, x, y, width, height,
                false);
}
