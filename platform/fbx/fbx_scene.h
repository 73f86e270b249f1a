#pragma once
// The objects of an FBX scene: manager, settings, scene, nodes and their
// attributes (skeleton, mesh, null), skin and clusters, poses and animation.
// Every object belongs to the manager it was made in; FbxManager::Destroy
// frees them all. FbxObject::Destroy detaches an object from the scene and
// frees it with its manager, so a second Destroy of the same object is
// harmless.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/fbx/fbx_math.h"

class FbxManager;
class FbxScene;
class FbxNode;
class FbxAnimLayer;
class FbxAnimCurveNode;
class FbxAnimCurve;
class FbxIOSettings;

#define IOSROOT "IOSRoot"

class FbxObject {
public:
  virtual ~FbxObject() = default;
  const char* GetName() const { return m_strName.c_str(); }
  void SetName(const char* name) { m_strName = name ? name : ""; }
  FbxManager* GetFbxManager() const { return m_poManager; }
  FbxScene* GetScene() const { return m_poScene; }
  // Detaches the object; its memory goes with the manager.
  virtual void Destroy(bool recursive = false);
  bool isDestroyed() const { return m_bDestroyed; }

  // Objects connected to this one as sources (a stack's layers, a layer's
  // curve nodes, a scene's objects).
  template <class T>
  int GetSrcObjectCount() const {
    int n = 0;
    for (FbxObject* o : m_vecSources)
      if (dynamic_cast<T*>(o)) ++n;
    return n;
  }
  template <class T>
  T* GetSrcObject(int index = 0) const {
    for (FbxObject* o : m_vecSources)
      if (T* t = dynamic_cast<T*>(o))
        if (index-- == 0) return t;
    return nullptr;
  }

  // The id the file uses for the object; unique in the process.
  std::int64_t m_nUniqueId = 0;
  std::string m_strName;
  FbxManager* m_poManager = nullptr;
  FbxScene* m_poScene = nullptr;
  std::vector<FbxObject*> m_vecSources;
  bool m_bDestroyed = false;

protected:
  FbxObject() = default;
  virtual void detach() {}
  friend class FbxManager;
};

template <class T>
T* fbxCreateObject(FbxManager* manager, FbxScene* scene, const char* name);

#define FBX_CREATE(T)                                                                                      \
  static T* Create(FbxManager* manager, const char* name) { return fbxCreateObject<T>(manager, nullptr, name); } \
  static T* Create(FbxScene* scene, const char* name) { return fbxCreateObject<T>(nullptr, scene, name); }

// ---------------------------------------------------------------------------

class FbxIOSettings : public FbxObject {
public:
  FBX_CREATE(FbxIOSettings)
  void SetBoolProp(const char* name, bool value) { m_mapBool[name] = value; }
  bool GetBoolProp(const char* name, bool defaultValue) const {
    auto it = m_mapBool.find(name);
    return it == m_mapBool.end() ? defaultValue : it->second;
  }
  std::map<std::string, bool> m_mapBool;
};

// The file formats this layer writes: one, binary FBX.
class FbxIOPluginRegistry {
public:
  int GetNativeWriterFormat() const { return 0; }
  int GetWriterFormatCount() const { return 1; }
  bool WriterIsFBX(int format) const { return format == 0; }
  const char* GetWriterFormatDescription(int format) const { return format == 0 ? "FBX binary (*.fbx)" : nullptr; }
  int FindWriterIDByDescription(const char* description) const;
  int GetNativeReaderFormat() const { return 0; }
};

class FbxManager {
public:
  static FbxManager* Create();
  // Frees every object made in the manager, then the manager.
  void Destroy();
  static const char* GetVersion(bool full = true);
  static void GetFileFormatVersion(int& major, int& minor, int& revision);
  FbxIOSettings* GetIOSettings() const { return m_poIOSettings; }
  void SetIOSettings(FbxIOSettings* settings) { m_poIOSettings = settings; }
  // Plug-ins are never loaded: this layer has no plug-in code to run.
  bool LoadPluginsDirectory(const char* path, const char* extensions = nullptr) { return true; }
  FbxIOPluginRegistry* GetIOPluginRegistry() { return &m_oRegistry; }

