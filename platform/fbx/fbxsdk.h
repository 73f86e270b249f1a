#pragma once
// Our own small FBX layer: scenes of nodes, skeletons, meshes, skins, poses
// and animation curves, saved as binary FBX 7400 and read from binary FBX
// 7100 to 7700.
#include "platform/fbx/fbx_io.h"
#include "platform/fbx/fbx_math.h"
#include "platform/fbx/fbx_record.h"
#include "platform/fbx/fbx_scene.h"
