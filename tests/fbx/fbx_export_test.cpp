// FBX export: the joint tree, meshes and skins of LOD 0, animation and
// saving. The scenes are inspected in memory and read back from the files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <set>

#include "fbx/fbx_export_context.h"
#include "foundation/log_file.h"
#include "tests/fbx/fbx_builders.h"
#include "tests/support/test_util.h"

using namespace fbxtest;

namespace {

struct export_fixture : ::testing::Test {
  fbx_export_context ctx;
  void SetUp() override { ASSERT_TRUE(ctx.createScene()); }
  void TearDown() override {
    ctx.release();
    clearJointMap();
  }
  FbxNode* node(const char* name) { return ctx.m_poScene->GetRootNode()->FindChild(name); }
  static FbxDouble3 v3(const FbxDouble3& d) { return d; }
};

FbxSkin* skinOf(FbxNode* n) {
  FbxMesh* m = n ? n->GetMesh() : nullptr;
  return m ? static_cast<FbxSkin*>(m->GetDeformer(0, FbxDeformer::eSkin)) : nullptr;
}

FbxCluster* clusterOf(FbxSkin* skin, const std::string& joint) {
  for (int i = 0; skin && i < skin->GetClusterCount(); ++i)
    if (skin->GetCluster(i)->GetName() == joint + "__CLUSTER") return skin->GetCluster(i);
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Joint tree

TEST_F(export_fixture, JointTreeBecomesSkeletonNodes) {
  auto skel = makeSkeleton({{"root", -1, {0, 0, 0}, {0, 0, 0, 1}},
                            {"leg_left", 0, {1.0f, 0, 0}, axisAngle(0, 0, 1, 30)},
                            {"leg_right", 0, {-1.0f, 0.5f, 0}, axisAngle(1, 0, 0, -20)},
                            {"Leftie", 1, {0, 0.25f, 0}, {0, 0, 0, 1}},
                            {"rightmost_left", 3, {0, 0.1f, 0}, {0, 0, 0, 1}}});
  ASSERT_TRUE(ctx.addModel(nullptr, skel.get(), nullptr));
  FbxNode* root = node("root");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->GetParent(), ctx.m_poScene->GetRootNode());
  EXPECT_EQ(root->GetTransformationInheritType(), FbxTransform::eInheritRrSs);
  ASSERT_NE(root->GetSkeleton(), nullptr);
  EXPECT_EQ(root->GetSkeleton()->GetSkeletonType(), FbxSkeleton::eRoot);
  EXPECT_EQ(root->GetSkeleton()->Size.Get(), 20.0);
  EXPECT_EQ(root->GetSkeleton()->GetLimbNodeColor()[0], 0.0);
  EXPECT_EQ(root->GetSkeleton()->GetLimbNodeColor()[1], 1.0);

  // Colours by name, case-sensitive: "left" blue, else "right" red, else yellow.
  struct {
    const char* name;
    double r, g, b;
  } colours[] = {{"leg_left", 0, 0, 1}, {"leg_right", 1, 0, 0}, {"Leftie", 1, 1, 0}, {"rightmost_left", 0, 0, 1}};
  for (const auto& c : colours) {
    FbxNode* n = node(c.name);
    ASSERT_NE(n, nullptr) << c.name;
    const FbxColor col = n->GetSkeleton()->GetLimbNodeColor();
    EXPECT_EQ(col[0], c.r) << c.name;
    EXPECT_EQ(col[1], c.g) << c.name;
    EXPECT_EQ(col[2], c.b) << c.name;
    EXPECT_EQ(n->GetSkeleton()->GetSkeletonType(), FbxSkeleton::eLimbNode);
  }
  EXPECT_EQ(node("rightmost_left")->GetParent(), node("Leftie"));
  EXPECT_EQ(node("Leftie")->GetParent(), node("leg_left"));

  // Metres become inches in single precision; angles stay degrees; the
  // rotation order is the one the angles were taken apart in.
  const FbxDouble3 t = node("leg_left")->LclTranslation.Get();
  EXPECT_EQ(t[0], static_cast<double>(1.0f * 39.37008f));
  const FbxDouble3 r = node("leg_left")->LclRotation.Get();
  EXPECT_NEAR(r[2], 30.0, 1e-4);
  EFbxRotationOrder order = eEulerZYX;
  node("leg_left")->GetRotationOrder(FbxNode::eSourcePivot, order);
  EXPECT_EQ(order, eEulerXYZ);

  // Global positions follow the quaternions of the skeleton.
  const auto expected = globalBindPositions(*skel);
  const char* names[] = {"root", "leg_left", "leg_right", "Leftie", "rightmost_left"};
  for (int i = 0; i < 5; ++i) {
    const FbxVector4 p = node(names[i])->EvaluateGlobalTransform().GetT();
    EXPECT_NEAR(p[0], expected[i].x, 1e-3) << names[i];
    EXPECT_NEAR(p[1], expected[i].y, 1e-3) << names[i];
    EXPECT_NEAR(p[2], expected[i].z, 1e-3) << names[i];
  }
  // The pose lists the root, then depth first.
  ASSERT_NE(g_poBindPose, nullptr);
  ASSERT_EQ(g_poBindPose->GetCount(), 5);
  EXPECT_EQ(g_poBindPose->GetNode(0), root);
  EXPECT_EQ(g_poBindPose->GetNode(2), node("Leftie"));
  EXPECT_FALSE(g_poBindPose->IsBindPose());
}

TEST_F(export_fixture, SecondParentlessBoneKeepsItsChildren) {
  auto skel = makeSkeleton({{"root", -1, {0, 0, 0}, {0, 0, 0, 1}},
                            {"a", 0, {0, 1, 0}, {0, 0, 0, 1}},
                            {"prop", -1, {2, 0, 0}, {0, 0, 0, 1}},
                            {"prop_child", 2, {0, 0, 1}, {0, 0, 0, 1}},
                            {"prop_grandchild", 3, {0, 0, 1}, {0, 0, 0, 1}}});
  ASSERT_TRUE(ctx.addModel(nullptr, skel.get(), nullptr));
  FbxNode* prop = node("prop");
  ASSERT_NE(prop, nullptr);
  EXPECT_EQ(prop->GetParent(), ctx.m_poScene->GetRootNode());
  EXPECT_EQ(prop->GetTransformationInheritType(), FbxTransform::eInheritRrs);
  EXPECT_EQ(prop->GetSkeleton()->GetSkeletonType(), FbxSkeleton::eLimbNode);
  EXPECT_EQ(prop->GetSkeleton()->Size.Get(), 100.0);  // left at its default
  ASSERT_NE(node("prop_child"), nullptr);
  EXPECT_EQ(node("prop_child")->GetSkeleton()->Size.Get(), 20.0);
  EXPECT_EQ(node("prop_child")->GetParent(), prop);
  ASSERT_NE(node("prop_grandchild"), nullptr);
  EXPECT_NEAR(node("prop_grandchild")->EvaluateGlobalTransform().GetT()[2], 2 * 39.37008, 1e-4);
  for (auto& kv : g_oJointMap) EXPECT_NE(kv.second->m_poNode, nullptr) << kv.second->m_strName;
  EXPECT_EQ(g_poBindPose->GetCount(), 5);
}

TEST_F(export_fixture, UnusableSkeletonsFailWithATextAndAddNothing) {
  struct {
    const char* what;
    std::vector<bone_spec> bones;
    const char* phrase;
  } cases[] = {
      {"no root", {{"a", 1, {}, {0, 0, 0, 1}}, {"b", 0, {}, {0, 0, 0, 1}}}, "no root bone"},
      {"root with a parent", {{"a", 1, {}, {0, 0, 0, 1}}, {"b", -1, {}, {0, 0, 0, 1}}}, "no root bone"},
      {"parent past the table", {{"a", -1, {}, {0, 0, 0, 1}}, {"b", 7, {}, {0, 0, 0, 1}}}, "which is no other bone"},
      {"own parent", {{"a", -1, {}, {0, 0, 0, 1}}, {"b", 1, {}, {0, 0, 0, 1}}}, "which is no other bone"},
      {"loop",
       {{"a", -1, {}, {0, 0, 0, 1}}, {"b", 2, {}, {0, 0, 0, 1}}, {"c", 1, {}, {0, 0, 0, 1}}},
       "form a loop"},
      {"no bones", {}, "has no bones"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto skel = makeSkeleton(c.bones);
    clearLastError();
    EXPECT_FALSE(ctx.addModel(nullptr, skel.get(), nullptr));
    EXPECT_NE(getLastError().find(c.phrase), std::string::npos) << getLastError();
    EXPECT_EQ(ctx.m_poScene->GetRootNode()->GetChildCount(), 0);
  }
  // Ids that are not the bones' places, and two bones with one id.
  auto skel = makeSkeleton({{"a", -1, {}, {0, 0, 0, 1}}, {"b", 0, {}, {0, 0, 0, 1}}});
  skel->m_oBones[1].m_nIndex = 5;
  EXPECT_FALSE(buildJointMap(skel->m_oBones, skel->m_oHeader));
  EXPECT_NE(getLastError().find("has the id 5"), std::string::npos);
  skel->m_oBones[1].m_nIndex = 0;
  EXPECT_FALSE(buildJointMap(skel->m_oBones, skel->m_oHeader));
  EXPECT_NE(getLastError().find("two bones have the id 0"), std::string::npos);
  EXPECT_EQ(g_oJointMap.size(), 1u);
  skel->m_oHeader.m_nBoneCount = 300;
  EXPECT_FALSE(buildJointMap(skel->m_oBones, skel->m_oHeader));
}

// ---------------------------------------------------------------------------
// Meshes and skins

TEST_F(export_fixture, GroupsBecomeMeshNodesNamedAfterThem) {
  group_spec g1{"body", {vertex(0, 0, 0), vertex(1, 0, 0), vertex(0, 1, 0)}, {0, 1, 2}};
  group_spec g2{"head", {vertex(0, 0, 1), vertex(1, 0, 1), vertex(0, 1, 1), vertex(1, 1, 1)}, {0, 1, 2, 1, 3, 2, 0}};
  group_spec g3{"body", {vertex(0, 0, 2), vertex(1, 0, 2), vertex(0, 1, 2)}, {0, 2, 1}};
  auto model = makeModel({g1, g2, g3});
  ASSERT_TRUE(ctx.addModel(model.get(), nullptr, nullptr));
  const char* names[] = {"body_group_01_lod1", "head_group_02_lod1", "body_group_03_lod1"};
  FbxNode* root = ctx.m_poScene->GetRootNode();
  ASSERT_EQ(root->GetChildCount(), 3);
  for (int i = 0; i < 3; ++i) {
    FbxNode* n = root->GetChild(i);
    EXPECT_STREQ(n->GetName(), names[i]);
    ASSERT_NE(n->GetMesh(), nullptr);
    EXPECT_EQ(std::string(n->GetMesh()->GetName()), std::string(names[i]) + "_mesh");
    EXPECT_EQ(n->GetMesh()->GetDeformerCount(), 0);
  }
  EXPECT_EQ(ctx.m_poScene->GetPoseCount(), 0);
  EXPECT_EQ(ctx.m_vecMeshes.size(), 3u);
  EXPECT_EQ(ctx.m_poLastMeshNode, root->GetChild(2));
  // Seven indices make two triangles; positions are in inches.
  FbxMesh* head = root->GetChild(1)->GetMesh();
  EXPECT_EQ(head->GetPolygonCount(), 2);
  EXPECT_EQ(head->GetPolygonVertex(1, 1), 3);
  EXPECT_EQ(head->GetControlPoints()[3][0], static_cast<double>(39.37008f));
  EXPECT_EQ(head->GetElementNormal(0)->GetDirectArray().GetCount(), 4);
  EXPECT_EQ(head->GetElementUV(0)->GetDirectArray().GetCount(), 4);
  EXPECT_STREQ(head->GetElementUV(0)->GetName(), "DiffuseUV");
  // The group name ends at its first zero byte.
  EXPECT_EQ(std::string(names[0]).find('\0'), std::string::npos);
}

// A group whose vertex format has no decoder has no vertices to export: it
// is left out and named for the caller's status; the groups around it keep
// their names.
TEST_F(export_fixture, AGroupWithoutDecodedVerticesIsLeftOutAndNamed) {
  const group_spec body{"body", {vertex(0, 0, 0), vertex(1, 0, 0), vertex(0, 1, 0)}, {0, 1, 2}};
  const group_spec collision{"collision", {vertex(0, 0, 0), vertex(1, 0, 0), vertex(0, 1, 0)}, {0, 1, 2}};
  auto model = makeModel({body, collision, body});
  model->m_oData.m_oGroupData[0][1].releaseVertices();
  ASSERT_EQ(model->getVertices(0, 1), nullptr);
  ASSERT_EQ(model->getVertexCount(0, 1), 3u);
  ASSERT_TRUE(ctx.addModel(model.get(), nullptr, nullptr));
  FbxNode* root = ctx.m_poScene->GetRootNode();
  ASSERT_EQ(root->GetChildCount(), 2);
  EXPECT_STREQ(root->GetChild(0)->GetName(), "body_group_01_lod1");
  EXPECT_STREQ(root->GetChild(1)->GetName(), "body_group_03_lod1");
  EXPECT_EQ(ctx.m_vecGroupsLeftOut, std::vector<std::string>{"collision_group_02_lod1"});
}

// Each vertex goes to its first bone's cluster with its first weight, then
// to the cluster of each later bone that differs from the first, zeros and
// repeats included; a later bone equal to the first adds nothing.
TEST_F(export_fixture, ClustersTakeEveryInfluenceNotOnTheFirstBone) {
  auto skel = makeSkeleton({{"root", -1, {}, {0, 0, 0, 1}},
                            {"b1", 0, {0, 1, 0}, {0, 0, 0, 1}},
                            {"b2", 1, {0, 1, 0}, {0, 0, 0, 1}},
                            {"b3", 2, {0, 1, 0}, {0, 0, 0, 1}}});
  group_spec g{"body",
               {vertex(0, 0, 0, {{3, 1.0f}, {0, 0}, {0, 0}, {0, 0}}),
                vertex(1, 0, 0, {{2, 0.25f}, {2, 0.25f}, {2, 0.25f}, {2, 0.25f}}),
                vertex(0, 1, 0, {{1, 0.5f}, {0, 0.3f}, {1, 0.2f}, {3, 0}}),
                vertex(1, 1, 0, {{2, 0.5f}, {3, 0.25f}, {3, 0.25f}, {0, 0}})},
               {0, 1, 2, 1, 3, 2}};
  auto model = makeModel({g});
  ASSERT_TRUE(ctx.addModel(model.get(), skel.get(), nullptr));
  FbxSkin* skin = skinOf(node("body_group_01_lod1"));
  ASSERT_NE(skin, nullptr);
  EXPECT_EQ(std::string(skin->GetName()), "body_group_01_lod1_skin  ");
  std::map<std::string, std::vector<std::pair<int, double>>> entries;
  for (int c = 0; c < skin->GetClusterCount(); ++c) {
    FbxCluster* cl = skin->GetCluster(c);
    EXPECT_EQ(cl->GetLinkMode(), FbxCluster::eTotalOne);
    for (int i = 0; i < cl->GetControlPointIndicesCount(); ++i)
      entries[cl->GetName()].push_back({cl->GetControlPointIndices()[i], cl->GetControlPointWeights()[i]});
  }
  const std::map<std::string, std::vector<std::pair<int, double>>> expected = {
      {"root__CLUSTER", {{0, 0.0}, {0, 0.0}, {0, 0.0}, {2, static_cast<double>(0.3f)}, {3, 0.0}}},
      {"b1__CLUSTER", {{2, 0.5}}},
      {"b2__CLUSTER", {{1, 0.25}, {3, 0.5}}},
      {"b3__CLUSTER", {{0, 1.0}, {2, 0.0}, {3, 0.25}, {3, 0.25}}}};
  EXPECT_EQ(entries, expected);
  EXPECT_EQ(skin->GetClusterCount(), 4);
  // Link matrices are the joints' globals.
  FbxAMatrix link;
  clusterOf(skin, "b3")->GetTransformLinkMatrix(link);
  EXPECT_NEAR(link.GetT()[1], 3 * 39.37008, 1e-4);

  // The file lists a vertex once per cluster, with the sum of its weights
  // there: readers that keep one weight per vertex read the same skin.
  fbx_record root;
  FbxExporter::buildRecords(ctx.m_poScene, root, 7400);
  std::map<std::string, std::vector<std::pair<int, double>>> written;
  for (const auto& o : root.find("Objects")->m_vecChildren) {
    if (o->m_strName != "Deformer" || o->m_vecValues.size() < 3 || o->m_vecValues[2].m_strBytes != "Cluster") continue;
    const std::string full = o->m_vecValues[1].m_strBytes;
    const fbx_value& indexes = o->find("Indexes")->m_vecValues[0];
    const fbx_value& weights = o->find("Weights")->m_vecValues[0];
    ASSERT_EQ(indexes.arraySize(), weights.arraySize());
    for (size_t i = 0; i < indexes.arraySize(); ++i)
      written[full.substr(0, full.find('\0'))].push_back({static_cast<int>(indexes.intAt(i)), weights.realAt(i)});
  }
  const std::map<std::string, std::vector<std::pair<int, double>>> summed = {
      {"root__CLUSTER", {{0, 0.0}, {2, static_cast<double>(0.3f)}, {3, 0.0}}},
      {"b1__CLUSTER", {{2, 0.5}}},
      {"b2__CLUSTER", {{1, 0.25}, {3, 0.5}}},
      {"b3__CLUSTER", {{0, 1.0}, {2, 0.0}, {3, 0.5}}}};
  EXPECT_EQ(written, summed);
}

TEST_F(export_fixture, WeightsAreTheModelsOwn) {
  // Byte weights that add up to 254 / 255 stay as they are (no scaling to
  // one); a vertex without weight goes to bone 0's cluster with weight 0.
  auto skel = makeChain(3);
  group_spec g{"body",
               {vertex(0, 0, 0, {{1, 100 / 255.0f}, {2, 154 / 255.0f}}),
                vertex(1, 0, 0, {{0, 128 / 255.0f}, {1, 64 / 255.0f}, {2, 62 / 255.0f}}), vertex(0, 1, 0)},
               {0, 1, 2}};
  auto model = makeModel({g});
  ASSERT_TRUE(ctx.addModel(model.get(), skel.get(), nullptr));
  FbxSkin* skin = skinOf(node("body_group_01_lod1"));
  ASSERT_NE(skin, nullptr);
  std::map<std::pair<std::string, int>, double> weights;
  for (int c = 0; c < skin->GetClusterCount(); ++c) {
    FbxCluster* cl = skin->GetCluster(c);
    for (int i = 0; i < cl->GetControlPointIndicesCount(); ++i)
      weights[{cl->GetName(), cl->GetControlPointIndices()[i]}] += cl->GetControlPointWeights()[i];
  }
  const std::map<std::pair<std::string, int>, double> expected = {
      {{"bone_1__CLUSTER", 0}, static_cast<double>(100 / 255.0f)},
      {{"bone_2__CLUSTER", 0}, static_cast<double>(154 / 255.0f)},
      {{"bone_0__CLUSTER", 0}, 0.0},
      {{"bone_0__CLUSTER", 1}, static_cast<double>(128 / 255.0f)},
      {{"bone_1__CLUSTER", 1}, static_cast<double>(64 / 255.0f)},
      {{"bone_2__CLUSTER", 1}, static_cast<double>(62 / 255.0f)},
      {{"bone_0__CLUSTER", 2}, 0.0}};
  EXPECT_EQ(weights, expected);
}

TEST_F(export_fixture, OnlyClustersWithWeightsStayAndTheBindPoseHoldsTheirAncestors) {
  auto skel = makeChain(40);
  // Vertices bound to 11 joints, 5 to 15, their unused influences on bone 0
  // with weight 0: 12 joints receive an influence.
  group_spec g;
  g.name = "body";
  for (int i = 0; i < 11; ++i) g.vertices.push_back(vertex(0, 0.1f * i, 0, {{5 + i, 1.0f}}));
  for (int i = 0; i + 2 < 11; ++i) g.indices.insert(g.indices.end(), {u16(i), u16(i + 1), u16(i + 2)});
  auto model = makeModel({g});
  ASSERT_TRUE(ctx.addModel(model.get(), skel.get(), nullptr));
  FbxNode* meshNode = node("body_group_01_lod1");
  FbxSkin* skin = skinOf(meshNode);
  ASSERT_NE(skin, nullptr);
  EXPECT_EQ(skin->GetClusterCount(), 12);
  ASSERT_EQ(ctx.m_poScene->GetPoseCount(), 1);
  FbxPose* pose = ctx.m_poScene->GetPose(0);
  EXPECT_TRUE(pose->IsBindPose());
  EXPECT_STREQ(pose->GetName(), "body_group_01_lod1");
  // Scene root, joints 0..15 (the linked ones and their ancestors), the mesh.
  ASSERT_EQ(pose->GetCount(), 1 + 16 + 1);
  EXPECT_EQ(pose->GetNode(0), ctx.m_poScene->GetRootNode());
  EXPECT_EQ(pose->GetNode(1), node("bone_0"));
  EXPECT_EQ(pose->GetNode(16), node("bone_15"));
  EXPECT_EQ(pose->GetNode(17), meshNode);
  std::set<FbxNode*> unique;
  for (int i = 0; i < pose->GetCount(); ++i) unique.insert(pose->GetNode(i));
  EXPECT_EQ(unique.size(), 18u);
}

TEST_F(export_fixture, BadIndicesFailWithATextAndAddNothing) {
  auto skel = makeChain(3);
  struct {
    const char* what;
    group_spec group;
    bool skinned;
    const char* phrase;
  } cases[] = {
      {"bone past the joints", {"g", {vertex(0, 0, 0, {{3, 1.0f}}), vertex(1, 0, 0), vertex(0, 1, 0)}, {0, 1, 2}}, true,
       "is bound to bone 3"},
      {"negative bone", {"g", {vertex(0, 0, 0, {{-2, 1.0f}}), vertex(1, 0, 0), vertex(0, 1, 0)}, {0, 1, 2}}, true,
       "is bound to bone -2"},
      {"triangle past the vertices", {"g", {vertex(0, 0, 0), vertex(1, 0, 0), vertex(0, 1, 0)}, {0, 1, 3}}, false,
       "triangle index 3 is past its 3 vertices"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto model = makeModel({c.group});
    clearLastError();
    EXPECT_FALSE(ctx.addModel(model.get(), c.skinned ? skel.get() : nullptr, nullptr));
    EXPECT_NE(getLastError().find(c.phrase), std::string::npos) << getLastError();
    EXPECT_EQ(ctx.m_poScene->GetRootNode()->GetChildCount(), 0);
  }
  // A zero weight on a bone without joint binds nothing: it is left out.
  auto model = makeModel({{"g", {vertex(0, 0, 0, {{1, 1.0f}, {99, 0.0f}}), vertex(1, 0, 0), vertex(0, 1, 0)}, {0, 1, 2}}});
  EXPECT_TRUE(ctx.addModel(model.get(), skel.get(), nullptr));
  // Direct calls check as well.
  std::vector<fbx_vertex> verts(2);
  EXPECT_FALSE(ctx.addMeshNode(verts, {0, 1, 2}, "direct", false));
}

// A cap of many segments is a fan: every triangle shares its first vertex,
// so that vertex has an edge to every other. Its edges (and both smoothing
// passes, which look each one up again) cost a few probes per corner
// whatever the fan's size: the count grows with the corners, not with their
// square.
TEST_F(export_fixture, EdgesOfAFanCostAFewProbesPerCorner) {
  for (const size_t triangles : {16000u, 32000u, 65000u}) {
    SCOPED_TRACE(triangles);
    std::vector<fbx_vertex> vertices(triangles + 2);
    for (size_t i = 1; i < vertices.size(); ++i) {
      const f32 a = 6.2831853f * static_cast<f32>(i) / static_cast<f32>(triangles + 1);
      vertices[i].position[0] = std::cos(a);
      vertices[i].position[1] = std::sin(a);
      vertices[i].normal[2] = 1.0f;
    }
    std::vector<u16> indices;
    for (size_t t = 0; t < triangles; ++t)
      indices.insert(indices.end(), {u16(0), static_cast<u16>(t + 1), static_cast<u16>(t + 2)});
    const std::string name = "fan" + std::to_string(triangles);
    ASSERT_TRUE(ctx.addMeshNode(vertices, indices, name, false));
    FbxMesh* mesh = node(name.c_str())->GetMesh();
    // Spokes, the rim and the closing edge; one smooth patch.
    EXPECT_EQ(mesh->GetMeshEdgeCount(), static_cast<int>(2 * triangles + 1));
    EXPECT_EQ(mesh->findEdge(static_cast<int>(triangles + 1), 0), static_cast<int>(2 * triangles));
    FbxLayerElementSmoothing* smoothing = mesh->GetElementSmoothing(0);
    ASSERT_NE(smoothing, nullptr);
    EXPECT_EQ(smoothing->GetMappingMode(), FbxLayerElement::eByPolygon);
    EXPECT_EQ(smoothing->GetDirectArray().GetAt(static_cast<int>(triangles) - 1), 1);
    EXPECT_LE(mesh->m_nEdgeProbes, 8 * indices.size()) << mesh->m_nEdgeProbes / indices.size() << " per corner";
  }
}

// ---------------------------------------------------------------------------
// Animation and saving

TEST_F(export_fixture, AnimationKeysEveryFrameAndTheTakeSpansThemAll) {
  auto skel = makeChain(3);
  auto anim = makeAnimation(
      20.0f, 40, {1, 2}, {0},
      [](u32 f, u32 r) {
        // Angles as the reader gives them: wrapped into [-180, 180).
        f32 x = 170.0f + 10.0f * f;
        while (x >= 180.0f) x -= 360.0f;
        return DirectX::XMFLOAT3(r == 0 ? x : 0.0f, 1.0f * f, -2.0f);
      },
      [](u32 f, u32) { return DirectX::XMFLOAT3(0.5f, 0.01f * f, 0); });
  ASSERT_TRUE(ctx.addModel(nullptr, skel.get(), anim.get()));
  ASSERT_EQ(ctx.m_poScene->GetSrcObjectCount<FbxAnimStack>(), 1);
  FbxAnimStack* stack = ctx.m_poScene->GetSrcObject<FbxAnimStack>(0);
  EXPECT_STREQ(stack->GetName(), "Take 001 (Vandrake)");
  EXPECT_EQ(stack->Description.Get(), "The first FbxAnimStack");
  EXPECT_NEAR(stack->GetLocalTimeSpan().GetStart().GetSecondDouble(), 0.0, 1e-9);
  // The take ends on the last key (39 / 20 s), not a frame later.
  EXPECT_NEAR(stack->GetLocalTimeSpan().GetStop().GetSecondDouble(), 1.95, 1e-9);
  FbxAnimLayer* layer = stack->GetSrcObject<FbxAnimLayer>(0);
  ASSERT_NE(layer, nullptr);
  EXPECT_STREQ(layer->GetName(), "Anim Layer 01");
  EXPECT_EQ(layer->GetMemberCount(), 3);
  for (const char* c : {"X", "Y", "Z"}) {
    FbxAnimCurve* curve = node("bone_1")->LclRotation.GetCurve(layer, c);
    ASSERT_NE(curve, nullptr);
    ASSERT_EQ(curve->KeyGetCount(), 40);
    for (int k = 0; k < 40; ++k) EXPECT_NEAR(curve->KeyGetTime(k).GetSecondDouble(), k * 0.05, 1e-9);
  }
  EXPECT_STREQ(node("bone_1")->LclRotation.GetCurveNode(layer)->GetName(), "R");
  EXPECT_STREQ(node("bone_0")->LclTranslation.GetCurveNode(layer)->GetName(), "T");
  EXPECT_EQ(node("bone_0")->LclRotation.GetCurveNode(layer), nullptr);
  // Translations in inches; rotations in degrees, unrolled (170 + 10 k runs
  // on past 180 instead of jumping back).
  EXPECT_EQ(node("bone_0")->LclTranslation.GetCurve(layer, "X")->KeyGetValue(7), 0.5f * 39.37008f);
  EXPECT_FLOAT_EQ(node("bone_1")->LclRotation.GetCurve(layer, "X")->KeyGetValue(3), 200.0f);
  EXPECT_FLOAT_EQ(node("bone_1")->LclRotation.GetCurve(layer, "X")->KeyGetValue(39), 560.0f);
  EXPECT_FLOAT_EQ(node("bone_2")->LclRotation.GetCurve(layer, "Z")->KeyGetValue(3), -2.0f);
  // The keys carry their times: the scene keeps its default time mode.
  EXPECT_EQ(ctx.m_poScene->GetGlobalSettings().GetCustomFrameRate(), 0.0);
}

TEST_F(export_fixture, TableBonesAreKeyedAtTheirTableValues) {
  // Bone 2 takes its translation from table entry 1, bone 1 its rotation
  // from rotation entry 0; entry values as stored (x, and quaternion y and
  // z, mirrored by the export as for tracks).
  auto skel = makeChain(4);
  auto zero = [](u32, u32) { return DirectX::XMFLOAT3(0, 0, 0); };
  auto anim = makeAnimation(20.0f, 5, {0}, {0}, zero, zero);
  anim->m_oHeader.m_nBoneCount = 4;
  std::fill(std::begin(anim->m_nTranslationMap), std::end(anim->m_nTranslationMap), 0xFFFFFFFFu);
  std::fill(std::begin(anim->m_nRotationMap), std::end(anim->m_nRotationMap), 0xFFFFFFFFu);
  anim->m_nTranslationMap[0] = 0;
  anim->m_nRotationMap[0] = 0;
  anim->m_nTranslationMap[2] = ANIM_TABLE_REF + 1;
  anim->m_nRotationMap[1] = ANIM_TABLE_REF;
  // A map value past the table names nothing: bone 3 stays unkeyed.
  anim->m_nTranslationMap[3] = ANIM_TABLE_REF + 7;
  anim->m_vecTableTranslations = {{9, 9, 9}, {0.25f, -0.5f, 1.0f}};
  const f32 h = std::sqrt(0.5f);  // 90 degrees about z, stored mirrored
  anim->m_vecTableRotations = {{0, 0, -h, h}};
  ASSERT_TRUE(ctx.addModel(nullptr, skel.get(), anim.get())) << getLastError();
  FbxAnimLayer* layer = ctx.m_poScene->GetSrcObject<FbxAnimStack>(0)->GetSrcObject<FbxAnimLayer>(0);
  const f32 expected[3] = {-0.25f * 39.37008f, -0.5f * 39.37008f, 1.0f * 39.37008f};
  for (int axis = 0; axis < 3; ++axis) {
    const char* channels[3] = {"X", "Y", "Z"};
    FbxAnimCurve* c = node("bone_2")->LclTranslation.GetCurve(layer, channels[axis]);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->KeyGetCount(), 5);
    for (int k = 0; k < 5; ++k) EXPECT_NEAR(c->KeyGetValue(k), expected[axis], 1e-4);
  }
  FbxAnimCurve* rz = node("bone_1")->LclRotation.GetCurve(layer, "Z");
  ASSERT_NE(rz, nullptr);
  EXPECT_NEAR(rz->KeyGetValue(4), 90.0f, 1e-3);
  EXPECT_EQ(node("bone_3")->LclTranslation.GetCurveNode(layer), nullptr);
  EXPECT_EQ(node("bone_2")->LclRotation.GetCurveNode(layer), nullptr);

  // A table bone without a joint stops the export like a track would.
  auto lost = makeAnimation(20.0f, 5, {0}, {0}, zero, zero);
  lost->m_oHeader.m_nBoneCount = 6;
  std::fill(std::begin(lost->m_nTranslationMap), std::end(lost->m_nTranslationMap), 0xFFFFFFFFu);
  lost->m_nTranslationMap[5] = ANIM_TABLE_REF;
  lost->m_vecTableTranslations = {{1, 1, 1}};
  EXPECT_FALSE(ctx.addModel(nullptr, skel.get(), lost.get()));
  EXPECT_NE(getLastError().find("bone 5 takes a table value"), std::string::npos) << getLastError();
}

TEST_F(export_fixture, UnusableAnimationsFailWithATextAndAddNothing) {
  auto skel = makeChain(3);
  auto zero = [](u32, u32) { return DirectX::XMFLOAT3(0, 0, 0); };
  struct {
    const char* what;
    std::unique_ptr<anim_file> anim;
    const char* phrase;
  } cases[3];
  cases[0] = {"track of a missing bone", makeAnimation(20.0f, 4, {5}, {}, zero, zero), "names bone 5"};
  cases[1] = {"no frame rate", makeAnimation(0.0f, 4, {1}, {}, zero, zero), "frame rate"};
  cases[2] = {"fewer frames than counted", makeAnimation(20.0f, 4, {1}, {0}, zero, zero), "fewer frames"};
  cases[2].anim->m_nFrameCount = 9;
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    clearLastError();
    EXPECT_FALSE(ctx.addModel(nullptr, skel.get(), c.anim.get()));
    EXPECT_NE(getLastError().find(c.phrase), std::string::npos) << getLastError();
    EXPECT_EQ(ctx.m_poScene->GetRootNode()->GetChildCount(), 0);
    EXPECT_EQ(ctx.m_poScene->GetSrcObjectCount<FbxAnimStack>(), 0);
  }
  auto anim = makeAnimation(20.0f, 4, {1}, {}, zero, zero);
  EXPECT_FALSE(ctx.addModel(nullptr, nullptr, anim.get()));
  EXPECT_NE(getLastError().find("needs its skeleton"), std::string::npos);
}

TEST_F(export_fixture, SavedFileReadsBackAndAFailedSaveLeavesOneRelease) {
  vtest::temp_dir dir("fbxsave");
  auto skel = makeChain(4);
  auto anim = makeAnimation(
      30.0f, 10, {1}, {0}, [](u32 f, u32) { return DirectX::XMFLOAT3(0, 0, 3.0f * f); },
      [](u32 f, u32) { return DirectX::XMFLOAT3(0.1f * f, 0, 0); });
  auto model = makeModel({grid("body", 2, 0.3f, 0, [](f32, f32 y) {
    return std::vector<std::pair<i32, f32>>{{y > 0.1f ? 2 : 1, 1.0f}};
  })});
  ASSERT_TRUE(ctx.addModel(model.get(), skel.get(), anim.get()));
  ASSERT_TRUE(ctx.saveScene(dir / "out.fbx"));
  const std::string bytes = vtest::readFile(dir / "out.fbx");
  ASSERT_GT(bytes.size(), 100u);
  EXPECT_EQ(bytes.compare(0, 20, "Kaydara FBX Binary  "), 0);
  u32 version = 0;
  std::memcpy(&version, bytes.data() + 23, 4);
  EXPECT_EQ(version, 7400u);

  FbxManager* m = FbxManager::Create();
  FbxScene* s = FbxScene::Create(m, "");
  FbxImporter* im = FbxImporter::Create(m, "");
  ASSERT_TRUE(im->Initialize((dir / "out.fbx").c_str()));
  ASSERT_TRUE(im->Import(s)) << im->GetStatus().GetErrorString();
  FbxNode* b3 = s->GetRootNode()->FindChild("bone_3");
  ASSERT_NE(b3, nullptr);
  EXPECT_STREQ(b3->GetParent()->GetName(), "bone_2");
  EXPECT_DOUBLE_EQ(s->GetGlobalSettings().GetSystemUnit().GetScaleFactor(), 2.54);
  FbxAnimLayer* layer = s->GetSrcObject<FbxAnimStack>(0)->GetSrcObject<FbxAnimLayer>(0);
  FbxAnimCurve* z = s->GetRootNode()->FindChild("bone_1")->LclRotation.GetCurve(layer, "Z");
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(z->KeyGetCount(), 10);
  EXPECT_FLOAT_EQ(z->KeyGetValue(9), 27.0f);
  FbxMesh* mesh = s->GetRootNode()->FindChild("body_group_01_lod1")->GetMesh();
  EXPECT_EQ(mesh->GetControlPointsCount(), 9);
  EXPECT_EQ(mesh->GetPolygonCount(), 8);
  m->Destroy();

  // A save that cannot create its file answers false and keeps the manager
  // for the caller, who frees it once.
  clearLastError();
  EXPECT_FALSE(ctx.saveScene(dir / "no_such_folder\\out.fbx"));
  EXPECT_FALSE(getLastError().empty());
  EXPECT_NE(ctx.m_poManager, nullptr);
  EXPECT_NE(ctx.m_poScene, nullptr);
  ctx.m_poLastMeshNode->Destroy();
  ctx.m_poScene->Destroy();
  ctx.release();
  EXPECT_EQ(ctx.m_poManager, nullptr);
  ctx.release();
}

TEST_F(export_fixture, JointsOfTheRealAnimationTurnAsTheFileRotations) {
  // The real animation exported with itself as skeleton and read back: at
  // every key each joint turns as the file's rotation for that bone and
  // frame (its track, or the skeleton's rotation for a bone without one),
  // within a hundredth of a degree. Angles taken from the stored rotations
  // as read (not of length 1) turn them up to 0.05 degrees off.
  vtest::temp_dir dir("fbxrealrot");
  const std::string real = std::string(VANDRAKE_REAL_FIXTURES) + "\\test_decode_anim_v7.anim";
  auto skel = std::make_unique<anim_file>();
  ASSERT_TRUE(skel->loadSkeleton(real)) << getLastError();
  auto anim = std::make_unique<anim_file>();
  ASSERT_TRUE(anim->loadAnimation(real)) << getLastError();
  anim->close();
  ASSERT_TRUE(ctx.addModel(nullptr, skel.get(), anim.get())) << getLastError();
  ASSERT_TRUE(ctx.saveScene(dir / "real.fbx"));

  FbxManager* m = FbxManager::Create();
  FbxScene* s = FbxScene::Create(m, "");
  FbxImporter* im = FbxImporter::Create(m, "");
  ASSERT_TRUE(im->Initialize((dir / "real.fbx").c_str()));
  ASSERT_TRUE(im->Import(s)) << im->GetStatus().GetErrorString();
  double worst = 0;
  std::string where;
  const u32 nBones = skel->m_oHeader.m_nBoneCount;
  for (u32 b = 0; b < nBones; ++b) {
    FbxNode* n = s->GetRootNode()->FindChild(skel->m_oBones[b].m_szName);
    ASSERT_NE(n, nullptr) << skel->m_oBones[b].m_szName;
    const u32 track = anim->m_nRotationMap[b];
    for (u32 f = 0; f < anim->m_nFrameCount; ++f) {
      const DirectX::XMFLOAT4& q =
          track < ANIM_TRACK_LIMIT ? anim->m_vecRotations[track][f] : skel->m_oBones[b].m_xmRotation;
      FbxTime t;
      t.SetSecondDouble(f / static_cast<double>(anim->m_oHeader.m_fFrameRate));
      const FbxQuaternion e = n->EvaluateLocalTransform(t).GetQ();
      const double nq = std::sqrt(double(q.x) * q.x + double(q.y) * q.y + double(q.z) * q.z + double(q.w) * q.w);
      const double ne = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2] + e[3] * e[3]);
      const double dot = std::fabs(e[0] * q.x + e[1] * q.y + e[2] * q.z + e[3] * q.w) / (nq * ne);
      const double deg = 2.0 * std::acos(std::min(1.0, dot)) * 180.0 / 3.14159265358979;
      if (deg > worst) {
        worst = deg;
        where = std::string(skel->m_oBones[b].m_szName) + " frame " + std::to_string(f);
      }
    }
  }
  m->Destroy();
  EXPECT_LT(worst, 0.01) << where;
  std::printf("real animation's joints: worst %.5f degrees off the file (%s)\n", worst, where.c_str());
}
