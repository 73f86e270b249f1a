#pragma once
// Messages of the archive code for the user. Mounting and searching run on the
// user-interface thread at start-up, so every box they show goes through this
// one function; tests and batch runs install a handler that records instead.
#include <windows.h>
#include "foundation/types.h"

using pack_message_handler = void (*)(cstr_ref text, cstr_ref caption);

// Window that owns the boxes (the main window once it exists; null before).
extern HWND g_hPackMessageOwner;

// Shows text with caption and the error icon, or hands both to the installed
// handler. Safe to call from any thread.
void showPackMessage(cstr_ref text, cstr_ref caption);

// Installs a handler in place of the message box; null restores the box.
// Returns the handler it replaced.
pack_message_handler setPackMessageHandler(pack_message_handler pfnHandler);
