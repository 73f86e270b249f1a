#pragma once
// Fixed vocabularies that turn numbers of a model file into the words the
// panels show.
#include <map>
#include <string>
#include "foundation/types.h"

// Material type id -> name; filled once at start-up, read-only afterwards.
extern std::map<i32, std::string> g_oMaterialNames;
void buildMaterialNameTable();

// Name of a texture slot type, "[unknown type]" for types it does not know.
const char* getTextureTypeName(u32 type);

// The games a file version belongs to, "<error or unknown>" for the others.
const char* getGameVersionText(u32 version);
