/*
 * Turns DDS bytes into a Direct3D 11 2D texture, a texture array or a cube map, with an optional
 * shader-resource view. The file entry points read the whole file into memory and hand it to
 * CreateDDSTextureFromMemoryEx, which checks its arguments and parses the bytes with
 * vdds::parseDds. createTexture then drops mip levels that are too large, fills the texture
 * description and the per-subresource table, and picks the view's dimension. Every failure stores
 * a text in a per-thread buffer through failWith and every success clears it, so
 * ddsLoaderLastError describes the last call made on the calling thread.
 */
#include "platform/dds/dds_texture_loader.h"
#include <windows.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>
#include "platform/dds/dds_image.h"
#include "platform/text/utf16.h"

namespace DirectX {

namespace {

// Per-thread text of the last failure: a trivially destructible buffer, so
// that no thread's exit runs a destructor on another thread's storage.
thread_local char t_lastError[512];

// Keeps at most 511 bytes and always ends the buffer with a NUL, so a 600-byte text is cut to its
// first 511 bytes.
void setError(const std::string& text) {
  size_t n = std::min(text.size(), sizeof(t_lastError) - 1);
  memcpy(t_lastError, text.data(), n);
  t_lastError[n] = 0;
}

// Records the text and hands hr back unchanged, so each failure path can be written as a single
// return.
HRESULT failWith(HRESULT hr, const std::string& text) {
  setError(text);
  return hr;
}

HRESULT createTexture(ID3D11Device* device, const vdds::dds_image& image, size_t maxsize, D3D11_USAGE usage,
                      unsigned int bindFlags, unsigned int cpuAccessFlags, unsigned int miscFlags, bool forceSRGB,
                      ID3D11Resource** texture, ID3D11ShaderResourceView** textureView) {
  // Skip the top levels larger than allowed.
  const size_t limit = maxsize ? maxsize : vdds::kMaxDimension;
  // Counts the top levels to drop. For example, a 4096x2048 image with 12 levels and a limit of
  // 1024 gives skip 2 (4096 and 2048 are too wide), so the texture starts at 1024x512 with 10
  // levels. The max(1, …) keeps the dimensions of small levels at 1 or more.
  uint32_t skip = 0;
  while (skip < image.mipLevels && (std::max(1u, image.width >> skip) > limit || std::max(1u, image.height >> skip) > limit))
    ++skip;
  // Fails when even the smallest level is larger than the limit.
  if (skip == image.mipLevels) {
    char text[128];
    snprintf(text, sizeof(text), "DDS image %ux%u is larger than the maximum size %zu", image.width, image.height,
             limit);
    return failWith(HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED), text);
  }
  const uint32_t levels = image.mipLevels - skip;

  // The image is a cube if it says so itself, or if the caller asks for one and the image has 6n
  // square faces.
  const bool cube = image.isCube || ((miscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE) && image.arraySize % 6 == 0 &&
                                     image.width == image.height);
  const vdds::dds_format format = forceSRGB ? vdds::makeSrgb(image.format) : image.format;

  D3D11_TEXTURE2D_DESC desc = {};
  desc.Width = std::max(1u, image.width >> skip);
  desc.Height = std::max(1u, image.height >> skip);
  desc.MipLevels = levels;
  desc.ArraySize = image.arraySize;
  desc.Format = DXGI_FORMAT(format);
  desc.SampleDesc.Count = 1;
  desc.Usage = usage;
  desc.BindFlags = bindFlags;
  desc.CPUAccessFlags = cpuAccessFlags;
  // The cube flag always follows the choice above, so a cube request is dropped for an image that
  // cannot be one.
  desc.MiscFlags = cube ? (miscFlags | D3D11_RESOURCE_MISC_TEXTURECUBE) : (miscFlags & ~D3D11_RESOURCE_MISC_TEXTURECUBE);

