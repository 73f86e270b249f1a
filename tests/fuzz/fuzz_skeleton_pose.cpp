// The 3D view's skeleton playback over files from outside: a skeleton file
// read into the bind pose and an animation read against it, its bone tree
// built and its frames stepped through the clock and the interpolation, as
// the view does each frame. Input: u32 skeleton length, the skeleton, and the
// animation (the rest); an input too short for the length is used as both.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include "formats/anim_file.h"
#include "render/skeleton_pose.h"
#include "tests/fuzz/fuzz_support.h"

namespace {
using fuzz::openBytes;

// Geometry of the posed skeleton must stay inside what it was built from.
void checkGeometry(const skeleton_pose& s) {
  const skeleton_node* root = s.getRoot();
  if (!root) return;
  for (u16 i : root->m_vecIndices)
    if (i >= root->m_vecVertices.size()) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0xFFFFFFFFu) return 0;
  const uint8_t* pSkeleton = data;
  size_t nSkeleton = size;
  const uint8_t* pAnim = data;
  size_t nAnim = size;
  if (size >= 4) {
    u32 n;
    std::memcpy(&n, data, 4);
    if (n <= size - 4) {
      pSkeleton = data + 4;
      nSkeleton = n;
      pAnim = pSkeleton + n;
      nAnim = size - 4 - n;
    }
  }

  // The clock is the input's: no wall time, so a run is repeatable.
  f64 now = 1000.0;
  auto bind = std::make_unique<skeleton_pose>();
  bind->m_fnNow = [&now] { return now; };
  bind->create("bind_pose");
  openBytes(*bind->getFile(), pSkeleton, nSkeleton);
  const bool bSkeleton = bind->loadSkeleton(std::string());
  bind->buildNodes();
  bind->update();
  checkGeometry(*bind);

  auto anim = std::make_unique<skeleton_pose>();
  anim->m_fnNow = [&now] { return now; };
  anim->m_nState = skeleton_pose::STATE_PAUSED;
  anim->create("Test123");
  anim->m_poReference = bind.get();
  anim->m_bFilesShared = true;
  openBytes(*anim->getFile(), pAnim, nAnim);
  const bool bAnim = anim->loadAnimation();
  anim->buildNodes();
  anim->update();
  (void)bSkeleton;
  if (!bAnim) return 0;

  // Step through the frames both ways, then play over the whole duration and
  // past its end, as the view's frames do.
  const animation* a = anim->getAnimation();
  const u32 nSteps = a ? std::min<u32>(a->m_nFrameCount + 2, 64) : 0;
  for (u32 i = 0; i < nSteps; ++i) {
    if (i % 2) anim->stepForward();
    else anim->stepBack();
    anim->advanceClock();
    anim->interpolateFrame();
    anim->update();
    checkGeometry(*anim);
  }
  anim->togglePlayPause();
  const f64 duration = a && std::isfinite(a->m_fDuration) ? std::min<f64>(a->m_fDuration, 1e6) : 1.0;
  for (u32 i = 0; i <= 16; ++i) {
    now += duration / 8.0;
    anim->advanceClock();
    anim->interpolateFrame();
    anim->update();
    checkGeometry(*anim);
  }
  return 0;
}
