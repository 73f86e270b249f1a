#include "platform/targa/targa.h"

#include <cstring>
#include <fstream>
#include <new>
#include "platform/text/utf16.h"

namespace {

constexpr size_t kHeaderSize = 18;
constexpr char kImageId[] = "written with libtarga";
constexpr size_t kImageIdSize = sizeof(kImageId) - 1;

// A bounded cursor over the file's bytes.
struct byte_reader {
  const uint8_t* p;
  size_t left;
  // Points out at the next n bytes and steps over them; false when fewer remain.
  bool take(size_t n, const uint8_t*& out) {
    if (n > left) return false;
    out = p;
    p += n;
    left -= n;
    return true;
  }
};

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint8_t expand5(unsigned v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }

// One stored colour value (a true-colour pixel or a colour-map entry) as RGBA.
// Depths 15 and 16 hold 5 bits per colour and an attribute bit, used as alpha
// only when the descriptor announces alpha bits.
void colourToRgba(const uint8_t* s, unsigned depth, bool attributeAlpha, uint8_t* d) {
  switch (depth) {
  case 32:
    d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = s[3];
    break;
  case 24:
    d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = 255;
    break;
  default: {  // 15 or 16
    const unsigned v = le16(s);
    d[0] = expand5((v >> 10) & 31);
    d[1] = expand5((v >> 5) & 31);
    d[2] = expand5(v & 31);
    d[3] = attributeAlpha ? ((v & 0x8000) ? 255 : 0) : 255;
    break;
  }
  }
}

struct tga_header {
  uint8_t idLength, mapType, imageType;
  uint16_t mapFirst, mapLength;
  uint8_t mapDepth;
  uint16_t width, height;
  uint8_t depth, descriptor;
};

bool fail(std::string& error, const std::string& text) {
  error = text;
  return false;
}

}  // namespace

bool tga_decode(const uint8_t* data, size_t size, tga_image& out, std::string& error) {
  out = tga_image();
  error.clear();
  byte_reader in{data, data ? size : 0};
  const uint8_t* h = nullptr;
  if (!in.take(kHeaderSize, h)) return fail(error, "TGA: truncated header");
  const tga_header hd{h[0], h[1], h[2], le16(h + 3), le16(h + 5), h[7], le16(h + 12), le16(h + 14), h[16], h[17]};

  // What kind of image, and how its pixels are stored.
  const unsigned kind = hd.imageType & 7u;  // 1 colour-mapped, 2 true colour, 3 grey
  const bool rle = (hd.imageType & 8u) != 0;
  if ((hd.imageType & ~0x0Bu) != 0 || kind < 1 || kind > 3)
    return fail(error, "TGA: unsupported image type " + std::to_string(hd.imageType));
  if (hd.mapType > 1) return fail(error, "TGA: bad colour map type " + std::to_string(hd.mapType));
  if (kind == 1 && hd.mapType != 1) return fail(error, "TGA: colour-mapped image without a colour map");
  bool depthOk = false;
  if (kind == 1) depthOk = hd.depth == 8 || hd.depth == 16;
  else if (kind == 2) depthOk = hd.depth == 15 || hd.depth == 16 || hd.depth == 24 || hd.depth == 32;
  else depthOk = hd.depth == 8 || hd.depth == 16;
  if (!depthOk) return fail(error, "TGA: unsupported pixel depth " + std::to_string(hd.depth));
  if (hd.width == 0 || hd.height == 0) return fail(error, "TGA: empty image");
  const uint64_t pixelCount = uint64_t(hd.width) * hd.height;
  const bool attributeAlpha = (hd.descriptor & 0x0F) != 0;

  // The image ID is skipped; a colour map is read when the pixels index it
  // and skipped otherwise.
  const uint8_t* skip = nullptr;
  if (!in.take(hd.idLength, skip)) return fail(error, "TGA: truncated image ID");
  std::vector<uint8_t> palette;
  if (hd.mapType == 1) {
    if (kind == 1 && hd.mapDepth != 15 && hd.mapDepth != 16 && hd.mapDepth != 24 && hd.mapDepth != 32)
      return fail(error, "TGA: unsupported colour map depth " + std::to_string(hd.mapDepth));
    const size_t entryBytes = (hd.mapDepth + 7u) / 8u;
    const uint8_t* map = nullptr;
    if (!in.take(entryBytes * hd.mapLength, map)) return fail(error, "TGA: truncated colour map");
    if (kind == 1) {
      palette.resize(size_t(hd.mapLength) * 4);
      for (size_t i = 0; i < hd.mapLength; ++i)
        colourToRgba(map + i * entryBytes, hd.mapDepth, attributeAlpha, &palette[i * 4]);
    }
  }

  // Bytes the pixels need at least: every stored pixel uncompressed, one
  // packet of at most 128 pixels per header byte and value when encoded.
  const size_t pixelBytes = (hd.depth + 7u) / 8u;
  const uint64_t needed = rle ? (pixelCount + 127) / 128 * (1 + pixelBytes) : pixelCount * pixelBytes;
  if (needed > in.left) return fail(error, "TGA: truncated pixel data");

  std::vector<uint8_t> pixels;
  try {
    pixels.resize(static_cast<size_t>(pixelCount) * 4);
  } catch (const std::bad_alloc&) {
    return fail(error, "TGA: not enough memory for an image of " + std::to_string(hd.width) + " x " +
                           std::to_string(hd.height));
  }
  // File order runs along rows from the origin corner; memory order is
  // bottom-up, left to right.
  const bool topOrigin = (hd.descriptor & 0x20) != 0;
  const bool rightOrigin = (hd.descriptor & 0x10) != 0;
  auto destination = [&](uint64_t n) {
    uint32_t row = static_cast<uint32_t>(n / hd.width), col = static_cast<uint32_t>(n % hd.width);
    if (topOrigin) row = hd.height - 1u - row;
    if (rightOrigin) col = hd.width - 1u - col;
    return &pixels[(size_t(row) * hd.width + col) * 4];
  };
  auto convert = [&](const uint8_t* s, uint8_t* d) {
    if (kind == 2) {
      colourToRgba(s, hd.depth, attributeAlpha, d);
    } else if (kind == 3) {
      d[0] = d[1] = d[2] = s[0];
      d[3] = hd.depth == 16 ? s[1] : 255;
    } else {
      const unsigned index = hd.depth == 16 ? le16(s) : s[0];
      if (index < hd.mapFirst || index - hd.mapFirst >= hd.mapLength) return false;
      memcpy(d, &palette[size_t(index - hd.mapFirst) * 4], 4);
    }
    return true;
  };

  uint64_t n = 0;
  while (n < pixelCount) {
    uint64_t count = 1;
    bool repeat = false;
    if (rle) {
      const uint8_t* packet = nullptr;
      if (!in.take(1, packet)) return fail(error, "TGA: truncated pixel data");
      count = (packet[0] & 0x7Fu) + 1u;
      repeat = (packet[0] & 0x80u) != 0;
      // A packet running past the last pixel is cut at the image's end.
      if (count > pixelCount - n) count = pixelCount - n;
    }
    const uint8_t* s = nullptr;
    for (uint64_t i = 0; i < count; ++i, ++n) {
      if ((i == 0 || !repeat) && !in.take(pixelBytes, s)) return fail(error, "TGA: truncated pixel data");
      if (!convert(s, destination(n))) return fail(error, "TGA: colour index outside the colour map");
    }
  }

  out.width = hd.width;
  out.height = hd.height;
  out.pixels.swap(pixels);
  return true;
}

