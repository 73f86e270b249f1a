#include "render/d3d_window.h"
#include <GL/gl.h>
#include <commctrl.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include "formats/anim_file.h"
#include "formats/rmv2_file.h"
#include "foundation/helpers.h"
#include "foundation/log_file.h"
#include "foundation/message_box.h"
#include "gui/accelerator.h"
#include "render/back_buffer.h"
#include "render/dds_texture.h"
#include "platform/dds/dds_texture_loader.h"
#include "render/playback_box.h"
#include "render/present_guard.h"
#include "resources/resource.h"
#include "pack/pack_data.h"
#include "foundation/pack_file_node.h"

using namespace DirectX;

namespace {

const char* const kViewTitle = "Vandrake GFX-D3D11 - Move/rotate/Zoom with: A,D,S,W/Q,E,R,T,C,V/Wheel";
constexpr u32 kViewStyle = 0xCC0000;  // caption, system menu, sizing border
constexpr DXGI_FORMAT kBackBufferFormat = DXGI_FORMAT_R8G8B8A8_UNORM_SRGB;
constexpr DXGI_FORMAT kDepthFormat = DXGI_FORMAT_D24_UNORM_S8_UINT;
constexpr f32 kFrameClear[4] = {0.02f, 0.02f, 0.03f, 1.0f};
constexpr DWORD kFrameMilliseconds = 16;
// Vertical field of view of the frames' projection (30 degrees).
constexpr f32 kSceneFieldOfView = 0.5235988f;

void logLine(const char* text) { _log_file::writeLine(text); }

XMFLOAT4X4 storeTransposed(const XMMATRIX& m) {
  XMFLOAT4X4 out;
  XMStoreFloat4x4(&out, XMMatrixTranspose(m));
  return out;
}

// Width over height of a client area; 1 while it has no area (minimised).
f32 aspectOf(i32 width, i32 height) {
  if (width <= 0 || height <= 0) return 1.0f;
  return static_cast<f32>(width) / static_cast<f32>(height);
}

// Light 1's point light and light 0's switch, each time the view opens.
void setLightDefaults() {
  point_light& p = g_oLightConstants.light[1].oPointLight;
  p.color = XMFLOAT4(1, 1, 1, 1);
  p.position = XMFLOAT3(1.0f, 1.0f, -1.0f);
  p.range = 100.0f;
  p.att = XMFLOAT3(0.0f, 0.2f, 0.0f);
  p.is_active = 1;
  g_oLightConstants.light[0].oPointLight.is_active = 0;
}

f32 scaled(f32 v, double factor) { return static_cast<f32>(v * factor); }

// Whether the renderer has drawn the frame whose end the query marks (true
// with no query or no context: nothing to wait for). Under the frame lock.
bool isFrameDrawn(ID3D11DeviceContext* poContext, ID3D11Query* poFrameDone) {
  return !poContext || !poFrameDone ||
         poContext->GetData(poFrameDone, nullptr, 0, D3D11_ASYNC_GETDATA_DONOTFLUSH) != S_FALSE;
}

}  // namespace

d3d_window::d3d_window() { m_vecTextureSlots.resize(D3D_TEXTURE_SLOTS); }

d3d_window::~d3d_window() {
  // A view still open at the end of the run: stop drawing, join the view's
  // threads before anything they use goes, then release.
  m_bReady = false;
  m_oRenderThread.requestStop();
  joinThreads();
  {
    auto lock = lockFrame();
    if (m_spoDevice) releaseGFX();
  }
  if (g_poPlaybackBox == m_poPlaybackBox) g_poPlaybackBox = nullptr;
  delete m_poPlaybackBox;
}

void d3d_window::joinThreads() {
  bool bReported = false;
  for (;;) {
    thread_class* poThread = !m_oRenderThread.wait(0) ? &m_oRenderThread
                             : !m_oCloseThread.wait(0) ? &m_oCloseThread
                                                       : nullptr;
    if (!poThread) return;
    // However long it takes: a thread left running would use what the
    // members' destructors free. On the window's own thread the messages
    // other threads send meanwhile are taken, since a frame in flight may
    // wait for this thread (presenting to its window).
    const HANDLE hThread = poThread->getHandle();
    DWORD nResult = WAIT_OBJECT_0;
    if (hThread && m_hWnd && GetWindowThreadProcessId(m_hWnd, nullptr) == GetCurrentThreadId()) {
      MSG msg;
      PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
      nResult = MsgWaitForMultipleObjects(1, &hThread, FALSE, 5000, QS_SENDMESSAGE);
    } else if (!poThread->wait(5000)) {
      nResult = WAIT_TIMEOUT;
    }
    if (nResult == WAIT_TIMEOUT && !bReported) {
      _log_file::writeLine("d3d_window::~d3d_window(): waiting for thread \"" + poThread->getName() + "\" to stop");
      bReported = true;
    }
  }
}

std::unique_lock<std::recursive_mutex> d3d_window::lockFrame() {
  std::unique_lock<std::recursive_mutex> lock(m_oFrameMutex, std::try_to_lock);
  if (lock.owns_lock()) return lock;
  // The lock is not fair: a render thread whose frames take longer than
  // its pause would take it again at once, for ever. It waits while this
  // thread is counted here.
  ++m_nFrameWaiters;
  const HWND hWnd = m_hWnd;
  if (!hWnd || GetWindowThreadProcessId(hWnd, nullptr) != GetCurrentThreadId()) {
    lock.lock();
  } else {
    while (!lock.try_lock()) {
      MSG msg;
      PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_SENDMESSAGE);
    }
  }
  --m_nFrameWaiters;
  return lock;
}

// ---------------------------------------------------------------------------
// Opening and closing

bool d3d_window::GFXinit(window* poParent, rmv2_file* poModel) {
  if (m_bInitializing || m_bOpen || m_hWnd) return false;
  m_bInitializing = true;
  m_bReady = true;

  if (poModel) g_oMVPConstants.static_model = poModel->getSkeletonId().empty() ? 1 : 0;
  m_nWidth = D3D_VIEW_WIDTH;
  m_nHeight = D3D_VIEW_HEIGHT;
  m_fZoom = m_fPitch = m_fRoll = m_fPanX = m_fPanY = 0;
  m_fPanStartX = m_fPanStartY = m_fPitchStart = 0;
  m_fYaw = m_fYawStart = XM_PI;
  m_nLastMouseX = -1;
  m_bResizePending = true;
  m_bGraphicsFailed = false;
  m_bClosed = false;
  m_nFrameCount = 0;
  m_bFullscreen = false;
  m_poRMV2File = poModel;

  // From here on, window changes wait for the frame in flight and hold the
  // next. A change waiting while it holds the frame lock (the drawing thread
  // then cannot look) learns here whether the renderer has drawn the frame.
  present_guard::install([this] {
    std::unique_lock<std::recursive_mutex> lock(m_oFrameMutex, std::try_to_lock);
    return lock.owns_lock() && isFrameDrawn(m_spoContext.Get(), m_spoFrameDone.Get());
  });
  // Placed below the parent's top edge, where the main window leaves room.
  RECT rcParent{};
  if (poParent && poParent->getHWND()) GetWindowRect(poParent->getHWND(), &rcParent);
  if (!create(poParent, "DEFAULT_WINDOW_CLASS", kViewTitle, 0, kViewStyle, 0, rcParent.left + 40, rcParent.top + 40,
              D3D_VIEW_WIDTH, D3D_VIEW_HEIGHT)) {
    m_bInitializing = false;
    present_guard::uninstall();
    showErrorMessage("d3d_window::GFXinit(): the view window could not be created", "Error!");
    return false;
  }
  m_bOpen = true;
  auto lock = lockFrame();

  logLine("D3dWindow:GFXinit: Create VienAndPerspective Matrices");
  g_oMVPConstants.View = storeTransposed(
      XMMatrixLookToLH(XMVectorSet(0.4f, 0.1f, 0.5f, 1), XMVectorSet(-0.4f, -0.2f, -0.5f, 0), XMVectorSet(0, 1, 0, 0)));
  GetClientRect(m_hWnd, &m_oClientRect);
  g_oMVPConstants.Projection = storeTransposed(XMMatrixPerspectiveFovLH(1.2217305f, 1.0f, 0.1f, 100.0f));
  logLine("D3dWindow:GFXinit: Create VienAndPerspective Matrices: SUCCESS");

  logLine("D3dWindow:GFXinit: Create D3D Device");
  HRESULT hr = createDevice();
  if (FAILED(hr)) return failInit("Create D3D Device", hr);
  logLine("D3dWindow:GFXinit: Create D3D Device: SUCCESS");

  logLine("D3dWindow:GFXinit: createTargetTexture()");
  logLine("D3dWindow:GFXinit: createTargetTexture(): SUCCESS");
  logLine("D3dWindow:GFXinit: Loading Textures");
  logLine("D3dWindow:GFXinit: Loading Textures: SUCESSS");

  logLine("D3dWindow:GFXinit:Creating Rasterizer States");
  hr = createRasterizerStates();
  if (FAILED(hr)) return failInit("Creating Rasterizer States", hr);
  logLine("D3dWindow:GFXinit:Creating Rasterizer States. Success");

  logLine("D3dWindow:GFXinit: Loading Mesh");
  hr = loadMesh(poModel);
  if (FAILED(hr)) return failInit("Loading Mesh", hr);
  logLine("D3dWindow:GFXinit: Loading Mesh: SUCESSS!");

  logLine("D3dWindow:GFXinit: Create Texures Sampeler for shaders");
  hr = createSamplers();
  if (FAILED(hr)) return failInit("Create Texures Sampeler for shaders", hr);
  logLine("D3dWindow:GFXinit: Create Texures Sampeler for shaders: SUCESSS!");

  logLine("D3dWindow:GFXinit: Create Depth+Stencil");
  hr = createDepthStencil();
  if (FAILED(hr)) return failInit("Create Depth+Stencil", hr);
  logLine("D3dWindow:GFXinit: Create Depth+Stencil: SUCCESS");

  logLine("D3dWindow:GFXinit: Create Cube Maps");
  hr = m_oIrradianceCube.createFromResources(m_spoDevice.Get(), m_spoContext.Get(), IDR_DDS_252, IDR_DDS_252);
  if (SUCCEEDED(hr))
    hr = m_oEnvCube.createFromResources(m_spoDevice.Get(), m_spoContext.Get(), IDR_DDS_251, IDR_DDS_253);
  if (FAILED(hr)) return failInit("Create Cube Maps", hr);
  logLine("D3dWindow:GFXinit: Create Cube Maps: Success!");

  // createDevice made the constant buffer already; it is kept (a second one
  // would only replace it).
  logLine("D3dWindow:GFXinit: Create Costant Buffer");
  logLine("D3dWindow:GFXinit: Create Costant Buffer. SUCCESS");

  g_bRenderLoop = true;
  m_bOpen = true;

  logLine("D3dWindow:GFXinit: Create Index Buffer for oAnimation.");
  m_bDrawSkeleton = false;
  hr = createSkeletonBuffers();
  if (FAILED(hr)) return failInit("Create Index Buffer for oAnimation", hr);
  logLine("D3dWindow:GFXinit: Create Index Buffer for oAnimation. SUCCESS.");

  LARGE_INTEGER freq{};
  QueryPerformanceFrequency(&freq);
  g_nTimerFrequency = freq.QuadPart;
  m_bDrawSkeleton = true;

  logLine("D3dWindow:GFXinit: Selecting startup Skeleton.");
  if (m_poPlaybackBox) m_poPlaybackBox->selectStartup();
  logLine("D3dWindow:GFXinit: Selecting startup Skeleton. SUCCESS!");

  logLine("Create Render Thread");
  if (!m_oRenderThread.startMember<d3d_window>("Draw", this, &d3d_window::renderThreadBody))
    return failInit("Create Render Thread", E_FAIL);
  m_bInitializing = false;
  logLine("DirectX INIT successful!!");
  lock.unlock();
  // The variant items ticked before the view closed are drawn again.
  m_oTree.onViewOpened();
  return true;
}