  // Takes ownership of a new object.
  void adopt(FbxObject* object);
  size_t objectCount() const { return m_vecObjects.size(); }

private:
  FbxManager() = default;
  ~FbxManager() = default;
  std::vector<std::unique_ptr<FbxObject>> m_vecObjects;
  FbxIOSettings* m_poIOSettings = nullptr;
  FbxIOPluginRegistry m_oRegistry;
};

std::string FbxGetApplicationDirectory();

// ---------------------------------------------------------------------------
// Properties

class FbxPropertyDouble {
public:
  double Get() const { return m_fValue; }
  void Set(double v) { m_fValue = v; }
  double m_fValue = 0;
};

class FbxPropertyString {
public:
  std::string Get() const { return m_strValue; }
  void Set(const char* v) { m_strValue = v ? v : ""; }
  std::string m_strValue;
};

// A three-double property that may be animated ("Lcl Translation" ...). Its
// name and its curve node's name are texts that live as long as the program
// (every node has three such properties: they hold no copy).
class FbxPropertyDouble3 {
public:
  FbxPropertyDouble3(FbxObject* owner, const char* name, const char* curveNodeName, FbxDouble3 value)
      : m_poOwner(owner), m_pName(name), m_pCurveNodeName(curveNodeName), m_oValue(value) {}
  FbxDouble3 Get() const { return m_oValue; }
  void Set(const FbxDouble3& v) { m_oValue = v; }
  const char* GetName() const { return m_pName; }
  // The property's curve node in the layer, made (and added to the layer)
  // when `create` is set.
  FbxAnimCurveNode* GetCurveNode(FbxAnimLayer* layer, bool create = false);
  // The curve of channel "X", "Y" or "Z" in the layer, made when `create`.
  FbxAnimCurve* GetCurve(FbxAnimLayer* layer, const char* channel, bool create = false);
  // The value at a time in the layer: a channel without curve keeps the
  // curve node's (or the property's) value.
  FbxDouble3 EvaluateValue(FbxAnimLayer* layer, FbxTime time) const;

  FbxObject* m_poOwner;
  const char* m_pName;
  const char* m_pCurveNodeName;
  FbxDouble3 m_oValue;
  std::vector<FbxAnimCurveNode*> m_vecCurveNodes;
};

// ---------------------------------------------------------------------------
// Node attributes

class FbxNodeAttribute : public FbxObject {
public:
  enum EType { eUnknown, eNull, eMarker, eSkeleton, eMesh, eNurbs, ePatch, eCamera, eLight };
  virtual EType GetAttributeType() const { return eUnknown; }
  FbxNode* GetNode() const { return m_poNode; }
  FbxNode* m_poNode = nullptr;
};

class FbxNull : public FbxNodeAttribute {
public:
  FBX_CREATE(FbxNull)
  EType GetAttributeType() const override { return eNull; }
};

class FbxSkeleton : public FbxNodeAttribute {
public:
  FBX_CREATE(FbxSkeleton)
  enum EType { eRoot, eLimb, eLimbNode, eEffector };
  FbxSkeleton() { Size.Set(100.0); }
  FbxNodeAttribute::EType GetAttributeType() const override { return FbxNodeAttribute::eSkeleton; }
  void SetSkeletonType(EType type) { m_eType = type; }
  EType GetSkeletonType() const { return m_eType; }
  void SetLimbNodeColor(const FbxColor& c) { m_oColor = c; }
  FbxColor GetLimbNodeColor() const { return m_oColor; }
  FbxPropertyDouble Size;

private:
  EType m_eType = eRoot;
  FbxColor m_oColor{0.8, 0.8, 0.8, 1.0};
};

class FbxLayerElement {
public:
  enum EMappingMode { eNone, eByControlPoint, eByPolygonVertex, eByPolygon, eByEdge, eAllSame };
  enum EReferenceMode { eDirect, eIndex, eIndexToDirect };
  void SetMappingMode(EMappingMode m) { m_eMapping = m; }
  void SetReferenceMode(EReferenceMode m) { m_eReference = m; }
  EMappingMode GetMappingMode() const { return m_eMapping; }
  EReferenceMode GetReferenceMode() const { return m_eReference; }
  const char* GetName() const { return m_strName.c_str(); }
  EMappingMode m_eMapping = eByControlPoint;
  EReferenceMode m_eReference = eDirect;
  std::string m_strName;
};

