// Fuzz build: the FBX import runs without the dialog, so there is no log box
// to write to (the import keeps its text in getFbxImportLog all the same).
#include "fbx/import_log_box.h"

void appendImportLogLine(edit_box*, cstr_ref) {}
void appendImportLogText(edit_box*, cstr_ref) {}
