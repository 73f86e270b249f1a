#pragma once
// Messages of the FBX code for the user. A test-read of an FBX file runs on
// the user-interface thread and reports its failure in a box owned by the
// main window; tests and batch runs install a handler that records instead.
#include "foundation/types.h"

using fbx_message_handler = void (*)(cstr_ref text, cstr_ref caption);

// Shows text with caption and the error icon (owned by the main window when
// there is one), or hands both to the installed handler.
void showFbxMessage(cstr_ref text, cstr_ref caption);

// Installs a handler in place of the message box; null restores the box.
// Returns the handler it replaced.
fbx_message_handler setFbxMessageHandler(fbx_message_handler pfnHandler);
