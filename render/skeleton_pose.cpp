#include "render/skeleton_pose.h"
#include <cmath>
#include "formats/anim_file.h"
#include "foundation/helpers.h"
#include "foundation/log_file.h"

using namespace DirectX;

namespace {

constexpr u32 NO_TRACK = 0xFFFFFFFFu;

// Constant-table values are stored as the file holds them; the tracks are
// read mirrored in X, and so are these when a bone takes them.
XMFLOAT4 mirroredTranslation(const XMFLOAT3& t) { return XMFLOAT4(-t.x, t.y, t.z, 0.0f); }
XMFLOAT4 mirroredRotation(const XMFLOAT4& q) { return XMFLOAT4(q.x, -q.y, -q.z, q.w); }

}  // namespace

animation::~animation() = default;

void animation::getBone(u32 f, u32 b, XMFLOAT4& t, XMFLOAT4& q) const {
  const bone_record& base = m_vecBase[b];
  const i32 tt = m_vecTranslationTrack[b], rt = m_vecRotationTrack[b];
  t = tt >= 0 ? m_vecTranslations[static_cast<size_t>(f) * m_nTranslationTrackCount + tt] : base.m_xmTranslation;
  q = rt >= 0 ? m_vecRotations[static_cast<size_t>(f) * m_nRotationTrackCount + rt] : base.m_xmRotation;
}

void animation::getFrame(u32 f, std::vector<bone_record>& out) const {
  out = m_vecBase;
  for (u32 b = 0; b < m_nBoneCount; ++b) getBone(f, b, out[b].m_xmTranslation, out[b].m_xmRotation);
}

