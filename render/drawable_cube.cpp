/*
 * Builds and draws a cube from a 36-index triangle list and loads up to two cube-map textures from
 * DDS resources. createFromResources must run before draw. It makes each texture through
 * createCubeTexture, which either decodes a BC6H mode-11 cube into half floats (createPlainCube,
 * decodeBc6hMode11) or hands the bytes to createTextureFromDds, then makes the sampler, the
 * buffers and the shaders. draw binds these with the first view and draws.
 */
#include "render/drawable_cube.h"
#include <string>
#include <vector>
#include "foundation/log_file.h"
#include "platform/dds/dds_image.h"
#include "render/dds_texture.h"
#include "resources/resource.h"

// The 128-bit block is read as two little-endian words, lo from bytes 0-7 and hi from bytes 8-15,
// so stream bit p is bit p of lo or bit p-64 of hi. The low five bits, 0x03, are the mode.
bool decodeBc6hMode11(const u8 block[16], u16 texels[16][4]) {
  if ((block[0] & 0x1F) != 0x03) return false;
  u64 lo = 0, hi = 0;
  for (int i = 7; i >= 0; --i) {
    lo = lo << 8 | block[i];
    hi = hi << 8 | block[i + 8];
  }
  u32 pos = 5;
  // Takes count bits at pos and advances pos. A field that straddles the words joins them: pos 60,
  // count 10 gives lo's top 4 bits as the low bits, with hi's low 6 above them.
  auto bits = [&](u32 count) {
    const u64 v = pos >= 64 ? hi >> (pos - 64) : pos + count <= 64 ? lo >> pos : lo >> pos | hi << (64 - pos);
    pos += count;
    return static_cast<u32>(v & ((1u << count) - 1));
  };
  // Spreads a 10-bit endpoint over 16 bits with the ends pinned: 0 stays 0, 1023 becomes 0xFFFF,
  // and 512 becomes ((512<<16)+0x8000)>>10 = 32800.
  auto unquantize = [](u32 q) -> u32 { return q == 0 ? 0 : q == 1023 ? 0xFFFF : ((q << 16) + 0x8000) >> 10; };
  u32 a[3], b[3];
  // Bits 5-34 hold the first endpoint's R, G, B and bits 35-64 the second's. The indices then run
  // from bit 65 to exactly bit 128.
  for (u32& c : a) c = unquantize(bits(10));
  for (u32& c : b) c = unquantize(bits(10));
  // Weights are in 64ths. The first texel's index has only 3 bits, so it reaches weights 0 to 30
  // only.
  static const u32 kWeights[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};
  for (u32 t = 0; t < 16; ++t) {
    const u32 w = kWeights[bits(t == 0 ? 3 : 4)];
    // Blends with rounding, then scales by 31/64 into a half-float bit pattern: 0xFFFF becomes
    // (65535*31)>>6 = 0x7BFF, the largest finite half.
    for (u32 c = 0; c < 3; ++c) texels[t][c] = static_cast<u16>(((((64 - w) * a[c] + w * b[c] + 32) >> 6) * 31) >> 6);
    texels[t][3] = 0x3C00;  // 1.0
  }
  return true;
}

