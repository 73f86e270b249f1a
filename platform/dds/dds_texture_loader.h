#pragma once
// Direct3D 11 textures from DDS images, in the shape of the DirectX Tool
// Kit's loader the program was written against. The bytes come from outside:
// a bad image gives a failed HRESULT and a text (ddsLoaderLastError), never a
// read past the bytes.
#include <d3d11.h>
#include <cstddef>
#include <cstdint>
#include <string>

namespace DirectX {

enum DDS_ALPHA_MODE : uint32_t {
  DDS_ALPHA_MODE_UNKNOWN = 0,
  DDS_ALPHA_MODE_STRAIGHT = 1,
  DDS_ALPHA_MODE_PREMULTIPLIED = 2,
  DDS_ALPHA_MODE_OPAQUE = 3,
  DDS_ALPHA_MODE_CUSTOM = 4,
};

// Creates a 2D texture (a texture array, or a cube map when the image is
// one) with all of the image's mip levels, and a shader-resource view of all
// of them. texture and textureView may each be null, not both.
// - maxsize: largest width or height to create; larger top levels are
//   skipped when the image has smaller ones. 0: Direct3D 11's limit.
// - usage, bindFlags, cpuAccessFlags: as in D3D11_TEXTURE2D_DESC.
// - miscFlags: added to the texture's; D3D11_RESOURCE_MISC_TEXTURECUBE makes
//   a cube of an array of 6n square faces and is dropped for other images.
// - forceSRGB: formats with an sRGB twin are created as that twin.
// Answers S_OK, E_INVALIDARG for missing arguments,
// HRESULT_FROM_WIN32(ERROR_INVALID_DATA) for bytes that are no usable DDS
// image, HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED) for an image larger than
// maxsize, or the device's HRESULT. On failure both outputs are null.
HRESULT CreateDDSTextureFromMemoryEx(ID3D11Device* d3dDevice, const uint8_t* ddsData, size_t ddsDataSize,
                                     size_t maxsize, D3D11_USAGE usage, unsigned int bindFlags,
                                     unsigned int cpuAccessFlags, unsigned int miscFlags, bool forceSRGB,
                                     ID3D11Resource** texture, ID3D11ShaderResourceView** textureView,
                                     DDS_ALPHA_MODE* alphaMode = nullptr);

// Default usage, shader-resource binding, no CPU access, no extra flags.
HRESULT CreateDDSTextureFromMemory(ID3D11Device* d3dDevice, const uint8_t* ddsData, size_t ddsDataSize,
                                   ID3D11Resource** texture, ID3D11ShaderResourceView** textureView,
                                   size_t maxsize = 0, DDS_ALPHA_MODE* alphaMode = nullptr);

// The same from a file; a missing or unreadable file answers its Win32 error.
HRESULT CreateDDSTextureFromFileEx(ID3D11Device* d3dDevice, const wchar_t* fileName, size_t maxsize,
                                   D3D11_USAGE usage, unsigned int bindFlags, unsigned int cpuAccessFlags,
                                   unsigned int miscFlags, bool forceSRGB, ID3D11Resource** texture,
                                   ID3D11ShaderResourceView** textureView, DDS_ALPHA_MODE* alphaMode = nullptr);
HRESULT CreateDDSTextureFromFile(ID3D11Device* d3dDevice, const wchar_t* fileName, ID3D11Resource** texture,
                                 ID3D11ShaderResourceView** textureView, size_t maxsize = 0,
                                 DDS_ALPHA_MODE* alphaMode = nullptr);
// The same with a UTF-8 file name.
HRESULT CreateDDSTextureFromFile(ID3D11Device* d3dDevice, const char* fileName, ID3D11Resource** texture,
                                 ID3D11ShaderResourceView** textureView, size_t maxsize = 0,
                                 DDS_ALPHA_MODE* alphaMode = nullptr);

// What went wrong in this thread's last failed call above ("" after a
// success), e.g. "Invalid DDS image: truncated texel data (...)".
std::string ddsLoaderLastError();

}  // namespace DirectX
