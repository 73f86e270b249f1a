// GPU meshes, shaders compiled at run time, and the model drawable built
// from models of every version and vertex format with textures from mounted
// archives.
#include <gtest/gtest.h>
#include <d3dcompiler.h>
#include <algorithm>
#include <cstring>
#include "foundation/log_file.h"
#include "pack/path_node.h"
#include "render/drawable_cube.h"
#include "render/rigid_model.h"
#include "render/skeleton.h"
#include "resources/resource.h"
#include "tests/render/render_test_util.h"
#include "tests/support/d3d_test_device.h"

using namespace rtest;

namespace {

D3D11_BUFFER_DESC descOf(ID3D11Buffer* b) {
  D3D11_BUFFER_DESC d{};
  if (b) b->GetDesc(&d);
  return d;
}

// The model_vertex records in a (CPU-write-only) vertex buffer.
std::vector<model_vertex> readVertices(ID3D11Device* device, ID3D11DeviceContext* context, ID3D11Buffer* b) {
  D3D11_BUFFER_DESC d = descOf(b);
  d.Usage = D3D11_USAGE_STAGING;
  d.BindFlags = 0;
  d.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  d.StructureByteStride = 0;
  Microsoft::WRL::ComPtr<ID3D11Buffer> staging;
  if (FAILED(device->CreateBuffer(&d, nullptr, &staging))) return {};
  context->CopyResource(staging.Get(), b);
  D3D11_MAPPED_SUBRESOURCE m{};
  if (FAILED(context->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &m))) return {};
  std::vector<model_vertex> v(d.ByteWidth / sizeof(model_vertex));
  memcpy(v.data(), m.pData, v.size() * sizeof(model_vertex));
  context->Unmap(staging.Get(), 0);
  return v;
}

// Every texel of a cube texture (every face and mip level) as a GPU reads
// it: a pixel shader loads each one without filtering into a 32-bit float
// target, which is then copied back. Compressed texels come back decoded by
// the device. One entry per subresource (face * mip levels + mip), four
// floats per texel as their bits; empty when a step fails.
std::vector<std::vector<u32>> readCubeTexels(ID3D11Device* device, ID3D11DeviceContext* context,
                                             ID3D11Resource* cube) {
  using Microsoft::WRL::ComPtr;
  auto failed = [](int line) {
    ADD_FAILURE() << "reading the cube back failed at line " << line;
    return std::vector<std::vector<u32>>();
  };
  static const char kSource[] =
      "Texture2DArray<float4> t : register(t0);\n"
      "cbuffer c : register(b0) { uint face; uint mip; uint2 unused; };\n"
      "float4 vs(uint id : SV_VertexID) : SV_Position {\n"
      "  float2 corner = float2((id << 1) & 2, id & 2);\n"
      "  return float4(corner * float2(2.0, -2.0) + float2(-1.0, 1.0), 0.0, 1.0);\n"
      "}\n"
      "float4 ps(float4 p : SV_Position) : SV_Target { return t.Load(int4(int2(p.xy), face, mip)); }\n";
  ComPtr<ID3DBlob> vsCode, psCode;
  auto compile = [&](const char* entry, const char* target, ComPtr<ID3DBlob>& code) {
    ComPtr<ID3DBlob> errors;
    if (SUCCEEDED(D3DCompile(kSource, sizeof(kSource) - 1, "readback", nullptr, nullptr, entry, target, 0, 0,
                             code.GetAddressOf(), errors.GetAddressOf())))
      return true;
    ADD_FAILURE() << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : entry);
    return false;
  };
  if (!compile("vs", "vs_5_0", vsCode) || !compile("ps", "ps_5_0", psCode)) return failed(__LINE__);
  ComPtr<ID3D11VertexShader> vs;
  ComPtr<ID3D11PixelShader> ps;
  if (FAILED(device->CreateVertexShader(vsCode->GetBufferPointer(), vsCode->GetBufferSize(), nullptr, &vs)) ||
      FAILED(device->CreatePixelShader(psCode->GetBufferPointer(), psCode->GetBufferSize(), nullptr, &ps)))
    return failed(__LINE__);
  ComPtr<ID3D11Texture2D> tex;
  if (FAILED(cube->QueryInterface(IID_PPV_ARGS(&tex)))) return failed(__LINE__);
  D3D11_TEXTURE2D_DESC desc;
  tex->GetDesc(&desc);
  D3D11_SHADER_RESOURCE_VIEW_DESC view{};
  view.Format = desc.Format;
  view.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2DARRAY;
  view.Texture2DArray.MipLevels = desc.MipLevels;
  view.Texture2DArray.ArraySize = desc.ArraySize;
  ComPtr<ID3D11ShaderResourceView> srv;
  if (FAILED(device->CreateShaderResourceView(tex.Get(), &view, &srv))) return failed(__LINE__);
  D3D11_BUFFER_DESC cd{16, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
  ComPtr<ID3D11Buffer> constants;
  if (FAILED(device->CreateBuffer(&cd, nullptr, &constants))) return failed(__LINE__);

  std::vector<std::vector<u32>> out;
  for (UINT face = 0; face < desc.ArraySize; ++face)
    for (UINT mip = 0; mip < desc.MipLevels; ++mip) {
      const UINT w = std::max(1u, desc.Width >> mip), h = std::max(1u, desc.Height >> mip);
      D3D11_TEXTURE2D_DESC td{};
      td.Width = w;
      td.Height = h;
      td.MipLevels = td.ArraySize = 1;
      td.Format = DXGI_FORMAT_R32G32B32A32_FLOAT;
      td.SampleDesc.Count = 1;
      td.BindFlags = D3D11_BIND_RENDER_TARGET;
      ComPtr<ID3D11Texture2D> target, staging;
      ComPtr<ID3D11RenderTargetView> rtv;
      if (FAILED(device->CreateTexture2D(&td, nullptr, &target)) ||
          FAILED(device->CreateRenderTargetView(target.Get(), nullptr, &rtv)))
        return failed(__LINE__);
      td.BindFlags = 0;
      td.Usage = D3D11_USAGE_STAGING;
      td.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
      if (FAILED(device->CreateTexture2D(&td, nullptr, &staging))) return failed(__LINE__);
      const UINT which[4] = {face, mip, 0, 0};
      context->UpdateSubresource(constants.Get(), 0, nullptr, which, 0, 0);
      const D3D11_VIEWPORT vp{0, 0, float(w), float(h), 0, 1};
      context->RSSetViewports(1, &vp);
      context->RSSetState(nullptr);
      context->OMSetRenderTargets(1, rtv.GetAddressOf(), nullptr);
      context->OMSetBlendState(nullptr, nullptr, 0xFFFFFFFF);
      context->IASetInputLayout(nullptr);
      context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
      context->VSSetShader(vs.Get(), nullptr, 0);
      context->PSSetShader(ps.Get(), nullptr, 0);
      context->PSSetShaderResources(0, 1, srv.GetAddressOf());
      context->PSSetConstantBuffers(0, 1, constants.GetAddressOf());
      context->Draw(3, 0);
      context->CopyResource(staging.Get(), target.Get());
      D3D11_MAPPED_SUBRESOURCE m{};
      if (FAILED(context->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &m))) return failed(__LINE__);
      std::vector<u32> texels(size_t(w) * h * 4);
      for (UINT y = 0; y < h; ++y)
        memcpy(&texels[size_t(y) * w * 4], static_cast<const u8*>(m.pData) + size_t(y) * m.RowPitch, size_t(w) * 16);
      context->Unmap(staging.Get(), 0);
      out.push_back(std::move(texels));
    }
  ID3D11ShaderResourceView* none = nullptr;
  context->PSSetShaderResources(0, 1, &none);
  context->OMSetRenderTargets(0, nullptr, nullptr);
  return out;
}

