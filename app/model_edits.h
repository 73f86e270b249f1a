#pragma once
// The model-side steps of editing: texture paths read and set as the panels
// show and edit them.
#include <string>
#include "formats/rmv2_file.h"

// The text of texture k of a group as the panels show it, UTF-8 (UTF-16
// paths of the wide layout converted exactly); "" for a texture the group
// does not have.
std::string getTexturePathText(const rmv2_file& model, u32 lod, u32 group, u32 k);

// Gives every texture record of a wide-layout model the UTF-16 path its file
// holds, unit for unit, so that edits and saves start from what was read.
void prepareModelForEditing(rmv2_file& model);

// Sets texture's path to text (UTF-8), as the panels edit it; a text longer
// than the field keeps the whole characters that fit (fixed_string::set).
// The record's raw copy of the path in the model's layout (UTF-16 for the
// wide layout, which the 3D view reads when the text is empty) follows, so
// no earlier path stays.
void setTexturePath(rmv2_file& model, RMV2_TEXTURE& texture, const std::string& text);
