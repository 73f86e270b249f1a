#include "fbx/fbx_export_context.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "foundation/helpers.h"
#include "foundation/log_file.h"

namespace {

const char* kExportSettings[][2] = {
    {"Export|AdvOptGrp|Fbx|Material", "1"}, {"Export|AdvOptGrp|Fbx|Texture", "1"},
    {"Export|AdvOptGrp|Fbx|EMBEDDED", "0"}, {"Export|AdvOptGrp|Fbx|Shape", "1"},
    {"Export|AdvOptGrp|Fbx|Gobo", "1"},     {"Export|AdvOptGrp|Fbx|Animation", "1"},
    {"Export|AdvOptGrp|Fbx|Global_Settings", "1"}};

// The joint of a bone id, with a node in this scene; null otherwise.
joint_node* sceneJoint(i32 id, FbxScene* poScene) {
  if (!poScene || g_nJointSceneId != poScene->m_nUniqueId) return nullptr;
  auto it = g_oJointMap.find(id);
  if (it == g_oJointMap.end() || !it->second->m_poNode || it->second->m_poNode->isDestroyed()) return nullptr;
  return it->second;
}

// The joints of the map by id, with a node in this scene (`poScene` null:
// any joint of the map); ids without such a joint hold null. Bone ids run
// from 0, so the vector is as long as the largest id + 1.
std::vector<joint_node*> jointsById(FbxScene* poScene) {
  std::vector<joint_node*> v;
  if (g_oJointMap.empty() || g_oJointMap.begin()->first < 0) return v;
  v.resize(static_cast<size_t>(g_oJointMap.rbegin()->first) + 1, nullptr);
  for (const auto& kv : g_oJointMap)
    v[static_cast<size_t>(kv.first)] = poScene ? sceneJoint(kv.first, poScene) : kv.second;
  return v;
}

// A model vertex as the export takes it: position in inches, normal, UV
// and the four influences, bone indices copied as their 32 bits.
fbx_vertex exportVertex(const RMV2_VERTEX& src) {
  fbx_vertex v;
  v.position[0] = src.position.x * FBX_INCHES_PER_METRE;
  v.position[1] = src.position.y * FBX_INCHES_PER_METRE;
  v.position[2] = src.position.z * FBX_INCHES_PER_METRE;
  v.normal[0] = src.normal.x;
  v.normal[1] = src.normal.y;
  v.normal[2] = src.normal.z;
  v.uv[0] = src.uv.x;
  v.uv[1] = src.uv.y;
  for (int k = 0; k < 4; ++k) {
    v.influences[k].weight = src.weight[k];
    v.influences[k].bone = static_cast<u32>(src.boneIndex[k]);
  }
  return v;
}

// A vertex's cluster entries: (bone 0, weight 0), then each later influence
// whose bone differs from the first one's, zero weights included. Weights
// go to the skin as doubles. Answers the entry count.
int clusterEntries(const fbx_vertex& v, u32 bones[4], f64 weights[4]) {
  int n = 0;
  for (int k = 0; k < 4; ++k) {
    const fbx_vertex::influence& inf = v.influences[k];
    if (k > 0 && inf.bone == v.influences[0].bone) continue;
    bones[n] = inf.bone;
    weights[n++] = static_cast<f64>(inf.weight);
  }
  return n;
}

// An entry whose bone has no joint binds nothing when its weight is zero
// (it is left out); with a weight the vertex cannot be bound as the model
// says.
bool bindsNothing(f64 weight) { return weight == 0.0; }

// A bone that an animation places by an entry of its constant tables (map
// value ANIM_TABLE_REF + k): the bone, which kind, and the value as the
// tracks hold it (translation in metres with x mirrored; rotation as Euler
// degrees of the mirrored quaternion).
struct table_bone {
  u32 bone;
  bool bRotation;
  DirectX::XMFLOAT3 value;
};

std::vector<table_bone> tableBones(const anim_file* a) {
  std::vector<table_bone> out;
  const u32 nBones = std::min(a->m_oHeader.m_nBoneCount, ANIM_MAX_BONES);
  for (u32 b = 0; b < nBones; ++b) {
    const u32 vt = a->m_nTranslationMap[b], vr = a->m_nRotationMap[b];
    if (vt >= ANIM_TABLE_REF && vt - ANIM_TABLE_REF < a->m_vecTableTranslations.size()) {
      const DirectX::XMFLOAT3& t = a->m_vecTableTranslations[vt - ANIM_TABLE_REF];
      out.push_back({b, false, DirectX::XMFLOAT3(-t.x, t.y, t.z)});
    }
    if (vr >= ANIM_TABLE_REF && vr - ANIM_TABLE_REF < a->m_vecTableRotations.size()) {
      const DirectX::XMFLOAT4& q = a->m_vecTableRotations[vr - ANIM_TABLE_REF];
      out.push_back({b, true, quaternionToEulerDegrees(DirectX::XMFLOAT4(q.x, -q.y, -q.z, q.w))});
    }
  }
  return out;
}

// Checks that an animation's tables hold what its counts promise and that
// every track's bone has a joint. `poScene` null skips the node check.
bool checkAnimation(const anim_file* a, FbxScene* poScene) {
  const u32 nFrames = a->m_nFrameCount, nRot = a->m_nRotationTrackCount, nTrans = a->m_nTranslationTrackCount;
  const f32 fps = a->m_oHeader.m_fFrameRate;
  if (!(fps > 0.0f) || !std::isfinite(fps))
    return setLastError("fbx_export_context::addAnimation():: the animation's frame rate " + std::to_string(fps) +
                        " is not a positive number");
  if (nRot > ANIM_MAX_BONES - 1 || nTrans > ANIM_MAX_BONES - 1)
    return setLastError("fbx_export_context::addAnimation():: more tracks than bones");
  if (a->m_vecEulers.size() < nRot || (nTrans > 0 && a->m_vecTranslations.size() < nFrames))
    return setLastError("fbx_export_context::addAnimation():: the animation holds fewer frames than its counts");
  for (u32 r = 0; r < nRot; ++r)
    if (a->m_vecEulers[r].size() < nFrames)
      return setLastError("fbx_export_context::addAnimation():: the animation holds fewer frames than its counts");
  for (u32 f = 0; nTrans > 0 && f < nFrames; ++f)
    if (a->m_vecTranslations[f].size() < nTrans)
      return setLastError("fbx_export_context::addAnimation():: the animation holds fewer frames than its counts");
  for (int kind = 0; kind < 2; ++kind) {
    const u32 n = kind == 0 ? nRot : nTrans;
    const u32* list = kind == 0 ? a->m_nRotationList : a->m_nTranslationList;
    for (u32 t = 0; t < n; ++t) {
      const i32 id = static_cast<i32>(list[t]);
      const bool ok = poScene ? sceneJoint(id, poScene) != nullptr : g_oJointMap.count(id) != 0;
      if (!ok)
        return setLastError(std::string("fbx_export_context::addAnimation():: ") +
                            (kind == 0 ? "rotation" : "translation") + " track " + std::to_string(t) + " names bone " +
                            std::to_string(id) + ", which has no joint in the skeleton");
    }
  }
  for (const table_bone& tb : tableBones(a)) {
    const i32 id = static_cast<i32>(tb.bone);
    const bool ok = poScene ? sceneJoint(id, poScene) != nullptr : g_oJointMap.count(id) != 0;
    if (!ok)
      return setLastError("fbx_export_context::addAnimation():: bone " + std::to_string(id) +
                          " takes a table value, but has no joint in the skeleton");
  }
  return true;
}

}  // namespace

