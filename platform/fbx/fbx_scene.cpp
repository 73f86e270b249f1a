/*
 * Implements an in-memory scene model: object lifetime and ids, animated three-value properties,
 * animation curves, mesh edges and smoothing, node hierarchies with their transforms, and scenes.
 * A manager gives every object it adopts a unique id, and objects that belong to a scene also sit
 * in the scene's object list; Destroy runs each type's detach to unlink neighbours, then removes
 * the object from those lists. A property keeps one curve node per animation layer, each channel
 * of which may hold a curve, so evaluation runs from a node's transform through its properties to
 * their curves. Curves store values with attribute runs, and their times as a regular grid or as
 * an explicit list. Meshes build an edge table that the smoothing conversions then use.
 */
#include "platform/fbx/fbx_scene.h"

#include <algorithm>
#include <climits>
#include <atomic>
#include <cmath>
#include <cstring>

// Each unit is built from one scale factor: cm at 1.0, so m is 100 of them and Inch 2.54.
const FbxSystemUnit FbxSystemUnit::cm(1.0);
const FbxSystemUnit FbxSystemUnit::m(100.0);
const FbxSystemUnit FbxSystemUnit::Inch(2.54);

// ---------------------------------------------------------------------------
// Manager and objects

void FbxObject::Destroy(bool recursive) {
  // A second Destroy returns here, so detach and the list removals run only once per object.
  if (m_bDestroyed) return;
  m_bDestroyed = true;
  // detach unlinks the object from its type's own neighbours (parent, children, layer, property)
  // before the scene's lists are touched.
  detach();
  if (m_poScene) {
    auto& v = m_poScene->m_vecObjects;
    // erase-remove drops every copy of this pointer, not just the first one.
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
    auto& s = m_poScene->m_vecSources;
    s.erase(std::remove(s.begin(), s.end(), this), s.end());
    // The destroyed object may have been the cached current stack, so the next
    // GetCurrentAnimationStack looks it up again.
    m_poScene->m_bCurrentStackKnown = false;
  }
}

// The manager lives on the heap and Destroy deletes it, so nothing may use it after Destroy.
FbxManager* FbxManager::Create() { return new FbxManager(); }

void FbxManager::Destroy() { delete this; }

const char* FbxManager::GetVersion(bool full) { return full ? "2020.0.1 (Vandrake FBX layer)" : "2020.0.1"; }

// Reports the file format version through the three out-parameters as 7, 4 and 0.
void FbxManager::GetFileFormatVersion(int& major, int& minor, int& revision) {
  major = 7;
  minor = 4;
  revision = 0;
}

// Gives the object its manager back-pointer and an id, then appends it to the manager's list.
void FbxManager::adopt(FbxObject* object) {
  object->m_poManager = this;
  // The counter is static and atomic: ids come from one sequence shared by all managers, and
  // concurrent adopt calls never receive the same id.
  static std::atomic<std::int64_t> s_nNextId{1000000000LL};
  object->m_nUniqueId = s_nNextId++;
  m_vecObjects.emplace_back(object);
}

// A linear scan in which the first matching description wins; a null description never matches, so
// it yields -1.
int FbxIOPluginRegistry::FindWriterIDByDescription(const char* description) const {
  for (int i = 0; i < GetWriterFormatCount(); ++i)
    if (description && std::strcmp(GetWriterFormatDescription(i), description) == 0) return i;
  return -1;
}

std::string FbxGetApplicationDirectory() { return std::string(); }

// ---------------------------------------------------------------------------
// Properties

FbxAnimCurveNode* FbxPropertyDouble3::GetCurveNode(FbxAnimLayer* layer, bool create) {
  // Without a layer there is nothing to find or attach to, even when create is set.
  if (!layer) return nullptr;
  // Returns the first node whose layer matches, so a property holds at most one node per layer in
  // practice.
  for (FbxAnimCurveNode* n : m_vecCurveNodes)
    if (n->m_poLayer == layer) return n;
  // Creating a node needs an owner, both to reach a scene or manager and to be the node's target.
  if (!create || !m_poOwner) return nullptr;
  // The node is made in the owner's scene when there is one, otherwise directly under its manager.
  FbxAnimCurveNode* n = m_poOwner->GetScene()
                            ? FbxAnimCurveNode::Create(m_poOwner->GetScene(), m_pCurveNodeName)
                            : FbxAnimCurveNode::Create(m_poOwner->GetFbxManager(), m_pCurveNodeName);
  n->m_poTarget = m_poOwner;
  n->m_poProperty = this;
  // The channels X, Y and Z are seeded with the current static value, so a channel without a curve
  // still evaluates to it.
  n->addChannel("X", m_oValue[0]);
  n->addChannel("Y", m_oValue[1]);
  n->addChannel("Z", m_oValue[2]);
  m_vecCurveNodes.push_back(n);
  // AddMember sets the node's m_poLayer, which is the field the search above matches on the next
  // call.
  layer->AddMember(n);
  return n;
}

// An unknown channel name yields null even when create is set; a channel's missing curve is made
// only when create is set, and it is named after the node.
FbxAnimCurve* FbxPropertyDouble3::GetCurve(FbxAnimLayer* layer, const char* channel, bool create) {
  FbxAnimCurveNode* n = GetCurveNode(layer, create);
  if (!n) return nullptr;
  const int c = n->findChannel(channel);
  if (c < 0) return nullptr;
  if (FbxAnimCurve* curve = n->GetCurve(static_cast<unsigned>(c))) return curve;
  return create ? n->CreateCurve(n->GetName(), channel) : nullptr;
}

// Starts from the static value, which is returned unchanged for a null layer or an infinite time.
FbxDouble3 FbxPropertyDouble3::EvaluateValue(FbxAnimLayer* layer, FbxTime time) const {
  FbxDouble3 v = m_oValue;
  if (!layer || time == FBXSDK_TIME_INFINITE) return v;
  for (FbxAnimCurveNode* n : m_vecCurveNodes) {
    if (n->m_poLayer != layer) continue;
    // At most three channels are read; a curve with no keys falls back to the channel's stored
    // value.
    for (unsigned c = 0; c < n->GetChannelsCount() && c < 3; ++c) {
      const FbxAnimCurve* curve = n->GetCurve(c);
      v[static_cast<int>(c)] = curve && curve->KeyGetCount() > 0 ? curve->Evaluate(time) : n->GetChannelValue(c);
    }
    // Only the first node on the layer counts.
    break;
  }
  return v;
}

// ---------------------------------------------------------------------------
// Mesh

