// FBX animation import into an ".anim", the take length and the test-read of
// an opened FBX file.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "fbx/fbx_anim_import.h"
#include "fbx/fbx_export_context.h"
#include "foundation/message_box.h"
#include "formats/anim_file.h"
#include "foundation/log_file.h"
#include "platform/fbx/fbxsdk.h"
#include "tests/fbx/alloc_meter.h"
#include "tests/fbx/fbx_builders.h"
#include "tests/fbx/fbx_cost_files.h"
#include "tests/support/test_util.h"

namespace {

FbxTime seconds(double s) {
  FbxTime t;
  t.SetSecondDouble(s);
  return t;
}

// A scene of an "Armature" null with joints hips > spine > head; hips moves
// along x by 10 units a second and spine turns about z by 90 degrees a
// second, keyed every 0.05 s over [0, 2]. With `meshPoints`, a mesh of that
// many points scattered at random beside it.
std::string writeAnimatedScene(const std::string& path, double unitCm = 1.0, bool withStack = true,
                               int meshPoints = 0) {
  FbxManager* m = FbxManager::Create();
  FbxScene* s = FbxScene::Create(m, "");
  s->GetGlobalSettings().SetSystemUnit(FbxSystemUnit(unitCm));
  FbxNode* arm = FbxNode::Create(s, "Armature");
  arm->SetNodeAttribute(FbxNull::Create(s, ""));
  s->GetRootNode()->AddChild(arm);
  FbxNode* parent = arm;
  for (const char* name : {"hips", "spine", "head"}) {
    FbxNode* n = FbxNode::Create(s, name);
    FbxSkeleton* k = FbxSkeleton::Create(s, "");
    k->SetSkeletonType(FbxSkeleton::eLimbNode);
    n->SetNodeAttribute(k);
    n->LclTranslation.Set(FbxDouble3(0, 5, 0));
    parent->AddChild(n);
    parent = n;
  }
  FbxNode* plain = FbxNode::Create(s, "group_without_attribute");
  s->GetRootNode()->AddChild(plain);
  if (meshPoints > 0) {
    FbxNode* n = FbxNode::Create(s, "scatter");
    FbxMesh* mesh = FbxMesh::Create(s, "scatter_mesh");
    n->SetNodeAttribute(mesh);
    s->GetRootNode()->AddChild(n);
    mesh->InitControlPoints(meshPoints);
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> coordinate(-100.0, 100.0);
    for (int i = 0; i < meshPoints; ++i)
      mesh->SetControlPointAt(FbxVector4(coordinate(random), coordinate(random), coordinate(random)), i);
    for (int i = 0; i + 2 < meshPoints; i += 3) {
      mesh->BeginPolygon();
      for (int c = 0; c < 3; ++c) mesh->AddPolygon(i + c);
      mesh->EndPolygon();
    }
  }
  if (withStack) {
    FbxAnimStack* stack = FbxAnimStack::Create(s, "Take A");
    stack->SetLocalTimeSpan(FbxTimeSpan(seconds(0), seconds(2.0)));
    FbxAnimLayer* layer = FbxAnimLayer::Create(s, "Layer");
    stack->AddMember(layer);
    FbxAnimCurve* tx = s->GetRootNode()->FindChild("hips")->LclTranslation.GetCurve(layer, "X", true);
    FbxAnimCurve* rz = s->GetRootNode()->FindChild("spine")->LclRotation.GetCurve(layer, "Z", true);
    for (int k = 0; k <= 40; ++k) {
      tx->KeySetValue(tx->KeyAdd(seconds(k * 0.05)), static_cast<float>(k * 0.5));
      rz->KeySetValue(rz->KeyAdd(seconds(k * 0.05)), static_cast<float>(k * 4.5));
      tx->KeySetInterpolation(k, FbxAnimCurveDef::eInterpolationLinear);
      rz->KeySetInterpolation(k, FbxAnimCurveDef::eInterpolationLinear);
    }
  }
  FbxExporter* e = FbxExporter::Create(m, "");
  const bool ok = e->Initialize(path.c_str()) && e->Export(s);
  m->Destroy();
  return ok ? path : std::string();
}

// A scene of an "Armature" null with a chain of `joints` joints "j0", "j1",
// ...; one take of `length` seconds in which j0 slides along x, keyed at its
// start and end only: a file of about 1 KB a joint, whatever the length.
std::string writeLongTake(const std::string& path, int joints, double length) {
  FbxManager* m = FbxManager::Create();
  FbxScene* s = FbxScene::Create(m, "");
  FbxNode* parent = FbxNode::Create(s, "Armature");
  parent->SetNodeAttribute(FbxNull::Create(s, ""));
  s->GetRootNode()->AddChild(parent);
  for (int i = 0; i < joints; ++i) {
    FbxNode* n = FbxNode::Create(s, ("j" + std::to_string(i)).c_str());
    FbxSkeleton* k = FbxSkeleton::Create(s, "");
    k->SetSkeletonType(FbxSkeleton::eLimbNode);
    n->SetNodeAttribute(k);
    n->LclTranslation.Set(FbxDouble3(0, 1, 0));
    parent->AddChild(n);
    parent = n;
  }
  FbxAnimStack* stack = FbxAnimStack::Create(s, "Take");
  stack->SetLocalTimeSpan(FbxTimeSpan(seconds(0), seconds(length)));
  FbxAnimLayer* layer = FbxAnimLayer::Create(s, "Layer");
  stack->AddMember(layer);
  FbxAnimCurve* tx = s->GetRootNode()->FindChild("j0")->LclTranslation.GetCurve(layer, "X", true);
  for (int k = 0; k < 2; ++k) tx->KeySetValue(tx->KeyAdd(seconds(k * length)), static_cast<float>(k * 100));
  FbxExporter* e = FbxExporter::Create(m, "");
  const bool ok = e->Initialize(path.c_str()) && e->Export(s);
  m->Destroy();
  return ok ? path : std::string();
}

void setReference(anim_file& a, const std::vector<std::string>& names) {
  a.m_oBoneNameIndex.m_vecNames = names;
  a.m_oBoneNameIndex.m_oNameMap.clear();
  for (size_t i = 0; i < names.size(); ++i) a.m_oBoneNameIndex.m_oNameMap[names[i]] = static_cast<i32>(i);
}

std::vector<std::pair<std::string, std::string>> s_vecMessages;
void recordMessage(cstr_ref text, cstr_ref caption) { s_vecMessages.push_back({text, caption}); }

}  // namespace