DXGI_FORMAT formatOf(ID3D11Resource* r) {
  Microsoft::WRL::ComPtr<ID3D11Texture2D> tex;
  D3D11_TEXTURE2D_DESC d{};
  if (r && SUCCEEDED(r->QueryInterface(IID_PPV_ARGS(&tex)))) tex->GetDesc(&d);
  return d.Format;
}

class drawable_test : public ::testing::Test {
protected:
  void SetUp() override {
    m_oDevice = vtest::makeD3DTestDevice();
    if (!m_oDevice.device) GTEST_SKIP() << "no Direct3D 11 device";
  }
  ID3D11Device* device() { return m_oDevice.device.Get(); }
  ID3D11DeviceContext* context() { return m_oDevice.context.Get(); }
  vtest::d3d_test_device m_oDevice;
};

const u8 kRed[4] = {255, 0, 0, 255};

}  // namespace

TEST_F(drawable_test, SubMeshBuffersHoldWhatTheyWereGiven) {
  std::vector<model_vertex> vertices(5, model_vertex{});
  vertices[3].position[1] = 2.5f;
  std::vector<u16> indices = {0, 1, 2, 2, 3, 4, 4, 3, 0};
  sub_mesh mesh;
  ASSERT_HRESULT_SUCCEEDED(mesh.createVertexBuffer(device(), vertices.data(), 5));
  ASSERT_HRESULT_SUCCEEDED(mesh.createIndexBuffer(device(), indices.data(), 9));
  D3D11_BUFFER_DESC vd = descOf(mesh.m_spoVertexBuffer.Get());
  EXPECT_EQ(vd.ByteWidth, 5u * 88u);
  EXPECT_EQ(vd.Usage, D3D11_USAGE_DYNAMIC);
  EXPECT_EQ(vd.BindFlags, static_cast<UINT>(D3D11_BIND_VERTEX_BUFFER));
  D3D11_BUFFER_DESC id = descOf(mesh.m_spoIndexBuffer.Get());
  EXPECT_EQ(id.ByteWidth, 18u);
  EXPECT_EQ(id.BindFlags, static_cast<UINT>(D3D11_BIND_INDEX_BUFFER));
  EXPECT_EQ(mesh.m_nMeshIndexCount, 9u);
  EXPECT_EQ(readVertices(device(), context(), mesh.m_spoVertexBuffer.Get())[3].position[1], 2.5f);

  // Nothing to put in a buffer: no buffer and a failure, never a crash.
  sub_mesh empty;
  EXPECT_TRUE(FAILED(empty.createVertexBuffer(device(), vertices.data(), 0)));
  EXPECT_TRUE(FAILED(empty.createIndexBuffer(device(), nullptr, 3)));
  EXPECT_EQ(empty.m_spoVertexBuffer.Get(), nullptr);
  EXPECT_EQ(empty.m_nMeshIndexCount, 0u);
}

