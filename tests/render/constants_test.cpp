// The constant buffers as the compiled shaders see them, and their images'
// starting values.
#include <gtest/gtest.h>
#include <d3d11shader.h>
#include <d3dcompiler.h>
#include <wrl/client.h>
#include <algorithm>
#include <cstddef>
#include <set>
#include <string>
#include <vector>
#include "render/d3d_drawable.h"
#include "render/render_constants.h"
#include "resources/resource.h"

using Microsoft::WRL::ComPtr;

namespace {

// One expected variable of a constant buffer: its HLSL name, its byte offset from the buffer's
// start and its byte size, compared with StartOffset and Size from reflection.
struct field {
  const char* name;
  size_t offset;
  size_t size;
};

// Reflects resource `id` and checks every field of the named buffer.
void expectLayout(u16 id, const char* buffer, size_t totalSize, const std::vector<field>& fields) {
  u32 nSize = 0;
  // An ASSERT that fails here or below returns from this helper only, so the caller's loop still
  // checks the next shader id.
  const u8* p = findResourceBytes(id, &nSize);
  ASSERT_NE(p, nullptr) << "resource " << id;
  ComPtr<ID3D11ShaderReflection> refl;
  ASSERT_HRESULT_SUCCEEDED(D3DReflect(p, nSize, IID_ID3D11ShaderReflection, reinterpret_cast<void**>(refl.GetAddressOf())));
  ID3D11ShaderReflectionConstantBuffer* cb = refl->GetConstantBufferByName(buffer);
  D3D11_SHADER_BUFFER_DESC desc{};
  ASSERT_HRESULT_SUCCEEDED(cb->GetDesc(&desc)) << buffer << " in resource " << id;
  // totalSize is the C++ struct's sizeof, so this fails unless the C++ struct and the HLSL buffer
  // have the same size, padding included.
  EXPECT_EQ(desc.Size, totalSize) << buffer;
  for (const field& f : fields) {
    D3D11_SHADER_VARIABLE_DESC v{};
    ASSERT_HRESULT_SUCCEEDED(cb->GetVariableByName(f.name)->GetDesc(&v)) << f.name;
    EXPECT_EQ(v.StartOffset, f.offset) << f.name;
    EXPECT_EQ(v.Size, f.size) << f.name;
  }
}

// The member name is stringised, so one identifier names both the C++ member whose offset is taken
// and the HLSL variable looked up. A mismatch in either shows as a failed expectation. For
// example, cameraPosition (12 bytes) and is_weapon (4) must share one 16-byte register.
#define MVP_FIELD(n, s) field{#n, offsetof(ModelViewProjectionConstantBuffer, n), s}
#define LIGHT_FIELD(n, s) field{#n, offsetof(LightBuffer, n), s}

}  // namespace

TEST(RenderConstants, BufferLayoutsMatchTheCompiledShaders) {
  // A matrix is 64 bytes (16 floats) and a float3 is 12. Each skinning table is 16384 bytes, that
  // is 256 matrices of 64.
  const std::vector<field> mvp = {
      MVP_FIELD(mWorld, 64),       MVP_FIELD(View, 64),          MVP_FIELD(Projection, 64),
      MVP_FIELD(ViewI, 64),        MVP_FIELD(mRotEnv, 64),       MVP_FIELD(cameraPosition, 12),
      MVP_FIELD(is_weapon, 4),     MVP_FIELD(cameraLookAt, 12),  MVP_FIELD(static_model, 4),
      MVP_FIELD(color, 16),        MVP_FIELD(rot_x, 64),         MVP_FIELD(rot_y, 64),
      MVP_FIELD(rot_z, 64),        MVP_FIELD(mWeapon, 64),       MVP_FIELD(rot, 16),
      MVP_FIELD(tranforms, 16384), MVP_FIELD(inverse, 16384),
  };
  // Both vertex shaders declare the whole buffer.
  for (u16 id : {IDR_SHADER_223, IDR_SHADER_159}) {
    // Adds the shader id to every failure reported inside this iteration.
    SCOPED_TRACE(id);
    expectLayout(id, "ModelViewProjectionConstantBuffer", sizeof(ModelViewProjectionConstantBuffer), mvp);
  }
  // light is 256 bytes: the array of records whose element count, 2, is checked in the next test.
  const std::vector<field> light = {
      LIGHT_FIELD(mRotEnv, 64),          LIGHT_FIELD(light, 256),          LIGHT_FIELD(show_reflections, 4),
      LIGHT_FIELD(is_diffuse_linear, 4), LIGHT_FIELD(is_specular_linear, 4), LIGHT_FIELD(has_alpha, 4),
      LIGHT_FIELD(eyePosistion, 12),     LIGHT_FIELD(exposure, 4),         LIGHT_FIELD(debug_flags, 16),
  };
  for (u16 id : {IDR_SHADER_104, IDR_SHADER_222}) {
    SCOPED_TRACE(id);
    expectLayout(id, "LightBuffer", sizeof(LightBuffer), light);
  }
}

