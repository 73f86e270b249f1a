#include "screen.h"
#include <winternl.h>
#include <psapi.h>
#include <algorithm>
#include <fstream>
#include <sstream>

namespace driver {

namespace {

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::string();
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

unsigned bigEndian(const std::string& b, size_t word) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(b.data()) + 4 * word;
  return (static_cast<unsigned>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

// "Z:\a\b" on the Unix side.
std::string unixPath(std::string p) {
  if (p.size() > 2 && (p[0] == 'Z' || p[0] == 'z') && p[1] == ':') p = p.substr(2);
  std::replace(p.begin(), p.end(), '\\', '/');
  return p;
}

int shiftOf(unsigned mask) {
  int s = 0;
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
  if (width == 0 || height == 0 || width > 16384 || height > 16384) return false;
  // Xvfb's 24-bit screens store each pixel in 4 bytes (the header may still
  // say 24 bits); 3 bytes a pixel is read too.
  const unsigned pixelBytes = bytesPerLine / width >= 4 ? 4 : 3;
  if (bitsPerPixel != 24 && bitsPerPixel != 32) return false;
  const size_t start = static_cast<size_t>(headerSize) + static_cast<size_t>(colours) * 12;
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
  if (r <= l || b <= t) return c;
  c.width = r - l;
  c.height = b - t;
  c.pixels.reserve(static_cast<size_t>(c.width) * c.height);
  for (int y = t; y < b; ++y)
    for (int x = l; x < r; ++x) c.pixels.push_back(at(x, y));
  return c;
}

bool screen_image::saveBmp(const std::string& path) const {
  BITMAPINFOHEADER bi{};
  bi.biSize = sizeof(bi);
  bi.biWidth = width;
  bi.biHeight = height;
  bi.biPlanes = 1;
  bi.biBitCount = 24;
  bi.biCompression = BI_RGB;
  const int stride = (width * 3 + 3) & ~3;
  std::string data(static_cast<size_t>(stride) * height, '\0');
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const unsigned p = at(x, height - 1 - y);
      char* d = &data[static_cast<size_t>(y) * stride + 3 * x];
      d[0] = static_cast<char>(p & 0xFF);
      d[1] = static_cast<char>((p >> 8) & 0xFF);
      d[2] = static_cast<char>((p >> 16) & 0xFF);
    }
  BITMAPFILEHEADER fh{};
  fh.bfType = 0x4D42;
  fh.bfOffBits = sizeof(fh) + sizeof(bi);
  fh.bfSize = fh.bfOffBits + static_cast<DWORD>(data.size());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(&fh), sizeof(fh));
  out.write(reinterpret_cast<const char*>(&bi), sizeof(bi));
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(out);
}

bool captureScreen(screen_image& out, const std::string& scratchPath, DWORD timeoutMs) {
  DeleteFileA(scratchPath.c_str());
  // A Unix program: Wine starts it and answers at once, so the file is
  // watched until it is whole.
  std::string command = "/usr/bin/xwd -root -silent -out " + unixPath(scratchPath);
  STARTUPINFOA si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  const DWORD start = GetTickCount();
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
  IntersectRect(&rc, &rc, &window);
  return rc;
}

long processHandleCount(DWORD pid) {
  typedef LONG(NTAPI * query_t)(ULONG, PVOID, ULONG, PULONG);
  query_t query = reinterpret_cast<query_t>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation"));
  if (!query) return -1;
  struct entry {
    ULONG pid;
    UCHAR type, flags;
    USHORT handle;
    PVOID object;
    ACCESS_MASK access;
  };
  std::vector<char> buf(1 << 20);
  for (int tries = 0; tries < 6; ++tries) {
    ULONG needed = 0;
    const LONG status = query(16 /* SystemHandleInformation */, buf.data(), static_cast<ULONG>(buf.size()), &needed);
    if (status == 0) {
      const ULONG n = *reinterpret_cast<const ULONG*>(buf.data());
      const entry* e = reinterpret_cast<const entry*>(buf.data() + sizeof(void*));
      long count = 0;
      for (ULONG i = 0; i < n; ++i)
        if (e[i].pid == pid) ++count;
      return count;
    }
    buf.resize(buf.size() * 2);
  }
  return -1;
}

long processGdiObjectCount(HANDLE hProcess) {
  // The process's GDI handle table: its PEB points to it; an entry is 24
  // bytes with the object's type in byte 14 (0 for a free entry).
  typedef LONG(NTAPI * query_t)(HANDLE, ULONG, PVOID, ULONG, PULONG);
  query_t query = reinterpret_cast<query_t>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationProcess"));
  if (!query) return -1;
  PROCESS_BASIC_INFORMATION info{};
  if (query(hProcess, 0 /* ProcessBasicInformation */, &info, sizeof(info), nullptr) != 0 || !info.PebBaseAddress) return -1;
  ULONG_PTR table = 0;
  SIZE_T read = 0;
  if (!ReadProcessMemory(hProcess, reinterpret_cast<const char*>(info.PebBaseAddress) + 0xF8, &table, sizeof(table), &read) ||
      !table)
    return -1;
  constexpr size_t kEntries = 0x10000, kEntrySize = 24;
  std::vector<unsigned char> entries(kEntries * kEntrySize);
  if (!ReadProcessMemory(hProcess, reinterpret_cast<const void*>(table), entries.data(), entries.size(), &read)) return -1;
  long count = 0;
  for (size_t i = 0; i < kEntries; ++i)
    if (entries[i * kEntrySize + 14] != 0) ++count;
  return count;
}

unsigned long long processWorkingSet(HANDLE hProcess) {
  PROCESS_MEMORY_COUNTERS pmc{};
  pmc.cb = sizeof(pmc);
  if (!GetProcessMemoryInfo(hProcess, &pmc, sizeof(pmc))) return 0;
  return pmc.WorkingSetSize;
}

}  // namespace driver
