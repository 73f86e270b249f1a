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
  // Root only: links every node of the map to its parent. A node whose parent
  // index names no node, names itself, or would close a loop stays unlinked.
  void linkParents();
  // Appends a line from this node to each child, and recurses (root's lists).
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
  DirectX::XMFLOAT3 m_xmPosition;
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
  DirectX::XMFLOAT4X4 m_xmWorld;
  DirectX::XMFLOAT4X4 m_xmInverseWorld;

  // Root: bone index -> node (the root itself is one of them).
  std::map<i32, skeleton_node*> m_oNodeMap;
  i32 m_nLargestIndex = -1;
  i32 m_nLargestParentIndex = -1;

private:
  std::vector<std::unique_ptr<skeleton_node>> m_vecOwned;  // root: the other nodes
};

// Skeleton name -> root node of the skeleton of that name (not owning).
extern std::map<std::string, skeleton_node*> g_oSkeletonNodeMap;
