#pragma once
// The variant tree of the 3D view: a floating tree window showing the loaded
// variant mesh definition as check-boxed items (slots, meshes, wsmodel meshes,
// nested definitions). Ticking a mesh loads its model from the archives,
// bound to the bone of the nearest attachment point above it, into the
// view's render_variant; unticking removes it.
//
// A definition can be loaded before the view has opened: its items are made
// when the tree window is. The ticks outlive the view's models: when the view
// opens again, or the archives are mounted anew, the ticked items' models are
// built again from what is mounted then.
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
  // The item's place in the definition (the order its tags were read): the
  // same definition gives the same places.
  u32 m_nOrdinal = 0;
  HTREEITEM m_hItem = nullptr;  // its item (null for the root)
  bool m_bTicked = false;
  // Built from a nested definition (or a reference itself): no check box.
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
  // Loads a definition from disk, with or without the view. A file that
  // cannot be read or is no XML answers false with the reason in
  // getLastError() and the log, and leaves the tree as it was. Otherwise the
  // earlier definition's models and ticks go and the items are made again
  // (when the window exists: a window closed with its close box comes back
  // when the view opens again).
  bool loadVMDFile(const std::string& strPath);
  // Makes the items of the loaded definition again; the earlier items and
  // payloads go, ticked places are ticked again.
  void buildItems();
  // Ticks (true) or unticks an item: loads or removes its model. What a tick
  // could not do is logged and left in m_strProblem ("" when all went well).
  void setItemTicked(HTREEITEM hItem, bool bTicked);
  // A click on a check box, before the box changes: ticks or unticks the item.
  LRESULT onStateIconClick(TVHITTESTINFO* hit) override;

  // The view is open and can draw: the ticked items get their models.
  void onViewOpened();
  // Before the archives are freed: every model goes (the view has dropped
  // them from what it draws); the ticks stay.
  void forgetArchives();
  // After the archives are mounted again: the definition is read again (its
  // "wsmodel", material and nested files come from the archives), the items
  // are made again and the ticked ones get their models from the new
  // archives. A definition that cannot be read again keeps its earlier tags.
  void archivesMounted();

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
  void addTagItems(HTREEITEM hParent, const vmd_tree_node& oNode, u32 nDepth, bool bInsideReference);
  HTREEITEM insertItem(HTREEITEM hParent, const std::string& strText, vmd_node_info* poPayload, int nImage,
                       bool bBold, bool bDisabled, bool bTicked);
  // Builds the tags of the definition file strPath whose bytes (checked to be
  // XML) are given.
  void readDefinition(const std::string& strPath, const std::vector<u8>& vecBytes);
  // Builds the payload's model through the view (when it is open).
  void buildModel(vmd_node_info* poPayload);
  // The payload's model stops being drawn and goes.
  void dropModel(vmd_node_info* poPayload);
  void dropAllModels();
  // The ticked models come back (when the view is open), without messages.
  void restoreModels();
  bool viewIsOpen() const;
  d3d_window* m_poView = nullptr;  // the parent, when it is the 3D view
  // Ticked places: ordinal and model path.
  std::vector<std::pair<u32, std::string>> m_vecTicked;
  // The tag counter when the definition was read: a tag's ordinal is its
  // key's number less this, the same for every read of the same file.
  u32 m_nFirstTagId = 0;
};
