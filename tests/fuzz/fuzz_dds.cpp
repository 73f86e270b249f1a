// Fuzz target: DDS bytes as they come from archives. The reader must answer
// false with a text or give subresources that lie inside the input.
#include <cstdint>
#include <cstdlib>
#include <string>
#include "platform/dds/dds_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vdds::dds_image image;
  std::string error;
  if (!vdds::parseDds(data, size, image, error)) {
    if (error.empty()) abort();
    return 0;
  }
  if (image.subresources.size() != size_t(image.arraySize) * image.mipLevels) abort();
  for (const vdds::dds_subresource& s : image.subresources) {
    if (s.data < data || s.slicePitch > size || s.data + s.slicePitch > data + size) abort();
    if (s.rowPitch == 0 || s.slicePitch % s.rowPitch != 0) abort();
  }
  return 0;
}
