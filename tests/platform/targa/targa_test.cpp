// The TGA layer: the exact bytes it writes, every image kind it reads turned
// into bottom-up RGBA, and damaged files refused with a fixed phrase.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/targa/targa.h"
#include "tests/support/test_util.h"
#include "tests/support/unicode_names.h"

namespace {

using bytes = std::vector<uint8_t>;

struct header_spec {
  uint8_t type = 2;
  uint16_t width = 1, height = 1;
  uint8_t depth = 32, descriptor = 8;
  uint8_t mapType = 0;
  uint16_t mapFirst = 0, mapLength = 0;
  uint8_t mapDepth = 0;
  uint8_t idLength = 0;
};

bytes makeTga(const header_spec& h, const bytes& rest) {
  bytes b = {h.idLength, h.mapType, h.type,
             uint8_t(h.mapFirst), uint8_t(h.mapFirst >> 8), uint8_t(h.mapLength), uint8_t(h.mapLength >> 8), h.mapDepth,
             0, 0, 0, 0,
             uint8_t(h.width), uint8_t(h.width >> 8), uint8_t(h.height), uint8_t(h.height >> 8), h.depth, h.descriptor};
  b.insert(b.end(), h.idLength, 'i');
  b.insert(b.end(), rest.begin(), rest.end());
  return b;
}

tga_image decodeOk(const bytes& b) {
  tga_image img;
  std::string error;
  EXPECT_TRUE(tga_decode(b.data(), b.size(), img, error)) << error;
  return img;
}

}  // namespace

TEST(Targa, WritesTheFixedHeaderIdAndBgraPixelsBottomRowFirst) {
  // 2 x 1: red-ish and blue-ish pixels with distinct alphas.
  const uint8_t rgba[] = {10, 20, 30, 40, 50, 60, 70, 80};
  const bytes out = tga_encode(2, 1, rgba);
  const std::string id = "written with libtarga";
  bytes expected = {21, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 32, 8};
  expected.insert(expected.end(), id.begin(), id.end());
  const bytes px = {30, 20, 10, 40, 70, 60, 50, 80};
  expected.insert(expected.end(), px.begin(), px.end());
  EXPECT_EQ(out, expected);

  // An empty image is the header and the ID alone: 39 bytes.
  const bytes empty = tga_encode(0, 0, nullptr);
  ASSERT_EQ(empty.size(), 39u);
  EXPECT_EQ(empty[12], 0);
  EXPECT_EQ(empty[14], 0);

  // Wide sizes go in little-endian, and what is written reads back unchanged.
  std::vector<uint8_t> big(300 * 2 * 4);
  for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 7);
  const bytes wide = tga_encode(300, 2, big.data());
  EXPECT_EQ(wide[12], 300 & 0xFF);
  EXPECT_EQ(wide[13], 300 >> 8);
  const tga_image back = decodeOk(wide);
  EXPECT_EQ(back.width, 300u);
  EXPECT_EQ(back.height, 2u);
  EXPECT_EQ(back.pixels, big);
}

