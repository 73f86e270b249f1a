// The drawn skeleton without the GPU: bind transforms along a bone chain, an
// animation's frames through its track maps and constant tables, the
// playback clock and the interpolation between frames.
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <memory>
#include "formats/anim_file.h"
#include "foundation/helpers.h"
#include "foundation/log_file.h"
#include "render/skeleton_pose.h"
#include "tests/formats/format_builders.h"
#include "tests/render/anim_fixtures.h"

using namespace DirectX;
using namespace vtest;

namespace {

struct pose_pair {
  std::unique_ptr<skeleton_pose> bind = std::make_unique<skeleton_pose>();
  std::unique_ptr<skeleton_pose> anim = std::make_unique<skeleton_pose>();
  f64 now = 1000.0;

  bool loadBind(const anim_desc& d) {
    bind->m_fnNow = [this] { return now; };
    bind->create("bind_pose");
    openBytes(*bind->getFile(), buildAnim(d));
    if (!bind->loadSkeleton(std::string())) return false;
    bind->buildNodes();
    bind->update();
    return true;
  }
  bool loadAnim(const anim_desc& d) { return loadAnimBytes(buildAnim(d)); }
  bool loadAnimBytes(const std::vector<u8>& bytes) {
    anim->m_fnNow = [this] { return now; };
    anim->m_nState = skeleton_pose::STATE_PAUSED;
    anim->create("Test123");
    anim->m_poReference = bind.get();
    anim->m_bFilesShared = true;
    openBytes(*anim->getFile(), bytes);
    if (!anim->loadAnimation()) return false;
    anim->buildNodes();
    anim->update();
    return true;
  }
};

void expectNear3(const XMFLOAT4& v, f32 x, f32 y, f32 z, f32 eps = 1e-3f) {
  EXPECT_NEAR(v.x, x, eps);
  EXPECT_NEAR(v.y, y, eps);
  EXPECT_NEAR(v.z, z, eps);
}

skeleton_node* node(skeleton_pose& s, i32 i) { return s.getRoot()->m_oNodeMap.at(i); }

}  // namespace

// A new skeleton reads the timer's frequency afresh, and a skeleton file
// that cannot be read still leaves the skeleton loaded (its read answers
// false).
TEST(SkeletonPose, CreateReadsTheTimerAndAFailedSkeletonReadStillLoads) {
  g_nTimerFrequency = 12345;
  skeleton_pose s;
  s.create("bind_pose");
  EXPECT_NE(g_nTimerFrequency, 12345);
  EXPECT_GT(g_nTimerFrequency, 0);
  openBytes(*s.getFile(), std::vector<u8>{1, 2, 3});
  EXPECT_FALSE(s.loadSkeleton(std::string()));
  EXPECT_EQ(s.m_bLoaded, 1);
  s.buildNodes();
  s.update();
}

// A skeleton whose bone 0 has a parent leaves the root node without a pose:
// the update places it at the origin, unturned, and goes on.
TEST(SkeletonPose, ARootWithoutABoneIsPlacedAtTheOrigin) {
  pose_pair p;
  ASSERT_TRUE(p.loadBind(skeletonDesc({{"a", 1}, {"b", -1}}, {{-1, 0, 0}, {-2, 0, 0}},
                                      {{0, 0, 0, 32767}, {0, 0, 0, 32767}})));
  const skeleton_node& root = *p.bind->getRoot();
  EXPECT_EQ(root.m_pxmRotationSource, nullptr);
  EXPECT_EQ(root.m_oNodeMap.size(), 2u);
  expectNear3(root.m_xmWorldPosition, 0, 0, 0);
  EXPECT_EQ(root.m_xmWorldRotation.w, 1.0f);
}

