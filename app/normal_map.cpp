/*
 * Converts normal-map TGA files between the two colour conventions. convertFile drives each
 * conversion: it loads the file into a normal_map_image, passes each 4-byte pixel in place to one
 * per-pixel function, and writes the result. load and write report failures through setLastError.
 * The record keeps the converted pixels afterwards.
 */
#include "app/normal_map.h"

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "foundation/helpers.h"
#include "foundation/log_file.h"
#include "platform/targa/targa.h"

namespace {

// Truncation toward zero; a value that is not a number gives 0.
u8 toByte(f32 v) {
  // A not-a-number value fails every comparison, so this test catches it along with negatives: NaN
  // and -3 give 0, and 254.9 gives 254.
  if (!(v >= 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<u8>(v);
}

bool convertFile(normal_map_image& oImage, cstr_ref input, cstr_ref output, void (*pfnPixel)(u8*)) {
  // The path is stored even if the load then fails.
  oImage.m_strPath = input;
  if (!oImage.load(input)) return false;
  u8* p = oImage.m_pPixels.get();
  // m_nPixelCount pixels of 4 bytes each are walked from the start of the buffer.
  for (u32 i = 0; i < oImage.m_nPixelCount; ++i, p += 4) pfnPixel(p);
  return oImage.write(output);
}

}  // namespace

bool normal_map_image::load(cstr_ref path) {
  release();
  tga_image oTga;
  std::string strError;
  if (!tga_load(path, oTga, strError))
    return setLastError("normal_map_image::load():: " + strError + " (" + path + ")");
  // nothrow new lets a failed allocation be reported as an error instead of throwing.
  m_pPixels.reset(new (std::nothrow) u8[oTga.pixels.size()]);
  if (!m_pPixels) return setLastError("normal_map_image::load():: not enough memory for the image (" + path + ")");
  m_nWidth = oTga.width;
  m_nHeight = oTga.height;
  m_nPixelCount = m_nWidth * m_nHeight;
  // The decoded bytes are copied whole, in the TGA layer's order.
  memcpy(m_pPixels.get(), oTga.pixels.data(), oTga.pixels.size());
  return true;
}

bool normal_map_image::write(cstr_ref path) const {
  // An output that cannot be written is the caller's to report: the reason
  // goes to the last-error text only, not to the log.
  std::vector<u8> bytes;
  try {
    bytes = tga_encode(m_nWidth, m_nHeight, m_pPixels.get());
  } catch (const std::bad_alloc&) {
    return setLastError("normal_map_image::write():: not enough memory to write " + path, false);
  }
  if (bytes.empty()) return setLastError("normal_map_image::write():: nothing to write", false);
  // A write that fails leaves any existing file at path in place.
  if (!writeFileReplacing(path, bytes.data(), bytes.size()))
    return setLastError("normal_map_image::write():: cannot write " + path, false);
  return true;
}

void normal_map_image::release() {
  m_pPixels.reset();
  m_nWidth = m_nHeight = m_nPixelCount = 0;
}

void convertPixelBlueToOrange(u8* p) {
  // Blue's own B byte is not used; red becomes alpha and green is kept.
  const f32 r = p[0] / 255.0f;
  const f32 g = p[1] / 255.0f;
  p[0] = 255;
  p[1] = toByte(g * 255.0f);
  p[2] = 0;
  p[3] = toByte(r * 255.0f);
}

void convertPixelOrangeToBlue(u8* p) {
  // For an orange pixel red is 255, so X is alpha/255.
  const f32 x = (p[3] / 255.0f) * (p[0] / 255.0f);
  const f32 y = p[1] / 255.0f;
  p[0] = toByte(x * 255.0f);
  p[1] = toByte(y * 255.0f);
  // Maps x and y to -1..1; e.g. x = y = 0.5 gives 0 and 0, t = 1 and Z byte 255, while x = 1, y =
  // 0.5 gives t = 0 and 127.5, truncated to 127.
  const f32 x2 = (x + x) - 1.0f;
  const f32 y2 = (y + y) - 1.0f;
  const f32 t = (1.0f - x2 * x2) - y2 * y2;
  // A negative t has no real root: sqrt gives not-a-number, which is 0.
  p[2] = toByte(((std::sqrt(t) + 1.0f) * 0.5f) * 255.0f);
  // The blue convention has alpha full.
  p[3] = 255;
}

bool convertNormalMapBlueToOrange(normal_map_image& oImage, cstr_ref input, cstr_ref output) {
  return convertFile(oImage, input, output, convertPixelBlueToOrange);
}

bool convertNormalMapOrangeToBlue(normal_map_image& oImage, cstr_ref input, cstr_ref output) {
  return convertFile(oImage, input, output, convertPixelOrangeToBlue);
}
