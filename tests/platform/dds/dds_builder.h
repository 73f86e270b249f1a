#pragma once
// Builds DDS files in memory for the tests: either header kind, any array
// size, cube flags and mip count, texels filled with a per-byte pattern.
#include <cstdint>
#include <cstring>
#include <vector>

namespace vtest {

struct dds_desc {
  uint32_t width = 4, height = 4, mipLevels = 1;  // mipLevels is written as is (0 allowed)
  // Legacy header: pixel-format flags, four-character code, bit count, masks.
  uint32_t pfFlags = 0x4, fourCC = 0, bitCount = 0, masks[4] = {0, 0, 0, 0};
  uint32_t caps2 = 0;
  // DX10 header, written when dx10 is set (the four-character code becomes "DX10").
  bool dx10 = false;
  uint32_t dxgiFormat = 0, dimension = 3, miscFlag = 0, arraySize = 1, miscFlags2 = 0;
  // Bytes of texel data after the headers.
  size_t dataBytes = 0;
};

inline constexpr uint32_t makeFourCC(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}

inline void putU32(std::vector<uint8_t>& out, size_t at, uint32_t v) { memcpy(&out[at], &v, 4); }

inline std::vector<uint8_t> buildDds(const dds_desc& s) {
  const size_t headers = 4 + 124 + (s.dx10 ? 20 : 0);
  std::vector<uint8_t> out(headers + s.dataBytes, 0);
  memcpy(out.data(), "DDS ", 4);
  putU32(out, 4, 124);
  putU32(out, 8, 0x1 | 0x2 | 0x4 | 0x1000 | (s.mipLevels > 1 ? 0x20000 : 0));
  putU32(out, 12, s.height);
  putU32(out, 16, s.width);
  putU32(out, 28, s.mipLevels);
  putU32(out, 76, 32);
  putU32(out, 80, s.dx10 ? 0x4 : s.pfFlags);
  putU32(out, 84, s.dx10 ? makeFourCC("DX10") : s.fourCC);
  putU32(out, 88, s.bitCount);
  for (int i = 0; i < 4; ++i) putU32(out, 92 + 4 * i, s.masks[i]);
  putU32(out, 108, 0x1000 | (s.mipLevels > 1 ? 0x400008 : 0) | (s.caps2 ? 0x8 : 0));
  putU32(out, 112, s.caps2);
  if (s.dx10) {
    putU32(out, 128, s.dxgiFormat);
    putU32(out, 132, s.dimension);
    putU32(out, 136, s.miscFlag);
    putU32(out, 140, s.arraySize);
    putU32(out, 144, s.miscFlags2);
  }
  for (size_t i = 0; i < s.dataBytes; ++i) out[headers + i] = uint8_t(i * 7 + i / 251);
  return out;
}

// Bytes of a full mip chain of levels for one item: block bytes per 4x4
// block (8 or 16), or 0 with bytesPerTexel for uncompressed formats.
inline size_t chainBytes(uint32_t w, uint32_t h, uint32_t levels, uint32_t blockBytes, uint32_t bytesPerTexel = 0) {
  size_t total = 0;
  for (uint32_t i = 0; i < levels; ++i) {
    total += blockBytes ? size_t((w + 3) / 4) * ((h + 3) / 4) * blockBytes : size_t(w) * h * bytesPerTexel;
    w = w > 1 ? w / 2 : 1;
    h = h > 1 ? h / 2 : 1;
  }
  return total;
}

}  // namespace vtest
