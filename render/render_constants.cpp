/*
 * Holds the view's shared constant images and GPU buffer pointers, and sets the images to their
 * start values during static initialisation.
 */
#include "render/render_constants.h"

using namespace DirectX;

ModelViewProjectionConstantBuffer g_oMVPConstants;
LightBuffer g_oLightConstants;
ID3D11Buffer* g_pMVPConstantBuffer = nullptr;
ID3D11Buffer* g_pLightConstantBuffer = nullptr;
bool g_bAutoRotate = false;
f32 g_fAutoRotateAngle = 0;

void resetConstantImages() {
  // Value-initialisation zeroes every field except those with defaults, such as static_model = 1.
  g_oMVPConstants = ModelViewProjectionConstantBuffer();
  XMFLOAT4X4 identity;
  XMStoreFloat4x4(&identity, XMMatrixIdentity());
  // Each bone matrix and its inverse start as identity, which leaves vertices where they are.
  for (u32 i = 0; i < MAX_BONE_MATRICES; ++i) {
    g_oMVPConstants.tranforms[i] = identity;
    g_oMVPConstants.inverse[i] = identity;
  }
  g_oLightConstants = LightBuffer();
}

namespace {
struct constant_images_init {
  constant_images_init() { resetConstantImages(); }
} g_oConstantImagesInit;
}  // namespace
