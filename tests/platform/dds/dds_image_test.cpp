// DDS reading: each header kind gives the format and subresource layout
// Direct3D needs; truncated and hostile bytes give a clear error.
#include <gtest/gtest.h>
#include "platform/dds/dds_image.h"
#include "tests/platform/dds/dds_builder.h"

using namespace vdds;
using vtest::buildDds;
using vtest::chainBytes;
using vtest::dds_desc;
using vtest::makeFourCC;

namespace {

// Legacy-header description whose pixel format is only a four-character code. The texel bytes are
// one item's whole chain of 4x4 blocks of blockBytes each: for "DXT1" at 8x8 with 4 levels that is
// 32 + 8 + 8 + 8 = 56 bytes.
dds_desc legacyFourCC(const char (&cc)[5], uint32_t w, uint32_t h, uint32_t mips, uint32_t blockBytes) {
  dds_desc s;
  s.width = w;
  s.height = h;
  s.mipLevels = mips;
  s.fourCC = makeFourCC(cc);
  // A mip count of 0 goes into the header unchanged but is sized as one level, since chainBytes
  // over 0 levels gives no bytes. DXT1 at 8x8 then takes 2 x 2 blocks x 8 = 32 bytes.
  s.dataBytes = chainBytes(w, h, mips ? mips : 1, blockBytes);
  return s;
}

// The code field carries a plain number here, not four letters, with one level of w x h texels.
// For example, 116 at 4x2 with 16 bytes per texel gives 128 bytes.
dds_desc legacyD3d9(uint32_t code, uint32_t w, uint32_t h, uint32_t bytesPerTexel) {
  dds_desc s;
  s.width = w;
  s.height = h;
  s.fourCC = code;
  s.dataBytes = size_t(w) * h * bytesPerTexel;
  return s;
}

// Pixel format from flags, bit count and red, green, blue and alpha masks on an 8x2 image. The 16
// texels take 64 bytes at 32 bits, 32 at 16 and 16 at 8. Callers that change the size must set
// dataBytes again, as the cube descriptions do.
dds_desc legacyMasks(uint32_t flags, uint32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  dds_desc s;
  s.width = 8;
  s.height = 2;
  s.pfFlags = flags;
  s.bitCount = bits;
  s.masks[0] = r;
  s.masks[1] = g;
  s.masks[2] = b;
  s.masks[3] = a;
  s.dataBytes = 16 * bits / 8;
  return s;
}

// itemBytes is one item's whole mip chain, repeated per array slice and, for a cube, per face. For
// example, the cube array at 2x2 RGBA with two levels is 16 + 4 = 20 bytes, times 2 slices times 6
// faces = 240.
dds_desc dx10(uint32_t format, uint32_t w, uint32_t h, uint32_t mips, uint32_t arraySize, bool cube, size_t itemBytes) {
  dds_desc s;
  s.dx10 = true;
  s.dxgiFormat = format;
  s.width = w;
  s.height = h;
  s.mipLevels = mips;
  s.arraySize = arraySize;
  s.miscFlag = cube ? 4 : 0;
  s.dataBytes = itemBytes * arraySize * (cube ? 6 : 1);
  return s;
}

// Expected result of one parse. items counts every item, six per cube, so a cube array of 2 gives
// 12. lastSlicePitch is the smallest level of the last item.
struct layout_case {
  const char* name;
  dds_desc desc;
  dds_format format;
  uint32_t mips, items;
  bool cube;
  size_t rowPitch0, slicePitch0;  // of item 0, level 0
  size_t lastSlicePitch;          // of the last subresource
};

}  // namespace

