#pragma once
// Shared by the 3D view tests: DDS images and models built in code, archives
// of them mounted as the data folders, and a recorder for error boxes.
#include <gtest/gtest.h>
#include <windows.h>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include "formats/rmv2_file.h"
#include "foundation/config_file.h"
#include "foundation/log_file.h"
#include "foundation/message_box.h"
#include "pack/pack_file.h"
#include "tests/formats/format_builders.h"
#include "tests/pack/pack_builder.h"
#include "tests/support/test_util.h"

namespace rtest {
using namespace vtest;

// A DDS file with the DX10 header: width x height texels of one colour
// (R, G, B, A bytes) in a 32-bit format such as R8G8B8A8_UNORM(_SRGB).
inline std::string makeDds(u32 width, u32 height, u32 dxgiFormat, const u8 rgba[4]) {
  std::string s = "DDS ";
  auto put = [&s](u32 v) { s.append(reinterpret_cast<const char*>(&v), 4); };
  put(124);                      // header size
  put(0x1 | 0x2 | 0x4 | 0x1000 | 0x8);  // caps, height, width, pixel format, pitch
  put(height);
  put(width);
  put(width * 4);                // pitch
  put(0);                        // depth
  put(1);                        // mip levels
  for (int i = 0; i < 11; ++i) put(0);
  put(32);                       // pixel format size
  put(0x4);                      // four-cc
  s += "DX10";
  for (int i = 0; i < 5; ++i) put(0);
  put(0x1000);                   // caps: texture
  for (int i = 0; i < 4; ++i) put(0);
  put(dxgiFormat);
  put(3);                        // texture 2D
  put(0);                        // misc
  put(1);                        // array size
  put(0);
  for (u32 i = 0; i < width * height; ++i) s.append(reinterpret_cast<const char*>(rgba), 4);
  return s;
}

// The same with texels given row after row (4 bytes each).
inline std::string makeDdsTexels(u32 width, u32 height, u32 dxgiFormat, const std::vector<u8>& texels) {
  const u8 none[4] = {0, 0, 0, 0};
  std::string s = makeDds(width, height, dxgiFormat, none);
  s.replace(s.size() - texels.size(), texels.size(), reinterpret_cast<const char*>(texels.data()), texels.size());
  return s;
}

constexpr u32 kFormatRgba = 28;      // DXGI_FORMAT_R8G8B8A8_UNORM
constexpr u32 kFormatRgbaSrgb = 29;  // DXGI_FORMAT_R8G8B8A8_UNORM_SRGB

// A group shaped as a square of side 2 x half in the XY plane around
// (cx, 0, 0) (as the decoders return it), in any vertex format.
inline rmv2_group_desc squareGroup(u16 format, u32 stride, f32 half, const std::string& name, f32 cx = 0.0f) {
  rmv2_group_desc g;
  g.format = format;
  g.stride = stride;
  g.vertexCount = 4;
  g.name = name;
  const f32 xs[4] = {cx - half, cx + half, cx - half, cx + half};
  const f32 ys[4] = {-half, -half, half, half};
  for (int i = 0; i < 4; ++i) {
    vertex_values v;
    v.x = xs[i];
    v.y = ys[i];
    v.z = 0;
    v.u = i % 2 ? 1.0f : 0.0f;
    v.v = i / 2 ? 1.0f : 0.0f;
    appendVertex(g.vertexBytes, format, stride, v);
  }
  g.indices = {0, 1, 2, 2, 1, 3};
  g.bbox[0] = cx - half; g.bbox[1] = -half; g.bbox[2] = 0;
  g.bbox[3] = cx + half; g.bbox[4] = half;  g.bbox[5] = 0;
  g.textures = {{0, "textures/" + name + "_diffuse.dds"}, {1, "textures/" + name + "_normal.dds"}};
  return g;
}

// Parses built model bytes; null (with a test failure) when they do not parse.
inline std::unique_ptr<rmv2_file> parseModel(const std::vector<u8>& bytes, const std::string& name = "m.rigid_model_v2") {
  std::unique_ptr<rmv2_file> m(new rmv2_file());
  u8* p = new u8[bytes.size()];
  std::memcpy(p, bytes.data(), bytes.size());
  if (!m->parseFileFromMemory(p, static_cast<u32>(bytes.size()), name)) {
    ADD_FAILURE() << "model does not parse: " << getLastError();
    return nullptr;
  }
  return m;
}

// Records error boxes instead of showing them.
struct box_recorder {
  static std::vector<std::string>& texts() {
    static std::vector<std::string> v;
    return v;
  }
  static void handler(cstr_ref text, cstr_ref) { texts().push_back(text); }
  box_recorder() {
    texts().clear();
    m_pfnOld = setMessageHandler(&box_recorder::handler);
  }
  ~box_recorder() { setMessageHandler(m_pfnOld); }
  message_handler m_pfnOld = nullptr;
};

// Archives written to a scratch folder and mounted as the only data folder;
// unmounted and removed at the end.
class mounted_archives {
public:
  mounted_archives() : m_strDir(vtest::makeTempDir("render")) {}
  ~mounted_archives() {
    freeVirtualFileSystem();
    g_oConfig.removeKey("data_paths");
    vtest::removeTree(m_strDir);
  }
  void add(const std::string& name, const packtest::archive& a) { vtest::writeFile(m_strDir + name, packtest::build(a)); }
  bool mount() {
    freeVirtualFileSystem();
    g_oConfig.removeKey("data_paths");
    g_oConfig.addValues("data_paths", {m_strDir.substr(0, m_strDir.size() - 1)});
    return initVirtualFileSystem() == 1;
  }
  const std::string& dir() const { return m_strDir; }

private:
  std::string m_strDir;
};

// Texture entries (diffuse of the given colour, flat normal) for groups.
inline std::vector<packtest::entry> textureEntries(const std::vector<std::string>& groupNames, const u8 diffuse[4],
                                                   u32 diffuseFormat = kFormatRgbaSrgb) {
  const u8 flatNormal[4] = {128, 128, 255, 255};
  std::vector<packtest::entry> v;
  for (const std::string& n : groupNames) {
    v.push_back({"textures\\" + n + "_diffuse.dds", makeDds(4, 4, diffuseFormat, diffuse)});
    v.push_back({"textures\\" + n + "_normal.dds", makeDds(4, 4, kFormatRgba, flatNormal)});
  }
  return v;
}

}  // namespace rtest