bool tga_load(const std::string& path, tga_image& out, std::string& error) {
  out = tga_image();
  // File names are UTF-8; on Windows the file is opened by its UTF-16 form,
  // so any name works.
  std::ifstream f;
  f.open(utf::diskName(path).c_str(), std::ios::binary);
  if (!f) return fail(error, "TGA: cannot open " + path);
  f.seekg(0, std::ios::end);
  const std::streamoff size = f.tellg();
  if (size < 0) return fail(error, "TGA: cannot read " + path);
  f.seekg(0, std::ios::beg);
  std::vector<uint8_t> bytes;
  try {
    bytes.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    return fail(error, "TGA: not enough memory to read " + path);
  }
  if (size > 0 && !f.read(reinterpret_cast<char*>(bytes.data()), size)) return fail(error, "TGA: cannot read " + path);
  return tga_decode(bytes.data(), bytes.size(), out, error);
}

std::vector<uint8_t> tga_encode(uint32_t width, uint32_t height, const uint8_t* rgba) {
  if (width > 0xFFFF || height > 0xFFFF) return {};
  const size_t pixelCount = size_t(width) * height;
  if (pixelCount && !rgba) return {};
  std::vector<uint8_t> bytes(kHeaderSize + kImageIdSize + pixelCount * 4);
  uint8_t* h = bytes.data();
  h[0] = static_cast<uint8_t>(kImageIdSize);
  h[2] = 2;  // uncompressed true colour
  h[12] = static_cast<uint8_t>(width), h[13] = static_cast<uint8_t>(width >> 8);
  h[14] = static_cast<uint8_t>(height), h[15] = static_cast<uint8_t>(height >> 8);
  h[16] = 32;
  h[17] = 8;  // 8 alpha bits, bottom-left origin
  memcpy(h + kHeaderSize, kImageId, kImageIdSize);
  uint8_t* d = h + kHeaderSize + kImageIdSize;
  for (size_t i = 0; i < pixelCount; ++i, d += 4, rgba += 4) {
    d[0] = rgba[2], d[1] = rgba[1], d[2] = rgba[0], d[3] = rgba[3];
  }
  return bytes;
}