bool fbx_export_context::createScene() {
  m_poManager = FbxManager::Create();
  if (!m_poManager) {
    std::printf("Error: Unable to create FBX Manager!\n");
    return false;
  }
  std::printf("Autodesk FBX SDK version %s\n", m_poManager->GetVersion());
  FbxIOSettings* ios = FbxIOSettings::Create(m_poManager, IOSROOT);
  m_poManager->SetIOSettings(ios);
  m_poManager->LoadPluginsDirectory(FbxGetApplicationDirectory().c_str());
  m_poScene = FbxScene::Create(m_poManager, "My Scene");
  if (!m_poScene) {
    std::printf("Error: Unable to create FBX scene!\n");
    return false;
  }
  m_poScene->GetGlobalSettings().SetSystemUnit(FbxSystemUnit(2.54, 1.0));
  m_poRootNode = m_poScene->GetRootNode();
  return true;
}

bool fbx_export_context::addModel(rmv2_file* poModel, anim_file* poSkeleton, anim_file* poAnimation) {
  m_vecGroupsLeftOut.clear();
  if (!m_poScene || !m_poRootNode)
    return setLastError("fbx_export_context::addModel():: no scene (createScene has not run or failed)");

  // 1. The groups of the first LOD, their triangles checked. Their export
  // vertices are made one group at a time, as its mesh is added: no group's
  // list waits for the others.
  struct group_data {
    const RMV2_VERTEX* vertices = nullptr;
    u32 vertexCount = 0;
    // The group's index list, or a copy of its first index-count entries
    // when the list holds more.
    const std::vector<u16>* indices = nullptr;
    std::vector<u16> ownIndices;
    std::string name;
  };
  std::vector<group_data> groups;
  const u32 nGroups = poModel && poModel->getLodCount() > 0 ? poModel->getGroupCount(0) : 0;
  for (u32 g = 0; g < nGroups; ++g) {
    const RMV2_GROUP_HEADER* h = poModel->getGroup(0, g);
    if (!h) continue;
    const RMV2_VERTEX* src = poModel->getVertices(0, g);
    const u32 nVertices = src ? h->m_nVertexCount : 0;
    group_data d;
    d.name.assign(h->m_szGroupName, strnlen(h->m_szGroupName, sizeof(h->m_szGroupName)));
    d.name += "_group_0" + std::to_string(g + 1) + "_lod1";
    if (!src && h->m_nVertexCount != 0) {
      // A vertex format without a decoder: no vertices to export. The group
      // is left out, and named for the caller to report.
      m_vecGroupsLeftOut.push_back(d.name);
      continue;
    }
    d.vertices = src;
    d.vertexCount = nVertices;
    const std::vector<u16>& idx = poModel->getIndices(0, g);
    d.indices = &idx;
    if (idx.size() > h->m_nIndexCount) {
      d.ownIndices.assign(idx.begin(), idx.begin() + h->m_nIndexCount);
      d.indices = nullptr;
    }
    const std::vector<u16>& indices = d.indices ? *d.indices : d.ownIndices;
    for (size_t i = 0; i < indices.size() / 3 * 3; ++i)
      if (indices[i] >= nVertices)
        return setLastError("fbx_export_context::addModel():: group " + std::to_string(g) + " (" + d.name +
                            "): triangle index " + std::to_string(indices[i]) + " is past its " +
                            std::to_string(nVertices) + " vertices");
    groups.push_back(std::move(d));
  }

  // 2. Everything must fit the skeleton before the scene is touched.
  if (poSkeleton) {
    if (!buildJointMap(poSkeleton->m_oBones, poSkeleton->m_oHeader) || !linkJointTree()) return false;
    const std::vector<joint_node*> joints = jointsById(nullptr);
    for (const group_data& d : groups)
      for (u32 i = 0; i < d.vertexCount; ++i) {
        u32 bones[4];
        f64 weights[4];
        const int n = clusterEntries(exportVertex(d.vertices[i]), bones, weights);
        for (int k = 0; k < n; ++k)
          if ((bones[k] >= joints.size() || !joints[bones[k]]) && !bindsNothing(weights[k]))
            return setLastError("fbx_export_context::addModel():: " + d.name + ": vertex " + std::to_string(i) +
                                " is bound to bone " + std::to_string(static_cast<i32>(bones[k])) + ", but the skeleton has " +
                                std::to_string(g_oJointMap.size()) + " joints");
      }
  }
  if (poAnimation) {
    if (!poSkeleton)
      return setLastError("fbx_export_context::addModel():: an animation needs its skeleton in the same export");
    if (!checkAnimation(poAnimation, nullptr)) return false;
  }

  // 3. The scene.
  if (poSkeleton && !addSkeletonNodes(m_poScene)) return false;
  std::vector<fbx_vertex> vertices;
  for (const group_data& d : groups) {
    vertices.resize(d.vertexCount);
    for (u32 i = 0; i < d.vertexCount; ++i) vertices[i] = exportVertex(d.vertices[i]);
    if (!addMeshNode(vertices, d.indices ? *d.indices : d.ownIndices, d.name, poSkeleton != nullptr)) return false;
  }
  if (poAnimation && !addAnimation(poAnimation)) return false;
  return true;
}

