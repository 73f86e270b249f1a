#pragma once
// Reading back what a swap chain is about to show: the view's captures and
// whoever needs its frame as pixels. Header only, on the system's Direct3D
// interfaces alone.
#include <d3d11.h>
#include <dxgi.h>
#include <cstdint>
#include <vector>

// The back buffer of chain (resolved when it holds several samples per
// pixel) as 0xAARRGGBB pixels, top row first; 8-bit RGBA and BGRA formats.
// False, with nothing read, when a step fails.
inline bool readBackBuffer(IDXGISwapChain* poChain, std::vector<uint32_t>& vecPixels, uint32_t& nWidth,
                           uint32_t& nHeight) {
  vecPixels.clear();
  nWidth = nHeight = 0;
  ID3D11Texture2D* poBack = nullptr;
  if (!poChain || FAILED(poChain->GetBuffer(0, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&poBack))) || !poBack)
    return false;
  ID3D11Device* poDevice = nullptr;
  poBack->GetDevice(&poDevice);
  ID3D11DeviceContext* poContext = nullptr;
  poDevice->GetImmediateContext(&poContext);
  D3D11_TEXTURE2D_DESC desc;
  poBack->GetDesc(&desc);
  D3D11_TEXTURE2D_DESC plain = desc;
  plain.SampleDesc = {1, 0};
  plain.BindFlags = 0;
  plain.MiscFlags = 0;
  plain.CPUAccessFlags = 0;
  plain.Usage = D3D11_USAGE_DEFAULT;
  ID3D11Texture2D* poSource = poBack;
  ID3D11Texture2D* poResolved = nullptr;
  if (desc.SampleDesc.Count > 1) {
    if (SUCCEEDED(poDevice->CreateTexture2D(&plain, nullptr, &poResolved))) {
      poContext->ResolveSubresource(poResolved, 0, poBack, 0, desc.Format);
      poSource = poResolved;
    } else {
      poSource = nullptr;
    }
  }
  plain.Usage = D3D11_USAGE_STAGING;
  plain.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  ID3D11Texture2D* poStaging = nullptr;
  D3D11_MAPPED_SUBRESOURCE mapped{};
  bool bRead = false;
  if (poSource && SUCCEEDED(poDevice->CreateTexture2D(&plain, nullptr, &poStaging))) {
    poContext->CopyResource(poStaging, poSource);
    if (SUCCEEDED(poContext->Map(poStaging, 0, D3D11_MAP_READ, 0, &mapped))) {
      const bool bBlueFirst = desc.Format == DXGI_FORMAT_B8G8R8A8_UNORM || desc.Format == DXGI_FORMAT_B8G8R8A8_UNORM_SRGB ||
                              desc.Format == DXGI_FORMAT_B8G8R8A8_TYPELESS || desc.Format == DXGI_FORMAT_B8G8R8X8_UNORM;
      vecPixels.resize(static_cast<size_t>(desc.Width) * desc.Height);
      for (UINT y = 0; y < desc.Height; ++y) {
        const uint8_t* pRow = static_cast<const uint8_t*>(mapped.pData) + static_cast<size_t>(y) * mapped.RowPitch;
        for (UINT x = 0; x < desc.Width; ++x) {
          const uint8_t* p = pRow + 4 * x;
          const uint32_t r = bBlueFirst ? p[2] : p[0], b = bBlueFirst ? p[0] : p[2];
          vecPixels[static_cast<size_t>(y) * desc.Width + x] =
              (static_cast<uint32_t>(p[3]) << 24) | (r << 16) | (static_cast<uint32_t>(p[1]) << 8) | b;
        }
      }
      poContext->Unmap(poStaging, 0);
      nWidth = desc.Width;
      nHeight = desc.Height;
      bRead = true;
    }
    poStaging->Release();
  }
  if (poResolved) poResolved->Release();
  poContext->Release();
  poDevice->Release();
  poBack->Release();
  return bRead;
}
