#include "platform/fbx/fbx_io.h"

#include <windows.h>
#include <algorithm>
#include <climits>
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

// ---------------------------------------------------------------------------
// Writing

// Where the scene's records go: a record tree (FbxExporter::buildRecords),
// the file's bytes as they come (Export), or nowhere but a count (a first
// pass over the scene, for the object counts that the file lists before the
// objects and for the room the bytes will take). A record is begun, given
// its values, then its children, and ended.
class record_out {
public:
  virtual ~record_out() = default;
  virtual void begin(const char* name) = 0;
  virtual void end() = 0;
  // 'Y' 'C' 'I' 'L' take the integer, 'F' 'D' the real.
  virtual void scalar(char type, std::int64_t integer, double real) = 0;
  // 'S' or 'R'.
  virtual void text(char type, const char* data, size_t length) = 0;
  // `fill` writes the elements' bytes as the file stores them.
  virtual void array(char type, size_t count, void (*fill)(const void*, char*), const void* context) = 0;
};

class tree_out : public record_out {
public:
  explicit tree_out(fbx_record& root) : m_vecOpen{&root} {}
  void begin(const char* name) override { m_vecOpen.push_back(&m_vecOpen.back()->add(name)); }
  void end() override {
    if (m_vecOpen.size() > 1) m_vecOpen.pop_back();
  }
  void scalar(char type, std::int64_t integer, double real) override {
    switch (type) {
      case 'Y': add(fbx_value::i16(static_cast<int>(integer))); break;
      case 'C': add(fbx_value::boolean(integer != 0)); break;
      case 'I': add(fbx_value::i32(static_cast<std::int32_t>(integer))); break;
      case 'F': add(fbx_value::f32(static_cast<float>(real))); break;
      case 'D': add(fbx_value::f64(real)); break;
      default: add(fbx_value::i64(integer)); break;
    }
  }
  void text(char type, const char* data, size_t length) override {
    fbx_value v;
    v.m_cType = type;
    v.m_strBytes.assign(data, length);
    add(std::move(v));
  }
  void array(char type, size_t count, void (*fill)(const void*, char*), const void* context) override {
    fbx_value v = fbx_value::array(type, count);
    if (!v.m_strBytes.empty()) fill(context, &v.m_strBytes[0]);
    add(std::move(v));
  }

private:
  void add(fbx_value v) { m_vecOpen.back()->m_vecValues.push_back(std::move(v)); }
  std::vector<fbx_record*> m_vecOpen;
};

class binary_out : public record_out {
public:
  explicit binary_out(fbx_binary_writer& w) : m_oWriter(w) {}
  void begin(const char* name) override { m_oWriter.begin(name, std::strlen(name)); }
  void end() override { m_oWriter.end(); }
  void scalar(char type, std::int64_t integer, double real) override { m_oWriter.scalar(type, integer, real); }
  void text(char type, const char* data, size_t length) override { m_oWriter.bytes(type, data, length); }
  void array(char type, size_t count, void (*fill)(const void*, char*), const void* context) override {
    m_oWriter.array(type, count, fill, context);
  }

private:
  fbx_binary_writer& m_oWriter;
};

// The bytes the records take at most (arrays raw, with room for what
// deflate may add); nothing is written. With a packer, the arrays to deflate
// go to it, and their elements are counted apart (its storedBytes).
class size_out : public record_out {
public:
  explicit size_out(fbx_array_packer* packer = nullptr) : m_pPacker(packer) {}
  void begin(const char* name) override { m_nBytes += 3 * 8 + 1 + std::strlen(name) + 25; }
  void end() override {}
  void scalar(char, std::int64_t, double) override { m_nBytes += 9; }
  void text(char, const char*, size_t length) override { m_nBytes += 5 + length; }
  void array(char type, size_t count, void (*fill)(const void*, char*), const void* context) override {
    if (m_pPacker && m_pPacker->add(type, count, fill, context)) {
      m_nBytes += 13;
      return;
    }
    const size_t raw = count * fbx_value::elementSize(type);
    m_nBytes += 13 + raw + raw / 1000 + 64;
  }
  size_t bytes() const { return m_nBytes; }

private:
  fbx_array_packer* m_pPacker;
  size_t m_nBytes = 256;
};

class scene_writer {
public:
  // `counts`: the objects of each record type, from a first pass over the
  // same scene (Definitions lists them before the objects come); null in
  // that first pass.
  scene_writer(FbxScene* scene, record_out& out, std::uint32_t version, const std::map<std::string, int>* counts)
      : m_poScene(scene), m_oOut(out), m_nVersion(version), m_pCounts(counts) {}

  void write();
  // The objects written, by record type.
  const std::map<std::string, int>& counts() const { return m_mapCounts; }

private:
  struct connection {
    std::int64_t m_nChild, m_nParent;
    bool m_bProperty;
    std::string m_strProperty;
  };

  FbxScene* m_poScene;
  record_out& m_oOut;
  std::uint32_t m_nVersion;
  const std::map<std::string, int>* m_pCounts;
  std::set<const FbxObject*> m_setWritten;
  std::map<std::string, int> m_mapCounts;
  // Connections are listed after the objects: gathered as the objects are
  // written, in that order.
  std::vector<connection> m_vecConnections;
  std::string m_strName;  // an object's name with its class, reused
  // A cluster's entries as written, and where each control point stands in
  // them (-1: not yet), reused from cluster to cluster.
  std::vector<int> m_vecIndices;
  std::vector<double> m_vecWeights;
  std::vector<int> m_vecEntryOf;

  // The cluster's entries, each control point once with the sum of its
  // weights, in the order the points first come; points outside the mesh
  // stay as they are.
  void mergeClusterEntries(const FbxCluster& c, int points) {
    m_vecIndices.clear();
    m_vecWeights.clear();
    if (m_vecEntryOf.size() < static_cast<size_t>(std::max(points, 0))) m_vecEntryOf.resize(static_cast<size_t>(points), -1);
    for (size_t i = 0; i < c.m_vecIndices.size(); ++i) {
      const int p = c.m_vecIndices[i];
      const double w = i < c.m_vecWeights.size() ? c.m_vecWeights[i] : 0.0;
      if (p >= 0 && p < points) {
        int& at = m_vecEntryOf[static_cast<size_t>(p)];
        if (at >= 0) {
          m_vecWeights[static_cast<size_t>(at)] += w;
          continue;
        }
        at = static_cast<int>(m_vecIndices.size());
      }
      m_vecIndices.push_back(p);
      m_vecWeights.push_back(w);
    }
    for (const int p : m_vecIndices)
      if (p >= 0 && p < points) m_vecEntryOf[static_cast<size_t>(p)] = -1;
  }