int FbxGeometry::AddDeformer(FbxDeformer* deformer) {
  // The returned index counts deformers of every type, unlike the per-type index that GetDeformer
  // takes; adding the same deformer twice stores it twice.
  if (!deformer) return -1;
  m_vecDeformers.push_back(deformer);
  return static_cast<int>(m_vecDeformers.size()) - 1;
}

int FbxGeometry::GetDeformerCount(FbxDeformer::EDeformerType type) const {
  int n = 0;
  for (FbxDeformer* d : m_vecDeformers)
    if (d->GetDeformerType() == type) ++n;
  return n;
}

// The index counts only deformers of the given type: index-- reaches zero at the index-th match.
// With types skin, shape, skin, GetDeformer(1, skin) returns the third entry.
FbxDeformer* FbxGeometry::GetDeformer(int index, FbxDeformer::EDeformerType type) const {
  for (FbxDeformer* d : m_vecDeformers)
    if (d->GetDeformerType() == type && index-- == 0) return d;
  return nullptr;
}

// A negative count clamps to zero, and every point is reset, not just the new ones.
void FbxMesh::InitControlPoints(int count) { m_vecPoints.assign(static_cast<size_t>(std::max(count, 0)), FbxVector4()); }

// A negative index is ignored and the third argument is unused.
void FbxMesh::SetControlPointNormalAt(const FbxVector4& n, int index, bool) {
  if (index < 0) return;
  // Writes into the first normal element, creating one when the mesh has none.
  FbxLayerElementNormal* e = GetElementNormal(0);
  if (!e) e = CreateElementNormal();
  auto& a = e->GetDirectArray();
  // The array grows to fit: index 9 on an empty array resizes it to 10 entries.
  if (index >= a.GetCount()) a.Resize(index + 1);
  a.SetAt(index, n);
}

// Elements are owned through unique_ptr, so a returned pointer keeps pointing at the same element
// when the vector later grows.
FbxLayerElementNormal* FbxMesh::CreateElementNormal() {
  m_vecNormals.push_back(std::make_unique<FbxLayerElementNormal>());
  return m_vecNormals.back().get();
}
// An index out of range yields null, as in the UV and smoothing getters below.
FbxLayerElementNormal* FbxMesh::GetElementNormal(int index) {
  return index >= 0 && static_cast<size_t>(index) < m_vecNormals.size() ? m_vecNormals[static_cast<size_t>(index)].get()
                                                                          : nullptr;
}
// A null name becomes an empty string; the second argument is unused.
FbxLayerElementUV* FbxMesh::CreateElementUV(const char* name, int) {
  m_vecUVs.push_back(std::make_unique<FbxLayerElementUV>());
  m_vecUVs.back()->m_strName = name ? name : "";
  return m_vecUVs.back().get();
}
FbxLayerElementUV* FbxMesh::GetElementUV(int index) {
  return index >= 0 && static_cast<size_t>(index) < m_vecUVs.size() ? m_vecUVs[static_cast<size_t>(index)].get() : nullptr;
}
FbxLayerElementSmoothing* FbxMesh::CreateElementSmoothing() {
  m_vecSmoothing.push_back(std::make_unique<FbxLayerElementSmoothing>());
  return m_vecSmoothing.back().get();
}
FbxLayerElementSmoothing* FbxMesh::GetElementSmoothing(int index) {
  return index >= 0 && static_cast<size_t>(index) < m_vecSmoothing.size()
             ? m_vecSmoothing[static_cast<size_t>(index)].get()
             : nullptr;
}

namespace {
// The key does not depend on direction: the smaller index goes in the high 32 bits, so (5, 2) and
// (2, 5) both give (2 << 32) | 5.
std::uint64_t edgeKey(int a, int b) {
  const std::uint32_t lo = static_cast<std::uint32_t>(std::min(a, b)), hi = static_cast<std::uint32_t>(std::max(a, b));
  return (static_cast<std::uint64_t>(lo) << 32) | hi;
}
// The first slot of a key in a table of 2^bits slots (Fibonacci hashing:
// the key's high product bits, which every bit of the key reaches).
size_t edgeSlot(std::uint64_t key, unsigned bits) {
  return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - bits));
}
}  // namespace

// Edges are numbered in the order they first occur, each kept as the
// polygon-vertex index of its first corner, and found again through a table
// keyed by their pair of points. Every corner gives at most one edge, so a
// table of at least one and a half slots per corner is never more than two
// thirds full and a lookup looks at a few slots.
void FbxMesh::BuildMeshEdgeArray() {
  // A rebuild starts empty, so indices from an earlier build do not carry over.
  m_vecEdges.clear();
  m_vecEdgeKeys.clear();
  const size_t corners = m_vecPolygonVertices.size();
  // The table size is the smallest power of two of at least one and a half slots per corner, and
  // never under 16: 100 corners need 150, which gives bits 8 and 256 slots.
  unsigned bits = 4;
  while ((size_t(1) << bits) < corners + corners / 2) ++bits;
  m_vecEdgeSlots.assign(size_t(1) << bits, -1);
  m_nEdgeSlotBits = bits;
  // Because the size is a power of two, & mask wraps a probe from the last slot back to slot 0.
  const size_t mask = m_vecEdgeSlots.size() - 1;
  // A closed mesh has an edge for every second corner, and each edge on a
  // border one more: room for a border of a sixteenth of the corners.
  const size_t room = corners / 2 + corners / 16 + 16;
  // The reserve only avoids regrowth; push_back still grows past it for meshes with longer
  // borders.
  m_vecEdges.reserve(room);
  m_vecEdgeKeys.reserve(room);
  const int* vertices = m_vecPolygonVertices.data();
  for (size_t p = 0; p < m_vecPolygonStarts.size(); ++p) {
    // polygonEnd gives one past the polygon's last corner.
    const size_t start = static_cast<size_t>(m_vecPolygonStarts[p]), end = static_cast<size_t>(polygonEnd(p));
    for (size_t k = start; k < end; ++k) {
      // The last corner pairs with the polygon's first: for corners 4 to 7, corner 7 joins vertex
      // 7's point to vertex 4's.
      const std::uint64_t key = edgeKey(vertices[k], vertices[k + 1 < end ? k + 1 : start]);
      size_t slot = edgeSlot(key, bits);
      // Linear probing stops at an empty slot (-1) or at the slot holding this key; an empty slot
      // always exists because the table is never full.
      for (;;) {
        // m_nEdgeProbes counts every slot visited, in both building and findEdge.
        ++m_nEdgeProbes;
        const int e = m_vecEdgeSlots[slot];
        if (e < 0 || m_vecEdgeKeys[static_cast<size_t>(e)] == key) break;
        slot = (slot + 1) & mask;
      }
      // An edge already recorded keeps its first corner, so a polygon sharing it adds nothing.
      if (m_vecEdgeSlots[slot] >= 0) continue;
      // An edge's id is the current count, so m_vecEdgeKeys and m_vecEdges grow in step and are
      // indexed by the same id.
      m_vecEdgeSlots[slot] = static_cast<int>(m_vecEdges.size());
      m_vecEdgeKeys.push_back(key);
      m_vecEdges.push_back(static_cast<int>(k));
    }
  }
}

