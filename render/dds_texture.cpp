#include "render/dds_texture.h"
#include "foundation/log_file.h"
#if __has_include("platform/dds/dds_texture_loader.h")
#include "platform/dds/dds_texture_loader.h"
#define VANDRAKE_HAS_DDS_LOADER 1
#endif

HRESULT createPlainTexture(ID3D11Device* poDevice, const u8 aRgba[4], bool bSrgb, ID3D11ShaderResourceView** ppView) {
  if (ppView) *ppView = nullptr;
  if (!poDevice || !ppView) return E_INVALIDARG;
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = desc.Height = 1;
  desc.MipLevels = desc.ArraySize = 1;
  desc.Format = bSrgb ? DXGI_FORMAT_R8G8B8A8_UNORM_SRGB : DXGI_FORMAT_R8G8B8A8_UNORM;
  desc.SampleDesc.Count = 1;
  desc.Usage = D3D11_USAGE_IMMUTABLE;
  desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
  D3D11_SUBRESOURCE_DATA data{aRgba, 4, 4};
  ID3D11Texture2D* poTexture = nullptr;
  HRESULT hr = poDevice->CreateTexture2D(&desc, &data, &poTexture);
  if (FAILED(hr)) return hr;
  hr = poDevice->CreateShaderResourceView(poTexture, nullptr, ppView);
  poTexture->Release();
  return hr;
}

HRESULT createTextureFromDds(ID3D11Device* poDevice, const u8* pData, size_t nSize, u32 miscFlags, bool forceSrgb,
                             ID3D11Resource** ppTexture, ID3D11ShaderResourceView** ppView) {
  if (ppTexture) *ppTexture = nullptr;
  if (ppView) *ppView = nullptr;
  if (!poDevice || !pData || nSize == 0) {
    setLastError("createTextureFromDds(): no DDS bytes");
    return E_INVALIDARG;
  }
#ifdef VANDRAKE_HAS_DDS_LOADER
  HRESULT hr = DirectX::CreateDDSTextureFromMemoryEx(poDevice, pData, nSize, 0, D3D11_USAGE_DEFAULT,
                                                     D3D11_BIND_SHADER_RESOURCE, 0, miscFlags, forceSrgb, ppTexture,
                                                     ppView);
  if (FAILED(hr)) setLastError("createTextureFromDds(): " + DirectX::ddsLoaderLastError());
  return hr;
#else
  setLastError("createTextureFromDds(): no DDS loader");
  return E_NOTIMPL;
#endif
}
