#include "platform/fbx/fbx_io.h"

#include <windows.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <iterator>
#include <map>
#include <new>
#include <set>
#include <stdexcept>
#include "platform/text/utf16.h"

namespace {

// File names reach the exporter and the importer in UTF-8, as the SDK takes
// them; on Windows the disk calls get their UTF-16 form, so any name works.
using utf::diskName;
#ifdef _WIN32
DWORD diskAttributes(const std::string& name) { return GetFileAttributesW(diskName(name).c_str()); }
#else
DWORD diskAttributes(const std::string& name) { return GetFileAttributesA(name.c_str()); }  // native build
#endif

// Arrays at least this long are written deflated, as other writers do.
constexpr size_t kCompressFrom = 256;

// Joints are written as "LimbNode" whatever their skeleton type: readers
// drop (or lose the links of) joints of the classes "Root" and "Limb".
const char* const kJointClass = "LimbNode";

std::string className(const std::string& name, const char* cls) {
  std::string s = name;
  s.push_back('\0');
  s.push_back('\x01');
  s += cls;
  return s;
}

// ---------------------------------------------------------------------------
// Writing

class scene_writer {
public:
  scene_writer(FbxScene* scene, fbx_record& root, std::uint32_t version)
      : m_poScene(scene), m_oRoot(root), m_nVersion(version) {}

  void write();

private:
  FbxScene* m_poScene;
  fbx_record& m_oRoot;
  std::uint32_t m_nVersion;
  fbx_record* m_poObjects = nullptr;
  fbx_record* m_poConnections = nullptr;
  std::set<const FbxObject*> m_setWritten;
  std::map<std::string, int> m_mapCounts;

  static fbx_record& p70(fbx_record& props, const char* name, const char* type, const char* label, const char* flags) {
    return props.add("P")
        .value(fbx_value::string(name))
        .value(fbx_value::string(type))
        .value(fbx_value::string(label))
        .value(fbx_value::string(flags));
  }
  static void p70Double3(fbx_record& props, const char* name, const char* type, const char* label, const char* flags,
                         const FbxDouble3& v) {
    p70(props, name, type, label, flags).value(fbx_value::f64(v[0])).value(fbx_value::f64(v[1])).value(fbx_value::f64(v[2]));
  }
  static void p70Int(fbx_record& props, const char* name, const char* type, std::int32_t v) {
    p70(props, name, type, type[0] == 'i' ? "Integer" : "", "").value(fbx_value::i32(v));
  }
  static void p70Double(fbx_record& props, const char* name, double v) {
    p70(props, name, "double", "Number", "").value(fbx_value::f64(v));
  }
  static void p70Time(fbx_record& props, const char* name, FbxTime t) {
    p70(props, name, "KTime", "Time", "").value(fbx_value::i64(t.Get()));
  }
  static fbx_value i32Array(const std::vector<int>& v) { return fbx_value::arrayI32(v.data(), v.size()); }
  // The first `n` coordinates of each vector, as one f64 array.
  template <class V>
  static fbx_value vectorArray(const std::vector<V>& v, size_t n) {
    fbx_value out = fbx_value::array('d', v.size() * n);
    char* p = v.empty() ? nullptr : &out.m_strBytes[0];
    for (const V& e : v)
      for (size_t k = 0; k < n; ++k, p += 8) std::memcpy(p, &e.mData[k], 8);
    return out;
  }
  static std::vector<double> matrix16(const FbxAMatrix& m) {
    double e[16];
    m.GetElements16(e);
    return std::vector<double>(e, e + 16);
  }
  static const char* mappingName(FbxLayerElement::EMappingMode m) {
    switch (m) {
      case FbxLayerElement::eByControlPoint: return "ByVertice";
      case FbxLayerElement::eByPolygonVertex: return "ByPolygonVertex";
      case FbxLayerElement::eByPolygon: return "ByPolygon";
      case FbxLayerElement::eByEdge: return "ByEdge";
      case FbxLayerElement::eAllSame: return "AllSame";
      default: return "NoMappingInformation";
    }
  }
  static const char* referenceName(FbxLayerElement::EReferenceMode r) {
    return r == FbxLayerElement::eDirect ? "Direct" : r == FbxLayerElement::eIndex ? "Index" : "IndexToDirect";
  }
  // The records every layer element starts with; its data follows.
  static fbx_record& layerElement(fbx_record& geometry, const char* type, size_t index, std::int32_t version,
                                  const std::string& name, const char* mapping, const char* reference) {
    fbx_record& r = geometry.add(type, fbx_value::i32(static_cast<std::int32_t>(index)));
    r.add("Version", fbx_value::i32(version));
    r.add("Name", fbx_value::string(name));
    r.add("MappingInformationType", fbx_value::string(mapping));
    r.add("ReferenceInformationType", fbx_value::string(reference));
    return r;
  }

  fbx_record& object(const char* recordName, const FbxObject* o, const char* cls, const char* subClass) {
    m_setWritten.insert(o);
    ++m_mapCounts[recordName];
    return m_poObjects->add(recordName)
        .value(fbx_value::i64(o->m_nUniqueId))
        .value(fbx_value::string(className(o->m_strName, cls)))
        .value(fbx_value::string(subClass));
  }
  void connect(const FbxObject* child, std::int64_t parentId, const char* property = nullptr) {
    fbx_record& c = m_poConnections->add("C");
    c.value(fbx_value::string(property ? "OP" : "OO")).value(fbx_value::i64(child->m_nUniqueId)).value(fbx_value::i64(parentId));
    if (property) c.value(fbx_value::string(property));
  }
  bool written(const FbxObject* o) const { return o && m_setWritten.count(o) != 0; }

