/*
 * Wraps the DDS loader, when its header exists, into one call that makes a default-usage
 * shader-resource texture from DDS bytes in memory. Each failure records its reason through
 * setLastError, and without the loader every call answers E_NOTIMPL.
 */
#include "render/dds_texture.h"
#include "foundation/log_file.h"
#if __has_include("platform/dds/dds_texture_loader.h")
#include "platform/dds/dds_texture_loader.h"
#define VANDRAKE_HAS_DDS_LOADER 1
#endif

HRESULT createTextureFromDds(ID3D11Device* poDevice, const u8* pData, size_t nSize, u32 miscFlags, bool forceSrgb,
                             ID3D11Resource** ppTexture, ID3D11ShaderResourceView** ppView) {
  // Outputs are cleared first, so a failed argument check leaves neither set.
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
