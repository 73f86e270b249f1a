#include "app/view_link.h"
#include "foundation/log_file.h"
#include "render/playback_box.h"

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

// The tree drops the earlier definition's models and items before it reads
// the new file; a file that cannot be read leaves the tree with its root item
// only (the reason in getLastError()) and still answers true. False only
// before the view first opened (the tree has no variant yet).
bool view_link::loadVariantMeshDefinition(const std::string& path) { return m_oD3DWindow.m_oTree.loadVMDFile(path); }

void view_link::setReady(bool bReady) { m_oD3DWindow.m_bReady = bReady; }

void view_link::releaseVariantModels() { m_oD3DWindow.clearVariantModels(); }

void view_link::showVariantTree() {
  if (HWND h = m_oD3DWindow.m_oTree.getHWND()) ShowWindow(h, SW_SHOW);
}

// The drawn model, the variant models and the tree keep what they were built
// from: none of them holds an archive entry once built.
void view_link::forgetArchives() {
  d3d_window& v = m_oD3DWindow;
  if (v.m_poPlaybackBox) v.m_poPlaybackBox->forgetArchives();
  auto lock = v.lockFrame();
  v.m_oTextures.forgetArchiveEntries();
}

void view_link::archivesMounted() {
  if (m_oD3DWindow.m_poPlaybackBox) m_oD3DWindow.m_poPlaybackBox->refillFromArchives();
}
