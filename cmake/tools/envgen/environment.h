#pragma once
// The lighting environment of the 3D view, as functions of a direction: a
// sky over a ground with a sun, its diffuse irradiance and its radiance
// prefiltered for rough reflections, and the split-sum BRDF of the PBR
// shader. envgen bakes them into the view's images; tests check the baked
// images against them. Left-handed like the view: +Y up, the camera looks
// along +Z.
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace envgen {

struct vec3 {
  float x, y, z;
};
inline vec3 operator+(vec3 a, vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline vec3 operator*(vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float dot(vec3 a, vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline vec3 normalize(vec3 v) { return v * (1.0f / std::sqrt(dot(v, v))); }
inline vec3 lerp(vec3 a, vec3 b, float t) { return a + (b + a * -1.0f) * t; }
inline float smoothstep(float a, float b, float x) {
  float t = std::clamp((x - a) / (b - a), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

constexpr float kPi = 3.14159265358979f;

// Toward the sun: high, to the left and behind the camera, so that it lights
// the side of a model the view shows first.
inline vec3 sunDirection() { return normalize({-0.35f, 0.6f, -0.72f}); }
// Energy of the sun (irradiance on a surface facing it) and its sharpness as
// a spherical Gaussian exp(lambda * (cos - 1)).
constexpr float kSunEnergy = 3.0f;
constexpr float kSunSharpness = 4000.0f;

// Radiance of the sky and the ground, without the sun.
inline vec3 skyRadiance(vec3 d) {
  const vec3 zenith = {0.22f, 0.42f, 0.95f}, horizon = {1.15f, 1.1f, 1.05f};
  const vec3 groundNear = {0.34f, 0.30f, 0.26f}, groundFar = {0.16f, 0.14f, 0.12f};
  const float y = std::clamp(d.y, -1.0f, 1.0f);
  vec3 sky = lerp(horizon, zenith, std::sqrt(std::max(y, 0.0f)));
  // Brighter toward the sun.
  float toward = std::max(dot(d, sunDirection()), 0.0f);
  sky = sky * (1.0f + 0.6f * toward * toward * toward * toward);
  vec3 ground = lerp(groundNear, groundFar, std::sqrt(std::max(-y, 0.0f)));
  return lerp(ground, sky, smoothstep(-0.04f, 0.02f, y));
}

// Sun radiance seen through a lobe of the given sharpness (the sun's own
// width combined with it), its energy kept.
inline vec3 sunRadiance(vec3 d, float lobeSharpness) {
  float l = kSunSharpness;
  if (lobeSharpness > 0) l = kSunSharpness * lobeSharpness / (kSunSharpness + lobeSharpness);
  float amplitude = kSunEnergy * l / (2 * kPi * (1 - std::exp(-2 * l)));
  float g = amplitude * std::exp(l * (dot(d, sunDirection()) - 1));
  return vec3{1.0f, 0.92f, 0.8f} * g;
}

// Order-2 spherical harmonics of the sky (9 coefficients per channel) and
// the diffuse irradiance they give.
struct sh9 {
  vec3 c[9] = {};
};

inline void shBasis(vec3 d, float* b) {
  b[0] = 0.282095f;
  b[1] = 0.488603f * d.y;
  b[2] = 0.488603f * d.z;
  b[3] = 0.488603f * d.x;
  b[4] = 1.092548f * d.x * d.y;
  b[5] = 1.092548f * d.y * d.z;
  b[6] = 0.315392f * (3 * d.z * d.z - 1);
  b[7] = 1.092548f * d.x * d.z;
  b[8] = 0.546274f * (d.x * d.x - d.y * d.y);
}

// Direction through texel centre (x, y) of cube face f (0 +X, 1 -X, 2 +Y,
// 3 -Y, 4 +Z, 5 -Z) of a size x size face, as Direct3D samples cube maps.
inline vec3 cubeDirection(int f, int x, int y, int size) {
  float s = 2 * (x + 0.5f) / size - 1, t = 2 * (y + 0.5f) / size - 1;
  switch (f) {
    case 0: return normalize({1, -t, -s});
    case 1: return normalize({-1, -t, s});
    case 2: return normalize({s, 1, t});
    case 3: return normalize({s, -1, -t});
    case 4: return normalize({s, -t, 1});
    default: return normalize({-s, -t, -1});
  }
}

// The whole environment's harmonics: the sky integrated numerically over
// the cube's texels (weighted by their solid angle), the sun as a point.
inline sh9 projectEnvironment() {
  sh9 sh;
  const int n = 48;
  float b[9];
  for (int f = 0; f < 6; ++f)
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        float s = 2 * (x + 0.5f) / n - 1, t = 2 * (y + 0.5f) / n - 1;
        float r2 = 1 + s * s + t * t;
        float solidAngle = (4.0f / (n * n)) / (r2 * std::sqrt(r2));
        vec3 d = cubeDirection(f, x, y, n);
        vec3 l = skyRadiance(d) * solidAngle;
        shBasis(d, b);
        for (int i = 0; i < 9; ++i) sh.c[i] = sh.c[i] + l * b[i];
      }
  shBasis(sunDirection(), b);
  vec3 sun = vec3{1.0f, 0.92f, 0.8f} * kSunEnergy;
  for (int i = 0; i < 9; ++i) sh.c[i] = sh.c[i] + sun * b[i];
  return sh;
}

// Irradiance E(n) = integral of L(w) max(0, n.w) dw (not divided by pi).
inline vec3 irradiance(const sh9& sh, vec3 n) {
  const float band[9] = {kPi, 2 * kPi / 3, 2 * kPi / 3, 2 * kPi / 3, kPi / 4, kPi / 4, kPi / 4, kPi / 4, kPi / 4};
  float b[9];
  shBasis(n, b);
  vec3 e = {0, 0, 0};
  for (int i = 0; i < 9; ++i) e = e + sh.c[i] * (band[i] * b[i]);
  return {std::max(e.x, 0.0f), std::max(e.y, 0.0f), std::max(e.z, 0.0f)};
}

// Radiance along d as a GGX reflection of the given roughness gathers it:
// the sun widened to the lobe, the sky blending toward its diffuse average.
inline vec3 prefilteredRadiance(const sh9& sh, vec3 d, float roughness) {
  float alpha = roughness * roughness;
  float lobe = alpha > 0 ? 1.0f / (2 * alpha * alpha) : 0.0f;
  vec3 sky = lerp(skyRadiance(d), irradiance(sh, d) * (1.0f / kPi), roughness);
  return sky + sunRadiance(d, lobe);
}

// Roughness the PBR shader expects at a mip level of the specular cube (it
// reads level 4 x roughness).
inline float roughnessOfLevel(int level) { return std::min(1.0f, level / 4.0f); }

// The split-sum BRDF: the scale and bias of F0 for a view at cos(N, V) and
// a roughness, by importance-sampled GGX with Smith-Schlick visibility
// (k = alpha / 2, as for image-based light).
inline void integrateBrdf(float nDotV, float roughness, int samples, float& scale, float& bias) {
  nDotV = std::max(nDotV, 1e-4f);
  const vec3 v = {std::sqrt(1 - nDotV * nDotV), 0, nDotV};
  const float alpha = roughness * roughness, k = alpha / 2;
  scale = bias = 0;
  for (int i = 0; i < samples; ++i) {
    // Hammersley point i.
    uint32_t bits = uint32_t(i);
    bits = (bits << 16) | (bits >> 16);
    bits = ((bits & 0x55555555u) << 1) | ((bits & 0xAAAAAAAAu) >> 1);
    bits = ((bits & 0x33333333u) << 2) | ((bits & 0xCCCCCCCCu) >> 2);
    bits = ((bits & 0x0F0F0F0Fu) << 4) | ((bits & 0xF0F0F0F0u) >> 4);
    bits = ((bits & 0x00FF00FFu) << 8) | ((bits & 0xFF00FF00u) >> 8);
    float u1 = float(i) / samples, u2 = float(bits) * 2.3283064365386963e-10f;
    // Half vector from the GGX distribution around N = +Z.
    float phi = 2 * kPi * u1;
    float cosTheta = std::sqrt((1 - u2) / (1 + (alpha * alpha - 1) * u2));
    float sinTheta = std::sqrt(std::max(0.0f, 1 - cosTheta * cosTheta));
    vec3 h = {sinTheta * std::cos(phi), sinTheta * std::sin(phi), cosTheta};
    float vDotH = dot(v, h);
    vec3 l = h * (2 * vDotH) + v * -1.0f;
    float nDotL = l.z, nDotH = h.z;
    if (nDotL <= 0) continue;
    vDotH = std::max(vDotH, 0.0f);
    float g = (nDotV / (nDotV * (1 - k) + k)) * (nDotL / (nDotL * (1 - k) + k));
    float gVis = g * vDotH / (nDotH * nDotV);
    float fc = std::pow(1 - vDotH, 5.0f);
    scale += (1 - fc) * gVis;
    bias += fc * gVis;
  }
  scale /= samples;
  bias /= samples;
}

}  // namespace envgen
