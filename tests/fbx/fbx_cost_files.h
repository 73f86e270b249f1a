#pragma once
// FBX files that cost a reader most for their size, made from records: a
// node template with many models, curve nodes with many channels, one take
// of many layers, long lists of one-byte values, meshes whose arrays are
// deflated, objects with many records of arrays, objects and kept records
// as small as the format allows. The import's cost tests and the FBX
// benchmark read them.
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/fbx/fbx_record.h"

namespace fbxcost {

inline fbx_record& p70(fbx_record& props, const std::string& name, double v) {
  fbx_record& p = props.add("P");
  p.value(fbx_value::string(name))
      .value(fbx_value::string("Number"))
      .value(fbx_value::string(""))
      .value(fbx_value::string("A"))
      .value(fbx_value::f64(v));
  return p;
}

inline void connect(fbx_record& conns, std::int64_t child, std::int64_t parent, const char* property = nullptr) {
  fbx_record& c = conns.add("C");
  c.value(fbx_value::string(property ? "OP" : "OO")).value(fbx_value::i64(child)).value(fbx_value::i64(parent));
  if (property) c.value(fbx_value::string(property));
}

inline fbx_record& object(fbx_record& objects, const char* kind, std::int64_t id, const std::string& name, const char* cls,
                   const char* sub) {
  return objects.add(kind)
      .value(fbx_value::i64(id))
      .value(fbx_value::string(name + std::string("\0\x01", 2) + cls))
      .value(fbx_value::string(sub));
}

// A mesh below the scene root: its model (id 10) and its geometry (id 11),
// connected; the geometry's record, for its arrays.
inline fbx_record& meshBelowRoot(fbx_record& objects, fbx_record& conns) {
  object(objects, "Model", 10, "mesh", "Model", "Mesh");
  fbx_record& g = object(objects, "Geometry", 11, "mesh", "Geometry", "Mesh");
  connect(conns, 11, 10);
  connect(conns, 10, 0);
  return g;
}

// A take (id 10) of one layer (id 11).
inline void takeAndLayer(fbx_record& objects, fbx_record& conns) {
  object(objects, "AnimationStack", 10, "Take", "AnimStack", "");
  object(objects, "AnimationLayer", 11, "Layer", "AnimLayer", "");
  connect(conns, 11, 10);
}

// A node template of `entries` properties and `models` models of three
// properties each (none when not `withProperties`), all below the scene root.
inline std::string templateAndModels(int entries, int models, bool withProperties = true) {
  fbx_record root;
  fbx_record& props = root.add("Definitions").add("ObjectType", fbx_value::string("Model"));
  fbx_record& tpl = props.add("PropertyTemplate", fbx_value::string("FbxNode")).add("Properties70");
  for (int i = 0; i < entries; ++i) p70(tpl, "template_entry_" + std::to_string(i), i);
  fbx_record& objects = root.add("Objects");
  fbx_record& conns = root.add("Connections");
  for (int i = 0; i < models; ++i) {
    fbx_record& m = object(objects, "Model", 1000 + i, "model_" + std::to_string(i), "Model", "Null");
    if (!withProperties) {
      connect(conns, 1000 + i, 0);
      continue;
    }
    fbx_record& mp = m.add("Properties70");
    for (const char* name : {"Lcl Translation", "Lcl Rotation", "Lcl Scaling"}) {
      fbx_record& p = mp.add("P");
      p.value(fbx_value::string(name)).value(fbx_value::string(name)).value(fbx_value::string(""));
      p.value(fbx_value::string("A")).value(fbx_value::f64(1)).value(fbx_value::f64(2)).value(fbx_value::f64(i));
    }
    connect(conns, 1000 + i, 0);
  }
  return fbxWriteBinary(root, 7400);
}

// A take whose layer holds `nodes` curve nodes of `channels` "d|" properties
// each, every channel with a curve of two keys.
inline std::string curveNodeProperties(int nodes, int channels) {
  fbx_record root;
  fbx_record& objects = root.add("Objects");
  fbx_record& conns = root.add("Connections");
  takeAndLayer(objects, conns);
  std::int64_t id = 100;
  for (int n = 0; n < nodes; ++n) {
    const std::int64_t node = id++;
    fbx_record& cn = object(objects, "AnimationCurveNode", node, "T", "AnimCurveNode", "");
    fbx_record& props = cn.add("Properties70");
    for (int c = 0; c < channels; ++c) p70(props, "d|channel_" + std::to_string(c), c);
    connect(conns, node, 11);
    for (int c = 0; c < channels; ++c) {
      const std::int64_t curve = id++;
      fbx_record& r = object(objects, "AnimationCurve", curve, "", "AnimCurve", "");
      r.add("KeyTime", fbx_value::arrayI64(std::vector<std::int64_t>{0, 46186158000}));
      r.add("KeyValueFloat", fbx_value::arrayF32(std::vector<double>{0.0, 1.0 * c}));
      connect(conns, curve, node, ("d|channel_" + std::to_string(c)).c_str());
    }
  }
  return fbxWriteBinary(root, 7400);
}

// One take of `layers` layers.
inline std::string layersOfOneTake(int layers) {
  fbx_record root;
  fbx_record& objects = root.add("Objects");
  fbx_record& conns = root.add("Connections");
  object(objects, "AnimationStack", 10, "Take", "AnimStack", "");
  for (int i = 0; i < layers; ++i) {
    object(objects, "AnimationLayer", 100 + i, "Layer", "AnimLayer", "");
    connect(conns, 100 + i, 10);
  }
  return fbxWriteBinary(root, 7400);
}

// `count` one-byte values in one record at the top level, or in one
// property of the global settings.
inline std::string oneByteValues(int count, bool inSettings) {
  fbx_record root;
  fbx_record& r = inSettings ? root.add("GlobalSettings").add("Properties70").add("P") : root.add("Flags");
  for (int i = 0; i < count; ++i) r.value(fbx_value::boolean(i & 1));
  root.add("Objects");
  return fbxWriteBinary(root, 7400);
}

// The arrays of a mesh as Blender writes them: points (three doubles each),
// corner indices (the last of a polygon's as -index - 1), edges (a corner
// each), normals by corner, UV pairs with their index by corner.
struct mesh_arrays {
  std::vector<double> points, normals, uvs;
  std::vector<std::int64_t> corners, uvIndex, edges;
};

// A mesh below the scene root, its arrays deflated, after `models` bare
// models.
inline std::string deflatedMesh(const mesh_arrays& a, int models = 0) {
  fbx_record root;
  fbx_record& objects = root.add("Objects");
  fbx_record& conns = root.add("Connections");
  for (int i = 0; i < models; ++i) {
    object(objects, "Model", 1000 + i, "model_" + std::to_string(i), "Model", "Null");
    connect(conns, 1000 + i, 0);
  }
  fbx_record& g = meshBelowRoot(objects, conns);
  g.add("Vertices", fbx_value::arrayF64(a.points));
  g.add("PolygonVertexIndex", fbx_value::arrayI32(a.corners));
  g.add("Edges", fbx_value::arrayI32(a.edges));
  fbx_record& n = g.add("LayerElementNormal", fbx_value::i32(0));
  n.add("MappingInformationType", fbx_value::string("ByPolygonVertex"));
  n.add("ReferenceInformationType", fbx_value::string("Direct"));
  n.add("Normals", fbx_value::arrayF64(a.normals));
  fbx_record& uv = g.add("LayerElementUV", fbx_value::i32(0));
  uv.add("MappingInformationType", fbx_value::string("ByPolygonVertex"));
  uv.add("ReferenceInformationType", fbx_value::string("IndexToDirect"));
  uv.add("UV", fbx_value::arrayF64(a.uvs));
  uv.add("UVIndex", fbx_value::arrayI32(a.uvIndex));
  return fbxWriteBinary(root, 7400, 16);
}

// A UV sphere of `segments` by `rings` as Blender writes it (quads, a fan
// of triangles at each pole).
inline std::string sphereMesh(int segments, int rings) {
  const double pi = 3.14159265358979323846;
  mesh_arrays a;
  auto point = [&](int ring, int seg) {  // ring 1..rings-1
    return static_cast<std::int64_t>(1 + (ring - 1) * segments + seg % segments);
  };
  auto add = [&](double x, double y, double z) {
    a.points.push_back(x);
    a.points.push_back(y);
    a.points.push_back(z);
  };
  add(0, 0, 1);
  for (int r = 1; r < rings; ++r)
    for (int s = 0; s < segments; ++s) {
      const double t = pi * r / rings, p = 2 * pi * s / segments;
      add(std::sin(t) * std::cos(p), std::sin(t) * std::sin(p), std::cos(t));
    }
  add(0, 0, -1);
  const std::int64_t south = static_cast<std::int64_t>(a.points.size() / 3 - 1);
  auto corner = [&](std::int64_t v, bool last) {
    a.corners.push_back(last ? -v - 1 : v);
    for (int k = 0; k < 3; ++k) a.normals.push_back(a.points[static_cast<size_t>(v) * 3 + k]);
    a.uvIndex.push_back(static_cast<std::int64_t>(a.uvs.size() / 2));
    a.uvs.push_back(a.points[static_cast<size_t>(v) * 3] * 0.5 + 0.5);
    a.uvs.push_back(a.points[static_cast<size_t>(v) * 3 + 1] * 0.5 + 0.5);
  };
  for (int s = 0; s < segments; ++s) {
    corner(0, false), corner(point(1, s), false), corner(point(1, s + 1), true);
    for (int r = 1; r + 1 < rings; ++r)
      corner(point(r, s), false), corner(point(r + 1, s), false), corner(point(r + 1, s + 1), false),
          corner(point(r, s + 1), true);
    corner(point(rings - 1, s), false), corner(south, false), corner(point(rings - 1, s + 1), true);
  }
  for (size_t i = 0; i < a.corners.size(); i += 2) a.edges.push_back(static_cast<std::int64_t>(i));
  return deflatedMesh(a);
}

// A mesh of `points` points at the origin, each corner and normal zero (all
// deflating a thousandfold), and `uvs` random UV pairs that hardly deflate,
// after `models` bare models.
inline std::string zeroMesh(size_t points, size_t uvs, int models = 0) {
  mesh_arrays a;
  a.points.assign(points * 3, 0.0);
  a.corners.assign(points * 3, 0);
  a.normals.assign(points * 9, 0.0);
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (size_t i = 0; i < uvs * 2; ++i) a.uvs.push_back(unit(random));
  return deflatedMesh(a, models);
}

// One curve of `keys` keys, every value zero, its times one frame apart
// rising or, `backwards`, falling.
inline std::string curveKeys(int keys, bool backwards) {
  fbx_record root;
  fbx_record& objects = root.add("Objects");
  fbx_record& conns = root.add("Connections");
  takeAndLayer(objects, conns);
  object(objects, "AnimationCurveNode", 12, "T", "AnimCurveNode", "");
  fbx_record& r = object(objects, "AnimationCurve", 13, "", "AnimCurve", "");
  std::vector<std::int64_t> times(static_cast<size_t>(keys));
  for (int i = 0; i < keys; ++i) times[static_cast<size_t>(i)] = (backwards ? keys - i : i) * std::int64_t(1539538600);
  r.add("KeyTime", fbx_value::arrayI64(times));
  r.add("KeyValueFloat", fbx_value::arrayF32(std::vector<double>(static_cast<size_t>(keys), 0.0)));
  connect(conns, 12, 11);
  connect(conns, 13, 12, "d|X");
  return fbxWriteBinary(root, 7400, 16);
}

// A model holding `children` records of names all different, each with an
// array of one double: arrays the scene never reads.
inline std::string arraysBelowOneModel(int children) {
  fbx_record root;
  fbx_record& objects = root.add("Objects");
  fbx_record& conns = root.add("Connections");
  fbx_record& m = object(objects, "Model", 10, "model", "Model", "Null");
  for (int i = 0; i < children; ++i) m.add("a" + std::to_string(i), fbx_value::arrayF64(std::vector<double>{1.0 * i}));
  connect(conns, 10, 0);
  return fbxWriteBinary(root, 7400);
}

// A mesh of one triangle whose arrays come after `others` records of other
// names: `repeats` records of its points, of its corners and of its normal
// layers each, of which the scene reads the first.
inline std::string meshArraysAfterOthers(int others, int repeats) {
  fbx_record root;
  fbx_record& objects = root.add("Objects");
  fbx_record& conns = root.add("Connections");
  fbx_record& g = meshBelowRoot(objects, conns);
  for (int i = 0; i < others; ++i) g.add("o" + std::to_string(i), fbx_value::arrayF64(std::vector<double>{1.0 * i}));
  const std::vector<double> triangle{0, 0, 0, 1, 0, 0, 0, 1, 0};
  for (int i = 0; i < repeats; ++i) g.add("Vertices", fbx_value::arrayF64(triangle));
  for (int i = 0; i < repeats; ++i) g.add("PolygonVertexIndex", fbx_value::arrayI32(std::vector<std::int64_t>{0, 1, -3}));
  for (int i = 0; i < repeats; ++i) {
    fbx_record& n = g.add("LayerElementNormal", fbx_value::i32(0));
    n.add("MappingInformationType", fbx_value::string("ByControlPoint"));
    n.add("Normals", fbx_value::arrayF64(triangle));
  }
  return fbxWriteBinary(root, 7400);
}

// `count` objects of a kind as small as the format writes them: a record
// holding nothing but its id (a model takes 27 bytes), none connected;
// then, `withMesh`, a mesh of one triangle below the scene root.
inline std::string bareObjects(const char* kind, int count, bool withMesh = false) {
  fbx_record root;
  fbx_record& objects = root.add("Objects");
  fbx_record& conns = root.add("Connections");
  for (int i = 0; i < count; ++i) objects.add(kind, fbx_value::i64(1000 + i));
  if (withMesh) {
    fbx_record& g = meshBelowRoot(objects, conns);
    g.add("Vertices", fbx_value::arrayF64(std::vector<double>{0, 0, 0, 1, 0, 0, 0, 1, 0}));
    g.add("PolygonVertexIndex", fbx_value::arrayI32(std::vector<std::int64_t>{0, 1, -3}));
  }
  return fbxWriteBinary(root, 7400);
}

// `count` records of eight one-byte values each, kept whole by the reader:
// below Definitions, or, `inSettings`, among the global settings'
// properties.
inline std::string keptRecords(int count, bool inSettings) {
  fbx_record root;
  fbx_record& list = inSettings ? root.add("GlobalSettings").add("Properties70") : root.add("Definitions");
  for (int i = 0; i < count; ++i) {
    fbx_record& r = list.add("P");
    for (int k = 0; k < 8; ++k) r.value(fbx_value::boolean(k & 1));
  }
  root.add("Objects");
  return fbxWriteBinary(root, 7400);
}

// A mesh of `points` points and as many normals, each coordinate stored
// raw as one byte (a bool array), as no writer stores them.
inline std::string oneBytePoints(size_t points) {
  fbx_record root;
  fbx_record& objects = root.add("Objects");
  fbx_record& conns = root.add("Connections");
  fbx_record& g = meshBelowRoot(objects, conns);
  const std::vector<std::int64_t> ones(points * 3, 1);
  g.add("Vertices", fbx_value::arrayBool(ones));
  fbx_record& n = g.add("LayerElementNormal", fbx_value::i32(0));
  n.add("MappingInformationType", fbx_value::string("ByControlPoint"));
  n.add("Normals", fbx_value::arrayBool(ones));
  return fbxWriteBinary(root, 7400);
}

}  // namespace fbxcost