TEST(SkeletonPose, BoneChainWorldTransformsLinesAndCubes) {
  pose_pair p;
  ASSERT_TRUE(p.loadBind(chainSkeleton())) << getLastError();
  skeleton_pose& s = *p.bind;
  ASSERT_EQ(s.getRoot()->m_oNodeMap.size(), 3u);
  EXPECT_EQ(node(s, 0), s.getRoot());
  EXPECT_EQ(node(s, 2)->m_poParent, node(s, 1));

  // Hand-computed: the root's turn carries both children onto the Y axis.
  expectNear3(node(s, 0)->m_xmWorldPosition, 0, 1, 0);
  expectNear3(node(s, 1)->m_xmWorldPosition, 0, 2, 0);
  expectNear3(node(s, 2)->m_xmWorldPosition, 0, 4, 0);
  const XMFLOAT4X4& w = node(s, 2)->m_xmWorld;
  EXPECT_NEAR(w.m[0][1], 1.0f, 1e-3);  // X axis turned onto Y
  EXPECT_NEAR(w.m[3][1], 4.0f, 1e-3);  // translation row
  const XMMATRIX id = XMLoadFloat4x4(&node(s, 2)->m_xmWorld) * XMLoadFloat4x4(&node(s, 2)->m_xmInverseWorld);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(id.r[r][c], r == c ? 1.0f : 0.0f, 1e-4);

  // Two parent links, then a cube of 8 corners and 24 edge indices per bone.
  const skeleton_node& root = *s.getRoot();
  ASSERT_EQ(root.m_vecVertices.size(), 4u + 3 * 8);
  ASSERT_EQ(root.m_vecIndices.size(), 4u + 3 * 24);
  EXPECT_EQ(root.m_nCubeCount, 3u);
  for (u16 i : root.m_vecIndices) EXPECT_LT(i, root.m_vecVertices.size());
  // The last cube sits around the last bone, edges 0.02 long.
  const XMFLOAT3& c0 = root.m_vecVertices[4 + 16];
  const XMFLOAT3& c6 = root.m_vecVertices[4 + 16 + 6];
  EXPECT_NEAR((c0.y + c6.y) / 2, 4.0f, 1e-4);
  EXPECT_NEAR(std::fabs(c6.x - c0.x), 0.02f, 1e-4);
}

// Parents are linked parent index by parent index, from 0 to the largest bone
// index less 1; the update walks from the root, so bones linked into a loop
// (or to themselves) are never reached, and bones left unlinked get no line.
TEST(SkeletonPose, ParentsAreLinkedUpToTheLargestIndexAndTheUpdateWalksFromTheRoot) {
  pose_pair p;
  const std::vector<std::pair<std::string, i32>> bones = {{"root", -1}, {"tip", 6}, {"self", 2}, {"a", 4},
                                                          {"b", 3},     {"far", 40}, {"mid", 0}};
  std::vector<std::vector<f32>> t(bones.size(), {-1, 0, 0});
  std::vector<std::vector<i16>> r(bones.size(), {0, 0, 0, 32767});
  ASSERT_TRUE(p.loadBind(skeletonDesc(bones, t, r))) << getLastError();
  skeleton_pose& s = *p.bind;
  struct link_case {
    i32 bone;
    i32 parent;  // -1: unlinked
  };
  // The parent of the largest index (6) is never linked, nor one past the table.
  const link_case links[] = {{0, -1}, {1, -1}, {2, 2}, {3, 4}, {4, 3}, {5, -1}, {6, 0}};
  for (const link_case& c : links) {
    SCOPED_TRACE(bones[c.bone].first);
    EXPECT_EQ(node(s, c.bone)->m_poParent, c.parent < 0 ? nullptr : node(s, c.parent));
  }
  // One line (root to mid), a cube for every bone.
  const skeleton_node& root = *s.getRoot();
  EXPECT_EQ(root.m_nCubeCount, 7u);
  EXPECT_EQ(root.m_vecVertices.size(), 2u + 7 * 8);
  EXPECT_EQ(root.m_vecIndices.size(), 2u + 7 * 24);
  expectNear3(node(s, 6)->m_xmWorldPosition, 2, 0, 0);  // the root at 1, then 1 more
  // Unlinked or out of the root's reach: no transform of its own.
  for (i32 b : {1, 2, 3}) expectNear3(node(s, b)->m_xmWorldPosition, 0, 0, 0);
}

// A parent index that names no node of the map ends the linking there: the
// nodes after it in that order stay unlinked.
TEST(SkeletonPose, LinkingStopsAtAParentThatNamesNoNode) {
  skeleton_node root;
  const std::pair<i32, i32> bones[] = {{0, -1}, {2, 0}, {3, 1}, {4, 2}};
  for (const auto& [index, parent] : bones) {
    skeleton_node* n = index == 0 ? &root : root.makeNode();
    n->m_nBoneIndex = index;
    n->m_nParentIndex = parent;
    root.m_oNodeMap[index] = n;
    root.m_nLargestIndex = index;
  }
  root.linkParents();
  EXPECT_EQ(root.m_oNodeMap[2]->m_poParent, &root);
  EXPECT_EQ(root.m_oNodeMap[3]->m_poParent, nullptr);  // bone 1 does not exist
  EXPECT_EQ(root.m_oNodeMap[4]->m_poParent, nullptr);  // linking stopped before parent 2
}

