#include "app/view_link.h"
#include "foundation/log_file.h"

struct view_link::state {};

view_link::view_link() : m_poState(new state) {}
view_link::~view_link() { delete m_poState; }

bool view_link::isOpen() const { return false; }
bool view_link::open(window*, rmv2_file*) { return false; }
void view_link::close() {}
bool view_link::waitClosed(unsigned) { return true; }
void view_link::showModel(rmv2_file*) {}
void view_link::forgetModel(rmv2_file*) {}
void view_link::setDefaultTextureFolder(const std::string&) {}
void view_link::setTextureSlot(unsigned, const std::string&, const std::string&) {}
void view_link::clearTextureSlots() {}
bool view_link::loadVariantMeshDefinition(const std::string& path) {
  return setLastError("vmd_tree_view::loadVMDFile():: the variant tree is not available: " + path);
}
void view_link::forgetArchives() {}
