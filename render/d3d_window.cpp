// The 3D view's life: construction and destruction, opening (GFXinit and its
// phases), the window's creation hooks, and closing.
//
// Threads: the user-interface thread constructs, opens and destroys the view
// and runs the window's last step of closing (finishClose); the close helper
// ("Close", closeTask) stops the render thread and releases the graphics
// objects under the frame lock.
//
// The rest of the class: the device and its resources in d3d_window_device.cpp,
// the render thread, the frames and the frame lock in d3d_window_frame.cpp, the
// operations other classes call in d3d_window_ops.cpp, input, camera and full
// screen in d3d_window_input.cpp.
#include "render/d3d_window.h"
#include <commctrl.h>
#include "formats/rmv2_file.h"
#include "foundation/log_file.h"
#include "foundation/message_box.h"
#include "gui/accelerator.h"
#include "gui/message_wait.h"
#include "render/d3d_window_detail.h"
#include "render/playback_box.h"
#include "render/present_guard.h"
#include "resources/resource.h"

using namespace DirectX;
using namespace d3d_view;

namespace {

const char* const kViewTitle = "Vandrake GFX-D3D11 - Move/rotate/Zoom with: A,D,S,W/Q,E,R,T,C,V/Wheel";
constexpr u32 kViewStyle = 0xCC0000;  // caption, system menu, sizing border

}  // namespace

d3d_window::d3d_window() { m_vecTextureSlots.resize(D3D_TEXTURE_SLOTS); }

d3d_window::~d3d_window() {
  // A view still open at the end of the run: stop drawing, join the view's
  // threads before anything they use goes, then release. A thread that does
  // not stop keeps what it uses: the process ends at once without it, with
  // its own exit code.
  m_bReady = false;
  m_oRenderThread.requestStop();
  if (!joinThreads()) TerminateProcess(GetCurrentProcess(), kStuckThreadExitCode);
  {
    auto lock = lockFrame();
    if (m_spoDevice) releaseGFX();
  }
  m_spoFactory.Reset();
  if (g_poPlaybackBox == m_poPlaybackBox) g_poPlaybackBox = nullptr;
  delete m_poPlaybackBox;
}

bool d3d_window::waitThreadEnd(thread_class& oThread, DWORD nMilliseconds) {
  if (oThread.wait(0)) return true;
  const HANDLE hThread = oThread.getHandle();
  return hThread ? message_wait::waitForObject(hThread, nMilliseconds) : oThread.wait(nMilliseconds);
}

bool d3d_window::joinThreads() {
  // A frame in flight may wait for this thread (presenting to its window),
  // and the close helper sends it the view's WM_CLOSE.
  for (thread_class* poThread : {&m_oRenderThread, &m_oCloseThread})
    if (!waitThreadEnd(*poThread, kThreadStopMilliseconds)) return false;
  return true;
}

// ---------------------------------------------------------------------------
// Opening and closing

bool d3d_window::GFXinit(window* poParent, rmv2_file* poModel) {
  // Not while open, nor while a drawing thread of an earlier opening still
  // runs (it would draw with what this opening replaces).
  if (m_bInitializing || m_bOpen || m_hWnd || !m_oRenderThread.wait(0)) return false;
  m_bInitializing = true;
  m_bReady = true;

  resetViewState(poModel);
  if (!createViewWindow(poParent)) return false;
  m_bOpen = true;
  // Every phase below may fail: failInit then releases what exists and
  // closes the window again.
  auto lock = lockFrame();
  if (!createGraphics(poModel) || !startRendering()) return false;
  m_bInitializing = false;
  logLine("DirectX INIT successful!!");
  lock.unlock();
  return true;
}

void d3d_window::resetViewState(rmv2_file* poModel) {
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
}