bool buildAnimationFrames(const anim_file& oFile, const anim_file& oReference, animation& oAnim) {
  const u32 nBones = std::min(oFile.m_oHeader.m_nBoneCount, ANIM_MAX_BONES);
  const u32 nFrames = oFile.m_nFrameCount;
  const u32 nt = oFile.m_nTranslationTrackCount, nr = oFile.m_nRotationTrackCount;
  const bool bTables = oFile.m_oHeader.m_nVersion == 7;
  auto bad = [](cstr_ref what) { return setLastError("skeleton::loadAnimation():: " + what); };
  if (nFrames == 0) return bad("the animation has no frame");
  // The tables hold what the file held: the counts must agree with them
  // before anything is sized by those counts.
  bool bTablesHold = oFile.m_vecTranslations.size() == nFrames && oFile.m_vecRotations.size() == nr;
  for (size_t f = 0; bTablesHold && f < oFile.m_vecTranslations.size(); ++f)
    bTablesHold = oFile.m_vecTranslations[f].size() == nt;
  for (size_t r = 0; bTablesHold && r < oFile.m_vecRotations.size(); ++r)
    bTablesHold = oFile.m_vecRotations[r].size() == nFrames;
  if (!bTablesHold) return bad("the animation's frames are not loaded");

  // Check every map value once, before anything is built.
  for (u32 b = 0; b < nBones; ++b) {
    const u32 tm = oFile.m_nTranslationMap[b], rm = oFile.m_nRotationMap[b];
    const std::string bone = "bone " + std::to_string(b) + ": ";
    if (tm < ANIM_TRACK_LIMIT && tm >= nt)
      return bad(bone + "translation track " + std::to_string(tm) + " of " + std::to_string(nt));
    if (rm < ANIM_TRACK_LIMIT && rm >= nr)
      return bad(bone + "rotation track " + std::to_string(rm) + " of " + std::to_string(nr));
    if (tm != NO_TRACK && tm >= ANIM_TABLE_REF &&
        (!bTables || tm - ANIM_TABLE_REF >= oFile.m_vecTableTranslations.size()))
      return bad(bone + "translation table entry " + std::to_string(tm - ANIM_TABLE_REF) + " of " +
                 std::to_string(oFile.m_vecTableTranslations.size()));
    if (rm != NO_TRACK && rm >= ANIM_TABLE_REF && (!bTables || rm - ANIM_TABLE_REF >= oFile.m_vecTableRotations.size()))
      return bad(bone + "rotation table entry " + std::to_string(rm - ANIM_TABLE_REF) + " of " +
                 std::to_string(oFile.m_vecTableRotations.size()));
  }

  oAnim.m_nBoneCount = nBones;
  oAnim.m_nFrameCount = nFrames;
  oAnim.m_fDuration = oFile.m_oHeader.m_fEndTime;
  oAnim.m_fFramesPerSecond = oFile.m_oHeader.m_fFrameRate;
  oAnim.m_nRotationTrackCount = nr;
  oAnim.m_nTranslationTrackCount = nt;
  oAnim.m_strName = oFile.m_strNodeFileName;

  // The bind pose every frame starts from, and which track moves each bone.
  oAnim.m_vecBase.assign(nBones, bone_record());
  oAnim.m_vecTranslationTrack.assign(nBones, -1);
  oAnim.m_vecRotationTrack.assign(nBones, -1);
  for (u32 b = 0; b < nBones; ++b) {
    // Bone b of the reference's table; past the reference's own bones its
    // entries are the cleared ones.
    const ANIM_BONE& src = oReference.m_oBones[b];
    bone_record& r = oAnim.m_vecBase[b];
    r.m_strName = src.m_szName;
    r.m_nIndex = b;
    r.m_nParentIndex = static_cast<u32>(src.m_nParentIndex);
    r.m_xmTranslation = XMFLOAT4(src.m_xmTranslation.x, src.m_xmTranslation.y, src.m_xmTranslation.z, 0.0f);
    r.m_xmRotation = src.m_xmRotation;
    // Table-placed bones hold the same value in every frame.
    const u32 tm = oFile.m_nTranslationMap[b], rm = oFile.m_nRotationMap[b];
    if (tm < ANIM_TRACK_LIMIT) oAnim.m_vecTranslationTrack[b] = static_cast<i32>(tm);
    else if (tm != NO_TRACK && tm >= ANIM_TABLE_REF)
      r.m_xmTranslation = mirroredTranslation(oFile.m_vecTableTranslations[tm - ANIM_TABLE_REF]);
    if (rm < ANIM_TRACK_LIMIT) oAnim.m_vecRotationTrack[b] = static_cast<i32>(rm);
    else if (rm != NO_TRACK && rm >= ANIM_TABLE_REF)
      r.m_xmRotation = mirroredRotation(oFile.m_vecTableRotations[rm - ANIM_TABLE_REF]);
  }

  // The track values, frame after frame (as many as the file's tables hold).
  oAnim.m_vecTranslations.resize(static_cast<size_t>(nFrames) * nt);
  oAnim.m_vecRotations.resize(static_cast<size_t>(nFrames) * nr);
  for (u32 f = 0; f < nFrames; ++f) {
    for (u32 t = 0; t < nt; ++t) {
      const XMFLOAT3& v = oFile.m_vecTranslations[f][t];
      oAnim.m_vecTranslations[static_cast<size_t>(f) * nt + t] = XMFLOAT4(v.x, v.y, v.z, 0.0f);
    }
    for (u32 r = 0; r < nr; ++r) oAnim.m_vecRotations[static_cast<size_t>(f) * nr + r] = oFile.m_vecRotations[r][f];
  }
  return true;
}

// ---------------------------------------------------------------- skeleton_pose

skeleton_pose::skeleton_pose() : m_fnNow([] { return getTimeSeconds(); }) {}

skeleton_pose::~skeleton_pose() = default;

bool skeleton_pose::create(cstr_ref name) {
  m_strName = name;
  m_bLoaded = 0;
  m_poRoot = std::make_unique<skeleton_node>();
  m_poRoot->m_strSkeletonName = name;
  g_oSkeletonNodeMap[name] = m_poRoot.get();
  m_poAnimation = std::make_unique<animation>();
  m_vecBones.clear();
  m_vecPose.clear();
  m_nPoseBoneCount = 0;
  m_poAnimFile = std::make_unique<anim_file>();
  // The clock's frequency is read afresh.
  g_nTimerFrequency = 0;
  getTimeSeconds();
  return true;
}

bool skeleton_pose::loadSkeleton(cstr_ref path) {
  if (!m_poAnimFile) create(m_strName);
  m_fStartTime = m_fnNow();
  m_poAnimation = std::make_unique<animation>();
  // Loaded whatever the read gave: the bone table holds what was read, and
  // bones of a failed read stay at their bind pose of zeros.
  const bool bRead = m_poAnimFile->loadSkeleton(path);
  m_bLoaded = 1;
  return bRead;
}

