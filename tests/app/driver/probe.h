#pragma once
// The buffer the driver hands to the probe inside the program.
#include <windows.h>

struct probe_request {
  HWND m_hMain;
  char m_szText[60000];
};