  std::vector<D3D11_SUBRESOURCE_DATA> init;
  init.reserve(size_t(image.arraySize) * levels);
  for (uint32_t item = 0; item < image.arraySize; ++item)
    for (uint32_t level = skip; level < image.mipLevels; ++level) {
      // The image stores its subresources item by item with all mipLevels each. The table built
      // here keeps that order but holds only the levels kept for each item, which is the layout
      // Direct3D expects for `levels` per item.
      const vdds::dds_subresource& s = image.subresources[size_t(item) * image.mipLevels + level];
      init.push_back({s.data, UINT(s.rowPitch), UINT(s.slicePitch)});
    }

  ID3D11Texture2D* tex = nullptr;
  HRESULT hr = device->CreateTexture2D(&desc, init.data(), &tex);
  if (FAILED(hr)) {
    char text[160];
    snprintf(text, sizeof(text), "Direct3D could not create a %ux%u %s texture (%u levels, %u items): 0x%08lX",
             desc.Width, desc.Height, vdds::formatName(format), levels, image.arraySize, (unsigned long)hr);
    return failWith(hr, text);
  }

  if (textureView) {
    D3D11_SHADER_RESOURCE_VIEW_DESC vd = {};
    vd.Format = desc.Format;
    // More than six faces makes a cube array. For example, 12 faces give a view of 2 cubes.
    if (cube && image.arraySize > 6) {
      vd.ViewDimension = D3D11_SRV_DIMENSION_TEXTURECUBEARRAY;
      vd.TextureCubeArray.MipLevels = levels;
      vd.TextureCubeArray.NumCubes = image.arraySize / 6;
    } else if (cube) {
      vd.ViewDimension = D3D11_SRV_DIMENSION_TEXTURECUBE;
      vd.TextureCube.MipLevels = levels;
    } else if (image.arraySize > 1) {
      vd.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2DARRAY;
      vd.Texture2DArray.MipLevels = levels;
      vd.Texture2DArray.ArraySize = image.arraySize;
    } else {
      vd.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
      vd.Texture2D.MipLevels = levels;
    }
    hr = device->CreateShaderResourceView(tex, &vd, textureView);
    if (FAILED(hr)) {
      // Releases the texture so that a failed view leaves nothing behind.
      tex->Release();
      char text[128];
      snprintf(text, sizeof(text), "Direct3D could not create a view of the %s texture: 0x%08lX",
               vdds::formatName(format), (unsigned long)hr);
      return failWith(hr, text);
    }
  }
  // When the caller asked only for the view, the local reference is released, because the view
  // keeps its own reference to the resource.
  if (texture)
    *texture = tex;
  else
    tex->Release();
  return S_OK;
}

}  // namespace

HRESULT CreateDDSTextureFromMemoryEx(ID3D11Device* d3dDevice, const uint8_t* ddsData, size_t ddsDataSize,
                                     size_t maxsize, D3D11_USAGE usage, unsigned int bindFlags,
                                     unsigned int cpuAccessFlags, unsigned int miscFlags, bool forceSRGB,
                                     ID3D11Resource** texture, ID3D11ShaderResourceView** textureView,
                                     DDS_ALPHA_MODE* alphaMode) {
  // The outputs are cleared first, so every early failure leaves them null and the alpha mode
  // unknown.
  if (texture) *texture = nullptr;
  if (textureView) *textureView = nullptr;
  if (alphaMode) *alphaMode = DDS_ALPHA_MODE_UNKNOWN;
  // At least one of the two outputs must be requested, or there is nothing to create.
  if (!d3dDevice || !ddsData || (!texture && !textureView))
    return failWith(E_INVALIDARG, "DDS loader: missing device, bytes or output");

  vdds::dds_image image;
  std::string error;
  if (!vdds::parseDds(ddsData, ddsDataSize, image, error))
    return failWith(HRESULT_FROM_WIN32(ERROR_INVALID_DATA), error);
  HRESULT hr = createTexture(d3dDevice, image, maxsize, usage, bindFlags, cpuAccessFlags, miscFlags, forceSRGB,
                             texture, textureView);
  if (FAILED(hr)) return hr;
  // The alpha mode is reported only once the texture exists.
  if (alphaMode) *alphaMode = DDS_ALPHA_MODE(image.alphaMode);
  // Clears the last error so this thread reads "" after a success.
  setError("");
  return S_OK;
}