TEST(Targa, ReadsEveryImageKindAsBottomUpRgba) {
  // Each case is a 2 x 2 picture; expected lists the RGBA pixels bottom row
  // first, left to right.
  struct read_case {
    const char* name;
    header_spec header;
    bytes rest;
    bytes expected;
  };
  const bytes fourBgra = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const read_case cases[] = {
      {"32-bit bottom-left", {2, 2, 2, 32, 8}, fourBgra,
       {3, 2, 1, 4, 7, 6, 5, 8, 11, 10, 9, 12, 15, 14, 13, 16}},
      {"32-bit top-left: rows flipped", {2, 2, 2, 32, 0x28}, fourBgra,
       {11, 10, 9, 12, 15, 14, 13, 16, 3, 2, 1, 4, 7, 6, 5, 8}},
      {"32-bit bottom-right: columns flipped", {2, 2, 2, 32, 0x18}, fourBgra,
       {7, 6, 5, 8, 3, 2, 1, 4, 15, 14, 13, 16, 11, 10, 9, 12}},
      {"24-bit gets opaque alpha", {2, 2, 2, 24, 0}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
       {3, 2, 1, 255, 6, 5, 4, 255, 9, 8, 7, 255, 12, 11, 10, 255}},
      // 0x7C00 red, 0x03E0 green, 0x001F blue, 0x8000|0x7FFF white with the attribute bit.
      {"16-bit with an alpha bit", {2, 2, 2, 16, 1}, {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0xFF, 0xFF},
       {255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0, 255, 255, 255, 255}},
      {"16-bit without alpha bits is opaque", {2, 2, 2, 16, 0}, {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0xFF, 0xFF},
       {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255}},
      {"8-bit grey", {3, 2, 2, 8, 0}, {0, 100, 200, 255},
       {0, 0, 0, 255, 100, 100, 100, 255, 200, 200, 200, 255, 255, 255, 255, 255}},
      {"16-bit grey with alpha", {3, 2, 2, 16, 8}, {10, 1, 20, 2, 30, 3, 40, 4},
       {10, 10, 10, 1, 20, 20, 20, 2, 30, 30, 30, 3, 40, 40, 40, 4}},
      // Map entries 5 and 6 (first entry 5), 24-bit BGR; an ID before the map.
      {"colour-mapped", {1, 2, 2, 8, 0, 1, 5, 2, 24, 3}, {1, 2, 3, 4, 5, 6, 5, 6, 6, 5},
       {3, 2, 1, 255, 6, 5, 4, 255, 6, 5, 4, 255, 3, 2, 1, 255}},
      // A repeat packet of 3 then a raw packet of 1.
      {"run-length 24-bit", {10, 2, 2, 24, 0}, {0x82, 1, 2, 3, 0x00, 4, 5, 6},
       {3, 2, 1, 255, 3, 2, 1, 255, 3, 2, 1, 255, 6, 5, 4, 255}},
      // One repeat packet of 8 cut at the fourth pixel.
      {"run-length packet past the end is cut", {10, 2, 2, 32, 8}, {0x87, 1, 2, 3, 4},
       {3, 2, 1, 4, 3, 2, 1, 4, 3, 2, 1, 4, 3, 2, 1, 4}},
      {"run-length grey, top-left", {11, 2, 2, 8, 0x20}, {0x01, 10, 20, 0x81, 30},
       {30, 30, 30, 255, 30, 30, 30, 255, 10, 10, 10, 255, 20, 20, 20, 255}},
      {"run-length colour-mapped, 16-bit map", {9, 2, 2, 8, 0, 1, 0, 1, 16}, {0xFF, 0x7F, 0x83, 0},
       {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}},
      // A colour map in a true-colour file is skipped.
      {"true colour with an unused map", {2, 2, 1, 24, 0, 1, 0, 2, 24}, {9, 9, 9, 9, 9, 9, 1, 2, 3, 4, 5, 6},
       {3, 2, 1, 255, 6, 5, 4, 255}},
  };
  for (const read_case& c : cases) {
    SCOPED_TRACE(c.name);
    const tga_image img = decodeOk(makeTga(c.header, c.rest));
    EXPECT_EQ(img.width, c.header.width);
    EXPECT_EQ(img.height, c.header.height);
    EXPECT_EQ(img.pixels, c.expected);
  }
}

TEST(Targa, LoadsFilesUnderUnicodeNames) {
  vtest::temp_dir dir("tgau8");
  const std::vector<uint8_t> file = tga_encode(1, 1, bytes{1, 2, 3, 4}.data());
  for (const auto& n : vtest::kUnicodeNames) {
    const std::string path = dir / (std::string(n.m_pszUtf8) + ".tga");
    vtest::writeFile(path, std::string(file.begin(), file.end()));
    tga_image img;
    std::string error;
    ASSERT_TRUE(tga_load(path, img, error)) << n.m_pszUtf8 << ": " << error;
    EXPECT_EQ(img.pixels, (bytes{1, 2, 3, 4}));
  }
}

