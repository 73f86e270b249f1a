#pragma once
// The variant tree of the 3D view: a floating tree window showing the loaded
// variant mesh definition as check-boxed items (slots, meshes, wsmodel meshes,
// nested definitions). Ticking a mesh loads its model from the archives,
// bound to the bone of the nearest attachment point above it, into the
// view's render_variant; unticking removes it.
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include "gui/tree_view.h"
#include "render/variant_mesh_def.h"
#include "render/vmd_tag_node.h"

class render_variant;
class anim_file;
class rigid_model;
class d3d_window;

// The payload of a tree item.
struct vmd_node_info {
  std::shared_ptr<rigid_model> m_spoModel;  // empty until ticked
  vmd_tag_node m_oTag;                       // a copy of the item's tag
};

class vmd_tree_view : public tree_view<vmd_node_info*> {
public:
  vmd_tree_view();
  ~vmd_tree_view() override;

  // Creates the tree window under parent (the view) and shows it; builds the
  // items when a definition is loaded already. True when the window exists.
  virtual bool createView(window* poParent, unsigned id = 0, u32 style = 0);
  // The variant the ticked models go to and the skeleton whose bone names
  // are the attachment targets.
  void setTargets(render_variant* poVariant, anim_file* poAnimFile) {
    m_poVariant = poVariant;
    m_poAnimFile = poAnimFile;
  }
  // Loads a definition from disk and rebuilds the items; models ticked
  // before are dropped. False only without a variant; a failed read leaves
  // its message in g_strLastError and an empty tree.
  bool loadVMDFile(const std::string& strPath);
  void buildItems();
  // Ticks (true) or unticks an item: loads or removes its model. The check
  // box itself is the control's.
  void setItemTicked(HTREEITEM hItem, bool bTicked);
  // A click on a check box, before the box changes.
  LRESULT onStateIconClick(TVHITTESTINFO* hit) override;
  // The close button hides the tree; the view keeps it.
  LRESULT processClose() override;

  // The item's payload (null for items without one).
  vmd_node_info* getPayload(HTREEITEM hItem);
  std::string getItemText(HTREEITEM hItem);

  image_list m_oNormalImages;
  image_list m_oSecondImages;
  variant_mesh_def m_oDefinition;
  std::vector<std::shared_ptr<vmd_node_info>> m_vecPayloads;  // newest first
  anim_file* m_poAnimFile = nullptr;      // not owned
  render_variant* m_poVariant = nullptr;  // not owned
  f64 m_fLoadTime = 0.0;
  std::string m_strSkeletonId;
  HTREEITEM m_hRootItem = nullptr;

private:
  void addTagItems(HTREEITEM hParent, const vmd_tree_node& oNode, u32 nDepth);
  HTREEITEM insertItem(HTREEITEM hParent, const std::string& strText, vmd_node_info* poPayload, int nImage,
                       bool bBold, bool bDisabled);
  d3d_window* m_poView = nullptr;  // the parent, when it is the 3D view
};
