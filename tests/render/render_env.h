#pragma once
// Shared by the render tests: a small archive mounted as the game data, and
// error boxes recorded instead of shown.
#include <string>
#include <utility>
#include <vector>
#include "foundation/config_file.h"
#include "foundation/log_file.h"
#include "foundation/message_box.h"
#include "pack/pack_file.h"
#include "tests/pack/pack_builder.h"
#include "tests/support/test_util.h"

namespace rendertest {

inline std::vector<std::pair<std::string, std::string>>& boxes() {
  static std::vector<std::pair<std::string, std::string>> s_vecBoxes;
  return s_vecBoxes;
}

// Mounts one archive holding entries (internal path, bytes) for the life of
// the object; the previous mount is dropped.
class mounted_archive {
public:
  explicit mounted_archive(const std::vector<packtest::entry>& entries) : m_oDir("vdrender") {
    setMessageHandler([](cstr_ref text, cstr_ref caption) { boxes().emplace_back(text, caption); });
    freeVirtualFileSystem();
    g_oConfig.removeKey("data_paths");
    g_oLog.setPath(m_oDir / "log.txt");
    packtest::archive a;
    a.entries = entries;
    const std::string folder = m_oDir / "data";
    CreateDirectoryA(folder.c_str(), nullptr);
    vtest::writeFile(folder + "\\data.pack", packtest::build(a));
    g_oConfig.addValues("data_paths", {folder + "\\"});
    m_bMounted = initVirtualFileSystem() == 1;
  }
  ~mounted_archive() {
    freeVirtualFileSystem();
    g_oConfig.removeKey("data_paths");
    g_oLog.setPath("");
  }
  bool mounted() const { return m_bMounted; }
  std::string path(const std::string& name) const { return m_oDir / name; }

private:
  vtest::temp_dir m_oDir;
  bool m_bMounted = false;
};

}  // namespace rendertest
