/*
 * Closing through the system menu destroys the window and posts the quit message only when canQuit
 * allows it.
 */
#include "gui/app_window.h"

LRESULT app_window::onSysClose() {
  if (canQuit()) {
    destroy();
    PostQuitMessage(4);
    return 4;
  }
  return canQuit();
}
