/*
 * Keeps one node per bone of a drawn skeleton and builds the skeleton's line-list geometry from
 * them. The root owns the other nodes, maps bone indices to them, links parents and children by
 * parent index, and is registered by skeleton name in a global map that the destructor cleans up.
 * Each frame, world rotation and position come from a node's pose pointers and its parent's world
 * transform, root first and then down the tree. The bone lines and cubes are then appended to the
 * root's vertex and index lists, which the caller clears first.
 */
#include "render/skeleton_node.h"

using namespace DirectX;

const std::vector<XMFLOAT3> g_oBoneShapeVertices = {
    {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}};
const std::vector<u16> g_oBoneShapeIndices = {0, 1, 1, 2, 2, 3, 3, 0, 4, 5, 5, 6, 6, 7, 7, 4, 0, 4, 1, 5, 2, 6, 3, 7};

std::map<std::string, skeleton_node*> g_oSkeletonNodeMap;

skeleton_node::~skeleton_node() {
  auto it = g_oSkeletonNodeMap.find(m_strSkeletonName);
  // Erased only when the entry still points at this node, so a newer root registered under the
  // same name keeps its entry.
  if (it != g_oSkeletonNodeMap.end() && it->second == this) g_oSkeletonNodeMap.erase(it);
}

skeleton_node* skeleton_node::makeNode() {
  m_vecOwned.push_back(std::make_unique<skeleton_node>());
  // The node is held by unique_ptr, so the returned pointer stays valid as the vector grows, for
  // as long as the root lives.
  return m_vecOwned.back().get();
}

void skeleton_node::computeTransform() {
  // A missing pose pointer counts as zero translation and identity rotation.
  static const XMFLOAT4 s_xmZero(0, 0, 0, 0), s_xmIdentity(0, 0, 0, 1);
  const XMFLOAT4& t = m_pxmTranslationSource ? *m_pxmTranslationSource : s_xmZero;
  const XMFLOAT4& r = m_pxmRotationSource ? *m_pxmRotationSource : s_xmIdentity;
  const XMVECTOR local = XMVectorSet(t.x, t.y, t.z, 0.0f);
  const XMVECTOR q = XMLoadFloat4(&r);
  XMVECTOR worldRot, worldPos;
  if (m_poParent) {
    const XMVECTOR parentRot = XMLoadFloat4(&m_poParent->m_xmWorldRotation);
    // The local rotation is applied first, then the parent's.
    worldRot = XMQuaternionMultiply(q, parentRot);
    // The offset is turned by the parent's rotation and moved to its position; with the parent at
    // (1,0,0) and unrotated, a local (0,2,0) gives (1,2,0).
    worldPos = XMVector3Rotate(local, parentRot) + XMLoadFloat4(&m_poParent->m_xmWorldPosition);
  } else {
    worldRot = q;
    worldPos = local;
  }
  XMStoreFloat4(&m_xmWorldRotation, worldRot);
  XMStoreFloat4(&m_xmWorldPosition, worldPos);
  XMMATRIX m = XMMatrixRotationQuaternion(worldRot);
  // Row 3 holds the translation, as in the row-vector convention of DirectXMath.
  m.r[3] = XMVectorSet(worldPos[0], worldPos[1], worldPos[2], 1.0f);
  XMStoreFloat4x4(&m_xmWorld, m);
  XMStoreFloat4x4(&m_xmInverseWorld, XMMatrixInverse(nullptr, m));
}

void skeleton_node::updateSubtree() {
  // Parents before children; an explicit stack keeps deep chains off the call stack.
  std::vector<skeleton_node*> stack(m_vecChildren.rbegin(), m_vecChildren.rend());
  while (!stack.empty()) {
    skeleton_node* n = stack.back();
    stack.pop_back();
    n->computeTransform();
    stack.insert(stack.end(), n->m_vecChildren.rbegin(), n->m_vecChildren.rend());
  }
}

void skeleton_node::linkParents() {
  for (auto& [index, node] : m_oNodeMap) {
    node->m_poParent = nullptr;
    node->m_vecChildren.clear();
  }
  // Parent index by parent index; a bone whose parent is the largest index
  // is never linked. The update walks from the root only, so a bone linked
  // into a loop (or to itself) is never reached.
  for (i32 p = 0; p < m_nLargestIndex; ++p) {
    auto parent = m_oNodeMap.find(p);
    for (auto& [index, node] : m_oNodeMap) {
      if (node->m_nParentIndex != p) continue;
      // A parent index that names no bone ends the linking.
      if (parent == m_oNodeMap.end()) return;
      node->m_poParent = parent->second;
      parent->second->m_vecChildren.push_back(node);
    }
  }
}

void skeleton_node::appendBoneLines(skeleton_node& oRoot) {
  for (skeleton_node* c : m_vecChildren) {
    // Each line adds two vertices and two indices, so the counter tracks the vertex count as long
    // as both start at zero. A root with two children gives vertices 0 to 3 and indices 0,1,2,3.
    oRoot.m_vecIndices.push_back(oRoot.m_nIndexCounter);
    oRoot.m_vecIndices.push_back(static_cast<u16>(oRoot.m_nIndexCounter + 1));
    oRoot.m_nIndexCounter = static_cast<u16>(oRoot.m_nIndexCounter + 2);
    oRoot.m_vecVertices.emplace_back(m_xmWorldPosition.x, m_xmWorldPosition.y, m_xmWorldPosition.z);
    oRoot.m_vecVertices.push_back(c->m_xmPosition);
    c->appendBoneLines(oRoot);
  }
}

void skeleton_node::appendBoneCubes() {
  m_nCubeCount = 0;
  for (auto& [index, n] : m_oNodeMap) {
    const XMVECTOR q = XMLoadFloat4(&n->m_xmWorldRotation);
    // With 6 vertices already present, the cube's edge (0,1) becomes (6,7).
    const u16 nBase = static_cast<u16>(m_vecVertices.size());
    n->m_vecCubeCorners = g_oBoneShapeVertices;
    for (XMFLOAT3& c : n->m_vecCubeCorners) {
      // Corners at ±1 scaled by 0.01 give an edge of 0.02, turned by the bone's world rotation.
      XMVECTOR v = XMVector3Rotate(XMLoadFloat3(&c), q) * 0.01f;
      c = XMFLOAT3(v[0] + n->m_xmPosition.x, v[1] + n->m_xmPosition.y, v[2] + n->m_xmPosition.z);
      m_vecVertices.push_back(c);
    }
    for (u16 e : n->m_vecCubeEdges) m_vecIndices.push_back(static_cast<u16>(nBase + e));
    ++m_nCubeCount;
  }
}

void skeleton_node::pointAtFrameRecords(std::vector<bone_record>& vecRecords) {
  for (auto& [index, n] : m_oNodeMap) {
    if (index >= 0 && static_cast<size_t>(index) < vecRecords.size()) {
      // The node keeps pointers into vecRecords, so the vector must not be resized or freed while
      // the nodes read it. An index outside it leaves the earlier sources in place.
      n->m_pxmRotationSource = &vecRecords[index].m_xmRotation;
      n->m_pxmTranslationSource = &vecRecords[index].m_xmTranslation;
    }
    XMStoreFloat4x4(&n->m_xmWorld, XMMatrixIdentity());
  }
}
