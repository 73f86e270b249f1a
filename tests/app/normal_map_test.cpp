// Normal-map conversion: the pixel rules in both directions, the exact bytes
// of the written file, and a failed read that leaves the output alone.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "app/normal_map.h"
#include "foundation/log_file.h"
#include "platform/targa/targa.h"
#include "tests/support/test_util.h"
#include "tests/support/unicode_names.h"

namespace {

using pixel = std::array<u8, 4>;

pixel convert(void (*fn)(u8*), pixel p) {
  fn(p.data());
  return p;
}

// A TGA file of the given kind holding the pixels (RGBA, bottom row first
// in memory order of the file).
std::vector<u8> tgaFile(u8 type, u16 w, u16 h, u8 depth, u8 descriptor, const std::vector<u8>& stored) {
  std::vector<u8> b = {0, 0, type, 0, 0, 0, 0, 0, 0, 0, 0, 0, u8(w), u8(w >> 8), u8(h), u8(h >> 8), depth, descriptor};
  b.insert(b.end(), stored.begin(), stored.end());
  return b;
}

std::string expectedFile(u16 w, u16 h, const std::vector<u8>& bgra) {
  std::string s = {21, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, char(w), char(w >> 8), char(h), char(h >> 8), 32, 8};
  s += "written with libtarga";
  s.append(bgra.begin(), bgra.end());
  return s;
}

}  // namespace

TEST(NormalMap, PixelRules) {
  struct pixel_case {
    bool toOrange;
    pixel in, out;
  };
  const pixel_case cases[] = {
      {true, {128, 64, 255, 255}, {255, 64, 0, 128}},
      {true, {0, 255, 17, 3}, {255, 255, 0, 0}},
      {true, {255, 0, 0, 0}, {255, 0, 0, 255}},
      {false, {128, 128, 0, 255}, {128, 128, 254, 255}},
      // Alpha 128 halves red's contribution.
      {false, {255, 128, 0, 128}, {128, 128, 254, 255}},
      {false, {200, 60, 0, 255}, {200, 60, 207, 255}},
      {false, {0, 0, 0, 0}, {0, 0, 0, 255}},
      // t is -1 here: the root is not a number, and blue becomes 0.
      {false, {255, 255, 255, 255}, {255, 255, 0, 255}},
      {false, {255, 0, 77, 255}, {255, 0, 0, 255}},
  };
  for (const pixel_case& c : cases) {
    const pixel got = convert(c.toOrange ? convertPixelBlueToOrange : convertPixelOrangeToBlue, c.in);
    EXPECT_EQ(got, c.out) << (c.toOrange ? "to orange " : "to blue ") << int(c.in[0]) << "," << int(c.in[1]) << ","
                          << int(c.in[2]) << "," << int(c.in[3]);
  }
}

TEST(NormalMap, WritesTheExactFileInBothDirections) {
  vtest::temp_dir dir("nm");
  // A 2 x 2, 24-bit picture stored top-down: the output is bottom-up with
  // descriptor 8 and shows the same picture. Stored BGR rows, top row first:
  // (R,G,B) = (128,64,255) (10,20,30) / (200,60,0) (255,255,255).
  const std::vector<u8> stored = {255, 64, 128, 30, 20, 10, 0, 60, 200, 255, 255, 255};
  const std::string input = dir.path + "in.tga";
  vtest::writeFile(input, tgaFile(2, 2, 2, 24, 0x20, stored));

  normal_map_image orange;
  ASSERT_TRUE(convertNormalMapBlueToOrange(orange, input, dir.path + "orange.tga")) << getLastError();
  // Bottom row first: (200,60,0) (255,255,255), then (128,64,255) (10,20,30);
  // each becomes (255, G, 0, R), written as B, G, R, A.
  EXPECT_EQ(vtest::readFile(dir.path + "orange.tga"),
            expectedFile(2, 2, {0, 60, 255, 200, 0, 255, 255, 255, 0, 64, 255, 128, 0, 20, 255, 10}));
  EXPECT_EQ(orange.m_nPixelCount, 4u);

  normal_map_image blue;
  ASSERT_TRUE(convertNormalMapOrangeToBlue(blue, dir.path + "orange.tga", dir.path + "blue.tga")) << getLastError();
  EXPECT_EQ(blue.m_strPath, dir.path + "orange.tga");
  // (255,60,0,200) -> x = 200/255, y = 60/255 -> (200, 60, 207, 255); the others likewise.
  const std::string got = vtest::readFile(dir.path + "blue.tga");
  ASSERT_EQ(got.size(), 39u + 16u);
  EXPECT_EQ(got.substr(0, 39), expectedFile(2, 2, {}));
  EXPECT_EQ(std::vector<u8>(got.begin() + 39, got.begin() + 43), (std::vector<u8>{207, 60, 200, 255}));
}