bool d3d_window::failInit(const std::string& strStep, HRESULT hr) {
  char szCode[16];
  snprintf(szCode, sizeof(szCode), "0x%08lX", static_cast<unsigned long>(hr));
  std::string strText = "d3d_window::GFXinit(): " + strStep + " failed (" + szCode + ")";
  const std::string strReason = getLastError();
  if (!strReason.empty() && hr != E_FAIL) strText += "\r\n" + strReason;
  setLastError(strText);
  {
    auto lock = lockFrame();
    m_bReady = false;
    m_oRenderThread.requestStop();
    releaseGFX();
  }
  showErrorMessage(strText, "Error!");
  m_bClosed = true;
  finishClose();
  m_bInitializing = false;
  return false;
}

LRESULT d3d_window::processClose() {
  if (m_bClosed) {
    finishClose();
    return 0;
  }
  // Nothing to close yet, or still opening (a close now would release what
  // the opening goes on to use): the close box works once the view is open.
  if (!m_hWnd || m_bInitializing) return 0;
  // A second WM_CLOSE while the helper runs starts nothing.
  m_oCloseThread.startMember<d3d_window>("Close", this, &d3d_window::closeTask);
  return 0;
}

void d3d_window::closeTask(thread_class*, u32, u32) {
  m_bReady = false;
  m_oRenderThread.requestStop();
  m_oRenderThread.wait(INFINITE);
  m_oTextures.clear();
  {
    auto lock = lockFrame();
    releaseGFX();
  }
  m_bClosed = true;
  // Posted, not sent: the user-interface thread may be waiting for this
  // helper (waitClosed) and then finishes the close itself.
  if (m_hWnd) PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
}

void d3d_window::finishClose() {
  if (!m_bClosed) return;
  m_bClosed = false;
  if (m_poPlaybackBox) {
    m_poPlaybackBox->close();
  }
  if (m_bFullscreen) m_bFullscreen = false;
  dropCursor();
  // The check boxes' image list the tree control made for itself outlives
  // the control: it goes with the view, or every opening would leave one.
  if (m_oTree.m_hWnd && IsWindow(m_oTree.m_hWnd)) {
    HIMAGELIST hState = reinterpret_cast<HIMAGELIST>(
        SendMessageA(m_oTree.m_hWnd, TVM_SETIMAGELIST, TVSIL_STATE, 0));
    if (hState) ImageList_Destroy(hState);
  }
  if (m_hWnd) destroy();
  present_guard::uninstall();
  if (m_poPlaybackBox) {
    if (g_poPlaybackBox == m_poPlaybackBox) g_poPlaybackBox = nullptr;
    delete m_poPlaybackBox;
    m_poPlaybackBox = nullptr;
  }
  m_bOpen = false;
}

bool d3d_window::waitClosed(DWORD nMilliseconds) {
  if (!m_oCloseThread.wait(nMilliseconds)) return false;
  if (m_bClosed) finishClose();
  return m_hWnd == nullptr;
}

int d3d_window::releaseGFX() {
  auto lock = lockFrame();
  m_aModels[0].releaseMeshes();
  m_oVariant.release();
  m_oRenderThread.requestStop();
  unloadAnimation();
  if (m_spoContext) {
    m_spoContext->ClearState();
    m_spoContext->Flush();
  }
  m_spoDepthState.Reset();
  m_spoMVPBuffer.Reset();
  g_pMVPConstantBuffer = nullptr;
  g_bRenderLoop = false;
  m_bOpen = false;
  m_spoModelLayout.Reset();
  m_spoModelVertexShader.Reset();
  m_spoLightBuffer.Reset();
  g_pLightConstantBuffer = nullptr;
  m_spoBoneRowsView.Reset();
  m_spoBoneRows.Reset();
  m_spoFrameDone.Reset();
  m_vecGroupTextures.clear();
  m_vecSkinnedBuffers.clear();

  // Shared objects the drawables were given.
  for (rigid_model& oModel : m_aModels) {
    oModel.setShaders(nullptr, nullptr, nullptr, nullptr);
    oModel.m_spoRasterizerSolid.Reset();
    oModel.m_poDevice = nullptr;
    oModel.m_poContext = nullptr;
  }
  for (skeleton* poSkeleton : {&m_oAnimSkeleton, &m_oBindPose}) {
    poSkeleton->release();
    for (auto& sp : poSkeleton->m_aInputLayouts) sp.Reset();
    for (auto& sp : poSkeleton->m_aVertexShaders) sp.Reset();
    for (auto& sp : poSkeleton->m_aPixelShaders) sp.Reset();
    poSkeleton->m_spoRasterizerSolid.Reset();
    poSkeleton->m_poDevice = nullptr;
    poSkeleton->m_poContext = nullptr;
  }
  for (auto& sp : m_oVariant.m_aInputLayouts) sp.Reset();
  for (auto& sp : m_oVariant.m_aVertexShaders) sp.Reset();
  for (auto& sp : m_oVariant.m_aPixelShaders) sp.Reset();
  m_oVariant.m_spoRasterizerSolid.Reset();
  m_oVariant.m_poDevice = nullptr;
  m_oVariant.m_poContext = nullptr;
  m_oEnvCube.release();
  m_oIrradianceCube.release();
  m_oGeometry.release();

  m_spoLineLayout.Reset();
  m_spoLineVertexShader.Reset();
  m_spoPbrPixelShader.Reset();
  m_spoIrradiancePixelShader.Reset();
  m_spoLinePixelShader.Reset();
  m_pModelVertexShaderCode = m_pLineVertexShaderCode = nullptr;
  m_nModelVertexShaderSize = m_nLineVertexShaderSize = 0;
  for (auto& sp : m_aSamplers) sp.Reset();
  m_spoRasterizerSolid.Reset();
  m_spoBlendState.Reset();
  m_spoLookupView.Reset();
  m_spoLookupTexture.Reset();
  m_spoDepthView.Reset();
  m_spoDepthTexture.Reset();
  m_spoRenderTarget.Reset();
  m_spoSwapChain.Reset();
  m_spoContext.Reset();
  m_spoDevice.Reset();

  g_oLightConstants.light[0].ambientFactor = 1.0f;
  g_oLightConstants.light[0].specularFactor = 1.0f;
  g_oLightConstants.light[0].radiannce = 1.0f;
  return 0;
}

bool d3d_window::onCreated() {
  delete m_poPlaybackBox;
  m_poPlaybackBox = new playback_box();
  g_poPlaybackBox = m_poPlaybackBox;
  m_poPlaybackBox->open(this);
  m_oTree.createView(this);
  m_oTree.setTargets(&m_oVariant, m_poPlaybackBox->getAnimFile());
  return false;
}

bool d3d_window::onInitHandlers() {
  g_oAccelerator.addCallback(FCONTROL | FALT, 'P', [this] {
    if (m_poPlaybackBox) m_poPlaybackBox->placeNextToD3DWindow();
  });
  return true;
}

// ---------------------------------------------------------------------------
// What the view draws: the operations other classes call

bool d3d_window::setModel(rmv2_file* poModel) {
  auto lock = lockFrame();
  m_bReady = false;
  m_poRMV2File = poModel;
  // The drawable keeps the skeleton id of its last build.
  bool bShown = false;
  if (poModel && m_aModels[0].m_strSkeletonId == poModel->getSkeletonId()) bShown = buildShownModel();
  else m_aModels[0].releaseMeshes();
  m_bReady = true;
  return bShown;
}

