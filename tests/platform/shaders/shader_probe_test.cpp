// The build-time compiler's output runs in Wine's Direct3D 11: the probe's
// vertex shader picks its bone by a per-vertex index, and its pixel shader
// tells front faces from back faces and samples a cube's mip 0.
#include <gtest/gtest.h>
#include <windows.h>
#include "platform/math/xmath.h"
#include "tests/support/d3d_test_device.h"

using namespace DirectX;
using vtest::ComPtr;
using vtest::rcdata;
using blob = vtest::rcdata_blob;

namespace {

// Position takes bytes 0 to 11, the four indices bytes 12 to 15 and the weights bytes 16 to 31,
// which are the offsets the input layout gives; the stride is 32 bytes.
struct probe_vertex {
  float position[3];
  uint8_t index[4];
  float weight[4];
};

// The view-projection matrix and then 64 bone matrices: 65 times 64 bytes is 4160 bytes, a
// multiple of 16, which Direct3D 11 requires of a constant buffer's size.
struct bones_cb {
  XMFLOAT4X4 viewProjection;
  XMFLOAT4X4 bone[64];
};

// The probe's chosen bone: it sits in the third index slot and must stay below 64 to index
// bones_cb::bone.
const uint8_t kBone = 37;

class ShaderProbe : public ::testing::Test {
 protected:
  // A missing device skips the test rather than failing it; the asserts stop every test before it
  // can pass empty shader bytes to the device.
  void SetUp() override {
    d = vtest::makeD3DTestDevice();
    if (!d.device) GTEST_SKIP() << "no Direct3D 11 device";
    vs = rcdata(1);
    ps = rcdata(2);
    ASSERT_NE(vs.data, nullptr);
    ASSERT_NE(ps.data, nullptr);
  }
  vtest::d3d_test_device d;
  blob vs, ps;
};

TEST_F(ShaderProbe, CompiledBytesAreShaderObjects) {
  // Each compiled object must be longer than 32 bytes and begin with the DXBC magic.
  for (const blob& b : {vs, ps}) {
    ASSERT_GT(b.size, 32u);
    EXPECT_EQ(memcmp(b.data, "DXBC", 4), 0);
  }
  ComPtr<ID3D11VertexShader> v;
  ComPtr<ID3D11PixelShader> p;
  EXPECT_EQ(d.device->CreateVertexShader(vs.data, vs.size, nullptr, &v), S_OK);
  EXPECT_EQ(d.device->CreatePixelShader(ps.data, ps.size, nullptr, &p), S_OK);
  // A pixel shader's bytes are no vertex shader.
  ComPtr<ID3D11VertexShader> wrong;
  EXPECT_TRUE(FAILED(d.device->CreateVertexShader(ps.data, ps.size, nullptr, &wrong)));
}

TEST_F(ShaderProbe, DrawsWithPerVertexBonesFacesAndCubeSamples) {
  ID3D11Device* dev = d.device.Get();
  ID3D11DeviceContext* ctx = d.context.Get();
  ComPtr<ID3D11VertexShader> v;
  ComPtr<ID3D11PixelShader> p;
  ASSERT_EQ(dev->CreateVertexShader(vs.data, vs.size, nullptr, &v), S_OK);
  ASSERT_EQ(dev->CreatePixelShader(ps.data, ps.size, nullptr, &p), S_OK);

  const D3D11_INPUT_ELEMENT_DESC layout[] = {
      {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
      {"BLENDINDICES", 0, DXGI_FORMAT_R8G8B8A8_UINT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0},
      {"BLENDWEIGHT", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 16, D3D11_INPUT_PER_VERTEX_DATA, 0}};
  ComPtr<ID3D11InputLayout> il;
  // The device checks these semantics and formats against the vertex shader's input signature, so
  // the names must match what the shader declares.
  ASSERT_EQ(dev->CreateInputLayout(layout, 3, vs.data, vs.size, &il), S_OK);

  // Positions lie 10 units right of the screen; only bone 37 (third slot,
  // weight 1) brings them back. Every other bone sends them further away.
  auto vert = [](float x, float y) {
    // The weight 1 sits in the third slot only. Vertex (-1, -3) is stored as (9, -3, 0.5); bone 37
    // moves it to (-1, -3, 0.5). A shader that used slot 0 (bone 3) would place it at (109, -3,
    // 0.5) and draw nothing.
    return probe_vertex{{x + 10.0f, y, 0.5f}, {3, 5, kBone, 60}, {0, 0, 1, 0}};
  };
  // Left half clockwise on screen (front), right half counter-clockwise (back).
  const probe_vertex verts[] = {vert(-1, -3), vert(-1, 3), vert(0, 0), vert(1, -3), vert(1, 3), vert(0, 0)};
  // Six vertices of 32 bytes each: a 192-byte buffer.
  D3D11_BUFFER_DESC vbd = {sizeof(verts), D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
  D3D11_SUBRESOURCE_DATA vinit = {verts, 0, 0};
  ComPtr<ID3D11Buffer> vb;
  ASSERT_EQ(dev->CreateBuffer(&vbd, &vinit, &vb), S_OK);

  bones_cb cb;
  // With an identity view-projection only the bone matrix moves a position.
  XMStoreFloat4x4(&cb.viewProjection, XMMatrixIdentity());
  // All bones are filled first, and bone 37 is overwritten after, so this order matters.
  for (int i = 0; i < 64; ++i) XMStoreFloat4x4(&cb.bone[i], XMMatrixTranslation(100.0f, 0, 0));
  XMStoreFloat4x4(&cb.bone[kBone], XMMatrixTranslation(-10.0f, 0, 0));
  D3D11_BUFFER_DESC cbd = {sizeof(cb), D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
  D3D11_SUBRESOURCE_DATA cinit = {&cb, 0, 0};
  ComPtr<ID3D11Buffer> cbuf;
  ASSERT_EQ(dev->CreateBuffer(&cbd, &cinit, &cbuf), S_OK);

  // A 1x1 cube: +X face (64, 0, 0), -X face (0, 64, 0), the others blue.
  uint32_t faces[6] = {0xFF000040u, 0xFF004000u, 0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u};
  D3D11_SUBRESOURCE_DATA finit[6];
  // Each face is one subresource with a one-texel row of 4 bytes, in the order +X, -X, +Y, -Y, +Z,
  // -Z. Read as little-endian RGBA8, 0xFF000040 is R=64, G=0, B=0, A=255.
  for (int i = 0; i < 6; ++i) finit[i] = {&faces[i], 4, 4};
  // Six array slices and the TEXTURECUBE flag are what let the view below be a cube view.
  D3D11_TEXTURE2D_DESC cd = {1, 1, 1, 6, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                             D3D11_BIND_SHADER_RESOURCE, 0, D3D11_RESOURCE_MISC_TEXTURECUBE};
  ComPtr<ID3D11Texture2D> cube;
  ASSERT_EQ(dev->CreateTexture2D(&cd, finit, &cube), S_OK);
  ComPtr<ID3D11ShaderResourceView> srv;
  ASSERT_EQ(dev->CreateShaderResourceView(cube.Get(), nullptr, &srv), S_OK);
  D3D11_SAMPLER_DESC sd = {};
  sd.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
  sd.AddressU = sd.AddressV = sd.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
  sd.MaxLOD = D3D11_FLOAT32_MAX;
  ComPtr<ID3D11SamplerState> sampler;
  ASSERT_EQ(dev->CreateSamplerState(&sd, &sampler), S_OK);

  D3D11_TEXTURE2D_DESC td = {64, 32, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                             D3D11_BIND_RENDER_TARGET, 0, 0};
  ComPtr<ID3D11Texture2D> target;
  ASSERT_EQ(dev->CreateTexture2D(&td, nullptr, &target), S_OK);
  ComPtr<ID3D11RenderTargetView> rtv;
  ASSERT_EQ(dev->CreateRenderTargetView(target.Get(), nullptr, &rtv), S_OK);
  D3D11_RASTERIZER_DESC rd = {};
  rd.FillMode = D3D11_FILL_SOLID;
  // Culling is off so the back-facing half is drawn as well; the test needs both halves.
  rd.CullMode = D3D11_CULL_NONE;
  rd.DepthClipEnable = TRUE;
  ComPtr<ID3D11RasterizerState> rs;
  ASSERT_EQ(dev->CreateRasterizerState(&rd, &rs), S_OK);

  const float clear[4] = {0, 0, 0, 1};
  ctx->ClearRenderTargetView(rtv.Get(), clear);
  ctx->OMSetRenderTargets(1, rtv.GetAddressOf(), nullptr);
  // X from -1 to 1 maps to pixels 0 to 64, and y from 1 to -1 maps to rows 0 to 32.
  D3D11_VIEWPORT vp = {0, 0, 64, 32, 0, 1};
  ctx->RSSetViewports(1, &vp);
  ctx->RSSetState(rs.Get());
  UINT stride = sizeof(probe_vertex), offset = 0;
  ctx->IASetVertexBuffers(0, 1, vb.GetAddressOf(), &stride, &offset);
  ctx->IASetInputLayout(il.Get());
  ctx->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  ctx->VSSetShader(v.Get(), nullptr, 0);
  ctx->VSSetConstantBuffers(0, 1, cbuf.GetAddressOf());
  ctx->PSSetShader(p.Get(), nullptr, 0);
  ctx->PSSetShaderResources(0, 1, srv.GetAddressOf());
  ctx->PSSetSamplers(0, 1, sampler.GetAddressOf());
  // Six vertices as a triangle list: two triangles.
  ctx->Draw(6, 0);

  std::vector<uint32_t> px = vtest::readTexels(dev, ctx, target.Get());
  ASSERT_EQ(px.size(), 64u * 32u);
  // Byte i of a texel read as a little-endian word is channel i, so 0 is red and 1 is green.
  auto channel = [](uint32_t c, int i) { return int((c >> (8 * i)) & 0xFF); };
  // Row 16, columns 8 and 56. Their centres are at NDC x -0.73 and 0.77, and y -0.03, so they fall
  // inside the left and the right triangle.
  uint32_t left = px[16 * 64 + 8], right = px[16 * 64 + 56];
  // sqrt(64/255) = 0.501: about 128 where the texel holds 64.
  EXPECT_NEAR(channel(left, 0), 128, 2) << std::hex << left;
  // A front face samples the +X face, whose green is 0.
  EXPECT_EQ(channel(left, 1), 0) << std::hex << left;
  // A back face samples the -X face: red 0, and green about 128.
  EXPECT_EQ(channel(right, 0), 0) << std::hex << right;
  EXPECT_NEAR(channel(right, 1), 128, 2) << std::hex << right;
}

}  // namespace