namespace {

// A mesh's control points with their normals (one per point, given once: a
// second copy would make the element hold twice as many normals as points),
// its UVs and its triangles (a remainder of one or two indices is left out).
void fillMesh(FbxMesh* poMesh, const std::vector<fbx_vertex>& vecVertices, const std::vector<u16>& vecIndices) {
  const size_t nTriangles = vecIndices.size() / 3;
  const int nVertices = static_cast<int>(vecVertices.size());
  poMesh->InitControlPoints(nVertices);
  FbxLayerElementNormal* poNormals = poMesh->CreateElementNormal();
  poNormals->SetMappingMode(FbxLayerElement::eByControlPoint);
  poNormals->SetReferenceMode(FbxLayerElement::eDirect);
  poNormals->GetDirectArray().Reserve(nVertices);
  for (int i = 0; i < nVertices; ++i) {
    const fbx_vertex& v = vecVertices[static_cast<size_t>(i)];
    poMesh->SetControlPointAt(FbxVector4(v.position[0], v.position[1], v.position[2], 1.0), i);
    poNormals->GetDirectArray().Add(FbxVector4(v.normal[0], v.normal[1], v.normal[2], 0.0));
  }
  FbxLayerElementUV* poUV = poMesh->CreateElementUV("DiffuseUV", FbxMesh::eTextureDiffuse);
  poUV->SetMappingMode(FbxLayerElement::eByControlPoint);
  poUV->SetReferenceMode(FbxLayerElement::eDirect);
  poUV->GetDirectArray().Reserve(nVertices);
  for (const fbx_vertex& v : vecVertices) poUV->GetDirectArray().Add(FbxVector2(v.uv[0], v.uv[1]));

  poMesh->ReservePolygonCount(static_cast<int>(nTriangles));
  poMesh->ReservePolygonVertexCount(static_cast<int>(3 * nTriangles));
  for (size_t t = 0; t < nTriangles; ++t) {
    poMesh->BeginPolygon(-1, -1, -1);
    for (size_t c = 0; c < 3; ++c) poMesh->AddPolygon(vecIndices[3 * t + c], -1);
    poMesh->EndPolygon();
  }
}

// One cluster per joint that has a node (by joint id), each vertex's cluster
// entries added, the clusters' matrices, and a skin of those that received
// any entry; the other clusters are destroyed.
void addSkin(FbxScene* poScene, FbxNode* poNode, FbxMesh* poMesh, const std::vector<fbx_vertex>& vecVertices,
             const std::vector<joint_node*>& joints, const std::vector<int>& counts, cstr_ref name) {
  const int nVertices = static_cast<int>(vecVertices.size());
  std::vector<FbxCluster*> clusters(joints.size(), nullptr);
  for (size_t id = 0; id < joints.size(); ++id) {
    if (!joints[id]) continue;
    FbxCluster* c = FbxCluster::Create(poScene, (joints[id]->m_strName + "__CLUSTER").c_str());
    c->SetLink(joints[id]->m_poNode);
    c->SetLinkMode(FbxCluster::eTotalOne);
    c->reserveControlPoints(counts[id]);
    clusters[id] = c;
  }
  for (int i = 0; i < nVertices; ++i) {
    u32 bones[4];
    f64 weights[4];
    const int n = clusterEntries(vecVertices[static_cast<size_t>(i)], bones, weights);
    for (int k = 0; k < n; ++k)
      if (bones[k] < clusters.size() && clusters[bones[k]]) clusters[bones[k]]->AddControlPointIndex(i, weights[k]);
  }
  const FbxAMatrix oMeshGlobal = poNode->EvaluateGlobalTransform(FBXSDK_TIME_INFINITE, FbxNode::eSourcePivot);
  for (FbxCluster* c : clusters) {
    if (!c) continue;
    c->SetTransformMatrix(oMeshGlobal);
    c->SetTransformLinkMatrix(c->GetLink()->EvaluateGlobalTransform(FBXSDK_TIME_INFINITE));
  }
  FbxSkin* poSkin = FbxSkin::Create(poScene, (name + "_skin  ").c_str());
  for (FbxCluster* c : clusters) {
    if (!c) continue;
    if (c->GetControlPointWeights() && c->GetControlPointIndicesCount() > 0)
      poSkin->AddCluster(c);
    else
      c->Destroy();
  }
  poMesh->AddDeformer(poSkin);
}

}  // namespace