  void header();
  void globalSettings(FbxTime spanStop);
  void nodes(FbxNode* node, std::int64_t parentId, std::vector<FbxNode*>& order);
  void model(FbxNode* node);
  void attribute(FbxNode* node);
  void mesh(FbxNode* node, FbxMesh* mesh);
  void skin(FbxMesh* mesh, FbxSkin* skin);
  void pose(FbxPose* pose);
  void animation(FbxAnimStack* stack);
  void curve(FbxAnimCurve* curve);
  void definitions(fbx_record& defs);
};

void scene_writer::header() {
  fbx_record& h = m_oRoot.add("FBXHeaderExtension");
  h.add("FBXHeaderVersion", fbx_value::i32(1003));
  h.add("FBXVersion", fbx_value::i32(static_cast<std::int32_t>(m_nVersion)));
  h.add("EncryptionType", fbx_value::i32(0));
  std::time_t now = std::time(nullptr);
  std::tm t{};
  if (std::tm* g = std::gmtime(&now)) t = *g;
  fbx_record& ts = h.add("CreationTimeStamp");
  ts.add("Version", fbx_value::i32(1000));
  ts.add("Year", fbx_value::i32(t.tm_year + 1900));
  ts.add("Month", fbx_value::i32(t.tm_mon + 1));
  ts.add("Day", fbx_value::i32(t.tm_mday));
  ts.add("Hour", fbx_value::i32(t.tm_hour));
  ts.add("Minute", fbx_value::i32(t.tm_min));
  ts.add("Second", fbx_value::i32(t.tm_sec));
  ts.add("Millisecond", fbx_value::i32(0));
  h.add("Creator", fbx_value::string("Vandrake FBX layer"));
  static const unsigned char kFileId[16] = {0x28, 0xb3, 0x2a, 0xeb, 0xb6, 0x24, 0xcc, 0xc2,
                                            0xbf, 0xc8, 0xb0, 0x2a, 0xa9, 0x2b, 0xfc, 0xf1};
  m_oRoot.add("FileId", fbx_value::raw(std::string(reinterpret_cast<const char*>(kFileId), 16)));
  m_oRoot.add("CreationTime", fbx_value::string("1970-01-01 10:00:00:000"));
  m_oRoot.add("Creator", fbx_value::string("Vandrake FBX layer"));
}

void scene_writer::globalSettings(FbxTime spanStop) {
  FbxGlobalSettings& g = m_poScene->GetGlobalSettings();
  fbx_record& s = m_oRoot.add("GlobalSettings");
  s.add("Version", fbx_value::i32(1000));
  fbx_record& p = s.add("Properties70");
  p70Int(p, "UpAxis", "int", 1);
  p70Int(p, "UpAxisSign", "int", 1);
  p70Int(p, "FrontAxis", "int", 2);
  p70Int(p, "FrontAxisSign", "int", 1);
  p70Int(p, "CoordAxis", "int", 0);
  p70Int(p, "CoordAxisSign", "int", 1);
  p70Int(p, "OriginalUpAxis", "int", 1);
  p70Int(p, "OriginalUpAxisSign", "int", 1);
  const double unit = g.GetSystemUnit().GetScaleFactor() * g.GetSystemUnit().GetMultiplier();
  p70Double(p, "UnitScaleFactor", unit);
  p70Double(p, "OriginalUnitScaleFactor", unit);
  p70Double3(p, "AmbientColor", "ColorRGB", "Color", "", FbxDouble3(0, 0, 0));
  p70(p, "DefaultCamera", "KString", "", "").value(fbx_value::string("Producer Perspective"));
  // A frame rate of our own is declared as a custom one (mode 14).
  const double fps = g.GetCustomFrameRate();
  p70Int(p, "TimeMode", "enum", fps > 0 ? 14 : 0);
  p70Int(p, "TimeProtocol", "enum", 2);
  p70Int(p, "SnapOnFrameMode", "enum", 0);
  p70Time(p, "TimeSpanStart", FbxTime(0));
  p70Time(p, "TimeSpanStop", spanStop);
  p70Double(p, "CustomFrameRate", fps > 0 ? fps : -1.0);
}

void scene_writer::model(FbxNode* node) {
  const FbxNodeAttribute* a = node->GetNodeAttribute();
  const char* sub = "Null";
  if (dynamic_cast<const FbxSkeleton*>(a))
    sub = kJointClass;
  else if (a && a->GetAttributeType() == FbxNodeAttribute::eMesh)
    sub = "Mesh";
  fbx_record& m = object("Model", node, "Model", sub);
  m.add("Version", fbx_value::i32(232));
  fbx_record& p = m.add("Properties70");
  if (node->m_eRotationOrder != eEulerXYZ) p70Int(p, "RotationOrder", "enum", node->m_eRotationOrder);
  const double zero[3] = {0, 0, 0};
  auto isZero = [&](const FbxDouble3& v) { return std::memcmp(v.mData, zero, sizeof(zero)) == 0; };
  // Readers take the rotation order, pre- and post-rotation only from a node
  // whose rotation is marked active: without it a Z-Y-X node turns X-Y-Z.
  if (node->m_eRotationOrder != eEulerXYZ || !isZero(node->PreRotation) || !isZero(node->PostRotation))
    p70Int(p, "RotationActive", "bool", 1);
  if (!isZero(node->PreRotation)) p70Double3(p, "PreRotation", "Vector3D", "Vector", "", node->PreRotation);
  if (!isZero(node->PostRotation)) p70Double3(p, "PostRotation", "Vector3D", "Vector", "", node->PostRotation);
  p70Int(p, "InheritType", "enum", node->m_eInherit);
  if (a) p70Int(p, "DefaultAttributeIndex", "int", 0);
  p70Double3(p, "Lcl Translation", "Lcl Translation", "", "A", node->LclTranslation.Get());
  p70Double3(p, "Lcl Rotation", "Lcl Rotation", "", "A", node->LclRotation.Get());
  p70Double3(p, "Lcl Scaling", "Lcl Scaling", "", "A", node->LclScaling.Get());
  m.add("Shading", fbx_value::boolean(true));
  m.add("Culling", fbx_value::string("CullingOff"));
}

void scene_writer::attribute(FbxNode* node) {
  FbxNodeAttribute* a = node->GetNodeAttribute();
  if (!a || a->isDestroyed()) return;
  if (FbxMesh* mesh = dynamic_cast<FbxMesh*>(a)) {
    this->mesh(node, mesh);
    return;
  }
  if (FbxSkeleton* s = dynamic_cast<FbxSkeleton*>(a)) {
    fbx_record& r = object("NodeAttribute", s, "NodeAttribute", kJointClass);
    fbx_record& p = r.add("Properties70");
    const FbxColor c = s->GetLimbNodeColor();
    p70Double3(p, "Color", "ColorRGB", "Color", "", FbxDouble3(c[0], c[1], c[2]));
    p70Double(p, "Size", s->Size.Get());
    r.add("TypeFlags", fbx_value::string("Skeleton"));
  } else if (dynamic_cast<FbxNull*>(a)) {
    fbx_record& r = object("NodeAttribute", a, "NodeAttribute", "Null");
    r.add("TypeFlags", fbx_value::string("Null"));
  } else {
    return;
  }
  connect(a, node->m_nUniqueId);
}

void scene_writer::mesh(FbxNode* node, FbxMesh* mesh) {
  fbx_record& g = object("Geometry", mesh, "Geometry", "Mesh");
  g.add("Properties70");
  g.add("GeometryVersion", fbx_value::i32(124));
  g.add("Vertices", vectorArray(mesh->m_vecPoints, 3));
  // Each polygon's last corner stored as -(index + 1).
  fbx_value polygons = fbx_value::array('i', mesh->m_vecPolygonVertices.size());
  size_t corner = 0;
  for (int p = 0; p < mesh->GetPolygonCount(); ++p) {
    const int size = mesh->GetPolygonSize(p);
    for (int c = 0; c < size; ++c) {
      const int v = mesh->GetPolygonVertex(p, c);
      const std::int32_t stored = c + 1 == size ? -(v + 1) : v;
      std::memcpy(&polygons.m_strBytes[4 * corner++], &stored, 4);
    }
  }
  g.add("PolygonVertexIndex", std::move(polygons));
  if (!mesh->m_vecEdges.empty())
    g.add("Edges", i32Array(mesh->m_vecEdges));

  std::vector<std::string> layerTypes;
  for (size_t i = 0; i < mesh->m_vecNormals.size(); ++i) {
    FbxLayerElementNormal& e = *mesh->m_vecNormals[i];
    fbx_record& r = layerElement(g, "LayerElementNormal", i, 101, e.m_strName, mappingName(e.GetMappingMode()),
                                 referenceName(e.GetReferenceMode()));
    r.add("Normals", vectorArray(e.m_oDirect.m_vec, 3));
    if (e.GetReferenceMode() != FbxLayerElement::eDirect)
      r.add("NormalsIndex", i32Array(e.m_oIndex.m_vec));
    if (i == 0) layerTypes.push_back("LayerElementNormal");
  }
  for (size_t i = 0; i < mesh->m_vecSmoothing.size(); ++i) {
    FbxLayerElementSmoothing& e = *mesh->m_vecSmoothing[i];
    fbx_record& r = layerElement(g, "LayerElementSmoothing", i, 102, "", mappingName(e.GetMappingMode()), "Direct");
    r.add("Smoothing", i32Array(e.m_oDirect.m_vec));
    if (i == 0) layerTypes.push_back("LayerElementSmoothing");
  }
  for (size_t i = 0; i < mesh->m_vecUVs.size(); ++i) {
    FbxLayerElementUV& e = *mesh->m_vecUVs[i];
    fbx_record& r = layerElement(g, "LayerElementUV", i, 101, e.m_strName, mappingName(e.GetMappingMode()),
                                 referenceName(e.GetReferenceMode()));
    r.add("UV", vectorArray(e.m_oDirect.m_vec, 2));
    if (e.GetReferenceMode() != FbxLayerElement::eDirect)
      r.add("UVIndex", i32Array(e.m_oIndex.m_vec));
    if (i == 0) layerTypes.push_back("LayerElementUV");
  }
  fbx_record& layer = g.add("Layer", fbx_value::i32(0));
  layer.add("Version", fbx_value::i32(100));
  for (const std::string& t : layerTypes) {
    fbx_record& le = layer.add("LayerElement");
    le.add("Type", fbx_value::string(t));
    le.add("TypedIndex", fbx_value::i32(0));
  }
  connect(mesh, node->m_nUniqueId);
}

void scene_writer::skin(FbxMesh* mesh, FbxSkin* skin) {
  fbx_record& s = object("Deformer", skin, "Deformer", "Skin");
  s.add("Version", fbx_value::i32(101));
  s.add("Link_DeformAcuracy", fbx_value::f64(50.0));
  connect(skin, mesh->m_nUniqueId);
  for (FbxCluster* c : skin->m_vecClusters) {
    if (!c || c->isDestroyed()) continue;
    fbx_record& r = object("Deformer", c, "SubDeformer", "Cluster");
    r.add("Version", fbx_value::i32(100));
    r.add("UserData").value(fbx_value::string("")).value(fbx_value::string(""));
    r.add("Indexes", i32Array(c->m_vecIndices));
    r.add("Weights", fbx_value::arrayF64(c->m_vecWeights));
    // The file holds the mesh's bind matrix relative to the joint (the
    // inverse bind matrix), not the mesh's global one: readers skin with it
    // as it stands, and a mesh global written here moves every vertex.
    r.add("Transform", fbx_value::arrayF64(matrix16(c->m_oTransformLink.Inverse() * c->m_oTransform)));
    r.add("TransformLink", fbx_value::arrayF64(matrix16(c->m_oTransformLink)));
    connect(c, skin->m_nUniqueId);
    if (written(c->GetLink())) connect(c->GetLink(), c->m_nUniqueId);
  }
}

void scene_writer::pose(FbxPose* pose) {
  std::vector<size_t> entries;
  for (size_t i = 0; i < pose->m_vecNodes.size(); ++i)
    if (written(pose->m_vecNodes[i])) entries.push_back(i);
  fbx_record& r = object("Pose", pose, "Pose", pose->IsBindPose() ? "BindPose" : "RestPose");
  r.add("Type", fbx_value::string(pose->IsBindPose() ? "BindPose" : "RestPose"));
  r.add("Version", fbx_value::i32(100));
  r.add("NbPoseNodes", fbx_value::i32(static_cast<std::int32_t>(entries.size())));
  for (size_t i : entries) {
    fbx_record& n = r.add("PoseNode");
    n.add("Node", fbx_value::i64(pose->m_vecNodes[i]->m_nUniqueId));
    n.add("Matrix", fbx_value::arrayF64(matrix16(pose->m_vecMatrices[i])));
  }
}

void scene_writer::curve(FbxAnimCurve* c) {
  fbx_record& r = object("AnimationCurve", c, "AnimCurve", "");
  r.add("Default", fbx_value::f64(c->m_fDefault));
  r.add("KeyVer", fbx_value::i32(4009));
  const size_t n = c->m_vecValues.size();
  std::vector<std::int64_t> times(n), flags, refs;
  std::vector<double> values(c->m_vecValues.begin(), c->m_vecValues.end()), data;
  for (size_t i = 0; i < n; ++i) times[i] = c->timeAt(i);
  // Each run of keys with the same attributes shares one attribute entry.
  float weights;
  const std::uint32_t kDefaultWeights = 0x0D050D05;  // both tangent weights 0.3333
  std::memcpy(&weights, &kDefaultWeights, 4);
  std::uint32_t begin = 0;
  for (size_t i = 0; i < c->m_vecAttributes.size(); ++i) {
    const FbxAnimCurve::attributes& a = c->m_vecAttributes[i];
    flags.push_back(a.m_nFlags);
    data.insert(data.end(), {a.m_fRightSlope, a.m_fNextLeftSlope, weights, 0.0});
    refs.push_back(c->m_vecRunEnds[i] - begin);
    begin = c->m_vecRunEnds[i];
  }
  r.add("KeyTime", fbx_value::arrayI64(std::move(times)));
  r.add("KeyValueFloat", fbx_value::arrayF32(std::move(values)));
  r.add("KeyAttrFlags", fbx_value::arrayI32(std::move(flags)));
  r.add("KeyAttrDataFloat", fbx_value::arrayF32(std::move(data)));
  r.add("KeyAttrRefCount", fbx_value::arrayI32(std::move(refs)));
}

void scene_writer::animation(FbxAnimStack* stack) {
  fbx_record& s = object("AnimationStack", stack, "AnimStack", "");
  fbx_record& p = s.add("Properties70");
  if (!stack->Description.Get().empty())
    p70(p, "Description", "KString", "", "").value(fbx_value::string(stack->Description.Get()));
  const FbxTimeSpan span = stack->GetLocalTimeSpan();
  p70Time(p, "LocalStart", span.GetStart());
  p70Time(p, "LocalStop", span.GetStop());
  p70Time(p, "ReferenceStart", span.GetStart());
  p70Time(p, "ReferenceStop", span.GetStop());
  for (int l = 0; l < stack->GetSrcObjectCount<FbxAnimLayer>(); ++l) {
    FbxAnimLayer* layer = stack->GetSrcObject<FbxAnimLayer>(l);
    // An empty block, not no block: readers expect the layer to have one.
    object("AnimationLayer", layer, "AnimLayer", "").add("Properties70");
    connect(layer, stack->m_nUniqueId);
    for (int n = 0; n < layer->GetSrcObjectCount<FbxAnimCurveNode>(); ++n) {
      FbxAnimCurveNode* cn = layer->GetSrcObject<FbxAnimCurveNode>(n);
      if (!written(cn->m_poTarget) || !cn->m_poProperty) continue;
      fbx_record& r = object("AnimationCurveNode", cn, "AnimCurveNode", "");
      fbx_record& cp = r.add("Properties70");
      for (unsigned c = 0; c < cn->GetChannelsCount(); ++c)
        p70(cp, ("d|" + cn->m_vecChannels[c].m_strName).c_str(), "Number", "", "A")
            .value(fbx_value::f64(cn->m_vecChannels[c].m_fValue));
      connect(cn, layer->m_nUniqueId);
      connect(cn, cn->m_poTarget->m_nUniqueId, cn->m_poProperty->GetName());
      for (unsigned c = 0; c < cn->GetChannelsCount(); ++c) {
        FbxAnimCurve* curve = cn->GetCurve(c);
        if (!curve || curve->isDestroyed()) continue;
        if (!written(curve)) this->curve(curve);
        connect(curve, cn->m_nUniqueId, ("d|" + cn->m_vecChannels[c].m_strName).c_str());
      }
    }
  }
}

void scene_writer::nodes(FbxNode* node, std::int64_t parentId, std::vector<FbxNode*>& order) {
  for (FbxNode* c : node->m_vecChildren) {
    if (c->isDestroyed() || written(c)) continue;
    model(c);
    connect(c, parentId);
    order.push_back(c);
    nodes(c, c->m_nUniqueId, order);
  }
}

void scene_writer::definitions(fbx_record& defs) {
  defs.add("Version", fbx_value::i32(100));
  int total = 1;
  for (const auto& c : m_mapCounts) total += c.second;
  defs.add("Count", fbx_value::i32(total));
  defs.add("ObjectType", fbx_value::string("GlobalSettings")).add("Count", fbx_value::i32(1));
  static const char* kOrder[] = {"Model", "NodeAttribute", "Geometry", "Deformer", "Pose",
                                 "AnimationStack", "AnimationLayer", "AnimationCurveNode", "AnimationCurve"};
  for (const char* type : kOrder) {
    auto it = m_mapCounts.find(type);
    if (it == m_mapCounts.end()) continue;
    defs.add("ObjectType", fbx_value::string(type)).add("Count", fbx_value::i32(it->second));
  }
}

void scene_writer::write() {
  header();
  FbxAnimStack* first = m_poScene->GetCurrentAnimationStack();
  globalSettings(first ? first->GetLocalTimeSpan().GetStop() : FbxTime(0));
  fbx_record& docs = m_oRoot.add("Documents");
  docs.add("Count", fbx_value::i32(1));
  fbx_record& doc = docs.add("Document");
  doc.value(fbx_value::i64(m_poScene->m_nUniqueId)).value(fbx_value::string("")).value(fbx_value::string("Scene"));
  fbx_record& dp = doc.add("Properties70");
  p70(dp, "SourceObject", "object", "", "");
  p70(dp, "ActiveAnimStackName", "KString", "", "").value(fbx_value::string(first ? first->m_strName : ""));
  doc.add("RootNode", fbx_value::i64(0));
  m_oRoot.add("References");
  fbx_record& defs = m_oRoot.add("Definitions");
  m_poObjects = &m_oRoot.add("Objects");
  m_poConnections = &m_oRoot.add("Connections");

  // Models first (parents before children), then what hangs on them.
  std::vector<FbxNode*> order;
  if (m_poScene->GetRootNode()) nodes(m_poScene->GetRootNode(), 0, order);
  for (FbxNode* n : order) attribute(n);
  for (FbxNode* n : order)
    if (FbxMesh* mesh = dynamic_cast<FbxMesh*>(n->GetNodeAttribute()))
      for (FbxDeformer* d : mesh->m_vecDeformers)
        if (FbxSkin* s = dynamic_cast<FbxSkin*>(d))
          if (!s->isDestroyed()) skin(mesh, s);
  for (FbxPose* p : m_poScene->m_vecPoses)
    if (!p->isDestroyed()) pose(p);
  std::vector<FbxAnimStack*> stacks;
  for (int i = 0; i < m_poScene->GetSrcObjectCount<FbxAnimStack>(); ++i) {
    stacks.push_back(m_poScene->GetSrcObject<FbxAnimStack>(i));
    animation(stacks.back());
  }
  definitions(defs);

  fbx_record& takes = m_oRoot.add("Takes");
  takes.add("Current", fbx_value::string(first ? first->m_strName : ""));
  for (FbxAnimStack* s : stacks) {
    fbx_record& t = takes.add("Take", fbx_value::string(s->m_strName));
    t.add("FileName", fbx_value::string(s->m_strName + ".tak"));
    const FbxTimeSpan span = s->GetLocalTimeSpan();
    t.add("LocalTime").value(fbx_value::i64(span.GetStart().Get())).value(fbx_value::i64(span.GetStop().Get()));
    t.add("ReferenceTime").value(fbx_value::i64(span.GetStart().Get())).value(fbx_value::i64(span.GetStop().Get()));
  }
}

// ---------------------------------------------------------------------------
// Reading

std::string objectName(const fbx_record& r) {
  if (r.m_vecValues.size() < 2) return std::string();
  const std::string& s = r.m_vecValues[1].m_strBytes;
  const size_t sep = s.find(std::string("\0\x01", 2));
  if (sep != std::string::npos) return s.substr(0, sep);
  // Some writers put the class first, after the separator's reverse.
  const size_t rev = s.find(std::string("\x01\0", 2));
  if (rev != std::string::npos) return s.substr(0, rev);
  return s;
}

std::string subClass(const fbx_record& r) { return r.m_vecValues.size() >= 3 ? r.m_vecValues[2].m_strBytes : std::string(); }

// The values of "P" entries of a record's Properties70 (or older Properties60).
struct property_table {
  std::map<std::string, const fbx_record*> m_map;
  explicit property_table(const fbx_record& object) {
    const fbx_record* p = object.find("Properties70");
    if (!p) p = object.find("Properties60");
    if (!p) return;
    for (const auto& c : p->m_vecChildren)
      if ((c->m_strName == "P" || c->m_strName == "Property") && !c->m_vecValues.empty() &&
          c->m_vecValues[0].m_cType == 'S')
        m_map.emplace(c->m_vecValues[0].m_strBytes, c.get());
  }
  // Values follow the name, type, label and flags (Properties60: name, type, flags).
  const fbx_value* value(const std::string& name, size_t i) const {
    auto it = m_map.find(name);
    if (it == m_map.end()) return nullptr;
    const auto& v = it->second->m_vecValues;
    const size_t first = it->second->m_strName == "P" ? 4 : 3;
    return first + i < v.size() ? &v[first + i] : nullptr;
  }
  bool double3(const std::string& name, FbxDouble3& out) const {
    for (size_t i = 0; i < 3; ++i) {
      const fbx_value* v = value(name, i);
      if (!v || !v->isNumber()) return false;
    }
    for (size_t i = 0; i < 3; ++i) out[static_cast<int>(i)] = value(name, i)->asReal();
    return true;
  }
  bool number(const std::string& name, double& out) const {
    const fbx_value* v = value(name, 0);
    if (!v || !v->isNumber()) return false;
    out = v->asReal();
    return true;
  }
  bool integer(const std::string& name, std::int64_t& out) const {
    const fbx_value* v = value(name, 0);
    if (!v || !v->isNumber()) return false;
    out = v->asInt();
    return true;
  }
  bool text(const std::string& name, std::string& out) const {
    const fbx_value* v = value(name, 0);
    if (!v || v->m_cType != 'S') return false;
    out = v->m_strBytes;
    return true;
  }
};

const fbx_value* childValue(const fbx_record& r, const char* name, char type) {
  const fbx_record* c = r.find(name);
  if (!c || c->m_vecValues.empty()) return nullptr;
  const fbx_value& v = c->m_vecValues[0];
  if (type == 'n') return v.isNumber() ? &v : nullptr;
  if (type == 'a') return v.isArray() ? &v : nullptr;
  return v.m_cType == type ? &v : nullptr;
}

void readNodeProperties(const fbx_record& r, FbxNode* node) {
  property_table p(r);
  FbxDouble3 v;
  if (p.double3("Lcl Translation", v)) node->LclTranslation.Set(v);
  if (p.double3("Lcl Rotation", v)) node->LclRotation.Set(v);
  if (p.double3("Lcl Scaling", v)) node->LclScaling.Set(v);
  p.double3("PreRotation", node->PreRotation);
  p.double3("PostRotation", node->PostRotation);
  p.double3("RotationOffset", node->RotationOffset);
  p.double3("RotationPivot", node->RotationPivot);
  p.double3("ScalingOffset", node->ScalingOffset);
  p.double3("ScalingPivot", node->ScalingPivot);
  p.double3("GeometricTranslation", node->GeometricTranslation);
  p.double3("GeometricRotation", node->GeometricRotation);
  p.double3("GeometricScaling", node->GeometricScaling);
  std::int64_t i = 0;
  if (p.integer("RotationOrder", i) && i >= eEulerXYZ && i <= eEulerZYX) node->m_eRotationOrder = static_cast<EFbxRotationOrder>(i);
  if (p.integer("InheritType", i) && i >= 0 && i <= 2) node->m_eInherit = static_cast<FbxTransform::EInheritType>(i);
}

// A missing array reads as an empty one.
size_t arraySize(const fbx_value* v) { return v ? v->arraySize() : 0; }

// The arrays are read element by element where they lie: no wider copy of
// them is made on the way into the mesh.
bool readMesh(const fbx_record& r, FbxMesh* mesh, std::string& error) {
  const fbx_value* points = childValue(r, "Vertices", 'a');
  const size_t nPoints = arraySize(points);
  if (nPoints % 3 != 0) {
    error = "FBX mesh vertex array is not made of triples";
    return false;
  }
  mesh->InitControlPoints(static_cast<int>(nPoints / 3));
  for (size_t i = 0; i + 2 < nPoints; i += 3)
    mesh->m_vecPoints[i / 3] = FbxVector4(points->realAt(i), points->realAt(i + 1), points->realAt(i + 2));
  const fbx_value* polygons = childValue(r, "PolygonVertexIndex", 'a');
  const std::int64_t count = static_cast<std::int64_t>(mesh->m_vecPoints.size());
  for (size_t k = 0; k < arraySize(polygons); ++k) {
    const std::int64_t v = polygons->intAt(k);
    const std::int64_t index = v < 0 ? -(v + 1) : v;
    if (index >= count) {
      error = "FBX polygon index past the vertex count";
      return false;
    }
    if (!mesh->m_bInPolygon) mesh->BeginPolygon();
    mesh->AddPolygon(static_cast<int>(index));
    if (v < 0) mesh->EndPolygon();
  }
  mesh->EndPolygon();
  if (const fbx_record* n = r.find("LayerElementNormal")) {
    FbxLayerElementNormal* e = mesh->CreateElementNormal();
    const fbx_value* map = childValue(*n, "MappingInformationType", 'S');
    const fbx_value* ref = childValue(*n, "ReferenceInformationType", 'S');
    const std::string m = map ? map->m_strBytes : "";
    e->SetMappingMode(m == "ByPolygonVertex" ? FbxLayerElement::eByPolygonVertex
                      : m == "ByPolygon"     ? FbxLayerElement::eByPolygon
                      : m == "AllSame"       ? FbxLayerElement::eAllSame
                                             : FbxLayerElement::eByControlPoint);
    e->SetReferenceMode(ref && ref->m_strBytes != "Direct" ? FbxLayerElement::eIndexToDirect : FbxLayerElement::eDirect);
    const fbx_value* normals = childValue(*n, "Normals", 'a');
    for (size_t i = 0; i + 2 < arraySize(normals); i += 3)
      e->GetDirectArray().Add(FbxVector4(normals->realAt(i), normals->realAt(i + 1), normals->realAt(i + 2), 0.0));
    const fbx_value* indices = childValue(*n, "NormalsIndex", 'a');
    for (size_t i = 0; i < arraySize(indices); ++i) e->GetIndexArray().Add(static_cast<int>(indices->intAt(i)));
  }
  return true;
}

// A curve's keys as the file holds them: times one step apart (most curves:
// keys on the frames) are kept as their first time and step, without a list.
struct curve_keys {
  bool m_bGrid = true;
  FbxLongLong m_nFirst = 0, m_nStep = 0;
  std::vector<FbxLongLong> m_vecTimes;  // empty on a grid
  std::vector<float> m_vecValues;
};

bool readCurveKeys(const fbx_record& r, curve_keys& keys, std::string& error) {
  const fbx_value* timesValue = childValue(r, "KeyTime", 'a');
  const fbx_value* valuesValue = childValue(r, "KeyValueFloat", 'a');
  const size_t n = timesValue ? timesValue->arraySize() : 0;
  if (n != (valuesValue ? valuesValue->arraySize() : 0)) {
    error = "FBX curve has " + std::to_string(n) + " key times and " +
            std::to_string(valuesValue ? valuesValue->arraySize() : 0) + " values";
    return false;
  }
  const bool wide = timesValue && timesValue->m_cType == 'l';
  auto timeOf = [&](size_t i) {
    if (!wide) return timesValue->intAt(i);
    FbxLongLong t;
    std::memcpy(&t, timesValue->m_strBytes.data() + i * sizeof(t), sizeof(t));
    return t;
  };
  keys.m_nFirst = n ? timeOf(0) : 0;
  keys.m_nStep = 0;
  bool grid = n < 2 || (!__builtin_sub_overflow(timeOf(1), keys.m_nFirst, &keys.m_nStep) && keys.m_nStep > 0);
  for (size_t i = 2; grid && i < n; ++i) {
    FbxLongLong d = 0;
    grid = !__builtin_sub_overflow(timeOf(i), timeOf(i - 1), &d) && d == keys.m_nStep;
  }
  keys.m_bGrid = grid;
  keys.m_vecTimes.assign(grid ? 0 : n, 0);
  keys.m_vecValues.assign(n, 0.0f);
  // Times as i64 and values as f32, as files hold them, are taken whole.
  if (grid)
    ;
  else if (wide)
    std::memcpy(keys.m_vecTimes.data(), timesValue->m_strBytes.data(), n * sizeof(FbxLongLong));
  else
    for (size_t i = 0; i < n; ++i) keys.m_vecTimes[i] = timesValue->intAt(i);
  if (n && valuesValue->m_cType == 'f')
    std::memcpy(keys.m_vecValues.data(), valuesValue->m_strBytes.data(), n * sizeof(float));
  else
    for (size_t i = 0; i < n; ++i) keys.m_vecValues[i] = static_cast<float>(valuesValue->realAt(i));
  return true;
}

// The attributes of n keys as runs: runs[k] holds for the keys before
// runEnds[k]. Key attributes are shared by runs of keys (reference counts);
// keys past the counted ones take the entry after the last count, and a
// missing entry or slope takes the default.
void readCurveAttributes(const fbx_record& r, size_t n, std::vector<FbxAnimCurve::attributes>& runs,
                         std::vector<std::uint32_t>& runEnds) {
  const fbx_value* flags = childValue(r, "KeyAttrFlags", 'a');
  const fbx_value* data = childValue(r, "KeyAttrDataFloat", 'a');
  const fbx_value* refs = childValue(r, "KeyAttrRefCount", 'a');
  const size_t nFlags = flags ? flags->arraySize() : 0, nData = data ? data->arraySize() : 0,
               nRefs = refs ? refs->arraySize() : 0;
  auto entry = [&](size_t attr) {
    FbxAnimCurve::attributes a;
    if (attr < nFlags) a.m_nFlags = static_cast<int>(flags->intAt(attr));
    if (attr * 4 + 1 < nData) {
      a.m_fRightSlope = static_cast<float>(data->realAt(attr * 4));
      a.m_fNextLeftSlope = static_cast<float>(data->realAt(attr * 4 + 1));
    }
    return a;
  };
  size_t attr = 0;
  std::int64_t used = 0;
  for (size_t i = 0; i < n;) {
    while (attr < nRefs && used >= refs->intAt(attr)) {
      ++attr;
      used = 0;
    }
    // The keys up to the end of this entry's count (all the rest past the
    // last count) share it.
    size_t take = n - i;
    if (attr < nRefs) {
      const std::int64_t left = refs->intAt(attr) - used;
      if (static_cast<std::uint64_t>(left) < take) take = static_cast<size_t>(left);
    }
    runs.push_back(entry(attr));
    runEnds.push_back(static_cast<std::uint32_t>(i + take));
    i += take;
    used += static_cast<std::int64_t>(take);
  }
}

// Keys in time order, each with its value and attributes (one run a key).
void sortCurveKeys(std::vector<FbxLongLong>& times, std::vector<float>& values,
                   std::vector<FbxAnimCurve::attributes>& runs, std::vector<std::uint32_t>& runEnds) {
  const size_t n = times.size();
  std::vector<size_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return times[a] < times[b]; });
  std::vector<FbxLongLong> t(n);
  std::vector<float> v(n);
  std::vector<FbxAnimCurve::attributes> keyAttrs(n), sortedRuns;
  std::vector<std::uint32_t> sortedEnds;
  size_t run = 0;
  for (size_t i = 0; i < n; ++i) {
    while (runEnds[run] <= i) ++run;
    keyAttrs[i] = runs[run];
  }
  for (size_t i = 0; i < n; ++i) {
    t[i] = times[order[i]];
    v[i] = values[order[i]];
    sortedRuns.push_back(keyAttrs[order[i]]);
    sortedEnds.push_back(static_cast<std::uint32_t>(i + 1));
  }
  times.swap(t);
  values.swap(v);
  runs.swap(sortedRuns);
  runEnds.swap(sortedEnds);
}