bool skeleton_pose::loadAnimation() {
  if (!m_poAnimFile) create(m_strName);
  m_fStartTime = m_fnNow();
  const bool bRead = m_poAnimFile->loadAnimation(std::string());
  m_poAnimFile->close();
  if (!bRead) return false;
  if (!m_poReference || !m_poReference->m_poAnimFile)
    return setLastError("skeleton::loadAnimation():: no bind-pose skeleton to play the animation on");
  m_poReferenceFile = m_poReference->m_poAnimFile.get();
  auto poAnim = std::make_unique<animation>();
  if (!buildAnimationFrames(*m_poAnimFile, *m_poReferenceFile, *poAnim)) return false;
  // A rate of 0 gives an endless frame time: such an animation shows one frame.
  const f32 fps = poAnim->m_fFramesPerSecond;
  m_poAnimation = std::move(poAnim);
  m_vecPose.clear();
  m_nPoseBoneCount = 0;
  // The playback state and the time offset stay as they are.
  m_fFrameTime = 1.0 / static_cast<f64>(fps);
  m_fStartTime = m_fnNow();
  m_bLoaded = 1;
  return true;
}

void skeleton_pose::buildNodes() {
  if (!m_poRoot) create(m_strName);
  // The records come from the own file's bone table: the names, parents and
  // bind pose of a skeleton file; an animation file's names and parents (its
  // frames give the pose once it is interpolated).
  m_vecBones.clear();
  if (m_poAnimFile) {
    const u32 n = std::min(m_poAnimFile->m_oHeader.m_nBoneCount, ANIM_MAX_BONES);
    m_vecBones.resize(n);
    for (u32 i = 0; i < n; ++i) {
      const ANIM_BONE& b = m_poAnimFile->m_oBones[i];
      bone_record& r = m_vecBones[i];
      r.m_strName = b.m_szName;
      r.m_nIndex = i;
      r.m_nParentIndex = static_cast<u32>(b.m_nParentIndex);
      r.m_xmTranslation = XMFLOAT4(b.m_xmTranslation.x, b.m_xmTranslation.y, b.m_xmTranslation.z, 0.0f);
      r.m_xmRotation = b.m_xmRotation;
    }
  }

  skeleton_node& root = *m_poRoot;
  root.m_oNodeMap.clear();
  root.m_nLargestIndex = root.m_nLargestParentIndex = -1;
  for (bone_record& r : m_vecBones) {
    const i32 nIndex = static_cast<i32>(r.m_nIndex), nParent = static_cast<i32>(r.m_nParentIndex);
    // Bone 0 without a parent is the root itself.
    skeleton_node* n = nIndex == 0 && nParent == -1 ? &root : root.makeNode();
    n->m_strBoneName = r.m_strName;
    n->m_nBoneIndex = nIndex;
    n->m_nParentIndex = nParent;
    n->m_pxmRotationSource = &r.m_xmRotation;
    n->m_pxmTranslationSource = &r.m_xmTranslation;
    root.m_oNodeMap[nIndex] = n;
    root.m_nLargestIndex = std::max(root.m_nLargestIndex, nIndex);
    root.m_nLargestParentIndex = std::max(root.m_nLargestParentIndex, nParent);
  }
  for (auto& [i, n] : root.m_oNodeMap) n->m_strSkeletonName = m_strName;
  root.linkParents();
}

void skeleton_pose::update() {
  if (!m_bLoaded || !m_poRoot) return;
  skeleton_node& root = *m_poRoot;
  // From the root down: a bone the linking left out keeps its transform.
  root.computeTransform();
  root.updateSubtree();
  for (i32 i = 0; i < static_cast<i32>(root.m_oNodeMap.size()); ++i) {
    auto it = root.m_oNodeMap.find(i);
    if (it == root.m_oNodeMap.end()) continue;
    skeleton_node* n = it->second;
    n->m_xmPosition = XMFLOAT3(n->m_xmWorldPosition.x, n->m_xmWorldPosition.y, n->m_xmWorldPosition.z);
  }
  root.m_nIndexCounter = 0;
  root.m_vecVertices.clear();
  root.m_vecIndices.clear();
  root.appendBoneLines(root);
  root.appendBoneCubes();
}

