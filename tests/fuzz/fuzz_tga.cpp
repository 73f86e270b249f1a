// TGA reading of arbitrary bytes: every image kind, the colour map, run-length
// packets and the origin flips; an image read is written again and must read
// back the same.
#include <cstdint>
#include <cstdlib>
#include <string>
#include "platform/targa/targa.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tga_image image;
  std::string error;
  if (!tga_decode(data, size, image, error)) {
    if (error.empty() || !image.pixels.empty()) std::abort();
    return 0;
  }
  if (image.pixels.size() != size_t(image.width) * image.height * 4) std::abort();
  const std::vector<uint8_t> bytes = tga_encode(image.width, image.height, image.pixels.data());
  tga_image again;
  if (!tga_decode(bytes.data(), bytes.size(), again, error) || again.pixels != image.pixels) std::abort();
  return 0;
}