TEST(FbxImport, TakeIsSampledIntoFramesOfTheHeadersRate) {
  vtest::temp_dir dir("fbximp");
  const std::string path = writeAnimatedScene(dir / "a.fbx");
  ASSERT_FALSE(path.empty());
  auto a = std::make_unique<anim_file>();
  setReference(*a, {"hips", "spine", "head"});
  a->m_oHeader.m_fFrameRate = 20.0f;
  a->m_oHeader.m_fEndTime = 1.95f;
  ASSERT_TRUE(a->importFromFbx(path)) << getFbxImportLog();
  ASSERT_EQ(a->m_vecFrames.size(), 40u);
  EXPECT_EQ(a->m_nFrameCount, 40u);
  EXPECT_EQ(a->m_oHeader.m_nBoneCount, 3u);
  EXPECT_EQ(a->m_nTranslationTrackCount, 3u);
  EXPECT_EQ(a->m_nRotationTrackCount, 3u);
  EXPECT_EQ(a->m_vecTranslationTrackMap, (std::vector<i32>{0, 1, 2}));
  EXPECT_EQ(a->m_vecRotationTrackMap, (std::vector<i32>{0, 1, 2}));
  // Frames at 0, 0.05, ..., 1.95 s (step 2.0 / 40), x mirrored.
  for (u32 k = 0; k < 40; ++k) {
    const auto& t = a->m_vecFrames[k].m_oTranslations.at(0);
    EXPECT_NEAR(t.x, -0.5 * k, 1e-4) << k;
    EXPECT_NEAR(t.y, 5.0, 1e-5);
    // Spine turned k * 4.5 degrees about z: the mirrored quaternion is
    // (-qx, qy, qz, -qw).
    const auto& q = a->m_vecFrames[k].m_oRotations.at(1);
    const double h = k * 4.5 * 3.14159265358979 / 360.0;
    EXPECT_NEAR(q.z, std::sin(h), 1e-5) << k;
    EXPECT_NEAR(q.w, -std::cos(h), 1e-5) << k;
    EXPECT_NEAR(q.x, 0.0, 1e-6);
  }
  // Bones link to their FBX parents; the armature is no reference bone.
  ASSERT_EQ(a->m_vecBoneLinks.size(), 3u);
  EXPECT_EQ(a->m_vecBoneLinks[0].m_strName, "hips");
  EXPECT_EQ(a->m_vecBoneLinks[0].m_nParentIndex, -1);
  EXPECT_EQ(a->m_vecBoneLinks[2].m_nIndex, 2);
  EXPECT_EQ(a->m_vecBoneLinks[2].m_nParentIndex, 1);
  EXPECT_DOUBLE_EQ(a->m_fUnitFactor, 0.01);
  // A successful import empties the reference index.
  EXPECT_TRUE(a->m_oBoneNameIndex.m_vecNames.empty());
  EXPECT_TRUE(a->m_oBoneNameIndex.m_oNameMap.empty());

  const std::string expectedLog = "Reading .FBX file: " + path + "\r\nImportimg Scene... Sucess!\r\n" +
                                  "Performing unit/scale calculation...\r\n" +
                                  "1 number of animation stacks/takes...\r\n\r\n" +
                                  "FBBX Animation Take 0: \"Take A\"\r\n\r\n" +
                                  "Converting FBX bone hierachy (tree) to linear dataSucess!\r\n\r\n" +
                                  "FBX conversion process completed\r\nSucess!\r\n";
  EXPECT_EQ(getFbxImportLog(), expectedLog);
}

TEST(FbxImport, UnitsOfTheSceneGiveTheUnitFactor) {
  vtest::temp_dir dir("fbxunit");
  struct {
    double cm;
    double factor;
  } cases[] = {{1.0, 0.01}, {2.54, 0.0254}, {100.0, 1.0}};
  for (const auto& c : cases) {
    const std::string path = writeAnimatedScene(dir / "u.fbx", c.cm);
    auto a = std::make_unique<anim_file>();
    setReference(*a, {"hips"});
    a->m_oHeader.m_fFrameRate = 20.0f;
    a->m_oHeader.m_fEndTime = 0.5f;
    ASSERT_TRUE(a->importFromFbx(path));
    EXPECT_NEAR(a->m_fUnitFactor, c.factor, 1e-12);
    // Frame values stay in the scene's units.
    EXPECT_NEAR(a->m_vecFrames[0].m_oTranslations.at(0).y, 5.0, 1e-5);
  }
}

