// Mounting one archive of arbitrary bytes: header, reference names and the
// index walk, then every mounted entry's path, name, extension and node, the
// file-name check extraction applies to it, and the bytes of the first few.
// The mount reads from disk, so each input goes through one file of this
// process.
#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include "foundation/message_box.h"
#include "pack/pack_data.h"
#include "pack/pack_file.h"
#include "pack/path_node.h"

namespace {
void quiet(cstr_ref, cstr_ref) {}

const std::string& inputPath() {
  static const std::string s_strPath = [] {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/vandrake_fuzz_pack_" + std::to_string(getpid()) + ".pack";
  }();
  return s_strPath;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setMessageHandler(&quiet);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = inputPath();
  {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  {
    auto pack = std::make_unique<pack_file>();
    if (pack->loadPackFile(path)) {
      volatile size_t sink = 0;
      for (u32 i = 0; i < pack->getEntryCount(); ++i) {
        pack_entry_view v = pack->getEntry(i);
        sink = sink + v.m_nPathLength + std::string(v.m_pFileName).size() + std::string(v.m_pExtension).size();
        sink = sink + isSafeFileName(v.m_pFileName);
        pack_file_node* node = pack->getEntryNode(i);
        if (node && i < 8) {
          u8* bytes = readData(*node, false);
          if (bytes && node->m_nSize) sink = sink + bytes[node->m_nSize - 1];
          delete[] bytes;
        }
        (void)pack_file::sm_poPathTree->getNodeFromInternalPath(v.m_pInternalPath);
      }
    }
  }
  std::remove(path.c_str());
  return 0;
}
