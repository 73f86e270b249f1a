// The images generated at build time load as the 3D view loads them, and
// hold what the environment model gives: the BC6H cubes decoded by Direct3D
// within the format's precision, the BRDF table texel for texel.
#include <gtest/gtest.h>
#include <windows.h>
#include <cmath>
#include "cmake/tools/envgen/environment.h"
#include "platform/dds/dds_texture_loader.h"
#include "tests/support/d3d_test_device.h"

using namespace DirectX;
using vtest::ComPtr;
using vtest::rcdata;
using blob = vtest::rcdata_blob;

namespace {

// A texel picked by cube face, x and y within that face at mip level `level`, and the level;
// `name` labels the failure trace.
struct probe_point {
  const char* name;
  int face, x, y, level;
};

// SetUp makes the device, `sampleCube` loads one cube resource and builds probe directions, and
// `drawProbe` renders them and reads the results back. Each test's values are then checked against
// the environment model recomputed on the CPU.
class BuildResources : public ::testing::Test {
 protected:
  void SetUp() override {
    d = vtest::makeD3DTestDevice();
    // GTEST_SKIP in SetUp skips the test body, so no test runs against a null device.
    if (!d.device) GTEST_SKIP() << "no Direct3D 11 device";
  }

  // Loads a cube as the view does (cube flag, sRGB forcing), then reads the
  // texels at the given points through the sampling probe.
  std::vector<envgen::vec3> sampleCube(int resource, const std::vector<probe_point>& points, UINT* mipLevels,
                                       UINT* size) {
    // A missing resource gives null data; the empty result then fails each caller's ASSERT_EQ on
    // the count.
    blob b = rcdata(resource);
    EXPECT_NE(b.data, nullptr) << resource;
    if (!b.data) return {};
    ComPtr<ID3D11Resource> tex;
    ComPtr<ID3D11ShaderResourceView> view;
    HRESULT hr = CreateDDSTextureFromMemoryEx(d.device.Get(), b.data, b.size, 0, D3D11_USAGE_DEFAULT,
                                              D3D11_BIND_SHADER_RESOURCE, 0, D3D11_RESOURCE_MISC_TEXTURECUBE, true,
                                              &tex, &view);
    EXPECT_EQ(hr, S_OK) << ddsLoaderLastError();
    if (FAILED(hr)) return {};
    D3D11_SHADER_RESOURCE_VIEW_DESC vd;
    view->GetDesc(&vd);
    EXPECT_EQ(vd.Format, DXGI_FORMAT_BC6H_UF16);
    EXPECT_EQ(vd.ViewDimension, D3D11_SRV_DIMENSION_TEXTURECUBE);
    *mipLevels = vd.TextureCube.MipLevels;
    ComPtr<ID3D11Texture2D> t2;
    tex.As(&t2);
    D3D11_TEXTURE2D_DESC td;
    t2->GetDesc(&td);
    *size = td.Width;

    // At most 16 points fit: one float4 row per point, matching the 16 texels of the probe target.
    // Each row holds a direction in xyz and the mip level in w.
    float dirs[16][4] = {};
    for (size_t i = 0; i < points.size(); ++i) {
      const probe_point& p = points[i];
      // The face size at that level, clamped to at least 1. For example, 2048 >> 9 = 4, and 2048
      // >> 12 would be 0 and becomes 1.
      int s = std::max(1, int(td.Width) >> p.level);
      envgen::vec3 v = envgen::cubeDirection(p.face, p.x, p.y, s);
      dirs[i][0] = v.x;
      dirs[i][1] = v.y;
      dirs[i][2] = v.z;
      dirs[i][3] = float(p.level);
    }
    return drawProbe(view.Get(), dirs, points.size());
  }

