#pragma once
// Shared by the pack tests: messages are recorded instead of shown (no box
// may block a run under Wine), and archives are written to temp folders.
#include <mutex>
#include <string>
#include <utility>
#include <vector>
#include "foundation/message_box.h"
#include "tests/pack/pack_builder.h"
#include "tests/support/test_util.h"

namespace packtest {

struct message_log {
  std::mutex lock;
  std::vector<std::pair<std::string, std::string>> items;  // text, caption
};
message_log& messages();
void clearMessages();
std::vector<std::pair<std::string, std::string>> takeMessages();

inline std::string writeArchive(const vtest::temp_dir& dir, const std::string& name, const archive& a) {
  std::string path = dir / name;
  vtest::writeFile(path, build(a));
  return path;
}

}  // namespace packtest