TEST_F(drawable_test, RunTimeShaderCompilation) {
  struct row {
    u16 id;
    bool created;
    const char* error;  // expected in getLastError(), or null: left as it was
  } rows[] = {
      {IDR_CUBE_HLSL, true, nullptr},
      {900, false, "undeclared_colour"},  // does not compile
      {777, false, nullptr},              // no such resource
  };
  // The compiler's message is the caller's: it is not written to the log.
  vtest::temp_dir logDir("vdcompile");
  g_oLog.setPath(logDir / "log.txt");
  for (const row& r : rows) {
    SCOPED_TRACE(r.id);
    d3d_drawable d;
    setLastError("before");
    d.compilePixelShader(device(), r.id, "main", "ps_5_0", D3DCOMPILE_DEBUG);
    EXPECT_EQ(d.m_aPixelShaders[0] != nullptr, r.created);
    if (r.error)
      EXPECT_NE(getLastError().find(r.error), std::string::npos) << getLastError();
    else
      EXPECT_EQ(getLastError(), "before");
  }
  // Both at once; a pixel source that does not compile stops before the
  // vertex shader.
  d3d_drawable broken;
  EXPECT_TRUE(FAILED(broken.compileShaders(device(), g_aLineVertexLayout, 2, IDR_CUBE_HLSL_2, 900)));
  EXPECT_EQ(broken.m_aVertexShaders[0], nullptr);
  EXPECT_NE(getLastError().find("undeclared_colour"), std::string::npos) << getLastError();
  g_oLog.setPath("");
  const std::string log = vtest::readFile(logDir / "log.txt");
  EXPECT_NE(log.find("before"), std::string::npos);
  EXPECT_EQ(log.find("undeclared_colour"), std::string::npos) << log;

  d3d_drawable d;
  ASSERT_HRESULT_SUCCEEDED(
      d.compileVertexShader(device(), IDR_CUBE_HLSL_2, g_aLineVertexLayout, 2, "main", "vs_5_0", 0));
  EXPECT_NE(d.m_aVertexShaders[0], nullptr);
  EXPECT_NE(d.m_aInputLayouts[0], nullptr);
  d3d_drawable both;
  EXPECT_HRESULT_SUCCEEDED(both.compileShaders(device(), g_aLineVertexLayout, 2, IDR_CUBE_HLSL_2, IDR_CUBE_HLSL));
}

// Sources that compile with a warning (901 pixel, 902 vertex): a pixel
// shader with a message is not made, its message is the last error; a
// vertex shader alone is made, its message goes nowhere; both at once, a
// vertex message fails the call and the compiler's own answer for a pixel
// message ends it before any shader. Each asked twice: the second answer,
// from what was compiled before, is the first one's.
TEST_F(drawable_test, CompilerWarningsAreFailuresOfThePixelShaderAndOfBothAtOnce) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    d3d_drawable ps;
    setLastError("before");
    EXPECT_TRUE(FAILED(ps.compilePixelShader(device(), 901, "main", "ps_5_0", D3DCOMPILE_DEBUG)));
    EXPECT_EQ(ps.m_aPixelShaders[0], nullptr);
    EXPECT_NE(getLastError(), "before");
    EXPECT_NE(getLastError().find("truncation"), std::string::npos) << getLastError();

    d3d_drawable vs;
    setLastError("before");
    EXPECT_HRESULT_SUCCEEDED(vs.compileVertexShader(device(), 902, g_aLineVertexLayout, 2, "main", "vs_5_0", 0));
    EXPECT_NE(vs.m_aVertexShaders[0], nullptr);
    EXPECT_NE(vs.m_aInputLayouts[0], nullptr);
    EXPECT_EQ(getLastError(), "before");

    d3d_drawable vertexWarns;
    EXPECT_TRUE(FAILED(vertexWarns.compileShaders(device(), g_aLineVertexLayout, 2, 902, IDR_CUBE_HLSL)));
    EXPECT_NE(vertexWarns.m_aPixelShaders[0], nullptr);
    EXPECT_EQ(vertexWarns.m_aVertexShaders[0], nullptr);
    EXPECT_EQ(vertexWarns.m_aInputLayouts[0], nullptr);

    d3d_drawable pixelWarns;
    setLastError("before");
    EXPECT_EQ(pixelWarns.compileShaders(device(), g_aLineVertexLayout, 2, IDR_CUBE_HLSL_2, 901), S_OK);
    EXPECT_EQ(pixelWarns.m_aPixelShaders[0], nullptr);
    EXPECT_EQ(pixelWarns.m_aVertexShaders[0], nullptr);
    EXPECT_NE(getLastError().find("truncation"), std::string::npos) << getLastError();
  }
}

