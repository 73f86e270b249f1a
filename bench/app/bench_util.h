// Helpers the program's benchmarks share: a clock and a window's text.
#pragma once
#include <windows.h>
#include <string>

namespace bench {

// Seconds on the performance counter.
inline double now() {
  static LARGE_INTEGER f{};
  if (!f.QuadPart) QueryPerformanceFrequency(&f);
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  return static_cast<double>(c.QuadPart) / static_cast<double>(f.QuadPart);
}

inline std::string windowText(HWND h) {
  char buf[1024] = {};
  GetWindowTextA(h, buf, sizeof(buf));
  return buf;
}

}  // namespace bench
