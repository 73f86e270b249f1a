#pragma once
// Truevision TGA images for the normal-map tools: every colour-mapped,
// true-colour and grey image (types 1 to 3, and 9 to 11 run-length encoded)
// is read into 32-bit RGBA, and images are written as uncompressed 32-bit
// true colour.
//
// The reader takes bytes from outside: every field is checked against the
// bytes that remain, so a truncated or damaged file gives a false answer and a
// short fixed phrase in the error text, never a read past the data.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Pixels are 4 bytes each in the order R, G, B, A, rows bottom-up (the first
// row in memory is the bottom row of the picture), left to right.
struct tga_image {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;
};

// Decodes a whole TGA file held in memory. False, with out left empty and a
// text in error, when the bytes are not a TGA image this reader takes. An
// image is as large as its file can hold: every stored pixel inside the file,
// and at most 128 pixels for each run-length packet; one that memory cannot
// hold fails with a text as well.
bool tga_decode(const uint8_t* data, size_t size, tga_image& out, std::string& error);

// Reads the file at path (UTF-8) and decodes it. False as tga_decode, or when the file
// cannot be read.
bool tga_load(const std::string& path, tga_image& out, std::string& error);

// The bytes of an uncompressed 32-bit TGA file: an 18-byte header (image
// type 2, 32 bits per pixel, descriptor 8: 8 alpha bits, bottom-left origin),
// the 21-byte image ID "written with libtarga" (kept byte for byte, as the
// files written so far carry it), then B, G, R, A per pixel, bottom row first.
// rgba holds width x height pixels in the order above; a null rgba with no
// pixels gives the header and the ID alone.
std::vector<uint8_t> tga_encode(uint32_t width, uint32_t height, const uint8_t* rgba);
