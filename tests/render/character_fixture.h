#pragma once
// A skinned character built in code for the view's tests and benchmark: the
// skeleton "humanoid01" made from frame 0 of the real version-7 animation
// (so that animation starts in the skeleton's bind pose), and a version-8
// model of four LODs in vertex formats 3 and 4 whose groups are tubes along
// the bones, each vertex weighted between a bone and its parent. LOD 0 holds
// about 18,000 vertices and 34,000 triangles, as a game's character does.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include "formats/anim_file.h"
#include "platform/math/xmath.h"
#include "tests/formats/format_builders.h"
#include "tests/render/dds_builder.h"

namespace charfix {

struct character {
  std::vector<u8> skeleton;  // animations\skeletons\humanoid01.anim
  std::vector<u8> model;     // version 8, skeleton id humanoid01
  // Archive entries of the model's textures (internal path, DDS bytes).
  std::vector<std::pair<std::string, std::string>> textures;
  f32 box[6] = {1e9f, 1e9f, 1e9f, -1e9f, -1e9f, -1e9f};  // drawn (decoded) bounds of LOD 0
  u32 vertexCount = 0;                                    // LOD 0
  u32 triangleCount = 0;                                  // LOD 0
};

namespace detail {

using namespace DirectX;

inline u8 unitByte(f32 v) { return static_cast<u8>(std::lround(std::clamp((v + 1.0f) * 0.5f, 0.0f, 1.0f) * 255.0f)); }
inline u8 signedByte(f32 v) { return static_cast<u8>(std::lround(std::clamp((v + 1.0f) * 127.0f, 0.0f, 254.0f))); }

struct bone_pose {
  std::string name;
  i32 parent = -1;
  XMFLOAT3 t;  // local translation, as the program reads it (x mirrored)
  XMFLOAT4 q;  // local rotation, as the program reads it
  XMVECTOR worldPos;
  XMVECTOR worldRot;
};

// Tubes along the bones of one LOD, split into groups of alternating formats.
inline std::vector<vtest::rmv2_group_desc> buildLod(const std::vector<bone_pose>& bones, u32 rings, u32 sides,
                                                    character* stats, u32 nGroups = 6) {
  std::vector<vtest::rmv2_group_desc> groups;
  const u32 perGroup = static_cast<u32>((bones.size() + nGroups - 1) / nGroups);
  for (u32 g = 0; g < nGroups; ++g) {
    vtest::rmv2_group_desc d;
    d.format = g % 2 == 0 ? 4 : 3;
    d.stride = d.format == 4 ? 32 : 28;
    d.name = "char_" + std::to_string(g);
    d.textures = {{0, "textures/char_" + std::to_string(g) + "_diffuse.dds"},
                  {1, "textures/char_" + std::to_string(g) + "_normal.dds"}};
    f32 lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
    for (u32 b = g * perGroup; b < std::min<size_t>(bones.size(), (g + 1) * perGroup); ++b) {
      const bone_pose& bone = bones[b];
      if (bone.parent < 0) continue;
      const bone_pose& parent = bones[static_cast<size_t>(bone.parent)];
      const XMVECTOR a = parent.worldPos, c = bone.worldPos;
      const XMVECTOR along = c - a;
      const f32 len = XMVectorGetX(XMVector3Length(along));
      if (len < 1e-4f) continue;
      const XMVECTOR dir = along * (1.0f / len);
      const XMVECTOR seed = std::fabs(XMVectorGetY(dir)) < 0.9f ? XMVectorSet(0, 1, 0, 0) : XMVectorSet(1, 0, 0, 0);
      const XMVECTOR u = XMVector3Normalize(XMVector3Cross(dir, seed));
      const XMVECTOR v = XMVector3Cross(dir, u);
      const f32 radius = std::clamp(len * 0.2f, 0.01f, 0.05f);
      const u32 first = d.vertexCount;
      for (u32 r = 0; r <= rings; ++r) {
        const f32 t = static_cast<f32>(r) / rings;
        for (u32 s = 0; s < sides; ++s) {
          const f32 angle = XM_2PI * s / sides;
          const XMVECTOR n = u * std::cos(angle) + v * std::sin(angle);
          const XMVECTOR p = a + along * t + n * radius;
          vtest::vertex_values vv;
          // The decoders mirror x: the file holds the opposite.
          vv.x = -XMVectorGetX(p);
          vv.y = XMVectorGetY(p);
          vv.z = XMVectorGetZ(p);
          vv.u = static_cast<f32>(s) / sides;
          vv.v = t;
          const f32 nx = -XMVectorGetX(n), ny = XMVectorGetY(n), nz = XMVectorGetZ(n);
          auto code = d.format == 4 ? unitByte : signedByte;
          vv.normal[0] = code(nx);
          vv.normal[1] = code(ny);
          vv.normal[2] = code(nz);
          const u8 wBone = static_cast<u8>(std::lround(t * 255.0f));
          if (d.format == 4) {
            vv.bones[0] = static_cast<u8>(b);
            vv.bones[1] = static_cast<u8>(bone.parent);
            vv.weights[0] = wBone;
            vv.weights[1] = static_cast<u8>(255 - wBone);
          } else {
            vv.bones[0] = static_cast<u8>(b);
            vv.bones[1] = static_cast<u8>(bone.parent);
            vv.weights[0] = wBone;
          }
          vtest::appendVertex(d.vertexBytes, d.format, d.stride, vv);
          const f32 fp[3] = {vv.x, vv.y, vv.z};
          for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], fp[k]);
            hi[k] = std::max(hi[k], fp[k]);
          }
          if (stats) {
            const f32 dp[3] = {XMVectorGetX(p), XMVectorGetY(p), XMVectorGetZ(p)};
            for (int k = 0; k < 3; ++k) {
              stats->box[k] = std::min(stats->box[k], dp[k]);
              stats->box[k + 3] = std::max(stats->box[k + 3], dp[k]);
            }
          }
          ++d.vertexCount;
        }
      }
      for (u32 r = 0; r < rings; ++r)
        for (u32 s = 0; s < sides; ++s) {
          const u32 i0 = first + r * sides + s, i1 = first + r * sides + (s + 1) % sides;
          const u32 i2 = i0 + sides, i3 = i1 + sides;
          for (u32 i : {i0, i2, i1, i1, i2, i3}) d.indices.push_back(static_cast<u16>(i));
        }
    }
    if (d.vertexCount == 0) continue;
    for (int k = 0; k < 3; ++k) {
      d.bbox[k] = lo[k];
      d.bbox[k + 3] = hi[k];
    }
    if (stats) {
      stats->vertexCount += d.vertexCount;
      stats->triangleCount += static_cast<u32>(d.indices.size() / 3);
    }
    groups.push_back(std::move(d));
  }
  return groups;
}

}  // namespace detail