TEST(SkeletonPose, FramesGoThroughTheMapsAndTheConstantTable) {
  pose_pair p;
  ASSERT_TRUE(p.loadBind(chainSkeleton()));
  anim_desc a;
  a.version = 7;
  a.bones = kChain;
  // Root: translation track 0, rotation track 1. Upper: placed by table entry 0
  // in both. Lower: no translation (bind), rotation track 0.
  a.transMap = {0, 10000, NONE};
  a.rotMap = {1, 10000, 0};
  a.tableTrans = {{0.5f, 1.0f, 1.5f}};
  a.tableRot = {{0, 0, kHalfSqrt2, kHalfSqrt2}};
  a.transTracks = 1;
  a.rotTracks = 2;
  a.frameTrans = {{-3, 0, 0}, {-4, 0, 0}};
  a.frameRot = {{kHalfSqrt2, 0, 0, kHalfSqrt2, 0, 0, 0, 32767}, {kHalfSqrt2, 0, 0, kHalfSqrt2, 0, 0, 0, 32767}};
  ASSERT_TRUE(p.loadAnim(a)) << getLastError();
  const animation& anim = *p.anim->getAnimation();
  ASSERT_EQ(anim.m_nFrameCount, 2u);
  for (u32 f = 0; f < 2; ++f) {
    SCOPED_TRACE("frame " + std::to_string(f));
    std::vector<bone_record> fr;
    anim.getFrame(f, fr);
    expectNear3(fr[0].m_xmTranslation, 3.0f + f, 0, 0);
    EXPECT_NEAR(fr[0].m_xmRotation.w, 1.0f, 1e-4);  // track 1 is the identity
    // Table values, mirrored like the tracks.
    expectNear3(fr[1].m_xmTranslation, -0.5f, 1.0f, 1.5f);
    EXPECT_NEAR(fr[1].m_xmRotation.z, -0.7071f, 1e-3);
    // Bind translation of the lower bone; its rotation from track 0.
    expectNear3(fr[2].m_xmTranslation, 2, 0, 0);
    EXPECT_NEAR(fr[2].m_xmRotation.x, 0.7071f, 1e-3);
    EXPECT_EQ(fr[2].m_strName, "lower");
  }
}

namespace {
// An animation of the chain whose frames hold no track.
void dropTracks(anim_desc& a) {
  a.transMap.assign(a.bones.size(), NONE);
  a.rotMap.assign(a.bones.size(), NONE);
  a.transTracks = a.rotTracks = 0;
  for (auto& f : a.frameTrans) f.clear();
  for (auto& f : a.frameRot) f.clear();
}
}  // namespace

TEST(SkeletonPose, BadAnimationsAreRefused) {
  struct bad_case {
    const char* what;
    void (*damage)(anim_desc&);
    const char* phrase;
    u32 frameCount = 0;  // written over the file's count when not 0
  };
  const bad_case cases[] = {
      // A few hundred bytes that claim a million frames: refused before
      // anything is sized by the count.
      {"a million frames without a track", dropTracks, "1000000 frames that hold no track", 1000000},
      {"no frame", [](anim_desc& a) { a.frameTrans.clear(); a.frameRot.clear(); }, "no frame"},
      {"translation track past the count", [](anim_desc& a) { a.transMap[1] = 1; }, "translation track 1 of 1"},
      {"rotation track past the count", [](anim_desc& a) { a.rotMap[2] = 8999; }, "rotation track 8999 of 1"},
      {"table entry past the table", [](anim_desc& a) { a.transMap[2] = 10003; }, "translation table entry 3 of 0"},
  };
  for (const bad_case& c : cases) {
    SCOPED_TRACE(c.what);
    pose_pair p;
    ASSERT_TRUE(p.loadBind(chainSkeleton()));
    anim_desc a = chainAnimation(3);
    c.damage(a);
    std::vector<u8> bytes = buildAnim(a);
    if (c.frameCount) std::memcpy(&bytes[bytes.size() - 4], &c.frameCount, 4);
    clearLastError();
    EXPECT_FALSE(p.loadAnimBytes(bytes));
    EXPECT_NE(getLastError().find(c.phrase), std::string::npos) << getLastError();
    // Nothing per frame happens on a skeleton that failed to load.
    p.anim->advanceClock();
    p.anim->interpolateFrame();
    p.anim->update();
    EXPECT_TRUE(p.anim->getRoot()->m_vecVertices.empty());
  }
}