void skeleton_pose::advanceClock() {
  if (!m_bLoaded || !m_poAnimation) return;
  const animation& a = *m_poAnimation;
  const f64 duration = a.m_fDuration;
  // The state's share of the clock: paused, the offset is the time shown;
  // playing, it moves the start.
  auto adjust = [this] {
    if (m_nState == STATE_PAUSED) {
      m_fAnimationTime = m_fTimeOffset;
    } else if (m_nState == STATE_PLAYING) {
      m_fStartTime = m_fStartTime + m_fTimeOffset;
      m_fTimeOffset = 0.0;
    }
  };
  adjust();
  f64 now = m_fnNow();
  m_fAnimationTime = now - m_fStartTime;
  // Past the end: the clock starts again.
  if (m_fAnimationTime >= duration) {
    m_fStartTime = now;
    adjust();
    m_fAnimationTime = m_fTimeOffset + (now - m_fStartTime);
  }
  if (m_nState == STATE_PAUSED) m_fAnimationTime = m_fTimeOffset;
  else m_fAnimationTime = m_fTimeOffset + (now - m_fStartTime);
  if (m_fAnimationTime > 0.0 && m_fAnimationTime < duration) {
    const f64 x = m_fAnimationTime * a.m_fFramesPerSecond;
    const f64 whole = std::trunc(x);
    m_fFrameFraction = static_cast<f32>(x - whole);
    // A frame past what 32 bits hold (an absurd rate) ends at the last one;
    // a negative one (a negative rate) is taken as an unsigned 32-bit value.
    if (whole >= 4294967296.0) m_nFrameIndex = 0xFFFFFFFFu;
    else if (whole >= 0.0) m_nFrameIndex = static_cast<u32>(whole);
    else if (whole > -9.0e18) m_nFrameIndex = static_cast<u32>(static_cast<u64>(static_cast<i64>(whole)));
    else m_nFrameIndex = 0;
  }
  onFrameShown(m_nFrameIndex);
}

void skeleton_pose::interpolateFrame() {
  if (!m_bLoaded || !m_poAnimation || m_poAnimation->m_nFrameCount == 0 || !m_poRoot) return;
  const animation& a = *m_poAnimation;
  const u64 n = a.m_nFrameCount;
  u32 fa, fb;
  if (m_nFrameIndex + 1 < n) {
    fa = static_cast<u32>(m_nFrameIndex);
    fb = fa + 1;
  } else {
    fa = static_cast<u32>(n - 1);
    fb = 0;
  }
  const f32 t = m_fFrameFraction;
  // The names and parents are the animation's own: copied when it changes.
  if (m_vecPose.size() != a.m_nBoneCount || m_nPoseBoneCount != a.m_nBoneCount) m_vecPose = a.m_vecBase;
  m_nPoseBoneCount = a.m_nBoneCount;
  for (u32 i = 0; i < a.m_nBoneCount; ++i) {
    XMFLOAT4 ta, qa, tb, qb;
    a.getBone(fa, i, ta, qa);
    a.getBone(fb, i, tb, qb);
    bone_record& out = m_vecPose[i];
    const XMVECTOR va = XMLoadFloat4(&ta), vb = XMLoadFloat4(&tb);
    XMStoreFloat4(&out.m_xmTranslation, va + (vb - va) * t);
    XMStoreFloat4(&out.m_xmRotation, XMQuaternionSlerp(XMLoadFloat4(&qa), XMLoadFloat4(&qb), t));
  }
  m_poRoot->pointAtFrameRecords(m_vecPose);
}

u32 skeleton_pose::togglePlayPause() {
  if (m_nState == STATE_PAUSED) {
    // The paused frame in seconds becomes the start time: far behind the
    // clock, so the next clock step starts the animation again.
    m_nState = STATE_PLAYING;
    m_fStartTime = m_fTimeOffset = static_cast<f64>(m_nFrameIndex) * m_fFrameTime;
  } else if (m_nState == STATE_PLAYING) {
    m_nState = STATE_PAUSED;
  } else {
    return 0;
  }
  return m_nState;
}

void skeleton_pose::stepForward() {
  if (!m_poAnimation) return;
  m_fTimeOffset += m_fFrameTime;
  if (m_fTimeOffset > m_poAnimation->m_nFrameCount * m_fFrameTime) m_fTimeOffset = 0.0;
}

void skeleton_pose::stepBack() {
  if (!m_poAnimation) return;
  m_fTimeOffset -= m_fFrameTime;
  if (m_fTimeOffset <= 0.0) m_fTimeOffset = m_poAnimation->m_nFrameCount * m_fFrameTime;
}
