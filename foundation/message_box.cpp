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
  // The box belongs to the window the user works in, the active window of
  // this thread (a box owned by another window may open behind it and wait
  // unseen); on a thread without one, to the main window.
  HWND hOwner = GetActiveWindow();
  messageBoxUtf8(hOwner ? hOwner : g_hMessageOwner, text, caption, MB_ICONERROR);
}

message_handler setMessageHandler(message_handler pfnHandler) { return s_pfnHandler.exchange(pfnHandler); }