bool fbx_export_context::addMeshNode(const std::vector<fbx_vertex>& vecVertices, const std::vector<u16>& vecIndices,
                                     cstr_ref name, bool skinned) {
  if (!m_poScene || !m_poRootNode) return setLastError("fbx_export_context::addMeshNode():: no scene");
  const size_t nTriangles = vecIndices.size() / 3;
  for (size_t i = 0; i < nTriangles * 3; ++i)
    if (vecIndices[i] >= vecVertices.size())
      return setLastError("fbx_export_context::addMeshNode():: " + name + ": triangle index " +
                          std::to_string(vecIndices[i]) + " is past its " + std::to_string(vecVertices.size()) + " vertices");
  // With a skin: every bone named must have a joint node in this scene; each
  // joint's count of vertices, so that its cluster's lists grow once.
  std::vector<joint_node*> joints;
  std::vector<int> counts;
  if (skinned) {
    joints = jointsById(m_poScene);
    counts.assign(joints.size(), 0);
    for (size_t i = 0; i < vecVertices.size(); ++i) {
      u32 bones[4];
      f64 weights[4];
      const int n = clusterEntries(vecVertices[i], bones, weights);
      for (int k = 0; k < n; ++k) {
        if (bones[k] < joints.size() && joints[bones[k]]) {
          ++counts[bones[k]];
        } else if (!bindsNothing(weights[k])) {
          return setLastError("fbx_export_context::addMeshNode():: " + name + ": vertex " + std::to_string(i) +
                              " is bound to bone " + std::to_string(static_cast<i32>(bones[k])) +
                              ", which has no joint node in this scene");
        }
      }
    }
  }

  FbxMesh* poMesh = FbxMesh::Create(m_poScene, (name + "_mesh").c_str());
  m_vecMeshes.push_back(poMesh);
  m_poCurrentMesh = poMesh;
  FbxNode* poNode = FbxNode::Create(m_poScene, name.c_str());
  m_poLastMeshNode = poNode;
  poNode->SetNodeAttribute(poMesh);
  m_poRootNode->AddChild(poNode);

  fillMesh(poMesh, vecVertices, vecIndices);
  if (skinned) {
    addSkin(m_poScene, poNode, poMesh, vecVertices, joints, counts, name);
    createBindPose(m_poScene, poNode);
  }

  poMesh->BuildMeshEdgeArray();
  FbxGeometryConverter oConverter(m_poManager);
  oConverter.ComputeEdgeSmoothingFromNormals(poMesh);
  oConverter.ComputePolygonSmoothingFromEdgeSmoothing(poMesh, 0);
  return true;
}

