/*
 * Captures the screen as the X server shows it by starting xwd through Wine. xwd writes into a
 * scratch file, which is polled until parseXwd can read a whole image from it. The image is held
 * as 0xRRGGBB pixels in a screen_image, top row first. crop cuts out rectangles, such as those
 * from clientRectOnScreen. saveBmp writes an image through bmp_file: the rows are flipped to
 * bottom-up and each pixel's bytes are reordered to blue, green, red.
 */
#include "screen.h"
#include <algorithm>
#include <fstream>
#include <sstream>

namespace driver {

namespace {

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing or unopenable file gives an empty string, which parseXwd rejects as shorter than 100
  // bytes.
  if (!in) return std::string();
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

unsigned bigEndian(const std::string& b, size_t word) {
  // word counts 4-byte words from the start of the data. The caller must have at least 4·word + 4
  // bytes, and parseXwd's 100-byte minimum covers every header word up to 19.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(b.data()) + 4 * word;
  return (static_cast<unsigned>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

// "Z:\a\b" on the Unix side.
std::string unixPath(std::string p) {
  // Only a Z: prefix is dropped: "Z:\a\b" becomes "/a/b". Other drive letters stay as they are.
  if (p.size() > 2 && (p[0] == 'Z' || p[0] == 'z') && p[1] == ':') p = p.substr(2);
  std::replace(p.begin(), p.end(), '\\', '/');
  return p;
}

int shiftOf(unsigned mask) {
  int s = 0;
  // Counts trailing zero bits: 0xFF00 gives 8. A zero mask gives 0.
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++s;
  }
  return s;
}

// Parses an XWD dump of a 24- or 32-bit TrueColor screen; false while the
// file is not complete.
bool parseXwd(const std::string& b, screen_image& out) {
  if (b.size() < 100) return false;
  const unsigned headerSize = bigEndian(b, 0);
  const unsigned width = bigEndian(b, 4), height = bigEndian(b, 5);
  const unsigned byteOrder = bigEndian(b, 7), bitsPerPixel = bigEndian(b, 11), bytesPerLine = bigEndian(b, 12);
  const unsigned red = bigEndian(b, 14), green = bigEndian(b, 15), blue = bigEndian(b, 16);
  const unsigned colours = bigEndian(b, 19);
  // A header still being written, or one that is nonsense, keeps the poll waiting. The 16384 limit
  // also keeps width × pixelBytes and the buffer size far from overflow.
  if (width == 0 || height == 0 || width > 16384 || height > 16384) return false;
  // Xvfb's 24-bit screen comes as 3 bytes a pixel in rows padded to 4 bytes
  // a pixel, or as 4 bytes a pixel: the header's bits per pixel tell which.
  if (bitsPerPixel != 24 && bitsPerPixel != 32) return false;
  const unsigned pixelBytes = bitsPerPixel / 8;
  if (bytesPerLine < width * pixelBytes) return false;
  // Pixels follow the header and its colour map, 12 bytes per map entry: a header of 100 bytes
  // with 0 colours starts the pixels at byte 100.
  const size_t start = static_cast<size_t>(headerSize) + static_cast<size_t>(colours) * 12;
  // Until every row is in the file the answer is false, so captureScreen keeps polling.
  if (b.size() < start + static_cast<size_t>(bytesPerLine) * height) return false;
  out.width = static_cast<int>(width);
  out.height = static_cast<int>(height);
  out.pixels.assign(static_cast<size_t>(width) * height, 0);
  const int rs = shiftOf(red), gs = shiftOf(green), bs = shiftOf(blue);
  for (unsigned y = 0; y < height; ++y) {
    const unsigned char* row = reinterpret_cast<const unsigned char*>(b.data()) + start + static_cast<size_t>(y) * bytesPerLine;
    for (unsigned x = 0; x < width; ++x) {
      const unsigned char* p = row + pixelBytes * x;
      unsigned v = 0;
      for (unsigned k = 0; k < pixelBytes; ++k)
        v |= static_cast<unsigned>(p[k]) << (8 * (byteOrder == 0 ? k : pixelBytes - 1 - k));
      // Each mask isolates its channel, and its trailing-zero count moves the channel down to
      // 0..255 when the mask is 8 bits wide.
      const unsigned r = (v & red) >> rs, g = (v & green) >> gs, bl = (v & blue) >> bs;
      out.pixels[static_cast<size_t>(y) * width + x] = (r << 16) | (g << 8) | bl;
    }
  }
  return true;
}

}  // namespace

screen_image screen_image::crop(const RECT& rc) const {
  screen_image c;
  const int l = std::max<int>(0, rc.left), t = std::max<int>(0, rc.top);
  const int r = std::min<int>(width, rc.right), b = std::min<int>(height, rc.bottom);
  // right and bottom are exclusive, as in RECT. A rectangle that lies wholly outside the image
  // gives an empty image with width 0.
  if (r <= l || b <= t) return c;
  c.width = r - l;
  c.height = b - t;
  c.pixels.reserve(static_cast<size_t>(c.width) * c.height);
  for (int y = t; y < b; ++y)
    for (int x = l; x < r; ++x) c.pixels.push_back(at(x, y));
  return c;
}

bmp_file::bmp_file(int width, int height) {
  info.biSize = sizeof(info);
  info.biWidth = width;
  info.biHeight = height;
  info.biPlanes = 1;
  info.biBitCount = 24;
  info.biCompression = BI_RGB;
  // Rows are padded to a multiple of 4 bytes: a width of 5 takes 15 bytes, padded to 16.
  stride = (width * 3 + 3) & ~3;
  rows.assign(static_cast<size_t>(stride) * height, '\0');
}

std::string bmp_file::bytes() const {
  BITMAPFILEHEADER fh{};
  fh.bfType = 0x4D42;
  // The pixel data follows the two headers directly, since a 24-bit BI_RGB file has no palette.
  fh.bfOffBits = sizeof(fh) + sizeof(info);
  fh.bfSize = fh.bfOffBits + static_cast<DWORD>(rows.size());
  std::string out(reinterpret_cast<const char*>(&fh), sizeof(fh));
  out.append(reinterpret_cast<const char*>(&info), sizeof(info));
  return out + rows;
}

bool screen_image::saveBmp(const std::string& path) const {
  bmp_file bmp(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // BMP rows run bottom-up, so file row y holds image row height − 1 − y.
      const unsigned p = at(x, height - 1 - y);
      char* d = &bmp.rows[static_cast<size_t>(y) * bmp.stride + 3 * x];
      d[0] = static_cast<char>(p & 0xFF);
      d[1] = static_cast<char>((p >> 8) & 0xFF);
      d[2] = static_cast<char>((p >> 16) & 0xFF);
    }
  const std::string data = bmp.bytes();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  // The stream's state reports a failed open as well as a failed write.
  return static_cast<bool>(out);
}

bool captureScreen(screen_image& out, const std::string& scratchPath, DWORD timeoutMs) {
  // The old file is deleted first, so an image left by an earlier capture cannot be parsed as this
  // one.
  DeleteFileA(scratchPath.c_str());
  // A Unix program: Wine starts it and answers at once, so the file is
  // watched until it is whole.
  std::string command = "/usr/bin/xwd -root -silent -out " + unixPath(scratchPath);
  STARTUPINFOA si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
  // Both handles are closed at once; whether the capture is finished is judged only from the file.
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  const DWORD start = GetTickCount();
  // Unsigned subtraction stays correct when the tick count wraps. A partly written file fails the
  // parse, and the loop polls again.
  while (GetTickCount() - start < timeoutMs) {
    Sleep(50);
    if (parseXwd(readAll(scratchPath), out)) return true;
  }
  return false;
}

RECT clientRectOnScreen(HWND hWnd) {
  RECT rc{};
  GetClientRect(hWnd, &rc);
  POINT p{0, 0};
  ClientToScreen(hWnd, &p);
  OffsetRect(&rc, p.x, p.y);
  // Never more than the window itself covers.
  RECT window{};
  GetWindowRect(hWnd, &window);
  // If the client area lies wholly outside the window, IntersectRect leaves rc empty.
  IntersectRect(&rc, &rc, &window);
  return rc;
}

}  // namespace driver
