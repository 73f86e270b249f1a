/*
 * Collects message-box text and caption pairs in one mutex-guarded list instead of showing them;
 * tests take or clear the list, and a static initializer installs the recorder.
 */
#include "tests/pack/pack_env.h"

namespace packtest {

message_log& messages() {
  static message_log s_oLog;
  return s_oLog;
}

void clearMessages() {
  std::lock_guard<std::mutex> l(messages().lock);
  messages().items.clear();
}

std::vector<std::pair<std::string, std::string>> takeMessages() {
  std::lock_guard<std::mutex> l(messages().lock);
  auto out = messages().items;
  messages().items.clear();
  return out;
}

namespace {
void record(cstr_ref text, cstr_ref caption) {
  std::lock_guard<std::mutex> l(messages().lock);
  messages().items.emplace_back(text, caption);
}
// The comma expression installs the recorder during static initialization, before any test runs.
const bool s_bSilenced = (setMessageHandler(&record), true);
}  // namespace

}  // namespace packtest