// Repeats the build's probe with the same slot bits, so it yields the edge's id, or -1 when the
// pair is not an edge or no table has been built; the order of a and b does not matter.
int FbxMesh::findEdge(int a, int b) const {
  if (m_vecEdgeSlots.empty()) return -1;
  const std::uint64_t key = edgeKey(a, b);
  const size_t mask = m_vecEdgeSlots.size() - 1;
  for (size_t slot = edgeSlot(key, m_nEdgeSlotBits);; slot = (slot + 1) & mask) {
    ++m_nEdgeProbes;
    const int e = m_vecEdgeSlots[slot];
    if (e < 0 || m_vecEdgeKeys[static_cast<size_t>(e)] == key) return e;
  }
}

// Every edge starts smooth (1); the edge table is built first when it is still empty.
void FbxGeometryConverter::ComputeEdgeSmoothingFromNormals(FbxMesh* mesh) const {
  if (!mesh) return;
  if (mesh->m_vecEdges.empty()) mesh->BuildMeshEdgeArray();
  FbxLayerElementNormal* normals = mesh->GetElementNormal(0);
  std::vector<int> smooth(mesh->m_vecEdges.size(), 1);
  // With one normal per control point, both sides of an edge always see the
  // same normals; only per-corner normals can make an edge hard.
  if (normals && normals->GetMappingMode() == FbxLayerElement::eByPolygonVertex &&
      normals->GetReferenceMode() == FbxLayerElement::eDirect) {
    // Keyed by the sorted pair of points; each entry lists, per polygon using the edge, the
    // normals it has at the lower point and at the higher one.
    std::map<std::pair<int, int>, std::vector<std::pair<FbxVector4, FbxVector4>>> seen;
    auto& a = normals->GetDirectArray();
    for (int p = 0; p < mesh->GetPolygonCount(); ++p) {
      const int size = mesh->GetPolygonSize(p), start = mesh->m_vecPolygonStarts[static_cast<size_t>(p)];
      for (int c = 0; c < size; ++c) {
        const int ia = start + c, ib = start + (c + 1) % size;
        // A pair is recorded only while ib lies inside the normal array.
        if (ib >= a.GetCount()) continue;
        int va = mesh->GetPolygonVertex(p, c), vb = mesh->GetPolygonVertex(p, (c + 1) % size);
        FbxVector4 na = a.GetAt(ia), nb = a.GetAt(ib);
        // Neighbouring polygons run along a shared edge in opposite directions; swapping the
        // normals with the points keeps .first at the lower point, so both sides are compared end
        // to end.
        if (va > vb) {
          std::swap(va, vb);
          std::swap(na, nb);
        }
        seen[{va, vb}].push_back({na, nb});
      }
    }
    // Compares x, y and z within 1e-6; w is not compared.
    auto same = [](const FbxVector4& x, const FbxVector4& y) {
      return std::fabs(x[0] - y[0]) < 1e-6 && std::fabs(x[1] - y[1]) < 1e-6 && std::fabs(x[2] - y[2]) < 1e-6;
    };
    // An edge turns hard when any polygon's normals differ from the first polygon's at either end;
    // an edge seen by one polygon stays smooth. Faces meeting at edge (3, 8) with normals (0,0,1)
    // and (1,0,0) at point 3 make it hard.
    for (const auto& e : seen) {
      const int edge = mesh->findEdge(e.first.first, e.first.second);
      if (edge < 0) continue;
      for (size_t i = 1; i < e.second.size(); ++i)
        if (!same(e.second[0].first, e.second[i].first) || !same(e.second[0].second, e.second[i].second))
          smooth[static_cast<size_t>(edge)] = 0;
    }
  }
  // The first smoothing element is reused, or one is created, and its values are replaced by one
  // flag per edge.
  FbxLayerElementSmoothing* s = mesh->GetElementSmoothing(0);
  if (!s) s = mesh->CreateElementSmoothing();
  s->SetMappingMode(FbxLayerElement::eByEdge);
  s->SetReferenceMode(FbxLayerElement::eDirect);
  s->GetDirectArray().m_vec = std::move(smooth);
}

// Joins polygons across smooth edges with a union-find, then gives each connected patch a group
// bit.
void FbxGeometryConverter::ComputePolygonSmoothingFromEdgeSmoothing(FbxMesh* mesh, int layer) const {
  if (!mesh) return;
  FbxLayerElementSmoothing* s = mesh->GetElementSmoothing(layer);
  // Works only on an element that holds flags per edge; otherwise it returns with nothing changed.
  if (!s || s->GetMappingMode() != FbxLayerElement::eByEdge) return;
  const int polygons = mesh->GetPolygonCount();
  std::vector<int> parent(static_cast<size_t>(polygons));
  for (int i = 0; i < polygons; ++i) parent[static_cast<size_t>(i)] = i;
  // Path halving: each step points a polygon at its grandparent, which shortens later searches.
  auto root = [&](int i) {
    while (parent[static_cast<size_t>(i)] != i) i = parent[static_cast<size_t>(i)] = parent[static_cast<size_t>(parent[static_cast<size_t>(i)])];
    return i;
  };
  // firstPolygon[e] is the first polygon seen on edge e; each later polygon on the same smooth
  // edge is joined to it.
  std::vector<int> firstPolygon(mesh->m_vecEdges.size(), -1);
  const auto& smooth = s->GetDirectArray().m_vec;
  const int* vertices = mesh->m_vecPolygonVertices.data();
  for (int p = 0; p < polygons; ++p) {
    const size_t start = static_cast<size_t>(mesh->m_vecPolygonStarts[static_cast<size_t>(p)]);
    const size_t end = static_cast<size_t>(mesh->polygonEnd(static_cast<size_t>(p)));
    for (size_t k = start; k < end; ++k) {
      const int e = mesh->findEdge(vertices[k], vertices[k + 1 < end ? k + 1 : start]);
      // Hard edges, pairs that are not edges, and edges past the flag array are skipped, so
      // polygons meeting only at hard edges stay apart.
      if (e < 0 || static_cast<size_t>(e) >= smooth.size() || !smooth[static_cast<size_t>(e)]) continue;
      int& first = firstPolygon[static_cast<size_t>(e)];
      if (first < 0) first = p;
      else parent[static_cast<size_t>(root(p))] = root(first);
    }
  }
  // One of 32 group bits per connected patch, the patches numbered in the
  // order of their first polygons. The lists by edge serve again, by root
  // and by polygon: the smoothing element's own list takes the groups.
  std::vector<int>& groupOfRoot = firstPolygon;
  // The per-edge list is no longer needed, so it is reused with one slot per root.
  groupOfRoot.assign(static_cast<size_t>(polygons), -1);
  // groups is the same array that smooth reads; all edge flags have already been read by this
  // point, so overwriting them with polygon groups here is in the right order.
  std::vector<int>& groups = s->GetDirectArray().m_vec;
  groups.resize(static_cast<size_t>(polygons));
  int nGroups = 0;
  for (int p = 0; p < polygons; ++p) {
    int& g = groupOfRoot[static_cast<size_t>(root(p))];
    if (g < 0) g = nGroups++;
    // Patch g gets bit g % 32: patch 0 gives 1 and patch 3 gives 8, while patch 33 gives 2 and so
    // shares its bit with patch 1.
    groups[static_cast<size_t>(p)] = static_cast<int>(1u << (g % 32));
  }
  // The mapping changes last, once the array holds one entry per polygon.
  s->SetMappingMode(FbxLayerElement::eByPolygon);
}

