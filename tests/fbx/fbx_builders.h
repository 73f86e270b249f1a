#pragma once
// Models, skeletons and animations built in memory for the FBX tests, and the
// expectation files the native reader checks compare against.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fbx/fbx_export_context.h"
#include "formats/anim_file.h"
#include "formats/rmv2_file.h"

namespace fbxtest {

struct bone_spec {
  const char* name;
  i32 parent;
  DirectX::XMFLOAT3 translation;  // metres
  DirectX::XMFLOAT4 rotation;     // x, y, z, w
};

// Euler angles in degrees of a quaternion, as the skeleton reader takes them
// apart (X, then Y, then Z).
inline DirectX::XMFLOAT3 eulerDegrees(const DirectX::XMFLOAT4& q) {
  const double x = q.x, y = q.y, z = q.z, w = q.w;
  const double ex = std::atan2(2 * (w * x + y * z), 1 - 2 * (x * x + y * y));
  const double s = 2 * (w * y - z * x);
  const double ey = std::fabs(s) >= 1 ? std::copysign(3.14159265358979 / 2, s) : std::asin(s);
  const double ez = std::atan2(2 * (w * z + x * y), 1 - 2 * (y * y + z * z));
  const double k = 180.0 / 3.1415927;
  return DirectX::XMFLOAT3(static_cast<f32>(ex * k), static_cast<f32>(ey * k), static_cast<f32>(ez * k));
}

inline DirectX::XMFLOAT4 axisAngle(double ax, double ay, double az, double degrees) {
  const double n = std::sqrt(ax * ax + ay * ay + az * az);
  const double h = degrees * 3.14159265358979 / 360.0, s = std::sin(h) / n;
  return DirectX::XMFLOAT4(static_cast<f32>(ax * s), static_cast<f32>(ay * s), static_cast<f32>(az * s),
                           static_cast<f32>(std::cos(h)));
}

inline std::unique_ptr<anim_file> makeSkeleton(const std::vector<bone_spec>& bones) {
  auto a = std::make_unique<anim_file>();
  a->m_oHeader.m_nBoneCount = static_cast<u32>(bones.size());
  a->m_oHeader.m_fFrameRate = 20.0f;
  for (size_t i = 0; i < bones.size(); ++i) {
    ANIM_BONE& b = a->m_oBones[i];
    b.m_nIndex = static_cast<u32>(i);
    b.m_nParentIndex = bones[i].parent;
    std::snprintf(b.m_szName, sizeof(b.m_szName), "%s", bones[i].name);
    b.m_nNameLength = static_cast<u16>(std::strlen(b.m_szName));
    b.m_xmTranslation = bones[i].translation;
    b.m_xmRotation = bones[i].rotation;
    b.m_xmEulerDegrees = eulerDegrees(bones[i].rotation);
  }
  return a;
}

// A chain of n bones 1 unit apart along y, each turned a little.
inline std::unique_ptr<anim_file> makeChain(u32 n) {
  std::vector<std::string> names;
  std::vector<bone_spec> bones;
  static std::vector<std::string> s_names;
  s_names.clear();
  for (u32 i = 0; i < n; ++i) s_names.push_back("bone_" + std::to_string(i));
  for (u32 i = 0; i < n; ++i)
    bones.push_back({s_names[i].c_str(), static_cast<i32>(i) - 1, DirectX::XMFLOAT3(0, i ? 0.1f : 0.0f, 0),
                     axisAngle(1, 0, 0, 2)});
  return makeSkeleton(bones);
}

// rot(frame, track) in degrees and trans(frame, track) in metres.
template <class R, class T>
std::unique_ptr<anim_file> makeAnimation(f32 fps, u32 frames, const std::vector<u32>& rotBones,
                                         const std::vector<u32>& transBones, R rot, T trans) {
  auto a = std::make_unique<anim_file>();
  a->m_oHeader.m_fFrameRate = fps;
  a->m_nFrameCount = frames;
  a->m_nRotationTrackCount = static_cast<u32>(rotBones.size());
  a->m_nTranslationTrackCount = static_cast<u32>(transBones.size());
  for (size_t i = 0; i < rotBones.size(); ++i) a->m_nRotationList[i] = rotBones[i];
  for (size_t i = 0; i < transBones.size(); ++i) a->m_nTranslationList[i] = transBones[i];
  a->m_vecEulers.assign(rotBones.size(), std::vector<DirectX::XMFLOAT3>(frames));
  a->m_vecTranslations.assign(frames, std::vector<DirectX::XMFLOAT3>(transBones.size()));
  for (u32 f = 0; f < frames; ++f) {
    for (u32 r = 0; r < rotBones.size(); ++r) a->m_vecEulers[r][f] = rot(f, r);
    for (u32 t = 0; t < transBones.size(); ++t) a->m_vecTranslations[f][t] = trans(f, t);
  }
  return a;
}

struct group_spec {
  std::string name;
  std::vector<RMV2_VERTEX> vertices;
  std::vector<u16> indices;
};

inline std::unique_ptr<rmv2_file> makeModel(const std::vector<group_spec>& groups) {
  auto m = std::make_unique<rmv2_file>();
  m->m_nLodCount = 1;
  m->m_oData.m_nLodCountField = 1;
  m->m_oData.setLodCount(1);
  m->m_oData.setGroupCount(0, static_cast<u32>(groups.size()));
  for (size_t g = 0; g < groups.size(); ++g) {
    RMV2_GROUP_HEADER* h = new RMV2_GROUP_HEADER();
    std::snprintf(h->m_szGroupName, sizeof(h->m_szGroupName), "%s", groups[g].name.c_str());
    h->m_nVertexCount = static_cast<u32>(groups[g].vertices.size());
    h->m_nIndexCount = static_cast<u32>(groups[g].indices.size());
    m->m_oData.m_poGroups[0][g] = h;
    _data& d = m->m_oData.m_oGroupData[0][g];
    d.m_nStride = 28;
    RMV2_VERTEX* v = d.allocateVertices(static_cast<u32>(groups[g].vertices.size()));
    for (size_t i = 0; i < groups[g].vertices.size(); ++i) v[i] = groups[g].vertices[i];
    d.m_oIndices = groups[g].indices;
  }
  return m;
}

inline RMV2_VERTEX vertex(f32 x, f32 y, f32 z, std::vector<std::pair<i32, f32>> influences = {}) {
  RMV2_VERTEX v;
  v.position = DirectX::XMFLOAT3(x, y, z);
  v.normal = DirectX::XMFLOAT3(0, 0, 1);
  v.uv = DirectX::XMFLOAT2(x, y);
  for (size_t k = 0; k < influences.size() && k < 4; ++k) {
    v.boneIndex[k] = influences[k].first;
    v.weight[k] = influences[k].second;
  }
  return v;
}

// A grid of (n+1) x (n+1) vertices and 2 n n triangles in the plane z = z0.
inline group_spec grid(const std::string& name, int n, f32 size, f32 z0,
                       std::vector<std::pair<i32, f32>> (*influences)(f32 x, f32 y)) {
  group_spec g;
  g.name = name;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) {
      const f32 x = size * i / n, y = size * j / n;
      g.vertices.push_back(vertex(x, y, z0, influences ? influences(x, y) : std::vector<std::pair<i32, f32>>{}));
    }
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const u16 a = static_cast<u16>(j * (n + 1) + i), b = static_cast<u16>(a + 1), c = static_cast<u16>(a + n + 1),
                d = static_cast<u16>(c + 1);
      g.indices.insert(g.indices.end(), {a, b, d, a, d, c});
    }
  return g;
}

