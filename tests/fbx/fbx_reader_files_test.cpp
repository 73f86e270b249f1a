// Files for the independent readers, and the armature Blender made.
//
// The exports below go to the work folder with an ".expect" text beside each:
// the native check (check_readers.sh) opens every file in Assimp and Blender
// and compares what they find with it:
//   meshes N / vertices N / triangles N   totals over the file's meshes
//   skinned 1                             every vertex's weights sum to 1
//   bone NAME PARENT x y z                global bind position, file units
//   anim FRAMES FPS                       keys per animated channel, rate
//   pose FRAME NAME x y z                 global position at key FRAME
//   rot FRAME NAME x y z w                global rotation at key FRAME
//   mesh NAME x0 y0 z0 x1 y1 z1           the mesh's box at rest, file units
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "fbx/fbx_anim_import.h"
#include "fbx/fbx_export_context.h"
#include "foundation/log_file.h"
#include "tests/fbx/fbx_builders.h"
#include "tests/support/test_util.h"

using namespace fbxtest;

namespace {

std::string workDir() {
  std::string d = VANDRAKE_FBX_WORK;
  for (char& c : d)
    if (c == '/') c = '\\';
  return d + "\\";
}

std::string exportsDir() {
  const std::string d = workDir() + "exports\\";
  CreateDirectoryA(d.c_str(), nullptr);
  return d;
}

struct expectation {
  std::ostringstream text;
  expectation() { text.precision(9); }
  void totals(int meshes, int vertices, int triangles) {
    text << "meshes " << meshes << "\nvertices " << vertices << "\ntriangles " << triangles << "\n";
  }
  void bones(const anim_file& skel) {
    const auto pos = globalBindPositions(skel);
    for (u32 i = 0; i < skel.m_oHeader.m_nBoneCount; ++i) {
      const ANIM_BONE& b = skel.m_oBones[i];
      const i32 p = b.m_nParentIndex;
      text << "bone " << b.m_szName << " " << (p < 0 ? std::string("-") : std::string(skel.m_oBones[p].m_szName)) << " "
           << pos[i].x << " " << pos[i].y << " " << pos[i].z << "\n";
    }
  }
  // Global joint positions and rotations at the first, a middle and the
  // last frame.
  void poses(const anim_file& skel, const anim_file& anim) {
    const u32 n = anim.m_nFrameCount;
    for (u32 f : {0u, n / 2, n - 1}) {
      const auto joints = globalJoints(skel, &anim, f);
      for (u32 i = 0; i < skel.m_oHeader.m_nBoneCount; ++i) {
        const global_joint& j = joints[i];
        text << "pose " << f << " " << skel.m_oBones[i].m_szName << " " << j.position.x << " " << j.position.y << " "
             << j.position.z << "\n";
        text << "rot " << f << " " << skel.m_oBones[i].m_szName << " " << j.rotation.x << " " << j.rotation.y << " "
             << j.rotation.z << " " << j.rotation.w << "\n";
      }
    }
  }
  // Where each group's vertices lie (inches): a skin must leave them there.
  void meshes(const rmv2_file& model) {
    for (u32 g = 0; g < model.getGroupCount(0); ++g) {
      const RMV2_GROUP_HEADER* h = model.getGroup(0, g);
      const RMV2_VERTEX* v = model.getVertices(0, g);
      if (!h || !v || h->m_nVertexCount == 0) continue;
      f32 lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
      for (u32 i = 0; i < h->m_nVertexCount; ++i) {
        const f32 p[3] = {v[i].position.x * FBX_INCHES_PER_METRE, v[i].position.y * FBX_INCHES_PER_METRE,
                          v[i].position.z * FBX_INCHES_PER_METRE};
        for (int k = 0; k < 3; ++k) {
          lo[k] = std::min(lo[k], p[k]);
          hi[k] = std::max(hi[k], p[k]);
        }
      }
      text << "mesh " << std::string(h->m_szGroupName, strnlen(h->m_szGroupName, sizeof(h->m_szGroupName)))
           << "_group_0" << g + 1 << "_lod1 " << lo[0] << " " << lo[1] << " " << lo[2] << " " << hi[0] << " " << hi[1]
           << " " << hi[2] << "\n";
    }
  }
  void save(const std::string& fbxPath) { vtest::writeFile(fbxPath + ".expect", text.str()); }
};

// A humanoid-like skeleton whose joints all carry rotations, with a second
// parentless bone (a prop) that has a child.
std::unique_ptr<anim_file> readerSkeleton() {
  return makeSkeleton({{"root", -1, {0, 0, 0}, axisAngle(0, 1, 0, 10)},
                       {"pelvis", 0, {0, 0.9f, 0.05f}, axisAngle(1, 0.2, 0, 25)},
                       {"spine", 1, {0, 0.3f, 0}, axisAngle(0, 0, 1, -35)},
                       {"arm_left", 2, {0.2f, 0.25f, 0}, axisAngle(0.3, 1, 0.5, 70)},
                       {"hand_left", 3, {0.3f, 0, 0.1f}, axisAngle(1, 1, 1, 40)},
                       {"arm_right", 2, {-0.2f, 0.25f, 0}, axisAngle(-0.5, 0.2, 1, -60)},
                       {"prop", -1, {0.5f, 1.0f, 0.2f}, axisAngle(0, 0, 1, 90)},
                       {"prop_tip", 6, {0, 0.4f, 0}, axisAngle(1, 0, 0, 45)}});
}

std::vector<std::pair<i32, f32>> blend(f32 x, f32 y) {
  // Two bones per vertex, weights summing to 1: the second bone named twice
  // (its cluster lists the vertex twice), the unused fourth influence on
  // bone 0 with weight 0.
  const i32 a = y < 0.2f ? 1 : y < 0.4f ? 2 : 3;
  const f32 w = 0.25f + 0.5f * x;
  return {{a == 3 ? 4 : a + 1, 1.0f - w}, {a, w * 0.5f}, {a, w * 0.5f}};
}

std::unique_ptr<rmv2_file> readerModel() {
  return makeModel({grid("body", 6, 0.6f, 0.0f, blend), grid("cape", 3, 0.5f, -0.1f, blend)});
}

std::unique_ptr<anim_file> readerAnimation(u32 frames) {
  return makeAnimation(
      20.0f, frames, {0, 1, 2, 3, 4, 5, 7}, {0, 6},
      [](u32 f, u32 r) {
        return DirectX::XMFLOAT3(5.0f * std::sin(0.2f * f + r), 15.0f * std::sin(0.1f * f) + 3.0f * r, -10.0f + r);
      },
      [](u32 f, u32 t) { return DirectX::XMFLOAT3(0.01f * f, t ? 1.0f : 0.0f, 0.02f * t); });
}

}  // namespace