// ---------------------------------------------------------------------------
// Skin and poses

bool FbxSkin::AddCluster(FbxCluster* cluster) {
  // A null cluster or one already present gives false; the duplicate check is a linear search.
  if (!cluster || std::find(m_vecClusters.begin(), m_vecClusters.end(), cluster) != m_vecClusters.end()) return false;
  m_vecClusters.push_back(cluster);
  return true;
}

// A node already in the pose returns its existing index and keeps its old matrix; nodes and
// matrices are parallel vectors, and the two flags are unused.
int FbxPose::Add(FbxNode* node, const FbxMatrix& matrix, bool, bool) {
  if (!node) return -1;
  for (size_t i = 0; i < m_vecNodes.size(); ++i)
    if (m_vecNodes[i] == node) return static_cast<int>(i);
  m_vecNodes.push_back(node);
  m_vecMatrices.push_back(matrix);
  return static_cast<int>(m_vecNodes.size()) - 1;
}

// ---------------------------------------------------------------------------
// Animation

namespace {
// a + b, false when it does not fit.
bool addTicks(FbxLongLong a, FbxLongLong b, FbxLongLong& out) { return !__builtin_add_overflow(a, b, &out); }
// The compiler builtins report overflow instead of wrapping; mulTicks is a * b on the same terms
// as addTicks.
bool mulTicks(FbxLongLong a, FbxLongLong b, FbxLongLong& out) { return !__builtin_mul_overflow(a, b, &out); }
}  // namespace

// m_vecRunEnds holds each run's end, one past its last key, in ascending order, so upper_bound
// finds the run holding index: ends {3, 5, 9} with index 4 gives run 1. An index past every end
// falls into the last run.
size_t FbxAnimCurve::runOf(size_t index) const {
  if (m_vecRunEnds.size() <= 1) return 0;
  // Few runs (one for most curves): a short search.
  const auto it = std::upper_bound(m_vecRunEnds.begin(), m_vecRunEnds.end(), static_cast<std::uint32_t>(index));
  const size_t r = static_cast<size_t>(it - m_vecRunEnds.begin());
  return r < m_vecAttributes.size() ? r : m_vecAttributes.size() - 1;
}

// Must run before the value is pushed, since n is the number of keys already stored.
void FbxAnimCurve::appendTime(FbxLongLong time) {
  const size_t n = m_vecValues.size();
  // Once a curve keeps explicit times it keeps them for every later key.
  if (!m_vecTimes.empty()) {
    m_vecTimes.push_back(time);
    return;
  }
  FbxLongLong expected = 0;
  // The first key fixes the grid's origin.
  if (n == 0) {
    m_nFirstTime = time;
    m_nTimeStep = 0;
    return;
  }
  // The second key fixes the step when the difference is positive and fits; otherwise the curve
  // switches to explicit times below.
  if (n == 1) {
    FbxLongLong step = 0;
    if (!__builtin_sub_overflow(time, m_nFirstTime, &step) && step > 0) {
      m_nTimeStep = step;
      return;
    }
  } else if (mulTicks(static_cast<FbxLongLong>(n), m_nTimeStep, expected) && addTicks(m_nFirstTime, expected, expected) &&
             expected == time) {
    // Key n lies exactly at first + n * step, so the grid holds: with first 0, step 10 and n 3,
    // time 30 stays on the grid, while 35 switches to explicit times.
    return;
  }
  // Off the grid: one time per key from now on.
  m_vecTimes.reserve(std::max<size_t>(n + 1, m_vecValues.capacity()));
  // The grid times of the existing keys are written out before the new time.
  for (size_t k = 0; k < n; ++k) m_vecTimes.push_back(fbxGridTime(m_nFirstTime, m_nTimeStep, k));
  m_vecTimes.push_back(time);
}

// Appending a key with the last run's attributes extends that run; other attributes start a new
// run. Ends {4} with A plus a key with A become {5}; with B, {4, 5}.
void FbxAnimCurve::appendKey(FbxLongLong time, float value, const attributes& a) {
  appendTime(time);
  m_vecValues.push_back(value);
  const std::uint32_t end = static_cast<std::uint32_t>(m_vecValues.size());
  if (!m_vecAttributes.empty() && m_vecAttributes.back() == a) {
    m_vecRunEnds.back() = end;
  } else {
    m_vecAttributes.push_back(a);
    m_vecRunEnds.push_back(end);
  }
}