// The rotation of Euler angles in degrees applied X, then Y, then Z (the
// order the skeleton reader takes quaternions apart in): q = qz qy qx.
inline DirectX::XMFLOAT4 eulerQuaternion(const DirectX::XMFLOAT3& e) {
  const double d = 3.14159265358979 / 360.0;
  const double cx = std::cos(e.x * d), sx = std::sin(e.x * d), cy = std::cos(e.y * d), sy = std::sin(e.y * d),
               cz = std::cos(e.z * d), sz = std::sin(e.z * d);
  return DirectX::XMFLOAT4(static_cast<f32>(sx * cy * cz - cx * sy * sz), static_cast<f32>(cx * sy * cz + sx * cy * sz),
                           static_cast<f32>(cx * cy * sz - sx * sy * cz), static_cast<f32>(cx * cy * cz + sx * sy * sz));
}

// Global placement of a skeleton's bones posed by frame `frame` of an
// animation (null: the bind pose): position in inches and rotation (x, y,
// z, w). An animated bone takes its track's angles and translation, a bone
// the animation places by its constant tables the table's value (mirrored
// as tracks are), any other its bind rotation and translation.
struct global_joint {
  DirectX::XMFLOAT3 position;
  DirectX::XMFLOAT4 rotation;
};

inline std::vector<global_joint> globalJoints(const anim_file& s, const anim_file* anim, u32 frame) {
  struct m34 {
    double r[3][3];
    double t[3];
  };
  const u32 n = s.m_oHeader.m_nBoneCount;
  std::vector<m34> g(n);
  std::vector<global_joint> out(n);
  for (u32 i = 0; i < n; ++i) {
    const ANIM_BONE& b = s.m_oBones[i];
    // A joint turns as the file's rotation for it (at rest the bone's, in a
    // frame its track's); a skeleton or an animation built from angles alone
    // turns by those.
    const DirectX::XMFLOAT4& br = b.m_xmRotation;
    DirectX::XMFLOAT4 q = (br.x != 0 || br.y != 0 || br.z != 0 || br.w != 0) ? br : eulerQuaternion(b.m_xmEulerDegrees);
    DirectX::XMFLOAT3 t = b.m_xmTranslation;
    for (u32 r = 0; anim && r < anim->m_nRotationTrackCount; ++r)
      if (anim->m_nRotationList[r] == i) {
        const bool stored = r < anim->m_vecRotations.size() && frame < anim->m_vecRotations[r].size();
        q = stored ? anim->m_vecRotations[r][frame] : eulerQuaternion(anim->m_vecEulers[r][frame]);
      }
    for (u32 k = 0; anim && k < anim->m_nTranslationTrackCount; ++k)
      if (anim->m_nTranslationList[k] == i) t = anim->m_vecTranslations[frame][k];
    if (anim && anim->m_nTranslationMap[i] >= ANIM_TABLE_REF &&
        anim->m_nTranslationMap[i] - ANIM_TABLE_REF < anim->m_vecTableTranslations.size()) {
      const DirectX::XMFLOAT3& v = anim->m_vecTableTranslations[anim->m_nTranslationMap[i] - ANIM_TABLE_REF];
      t = DirectX::XMFLOAT3(-v.x, v.y, v.z);
    }
    if (anim && anim->m_nRotationMap[i] >= ANIM_TABLE_REF &&
        anim->m_nRotationMap[i] - ANIM_TABLE_REF < anim->m_vecTableRotations.size()) {
      const DirectX::XMFLOAT4& v = anim->m_vecTableRotations[anim->m_nRotationMap[i] - ANIM_TABLE_REF];
      q = DirectX::XMFLOAT4(v.x, -v.y, -v.z, v.w);
    }
    // A quantised rotation is not of unit length: the rotation is that of
    // the unit quaternion.
    const double nq = std::sqrt(double(q.x) * q.x + double(q.y) * q.y + double(q.z) * q.z + double(q.w) * q.w);
    const double x = q.x / nq, y = q.y / nq, z = q.z / nq, w = q.w / nq;
    m34 l;
    const double R[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                            {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                            {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
    std::memcpy(l.r, R, sizeof(R));
    l.t[0] = static_cast<f32>(t.x * FBX_INCHES_PER_METRE);
    l.t[1] = static_cast<f32>(t.y * FBX_INCHES_PER_METRE);
    l.t[2] = static_cast<f32>(t.z * FBX_INCHES_PER_METRE);
    if (b.m_nParentIndex < 0) {
      g[i] = l;
    } else {
      const m34& p = g[static_cast<u32>(b.m_nParentIndex)];
      m34 c;
      for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 3; ++k) c.r[r][k] = p.r[r][0] * l.r[0][k] + p.r[r][1] * l.r[1][k] + p.r[r][2] * l.r[2][k];
        c.t[r] = p.r[r][0] * l.t[0] + p.r[r][1] * l.t[1] + p.r[r][2] * l.t[2] + p.t[r];
      }
      g[i] = c;
    }
    out[i].position =
        DirectX::XMFLOAT3(static_cast<f32>(g[i].t[0]), static_cast<f32>(g[i].t[1]), static_cast<f32>(g[i].t[2]));
    // The rotation matrix back to a quaternion (largest diagonal first).
    const double (*m)[3] = g[i].r;
    double qq[4];
    const double tr = m[0][0] + m[1][1] + m[2][2];
    if (tr > 0) {
      const double sq = std::sqrt(tr + 1.0) * 2;
      qq[3] = 0.25 * sq;
      qq[0] = (m[2][1] - m[1][2]) / sq;
      qq[1] = (m[0][2] - m[2][0]) / sq;
      qq[2] = (m[1][0] - m[0][1]) / sq;
    } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
      const double sq = std::sqrt(1.0 + m[0][0] - m[1][1] - m[2][2]) * 2;
      qq[3] = (m[2][1] - m[1][2]) / sq;
      qq[0] = 0.25 * sq;
      qq[1] = (m[0][1] + m[1][0]) / sq;
      qq[2] = (m[0][2] + m[2][0]) / sq;
    } else if (m[1][1] > m[2][2]) {
      const double sq = std::sqrt(1.0 + m[1][1] - m[0][0] - m[2][2]) * 2;
      qq[3] = (m[0][2] - m[2][0]) / sq;
      qq[0] = (m[0][1] + m[1][0]) / sq;
      qq[1] = 0.25 * sq;
      qq[2] = (m[1][2] + m[2][1]) / sq;
    } else {
      const double sq = std::sqrt(1.0 + m[2][2] - m[0][0] - m[1][1]) * 2;
      qq[3] = (m[1][0] - m[0][1]) / sq;
      qq[0] = (m[0][2] + m[2][0]) / sq;
      qq[1] = (m[1][2] + m[2][1]) / sq;
      qq[2] = 0.25 * sq;
    }
    out[i].rotation = DirectX::XMFLOAT4(static_cast<f32>(qq[0]), static_cast<f32>(qq[1]), static_cast<f32>(qq[2]),
                                        static_cast<f32>(qq[3]));
  }
  return out;
}

// Global positions (inches) only.
inline std::vector<DirectX::XMFLOAT3> globalBindPositions(const anim_file& s, const anim_file* anim = nullptr,
                                                          u32 frame = 0) {
  std::vector<DirectX::XMFLOAT3> out;
  for (const global_joint& j : globalJoints(s, anim, frame)) out.push_back(j.position);
  return out;
}
inline std::vector<DirectX::XMFLOAT3> globalPosePositions(const anim_file& s, const anim_file& anim, u32 frame) {
  return globalBindPositions(s, &anim, frame);
}

}  // namespace fbxtest