  // The results come back in the same order as `dirs`: texel i of the 16 x 1 target is read as
  // point i. Only the first `count` texels are returned.
  std::vector<envgen::vec3> drawProbe(ID3D11ShaderResourceView* view, const float (&dirs)[16][4], size_t count) {
    ID3D11Device* dev = d.device.Get();
    ID3D11DeviceContext* ctx = d.context.Get();
    // Resources 3 and 4 are the vertex and pixel shader bytecode. If either shader fails to
    // create, the result is empty.
    blob vs = rcdata(3), ps = rcdata(4);
    ComPtr<ID3D11VertexShader> v;
    ComPtr<ID3D11PixelShader> p;
    if (FAILED(dev->CreateVertexShader(vs.data, vs.size, nullptr, &v)) ||
        FAILED(dev->CreatePixelShader(ps.data, ps.size, nullptr, &p)))
      return {};
    // sizeof(dirs) is 16 * 4 * 4 = 256 bytes, a multiple of 16 as constant buffers require.
    D3D11_BUFFER_DESC cbd = {sizeof(dirs), D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
    D3D11_SUBRESOURCE_DATA cinit = {dirs, 0, 0};
    ComPtr<ID3D11Buffer> cb;
    if (FAILED(dev->CreateBuffer(&cbd, &cinit, &cb))) return {};
    D3D11_SAMPLER_DESC sd = {};
    // Point filtering for texels and mips returns one stored texel with no blending between
    // neighbours or levels. MaxLOD must be raised because the zeroed desc would clamp sampling to
    // level 0.
    sd.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
    sd.AddressU = sd.AddressV = sd.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    sd.MaxLOD = D3D11_FLOAT32_MAX;
    ComPtr<ID3D11SamplerState> sampler;
    dev->CreateSamplerState(&sd, &sampler);
    // A float target keeps the sampled radiance unquantised, one texel per probe.
    D3D11_TEXTURE2D_DESC td = {16, 1, 1, 1, DXGI_FORMAT_R32G32B32A32_FLOAT, {1, 0}, D3D11_USAGE_DEFAULT,
                               D3D11_BIND_RENDER_TARGET, 0, 0};
    ComPtr<ID3D11Texture2D> target;
    ComPtr<ID3D11RenderTargetView> rtv;
    if (FAILED(dev->CreateTexture2D(&td, nullptr, &target)) ||
        FAILED(dev->CreateRenderTargetView(target.Get(), nullptr, &rtv)))
      return {};
    ctx->OMSetRenderTargets(1, rtv.GetAddressOf(), nullptr);
    D3D11_VIEWPORT vp = {0, 0, 16, 1, 0, 1};
    ctx->RSSetViewports(1, &vp);
    // No vertex buffer or layout is bound; Draw(3, 0) supplies only vertex ids.
    ctx->IASetInputLayout(nullptr);
    ctx->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    ctx->VSSetShader(v.Get(), nullptr, 0);
    ctx->PSSetShader(p.Get(), nullptr, 0);
    ctx->PSSetConstantBuffers(0, 1, cb.GetAddressOf());
    ctx->PSSetShaderResources(0, 1, &view);
    ctx->PSSetSamplers(0, 1, sampler.GetAddressOf());
    ctx->Draw(3, 0);

    // The staging copy reuses the target's size and format; staging textures take no bind flags
    // and allow CPU reads.
    td.Usage = D3D11_USAGE_STAGING;
    td.BindFlags = 0;
    td.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ComPtr<ID3D11Texture2D> staging;
    if (FAILED(dev->CreateTexture2D(&td, nullptr, &staging))) return {};
    ctx->CopyResource(staging.Get(), target.Get());
    D3D11_MAPPED_SUBRESOURCE m;
    if (FAILED(ctx->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &m))) return {};
    std::vector<envgen::vec3> out;
    const float* px = static_cast<const float*>(m.pData);
    // Four floats per texel; the fourth (alpha) is dropped. A single row needs no row pitch.
    for (size_t i = 0; i < count; ++i) out.push_back({px[4 * i], px[4 * i + 1], px[4 * i + 2]});
    ctx->Unmap(staging.Get(), 0);
    return out;
  }

  vtest::d3d_test_device d;
};

void expectNear(const envgen::vec3& got, const envgen::vec3& want, float relative) {
  // The tolerance is relative plus a floor of 1e-3. For want = 2.0 and relative 0.03, the
  // tolerance is 0.06 + 0.001 = 0.061.
  EXPECT_NEAR(got.x, want.x, relative * want.x + 1e-3f);
  EXPECT_NEAR(got.y, want.y, relative * want.y + 1e-3f);
  EXPECT_NEAR(got.z, want.z, relative * want.z + 1e-3f);
}

}  // namespace

TEST_F(BuildResources, SpecularCubeHoldsThePrefilteredEnvironment) {
  const std::vector<probe_point> points = {
      {"zenith", 2, 255, 255, 0},      {"nadir", 3, 100, 300, 0},      {"horizon +X", 0, 200, 255, 0},
      {"horizon -Z", 5, 10, 250, 0},   {"sky +Z", 4, 300, 100, 1},     {"rough sky", 2, 3, 20, 4},
      {"roughest ground", 3, 7, 1, 6}, {"last level", 1, 0, 0, 9}};
  UINT levels = 0, size = 0;
  // Resource 251 is the specular cube.
  std::vector<envgen::vec3> got = sampleCube(251, points, &levels, &size);
  ASSERT_EQ(got.size(), points.size());
  // A cube of 2048 x 2048 texels in 12 levels (the points' texels lie
  // nearer the faces' corners than their names say, as on a 512 cube).
  EXPECT_EQ(size, 2048u);
  EXPECT_EQ(levels, 12u);
  // The reference values are recomputed from the model's projection rather than stored.
  const envgen::sh9 sh = envgen::projectEnvironment();
  for (size_t i = 0; i < points.size(); ++i) {
    SCOPED_TRACE(points[i].name);
    const probe_point& p = points[i];
    // This uses the same per-level face size as `sampleCube`, so the reference direction matches
    // the probed one.
    envgen::vec3 dir = envgen::cubeDirection(p.face, p.x, p.y, std::max(1u, size >> p.level));
    // Each level is compared with the radiance prefiltered at that level's roughness.
    expectNear(got[i], envgen::prefilteredRadiance(sh, dir, envgen::roughnessOfLevel(p.level)), 0.03f);
  }
  // The sky is blue overhead, the ground brown.
  EXPECT_GT(got[0].z, got[0].x);
  EXPECT_GT(got[1].x, got[1].z);
}