// A key inserted between others breaks the grid, so grid times are written out first. The new
// value is 0.
void FbxAnimCurve::insertKey(size_t index, FbxLongLong time) {
  if (m_vecTimes.empty()) {
    m_vecTimes.reserve(m_vecValues.size() + 1);
    for (size_t k = 0; k < m_vecValues.size(); ++k) m_vecTimes.push_back(fbxGridTime(m_nFirstTime, m_nTimeStep, k));
  }
  m_vecTimes.insert(m_vecTimes.begin() + static_cast<std::ptrdiff_t>(index), time);
  m_vecValues.insert(m_vecValues.begin() + static_cast<std::ptrdiff_t>(index), 0.0f);
  // The new key is a run of its own with the default attributes, between
  // the keys before and after it.
  const size_t r = runOf(index < m_vecValues.size() - 1 ? index : m_vecValues.size() - 2);
  std::vector<attributes> attrs;
  std::vector<std::uint32_t> ends;
  std::uint32_t begin = 0;
  // The run found splits into [begin, index) with its old attributes, the new key with defaults,
  // and the rest ending one later; runs after it shift by one. Run A ending 5, with an insert at
  // 2, becomes A to 2, default to 3, and A to 6.
  for (size_t i = 0; i < m_vecAttributes.size(); ++i) {
    const std::uint32_t end = m_vecRunEnds[i];
    if (i == r) {
      if (index > begin) {
        attrs.push_back(m_vecAttributes[i]);
        ends.push_back(static_cast<std::uint32_t>(index));
      }
      attrs.push_back(attributes());
      ends.push_back(static_cast<std::uint32_t>(index + 1));
      if (end > index) {
        attrs.push_back(m_vecAttributes[i]);
        ends.push_back(end + 1);
      }
    } else {
      attrs.push_back(m_vecAttributes[i]);
      ends.push_back(i > r ? end + 1 : end);
    }
    begin = end;
  }
  m_vecAttributes = std::move(attrs);
  m_vecRunEnds = std::move(ends);
  // Merges the default run with any neighbour that has default attributes too.
  mergeRuns();
}

// Compacts in place, each merged run taking the later end: attributes A, A, B with ends 2, 3, 6
// become A, B with ends 3, 6.
void FbxAnimCurve::mergeRuns() {
  size_t out = 0;
  for (size_t i = 0; i < m_vecAttributes.size(); ++i) {
    if (out > 0 && m_vecAttributes[out - 1] == m_vecAttributes[i]) {
      m_vecRunEnds[out - 1] = m_vecRunEnds[i];
    } else {
      m_vecAttributes[out] = m_vecAttributes[i];
      m_vecRunEnds[out] = m_vecRunEnds[i];
      ++out;
    }
  }
  m_vecAttributes.resize(out);
  m_vecRunEnds.resize(out);
}

// A key at a time already used returns that key's index and changes nothing; new keys have value 0
// and default attributes.
int FbxAnimCurve::KeyAdd(FbxTime time, int* lastIndex) {
  const size_t n = m_vecValues.size();
  size_t index = n;
  // Keys usually come in time order: a key past the last one is appended.
  if (n == 0 || timeAt(n - 1) < time.Get()) {
    appendKey(time.Get(), 0.0f, attributes());
  } else {
    // Binary search for the first key whose time is not before the new time.
    size_t lo = 0, hi = n;
    while (lo < hi) {
      const size_t mid = lo + (hi - lo) / 2;
      if (timeAt(mid) < time.Get()) lo = mid + 1;
      else hi = mid;
    }
    index = lo;
    if (timeAt(index) != time.Get()) insertKey(index, time.Get());
  }
  if (lastIndex) *lastIndex = static_cast<int>(index);
  return static_cast<int>(index);
}

// An index out of range is ignored.
void FbxAnimCurve::KeySetValue(int index, float value) {
  if (index >= 0 && index < KeyGetCount()) m_vecValues[static_cast<size_t>(index)] = value;
}

void FbxAnimCurve::KeySetInterpolation(int index, FbxAnimCurveDef::EInterpolationType type) {
  if (index < 0 || index >= KeyGetCount()) return;
  attributes a = KeyGetAttributes(index);
  // The flag bits under the mask take the type and the other bits are kept; the change then goes
  // through KeySetAttributes, which splits and merges the runs.
  a.m_nFlags = (a.m_nFlags & ~0xE) | type;
  KeySetAttributes(index, a);
}

// Out-of-range indices and unchanged attributes return without touching the runs.
void FbxAnimCurve::KeySetAttributes(int index, const attributes& a) {
  if (index < 0 || index >= KeyGetCount()) return;
  const std::uint32_t k = static_cast<std::uint32_t>(index);
  const size_t r = runOf(k);
  if (m_vecAttributes[r] == a) return;
  const std::uint32_t begin = r ? m_vecRunEnds[r - 1] : 0, end = m_vecRunEnds[r];
  const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(r);
  if (end - begin == 1 && r > 0 && r + 1 == m_vecAttributes.size() && m_vecAttributes[r - 1] == a) {
    // The last key, alone in its run, joins the run before it: what keys
    // added in time order and then given their attributes do.
    m_vecAttributes.pop_back();
    m_vecRunEnds.pop_back();
    m_vecRunEnds.back() = end;
    return;
  }
  // The run splits around the key, in place: [begin, k), [k], [k + 1, end).
  if (end - begin == 1) {
    // A run of one key changes in place.
    m_vecAttributes[r] = a;
  } else if (k + 1 == end) {
    // The last key of its run: the run ends at k, and a one-key run for it follows.
    m_vecRunEnds[r] = k;
    m_vecAttributes.insert(m_vecAttributes.begin() + at + 1, a);
    m_vecRunEnds.insert(m_vecRunEnds.begin() + at + 1, end);
  } else if (k == begin) {
    // The first key of its run: a one-key run ending at k + 1 goes before, and the old run keeps
    // its end.
    m_vecAttributes.insert(m_vecAttributes.begin() + at, a);
    m_vecRunEnds.insert(m_vecRunEnds.begin() + at, k + 1);
  } else {
    // A middle key makes three runs: A over [2, 8) with k = 5 gives A to 5, the new attributes to
    // 6, and A to 8.
    const attributes old = m_vecAttributes[r];
    m_vecRunEnds[r] = k;
    m_vecAttributes.insert(m_vecAttributes.begin() + at + 1, {a, old});
    m_vecRunEnds.insert(m_vecRunEnds.begin() + at + 1, {k + 1, end});
  }
  // Merges the new run with neighbours that already have the same attributes.
  mergeRuns();
}

// Takes its vectors by value and moves them in; times are compressed to a grid when possible.
void FbxAnimCurve::setKeys(std::vector<FbxLongLong> times, std::vector<float> values, std::vector<attributes> runs,
                           std::vector<std::uint32_t> runEnds) {
  m_vecValues = std::move(values);
  m_vecAttributes = std::move(runs);
  m_vecRunEnds = std::move(runEnds);
  mergeRuns();
  const size_t n = times.size();
  // A grid when every time is the first plus a whole number of equal steps.
  bool grid = n < 2 || times[1] > times[0];
  FbxLongLong step = 0;
  if (n >= 2 && grid) grid = !__builtin_sub_overflow(times[1], times[0], &step);
  for (size_t k = 2; grid && k < n; ++k) {
    FbxLongLong d = 0;
    grid = !__builtin_sub_overflow(times[k], times[k - 1], &d) && d == step;
  }
  if (grid) {
    m_nFirstTime = n ? times[0] : 0;
    m_nTimeStep = step;
    m_vecTimes.clear();
    // shrink_to_fit gives back the memory of the explicit list.
    m_vecTimes.shrink_to_fit();
  } else {
    m_vecTimes = std::move(times);
  }
}