template <class T>
class FbxLayerElementArrayTemplate {
public:
  int Add(const T& v) {
    m_vec.push_back(v);
    return static_cast<int>(m_vec.size()) - 1;
  }
  int GetCount() const { return static_cast<int>(m_vec.size()); }
  T GetAt(int i) const { return m_vec[static_cast<size_t>(i)]; }
  void SetAt(int i, const T& v) { m_vec[static_cast<size_t>(i)] = v; }
  void Resize(int n) { m_vec.resize(static_cast<size_t>(n)); }
  // Room for n elements, so that adding up to them grows the array once.
  void Reserve(int n) { m_vec.reserve(static_cast<size_t>(n > 0 ? n : 0)); }
  void Clear() { m_vec.clear(); }
  std::vector<T> m_vec;
};

class FbxLayerElementNormal : public FbxLayerElement {
public:
  FbxLayerElementArrayTemplate<FbxVector4>& GetDirectArray() { return m_oDirect; }
  FbxLayerElementArrayTemplate<int>& GetIndexArray() { return m_oIndex; }
  FbxLayerElementArrayTemplate<FbxVector4> m_oDirect;
  FbxLayerElementArrayTemplate<int> m_oIndex;
};

class FbxLayerElementUV : public FbxLayerElement {
public:
  FbxLayerElementArrayTemplate<FbxVector2>& GetDirectArray() { return m_oDirect; }
  FbxLayerElementArrayTemplate<int>& GetIndexArray() { return m_oIndex; }
  FbxLayerElementArrayTemplate<FbxVector2> m_oDirect;
  FbxLayerElementArrayTemplate<int> m_oIndex;
};

class FbxLayerElementSmoothing : public FbxLayerElement {
public:
  FbxLayerElementArrayTemplate<int>& GetDirectArray() { return m_oDirect; }
  FbxLayerElementArrayTemplate<int> m_oDirect;
};

class FbxDeformer : public FbxObject {
public:
  enum EDeformerType { eUnknown, eSkin, eBlendShape, eVertexCache };
  virtual EDeformerType GetDeformerType() const { return eUnknown; }
};

class FbxGeometry : public FbxNodeAttribute {
public:
  int AddDeformer(FbxDeformer* deformer);
  int GetDeformerCount() const { return static_cast<int>(m_vecDeformers.size()); }
  int GetDeformerCount(FbxDeformer::EDeformerType type) const;
  FbxDeformer* GetDeformer(int index, FbxDeformer::EDeformerType type) const;
  std::vector<FbxDeformer*> m_vecDeformers;
};

class FbxMesh : public FbxGeometry {
public:
  FBX_CREATE(FbxMesh)
  EType GetAttributeType() const override { return eMesh; }

  void InitControlPoints(int count);
  int GetControlPointsCount() const { return static_cast<int>(m_vecPoints.size()); }
  FbxVector4* GetControlPoints() { return m_vecPoints.empty() ? nullptr : m_vecPoints.data(); }
  void SetControlPointAt(const FbxVector4& p, int index) {
    if (index < 0) return;
    if (static_cast<size_t>(index) >= m_vecPoints.size()) m_vecPoints.resize(static_cast<size_t>(index) + 1);
    m_vecPoints[static_cast<size_t>(index)] = p;
  }
  // Sets the normal of a control point in the normal element (made when
  // missing), which must map by control point.
  void SetControlPointNormalAt(const FbxVector4& n, int index, bool i2dSearch = false);

  FbxLayerElementNormal* CreateElementNormal();
  FbxLayerElementNormal* GetElementNormal(int index = 0);
  int GetElementNormalCount() const { return static_cast<int>(m_vecNormals.size()); }
  enum ETextureType { eTextureDiffuse = 0 };
  FbxLayerElementUV* CreateElementUV(const char* name, int textureType = eTextureDiffuse);
  FbxLayerElementUV* GetElementUV(int index = 0);
  int GetElementUVCount() const { return static_cast<int>(m_vecUVs.size()); }
  FbxLayerElementSmoothing* CreateElementSmoothing();
  FbxLayerElementSmoothing* GetElementSmoothing(int index = 0);