bool d3d_window::buildShownModel() {
  m_aModels[0].releaseMeshes();
  if (!m_bOpen || !m_spoDevice || !m_poRMV2File) return false;
  // A model without its diffuse or normal textures is drawn with the shader
  // that reads none of its textures.
  const bool bComplete = m_aModels[0].buildFromRmv2File(m_poRMV2File, -1);
  m_aModels[0].m_aPixelShaderTable[MODEL_PS_STANDARD] = bComplete ? m_spoPbrPixelShader : m_spoIrradiancePixelShader;
  return true;
}

std::string d3d_window::skeletonIdLocked() const {
  if (!m_oTree.m_strSkeletonId.empty()) return m_oTree.m_strSkeletonId;
  return m_poRMV2File ? m_poRMV2File->getSkeletonId() : std::string();
}

void d3d_window::unloadAnimation() {
  m_oAnimSkeleton.m_bLoaded = 0;
  m_oBindPose.m_bLoaded = 0;
  resetBoneMatrices();
}

void d3d_window::resetBoneMatrices() {
  XMFLOAT4X4 identity;
  XMStoreFloat4x4(&identity, XMMatrixIdentity());
  for (u32 i = 0; i < MAX_BONE_MATRICES; ++i) {
    g_oMVPConstants.tranforms[i] = identity;
    g_oMVPConstants.inverse[i] = identity;
  }
}

void d3d_window::forgetModel(rmv2_file* poModel) {
  auto lock = lockFrame();
  if (poModel && m_poRMV2File == poModel) {
    m_aModels[0].releaseMeshes();
    m_poRMV2File = nullptr;
  }
}

std::string d3d_window::getSkeletonId() {
  auto lock = lockFrame();
  return skeletonIdLocked();
}

u32 d3d_window::getAnimationFrameCount() {
  auto lock = lockFrame();
  const animation* poAnimation = m_oAnimSkeleton.getAnimation();
  return m_oAnimSkeleton.m_bLoaded && poAnimation ? poAnimation->m_nFrameCount : 0;
}

void d3d_window::playPause(window* poButton) {
  auto lock = lockFrame();
  m_oAnimSkeleton.onPlayPause(poButton);
}

void d3d_window::stepAnimation(bool bForward) {
  auto lock = lockFrame();
  if (bForward) m_oAnimSkeleton.onStepForward();
  else m_oAnimSkeleton.onStepBack();
}

bool d3d_window::addVariantModel(vmd_node_info* poPayload, int nAttachBone) {
  if (!poPayload) return false;
  poPayload->m_spoModel.reset();
  // The device is kept alive for the build, which runs outside the frame
  // lock (creating GPU objects does not need the context the frames use).
  com_ptr<ID3D11Device> spoDevice;
  com_ptr<ID3D11DeviceContext> spoContext;
  {
    auto lock = lockFrame();
    spoDevice = m_spoDevice;
    spoContext = m_spoContext;
  }
  if (!spoDevice || !m_bOpen) return setLastError("d3d_window::addVariantModel(): the 3D view is not open");
  auto spoModel = std::make_shared<rigid_model>();
  spoModel->init(spoDevice.Get(), spoContext.Get());
  spoModel->m_poMaterialTable = &poPayload->m_oTag.m_vecMaterials;
  // A model that lacks a diffuse or normal texture is not drawn either.
  const bool bRead = spoModel->getFromInternalPath(poPayload->m_oTag.m_strModelPath, static_cast<u32>(nAttachBone));
  spoModel->m_poPackEntry = nullptr;  // the archives own it; the model keeps no entry
  auto lock = lockFrame();
  if (!bRead || m_spoDevice.Get() != spoDevice.Get()) {
    spoModel->releaseMeshes();
    if (bRead) return setLastError("d3d_window::addVariantModel(): the 3D view closed meanwhile");
    return false;
  }
  poPayload->m_spoModel = spoModel;
  m_oVariant.addRigidModel(poPayload);
  return true;
}

void d3d_window::removeVariantModel(vmd_node_info* poPayload) {
  if (!poPayload) return;
  auto lock = lockFrame();
  if (poPayload->m_spoModel) {
    m_oVariant.removeRigidModel(poPayload);
    poPayload->m_spoModel->releaseMeshes();
  }
  poPayload->m_spoModel.reset();
}

void d3d_window::clearVariantModels() {
  auto lock = lockFrame();
  m_oVariant.release();
}

void d3d_window::forgetArchives() {
  // The player's lists hold archive entries; it empties them on this thread.
  if (m_poPlaybackBox) m_poPlaybackBox->forgetArchiveEntries();
  auto lock = lockFrame();
  m_oTextures.forgetArchiveEntries();
  m_oVariant.release();
  lock.unlock();
  m_oTree.forgetArchives();
}

void d3d_window::archivesMounted() {
  {
    // The shown model's textures may come from other archives now; the
    // camera stays where the user put it.
    auto lock = lockFrame();
    buildShownModel();
  }
  // The definition's files, its skeleton id and the ticked models come from
  // the new archives before the player searches them.
  m_oTree.archivesMounted();
  if (m_poPlaybackBox) m_poPlaybackBox->refillFromArchives();
}

void d3d_window::setDefaultTexturePath(const std::string& strFolder) {
  auto lock = lockFrame();
  m_strDefaultTexturePath = strFolder;
  if (m_vecTextureSlots.size() < D3D_TEXTURE_SLOTS) m_vecTextureSlots.resize(D3D_TEXTURE_SLOTS);
  for (texture_info& t : m_vecTextureSlots) t.m_strPath = strFolder;
}

void d3d_window::clearTextureSlots() {
  auto lock = lockFrame();
  m_vecTextureSlots.clear();
  m_vecTextureSlots.resize(D3D_TEXTURE_SLOTS);
}

// ---------------------------------------------------------------------------
// Device, swap chain, states and shaders

namespace {
// The renderer string of the system's OpenGL (empty when it has none), read
// through a context on a hidden window made for it.
std::string openGlRenderer() {
  std::string strRenderer;
  HWND hWnd = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!hWnd) return strRenderer;
  if (HDC hDC = GetDC(hWnd)) {
    PIXELFORMATDESCRIPTOR pfd{};
    pfd.nSize = sizeof(pfd);
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = 24;
    const int nFormat = ChoosePixelFormat(hDC, &pfd);
    if (nFormat && SetPixelFormat(hDC, nFormat, &pfd)) {
      if (HGLRC hGL = wglCreateContext(hDC)) {
        if (wglMakeCurrent(hDC, hGL)) {
          if (const GLubyte* p = glGetString(GL_RENDERER)) strRenderer = reinterpret_cast<const char*>(p);
          wglMakeCurrent(nullptr, nullptr);
        }
        wglDeleteContext(hGL);
      }
    }
    ReleaseDC(hWnd, hDC);
  }
  DestroyWindow(hWnd);
  return strRenderer;
}

// Whether a renderer's name is that of one rasterising on the processor.
bool isSoftwareName(const std::string& strName) {
  const std::string lower = toLower(strName);
  return lower.find("llvmpipe") != std::string::npos || lower.find("softpipe") != std::string::npos ||
         lower.find("software") != std::string::npos;
}

// Whether the adapter rasterises on the processor (Windows' basic render
// driver, or Mesa's llvmpipe and softpipe under Wine): anisotropic filtering
// there costs seconds a frame for a model seen from afar.
bool isSoftwareAdapter(ID3D11Device* poDevice) {
  com_ptr<IDXGIDevice> spoDxgi;
  com_ptr<IDXGIAdapter> spoAdapter;
  DXGI_ADAPTER_DESC desc{};
  if (!poDevice || FAILED(poDevice->QueryInterface(__uuidof(IDXGIDevice), reinterpret_cast<void**>(spoDxgi.ReleaseAndGetAddressOf()))) ||
      FAILED(spoDxgi->GetAdapter(spoAdapter.ReleaseAndGetAddressOf())) || FAILED(spoAdapter->GetDesc(&desc)))
    return false;
  const std::string strAdapter = wideToUtf8(desc.Description);
  logLine(("D3dWindow: adapter: " + strAdapter + ", vendor " + std::to_string(desc.VendorId) + ", device " +
           std::to_string(desc.DeviceId))
              .c_str());
  if (desc.VendorId == 0x1414 || isSoftwareName(strAdapter)) return true;
  // Wine names a made-up card whatever draws; its OpenGL renderer tells.
  // (On Windows the adapter's own name is the truth.) The system's renderer
  // stays the same while the program runs: asked once.
  if (!present_guard::runsUnderWine()) return false;
  static const std::string strRenderer = openGlRenderer();
  logLine(("D3dWindow: OpenGL renderer: " + strRenderer).c_str());
  return isSoftwareName(strRenderer);
}
}  // namespace