TEST(RenderConstants, LightRecordMembersMatchTheShader) {
  // The members of one Light record as the PBR shader declares them: names
  // in order and their widths. (Wine's reflection leaves member offsets at
  // 0, so the offsets follow from the order, the widths and the whole size
  // checked above.)
  u32 nSize = 0;
  const u8* p = findResourceBytes(IDR_SHADER_104, &nSize);
  ASSERT_NE(p, nullptr);
  ComPtr<ID3D11ShaderReflection> refl;
  ASSERT_HRESULT_SUCCEEDED(D3DReflect(p, nSize, IID_ID3D11ShaderReflection, reinterpret_cast<void**>(refl.GetAddressOf())));
  // Walks from the buffer to its light variable and then to that variable's type, whose members
  // are compared by index in declaration order.
  ID3D11ShaderReflectionType* t = refl->GetConstantBufferByName("LightBuffer")->GetVariableByName("light")->GetType();
  const std::vector<std::pair<const char*, UINT>> members = {
      {"lightDirection", 3}, {"radiannce", 1},      {"ambientLight", 4},   {"diffuseColor", 4},
      {"specularColor", 4},  {"ambientFactor", 1},  {"diffuseFactor", 1},  {"specularFactor", 1},
      {"roughnessFactor", 1}, {"oPointLight", 0},
  };
  D3D11_SHADER_TYPE_DESC td{};
  ASSERT_HRESULT_SUCCEEDED(t->GetDesc(&td));
  EXPECT_EQ(td.Elements, 2u);
  ASSERT_EQ(td.Members, members.size());
  for (UINT i = 0; i < td.Members; ++i) {
    D3D11_SHADER_TYPE_DESC md{};
    t->GetMemberTypeByIndex(i)->GetDesc(&md);
    EXPECT_STREQ(t->GetMemberTypeName(i), members[i].first);
    // A width of 0 skips the column check. It is used for oPointLight, a nested record rather than
    // a vector.
    if (members[i].second) {
      EXPECT_EQ(md.Columns, members[i].second) << members[i].first;
    }
  }
  // The offsets that reflection cannot give are checked at compile time. lightDirection (float3)
  // takes bytes 0–11 and radiannce fills 12–15. ambientLight starts the next 16-byte register at
  // 16, with diffuseColor at 32 and specularColor at 48. The four factors take 64–79, so
  // oPointLight starts at 80.
  static_assert(offsetof(Light, radiannce) == 12 && offsetof(Light, ambientLight) == 16 &&
                    offsetof(Light, ambientFactor) == 64 && offsetof(Light, oPointLight) == 80,
                "Light packs as HLSL packs it");
  // att, 12 bytes from 16, leaves 28–31 for range, so color starts a fresh register at 32.
  static_assert(offsetof(point_light, att) == 16 && offsetof(point_light, range) == 28 &&
                    offsetof(point_light, color) == 32,
                "point_light packs as HLSL packs it");
}