TEST(Targa, RefusesDamagedFilesWithAFixedPhrase) {
  struct bad_case {
    header_spec header;
    bytes rest;
    const char* phrase;
    size_t cut = 0;  // bytes dropped from the end
  };
  const bad_case cases[] = {
      {{0, 1, 1, 32}, {1, 2, 3, 4}, "unsupported image type 0"},
      {{32, 1, 1, 32}, {1, 2, 3, 4}, "unsupported image type 32"},
      {{2, 1, 1, 8}, {1}, "unsupported pixel depth 8"},
      {{3, 1, 1, 24}, {1, 2, 3}, "unsupported pixel depth 24"},
      {{1, 1, 1, 8, 0, 0}, {0}, "colour-mapped image without a colour map"},
      {{1, 1, 1, 8, 0, 1, 0, 1, 12}, {0, 0, 0}, "unsupported colour map depth 12"},
      {{2, 1, 1, 32, 8, 2}, {1, 2, 3, 4}, "bad colour map type 2"},
      {{2, 0, 4, 32}, {}, "empty image"},
      {{2, 4, 0, 32}, {}, "empty image"},
      {{2, 2, 2, 32}, {1, 2, 3, 4}, "truncated pixel data"},
      {{2, 1, 1, 32, 8, 0, 0, 0, 0, 200}, {}, "truncated image ID", 150},
      {{1, 1, 1, 8, 0, 1, 0, 300, 24}, {1, 2, 3}, "truncated colour map"},
      {{1, 1, 1, 8, 0, 1, 4, 1, 24}, {1, 2, 3, 3}, "colour index outside the colour map"},
      {{1, 1, 1, 8, 0, 1, 4, 1, 24}, {1, 2, 3, 5}, "colour index outside the colour map"},
      {{10, 200, 1, 24}, {0x7F, 1, 2, 3, 0x00, 1, 2, 3}, "truncated pixel data"},
      // A tiny file that claims a huge encoded image is refused before any
      // pixel memory is taken.
      {{10, 8192, 8192, 32}, {0xFF, 1, 2, 3, 4}, "truncated pixel data"},
  };
  for (const bad_case& c : cases) {
    SCOPED_TRACE(c.phrase);
    bytes b = makeTga(c.header, c.rest);
    b.resize(b.size() - c.cut);
    tga_image img;
    img.width = 7;
    std::string error;
    EXPECT_FALSE(tga_decode(b.data(), b.size(), img, error));
    EXPECT_NE(error.find(c.phrase), std::string::npos) << error;
    EXPECT_EQ(img.width, 0u);
    EXPECT_TRUE(img.pixels.empty());
  }
}

TEST(Targa, EveryTruncationOfAValidFileIsRefused) {
  const bytes files[] = {
      makeTga({2, 3, 2, 24, 0, 0, 0, 0, 0, 4}, bytes(18, 7)),
      makeTga({9, 2, 2, 8, 0, 1, 0, 2, 32, 2}, {1, 2, 3, 4, 5, 6, 7, 8, 0x01, 0, 1, 0x81, 0}),
      makeTga({10, 4, 1, 16, 1}, {0x01, 1, 2, 3, 4, 0x81, 5, 6}),
  };
  for (const bytes& full : files) {
    decodeOk(full);
    for (size_t n = 0; n < full.size(); ++n) {
      tga_image img;
      std::string error;
      EXPECT_FALSE(tga_decode(full.data(), n, img, error)) << "length " << n;
      EXPECT_NE(error.find("TGA: "), std::string::npos);
    }
  }
  tga_image img;
  std::string error;
  EXPECT_FALSE(tga_decode(nullptr, 100, img, error));
}

// An image is bounded by what its file holds, not by a fixed size: 8193 x 8193
// grey pixels (more than 8192 x 8192) in run-length packets of 128 read whole;
// one byte less is refused.
TEST(Targa, AnImageIsAsLargeAsItsFileCanHold) {
  const uint64_t pixelCount = 8193ull * 8193ull;
  const uint64_t packets = (pixelCount + 127) / 128;
  bytes rest;
  rest.reserve(static_cast<size_t>(packets) * 2);
  for (uint64_t k = 0; k < packets; ++k) {
    rest.push_back(0xFF);
    rest.push_back(static_cast<uint8_t>(k));
  }
  bytes file = makeTga({11, 8193, 8193, 8}, rest);
  {
    const tga_image img = decodeOk(file);
    ASSERT_EQ(img.width, 8193u);
    ASSERT_EQ(img.height, 8193u);
    ASSERT_EQ(img.pixels.size(), static_cast<size_t>(pixelCount) * 4);
    // The first pixel of the last packet, and the last pixel of all.
    const size_t last = static_cast<size_t>(pixelCount - 1) * 4;
    EXPECT_EQ(img.pixels[last], static_cast<uint8_t>(packets - 1));
    EXPECT_EQ(img.pixels[last + 3], 255);
    EXPECT_EQ(img.pixels[128 * 4], 1);
  }
  file.pop_back();
  tga_image img;
  std::string error;
  EXPECT_FALSE(tga_decode(file.data(), file.size(), img, error));
  EXPECT_NE(error.find("truncated pixel data"), std::string::npos) << error;
}
