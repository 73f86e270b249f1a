#pragma once
// A Direct3D 11 device for tests that render offscreen (under Wine: its
// hardware device on the virtual display, else WARP), a read-back of a
// texture's texels, and the bytes of an RCDATA resource of the test program.
#include <windows.h>
#include <d3d11.h>
#include <wrl/client.h>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vtest {

using Microsoft::WRL::ComPtr;

struct rcdata_blob {
  const uint8_t* data = nullptr;
  size_t size = 0;
};

// The bytes of RCDATA resource id in this program, or an empty blob.
inline rcdata_blob rcdata(int id) {
  HRSRC res = FindResourceA(nullptr, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(10));  // RT_RCDATA
  if (!res) return {};
  return {static_cast<const uint8_t*>(LockResource(LoadResource(nullptr, res))), SizeofResource(nullptr, res)};
}

struct d3d_test_device {
  ComPtr<ID3D11Device> device;
  ComPtr<ID3D11DeviceContext> context;
};

// A device, or an empty one (device null) when none can be made.
inline d3d_test_device makeD3DTestDevice() {
  d3d_test_device d;
  const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_0};
  for (D3D_DRIVER_TYPE type : {D3D_DRIVER_TYPE_HARDWARE, D3D_DRIVER_TYPE_WARP}) {
    if (SUCCEEDED(D3D11CreateDevice(nullptr, type, nullptr, 0, levels, 1, D3D11_SDK_VERSION, &d.device, nullptr,
                                    &d.context)))
      break;
  }
  return d;
}

// The 32-bit texels of one subresource of a 2D texture (R8G8B8A8 and the
// like), row after row without padding. Empty when the copy fails.
inline std::vector<uint32_t> readTexels(ID3D11Device* device, ID3D11DeviceContext* context, ID3D11Texture2D* tex,
                                        UINT subresource = 0) {
  D3D11_TEXTURE2D_DESC desc;
  tex->GetDesc(&desc);
  UINT mip = subresource % desc.MipLevels;
  UINT w = std::max(1u, desc.Width >> mip), h = std::max(1u, desc.Height >> mip);
  D3D11_TEXTURE2D_DESC sd = desc;
  sd.Width = w;
  sd.Height = h;
  sd.MipLevels = 1;
  sd.ArraySize = 1;
  sd.SampleDesc = {1, 0};
  sd.Usage = D3D11_USAGE_STAGING;
  sd.BindFlags = 0;
  sd.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  sd.MiscFlags = 0;
  ComPtr<ID3D11Texture2D> staging;
  if (FAILED(device->CreateTexture2D(&sd, nullptr, &staging))) return {};
  context->CopySubresourceRegion(staging.Get(), 0, 0, 0, 0, tex, subresource, nullptr);
  D3D11_MAPPED_SUBRESOURCE m;
  if (FAILED(context->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &m))) return {};
  std::vector<uint32_t> out(size_t(w) * h);
  for (UINT y = 0; y < h; ++y)
    memcpy(&out[size_t(y) * w], static_cast<const uint8_t*>(m.pData) + size_t(y) * m.RowPitch, size_t(w) * 4);
  context->Unmap(staging.Get(), 0);
  return out;
}

}  // namespace vtest
