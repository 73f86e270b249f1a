#pragma once
// Reading FBX animation: the length of a file's first take, the conversion of
// that take into an ".anim" (anim_file::importFromFbx, declared with
// anim_file) and the test-read of an FBX file opened from the main window.
#include <string>

#include "foundation/types.h"

// Start, stop and length in seconds of the file's first animation stack.
// False (out untouched) when the file cannot be read or has no take.
bool getFbxAnimTimeSpan(cstr_ref path, f32 out[3]);

// Reads the file and walks the top level of its scene; nothing stays. A file
// that cannot be read is reported in a box ("Error loading FBX fil file: ").
bool importFbxScene(cstr_ref path);

// Every text the last anim_file::importFromFbx logged, as its log box got it.
const std::string& getFbxImportLog();