void addNodeAndAncestors(std::vector<FbxNode*>& vecNodes, FbxNode* poNode) {
  if (!poNode) return;
  addNodeAndAncestors(vecNodes, poNode->GetParent());
  for (FbxNode* n : vecNodes)
    if (n == poNode) return;
  vecNodes.push_back(poNode);
}

bool fbx_export_context::createBindPose(FbxScene* poScene, FbxNode* poNode) {
  if (!poScene || !poNode || !poNode->GetNodeAttribute()) return false;
  std::vector<FbxNode*> vecNodes;
  const FbxNodeAttribute::EType eType = poNode->GetNodeAttribute()->GetAttributeType();
  if (eType == FbxNodeAttribute::eMesh || eType == FbxNodeAttribute::eNurbs || eType == FbxNodeAttribute::ePatch) {
    FbxGeometry* poGeometry = static_cast<FbxGeometry*>(poNode->GetNodeAttribute());
    int nClusters = 0;
    for (int s = 0; s < poGeometry->GetDeformerCount(FbxDeformer::eSkin); ++s) {
      FbxSkin* poSkin = static_cast<FbxSkin*>(poGeometry->GetDeformer(s, FbxDeformer::eSkin));
      nClusters += poSkin->GetClusterCount();
      for (int c = 0; c < poSkin->GetClusterCount(); ++c) addNodeAndAncestors(vecNodes, poSkin->GetCluster(c)->GetLink());
    }
    if (nClusters > 0) vecNodes.push_back(poNode);
  }
  if (vecNodes.empty()) return false;
  FbxPose* poPose = FbxPose::Create(poScene, poNode->GetName());
  poPose->SetIsBindPose(true);
  for (FbxNode* n : vecNodes)
    poPose->Add(n, FbxMatrix(n->EvaluateGlobalTransform(FBXSDK_TIME_INFINITE, FbxNode::eSourcePivot)), false, true);
  return poScene->AddPose(poPose);
}