  void open(const char* name) { m_oOut.begin(name); }
  void close() { m_oOut.end(); }
  void i32(std::int32_t v) { m_oOut.scalar('I', v, 0.0); }
  void i64(std::int64_t v) { m_oOut.scalar('L', v, 0.0); }
  void f64(double v) { m_oOut.scalar('D', 0, v); }
  void str(const char* s) { m_oOut.text('S', s, std::strlen(s)); }
  void str(const std::string& s) { m_oOut.text('S', s.data(), s.size()); }
  // Records of one value and no children.
  void leafI32(const char* name, std::int32_t v) {
    open(name);
    i32(v);
    close();
  }
  void leafI64(const char* name, std::int64_t v) {
    open(name);
    i64(v);
    close();
  }
  void leafF64(const char* name, double v) {
    open(name);
    f64(v);
    close();
  }
  void leafStr(const char* name, const std::string& v) {
    open(name);
    str(v);
    close();
  }
  template <class F>
  void array(char type, size_t count, const F& fill) {
    m_oOut.array(type, count, [](const void* c, char* out) { (*static_cast<const F*>(c))(out); }, &fill);
  }
  void arrayI32(const std::vector<int>& v) {
    array('i', v.size(), [&](char* out) { std::memcpy(out, v.data(), v.size() * 4); });
  }
  void arrayF64(const std::vector<double>& v) {
    array('d', v.size(), [&](char* out) { std::memcpy(out, v.data(), v.size() * 8); });
  }
  // The first `n` coordinates of each vector, as one f64 array.
  template <class V>
  void vectorArray(const std::vector<V>& v, size_t n) {
    array('d', v.size() * n, [&](char* out) {
      for (const V& e : v)
        for (size_t k = 0; k < n; ++k, out += 8) std::memcpy(out, &e.mData[k], 8);
    });
  }
  void matrixArray(const FbxAMatrix& m) {
    double e[16];
    m.GetElements16(e);
    array('d', 16, [&](char* out) { std::memcpy(out, e, sizeof(e)); });
  }