bool d3d_window::createViewWindow(window* poParent) {
  // From here on, window changes wait for the frame in flight and hold the
  // next. A change waiting while it holds the frame lock (the drawing thread
  // then cannot look) learns here whether the renderer has drawn the frame.
  present_guard::install([this] {
    std::unique_lock<std::recursive_mutex> lock(m_oFrameMutex, std::try_to_lock);
    return lock.owns_lock() && isFrameDrawn();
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
  return true;
}

bool d3d_window::createGraphics(rmv2_file* poModel) {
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
  return createCubeMaps();
}

bool d3d_window::createCubeMaps() {
  logLine("D3dWindow:GFXinit: Create Cube Maps");
  // A software renderer reads the cube maps on every lit pixel: there they are held decoded.
  m_oIrradianceCube.m_bPlainTexels = m_oEnvCube.m_bPlainTexels = m_bSoftwareRenderer;
  HRESULT hr = m_oIrradianceCube.createFromResources(m_spoDevice.Get(), m_spoContext.Get(), IDR_DDS_252, IDR_DDS_252);
  if (SUCCEEDED(hr))
    hr = m_oEnvCube.createFromResources(m_spoDevice.Get(), m_spoContext.Get(), IDR_DDS_251, IDR_DDS_253);
  if (FAILED(hr)) return failInit("Create Cube Maps", hr);
  logLine("D3dWindow:GFXinit: Create Cube Maps: Success!");
  return true;
}

bool d3d_window::startRendering() {
  logLine("D3dWindow:GFXinit: Create Costant Buffer");
  // A second buffer from the CPU image, replacing the one createDevice made.
  D3D11_BUFFER_DESC cb{};
  cb.Usage = D3D11_USAGE_DEFAULT;
  cb.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
  cb.ByteWidth = sizeof(ModelViewProjectionConstantBuffer);
  const D3D11_SUBRESOURCE_DATA init{&g_oMVPConstants, 0, 0};
  HRESULT hr = m_spoDevice->CreateBuffer(&cb, &init, m_spoMVPBuffer.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return failInit("Create Costant Buffer", hr);
  g_pMVPConstantBuffer = m_spoMVPBuffer.Get();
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
  // The first skeleton, then the first animation, which loads both.
  if (m_poPlaybackBox) m_poPlaybackBox->selectStartup();
  logLine("D3dWindow:GFXinit: Selecting startup Skeleton. SUCCESS!");

  logLine("Create Render Thread");
  if (!m_oRenderThread.startMember<d3d_window>("Draw", this, &d3d_window::renderThreadBody))
    return failInit("Create Render Thread", E_FAIL);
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
  // The drawing thread ends at its next frame, or at once while it waits for
  // the renderer. One that does not (caught inside the renderer) keeps the
  // graphics objects it uses: releasing them under it would bring the
  // program down; the window closes all the same.
  const bool bStopped = m_oRenderThread.wait(kThreadStopMilliseconds);
  if (m_poPlaybackBox) {
    m_poPlaybackBox->onEndDialog(0);
    EndDialog(m_poPlaybackBox->getHWND(), 0);
  }
  if (bStopped) {
    m_oTextures.clear();
    auto lock = lockFrame();
    if (lock.owns_lock()) releaseGFX();
  }
  m_bClosed = true;
  if (m_hWnd) SendMessageA(m_hWnd, WM_CLOSE, 0, 0);
}

void d3d_window::finishClose() {
  if (!m_bClosed) return;
  m_bClosed = false;
  // The factory's hidden window was made on this thread: it goes here.
  if (!m_spoDevice) m_spoFactory.Reset();
  // The check boxes' image list the tree control made for itself outlives
  // the control: it goes with the view, or every opening would leave one.
  if (m_oTree.m_hWnd && IsWindow(m_oTree.m_hWnd)) {
    HIMAGELIST hState = reinterpret_cast<HIMAGELIST>(
        SendMessageA(m_oTree.m_hWnd, TVM_SETIMAGELIST, TVSIL_STATE, 0));
    if (hState) ImageList_Destroy(hState);
  }
  // The player, owned by the view, goes with its window; the object stays
  // until the next opening makes another.
  if (m_hWnd) destroy();
  present_guard::uninstall();
}

bool d3d_window::waitClosed(DWORD nMilliseconds) {
  // The helper sends the view its last WM_CLOSE: answered while waiting.
  if (!waitThreadEnd(m_oCloseThread, nMilliseconds)) return false;
  if (m_bClosed) finishClose();
  return m_hWnd == nullptr;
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
