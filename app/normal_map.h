#pragma once
// Normal maps in TGA files between the two colour conventions of the File
// menu's "Normal Maps..." commands:
// - BLUE: the normal's X in red, Y in green, Z in blue;
// - ORANGE (CA): X in alpha, Y in green, red full and blue empty.
// Going back to BLUE takes X as alpha times red and rebuilds Z as the third
// component of a unit vector. Every component maps -1..1 to 0..255; the
// arithmetic is single precision and each byte is truncated toward zero.
#include <memory>
#include <string>
#include "foundation/types.h"

// The working record of one conversion.
struct normal_map_image {
  std::string m_strPath;               // the input path
  u32 m_nPixelCount = 0;               // width x height
  u32 m_nHeight = 0;                   // 0 until a load succeeds
  u32 m_nWidth = 0;                    // 0 until a load succeeds
  std::unique_ptr<u8[]> m_pPixels;     // R, G, B, A per pixel, rows bottom-up

  // Reads a TGA file into the record. False, with the record cleared and the
  // reason in getLastError(), when the file is not an image the TGA layer reads.
  bool load(cstr_ref path);
  // Writes the record as an uncompressed 32-bit TGA, replacing path only once
  // the whole file is written. False, with the reason in getLastError().
  bool write(cstr_ref path) const;
  void release();
};

// One pixel (R, G, B, A) converted in place.
void convertPixelBlueToOrange(u8* pPixel);
void convertPixelOrangeToBlue(u8* pPixel);

// Load, convert every pixel, write. A file that cannot be read writes nothing;
// both answer false with the reason in getLastError() when the input cannot be
// read or the output cannot be written. The record keeps the converted pixels.
bool convertNormalMapBlueToOrange(normal_map_image& oImage, cstr_ref input, cstr_ref output);
bool convertNormalMapOrangeToBlue(normal_map_image& oImage, cstr_ref input, cstr_ref output);