  // Room for that many polygons and polygon corners.
  void ReservePolygonCount(int count) { m_vecPolygonStarts.reserve(static_cast<size_t>(count > 0 ? count : 0)); }
  void ReservePolygonVertexCount(int count) {
    m_vecPolygonVertices.reserve(static_cast<size_t>(count > 0 ? count : 0));
  }
  // A polygon is begun, given its corners and ended; one of fewer than
  // three corners is dropped when it ends. (Inline: a mesh is built with
  // one call per corner.)
  void BeginPolygon(int material = -1, int texture = -1, int group = -1, bool legacy = true) {
    if (m_bInPolygon) EndPolygon();
    m_bInPolygon = true;
    m_vecPolygonStarts.push_back(static_cast<int>(m_vecPolygonVertices.size()));
  }
  void AddPolygon(int index, int textureUVIndex = -1) {
    if (!m_bInPolygon) BeginPolygon();
    m_vecPolygonVertices.push_back(index);
  }
  void EndPolygon() {
    if (!m_bInPolygon) return;
    m_bInPolygon = false;
    if (m_vecPolygonVertices.size() - static_cast<size_t>(m_vecPolygonStarts.back()) < 3) {
      m_vecPolygonVertices.resize(static_cast<size_t>(m_vecPolygonStarts.back()));
      m_vecPolygonStarts.pop_back();
    }
  }
  int GetPolygonCount() const { return static_cast<int>(m_vecPolygonStarts.size()); }
  int GetPolygonSize(int polygon) const {
    if (polygon < 0 || polygon >= GetPolygonCount()) return -1;
    return polygonEnd(static_cast<size_t>(polygon)) - m_vecPolygonStarts[static_cast<size_t>(polygon)];
  }
  // The control point of a polygon's corner; -1 when out of range.
  int GetPolygonVertex(int polygon, int corner) const {
    const int size = GetPolygonSize(polygon);
    if (size < 0 || corner < 0 || corner >= size) return -1;
    return m_vecPolygonVertices[static_cast<size_t>(m_vecPolygonStarts[static_cast<size_t>(polygon)] + corner)];
  }
  int GetPolygonVertexCount() const { return static_cast<int>(m_vecPolygonVertices.size()); }
  // The polygon-vertex index after a polygon's last corner.
  int polygonEnd(size_t polygon) const {
    return polygon + 1 < m_vecPolygonStarts.size() ? m_vecPolygonStarts[polygon + 1] : GetPolygonVertexCount();
  }

  // Edges: every unordered pair of consecutive polygon corners once, kept as
  // the polygon-vertex index of its first corner.
  void BuildMeshEdgeArray();
  int GetMeshEdgeCount() const { return static_cast<int>(m_vecEdges.size()); }
  // The edge between two control points, -1 when there is none.
  int findEdge(int a, int b) const;

  std::vector<FbxVector4> m_vecPoints;
  std::vector<int> m_vecPolygonVertices;
  std::vector<int> m_vecPolygonStarts;
  std::vector<int> m_vecEdges;
  // Edge lookup: an open-addressed table keyed by the pair of control
  // points (lower, higher), each slot holding an edge or -1, and each
  // edge's pair. Keyed by the whole pair, a point shared by many edges (the
  // centre of a fan) costs no more than any other.
  std::vector<int> m_vecEdgeSlots;
  unsigned m_nEdgeSlotBits = 0;  // the table has 2^bits slots
  std::vector<std::uint64_t> m_vecEdgeKeys;
  // Slots looked at, building and looking up, all told (what the lookups
  // cost).
  mutable std::uint64_t m_nEdgeProbes = 0;
  std::vector<std::unique_ptr<FbxLayerElementNormal>> m_vecNormals;
  std::vector<std::unique_ptr<FbxLayerElementUV>> m_vecUVs;
  std::vector<std::unique_ptr<FbxLayerElementSmoothing>> m_vecSmoothing;
  bool m_bInPolygon = false;
};

class FbxGeometryConverter {
public:
  explicit FbxGeometryConverter(FbxManager* manager) {}
  // Marks an edge hard where the corners on its two sides carry different
  // normals (per edge, element "ByEdge").
  void ComputeEdgeSmoothingFromNormals(FbxMesh* mesh) const;
  // Turns edge smoothing into smoothing groups per polygon: polygons joined
  // by smooth edges share a group.
  void ComputePolygonSmoothingFromEdgeSmoothing(FbxMesh* mesh, int layer = 0) const;
};

// ---------------------------------------------------------------------------
// Skin