bool fbx_export_context::addAnimation(anim_file* poAnimation) {
  if (!m_poScene) return setLastError("fbx_export_context::addAnimation():: no scene");
  if (!poAnimation) return setLastError("fbx_export_context::addAnimation():: no animation");
  if (!checkAnimation(poAnimation, m_poScene)) return false;
  const u32 nFrames = poAnimation->m_nFrameCount;
  const f32 fps = poAnimation->m_oHeader.m_fFrameRate;

  FbxAnimStack* poStack = FbxAnimStack::Create(m_poScene, "Take 001 (Vandrake)");
  poStack->Description.Set("The first FbxAnimStack");
  FbxAnimLayer* poLayer = FbxAnimLayer::Create(m_poScene, "Anim Layer 01");
  poStack->AddMember(poLayer);

  // The take runs from the first key to the last: frame k at k / fps, the
  // last at (frame count - 1) / fps. A reader that samples at its own rate
  // then finds every key on a frame, and no reader sees a frame past the end.
  FbxTime oStart, oStop;
  oStart.SetSecondDouble(0.0);
  oStop.SetSecondDouble(nFrames > 1 ? static_cast<double>(nFrames - 1) / static_cast<double>(fps) : 0.0);
  poStack->SetLocalTimeSpan(FbxTimeSpan(oStart, oStop));

  std::vector<FbxTime> vecTimes(nFrames);
  {
    const double step = 1.0 / static_cast<double>(fps);
    double t = 0.0;
    for (u32 k = 0; k < nFrames; ++k, t += step) vecTimes[k].SetSecondDouble(t);
  }
  auto keyTrack = [&](FbxPropertyDouble3& prop, const char* curveNode, auto valueAt) -> bool {
    FbxAnimCurveNode* poNode = prop.GetCurveNode(poLayer, true);
    if (!poNode) return false;
    poLayer->AddMember(poNode);
    FbxAnimCurve* curves[3] = {poNode->CreateCurve(curveNode, "X"), poNode->CreateCurve(curveNode, "Y"),
                               poNode->CreateCurve(curveNode, "Z")};
    if (!curves[0] || !curves[1] || !curves[2]) return false;
    for (int axis = 0; axis < 3; ++axis) {
      FbxAnimCurve* c = curves[axis];
      c->KeyModifyBegin();
      for (u32 k = 0; k < nFrames; ++k) {
        const int i = c->KeyAdd(vecTimes[k]);
        c->KeySetValue(i, valueAt(k, axis));
        c->KeySetInterpolation(i, FbxAnimCurveDef::eInterpolationLinear);
      }
      c->KeyModifyEnd();
    }
    return true;
  };
  auto component = [](const DirectX::XMFLOAT3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; };

  for (u32 r = 0; r < poAnimation->m_nRotationTrackCount; ++r) {
    joint_node* j = sceneJoint(static_cast<i32>(poAnimation->m_nRotationList[r]), m_poScene);
    const auto& eulers = poAnimation->m_vecEulers[r];
    if (!keyTrack(j->m_poNode->LclRotation, "R", [&](u32 k, int axis) { return component(eulers[k], axis); }))
      return setLastError("fbx_export_context::addAnimation():: no rotation curves for " + j->m_strName);
    FbxAnimCurveFilterUnroll oUnroll;
    oUnroll.Apply(*j->m_poNode->LclRotation.GetCurveNode(poLayer));
  }
  for (u32 t = 0; t < poAnimation->m_nTranslationTrackCount; ++t) {
    joint_node* j = sceneJoint(static_cast<i32>(poAnimation->m_nTranslationList[t]), m_poScene);
    if (!keyTrack(j->m_poNode->LclTranslation, "T", [&](u32 k, int axis) {
          return component(poAnimation->m_vecTranslations[k][t], axis) * FBX_INCHES_PER_METRE;
        }))
      return setLastError("fbx_export_context::addAnimation():: no translation curves for " + j->m_strName);
  }

  // Bones that the animation places by its constant tables hold their table
  // value on every frame: left without keys they would stay at the
  // skeleton's pose, which is not where the animation puts them.
  for (const table_bone& tb : tableBones(poAnimation)) {
    joint_node* j = sceneJoint(static_cast<i32>(tb.bone), m_poScene);
    if (tb.bRotation) {
      const DirectX::XMFLOAT3 e = tb.value;
      if (!keyTrack(j->m_poNode->LclRotation, "R", [&](u32, int axis) { return component(e, axis); }))
        return setLastError("fbx_export_context::addAnimation():: no rotation curves for " + j->m_strName);
    } else {
      const DirectX::XMFLOAT3 v = tb.value;
      if (!keyTrack(j->m_poNode->LclTranslation, "T",
                    [&](u32, int axis) { return component(v, axis) * FBX_INCHES_PER_METRE; }))
        return setLastError("fbx_export_context::addAnimation():: no translation curves for " + j->m_strName);
    }
  }
  return true;
}