TEST(NormalMap, ConvertsUnderUnicodeNames) {
  vtest::temp_dir dir("nm");
  for (const auto& n : vtest::kUnicodeNames) {
    SCOPED_TRACE(n.m_pszUtf8);
    const std::string folder = dir / n.m_pszUtf8 + "\\";
    ASSERT_TRUE(vtest::makeDir(folder));
    const std::string input = folder + n.m_pszUtf8 + ".tga";
    vtest::writeFile(input, tgaFile(2, 1, 1, 32, 8, {1, 2, 3, 4}));
    normal_map_image image;
    ASSERT_TRUE(convertNormalMapBlueToOrange(image, input, folder + n.m_pszUtf8 + " orange.tga")) << getLastError();
    EXPECT_EQ(vtest::readFile(folder + n.m_pszUtf8 + " orange.tga").size(), 39u + 4u);
  }
}

TEST(NormalMap, AnUnreadableInputWritesNothing) {
  vtest::temp_dir dir("nm");
  const std::string output = dir.path + "out.tga";
  vtest::writeFile(output, std::string("keep me"));
  struct bad_input {
    const char* name;
    std::vector<u8> bytes;
    const char* phrase;
  };
  const bad_input cases[] = {
      {"not a tga", {'h', 'e', 'l', 'l', 'o'}, "truncated header"},
      {"truncated pixels", tgaFile(2, 4, 4, 32, 8, {1, 2, 3}), "truncated pixel data"},
  };
  for (const bad_input& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string input = dir.path + "bad.tga";
    vtest::writeFile(input, c.bytes);
    normal_map_image image;
    EXPECT_FALSE(convertNormalMapOrangeToBlue(image, input, output));
    EXPECT_NE(getLastError().find(c.phrase), std::string::npos) << getLastError();
    EXPECT_FALSE(convertNormalMapBlueToOrange(image, input, output));
    EXPECT_EQ(image.m_nWidth, 0u);
    EXPECT_EQ(vtest::readFile(output), "keep me");
  }
  normal_map_image image;
  EXPECT_FALSE(convertNormalMapBlueToOrange(image, dir.path + "missing.tga", output));
  EXPECT_NE(getLastError().find("cannot open"), std::string::npos);
  EXPECT_EQ(vtest::readFile(output), "keep me");

  // An output that cannot be created is answered false with its reason, and
  // written to no log (no command reports it); an input that is refused gives
  // its reason in the log.
  const std::string log = dir.path + "log.txt";
  g_oLog.setPath(log);
  vtest::writeFile(dir.path + "ok.tga", tgaFile(2, 1, 1, 32, 8, {1, 2, 3, 4}));
  EXPECT_FALSE(convertNormalMapBlueToOrange(image, dir.path + "ok.tga", dir.path + "no\\such\\folder\\out.tga"));
  EXPECT_NE(getLastError().find("cannot write"), std::string::npos);
  EXPECT_EQ(vtest::readFile(log).find("cannot write"), std::string::npos) << vtest::readFile(log);
  EXPECT_FALSE(convertNormalMapBlueToOrange(image, dir.path + "bad.tga", output));
  g_oLog.setPath("");
  EXPECT_NE(vtest::readFile(log).find("truncated pixel data"), std::string::npos) << vtest::readFile(log);
}