class FbxCluster : public FbxObject {
public:
  FBX_CREATE(FbxCluster)
  enum ELinkMode { eNormalize, eAdditive, eTotalOne };
  void SetLink(FbxNode* node) { m_poLink = node; }
  FbxNode* GetLink() const { return m_poLink; }
  void SetLinkMode(ELinkMode mode) { m_eMode = mode; }
  ELinkMode GetLinkMode() const { return m_eMode; }
  void AddControlPointIndex(int index, double weight) {
    m_vecIndices.push_back(index);
    m_vecWeights.push_back(weight);
  }
  // Room for n control points.
  void reserveControlPoints(int n) {
    m_vecIndices.reserve(static_cast<size_t>(n > 0 ? n : 0));
    m_vecWeights.reserve(static_cast<size_t>(n > 0 ? n : 0));
  }
  int GetControlPointIndicesCount() const { return static_cast<int>(m_vecIndices.size()); }
  int* GetControlPointIndices() { return m_vecIndices.empty() ? nullptr : m_vecIndices.data(); }
  double* GetControlPointWeights() { return m_vecWeights.empty() ? nullptr : m_vecWeights.data(); }
  void SetTransformMatrix(const FbxAMatrix& m) { m_oTransform = m; }
  void SetTransformLinkMatrix(const FbxAMatrix& m) { m_oTransformLink = m; }
  FbxAMatrix& GetTransformMatrix(FbxAMatrix& m) const { return m = m_oTransform; }
  FbxAMatrix& GetTransformLinkMatrix(FbxAMatrix& m) const { return m = m_oTransformLink; }

  FbxNode* m_poLink = nullptr;
  ELinkMode m_eMode = eNormalize;
  std::vector<int> m_vecIndices;
  std::vector<double> m_vecWeights;
  FbxAMatrix m_oTransform, m_oTransformLink;
};

class FbxSkin : public FbxDeformer {
public:
  FBX_CREATE(FbxSkin)
  EDeformerType GetDeformerType() const override { return eSkin; }
  bool AddCluster(FbxCluster* cluster);
  int GetClusterCount() const { return static_cast<int>(m_vecClusters.size()); }
  FbxCluster* GetCluster(int i) const { return m_vecClusters[static_cast<size_t>(i)]; }
  std::vector<FbxCluster*> m_vecClusters;
};

// ---------------------------------------------------------------------------
// Poses

class FbxPose : public FbxObject {
public:
  FBX_CREATE(FbxPose)
  void SetIsBindPose(bool b) { m_bBindPose = b; }
  bool IsBindPose() const { return m_bBindPose; }
  // Adds a node with its matrix; a node already in the pose keeps its entry.
  int Add(FbxNode* node, const FbxMatrix& matrix, bool localMatrix = false, bool multipleBindPose = true);
  int GetCount() const { return static_cast<int>(m_vecNodes.size()); }
  FbxNode* GetNode(int i) const { return m_vecNodes[static_cast<size_t>(i)]; }
  const FbxMatrix& GetMatrix(int i) const { return m_vecMatrices[static_cast<size_t>(i)]; }

  bool m_bBindPose = false;
  std::vector<FbxNode*> m_vecNodes;
  std::vector<FbxMatrix> m_vecMatrices;
};

// ---------------------------------------------------------------------------
// Animation

struct FbxAnimCurveDef {
  enum EInterpolationType { eInterpolationConstant = 0x2, eInterpolationLinear = 0x4, eInterpolationCubic = 0x8 };
  enum ETangentMode {
    eTangentAuto = 0x100,
    eTangentTCB = 0x200,
    eTangentUser = 0x400,
    eTangentGenericBreak = 0x800
  };
};