namespace {

const line_vertex kCubeVertices[8] = {
    {{-1, 1, -1}, {1, 1, 1, 1}}, {{1, 1, -1}, {1, 1, 1, 1}}, {{-1, -1, -1}, {1, 1, 1, 1}}, {{1, -1, -1}, {1, 1, 1, 1}},
    {{-1, 1, 1}, {1, 1, 1, 1}},  {{1, 1, 1}, {1, 1, 1, 1}},  {{-1, -1, 1}, {1, 1, 1, 1}},  {{1, -1, 1}, {1, 1, 1, 1}},
};

// Twelve triangles, two per face, over the eight corners.
const u16 kCubeIndices[36] = {0, 1, 2, 2, 1, 3, 4, 0, 6, 6, 0, 2, 7, 5, 6, 6, 5, 4,
                              3, 1, 7, 7, 1, 5, 4, 5, 0, 0, 5, 1, 3, 7, 2, 2, 7, 6};

// A BC6H cube map as plain half floats (R16G16B16A16_FLOAT), the same texels:
// a software renderer decodes a compressed block on every read, which made
// the two environment reads most of a frame's work. False, creating
// nothing, for an image in another format or mode.
bool createPlainCube(ID3D11Device* poDevice, const u8* pBytes, u32 nSize, com_ptr<ID3D11Resource>& spoTexture,
                     com_ptr<ID3D11ShaderResourceView>& spoView) {
  vdds::dds_image image;
  std::string strError;
  // Any image that is not a parsed BC6H_UF16 cube leaves the outputs as they were, so the caller
  // uses the loader instead.
  if (!vdds::parseDds(pBytes, nSize, image, strError) || !image.isCube || image.format != vdds::FORMAT_BC6H_UF16)
    return false;
  // vecLevels keeps each decoded subresource alive until CreateTexture2D copies it, because
  // vecData only points into them.
  std::vector<std::vector<u16>> vecLevels(image.subresources.size());
  std::vector<D3D11_SUBRESOURCE_DATA> vecData(image.subresources.size());
  for (size_t i = 0; i < image.subresources.size(); ++i) {
    const vdds::dds_subresource& sub = image.subresources[i];
    std::vector<u16>& out = vecLevels[i];
    out.assign(static_cast<size_t>(sub.width) * sub.height * 4, 0);
    // Partial blocks round up: a width of 6 takes 2 blocks, and the bounds check below drops the
    // texels at x 6 and 7.
    const u32 nBlocksX = (sub.width + 3) / 4, nBlocksY = (sub.height + 3) / 4;
    for (u32 by = 0; by < nBlocksY; ++by)
      for (u32 bx = 0; bx < nBlocksX; ++bx) {
        u16 texels[16][4];
        // Blocks are 16 bytes and rowPitch steps one row of blocks. A single block in another mode
        // abandons the whole cube.
        if (!decodeBc6hMode11(sub.data + by * sub.rowPitch + bx * 16, texels)) return false;
        for (u32 t = 0; t < 16; ++t) {
          const u32 x = bx * 4 + t % 4, y = by * 4 + t / 4;
          if (x < sub.width && y < sub.height)
            std::copy(texels[t], texels[t] + 4, out.begin() + (static_cast<size_t>(y) * sub.width + x) * 4);
        }
      }
    // Four 16-bit channels make 8 bytes per texel.
    vecData[i] = {out.data(), sub.width * 8, 0};
  }
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = image.width;
  desc.Height = image.height;
  desc.MipLevels = image.mipLevels;
  desc.ArraySize = image.arraySize;
  desc.Format = DXGI_FORMAT_R16G16B16A16_FLOAT;
  desc.SampleDesc.Count = 1;
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
  desc.MiscFlags = D3D11_RESOURCE_MISC_TEXTURECUBE;
  com_ptr<ID3D11Texture2D> spoCube;
  if (FAILED(poDevice->CreateTexture2D(&desc, vecData.data(), spoCube.GetAddressOf()))) return false;
  D3D11_SHADER_RESOURCE_VIEW_DESC view{};
  view.Format = desc.Format;
  view.ViewDimension = D3D11_SRV_DIMENSION_TEXTURECUBE;
  view.TextureCube.MostDetailedMip = 0;
  view.TextureCube.MipLevels = desc.MipLevels;
  com_ptr<ID3D11ShaderResourceView> spoNewView;
  if (FAILED(poDevice->CreateShaderResourceView(spoCube.Get(), &view, spoNewView.GetAddressOf()))) return false;
  // The outputs change only once both objects exist.
  spoTexture = spoCube;
  spoView = spoNewView;
  return true;
}

// A cube texture and its view from an RCDATA resource holding a DDS image;
// with bPlainTexels, a BC6H cube is held decoded.
HRESULT createCubeTexture(ID3D11Device* poDevice, u16 id, bool bPlainTexels, com_ptr<ID3D11Resource>& spoTexture,
                          com_ptr<ID3D11ShaderResourceView>& spoView) {
  u32 nSize = 0;
  const u8* pBytes = findResourceBytes(id, &nSize);
  if (!pBytes) {
    setLastError("drawable_cube::createFromResources(): resource " + std::to_string(id) + " is missing");
    return HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND);
  }
  // A failed decode falls through to the loader, which keeps the cube compressed and makes its
  // view read sRGB. ReleaseAndGetAddressOf drops what the pointers held before.
  if (bPlainTexels && createPlainCube(poDevice, pBytes, nSize, spoTexture, spoView)) return S_OK;
  return createTextureFromDds(poDevice, pBytes, nSize, D3D11_RESOURCE_MISC_TEXTURECUBE, true,
                              spoTexture.ReleaseAndGetAddressOf(), spoView.ReleaseAndGetAddressOf());
}

}  // namespace

HRESULT drawable_cube::init(ID3D11Device* poDevice, ID3D11DeviceContext* poContext) {
  return d3d_drawable::init(poDevice, poContext);
}

