#pragma once
// The screen as the X server shows it, read with xwd (package x11-apps) under
// the virtual display: unlike a GDI copy of the screen it holds the pictures
// that Direct3D presents, such as the 3D view's. Also the program's process
// counters a soak test watches.
#include <windows.h>
#include <string>
#include <vector>

namespace driver {

struct screen_image {
  int width = 0, height = 0;
  std::vector<unsigned> pixels;  // 0xRRGGBB, top row first
  unsigned at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  // The pixels of a rectangle of the screen (clipped to it), as an image.
  screen_image crop(const RECT& rc) const;
  // Writes the image as a 24-bit BMP.
  bool saveBmp(const std::string& path) const;
};

// Captures the whole screen through a scratch file (a Windows path on the Z:
// drive, which maps to the Unix file system). False when xwd is missing or
// gives no picture within the time.
bool captureScreen(screen_image& out, const std::string& scratchPath, DWORD timeoutMs = 20000);

// The client area of a window on the screen.
RECT clientRectOnScreen(HWND hWnd);

// Counters of a process: its open handles (from the system's handle list)
// and its GDI objects (from its GDI handle table). -1 when unknown.
long processHandleCount(DWORD pid);
long processGdiObjectCount(HANDLE hProcess);
// The process's working set in bytes, 0 when unknown.
unsigned long long processWorkingSet(HANDLE hProcess);

}  // namespace driver
