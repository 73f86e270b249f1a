// Program entry until the window toolkit takes it over.
#include <windows.h>
#include "foundation/config_file.h"
#include "foundation/helpers.h"
#include "foundation/log_file.h"
#include "foundation/thread_class.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  g_oConfig.load(getExeFolder() + "config.cfg");
  g_poMainThread = new thread_class(GetCurrentThread());
  g_poMainThread->registerExisting(GetCurrentThreadId());
  g_oLog.open("log.txt");
  _log_file::writeLine("Vandrake started");
  return 4;
}