TEST(FbxReaderFiles, ExportsForTheIndependentReaders) {
  const std::string dir = exportsDir();
  auto skel = readerSkeleton();
  auto model = readerModel();
  const int vertices = 49 + 16, triangles = 72 + 18;

  {  // Model, skeleton and a 40-frame animation.
    auto anim = readerAnimation(40);
    fbx_export_context ctx;
    ASSERT_TRUE(ctx.createScene());
    ASSERT_TRUE(ctx.addModel(model.get(), skel.get(), anim.get())) << getLastError();
    ASSERT_TRUE(ctx.saveScene(dir + "skinned_animated.fbx"));
    ctx.release();
    expectation e;
    e.totals(2, vertices, triangles);
    e.text << "skinned 1\n";
    e.bones(*skel);
    e.meshes(*model);
    e.text << "anim 40 20\n";
    e.poses(*skel, *anim);
    e.save(dir + "skinned_animated.fbx");
  }
  {  // The bind-pose file: model and skeleton.
    fbx_export_context ctx;
    ASSERT_TRUE(ctx.createScene());
    ASSERT_TRUE(ctx.addModel(model.get(), skel.get(), nullptr));
    ASSERT_TRUE(ctx.saveScene(dir + "model__BIND_POSE.fbx"));
    ctx.release();
    expectation e;
    e.totals(2, vertices, triangles);
    e.text << "skinned 1\n";
    e.bones(*skel);
    e.meshes(*model);
    e.save(dir + "model__BIND_POSE.fbx");
  }
  {  // Skeleton and animation only (no LOD selected).
    auto anim = readerAnimation(7);
    fbx_export_context ctx;
    ASSERT_TRUE(ctx.createScene());
    ASSERT_TRUE(ctx.addModel(nullptr, skel.get(), anim.get()));
    ASSERT_TRUE(ctx.saveScene(dir + "skeleton_only.fbx"));
    ctx.release();
    expectation e;
    e.totals(0, 0, 0);
    e.bones(*skel);
    e.text << "anim 7 20\n";
    e.poses(*skel, *anim);
    e.save(dir + "skeleton_only.fbx");
  }
  {  // The static export: the model alone.
    fbx_export_context ctx;
    ASSERT_TRUE(ctx.createScene());
    ASSERT_TRUE(ctx.addModel(model.get(), nullptr, nullptr));
    ASSERT_TRUE(ctx.saveScene(dir + "static.fbx"));
    ctx.release();
    expectation e;
    e.totals(2, vertices, triangles);
    e.meshes(*model);
    e.save(dir + "static.fbx");
  }
  clearJointMap();
}

