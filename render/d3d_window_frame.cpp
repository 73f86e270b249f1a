// The 3D view's frames: the frame lock, the render thread's loop, and the
// frame itself (animation, camera and lights, drawing, presenting).
//
// Threads: the render thread ("Draw") runs renderThread and draws every
// frame under the frame lock; captureFrame draws one on the user-interface
// thread, also under the lock. lockFrame is called from any thread.
#include "render/d3d_window.h"
#include <algorithm>
#include "gui/message_wait.h"
#include "render/back_buffer.h"
#include "render/d3d_window_detail.h"
#include "render/present_guard.h"

using namespace DirectX;
using namespace d3d_view;

namespace {

constexpr f32 kFrameClear[4] = {0.02f, 0.02f, 0.03f, 1.0f};
constexpr DWORD kFrameMilliseconds = 16;
// Vertical field of view of the frames' projection (30 degrees).
constexpr f32 kSceneFieldOfView = 0.5235988f;

}  // namespace

std::unique_lock<std::recursive_mutex> d3d_window::lockFrame() {
  std::unique_lock<std::recursive_mutex> lock(m_oFrameMutex, std::try_to_lock);
  if (lock.owns_lock()) return lock;
  // The lock is not fair: a render thread whose frames take longer than
  // its pause would take it again at once, for ever. It waits while this
  // thread is counted here.
  ++m_nFrameWaiters;
  if (GetCurrentThreadId() == m_nDrawingThread) {
    lock.lock();
  } else if (!m_bFrameLockAbandoned) {
    // Answering what other threads send meanwhile: the frame holding the
    // lock may wait for this thread's windows.
    if (!message_wait::waitUntil([&] { return lock.try_lock(); }, kFrameLockMilliseconds))
      m_bFrameLockAbandoned = true;
  }
  --m_nFrameWaiters;
  return lock;
}

void d3d_window::renderThread(thread_class* poThread) {
  if (poThread && poThread->isStopRequested()) return;
  m_nDrawingThread = GetCurrentThreadId();
  for (;;) {
    const DWORD nStart = GetTickCount();
    const bool bPresented = renderFrame();
    // The lock is free again: whoever gave up waiting for it may wait anew.
    m_bFrameLockAbandoned = false;
    // The renderer draws a frame after the calls that make it return: the
    // next frame starts once this one is drawn, so input meets the frame
    // that shows it, and no frames queue up behind the picture. Until then
    // the frame is in flight for the present guard.
    if (bPresented) waitFrameDrawn(poThread);
    present_guard::end();
    if (!poThread || poThread->isStopRequested()) break;
    // Present paces the loop where the display has a refresh; elsewhere
    // (a virtual display) this keeps it near 60 frames a second.
    const DWORD nSpent = GetTickCount() - nStart;
    if (nSpent < kFrameMilliseconds) Sleep(kFrameMilliseconds - nSpent);
    // Whoever waits for the frame lock (a tick, a model opened, the
    // archives read again) gets it before the next frame, however long the
    // frames take.
    for (int i = 0; i < 1000 && m_nFrameWaiters > 0 && !poThread->isStopRequested(); ++i) Sleep(1);
  }
  m_nDrawingThread = 0;
}

bool d3d_window::isFrameDrawn() {
  if (m_fnFrameDrawn) return m_fnFrameDrawn();
  return isQueryDone(m_spoContext.Get(), m_spoFrameDone.Get());
}

bool d3d_window::waitFrameDrawn(thread_class* poThread) {
  const DWORD nStart = GetTickCount();
  for (;;) {
    {
      auto lock = lockFrame();
      if (isFrameDrawn()) return true;
    }
    if ((poThread && poThread->isStopRequested()) ||
        (m_nFrameDrawnMilliseconds != INFINITE && GetTickCount() - nStart >= m_nFrameDrawnMilliseconds))
      return false;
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
  // The camera, the lights and the skeleton's lines for the next frame.
  updateScene();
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

bool d3d_window::captureFrame(std::vector<u32>& vecPixels, u32& nWidth, u32& nHeight) {
  auto lock = lockFrame();
  vecPixels.clear();
  nWidth = nHeight = 0;
  if (!lock || !m_spoContext || !m_spoSwapChain || !m_spoRenderTarget || m_bGraphicsFailed) return false;
  if (m_bResizePending.exchange(false) && !resizeSwapChain() && !m_spoRenderTarget) return false;
  updateScene();
  drawScene();
  return readBackBuffer(m_spoSwapChain.Get(), vecPixels, nWidth, nHeight);
}
