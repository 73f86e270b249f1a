// The application object. WinMain (in the window toolkit) prepares the
// process and calls its start-up hooks; initInstance creates the main window.
#include <windows.h>
#include "foundation/log_file.h"
#include "gui/app_window.h"
#include "gui/main_process.h"
#include "resources/resource.h"

namespace {

class vandrake_process : public app {
public:
  int init() override { return 1; }

  int initInstance() override {
    g_hAccelTable = LoadAcceleratorsA(g_hInstance, MAKEINTRESOURCEA(IDR_MAIN_ACCELERATORS));
    g_oLog.open("log.txt");
    _log_file::writeLine("Vandrake started");
    m_oMainWindow.create(&g_oNullWindow, "DEFAULT_WINDOW_CLASS", "Main", WS_EX_DLGMODALFRAME,
                         WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 0, CW_USEDEFAULT, CW_USEDEFAULT, 1000, 750);
    return 0;
  }

  app_window m_oMainWindow;
};

vandrake_process g_oMyProcess;

}  // namespace