TEST(FbxReaderFiles, RealFilesForTheIndependentReaders) {
  // The real animation serves as its own skeleton (its first frame) and is
  // exported whole; the real model goes out as the static export does.
  const std::string real = VANDRAKE_REAL_FIXTURES;
  const std::string dir = exportsDir();
  auto skel = std::make_unique<anim_file>();
  ASSERT_TRUE(skel->loadSkeleton(real + "\\test_decode_anim_v7.anim")) << getLastError();
  auto anim = std::make_unique<anim_file>();
  ASSERT_TRUE(anim->loadAnimation(real + "\\test_decode_anim_v7.anim")) << getLastError();
  anim->close();
  ASSERT_GT(anim->m_nFrameCount, 2u);
  // The eleven bones the animation places by its constant table (legs,
  // feet, skirt) stand elsewhere in a skeleton of their own: the readers
  // must find them where the animation puts them, not at the skeleton's pose.
  u32 tableBones = 0;
  for (u32 b = 0; b < skel->m_oHeader.m_nBoneCount; ++b)
    if (anim->m_nTranslationMap[b] >= ANIM_TABLE_REF && anim->m_nTranslationMap[b] < ANIM_TABLE_REF + 11) {
      DirectX::XMFLOAT3& t = skel->m_oBones[b].m_xmTranslation;
      t = DirectX::XMFLOAT3(t.x * 0.8f, t.y * 0.8f + 0.01f, t.z * 0.8f);
      ++tableBones;
    }
  ASSERT_EQ(tableBones, 11u);
  {
    fbx_export_context ctx;
    ASSERT_TRUE(ctx.createScene());
    ASSERT_TRUE(ctx.addModel(nullptr, skel.get(), anim.get())) << getLastError();
    ASSERT_TRUE(ctx.saveScene(dir + "real_humanoid01.fbx"));
    ctx.release();
    expectation e;
    e.totals(0, 0, 0);
    e.bones(*skel);
    e.text << "anim " << anim->m_nFrameCount << " " << anim->m_oHeader.m_fFrameRate << "\n";
    e.poses(*skel, *anim);
    e.save(dir + "real_humanoid01.fbx");
  }
  auto model = std::make_unique<rmv2_file>();
  ASSERT_TRUE(model->parseFileFromDisk(real + "\\test_decode_rigidmodel_v7.rigid_model_v2")) << getLastError();
  {
    fbx_export_context ctx;
    ASSERT_TRUE(ctx.createScene());
    ASSERT_TRUE(ctx.addModel(model.get(), nullptr, nullptr)) << getLastError();
    ASSERT_TRUE(ctx.saveScene(dir + "real_static.fbx"));
    ctx.release();
    int vertices = 0, triangles = 0;
    for (u32 g = 0; g < model->getGroupCount(0); ++g) {
      vertices += static_cast<int>(model->getGroup(0, g)->m_nVertexCount);
      triangles += static_cast<int>(model->getGroup(0, g)->m_nIndexCount / 3);
    }
    expectation e;
    e.totals(static_cast<int>(model->getGroupCount(0)), vertices, triangles);
    e.meshes(*model);
    e.save(dir + "real_static.fbx");
  }
  clearJointMap();
}

