#pragma once
// The buffer the driver hands to the probe inside the program.
#include <windows.h>

struct probe_request {
  HWND m_hMain;
  DWORD m_nWaitMs;  // how long a probe that waits for the program waits
  char m_szText[60000];
};
