#pragma once
// The variant tree of the 3D view. (Minimal form; the full tree replaces it.)
#include <string>
#include "gui/window.h"

class render_variant;
class anim_file;

class vmd_tree_view : public window {
public:
  bool createView(window* poParent) { return true; }
  void setTargets(render_variant* poVariant, anim_file* poAnimFile) {
    m_poVariant = poVariant;
    m_poAnimFile = poAnimFile;
  }
  render_variant* m_poVariant = nullptr;  // not owned
  anim_file* m_poAnimFile = nullptr;      // not owned
  std::string m_strSkeletonId;
};