TEST(FbxReaderFiles, PreRotatedJointsForTheIndependentReaders) {
  // Joints with pre-rotations and several rotation orders, as other tools
  // write them: the readers must place them where our evaluation does. The
  // readers disagree on the order of a pre-rotation about several axes on a
  // node whose own order is not X-Y-Z, so such a node has a pre-rotation
  // about one axis here (the layer's own test holds the X-Y-Z rule).
  const std::string path = exportsDir() + "prerotation.fbx";
  FbxManager* m = FbxManager::Create();
  FbxScene* s = FbxScene::Create(m, "");
  s->GetGlobalSettings().SetSystemUnit(FbxSystemUnit(2.54));
  struct {
    const char* name;
    int parent;
    FbxDouble3 t, r, pre;
    EFbxRotationOrder order;
  } joints[] = {{"base", -1, {0, 10, 0}, {0, 0, 30}, {-90, 0, 0}, eEulerXYZ},
                {"mid", 0, {0, 20, 5}, {10, 40, 0}, {0, 0, 45}, eEulerZXY},
                {"end", 1, {3, 15, 0}, {0, 25, 60}, {10, 30, 40}, eEulerXYZ},
                {"tip", 2, {0, 12, -4}, {5, 5, 5}, {0, 0, 0}, eEulerZYX},
                {"tip_end", 3, {1, 6, 2}, {30, -20, 70}, {0, -35, 0}, eEulerYZX}};
  std::vector<FbxNode*> nodes;
  for (const auto& j : joints) {
    FbxNode* n = FbxNode::Create(s, j.name);
    FbxSkeleton* k = FbxSkeleton::Create(s, "");
    k->SetSkeletonType(j.parent < 0 ? FbxSkeleton::eRoot : FbxSkeleton::eLimbNode);
    n->SetNodeAttribute(k);
    n->LclTranslation.Set(j.t);
    n->LclRotation.Set(j.r);
    n->pivots().PreRotation = j.pre;
    n->SetRotationOrder(FbxNode::eSourcePivot, j.order);
    (j.parent < 0 ? s->GetRootNode() : nodes[static_cast<size_t>(j.parent)])->AddChild(n);
    nodes.push_back(n);
  }
  expectation e;
  e.totals(0, 0, 0);
  for (size_t i = 0; i < nodes.size(); ++i) {
    const FbxVector4 p = nodes[i]->EvaluateGlobalTransform().GetT();
    e.text << "bone " << joints[i].name << " " << (joints[i].parent < 0 ? "-" : joints[joints[i].parent].name) << " "
           << p[0] << " " << p[1] << " " << p[2] << "\n";
  }
  FbxExporter* x = FbxExporter::Create(m, "");
  ASSERT_TRUE(x->Initialize(path.c_str()) && x->Export(s));
  m->Destroy();
  e.save(path);
}

