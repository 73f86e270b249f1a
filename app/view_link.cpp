#include "app/view_link.h"
#include "foundation/log_file.h"

// Every change goes through the view's own operations, which take its frame
// lock: nothing here touches what the render thread draws.

bool view_link::isOpen() const { return m_oD3DWindow.m_bOpen; }

bool view_link::isOpening() const { return m_oD3DWindow.m_bInitializing; }

bool view_link::open(window* poParent, rmv2_file* poModel) { return m_oD3DWindow.GFXinit(poParent, poModel); }

void view_link::close() {
  if (m_oD3DWindow.m_bOpen) m_oD3DWindow.processClose();
}

bool view_link::waitClosed(unsigned timeoutMs) { return m_oD3DWindow.waitClosed(timeoutMs); }

void view_link::showModel(rmv2_file* poModel) {
  if (!m_oD3DWindow.m_bOpen) return;
  m_oD3DWindow.setModel(poModel);
}

void view_link::forgetModel(rmv2_file* poModel) { m_oD3DWindow.forgetModel(poModel); }

void view_link::setDefaultTextureFolder(const std::string& folder) { m_oD3DWindow.setDefaultTexturePath(folder); }

void view_link::setTextureSlot(unsigned slot, const std::string& path, const std::string& folder) {
  m_oD3DWindow.setTextureSlot(slot, path, folder);
}

void view_link::clearTextureSlots() { m_oD3DWindow.clearTextureSlots(); }

namespace {
// The variant tree reads definitions where it has the reader.
template <typename T>
auto loadIntoTree(T& tree, const std::string& path, int) -> decltype(tree.loadVMDFile(path)) {
  return tree.loadVMDFile(path);
}
template <typename T>
bool loadIntoTree(T&, const std::string& path, long) {
  return setLastError("vmd_tree_view::loadVMDFile():: no variant tree reader: " + path);
}
}  // namespace

bool view_link::loadVariantMeshDefinition(const std::string& path) {
  m_oD3DWindow.clearVariantModels();
  const bool ok = loadIntoTree(m_oD3DWindow.m_oTree, path, 0);
  if (ok && m_oD3DWindow.m_oTree.m_hWnd) ShowWindow(m_oD3DWindow.m_oTree.m_hWnd, SW_SHOW);
  return ok;
}

void view_link::forgetArchives() { m_oD3DWindow.forgetArchives(); }

void view_link::archivesMounted() { m_oD3DWindow.archivesMounted(); }
