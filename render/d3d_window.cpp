#include "render/d3d_window.h"
#include "render/playback_box.h"

d3d_window::d3d_window() { m_vecTextureSlots.resize(D3D_TEXTURE_SLOTS); }
d3d_window::~d3d_window() { delete m_poPlaybackBox; }
bool d3d_window::onCreated() { return false; }
bool d3d_window::onInitHandlers() { return true; }
LRESULT d3d_window::onLButtonDblClk(unsigned, int, int) { return 0; }
LRESULT d3d_window::onKeyDown(unsigned, unsigned) { return 0; }
LRESULT d3d_window::onMouseWheel(int, unsigned, int, int) { return 0; }
LRESULT d3d_window::onMouseMove(unsigned, int, int) { return 0; }
LRESULT d3d_window::onLButtonDown(unsigned, int, int) { return 0; }
LRESULT d3d_window::onLButtonUp(unsigned, int, int) { return 0; }
LRESULT d3d_window::onRButtonDown(unsigned, int, int) { return 0; }
LRESULT d3d_window::onRButtonUp(unsigned, int, int) { return 0; }
LRESULT d3d_window::onMButtonDown(unsigned, int, int) { return 0; }
LRESULT d3d_window::onMButtonUp(unsigned, int, int) { return 0; }
LRESULT d3d_window::processSize(unsigned, int, int) { return 0; }
LRESULT d3d_window::processClose() { return 0; }
HRESULT d3d_window::loadMesh(rmv2_file*) { return 0; }
HRESULT d3d_window::createShaders() { return 0; }
HRESULT d3d_window::createRasterizerStates() { return 0; }
HRESULT d3d_window::createSamplers() { return 0; }
int d3d_window::updateAnimation() { return 1; }
bool d3d_window::GFXinit(window*, rmv2_file*) { return false; }
int d3d_window::releaseGFX() { return 0; }
void d3d_window::renderThread(thread_class*) {}
bool d3d_window::showModel(rmv2_file*) { return false; }
void d3d_window::forgetModel(rmv2_file*) {}
bool d3d_window::waitClosed(DWORD) { return true; }
HRESULT d3d_window::createDevice() { return E_NOTIMPL; }
HRESULT d3d_window::createDepthStencil() { return E_NOTIMPL; }
bool d3d_window::resizeSwapChain() { return false; }
HRESULT d3d_window::createPixelShaderFromResource(ID3D11Device*, ID3D11PixelShader**, u16, u32*, const u8**) { return E_NOTIMPL; }
HRESULT d3d_window::createVertexShaderFromResource(ID3D11Device*, ID3D11VertexShader**, u16, u32*, const u8**) { return E_NOTIMPL; }
void d3d_window::renderFrame() {}
void d3d_window::updateScene() {}
bool d3d_window::loadSkeletonAndAnimation(const std::string&, const std::string&, pack_file_node*, pack_file_node*) { return false; }
bool d3d_window::captureFrame(std::vector<u32>&, u32&, u32&) { return false; }
void d3d_window::toggleFullscreen() {}
bool d3d_window::setTextureSlot(u32, std::string, std::string) { return false; }
bool d3d_window::failInit(const std::string&, HRESULT) { return false; }
void d3d_window::closeTask(thread_class*, u32, u32) {}
void d3d_window::finishClose() {}
void d3d_window::drawScene() {}
HRESULT d3d_window::createSkeletonBuffers() { return 0; }
void d3d_window::dropCursor() {}
