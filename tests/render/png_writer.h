/*
 * Turns a row-major array of 0xAARRGGBB pixels into a PNG file and writes it to disk. writePng
 * packs the rows as 8-bit RGB and wraps them in a zlib stream of uncompressed stored blocks with
 * an Adler-32 trailer. It then emits IHDR, IDAT and IEND through putChunk, which appends length,
 * type, data and a CRC over type plus data.
 */
#pragma once
// Writes 0xAARRGGBB pixels as a PNG file (stored deflate blocks: no
// compression, which keeps the writer small).
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace rtest {

inline uint32_t crc32Of(const std::string& s, size_t start) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = start; i < s.size(); ++i) {
    c ^= static_cast<uint8_t>(s[i]);
    // Bitwise CRC-32 as PNG uses it; the mask 0u-(c&1) is all ones only when the low bit is set.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

inline void putBig(std::string& s, uint32_t v) {
  for (int i = 3; i >= 0; --i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

inline void putChunk(std::string& out, const char* type, const std::string& data) {
  putBig(out, static_cast<uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  out += body;
  putBig(out, crc32Of(body, 0));
}

inline bool writePng(const std::string& path, const std::vector<uint32_t>& pixels, uint32_t w, uint32_t h) {
  std::string raw;
  for (uint32_t y = 0; y < h; ++y) {
    raw.push_back(0);  // no filter
    for (uint32_t x = 0; x < w; ++x) {
      // pixels must hold at least w*h entries; the alpha byte is dropped.
      const uint32_t p = pixels[static_cast<size_t>(y) * w + x];
      raw.push_back(static_cast<char>((p >> 16) & 0xFF));
      raw.push_back(static_cast<char>((p >> 8) & 0xFF));
      raw.push_back(static_cast<char>(p & 0xFF));
    }
  }
  std::string z = "\x78\x01";
  // Adler-32 of the uncompressed bytes, appended big-endian after the blocks.
  uint32_t a = 1, b = 0;
  for (char ch : raw) {
    a = (a + static_cast<uint8_t>(ch)) % 65521;
    b = (b + a) % 65521;
  }
  // A stored block holds at most 65535 bytes: 70000 bytes become blocks of 65535 and 4465, and
  // only the second is marked last. Empty input still gives one empty last block.
  for (size_t pos = 0; pos < raw.size() || pos == 0;) {
    const size_t n = std::min<size_t>(65535, raw.size() - pos);
    const bool last = pos + n >= raw.size();
    z.push_back(last ? 1 : 0);
    z.push_back(static_cast<char>(n & 0xFF));
    z.push_back(static_cast<char>(n >> 8));
    z.push_back(static_cast<char>(~n & 0xFF));
    z.push_back(static_cast<char>((~n >> 8) & 0xFF));
    z.append(raw, pos, n);
    pos += n;
    if (last) break;
  }
  putBig(z, (b << 16) | a);
  std::string ihdr;
  putBig(ihdr, w);
  putBig(ihdr, h);
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
  std::string out = "\x89PNG\r\n\x1a\n";
  putChunk(out, "IHDR", ihdr);
  putChunk(out, "IDAT", z);
  putChunk(out, "IEND", "");
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(out.data(), static_cast<std::streamsize>(out.size()));
  // True only if opening and writing both succeeded.
  return static_cast<bool>(f);
}

}  // namespace rtest