// Frames without tracks are played as the pose before the tracks; an
// animation keeps its tracks' values once, not one record per bone and frame.
TEST(SkeletonPose, FramesWithoutTracksShowTheBindPoseAndTracksAreKeptOnce) {
  pose_pair p;
  ASSERT_TRUE(p.loadBind(chainSkeleton()));
  anim_desc still = chainAnimation(4);
  dropTracks(still);
  ASSERT_TRUE(p.loadAnim(still)) << getLastError();
  const animation& a = *p.anim->getAnimation();
  EXPECT_EQ(a.m_nFrameCount, 4u);
  EXPECT_TRUE(a.m_vecTranslations.empty());
  EXPECT_TRUE(a.m_vecRotations.empty());
  p.anim->m_nFrameIndex = 2;
  p.anim->m_fFrameFraction = 0.5f;
  p.anim->interpolateFrame();
  p.anim->update();
  expectNear3(node(*p.anim, 2)->m_xmWorldPosition, 0, 4, 0);  // where the bind pose puts it

  ASSERT_TRUE(p.loadAnim(chainAnimation(30)));
  const animation& b = *p.anim->getAnimation();
  EXPECT_EQ(b.m_vecTranslations.size(), 30u);  // one track of 30 frames
  EXPECT_EQ(b.m_vecRotations.size(), 30u);
  EXPECT_EQ(b.m_vecBase.size(), 3u);
}