// The skeleton's draw sets the rasterizer state and the line shaders the
// view gave it even while nothing is loaded, and draws nothing then.
TEST_F(drawable_test, SkeletonDrawSetsItsStatesWhenNothingIsLoaded) {
  d3d_drawable shaders;
  ASSERT_HRESULT_SUCCEEDED(shaders.compilePixelShader(device(), IDR_CUBE_HLSL, "main", "ps_5_0", D3DCOMPILE_DEBUG));
  ASSERT_HRESULT_SUCCEEDED(
      shaders.compileVertexShader(device(), IDR_CUBE_HLSL_2, g_aLineVertexLayout, 2, "main", "vs_5_0", 0));
  skeleton s;
  s.init(device(), context());
  D3D11_RASTERIZER_DESC rd{};
  rd.FillMode = D3D11_FILL_SOLID;
  rd.CullMode = D3D11_CULL_NONE;
  ASSERT_HRESULT_SUCCEEDED(device()->CreateRasterizerState(&rd, s.m_spoRasterizerSolid.GetAddressOf()));
  s.m_aPixelShaders[1] = shaders.m_aPixelShaders[0];
  s.m_aVertexShaders[1] = shaders.m_aVertexShaders[0];
  context()->RSSetState(nullptr);
  context()->PSSetShader(nullptr, nullptr, 0);
  context()->VSSetShader(nullptr, nullptr, 0);
  ASSERT_EQ(s.m_bLoaded, 0);
  EXPECT_EQ(s.draw(device(), context()), 0);
  Microsoft::WRL::ComPtr<ID3D11RasterizerState> rs;
  Microsoft::WRL::ComPtr<ID3D11PixelShader> ps;
  Microsoft::WRL::ComPtr<ID3D11VertexShader> vs;
  context()->RSGetState(rs.GetAddressOf());
  context()->PSGetShader(ps.GetAddressOf(), nullptr, nullptr);
  context()->VSGetShader(vs.GetAddressOf(), nullptr, nullptr);
  EXPECT_EQ(rs.Get(), s.m_spoRasterizerSolid.Get());
  EXPECT_EQ(ps.Get(), s.m_aPixelShaders[1].Get());
  EXPECT_EQ(vs.Get(), s.m_aVertexShaders[1].Get());
}

TEST_F(drawable_test, CubeMapsFromTheResources) {
  drawable_cube irradiance, env, none;
  ASSERT_HRESULT_SUCCEEDED(irradiance.createFromResources(device(), context(), IDR_DDS_252, IDR_DDS_252));
  ASSERT_HRESULT_SUCCEEDED(env.createFromResources(device(), context(), IDR_DDS_251, IDR_DDS_253));
  for (drawable_cube* c : {&irradiance, &env}) {
    ASSERT_NE(c->getFirstView(), nullptr);
    ASSERT_NE(c->getSecondView(), nullptr);
    D3D11_SHADER_RESOURCE_VIEW_DESC v{};
    c->getFirstView()->GetDesc(&v);
    EXPECT_EQ(v.ViewDimension, D3D11_SRV_DIMENSION_TEXTURECUBE);
    EXPECT_EQ(descOf(c->m_spoVertexBuffer.Get()).ByteWidth, 224u);
    EXPECT_EQ(descOf(c->m_spoIndexBuffer.Get()).ByteWidth, 72u);
    EXPECT_NE(c->m_aPixelShaders[0], nullptr);
    EXPECT_NE(c->m_aVertexShaders[0], nullptr);
  }
  // The specular environment: a cube of 2048 x 2048 texels in 12 levels.
  {
    Microsoft::WRL::ComPtr<ID3D11Texture2D> tex;
    ASSERT_HRESULT_SUCCEEDED(env.m_spoFirstTexture.As(&tex));
    D3D11_TEXTURE2D_DESC d{};
    tex->GetDesc(&d);
    EXPECT_EQ(d.Width, 2048u);
    EXPECT_EQ(d.Height, 2048u);
    EXPECT_EQ(d.MipLevels, 12u);
    EXPECT_EQ(d.ArraySize, 6u);
  }
  // No second id: no texture, the rest as usual.
  ASSERT_HRESULT_SUCCEEDED(none.createFromResources(device(), context(), IDR_DDS_251, 0));
  EXPECT_EQ(none.getFirstView(), nullptr);
  EXPECT_EQ(none.getSecondView(), nullptr);
  EXPECT_NE(none.m_spoSamplerState, nullptr);
  EXPECT_NE(none.m_spoVertexBuffer, nullptr);
  // No first id: only that texture is missing; the second is made.
  drawable_cube secondOnly;
  ASSERT_HRESULT_SUCCEEDED(secondOnly.createFromResources(device(), context(), 0, IDR_DDS_252));
  EXPECT_EQ(secondOnly.getFirstView(), nullptr);
  EXPECT_NE(secondOnly.getSecondView(), nullptr);
}