// Keys are kept the way files hold them: times (one step apart as long as
// the keys keep to a grid, one time each once they do not), values, and the
// attributes (interpolation, tangents, slopes) that runs of keys share.
class FbxAnimCurve : public FbxObject {
public:
  FBX_CREATE(FbxAnimCurve)
  struct attributes {
    int m_nFlags = FbxAnimCurveDef::eInterpolationCubic | FbxAnimCurveDef::eTangentAuto;
    float m_fRightSlope = 0;
    float m_fNextLeftSlope = 0;
    bool operator==(const attributes& o) const {
      return m_nFlags == o.m_nFlags && m_fRightSlope == o.m_fRightSlope && m_fNextLeftSlope == o.m_fNextLeftSlope;
    }
    bool operator!=(const attributes& o) const { return !(*this == o); }
  };
  void KeyModifyBegin() {}
  void KeyModifyEnd() {}
  // Adds a key at a time (keys stay sorted by time; an existing key at the
  // same time is reused) and returns its index. A new key has the value 0
  // and the default attributes (cubic, automatic tangents).
  int KeyAdd(FbxTime time, int* lastIndex = nullptr);
  void KeySetValue(int index, float value);
  void KeySetInterpolation(int index, FbxAnimCurveDef::EInterpolationType type);
  void KeySetAttributes(int index, const attributes& a);
  int KeyGetCount() const { return static_cast<int>(m_vecValues.size()); }
  FbxTime KeyGetTime(int index) const { return FbxTime(timeAt(static_cast<size_t>(index))); }
  float KeyGetValue(int index) const { return m_vecValues[static_cast<size_t>(index)]; }
  const attributes& KeyGetAttributes(int index) const { return m_vecAttributes[runOf(static_cast<size_t>(index))]; }
  // The curve's value at a time: before the first key the first value,
  // after the last the last; between keys by the first key's interpolation.
  // With `last`, the search for the keys around the time starts at *last
  // and leaves the index found there: a walk forward in time costs no
  // search.
  float Evaluate(FbxTime time, int* last = nullptr) const;
  // Where a walk forward in time stands: the key after the last time and
  // the times in seconds of the keys around it.
  struct walk {
    int m_nKey = 0;
    size_t m_nPair = 0;  // the key after the pair whose times are kept; 0: none
    double m_fTimeA = 0, m_fTimeB = 0;
  };
  // Evaluate for a walk: `seconds` is time.GetSecondDouble(); the same
  // value, with the keys found from where the walk stands.
  float Evaluate(FbxTime time, double seconds, walk& w) const;

  FbxLongLong timeAt(size_t index) const {
    return m_vecTimes.empty() ? fbxGridTime(m_nFirstTime, m_nTimeStep, index) : m_vecTimes[index];
  }
  // The run holding a key.
  size_t runOf(size_t index) const;
  // Sets every key at once: times (ascending), values and the runs of
  // attributes (run r ends before key runEnds[r]; the last run ends at the
  // last key). Times on a grid are kept as the grid.
  void setKeys(std::vector<FbxLongLong> times, std::vector<float> values, std::vector<attributes> runs,
               std::vector<std::uint32_t> runEnds);
  // The same for keys at first + k * step (step > 0 when there are two keys
  // or more).
  void setGridKeys(FbxLongLong first, FbxLongLong step, std::vector<float> values, std::vector<attributes> runs,
                   std::vector<std::uint32_t> runEnds);
  // Appends a key after the last one (time past the last key's).
  void appendKey(FbxLongLong time, float value, const attributes& a);

  // Times: m_nFirstTime + k * m_nTimeStep while m_vecTimes is empty.
  FbxLongLong m_nFirstTime = 0;
  FbxLongLong m_nTimeStep = 0;
  std::vector<FbxLongLong> m_vecTimes;
  std::vector<float> m_vecValues;
  // Run r covers the keys from the end of run r - 1 up to m_vecRunEnds[r].
  std::vector<attributes> m_vecAttributes;
  std::vector<std::uint32_t> m_vecRunEnds;
  double m_fDefault = 0;

private:
  void appendTime(FbxLongLong time);
  void insertKey(size_t index, FbxLongLong time);
  // The first key after a time inside the keys (from *last when given).
  size_t keyAfter(FbxLongLong t, int* last) const;
  float between(size_t i1, double seconds, double ta, double tb) const;
  void mergeRuns();
};

class FbxAnimCurveNode : public FbxObject {
public:
  FBX_CREATE(FbxAnimCurveNode)
  struct channel {
    std::string m_strName;
    double m_fValue = 0;
    FbxAnimCurve* m_poCurve = nullptr;
  };
  unsigned GetChannelsCount() const { return static_cast<unsigned>(m_vecChannels.size()); }
  const char* GetChannelName(unsigned i) const { return m_vecChannels[i].m_strName.c_str(); }
  double GetChannelValue(unsigned i) const { return m_vecChannels[i].m_fValue; }
  FbxAnimCurve* GetCurve(unsigned channel, unsigned id = 0) const;
  // Makes a curve in the node's scene and connects it to the channel.
  FbxAnimCurve* CreateCurve(const char* curveNodeName, const char* channel);
  bool ConnectToChannel(FbxAnimCurve* curve, unsigned channel);
  int findChannel(const char* name) const;
  int addChannel(const char* name, double value);

