// The 3D view's input: the size, mouse, wheel and key handlers that move the
// camera, the lights and the environment, full screen, and the message that
// reports a swap chain that failed.
//
// Threads: the user-interface thread (the view window's own) runs all of it.
// The handlers that change what a frame reads take the frame lock, so that
// the change lands between two frames.
#include "render/d3d_window.h"
#include <algorithm>
#include "foundation/message_box.h"
#include "render/playback_box.h"

using namespace DirectX;

namespace {

// Multiplies in double and narrows the product to f32, so each key press compounds: two Page Up
// presses take an ambient factor of 1.0 to about 1.0816.
f32 scaled(f32 v, double factor) { return static_cast<f32>(v * factor); }

}  // namespace

// Only marks the swap chain for resizing; the next frame or capture takes the flag and resizes.
// The -1 makes onMouseMove ignore moves until a button press records a new start point.
LRESULT d3d_window::processSize(unsigned, int, int) {
  m_bResizePending = true;
  m_nLastMouseX = -1;
  return 0;
}

// Other messages, or this one with no failure flagged, are ignored. The failure text is copied
// under the frame lock, so an empty text is shown if the lock is not won; the view then closes.
LRESULT d3d_window::onMessage(UINT message, WPARAM, LPARAM) {
  if (message != WM_VIEW_GRAPHICS_FAILED || !m_bGraphicsFailed) return 0;
  std::string strText;
  {
    auto lock = lockFrame();
    if (lock) strText = m_strGraphicsFailure;
  }
  showErrorMessage(strText, "Error!");
  processClose();
  return 0;
}

// Takes a system cursor by its numeric id and keeps the previous cursor for dropCursor. The
// capture keeps moves coming when the pointer leaves the window.
void d3d_window::startDrag(int x, int y, WORD nCursor) {
  m_nLastMouseX = x;
  m_nLastMouseY = y;
  m_hDragCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(nCursor));
  m_hSavedCursor = SetCursor(m_hDragCursor);
  SetCapture(m_hWnd);
}

void d3d_window::dropCursor() { SetCursor(m_hSavedCursor); }

LRESULT d3d_window::onLButtonDblClk(unsigned, int, int) {
  toggleFullscreen();
  return 0;
}

// Rotation is measured from the press point, so the current angles become the base that moves add
// to.
LRESULT d3d_window::onLButtonDown(unsigned, int x, int y) {
  m_fPitchStart = m_fPitch;
  m_fYawStart = m_fYaw;
  startDrag(x, y, 32649);
  return 0;
}

LRESULT d3d_window::onLButtonUp(unsigned, int, int) {
  m_fPitchStart = m_fPitch;
  m_fYawStart = m_fYaw;
  ReleaseCapture();
  dropCursor();
  return 0;
}

// The right button only records a start point; light moves use the absolute pointer position, so
// no capture or cursor change is needed.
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
  startDrag(x, y, 32646);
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

// -1 means no start point since the last resize. Each held button applies its own change, so
// several can act in one move.
LRESULT d3d_window::onMouseMove(unsigned keys, int x, int y) {
  if (m_nLastMouseX == -1) return 0;
  auto lock = lockFrame();
  if (!lock) return 0;
  if (keys & MK_RBUTTON) {
    // The quotient and the difference in single precision, the product in
    // double. The client size is never below 1.
    const f32 w = static_cast<f32>(m_nClientWidth), h = static_cast<f32>(m_nClientHeight);
    // The light follows the pointer's place, not its motion: x = 0 gives -0.25, the centre gives
    // 0, and x = width gives 0.25.
    m_fLightX = static_cast<f32>((static_cast<f32>(2 * x) / w - 1.0f) * 0.25);
    m_fLightY = static_cast<f32>((static_cast<f32>(2 * y) / h - 1.0f) * 0.25);
  }
  if (keys & MK_MBUTTON) {
    // A pan of 100 pixels moves the camera one unit from where the drag began.
    m_fPanX = static_cast<f32>(x - m_nLastMouseX) / 100 + m_fPanStartX;
    m_fPanY = static_cast<f32>(y - m_nLastMouseY) / 100 + m_fPanStartY;
  }
  if (keys & MK_LBUTTON) {
    // 140 pixels of drag turn about one radian; dragging downwards lowers the pitch.
    m_fYaw = static_cast<f32>(x - m_nLastMouseX) / 140 + m_fYawStart;
    m_fPitch = m_fPitchStart - static_cast<f32>(y - m_nLastMouseY) / 140;
  }
  return 0;
}