void drawable_cube::release() {
  d3d_drawable::release();
  for (auto& sp : m_aInputLayouts) sp.Reset();
  for (auto& sp : m_aVertexShaders) sp.Reset();
  for (auto& sp : m_aPixelShaders) sp.Reset();
  m_spoFirstView.Reset();
  m_spoFirstTexture.Reset();
  m_spoSecondView.Reset();
  m_spoSecondTexture.Reset();
  m_poDevice = nullptr;
  m_poContext = nullptr;
}

HRESULT drawable_cube::createFromResources(ID3D11Device* poDevice, ID3D11DeviceContext* poContext, u16 firstId,
                                           u16 secondId) {
  if (!poDevice) return E_POINTER;
  init(poDevice, poContext);
  // Without a second image no texture is made at all; otherwise each
  // texture comes from its own image, and an id of 0 names none.
  HRESULT hr = S_OK;
  if (secondId != 0) {
    // With firstId 0 the first pair stays as it was and hr stays S_OK, so the second texture is
    // still made.
    if (firstId != 0) hr = createCubeTexture(poDevice, firstId, m_bPlainTexels, m_spoFirstTexture, m_spoFirstView);
    // The same image twice is one texture.
    if (SUCCEEDED(hr) && secondId == firstId) {
      m_spoSecondTexture = m_spoFirstTexture;
      m_spoSecondView = m_spoFirstView;
    } else if (SUCCEEDED(hr)) {
      hr = createCubeTexture(poDevice, secondId, m_bPlainTexels, m_spoSecondTexture, m_spoSecondView);
    }
    if (FAILED(hr)) return hr;
  }

  D3D11_SAMPLER_DESC sampler{};
  sampler.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
  sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D11_TEXTURE_ADDRESS_WRAP;
  sampler.MaxAnisotropy = 0;
  sampler.ComparisonFunc = D3D11_COMPARISON_NEVER;
  sampler.MaxLOD = D3D11_FLOAT32_MAX;
  hr = poDevice->CreateSamplerState(&sampler, m_spoSamplerState.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;

  D3D11_BUFFER_DESC desc{};
  desc.ByteWidth = sizeof(kCubeVertices);
  desc.Usage = D3D11_USAGE_DYNAMIC;
  desc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
  desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
  D3D11_SUBRESOURCE_DATA data{kCubeVertices, 0, 0};
  hr = poDevice->CreateBuffer(&desc, &data, m_spoVertexBuffer.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  m_nVertexStride = sizeof(line_vertex);
  desc.ByteWidth = sizeof(kCubeIndices);
  desc.BindFlags = D3D11_BIND_INDEX_BUFFER;
  data.pSysMem = kCubeIndices;
  hr = poDevice->CreateBuffer(&desc, &data, m_spoIndexBuffer.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  m_nIndexCount = 36;

  // The cube's own shaders serve a sky box only: a source that does not
  // compile leaves them null and the cube maps in use.
  compilePixelShader(poDevice, IDR_CUBE_HLSL, "main", "ps_5_0", D3DCOMPILE_DEBUG);
  compileVertexShader(poDevice, IDR_CUBE_HLSL_2, g_aLineVertexLayout, 2, "main", "vs_5_0", 0);
  // Reached only when every texture, sampler and buffer step succeeded. The shader compiles are
  // not checked.
  return 0;
}

HRESULT drawable_cube::draw(ID3D11Device*, ID3D11DeviceContext* c) {
  if (!c || !m_spoVertexBuffer || !m_spoIndexBuffer) return 1;
  ID3D11Buffer* apBuffers[1] = {m_spoVertexBuffer.Get()};
  UINT nStride = sizeof(line_vertex);
  UINT nOffset = 0;
  c->PSSetShader(m_aPixelShaders[0].Get(), nullptr, 0);
  c->VSSetShader(m_aVertexShaders[0].Get(), nullptr, 0);
  c->IASetVertexBuffers(0, 1, apBuffers, &nStride, &nOffset);
  c->IASetIndexBuffer(m_spoIndexBuffer.Get(), DXGI_FORMAT_R16_UINT, 0);
  c->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  c->IASetInputLayout(m_aInputLayouts[0].Get());
  // Only the first cube map is bound, to slot 0. A view never made binds null, which leaves the
  // slot empty.
  ID3D11ShaderResourceView* apViews[1] = {m_spoFirstView.Get()};
  c->PSSetShaderResources(0, 1, apViews);
  ID3D11SamplerState* apSamplers[1] = {m_spoSamplerState.Get()};
  c->PSSetSamplers(0, 1, apSamplers);
  c->DrawIndexed(36, 0, 0);
  return 1;
}