bool readCurve(const fbx_record& r, FbxAnimCurve* curve, std::string& error) {
  if (const fbx_value* d = childValue(r, "Default", 'n')) curve->m_fDefault = d->asReal();
  // The times and values must pair up before anything is made of them.
  curve_keys keys;
  if (!readCurveKeys(r, keys, error)) return false;
  // Attributes go with keys in file order, before any sorting moves them.
  std::vector<FbxAnimCurve::attributes> runs;
  std::vector<std::uint32_t> runEnds;
  readCurveAttributes(r, keys.m_vecValues.size(), runs, runEnds);
  if (keys.m_bGrid) {
    curve->setGridKeys(keys.m_nFirst, keys.m_nStep, std::move(keys.m_vecValues), std::move(runs), std::move(runEnds));
    return true;
  }
  // The curve takes its keys in ascending time; a file may list them in any order.
  if (!std::is_sorted(keys.m_vecTimes.begin(), keys.m_vecTimes.end()))
    sortCurveKeys(keys.m_vecTimes, keys.m_vecValues, runs, runEnds);
  curve->setKeys(std::move(keys.m_vecTimes), std::move(keys.m_vecValues), std::move(runs), std::move(runEnds));
  return true;
}

FbxPropertyDouble3* nodeProperty(FbxNode* node, const std::string& name) {
  if (name == "Lcl Translation") return &node->LclTranslation;
  if (name == "Lcl Rotation") return &node->LclRotation;
  if (name == "Lcl Scaling") return &node->LclScaling;
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------

void FbxExporter::buildRecords(FbxScene* scene, fbx_record& root, std::uint32_t version) {
  scene_writer w(scene, root, version);
  w.write();
}

bool FbxExporter::Initialize(const char* path, int format, FbxIOSettings*) {
  m_oStatus.clear();
  m_bReady = false;
  if (format != -1 && format != 0) {
    m_oStatus.setError("Unknown file format " + std::to_string(format));
    return false;
  }
  if (!path || !*path) {
    m_oStatus.setError("No file name");
    return false;
  }
  // Nothing is created or truncated yet: a file already there stays whole
  // until Export has the new bytes. Only the folder is checked here.
  m_strPath = path;
  std::string folder = m_strPath;
  const size_t slash = folder.find_last_of("\\/");
  folder = slash == std::string::npos ? std::string(".") : folder.substr(0, slash + 1);
  const DWORD folderAttr = diskAttributes(folder);
  const DWORD fileAttr = diskAttributes(m_strPath);
  if (folderAttr == INVALID_FILE_ATTRIBUTES || !(folderAttr & FILE_ATTRIBUTE_DIRECTORY) ||
      (fileAttr != INVALID_FILE_ATTRIBUTES && (fileAttr & FILE_ATTRIBUTE_DIRECTORY))) {
    m_oStatus.setError("Cannot create the file " + m_strPath);
    return false;
  }
  m_bReady = true;
  return true;
}

bool FbxExporter::SetFileExportVersion(const char* version) {
  static const struct {
    const char* name;
    std::uint32_t version;
  } kVersions[] = {{"FBX201100", 7100}, {"FBX201200", 7200}, {"FBX201300", 7300}, {"FBX201400", 7400},
                   {"FBX201600", 7500}, {"FBX201800", 7500}, {"FBX201900", 7700}, {"FBX202000", 7700}};
  for (const auto& v : kVersions)
    if (version && std::strcmp(version, v.name) == 0) {
      m_nVersion = v.version;
      return true;
    }
  return false;
}

bool FbxExporter::Export(FbxScene* scene, bool) {
  if (!m_bReady) {
    if (m_oStatus.GetCode() == FbxStatus::eSuccess) m_oStatus.setError("The exporter is not initialised");
    return false;
  }
  m_bReady = false;
  if (!scene || scene->isDestroyed()) {
    m_oStatus.setError("No scene to export");
    return false;
  }
  fbx_record root;
  buildRecords(scene, root, m_nVersion);
  const std::string bytes = fbxWriteBinary(root, m_nVersion, kCompressFrom);
  m_oOut.open(diskName(m_strPath).c_str(), std::ios::binary | std::ios::trunc);
  if (!m_oOut.is_open()) {
    m_oStatus.setError("Cannot create the file " + m_strPath);
    return false;
  }
  m_oOut.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  m_oOut.close();
  if (m_oOut.fail()) {
    m_oStatus.setError("Writing " + m_strPath + " failed");
    return false;
  }
  return true;
}

void FbxExporter::Destroy(bool recursive) {
  if (m_oOut.is_open()) m_oOut.close();
  FbxObject::Destroy(recursive);
}

namespace {

// Scene objects from the records of "Objects": curves and meshes as the
// reader reaches them (take), everything else and the connections once the
// whole file is read (finish). As in a file read whole, the first object
// with an id is the one the connections find; records of kinds that make no
// object are passed over.
class scene_builder {
public:
  explicit scene_builder(FbxScene* scene) : m_poScene(scene) {}

  // A record of "Objects" as the reader hands it over: true when it is done
  // with (made now, or nothing to make of it), false to keep it for finish.
  bool take(fbx_record& r, std::string& error) {
    std::int64_t id = 0;
    if (!idOf(r, id) || !makesObject(r)) return true;
    if (!m_setClaimed.insert(id).second) return true;
    if (r.m_strName != "AnimationCurve" && r.m_strName != "Geometry") return false;
    FbxObject* o = nullptr;
    if (make(r, nullptr, o, error) && o) m_mapObjects[id] = o;
    return true;
  }

  bool finish(const fbx_record& root, std::string& error) {
    if (const fbx_record* g = root.find("GlobalSettings")) {
      property_table p(*g);
      double unit = 1.0, fps = 0;
      if (p.number("UnitScaleFactor", unit) && unit > 0 && std::isfinite(unit))
        m_poScene->GetGlobalSettings().SetSystemUnit(FbxSystemUnit(unit));
      if (p.number("CustomFrameRate", fps) && fps > 0 && std::isfinite(fps))
        m_poScene->GetGlobalSettings().SetCustomFrameRate(fps);
    }
    // Values a model does not give itself come from the file's node template.
    const fbx_record* nodeTemplate = nullptr;
    if (const fbx_record* defs = root.find("Definitions"))
      for (const auto& t : defs->m_vecChildren)
        if (t->m_strName == "ObjectType" && !t->m_vecValues.empty() && t->m_vecValues[0].m_strBytes == "Model")
          if (const fbx_record* pt = t->find("PropertyTemplate")) nodeTemplate = pt;
    if (const fbx_record* list = root.find("Objects")) {
      for (const auto& rp : list->m_vecChildren) {
        std::int64_t id = 0;
        if (!idOf(*rp, id) || m_mapObjects.count(id)) continue;
        FbxObject* o = nullptr;
        if (!make(*rp, nodeTemplate, o, error)) return false;
        if (o) m_mapObjects[id] = o;
      }
    }
    return connect(root);
  }

private:
  static bool idOf(const fbx_record& r, std::int64_t& id) {
    if (r.m_vecValues.empty() || r.m_vecValues[0].m_cType != 'L') return false;
    id = r.m_vecValues[0].m_nInt;
    return id != 0;
  }

  static bool makesObject(const fbx_record& r) {
    const std::string& kind = r.m_strName;
    if (kind == "Model" || kind == "AnimationStack" || kind == "AnimationLayer" || kind == "AnimationCurveNode" ||
        kind == "AnimationCurve")
      return true;
    const std::string sub = subClass(r);
    if (kind == "NodeAttribute")
      return sub == "LimbNode" || sub == "Root" || sub == "Limb" || sub == "Effector" || sub == "Null";
    return kind == "Geometry" && sub == "Mesh";
  }

  // The object of a record (null for kinds that make none); false with a
  // text in error for a damaged curve or mesh.
  bool make(const fbx_record& r, const fbx_record* nodeTemplate, FbxObject*& o, std::string& error) {
    const std::string name = objectName(r), sub = subClass(r);
  if (r.m_strName == "Model") {
    FbxNode* node = FbxNode::Create(m_poScene, name.c_str());
    if (nodeTemplate) readNodeProperties(*nodeTemplate, node);
    readNodeProperties(r, node);
    o = node;
  } else if (r.m_strName == "NodeAttribute") {
    if (sub == "LimbNode" || sub == "Root" || sub == "Limb" || sub == "Effector") {
      FbxSkeleton* s = FbxSkeleton::Create(m_poScene, name.c_str());
      s->SetSkeletonType(sub == "Root" ? FbxSkeleton::eRoot : sub == "Limb" ? FbxSkeleton::eLimb
                         : sub == "Effector" ? FbxSkeleton::eEffector : FbxSkeleton::eLimbNode);
      double size = 0;
      if (property_table(r).number("Size", size)) s->Size.Set(size);
      o = s;
    } else if (sub == "Null") {
      o = FbxNull::Create(m_poScene, name.c_str());
    }
  } else if (r.m_strName == "Geometry" && sub == "Mesh") {
    FbxMesh* mesh = FbxMesh::Create(m_poScene, name.c_str());
    if (!readMesh(r, mesh, error)) return false;
    o = mesh;
  } else if (r.m_strName == "AnimationStack") {
    FbxAnimStack* s = FbxAnimStack::Create(m_poScene, name.c_str());
    property_table p(r);
    std::int64_t start = 0, stop = 0;
    if (!p.integer("LocalStart", start)) p.integer("ReferenceStart", start);
    if (!p.integer("LocalStop", stop)) p.integer("ReferenceStop", stop);
    s->SetLocalTimeSpan(FbxTimeSpan(FbxTime(start), FbxTime(stop)));
    std::string description;
    if (p.text("Description", description)) s->Description.Set(description.c_str());
    o = s;
  } else if (r.m_strName == "AnimationLayer") {
    o = FbxAnimLayer::Create(m_poScene, name.c_str());
  } else if (r.m_strName == "AnimationCurveNode") {
    FbxAnimCurveNode* n = FbxAnimCurveNode::Create(m_poScene, name.c_str());
    property_table p(r);
    for (const char* c : {"X", "Y", "Z"}) {
      double v = 0;
      p.number(std::string("d|") + c, v);
      n->addChannel(c, v);
    }
    for (const auto& e : p.m_map)
      if (e.first.size() > 2 && e.first.compare(0, 2, "d|") == 0 && n->findChannel(e.first.c_str() + 2) < 0) {
        double v = 0;
        p.number(e.first, v);
        n->addChannel(e.first.c_str() + 2, v);
      }
    o = n;
  } else if (r.m_strName == "AnimationCurve") {
    FbxAnimCurve* c = FbxAnimCurve::Create(m_poScene, name.c_str());
    if (!readCurve(r, c, error)) return false;
    o = c;
  }
    return true;
  }

  bool connect(const fbx_record& root) {
    // Connections.
    auto find = [&](std::int64_t id) -> FbxObject* {
      auto it = m_mapObjects.find(id);
      return it == m_mapObjects.end() ? nullptr : it->second;
    };
    std::map<FbxNode*, FbxNode*> parentOf;
    std::vector<FbxNode*> childOrder;
    if (const fbx_record* conns = root.find("Connections")) {
      for (const auto& cp : conns->m_vecChildren) {
        const auto& v = cp->m_vecValues;
        if (cp->m_strName != "C" || v.size() < 3 || v[0].m_cType != 'S' || !v[1].isNumber() || !v[2].isNumber()) continue;
        const bool op = v[0].m_strBytes == "OP";
        if (!op && v[0].m_strBytes != "OO") continue;
        FbxObject* child = find(v[1].asInt());
        const std::int64_t parentId = v[2].asInt();
        FbxObject* parent = parentId == 0 ? m_poScene->GetRootNode() : find(parentId);
        if (!child || !parent) continue;
        if (dynamic_cast<FbxNode*>(child) && !parentOf.count(static_cast<FbxNode*>(child)))
          childOrder.push_back(static_cast<FbxNode*>(child));
        const std::string prop = op && v.size() >= 4 && v[3].m_cType == 'S' ? v[3].m_strBytes : std::string();
        FbxNode* parentNode = dynamic_cast<FbxNode*>(parent);
        if (FbxNode* node = dynamic_cast<FbxNode*>(child)) {
          // The first parent named wins; the tree is linked after the loop.
          if (parentNode && node != parentNode) parentOf.emplace(node, parentNode);
        } else if (FbxNodeAttribute* a = dynamic_cast<FbxNodeAttribute*>(child)) {
          if (parentNode && !parentNode->GetNodeAttribute() && !a->GetNode()) parentNode->SetNodeAttribute(a);
        } else if (FbxAnimLayer* layer = dynamic_cast<FbxAnimLayer*>(child)) {
          if (FbxAnimStack* stack = dynamic_cast<FbxAnimStack*>(parent)) stack->AddMember(layer);
        } else if (FbxAnimCurveNode* cn = dynamic_cast<FbxAnimCurveNode*>(child)) {
          if (FbxAnimLayer* l = dynamic_cast<FbxAnimLayer*>(parent)) {
            if (!cn->m_poLayer) l->AddMember(cn);
          } else if (parentNode && op && !cn->m_poProperty) {
            if (FbxPropertyDouble3* p = nodeProperty(parentNode, prop)) {
              cn->m_poTarget = parentNode;
              cn->m_poProperty = p;
              p->m_vecCurveNodes.push_back(cn);
            }
          }
        } else if (FbxAnimCurve* curve = dynamic_cast<FbxAnimCurve*>(child)) {
          if (FbxAnimCurveNode* target = dynamic_cast<FbxAnimCurveNode*>(parent)) {
            if (op && prop.size() > 2 && prop.compare(0, 2, "d|") == 0) {
              const int c = target->findChannel(prop.c_str() + 2);
              if (c >= 0 && !target->GetCurve(static_cast<unsigned>(c))) target->ConnectToChannel(curve, static_cast<unsigned>(c));
            }
          }
        }
      }
    }
    // Parents form a tree: a link that would close a loop is dropped. Each
    // node is walked up once (marks), so deep or looping hierarchies from a
    // damaged file cost linear time.
    std::map<FbxNode*, int> state;  // 1: being walked, 2: done
    for (FbxNode* start : childOrder) {
      std::vector<FbxNode*> path;
      FbxNode* n = start;
      while (n && state[n] == 0) {
        state[n] = 1;
        path.push_back(n);
        auto it = parentOf.find(n);
        FbxNode* p = it == parentOf.end() ? nullptr : it->second;
        if (p && state[p] == 1) {
          parentOf.erase(it);  // closes a loop
          p = nullptr;
        }
        n = p;
      }
      for (FbxNode* done : path) state[done] = 2;
    }
    for (FbxNode* child : childOrder) {
      auto it = parentOf.find(child);
      if (it != parentOf.end() && !child->GetParent()) it->second->linkChild(child);
    }
    return true;
  }

  FbxScene* m_poScene;
  std::map<std::int64_t, FbxObject*> m_mapObjects;
  std::set<std::int64_t> m_setClaimed;
};

std::FILE* openForReading(const char* path) {
#ifdef _WIN32
  std::FILE* f = _wfopen(diskName(path).c_str(), L"rb");
#else
  std::FILE* f = std::fopen(path, "rb");  // native build
#endif
  // The reader asks for large pieces: no second buffer between it and the file.
  if (f) std::setvbuf(f, nullptr, _IONBF, 0);
  return f;
}

std::uint64_t fileSize(std::FILE* f, bool& ok) {
#ifdef _WIN32
  ok = _fseeki64(f, 0, SEEK_END) == 0;
  const __int64 n = ok ? _ftelli64(f) : -1;
#else
  ok = fseeko(f, 0, SEEK_END) == 0;
  const off_t n = ok ? ftello(f) : -1;
#endif
  ok = ok && n >= 0;
  return ok ? static_cast<std::uint64_t>(n) : 0;
}

}  // namespace

FbxImporter::~FbxImporter() { closeFile(); }

void FbxImporter::closeFile() {
  if (m_pFile) std::fclose(m_pFile);
  m_pFile = nullptr;
}

void FbxImporter::Destroy(bool recursive) {
  closeFile();
  FbxObject::Destroy(recursive);
}

bool FbxImporter::Initialize(const char* path, int, FbxIOSettings*) {
  m_oStatus.clear();
  m_bReady = false;
  m_strBytes.clear();
  closeFile();
  if (!path || !*path) {
    m_oStatus.setError("No file name");
    return false;
  }
  // The file stays open until Import reads it, a piece at a time.
  m_pFile = openForReading(path);
  if (!m_pFile) {
    m_oStatus.setError(std::string("Cannot open the file ") + path);
    return false;
  }
  bool ok = false;
  m_nFileSize = fileSize(m_pFile, ok);
  if (!ok) {
    closeFile();
    m_oStatus.setError(std::string("Cannot read the file ") + path);
    return false;
  }
  m_bReady = true;
  return true;
}

bool FbxImporter::InitializeFromMemory(const std::string& bytes) {
  m_oStatus.clear();
  closeFile();
  m_strBytes = bytes;
  m_bReady = true;
  return true;
}

bool FbxImporter::Import(FbxScene* scene, bool) {
  if (!m_bReady) {
    if (m_oStatus.GetCode() == FbxStatus::eSuccess) m_oStatus.setError("The importer is not initialised");
    return false;
  }
  if (!scene || scene->isDestroyed()) {
    m_oStatus.setError("No scene to import into");
    return false;
  }
  // Curves and meshes become scene objects as the reader reaches them, so
  // that their arrays are never all held at once.
  std::string error;
  bool ok = false;
  // Memory that runs out while a file is read fails the import; the objects
  // made so far stay in the scene for its owner to free.
  try {
    scene_builder builder(scene);
    const fbx_object_reader objects = [&](fbx_record& r, std::string& e) { return builder.take(r, e); };
    fbx_record root;
    ok = m_pFile ? fbxReadBinaryFile(m_pFile, m_nFileSize, root, m_nVersion, error, objects)
                 : fbxReadBinary(m_strBytes.data(), m_strBytes.size(), root, m_nVersion, error, objects);
    ok = ok && builder.finish(root, error);
  } catch (const std::bad_alloc&) {
    error = "Not enough memory to read the file";
  } catch (const std::length_error&) {
    error = "Not enough memory to read the file";
  }
  closeFile();
  m_bReady = false;
  if (!ok) {
    m_oStatus.setError(error.empty() ? std::string("Cannot read the file") : error);
    return false;
  }
  return true;
}

bool FbxImporter::buildScene(const fbx_record& root, FbxScene* scene, std::string& error) {
  scene_builder builder(scene);
  return builder.finish(root, error);
}
