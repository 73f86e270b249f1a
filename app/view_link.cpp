#include "app/view_link.h"
#include "foundation/log_file.h"

namespace {
// Holds the view's frames off while the user-interface thread changes what
// they draw; the change itself takes the frame lock, which waits for a frame
// in flight (and meanwhile takes the messages that frame may send).
class frame_pause {
public:
  explicit frame_pause(d3d_window& view) : m_rView(view) {
    if (!view.m_bOpen) return;
    m_bActive = true;
    m_bWasReady = view.m_bReady.exchange(false);
  }
  ~frame_pause() {
    if (m_bActive && m_bWasReady) m_rView.m_bReady = true;
  }
  frame_pause(const frame_pause&) = delete;
  frame_pause& operator=(const frame_pause&) = delete;

private:
  d3d_window& m_rView;
  bool m_bActive = false;
  bool m_bWasReady = false;
};
}  // namespace

bool view_link::isOpen() const { return m_oD3DWindow.m_bOpen; }

bool view_link::open(window* poParent, rmv2_file* poModel) { return m_oD3DWindow.GFXinit(poParent, poModel); }

void view_link::close() {
  if (m_oD3DWindow.m_bOpen) m_oD3DWindow.processClose();
}

bool view_link::waitClosed(unsigned timeoutMs) { return m_oD3DWindow.waitClosed(timeoutMs); }

void view_link::showModel(rmv2_file* poModel) {
  if (!m_oD3DWindow.m_bOpen) return;
  frame_pause pause(m_oD3DWindow);
  m_oD3DWindow.showModel(poModel);
}

void view_link::forgetModel(rmv2_file* poModel) {
  frame_pause pause(m_oD3DWindow);
  m_oD3DWindow.forgetModel(poModel);
}

void view_link::setDefaultTextureFolder(const std::string& folder) {
  frame_pause pause(m_oD3DWindow);
  auto lock = m_oD3DWindow.lockFrame();
  m_oD3DWindow.m_strDefaultTexturePath = folder;
  if (m_oD3DWindow.m_vecTextureSlots.size() < D3D_TEXTURE_SLOTS) m_oD3DWindow.m_vecTextureSlots.resize(D3D_TEXTURE_SLOTS);
  for (texture_info& t : m_oD3DWindow.m_vecTextureSlots) t.m_strPath = folder;
}

void view_link::setTextureSlot(unsigned slot, const std::string& path, const std::string& folder) {
  frame_pause pause(m_oD3DWindow);
  auto lock = m_oD3DWindow.lockFrame();
  m_oD3DWindow.setTextureSlot(slot, path, folder);
}

void view_link::clearTextureSlots() {
  frame_pause pause(m_oD3DWindow);
  auto lock = m_oD3DWindow.lockFrame();
  m_oD3DWindow.m_vecTextureSlots.clear();
  m_oD3DWindow.m_vecTextureSlots.resize(D3D_TEXTURE_SLOTS);
}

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
  m_oD3DWindow.m_bReady = false;
  {
    frame_pause pause(m_oD3DWindow);
    auto lock = m_oD3DWindow.lockFrame();
    m_oD3DWindow.m_oVariant.release();
  }
  const bool ok = loadIntoTree(m_oD3DWindow.m_oTree, path, 0);
  if (ok && m_oD3DWindow.m_oTree.m_hWnd) ShowWindow(m_oD3DWindow.m_oTree.m_hWnd, SW_SHOW);
  m_oD3DWindow.m_bReady = true;
  return ok;
}

void view_link::forgetArchives() {
  // Texture hits and the variant's models were found in the archives.
  frame_pause pause(m_oD3DWindow);
  auto lock = m_oD3DWindow.lockFrame();
  m_oD3DWindow.m_oTextures.clear();
  m_oD3DWindow.m_oVariant.release();
}