  // "P" entries of a Properties70 block: name, type, label, flags, values.
  void p70Begin(const char* name, const char* type, const char* label, const char* flags) {
    open("P");
    str(name);
    str(type);
    str(label);
    str(flags);
  }
  void p70Double3(const char* name, const char* type, const char* label, const char* flags, const FbxDouble3& v) {
    p70Begin(name, type, label, flags);
    f64(v[0]);
    f64(v[1]);
    f64(v[2]);
    close();
  }
  void p70Int(const char* name, const char* type, std::int32_t v) {
    p70Begin(name, type, type[0] == 'i' ? "Integer" : "", "");
    i32(v);
    close();
  }
  void p70Double(const char* name, double v) {
    p70Begin(name, "double", "Number", "");
    f64(v);
    close();
  }
  void p70Time(const char* name, FbxTime t) {
    p70Begin(name, "KTime", "Time", "");
    i64(t.Get());
    close();
  }
  void p70String(const char* name, const std::string& v) {
    p70Begin(name, "KString", "", "");
    str(v);
    close();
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
  // Begins a layer element with the records every one starts with; the
  // caller adds its data and ends it.
  void layerElement(const char* type, size_t index, std::int32_t version, const std::string& name, const char* mapping,
                    const char* reference) {
    open(type);
    i32(static_cast<std::int32_t>(index));
    leafI32("Version", version);
    leafStr("Name", name);
    leafStr("MappingInformationType", mapping);
    leafStr("ReferenceInformationType", reference);
  }

  // Begins an object's record in Objects; the caller adds its children and
  // ends it.
  void object(const char* recordName, const FbxObject* o, const char* cls, const char* subClass) {
    m_setWritten.insert(o);
    ++m_mapCounts[recordName];
    open(recordName);
    i64(o->m_nUniqueId);
    m_strName.assign(o->m_strName);
    m_strName.push_back('\0');
    m_strName.push_back('\x01');
    m_strName += cls;
    str(m_strName);
    str(subClass);
  }
  void connect(const FbxObject* child, std::int64_t parentId, const char* property = nullptr) {
    m_vecConnections.push_back({child->m_nUniqueId, parentId, property != nullptr, property ? property : ""});
  }
  bool written(const FbxObject* o) const { return o && m_setWritten.count(o) != 0; }

  void header();
  void globalSettings(FbxTime spanStop);
  void definitions();
  void nodes(FbxNode* node, std::int64_t parentId, std::vector<FbxNode*>& order);
  void model(FbxNode* node);
  void attribute(FbxNode* node);
  void mesh(FbxNode* node, FbxMesh* mesh);
  void skin(FbxMesh* mesh, FbxSkin* skin);
  void pose(FbxPose* pose);
  void animation(FbxAnimStack* stack);
  void curve(FbxAnimCurve* curve);
};

void scene_writer::header() {
  open("FBXHeaderExtension");
  leafI32("FBXHeaderVersion", 1003);
  leafI32("FBXVersion", static_cast<std::int32_t>(m_nVersion));
  leafI32("EncryptionType", 0);
  std::time_t now = std::time(nullptr);
  std::tm t{};
  if (std::tm* g = std::gmtime(&now)) t = *g;
  open("CreationTimeStamp");
  leafI32("Version", 1000);
  leafI32("Year", t.tm_year + 1900);
  leafI32("Month", t.tm_mon + 1);
  leafI32("Day", t.tm_mday);
  leafI32("Hour", t.tm_hour);
  leafI32("Minute", t.tm_min);
  leafI32("Second", t.tm_sec);
  leafI32("Millisecond", 0);
  close();
  leafStr("Creator", "Vandrake FBX layer");
  close();
  static const char kFileId[16] = {'\x28', '\xb3', '\x2a', '\xeb', '\xb6', '\x24', '\xcc', '\xc2',
                                   '\xbf', '\xc8', '\xb0', '\x2a', '\xa9', '\x2b', '\xfc', '\xf1'};
  open("FileId");
  m_oOut.text('R', kFileId, 16);
  close();
  leafStr("CreationTime", "1970-01-01 10:00:00:000");
  leafStr("Creator", "Vandrake FBX layer");
}

void scene_writer::globalSettings(FbxTime spanStop) {
  FbxGlobalSettings& g = m_poScene->GetGlobalSettings();
  open("GlobalSettings");
  leafI32("Version", 1000);
  open("Properties70");
  p70Int("UpAxis", "int", 1);
  p70Int("UpAxisSign", "int", 1);
  p70Int("FrontAxis", "int", 2);
  p70Int("FrontAxisSign", "int", 1);
  p70Int("CoordAxis", "int", 0);
  p70Int("CoordAxisSign", "int", 1);
  p70Int("OriginalUpAxis", "int", 1);
  p70Int("OriginalUpAxisSign", "int", 1);
  const double unit = g.GetSystemUnit().GetScaleFactor() * g.GetSystemUnit().GetMultiplier();
  p70Double("UnitScaleFactor", unit);
  p70Double("OriginalUnitScaleFactor", unit);
  p70Double3("AmbientColor", "ColorRGB", "Color", "", FbxDouble3(0, 0, 0));
  p70String("DefaultCamera", "Producer Perspective");
  // A frame rate of our own is declared as a custom one (mode 14).
  const double fps = g.GetCustomFrameRate();
  p70Int("TimeMode", "enum", fps > 0 ? 14 : 0);
  p70Int("TimeProtocol", "enum", 2);
  p70Int("SnapOnFrameMode", "enum", 0);
  p70Time("TimeSpanStart", FbxTime(0));
  p70Time("TimeSpanStop", spanStop);
  p70Double("CustomFrameRate", fps > 0 ? fps : -1.0);
  close();
  close();
}

void scene_writer::model(FbxNode* node) {
  const FbxNodeAttribute* a = node->GetNodeAttribute();
  const char* sub = "Null";
  if (dynamic_cast<const FbxSkeleton*>(a))
    sub = kJointClass;
  else if (a && a->GetAttributeType() == FbxNodeAttribute::eMesh)
    sub = "Mesh";
  object("Model", node, "Model", sub);
  leafI32("Version", 232);
  open("Properties70");
  if (node->m_eRotationOrder != eEulerXYZ) p70Int("RotationOrder", "enum", node->m_eRotationOrder);
  const double zero[3] = {0, 0, 0};
  auto isZero = [&](const FbxDouble3& v) { return std::memcmp(v.mData, zero, sizeof(zero)) == 0; };
  // Readers take the rotation order, pre- and post-rotation only from a node
  // whose rotation is marked active: without it a Z-Y-X node turns X-Y-Z.
  const FbxNode::pivot_set& pv = node->pivotValues();
  if (node->m_eRotationOrder != eEulerXYZ || !isZero(pv.PreRotation) || !isZero(pv.PostRotation))
    p70Int("RotationActive", "bool", 1);
  if (!isZero(pv.PreRotation)) p70Double3("PreRotation", "Vector3D", "Vector", "", pv.PreRotation);
  if (!isZero(pv.PostRotation)) p70Double3("PostRotation", "Vector3D", "Vector", "", pv.PostRotation);
  p70Int("InheritType", "enum", node->m_eInherit);
  if (a) p70Int("DefaultAttributeIndex", "int", 0);
  p70Double3("Lcl Translation", "Lcl Translation", "", "A", node->LclTranslation.Get());
  p70Double3("Lcl Rotation", "Lcl Rotation", "", "A", node->LclRotation.Get());
  p70Double3("Lcl Scaling", "Lcl Scaling", "", "A", node->LclScaling.Get());
  close();
  open("Shading");
  m_oOut.scalar('C', 1, 0.0);
  close();
  leafStr("Culling", "CullingOff");
  close();
}

void scene_writer::attribute(FbxNode* node) {
  FbxNodeAttribute* a = node->GetNodeAttribute();
  if (!a || a->isDestroyed()) return;
  if (FbxMesh* mesh = dynamic_cast<FbxMesh*>(a)) {
    this->mesh(node, mesh);
    return;
  }
  if (FbxSkeleton* s = dynamic_cast<FbxSkeleton*>(a)) {
    object("NodeAttribute", s, "NodeAttribute", kJointClass);
    open("Properties70");
    const FbxColor c = s->GetLimbNodeColor();
    p70Double3("Color", "ColorRGB", "Color", "", FbxDouble3(c[0], c[1], c[2]));
    p70Double("Size", s->Size.Get());
    close();
    leafStr("TypeFlags", "Skeleton");
    close();
  } else if (dynamic_cast<FbxNull*>(a)) {
    object("NodeAttribute", a, "NodeAttribute", "Null");
    leafStr("TypeFlags", "Null");
    close();
  } else {
    return;
  }
  connect(a, node->m_nUniqueId);
}

void scene_writer::mesh(FbxNode* node, FbxMesh* mesh) {
  object("Geometry", mesh, "Geometry", "Mesh");
  open("Properties70");
  close();
  leafI32("GeometryVersion", 124);
  open("Vertices");
  vectorArray(mesh->m_vecPoints, 3);
  close();
  // Each polygon's last corner stored as -(index + 1).
  open("PolygonVertexIndex");
  const std::vector<int>& corners = mesh->m_vecPolygonVertices;
  array('i', corners.size(), [&](char* out) {
    std::memcpy(out, corners.data(), corners.size() * 4);
    for (size_t p = 0; p < mesh->m_vecPolygonStarts.size(); ++p) {
      const int end = mesh->polygonEnd(p);
      if (end <= mesh->m_vecPolygonStarts[p]) continue;  // a polygon begun, nothing in it yet
      const std::int32_t stored = -(corners[static_cast<size_t>(end - 1)] + 1);
      std::memcpy(out + 4 * static_cast<size_t>(end - 1), &stored, 4);
    }
  });
  close();
  if (!mesh->m_vecEdges.empty()) {
    open("Edges");
    arrayI32(mesh->m_vecEdges);
    close();
  }

  std::vector<const char*> layerTypes;
  for (size_t i = 0; i < mesh->m_vecNormals.size(); ++i) {
    FbxLayerElementNormal& e = *mesh->m_vecNormals[i];
    layerElement("LayerElementNormal", i, 101, e.m_strName, mappingName(e.GetMappingMode()),
                 referenceName(e.GetReferenceMode()));
    open("Normals");
    vectorArray(e.m_oDirect.m_vec, 3);
    close();
    if (e.GetReferenceMode() != FbxLayerElement::eDirect) {
      open("NormalsIndex");
      arrayI32(e.m_oIndex.m_vec);
      close();
    }
    close();
    if (i == 0) layerTypes.push_back("LayerElementNormal");
  }
  for (size_t i = 0; i < mesh->m_vecSmoothing.size(); ++i) {
    FbxLayerElementSmoothing& e = *mesh->m_vecSmoothing[i];
    layerElement("LayerElementSmoothing", i, 102, "", mappingName(e.GetMappingMode()), "Direct");
    open("Smoothing");
    arrayI32(e.m_oDirect.m_vec);
    close();
    close();
    if (i == 0) layerTypes.push_back("LayerElementSmoothing");
  }
  for (size_t i = 0; i < mesh->m_vecUVs.size(); ++i) {
    FbxLayerElementUV& e = *mesh->m_vecUVs[i];
    layerElement("LayerElementUV", i, 101, e.m_strName, mappingName(e.GetMappingMode()),
                 referenceName(e.GetReferenceMode()));
    open("UV");
    vectorArray(e.m_oDirect.m_vec, 2);
    close();
    if (e.GetReferenceMode() != FbxLayerElement::eDirect) {
      open("UVIndex");
      arrayI32(e.m_oIndex.m_vec);
      close();
    }
    close();
    if (i == 0) layerTypes.push_back("LayerElementUV");
  }
  open("Layer");
  i32(0);
  leafI32("Version", 100);
  for (const char* t : layerTypes) {
    open("LayerElement");
    leafStr("Type", t);
    leafI32("TypedIndex", 0);
    close();
  }
  close();
  close();
  connect(mesh, node->m_nUniqueId);
}

void scene_writer::skin(FbxMesh* mesh, FbxSkin* skin) {
  object("Deformer", skin, "Deformer", "Skin");
  leafI32("Version", 101);
  leafF64("Link_DeformAcuracy", 50.0);
  close();
  connect(skin, mesh->m_nUniqueId);
  for (FbxCluster* c : skin->m_vecClusters) {
    if (!c || c->isDestroyed()) continue;
    object("Deformer", c, "SubDeformer", "Cluster");
    leafI32("Version", 100);
    open("UserData");
    str("");
    str("");
    close();
    // A control point given to a cluster more than once takes the sum of its
    // weights, and is listed once: readers that keep one weight per point
    // (Blender keeps the last) would otherwise read another skin.
    mergeClusterEntries(*c, mesh->GetControlPointsCount());
    open("Indexes");
    arrayI32(m_vecIndices);
    close();
    open("Weights");
    arrayF64(m_vecWeights);
    close();
    // The file holds the mesh's bind matrix relative to the joint (the
    // inverse bind matrix), not the mesh's global one: readers skin with it
    // as it stands, and a mesh global written here moves every vertex.
    open("Transform");
    matrixArray(c->m_oTransformLink.Inverse() * c->m_oTransform);
    close();
    open("TransformLink");
    matrixArray(c->m_oTransformLink);
    close();
    close();
    connect(c, skin->m_nUniqueId);
    if (written(c->GetLink())) connect(c->GetLink(), c->m_nUniqueId);
  }
}

void scene_writer::pose(FbxPose* pose) {
  std::vector<size_t> entries;
  for (size_t i = 0; i < pose->m_vecNodes.size(); ++i)
    if (written(pose->m_vecNodes[i])) entries.push_back(i);
  object("Pose", pose, "Pose", pose->IsBindPose() ? "BindPose" : "RestPose");
  leafStr("Type", pose->IsBindPose() ? "BindPose" : "RestPose");
  leafI32("Version", 100);
  leafI32("NbPoseNodes", static_cast<std::int32_t>(entries.size()));
  for (size_t i : entries) {
    open("PoseNode");
    leafI64("Node", pose->m_vecNodes[i]->m_nUniqueId);
    open("Matrix");
    matrixArray(pose->m_vecMatrices[i]);
    close();
    close();
  }
  close();
}

void scene_writer::curve(FbxAnimCurve* c) {
  object("AnimationCurve", c, "AnimCurve", "");
  leafF64("Default", c->m_fDefault);
  leafI32("KeyVer", 4009);
  const size_t n = c->m_vecValues.size(), runs = c->m_vecAttributes.size();
  open("KeyTime");
  array('l', n, [&](char* out) {
    for (size_t i = 0; i < n; ++i, out += 8) {
      const std::int64_t t = c->timeAt(i);
      std::memcpy(out, &t, 8);
    }
  });
  close();
  open("KeyValueFloat");
  array('f', n, [&](char* out) { std::memcpy(out, c->m_vecValues.data(), n * 4); });
  close();
  // Each run of keys with the same attributes shares one attribute entry:
  // its flags, its data (right slope, next left slope, both tangent weights
  // 0.3333, velocity 0) and how many keys it covers.
  open("KeyAttrFlags");
  array('i', runs, [&](char* out) {
    for (size_t i = 0; i < runs; ++i, out += 4) {
      const std::int32_t flags = c->m_vecAttributes[i].m_nFlags;
      std::memcpy(out, &flags, 4);
    }
  });
  close();
  open("KeyAttrDataFloat");
  array('f', 4 * runs, [&](char* out) {
    const std::uint32_t kDefaultWeights = 0x0D050D05;
    for (size_t i = 0; i < runs; ++i, out += 16) {
      const FbxAnimCurve::attributes& a = c->m_vecAttributes[i];
      const float zero = 0.0f;
      std::memcpy(out, &a.m_fRightSlope, 4);
      std::memcpy(out + 4, &a.m_fNextLeftSlope, 4);
      std::memcpy(out + 8, &kDefaultWeights, 4);
      std::memcpy(out + 12, &zero, 4);
    }
  });
  close();
  open("KeyAttrRefCount");
  array('i', runs, [&](char* out) {
    std::uint32_t begin = 0;
    for (size_t i = 0; i < runs; ++i, out += 4) {
      const std::int32_t count = static_cast<std::int32_t>(c->m_vecRunEnds[i] - begin);
      std::memcpy(out, &count, 4);
      begin = c->m_vecRunEnds[i];
    }
  });
  close();
  close();
}

void scene_writer::animation(FbxAnimStack* stack) {
  object("AnimationStack", stack, "AnimStack", "");
  open("Properties70");
  if (!stack->Description.Get().empty()) p70String("Description", stack->Description.Get());
  const FbxTimeSpan span = stack->GetLocalTimeSpan();
  p70Time("LocalStart", span.GetStart());
  p70Time("LocalStop", span.GetStop());
  p70Time("ReferenceStart", span.GetStart());
  p70Time("ReferenceStop", span.GetStop());
  close();
  close();
  for (FbxObject* lo : stack->m_vecSources) {
    FbxAnimLayer* layer = dynamic_cast<FbxAnimLayer*>(lo);
    if (!layer) continue;
    // An empty block, not no block: readers expect the layer to have one.
    object("AnimationLayer", layer, "AnimLayer", "");
    open("Properties70");
    close();
    close();
    connect(layer, stack->m_nUniqueId);
    for (FbxObject* no : layer->m_vecSources) {
      FbxAnimCurveNode* cn = dynamic_cast<FbxAnimCurveNode*>(no);
      if (!cn || !written(cn->m_poTarget) || !cn->m_poProperty) continue;
      object("AnimationCurveNode", cn, "AnimCurveNode", "");
      open("Properties70");
      for (unsigned c = 0; c < cn->GetChannelsCount(); ++c) {
        p70Begin(("d|" + cn->m_vecChannels[c].m_strName).c_str(), "Number", "", "A");
        f64(cn->m_vecChannels[c].m_fValue);
        close();
      }
      close();
      close();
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

void scene_writer::definitions() {
  const std::map<std::string, int>& counts = m_pCounts ? *m_pCounts : m_mapCounts;
  leafI32("Version", 100);
  int total = 1;
  for (const auto& c : counts) total += c.second;
  leafI32("Count", total);
  open("ObjectType");
  str("GlobalSettings");
  leafI32("Count", 1);
  close();
  static const char* kOrder[] = {"Model", "NodeAttribute", "Geometry", "Deformer", "Pose",
                                 "AnimationStack", "AnimationLayer", "AnimationCurveNode", "AnimationCurve"};
  for (const char* type : kOrder) {
    auto it = counts.find(type);
    if (it == counts.end()) continue;
    open("ObjectType");
    str(type);
    leafI32("Count", it->second);
    close();
  }
}

void scene_writer::write() {
  header();
  FbxAnimStack* first = m_poScene->GetCurrentAnimationStack();
  globalSettings(first ? first->GetLocalTimeSpan().GetStop() : FbxTime(0));
  open("Documents");
  leafI32("Count", 1);
  open("Document");
  i64(m_poScene->m_nUniqueId);
  str("");
  str("Scene");
  open("Properties70");
  p70Begin("SourceObject", "object", "", "");
  close();
  p70String("ActiveAnimStackName", first ? first->m_strName : "");
  close();
  leafI64("RootNode", 0);
  close();
  close();
  open("References");
  close();
  open("Definitions");
  definitions();
  close();

  // Models first (parents before children), then what hangs on them.
  open("Objects");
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
  for (FbxObject* o : m_poScene->m_vecSources)
    if (FbxAnimStack* s = dynamic_cast<FbxAnimStack*>(o)) {
      stacks.push_back(s);
      animation(s);
    }
  close();

  open("Connections");
  for (const connection& c : m_vecConnections) {
    open("C");
    str(c.m_bProperty ? "OP" : "OO");
    i64(c.m_nChild);
    i64(c.m_nParent);
    if (c.m_bProperty) str(c.m_strProperty);
    close();
  }
  close();

  open("Takes");
  leafStr("Current", first ? first->m_strName : "");
  for (FbxAnimStack* s : stacks) {
    open("Take");
    str(s->m_strName);
    leafStr("FileName", s->m_strName + ".tak");
    const FbxTimeSpan span = s->GetLocalTimeSpan();
    open("LocalTime");
    i64(span.GetStart().Get());
    i64(span.GetStop().Get());
    close();
    open("ReferenceTime");
    i64(span.GetStart().Get());
    i64(span.GetStop().Get());
    close();
    close();
  }
  close();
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
bool isSubClass(const fbx_record& r, const char* sub) { return r.m_vecValues.size() >= 3 && r.m_vecValues[2].m_strBytes == sub; }

// The values of "P" entries of a record's Properties70 (or older Properties60).
struct property_table {
  std::map<std::string, const fbx_record*> m_map;
  // `steps`, when given, grows by the entries looked at.
  explicit property_table(const fbx_record& object, std::uint64_t* steps = nullptr) {
    const fbx_record* p = object.find("Properties70");
    if (!p) p = object.find("Properties60");
    if (!p) return;
    if (steps) *steps += p->m_vecChildren.size();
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

// The transform values a node's properties give, each marked when given, so
// that the file's node template fills only what a model does not give
// itself (the template is read once, whatever the number of models).
struct node_values {
  enum { eTranslation, eRotation, eScaling, eVectors = 12, eOrder = eVectors, eInherit, eCount };
  static constexpr const char* kVectorNames[eVectors] = {
      "Lcl Translation",      "Lcl Rotation",      "Lcl Scaling",     "PreRotation",
      "PostRotation",         "RotationOffset",    "RotationPivot",   "ScalingOffset",
      "ScalingPivot",         "GeometricTranslation", "GeometricRotation", "GeometricScaling"};
  std::uint32_t m_nGiven = 0;  // bit k: value k given
  FbxDouble3 m_aVectors[eVectors];
  std::int64_t m_nOrder = 0, m_nInherit = 0;

  static bool same(const FbxDouble3& a, const FbxDouble3& b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }
  // Value k (from eScaling + 1 on) of a node's pivots.
  template <class P>
  static auto& pivotOf(P& p, int k) {
    decltype(&p.PreRotation) fields[] = {&p.PreRotation,   &p.PostRotation,         &p.RotationOffset,
                                         &p.RotationPivot, &p.ScalingOffset,        &p.ScalingPivot,
                                         &p.GeometricTranslation, &p.GeometricRotation, &p.GeometricScaling};
    return *fields[k - eScaling - 1];
  }

  explicit node_values(const property_table& p) {
    for (int k = 0; k < eVectors; ++k)
      if (p.double3(kVectorNames[k], m_aVectors[k])) m_nGiven |= 1u << k;
    if (p.integer("RotationOrder", m_nOrder) && m_nOrder >= eEulerXYZ && m_nOrder <= eEulerZYX) m_nGiven |= 1u << eOrder;
    if (p.integer("InheritType", m_nInherit) && m_nInherit >= 0 && m_nInherit <= 2) m_nGiven |= 1u << eInherit;
  }
  // Sets on the node every value given here and not marked in `skip`. A
  // node without pivots gets none for values that are the defaults.
  void apply(FbxNode* node, std::uint32_t skip = 0) const {
    const std::uint32_t set = m_nGiven & ~skip;
    const FbxNode::pivot_set defaults;
    for (int k = 0; k < eVectors; ++k) {
      if (!(set & (1u << k))) continue;
      if (k == eTranslation) node->LclTranslation.Set(m_aVectors[k]);
      else if (k == eRotation) node->LclRotation.Set(m_aVectors[k]);
      else if (k == eScaling) node->LclScaling.Set(m_aVectors[k]);
      else if (node->hasPivots() || !same(pivotOf(defaults, k), m_aVectors[k])) pivotOf(node->pivots(), k) = m_aVectors[k];
    }
    if (set & (1u << eOrder)) node->m_eRotationOrder = static_cast<EFbxRotationOrder>(m_nOrder);
    if (set & (1u << eInherit)) node->m_eInherit = static_cast<FbxTransform::EInheritType>(m_nInherit);
  }
};

// A missing array reads as an empty one.
size_t arraySize(const fbx_value* v) { return v ? v->arraySize() : 0; }

// Calls f(i, piece, j) for each element i of an array (held at j of the
// piece), in order, inflating a deflated one as it goes; f answers false to
// stop. False when f stopped or the array's stream is damaged (then with
// that text in error).
template <class F>
bool eachElement(const fbx_value* v, std::string& error, F f) {
  if (!v) return true;
  fbx_array_pieces pieces(*v);
  size_t i = 0;
  while (const fbx_value* p = pieces.next())
    for (size_t j = 0, n = p->arraySize(); j < n; ++j, ++i)
      if (!f(i, *p, j)) return false;
  if (!pieces.damaged()) return true;
  error = "FBX compressed array is damaged";
  return false;
}

// An array held inflated whatever its form, for reading out of order: the
// value itself, or `whole` made from its stream (null, with the text in
// error, when that is damaged).
const fbx_value* inflated(const fbx_value* v, fbx_value& whole, std::string& error) {
  if (!v || !v->m_bDeflated) return v;
  whole.m_cType = v->m_cType;
  whole.m_strBytes.clear();
  whole.m_strBytes.reserve(v->arraySize() * fbx_value::elementSize(v->m_cType));
  fbx_array_pieces pieces(*v);
  while (const fbx_value* p = pieces.next()) whole.m_strBytes += p->m_strBytes;
  if (!pieces.damaged()) return &whole;
  error = "FBX compressed array is damaged";
  return nullptr;
}

// The arrays are read element by element as they come, inflated a piece at
// a time: no copy of them is made on the way into the mesh.
bool readMesh(const fbx_record& r, FbxMesh* mesh, std::string& error) {
  const fbx_value* points = childValue(r, "Vertices", 'a');
  const size_t nPoints = arraySize(points);
  if (nPoints % 3 != 0) {
    error = "FBX mesh vertex array is not made of triples";
    return false;
  }
  mesh->InitControlPoints(static_cast<int>(nPoints / 3));
  FbxVector4* cp = mesh->GetControlPoints();
  if (!eachElement(points, error, [&](size_t i, const fbx_value& p, size_t j) {
        FbxVector4& v = cp[i / 3];
        v[static_cast<int>(i % 3)] = p.realAt(j);
        v[3] = 1.0;
        return true;
      }))
    return false;
  const fbx_value* polygons = childValue(r, "PolygonVertexIndex", 'a');
  const std::int64_t count = static_cast<std::int64_t>(nPoints / 3);
  mesh->ReservePolygonVertexCount(static_cast<int>(std::min<size_t>(arraySize(polygons), INT_MAX)));
  bool past = false;
  if (!eachElement(polygons, error, [&](size_t, const fbx_value& p, size_t j) {
        const std::int64_t v = p.intAt(j);
        const std::int64_t index = v < 0 ? -(v + 1) : v;
        if (index >= count) return !(past = true);
        if (!mesh->m_bInPolygon) mesh->BeginPolygon();
        mesh->AddPolygon(static_cast<int>(index));
        if (v < 0) mesh->EndPolygon();
        return true;
      })) {
    if (past) error = "FBX polygon index past the vertex count";
    return false;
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
    const size_t nNormals = arraySize(normals);
    e->GetDirectArray().Reserve(static_cast<int>(std::min<size_t>(nNormals / 3, INT_MAX)));
    double t[3] = {0, 0, 0};
    if (!eachElement(normals, error, [&](size_t i, const fbx_value& p, size_t j) {
          t[i % 3] = p.realAt(j);
          if (i % 3 == 2) e->GetDirectArray().Add(FbxVector4(t[0], t[1], t[2], 0.0));
          return true;
        }))
      return false;
    const fbx_value* indices = childValue(*n, "NormalsIndex", 'a');
    e->GetIndexArray().Reserve(static_cast<int>(std::min<size_t>(arraySize(indices), INT_MAX)));
    if (!eachElement(indices, error, [&](size_t, const fbx_value& p, size_t j) {
          e->GetIndexArray().Add(static_cast<int>(p.intAt(j)));
          return true;
        }))
      return false;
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
  const size_t n = arraySize(timesValue);
  if (n != arraySize(valuesValue)) {
    error = "FBX curve has " + std::to_string(n) + " key times and " + std::to_string(arraySize(valuesValue)) +
            " values";
    return false;
  }
  // Times one step apart (checked as they come) are kept as their first
  // and step; once a step differs, the times read so far are listed.
  keys.m_bGrid = true;
  keys.m_nFirst = keys.m_nStep = 0;
  keys.m_vecTimes.clear();
  FbxLongLong last = 0;
  if (!eachElement(timesValue, error, [&](size_t i, const fbx_value& p, size_t j) {
        const FbxLongLong t = p.intAt(j);
        if (keys.m_bGrid) {
          bool fits = true;
          FbxLongLong d = 0;
          if (i == 0) keys.m_nFirst = t;
          else if (i == 1) fits = !__builtin_sub_overflow(t, keys.m_nFirst, &keys.m_nStep) && keys.m_nStep > 0;
          else fits = !__builtin_sub_overflow(t, last, &d) && d == keys.m_nStep;
          if (!fits) {
            keys.m_bGrid = false;
            keys.m_vecTimes.reserve(n);
            for (size_t k = 0; k < i; ++k) keys.m_vecTimes.push_back(fbxGridTime(keys.m_nFirst, keys.m_nStep, k));
          }
        }
        if (!keys.m_bGrid) keys.m_vecTimes.push_back(t);
        last = t;
        return true;
      }))
    return false;
  keys.m_vecValues.clear();
  keys.m_vecValues.reserve(n);
  return eachElement(valuesValue, error, [&](size_t, const fbx_value& p, size_t j) {
    // Values stored as f32 are taken bit for bit.
    if (p.m_cType == 'f') {
      float f;
      std::memcpy(&f, p.m_strBytes.data() + j * sizeof(f), sizeof(f));
      keys.m_vecValues.push_back(f);
    } else {
      keys.m_vecValues.push_back(static_cast<float>(p.realAt(j)));
    }
    return true;
  });
}

// The attributes of n keys as runs: runs[k] holds for the keys before
// runEnds[k]. Key attributes are shared by runs of keys (reference counts);
// keys past the counted ones take the entry after the last count, and a
// missing entry or slope takes the default.
bool readCurveAttributes(const fbx_record& r, size_t n, std::vector<FbxAnimCurve::attributes>& runs,
                         std::vector<std::uint32_t>& runEnds, std::string& error) {
  fbx_value wholeFlags, wholeData, wholeRefs;
  const fbx_value* given[] = {childValue(r, "KeyAttrFlags", 'a'), childValue(r, "KeyAttrDataFloat", 'a'),
                              childValue(r, "KeyAttrRefCount", 'a')};
  const fbx_value* flags = inflated(given[0], wholeFlags, error);
  const fbx_value* data = inflated(given[1], wholeData, error);
  const fbx_value* refs = inflated(given[2], wholeRefs, error);
  if ((given[0] && !flags) || (given[1] && !data) || (given[2] && !refs)) return false;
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
  return true;
}

// Keys in time order (keys of one time keep their order), in place, each
// with its attributes: the keys that share attributes in a row after the
// sort make one run.
void sortCurveKeys(std::vector<FbxLongLong>& times, std::vector<float>& values,
                   std::vector<FbxAnimCurve::attributes>& runs, std::vector<std::uint32_t>& runEnds) {
  const size_t n = times.size();
  // Key i of the sorted curve is key order[i] of the file's.
  std::vector<std::uint32_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = static_cast<std::uint32_t>(i);
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return times[a] < times[b] || (times[a] == times[b] && a < b);
  });
  std::vector<FbxAnimCurve::attributes> sortedRuns;
  std::vector<std::uint32_t> sortedEnds;
  for (size_t i = 0; i < n; ++i) {
    const size_t run = static_cast<size_t>(std::upper_bound(runEnds.begin(), runEnds.end(), order[i]) - runEnds.begin());
    if (sortedRuns.empty() || sortedRuns.back() != runs[run]) {
      sortedRuns.push_back(runs[run]);
      sortedEnds.push_back(0);
    }
    sortedEnds.back() = static_cast<std::uint32_t>(i + 1);
  }
  runs.swap(sortedRuns);
  runEnds.swap(sortedEnds);
  // Each cycle of the order moves its keys one step along it.
  std::vector<bool> placed(n);
  for (size_t i = 0; i < n; ++i) {
    if (placed[i]) continue;
    const FbxLongLong t = times[i];
    const float v = values[i];
    size_t j = i;
    for (;;) {
      placed[j] = true;
      const size_t k = order[j];
      if (k == i) {
        times[j] = t;
        values[j] = v;
        break;
      }
      times[j] = times[k];
      values[j] = values[k];
      j = k;
    }
  }
}

bool readCurve(const fbx_record& r, FbxAnimCurve* curve, std::string& error) {
  if (const fbx_value* d = childValue(r, "Default", 'n')) curve->m_fDefault = d->asReal();
  // The times and values must pair up before anything is made of them.
  curve_keys keys;
  if (!readCurveKeys(r, keys, error)) return false;
  // Attributes go with keys in file order, before any sorting moves them.
  std::vector<FbxAnimCurve::attributes> runs;
  std::vector<std::uint32_t> runEnds;
  if (!readCurveAttributes(r, keys.m_vecValues.size(), runs, runEnds, error)) return false;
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

namespace {
// A first pass over the scene: the objects it writes, by record type (the
// file lists the counts before the objects), and the bytes its records take
// at most. With a packer, the arrays the file stores deflated are deflated
// in it, and their bytes counted as stored.
struct scene_plan {
  std::map<std::string, int> m_mapCounts;
  size_t m_nBytes = 0;
};
scene_plan planScene(FbxScene* scene, std::uint32_t version, fbx_array_packer* packer = nullptr) {
  size_out sizes(packer);
  scene_writer w(scene, sizes, version, nullptr);
  w.write();
  if (!packer) return {w.counts(), sizes.bytes()};
  packer->finish();
  return {w.counts(), sizes.bytes() + packer->storedBytes()};
}
}  // namespace

void FbxExporter::buildRecords(FbxScene* scene, fbx_record& root, std::uint32_t version) {
  const scene_plan plan = planScene(scene, version);
  tree_out out(root);
  scene_writer(scene, out, version, &plan.m_mapCounts).write();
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
  // The bytes straight from the scene, no record tree in between.
  // The large arrays are deflated in the first pass, on a few threads; the
  // second writes them as they come.
  fbx_array_packer packer(kCompressFrom);
  const scene_plan plan = planScene(scene, m_nVersion, &packer);
  fbx_binary_writer bytes(m_nVersion, kCompressFrom, plan.m_nBytes);
  bytes.usePacked(&packer);
  binary_out out(bytes);
  scene_writer(scene, out, m_nVersion, &plan.m_mapCounts).write();
  bytes.finish();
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

// Scene objects from the records of "Objects", each made as the reader
// reaches it (so that no object's record waits for the others), then the
// node template and the connections once the whole file is read. As in a
// file read whole, the first object with an id is the one the connections
// find; records of kinds that make no object are passed over. What it
// looks at to match properties, channels and members is counted in steps.
class scene_builder {
public:
  explicit scene_builder(FbxScene* scene) : m_poScene(scene) {}

  // A record of "Objects" as the reader hands it over: always done with
  // (made now, or nothing to make of it); a damaged one leaves its text in
  // error.
  bool take(fbx_record& r, std::string& error) {
    makeObject(r, error);
    return true;
  }

  bool finish(const fbx_record& root, std::string& error) {
    readGlobalSettings(root);
    // Records a reader did not hand over (a tree read whole).
    if (const fbx_record* list = root.find("Objects"))
      for (const auto& rp : list->m_vecChildren)
        if (!makeObject(*rp, error)) return false;
    applyNodeTemplate(root);
    return connect(root);
  }

  std::uint64_t steps() const { return m_nSteps; }
  // About what the objects made and the links taken hold, their arrays
  // aside (the reader counts those itself).
  std::uint64_t held() const { return m_nHeld; }

  // The top-level records a scene is built from; the others are not held.
  static bool usedTopLevel(const std::string& name) {
    return name == "GlobalSettings" || name == "Definitions" || name == "Objects" || name == "Connections";
  }
  // No record the scene is built from gives it more values than this.
  static constexpr size_t kValuesUsed = 8;

  // The bytes the scene holds of an array once built from it (what a
  // curve or mesh holds while it is built included): the first value of
  // the first record of its name is read, of a mesh's points, corners and
  // first normal layer, and of a curve's keys and their attributes. Every
  // other array is unused. The object's kind and the record's name are
  // looked at first; only an array the scene may read asks whether its
  // record is the first of its name, so that what this costs grows with
  // the file, whatever its records.
  static std::uint64_t arrayUse(const fbx_array_site& site, char type, std::uint64_t count) {
    constexpr std::uint64_t unused = fbx_read_filter::kUnused;
    const std::vector<const fbx_record*>& path = site.path();
    if (path.size() < 3 || path.size() > 4 || path[0]->m_strName != "Objects") return unused;
    const fbx_record& object = *path[1];
    const fbx_record& own = *path.back();
    // The value just begun is the record's first.
    if (own.m_vecValues.size() != 1) return unused;
    const std::string& name = own.m_strName;
    const std::uint64_t raw = count * fbx_value::elementSize(type);
    std::uint64_t use = unused;
    if (object.m_strName == "Geometry" && isSubClass(object, "Mesh")) {
      // A point or normal: a third of a vector of four doubles. A corner:
      // an index, and at most a third of a polygon's start.
      constexpr std::uint64_t vector = sizeof(FbxVector4);
      if (path.size() == 3 && name == "Vertices") use = (count * vector + 2) / 3;
      else if (path.size() == 3 && name == "PolygonVertexIndex") use = (count * 4 * sizeof(int) + 2) / 3;
      else if (path.size() == 4 && path[2]->m_strName == "LayerElementNormal" && name == "Normals")
        use = (count * vector + 2) / 3;
      else if (path.size() == 4 && path[2]->m_strName == "LayerElementNormal" && name == "NormalsIndex")
        use = count * sizeof(int);
    } else if (object.m_strName == "AnimationCurve" && path.size() == 3) {
      // Times out of order are sorted through an order of the keys.
      if (name == "KeyTime") use = count * (sizeof(FbxLongLong) + sizeof(std::uint32_t));
      else if (name == "KeyValueFloat") use = count * sizeof(float);
      // Held inflated while the curve is built, each reference count
      // making a run of keys.
      else if (name == "KeyAttrFlags" || name == "KeyAttrDataFloat") use = raw;
      else if (name == "KeyAttrRefCount") use = raw + count * (sizeof(FbxAnimCurve::attributes) + sizeof(std::uint32_t));
    }
    if (use == unused) return unused;
    // The scene reads the first record of each name (and of the mesh's
    // normal layers, the first).
    for (size_t level = 2; level < path.size(); ++level)
      if (!site.firstOfItsName(level)) return unused;
    return use;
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

  // The object of a record with an id not seen before; false with a text in
  // error for a damaged curve or mesh.
  bool makeObject(const fbx_record& r, std::string& error) {
    std::int64_t id = 0;
    if (!idOf(r, id) || !makesObject(r)) return true;
    auto claimed = m_mapObjects.emplace(id, nullptr);
    if (!claimed.second) return true;
    FbxObject* o = nullptr;
    if (!make(r, o, error)) return false;
    if (o) {
      claimed.first->second = o;
      m_nHeld += kObjectBytes + r.m_strName.size() + objectName(r).size();
    }
    else m_mapObjects.erase(claimed.first);
    return true;
  }

  void readGlobalSettings(const fbx_record& root) {
    const fbx_record* g = root.find("GlobalSettings");
    if (!g) return;
    property_table p(*g, &m_nSteps);
    double unit = 1.0, fps = 0;
    if (p.number("UnitScaleFactor", unit) && unit > 0 && std::isfinite(unit))
      m_poScene->GetGlobalSettings().SetSystemUnit(FbxSystemUnit(unit));
    if (p.number("CustomFrameRate", fps) && fps > 0 && std::isfinite(fps))
      m_poScene->GetGlobalSettings().SetCustomFrameRate(fps);
  }

  // Values a model does not give itself come from the file's node template,
  // read once.
  void applyNodeTemplate(const fbx_record& root) {
    const fbx_record* nodeTemplate = nullptr;
    if (const fbx_record* defs = root.find("Definitions"))
      for (const auto& t : defs->m_vecChildren)
        if (t->m_strName == "ObjectType" && !t->m_vecValues.empty() && t->m_vecValues[0].m_strBytes == "Model")
          if (const fbx_record* pt = t->find("PropertyTemplate")) nodeTemplate = pt;
    if (!nodeTemplate) return;
    const node_values defaults(property_table(*nodeTemplate, &m_nSteps));
    for (const auto& m : m_vecModels) defaults.apply(m.first, m.second);
  }

  // The object of a record (null for kinds that make none); false with a
  // text in error for a damaged curve or mesh.
  bool make(const fbx_record& r, FbxObject*& o, std::string& error) {
    const std::string name = objectName(r), sub = subClass(r);
    if (r.m_strName == "Model") {
      FbxNode* node = FbxNode::Create(m_poScene, name.c_str());
      const node_values own(property_table(r, &m_nSteps));
      own.apply(node);
      m_vecModels.emplace_back(node, own.m_nGiven);
      o = node;
    } else if (r.m_strName == "NodeAttribute") {
      if (sub == "LimbNode" || sub == "Root" || sub == "Limb" || sub == "Effector") {
        FbxSkeleton* s = FbxSkeleton::Create(m_poScene, name.c_str());
        s->SetSkeletonType(sub == "Root" ? FbxSkeleton::eRoot : sub == "Limb" ? FbxSkeleton::eLimb
                           : sub == "Effector" ? FbxSkeleton::eEffector : FbxSkeleton::eLimbNode);
        double size = 0;
        if (property_table(r, &m_nSteps).number("Size", size)) s->Size.Set(size);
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
      property_table p(r, &m_nSteps);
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
      // The channels of the three-double properties a curve node animates;
      // others ("d|" properties of other kinds) animate nothing read here.
      FbxAnimCurveNode* n = FbxAnimCurveNode::Create(m_poScene, name.c_str());
      property_table p(r, &m_nSteps);
      for (const char* c : {"X", "Y", "Z"}) {
        double v = 0;
        p.number(std::string("d|") + c, v);
        n->addChannel(c, v);
      }
      o = n;
    } else if (r.m_strName == "AnimationCurve") {
      FbxAnimCurve* c = FbxAnimCurve::Create(m_poScene, name.c_str());
      if (!readCurve(r, c, error)) return false;
      o = c;
    }
    return true;
  }

public:
  // A connection as the reader hands it over, kept in short (what links
  // it names) until every object is made; one that links nothing is
  // dropped.
  bool takeConnection(const fbx_record& c) {
    const auto& v = c.m_vecValues;
    if (c.m_strName != "C" || v.size() < 3 || v[0].m_cType != 'S' || !v[1].isNumber() || !v[2].isNumber()) return true;
    const bool op = v[0].m_strBytes == "OP";
    if (!op && v[0].m_strBytes != "OO") return true;
    link l;
    l.m_nChild = v[1].asInt();
    l.m_nParent = v[2].asInt();
    l.m_bProperty = op;
    if (op && v.size() >= 4 && v[3].m_cType == 'S') l.m_strProperty = v[3].m_strBytes;
    m_nHeld += 2 * sizeof(link) + l.m_strProperty.size();
    m_vecLinks.push_back(std::move(l));
    return true;
  }

private:
  struct link {
    std::int64_t m_nChild = 0, m_nParent = 0;
    bool m_bProperty = false;  // "OP": to a property of the parent
    std::string m_strProperty;
  };

  bool connect(const fbx_record& root) {
    // Connections a reader did not hand over (a tree read whole).
    if (const fbx_record* conns = root.find("Connections"))
      for (const auto& cp : conns->m_vecChildren) takeConnection(*cp);
    auto find = [&](std::int64_t id) -> FbxObject* {
      auto it = m_mapObjects.find(id);
      return it == m_mapObjects.end() ? nullptr : it->second;
    };
    std::vector<FbxNode*> childOrder;
    // Each layer joins a take once, however often the file connects them.
    std::set<std::pair<FbxAnimStack*, FbxAnimLayer*>> members;
    for (const link& l : m_vecLinks) {
      FbxObject* child = find(l.m_nChild);
      FbxObject* parent = l.m_nParent == 0 ? m_poScene->GetRootNode() : find(l.m_nParent);
      if (!child || !parent) continue;
      const bool op = l.m_bProperty;
      const std::string& prop = l.m_strProperty;
      FbxNode* parentNode = dynamic_cast<FbxNode*>(parent);
      if (FbxNode* node = dynamic_cast<FbxNode*>(child)) {
        // The first parent named wins; the tree is linked after the loop.
        if (!node->m_poLinkParent) childOrder.push_back(node);
        if (parentNode && node != parentNode && !node->m_poLinkParent) node->m_poLinkParent = parentNode;
      } else if (FbxNodeAttribute* a = dynamic_cast<FbxNodeAttribute*>(child)) {
        if (parentNode && !parentNode->GetNodeAttribute() && !a->GetNode()) parentNode->SetNodeAttribute(a);
      } else if (FbxAnimLayer* layer = dynamic_cast<FbxAnimLayer*>(child)) {
        if (FbxAnimStack* stack = dynamic_cast<FbxAnimStack*>(parent)) {
          ++m_nSteps;
          if (members.emplace(stack, layer).second) stack->m_vecSources.push_back(layer);
        }
      } else if (FbxAnimCurveNode* cn = dynamic_cast<FbxAnimCurveNode*>(child)) {
        if (FbxAnimLayer* layer = dynamic_cast<FbxAnimLayer*>(parent)) {
          if (!cn->m_poLayer) layer->AddMember(cn);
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
            m_nSteps += target->GetChannelsCount();
            const int c = target->findChannel(prop.c_str() + 2);
            if (c >= 0 && !target->GetCurve(static_cast<unsigned>(c))) target->ConnectToChannel(curve, static_cast<unsigned>(c));
          }
        }
      }
    }
    std::vector<link>().swap(m_vecLinks);
    linkTree(childOrder);
    return true;
  }

  // Parents form a tree: a link that would close a loop is dropped. Each
  // node is walked up once (marks), so deep or looping hierarchies from a
  // damaged file cost linear time.
  static void linkTree(const std::vector<FbxNode*>& childOrder) {
    enum : std::uint8_t { eWalking = 1, eDone = 2 };
    std::vector<FbxNode*> path;
    for (FbxNode* start : childOrder) {
      path.clear();
      FbxNode* n = start;
      while (n && n->m_nLinkState == 0) {
        n->m_nLinkState = eWalking;
        path.push_back(n);
        FbxNode* p = n->m_poLinkParent;
        if (p && p->m_nLinkState == eWalking) {
          n->m_poLinkParent = nullptr;  // closes a loop
          p = nullptr;
        }
        n = p;
      }
      for (FbxNode* done : path) done->m_nLinkState = eDone;
    }
    for (FbxNode* child : childOrder)
      if (child->m_poLinkParent && !child->GetParent()) child->m_poLinkParent->linkChild(child);
    for (FbxNode* child : childOrder) {
      child->m_poLinkParent = nullptr;
      child->m_nLinkState = 0;
    }
  }

  FbxScene* m_poScene;
  std::map<std::int64_t, FbxObject*> m_mapObjects;
  std::vector<link> m_vecLinks;
  // Every model made, with the values it gave itself.
  std::vector<std::pair<FbxNode*, std::uint32_t>> m_vecModels;
  std::uint64_t m_nSteps = 0;
  std::uint64_t m_nHeld = 0;
  // An object, its entry among the ids and its share of the scene's lists
  // (a node, the largest, takes about 400 bytes itself).
  static constexpr std::uint64_t kObjectBytes = 640;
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
  // Objects are made as the reader reaches them, so that no record (nor its
  // arrays) waits for the end of the file.
  std::string error;
  bool ok = false;
  m_nLookupSteps = 0;
  const std::uint64_t lookupsBefore = fbx_record::lookups();
  // Memory that runs out while a file is read fails the import; the objects
  // made so far stay in the scene for its owner to free.
  try {
    scene_builder builder(scene);
    const fbx_object_reader objects = [&](fbx_record& r, std::string& e) { return builder.take(r, e); };
    // Only what the scene is built from is held of the file.
    fbx_read_filter filter;
    filter.connections = [&](fbx_record& c) { return builder.takeConnection(c); };
    filter.keepTopLevel = scene_builder::usedTopLevel;
    filter.valuesKept = scene_builder::kValuesUsed;
    filter.arrays = scene_builder::arrayUse;
    filter.held = [&] { return builder.held(); };
    fbx_record root;
    ok = m_pFile ? fbxReadBinaryFile(m_pFile, m_nFileSize, root, m_nVersion, error, objects, filter)
                 : fbxReadBinary(m_strBytes.data(), m_strBytes.size(), root, m_nVersion, error, objects, filter);
    ok = ok && builder.finish(root, error);
    m_nLookupSteps = builder.steps() + (fbx_record::lookups() - lookupsBefore);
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
