#pragma once
// Builds DDS textures byte by byte for the view's tests and benchmark: the
// DX10 header, one mip level, 4 bytes a texel.
#include <string>
#include <vector>
#include "foundation/types.h"

namespace vtest {

constexpr u32 kFormatRgba = 28;      // DXGI_FORMAT_R8G8B8A8_UNORM
constexpr u32 kFormatRgbaSrgb = 29;  // DXGI_FORMAT_R8G8B8A8_UNORM_SRGB

// A DDS file of width x height texels given row after row as R, G, B, A
// bytes, in a 32-bit format such as R8G8B8A8_UNORM(_SRGB).
inline std::string makeDdsTexels(u32 width, u32 height, u32 dxgiFormat, const std::vector<u8>& texels) {
  std::string s = "DDS ";
  auto put = [&s](u32 v) { s.append(reinterpret_cast<const char*>(&v), 4); };
  put(124);                      // header size
  put(0x1 | 0x2 | 0x4 | 0x1000 | 0x8);  // caps, height, width, pixel format, pitch
  put(height);
  put(width);
  put(width * 4);                // pitch
  put(0);                        // depth
  put(1);                        // mip levels
  for (int i = 0; i < 11; ++i) put(0);
  put(32);                       // pixel format size
  put(0x4);                      // four-cc
  s += "DX10";
  for (int i = 0; i < 5; ++i) put(0);
  put(0x1000);                   // caps: texture
  for (int i = 0; i < 4; ++i) put(0);
  put(dxgiFormat);
  put(3);                        // texture 2D
  put(0);                        // misc
  put(1);                        // array size
  put(0);
  s.append(reinterpret_cast<const char*>(texels.data()), texels.size());
  return s;
}

// The same with every texel of one colour (R, G, B, A bytes).
inline std::string makeDds(u32 width, u32 height, u32 dxgiFormat, const u8 rgba[4]) {
  std::vector<u8> texels;
  texels.reserve(static_cast<size_t>(width) * height * 4);
  for (u32 i = 0; i < width * height; ++i) texels.insert(texels.end(), rgba, rgba + 4);
  return makeDdsTexels(width, height, dxgiFormat, texels);
}

}  // namespace vtest