// For a software renderer the BC6H cube maps are held decoded: every texel of
// every face and mip level must read back exactly as the device reads it from
// the compressed image. Exactly, since BC6H decodes to half floats by fixed
// integer steps (unquantise, interpolate with 6-bit weights, scale by 31/64)
// that leave no rounding freedom, and a half float loads into a 32-bit float
// without loss.
TEST_F(drawable_test, DecodedCubeMapsReadAsTheCompressedOnes) {
  const struct {
    u16 id;
    DXGI_FORMAT compressed, decoded;
  } rows[] = {
      {IDR_DDS_251, DXGI_FORMAT_BC6H_UF16, DXGI_FORMAT_R16G16B16A16_FLOAT},  // environment
      {IDR_DDS_252, DXGI_FORMAT_BC6H_UF16, DXGI_FORMAT_R16G16B16A16_FLOAT},  // irradiance
      // Not BC6H: kept as it is.
      {IDR_DDS_253, DXGI_FORMAT_R32G32B32A32_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT},
  };
  for (const auto& row : rows) {
    const u16 id = row.id;
    SCOPED_TRACE(id);
    drawable_cube compressed, decoded;
    decoded.m_bPlainTexels = true;
    ASSERT_HRESULT_SUCCEEDED(compressed.createFromResources(device(), context(), id, id));
    ASSERT_HRESULT_SUCCEEDED(decoded.createFromResources(device(), context(), id, id));
    // Each way really taken (a fallback would compare the image with itself).
    ASSERT_EQ(formatOf(compressed.m_spoFirstTexture.Get()), row.compressed);
    ASSERT_EQ(formatOf(decoded.m_spoFirstTexture.Get()), row.decoded);
    const std::vector<std::vector<u32>> want = readCubeTexels(device(), context(), compressed.m_spoFirstTexture.Get());
    const std::vector<std::vector<u32>> got = readCubeTexels(device(), context(), decoded.m_spoFirstTexture.Get());
    ASSERT_FALSE(want.empty());
    ASSERT_EQ(got.size(), want.size());
    // Not all black: the read-back itself works.
    EXPECT_NE(std::count(want[0].begin(), want[0].end(), 0u), std::ptrdiff_t(want[0].size()));
    for (size_t sub = 0; sub < want.size(); ++sub) {
      ASSERT_EQ(got[sub].size(), want[sub].size()) << "subresource " << sub;
      const auto diff = std::mismatch(want[sub].begin(), want[sub].end(), got[sub].begin());
      if (diff.first != want[sub].end()) {
        const size_t at = size_t(diff.first - want[sub].begin());
        float a, b;
        memcpy(&a, &*diff.first, 4);
        memcpy(&b, &*diff.second, 4);
        ADD_FAILURE() << "subresource " << sub << " texel " << at / 4 << " channel " << at % 4 << ": device " << a
                      << ", decoded " << b;
      }
    }
  }
}

// The decoder takes only mode 11 blocks: a block of any other mode (or a
// reserved one) is refused with the texels left alone, so the image keeps
// its compressed form rather than gaining garbage.
TEST(Bc6hDecoder, RefusesOtherModesAndDecodesModeElevenEndpoints) {
  for (u8 mode : {0x00, 0x01, 0x02, 0x06, 0x07, 0x0B, 0x0F, 0x13, 0x1F}) {
    SCOPED_TRACE(int(mode));
    u8 block[16];
    memset(block, 0xA5, sizeof(block));
    block[0] = u8((block[0] & 0xE0) | mode);
    u16 texels[16][4];
    memset(texels, 0x77, sizeof(texels));
    EXPECT_FALSE(decodeBc6hMode11(block, texels));
    for (const auto& t : texels)
      for (u16 c : t) ASSERT_EQ(c, 0x7777);
  }
  // Mode 11, first endpoint (0, 512, 1023), second (1023, 0, 1); texel 0 at
  // index 0 (the first endpoint), texel 1 at index 15 (the second), the rest
  // at index 7. Unquantised and scaled by 31/64: 0 -> 0, 1023 -> 0x7BFF (the
  // largest half), 512 -> (((512 << 16) + 0x8000) >> 10) * 31 >> 6.
  u8 block[16] = {};
  u32 pos = 0;
  auto put = [&](u32 v, u32 count) {
    for (u32 i = 0; i < count; ++i, ++pos) block[pos / 8] |= u8(((v >> i) & 1) << (pos % 8));
  };
  put(0x03, 5);
  for (u32 v : {0u, 512u, 1023u, 1023u, 0u, 1u}) put(v, 10);
  put(0, 3);
  put(15, 4);
  for (int t = 2; t < 16; ++t) put(7, 4);
  ASSERT_EQ(pos, 128u);
  u16 texels[16][4];
  ASSERT_TRUE(decodeBc6hMode11(block, texels));
  const u16 mid = u16(((((512u << 16) + 0x8000) >> 10) * 31) >> 6);
  const u16 one = u16(((((1u << 16) + 0x8000) >> 10) * 31) >> 6);
  const u16 first[4] = {0, mid, 0x7BFF, 0x3C00}, second[4] = {0x7BFF, 0, one, 0x3C00};
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(texels[0][c], first[c]) << c;
    EXPECT_EQ(texels[1][c], second[c]) << c;
  }
  // Index 7 (weight 30 of 64) between 0 and 0xFFFF, scaled.
  EXPECT_EQ(texels[9][0], u16((((34 * 0u + 30 * 0xFFFFu + 32) >> 6) * 31) >> 6));
}