LRESULT d3d_window::onMouseWheel(int delta, unsigned, int, int) {
  auto lock = lockFrame();
  if (!lock) return 0;
  // Only exact single notches of ±120 act; larger deltas are ignored. Zooming out maps z to 1.1z +
  // 0.08, so from 0 it gives 0.08, then 0.168.
  if (delta == -120) {
    m_fZoom = m_fZoom / 10 + 0.08f + m_fZoom;
  } else if (delta == 120 && m_fZoom > 0) {
    // Zooming in maps z to 0.9z - 0.08 while z > 0, so it can end below zero: 0.05 becomes -0.035,
    // and then further notches do nothing.
    m_fZoom = m_fZoom - (m_fZoom / 10 + 0.08f);
  }
  return 0;
}

LRESULT d3d_window::onKeyDown(unsigned key, unsigned) {
  // The frame reads what the keys change: no frame runs meanwhile.
  auto lock = lockFrame();
  if (!lock) return 0;
  Light& l0 = g_oLightConstants.light[0];
  point_light& p1 = g_oLightConstants.light[1].oPointLight;
  switch (key) {
  case VK_ESCAPE:
    if (m_bFullscreen) toggleFullscreen();
    break;
  case VK_SPACE:
    if (m_poPlaybackBox) m_oAnimSkeleton.onPlayPause(m_poPlaybackBox->getSpaceButton());
    break;
  case VK_PRIOR: l0.ambientFactor = scaled(l0.ambientFactor, 1.04); break;
  case VK_NEXT: l0.ambientFactor = scaled(l0.ambientFactor, 0.96); break;
  case VK_END: l0.radiannce = scaled(l0.radiannce, 0.95); break;
  case VK_HOME: l0.radiannce = scaled(l0.radiannce, 1.05); break;
  case VK_LEFT: l0.roughnessFactor = scaled(l0.roughnessFactor, 0.995); break;
  case VK_UP: l0.specularFactor = scaled(l0.specularFactor, 1.05); break;
  case VK_RIGHT: l0.roughnessFactor = scaled(l0.roughnessFactor, 1.005); break;
  case VK_DOWN: l0.specularFactor = scaled(l0.specularFactor, 0.95); break;
  // The digit itself is stored, so the channel takes a value from 1 to 4.
  case '1': case '2': case '3': case '4':
    g_oLightConstants.debug_flags.smoothness_channel = key - '0';
    break;
  case 'A': m_fEnvRotation += 0.03f; break;
  // drawScene reads the flag for the main model, and the variant list reads its own selector, so
  // both switch together.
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
    // Resets only these factors and the environment's turn; exposure and the point light keep
    // their values.
    l0.radiannce = l0.ambientFactor = l0.diffuseFactor = l0.specularFactor = l0.roughnessFactor = 1.0f;
    m_fEnvRotation = 0;
    break;
  case 'S': m_bDrawSkeleton = !m_bDrawSkeleton; break;
  case 'T': g_oLightConstants.show_reflections = g_oLightConstants.show_reflections ? 0 : 1; break;
  // Exposure moves in steps of 0.01 and stays within 0 to 1.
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

// Entering full screen saves the window's rectangle and style, then makes it a popup the size of
// the desktop at 0,0. Leaving restores the saved style and rectangle. Either way, processSize
// marks the swap chain for resizing on the next frame.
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