bool fbx_export_context::saveScene(cstr_ref path) {
  if (!m_poManager || !m_poScene) return setLastError("fbx_export_context::saveScene():: no scene to save");
  FbxExporter* poExporter = FbxExporter::Create(m_poManager, "");
  FbxIOPluginRegistry* poRegistry = m_poManager->GetIOPluginRegistry();
  int nFormat = poRegistry->GetNativeWriterFormat();
  for (int i = 0; i < poRegistry->GetWriterFormatCount(); ++i) {
    if (!poRegistry->WriterIsFBX(i)) continue;
    const char* desc = poRegistry->GetWriterFormatDescription(i);
    if (desc && std::strstr(desc, "binary")) {
      nFormat = poRegistry->FindWriterIDByDescription(desc);
      break;
    }
  }
  FbxIOSettings* ios = m_poManager->GetIOSettings();
  if (!ios) {
    ios = FbxIOSettings::Create(m_poManager, IOSROOT);
    m_poManager->SetIOSettings(ios);
  }
  for (const auto& s : kExportSettings) ios->SetBoolProp(s[0], s[1][0] == '1');
  // The scene goes to a temporary file beside the target, which replaces the
  // target only once the export is complete: a failed export never destroys
  // an FBX file already there.
  bool bInitialised = false, bExported = false;
  std::string strStatus;
  const bool bOk = writeFileReplacing(path, [&](cstr_ref temp) {
    if (!poExporter->Initialize(temp.c_str(), nFormat, ios)) return false;
    bInitialised = true;
    int major = 0, minor = 0, revision = 0;
    FbxManager::GetFileFormatVersion(major, minor, revision);
    std::printf("FBX file format version %d.%d.%d\n\n", major, minor, revision);
    poExporter->SetFileExportVersion("FBX201400");
    bExported = poExporter->Export(m_poScene);
    return bExported;
  });
  strStatus = poExporter->GetStatus().GetErrorString();
  poExporter->Destroy();
  // A failed save is the caller's to report: its reason stays in the
  // last-error text and goes to no log.
  if (!bInitialised) {
    std::printf("Call to FbxExporter::Initialize() failed.\n");
    std::printf("Error returned: %s\n\n", strStatus.c_str());
    return setLastError("fbx_export_context::saveScene():: cannot create: " + path, false);
  }
  if (!bExported) {
    // The manager stays: the caller frees it (and the scene objects) once.
    std::printf("\n\nAn error occurred while saving the scene...\n");
    return setLastError("fbx_export_context::saveScene():: " + strStatus, false);
  }
  if (!bOk) return setLastError("fbx_export_context::saveScene():: cannot replace: " + path, false);
  return true;
}

void fbx_export_context::release() {
  if (m_poManager) m_poManager->Destroy();
  m_poManager = nullptr;
  m_poScene = nullptr;
  m_vecMeshes.clear();
  m_poCurrentMesh = nullptr;
  m_poRootNode = nullptr;
  m_poLastMeshNode = nullptr;
  // The bind pose lived in the freed scene.
  g_poBindPose = nullptr;
  g_nJointSceneId = 0;
  for (auto& kv : g_oJointMap) kv.second->m_poNode = nullptr;
}
