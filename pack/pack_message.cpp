/*
 * Routes the archive code's user messages to an installed handler, or else to an error message box
 * owned by g_hPackMessageOwner.
 */
#include "pack/pack_message.h"
#include <atomic>

HWND g_hPackMessageOwner = nullptr;

namespace {
std::atomic<pack_message_handler> s_pfnHandler{nullptr};
}  // namespace

void showPackMessage(cstr_ref text, cstr_ref caption) {
  // The handler is read once, so a concurrent swap cannot change it midway through the call.
  pack_message_handler pfn = s_pfnHandler.load();
  if (pfn) {
    pfn(text, caption);
    return;
  }
  MessageBoxA(g_hPackMessageOwner, text.c_str(), caption.c_str(), MB_ICONERROR);
}

pack_message_handler setPackMessageHandler(pack_message_handler pfnHandler) {
  return s_pfnHandler.exchange(pfnHandler);
}
