/*
 * Loads HLSL sources that the module carries as RCDATA resources, compiles them with D3DCompile2
 * and turns the byte code into the pixel shader, vertex shader and input layout of a d3d_drawable.
 * Compiled code is kept for the whole process in a map guarded by a mutex, keyed by resource,
 * entry, target and flags, so repeat requests skip the compiler. sub_mesh builds the vertex and
 * 16-bit index buffers that draw binds next to the shaders before issuing one indexed draw.
 * Shaders and buffers must exist before draw is called; init only stores the device and context.
 */
#include "render/d3d_drawable.h"
#include "foundation/log_file.h"
#include "gui/window.h"

#include <map>
#include <mutex>
#include <string>
#include <tuple>

// Elements are packed with APPEND_ALIGNED_ELEMENT, giving offsets 0, 12, 20, 32, 44, 56 and 72 and
// an 88-byte vertex. The order must match the vertex shader's input signature, because
// CreateInputLayout checks the layout against that code.
const D3D11_INPUT_ELEMENT_DESC g_aModelVertexLayout[7] = {
    {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"NORMAL", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"TANGENT", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"BINORMAL", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"BLENDINDICES", 0, DXGI_FORMAT_R32G32B32A32_UINT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"BLENDWEIGHTS", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
};

// Position at offset 0 and an RGBA float colour at 12, giving a 28-byte vertex.
const D3D11_INPUT_ELEMENT_DESC g_aLineVertexLayout[2] = {
    {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"COLOR", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
};

// Resource type 10 is RT_RCDATA. When g_hInstance is null, the lookup falls back to the
// executable's own module. The size is zeroed first, so any failure leaves 0, and it is set only
// when a pointer comes back.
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

// Only these seven formats count as sRGB; typeless and every other format give false.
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

// Always returns 0; neither pointer is checked here.
HRESULT d3d_drawable::init(ID3D11Device* poDevice, ID3D11DeviceContext* poContext) {
  m_poDevice = poDevice;
  m_poContext = poContext;
  return 0;
}

// The device argument is unused. Buffer slot 0 is bound with m_nVertexStride at offset 0, indices
// are read as 16-bit, and m_nTopology is taken as a D3D11 topology value. Returns 0 whether or not
// anything was bound.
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
  poContext->DrawIndexed(m_nIndexCount, 0, 0);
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
// compiler keeps some memory of every compile). The compiler's message is
// kept with the code, so a later call answers exactly as the first did.
struct compiled_key {
  u16 id;
  std::string entry, target;
  u32 flags;
  // std::tie gives a lexicographic order for std::map. entry and target compare as text, so equal
  // names passed through different pointers find the same entry.
  bool operator<(const compiled_key& o) const {
    return std::tie(id, entry, target, flags) < std::tie(o.id, o.entry, o.target, o.flags);
  }
};
struct compiled_code {
  com_ptr<ID3DBlob> spoCode;
  std::string strMessage;
};
// Allocated and never freed, so the lock is still usable while static objects are destroyed at
// exit.
std::mutex& compiledLock() {
  static auto* p = new std::mutex();
  return *p;
}
// Never destroyed: the blobs belong to the compiler's library.
std::map<compiled_key, compiled_code>& compiledCode() {
  static auto* p = new std::map<compiled_key, compiled_code>();
  return *p;
}

// What one compile of a resource gave: the compiler's answer, its byte code
// (when it made any) and its message ("" for none, whether the compile
// succeeded or not).
struct compile_result {
  HRESULT hr = S_FALSE;  // S_FALSE: no such resource, nothing compiled
  com_ptr<ID3DBlob> spoCode;
  std::string strMessage;
};

// Compiles the HLSL of RCDATA resource id.
compile_result compileResource(u16 id, const char* entry, const char* target, u32 flags) {
  compile_result out;
  const compiled_key key{id, entry, target, flags};
  {
    std::lock_guard<std::mutex> guard(compiledLock());
    // A hit reports S_OK, whatever success code the first compile returned.
    auto it = compiledCode().find(key);
    if (it != compiledCode().end()) {
      out.hr = S_OK;
      out.spoCode = it->second.spoCode;
      out.strMessage = it->second.strMessage;
      return out;
    }
  }
  u32 nSize = 0;
  const u8* pSource = findResourceBytes(id, &nSize);
  // No such resource: hr stays S_FALSE, with no code and no message.
  if (!pSource) return out;
  com_ptr<ID3DBlob> spoErrors;
  out.hr = D3DCompile2(pSource, nSize, nullptr, nullptr, D3D_COMPILE_STANDARD_FILE_INCLUDE, entry, target, flags, 0, 0,
                       nullptr, 0, out.spoCode.GetAddressOf(), spoErrors.GetAddressOf());
  if (spoErrors && spoErrors->GetBufferSize() > 0) {
    // The blob's size covers its terminating NULs, which are trimmed so the message ends at its
    // last character.
    out.strMessage.assign(static_cast<const char*>(spoErrors->GetBufferPointer()), spoErrors->GetBufferSize());
    while (!out.strMessage.empty() && out.strMessage.back() == '\0') out.strMessage.pop_back();
  }
  // Only successes that produced code are stored; a failed compile runs the compiler again on the
  // next call.
  if (SUCCEEDED(out.hr) && out.spoCode) {
    std::lock_guard<std::mutex> guard(compiledLock());
    compiledCode()[key] = compiled_code{out.spoCode, out.strMessage};
  }
  return out;
}

}  // namespace

HRESULT d3d_drawable::compilePixelShader(ID3D11Device* poDevice, u16 id, const char* entry, const char* target,
                                         u32 flags) {
  if (!poDevice) return E_POINTER;
  compile_result r = compileResource(id, entry, target, flags);
  // The blob is stored even when no shader is created below.
  m_spoPixelShaderCode = r.spoCode;
  // S_FALSE passes SUCCEEDED, so callers must test for it explicitly to tell a missing resource
  // apart.
  if (r.hr == S_FALSE) return r.hr;
  // Any message of the compiler, even beside success, creates no shader;
  // the message is the caller's last error (the log does not take it).
  if (!r.strMessage.empty()) {
    setLastError(r.strMessage, false);
    return FAILED(r.hr) ? r.hr : E_FAIL;
  }
  if (FAILED(r.hr) || !r.spoCode) return FAILED(r.hr) ? r.hr : E_FAIL;
  // The old shader is dropped before creation, so a failed CreatePixelShader leaves the slot
  // empty.
  m_aPixelShaders[0].Reset();
  return poDevice->CreatePixelShader(r.spoCode->GetBufferPointer(), r.spoCode->GetBufferSize(), nullptr,
                                     m_aPixelShaders[0].GetAddressOf());
}

HRESULT d3d_drawable::compileVertexShader(ID3D11Device* poDevice, u16 id, const D3D11_INPUT_ELEMENT_DESC* pElements,
                                          u32 count, const char* entry, const char* target, u32 flags) {
  if (!poDevice) return E_POINTER;
  // The compiler's message is not reported; code it made is used.
  compile_result r = compileResource(id, entry, target, flags);
  m_spoVertexShaderCode = r.spoCode;
  if (r.hr == S_FALSE) return r.hr;
  if (!r.spoCode) return FAILED(r.hr) ? r.hr : E_FAIL;
  m_aVertexShaders[0].Reset();
  HRESULT hr = poDevice->CreateVertexShader(r.spoCode->GetBufferPointer(), r.spoCode->GetBufferSize(), nullptr,
                                            m_aVertexShaders[0].GetAddressOf());
  if (FAILED(hr)) return hr;
  m_aInputLayouts[0].Reset();
  // Fails when pElements does not match the shader's input signature.
  return poDevice->CreateInputLayout(pElements, count, r.spoCode->GetBufferPointer(), r.spoCode->GetBufferSize(),
                                     m_aInputLayouts[0].GetAddressOf());
}

HRESULT d3d_drawable::compileShaders(ID3D11Device* poDevice, const D3D11_INPUT_ELEMENT_DESC* pElements, u32 count,
                                     u16 vertexShaderId, u16 pixelShaderId) {
  // Unlike compilePixelShader, a missing pixel resource gives E_FAIL rather than S_FALSE.
  if (!poDevice) return E_POINTER;
  // The pixel shader: a compiler message goes to the last error, and the
  // compiler's own answer (a success too) ends the call without shaders.
  compile_result ps = compileResource(pixelShaderId, "main", "ps_5_0", D3DCOMPILE_DEBUG);
  m_spoPixelShaderCode = ps.spoCode;
  if (ps.hr == S_FALSE) return E_FAIL;
  if (!ps.strMessage.empty()) {
    setLastError(ps.strMessage, false);
    return ps.hr;
  }
  if (FAILED(ps.hr) || !ps.spoCode) return FAILED(ps.hr) ? ps.hr : E_FAIL;
  m_aPixelShaders[0].Reset();
  HRESULT hr = poDevice->CreatePixelShader(ps.spoCode->GetBufferPointer(), ps.spoCode->GetBufferSize(), nullptr,
                                           m_aPixelShaders[0].GetAddressOf());
  // The pixel shader is kept even if the vertex shader below fails.
  if (FAILED(hr)) return hr;
  // The vertex shader: a message beside success is a failure as well.
  compile_result vs = compileResource(vertexShaderId, "main", "vs_5_0", 0);
  m_spoVertexShaderCode = vs.spoCode;
  // S_FALSE is not FAILED, so a missing vertex resource ends in E_FAIL.
  if (vs.hr == S_FALSE || FAILED(vs.hr) || !vs.strMessage.empty() || !vs.spoCode)
    return FAILED(vs.hr) ? vs.hr : E_FAIL;
  m_aVertexShaders[0].Reset();
  hr = poDevice->CreateVertexShader(vs.spoCode->GetBufferPointer(), vs.spoCode->GetBufferSize(), nullptr,
                                    m_aVertexShaders[0].GetAddressOf());
  if (FAILED(hr)) return hr;
  m_aInputLayouts[0].Reset();
  hr = poDevice->CreateInputLayout(pElements, count, vs.spoCode->GetBufferPointer(), vs.spoCode->GetBufferSize(),
                                   m_aInputLayouts[0].GetAddressOf());
  // Success codes other than S_OK are reported as 0.
  return FAILED(hr) ? hr : 0;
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

// Counts the non-null objects, from 0 to 7.
u32 d3d_drawable_geometry::getObjectCount() const {
  return (m_spoVertexBuffer ? 1 : 0) + (m_spoIndexBuffer ? 1 : 0) + (m_spoInputLayout ? 1 : 0) +
         (m_spoVertexShader ? 1 : 0) + (m_spoPixelShader ? 1 : 0) + (m_spoTexture ? 1 : 0) + (m_spoTextureView ? 1 : 0);
}

void sub_mesh::release() {
  d3d_drawable::release();
  // Clearing both counts after the base release makes draw issue a zero-index draw.
  m_nMeshIndexCount = 0;
  m_nIndexCount = 0;
}

HRESULT sub_mesh::createVertexBuffer(ID3D11Device* poDevice, const model_vertex* pVertices, u32 count) {
  // The old buffer is dropped first, so any failure leaves the mesh without one.
  m_spoVertexBuffer.Reset();
  if (!poDevice || !pVertices || count == 0) return E_INVALIDARG;
  // ByteWidth is 32-bit, so count times the vertex size must not pass 0xFFFFFFFF.
  if (count > 0xFFFFFFFFu / sizeof(model_vertex)) return E_INVALIDARG;
  D3D11_BUFFER_DESC desc{};
  desc.ByteWidth = count * static_cast<u32>(sizeof(model_vertex));
  // Dynamic with CPU write access, so the buffer can be mapped and rewritten after creation.
  desc.Usage = D3D11_USAGE_DYNAMIC;
  desc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
  desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
  desc.StructureByteStride = sizeof(model_vertex);
  D3D11_SUBRESOURCE_DATA data{pVertices, 0, 0};
  // draw binds the vertex buffer with this stride.
  m_nVertexStride = sizeof(model_vertex);
  return poDevice->CreateBuffer(&desc, &data, m_spoVertexBuffer.GetAddressOf());
}

HRESULT sub_mesh::createIndexBuffer(ID3D11Device* poDevice, const u16* pIndices, u32 count) {
  m_spoIndexBuffer.Reset();
  m_nMeshIndexCount = 0;
  m_nIndexCount = 0;
  if (!poDevice || !pIndices || count == 0) return E_INVALIDARG;
  // The limit keeps count * 2 within 32 bits: 0x7FFFFFFF * 2 = 0xFFFFFFFE.
  if (count > 0x7FFFFFFFu) return E_INVALIDARG;
  D3D11_BUFFER_DESC desc{};
  desc.ByteWidth = count * 2;
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_INDEX_BUFFER;
  D3D11_SUBRESOURCE_DATA data{pIndices, 0, 0};
  HRESULT hr = poDevice->CreateBuffer(&desc, &data, m_spoIndexBuffer.GetAddressOf());
  if (SUCCEEDED(hr)) {
    // The counts are set only once the buffer exists; m_nIndexCount is the number draw passes to
    // DrawIndexed.
    m_nMeshIndexCount = count;
    m_nIndexCount = count;
  }
  return hr;
}
