#include "fbx/joint_node.h"

#include <cstdio>
#include <cstring>

#include "foundation/log_file.h"

std::map<i32, joint_node*> g_oJointMap;
namespace {
// The joint g_poRootJoint names before the first export: empty name, id 0,
// parent id 0, no node, no children.
joint_node defaultRootJoint() {
  joint_node j;
  j.m_nParentId = 0;
  return j;
}
joint_node s_oDefaultRootJoint = defaultRootJoint();
}  // namespace
joint_node* g_poRootJoint = &s_oDefaultRootJoint;
i32 g_nMaxJointId = 1;
FbxPose* g_poBindPose = nullptr;
std::int64_t g_nJointSceneId = 0;

namespace {

FbxDouble3 inches(const DirectX::XMFLOAT3& v) {
  return FbxDouble3(static_cast<f32>(v.x * FBX_INCHES_PER_METRE), static_cast<f32>(v.y * FBX_INCHES_PER_METRE),
                    static_cast<f32>(v.z * FBX_INCHES_PER_METRE));
}

// Translation in inches, the Euler angles unchanged, unit scaling.
void setBindTransform(FbxNode* poNode, const joint_node* poJoint) {
  poNode->LclTranslation.Set(inches(poJoint->m_xmBindTranslation));
  poNode->LclRotation.Set(
      FbxDouble3(poJoint->m_xmBindRotation.x, poJoint->m_xmBindRotation.y, poJoint->m_xmBindRotation.z));
  poNode->LclScaling.Set(FbxDouble3(1.0, 1.0, 1.0));
  // The angles come from the animation's quaternions taken apart as
  // X first, then Y, then Z: the node must put them together in that order.
  poNode->SetRotationOrder(FbxNode::eSourcePivot, eEulerXYZ);
}

void addToBindPose(FbxNode* poNode) {
  if (!g_poBindPose) return;
  g_poBindPose->Add(poNode, FbxMatrix(poNode->EvaluateGlobalTransform(FBXSDK_TIME_INFINITE, FbxNode::eSourcePivot)),
                    false, true);
}

// `bSized`: the joint's display size is set (the further parentless joints
// keep the default one).
FbxNode* makeJointNode(joint_node* poJoint, FbxScene* poScene, FbxSkeleton::EType eType, const FbxColor& oColor,
                       bool bSized = true) {
  FbxNode* poNode = FbxNode::Create(poScene, poJoint->m_strName.c_str());
  FbxSkeleton* poSkeleton = FbxSkeleton::Create(poScene, "");
  poSkeleton->SetSkeletonType(eType);
  if (bSized) poSkeleton->Size.Set(20.0);
  poSkeleton->SetLimbNodeColor(oColor);
  poNode->SetNodeAttribute(poSkeleton);
  poJoint->m_poNode = poNode;
  return poNode;
}

}  // namespace

void clearJointMap() {
  for (auto& kv : g_oJointMap) delete kv.second;
  g_oJointMap.clear();
  g_poRootJoint = &s_oDefaultRootJoint;
  s_oDefaultRootJoint.m_vecChildren.clear();
  g_poBindPose = nullptr;
  g_nJointSceneId = 0;
}

bool buildJointMap(const ANIM_BONE* poBones, const ANIM_HEADER& oHeader) {
  // The previous export's joints are ours to free; the default joint is not.
  clearJointMap();
  g_poRootJoint = nullptr;
  const u32 nCount = oHeader.m_nBoneCount;
  if (!poBones || nCount == 0) return setLastError("buildJointMap():: the skeleton has no bones");
  if (nCount > ANIM_MAX_BONES)
    return setLastError("buildJointMap():: the skeleton has " + std::to_string(nCount) + " bones, more than " +
                        std::to_string(ANIM_MAX_BONES));
  for (u32 i = 0; i < nCount; ++i) {
    const ANIM_BONE& b = poBones[i];
    const i32 id = static_cast<i32>(b.m_nIndex);
    if (g_oJointMap.count(id))
      return setLastError("buildJointMap():: two bones have the id " + std::to_string(id));
    if (b.m_nIndex != i)
      return setLastError("buildJointMap():: bone " + std::to_string(i) + " has the id " + std::to_string(b.m_nIndex) +
                          " (ids must be the bones' places 0 to n - 1)");
    if (id > g_nMaxJointId) g_nMaxJointId = id;
    joint_node* j = new joint_node();
    j->m_strName.assign(b.m_szName, strnlen(b.m_szName, sizeof(b.m_szName)));
    j->m_nId = id;
    j->m_nParentId = b.m_nParentIndex;
    j->m_xmBindTranslation = b.m_xmTranslation;
    j->m_xmBindRotation = b.m_xmEulerDegrees;
    j->m_xmBindQuaternion = b.m_xmRotation;
    j->m_xmAxisAngle = b.m_xmAxisAngle;
    j->m_xmBindMatrix = b.m_xmBindMatrix;
    j->m_xmMatrix3 = b.m_xmMatrix3;
    if (id == 0 && b.m_nParentIndex == -1) g_poRootJoint = j;
    g_oJointMap[id] = j;
  }
  if (!g_poRootJoint) {
    g_poRootJoint = &s_oDefaultRootJoint;
    return setLastError("buildJointMap():: the skeleton has no root bone (id 0 without parent)");
  }
  return true;
}