TEST(DdsImage, HeaderKindsGiveFormatAndLayout) {
  dds_desc legacyCube = legacyMasks(0x41, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000);
  legacyCube.width = legacyCube.height = 4;
  legacyCube.mipLevels = 3;
  // Cube flag plus all six face bits. Because caps2 is nonzero, buildDds also adds 0x8 to the caps
  // field.
  legacyCube.caps2 = 0x200 | 0xFC00;
  // Six faces, each a chain of 64 + 16 + 4 bytes at 4 bytes per texel: 504 bytes.
  legacyCube.dataBytes = 6 * chainBytes(4, 4, 3, 0, 4);

  // Worked pitches: DXT5 at 5x9 rounds up to 2 x 3 blocks, so rows are 32 bytes and the level 96.
  // The BC6H cube at 16x16 has rows of 4 blocks x 16 = 64 and a level of 256, and its 1x1 level
  // still takes a whole 16-byte block. Uncompressed 3x3 at 8 bytes gives rows of 24 and a level of
  // 72.
  const layout_case cases[] = {
      // mip count 0 means one level
      {"DXT1 no mips", legacyFourCC("DXT1", 8, 8, 0, 8), FORMAT_BC1_UNORM, 1, 1, false, 16, 32, 32},
      {"DXT1 full chain", legacyFourCC("DXT1", 8, 4, 4, 8), FORMAT_BC1_UNORM, 4, 1, false, 16, 16, 8},
      {"DXT3", legacyFourCC("DXT3", 4, 4, 1, 16), FORMAT_BC2_UNORM, 1, 1, false, 16, 16, 16},
      {"DXT5 odd size", legacyFourCC("DXT5", 5, 9, 1, 16), FORMAT_BC3_UNORM, 1, 1, false, 32, 96, 96},
      {"ATI1", legacyFourCC("ATI1", 4, 4, 1, 8), FORMAT_BC4_UNORM, 1, 1, false, 8, 8, 8},
      {"BC4U", legacyFourCC("BC4U", 4, 4, 1, 8), FORMAT_BC4_UNORM, 1, 1, false, 8, 8, 8},
      {"ATI2", legacyFourCC("ATI2", 4, 4, 1, 16), FORMAT_BC5_UNORM, 1, 1, false, 16, 16, 16},
      {"BC5U", legacyFourCC("BC5U", 4, 4, 1, 16), FORMAT_BC5_UNORM, 1, 1, false, 16, 16, 16},
      {"D3DFMT 116", legacyD3d9(116, 4, 2, 16), FORMAT_R32G32B32A32_FLOAT, 1, 1, false, 64, 128, 128},
      {"D3DFMT 113", legacyD3d9(113, 4, 2, 8), FORMAT_R16G16B16A16_FLOAT, 1, 1, false, 32, 64, 64},
      {"RGBA masks", legacyMasks(0x41, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000), FORMAT_R8G8B8A8_UNORM, 1, 1, false,
       32, 64, 64},
      {"BGRA masks", legacyMasks(0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000), FORMAT_B8G8R8A8_UNORM, 1, 1, false,
       32, 64, 64},
      {"BGRX masks", legacyMasks(0x40, 32, 0xFF0000, 0xFF00, 0xFF, 0), FORMAT_B8G8R8X8_UNORM, 1, 1, false, 32, 64, 64},
      {"B5G6R5", legacyMasks(0x40, 16, 0xF800, 0x7E0, 0x1F, 0), FORMAT_B5G6R5_UNORM, 1, 1, false, 16, 32, 32},
      {"L8", legacyMasks(0x20000, 8, 0xFF, 0, 0, 0), FORMAT_R8_UNORM, 1, 1, false, 8, 16, 16},
      {"A8L8", legacyMasks(0x20001, 16, 0xFF, 0, 0, 0xFF00), FORMAT_R8G8_UNORM, 1, 1, false, 16, 32, 32},
      {"A8", legacyMasks(0x2, 8, 0, 0, 0, 0xFF), FORMAT_A8_UNORM, 1, 1, false, 8, 16, 16},
      {"legacy cube", legacyCube, FORMAT_R8G8B8A8_UNORM, 3, 6, true, 16, 64, 4},
      {"DX10 BC1 SRGB", dx10(72, 8, 8, 2, 1, false, chainBytes(8, 8, 2, 8)), FORMAT_BC1_UNORM_SRGB, 2, 1, false, 16,
       32, 8},
      {"DX10 BC6H cube", dx10(95, 16, 16, 5, 1, true, chainBytes(16, 16, 5, 16)), FORMAT_BC6H_UF16, 5, 6, true, 64,
       256, 16},
      {"DX10 BC7 array", dx10(98, 4, 4, 1, 3, false, 16), FORMAT_BC7_UNORM, 1, 3, false, 16, 16, 16},
      {"DX10 R16G16B16A16_FLOAT", dx10(10, 3, 3, 2, 1, false, chainBytes(3, 3, 2, 0, 8)),
       FORMAT_R16G16B16A16_FLOAT, 2, 1, false, 24, 72, 8},
      {"DX10 R8_UNORM", dx10(61, 5, 1, 1, 1, false, 5), FORMAT_R8_UNORM, 1, 1, false, 5, 5, 5},
      {"DX10 R8G8_UNORM", dx10(49, 2, 2, 1, 1, false, 8), FORMAT_R8G8_UNORM, 1, 1, false, 4, 8, 8},
      {"DX10 cube array", dx10(28, 2, 2, 2, 2, true, chainBytes(2, 2, 2, 0, 4)), FORMAT_R8G8B8A8_UNORM, 2, 12, true, 8,
       16, 4},
  };
  for (const layout_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = buildDds(c.desc);
    dds_image image;
    std::string error;
    // A failed parse ends the whole test, because the checks below index the subresources.
    ASSERT_TRUE(parseDds(bytes.data(), bytes.size(), image, error)) << error;
    EXPECT_EQ(image.format, c.format);
    EXPECT_EQ(image.mipLevels, c.mips);
    EXPECT_EQ(image.arraySize, c.items);
    EXPECT_EQ(image.isCube, c.cube);
    EXPECT_EQ(image.hasDx10Header, c.desc.dx10);
    // Asserted before [0] and back() are read, so an empty list cannot be indexed.
    ASSERT_EQ(image.subresources.size(), size_t(c.mips) * c.items);
    EXPECT_EQ(image.subresources[0].rowPitch, c.rowPitch0);
    EXPECT_EQ(image.subresources[0].slicePitch, c.slicePitch0);
    EXPECT_EQ(image.subresources.back().slicePitch, c.lastSlicePitch);
    // The subresources follow each other to the very end of the data.
    const uint8_t* at = bytes.data() + bytes.size() - c.desc.dataBytes;
    // Each subresource must start where the one before ended, so the list follows the file's bytes
    // with no gap or overlap.
    for (const dds_subresource& s : image.subresources) {
      EXPECT_EQ(s.data, at);
      at += s.slicePitch;
    }
    // Ending exactly at the last byte shows that no texel bytes are skipped or left over.
    EXPECT_EQ(at, bytes.data() + bytes.size());
  }
}