// Builds the character from the real version-7 animation at animPath; empty
// skeleton and model when that file cannot be read.
inline character makeCharacter(const std::string& animPath, u32 rings = 12, u32 sides = 20, u32 groups = 6) {
  using namespace DirectX;
  character out;
  auto file = std::make_unique<anim_file>();
  if (!file->loadSkeleton(animPath)) return out;
  const u32 n = std::min(file->m_oHeader.m_nBoneCount, ANIM_MAX_BONES);
  std::vector<detail::bone_pose> bones(n);
  for (u32 i = 0; i < n; ++i) {
    detail::bone_pose& b = bones[i];
    const ANIM_BONE& src = file->m_oBones[i];
    b.name = src.m_szName;
    b.parent = src.m_nParentIndex >= 0 && static_cast<u32>(src.m_nParentIndex) < i ? src.m_nParentIndex : -1;
    b.t = src.m_xmTranslation;
    b.q = src.m_xmRotation;
    // Bones the animation never places (no track, no table entry) would sit
    // on their parent: they get a short offset of their own, so each has a
    // tube to show.
    const u32 tm = file->m_nTranslationMap[i];
    const bool bPlaced = tm < ANIM_TRACK_LIMIT || (tm >= ANIM_TABLE_REF && tm != 0xFFFFFFFFu);
    if (b.parent >= 0 && !bPlaced) b.t = XMFLOAT3(0.06f, 0, 0);
    const XMVECTOR lq = XMLoadFloat4(&b.q), lt = XMVectorSet(b.t.x, b.t.y, b.t.z, 0);
    if (b.parent < 0) {
      b.worldRot = lq;
      b.worldPos = lt;
    } else {
      const detail::bone_pose& p = bones[static_cast<size_t>(b.parent)];
      b.worldRot = XMQuaternionMultiply(lq, p.worldRot);
      b.worldPos = XMVector3Rotate(lt, p.worldRot) + p.worldPos;
    }
  }

  // The skeleton file: every bone with both tracks, in bone order; values as
  // the file stores them (x of translations and y, z of rotations mirrored).
  vtest::anim_desc s;
  s.version = 5;
  s.fps = 20.0f;
  s.endTime = 0.05f;
  s.skeleton = "humanoid01";
  std::vector<f32> ft;
  std::vector<i16> fr;
  for (u32 i = 0; i < n; ++i) {
    s.bones.emplace_back(bones[i].name, file->m_oBones[i].m_nParentIndex);
    s.transMap.push_back(i);
    s.rotMap.push_back(i);
    ft.insert(ft.end(), {-bones[i].t.x, bones[i].t.y, bones[i].t.z});
    const XMFLOAT4& q = bones[i].q;
    for (f32 c : {q.x, -q.y, -q.z, q.w}) fr.push_back(static_cast<i16>(std::lround(std::clamp(c, -1.0f, 1.0f) * 32767)));
  }
  s.transTracks = s.rotTracks = n;
  s.frameTrans = {ft};
  s.frameRot = {fr};
  out.skeleton = vtest::buildAnim(s);

  vtest::rmv2_model_desc m;
  m.version = 8;
  m.skeleton = "humanoid01";
  const u32 kDetail[4][2] = {{rings, sides}, {6, 10}, {3, 6}, {2, 4}};
  for (u32 l = 0; l < 4; ++l) m.lods.push_back(detail::buildLod(bones, kDetail[l][0], kDetail[l][1], l == 0 ? &out : nullptr, groups));
  out.model = vtest::buildModel(m);

  // A checkered diffuse and a flat normal map for every group.
  std::vector<u8> checker, flat;
  for (u32 y = 0; y < 64; ++y)
    for (u32 x = 0; x < 64; ++x) {
      const bool a = ((x / 8) + (y / 8)) % 2 == 0;
      const u8 c[4] = {static_cast<u8>(a ? 210 : 120), static_cast<u8>(a ? 170 : 80), static_cast<u8>(a ? 120 : 50), 255};
      checker.insert(checker.end(), c, c + 4);
      const u8 f[4] = {128, 128, 255, 255};
      flat.insert(flat.end(), f, f + 4);
    }
  for (const auto& g : m.lods[0]) {
    out.textures.emplace_back("textures\\" + g.name + "_diffuse.dds", vtest::makeDdsTexels(64, 64, 29, checker));
    out.textures.emplace_back("textures\\" + g.name + "_normal.dds", vtest::makeDdsTexels(64, 64, 28, flat));
  }
  return out;
}

}  // namespace charfix
