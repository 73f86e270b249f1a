#pragma once
// Builds model and animation files byte by byte for tests and benchmarks,
// and opens built bytes as a reader would.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>
#include "foundation/memory_file.h"
#include "foundation/types.h"

namespace vtest {

// Opens bytes in buffer mode, as a packed entry already read would be.
inline void openBytes(memory_file& f, const std::vector<u8>& b) {
  u8* p = new u8[b.size() ? b.size() : 1];
  if (!b.empty()) std::memcpy(p, b.data(), b.size());
  f.adoptBuffer(p, static_cast<u32>(b.size()));
}

// UTF-16 units of valid UTF-8 text: the tests' own decoder, so that a
// model's UTF-16 texts do not come from the code under test.
inline std::u16string utf16Of(const std::string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    const u8 b = static_cast<u8>(s[i]);
    const size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    u32 c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (size_t k = 1; k < n && i + k < s.size(); ++k) c = (c << 6) | (static_cast<u8>(s[i + k]) & 0x3F);
    i += n;
    if (c >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

struct byte_writer {
  std::vector<u8> b;
  template <typename T>
  void put(T v) {
    size_t n = b.size();
    b.resize(n + sizeof(T));
    std::memcpy(b.data() + n, &v, sizeof(T));
  }
  void bytes(const void* p, size_t n) { b.insert(b.end(), static_cast<const u8*>(p), static_cast<const u8*>(p) + n); }
  void zeros(size_t n) { b.insert(b.end(), n, 0); }
  // UTF-8 text in a field of n bytes (or of n UTF-16 units when wide),
  // zero-padded.
  void text(const std::string& s, size_t n, bool wide = false) {
    const std::u16string w = wide ? utf16Of(s) : std::u16string();
    for (size_t i = 0; i < n; ++i) {
      if (wide) put<u16>(i < w.size() ? static_cast<u16>(w[i]) : 0);
      else put<u8>(i < s.size() ? static_cast<u8>(s[i]) : 0);
    }
  }
  template <typename T>
  void at(size_t off, T v) { std::memcpy(b.data() + off, &v, sizeof(T)); }
  size_t size() const { return b.size(); }
};

// Single to half precision for the finite values tests use (round to nearest).
inline u16 floatToHalf(f32 f) {
  u32 x;
  std::memcpy(&x, &f, 4);
  u32 sign = (x >> 16) & 0x8000;
  i32 exp = static_cast<i32>((x >> 23) & 0xFF) - 127 + 15;
  u32 mant = x & 0x7FFFFF;
  if (exp <= 0) return static_cast<u16>(sign);
  if (exp >= 31) return static_cast<u16>(sign | 0x7C00);
  u32 h = sign | (static_cast<u32>(exp) << 10) | (mant >> 13);
  if (mant & 0x1000) ++h;
  return static_cast<u16>(h);
}

inline void putHalf(std::vector<u8>& v, size_t off, f32 f) {
  u16 h = floatToHalf(f);
  std::memcpy(v.data() + off, &h, 2);
}

struct rmv2_group_desc {
  u32 material = 68;
  u16 format = 0;
  std::string shader = "default_dry";
  std::string name = "body";
  std::string folder = "textures/";
  f32 pivot[3] = {0, 0, 0};
  f32 bbox[6] = {-1, -1, -1, 1, 1, 1};
  u32 vertexCount = 0;
  u32 stride = 0;
  std::vector<u8> vertexBytes;   // the vertex region as the file holds it
  std::vector<u16> indices;
  std::vector<std::pair<u32, std::string>> textures;
  std::vector<std::string> attachments;
  u32 trailing = 0;
  u32 alpha = 1;
  u32 extra = 0;                 // bytes between the trailing words and the vertices
};

struct rmv2_model_desc {
  u32 version = 7;
  std::string skeleton = "humanoid01";
  std::vector<std::vector<rmv2_group_desc>> lods;
};

// Offsets the builder chose, for tests that check positions in the file.
struct rmv2_layout {
  std::vector<u32> lodRecord;
  std::vector<std::vector<u32>> groupStart;
  std::vector<std::vector<u32>> vertexStart;
  std::vector<std::vector<u32>> alphaOffset;
};

inline std::vector<u8> buildGroup(const rmv2_group_desc& g, bool wide, u32* pAlphaOffset = nullptr) {
  byte_writer w;
  w.zeros(48);  // filled below
  std::string shader = g.shader;
  if (wide) {
    for (char16_t c : utf16Of(shader)) w.put<u16>(static_cast<u16>(c));
    w.put<u16>(0);
  } else {
    w.bytes(shader.data(), shader.size());
    w.put<u8>(0);
  }
  u32 a = 32512, b = 32;
  w.put(a); w.put(b); w.put<u32>(0); w.put<u32>(0);
  w.put<u32>(0);
  w.put<u16>(g.format);
  w.text(g.name, 32);
  w.text(g.folder, 256);
  w.zeros(2);
  w.zeros(252);
  w.put<u32>(0);
  for (f32 p : g.pivot) w.put(p);
  for (int m = 0; m < 3; ++m)
    for (int k = 0; k < 12; ++k) w.put<f32>(k == 0 || k == 5 || k == 10 ? 1.0f : 0.0f);
  w.put<i32>(-1);
  w.put<u32>(0);
  w.put<u32>(static_cast<u32>(g.attachments.size()));
  w.put<u32>(static_cast<u32>(g.textures.size()));
  w.zeros(32);
  w.zeros(108);
  for (size_t i = 0; i < g.attachments.size(); ++i) {
    w.text(g.attachments[i], 32, wide);
    for (int k = 0; k < 12; ++k) w.put<f32>(k == 0 || k == 5 || k == 10 ? 1.0f : 0.0f);
    w.put<u32>(static_cast<u32>(i));
  }
  for (const auto& t : g.textures) {
    w.put<u32>(t.first);
    w.text(t.second, 256, wide);
  }
  w.put<u32>(g.trailing);
  if (pAlphaOffset) *pAlphaOffset = static_cast<u32>(w.size());
  w.put<u32>(g.alpha);
  w.zeros(g.extra);
  const u32 vertexOffset = static_cast<u32>(w.size());
  w.bytes(g.vertexBytes.data(), g.vertexBytes.size());
  // The index offset the header gives follows vertex count x stride bytes;
  // the indices themselves follow the vertex bytes (past the index offset
  // for collision groups, whose vertices each take 4 bytes more).
  const u32 indexOffset = vertexOffset + g.vertexCount * g.stride;
  const size_t indexAt = std::max<size_t>(indexOffset, vertexOffset + g.vertexBytes.size());
  const size_t indexEnd = indexAt + 2 * g.indices.size();
  if (w.size() < indexEnd) w.zeros(indexEnd - w.size());
  for (size_t i = 0; i < g.indices.size(); ++i) w.at<u16>(indexAt + 2 * i, g.indices[i]);
  const u32 size = static_cast<u32>(w.size());
  w.at<u32>(0, g.material);
  w.at<u32>(4, size);
  w.at<u32>(8, vertexOffset);
  w.at<u32>(12, g.vertexCount);
  w.at<u32>(16, indexOffset);
  w.at<u32>(20, static_cast<u32>(g.indices.size()));
  for (int k = 0; k < 6; ++k) w.at<f32>(24 + 4 * k, g.bbox[k]);
  return w.b;
}

inline std::vector<u8> buildModel(const rmv2_model_desc& m, rmv2_layout* pLayout = nullptr) {
  const bool wide = m.version == 5;
  const u32 rec = (m.version == 7 || m.version == 8) ? 28 : 20;
  byte_writer w;
  w.put<u32>(0x32564D52);
  w.put<u32>(m.version);
  w.put<u32>(static_cast<u32>(m.lods.size()));
  w.text(m.skeleton, 128, wide);
  const size_t table = w.size();
  w.zeros(rec * m.lods.size());
  rmv2_layout lay;
  for (size_t l = 0; l < m.lods.size(); ++l) {
    const size_t r = table + rec * l;
    lay.lodRecord.push_back(static_cast<u32>(r));
    lay.groupStart.emplace_back();
    lay.vertexStart.emplace_back();
    lay.alphaOffset.emplace_back();
    w.at<u32>(r, static_cast<u32>(m.lods[l].size()));
    w.at<u32>(r + 12, static_cast<u32>(w.size()));
    w.at<f32>(r + 16, 100.0f * (l + 1));
    if (rec == 28) w.at<u32>(r + 20, static_cast<u32>(l));
    for (const auto& g : m.lods[l]) {
      u32 alpha = 0;
      std::vector<u8> gb = buildGroup(g, wide, &alpha);
      lay.groupStart.back().push_back(static_cast<u32>(w.size()));
      u32 vo;
      std::memcpy(&vo, gb.data() + 8, 4);
      lay.vertexStart.back().push_back(static_cast<u32>(w.size()) + vo);
      lay.alphaOffset.back().push_back(static_cast<u32>(w.size()) + alpha);
      w.bytes(gb.data(), gb.size());
    }
  }
  if (pLayout) *pLayout = lay;
  return w.b;
}

// Vertex bytes of the formats, from decoded-looking values.
struct vertex_values {
  f32 x = 0, y = 0, z = 0, w = 1;
  f32 u = 0, v = 0;
  u8 normal[3] = {128, 128, 255};
  u8 tangent[3] = {255, 128, 128};
  u8 binormal[3] = {128, 255, 128};
  u8 bones[4] = {0, 0, 0, 0};
  u8 weights[4] = {255, 0, 0, 0};
};

inline void appendVertex(std::vector<u8>& out, u16 format, u32 stride, const vertex_values& s) {
  std::vector<u8> v(stride < 32 ? 32 : stride, 0);  // room for every field; stride bytes are kept
  switch (format) {
    case 0: case 6: case 7:
      putHalf(v, 0, s.x); putHalf(v, 2, s.y); putHalf(v, 4, s.z); putHalf(v, 6, s.w);
      putHalf(v, 8, s.u); putHalf(v, 10, s.v);
      std::memcpy(&v[16], s.normal, 3); std::memcpy(&v[20], s.tangent, 3); std::memcpy(&v[24], s.binormal, 3);
      break;
    case 1:
      out.insert(out.end(), 4, 0xEE);  // the 4 bytes before each collision vertex
      putHalf(v, 4, s.x); putHalf(v, 6, s.y); putHalf(v, 8, s.z);
      putHalf(v, 10, s.u); putHalf(v, 12, s.v);
      std::memcpy(&v[14], s.normal, 3);
      break;
    case 3:
      putHalf(v, 0, s.x); putHalf(v, 2, s.y); putHalf(v, 4, s.z); putHalf(v, 6, s.w);
      v[8] = s.bones[0]; v[9] = s.bones[1]; v[10] = s.weights[0];
      std::memcpy(&v[12], s.normal, 3);
      putHalf(v, 16, s.u); putHalf(v, 18, s.v);
      std::memcpy(&v[20], s.binormal, 3); std::memcpy(&v[24], s.tangent, 3);
      break;
    case 4:
      putHalf(v, 0, s.x); putHalf(v, 2, s.y); putHalf(v, 4, s.z); putHalf(v, 6, s.w);
      std::memcpy(&v[8], s.bones, 4); std::memcpy(&v[12], s.weights, 4);
      std::memcpy(&v[16], s.normal, 3);
      putHalf(v, 20, s.u); putHalf(v, 22, s.v);
      std::memcpy(&v[24], s.tangent, 3); std::memcpy(&v[28], s.binormal, 3);
      break;
    case 5: {
      putHalf(v, 0, s.x); putHalf(v, 2, s.y); putHalf(v, 4, s.z);
      std::memcpy(&v[8], &s.u, 4); std::memcpy(&v[12], &s.v, 4);
      std::memcpy(&v[16], s.normal, 3);
      break;
    }
    default:
      for (u32 i = 0; i < stride; ++i) v[i] = static_cast<u8>(i);
  }
  out.insert(out.end(), v.begin(), v.begin() + stride);
}

// A group of n vertices on a small grid, with n - 2 triangles.
inline rmv2_group_desc makeGroup(u16 format, u32 stride, u32 n, const std::string& name = "body") {
  rmv2_group_desc g;
  g.format = format;
  g.stride = stride;
  g.vertexCount = n;
  g.name = name;
  for (u32 i = 0; i < n; ++i) {
    vertex_values s;
    s.x = 0.25f * (i % 8);
    s.y = 0.5f * (i / 8 % 8);
    s.z = 0.125f * (i % 5);
    s.u = 0.0625f * (i % 16);
    s.v = 0.25f;
    s.bones[0] = static_cast<u8>(i % 7);
    s.bones[1] = static_cast<u8>(i % 3 + 1);
    s.weights[0] = static_cast<u8>(i * 37 % 256);
    appendVertex(g.vertexBytes, format, stride, s);
  }
  for (u32 i = 0; i + 2 < n; ++i) {
    g.indices.push_back(static_cast<u16>(i));
    g.indices.push_back(static_cast<u16>(i + 1));
    g.indices.push_back(static_cast<u16>(i + 2));
  }
  g.textures = {{0, "textures/" + name + "_diffuse.dds"}, {1, "textures/" + name + "_normal.dds"}};
  g.attachments = {"be_prop_0"};
  return g;
}

// A group shaped as a square of side 2 x half in the XY plane around
// (cx, 0, 0) (as the decoders return it), in any vertex format.
inline rmv2_group_desc squareGroup(u16 format, u32 stride, f32 half, const std::string& name, f32 cx = 0.0f) {
  rmv2_group_desc g;
  g.format = format;
  g.stride = stride;
  g.vertexCount = 4;
  g.name = name;
  const f32 xs[4] = {cx - half, cx + half, cx - half, cx + half};
  const f32 ys[4] = {-half, -half, half, half};
  for (int i = 0; i < 4; ++i) {
    vertex_values v;
    v.x = xs[i];
    v.y = ys[i];
    v.z = 0;
    v.u = i % 2 ? 1.0f : 0.0f;
    v.v = i / 2 ? 1.0f : 0.0f;
    appendVertex(g.vertexBytes, format, stride, v);
  }
  g.indices = {0, 1, 2, 2, 1, 3};
  g.bbox[0] = cx - half; g.bbox[1] = -half; g.bbox[2] = 0;
  g.bbox[3] = cx + half; g.bbox[4] = half;  g.bbox[5] = 0;
  g.textures = {{0, "textures/" + name + "_diffuse.dds"}, {1, "textures/" + name + "_normal.dds"}};
  return g;
}

// ---------------------------------------------------------------- animations

struct anim_desc {
  u32 version = 7;
  f32 fps = 20.0f;
  std::string skeleton = "humanoid01";
  std::string secondName;        // version 7: written when not empty
  f32 endTime = 0.1f;
  std::vector<std::pair<std::string, i32>> bones;
  std::vector<u32> transMap, rotMap;
  std::vector<std::vector<f32>> tableTrans;     // version 7 table a
  std::vector<std::vector<i16>> tableRot;       // version 7 table b
  u32 transTracks = 0, rotTracks = 0;
  std::vector<std::vector<f32>> frameTrans;     // per frame: transTracks x 3
  std::vector<std::vector<i16>> frameRot;       // per frame: rotTracks x 4
};

inline std::vector<u8> buildAnim(const anim_desc& a) {
  byte_writer w;
  w.put<u32>(a.version);
  w.put<u32>(0x1234);
  w.put<f32>(a.fps);
  w.put<u16>(static_cast<u16>(a.skeleton.size()));
  w.bytes(a.skeleton.data(), a.skeleton.size());
  if (a.version == 7) {
    if (a.secondName.empty()) {
      w.put<u32>(0);
    } else {
      w.put<u32>(3);
      w.put<u16>(static_cast<u16>(a.secondName.size()));
      w.bytes(a.secondName.data(), a.secondName.size());
    }
  }
  w.put<f32>(a.endTime);
  w.put<u32>(static_cast<u32>(a.bones.size()));
  for (const auto& b : a.bones) {
    w.put<u16>(static_cast<u16>(b.first.size()));
    w.bytes(b.first.data(), b.first.size());
    w.put<i32>(b.second);
  }
  for (u32 v : a.transMap) w.put(v);
  for (u32 v : a.rotMap) w.put(v);
  if (a.version == 7) {
    w.put<u32>(static_cast<u32>(a.tableTrans.size()));
    w.put<u32>(static_cast<u32>(a.tableRot.size()));
    for (const auto& t : a.tableTrans) for (f32 f : t) w.put(f);
    for (const auto& r : a.tableRot) for (i16 q : r) w.put(q);
  }
  w.put<u32>(a.transTracks);
  w.put<u32>(a.rotTracks);
  w.put<u32>(static_cast<u32>(a.frameTrans.size()));
  for (size_t f = 0; f < a.frameTrans.size(); ++f) {
    for (f32 v : a.frameTrans[f]) w.put(v);
    for (i16 q : a.frameRot[f]) w.put(q);
  }
  return w.b;
}

// An animation of skeleton's 8 bones "bone_0" .. "bone_7", each the child of
// the one before, every bone with both tracks in bone order: in frame f every
// translation value is 0.1 f and every rotation (100 f, 0, 0, 32767) as stored.
inline anim_desc eightBoneAnimation(const std::string& skeleton, u32 frames = 3) {
  anim_desc a;
  a.skeleton = skeleton;
  for (i32 i = 0; i < 8; ++i) {
    a.bones.push_back({"bone_" + std::to_string(i), i - 1});
    a.transMap.push_back(static_cast<u32>(i));
    a.rotMap.push_back(static_cast<u32>(i));
  }
  a.transTracks = a.rotTracks = 8;
  for (u32 f = 0; f < frames; ++f) {
    a.frameTrans.push_back(std::vector<f32>(24, 0.1f * f));
    std::vector<i16> r;
    for (int i = 0; i < 8; ++i) r.insert(r.end(), {static_cast<i16>(100 * f), 0, 0, 32767});
    a.frameRot.push_back(r);
  }
  return a;
}

// Three bones, bone 0 and 2 translated, all rotated, three frames.
inline anim_desc makeAnim(u32 version) {
  anim_desc a;
  a.version = version;
  a.bones = {{"root", -1}, {"pelvis", 0}, {"spine", 1}};
  a.transMap = {0, version == 7 ? 10000u : 0xFFFFFFFFu, 1};
  a.rotMap = {0, 1, 2};
  if (version == 7) {
    a.secondName = "skel";
    a.tableTrans = {{0.5f, 1.0f, 1.5f}};
    a.tableRot = {{0, 0, 0, 32767}};
  }
  a.transTracks = 2;
  a.rotTracks = 3;
  for (int f = 0; f < 3; ++f) {
    a.frameTrans.push_back({1.0f + f, 2.0f, 3.0f, -0.5f, 0.25f * f, 4.0f});
    a.frameRot.push_back({0, 0, 0, 32767, 32767, 32767, 0, 0, static_cast<i16>(1000 * f), 0, 0, 32767});
  }
  return a;
}

}  // namespace vtest