TEST(DdsImage, SrgbTwinsAndAlphaModes) {
  // The sRGB twin comes back where one exists; BC6H and 32-bit float have none and come back
  // unchanged.
  EXPECT_EQ(makeSrgb(FORMAT_BC1_UNORM), FORMAT_BC1_UNORM_SRGB);
  EXPECT_EQ(makeSrgb(FORMAT_B8G8R8X8_UNORM), FORMAT_B8G8R8X8_UNORM_SRGB);
  EXPECT_EQ(makeSrgb(FORMAT_BC6H_UF16), FORMAT_BC6H_UF16);
  EXPECT_EQ(makeSrgb(FORMAT_R32G32B32A32_FLOAT), FORMAT_R32G32B32A32_FLOAT);

  dds_image image;
  std::string error;
  std::vector<uint8_t> dxt2 = buildDds(legacyFourCC("DXT2", 4, 4, 1, 16));
  ASSERT_TRUE(parseDds(dxt2.data(), dxt2.size(), image, error)) << error;
  EXPECT_EQ(image.alphaMode, 2u);
  // Format 71 at 4x4 is one 8-byte block, and the DX10 miscFlags2 supplies the alpha mode. The
  // same image object is parsed again, so 3 must replace the 2 from the DXT2 parse.
  dds_desc opaque = dx10(71, 4, 4, 1, 1, false, 8);
  opaque.miscFlags2 = 3;
  std::vector<uint8_t> bc1 = buildDds(opaque);
  ASSERT_TRUE(parseDds(bc1.data(), bc1.size(), image, error)) << error;
  EXPECT_EQ(image.alphaMode, 3u);
}

namespace {
struct bad_case {
  const char* name;
  std::vector<uint8_t> bytes;
  const char* phrase;
};

// Takes the bytes by value, so the shared good file never changes. Every caller passes a smaller
// n, so resize only cuts.
std::vector<uint8_t> head(std::vector<uint8_t> bytes, size_t n) {
  bytes.resize(n);
  return bytes;
}

// Copy with one 32-bit field overwritten, in the byte order buildDds uses. Offsets used below: 0
// signature, 4 header size, 16 width, 28 mip count, 76 pixel-format size, 84 code, 132 DX10
// dimension, 140 array size.
std::vector<uint8_t> patched(std::vector<uint8_t> bytes, size_t at, uint32_t value) {
  vtest::putU32(bytes, at, value);
  return bytes;
}
}  // namespace