// Returns the first key whose time is after t; the callers ensure the first key lies before t and
// the last key after it.
size_t FbxAnimCurve::keyAfter(FbxLongLong t, int* last) const {
  const size_t n = m_vecValues.size();
  // The walk is used when the key before the cached one is not after t; it tries up to four steps
  // forward before falling back to a search.
  if (last && *last > 0 && static_cast<size_t>(*last) < n && timeAt(static_cast<size_t>(*last) - 1) <= t) {
    // A walk forward: the key after the last place, or one of the next few.
    size_t k = static_cast<size_t>(*last);
    for (int step = 0; step < 4 && timeAt(k) <= t; ++step) ++k;
    // The comma expression stores k in *last and returns it.
    if (t < timeAt(k)) return *last = static_cast<int>(k), k;
  }
  size_t i1;
  if (m_vecTimes.empty()) {
    // Integer division gives the key at or before t, and +1 the key after it: first 0, step 10 and
    // t 25 give key 3 at time 30, as does t 20.
    i1 = static_cast<size_t>((t - m_nFirstTime) / m_nTimeStep) + 1;
  } else {
    // The search is over 1 to n - 1 because key 0 lies before t and key n - 1 after it.
    size_t lo = 1, hi = n - 1;
    while (lo < hi) {
      const size_t mid = lo + (hi - lo) / 2;
      if (m_vecTimes[mid] <= t) lo = mid + 1;
      else hi = mid;
    }
    i1 = lo;
  }
  if (last) *last = static_cast<int>(i1);
  return i1;
}

// The grid is set directly; an empty curve gets first time 0.
void FbxAnimCurve::setGridKeys(FbxLongLong first, FbxLongLong step, std::vector<float> values,
                               std::vector<attributes> runs, std::vector<std::uint32_t> runEnds) {
  m_vecValues = std::move(values);
  m_vecAttributes = std::move(runs);
  m_vecRunEnds = std::move(runEnds);
  mergeRuns();
  m_nFirstTime = m_vecValues.empty() ? 0 : first;
  m_nTimeStep = step;
  m_vecTimes.clear();
  m_vecTimes.shrink_to_fit();
}

// No keys give the default; a time at or before the first key gives the first value, and a time at
// or after the last key gives the last value.
float FbxAnimCurve::Evaluate(FbxTime time, int* last) const {
  const size_t n = m_vecValues.size();
  if (n == 0) return static_cast<float>(m_fDefault);
  const FbxLongLong t = time.Get();
  if (!(timeAt(0) < t)) return m_vecValues.front();
  if (!(t < timeAt(n - 1))) return m_vecValues.back();
  // i1: the first key after the time (there is one, and one before it).
  const size_t i1 = keyAfter(t, last);
  return between(i1, time.GetSecondDouble(), FbxTime(timeAt(i1 - 1)).GetSecondDouble(),
                 FbxTime(timeAt(i1)).GetSecondDouble());
}

// The caller passes the time already converted to seconds, and the walk keeps both the key
// position and the pair's times between calls.
float FbxAnimCurve::Evaluate(FbxTime time, double seconds, walk& w) const {
  const size_t n = m_vecValues.size();
  if (n == 0) return static_cast<float>(m_fDefault);
  const FbxLongLong t = time.Get();
  if (!(timeAt(0) < t)) return m_vecValues.front();
  if (!(t < timeAt(n - 1))) return m_vecValues.back();
  const size_t i1 = keyAfter(t, &w.m_nKey);
  // The pair's times: kept from the last time, or the later one of the
  // last pair when the walk moved on by one key.
  if (i1 != w.m_nPair) {
    // i1 is always at least 1, so an m_nPair of zero names no pair and forces both times to be
    // converted.
    w.m_fTimeA = i1 == w.m_nPair + 1 && w.m_nPair ? w.m_fTimeB : FbxTime(timeAt(i1 - 1)).GetSecondDouble();
    w.m_fTimeB = FbxTime(timeAt(i1)).GetSecondDouble();
    w.m_nPair = i1;
  }
  return between(i1, seconds, w.m_fTimeA, w.m_fTimeB);
}

// The value between keys i1 - 1 and i1 at `seconds`, ta and tb being the
// keys' times in seconds.
float FbxAnimCurve::between(size_t i1, double seconds, double ta, double tb) const {
  const size_t n = m_vecValues.size();
  const size_t i0 = i1 - 1;
  const float va = m_vecValues[i0], vb = m_vecValues[i1];
  const double span = tb - ta;
  // A pair with no span gives the later value.
  if (span <= 0) return vb;
  const double s = (seconds - ta) / span;
  // The left key's attributes govern the whole segment.
  const attributes& a = m_vecAttributes[runOf(i0)];
  if (a.m_nFlags & FbxAnimCurveDef::eInterpolationConstant) return va;
  // Neither constant nor cubic gives a straight line: va 2, vb 6 and s 0.25 give 3.
  if (!(a.m_nFlags & FbxAnimCurveDef::eInterpolationCubic)) return static_cast<float>(va + (vb - va) * s);
  // Cubic: Hermite with the stored slopes for user and broken tangents, and
  // centred differences (flat at the ends) for automatic ones.
  double m0, m1;
  // User and broken tangents take the left key's right slope and the next key's left slope, both
  // stored on the left key's run.
  if (a.m_nFlags & (FbxAnimCurveDef::eTangentUser | FbxAnimCurveDef::eTangentGenericBreak)) {
    m0 = a.m_fRightSlope;
    m1 = a.m_fNextLeftSlope;
  } else {
    // The slope at key i is (v[i+1] - v[i-1]) / (t[i+1] - t[i-1]): keys at 0, 1 and 2 s with
    // values 0, 1 and 4 give 2 at key 1.
    auto slope = [&](size_t i) {
      if (i == 0 || i + 1 >= n) return 0.0;
      const double dt = FbxTime(timeAt(i + 1)).GetSecondDouble() - FbxTime(timeAt(i - 1)).GetSecondDouble();
      return dt > 0 ? (m_vecValues[i + 1] - m_vecValues[i - 1]) / dt : 0.0;
    };
    m0 = slope(i0);
    m1 = slope(i1);
  }
  // s is normalised to the pair, so per-second slopes are scaled by span to give the change over
  // the segment.
  const double s2 = s * s, s3 = s2 * s;
  return static_cast<float>((2 * s3 - 3 * s2 + 1) * va + (s3 - 2 * s2 + s) * span * m0 + (-2 * s3 + 3 * s2) * vb +
                            (s3 - s2) * span * m1);
}

