#pragma once
// The FBX to ANIM dialog's log box as the FBX import writes its progress to
// it. Kept apart from the import so that reading FBX needs no window code.
#include "foundation/types.h"

class edit_box;

// Appends a line (and the line break) to the box.
void appendImportLogLine(edit_box* poBox, cstr_ref text);
// Appends text to the box's current line (the import's "... Sucess!").
void appendImportLogText(edit_box* poBox, cstr_ref text);