TEST(DdsImage, HostileBytesGiveClearErrors) {
  // Base file: 8x8 DXT1 with 4 levels, 128 header bytes and 56 texel bytes. 8x8 allows 4 levels
  // (8, 4, 2, 1), one fewer than the too-many-mips case asks for.
  const std::vector<uint8_t> good = buildDds(legacyFourCC("DXT1", 8, 8, 4, 8));
  dds_desc partialCube = legacyMasks(0x41, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000);
  partialCube.width = partialCube.height = 2;
  // Only two face bits, though the data holds six 16-byte faces, so the error comes from the flags
  // and not the size.
  partialCube.caps2 = 0x200 | 0x400 | 0x800;
  partialCube.dataBytes = 6 * 16;
  dds_desc volume = legacyMasks(0x41, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000);
  volume.caps2 = 0x200000;
  dds_desc rgb24 = legacyMasks(0x40, 24, 0xFF0000, 0xFF00, 0xFF, 0);
  // A 4x2 cube with 32 bytes per face, enough data, so only the squareness check can refuse it.
  dds_desc nonSquareCube = dx10(28, 4, 2, 1, 1, true, 32);
  // 16384 x 16384 x 16 bytes x 2048 items: far more than any file.
  dds_desc huge = dx10(2, 16384, 16384, 15, 2048, false, 0);
  // 0x40000000 slices x 6 faces is 6442450944 items, past 32 bits. dataBytes is 0, so the expected
  // text shows the count is refused ahead of any size check.
  dds_desc cubeOverflow = dx10(28, 4, 4, 1, 0x40000000u, true, 0);

  // "mips beyond the limit" sets width 16384, the largest accepted, which fits 15 levels, so 16
  // fail. "huge image" needs 16384 x 16384 x 16 = 4294967296 bytes, printed in full rather than
  // wrapped to 32 bits. "texels cut" drops a byte of level 3, the 1x1 block.
  const bad_case cases[] = {
      {"empty", {}, "file too short for a DDS header"},
      {"header cut", head(good, 100), "file too short for a DDS header"},
      {"no signature", patched(good, 0, 0x20534444 + 1), "no \"DDS \" signature"},
      {"header size", patched(good, 4, 123), "header size is not 124"},
      {"pixel format size", patched(good, 76, 0), "pixel format size is not 32"},
      {"unknown four-character code", patched(good, 84, makeFourCC("XYZW")), "unsupported pixel format (four-character code 'XYZW')"},
      {"24-bit RGB", buildDds(rgb24), "unsupported pixel format (flags 0x40, 24 bits"},
      {"DX10 header cut", head(buildDds(dx10(71, 4, 4, 1, 1, false, 8)), 140), "file too short for the DX10 header"},
      {"unknown DXGI format", buildDds(dx10(1000, 4, 4, 1, 1, false, 64)), "unsupported DXGI format 1000"},
      {"volume (DX10)", patched(buildDds(dx10(28, 4, 4, 1, 1, false, 64)), 132, 4), "volume textures are not supported"},
      {"1D (DX10)", patched(buildDds(dx10(28, 4, 4, 1, 1, false, 64)), 132, 2), "1D textures are not supported"},
      {"odd dimension", patched(buildDds(dx10(28, 4, 4, 1, 1, false, 64)), 132, 9), "unknown resource dimension 9"},
      {"array size 0", patched(buildDds(dx10(28, 4, 4, 1, 1, false, 64)), 140, 0), "array size 0"},
      {"array too large", patched(buildDds(dx10(28, 4, 4, 1, 1, false, 64)), 140, 5000), "array size 5000 too large"},
      {"cube count overflows", buildDds(cubeOverflow), "too many cube maps"},
      {"volume (legacy)", buildDds(volume), "volume textures are not supported"},
      {"partial cube", buildDds(partialCube), "cube map without all six faces"},
      {"non-square cube", buildDds(nonSquareCube), "cube map faces are not square"},
      {"width 0", patched(good, 16, 0), "width or height is 0"},
      {"too wide", patched(good, 16, 16385), "image larger than 16384 texels"},
      {"too many mips", patched(good, 28, 5), "5 mip levels for a 8x8 image"},
      {"mips beyond the limit", patched(patched(good, 16, 0x4000), 28, 16), "16 mip levels"},
      {"texels cut", head(good, good.size() - 1), "truncated texel data (level 3 of item 0"},
      {"huge image", buildDds(huge), "truncated texel data (level 0 of item 0 needs 4294967296 bytes"},
  };
  for (const bad_case& c : cases) {
    SCOPED_TRACE(c.name);
    dds_image image;
    std::string error;
    EXPECT_FALSE(parseDds(c.bytes.data(), c.bytes.size(), image, error));
    EXPECT_NE(error.find(c.phrase), std::string::npos) << error;
    // rfind at position 0 checks that the text starts with the prefix.
    EXPECT_EQ(error.rfind("Invalid DDS image: ", 0), 0u) << error;
    EXPECT_TRUE(image.subresources.empty());
  }
}

TEST(DdsImage, EveryTruncationFailsWithinTheBytes) {
  // A legacy DXT5 chain and a DX10 BC6H cube, so both header paths and the per-face layout are cut
  // at every length.
  for (const dds_desc& desc : {legacyFourCC("DXT5", 8, 8, 4, 16), dx10(95, 8, 8, 4, 1, true, chainBytes(8, 8, 4, 16))}) {
    const std::vector<uint8_t> full = buildDds(desc);
    for (size_t n = 0; n < full.size(); ++n) {
      // A copy of exactly n bytes: reading beyond it would leave the buffer.
      std::vector<uint8_t> cut(full.begin(), full.begin() + n);
      dds_image image;
      std::string error;
      // An empty cut passes nullptr explicitly with size 0, covering the null, zero-length call
      // whatever data() gives for an empty vector.
      EXPECT_FALSE(parseDds(cut.empty() ? nullptr : cut.data(), cut.size(), image, error)) << n;
      EXPECT_FALSE(error.empty()) << n;
    }
  }
}
