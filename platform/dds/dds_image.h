#pragma once
// Reading DDS images from bytes that come from outside (archives, files):
// the header, the optional DX10 extension and the layout of every
// subresource, each size and offset checked against the bytes given.
// Plain C++ without Windows headers, so that it also builds natively.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vdds {

// Pixel formats, numbered as DXGI_FORMAT: the values go to Direct3D as they are.
enum dds_format : uint32_t {
  FORMAT_UNKNOWN = 0,
  FORMAT_R32G32B32A32_FLOAT = 2,
  FORMAT_R16G16B16A16_FLOAT = 10,
  FORMAT_R16G16B16A16_UNORM = 11,
  FORMAT_R16G16B16A16_SNORM = 13,
  FORMAT_R32G32_FLOAT = 16,
  FORMAT_R10G10B10A2_UNORM = 24,
  FORMAT_R11G11B10_FLOAT = 26,
  FORMAT_R8G8B8A8_UNORM = 28,
  FORMAT_R8G8B8A8_UNORM_SRGB = 29,
  FORMAT_R8G8B8A8_SNORM = 31,
  FORMAT_R16G16_FLOAT = 34,
  FORMAT_R16G16_UNORM = 35,
  FORMAT_R16G16_SNORM = 37,
  FORMAT_R32_FLOAT = 41,
  FORMAT_R8G8_UNORM = 49,
  FORMAT_R8G8_SNORM = 51,
  FORMAT_R16_FLOAT = 54,
  FORMAT_R16_UNORM = 56,
  FORMAT_R8_UNORM = 61,
  FORMAT_A8_UNORM = 65,
  FORMAT_BC1_UNORM = 71,
  FORMAT_BC1_UNORM_SRGB = 72,
  FORMAT_BC2_UNORM = 74,
  FORMAT_BC2_UNORM_SRGB = 75,
  FORMAT_BC3_UNORM = 77,
  FORMAT_BC3_UNORM_SRGB = 78,
  FORMAT_BC4_UNORM = 80,
  FORMAT_BC4_SNORM = 81,
  FORMAT_BC5_UNORM = 83,
  FORMAT_BC5_SNORM = 84,
  FORMAT_B5G6R5_UNORM = 85,
  FORMAT_B5G5R5A1_UNORM = 86,
  FORMAT_B8G8R8A8_UNORM = 87,
  FORMAT_B8G8R8X8_UNORM = 88,
  FORMAT_B8G8R8A8_UNORM_SRGB = 91,
  FORMAT_B8G8R8X8_UNORM_SRGB = 93,
  FORMAT_BC6H_UF16 = 95,
  FORMAT_BC6H_SF16 = 96,
  FORMAT_BC7_UNORM = 98,
  FORMAT_BC7_UNORM_SRGB = 99,
  FORMAT_B4G4R4A4_UNORM = 115,
};

// Limits of a Direct3D 11 2D texture; larger images are refused.
constexpr uint32_t kMaxDimension = 16384;
constexpr uint32_t kMaxArraySize = 2048;
constexpr uint32_t kMaxMipLevels = 15;

// One mip level of one array item (or cube face): its texels inside the
// bytes given to parseDds, which must outlive the image.
struct dds_subresource {
  const uint8_t* data = nullptr;
  size_t rowPitch = 0;    // bytes of one row (of blocks, for block formats)
  size_t slicePitch = 0;  // bytes of the whole level
  uint32_t width = 0, height = 0;
};

struct dds_image {
  dds_format format = FORMAT_UNKNOWN;
  uint32_t width = 0, height = 0;
  uint32_t mipLevels = 0;  // at least 1
  uint32_t arraySize = 0;  // texture count; 6 per cube for cube maps
  bool isCube = false;
  bool hasDx10Header = false;
  // 0 unknown, 1 straight, 2 premultiplied (DXT2, DXT4), 3 opaque, 4 custom.
  uint32_t alphaMode = 0;
  // arraySize * mipLevels entries: item 0's levels from the largest, then item 1's...
  std::vector<dds_subresource> subresources;
};

// Reads a DDS image (magic "DDS ", 124-byte header, optional DX10 header,
// then the texels) from size bytes at data. 2D textures, texture arrays and
// complete cube maps with their mip chains; uncompressed formats with a DXGI
// equivalent and BC1 to BC7. Answers false with a short text in error for
// bytes that are no such image: truncated, inconsistent or unsupported.
// Never reads outside [data, data + size).
bool parseDds(const uint8_t* data, size_t size, dds_image& image, std::string& error);

// Bits per texel of a format (block formats: per texel of a 4x4 block), 0 for
// formats this reader does not know.
uint32_t formatBitsPerPixel(dds_format format);
bool isBlockCompressed(dds_format format);
// The sRGB twin of a format (BC1_UNORM -> BC1_UNORM_SRGB...), or the format
// itself when it has none.
dds_format makeSrgb(dds_format format);
const char* formatName(dds_format format);

}  // namespace vdds
