// GPU meshes, shaders compiled at run time, and the model drawable built
// from models of every version and vertex format with textures from mounted
// archives.
#include <gtest/gtest.h>
#include <algorithm>
#include "foundation/log_file.h"
#include "pack/path_node.h"
#include "render/drawable_cube.h"
#include "render/rigid_model.h"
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
  d3d_drawable d;
  ASSERT_HRESULT_SUCCEEDED(
      d.compileVertexShader(device(), IDR_CUBE_HLSL_2, g_aLineVertexLayout, 2, "main", "vs_5_0", 0));
  EXPECT_NE(d.m_aVertexShaders[0], nullptr);
  EXPECT_NE(d.m_aInputLayouts[0], nullptr);
  // Both at once; a pixel source that does not compile stops before the
  // vertex shader.
  d3d_drawable both;
  EXPECT_HRESULT_SUCCEEDED(both.compileShaders(device(), g_aLineVertexLayout, 2, IDR_CUBE_HLSL_2, IDR_CUBE_HLSL));
  d3d_drawable broken;
  EXPECT_TRUE(FAILED(broken.compileShaders(device(), g_aLineVertexLayout, 2, IDR_CUBE_HLSL_2, 900)));
  EXPECT_EQ(broken.m_aVertexShaders[0], nullptr);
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
  // No second id: no texture, the rest as usual.
  ASSERT_HRESULT_SUCCEEDED(none.createFromResources(device(), context(), IDR_DDS_251, 0));
  EXPECT_EQ(none.getFirstView(), nullptr);
  EXPECT_NE(none.m_spoSamplerState, nullptr);
  EXPECT_NE(none.m_spoVertexBuffer, nullptr);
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

// Which textures a build finds decides its answer: groups get their textures
// in order until one lacks its diffuse or normal texture (not mounted, or no
// usable DDS image), which ends the build with false; the specular, gloss and
// mask textures are optional; every group keeps its buffers; a material table
// replaces paths.
TEST_F(drawable_test, TexturesDecideTheBuild) {
  const u8 white[4] = {255, 255, 255, 255};
  mounted_archives archives;
  packtest::archive a;
  a.entries = textureEntries({"a"}, kRed, kFormatRgbaSrgb);
  a.entries.push_back({"textures\\b_diffuse.dds", makeDds(4, 4, kFormatRgba, white)});
  a.entries.push_back({"textures\\other_normal.dds", makeDds(2, 2, kFormatRgba, white)});
  a.entries.push_back({"textures\\a_specular.dds", makeDds(2, 2, kFormatRgba, white)});
  a.entries.push_back({"textures\\bad_normal.dds", std::string("DDS \x7c\0\0\0 truncated", 17)});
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
  // Group b has no normal map in the archives: false; group a has all of
  // its textures, group b the diffuse loaded before its normal was missed,
  // group c (after the stop) none; every group has its buffers.
  EXPECT_FALSE(r.buildFromRmv2File(model.get(), -1));
  EXPECT_NE(getLastError().find("group 1: texture \"textures/b_normal.dds\""), std::string::npos) << getLastError();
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

  // A normal map whose bytes are no DDS image ends the build too, said so.
  table[0][1].m_strNormal = "textures/bad_normal.dds";
  EXPECT_FALSE(r.buildFromRmv2File(model.get(), -1));
  EXPECT_NE(getLastError().find("textures/bad_normal.dds\" is not in the archives as a usable DDS image"),
            std::string::npos)
      << getLastError();
  EXPECT_EQ(r.getTextureView(1, TEX_NORMAL), nullptr);
  EXPECT_EQ(r.getTextureView(2, TEX_DIFFUSE), nullptr);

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

  // Bytes that are no model: no success, the reason, nothing to draw.
  EXPECT_FALSE(r.getFromInternalPath("variantmeshes/junk.rigid_model_v2", 0));
  EXPECT_NE(getLastError().find("\"variantmeshes/junk.rigid_model_v2\" is no RigidModel v2 model"), std::string::npos)
      << getLastError();
  EXPECT_EQ(r.getMeshCount(), 0u);
}