TEST_F(BuildResources, IrradianceCubeHoldsTheIrradianceAtEveryLevel) {
  const std::vector<probe_point> points = {{"up", 2, 256, 256, 0},  {"up, level 5", 2, 8, 8, 5},
                                           {"down", 3, 256, 256, 0}, {"toward the sun", 5, 300, 150, 0},
                                           {"away", 4, 212, 150, 0}};
  UINT levels = 0, size = 0;
  std::vector<envgen::vec3> got = sampleCube(252, points, &levels, &size);
  ASSERT_EQ(got.size(), points.size());
  // A 512 cube has log2(512) + 1 = 10 levels, down to 1 x 1; the 2048 cube above has 12.
  EXPECT_EQ(size, 512u);
  EXPECT_EQ(levels, 10u);
  const envgen::sh9 sh = envgen::projectEnvironment();
  for (size_t i = 0; i < points.size(); ++i) {
    SCOPED_TRACE(points[i].name);
    const probe_point& p = points[i];
    // There is no roughness term: every level is compared with the same irradiance, so the smaller
    // levels must agree with level 0.
    expectNear(got[i], envgen::irradiance(sh, envgen::cubeDirection(p.face, p.x, p.y, std::max(1u, size >> p.level))),
               0.03f);
  }
  EXPECT_GT(got[0].y, 2 * got[2].y);  // the open sky gives more light than the ground
}

TEST_F(BuildResources, BrdfTableHoldsTheSplitSumByViewAngleAndSmoothness) {
  blob b = rcdata(253);
  ASSERT_NE(b.data, nullptr);
  // As the view loads its look-up texture: no flags.
  ComPtr<ID3D11Resource> tex;
  // Loaded with no misc flags and no sRGB forcing, and no view is requested; only the texels are
  // read.
  ASSERT_EQ(CreateDDSTextureFromMemoryEx(d.device.Get(), b.data, b.size, 0, D3D11_USAGE_DEFAULT,
                                         D3D11_BIND_SHADER_RESOURCE, 0, 0, false, &tex, nullptr),
            S_OK)
      << ddsLoaderLastError();
  ComPtr<ID3D11Texture2D> t2;
  ASSERT_EQ(tex.As(&t2), S_OK);
  D3D11_TEXTURE2D_DESC td;
  t2->GetDesc(&td);
  EXPECT_EQ(td.Width, 256u);
  EXPECT_EQ(td.Height, 256u);
  EXPECT_EQ(td.MipLevels, 1u);
  ASSERT_EQ(td.Format, DXGI_FORMAT_R32G32B32A32_FLOAT);
  td.Usage = D3D11_USAGE_STAGING;
  td.BindFlags = 0;
  td.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  ComPtr<ID3D11Texture2D> staging;
  ASSERT_EQ(d.device->CreateTexture2D(&td, nullptr, &staging), S_OK);
  d.context->CopyResource(staging.Get(), t2.Get());
  D3D11_MAPPED_SUBRESOURCE m;
  ASSERT_EQ(d.context->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &m), S_OK);
  // Rows are addressed through RowPitch, which may exceed 256 * 16 = 4096 bytes if the driver pads
  // rows.
  auto texel = [&](int x, int y) { return reinterpret_cast<const float*>(static_cast<const uint8_t*>(m.pData) + y * m.RowPitch) + 4 * x; };

  // u = cos(N, V) grows to the right, v = 1 - roughness grows downwards.
  const int points[][2] = {{255, 255}, {128, 128}, {20, 30}, {250, 3}, {3, 250}, {64, 200}};
  for (const auto& p : points) {
    SCOPED_TRACE(testing::Message() << "texel " << p[0] << ", " << p[1]);
    float scale, bias;
    // Both coordinates use texel centres. At (255, 255), u = 255.5 / 256 ≈ 0.998 and roughness = 1
    // − 0.998 ≈ 0.002.
    envgen::integrateBrdf((p[0] + 0.5f) / 256, 1 - (p[1] + 0.5f) / 256, 256, scale, bias);
    const float* t = texel(p[0], p[1]);
    EXPECT_NEAR(t[0], scale, 1e-4f);
    EXPECT_NEAR(t[1], bias, 1e-4f);
    // Alpha is stored exactly as 1.
    EXPECT_EQ(t[3], 1.0f);
  }
  // A smooth surface seen head-on reflects F0 unchanged; a grazing view of
  // it reflects mostly the Fresnel bias.
  EXPECT_NEAR(texel(255, 255)[0], 1.0f, 0.01f);
  EXPECT_NEAR(texel(255, 255)[1], 0.0f, 0.01f);
  // Texel (3, 250) has u ≈ 0.0137, nearly grazing, and roughness ≈ 0.0215, nearly smooth.
  EXPECT_GT(texel(3, 250)[1], texel(3, 250)[0]);
  d.context->Unmap(staging.Get(), 0);
}
