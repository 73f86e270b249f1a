#pragma once
// A small float-only vector and matrix library with the names and conventions
// of the Windows math library the program was written against: row vectors,
// matrices multiplied on the right (v * M), translation in the fourth row,
// left-handed rotations, quaternions stored as (x, y, z, w).
#include <cmath>
#include <cstdint>

namespace DirectX {

constexpr float XM_PI = 3.141592654f;
constexpr float XM_2PI = 6.283185307f;
constexpr float XM_PIDIV2 = 1.570796327f;
constexpr float XM_PIDIV4 = 0.785398163f;

inline constexpr float XMConvertToRadians(float fDegrees) { return fDegrees * (XM_PI / 180.0f); }
inline constexpr float XMConvertToDegrees(float fRadians) { return fRadians * (180.0f / XM_PI); }

struct XMFLOAT2 {
  float x = 0, y = 0;
  XMFLOAT2() = default;
  constexpr XMFLOAT2(float _x, float _y) : x(_x), y(_y) {}
};

struct XMFLOAT3 {
  float x = 0, y = 0, z = 0;
  XMFLOAT3() = default;
  constexpr XMFLOAT3(float _x, float _y, float _z) : x(_x), y(_y), z(_z) {}
};

struct XMFLOAT4 {
  float x = 0, y = 0, z = 0, w = 0;
  XMFLOAT4() = default;
  constexpr XMFLOAT4(float _x, float _y, float _z, float _w) : x(_x), y(_y), z(_z), w(_w) {}
};

struct XMFLOAT4X4 {
  float m[4][4] = {};
  XMFLOAT4X4() = default;
  XMFLOAT4X4(float m00, float m01, float m02, float m03, float m10, float m11, float m12, float m13,
             float m20, float m21, float m22, float m23, float m30, float m31, float m32, float m33);
  float operator()(int r, int c) const { return m[r][c]; }
  float& operator()(int r, int c) { return m[r][c]; }
};

struct XMFLOAT3X4 {
  float m[3][4] = {};
};

// Four floats in a register-sized block; components are reachable by index.
struct alignas(16) XMVECTOR {
  float f[4];
  float operator[](int i) const { return f[i]; }
  float& operator[](int i) { return f[i]; }
};
using FXMVECTOR = XMVECTOR;
using GXMVECTOR = XMVECTOR;
using HXMVECTOR = XMVECTOR;
using CXMVECTOR = XMVECTOR;

struct alignas(16) XMMATRIX {
  XMVECTOR r[4];
  XMMATRIX() = default;
  XMMATRIX(float m00, float m01, float m02, float m03, float m10, float m11, float m12, float m13,
           float m20, float m21, float m22, float m23, float m30, float m31, float m32, float m33);
  XMMATRIX operator*(const XMMATRIX& o) const;
  XMMATRIX& operator*=(const XMMATRIX& o);
};
using FXMMATRIX = const XMMATRIX&;
using CXMMATRIX = const XMMATRIX&;

// Vectors
inline XMVECTOR XMVectorSet(float x, float y, float z, float w) { return XMVECTOR{{x, y, z, w}}; }
inline XMVECTOR XMVectorReplicate(float v) { return XMVECTOR{{v, v, v, v}}; }
inline XMVECTOR XMVectorZero() { return XMVECTOR{{0, 0, 0, 0}}; }
inline float XMVectorGetX(XMVECTOR v) { return v.f[0]; }
inline float XMVectorGetY(XMVECTOR v) { return v.f[1]; }
inline float XMVectorGetZ(XMVECTOR v) { return v.f[2]; }
inline float XMVectorGetW(XMVECTOR v) { return v.f[3]; }
inline XMVECTOR XMVectorSetX(XMVECTOR v, float x) { v.f[0] = x; return v; }
inline XMVECTOR XMVectorSetY(XMVECTOR v, float y) { v.f[1] = y; return v; }
inline XMVECTOR XMVectorSetZ(XMVECTOR v, float z) { v.f[2] = z; return v; }
inline XMVECTOR XMVectorSetW(XMVECTOR v, float w) { v.f[3] = w; return v; }
XMVECTOR XMVectorMin(XMVECTOR a, XMVECTOR b);
XMVECTOR XMVectorMax(XMVECTOR a, XMVECTOR b);
XMVECTOR XMVectorAbs(XMVECTOR v);
XMVECTOR XMVectorAdd(XMVECTOR a, XMVECTOR b);
XMVECTOR XMVectorSubtract(XMVECTOR a, XMVECTOR b);
XMVECTOR XMVectorMultiply(XMVECTOR a, XMVECTOR b);
XMVECTOR XMVectorScale(XMVECTOR v, float s);
XMVECTOR XMVectorNegate(XMVECTOR v);
XMVECTOR XMVectorLerp(XMVECTOR a, XMVECTOR b, float t);
XMVECTOR XMVector3Dot(XMVECTOR a, XMVECTOR b);
XMVECTOR XMVector3Cross(XMVECTOR a, XMVECTOR b);
XMVECTOR XMVector3Length(XMVECTOR v);
XMVECTOR XMVector3Normalize(XMVECTOR v);
XMVECTOR XMVector4Dot(XMVECTOR a, XMVECTOR b);
XMVECTOR XMVector4Length(XMVECTOR v);
XMVECTOR XMVector4Normalize(XMVECTOR v);
// (x, y, z, 1) * M, the w of the product kept.
XMVECTOR XMVector3Transform(XMVECTOR v, const XMMATRIX& m);
// (x, y, z, 1) * M divided by the product's w.
XMVECTOR XMVector3TransformCoord(XMVECTOR v, const XMMATRIX& m);
// (x, y, z, 0) * M: directions, no translation.
XMVECTOR XMVector3TransformNormal(XMVECTOR v, const XMMATRIX& m);
XMVECTOR XMVector4Transform(XMVECTOR v, const XMMATRIX& m);
// v rotated by the unit quaternion q (x, y, z of v; w of the result 0).
XMVECTOR XMVector3Rotate(XMVECTOR v, XMVECTOR q);
// v rotated by the inverse of the unit quaternion q.
XMVECTOR XMVector3InverseRotate(XMVECTOR v, XMVECTOR q);
// True when x, y and z of a and b differ by no more than those of epsilon.
bool XMVector3NearEqual(XMVECTOR a, XMVECTOR b, XMVECTOR epsilon);

inline XMVECTOR operator+(XMVECTOR a, XMVECTOR b) { return XMVectorAdd(a, b); }
inline XMVECTOR operator-(XMVECTOR a, XMVECTOR b) { return XMVectorSubtract(a, b); }
inline XMVECTOR operator-(XMVECTOR a) { return XMVectorNegate(a); }
inline XMVECTOR operator*(XMVECTOR a, float s) { return XMVectorScale(a, s); }
inline XMVECTOR operator*(float s, XMVECTOR a) { return XMVectorScale(a, s); }
inline XMVECTOR operator*(XMVECTOR a, XMVECTOR b) { return XMVectorMultiply(a, b); }

// Loads and stores
inline XMVECTOR XMLoadFloat2(const XMFLOAT2* p) { return XMVECTOR{{p->x, p->y, 0, 0}}; }
inline XMVECTOR XMLoadFloat3(const XMFLOAT3* p) { return XMVECTOR{{p->x, p->y, p->z, 0}}; }
inline XMVECTOR XMLoadFloat4(const XMFLOAT4* p) { return XMVECTOR{{p->x, p->y, p->z, p->w}}; }
inline void XMStoreFloat2(XMFLOAT2* p, XMVECTOR v) { p->x = v.f[0]; p->y = v.f[1]; }
inline void XMStoreFloat3(XMFLOAT3* p, XMVECTOR v) { p->x = v.f[0]; p->y = v.f[1]; p->z = v.f[2]; }
inline void XMStoreFloat4(XMFLOAT4* p, XMVECTOR v) { p->x = v.f[0]; p->y = v.f[1]; p->z = v.f[2]; p->w = v.f[3]; }
XMMATRIX XMLoadFloat4x4(const XMFLOAT4X4* p);
XMMATRIX XMLoadFloat3x4(const XMFLOAT3X4* p);
void XMStoreFloat4x4(XMFLOAT4X4* p, const XMMATRIX& m);
void XMStoreFloat3x4(XMFLOAT3X4* p, const XMMATRIX& m);

// Matrices
XMMATRIX XMMatrixIdentity();
XMMATRIX XMMatrixMultiply(const XMMATRIX& a, const XMMATRIX& b);
XMMATRIX XMMatrixTranspose(const XMMATRIX& m);
// Inverse of M; the determinant goes to *pDeterminant when given. A singular
// matrix gives all zeros (determinant 0), never infinities.
XMMATRIX XMMatrixInverse(XMVECTOR* pDeterminant, const XMMATRIX& m);
XMVECTOR XMMatrixDeterminant(const XMMATRIX& m);
XMMATRIX XMMatrixTranslation(float x, float y, float z);
XMMATRIX XMMatrixTranslationFromVector(XMVECTOR v);
XMMATRIX XMMatrixScaling(float x, float y, float z);
XMMATRIX XMMatrixScalingFromVector(XMVECTOR v);
XMMATRIX XMMatrixRotationX(float fAngle);
XMMATRIX XMMatrixRotationY(float fAngle);
XMMATRIX XMMatrixRotationZ(float fAngle);
XMMATRIX XMMatrixRotationAxis(XMVECTOR axis, float fAngle);
// As XMMatrixRotationAxis for an axis already of unit length.
XMMATRIX XMMatrixRotationNormal(XMVECTOR normalAxis, float fAngle);
// Rotation by a unit quaternion (x, y, z, w).
XMMATRIX XMMatrixRotationQuaternion(XMVECTOR q);
// Roll about Z, then pitch about X, then yaw about Y.
XMMATRIX XMMatrixRotationRollPitchYaw(float fPitch, float fYaw, float fRoll);
// Scale, rotation and translation of an affine matrix; false when a scale is 0.
// Scaling, then rotation by q about the origin, then translation:
// S * Translation(-origin) * R(q) * Translation(origin) * Translation(t).
XMMATRIX XMMatrixAffineTransformation(XMVECTOR scaling, XMVECTOR rotationOrigin, XMVECTOR rotationQuaternion,
                                      XMVECTOR translation);
bool XMMatrixDecompose(XMVECTOR* pScale, XMVECTOR* pRotQuat, XMVECTOR* pTrans, const XMMATRIX& m);
XMMATRIX XMMatrixPerspectiveFovLH(float fFovY, float fAspect, float fNear, float fFar);
XMMATRIX XMMatrixLookAtLH(XMVECTOR eye, XMVECTOR focus, XMVECTOR up);
XMMATRIX XMMatrixLookToLH(XMVECTOR eye, XMVECTOR dir, XMVECTOR up);
XMMATRIX XMMatrixOrthographicLH(float fViewWidth, float fViewHeight, float fNear, float fFar);

// Quaternions (x, y, z, w)
inline XMVECTOR XMQuaternionIdentity() { return XMVECTOR{{0, 0, 0, 1}}; }
// The rotation of a followed by the rotation of b.
XMVECTOR XMQuaternionMultiply(XMVECTOR a, XMVECTOR b);
XMVECTOR XMQuaternionConjugate(XMVECTOR q);
XMVECTOR XMQuaternionInverse(XMVECTOR q);
XMVECTOR XMQuaternionNormalize(XMVECTOR q);
// Spherical interpolation along the shorter arc; t = 0 gives a, t = 1 gives b
// (or -b, the same rotation). Nearly equal inputs are interpolated linearly.
XMVECTOR XMQuaternionSlerp(XMVECTOR a, XMVECTOR b, float t);
inline XMVECTOR XMQuaternionDot(XMVECTOR a, XMVECTOR b) { return XMVector4Dot(a, b); }
XMVECTOR XMQuaternionRotationMatrix(const XMMATRIX& m);
XMVECTOR XMQuaternionRotationAxis(XMVECTOR axis, float fAngle);
XMVECTOR XMQuaternionRotationRollPitchYaw(float fPitch, float fYaw, float fRoll);

}  // namespace DirectX
