// The program: the application object, built before WinMain (in the window
// toolkit) runs and calls its start-up hooks.
#include "app/main_window.h"

my_process g_oMyProcess;
