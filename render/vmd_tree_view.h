#pragma once
// The variant tree of the 3D view: a floating tree window showing the loaded
// variant mesh definition as check-boxed items (slots, meshes, wsmodel meshes,
// nested definitions). Ticking a mesh loads its model from the archives,
// bound to the bone of the nearest attachment point above it, into the
// view's render_variant; unticking removes it.
//
// A definition can be loaded once the view has opened the first time (the
// view gives the tree its variant then), also while the view is closed: its
// items are made when the tree window is, and they start unticked.
#include <memory>
#include <string>
#include <utility>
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
  HTREEITEM m_hItem = nullptr;  // its item (null for the root)
  bool m_bTicked = false;
  // Its tag read a "wsmodel" or a nested definition or was read from one:
  // the item is shown disabled (and still ticks).
  bool m_bDisabled = false;
};

class vmd_tree_view : public tree_view<vmd_node_info*> {
public:
  vmd_tree_view();
  ~vmd_tree_view() override;

  // Creates the tree window under parent (the view) and shows it; makes the
  // items when a definition is loaded already. True when the window exists.
  virtual bool createView(window* poParent, unsigned id = 0, u32 style = 0);
  // The variant the ticked models go to and the skeleton whose bone names
  // are the attachment targets.
  void setTargets(render_variant* poVariant, anim_file* poAnimFile) {
    m_poVariant = poVariant;
    m_poAnimFile = poAnimFile;
  }
  // Loads a definition from disk and makes its items (when the window
  // exists: a window closed with its close box comes back when the view
  // opens again); the earlier definition's models and items go. False only
  // without the variant (before the view first opened). A file that cannot
  // be read or is no XML answers true too: its message is in getLastError()
  // and the log, and the tree holds only its root item.
  bool loadVMDFile(const std::string& strPath);
  // Makes the items of the loaded definition again, all unticked; the
  // earlier items, payloads and models go.
  void buildItems();
  // Ticks (true) or unticks an item with a payload: loads or removes its
  // model. What a tick could not do is left in m_strProblem ("" when all
  // went well); the load's own reason is in the log.
  void setItemTicked(HTREEITEM hItem, bool bTicked);
  // A click on a check box, before the box changes: ticks or unticks the item.
  LRESULT onStateIconClick(TVHITTESTINFO* hit) override;

  // The item's payload (null for items without one).
  vmd_node_info* getPayload(HTREEITEM hItem);
  std::string getItemText(HTREEITEM hItem);
  // Whether the item's box is ticked.
  bool isItemTicked(HTREEITEM hItem);
  // The first item, depth first, whose text is strText; null when none.
  HTREEITEM findItem(const std::string& strText);
  bool hasWindow() const;

  image_list m_oNormalImages;
  image_list m_oSecondImages;
  variant_mesh_def m_oDefinition;
  std::vector<std::shared_ptr<vmd_node_info>> m_vecPayloads;  // newest first
  anim_file* m_poAnimFile = nullptr;      // not owned
  render_variant* m_poVariant = nullptr;  // not owned
  f64 m_fLoadTime = 0.0;
  std::string m_strSkeletonId;
  std::string m_strPath;  // the loaded definition's file ("" for none)
  HTREEITEM m_hRootItem = nullptr;
  std::string m_strProblem;  // what the last tick could not do

private:
  void addTagItems(HTREEITEM hParent, const vmd_tree_node& oNode, u32 nDepth);
  HTREEITEM insertItem(HTREEITEM hParent, const std::string& strText, vmd_node_info* poPayload, int nImage,
                       bool bBold, bool bDisabled);
  // Builds the payload's model through the view (when it is open).
  void buildModel(vmd_node_info* poPayload);
  // The payload's model stops being drawn and goes.
  void dropModel(vmd_node_info* poPayload);
  void dropAllModels();
  bool viewIsOpen() const;
  d3d_window* m_poView = nullptr;  // the parent, when it is the 3D view
};