TEST(FbxReaderFiles, BlenderArmatureImportsIntoAnAnim) {
  const std::string fbx = workDir() + "blender_armature.fbx", txt = workDir() + "blender_armature.txt";
  if (!vtest::fileExists(fbx) || !vtest::fileExists(txt))
    GTEST_SKIP() << "the Blender fixture was not made (Blender not installed)";
  // Expected: bones with parents, the take's span, and poses by frame: what
  // the script keyed and what Blender shows after reading its file back.
  std::vector<std::string> names;
  std::map<std::string, std::string> parents;
  std::map<std::pair<std::string, std::string>, std::vector<std::vector<double>>> poses;  // kind, bone -> frames
  double start = 0, stop = 0;
  std::istringstream in(vtest::readFile(txt));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream l(line);
    std::string kind;
    l >> kind;
    if (kind == "bone") {
      std::string n, p;
      l >> n >> p;
      names.push_back(n);
      parents[n] = p;
    } else if (kind == "span") {
      l >> start >> stop;
    } else if (kind == "pose" || kind == "shown") {
      size_t k;
      std::string n;
      std::vector<double> v(7);
      l >> k >> n;
      for (double& x : v) l >> x;
      auto& frames = poses[{kind, n}];
      if (frames.size() <= k) frames.resize(k + 1);
      frames[k] = v;
    }
  }
  ASSERT_EQ(names.size(), 5u);
  f32 span[3] = {};
  ASSERT_TRUE(getFbxAnimTimeSpan(fbx, span));
  EXPECT_NEAR(span[0], start, 1e-6);
  EXPECT_NEAR(span[1], stop, 1e-6);

  // 21 keys over 1 s at 20 fps: an end time of 1.0 gives 21 frames, frame k
  // at k / 20, each on its key. Blender exports the armature object as a node
  // with its own transform (the axis conversion, the unit scale and the
  // object's move, turn and scale): the ".anim" holds what the scene shows.
  auto a = std::make_unique<anim_file>();
  a->m_oBoneNameIndex.m_vecNames = names;
  for (size_t i = 0; i < names.size(); ++i) a->m_oBoneNameIndex.m_oNameMap[names[i]] = static_cast<i32>(i);
  a->m_oHeader.m_fFrameRate = 20.0f;
  a->m_oHeader.m_fEndTime = 1.0f;
  ASSERT_TRUE(a->importFromFbx(fbx)) << getFbxImportLog();
  const u32 frames = 21;
  ASSERT_EQ(a->m_vecFrames.size(), frames);
  const double unit = a->m_fUnitFactor;
  for (size_t b = 0; b < names.size(); ++b) {
    const anim_bone_link& link = a->m_vecBoneLinks[b];
    EXPECT_EQ(link.m_strName, names[b]);
    const std::string& p = parents[names[b]];
    i32 expectedParent = -1;
    for (size_t k = 0; k < names.size(); ++k)
      if (names[k] == p) expectedParent = static_cast<i32>(k);
    EXPECT_EQ(link.m_nParentIndex, expectedParent) << names[b];
  }
  // Against what Blender shows of the file: positions as close as single
  // precision allows. Against what the script keyed: within what Blender's
  // exporter itself loses (its own reading of the file differs from the keys
  // by up to 1.5 mm and 0.08 degrees; the bones' rolls differ by as much
  // between Blender's keys, its file and its reading of the file).
  struct {
    const char* kind;
    double metres, degrees;
  } against[] = {{"shown", 1e-5, 0.1}, {"pose", 2e-3, 0.1}};
  for (const auto& c : against) {
    SCOPED_TRACE(c.kind);
    double worstT = 0, worstDeg = 0;
    for (size_t b = 0; b < names.size(); ++b) {
      const auto& expected = poses[{c.kind, names[b]}];
      ASSERT_EQ(expected.size(), frames) << names[b];
      for (u32 k = 0; k < frames; ++k) {
        const std::vector<double>& v = expected[k];
        const auto& tr = a->m_vecFrames[k].m_oTranslations.at(static_cast<u16>(b));
        const auto& q = a->m_vecFrames[k].m_oRotations.at(static_cast<u16>(b));
        // Metres once the writer applies the unit factor; x mirrored.
        const double d =
            std::max({std::fabs(tr.x * unit + v[0]), std::fabs(tr.y * unit - v[1]), std::fabs(tr.z * unit - v[2])});
        worstT = std::max(worstT, d);
        EXPECT_LT(d, c.metres) << names[b] << " frame " << k << ": (" << tr.x * unit << " " << tr.y * unit << " "
                               << tr.z * unit << "), expected (" << -v[0] << " " << v[1] << " " << v[2] << ")";
        // (-qx, qy, qz, -qw) up to the sign of the whole quaternion.
        const double e[4] = {-v[3], v[4], v[5], -v[6]};
        const double dot = std::min(1.0, std::fabs(q.x * e[0] + q.y * e[1] + q.z * e[2] + q.w * e[3]));
        const double deg = 2.0 * std::acos(dot) * 57.29577951308232;
        worstDeg = std::max(worstDeg, deg);
        EXPECT_LT(deg, c.degrees) << names[b] << " frame " << k;
        // The sign runs on from frame to frame.
        if (k > 0) {
          const auto& p = a->m_vecFrames[k - 1].m_oRotations.at(static_cast<u16>(b));
          EXPECT_GT(p.x * q.x + p.y * q.y + p.z * q.z + p.w * q.w, 0.0f) << names[b] << " frame " << k;
        }
      }
    }
    std::printf("Blender armature against %s: worst %.3g m, %.3g degrees\n", c.kind, worstT, worstDeg);
  }
}
