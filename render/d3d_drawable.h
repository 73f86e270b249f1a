#pragma once
// Everything the 3D view draws is a drawable: it is given the device and the
// immediate context, creates its own GPU objects, draws itself into the bound
// render target and releases what it created.
#include <string>
#include <vector>
#include <d3d11.h>
#include <d3dcompiler.h>
#include <wrl/client.h>
#include "foundation/base.h"
#include "foundation/types.h"

template <typename T>
using com_ptr = Microsoft::WRL::ComPtr<T>;

// The vertex of every model mesh, 88 bytes.
struct model_vertex {
  f32 position[3];
  f32 texcoord[2];
  f32 normal[3];
  f32 tangent[3];
  f32 binormal[3];
  u32 boneIndices[4];
  f32 boneWeights[4];
};
static_assert(sizeof(model_vertex) == 88, "model_vertex is 88 bytes");

// The vertex of bone lines, bone cubes and the view's cube, 28 bytes.
struct line_vertex {
  f32 position[3];
  f32 color[4];
};
static_assert(sizeof(line_vertex) == 28, "line_vertex is 28 bytes");

// The input element lists of the two vertex kinds.
extern const D3D11_INPUT_ELEMENT_DESC g_aModelVertexLayout[7];
extern const D3D11_INPUT_ELEMENT_DESC g_aLineVertexLayout[2];

class id3d_drawable_object : public base {
public:
  ~id3d_drawable_object() override = default;
  virtual HRESULT init(ID3D11Device* poDevice, ID3D11DeviceContext* poContext) = 0;
  virtual HRESULT draw(ID3D11Device* poDevice, ID3D11DeviceContext* poContext) = 0;
  virtual u64 getId() = 0;
  virtual void release() = 0;
  // Two hooks no drawable overrides and nothing calls; the defaults answer 0
  // and true.
  virtual HRESULT reserved5() = 0;
  virtual bool reserved6() = 0;
};

class d3d_drawable : public id3d_drawable_object {
public:
  d3d_drawable() = default;
  ~d3d_drawable() override = default;
  d3d_drawable(const d3d_drawable&) = delete;
  d3d_drawable& operator=(const d3d_drawable&) = delete;

  HRESULT init(ID3D11Device* poDevice, ID3D11DeviceContext* poContext) override;
  // Generic draw: layout, shaders, the one vertex and index buffer, DrawIndexed.
  HRESULT draw(ID3D11Device* poDevice, ID3D11DeviceContext* poContext) override;
  u64 getId() override { return m_nId; }
  // Releases the drawable's own GPU objects (buffers, code, texture, sampler).
  void release() override;
  HRESULT reserved5() override { return 0; }
  bool reserved6() override { return true; }

  // Compiles the HLSL source held in RCDATA resource `id` of the program and
  // creates the pixel shader. A compiler message (a warning beside success
  // too) replaces getLastError() (the log does not take it) and creates
  // nothing; a missing resource compiles nothing, reports nothing and
  // answers S_FALSE.
  virtual HRESULT compilePixelShader(ID3D11Device* poDevice, u16 id, const char* entry, const char* target, u32 flags);
  // The same for the vertex shader, which also gets its input layout; the
  // compiler's message goes nowhere, and code compiled beside one is used.
  virtual HRESULT compileVertexShader(ID3D11Device* poDevice, u16 id, const D3D11_INPUT_ELEMENT_DESC* pElements,
                                      u32 count, const char* entry, const char* target, u32 flags);
  // Both shaders ("main", ps_5_0 with debug flag; "main", vs_5_0). A pixel
  // compiler message goes to getLastError() (not to the log) and the
  // compiler's own answer ends the call (S_OK for a warning) before any
  // shader is made; a vertex compiler message, even beside success, fails
  // the call without a vertex shader. 0 when both were made.
  virtual HRESULT compileShaders(ID3D11Device* poDevice, const D3D11_INPUT_ELEMENT_DESC* pElements, u32 count,
                                 u16 vertexShaderId, u16 pixelShaderId);

