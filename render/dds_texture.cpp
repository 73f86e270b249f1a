#include "render/dds_texture.h"
#include "foundation/log_file.h"

HRESULT createTextureFromDds(ID3D11Device* poDevice, const u8* pData, size_t nSize, u32 miscFlags, bool forceSrgb,
                             ID3D11Resource** ppTexture, ID3D11ShaderResourceView** ppView) {
  if (ppTexture) *ppTexture = nullptr;
  if (ppView) *ppView = nullptr;
  g_strLastError = "createTextureFromDds(): no DDS loader";
  return E_NOTIMPL;
}
