#pragma once
// Error boxes of the loaders for the user. Mounting, searching and test-reads
// run on the user-interface thread, but the same code runs on workers and in
// tests, so every box goes through this one function; tests and batch runs
// install a handler that records instead of blocking.
#include <windows.h>
#include "foundation/types.h"

using message_handler = void (*)(cstr_ref text, cstr_ref caption);

// Window that owns the boxes shown on a thread without an active window (the
// active window of the thread owns them otherwise): the main window sets
// itself here once it exists; null before.
extern HWND g_hMessageOwner;

// Shows text with caption and the error icon, or hands both to the installed
// handler. Safe to call from any thread.
void showErrorMessage(cstr_ref text, cstr_ref caption);

// Installs a handler in place of the box; null restores the box. Returns the
// handler it replaced.
message_handler setMessageHandler(message_handler pfnHandler);