  std::vector<channel> m_vecChannels;
  FbxAnimLayer* m_poLayer = nullptr;
  FbxObject* m_poTarget = nullptr;
  FbxPropertyDouble3* m_poProperty = nullptr;

protected:
  void detach() override;
};

class FbxAnimLayer : public FbxObject {
public:
  FBX_CREATE(FbxAnimLayer)
  bool AddMember(FbxAnimCurveNode* node);
  int GetMemberCount() const { return static_cast<int>(m_vecSources.size()); }
};

class FbxAnimStack : public FbxObject {
public:
  FBX_CREATE(FbxAnimStack)
  bool AddMember(FbxAnimLayer* layer);
  int GetMemberCount() const { return static_cast<int>(m_vecSources.size()); }
  void SetLocalTimeSpan(const FbxTimeSpan& span) { m_oLocalSpan = span; }
  FbxTimeSpan GetLocalTimeSpan() const { return m_oLocalSpan; }
  FbxPropertyString Description;
  FbxTimeSpan m_oLocalSpan;
};

class FbxAnimCurveFilterUnroll {
public:
  // Removes the 360-degree jumps between successive keys of every channel,
  // so that rotations interpolate the short way.
  bool Apply(FbxAnimCurveNode& node);
  bool Apply(FbxAnimCurve& curve);
};

// ---------------------------------------------------------------------------
// Nodes

class FbxTransform {
public:
  enum EInheritType { eInheritRrSs, eInheritRSrs, eInheritRrs };
};

class FbxNode : public FbxObject {
public:
  FBX_CREATE(FbxNode)
  enum EPivotSet { eSourcePivot, eDestinationPivot };

  FbxNode();
  bool AddChild(FbxNode* child);
  // Appends a parentless child without the loop check (the caller has made
  // sure the links form a tree).
  void linkChild(FbxNode* child) {
    child->m_poParent = this;
    m_vecChildren.push_back(child);
  }
  FbxNode* GetParent() const { return m_poParent; }
  int GetChildCount(bool recursive = false) const;
  FbxNode* GetChild(int index) const;
  // A node of that name below this one; `initial` is accepted and ignored
  // (names are compared as they are now).
  FbxNode* FindChild(const char* name, bool recursive = true, bool initial = false) const;

  bool SetNodeAttribute(FbxNodeAttribute* attribute);
  FbxNodeAttribute* GetNodeAttribute() const { return m_poAttribute; }
  FbxSkeleton* GetSkeleton() const { return dynamic_cast<FbxSkeleton*>(m_poAttribute); }
  FbxMesh* GetMesh() const { return dynamic_cast<FbxMesh*>(m_poAttribute); }

  void SetTransformationInheritType(FbxTransform::EInheritType t) { m_eInherit = t; }
  FbxTransform::EInheritType GetTransformationInheritType() const { return m_eInherit; }
  void SetRotationOrder(EPivotSet pivot, EFbxRotationOrder order) { m_eRotationOrder = order; }
  void GetRotationOrder(EPivotSet pivot, EFbxRotationOrder& order) const { order = m_eRotationOrder; }

  // The transform relative to the parent at a time, from the current
  // animation stack's first layer; FBXSDK_TIME_INFINITE takes the static
  // property values. Offsets, pivots, pre- and post-rotation are applied
  // (the node's rotation order for its rotation; pre- and post-rotation turn
  // X, then Y, then Z).
  FbxAMatrix EvaluateLocalTransform(FbxTime time = FBXSDK_TIME_INFINITE, EPivotSet pivot = eSourcePivot) const;
  // The local transform of the given translation, rotation and scaling with
  // the node's offsets, pivots, pre- and post-rotation and rotation order
  // (what EvaluateLocalTransform makes of the values at a time). The pre-
  // and post-rotation matrices may be given as made before (they do not
  // change with time).
  FbxAMatrix localTransform(const FbxDouble3& t, const FbxDouble3& r, const FbxDouble3& s,
                            const FbxAMatrix* preRotation = nullptr, const FbxAMatrix* postRotationInverse = nullptr) const;
  FbxAMatrix preRotationMatrix() const;
  FbxAMatrix postRotationInverseMatrix() const;
  // The layer transforms are evaluated with: the current stack's first.
  FbxAnimLayer* evaluationLayer() const;
  // The transform relative to the scene: the parents' transforms times the
  // local one.
  FbxAMatrix EvaluateGlobalTransform(FbxTime time = FBXSDK_TIME_INFINITE, EPivotSet pivot = eSourcePivot) const;

