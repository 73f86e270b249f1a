#pragma once
// Skeleton and animation files for the render tests, built byte by byte.
#include <string>
#include <utility>
#include <vector>
#include "tests/formats/format_builders.h"

namespace vtest {

constexpr i16 kHalfSqrt2 = 23170;  // 0.7071 x 32767
constexpr u32 NONE = 0xFFFFFFFFu;

// A skeleton file: one frame, every bone with a translation and a rotation
// track in bone order. Values are given as the file stores them.
inline anim_desc skeletonDesc(const std::vector<std::pair<std::string, i32>>& bones,
                       const std::vector<std::vector<f32>>& trans, const std::vector<std::vector<i16>>& rots) {
  anim_desc a;
  a.version = 5;
  a.bones = bones;
  a.transTracks = a.rotTracks = static_cast<u32>(bones.size());
  std::vector<f32> ft;
  std::vector<i16> fr;
  for (u32 i = 0; i < bones.size(); ++i) {
    a.transMap.push_back(i);
    a.rotMap.push_back(i);
    ft.insert(ft.end(), trans[i].begin(), trans[i].end());
    fr.insert(fr.end(), rots[i].begin(), rots[i].end());
  }
  a.frameTrans = {ft};
  a.frameRot = {fr};
  return a;
}

inline const std::vector<std::pair<std::string, i32>> kChain = {{"root", -1}, {"upper", 0}, {"lower", 1}};

// root at (0, 1, 0) turned 90 degrees about Z, then two bones along X.
inline anim_desc chainSkeleton() {
  return skeletonDesc(kChain, {{0, 1, 0}, {-1, 0, 0}, {-2, 0, 0}},
                      {{0, 0, -kHalfSqrt2, kHalfSqrt2}, {0, 0, 0, 32767}, {0, 0, 0, 32767}});
}

// An animation of the chain: 30 frames at 30 fps over one second; the root's
// translation x is the frame number, rotations stay the identity.
inline anim_desc chainAnimation(u32 nFrames = 30) {
  anim_desc a;
  a.version = 7;
  a.fps = 30.0f;
  a.endTime = 1.0f;
  a.bones = kChain;
  a.transMap = {0, NONE, NONE};
  a.rotMap = {0, NONE, NONE};
  a.transTracks = 1;
  a.rotTracks = 1;
  for (u32 f = 0; f < nFrames; ++f) {
    a.frameTrans.push_back({-static_cast<f32>(f), 0, 0});
    a.frameRot.push_back({0, 0, 0, 32767});
  }
  return a;
}

}  // namespace vtest