bool linkJointTree() {
  for (auto& kv : g_oJointMap) {
    kv.second->m_poParent = nullptr;
    kv.second->m_vecChildren.clear();
  }
  // Every joint is linked to its parent, whatever the parent's id (the map is
  // in ascending id order, so children lists are too).
  for (auto& kv : g_oJointMap) {
    joint_node* j = kv.second;
    if (j->m_nParentId == -1) continue;
    auto it = g_oJointMap.find(j->m_nParentId);
    if (it == g_oJointMap.end() || it->second == j)
      return setLastError("linkJointTree():: bone " + std::to_string(j->m_nId) + " (" + j->m_strName +
                          ") names the parent " + std::to_string(j->m_nParentId) + ", which is no other bone");
    j->m_poParent = it->second;
    it->second->m_vecChildren.push_back(j);
  }
  // Every joint must hang below a parentless one; a loop of parents does not.
  for (auto& kv : g_oJointMap) {
    const joint_node* j = kv.second;
    size_t nSteps = 0;
    while (j->m_poParent && nSteps <= g_oJointMap.size()) {
      j = j->m_poParent;
      ++nSteps;
    }
    if (j->m_poParent)
      return setLastError("linkJointTree():: the parents of bone " + std::to_string(kv.first) + " (" +
                          kv.second->m_strName + ") form a loop");
  }
  return true;
}

bool addSkeletonNodes(FbxScene* poScene) {
  auto it = g_oJointMap.find(0);
  if (!poScene || it == g_oJointMap.end() || it->second->m_nParentId != -1)
    return setLastError("addSkeletonNodes():: no root joint to write");
  joint_node* poRoot = it->second;
  g_nJointSceneId = poScene->m_nUniqueId;

  FbxNode* poRootNode = makeJointNode(poRoot, poScene, FbxSkeleton::eRoot, FbxColor(0.0, 1.0, 1.0, 1.0));
  poRootNode->SetTransformationInheritType(FbxTransform::eInheritRrSs);
  poScene->GetRootNode()->AddChild(poRootNode);
  setBindTransform(poRootNode, poRoot);

  g_poBindPose = FbxPose::Create(poScene, "BindPose01");
  addToBindPose(poRootNode);
  addChildJointNodes(poRoot, poScene, poRootNode);

  // Further parentless joints hang below the scene root too, and their
  // descendants get nodes like the root's.
  for (auto& kv : g_oJointMap) {
    joint_node* j = kv.second;
    if (j->m_nParentId != -1 || j->m_nId == 0) continue;
    FbxNode* poNode = makeJointNode(j, poScene, FbxSkeleton::eLimbNode, FbxColor(0.0, 1.0, 1.0, 1.0), false);
    poScene->GetRootNode()->AddChild(poNode);
    setBindTransform(poNode, j);
    poNode->SetTransformationInheritType(FbxTransform::eInheritRrs);
    addToBindPose(poNode);
    addChildJointNodes(j, poScene, poNode);
  }
  return true;
}

bool addChildJointNodes(joint_node* poJoint, FbxScene* poScene, FbxNode* poParentNode) {
  if (!poJoint || !poScene || !poParentNode) return true;
  for (joint_node* c : poJoint->m_vecChildren) {
    FbxColor oColor(1.0, 1.0, 0.0, 1.0);
    if (c->m_strName.find("left") != std::string::npos) oColor = FbxColor(0.0, 0.0, 1.0, 1.0);
    else if (c->m_strName.find("right") != std::string::npos) oColor = FbxColor(1.0, 0.0, 0.0, 1.0);
    FbxNode* poNode = makeJointNode(c, poScene, FbxSkeleton::eLimbNode, oColor);
    poParentNode->AddChild(poNode);
    setBindTransform(poNode, c);
    addToBindPose(poNode);
    addChildJointNodes(c, poScene, poNode);
  }
  return true;
}
