/*
 * Sends FBX user messages to an installed handler when there is one, and otherwise to an error
 * message box.
 */
#include "fbx/fbx_message.h"

#include <windows.h>

#include <atomic>

#include "gui/window.h"

namespace {
// Atomic, so a handler can be swapped while another thread shows a message.
std::atomic<fbx_message_handler> s_pfnHandler{nullptr};
}  // namespace

void showFbxMessage(cstr_ref text, cstr_ref caption) {
  fbx_message_handler pfn = s_pfnHandler.load();
  if (pfn) {
    pfn(text, caption);
    return;
  }
  HWND hOwner = window::sm_poMainWindow ? window::sm_poMainWindow->m_hWnd : nullptr;
  MessageBoxA(hOwner, text.c_str(), caption.c_str(), MB_ICONERROR);
}

fbx_message_handler setFbxMessageHandler(fbx_message_handler pfnHandler) { return s_pfnHandler.exchange(pfnHandler); }
