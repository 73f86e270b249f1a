#pragma once
// The screen as the X server shows it, read with xwd (package x11-apps) under
// the virtual display: unlike a GDI copy of the screen it holds the pictures
// that Direct3D presents, such as the 3D view's. Also the 24-bit BMP files
// pictures are kept in.
#include <windows.h>
#include <string>
#include <vector>

namespace driver {

// A 24-bit BMP file of width x height pixels: rows holds them bottom row
// first, 3 bytes a pixel (blue, green, red), each row padded to stride bytes.
struct bmp_file {
  bmp_file(int width, int height);
  // The whole file: its headers, then the rows.
  std::string bytes() const;
  BITMAPINFOHEADER info{};
  int stride = 0;
  std::string rows;
};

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
// gives no picture within the time (generous, as the driver's waits).
bool captureScreen(screen_image& out, const std::string& scratchPath, DWORD timeoutMs = 120000);

// The client area of a window on the screen.
RECT clientRectOnScreen(HWND hWnd);

}  // namespace driver
