#pragma once
// The joint tree of an export: the skeleton's bones as joint_node records,
// linked parent to children and written into an FBX scene as skeleton nodes.
// The tree is process-wide (one export at a time): g_oJointMap owns its
// joints, and every buildJointMap replaces them.
#include <map>
#include <string>
#include <vector>

#include "foundation/types.h"
#include "formats/anim_file.h"
#include "platform/fbx/fbxsdk.h"
#include "platform/math/xmath.h"

// Metres to inches, applied in single precision.
constexpr f32 FBX_INCHES_PER_METRE = 39.37008f;

class joint_node {
public:
  joint_node() = default;
  virtual ~joint_node() = default;

  std::string m_strName;
  i32 m_nId = 0;
  i32 m_nParentId = -1;
  joint_node* m_poParent = nullptr;
  DirectX::XMFLOAT3 m_xmBindTranslation;   // metres
  DirectX::XMFLOAT3 m_xmBindRotation;      // Euler angles, degrees
  DirectX::XMFLOAT4 m_xmBindQuaternion;
  DirectX::XMFLOAT4 m_xmAxisAngle;
  DirectX::XMFLOAT4X4 m_xmBindMatrix;
  DirectX::XMFLOAT4X4 m_xmMatrix3;
  FbxNode* m_poNode = nullptr;
  std::vector<joint_node*> m_vecChildren;  // ascending id order
  std::string m_strName2;
};

// Joint id -> joint; owns the joints.
extern std::map<i32, joint_node*> g_oJointMap;
// The joint with id 0 and parent -1 of the last skeleton (a default joint
// before the first export).
extern joint_node* g_poRootJoint;
// The largest bone id seen by any map build (at least 1); never lowered.
extern i32 g_nMaxJointId;
// The pose "BindPose01" of the last skeleton written.
extern FbxPose* g_poBindPose;
// The unique id of the scene that holds the joints' nodes (0: none), so that
// nodes of a freed scene are never followed.
extern std::int64_t g_nJointSceneId;

// Rebuilds the map from the skeleton's bone table (bone count from the
// header). False, with a text in getLastError(), when the table is unusable:
// no bones or more than the table holds, two bones with one id, an id that is
// not the bone's place in the table, or no bone with id 0 and parent -1.
bool buildJointMap(const ANIM_BONE* poBones, const ANIM_HEADER& oHeader);
// Links every joint to its parent (children in ascending id order). False
// when a parent id names no joint or the parents form a loop.
bool linkJointTree();
// Writes the joint tree into the scene below its root node: the root joint
// and every other parentless joint, each with all its descendants, plus the
// pose "BindPose01". False when the map has no root joint.
bool addSkeletonNodes(FbxScene* poScene);
// Writes a joint's children below the given node, depth first.
bool addChildJointNodes(joint_node* poJoint, FbxScene* poScene, FbxNode* poParentNode);
// Frees the joints of the map (tests and shutdown).
void clearJointMap();
