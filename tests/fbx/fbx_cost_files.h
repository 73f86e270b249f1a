#pragma once
// FBX files that cost a reader most for their size, made from records: a
// node template with many models, curve nodes with many channels, one take
// of many layers, long lists of one-byte values. The import's cost tests and
// the FBX benchmark read them.
#include <cstdint>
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
  object(objects, "AnimationStack", 10, "Take", "AnimStack", "");
  object(objects, "AnimationLayer", 11, "Layer", "AnimLayer", "");
  connect(conns, 11, 10);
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

}  // namespace fbxcost
