#pragma once
// Helpers shared by the files that define the 3D view (d3d_window*.cpp); no
// other class includes this.
#include "render/d3d_window.h"
#include "foundation/log_file.h"

namespace d3d_view {

inline void logLine(const char* text) { _log_file::writeLine(text); }

inline DirectX::XMFLOAT4X4 storeTransposed(const DirectX::XMMATRIX& m) {
  DirectX::XMFLOAT4X4 out;
  DirectX::XMStoreFloat4x4(&out, DirectX::XMMatrixTranspose(m));
  return out;
}

// Width over height of a client area; 1 while it has no area (minimised).
inline f32 aspectOf(i32 width, i32 height) {
  if (width <= 0 || height <= 0) return 1.0f;
  return static_cast<f32>(width) / static_cast<f32>(height);
}

// Whether the renderer has drawn the frame whose end the query marks (true
// with no query or no context: nothing to wait for). Under the frame lock.
inline bool isQueryDone(ID3D11DeviceContext* poContext, ID3D11Query* poFrameDone) {
  return !poContext || !poFrameDone ||
         poContext->GetData(poFrameDone, nullptr, 0, D3D11_ASYNC_GETDATA_DONOTFLUSH) != S_FALSE;
}

}  // namespace d3d_view