// Models of every version and vertex format become one mesh per group of LOD 0
// with their textures.
TEST_F(drawable_test, ModelsOfEveryVersionAndFormatBuild) {
  const struct {
    u16 format;
    u32 stride;
  } formats[] = {{0, 32}, {1, 20}, {3, 28}, {4, 32}, {5, 20}, {6, 32}, {7, 28}};
  mounted_archives archives;
  packtest::archive a;
  a.entries = textureEntries({"a", "b", "lod1"}, kRed);
  archives.add("textures.pack", a);
  ASSERT_TRUE(archives.mount());

  for (u32 version : {5u, 6u, 7u, 8u}) {
    for (const auto& f : formats) {
      SCOPED_TRACE("version " + std::to_string(version) + ", format " + std::to_string(f.format));
      rmv2_model_desc desc;
      desc.version = version;
      desc.lods.push_back({squareGroup(f.format, f.stride, 0.1f, "a"), squareGroup(f.format, f.stride, 0.2f, "b")});
      desc.lods.push_back({squareGroup(f.format, f.stride, 0.1f, "lod1")});
      auto model = parseModel(buildModel(desc));
      ASSERT_NE(model, nullptr);
      rigid_model r;
      ASSERT_HRESULT_SUCCEEDED(r.init(device(), context()));
      EXPECT_TRUE(r.buildFromRmv2File(model.get(), -1)) << getLastError();
      ASSERT_EQ(r.getMeshCount(), 2u);
      for (size_t g = 0; g < 2; ++g) {
        const sub_mesh* m = r.getMesh(g);
        EXPECT_EQ(m->m_nMeshIndexCount, 6u);
        EXPECT_EQ(descOf(m->m_spoVertexBuffer.Get()).ByteWidth, 4u * 88u);
        EXPECT_NE(r.getTextureView(g, TEX_DIFFUSE), nullptr);
        EXPECT_NE(r.getTextureView(g, TEX_NORMAL), nullptr);
        EXPECT_EQ(r.getTextureView(g, TEX_SPECULAR), nullptr);
      }
      // The second group's corners, as decoded, reach the GPU.
      std::vector<model_vertex> v = readVertices(device(), context(), r.getMesh(1)->m_spoVertexBuffer.Get());
      ASSERT_EQ(v.size(), 4u);
      const RMV2_VERTEX* src = model->getVertices(0, 1);
      for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(v[i].position[0], src[i].position.x);
        EXPECT_FLOAT_EQ(v[i].position[1], src[i].position.y);
        EXPECT_FLOAT_EQ(v[i].texcoord[0], src[i].uv.x);
      }
      r.releaseMeshes();
      EXPECT_EQ(r.getMeshCount(), 0u);
    }
  }
}

TEST_F(drawable_test, AttachBoneAndSkinning) {
  rmv2_model_desc desc;
  desc.lods.push_back({makeGroup(4, 32, 6, "a")});
  auto model = parseModel(buildModel(desc));
  ASSERT_NE(model, nullptr);
  const RMV2_VERTEX* src = model->getVertices(0, 0);
  for (int attach : {-1, 5}) {
    SCOPED_TRACE(attach);
    rigid_model r;
    r.init(device(), context());
    r.buildFromRmv2File(model.get(), attach);  // no archives: no textures
    ASSERT_EQ(r.getMeshCount(), 1u);
    std::vector<model_vertex> v = readVertices(device(), context(), r.getMesh(0)->m_spoVertexBuffer.Get());
    ASSERT_EQ(v.size(), 6u);
    for (int i = 0; i < 6; ++i)
      for (int k = 0; k < 4; ++k) {
        if (attach < 0) {
          EXPECT_EQ(v[i].boneIndices[k], static_cast<u32>(src[i].boneIndex[k]));
          EXPECT_EQ(v[i].boneWeights[k], src[i].weight[k]);
        } else {
          EXPECT_EQ(v[i].boneIndices[k], 5u);
          EXPECT_EQ(v[i].boneWeights[k], k == 0 ? 1.0f : 0.0f);
        }
      }
    EXPECT_EQ(r.m_nAttached, attach < 0 ? 0u : 1u);
    EXPECT_EQ(r.m_nStatic, 0u);  // the model has a skeleton id
  }
}

// A weighted vertex's bone bytes are signed: a byte from 0x80 up reads as a
// negative bone, which the GPU mesh holds as bone 0 (the shader's bone tables
// have 256 entries and nothing may index outside them).
TEST_F(drawable_test, NegativeBoneBytesBecomeBoneZero) {
  rmv2_model_desc desc;
  rmv2_group_desc g = makeGroup(3, 28, 3, "a");
  g.vertexBytes[8] = 0x80;
  g.vertexBytes[28 + 9] = 0xFF;
  desc.lods.push_back({g});
  auto model = parseModel(buildModel(desc));
  ASSERT_NE(model, nullptr);
  const RMV2_VERTEX* src = model->getVertices(0, 0);
  ASSERT_EQ(src[0].boneIndex[0], -128);
  ASSERT_EQ(src[1].boneIndex[1], -1);
  rigid_model r;
  r.init(device(), context());
  r.buildFromRmv2File(model.get(), -1);
  ASSERT_EQ(r.getMeshCount(), 1u);
  std::vector<model_vertex> v = readVertices(device(), context(), r.getMesh(0)->m_spoVertexBuffer.Get());
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0].boneIndices[0], 0u);
  EXPECT_EQ(v[1].boneIndices[1], 0u);
  EXPECT_EQ(v[2].boneIndices[0], static_cast<u32>(src[2].boneIndex[0]));
}

