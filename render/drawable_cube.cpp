#include "render/drawable_cube.h"
#include "foundation/log_file.h"
#include "render/dds_texture.h"
#include "resources/resource.h"

namespace {

const line_vertex kCubeVertices[8] = {
    {{-1, 1, -1}, {1, 1, 1, 1}}, {{1, 1, -1}, {1, 1, 1, 1}}, {{-1, -1, -1}, {1, 1, 1, 1}}, {{1, -1, -1}, {1, 1, 1, 1}},
    {{-1, 1, 1}, {1, 1, 1, 1}},  {{1, 1, 1}, {1, 1, 1, 1}},  {{-1, -1, 1}, {1, 1, 1, 1}},  {{1, -1, 1}, {1, 1, 1, 1}},
};

const u16 kCubeIndices[36] = {0, 1, 2, 2, 1, 3, 4, 0, 6, 6, 0, 2, 7, 5, 6, 6, 5, 4,
                              3, 1, 7, 7, 1, 5, 4, 5, 0, 0, 5, 1, 3, 7, 2, 2, 7, 6};

// A cube texture and its view from an RCDATA resource holding a DDS image.
HRESULT createCubeTexture(ID3D11Device* poDevice, u16 id, com_ptr<ID3D11Resource>& spoTexture,
                          com_ptr<ID3D11ShaderResourceView>& spoView) {
  u32 nSize = 0;
  const u8* pBytes = findResourceBytes(id, &nSize);
  if (!pBytes) {
    setLastError("drawable_cube::createFromResources(): resource " + std::to_string(id) + " is missing");
    return HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND);
  }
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
  HRESULT hr = S_OK;
  if (firstId != 0 && secondId != 0) {
    hr = createCubeTexture(poDevice, firstId, m_spoFirstTexture, m_spoFirstView);
    if (SUCCEEDED(hr)) hr = createCubeTexture(poDevice, secondId, m_spoSecondTexture, m_spoSecondView);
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
  // compile leaves them null (the message in getLastError() and the log)
  // and the cube maps in use.
  hr = compilePixelShader(poDevice, IDR_CUBE_HLSL, "main", "ps_5_0", D3DCOMPILE_DEBUG);
  if (FAILED(hr)) _log_file::writeLine("drawable_cube: the pixel shader did not compile");
  hr = compileVertexShader(poDevice, IDR_CUBE_HLSL_2, g_aLineVertexLayout, 2, "main", "vs_5_0", 0);
  if (FAILED(hr)) _log_file::writeLine("drawable_cube: the vertex shader did not compile");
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
  ID3D11ShaderResourceView* apViews[1] = {m_spoFirstView.Get()};
  c->PSSetShaderResources(0, 1, apViews);
  ID3D11SamplerState* apSamplers[1] = {m_spoSamplerState.Get()};
  c->PSSetSamplers(0, 1, apSamplers);
  c->DrawIndexed(36, 0, 0);
  return 1;
}