// The second argument is unused; a channel out of range gives null.
FbxAnimCurve* FbxAnimCurveNode::GetCurve(unsigned channel, unsigned) const {
  return channel < m_vecChannels.size() ? m_vecChannels[channel].m_poCurve : nullptr;
}

// A null name never matches; with duplicate names the first channel wins.
int FbxAnimCurveNode::findChannel(const char* name) const {
  for (size_t i = 0; i < m_vecChannels.size(); ++i)
    if (name && m_vecChannels[i].m_strName == name) return static_cast<int>(i);
  return -1;
}

// Duplicate names are kept, and findChannel only reaches the first of them.
int FbxAnimCurveNode::addChannel(const char* name, double value) {
  channel c;
  c.m_strName = name ? name : "";
  c.m_fValue = value;
  m_vecChannels.push_back(c);
  return static_cast<int>(m_vecChannels.size()) - 1;
}

// Unknown channels give null; the curve is made with an empty name.
FbxAnimCurve* FbxAnimCurveNode::CreateCurve(const char* curveNodeName, const char* channel) {
  const int c = findChannel(channel);
  if (c < 0) return nullptr;
  FbxAnimCurve* curve = GetScene() ? FbxAnimCurve::Create(GetScene(), "") : FbxAnimCurve::Create(GetFbxManager(), "");
  if (!curve) return nullptr;
  // An empty curve evaluates to its default, so the channel's value carries over.
  curve->m_fDefault = m_vecChannels[static_cast<size_t>(c)].m_fValue;
  ConnectToChannel(curve, static_cast<unsigned>(c));
  return curve;
}

// Replaces any curve already connected, without destroying it.
bool FbxAnimCurveNode::ConnectToChannel(FbxAnimCurve* curve, unsigned channel) {
  if (channel >= m_vecChannels.size()) return false;
  m_vecChannels[channel].m_poCurve = curve;
  return true;
}

// Removes the node from its property's and its layer's lists, so neither keeps a pointer to a
// destroyed node.
void FbxAnimCurveNode::detach() {
  if (m_poProperty) {
    auto& v = m_poProperty->m_vecCurveNodes;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
  }
  if (m_poLayer) {
    auto& v = m_poLayer->m_vecSources;
    v.erase(std::remove(v.begin(), v.end(), static_cast<FbxObject*>(this)), v.end());
  }
}

// A node already in this layer returns true without being added twice.
bool FbxAnimLayer::AddMember(FbxAnimCurveNode* node) {
  if (!node) return false;
  if (node->m_poLayer == this) return true;
  node->m_poLayer = this;
  m_vecSources.push_back(node);
  return true;
}

// A layer already in the stack is not added again, and the call still returns true.
bool FbxAnimStack::AddMember(FbxAnimLayer* layer) {
  if (!layer) return false;
  if (std::find(m_vecSources.begin(), m_vecSources.end(), layer) == m_vecSources.end()) m_vecSources.push_back(layer);
  return true;
}

// Each value moves by a whole number of turns to lie within 180 of the previous value: 170 then
// -175 gives round(-345 / 360) = -1, so 185. Values are processed in order, so each correction
// carries into the next.
bool FbxAnimCurveFilterUnroll::Apply(FbxAnimCurve& curve) {
  for (size_t i = 1; i < curve.m_vecValues.size(); ++i) {
    const double prev = curve.m_vecValues[i - 1];
    double v = curve.m_vecValues[i];
    v -= 360.0 * std::round((v - prev) / 360.0);
    curve.m_vecValues[i] = static_cast<float>(v);
  }
  return true;
}

bool FbxAnimCurveFilterUnroll::Apply(FbxAnimCurveNode& node) {
  for (unsigned c = 0; c < node.GetChannelsCount(); ++c)
    if (FbxAnimCurve* curve = node.GetCurve(c)) Apply(*curve);
  return true;
}

// ---------------------------------------------------------------------------
// Nodes

FbxNode::FbxNode()
    : LclTranslation(this, "Lcl Translation", "T", FbxDouble3(0, 0, 0)),
      LclRotation(this, "Lcl Rotation", "R", FbxDouble3(0, 0, 0)),
      LclScaling(this, "Lcl Scaling", "S", FbxDouble3(1, 1, 1)) {}

// Refuses null, itself and any of its ancestors, so the hierarchy never gets a cycle. Re-adding a
// child to the same parent moves it to the end of the list.
bool FbxNode::AddChild(FbxNode* child) {
  if (!child || child == this) return false;
  // A node may not become its own ancestor.
  for (const FbxNode* p = this; p; p = p->m_poParent)
    if (p == child) return false;
  if (child->m_poParent) {
    auto& v = child->m_poParent->m_vecChildren;
    v.erase(std::remove(v.begin(), v.end(), child), v.end());
  }
  child->m_poParent = this;
  m_vecChildren.push_back(child);
  return true;
}

// Counts all descendants with an explicit stack: a root with two children, one of them having
// three, gives 5.
int FbxNode::GetChildCount(bool recursive) const {
  if (!recursive) return static_cast<int>(m_vecChildren.size());
  int n = 0;
  std::vector<const FbxNode*> stack{this};
  while (!stack.empty()) {
    const FbxNode* p = stack.back();
    stack.pop_back();
    n += static_cast<int>(p->m_vecChildren.size());
    stack.insert(stack.end(), p->m_vecChildren.begin(), p->m_vecChildren.end());
  }
  return n;
}

FbxNode* FbxNode::GetChild(int index) const {
  return index >= 0 && static_cast<size_t>(index) < m_vecChildren.size() ? m_vecChildren[static_cast<size_t>(index)]
                                                                         : nullptr;
}

// Without recursive only direct children are searched; the third argument is unused. Children are
// pushed in reverse so the first child is popped first.
FbxNode* FbxNode::FindChild(const char* name, bool recursive, bool) const {
  if (!name) return nullptr;
  // Depth first, each node's children looked at before going below them; a
  // stack of our own, as hierarchies read from files may be very deep.
  std::vector<const FbxNode*> stack{this};
  while (!stack.empty()) {
    const FbxNode* p = stack.back();
    stack.pop_back();
    for (FbxNode* c : p->m_vecChildren)
      if (c->m_strName == name) return c;
    if (recursive) stack.insert(stack.end(), p->m_vecChildren.rbegin(), p->m_vecChildren.rend());
  }
  return nullptr;
}

