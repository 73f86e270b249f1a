#pragma once
// The two shader constant buffers of the 3D view: their layouts as uploaded,
// the process-wide CPU images every drawable writes before its draws, and the
// GPU buffers those images go to (vertex-shader b0 and pixel-shader b0).
// Matrices are stored transposed: the CPU keeps row-vector matrices and the
// shaders read them column-major.
#include <cstddef>
#include <d3d11.h>
#include "foundation/types.h"
#include "platform/math/xmath.h"

constexpr u32 MAX_BONE_MATRICES = 256;

struct ModelViewProjectionConstantBuffer {
  DirectX::XMFLOAT4X4 mWorld;
  DirectX::XMFLOAT4X4 View;
  DirectX::XMFLOAT4X4 Projection;
  DirectX::XMFLOAT4X4 ViewI;
  DirectX::XMFLOAT4X4 mRotEnv;
  DirectX::XMFLOAT3 cameraPosition;
  i32 is_weapon = 0;
  DirectX::XMFLOAT3 cameraLookAt;
  i32 static_model = 1;
  DirectX::XMFLOAT4 color;
  DirectX::XMFLOAT4X4 rot_x;
  DirectX::XMFLOAT4X4 rot_y;
  DirectX::XMFLOAT4X4 rot_z;
  DirectX::XMFLOAT4X4 mWeapon;
  DirectX::XMFLOAT4 rot;
  DirectX::XMFLOAT4X4 tranforms[MAX_BONE_MATRICES];
  DirectX::XMFLOAT4X4 inverse[MAX_BONE_MATRICES];
};

struct point_light {
  i32 is_active = 0;
  DirectX::XMFLOAT3 position;
  DirectX::XMFLOAT3 att;
  f32 range = 0;
  DirectX::XMFLOAT4 color;
};

struct Light {
  DirectX::XMFLOAT3 lightDirection;
  f32 radiannce = 1.0f;
  DirectX::XMFLOAT4 ambientLight;
  DirectX::XMFLOAT4 diffuseColor;
  DirectX::XMFLOAT4 specularColor;
  f32 ambientFactor = 1.0f;
  f32 diffuseFactor = 1.0f;
  f32 specularFactor = 1.0f;
  f32 roughnessFactor = 1.0f;
  point_light oPointLight;
};

struct _debug_flags {
  u32 scale_by_one_over_pi = 0;
  u32 smoothness_channel = 0;
  u32 flagh3 = 0;
  u32 flagh4 = 0;
};

struct LightBuffer {
  DirectX::XMFLOAT4X4 mRotEnv;
  Light light[2];
  i32 show_reflections = 0;
  u32 is_diffuse_linear = 0;
  u32 is_specular_linear = 0;
  i32 has_alpha = 0;
  DirectX::XMFLOAT3 eyePosistion;
  f32 exposure = 0.5f;
  _debug_flags debug_flags;
};

static_assert(sizeof(ModelViewProjectionConstantBuffer) == 33408, "MVP constant buffer size");
static_assert(offsetof(ModelViewProjectionConstantBuffer, is_weapon) == 332, "is_weapon offset");
static_assert(offsetof(ModelViewProjectionConstantBuffer, static_model) == 348, "static_model offset");
static_assert(offsetof(ModelViewProjectionConstantBuffer, rot_x) == 368, "rot_x offset");
static_assert(offsetof(ModelViewProjectionConstantBuffer, rot) == 624, "rot offset");
static_assert(offsetof(ModelViewProjectionConstantBuffer, tranforms) == 640, "tranforms offset");
static_assert(offsetof(ModelViewProjectionConstantBuffer, inverse) == 17024, "inverse offset");
static_assert(sizeof(Light) == 128 && sizeof(point_light) == 48, "light record sizes");
static_assert(sizeof(LightBuffer) == 368, "light buffer size");
static_assert(offsetof(LightBuffer, show_reflections) == 320, "show_reflections offset");
static_assert(offsetof(LightBuffer, eyePosistion) == 336, "eyePosistion offset");
static_assert(offsetof(LightBuffer, debug_flags) == 352, "debug_flags offset");

// The CPU images; their initial values are set before any window exists.
extern ModelViewProjectionConstantBuffer g_oMVPConstants;
extern LightBuffer g_oLightConstants;
// The GPU buffers, existing while the view is open (owned by the view).
extern ID3D11Buffer* g_pMVPConstantBuffer;
extern ID3D11Buffer* g_pLightConstantBuffer;

// Auto-rotation of the model (key O), kept between openings of the view.
extern bool g_bAutoRotate;
extern f32 g_fAutoRotateAngle;

// Puts both CPU images back to their program-start values.
void resetConstantImages();
