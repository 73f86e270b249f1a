#pragma once
// One FBX file being written: the manager and scene, the meshes of a model's
// first LOD with their skin, the joint tree and an animation. An export runs
// createScene, addModel, saveScene on one context, then frees the SDK objects
// (release, or Destroy on the scene objects and the manager's Destroy).
#include <string>
#include <vector>

#include "fbx/joint_node.h"
#include "formats/anim_file.h"
#include "formats/rmv2_file.h"
#include "platform/fbx/fbxsdk.h"

// The export's own vertex record.
struct fbx_vertex {
  f32 position[3] = {};  // inches
  f32 normal[3] = {};
  f32 uv[2] = {};
  f32 unused[6] = {};
  struct influence {
    f32 weight = 0;
    u32 bone = 0;
  } influences[4];
};

struct fbx_export_context {
  FbxManager* m_poManager = nullptr;
  FbxScene* m_poScene = nullptr;
  std::vector<FbxMesh*> m_vecMeshes;
  FbxMesh* m_poCurrentMesh = nullptr;
  FbxNode* m_poRootNode = nullptr;
  FbxNode* m_poLastMeshNode = nullptr;
  // The groups addModel left out, by the names their mesh nodes would have
  // had: groups whose vertex format has no decoder (no vertices to export).
  std::vector<std::string> m_vecGroupsLeftOut;

  // Makes the manager, its IO settings and the scene "My Scene" in inches.
  // False when the manager or the scene cannot be made.
  bool createScene();
  // Adds LOD 0 of the model (one mesh node per group), the skeleton's joint
  // tree with a skin binding the meshes to it, and the animation; each may
  // be null. A group without decoded vertices is left out and named in
  // m_vecGroupsLeftOut. False, with a text in getLastError() and nothing added, when
  // the inputs do not fit together: an unusable skeleton, a skinned vertex
  // with a weight on a bone that has no joint, a triangle index past its group's vertices, an
  // animation track whose bone has no joint, or an animation without a
  // usable frame rate or its frames.
  bool addModel(rmv2_file* poModel, anim_file* poSkeleton, anim_file* poAnimation);
  // One mesh node below the scene root; with `skinned` a skin on the joints
  // of the joint map and a bind pose. Each vertex goes to the cluster of
  // its first bone with its first weight, and to the cluster of each later
  // bone that differs from the first with that weight (zeros included).
  bool addMeshNode(const std::vector<fbx_vertex>& vecVertices, const std::vector<u16>& vecIndices, cstr_ref name,
                   bool skinned);
  // A bind pose of the node's skin joints (with their ancestors) and the
  // node; false when there is nothing to pose.
  bool createBindPose(FbxScene* poScene, FbxNode* poNode);
  // One animation stack with linear key curves on the joint nodes: a key
  // per frame (frame k at k / fps) for every track, and for every bone the
  // animation places by an entry of its version-7 tables, at that entry's
  // value. The take runs from 0 to the last key.
  bool addAnimation(anim_file* poAnimation);
  // Writes the scene as binary FBX 7400. A failed save leaves the manager
  // and scene in place for the caller's release.
  bool saveScene(cstr_ref path);
  // Destroys the manager (and everything in it) once; clears the pointers.
  void release();
};

// Appends the node's ancestors (root first) and then the node, each once.
void addNodeAndAncestors(std::vector<FbxNode*>& vecNodes, FbxNode* poNode);