TEST(RenderConstants, ImagesStartWithTheirDefaults) {
  // Rebuilds both global images first, so values changed by earlier tests cannot leak into these
  // checks.
  resetConstantImages();
  EXPECT_EQ(g_oMVPConstants.static_model, 1);
  EXPECT_EQ(g_oMVPConstants.is_weapon, 0);
  // Samples the first, a middle and the last of the 256 skinning matrices; each must start as
  // identity.
  for (u32 i : {0u, 128u, 255u}) {
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(g_oMVPConstants.tranforms[i].m[r][c], r == c ? 1.0f : 0.0f);
        EXPECT_EQ(g_oMVPConstants.inverse[i].m[r][c], r == c ? 1.0f : 0.0f);
      }
  }
  // mWorld starts as zeros, not as identity like the skinning rows.
  EXPECT_EQ(g_oMVPConstants.mWorld.m[0][0], 0.0f);
  for (const Light& l : g_oLightConstants.light) {
    EXPECT_EQ(l.radiannce, 1.0f);
    EXPECT_EQ(l.ambientFactor, 1.0f);
    EXPECT_EQ(l.diffuseFactor, 1.0f);
    EXPECT_EQ(l.specularFactor, 1.0f);
    EXPECT_EQ(l.roughnessFactor, 1.0f);
    EXPECT_EQ(l.oPointLight.is_active, 0);
  }
  EXPECT_EQ(g_oLightConstants.exposure, 0.5f);
  EXPECT_EQ(g_oLightConstants.show_reflections, 0);
  EXPECT_EQ(g_oLightConstants.has_alpha, 0);
}

// What each model shader binds, by kind and slot ("b0", "s0", "t2"), and
// whether it reads a system value.
namespace {
// Returns an empty set when the resource is missing or reflection fails, so a comparison against
// the expected set fails and shows it. Input semantics are collected only when inputs is given.
std::set<std::string> bindings(u16 id, std::vector<std::string>* inputs = nullptr) {
  std::set<std::string> out;
  u32 nSize = 0;
  const u8* p = findResourceBytes(id, &nSize);
  ComPtr<ID3D11ShaderReflection> refl;
  if (!p || FAILED(D3DReflect(p, nSize, IID_ID3D11ShaderReflection, reinterpret_cast<void**>(refl.GetAddressOf()))))
    return out;
  D3D11_SHADER_DESC desc{};
  refl->GetDesc(&desc);
  for (UINT i = 0; i < desc.BoundResources; ++i) {
    D3D11_SHADER_INPUT_BIND_DESC b{};
    refl->GetResourceBindingDesc(i, &b);
    // Constant buffers map to b and samplers to s. Every other resource type, textures included,
    // maps to t.
    const char kind = b.Type == D3D_SIT_CBUFFER ? 'b' : b.Type == D3D_SIT_SAMPLER ? 's' : 't';
    // An array binding covers BindCount consecutive slots; for example, BindPoint 5 with BindCount
    // 2 yields t5 and t6. The max with 1 still records the slot of a binding that reports a count
    // of 0.
    for (UINT k = 0; k < std::max<UINT>(b.BindCount, 1); ++k) out.insert(kind + std::to_string(b.BindPoint + k));
  }
  for (UINT i = 0; inputs && i < desc.InputParameters; ++i) {
    D3D11_SIGNATURE_PARAMETER_DESC s{};
    refl->GetInputParameterDesc(i, &s);
    inputs->push_back(s.SemanticName);
  }
  return out;
}
}  // namespace

// The model vertex shader reads the constant buffer and the skinning rows;
// the model pixel shaders read the cube maps through s0.
TEST(RenderConstants, ModelShadersBindWhatTheirSlotsSay) {
  // The comparison is of whole sets, so an extra binding fails as surely as a missing one.
  EXPECT_EQ(bindings(IDR_SHADER_223), (std::set<std::string>{"b0", "t0"}));
  EXPECT_EQ(bindings(IDR_SHADER_104),
            (std::set<std::string>{"b0", "s0", "s1", "s2", "t0", "t2", "t5", "t6", "t7", "t8", "t10"}));
  EXPECT_EQ(bindings(IDR_SHADER_222), (std::set<std::string>{"b0", "s0", "t2"}));
}