// The old attribute loses its back-pointer; a null attribute just clears the link, and the result
// is always true.
bool FbxNode::SetNodeAttribute(FbxNodeAttribute* attribute) {
  if (m_poAttribute) m_poAttribute->m_poNode = nullptr;
  m_poAttribute = attribute;
  if (attribute) attribute->m_poNode = this;
  return true;
}

// Evaluation uses the first layer of the scene's current stack, or no layer when there is no scene
// or stack.
FbxAnimLayer* FbxNode::evaluationLayer() const {
  if (m_poScene)
    if (FbxAnimStack* stack = m_poScene->GetCurrentAnimationStack()) return stack->GetSrcObject<FbxAnimLayer>(0);
  return nullptr;
}

// An infinite time uses no layer, so only static values count.
FbxAMatrix FbxNode::EvaluateLocalTransform(FbxTime time, EPivotSet) const {
  FbxAnimLayer* layer = time != FBXSDK_TIME_INFINITE ? evaluationLayer() : nullptr;
  return localTransform(LclTranslation.EvaluateValue(layer, time), LclRotation.EvaluateValue(layer, time),
                        LclScaling.EvaluateValue(layer, time));
}

// Pivots are allocated on first write, while pivotValues reads shared defaults without allocating.
FbxNode::pivot_set& FbxNode::pivots() {
  if (!m_pPivots) m_pPivots = std::make_unique<pivot_set>();
  return *m_pPivots;
}

const FbxNode::pivot_set& FbxNode::pivotValues() const {
  static const pivot_set s_oDefaults;
  return m_pPivots ? *m_pPivots : s_oDefaults;
}

// The pre-rotation and inverse post-rotation may be passed in already computed; otherwise they are
// built from the pivot values.
FbxAMatrix FbxNode::localTransform(const FbxDouble3& t, const FbxDouble3& r, const FbxDouble3& s,
                                   const FbxAMatrix* preRotation, const FbxAMatrix* postRotationInverse) const {
  const pivot_set& pv = pivotValues();
  auto isZero = [](const FbxDouble3& v) { return v[0] == 0 && v[1] == 0 && v[2] == 0; };
  // Each factor that is the identity (most pivots and offsets) is skipped.
  auto moveBy = [&](FbxAMatrix& m, const FbxDouble3& v, double sign) {
    if (isZero(v)) return;
    FbxAMatrix t;
    t.SetT(FbxVector4(sign * v[0], sign * v[1], sign * v[2]));
    m = m * t;
  };
  // T * Roff * Rp * Rpre * R * Rpost^-1 * Rp^-1 * Soff * Sp * S * Sp^-1. The
  // node's rotation order is for R alone: pre- and post-rotation always turn
  // X, then Y, then Z, as a joint orient does in the tools that write them.
  FbxAMatrix m;
  // The matrix starts as the translation alone, and each factor is multiplied on the right.
  m.SetT(FbxVector4(t[0], t[1], t[2]));
  moveBy(m, pv.RotationOffset, 1.0);
  moveBy(m, pv.RotationPivot, 1.0);
  if (!isZero(pv.PreRotation)) m = m * (preRotation ? *preRotation : preRotationMatrix());
  m = m * fbxEulerMatrix(r, m_eRotationOrder);
  if (!isZero(pv.PostRotation)) m = m * (postRotationInverse ? *postRotationInverse : postRotationInverseMatrix());
  moveBy(m, pv.RotationPivot, -1.0);
  moveBy(m, pv.ScalingOffset, 1.0);
  moveBy(m, pv.ScalingPivot, 1.0);
  // A scale of exactly 1 on every axis skips the multiply.
  if (s[0] != 1 || s[1] != 1 || s[2] != 1) {
    FbxAMatrix scaling;
    for (int k = 0; k < 3; ++k) scaling.m[k][k] = s[k];
    m = m * scaling;
  }
  moveBy(m, pv.ScalingPivot, -1.0);
  return m;
}

FbxAMatrix FbxNode::preRotationMatrix() const { return fbxEulerMatrix(pivotValues().PreRotation, eEulerXYZ); }

// Inverted because the chain uses Rpost^-1.
FbxAMatrix FbxNode::postRotationInverseMatrix() const {
  return fbxEulerMatrix(pivotValues().PostRotation, eEulerXYZ).Inverse();
}

// Each ancestor's local transform is multiplied on the left, the closest parent first; the depth
// cap of 100000 bounds the walk.
FbxAMatrix FbxNode::EvaluateGlobalTransform(FbxTime time, EPivotSet pivot) const {
  FbxAMatrix m = EvaluateLocalTransform(time, pivot);
  int depth = 0;
  for (const FbxNode* p = m_poParent; p && depth < 100000; p = p->m_poParent, ++depth)
    m = p->EvaluateLocalTransform(time, pivot) * m;
  return m;
}

// Removes the node from its parent and orphans its children without destroying them; the attribute
// keeps no back-pointer to this node.
void FbxNode::detach() {
  if (m_poParent) {
    auto& v = m_poParent->m_vecChildren;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
    m_poParent = nullptr;
  }
  for (FbxNode* c : m_vecChildren) c->m_poParent = nullptr;
  m_vecChildren.clear();
  if (m_poAttribute) m_poAttribute->m_poNode = nullptr;
}

// ---------------------------------------------------------------------------
// Scene

FbxScene* FbxScene::Create(FbxManager* manager, const char* name) {
  if (!manager) return nullptr;
  FbxScene* s = new FbxScene();
  s->SetName(name);
  manager->adopt(s);
  s->m_poScene = nullptr;
  s->m_poRoot = FbxNode::Create(s, "RootNode");
  return s;
}

// A null pose or one already added gives false.
bool FbxScene::AddPose(FbxPose* pose) {
  if (!pose || std::find(m_vecPoses.begin(), m_vecPoses.end(), pose) != m_vecPoses.end()) return false;
  m_vecPoses.push_back(pose);
  return true;
}

// Caches the first animation stack among the sources; Destroy clears the flag so the next call
// looks again.
FbxAnimStack* FbxScene::GetCurrentAnimationStack() const {
  if (!m_bCurrentStackKnown) {
    m_poCurrentStack = GetSrcObject<FbxAnimStack>(0);
    m_bCurrentStackKnown = true;
  }
  return m_poCurrentStack;
}

void FbxScene::detach() {
  // The scene's objects go with it.
  std::vector<FbxObject*> objects = m_vecObjects;
  for (FbxObject* o : objects) {
    o->Destroy();
    // Cleared after Destroy, so the objects no longer point at the scene.
    o->m_poScene = nullptr;
  }
  m_vecObjects.clear();
  m_vecSources.clear();
  m_vecPoses.clear();
  m_poRoot = nullptr;
}
