#include "foundation/message_box.h"
#include <atomic>
#include "foundation/wide_path.h"

HWND g_hMessageOwner = nullptr;

namespace {
std::atomic<message_handler> s_pfnHandler{nullptr};
}  // namespace

void showErrorMessage(cstr_ref text, cstr_ref caption) {
  message_handler pfn = s_pfnHandler.load();
  if (pfn) {
    pfn(text, caption);
    return;
  }
  messageBoxUtf8(g_hMessageOwner, text, caption, MB_ICONERROR);
}

message_handler setMessageHandler(message_handler pfnHandler) { return s_pfnHandler.exchange(pfnHandler); }