HRESULT CreateDDSTextureFromMemory(ID3D11Device* d3dDevice, const uint8_t* ddsData, size_t ddsDataSize,
                                   ID3D11Resource** texture, ID3D11ShaderResourceView** textureView, size_t maxsize,
                                   DDS_ALPHA_MODE* alphaMode) {
  return CreateDDSTextureFromMemoryEx(d3dDevice, ddsData, ddsDataSize, maxsize, D3D11_USAGE_DEFAULT,
                                      D3D11_BIND_SHADER_RESOURCE, 0, 0, false, texture, textureView, alphaMode);
}

HRESULT CreateDDSTextureFromFileEx(ID3D11Device* d3dDevice, const wchar_t* fileName, size_t maxsize,
                                   D3D11_USAGE usage, unsigned int bindFlags, unsigned int cpuAccessFlags,
                                   unsigned int miscFlags, bool forceSRGB, ID3D11Resource** texture,
                                   ID3D11ShaderResourceView** textureView, DDS_ALPHA_MODE* alphaMode) {
  if (texture) *texture = nullptr;
  if (textureView) *textureView = nullptr;
  if (!fileName) return failWith(E_INVALIDARG, "DDS loader: no file name");
  HANDLE file = CreateFileW(fileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD e = GetLastError();
    return failWith(HRESULT_FROM_WIN32(e), "DDS loader: cannot open the file (error " + std::to_string(e) + ")");
  }
  LARGE_INTEGER size = {};
  std::vector<uint8_t> bytes;
  // If the size cannot be read, ok becomes false and the failure is reported after the handle is
  // closed.
  bool ok = GetFileSizeEx(file, &size) != 0;
  // A DDS image above 1 GiB is no texture this program can use.
  if (ok && size.QuadPart > (1ll << 30)) {
    CloseHandle(file);
    return failWith(HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED), "DDS loader: file larger than 1 GiB");
  }
  if (ok) {
    bytes.resize(size_t(size.QuadPart));
    DWORD got = 0;
    // An empty file skips ReadFile and goes on to the parser with zero bytes. A short read counts
    // as a failure.
    ok = bytes.empty() || (ReadFile(file, bytes.data(), DWORD(bytes.size()), &got, nullptr) && got == bytes.size());
  }
  // The error code is read before CloseHandle can overwrite it. A short read reports no error
  // code, so it becomes E_FAIL.
  DWORD e = ok ? 0 : GetLastError();
  CloseHandle(file);
  if (!ok)
    return failWith(e ? HRESULT_FROM_WIN32(e) : E_FAIL, "DDS loader: cannot read the file (error " + std::to_string(e) + ")");
  return CreateDDSTextureFromMemoryEx(d3dDevice, bytes.data(), bytes.size(), maxsize, usage, bindFlags,
                                      cpuAccessFlags, miscFlags, forceSRGB, texture, textureView, alphaMode);
}

HRESULT CreateDDSTextureFromFile(ID3D11Device* d3dDevice, const wchar_t* fileName, ID3D11Resource** texture,
                                 ID3D11ShaderResourceView** textureView, size_t maxsize, DDS_ALPHA_MODE* alphaMode) {
  return CreateDDSTextureFromFileEx(d3dDevice, fileName, maxsize, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE,
                                    0, 0, false, texture, textureView, alphaMode);
}

HRESULT CreateDDSTextureFromFile(ID3D11Device* d3dDevice, const char* fileName, ID3D11Resource** texture,
                                 ID3D11ShaderResourceView** textureView, size_t maxsize, DDS_ALPHA_MODE* alphaMode) {
  if (texture) *texture = nullptr;
  if (textureView) *textureView = nullptr;
  if (!fileName) return failWith(E_INVALIDARG, "DDS loader: no file name");
  // Narrow names are UTF-8, as every text of this program.
  return CreateDDSTextureFromFile(d3dDevice, utf::toSystem(fileName, std::strlen(fileName)).c_str(), texture,
                                  textureView, maxsize, alphaMode);
}

// Returns a copy of the calling thread's buffer.
std::string ddsLoaderLastError() { return t_lastError; }

}  // namespace DirectX