// A group whose triangles name a vertex past its own gets no buffers (the
// GPU would read outside them); the model's other groups build.
TEST_F(drawable_test, AGroupIndexingPastItsVerticesGetsNoBuffers) {
  rmv2_model_desc desc;
  rmv2_group_desc bad = makeGroup(3, 28, 3, "bad");
  bad.indices = {0, 1, 3};
  desc.lods.push_back({bad, makeGroup(3, 28, 3, "good")});
  auto model = parseModel(buildModel(desc));
  ASSERT_NE(model, nullptr);
  rigid_model r;
  r.init(device(), context());
  r.buildFromRmv2File(model.get(), -1);
  ASSERT_EQ(r.getMeshCount(), 2u);
  EXPECT_EQ(r.getMesh(0)->m_spoVertexBuffer.Get(), nullptr);
  EXPECT_EQ(r.getMesh(0)->m_spoIndexBuffer.Get(), nullptr);
  EXPECT_NE(r.getMesh(1)->m_spoVertexBuffer.Get(), nullptr);
  EXPECT_NE(r.getMesh(1)->m_spoIndexBuffer.Get(), nullptr);
}

// Which textures a build finds decides its answer: groups get their textures
// in order until one's diffuse or normal texture is not in the archives,
// which ends the build with false and no message; a texture found whose
// bytes are no DDS image gets no view and the build goes on; the specular,
// gloss and mask textures are optional; every group keeps its buffers; a
// material table replaces paths.
TEST_F(drawable_test, TexturesDecideTheBuild) {
  const u8 white[4] = {255, 255, 255, 255};
  mounted_archives archives;
  packtest::archive a;
  a.entries = textureEntries({"a"}, kRed, kFormatRgbaSrgb);
  a.entries.push_back({"textures\\b_diffuse.dds", makeDds(4, 4, kFormatRgba, white)});
  a.entries.push_back({"textures\\other_normal.dds", makeDds(2, 2, kFormatRgba, white)});
  a.entries.push_back({"textures\\a_specular.dds", makeDds(2, 2, kFormatRgba, white)});
  a.entries.push_back({"textures\\bad_normal.dds", std::string("DDS \x7c\0\0\0 truncated", 17)});
  a.entries.push_back({"textures\\bad_diffuse.dds", std::string("not a DDS image")});
  archives.add("t.pack", a);
  ASSERT_TRUE(archives.mount());

  rmv2_model_desc desc;
  rmv2_group_desc ga = squareGroup(0, 32, 0.1f, "a");
  ga.textures.push_back({11, "textures/A_SPECULAR.dds"});
  desc.lods.push_back({ga, squareGroup(0, 32, 0.1f, "b"), squareGroup(0, 32, 0.1f, "c")});
  auto model = parseModel(buildModel(desc));
  ASSERT_NE(model, nullptr);

  rigid_model r;
  r.init(device(), context());
  // Group b has no normal map in the archives: false, without a message;
  // group a has all of its textures, group b the diffuse loaded before its
  // normal was missed, group c (after the stop) none; every group has its
  // buffers.
  setLastError("before");
  EXPECT_FALSE(r.buildFromRmv2File(model.get(), -1));
  EXPECT_EQ(getLastError(), "before");
  ASSERT_EQ(r.getMeshCount(), 3u);
  for (size_t g = 0; g < 3; ++g) EXPECT_NE(r.getMesh(g)->m_spoVertexBuffer, nullptr);
  EXPECT_NE(r.getTextureView(0, TEX_DIFFUSE), nullptr);
  EXPECT_NE(r.getTextureView(0, TEX_NORMAL), nullptr);
  EXPECT_NE(r.getTextureView(0, TEX_SPECULAR), nullptr);
  EXPECT_EQ(r.getMesh(0)->m_bDiffuseSRGB, 1);
  EXPECT_EQ(r.getMesh(0)->m_bSpecularSRGB, 0);
  EXPECT_NE(r.getTextureView(1, TEX_DIFFUSE), nullptr);
  EXPECT_EQ(r.getMesh(1)->m_bDiffuseSRGB, 0);
  EXPECT_EQ(r.getTextureView(1, TEX_NORMAL), nullptr);
  for (u32 e : {TEX_DIFFUSE, TEX_NORMAL, TEX_SPECULAR}) EXPECT_EQ(r.getTextureView(2, e), nullptr);

  // A material entry gives groups b and c a normal map (c's diffuse too);
  // empty sources keep the model's paths; the specular maps b and c lack
  // are optional.
  vmd_material_table table(1);
  table[0].resize(3);
  table[0][1].m_strNormal = "textures/other_normal.dds";
  table[0][2].m_strNormal = "textures/other_normal.dds";
  table[0][2].m_strDiffuse = "textures/b_diffuse.dds";
  r.m_poMaterialTable = &table;
  EXPECT_TRUE(r.buildFromRmv2File(model.get(), -1));
  for (size_t g = 0; g < 3; ++g) {
    EXPECT_NE(r.getTextureView(g, TEX_DIFFUSE), nullptr) << g;
    EXPECT_NE(r.getTextureView(g, TEX_NORMAL), nullptr) << g;
  }
  EXPECT_EQ(r.getTextureView(2, TEX_SPECULAR), nullptr);

  // Textures found whose bytes are no DDS image (a diffuse that was sRGB,
  // a normal map): no view, the sRGB flag clear, and the build goes on to
  // the later groups.
  table[0][0].m_strDiffuse = "textures/bad_diffuse.dds";
  table[0][1].m_strNormal = "textures/bad_normal.dds";
  EXPECT_TRUE(r.buildFromRmv2File(model.get(), -1));
  EXPECT_EQ(r.getTextureView(0, TEX_DIFFUSE), nullptr);
  EXPECT_EQ(r.getMesh(0)->m_bDiffuseSRGB, 0);
  EXPECT_NE(r.getTextureView(0, TEX_NORMAL), nullptr);
  EXPECT_EQ(r.getTextureView(1, TEX_NORMAL), nullptr);
  EXPECT_NE(r.getTextureView(2, TEX_DIFFUSE), nullptr);
  EXPECT_NE(r.getTextureView(2, TEX_NORMAL), nullptr);

  // A group that names no diffuse texture: false, nothing loaded.
  rmv2_model_desc bare;
  rmv2_group_desc gb = squareGroup(0, 32, 0.1f, "a");
  gb.textures.clear();
  bare.lods.push_back({gb});
  auto bareModel = parseModel(buildModel(bare));
  ASSERT_NE(bareModel, nullptr);
  r.m_poMaterialTable = nullptr;
  EXPECT_FALSE(r.buildFromRmv2File(bareModel.get(), -1));
  EXPECT_EQ(r.getMeshCount(), 1u);
  EXPECT_EQ(r.getTextureView(0, TEX_DIFFUSE), nullptr);
  EXPECT_EQ(r.getTextureView(0, TEX_NORMAL), nullptr);
}

