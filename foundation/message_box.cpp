#include "foundation/message_box.h"
#include <atomic>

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
  MessageBoxA(g_hMessageOwner, text.c_str(), caption.c_str(), MB_ICONERROR);
}

message_handler setMessageHandler(message_handler pfnHandler) { return s_pfnHandler.exchange(pfnHandler); }