// The animated skeleton's bones are those of the animation file's own bone
// table (names and parents), whatever the bind pose's are; its frames start
// from the bind pose bone by bone, a bone past the bind pose's from the
// bind pose's empty entry.
TEST(SkeletonPose, TheAnimatedBonesAreTheAnimationFilesOwn) {
  pose_pair p;
  ASSERT_TRUE(p.loadBind(chainSkeleton()));
  anim_desc a = chainAnimation(3);
  a.bones = {{"hips", -1}, {"arm", 0}, {"hand", 0}, {"prop", 2}};
  a.transMap.push_back(NONE);
  a.rotMap.push_back(NONE);
  ASSERT_TRUE(p.loadAnim(a)) << getLastError();
  skeleton_pose& s = *p.anim;
  ASSERT_EQ(s.getRoot()->m_oNodeMap.size(), 4u);
  struct bone_case {
    i32 bone;
    const char* name;
    i32 parent;  // -1: none
  };
  for (const bone_case& c : {bone_case{0, "hips", -1}, bone_case{1, "arm", 0}, bone_case{2, "hand", 0},
                             bone_case{3, "prop", 2}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(node(s, c.bone)->m_strBoneName, c.name);
    EXPECT_EQ(node(s, c.bone)->m_poParent, c.parent < 0 ? nullptr : node(s, c.parent));
  }
  const animation& anim = *s.getAnimation();
  EXPECT_EQ(anim.m_vecBase[2].m_strName, "lower");
  expectNear3(anim.m_vecBase[2].m_xmTranslation, 2, 0, 0);
  EXPECT_EQ(anim.m_vecBase[3].m_strName, "");
  EXPECT_EQ(anim.m_vecBase[3].m_xmRotation.w, 0.0f);
  // Played, the hand hangs from the hips as the animation's table says.
  s.m_nFrameIndex = 1;
  s.m_fFrameFraction = 0.0f;
  s.interpolateFrame();
  s.update();
  expectNear3(node(s, 1)->m_xmWorldPosition, 2, 0, 0);  // the hips at (1, 0, 0) in frame 1
  expectNear3(node(s, 2)->m_xmWorldPosition, 3, 0, 0);
}

// A frame rate of 0 or below is played as the file says, without ending the
// program: at 0 the frame time is endless and the first frame stays; below
// 0 the frame is the negative frame number as an unsigned 32-bit value,
// which shows the last frame blending towards the first.
TEST(SkeletonPose, RatesOfZeroAndBelowPlayWithoutEndingTheProgram) {
  for (const f32 fps : {0.0f, -30.0f}) {
    SCOPED_TRACE(fps);
    pose_pair p;
    ASSERT_TRUE(p.loadBind(chainSkeleton()));
    anim_desc a = chainAnimation(30);
    a.fps = fps;
    ASSERT_TRUE(p.loadAnim(a)) << getLastError();
    skeleton_pose& s = *p.anim;
    if (fps == 0.0f) {
      EXPECT_TRUE(std::isinf(s.m_fFrameTime));
    }
    s.m_fTimeOffset = 0.5;
    s.advanceClock();
    EXPECT_EQ(s.m_nFrameIndex, fps == 0.0f ? 0u : 4294967281u);  // -15 as 32 bits
    for (int i = 0; i < 3; ++i) {
      s.stepForward();
      s.stepBack();
      s.togglePlayPause();
      p.now += 0.25;
      s.advanceClock();
      s.interpolateFrame();
      s.update();
    }
    EXPECT_EQ(s.getRoot()->m_oNodeMap.size(), 3u);
  }
}

TEST(SkeletonPose, RealVersion7AnimationFrameZeroFollowsItsMaps) {
  auto file = std::make_unique<anim_file>();
  const std::string path = std::string(VANDRAKE_REAL_FIXTURES) + "\\test_decode_anim_v7.anim";
  ASSERT_TRUE(file->loadHeaderAndBones(path)) << getLastError();
  file->close();
  // A bind pose with the animation's own bones, each at a position of its own.
  std::vector<std::pair<std::string, i32>> bones;
  std::vector<std::vector<f32>> t;
  std::vector<std::vector<i16>> r;
  for (u32 i = 0; i < file->m_oHeader.m_nBoneCount; ++i) {
    bones.emplace_back(file->m_oBones[i].m_szName, file->m_oBones[i].m_nParentIndex);
    t.push_back({-100.0f - i, 0, 0});
    r.push_back({0, 0, 0, 32767});
  }
  pose_pair p;
  ASSERT_TRUE(p.loadBind(skeletonDesc(bones, t, r)));
  p.anim->m_fnNow = [&p] { return p.now; };
  p.anim->create("Test123");
  p.anim->m_poReference = p.bind.get();
  ASSERT_TRUE(p.anim->getFile()->open(path, path));
  ASSERT_TRUE(p.anim->loadAnimation()) << getLastError();
  const anim_file& f = *p.anim->getFile();
  const animation& anim = *p.anim->getAnimation();
  ASSERT_EQ(anim.m_nBoneCount, 72u);
  ASSERT_EQ(anim.m_nFrameCount, 73u);

  u32 nTablePlaced = 0;
  std::vector<bone_record> frame0, frame5;
  anim.getFrame(0, frame0);
  anim.getFrame(5, frame5);
  for (u32 b = 0; b < 72; ++b) {
    SCOPED_TRACE("bone " + std::to_string(b));
    const bone_record& rec = frame0[b];
    const u32 tm = f.m_nTranslationMap[b];
    if (tm >= 10000 && tm != NONE) {
      ++nTablePlaced;
      const XMFLOAT3& tv = f.m_vecTableTranslations[tm - 10000];
      expectNear3(rec.m_xmTranslation, -tv.x, tv.y, tv.z, 1e-6f);
      EXPECT_NE(rec.m_xmTranslation.x, 100.0f + b);  // not the bind pose
    } else if (tm < 9000) {
      const XMFLOAT3& tv = f.m_vecTranslations[0][tm];
      expectNear3(rec.m_xmTranslation, tv.x, tv.y, tv.z, 1e-6f);
    } else {
      expectNear3(rec.m_xmTranslation, 100.0f + b, 0, 0, 1e-4f);
    }
  }
  EXPECT_EQ(nTablePlaced, 11u);
  // The jaw holds rotation track 33; bones 33 to 50 have none and keep the bind rotation.
  ASSERT_EQ(f.m_nRotationMap[54], 33u);
  EXPECT_EQ(frame5[54].m_xmRotation.x, f.m_vecRotations[33][5].x);
  EXPECT_EQ(frame5[54].m_xmRotation.w, f.m_vecRotations[33][5].w);
  for (u32 b = 33; b <= 50; ++b) EXPECT_EQ(frame5[b].m_xmRotation.w, 1.0f) << b;
}

TEST(SkeletonPose, ClockPlaysWrapsPausesRestartsAndSteps) {
  // Far from zero, where seconds in single precision would be 0.06 s apart.
  const f64 t0 = 1.0e6;
  pose_pair p;
  p.now = t0;
  ASSERT_TRUE(p.loadBind(chainSkeleton()));
  // 32 frames at 32 frames a second over one second: frame times exact.
  anim_desc a = chainAnimation(32);
  a.fps = 32.0f;
  ASSERT_TRUE(p.loadAnim(a));
  skeleton_pose& s = *p.anim;
  EXPECT_EQ(s.m_fFrameTime, 1.0 / 32);
  struct tick {
    f64 at;  // seconds after t0
    u64 frame;
    f32 fraction;
  };
  auto advance = [&](const tick& k) {
    SCOPED_TRACE(k.at);
    p.now = t0 + k.at;
    s.advanceClock();
    EXPECT_EQ(s.m_nFrameIndex, k.frame);
    EXPECT_NEAR(s.m_fFrameFraction, k.fraction, 1e-4);
  };

  // Playing from t0: at the end the clock starts again, and the end itself
  // (a time not inside the animation) keeps the frame shown before.
  s.m_nState = skeleton_pose::STATE_PLAYING;
  s.m_fStartTime = t0;
  for (const tick& k : {tick{0.25, 8, 0}, tick{0.5, 16, 0}, tick{0.99, 31, 0.68f}, tick{1.0, 31, 0.68f},
                        tick{1.1, 3, 0.2f}})
    advance(k);

  // Paused: the frame stays while time passes; a step shows the offset's
  // frame (one step from 0: frame 1).
  EXPECT_EQ(s.togglePlayPause(), skeleton_pose::STATE_PAUSED);
  advance({5.0, 3, 0.2f});
  s.stepForward();
  advance({5.1, 1, 0});
  s.stepForward();
  s.stepForward();
  advance({5.2, 3, 0});

  // Play after a pause: the paused frame in seconds becomes the start time,
  // far behind the clock, so the animation starts again from its beginning.
  EXPECT_EQ(s.togglePlayPause(), skeleton_pose::STATE_PLAYING);
  EXPECT_EQ(s.m_fStartTime, 3.0 / 32);
  EXPECT_EQ(s.m_fTimeOffset, 3.0 / 32);
  advance({6.0, 3, 0});
  advance({6.25, 8, 0});
  // A step while playing moves the start time by a frame.
  s.stepForward();
  advance({6.25, 7, 0});

  // Steps wrap at both ends: back from 0 to frame count x frame time (the
  // end, which shows no new frame), forward past it to 0.
  EXPECT_EQ(s.togglePlayPause(), skeleton_pose::STATE_PAUSED);
  s.m_fTimeOffset = 0.0;
  s.stepBack();
  EXPECT_EQ(s.m_fTimeOffset, 1.0);
  advance({7.0, 7, 0});
  s.stepForward();
  EXPECT_EQ(s.m_fTimeOffset, 0.0);
  s.stepForward();
  s.stepBack();
  EXPECT_EQ(s.m_fTimeOffset, 1.0);
}

TEST(SkeletonPose, InterpolationLerpsTranslationsAndTakesTheShortArc) {
  pose_pair p;
  ASSERT_TRUE(p.loadBind(chainSkeleton()));
  anim_desc a = chainAnimation(2);
  // Frame 0: identity. Frame 1: 20 degrees about Z, stored with the opposite
  // sign (the same rotation on the far side of the sphere).
  const f32 s10 = std::sin(XMConvertToRadians(10.0f)), c10 = std::cos(XMConvertToRadians(10.0f));
  a.frameRot[1] = {0, 0, static_cast<i16>(s10 * 32767), static_cast<i16>(-c10 * 32767)};
  ASSERT_TRUE(p.loadAnim(a));
  skeleton_pose& s = *p.anim;
  s.m_nFrameIndex = 0;
  s.m_fFrameFraction = 0.5f;
  s.interpolateFrame();
  ASSERT_EQ(s.m_vecPose.size(), 3u);
  expectNear3(s.m_vecPose[0].m_xmTranslation, 0.5f, 0, 0);
  // Halfway is 10 degrees about Z (up to sign), not the long way round.
  const XMFLOAT4& q = s.m_vecPose[0].m_xmRotation;
  EXPECT_NEAR(std::fabs(q.w), std::cos(XMConvertToRadians(5.0f)), 1e-3);
  EXPECT_NEAR(std::fabs(q.z), std::sin(XMConvertToRadians(5.0f)), 1e-3);
  // Nodes now follow the interpolated records.
  EXPECT_EQ(node(s, 0)->m_pxmTranslationSource, &s.m_vecPose[0].m_xmTranslation);

  // At the last frame the pose blends towards frame 0.
  s.m_nFrameIndex = 1;
  s.m_fFrameFraction = 0.25f;
  s.interpolateFrame();
  expectNear3(s.m_vecPose[0].m_xmTranslation, 0.75f, 0, 0);
  s.update();
  expectNear3(node(s, 0)->m_xmWorldPosition, 0.75f, 0, 0);
}