TEST_F(drawable_test, ModelsFromInternalPaths) {
  mounted_archives archives;
  rmv2_model_desc desc;
  desc.lods.push_back({squareGroup(0, 32, 0.1f, "a")});
  std::vector<u8> bytes = buildModel(desc);
  packtest::archive a;
  a.entries = textureEntries({"a"}, kRed);
  a.entries.push_back({"variantmeshes\\Unit\\Head.rigid_model_v2", std::string(bytes.begin(), bytes.end())});
  a.entries.push_back({"variantmeshes\\junk.rigid_model_v2", "not a model"});
  for (size_t n = 1; n < bytes.size(); n += 7)
    a.entries.push_back({"variantmeshes\\cut_" + std::to_string(n) + ".rigid_model_v2",
                         std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n))});
  archives.add("m.pack", a);

  rigid_model r;
  r.init(device(), context());
  // Before any archive is mounted.
  freeVirtualFileSystem();
  path_node* poTree = pack_file::sm_poPathTree;
  pack_file::sm_poPathTree = nullptr;
  EXPECT_FALSE(r.getFromInternalPath("variantmeshes/unit/head.rigid_model_v2", 0));
  EXPECT_EQ(getLastError(), "rigid_model::getFromInternalPath(): pack_file::sm_poPathTree == nullptr");
  pack_file::sm_poPathTree = poTree;

  ASSERT_TRUE(archives.mount());
  EXPECT_FALSE(r.getFromInternalPath("variantmeshes/unit/missing.rigid_model_v2", 0));
  EXPECT_EQ(getLastError(), "render_variant::addRigidModelByInternalPath: pfn = nullptr");

  EXPECT_TRUE(r.getFromInternalPath("VariantMeshes/Unit/Head.rigid_model_v2", 3));
  EXPECT_EQ(r.m_strInternalPath, "variantmeshes\\unit\\head.rigid_model_v2");
  EXPECT_EQ(r.getMeshCount(), 1u);
  EXPECT_EQ(r.m_nAttached, 1u);

  // Bytes that are no model build a model without a group: nothing to draw.
  EXPECT_TRUE(r.getFromInternalPath("variantmeshes/junk.rigid_model_v2", 0));
  EXPECT_EQ(r.getMeshCount(), 0u);

  // A model cut short anywhere builds what its bytes hold, never more.
  for (size_t n = 1; n < bytes.size(); n += 7) {
    SCOPED_TRACE(n);
    rigid_model c;
    c.init(device(), context());
    c.getFromInternalPath("variantmeshes/cut_" + std::to_string(n) + ".rigid_model_v2", 0);
    EXPECT_LE(c.getMeshCount(), 1u);
  }
}