// A failure leaves no frames or track maps; the bones matched before a
// missing one stay linked, as the matching made them.
TEST(FbxImport, FailuresLogTheirLinesAndLeaveNothingToWrite) {
  vtest::temp_dir dir("fbxfail");
  const std::string good = writeAnimatedScene(dir / "good.fbx");
  const std::string noTake = writeAnimatedScene(dir / "notake.fbx", 1.0, false);
  std::string bytes = vtest::readFile(good);
  vtest::writeFile(dir / "cut.fbx", bytes.substr(0, bytes.size() / 2));
  struct {
    const char* what;
    std::string path;
    std::vector<std::string> reference;
    f32 fps, end;
    const char* logTail;
    const char* error;
    std::vector<anim_bone_link> links;  // left after the failure
  } cases[] = {
      {"missing bone", good, {"hips", "spine", "tail"}, 20, 1, nullptr, "bone 'tail' is not in",
       {{"hips", 0, -1}, {"spine", 1, 0}}},
      {"truncated file", dir / "cut.fbx", {"hips"}, 20, 1, "Importimg Scene... Failure", "end offset out of range"},
      {"missing file", dir / "none.fbx", {"hips"}, 20, 1, "Importimg Scene... Failure", "Cannot open"},
      {"no take", noTake, {"hips"}, 20, 1, "Performing unit/scale calculation...\r\n", "no animation take"},
      {"no reference bones", good, {}, 20, 1, nullptr, "no reference bones"},
      {"huge frame count", good, {"hips"}, 1e30f, 1e30f, nullptr, "no usable frame count"},
      {"negative end time", good, {"hips"}, 20, -5, nullptr, "no usable frame count"},
      {"not a number", good, {"hips"}, std::nanf(""), 1, nullptr, "no usable frame count"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto a = std::make_unique<anim_file>();
    setReference(*a, c.reference);
    a->m_oHeader.m_fFrameRate = c.fps;
    a->m_oHeader.m_fEndTime = c.end;
    a->m_vecFrames.resize(3);
    clearLastError();
    EXPECT_FALSE(a->importFromFbx(c.path));
    EXPECT_TRUE(a->m_vecFrames.empty());
    ASSERT_EQ(a->m_vecBoneLinks.size(), c.links.size());
    for (size_t i = 0; i < c.links.size(); ++i) {
      EXPECT_EQ(a->m_vecBoneLinks[i].m_strName, c.links[i].m_strName);
      EXPECT_EQ(a->m_vecBoneLinks[i].m_nIndex, c.links[i].m_nIndex);
      EXPECT_EQ(a->m_vecBoneLinks[i].m_nParentIndex, c.links[i].m_nParentIndex);
    }
    EXPECT_TRUE(a->m_vecTranslationTrackMap.empty());
    EXPECT_TRUE(a->m_vecRotationTrackMap.empty());
    EXPECT_NE(getLastError().find(c.error), std::string::npos) << getLastError();
    const std::string& log = getFbxImportLog();
    EXPECT_EQ(log.rfind("Reading .FBX file: " + c.path + "\r\n", 0), 0u);
    if (c.logTail) {
      EXPECT_GE(log.size(), std::strlen(c.logTail));
      EXPECT_EQ(log.substr(log.size() - std::strlen(c.logTail)), c.logTail) << log;
    }
  }
  // A rate of 0 is no failure: one frame, at the take's start.
  {
    auto still = std::make_unique<anim_file>();
    setReference(*still, {"hips"});
    still->m_oHeader.m_fFrameRate = 0;
    still->m_oHeader.m_fEndTime = 1;
    EXPECT_TRUE(still->importFromFbx(good)) << getLastError();
    EXPECT_EQ(still->m_vecFrames.size(), 1u);
  }
  // The mismatch lines as the dialog shows them.
  auto a = std::make_unique<anim_file>();
  setReference(*a, {"hips", "tail"});
  a->m_oHeader.m_fFrameRate = 20;
  a->m_oHeader.m_fEndTime = 1;
  EXPECT_FALSE(a->importFromFbx(good));
  const std::string tail = "Converting FBX bone hierachy (tree) to linear data\r\n"
                           "EROOR: .ANMIM. Bone 'tail' does not match any bones in FBX file: " + good + "\r\n"
                           "ERROR: Skeletons do not match, have you selected right files\r\nFailure\r\n";
  const std::string& log = getFbxImportLog();
  ASSERT_GE(log.size(), tail.size());
  EXPECT_EQ(log.substr(log.size() - tail.size()), tail);
}

// The import and the save report their own failures (the log box, the
// caller, the box of the test-read): log.txt gets no line for them. An input
// the import refuses gives its reason there.
TEST(FbxImport, OnlyRefusedInputsGoToTheLog) {
  vtest::temp_dir dir("fbxlog");
  const std::string log = dir / "log.txt";
  const std::string good = writeAnimatedScene(dir / "good.fbx");
  const std::string noTake = writeAnimatedScene(dir / "notake.fbx", 1.0, false);
  vtest::writeFile(dir / "bad.fbx", std::string("Kaydara FBX Binary  \0\x1a\0", 23) + "\x10\x1d\0\0garbage");
  g_oLog.setPath(log);
  struct {
    const char* what;
    std::string path;
    std::vector<std::string> reference;
  } failures[] = {
      {"missing file", dir / "none.fbx", {"hips"}},
      {"unreadable file", dir / "bad.fbx", {"hips"}},
      {"no take", noTake, {"hips"}},
      {"missing bone", good, {"hips", "tail"}},
  };
  for (const auto& c : failures) {
    SCOPED_TRACE(c.what);
    auto a = std::make_unique<anim_file>();
    setReference(*a, c.reference);
    a->m_oHeader.m_fFrameRate = 20;
    a->m_oHeader.m_fEndTime = 1;
    clearLastError();
    EXPECT_FALSE(a->importFromFbx(c.path));
    EXPECT_NE(getLastError().find("importFromFbx"), std::string::npos) << getLastError();
  }
  message_handler old = setMessageHandler(recordMessage);
  EXPECT_FALSE(importFbxScene(dir / "bad.fbx"));
  setMessageHandler(old);
  {
    fbx_export_context ctx;
    ASSERT_TRUE(ctx.createScene());
    clearLastError();
    EXPECT_FALSE(ctx.saveScene(dir / "no\\such\\x.fbx"));
    EXPECT_NE(getLastError().find("saveScene"), std::string::npos) << getLastError();
    ctx.release();
  }
  EXPECT_FALSE(vtest::fileExists(log)) << vtest::readFile(log);
  auto a = std::make_unique<anim_file>();
  setReference(*a, {"hips"});
  a->m_oHeader.m_fFrameRate = 20;
  a->m_oHeader.m_fEndTime = -5;
  EXPECT_FALSE(a->importFromFbx(good));
  g_oLog.setPath("");
  EXPECT_NE(vtest::readFile(log).find("no usable frame count"), std::string::npos);
}

TEST(FbxImport, TakeLengthAndTestReadOfAFile) {
  vtest::temp_dir dir("fbxspan");
  const std::string good = writeAnimatedScene(dir / "good.fbx");
  f32 span[3] = {-1, -1, -1};
  ASSERT_TRUE(getFbxAnimTimeSpan(good, span));
  EXPECT_FLOAT_EQ(span[0], 0.0f);
  EXPECT_FLOAT_EQ(span[1], 2.0f);
  EXPECT_FLOAT_EQ(span[2], 2.0f);
  const std::string noTake = writeAnimatedScene(dir / "notake.fbx", 1.0, false);
  f32 untouched[3] = {7, 7, 7};
  EXPECT_FALSE(getFbxAnimTimeSpan(noTake, untouched));
  EXPECT_FALSE(getFbxAnimTimeSpan(dir / "missing.fbx", untouched));
  EXPECT_EQ(untouched[0], 7.0f);

  // The scene root holds a node without attribute: it is passed over.
  s_vecMessages.clear();
  message_handler old = setMessageHandler(recordMessage);
  EXPECT_TRUE(importFbxScene(good));
  EXPECT_TRUE(s_vecMessages.empty());
  vtest::writeFile(dir / "bad.fbx", std::string("Kaydara FBX Binary  \0\x1a\0", 23) + "\x10\x1d\0\0garbage");
  EXPECT_FALSE(importFbxScene(dir / "bad.fbx"));
  ASSERT_EQ(s_vecMessages.size(), 1u);
  EXPECT_EQ(s_vecMessages[0].first, "Error loading FBX fil file: " + dir / "bad.fbx");
  EXPECT_EQ(s_vecMessages[0].second, "Error!");
  setMessageHandler(old);
}

TEST(FbxImport, ExportedTakeReadsBackOnEveryKey) {
  // 73 frames at 20 fps, as a real animation stores them: end time 3.6f,
  // whose product with the rate falls a hair short of 72 in double
  // precision. Every frame must come back, sampled on its own key.
  vtest::temp_dir dir("fbxround");
  const u32 frames = 73;
  auto skel = fbxtest::makeChain(3);
  auto anim = fbxtest::makeAnimation(
      20.0f, frames, {1, 2}, {0},
      [](u32 f, u32 r) {
        return DirectX::XMFLOAT3(40.0f * std::sin(0.3f * f + r), 25.0f * std::cos(0.2f * f), 3.0f * f - 90.0f);
      },
      [](u32 f, u32) { return DirectX::XMFLOAT3(0.02f * f * f / frames, 0.5f * std::sin(0.4f * f), -0.1f); });
  {
    fbx_export_context ctx;
    ASSERT_TRUE(ctx.createScene());
    ASSERT_TRUE(ctx.addModel(nullptr, skel.get(), anim.get())) << getLastError();
    ASSERT_TRUE(ctx.saveScene(dir / "take.fbx"));
    ctx.release();
    clearJointMap();
  }
  auto a = std::make_unique<anim_file>();
  setReference(*a, {"bone_0", "bone_1", "bone_2"});
  a->m_oHeader.m_fFrameRate = 20.0f;
  a->m_oHeader.m_fEndTime = 3.6f;
  ASSERT_TRUE(a->importFromFbx(dir / "take.fbx")) << getFbxImportLog();
  ASSERT_EQ(a->m_vecFrames.size(), frames);
  EXPECT_NEAR(a->m_fUnitFactor, 0.0254, 1e-12);
  for (u32 k = 0; k < frames; ++k) {
    // Translation back in inches, x mirrored again.
    const DirectX::XMFLOAT3& t = anim->m_vecTranslations[k][0];
    const auto& got = a->m_vecFrames[k].m_oTranslations.at(0);
    EXPECT_NEAR(got.x, -t.x * 39.37008, 1e-3) << k;
    EXPECT_NEAR(got.y, t.y * 39.37008, 1e-3) << k;
    EXPECT_NEAR(got.z, t.z * 39.37008, 1e-3) << k;
    for (u32 r = 0; r < 2; ++r) {
      // The keyed angles compose X first, then Y, then Z: q = qz qy qx.
      const DirectX::XMFLOAT3& e = anim->m_vecEulers[r][k];
      const double d = 3.14159265358979 / 360.0;
      const double cx = std::cos(e.x * d), sx = std::sin(e.x * d), cy = std::cos(e.y * d), sy = std::sin(e.y * d),
                   cz = std::cos(e.z * d), sz = std::sin(e.z * d);
      const double qx = sx * cy * cz - cx * sy * sz, qy = cx * sy * cz + sx * cy * sz,
                   qz = cx * cy * sz - sx * sy * cz, qw = cx * cy * cz + sx * sy * sz;
      const auto& q = a->m_vecFrames[k].m_oRotations.at(static_cast<u16>(r + 1));
      const double dot = q.x * -qx + q.y * qy + q.z * qz + q.w * -qw;
      EXPECT_NEAR(std::fabs(dot), 1.0, 1e-5) << "bone " << r + 1 << " frame " << k;
    }
  }
}

TEST(FbxImport, FrameCountRoundsOnlyWhatSinglePrecisionLost) {
  vtest::temp_dir dir("fbxcount");
  const std::string path = writeAnimatedScene(dir / "a.fbx");
  struct {
    f32 fps, end;
    u32 frames;
  } cases[] = {{20.0f, 3.6f, 73}, {30.0f, 29.0f / 30.0f, 30}, {30.0f, 2.1f, 64}, {25.0f, 2.12f, 54},
               {20.0f, 1.95f, 40}, {25.0f, 0.0f, 1}, {20.0f, 0.999f, 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frames);
    auto a = std::make_unique<anim_file>();
    setReference(*a, {"hips"});
    a->m_oHeader.m_fFrameRate = c.fps;
    a->m_oHeader.m_fEndTime = c.end;
    ASSERT_TRUE(a->importFromFbx(path)) << getFbxImportLog();
    EXPECT_EQ(a->m_nFrameCount, c.frames);
    EXPECT_EQ(a->m_vecFrames.size(), c.frames);
  }
}

TEST(FbxImport, RealAnimationComesBackThroughFbx) {
  // The real version-7 animation (its tracks not in bone order, eleven bones
  // placed by its constant table, most bones without a translation track)
  // exported with itself as skeleton, then imported with itself as
  // reference, as the FBX to ANIM dialog does: every bone comes back with a
  // translation and a rotation track of its own, each where the animation
  // put that bone in every frame.
  vtest::temp_dir dir("fbxreal");
  const std::string real = std::string(VANDRAKE_REAL_FIXTURES) + "\\test_decode_anim_v7.anim";
  auto skel = std::make_unique<anim_file>();
  ASSERT_TRUE(skel->loadSkeleton(real)) << getLastError();
  auto anim = std::make_unique<anim_file>();
  ASSERT_TRUE(anim->loadAnimation(real)) << getLastError();
  anim->close();
  {
    fbx_export_context ctx;
    ASSERT_TRUE(ctx.createScene());
    ASSERT_TRUE(ctx.addModel(nullptr, skel.get(), anim.get())) << getLastError();
    ASSERT_TRUE(ctx.saveScene(dir / "real.fbx"));
    ctx.release();
    clearJointMap();
  }
  auto a = std::make_unique<anim_file>();
  ASSERT_TRUE(a->m_oBoneNameIndex.loadFromAnimFile(real));
  a->m_oHeader = anim->m_oHeader;
  ASSERT_TRUE(a->importFromFbx(dir / "real.fbx")) << getFbxImportLog();
  ASSERT_TRUE(a->saveToDisk(7, dir / "back.anim"));

  auto r = std::make_unique<anim_file>();
  ASSERT_TRUE(r->loadAnimation(dir / "back.anim")) << getLastError();
  r->close();
  const u32 nBones = 72;
  ASSERT_EQ(r->m_oHeader.m_nBoneCount, nBones);
  ASSERT_EQ(r->m_nFrameCount, anim->m_nFrameCount);
  ASSERT_EQ(r->m_nTranslationTrackCount, nBones);
  ASSERT_EQ(r->m_nRotationTrackCount, nBones);
  for (u32 b = 0; b < nBones; ++b) {
    EXPECT_EQ(r->m_nTranslationMap[b], b);
    EXPECT_EQ(r->m_nRotationMap[b], b);
    EXPECT_EQ(r->m_oBones[b].m_nParentIndex, anim->m_oBones[b].m_nParentIndex) << b;
  }
  // Where the animation puts bone b in frame f: its track, or the value its
  // maps give it in every frame (a table entry, or none), which the
  // skeleton read from the same file holds.
  auto translationOf = [&](u32 f, u32 b) {
    const u32 m = anim->m_nTranslationMap[b];
    return m < ANIM_TRACK_LIMIT ? anim->m_vecTranslations[f][m] : skel->m_oBones[b].m_xmTranslation;
  };
  auto rotationOf = [&](u32 f, u32 b) {
    const u32 m = anim->m_nRotationMap[b];
    return m < ANIM_TRACK_LIMIT ? anim->m_vecRotations[m][f] : skel->m_oBones[b].m_xmRotation;
  };
  double worstT = 0, worstQ = 0;
  for (u32 f = 0; f < r->m_nFrameCount; ++f)
    for (u32 b = 0; b < nBones; ++b) {
      const DirectX::XMFLOAT3 &x = r->m_vecTranslations[f][b], y = translationOf(f, b);
      worstT = std::max<double>({worstT, std::fabs(x.x - y.x), std::fabs(x.y - y.y), std::fabs(x.z - y.z)});
    }
  for (u32 b = 0; b < nBones; ++b) {
    for (u32 f = 0; f < r->m_nFrameCount; ++f) {
      // q and -q are the same rotation. The real file flips signs between
      // frames; what the import writes runs on from frame to frame.
      const DirectX::XMFLOAT4 &x = r->m_vecRotations[b][f], y = rotationOf(f, b);
      const float sign = x.x * y.x + x.y * y.y + x.z * y.z + x.w * y.w < 0 ? -1.0f : 1.0f;
      worstQ = std::max<double>({worstQ, std::fabs(sign * x.x - y.x), std::fabs(sign * x.y - y.y),
                                 std::fabs(sign * x.z - y.z), std::fabs(sign * x.w - y.w)});
      if (f > 0) {
        const auto& p = r->m_vecRotations[b][f - 1];
        EXPECT_GE(p.x * x.x + p.y * x.y + p.z * x.z + p.w * x.w, 0.0f) << "bone " << b << " frame " << f;
      }
    }
  }
  EXPECT_LT(worstT, 1e-4);
  // The rotations come back to within the truncation of the values written.
  EXPECT_LT(worstQ, 1e-4);
  std::printf("real animation through FBX: worst translation %.3g m, worst quaternion component %.3g\n", worstT, worstQ);
}

TEST(FbxImport, EveryReferenceBoneGetsBothTracks) {
  // hips moves and spine turns; head does neither. Every bone gets a
  // translation and a rotation track, track i for bone i, and the frames
  // hold every bone where the file puts it (the reference gives only names:
  // its maps and tables do not matter, as the real animation above shows).
  vtest::temp_dir dir("fbxtracks");
  const std::string path = writeAnimatedScene(dir / "a.fbx");
  auto a = std::make_unique<anim_file>();
  setReference(*a, {"hips", "spine", "head"});
  a->m_oHeader.m_fFrameRate = 20.0f;
  a->m_oHeader.m_fEndTime = 1.95f;
  ASSERT_TRUE(a->importFromFbx(path)) << getFbxImportLog();
  EXPECT_EQ(a->m_vecTranslationTrackMap, (std::vector<i32>{0, 1, 2}));
  EXPECT_EQ(a->m_vecRotationTrackMap, (std::vector<i32>{0, 1, 2}));
  EXPECT_EQ(a->m_nTranslationTrackCount, 3u);
  EXPECT_EQ(a->m_nRotationTrackCount, 3u);
  ASSERT_EQ(a->m_vecFrames.size(), 40u);
  for (const anim_frame& f : a->m_vecFrames) {
    ASSERT_EQ(f.m_oTranslations.size(), 3u);
    ASSERT_EQ(f.m_oRotations.size(), 3u);
    // head sits 5 units above spine, unturned.
    EXPECT_NEAR(f.m_oTranslations.at(2).y, 5.0, 1e-5);
    EXPECT_NEAR(std::fabs(f.m_oRotations.at(2).w), 1.0, 1e-6);
  }

  // Written as a version-7 file, each bone names its own tracks.
  ASSERT_TRUE(a->saveToDisk(7, dir / "a.anim"));
  auto r = std::make_unique<anim_file>();
  ASSERT_TRUE(r->loadAnimation(dir / "a.anim")) << getLastError();
  r->close();
  for (u32 b = 0; b < 3; ++b) {
    EXPECT_EQ(r->m_nTranslationMap[b], b);
    EXPECT_EQ(r->m_nRotationMap[b], b);
  }
  // 5 cm, in metres.
  EXPECT_NEAR(r->m_vecTranslations[10][2].y, 0.05, 1e-7);
}

namespace {

// 64-bit FNV-1a of a file's bytes.
u64 fileHash(const std::string& bytes) {
  u64 h = 1469598103934665603ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

fbx_record* findChildWithId(fbx_record& parent, const char* name, std::int64_t id) {
  for (auto& c : parent.m_vecChildren)
    if (c->m_strName == name && !c->m_vecValues.empty() && c->m_vecValues[0].m_nInt == id) return c.get();
  return nullptr;
}

// What files from other tools hold beside plain keys on the frame grid: an
// armature node that is moved, turned and scaled; joints with pre- and
// post-rotation, a rotation offset and rotation orders of their own; cubic
// keys with automatic and with stored tangents at times off the frame grid;
// constant keys; keys on a 30 fps grid; a curve of one key; keys that start
// after the take does; a scaling curve; a joint without curves; a take that
// starts at 0.25 s.
std::string writeRichScene(const std::string& path) {
  FbxManager* m = FbxManager::Create();
  FbxScene* s = FbxScene::Create(m, "");
  s->GetGlobalSettings().SetSystemUnit(FbxSystemUnit(1.0));
  FbxNode* arm = FbxNode::Create(s, "Armature");
  arm->SetNodeAttribute(FbxNull::Create(s, ""));
  arm->LclTranslation.Set(FbxDouble3(0.5, 0, 1));
  arm->LclRotation.Set(FbxDouble3(-90, 0, 0));
  arm->LclScaling.Set(FbxDouble3(2, 2, 2));
  s->GetRootNode()->AddChild(arm);
  struct joint {
    const char* name;
    int parent;
    FbxDouble3 t, r, pre, post, offset;
    EFbxRotationOrder order;
  } joints[] = {
      {"root", -1, {0, 1, 0}, {0, 0, 0}, {10, 20, 30}, {0, 0, 0}, {0, 0, 0}, eEulerZYX},
      {"spine", 0, {0, 5, 0.5}, {5, 0, 0}, {0, 0, 0}, {0, 15, 0}, {0, 0, 0}, eEulerYZX},
      {"arm_l", 1, {2, 3, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 0, 0}, eEulerXYZ},
      {"hand", 2, {0, 2, 0}, {10, 20, 30}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, eEulerXZY},
      {"tip", 3, {0, 1, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, eEulerXYZ},
  };
  std::vector<FbxNode*> nodes;
  for (const joint& j : joints) {
    FbxNode* n = FbxNode::Create(s, j.name);
    FbxSkeleton* k = FbxSkeleton::Create(s, "");
    k->SetSkeletonType(FbxSkeleton::eLimbNode);
    n->SetNodeAttribute(k);
    n->LclTranslation.Set(j.t);
    n->LclRotation.Set(j.r);
    n->pivots().PreRotation = j.pre;
    n->pivots().PostRotation = j.post;
    n->pivots().RotationOffset = j.offset;
    n->SetRotationOrder(FbxNode::eSourcePivot, j.order);
    (j.parent < 0 ? arm : nodes[static_cast<size_t>(j.parent)])->AddChild(n);
    nodes.push_back(n);
  }
  FbxAnimStack* stack = FbxAnimStack::Create(s, "Take R");
  stack->SetLocalTimeSpan(FbxTimeSpan(seconds(0.25), seconds(2.25)));
  FbxAnimLayer* layer = FbxAnimLayer::Create(s, "Layer");
  stack->AddMember(layer);
  auto keys = [&](FbxAnimCurve* c, const std::vector<std::pair<double, float>>& k,
                  FbxAnimCurveDef::EInterpolationType type) {
    for (const auto& p : k) {
      const int i = c->KeyAdd(seconds(p.first));
      c->KeySetValue(i, p.second);
      if (type != FbxAnimCurveDef::eInterpolationCubic) c->KeySetInterpolation(i, type);
    }
  };
  keys(nodes[0]->LclTranslation.GetCurve(layer, "X", true),
       {{0, 0}, {0.13, 1.5}, {0.4, -2}, {0.77, 0.25}, {1.0, 3}, {1.6, 1}, {2.3, -1}}, FbxAnimCurveDef::eInterpolationCubic);
  keys(nodes[0]->LclRotation.GetCurve(layer, "Y", true), {{0, 10}, {0.5, 40}, {1.2, -25}},
       FbxAnimCurveDef::eInterpolationConstant);
  keys(nodes[0]->LclRotation.GetCurve(layer, "Z", true), {{0.1, 0}, {0.9, 80}, {1.7, 30}, {2.2, 170}},
       FbxAnimCurveDef::eInterpolationCubic);
  for (const char* axis : {"X", "Y", "Z"}) {
    std::vector<std::pair<double, float>> k;
    for (int f = 0; f <= 70; ++f)
      k.push_back({f / 30.0, static_cast<float>(50 * std::sin(0.11 * f + axis[0]) + (axis[0] == 'Z' ? 3.0 * f : 0.0))});
    keys(nodes[1]->LclRotation.GetCurve(layer, axis, true), k, FbxAnimCurveDef::eInterpolationLinear);
  }
  keys(nodes[1]->LclScaling.GetCurve(layer, "Y", true), {{0, 1}, {2, 1.5f}}, FbxAnimCurveDef::eInterpolationLinear);
  keys(nodes[2]->LclTranslation.GetCurve(layer, "Y", true), {{0.6, 4}}, FbxAnimCurveDef::eInterpolationLinear);
  keys(nodes[2]->LclRotation.GetCurve(layer, "X", true), {{1.0, 0}, {1.5, 45}, {3.0, -45}},
       FbxAnimCurveDef::eInterpolationLinear);
  keys(nodes[4]->LclTranslation.GetCurve(layer, "Z", true), {{0.25, 0}, {1.25, 2}, {2.25, 0}},
       FbxAnimCurveDef::eInterpolationCubic);
  const std::int64_t storedTangents = nodes[0]->LclRotation.GetCurve(layer, "Z")->m_nUniqueId;

  fbx_record root;
  FbxExporter::buildRecords(s, root, 7400);
  m->Destroy();
  // The root's Z rotation keeps the slopes the file stores (user tangents).
  fbx_record* curve = findChildWithId(*root.find("Objects"), "AnimationCurve", storedTangents);
  if (!curve) return std::string();
  curve->find("KeyAttrFlags")->m_vecValues[0] =
      fbx_value::arrayI32({FbxAnimCurveDef::eInterpolationCubic | FbxAnimCurveDef::eTangentUser,
                           FbxAnimCurveDef::eInterpolationCubic | FbxAnimCurveDef::eTangentUser});
  curve->find("KeyAttrDataFloat")->m_vecValues[0] = fbx_value::arrayF32({120, -40, 0, 0, 15, 200, 0, 0});
  curve->find("KeyAttrRefCount")->m_vecValues[0] = fbx_value::arrayI32({1, 3});
  vtest::writeFile(path, fbxWriteBinary(root, 7400, 16));
  return path;
}

}  // namespace

TEST(FbxImport, ImportedAnimationsKeepTheirBytes) {
  // The ".anim" written from each file, byte for byte, as the import has
  // always made it: a change of how the import works must not change what it
  // writes. (The rotation words are each value times 32767 in single
  // precision, truncated: the writer's own test shows a file read and written
  // back keeps every rotation.)
  vtest::temp_dir dir("fbxgold");
  const std::string linear = writeAnimatedScene(dir / "linear.fbx");
  const std::string rich = writeRichScene(dir / "rich.fbx");
  ASSERT_FALSE(rich.empty());
  auto skel = fbxtest::makeChain(3);
  auto anim = fbxtest::makeAnimation(
      20.0f, 73, {1, 2}, {0},
      [](u32 f, u32 r) {
        return DirectX::XMFLOAT3(40.0f * std::sin(0.3f * f + r), 25.0f * std::cos(0.2f * f), 3.0f * f - 90.0f);
      },
      [](u32 f, u32) { return DirectX::XMFLOAT3(0.02f * f * f / 73, 0.5f * std::sin(0.4f * f), -0.1f); });
  const std::string real = std::string(VANDRAKE_REAL_FIXTURES) + "\\test_decode_anim_v7.anim";
  auto realSkel = std::make_unique<anim_file>();
  ASSERT_TRUE(realSkel->loadSkeleton(real)) << getLastError();
  auto realAnim = std::make_unique<anim_file>();
  ASSERT_TRUE(realAnim->loadAnimation(real)) << getLastError();
  realAnim->close();
  for (const auto& e : {std::make_pair(skel.get(), anim.get()), std::make_pair(realSkel.get(), realAnim.get())}) {
    fbx_export_context ctx;
    ASSERT_TRUE(ctx.createScene());
    ASSERT_TRUE(ctx.addModel(nullptr, e.first, e.second)) << getLastError();
    ASSERT_TRUE(ctx.saveScene(dir / (e.first == skel.get() ? "take.fbx" : "real.fbx")));
    ctx.release();
    clearJointMap();
  }
  const std::vector<std::string> chain = {"bone_0", "bone_1", "bone_2"};
  const std::vector<std::string> joints = {"root", "spine", "arm_l", "hand", "tip"};
  struct {
    const char* what;
    std::string fbx;
    std::vector<std::string> reference;  // empty: the real file's own bone table
    f32 fps, end;
    u32 version;
    u64 size, hash;
  } cases[] = {
      {"linear keys below an armature", linear, {"hips", "spine", "head"}, 20, 1.95f, 7, 2667, 0x14f8642f4c4c0ac0ull},
      {"exported take", dir / "take.fbx", chain, 20, 3.6f, 7, 4652, 0x69cd8c443daadfbbull},
      {"exported take between its keys", dir / "take.fbx", chain, 30, 2.4f, 5, 4480, 0xebea81f02191e76eull},
      {"real animation with its own bone table", dir / "real.fbx", {}, 20, 3.6f, 7, 107268, 0x016b3ddda6ef1855ull},
      {"the same at 120 fps", dir / "real.fbx", {}, 120, 3.6f, 7, 625668, 0x047d7a735fb8b3a6ull},
      {"pivots, orders, cubic and constant keys", rich, joints, 20, 1.95f, 7, 4303, 0xb0ce20aacd3d548full},
      {"the same at 25 fps", rich, joints, 25, 2.0f, 5, 5231, 0x38cfee9322be20e0ull},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto a = std::make_unique<anim_file>();
    if (c.reference.empty()) {
      ASSERT_TRUE(a->m_oBoneNameIndex.loadFromAnimFile(real));
      a->m_oHeader = realAnim->m_oHeader;
    } else {
      setReference(*a, c.reference);
      std::snprintf(a->m_oHeader.m_szSkeletonName, sizeof(a->m_oHeader.m_szSkeletonName), "golden");
    }
    a->m_oHeader.m_fFrameRate = c.fps;
    a->m_oHeader.m_fEndTime = c.end;
    ASSERT_TRUE(a->importFromFbx(c.fbx)) << getFbxImportLog();
    const std::string out = dir / "out.anim";
    ASSERT_TRUE(a->saveToDisk(c.version, out));
    const std::string bytes = vtest::readFile(out);
    const u64 h = fileHash(bytes);
    EXPECT_EQ(bytes.size(), c.size);
    EXPECT_EQ(h, c.hash) << "hash 0x" << std::hex << h;
  }
}

// ---------------------------------------------------------------------------
// Hostile files and memory

namespace {

std::uint32_t getU32(const std::string& s, size_t at) {
  std::uint32_t v = 0;
  std::memcpy(&v, s.data() + at, 4);
  return v;
}
void putU32(std::string& s, size_t at, std::uint32_t v) { std::memcpy(&s[at], &v, 4); }

// Where the first value of the first record of that name starts (7400
// layout).
size_t firstValueOf(const std::string& bytes, const std::string& name) {
  const size_t p = bytes.find(std::string(1, static_cast<char>(name.size())) + name);
  return p == std::string::npos ? p : p + 1 + name.size();
}

// A record of the 7400 layout that starts at `at`: its values as bytes, then
// `children` records made by `child` for where each starts, closed by a zero
// record.
std::string recordAt(size_t at, const std::string& name, std::uint32_t count, const std::string& values,
                     size_t children = 0, const std::function<std::string(size_t)>& child = nullptr) {
  std::string out(13 + name.size(), '\0');
  putU32(out, 4, count);
  putU32(out, 8, static_cast<std::uint32_t>(values.size()));
  out[12] = static_cast<char>(name.size());
  std::memcpy(&out[13], name.data(), name.size());
  out += values;
  for (size_t i = 0; i < children; ++i) out += child(at + out.size());
  if (children) out.append(13, '\0');
  putU32(out, 0, static_cast<std::uint32_t>(at + out.size()));
  return out;
}

// The file with one more record at its top level, made for where it lands.
std::string withTopLevelRecord(const std::string& bytes, const std::function<std::string(size_t)>& make) {
  size_t at = 27;
  while (getU32(bytes, at) != 0) at = getU32(bytes, at);
  return bytes.substr(0, at) + make(at) + bytes.substr(at);
}

// The import of a file as the FBX to ANIM dialog makes it, against the
// scene's three joints: its answer, and the most it held at once.
struct measured_import {
  bool ok;
  size_t peak;
  size_t refused;
};
measured_import importMeasured(const std::string& path, f32 endTime = 1.0f, size_t cap = 0, size_t refuseFrom = 0) {
  auto a = std::make_unique<anim_file>();
  setReference(*a, {"hips", "spine", "head"});
  a->m_oHeader.m_fFrameRate = 20.0f;
  a->m_oHeader.m_fEndTime = endTime;
  alloc_meter::scope meter(cap, refuseFrom);
  const bool ok = a->importFromFbx(path);
  const size_t peak = alloc_meter::stop();
  if (!ok) {
    EXPECT_TRUE(a->m_vecFrames.empty() && a->m_vecBoneLinks.empty());
  }
  return {ok, peak, alloc_meter::refused()};
}

}  // namespace

TEST(FbxImport, HostileFilesCostLittleMoreThanAnEmptyImport) {
  // Files of a few MB whose counts claim far more than their bytes hold,
  // whose streams really inflate a thousandfold, or whose arrays would make
  // the scene hold many times the file: each is refused with a text,
  // holding at most a few tens of MB more than the import of a small file.
  // Nothing may ask for more than 512 MB: past that the meter refuses, as a
  // machine out of memory would.
  vtest::temp_dir dir("fbxhostile");
  const std::string plain = vtest::readFile(writeAnimatedScene(dir / "plain.fbx"));
  const std::string scattered = vtest::readFile(writeAnimatedScene(dir / "scatter.fbx", 1.0, true, 90000));
  ASSERT_FALSE(plain.empty());
  ASSERT_GT(scattered.size(), 2000000u);
  const size_t vertices = firstValueOf(scattered, "Vertices");
  ASSERT_NE(vertices, std::string::npos);
  ASSERT_EQ(scattered[vertices], 'd');
  ASSERT_EQ(getU32(scattered, vertices + 5), 1u) << "the points are written deflated";
  // One million zero doubles deflated as tightly as zlib can: about 8 KB
  // that give 8 MB.
  std::string zeros;
  {
    const std::vector<double> raw(1000000, 0.0);
    std::string packed(compressBound(8000000), '\0');
    uLongf length = static_cast<uLongf>(packed.size());
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(&packed[0]), &length, reinterpret_cast<const Bytef*>(raw.data()),
                        8000000, 9),
              Z_OK);
    zeros = std::string("d", 1) + std::string(12, '\0') + packed.substr(0, length);
    putU32(zeros, 1, 1000000);
    putU32(zeros, 5, 1);
    putU32(zeros, 9, static_cast<std::uint32_t>(length));
  }

  const measured_import empty = importMeasured(dir / "plain.fbx");
  ASSERT_TRUE(empty.ok) << getFbxImportLog();
  constexpr size_t MB = 1 << 20;
  struct {
    const char* what;
    std::function<std::string()> make;
    const char* phrase;
    size_t allowance;
  } cases[] = {
      {"a deflated array that claims 2 GiB of doubles",
       [&] {
         std::string b = scattered;
         putU32(b, vertices + 1, 1u << 28);
         return b;
       },
       "too large for the file", 16 * MB},
      {"a deflated array that claims four times its elements",
       [&] {
         std::string b = scattered;
         putU32(b, vertices + 1, 4 * getU32(b, vertices + 1));
         return b;
       },
       "compressed array is damaged", 16 * MB},
      {"a mesh of zeros that would hold twelve times the file", [] { return fbxcost::zeroMesh(260000, 200000); },
       "too large for the file", 16 * MB},
      {"a mesh of one-byte points that would hold eleven times the file", [] { return fbxcost::oneBytePoints(600000); },
       "too large for the file", 16 * MB},
      {"a property list that claims twice its values",
       [&] {
         std::string flags;
         for (int i = 0; i < 1000000; ++i) flags += "C\x01";
         return withTopLevelRecord(plain, [&](size_t at) { return recordAt(at, "Flags", 2000000, flags); });
       },
       "property list out of range", 16 * MB},
      {"deflated streams that each inflate a thousandfold",
       [&] {
         return withTopLevelRecord(plain, [&](size_t at) {
           return recordAt(at, "Zeros", 0, "", 250, [&](size_t c) { return recordAt(c, "Z", 1, zeros); });
         });
       },
       "too large for the file", 64 * MB},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir / "hostile.fbx";
    vtest::writeFile(path, c.make());
    clearLastError();
    const measured_import m = importMeasured(path, 1.0f, 512 * MB);
    EXPECT_FALSE(m.ok);
    EXPECT_NE(getLastError().find(c.phrase), std::string::npos) << getLastError();
    EXPECT_EQ(m.refused, 0u);
    EXPECT_LT(m.peak, empty.peak + c.allowance) << "held " << m.peak / MB << " MB at most";
    std::printf("%s: %.1f MB held at most (a small file: %.1f MB)\n", c.what, m.peak / double(MB),
                empty.peak / double(MB));
  }
}

// The FBX to ANIM dialog takes the end time from the file's take, so a small
// file (here 250 KB) sets how many frames the import makes. What no game
// animation reaches (256 bones for 65 minutes: 20 million values, about
// 700 MB) is refused with a text before any frame is made; a long real one
// (256 bones for 3 minutes) converts within a few tens of MB.
TEST(FbxImport, TheTakeLengthOfAFileCostsNoMoreThanARealAnimation) {
  vtest::temp_dir dir("fbxlongtake");
  constexpr size_t MB = 1 << 20;
  std::vector<std::string> joints;
  for (int i = 0; i < 256; ++i) joints.push_back("j" + std::to_string(i));
  struct {
    const char* what;
    double length;
    bool converts;
    u32 frames;
    size_t allowance;
  } cases[] = {
      {"a take of 65 minutes", 3900.0, false, 0, 8 * MB},
      {"a take of 3 minutes", 180.0, true, 3601, 48 * MB},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = writeLongTake(dir / "take.fbx", 256, c.length);
    ASSERT_FALSE(path.empty());
    ASSERT_LT(vtest::readFile(path).size(), 300000u);
    // The header as the dialog fills it: whole frames of 0.05 s in the take.
    f32 span[3] = {0, 0, 0};
    ASSERT_TRUE(getFbxAnimTimeSpan(path, span));
    const i32 frames = static_cast<i32>(static_cast<f64>(span[2]) / 0.05);
    auto a = std::make_unique<anim_file>();
    setReference(*a, joints);
    a->m_oHeader.m_fFrameRate = 20.0f;
    a->m_oHeader.m_fEndTime = static_cast<f32>(frames) * 0.05f;
    clearLastError();
    bool ok;
    size_t peak;
    {
      alloc_meter::scope meter(512 * MB);
      ok = a->importFromFbx(path);
      peak = alloc_meter::stop();
      EXPECT_EQ(alloc_meter::refused(), 0u);
    }
    ASSERT_EQ(ok, c.converts) << getLastError();
    if (!ok) {
      EXPECT_NE(getLastError().find("gives no usable frame count for 256 bones"), std::string::npos) << getLastError();
      EXPECT_TRUE(a->m_vecFrames.empty());
    } else {
      EXPECT_EQ(a->m_vecFrames.size(), c.frames);
      EXPECT_NEAR(a->m_vecFrames.back().m_oTranslations.at(0).x, -100.0, 1e-3);
    }
    EXPECT_LT(peak, c.allowance) << "held " << peak / MB << " MB at most";
    std::printf("%s: %.1f MB held at most\n", c.what, peak / double(MB));
  }
}

TEST(FbxImport, MemoryThatRunsOutFailsTheImportWithAText) {
  vtest::temp_dir dir("fbxnomem");
  const std::string plain = writeAnimatedScene(dir / "plain.fbx");
  const std::string scattered = writeAnimatedScene(dir / "scatter.fbx", 1.0, true, 30000);
  constexpr size_t KB = 1 << 10;
  struct {
    const char* what;
    std::string path;
    f32 endTime;
    size_t refuseFrom;
    const char* phrase;
    const char* logTail;
  } cases[] = {
      // The file's arrays (and the reader's own buffer) cannot be held.
      {"while the file is read", scattered, 1.0f, 64 * KB, "Not enough memory to read the file",
       "Importimg Scene... Failure"},
      // The file reads, but 24,001 frames cannot be held.
      {"while the take is sampled", plain, 1200.0f, 1024 * KB, "not enough memory to convert", "\r\nFailure\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    clearLastError();
    const measured_import m = importMeasured(c.path, c.endTime, 0, c.refuseFrom);
    EXPECT_FALSE(m.ok);
    EXPECT_GT(m.refused, 0u);
    EXPECT_NE(getLastError().find(c.phrase), std::string::npos) << getLastError();
    const std::string& log = getFbxImportLog();
    ASSERT_GE(log.size(), std::strlen(c.logTail));
    EXPECT_EQ(log.substr(log.size() - std::strlen(c.logTail)), c.logTail) << log;
  }
  // The take's length and the test-read of an opened file fail the same way.
  f32 span[3] = {7, 7, 7};
  s_vecMessages.clear();
  message_handler old = setMessageHandler(recordMessage);
  bool spanRead = true, sceneRead = true;
  {
    alloc_meter::scope meter(0, 64 * KB);
    spanRead = getFbxAnimTimeSpan(scattered, span);
    sceneRead = importFbxScene(scattered);
  }
  setMessageHandler(old);
  EXPECT_FALSE(spanRead);
  EXPECT_EQ(span[0], 7.0f);
  EXPECT_FALSE(sceneRead);
  ASSERT_EQ(s_vecMessages.size(), 1u);
  EXPECT_EQ(s_vecMessages[0].first, "Error loading FBX fil file: " + scattered);
}
