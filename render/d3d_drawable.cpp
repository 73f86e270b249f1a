#include "render/d3d_drawable.h"
#include "foundation/log_file.h"
#include "gui/window.h"

#include <map>
#include <mutex>
#include <string>
#include <tuple>

const D3D11_INPUT_ELEMENT_DESC g_aModelVertexLayout[7] = {
    {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"NORMAL", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"TANGENT", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"BINORMAL", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"BLENDINDICES", 0, DXGI_FORMAT_R32G32B32A32_UINT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"BLENDWEIGHTS", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
};

const D3D11_INPUT_ELEMENT_DESC g_aLineVertexLayout[2] = {
    {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"COLOR", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
};

const u8* findResourceBytes(u16 id, u32* pSize) {
  if (pSize) *pSize = 0;
  HMODULE hModule = g_hInstance ? g_hInstance : GetModuleHandleA(nullptr);
  HRSRC hInfo = FindResourceA(hModule, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(10));
  if (!hInfo) return nullptr;
  HGLOBAL hData = LoadResource(hModule, hInfo);
  if (!hData) return nullptr;
  const u8* p = static_cast<const u8*>(LockResource(hData));
  if (p && pSize) *pSize = SizeofResource(hModule, hInfo);
  return p;
}

bool isSrgbFormat(DXGI_FORMAT format) {
  switch (format) {
  case DXGI_FORMAT_R8G8B8A8_UNORM_SRGB:
  case DXGI_FORMAT_BC1_UNORM_SRGB:
  case DXGI_FORMAT_BC2_UNORM_SRGB:
  case DXGI_FORMAT_BC3_UNORM_SRGB:
  case DXGI_FORMAT_B8G8R8A8_UNORM_SRGB:
  case DXGI_FORMAT_B8G8R8X8_UNORM_SRGB:
  case DXGI_FORMAT_BC7_UNORM_SRGB:
    return true;
  default:
    return false;
  }
}

HRESULT d3d_drawable::init(ID3D11Device* poDevice, ID3D11DeviceContext* poContext) {
  m_poDevice = poDevice;
  m_poContext = poContext;
  return 0;
}

HRESULT d3d_drawable::draw(ID3D11Device*, ID3D11DeviceContext* poContext) {
  if (!poContext) return 0;
  ID3D11Buffer* apBuffers[1] = {m_spoVertexBuffer.Get()};
  UINT nStride = m_nVertexStride;
  UINT nOffset = 0;
  poContext->IASetInputLayout(m_aInputLayouts[0].Get());
  poContext->PSSetShader(m_aPixelShaders[0].Get(), nullptr, 0);
  poContext->VSSetShader(m_aVertexShaders[0].Get(), nullptr, 0);
  poContext->IASetVertexBuffers(0, 1, apBuffers, &nStride, &nOffset);
  poContext->IASetIndexBuffer(m_spoIndexBuffer.Get(), DXGI_FORMAT_R16_UINT, 0);
  poContext->IASetPrimitiveTopology(static_cast<D3D11_PRIMITIVE_TOPOLOGY>(m_nTopology));
  poContext->IASetInputLayout(m_aInputLayouts[0].Get());
  if (m_spoVertexBuffer && m_spoIndexBuffer) poContext->DrawIndexed(m_nIndexCount, 0, 0);
  return 0;
}

void d3d_drawable::release() {
  m_spoVertexShaderCode.Reset();
  m_spoPixelShaderCode.Reset();
  m_spoIndexBuffer.Reset();
  m_spoVertexBuffer.Reset();
  m_spoTexture.Reset();
  m_spoSamplerState.Reset();
}

namespace {

// What compileResource compiled, by resource, entry, target and flags: the
// sources are the program's own and never change, so each is compiled once
// a process (the view's cubes ask at every opening, and the system's
// compiler keeps some memory of every compile).
struct compiled_key {
  u16 id;
  std::string entry, target;
  u32 flags;
  bool operator<(const compiled_key& o) const {
    return std::tie(id, entry, target, flags) < std::tie(o.id, o.entry, o.target, o.flags);
  }
};
std::mutex& compiledLock() {
  static auto* p = new std::mutex();
  return *p;
}
// Never destroyed: the blobs belong to the compiler's library.
std::map<compiled_key, com_ptr<ID3DBlob>>& compiledCode() {
  static auto* p = new std::map<compiled_key, com_ptr<ID3DBlob>>();
  return *p;
}

// Compiles the HLSL of RCDATA resource id. S_FALSE when the resource is
// missing (nothing compiled, nothing reported); a compiler message goes to
// getLastError() and fails the compile even when the compiler says success.
HRESULT compileResource(u16 id, const char* entry, const char* target, u32 flags, ID3DBlob** ppCode) {
  *ppCode = nullptr;
  const compiled_key key{id, entry, target, flags};
  {
    std::lock_guard<std::mutex> guard(compiledLock());
    auto it = compiledCode().find(key);
    if (it != compiledCode().end()) {
      *ppCode = it->second.Get();
      (*ppCode)->AddRef();
      return S_OK;
    }
  }
  u32 nSize = 0;
  const u8* pSource = findResourceBytes(id, &nSize);
  if (!pSource) return S_FALSE;
  com_ptr<ID3DBlob> spoErrors;
  HRESULT hr = D3DCompile2(pSource, nSize, nullptr, nullptr, D3D_COMPILE_STANDARD_FILE_INCLUDE, entry, target, flags,
                           0, 0, nullptr, 0, ppCode, spoErrors.GetAddressOf());
  if (spoErrors && spoErrors->GetBufferSize() > 0) {
    std::string strMessage(static_cast<const char*>(spoErrors->GetBufferPointer()), spoErrors->GetBufferSize());
    while (!strMessage.empty() && strMessage.back() == '\0') strMessage.pop_back();
    setLastError(strMessage);
    if (SUCCEEDED(hr) && !*ppCode) hr = E_FAIL;
    if (FAILED(hr) && *ppCode) {
      (*ppCode)->Release();
      *ppCode = nullptr;
    }
  }
  if (SUCCEEDED(hr) && !*ppCode) hr = E_FAIL;
  if (SUCCEEDED(hr)) {
    std::lock_guard<std::mutex> guard(compiledLock());
    compiledCode()[key] = *ppCode;
  }
  return hr;
}

}  // namespace

HRESULT d3d_drawable::compilePixelShader(ID3D11Device* poDevice, u16 id, const char* entry, const char* target,
                                         u32 flags) {
  if (!poDevice) return E_POINTER;
  m_spoPixelShaderCode.Reset();
  HRESULT hr = compileResource(id, entry, target, flags, m_spoPixelShaderCode.GetAddressOf());
  if (hr != S_OK || !m_spoPixelShaderCode) return hr;
  m_aPixelShaders[0].Reset();
  return poDevice->CreatePixelShader(m_spoPixelShaderCode->GetBufferPointer(), m_spoPixelShaderCode->GetBufferSize(),
                                     nullptr, m_aPixelShaders[0].GetAddressOf());
}

HRESULT d3d_drawable::compileVertexShader(ID3D11Device* poDevice, u16 id, const D3D11_INPUT_ELEMENT_DESC* pElements,
                                          u32 count, const char* entry, const char* target, u32 flags) {
  if (!poDevice) return E_POINTER;
  m_spoVertexShaderCode.Reset();
  HRESULT hr = compileResource(id, entry, target, flags, m_spoVertexShaderCode.GetAddressOf());
  if (hr != S_OK || !m_spoVertexShaderCode) return hr;
  m_aVertexShaders[0].Reset();
  hr = poDevice->CreateVertexShader(m_spoVertexShaderCode->GetBufferPointer(), m_spoVertexShaderCode->GetBufferSize(),
                                    nullptr, m_aVertexShaders[0].GetAddressOf());
  if (FAILED(hr)) return hr;
  m_aInputLayouts[0].Reset();
  return poDevice->CreateInputLayout(pElements, count, m_spoVertexShaderCode->GetBufferPointer(),
                                     m_spoVertexShaderCode->GetBufferSize(), m_aInputLayouts[0].GetAddressOf());
}

HRESULT d3d_drawable::compileShaders(ID3D11Device* poDevice, const D3D11_INPUT_ELEMENT_DESC* pElements, u32 count,
                                     u16 vertexShaderId, u16 pixelShaderId) {
  HRESULT hr = compilePixelShader(poDevice, pixelShaderId, "main", "ps_5_0", D3DCOMPILE_DEBUG);
  if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
  hr = compileVertexShader(poDevice, vertexShaderId, pElements, count, "main", "vs_5_0", 0);
  if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
  return 0;
}

void d3d_drawable_geometry::release() {
  m_spoVertexBuffer.Reset();
  m_spoIndexBuffer.Reset();
  m_spoInputLayout.Reset();
  m_spoVertexShader.Reset();
  m_spoPixelShader.Reset();
  m_spoTexture.Reset();
  m_spoTextureView.Reset();
}

u32 d3d_drawable_geometry::getObjectCount() const {
  return (m_spoVertexBuffer ? 1 : 0) + (m_spoIndexBuffer ? 1 : 0) + (m_spoInputLayout ? 1 : 0) +
         (m_spoVertexShader ? 1 : 0) + (m_spoPixelShader ? 1 : 0) + (m_spoTexture ? 1 : 0) + (m_spoTextureView ? 1 : 0);
}

void sub_mesh::release() {
  d3d_drawable::release();
  m_nMeshIndexCount = 0;
  m_nIndexCount = 0;
}

HRESULT sub_mesh::createVertexBuffer(ID3D11Device* poDevice, const model_vertex* pVertices, u32 count) {
  m_spoVertexBuffer.Reset();
  if (!poDevice || !pVertices || count == 0) return E_INVALIDARG;
  if (count > 0xFFFFFFFFu / sizeof(model_vertex)) return E_INVALIDARG;
  D3D11_BUFFER_DESC desc{};
  desc.ByteWidth = count * static_cast<u32>(sizeof(model_vertex));
  desc.Usage = D3D11_USAGE_DYNAMIC;
  desc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
  desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
  desc.StructureByteStride = sizeof(model_vertex);
  D3D11_SUBRESOURCE_DATA data{pVertices, 0, 0};
  m_nVertexStride = sizeof(model_vertex);
  return poDevice->CreateBuffer(&desc, &data, m_spoVertexBuffer.GetAddressOf());
}

HRESULT sub_mesh::createIndexBuffer(ID3D11Device* poDevice, const u16* pIndices, u32 count) {
  m_spoIndexBuffer.Reset();
  m_nMeshIndexCount = 0;
  m_nIndexCount = 0;
  if (!poDevice || !pIndices || count == 0) return E_INVALIDARG;
  if (count > 0x7FFFFFFFu) return E_INVALIDARG;
  D3D11_BUFFER_DESC desc{};
  desc.ByteWidth = count * 2;
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_INDEX_BUFFER;
  D3D11_SUBRESOURCE_DATA data{pIndices, 0, 0};
  HRESULT hr = poDevice->CreateBuffer(&desc, &data, m_spoIndexBuffer.GetAddressOf());
  if (SUCCEEDED(hr)) {
    m_nMeshIndexCount = count;
    m_nIndexCount = count;
  }
  return hr;
}