HRESULT d3d_window::createDevice() {
  // No single-threaded flag: the user-interface thread creates objects while
  // the render thread draws. No debug layer: it is not installed everywhere.
  const D3D_FEATURE_LEVEL aLevels[] = {D3D_FEATURE_LEVEL_11_0};
  HRESULT hr = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, aLevels, 1, D3D11_SDK_VERSION,
                                 m_spoDevice.ReleaseAndGetAddressOf(), nullptr, m_spoContext.ReleaseAndGetAddressOf());
  const bool bWarp = FAILED(hr);
  if (bWarp)
    hr = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_WARP, nullptr, 0, aLevels, 1, D3D11_SDK_VERSION,
                           m_spoDevice.ReleaseAndGetAddressOf(), nullptr, m_spoContext.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  logLine("Device created. Sucess");
  m_bSoftwareRenderer = bWarp || isSoftwareAdapter(m_spoDevice.Get());

  // The largest sample count up to 8 that the back-buffer format supports.
  m_nSampleCount = 1;
  m_nSampleQuality = 0;
  // None on a software renderer: there each sample costs the processors
  // as much as a pixel, and four of them kept the view near 4 frames a second.
  for (u32 n : {8u, 4u, 2u}) {
    if (m_bSoftwareRenderer) break;
    UINT nLevels = 0;
    if (SUCCEEDED(m_spoDevice->CheckMultisampleQualityLevels(kBackBufferFormat, n, &nLevels)) && nLevels > 0) {
      m_nSampleCount = n;
      break;
    }
  }

  D3D11_BLEND_DESC blend{};
  blend.RenderTarget[0].BlendEnable = FALSE;
  blend.RenderTarget[0].SrcBlend = D3D11_BLEND_SRC_ALPHA;
  blend.RenderTarget[0].DestBlend = D3D11_BLEND_INV_SRC_ALPHA;
  blend.RenderTarget[0].BlendOp = D3D11_BLEND_OP_ADD;
  blend.RenderTarget[0].SrcBlendAlpha = D3D11_BLEND_ONE;
  blend.RenderTarget[0].DestBlendAlpha = D3D11_BLEND_ZERO;
  blend.RenderTarget[0].BlendOpAlpha = D3D11_BLEND_OP_ADD;
  blend.RenderTarget[0].RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
  hr = m_spoDevice->CreateBlendState(&blend, m_spoBlendState.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  const f32 aFactor[4] = {0, 0, 0, 0};
  m_spoContext->OMSetBlendState(m_spoBlendState.Get(), aFactor, 0xFFFFFFFF);

  com_ptr<IDXGIDevice2> spoDxgiDevice;
  com_ptr<IDXGIAdapter> spoAdapter;
  com_ptr<IDXGIFactory2> spoFactory;
  hr = m_spoDevice.As(&spoDxgiDevice);
  if (SUCCEEDED(hr)) hr = spoDxgiDevice->GetAdapter(spoAdapter.GetAddressOf());
  if (SUCCEEDED(hr)) hr = spoAdapter->GetParent(IID_PPV_ARGS(spoFactory.GetAddressOf()));
  if (FAILED(hr)) return hr;

  DXGI_SWAP_CHAIN_DESC1 desc{};
  desc.Width = 0;
  desc.Height = 0;
  desc.Format = kBackBufferFormat;
  desc.Stereo = FALSE;
  desc.SampleDesc.Count = m_nSampleCount;
  desc.SampleDesc.Quality = m_nSampleQuality;
  desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT | DXGI_USAGE_BACK_BUFFER;
  desc.BufferCount = 3;
  desc.Scaling = DXGI_SCALING_STRETCH;
  desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
  desc.AlphaMode = DXGI_ALPHA_MODE_UNSPECIFIED;
  hr = spoFactory->CreateSwapChainForHwnd(m_spoDevice.Get(), m_hWnd, &desc, nullptr, nullptr,
                                          m_spoSwapChain.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  // The view handles Alt+Enter itself (double click).
  spoFactory->MakeWindowAssociation(m_hWnd, DXGI_MWA_NO_ALT_ENTER);

  com_ptr<ID3D11Texture2D> spoBackBuffer;
  hr = m_spoSwapChain->GetBuffer(0, IID_PPV_ARGS(spoBackBuffer.GetAddressOf()));
  if (FAILED(hr)) return hr;
  logLine("Swapchain. Sucess");
  hr = m_spoDevice->CreateRenderTargetView(spoBackBuffer.Get(), nullptr, m_spoRenderTarget.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  ID3D11RenderTargetView* apTargets[1] = {m_spoRenderTarget.Get()};
  m_spoContext->OMSetRenderTargets(1, apTargets, nullptr);
  logLine("Render Targe. Sucess");

  GetClientRect(m_hWnd, &m_oClientRect);
  m_oViewport = D3D11_VIEWPORT{0, 0, static_cast<f32>(m_oClientRect.right), static_cast<f32>(m_oClientRect.bottom),
                               0.0f, 1.0f};
  m_spoContext->RSSetViewports(1, &m_oViewport);

  D3D11_BUFFER_DESC cb{};
  cb.Usage = D3D11_USAGE_DEFAULT;
  cb.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
  cb.ByteWidth = sizeof(ModelViewProjectionConstantBuffer);
  D3D11_SUBRESOURCE_DATA init{&g_oMVPConstants, 0, 0};
  hr = m_spoDevice->CreateBuffer(&cb, &init, m_spoMVPBuffer.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  cb.ByteWidth = sizeof(LightBuffer);
  init.pSysMem = &g_oLightConstants;
  hr = m_spoDevice->CreateBuffer(&cb, &init, m_spoLightBuffer.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  g_pMVPConstantBuffer = m_spoMVPBuffer.Get();
  g_pLightConstantBuffer = m_spoLightBuffer.Get();

  D3D11_BUFFER_DESC rows{};
  rows.Usage = D3D11_USAGE_DEFAULT;
  rows.BindFlags = D3D11_BIND_SHADER_RESOURCE;
  rows.ByteWidth = sizeof(m_aSkinningRows);
  fillSkinningRows(g_oMVPConstants, m_aSkinningRows.data());
  init.pSysMem = m_aSkinningRows.data();
  hr = m_spoDevice->CreateBuffer(&rows, &init, m_spoBoneRows.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  D3D11_SHADER_RESOURCE_VIEW_DESC rowsView{};
  rowsView.Format = DXGI_FORMAT_R32G32B32A32_FLOAT;
  rowsView.ViewDimension = D3D11_SRV_DIMENSION_BUFFER;
  rowsView.Buffer.FirstElement = 0;
  rowsView.Buffer.NumElements = rows.ByteWidth / 16;
  hr = m_spoDevice->CreateShaderResourceView(m_spoBoneRows.Get(), &rowsView, m_spoBoneRowsView.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;

  // One frame queued at most: a frame shows the input taken before it.
  com_ptr<IDXGIDevice1> spoDxgiDevice1;
  if (SUCCEEDED(m_spoDevice.As(&spoDxgiDevice1))) spoDxgiDevice1->SetMaximumFrameLatency(1);
  D3D11_QUERY_DESC query{D3D11_QUERY_EVENT, 0};
  hr = m_spoDevice->CreateQuery(&query, m_spoFrameDone.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;

  hr = createShaders();
  if (FAILED(hr)) return hr;
  hr = m_spoDevice->CreateInputLayout(g_aModelVertexLayout, 7, m_pModelVertexShaderCode, m_nModelVertexShaderSize,
                                      m_spoModelLayout.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  hr = m_spoDevice->CreateInputLayout(g_aLineVertexLayout, 2, m_pLineVertexShaderCode, m_nLineVertexShaderSize,
                                      m_spoLineLayout.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  return createDepthStencil();
}

HRESULT d3d_window::createPixelShaderFromResource(ID3D11Device* poDevice, ID3D11PixelShader** ppShader, u16 id,
                                                  u32* pSize, const u8** ppBytes) {
  u32 nSize = 0;
  const u8* pBytes = findResourceBytes(id, &nSize);
  if (!pBytes || nSize == 0) {
    setLastError("d3d_window::createPixelShaderFromResource(): resource " + std::to_string(id) + " is missing");
    return HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND);
  }
  if (pSize) *pSize = nSize;
  if (ppBytes) *ppBytes = pBytes;
  return poDevice->CreatePixelShader(pBytes, nSize, nullptr, ppShader);
}

HRESULT d3d_window::createVertexShaderFromResource(ID3D11Device* poDevice, ID3D11VertexShader** ppShader, u16 id,
                                                   u32* pSize, const u8** ppBytes) {
  u32 nSize = 0;
  const u8* pBytes = findResourceBytes(id, &nSize);
  if (!pBytes || nSize == 0) {
    setLastError("d3d_window::createVertexShaderFromResource(): resource " + std::to_string(id) + " is missing");
    return HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND);
  }
  if (pSize) *pSize = nSize;
  if (ppBytes) *ppBytes = pBytes;
  return poDevice->CreateVertexShader(pBytes, nSize, nullptr, ppShader);
}

HRESULT d3d_window::createShaders() {
  ID3D11Device* d = m_spoDevice.Get();
  HRESULT hr = createPixelShaderFromResource(d, m_spoPbrPixelShader.ReleaseAndGetAddressOf(), IDR_SHADER_104);
  if (SUCCEEDED(hr))
    hr = createPixelShaderFromResource(d, m_spoIrradiancePixelShader.ReleaseAndGetAddressOf(), IDR_SHADER_222);
  if (SUCCEEDED(hr)) hr = createPixelShaderFromResource(d, m_spoLinePixelShader.ReleaseAndGetAddressOf(), IDR_SHADER_254);
  if (SUCCEEDED(hr))
    hr = createVertexShaderFromResource(d, m_spoModelVertexShader.ReleaseAndGetAddressOf(), IDR_SHADER_223,
                                        &m_nModelVertexShaderSize, &m_pModelVertexShaderCode);
  if (SUCCEEDED(hr))
    hr = createVertexShaderFromResource(d, m_spoLineVertexShader.ReleaseAndGetAddressOf(), IDR_SHADER_159,
                                        &m_nLineVertexShaderSize, &m_pLineVertexShaderCode);
  if (FAILED(hr)) return hr;
  m_aModels[0].m_aPixelShaderTable[MODEL_PS_ALTERNATE] = m_spoIrradiancePixelShader;
  return hr;
}

HRESULT d3d_window::createRasterizerStates() {
  D3D11_RASTERIZER_DESC desc{};
  desc.FillMode = D3D11_FILL_SOLID;
  desc.CullMode = D3D11_CULL_NONE;
  desc.FrontCounterClockwise = TRUE;
  desc.DepthClipEnable = FALSE;
  desc.ScissorEnable = FALSE;
  desc.MultisampleEnable = TRUE;
  desc.AntialiasedLineEnable = TRUE;
  return m_spoDevice->CreateRasterizerState(&desc, m_spoRasterizerSolid.ReleaseAndGetAddressOf());
}

HRESULT d3d_window::createSamplers() {
  struct sampler_row {
    D3D11_FILTER filter;
    D3D11_TEXTURE_ADDRESS_MODE address;
    UINT anisotropy;
  };
  // The pixel shader reads the environment cubes through slot 3.
  constexpr u32 kEnvironmentSampler = 3;
  const sampler_row aRows[5] = {
      {D3D11_FILTER_ANISOTROPIC, D3D11_TEXTURE_ADDRESS_WRAP, 16},
      {D3D11_FILTER_ANISOTROPIC, D3D11_TEXTURE_ADDRESS_CLAMP, 16},
      {D3D11_FILTER_MIN_MAG_MIP_LINEAR, D3D11_TEXTURE_ADDRESS_WRAP, 16},
      {D3D11_FILTER_MIN_MAG_MIP_LINEAR, D3D11_TEXTURE_ADDRESS_WRAP, 0},
      {D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_WRAP, 0},
  };
  HRESULT hr = S_OK;
  for (u32 i = 0; i < 5; ++i) {
    D3D11_SAMPLER_DESC desc{};
    desc.Filter = aRows[i].filter;
    desc.AddressU = desc.AddressV = desc.AddressW = aRows[i].address;
    desc.MipLODBias = 0;
    desc.MaxAnisotropy = aRows[i].anisotropy;
    // On a software renderer anisotropic filtering is what stalls the view
    // (a frame took minutes): trilinear filtering there. And the environment
    // cubes (slot 3) are read from their nearest mip level: blending two
    // levels of a cube map costs a software renderer half of each frame.
    if (m_bSoftwareRenderer && desc.Filter == D3D11_FILTER_ANISOTROPIC) {
      desc.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
      desc.MaxAnisotropy = 1;
    }
    if (m_bSoftwareRenderer && i == kEnvironmentSampler) desc.Filter = D3D11_FILTER_MIN_MAG_LINEAR_MIP_POINT;
    desc.ComparisonFunc = D3D11_COMPARISON_ALWAYS;
    desc.MinLOD = 0;
    desc.MaxLOD = D3D11_FLOAT32_MAX;
    hr = m_spoDevice->CreateSamplerState(&desc, m_aSamplers[i].ReleaseAndGetAddressOf());
    if (FAILED(hr)) return hr;
  }
  return hr;
}

HRESULT d3d_window::createDepthStencil() {
  if (!m_spoDevice || !m_spoContext) return E_POINTER;
  GetClientRect(m_hWnd, &m_oClientRect);
  const u32 nWidth = static_cast<u32>(std::max<LONG>(m_oClientRect.right, 1));
  const u32 nHeight = static_cast<u32>(std::max<LONG>(m_oClientRect.bottom, 1));
  m_nClientWidth = static_cast<i32>(nWidth);
  m_nClientHeight = static_cast<i32>(nHeight);
  m_spoDepthState.Reset();
  m_spoDepthView.Reset();
  m_spoDepthTexture.Reset();

  D3D11_TEXTURE2D_DESC tex{};
  tex.Width = nWidth;
  tex.Height = nHeight;
  tex.MipLevels = 1;
  tex.ArraySize = 1;
  tex.Format = kDepthFormat;
  tex.SampleDesc.Count = m_nSampleCount;
  tex.SampleDesc.Quality = m_nSampleQuality;
  tex.Usage = D3D11_USAGE_DEFAULT;
  tex.BindFlags = D3D11_BIND_DEPTH_STENCIL;
  HRESULT hr = m_spoDevice->CreateTexture2D(&tex, nullptr, m_spoDepthTexture.GetAddressOf());
  if (FAILED(hr)) return hr;

  D3D11_DEPTH_STENCIL_VIEW_DESC view{};
  view.Format = kDepthFormat;
  view.ViewDimension = m_nSampleCount > 1 ? D3D11_DSV_DIMENSION_TEXTURE2DMS : D3D11_DSV_DIMENSION_TEXTURE2D;
  hr = m_spoDevice->CreateDepthStencilView(m_spoDepthTexture.Get(), &view, m_spoDepthView.GetAddressOf());
  if (FAILED(hr)) return hr;

  D3D11_DEPTH_STENCIL_DESC ds{};
  ds.DepthEnable = TRUE;
  ds.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ALL;
  ds.DepthFunc = D3D11_COMPARISON_LESS;
  ds.StencilEnable = FALSE;
  ds.FrontFace = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_INCR, D3D11_STENCIL_OP_KEEP, D3D11_COMPARISON_ALWAYS};
  ds.BackFace = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_DECR, D3D11_STENCIL_OP_KEEP, D3D11_COMPARISON_ALWAYS};
  hr = m_spoDevice->CreateDepthStencilState(&ds, m_spoDepthState.GetAddressOf());
  if (FAILED(hr)) return hr;
  m_spoContext->OMSetDepthStencilState(m_spoDepthState.Get(), 1);
  g_oMVPConstants.Projection =
      storeTransposed(XMMatrixPerspectiveFovLH(1.2217305f, aspectOf(m_nClientWidth, m_nClientHeight), 0.1f, 100.0f));
  return S_OK;
}

bool d3d_window::resizeSwapChain() {
  if (!m_spoContext || !m_spoDevice) return false;
  RECT rc{};
  GetClientRect(m_hWnd, &rc);
  if (!m_spoRenderTarget || !m_spoSwapChain) return false;
  // A minimised view has no area: keep the buffers until it has one again.
  if (rc.right <= 0 || rc.bottom <= 0) return false;
  m_spoContext->OMSetRenderTargets(0, nullptr, nullptr);
  m_spoRenderTarget.Reset();
  HRESULT hr = m_spoSwapChain->ResizeBuffers(2, static_cast<UINT>(rc.right), static_cast<UINT>(rc.bottom),
                                             DXGI_FORMAT_UNKNOWN, 0);
  com_ptr<ID3D11Texture2D> spoBackBuffer;
  if (SUCCEEDED(hr)) hr = m_spoSwapChain->GetBuffer(0, IID_PPV_ARGS(spoBackBuffer.GetAddressOf()));
  if (SUCCEEDED(hr))
    hr = m_spoDevice->CreateRenderTargetView(spoBackBuffer.Get(), nullptr, m_spoRenderTarget.GetAddressOf());
  if (SUCCEEDED(hr)) {
    ID3D11RenderTargetView* apTargets[1] = {m_spoRenderTarget.Get()};
    m_spoContext->OMSetRenderTargets(1, apTargets, nullptr);
    m_oViewport = D3D11_VIEWPORT{0, 0, static_cast<f32>(rc.right), static_cast<f32>(rc.bottom), 0.0f, 1.0f};
    m_spoContext->RSSetViewports(1, &m_oViewport);
    m_nClientWidth = rc.right;
    m_nClientHeight = rc.bottom;
    hr = createDepthStencil();
  }
  if (FAILED(hr)) {
    // No target to draw into: no more frames. The window's thread says why,
    // once, and closes the view.
    char szCode[16];
    snprintf(szCode, sizeof(szCode), "0x%08lX", static_cast<unsigned long>(hr));
    const std::string strText = "d3d_window::resizeSwapChain(): the view could not follow the new size " +
                                std::to_string(rc.right) + " x " + std::to_string(rc.bottom) + " (" + szCode + ")";
    setLastError(strText);
    m_spoRenderTarget.Reset();
    if (!m_bGraphicsFailed) {
      m_strGraphicsFailure = strText;
      m_bGraphicsFailed = true;
      if (m_hWnd) PostMessageA(m_hWnd, WM_VIEW_GRAPHICS_FAILED, 0, 0);
    }
    return false;
  }
  return true;
}

HRESULT d3d_window::loadMesh(rmv2_file* poModel) {
  m_bReady = false;
  u32 nSize = 0;
  const u8* pLookup = findResourceBytes(IDR_DDS_253, &nSize);
  if (!pLookup) {
    setLastError("d3d_window::loadMesh(): resource 253 is missing");
    return HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND);
  }
  HRESULT hr = createTextureFromDds(m_spoDevice.Get(), pLookup, nSize, 0, false,
                                    m_spoLookupTexture.ReleaseAndGetAddressOf(), m_spoLookupView.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;

  rigid_model& oModel = m_aModels[0];
  hr = oModel.init(m_spoDevice.Get(), m_spoContext.Get());
  if (FAILED(hr)) return hr;
  oModel.setShaders(m_spoModelVertexShader.Get(), m_spoModelLayout.Get(), m_spoPbrPixelShader.Get(),
                    m_spoIrradiancePixelShader.Get());

  m_oAnimSkeleton.init(m_spoDevice.Get(), m_spoContext.Get());
  m_oAnimSkeleton.m_aInputLayouts[1] = m_spoLineLayout;
  m_oAnimSkeleton.m_aVertexShaders[1] = m_spoLineVertexShader;
  m_oAnimSkeleton.m_aPixelShaders[1] = m_spoLinePixelShader;
  m_oAnimSkeleton.m_spoRasterizerSolid = m_spoRasterizerSolid;
  m_oBindPose.init(m_spoDevice.Get(), m_spoContext.Get());

  // Without its diffuse or normal textures the model is drawn with the
  // irradiance shader.
  if (poModel && !oModel.buildFromRmv2File(poModel, -1))
    oModel.m_aPixelShaderTable[MODEL_PS_STANDARD] = m_spoIrradiancePixelShader;

  m_oVariant.init(m_spoDevice.Get(), m_spoContext.Get());
  m_oVariant.m_aVertexShaders[0] = m_spoModelVertexShader;
  m_oVariant.m_aInputLayouts[0] = m_spoModelLayout;
  m_oVariant.m_aPixelShaders[2] = m_spoPbrPixelShader;
  m_oVariant.m_aPixelShaders[3] = m_spoIrradiancePixelShader;

  setLightDefaults();
  m_bReady = true;
  return 0;
}

HRESULT d3d_window::createSkeletonBuffers() {
  D3D11_BUFFER_DESC desc{};
  desc.ByteWidth = D3D_SKELETON_BUFFER_ENTRIES * sizeof(u16);
  // Filled with UpdateSubresource each frame: a map would wait for the
  // frames before it.
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_INDEX_BUFFER;
  HRESULT hr = m_spoDevice->CreateBuffer(&desc, nullptr, m_oAnimSkeleton.m_spoIndexBuffer.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  desc.ByteWidth = D3D_SKELETON_BUFFER_ENTRIES * sizeof(line_vertex);
  desc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
  desc.StructureByteStride = sizeof(line_vertex);
  m_oAnimSkeleton.m_nVertexStride = sizeof(line_vertex);
  return m_spoDevice->CreateBuffer(&desc, nullptr, m_oAnimSkeleton.m_spoVertexBuffer.ReleaseAndGetAddressOf());
}

// ---------------------------------------------------------------------------
// Frames

void d3d_window::renderThread(thread_class* poThread) {
  if (poThread && poThread->isStopRequested()) return;
  for (;;) {
    const DWORD nStart = GetTickCount();
    const bool bPresented = renderFrame();
    const bool bStopping = !poThread || poThread->isStopRequested();
    // The renderer draws a frame after the calls that make it return: the
    // next frame starts once this one is drawn, so input meets the frame
    // that shows it, and no frames queue up behind the picture. Until then
    // the frame is in flight for the present guard, however long it takes.
    if (bPresented && !bStopping) waitFrameDrawn(INFINITE);
    present_guard::end();
    if (bStopping || poThread->isStopRequested()) break;
    // Present paces the loop where the display has a refresh; elsewhere
    // (a virtual display) this keeps it near 60 frames a second.
    const DWORD nSpent = GetTickCount() - nStart;
    if (nSpent < kFrameMilliseconds) Sleep(kFrameMilliseconds - nSpent);
    // Whoever waits for the frame lock (a tick, a model opened, the
    // archives read again) gets it before the next frame, however long the
    // frames take.
    for (int i = 0; i < 1000 && m_nFrameWaiters > 0 && !poThread->isStopRequested(); ++i) Sleep(1);
  }
}

bool d3d_window::waitFrameDrawn(DWORD nMilliseconds) {
  const DWORD nStart = GetTickCount();
  for (;;) {
    {
      auto lock = lockFrame();
      if (isFrameDrawn(m_spoContext.Get(), m_spoFrameDone.Get())) return true;
    }
    if (GetTickCount() - nStart >= nMilliseconds) return false;
    Sleep(1);
  }
}

bool d3d_window::renderFrame() {
  auto lock = lockFrame();
  if (!m_bReady || m_bGraphicsFailed || !m_spoContext || !m_spoSwapChain) {
    m_bMissedFrame = true;
    return false;
  }
  // A window change under way on one of the program's threads may hold the
  // frames.
  if (!present_guard::begin()) {
    m_bMissedFrame = true;
    return false;
  }
  m_bMissedFrame = false;
  // Taken before resizing: a resize that arrives meanwhile is done next frame.
  if (m_bResizePending.exchange(false)) resizeSwapChain();
  if (!m_spoRenderTarget) {
    m_bMissedFrame = true;
    return false;
  }
  updateAnimation();
  // The camera and the skeleton's lines as they are now, for this frame: a
  // wheel notch or a key taken while the last frame drew shows in this one,
  // not in the next.
  updateScene();
  drawScene();
  m_spoContext->OMSetDepthStencilState(m_spoDepthState.Get(), 1);
  DXGI_PRESENT_PARAMETERS params{};
  m_spoSwapChain->Present1(1, 0, &params);
  if (m_spoFrameDone) {
    m_spoContext->End(m_spoFrameDone.Get());
    // Sent to the renderer now: the frame's end then comes however long one
    // waits for it without sending more.
    m_spoContext->Flush();
  }
  ++m_nFrameCount;
  return true;
}

void d3d_window::drawScene() {
  ID3D11DeviceContext* c = m_spoContext.Get();
  ID3D11RenderTargetView* apTargets[3] = {m_spoRenderTarget.Get(), nullptr, nullptr};
  c->OMSetRenderTargets(3, apTargets, m_spoDepthView.Get());
  c->RSSetViewports(1, &m_oViewport);
  c->ClearRenderTargetView(m_spoRenderTarget.Get(), kFrameClear);
  if (m_spoDepthView) c->ClearDepthStencilView(m_spoDepthView.Get(), D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 1.0f, 0);
  c->IASetInputLayout(m_spoModelLayout.Get());

  ID3D11ShaderResourceView* apViews[6] = {m_oEnvCube.getFirstView(),        m_oEnvCube.getSecondView(),
                                          m_oIrradianceCube.getFirstView(), m_oIrradianceCube.getSecondView(),
                                          nullptr,                          m_spoLookupView.Get()};
  for (u32 i = 0; i < 6; ++i) c->PSSetShaderResources(i, 1, &apViews[i]);
  ID3D11SamplerState* apSamplers[5];
  for (u32 i = 0; i < 5; ++i) apSamplers[i] = m_aSamplers[i].Get();
  c->PSSetSamplers(0, 5, apSamplers);

  // The skinning matrices of this frame for the model vertex shader.
  fillSkinningRows(g_oMVPConstants, m_aSkinningRows.data());
  c->UpdateSubresource(m_spoBoneRows.Get(), 0, nullptr, m_aSkinningRows.data(), 0, 0);
  ID3D11ShaderResourceView* apRows[1] = {m_spoBoneRowsView.Get()};
  c->VSSetShaderResources(0, 1, apRows);

  if (!m_oVariant.m_vecModels.empty()) {
    m_oVariant.draw(m_spoDevice.Get(), c);
  } else if (m_bAlternateShader) {
    m_aModels[0].drawAlternate(c);
  } else {
    m_aModels[0].drawWithConstants(c);
  }
  if (m_bDrawSkeleton) m_oAnimSkeleton.draw(m_spoDevice.Get(), c);
}

void d3d_window::updateScene() {
  if (m_spoContext) m_oAnimSkeleton.updateBuffers(m_spoContext.Get());

  const XMVECTOR E = XMVectorSet(m_fPanX, 0, -0.7f - m_fZoom + m_fEyeOffsetZ, 1.0f);
  const XMVECTOR F = XMVectorSet(0 * m_fPanX, 0 * m_fPanY, 1.0f, 1.0f);
  XMStoreFloat3(&g_oMVPConstants.cameraPosition, E);
  XMStoreFloat3(&g_oLightConstants.eyePosistion, E);
  XMStoreFloat3(&g_oMVPConstants.cameraLookAt, F);

  // The camera looks from the eye towards the look-at point, so that a model
  // at the origin is in front of it.
  const XMMATRIX view = XMMatrixLookToLH(E, XMVectorSubtract(F, E), XMVectorSet(0, 1, 0, 0));
  g_oMVPConstants.View = storeTransposed(view);
  g_oMVPConstants.ViewI = storeTransposed(XMMatrixInverse(nullptr, view));

  Light& l0 = g_oLightConstants.light[0];
  l0.lightDirection = XMFLOAT3(8 * m_fLightX, 8 * m_fLightY, 1.0f);
  l0.ambientLight = XMFLOAT4(0.1f, 0.1f, 0.1f, 1.0f);

  g_oMVPConstants.rot_x = storeTransposed(XMMatrixRotationX(m_fPitch));
  g_oMVPConstants.rot_y = storeTransposed(XMMatrixRotationY(g_fAutoRotateAngle + m_fYaw));
  g_oMVPConstants.rot_z = storeTransposed(XMMatrixRotationZ(m_fRoll));
  if (g_bAutoRotate) g_fAutoRotateAngle = static_cast<f32>(static_cast<double>(g_fAutoRotateAngle) + 0.006);

  g_oMVPConstants.mWorld = storeTransposed(XMMatrixTranslation(-m_fPanX, -m_fPanY, 0));
  g_oMVPConstants.mWeapon = storeTransposed(XMMatrixMultiply(XMMatrixRotationX(XM_PIDIV2), XMMatrixRotationZ(XM_PI)));
  const XMFLOAT4X4 env = storeTransposed(XMMatrixRotationY(m_fEnvRotation));
  g_oLightConstants.mRotEnv = env;
  g_oMVPConstants.mRotEnv = env;
  g_oMVPConstants.Projection =
      storeTransposed(XMMatrixPerspectiveFovLH(kSceneFieldOfView, aspectOf(m_nClientWidth, m_nClientHeight), 0.1f, 100.0f));
}

int d3d_window::updateAnimation() {
  if (!m_oAnimSkeleton.m_bLoaded) return 1;
  m_oAnimSkeleton.advanceClock();
  m_oAnimSkeleton.interpolateFrame();
  m_oAnimSkeleton.update();
  const u32 nBones = std::min(m_oAnimSkeleton.getBoneCount(), MAX_BONE_MATRICES);
  for (u32 i = 0; i < nBones; ++i) {
    const XMFLOAT4X4 m = m_oAnimSkeleton.getAnimatedMatrix(i);
    g_oMVPConstants.tranforms[i] = storeTransposed(XMLoadFloat4x4(&m));
  }
  return 0;
}

namespace {
// Opens an archive entry on a skeleton's own file; false, with the reason as
// the last error, when the archive cannot be opened.
bool openEntry(skeleton& oSkeleton, pack_file_node* poEntry) {
  if (!poEntry || !oSkeleton.m_poAnimFile) return true;
  if (oSkeleton.m_poAnimFile->openPackNode(*poEntry)) return true;
  return setLastError("d3d_window::loadSkeletonAndAnimation(): cannot open " + poEntry->m_strFileName + " in " +
                      poEntry->m_strPackPath);
}
}  // namespace

bool d3d_window::loadSkeletonAndAnimation(const std::string& strSkeletonPath, const std::string& strAnimationPath,
                                          pack_file_node* poSkeletonEntry, pack_file_node* poAnimationEntry) {
  auto lock = lockFrame();
  if (!m_spoDevice || !m_spoContext) return setLastError("d3d_window::loadSkeletonAndAnimation(): the view is not open");
  // Bones past the new skeleton's keep no matrix of an earlier one.
  resetBoneMatrices();
  m_oBindPose.create("bind_pose");
  const bool bSkeleton = openEntry(m_oBindPose, poSkeletonEntry) && m_oBindPose.loadSkeleton(strSkeletonPath);
  m_oBindPose.buildNodes();
  m_oBindPose.update();
  if (m_oBindPose.m_poAnimFile) m_oBindPose.m_poAnimFile->close();

  // An animation is played only on a skeleton that was read: the reason the
  // skeleton gave stays the answer's.
  m_oAnimSkeleton.m_nState = 2;
  m_oAnimSkeleton.create("Test123");
  m_oAnimSkeleton.m_poReference = &m_oBindPose;
  m_oAnimSkeleton.m_bFilesShared = true;
  const bool bAnimation = bSkeleton && openEntry(m_oAnimSkeleton, poAnimationEntry) && m_oAnimSkeleton.loadAnimation();
  if (m_oAnimSkeleton.m_poAnimFile) m_oAnimSkeleton.m_poAnimFile->close();
  m_oAnimSkeleton.buildNodes();
  m_oAnimSkeleton.update();
  m_oAnimSkeleton.updateBuffers(m_spoContext.Get());

  const u32 nBones = std::min(m_oAnimSkeleton.getBoneCount(), MAX_BONE_MATRICES);
  for (u32 i = 0; i < nBones; ++i) {
    const XMFLOAT4X4 m = m_oBindPose.getInverseBindMatrix(i);
    m_oAnimSkeleton.setInverseBindMatrix(i, m);
    g_oMVPConstants.inverse[i] = storeTransposed(XMLoadFloat4x4(&m));
  }
  (void)strAnimationPath;
  return bSkeleton && bAnimation;
}

bool d3d_window::captureFrame(std::vector<u32>& vecPixels, u32& nWidth, u32& nHeight) {
  auto lock = lockFrame();
  vecPixels.clear();
  nWidth = nHeight = 0;
  if (!m_spoContext || !m_spoSwapChain || !m_spoRenderTarget || m_bGraphicsFailed) return false;
  if (m_bResizePending.exchange(false) && !resizeSwapChain() && !m_spoRenderTarget) return false;
  updateScene();
  drawScene();
  return readBackBuffer(m_spoSwapChain.Get(), vecPixels, nWidth, nHeight);
}

// ---------------------------------------------------------------------------
// Input

LRESULT d3d_window::processSize(unsigned, int, int) {
  m_bResizePending = true;
  m_nLastMouseX = -1;
  return 0;
}

LRESULT d3d_window::onMessage(UINT message, WPARAM, LPARAM) {
  if (message != WM_VIEW_GRAPHICS_FAILED || !m_bGraphicsFailed) return 0;
  std::string strText;
  {
    auto lock = lockFrame();
    strText = m_strGraphicsFailure;
  }
  showErrorMessage(strText, "Error!");
  processClose();
  return 0;
}

void d3d_window::dropCursor() {
  if (m_hSavedCursor) SetCursor(m_hSavedCursor);
  m_hSavedCursor = nullptr;
  m_hDragCursor = nullptr;
}

LRESULT d3d_window::onLButtonDblClk(unsigned, int, int) {
  toggleFullscreen();
  return 0;
}

LRESULT d3d_window::onLButtonDown(unsigned, int x, int y) {
  m_fPitchStart = m_fPitch;
  m_fYawStart = m_fYaw;
  m_nLastMouseX = x;
  m_nLastMouseY = y;
  m_hDragCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32649));
  HCURSOR hOld = SetCursor(m_hDragCursor);
  if (!m_hSavedCursor) m_hSavedCursor = hOld;
  SetCapture(m_hWnd);
  return 0;
}

LRESULT d3d_window::onLButtonUp(unsigned, int, int) {
  m_fPitchStart = m_fPitch;
  m_fYawStart = m_fYaw;
  ReleaseCapture();
  dropCursor();
  return 0;
}

LRESULT d3d_window::onRButtonDown(unsigned, int x, int y) {
  m_nLastMouseX = x;
  m_nLastMouseY = y;
  return 0;
}

LRESULT d3d_window::onRButtonUp(unsigned, int, int) {
  m_fPitchStart = m_fPitch;
  m_fYawStart = m_fYaw;
  return 0;
}

LRESULT d3d_window::onMButtonDown(unsigned, int x, int y) {
  m_nLastMouseX = x;
  m_nLastMouseY = y;
  m_hDragCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32646));
  HCURSOR hOld = SetCursor(m_hDragCursor);
  if (!m_hSavedCursor) m_hSavedCursor = hOld;
  SetCapture(m_hWnd);
  m_fPanStartX = m_fPanX;
  m_fPanStartY = m_fPanY;
  return 0;
}

LRESULT d3d_window::onMButtonUp(unsigned, int, int) {
  m_fPanStartX = m_fPanX;
  m_fPanStartY = m_fPanY;
  ReleaseCapture();
  dropCursor();
  return 0;
}

LRESULT d3d_window::onMouseMove(unsigned keys, int x, int y) {
  if (m_nLastMouseX == -1) return 0;
  auto lock = lockFrame();
  if (keys & MK_RBUTTON) {
    const i32 nWidth = m_nClientWidth, nHeight = m_nClientHeight;
    const double w = nWidth > 0 ? nWidth : 1;
    const double h = nHeight > 0 ? nHeight : 1;
    m_fLightX = static_cast<f32>((static_cast<f32>(2 * x) / w - 1) * 0.25);
    m_fLightY = static_cast<f32>((static_cast<f32>(2 * y) / h - 1) * 0.25);
  }
  if (keys & MK_MBUTTON) {
    m_fPanX = static_cast<f32>(x - m_nLastMouseX) / 100 + m_fPanStartX;
    m_fPanY = static_cast<f32>(y - m_nLastMouseY) / 100 + m_fPanStartY;
  }
  if (keys & MK_LBUTTON) {
    m_fYaw = static_cast<f32>(x - m_nLastMouseX) / 140 + m_fYawStart;
    m_fPitch = m_fPitchStart - static_cast<f32>(y - m_nLastMouseY) / 140;
  }
  return 0;
}

LRESULT d3d_window::onMouseWheel(int delta, unsigned, int, int) {
  auto lock = lockFrame();
  if (delta == -120) {
    m_fZoom = m_fZoom / 10 + 0.08f + m_fZoom;
  } else if (delta == 120 && m_fZoom > 0) {
    m_fZoom = m_fZoom - (m_fZoom / 10 + 0.08f);
  }
  return 0;
}

LRESULT d3d_window::onKeyDown(unsigned key, unsigned) {
  // The frame reads what the keys change: no frame runs meanwhile.
  auto lock = lockFrame();
  Light& l0 = g_oLightConstants.light[0];
  point_light& p1 = g_oLightConstants.light[1].oPointLight;
  switch (key) {
  case VK_ESCAPE:
    if (m_bFullscreen) toggleFullscreen();
    break;
  case VK_SPACE:
    if (m_poPlaybackBox) m_oAnimSkeleton.onPlayPause(m_poPlaybackBox->getPlayButton());
    break;
  case VK_PRIOR: l0.ambientFactor = scaled(l0.ambientFactor, 1.04); break;
  case VK_NEXT: l0.ambientFactor = scaled(l0.ambientFactor, 0.96); break;
  case VK_END: l0.radiannce = scaled(l0.radiannce, 0.95); break;
  case VK_HOME: l0.radiannce = scaled(l0.radiannce, 1.05); break;
  case VK_LEFT: l0.roughnessFactor = scaled(l0.roughnessFactor, 0.995); break;
  case VK_UP: l0.specularFactor = scaled(l0.specularFactor, 1.05); break;
  case VK_RIGHT: l0.roughnessFactor = scaled(l0.roughnessFactor, 1.005); break;
  case VK_DOWN: l0.specularFactor = scaled(l0.specularFactor, 0.95); break;
  case '1': case '2': case '3': case '4':
    g_oLightConstants.debug_flags.smoothness_channel = key - '0';
    break;
  case 'A': m_fEnvRotation += 0.03f; break;
  case 'C': {
    m_bAlternateShader = !m_bAlternateShader;
    m_oVariant.m_nShaderSelector = m_bAlternateShader ? 1 : VARIANT_SHADER_STANDARD;
    break;
  }
  case 'D': m_fEnvRotation -= 0.03f; break;
  case 'O': g_bAutoRotate = !g_bAutoRotate; break;
  case 'P':
    g_oLightConstants.debug_flags.scale_by_one_over_pi = g_oLightConstants.debug_flags.scale_by_one_over_pi ? 0 : 1;
    break;
  case 'R':
    l0.radiannce = l0.ambientFactor = l0.diffuseFactor = l0.specularFactor = l0.roughnessFactor = 1.0f;
    m_fEnvRotation = 0;
    break;
  case 'S': m_bDrawSkeleton = !m_bDrawSkeleton; break;
  case 'T': g_oLightConstants.show_reflections = g_oLightConstants.show_reflections ? 0 : 1; break;
  case 'U': g_oLightConstants.exposure = std::max(0.0f, g_oLightConstants.exposure - 0.01f); break;
  case 'Y': g_oLightConstants.exposure = std::min(1.0f, g_oLightConstants.exposure + 0.01f); break;
  case VK_NUMPAD1: p1.position.z += 0.05f; break;
  case VK_NUMPAD2: p1.position.y += 0.05f; break;
  case VK_NUMPAD4: p1.position.x -= 0.05f; break;
  case VK_NUMPAD6: p1.position.x += 0.05f; break;
  case VK_NUMPAD7: p1.position.z -= 0.05f; break;
  case VK_NUMPAD8: p1.position.y -= 0.05f; break;
  default: break;
  }
  return 0;
}

void d3d_window::toggleFullscreen() {
  if (!m_hWnd) return;
  m_nLastMouseX = 0;
  m_nLastMouseY = 0;
  if (!m_bFullscreen) {
    m_bFullscreen = true;
    GetWindowRect(m_hWnd, &m_rcSavedWindow);
    RECT rcDesktop{};
    GetWindowRect(GetDesktopWindow(), &rcDesktop);
    m_nSavedStyle = GetWindowLongPtrA(m_hWnd, GWL_STYLE);
    SetWindowLongPtrA(m_hWnd, GWL_EXSTYLE, 0);
    SetWindowLongPtrA(m_hWnd, GWL_STYLE, static_cast<LONG_PTR>(WS_POPUP));
    SetWindowPos(m_hWnd, nullptr, 0, 0, rcDesktop.right, rcDesktop.bottom, SWP_SHOWWINDOW);
    UpdateWindow(m_hWnd);
    m_nShowCmd = SW_SHOW;
    ShowWindow(m_hWnd, SW_SHOW);
    processSize(0, rcDesktop.right, rcDesktop.bottom);
  } else {
    m_bFullscreen = false;
    SetWindowLongPtrA(m_hWnd, GWL_EXSTYLE, 0);
    SetWindowLongPtrA(m_hWnd, GWL_STYLE, m_nSavedStyle);
    const int w = m_rcSavedWindow.right - m_rcSavedWindow.left;
    const int h = m_rcSavedWindow.bottom - m_rcSavedWindow.top;
    SetWindowPos(m_hWnd, nullptr, m_rcSavedWindow.left, m_rcSavedWindow.top, w, h, SWP_SHOWWINDOW);
    UpdateWindow(m_hWnd);
    m_nShowCmd = SW_SHOW;
    ShowWindow(m_hWnd, SW_SHOW);
    processSize(0, w, h);
  }
}

// ---------------------------------------------------------------------------
// Textures

bool d3d_window::setTextureSlot(u32 nSlot, std::string strName, std::string strPath) {
  auto lock = lockFrame();
  if (nSlot < D3D_TEXTURE_SLOTS) {
    if (m_vecTextureSlots.size() < D3D_TEXTURE_SLOTS) m_vecTextureSlots.resize(D3D_TEXTURE_SLOTS);
    m_vecTextureSlots[nSlot].m_strPath = strPath.empty() ? m_strDefaultTexturePath : strPath;
    m_vecTextureSlots[nSlot].m_strName = strName;
  }
  return !strName.empty() || !strPath.empty();
}

// ---------------------------------------------------------------------------
// Texture loaders and CPU skinning of the view

namespace {

// The texture types of a group's row, in row order.
constexpr u32 kGroupTextureTypes[5] = {1, 0, 11, 3, 12};

// The file name of group g's first texture of a type, or "".
std::string groupTextureName(rmv2_file* poModel, u32 g, u32 nType) {
  const RMV2_GROUP_HEADER* poGroup = poModel->getGroup(0, g);
  if (!poGroup) return std::string();
  for (u32 i = 0; i < std::min(poGroup->m_nTextureCount, RMV2_MAX_ITEMS); ++i) {
    const RMV2_TEXTURE* t = poGroup->m_poTextures[i];
    if (t && t->m_nType == nType) return toLower(getFileNameFromInternalPath(getTexturePath(t)));
  }
  return std::string();
}

}  // namespace

// Makes each view with make(name) for every group and type of the shown model.
template <typename F>
static u32 loadGroupTextures(rmv2_file* poModel, std::vector<std::array<com_ptr<ID3D11ShaderResourceView>, 5>>& rows,
                             F make) {
  rows.clear();
  if (!poModel || poModel->getLodCount() == 0) return 0;
  rows.resize(poModel->getGroupCount(0));
  u32 nMade = 0;
  for (u32 g = 0; g < rows.size(); ++g)
    for (u32 k = 0; k < 5; ++k) {
      const std::string strName = groupTextureName(poModel, g, kGroupTextureTypes[k]);
      if (strName.empty()) continue;
      if (make(strName, kGroupTextureTypes[k], rows[g][k].ReleaseAndGetAddressOf())) ++nMade;
    }
  return nMade;
}

u32 d3d_window::loadTextures() {
  auto lock = lockFrame();
  if (!m_spoDevice) return 0;
  const std::string strFolder = getPathDirectory(m_poRMV2File ? m_poRMV2File->m_strPath : std::string());
  return loadGroupTextures(m_poRMV2File, m_vecGroupTextures,
                           [&](const std::string& strName, u32, ID3D11ShaderResourceView** ppView) {
                             const std::string strFile = strFolder + "\\" + strName;
                             return SUCCEEDED(DirectX::CreateDDSTextureFromFile(m_spoDevice.Get(), strFile.c_str(),
                                                                                nullptr, ppView));
                           });
}

u32 d3d_window::loadTexturesW() {
  auto lock = lockFrame();
  if (!m_spoDevice) return 0;
  const std::wstring strFolder = utf8ToWide(getPathDirectory(m_poRMV2File ? m_poRMV2File->m_strPath : std::string()));
  return loadGroupTextures(m_poRMV2File, m_vecGroupTextures,
                           [&](const std::string& strName, u32, ID3D11ShaderResourceView** ppView) {
                             const std::wstring strFile = strFolder + L"\\" + utf8ToWide(strName);
                             return SUCCEEDED(DirectX::CreateDDSTextureFromFile(m_spoDevice.Get(), strFile.c_str(),
                                                                                nullptr, ppView));
                           });
}

u32 d3d_window::loadCachedTextures() {
  auto lock = lockFrame();
  if (!m_spoDevice) return 0;
  return loadGroupTextures(m_poRMV2File, m_vecGroupTextures,
                           [&](const std::string& strName, u32 nType, ID3D11ShaderResourceView** ppView) {
                             if (nType == 3 && strName == "test_mask.dds") return false;
                             pack_file_node* poNode = m_oTextures.findTexture(strName);
                             if (!poNode) return false;
                             std::unique_ptr<u8[]> spoBytes(readData(*poNode, false));
                             if (!spoBytes) return false;
                             return SUCCEEDED(createTextureFromDds(m_spoDevice.Get(), spoBytes.get(), poNode->m_nSize, 0,
                                                                   false, nullptr, ppView));
                           });
}

void d3d_window::updateSkinnedModel() {
  auto lock = lockFrame();
  if (!m_oAnimSkeleton.m_bLoaded || !m_spoContext || !m_poRMV2File || m_poRMV2File->getLodCount() == 0) return;
  m_oAnimSkeleton.advanceClock();
  m_oAnimSkeleton.interpolateFrame();
  m_oAnimSkeleton.update();
  const u32 nBones = std::min(m_oAnimSkeleton.getBoneCount(), MAX_BONE_MATRICES);
  std::vector<XMMATRIX> vecSkin(nBones);
  for (u32 b = 0; b < nBones; ++b) {
    const XMFLOAT4X4 inv = m_oBindPose.getInverseBindMatrix(b);
    const XMFLOAT4X4 anim = m_oAnimSkeleton.getAnimatedMatrix(b);
    vecSkin[b] = XMMatrixMultiply(XMLoadFloat4x4(&inv), XMLoadFloat4x4(&anim));
  }
  const u32 nGroups = std::min<u32>(m_poRMV2File->getGroupCount(0), static_cast<u32>(m_vecSkinnedBuffers.size()));
  for (u32 g = 0; g < nGroups; ++g) {
    ID3D11Buffer* poBuffer = m_vecSkinnedBuffers[g].Get();
    const RMV2_VERTEX* pVertices = m_poRMV2File->getVertices(0, g);
    if (!poBuffer || !pVertices) continue;
    D3D11_BUFFER_DESC desc{};
    poBuffer->GetDesc(&desc);
    const u32 nCount = std::min(m_poRMV2File->getVertexCount(0, g), desc.ByteWidth / static_cast<u32>(sizeof(model_vertex)));
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (FAILED(m_spoContext->Map(poBuffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped))) continue;
    model_vertex* pOut = static_cast<model_vertex*>(mapped.pData);
    for (u32 v = 0; v < nCount; ++v) {
      const RMV2_VERTEX& in = pVertices[v];
      XMVECTOR p = XMVectorZero();
      for (int k = 0; k < 4; ++k) {
        const i32 b = in.boneIndex[k];
        if (b < 0 || static_cast<u32>(b) >= nBones) continue;
        p = p + XMVector3Transform(XMLoadFloat3(&in.position), vecSkin[b]) * in.weight[k];
      }
      model_vertex out{};
      XMStoreFloat3(reinterpret_cast<XMFLOAT3*>(out.position), p);
      out.texcoord[0] = in.uv.x;
      out.texcoord[1] = in.uv.y;
      memcpy(out.normal, &in.normal, sizeof(out.normal));
      memcpy(out.tangent, &in.tangent, sizeof(out.tangent));
      memcpy(out.binormal, &in.binormal, sizeof(out.binormal));
      pOut[v] = out;
    }
    m_spoContext->Unmap(poBuffer, 0);
  }
}