  // Device and context of the view (not owned).
  ID3D11Device* m_poDevice = nullptr;
  ID3D11DeviceContext* m_poContext = nullptr;
  // [0] model layout / shaders, [1] line layout / shaders (the skeleton).
  com_ptr<ID3D11InputLayout> m_aInputLayouts[2];
  com_ptr<ID3DBlob> m_spoVertexShaderCode;
  com_ptr<ID3D11VertexShader> m_aVertexShaders[2];
  // [0] own, [1] the skeleton's line shader, [2] and [3] standard and
  // alternate of a variant.
  com_ptr<ID3D11PixelShader> m_aPixelShaders[4];
  com_ptr<ID3DBlob> m_spoPixelShaderCode;
  com_ptr<ID3D11Buffer> m_spoIndexBuffer;
  com_ptr<ID3D11Buffer> m_spoVertexBuffer;
  u32 m_nTopology = D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
  com_ptr<ID3D11Resource> m_spoTexture;
  com_ptr<ID3D11SamplerState> m_spoSamplerState;
  com_ptr<ID3D11RasterizerState> m_spoRasterizerSolid;
  com_ptr<ID3D11RasterizerState> m_spoRasterizerWireframe;
  u64 m_nId = 0;
  u32 m_nVertexStride = 0;
  u32 m_nIndexCount = 0;
};

// One GPU mesh: one group of a model.
class sub_mesh : public d3d_drawable {
public:
  // The model draws its meshes itself.
  HRESULT draw(ID3D11Device*, ID3D11DeviceContext*) override { return 0; }
  void release() override;

  // A dynamic vertex buffer of count x 88 bytes, stride 88. A zero count or a
  // failed creation leaves no buffer and answers the failure.
  HRESULT createVertexBuffer(ID3D11Device* poDevice, const model_vertex* pVertices, u32 count);
  // A default-usage index buffer of count u16 indices; sets the index count.
  HRESULT createIndexBuffer(ID3D11Device* poDevice, const u16* pIndices, u32 count);

  u8 m_bDiffuseSRGB = 0;
  u8 m_bSpecularSRGB = 0;
  u8 m_bHasAlpha = 0;
  u64 m_nMeshIndexCount = 0;
};

// A holder of a few Direct3D objects that make up a piece of geometry.
class id3d_drawable {
public:
  virtual HRESULT createGeometry() = 0;
  // Releases every object held and clears the pointers.
  virtual void release() = 0;

protected:
  ~id3d_drawable() = default;
};

// The view's geometry holder: nothing fills or draws it; it only releases
// what it holds.
class d3d_drawable_geometry : public id3d_drawable {
public:
  d3d_drawable_geometry() = default;
  virtual ~d3d_drawable_geometry() { release(); }
  d3d_drawable_geometry(const d3d_drawable_geometry&) = delete;
  d3d_drawable_geometry& operator=(const d3d_drawable_geometry&) = delete;

  // Not implemented: E_NOTIMPL.
  HRESULT createGeometry() override { return E_NOTIMPL; }
  void release() override;
  // How many of the seven objects are held.
  u32 getObjectCount() const;

  com_ptr<ID3D11Buffer> m_spoVertexBuffer;
  com_ptr<ID3D11Buffer> m_spoIndexBuffer;
  com_ptr<ID3D11InputLayout> m_spoInputLayout;
  com_ptr<ID3D11VertexShader> m_spoVertexShader;
  com_ptr<ID3D11PixelShader> m_spoPixelShader;
  com_ptr<ID3D11Resource> m_spoTexture;
  com_ptr<ID3D11ShaderResourceView> m_spoTextureView;
};

// RCDATA resource `id` of the program's module: its bytes and size, or null.
const u8* findResourceBytes(u16 id, u32* pSize);
// True for the sRGB formats a texture's view can have.
bool isSrgbFormat(DXGI_FORMAT format);
