/*
 * Parses DDS bytes into a dds_image whose subresources point back into the caller's buffer rather
 * than copying texels. parseDds reads the fixed header into a pixel_format. It then takes the
 * format, dimension and array size either from the DX10 extension or from legacyFormat and the
 * capability bits, checks sizes and mip counts against the Direct3D limits, and walks every item
 * and level, sizing each from kFormats and checking it against the bytes left. kFormats is the one
 * table that parseDds, formatBitsPerPixel, isBlockCompressed and formatName all consult, so a
 * format missing from it is refused everywhere.
 */
#include "platform/dds/dds_image.h"
#include <cstdio>
#include <cstring>

namespace vdds {

namespace {

constexpr uint32_t kMagic = 0x20534444;  // "DDS "
// Excludes the four magic bytes, so a file holds 4 + 124 bytes, then 20 more when the DX10
// extension is present.
constexpr size_t kHeaderSize = 124;
constexpr size_t kDx10HeaderSize = 20;

// Header flags and capabilities.
constexpr uint32_t DDPF_ALPHAPIXELS = 0x1, DDPF_ALPHA = 0x2, DDPF_FOURCC = 0x4, DDPF_RGB = 0x40,
                   DDPF_LUMINANCE = 0x20000, DDPF_BUMPDUDV = 0x80000;
constexpr uint32_t DDSCAPS2_CUBEMAP = 0x200, DDSCAPS2_CUBEMAP_ALLFACES = 0xFC00, DDSCAPS2_VOLUME = 0x200000;
constexpr uint32_t DX10_DIMENSION_TEXTURE1D = 2, DX10_DIMENSION_TEXTURE2D = 3, DX10_DIMENSION_TEXTURE3D = 4;
constexpr uint32_t DX10_MISC_TEXTURECUBE = 0x4;

// Packs the characters with the first in the lowest byte, so the result equals what readU32
// returns for those four bytes on a little-endian host.
constexpr uint32_t fourCC(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

// memcpy allows unaligned reads anywhere in the buffer; the value is in host byte order.
uint32_t readU32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

struct pixel_format {
  uint32_t flags, fourCC, bitCount, r, g, b, a;
};

// bits is per texel; for block formats it is per texel of a 4x4 block, so 4 means 8-byte blocks
// and 8 means 16-byte blocks.
struct format_info {
  dds_format format;
  uint32_t bits;
  bool block;
  const char* name;
};

const format_info kFormats[] = {
    {FORMAT_R32G32B32A32_FLOAT, 128, false, "R32G32B32A32_FLOAT"},
    {FORMAT_R16G16B16A16_FLOAT, 64, false, "R16G16B16A16_FLOAT"},
    {FORMAT_R16G16B16A16_UNORM, 64, false, "R16G16B16A16_UNORM"},
    {FORMAT_R16G16B16A16_SNORM, 64, false, "R16G16B16A16_SNORM"},
    {FORMAT_R32G32_FLOAT, 64, false, "R32G32_FLOAT"},
    {FORMAT_R10G10B10A2_UNORM, 32, false, "R10G10B10A2_UNORM"},
    {FORMAT_R11G11B10_FLOAT, 32, false, "R11G11B10_FLOAT"},
    {FORMAT_R8G8B8A8_UNORM, 32, false, "R8G8B8A8_UNORM"},
    {FORMAT_R8G8B8A8_UNORM_SRGB, 32, false, "R8G8B8A8_UNORM_SRGB"},
    {FORMAT_R8G8B8A8_SNORM, 32, false, "R8G8B8A8_SNORM"},
    {FORMAT_R16G16_FLOAT, 32, false, "R16G16_FLOAT"},
    {FORMAT_R16G16_UNORM, 32, false, "R16G16_UNORM"},
    {FORMAT_R16G16_SNORM, 32, false, "R16G16_SNORM"},
    {FORMAT_R32_FLOAT, 32, false, "R32_FLOAT"},
    {FORMAT_R8G8_UNORM, 16, false, "R8G8_UNORM"},
    {FORMAT_R8G8_SNORM, 16, false, "R8G8_SNORM"},
    {FORMAT_R16_FLOAT, 16, false, "R16_FLOAT"},
    {FORMAT_R16_UNORM, 16, false, "R16_UNORM"},
    {FORMAT_R8_UNORM, 8, false, "R8_UNORM"},
    {FORMAT_A8_UNORM, 8, false, "A8_UNORM"},
    {FORMAT_BC1_UNORM, 4, true, "BC1_UNORM"},
    {FORMAT_BC1_UNORM_SRGB, 4, true, "BC1_UNORM_SRGB"},
    {FORMAT_BC2_UNORM, 8, true, "BC2_UNORM"},
    {FORMAT_BC2_UNORM_SRGB, 8, true, "BC2_UNORM_SRGB"},
    {FORMAT_BC3_UNORM, 8, true, "BC3_UNORM"},
    {FORMAT_BC3_UNORM_SRGB, 8, true, "BC3_UNORM_SRGB"},
    {FORMAT_BC4_UNORM, 4, true, "BC4_UNORM"},
    {FORMAT_BC4_SNORM, 4, true, "BC4_SNORM"},
    {FORMAT_BC5_UNORM, 8, true, "BC5_UNORM"},
    {FORMAT_BC5_SNORM, 8, true, "BC5_SNORM"},
    {FORMAT_B5G6R5_UNORM, 16, false, "B5G6R5_UNORM"},
    {FORMAT_B5G5R5A1_UNORM, 16, false, "B5G5R5A1_UNORM"},
    {FORMAT_B8G8R8A8_UNORM, 32, false, "B8G8R8A8_UNORM"},
    {FORMAT_B8G8R8X8_UNORM, 32, false, "B8G8R8X8_UNORM"},
    {FORMAT_B8G8R8A8_UNORM_SRGB, 32, false, "B8G8R8A8_UNORM_SRGB"},
    {FORMAT_B8G8R8X8_UNORM_SRGB, 32, false, "B8G8R8X8_UNORM_SRGB"},
    {FORMAT_BC6H_UF16, 8, true, "BC6H_UF16"},
    {FORMAT_BC6H_SF16, 8, true, "BC6H_SF16"},
    {FORMAT_BC7_UNORM, 8, true, "BC7_UNORM"},
    {FORMAT_BC7_UNORM_SRGB, 8, true, "BC7_UNORM_SRGB"},
    {FORMAT_B4G4R4A4_UNORM, 16, false, "B4G4R4A4_UNORM"},
};

// A linear scan; FORMAT_UNKNOWN has no entry, so it yields null like any unlisted value.
const format_info* findFormat(uint32_t format) {
  for (const format_info& f : kFormats)
    if (f.format == format) return &f;
  return nullptr;
}

// All four masks must be equal, not merely overlap.
bool masksAre(const pixel_format& pf, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  return pf.r == r && pf.g == g && pf.b == b && pf.a == a;
}

// The DXGI format of a header without the DX10 extension, or UNKNOWN.
dds_format legacyFormat(const pixel_format& pf) {
  // A set FOURCC flag decides alone; the RGB and other flags are not looked at afterwards.
  if (pf.flags & DDPF_FOURCC) {
    switch (pf.fourCC) {
      case fourCC('D', 'X', 'T', '1'): return FORMAT_BC1_UNORM;
      case fourCC('D', 'X', 'T', '2'):
      case fourCC('D', 'X', 'T', '3'): return FORMAT_BC2_UNORM;
      case fourCC('D', 'X', 'T', '4'):
      case fourCC('D', 'X', 'T', '5'): return FORMAT_BC3_UNORM;
      case fourCC('A', 'T', 'I', '1'):
      case fourCC('B', 'C', '4', 'U'): return FORMAT_BC4_UNORM;
      case fourCC('B', 'C', '4', 'S'): return FORMAT_BC4_SNORM;
      case fourCC('A', 'T', 'I', '2'):
      case fourCC('B', 'C', '5', 'U'): return FORMAT_BC5_UNORM;
      case fourCC('B', 'C', '5', 'S'): return FORMAT_BC5_SNORM;
      // Direct3D 9 format numbers stored as the four-character code.
      case 36: return FORMAT_R16G16B16A16_UNORM;   // A16B16G16R16
      case 110: return FORMAT_R16G16B16A16_SNORM;  // Q16W16V16U16
      case 111: return FORMAT_R16_FLOAT;           // R16F
      case 112: return FORMAT_R16G16_FLOAT;        // G16R16F
      case 113: return FORMAT_R16G16B16A16_FLOAT;  // A16B16G16R16F
      case 114: return FORMAT_R32_FLOAT;           // R32F
      case 115: return FORMAT_R32G32_FLOAT;        // G32R32F
      case 116: return FORMAT_R32G32B32A32_FLOAT;  // A32B32G32R32F
      default: return FORMAT_UNKNOWN;
    }
  }
  if (pf.flags & DDPF_RGB) {
    // The alpha mask counts only when DDPF_ALPHAPIXELS is set, so 32-bit masks FF0000/FF00/FF
    // without that flag give B8G8R8X8.
    uint32_t a = (pf.flags & DDPF_ALPHAPIXELS) ? pf.a : 0;
    switch (pf.bitCount) {
      case 32:
        // This order needs a nonzero alpha; masks FF/FF00/FF0000 without alpha match no later test
        // either and end as UNKNOWN.
        if (masksAre(pf, 0xFF, 0xFF00, 0xFF0000, 0xFF000000) && a) return FORMAT_R8G8B8A8_UNORM;
        if (pf.r == 0xFF0000 && pf.g == 0xFF00 && pf.b == 0xFF) return a ? FORMAT_B8G8R8A8_UNORM : FORMAT_B8G8R8X8_UNORM;
        if (masksAre(pf, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000)) return FORMAT_R10G10B10A2_UNORM;
        // The alpha mask is not checked for the two-channel and single-channel 32-bit cases.
        if (pf.r == 0xFFFF && pf.g == 0xFFFF0000 && pf.b == 0) return FORMAT_R16G16_UNORM;
        if (pf.r == 0xFFFFFFFF && pf.g == 0 && pf.b == 0) return FORMAT_R32_FLOAT;
        return FORMAT_UNKNOWN;
      case 16:
        if (pf.r == 0xF800 && pf.g == 0x7E0 && pf.b == 0x1F && !a) return FORMAT_B5G6R5_UNORM;
        if (pf.r == 0x7C00 && pf.g == 0x3E0 && pf.b == 0x1F && a == 0x8000) return FORMAT_B5G5R5A1_UNORM;
        if (pf.r == 0xF00 && pf.g == 0xF0 && pf.b == 0xF && a == 0xF000) return FORMAT_B4G4R4A4_UNORM;
        if (pf.r == 0xFF && pf.g == 0xFF00 && pf.b == 0 && !a) return FORMAT_R8G8_UNORM;
        return FORMAT_UNKNOWN;
      case 8:
        if (pf.r == 0xFF && pf.g == 0 && pf.b == 0) return FORMAT_R8_UNORM;
        return FORMAT_UNKNOWN;
      default: return FORMAT_UNKNOWN;
    }
  }
  // Luminance maps onto red-channel formats; a byte of alpha above 8-bit luminance becomes R8G8.
  if (pf.flags & DDPF_LUMINANCE) {
    if (pf.bitCount == 8 && pf.r == 0xFF) return FORMAT_R8_UNORM;
    if (pf.bitCount == 16 && pf.r == 0xFFFF) return FORMAT_R16_UNORM;
    if (pf.bitCount == 16 && pf.r == 0xFF && pf.a == 0xFF00) return FORMAT_R8G8_UNORM;
    return FORMAT_UNKNOWN;
  }
  if (pf.flags & DDPF_ALPHA) return pf.bitCount == 8 ? FORMAT_A8_UNORM : FORMAT_UNKNOWN;
  // Signed (bump) formats map to the SNORM variants of the same masks.
  if (pf.flags & DDPF_BUMPDUDV) {
    if (pf.bitCount == 16 && pf.r == 0xFF && pf.g == 0xFF00) return FORMAT_R8G8_SNORM;
    if (pf.bitCount == 32 && masksAre(pf, 0xFF, 0xFF00, 0xFF0000, 0xFF000000)) return FORMAT_R8G8B8A8_SNORM;
    if (pf.bitCount == 32 && pf.r == 0xFFFF && pf.g == 0xFFFF0000) return FORMAT_R16G16_SNORM;
    return FORMAT_UNKNOWN;
  }
  return FORMAT_UNKNOWN;
}

// Builds the text for an unsupported-format error. A code is shown as four characters only when
// every byte is printable ASCII (32 to 126), so a Direct3D 9 number such as 36 prints as
// "four-character code 36".
std::string describePixelFormat(const pixel_format& pf) {
  char text[160];
  if (pf.flags & DDPF_FOURCC) {
    bool printable = true;
    for (int i = 0; i < 4; ++i) {
      uint8_t c = uint8_t(pf.fourCC >> (8 * i));
      printable = printable && c >= 32 && c < 127;
    }
    if (printable)
      snprintf(text, sizeof(text), "four-character code '%c%c%c%c'", char(pf.fourCC), char(pf.fourCC >> 8),
               char(pf.fourCC >> 16), char(pf.fourCC >> 24));
    else
      snprintf(text, sizeof(text), "four-character code %u", pf.fourCC);
  } else {
    snprintf(text, sizeof(text), "flags 0x%X, %u bits, masks %08X %08X %08X %08X", pf.flags, pf.bitCount, pf.r, pf.g,
             pf.b, pf.a);
  }
  return text;
}

// a * b, false when it does not fit in size_t.
bool mulSize(size_t a, size_t b, size_t& out) {
  // Checked before multiplying; a zero factor always fits.
  if (a != 0 && b > SIZE_MAX / a) return false;
  out = a * b;
  return true;
}

// Returns false so that callers can write return fail(...).
bool fail(std::string& error, const std::string& text) {
  error = "Invalid DDS image: " + text;
  return false;
}

}  // namespace

uint32_t formatBitsPerPixel(dds_format format) {
  const format_info* f = findFormat(format);
  return f ? f->bits : 0;
}

bool isBlockCompressed(dds_format format) {
  const format_info* f = findFormat(format);
  return f && f->block;
}

dds_format makeSrgb(dds_format format) {
  switch (format) {
    case FORMAT_R8G8B8A8_UNORM: return FORMAT_R8G8B8A8_UNORM_SRGB;
    case FORMAT_BC1_UNORM: return FORMAT_BC1_UNORM_SRGB;
    case FORMAT_BC2_UNORM: return FORMAT_BC2_UNORM_SRGB;
    case FORMAT_BC3_UNORM: return FORMAT_BC3_UNORM_SRGB;
    case FORMAT_B8G8R8A8_UNORM: return FORMAT_B8G8R8A8_UNORM_SRGB;
    case FORMAT_B8G8R8X8_UNORM: return FORMAT_B8G8R8X8_UNORM_SRGB;
    case FORMAT_BC7_UNORM: return FORMAT_BC7_UNORM_SRGB;
    default: return format;
  }
}

const char* formatName(dds_format format) {
  const format_info* f = findFormat(format);
  return f ? f->name : "unknown format";
}

bool parseDds(const uint8_t* data, size_t size, dds_image& image, std::string& error) {
  image = dds_image();
  error.clear();
  // With at least 128 bytes, every header read below (the last ends 112 bytes into the header)
  // stays inside the buffer.
  if (!data || size < 4 + kHeaderSize) return fail(error, "file too short for a DDS header");
  if (readU32(data) != kMagic) return fail(error, "no \"DDS \" signature");

  // The fixed header
  const uint8_t* h = data + 4;
  // Offsets through h are from the header start, just after the magic.
  if (readU32(h) != kHeaderSize) return fail(error, "header size is not 124");
  const uint32_t height = readU32(h + 8), width = readU32(h + 12);
  const uint32_t depth = readU32(h + 20);
  uint32_t mipLevels = readU32(h + 24);
  pixel_format pf;
  // The pixel-format block at header offset 72 holds its size, then flags, code, bit count and
  // four masks.
  if (readU32(h + 72) != 32) return fail(error, "pixel format size is not 32");
  pf.flags = readU32(h + 76);
  pf.fourCC = readU32(h + 80);
  pf.bitCount = readU32(h + 84);
  pf.r = readU32(h + 88);
  pf.g = readU32(h + 92);
  pf.b = readU32(h + 96);
  pf.a = readU32(h + 100);
  const uint32_t caps2 = readU32(h + 108);
  size_t offset = 4 + kHeaderSize;

  // The format, the dimension and the array size: from the DX10 header when
  // there is one, else from the pixel format and the capabilities.
  dds_format format;
  uint32_t arraySize = 1;
  bool isCube = false;
  if ((pf.flags & DDPF_FOURCC) && pf.fourCC == fourCC('D', 'X', '1', '0')) {
    // Cannot wrap: size is at least 128, which is offset here.
    if (size - offset < kDx10HeaderSize) return fail(error, "file too short for the DX10 header");
    const uint8_t* x = data + offset;
    offset += kDx10HeaderSize;
    image.hasDx10Header = true;
    format = dds_format(readU32(x));
    const uint32_t dimension = readU32(x + 4), misc = readU32(x + 8);
    arraySize = readU32(x + 12);
    // Only the low three bits are kept, and 5 to 7 fold to 0 (unknown).
    image.alphaMode = readU32(x + 16) & 7;
    if (image.alphaMode > 4) image.alphaMode = 0;
    // This check is what guarantees fi is non-null in the layout loop below.
    if (!findFormat(format)) return fail(error, "unsupported DXGI format " + std::to_string(uint32_t(format)));
    if (dimension == DX10_DIMENSION_TEXTURE3D) return fail(error, "volume textures are not supported");
    if (dimension == DX10_DIMENSION_TEXTURE1D) return fail(error, "1D textures are not supported");
    if (dimension != DX10_DIMENSION_TEXTURE2D)
      return fail(error, "unknown resource dimension " + std::to_string(dimension));
    if (arraySize == 0) return fail(error, "array size 0");
    if (misc & DX10_MISC_TEXTURECUBE) {
      // The array counts cubes, and each becomes 6 faces; dividing first keeps the product within
      // kMaxArraySize, e.g. 341 cubes give 2046 faces, while 342 are refused.
      if (arraySize > kMaxArraySize / 6) return fail(error, "too many cube maps in the array");
      arraySize *= 6;
      isCube = true;
    }
  } else {
    format = legacyFormat(pf);
    // DXT2 and DXT4 carry premultiplied alpha but map to the same BC2 and BC3 formats, so only
    // alphaMode tells them apart.
    if ((pf.flags & DDPF_FOURCC) && (pf.fourCC == fourCC('D', 'X', 'T', '2') || pf.fourCC == fourCC('D', 'X', 'T', '4')))
      image.alphaMode = 2;
    if (format == FORMAT_UNKNOWN) return fail(error, "unsupported pixel format (" + describePixelFormat(pf) + ")");
    if (caps2 & DDSCAPS2_VOLUME) return fail(error, "volume textures are not supported");
    if (caps2 & DDSCAPS2_CUBEMAP) {
      // Every one of the six face bits must be set; a partial cube is refused rather than padded.
      if ((caps2 & DDSCAPS2_CUBEMAP_ALLFACES) != DDSCAPS2_CUBEMAP_ALLFACES)
        return fail(error, "cube map without all six faces");
      arraySize = 6;
      isCube = true;
    }
  }
  (void)depth;
  if (width == 0 || height == 0) return fail(error, "width or height is 0");
  if (width > kMaxDimension || height > kMaxDimension)
    return fail(error, "image larger than " + std::to_string(kMaxDimension) + " texels");
  if (isCube && width != height) return fail(error, "cube map faces are not square");
  // Reached with a large plain DX10 array, whose count was not limited earlier.
  if (arraySize > kMaxArraySize) return fail(error, "array size " + std::to_string(arraySize) + " too large");
  // A zero count in the header means one level.
  if (mipLevels == 0) mipLevels = 1;
  uint32_t fullChain = 1;
  // Counts levels down to 1 along the larger side: for 1024x256, m runs 1024 down to 2, giving 11
  // levels. At 16384 this is 15, matching kMaxMipLevels.
  for (uint32_t m = width > height ? width : height; m > 1; m >>= 1) ++fullChain;
  if (mipLevels > fullChain || mipLevels > kMaxMipLevels)
    return fail(error, std::to_string(mipLevels) + " mip levels for a " + std::to_string(width) + "x" +
                           std::to_string(height) + " image");

  // Every subresource: its pitches and its place in the bytes.
  const format_info* fi = findFormat(format);
  image.format = format;
  image.width = width;
  image.height = height;
  image.mipLevels = mipLevels;
  image.arraySize = arraySize;
  image.isCube = isCube;
  // At most 2048 items times 15 levels, so the reserve stays bounded.
  image.subresources.reserve(size_t(arraySize) * mipLevels);
  // Item-major order: all levels of item 0, largest first, then item 1, matching the layout of the
  // bytes.
  for (uint32_t item = 0; item < arraySize; ++item) {
    uint32_t w = width, h2 = height;
    for (uint32_t level = 0; level < mipLevels; ++level) {
      dds_subresource s;
      s.width = w;
      s.height = h2;
      size_t rows;
      if (fi->block) {
        // Rounds up to whole 4x4 blocks: a 5x3 BC1 level is 2x1 blocks, so rowPitch is 2 * 8 = 16
        // bytes and slicePitch 16.
        size_t blocksWide = (size_t(w) + 3) / 4, blocksHigh = (size_t(h2) + 3) / 4;
        s.rowPitch = blocksWide * (fi->bits * 2);  // 16 texels per block: bits * 16 / 8
        rows = blocksHigh;
      } else {
        // Rounds bits up to whole bytes: 3 texels at 4 bits give 2 bytes.
        s.rowPitch = (size_t(w) * fi->bits + 7) / 8;
        rows = h2;
      }
      if (!mulSize(s.rowPitch, rows, s.slicePitch)) return fail(error, "image size overflows");
      // Compares against the bytes left rather than adding to offset, so no sum can wrap; offset
      // never passes size because each step adds only a checked slicePitch.
      if (s.slicePitch > size - offset) {
        // Drops the subresources already pushed before reporting.
        image = dds_image();
        return fail(error, "truncated texel data (level " + std::to_string(level) + " of item " +
                               std::to_string(item) + " needs " + std::to_string(s.slicePitch) + " bytes at offset " +
                               std::to_string(offset) + ", the file has " + std::to_string(size) + ")");
      }
      // Points into the caller's buffer, which must stay alive while the image is used.
      s.data = data + offset;
      offset += s.slicePitch;
      image.subresources.push_back(s);
      // Halving floors and stops at 1: a width of 5 goes 5, 2, 1.
      w = w > 1 ? w / 2 : 1;
      h2 = h2 > 1 ? h2 / 2 : 1;
    }
  }
  // Bytes after the last subresource are allowed and ignored.
  return true;
}

}  // namespace vdds
