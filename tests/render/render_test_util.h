#pragma once
// Shared by the 3D view tests: DDS textures of built models, archives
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
#include "tests/render/dds_builder.h"
#include "tests/support/test_util.h"

namespace rtest {
using namespace vtest;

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
