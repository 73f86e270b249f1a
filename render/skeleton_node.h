#pragma once
// One bone of a drawn skeleton: its local pose (pointed at a per-bone record),
// its world transform, and, in the root, the bone-line and bone-cube geometry
// of the whole skeleton.
#include <map>
#include <memory>
#include <string>
#include <vector>
#include "foundation/types.h"
#include "platform/math/xmath.h"

// One bone's local pose in one frame (or in the bind pose).
struct bone_record {
  std::string m_strName;
  u32 m_nIndex = 0;
  u32 m_nParentIndex = 0xFFFFFFFFu;
  DirectX::XMFLOAT4 m_xmTranslation{0, 0, 0, 0};  // w = 0
  DirectX::XMFLOAT4 m_xmRotation{0, 0, 0, 1};     // x, y, z, w
};

// The 8 corners of a cube around the origin and its 12 edges as a line list.
extern const std::vector<DirectX::XMFLOAT3> g_oBoneShapeVertices;
extern const std::vector<u16> g_oBoneShapeIndices;

class skeleton_node {
public:
  skeleton_node() = default;
  virtual ~skeleton_node();
  skeleton_node(const skeleton_node&) = delete;
  skeleton_node& operator=(const skeleton_node&) = delete;

  // World rotation and position from the local pose and the parent's world
  // transform; world matrix and its inverse from them.
  void computeTransform();
  // computeTransform on every child, then on its children (parents first).
  void updateSubtree();
  // Root only: for each parent index p from 0 to the largest bone index
  // less 1, links the nodes whose parent index is p (in index order) to node
  // p; a parent index that names no node ends the linking there.
  void linkParents();
  // Appends a line from this node to each child, and recurses into each
  // child after its line (root's lists). The depth is that of the bone tree.
  void appendBoneLines(skeleton_node& oRoot);
  // Root only: a cube of edge 0.02 around every node of the map.
  void appendBoneCubes();
  // Root only: every node points its pose at the record of its bone index in
  // vecRecords (when there is one) and its world matrix is reset.
  void pointAtFrameRecords(std::vector<bone_record>& vecRecords);
  // Root only: a new non-root node, owned by the root.
  skeleton_node* makeNode();

  std::string m_strBoneName;
  i32 m_nBoneIndex = 0;
  i32 m_nParentIndex = -1;
  std::string m_strSkeletonName;
  skeleton_node* m_poParent = nullptr;
  DirectX::XMFLOAT4* m_pxmRotationSource = nullptr;
  DirectX::XMFLOAT4* m_pxmTranslationSource = nullptr;
  DirectX::XMFLOAT3 m_xmPosition{0, 0, 0};
  std::vector<DirectX::XMFLOAT3> m_vecCubeCorners = g_oBoneShapeVertices;
  std::vector<u16> m_vecCubeEdges = g_oBoneShapeIndices;
  std::vector<skeleton_node*> m_vecChildren;

  // Geometry of the whole skeleton (root).
  std::vector<DirectX::XMFLOAT3> m_vecVertices;
  std::vector<u16> m_vecIndices;
  u16 m_nIndexCounter = 0;
  u32 m_nCubeCount = 0;

  DirectX::XMFLOAT4 m_xmWorldPosition{0, 0, 0, 0};
  DirectX::XMFLOAT4 m_xmWorldRotation{0, 0, 0, 1};
  DirectX::XMFLOAT4X4 m_xmWorld{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  DirectX::XMFLOAT4X4 m_xmInverseWorld{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

  // Root: bone index -> node (the root itself is one of them).
  std::map<i32, skeleton_node*> m_oNodeMap;
  i32 m_nLargestIndex = -1;
  i32 m_nLargestParentIndex = -1;

private:
  std::vector<std::unique_ptr<skeleton_node>> m_vecOwned;  // root: the other nodes
};

// Skeleton name -> root node of the skeleton of that name (not owning).
extern std::map<std::string, skeleton_node*> g_oSkeletonNodeMap;
