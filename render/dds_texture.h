#pragma once
// A texture and its shader view from the bytes of a DDS file held in memory.
#include <d3d11.h>
#include "foundation/types.h"

// miscFlags go to the texture (D3D11_RESOURCE_MISC_TEXTURECUBE for a cube
// map); forceSrgb makes the view read the texels as sRGB. Bytes that are no
// DDS file the device can use answer a failure, with the reason in
// getLastError(), and create nothing.
HRESULT createTextureFromDds(ID3D11Device* poDevice, const u8* pData, size_t nSize, u32 miscFlags, bool forceSrgb,
                             ID3D11Resource** ppTexture, ID3D11ShaderResourceView** ppView);