  FbxPropertyDouble3 LclTranslation;
  FbxPropertyDouble3 LclRotation;
  FbxPropertyDouble3 LclScaling;
  // The parts of the transform a node rarely has, made when one is first
  // set (most nodes have none: they hold no room for them).
  struct pivot_set {
    FbxDouble3 PreRotation, PostRotation, RotationOffset, RotationPivot, ScalingOffset, ScalingPivot;
    FbxDouble3 GeometricTranslation, GeometricRotation, GeometricScaling{1, 1, 1};
  };
  // To set them: made when missing.
  pivot_set& pivots();
  // To read them: the defaults (all zero, unit geometric scaling) when the
  // node has none.
  const pivot_set& pivotValues() const;
  bool hasPivots() const { return m_pPivots != nullptr; }

  FbxNode* m_poParent = nullptr;
  std::vector<FbxNode*> m_vecChildren;
  FbxNodeAttribute* m_poAttribute = nullptr;
  // The reader's while it links a file's nodes into a tree: the parent the
  // file names and how far the walk up from the node has come.
  FbxNode* m_poLinkParent = nullptr;
  std::uint8_t m_nLinkState = 0;
  std::unique_ptr<pivot_set> m_pPivots;
  FbxTransform::EInheritType m_eInherit = FbxTransform::eInheritRSrs;
  EFbxRotationOrder m_eRotationOrder = eEulerXYZ;

protected:
  void detach() override;
};

// ---------------------------------------------------------------------------
// Scene

class FbxSystemUnit {
public:
  explicit FbxSystemUnit(double scaleFactor = 1.0, double multiplier = 1.0)
      : m_fScale(scaleFactor), m_fMultiplier(multiplier) {}
  double GetScaleFactor() const { return m_fScale; }
  double GetMultiplier() const { return m_fMultiplier; }
  // The length of one unit of this system measured in `source` units: a
  // centimetre system from metres gives 0.01.
  double GetConversionFactorFrom(const FbxSystemUnit& source) const {
    return (m_fScale * m_fMultiplier) / (source.m_fScale * source.m_fMultiplier);
  }
  static const FbxSystemUnit cm, m, Inch;

private:
  double m_fScale, m_fMultiplier;  // centimetres per unit
};

class FbxGlobalSettings {
public:
  void SetSystemUnit(const FbxSystemUnit& u) { m_oUnit = u; }
  FbxSystemUnit GetSystemUnit() const { return m_oUnit; }
  // 0 leaves the frame rate to the reader.
  void SetCustomFrameRate(double fps) { m_fFrameRate = fps; }
  double GetCustomFrameRate() const { return m_fFrameRate; }

private:
  FbxSystemUnit m_oUnit;
  double m_fFrameRate = 0;
};

class FbxScene : public FbxObject {
public:
  static FbxScene* Create(FbxManager* manager, const char* name);
  FbxNode* GetRootNode() const { return m_poRoot; }
  FbxGlobalSettings& GetGlobalSettings() { return m_oSettings; }
  bool AddPose(FbxPose* pose);
  int GetPoseCount() const { return static_cast<int>(m_vecPoses.size()); }
  FbxPose* GetPose(int i) const { return m_vecPoses[static_cast<size_t>(i)]; }
  // The stack that transforms are evaluated with: the first one.
  FbxAnimStack* GetCurrentAnimationStack() const;

  // Every object made in the scene, in creation order.
  std::vector<FbxObject*> m_vecObjects;
  // The current stack, found again after objects come or go.
  mutable FbxAnimStack* m_poCurrentStack = nullptr;
  mutable bool m_bCurrentStackKnown = false;
  FbxNode* m_poRoot = nullptr;
  FbxGlobalSettings m_oSettings;
  std::vector<FbxPose*> m_vecPoses;

protected:
  void detach() override;
};

template <class T>
T* fbxCreateObject(FbxManager* manager, FbxScene* scene, const char* name) {
  if (scene) manager = scene->GetFbxManager();
  if (!manager) return nullptr;
  T* o = new T();
  o->SetName(name);
  o->m_poScene = scene;
  manager->adopt(o);
  if (scene) {
    scene->m_vecObjects.push_back(o);
    scene->m_vecSources.push_back(o);
    scene->m_bCurrentStackKnown = false;
  }
  return o;
}
