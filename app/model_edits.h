#pragma once
// The model-side steps of editing: texture paths read and set as the panels
// show and edit them.
#include <string>
#include "formats/rmv2_file.h"

// The text of texture k of a group as the panels show it (UTF-16 paths of
// the wide layout converted); "" for a texture the group does not have.
std::string getTexturePathText(const rmv2_file& model, u32 lod, u32 group, u32 k);

// Gives every texture record of a wide-layout model its path as 8-bit text,
// so that edits and saves see one text per texture. Call once after loading.
void prepareModelForEditing(rmv2_file& model);

// Sets texture's path to text, as the panels edit it. The record's raw copy
// of the path in the model's layout (UTF-16 for the wide layout, which the
// 3D view reads when the text is empty) follows, so no earlier path stays.
void setTexturePath(rmv2_file& model, RMV2_TEXTURE& texture, const std::string& text);
