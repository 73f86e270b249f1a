/*
 * Implements the out-of-line parts of the float vector, matrix and quaternion library:
 * component-wise vector arithmetic, row-vector transforms, matrix builders, inversion and
 * decomposition, and quaternion algebra. Nearly everything rests on rowTimes, which multiplies one
 * row vector by a matrix. XMMatrixMultiply applies rowTimes to each row of the left matrix, so a
 * product A * B transforms by A and then by B. XMQuaternionMultiply keeps the same a-then-b order,
 * and XMVector3Rotate, XMQuaternionRotationRollPitchYaw and XMMatrixDecompose depend on that
 * order. No state is kept between calls.
 */
#include "platform/math/xmath.h"
#include <algorithm>

namespace DirectX {

XMFLOAT4X4::XMFLOAT4X4(float m00, float m01, float m02, float m03, float m10, float m11, float m12, float m13,
                       float m20, float m21, float m22, float m23, float m30, float m31, float m32, float m33)
    : m{{m00, m01, m02, m03}, {m10, m11, m12, m13}, {m20, m21, m22, m23}, {m30, m31, m32, m33}} {}

XMMATRIX::XMMATRIX(float m00, float m01, float m02, float m03, float m10, float m11, float m12, float m13,
                   float m20, float m21, float m22, float m23, float m30, float m31, float m32, float m33)
    : r{{{m00, m01, m02, m03}}, {{m10, m11, m12, m13}}, {{m20, m21, m22, m23}}, {{m30, m31, m32, m33}}} {}

// Delegates to XMMatrixMultiply, so for row vectors v * (A * B) applies A first and B second.
XMMATRIX XMMATRIX::operator*(const XMMATRIX& o) const { return XMMatrixMultiply(*this, o); }
XMMATRIX& XMMATRIX::operator*=(const XMMATRIX& o) {
  *this = XMMatrixMultiply(*this, o);
  return *this;
}

XMVECTOR XMVectorAdd(XMVECTOR a, XMVECTOR b) { return {{a[0] + b[0], a[1] + b[1], a[2] + b[2], a[3] + b[3]}}; }
XMVECTOR XMVectorSubtract(XMVECTOR a, XMVECTOR b) { return {{a[0] - b[0], a[1] - b[1], a[2] - b[2], a[3] - b[3]}}; }
XMVECTOR XMVectorMultiply(XMVECTOR a, XMVECTOR b) { return {{a[0] * b[0], a[1] * b[1], a[2] * b[2], a[3] * b[3]}}; }
XMVECTOR XMVectorScale(XMVECTOR v, float s) { return {{v[0] * s, v[1] * s, v[2] * s, v[3] * s}}; }
XMVECTOR XMVectorNegate(XMVECTOR v) { return {{-v[0], -v[1], -v[2], -v[3]}}; }
XMVECTOR XMVectorMin(XMVECTOR a, XMVECTOR b) {
  return {{std::min(a[0], b[0]), std::min(a[1], b[1]), std::min(a[2], b[2]), std::min(a[3], b[3])}};
}
XMVECTOR XMVectorMax(XMVECTOR a, XMVECTOR b) {
  return {{std::max(a[0], b[0]), std::max(a[1], b[1]), std::max(a[2], b[2]), std::max(a[3], b[3])}};
}
XMVECTOR XMVectorAbs(XMVECTOR v) { return {{std::fabs(v[0]), std::fabs(v[1]), std::fabs(v[2]), std::fabs(v[3])}}; }
// t is not clamped: t = 0 gives a, t = 1 gives b, and t = 2 extrapolates to 2b - a.
XMVECTOR XMVectorLerp(XMVECTOR a, XMVECTOR b, float t) { return a + (b - a) * t; }

// The dot product is copied into all four lanes so callers can read it with XMVectorGetX; the w
// lanes never enter the sum.
XMVECTOR XMVector3Dot(XMVECTOR a, XMVECTOR b) { return XMVectorReplicate(a[0] * b[0] + a[1] * b[1] + a[2] * b[2]); }
XMVECTOR XMVector3Cross(XMVECTOR a, XMVECTOR b) {
  return {{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0], 0.0f}};
}
XMVECTOR XMVector3Length(XMVECTOR v) { return XMVectorReplicate(std::sqrt(XMVectorGetX(XMVector3Dot(v, v)))); }
// A zero or negative length returns the zero vector instead of dividing by zero. w is divided by
// the same 3D length, so (3, 4, 0, 2) becomes (0.6, 0.8, 0, 0.4).
XMVECTOR XMVector3Normalize(XMVECTOR v) {
  float l = XMVectorGetX(XMVector3Length(v));
  if (l <= 0.0f) return XMVectorZero();
  return {{v[0] / l, v[1] / l, v[2] / l, v[3] / l}};
}
XMVECTOR XMVector4Dot(XMVECTOR a, XMVECTOR b) {
  return XMVectorReplicate(a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]);
}
XMVECTOR XMVector4Length(XMVECTOR v) { return XMVectorReplicate(std::sqrt(XMVectorGetX(XMVector4Dot(v, v)))); }
// A zero-length input returns zero; otherwise the vector is scaled by the reciprocal of its 4D
// length.
XMVECTOR XMVector4Normalize(XMVECTOR v) {
  float l = XMVectorGetX(XMVector4Length(v));
  if (l <= 0.0f) return XMVectorZero();
  return v * (1.0f / l);
}

// Computes the row vector (x, y, z, w) times m: output lane c is the dot product with column c of
// m. Row 3 of m holds translation, so w = 1 adds it and w = 0 drops it.
static XMVECTOR rowTimes(float x, float y, float z, float w, const XMMATRIX& m) {
  XMVECTOR o;
  for (int c = 0; c < 4; ++c) o[c] = x * m.r[0][c] + y * m.r[1][c] + z * m.r[2][c] + w * m.r[3][c];
  return o;
}
XMVECTOR XMVector3Transform(XMVECTOR v, const XMMATRIX& m) { return rowTimes(v[0], v[1], v[2], 1.0f, m); }
XMVECTOR XMVector3TransformCoord(XMVECTOR v, const XMMATRIX& m) {
  XMVECTOR o = rowTimes(v[0], v[1], v[2], 1.0f, m);
  // The division runs only when w is non-zero, after which w is 1; a w of exactly 0 leaves the
  // product undivided.
  if (o[3] != 0.0f) o = o * (1.0f / o[3]);
  return o;
}
XMVECTOR XMVector3TransformNormal(XMVECTOR v, const XMMATRIX& m) { return rowTimes(v[0], v[1], v[2], 0.0f, m); }
XMVECTOR XMVector4Transform(XMVECTOR v, const XMMATRIX& m) { return rowTimes(v[0], v[1], v[2], v[3], m); }

XMVECTOR XMVector3Rotate(XMVECTOR v, XMVECTOR q) {
  // q * v * conjugate(q), written with our multiply order (a then b).
  XMVECTOR p = XMVectorSetW(v, 0.0f);
  // XMQuaternionMultiply(a, b) is the Hamilton product b * a, so the inner call gives p * conj(q)
  // and the outer call gives q * p * conj(q).
  XMVECTOR r = XMQuaternionMultiply(XMQuaternionMultiply(XMQuaternionConjugate(q), p), q);
  return XMVectorSetW(r, 0.0f);
}
// The conjugate equals the inverse only for a unit quaternion, so q must be normalized.
XMVECTOR XMVector3InverseRotate(XMVECTOR v, XMVECTOR q) { return XMVector3Rotate(v, XMQuaternionConjugate(q)); }
bool XMVector3NearEqual(XMVECTOR a, XMVECTOR b, XMVECTOR e) {
  for (int i = 0; i < 3; ++i)
    if (!(std::fabs(a[i] - b[i]) <= e[i])) return false;
  return true;
}

XMMATRIX XMLoadFloat4x4(const XMFLOAT4X4* p) {
  XMMATRIX m;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m.r[r][c] = p->m[r][c];
  return m;
}
XMMATRIX XMLoadFloat3x4(const XMFLOAT3X4* p) {
  // Three rows of four: the transpose of an affine 4x3, as the library loads it.
  XMMATRIX m = XMMatrixIdentity();
  // Row r of the 3x4 becomes column r of the 4x4. The fourth column keeps its identity values (0,
  // 0, 0, 1), so the source's fourth column lands in row 3 as the translation.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) m.r[c][r] = p->m[r][c];
  return m;
}
void XMStoreFloat4x4(XMFLOAT4X4* p, const XMMATRIX& m) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) p->m[r][c] = m.r[r][c];
}

// The inverse of the load: columns 0 to 2 of m are written as rows. The fourth column of m is
// never read.
void XMStoreFloat3x4(XMFLOAT3X4* p, const XMMATRIX& m) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) p->m[r][c] = m.r[c][r];
}

XMMATRIX XMMatrixIdentity() { return XMMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1); }

XMMATRIX XMMatrixMultiply(const XMMATRIX& a, const XMMATRIX& b) {
  XMMATRIX o;
  // Row r of the product is row r of a transformed by b, which is what makes a act before b.
  for (int r = 0; r < 4; ++r) o.r[r] = rowTimes(a.r[r][0], a.r[r][1], a.r[r][2], a.r[r][3], b);
  return o;
}

XMMATRIX XMMatrixTranspose(const XMMATRIX& m) {
  XMMATRIX o;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) o.r[r][c] = m.r[c][r];
  return o;
}

XMMATRIX XMMatrixInverse(XMVECTOR* pDeterminant, const XMMATRIX& m) {
  // Cofactor expansion in double: bind matrices carry inch-sized translations.
  double a[16], inv[16];
  // Flattens the matrix row by row, so a[i] is m.r[i / 4][i % 4]; for example, a[13] is row 3,
  // column 1, the y translation.
  for (int i = 0; i < 16; ++i) a[i] = m.r[i / 4][i % 4];
  // inv receives the adjugate (the transposed cofactor matrix) in the same row-major order, so
  // inv[i] / det is the inverse.
  inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] + a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
  inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] - a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
  inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] + a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
  inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] - a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
  inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] - a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
  inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] + a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
  inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] - a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
  inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] + a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
  inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] + a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
  inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] - a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
  inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] + a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
  inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] - a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
  inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] - a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
  inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] + a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
  inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] - a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
  inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] + a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
  // Expands the determinant along the first row, reusing the cofactors already stored in inv[0],
  // inv[4], inv[8] and inv[12].
  double det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
  if (pDeterminant) *pDeterminant = XMVectorReplicate(static_cast<float>(det));
  XMMATRIX o;
  // Only an exact zero determinant is treated as singular. Worked case, Scaling(2, 2, 2): inv[0] =
  // 2 * 2 * 1 = 4 and det = 2 * 4 = 8, so element [0][0] is 0.5.
  for (int i = 0; i < 16; ++i) o.r[i / 4][i % 4] = det == 0.0 ? 0.0f : static_cast<float>(inv[i] / det);
  return o;
}

XMVECTOR XMMatrixDeterminant(const XMMATRIX& m) {
  XMVECTOR d;
  // The determinant is found by computing a full inverse and discarding it.
  XMMatrixInverse(&d, m);
  return d;
}

// Translation is placed in the fourth row, matching v * M with row vectors.
XMMATRIX XMMatrixTranslation(float x, float y, float z) { return XMMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1); }
XMMATRIX XMMatrixTranslationFromVector(XMVECTOR v) { return XMMatrixTranslation(v[0], v[1], v[2]); }
XMMATRIX XMMatrixScaling(float x, float y, float z) { return XMMATRIX(x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1); }
XMMATRIX XMMatrixScalingFromVector(XMVECTOR v) { return XMMatrixScaling(v[0], v[1], v[2]); }

XMMATRIX XMMatrixRotationX(float a) {
  float s = std::sin(a), c = std::cos(a);
  // A row vector (0, 1, 0) maps to (0, c, s); at a = π/2, the y axis turns onto the z axis.
  return XMMATRIX(1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1);
}
XMMATRIX XMMatrixRotationY(float a) {
  float s = std::sin(a), c = std::cos(a);
  return XMMATRIX(c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1);
}
XMMATRIX XMMatrixRotationZ(float a) {
  float s = std::sin(a), c = std::cos(a);
  return XMMATRIX(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
}
XMMATRIX XMMatrixRotationAxis(XMVECTOR axis, float fAngle) {
  // The axis is normalized inside XMQuaternionRotationAxis. A zero axis gives (0, 0, 0, cos(a/2)),
  // and XMMatrixRotationQuaternion turns that into the identity.
  return XMMatrixRotationQuaternion(XMQuaternionRotationAxis(axis, fAngle));
}

XMMATRIX XMMatrixRotationNormal(XMVECTOR normalAxis, float fAngle) {
  float s = std::sin(fAngle * 0.5f), c = std::cos(fAngle * 0.5f);
  // The axis is used as given, so it must already be unit length for the result to be a pure
  // rotation.
  return XMMatrixRotationQuaternion(XMVectorSet(normalAxis[0] * s, normalAxis[1] * s, normalAxis[2] * s, c));
}

XMMATRIX XMMatrixAffineTransformation(XMVECTOR scaling, XMVECTOR rotationOrigin, XMVECTOR rotationQuaternion,
                                      XMVECTOR translation) {
  XMMATRIX m = XMMatrixScalingFromVector(scaling);
  XMVECTOR o = XMVectorSetW(rotationOrigin, 0.0f);
  // Row 3 starts as (0, 0, 0, 1), and subtracting the origin (w forced to 0) makes it (-ox, -oy,
  // -oz, 1) while keeping w at 1.
  m.r[3] = m.r[3] - o;
  m = m * XMMatrixRotationQuaternion(rotationQuaternion);
  // Adds the origin back after the rotation, then the translation; both have w 0, so row 3 keeps w
  // = 1.
  m.r[3] = m.r[3] + o + XMVectorSetW(translation, 0.0f);
  return m;
}

// Assumes a unit quaternion and does not normalize it. The terms appear transposed from the
// column-vector form because vectors multiply from the left.
XMMATRIX XMMatrixRotationQuaternion(XMVECTOR q) {
  float x = q[0], y = q[1], z = q[2], w = q[3];
  float xx = x * x, yy = y * y, zz = z * z, xy = x * y, xz = x * z, yz = y * z, wx = w * x, wy = w * y, wz = w * z;
  return XMMATRIX(1 - 2 * (yy + zz), 2 * (xy + wz), 2 * (xz - wy), 0,
                  2 * (xy - wz), 1 - 2 * (xx + zz), 2 * (yz + wx), 0,
                  2 * (xz + wy), 2 * (yz - wx), 1 - 2 * (xx + yy), 0,
                  0, 0, 0, 1);
}

XMMATRIX XMMatrixRotationRollPitchYaw(float fPitch, float fYaw, float fRoll) {
  return XMMatrixRotationQuaternion(XMQuaternionRotationRollPitchYaw(fPitch, fYaw, fRoll));
}

bool XMMatrixDecompose(XMVECTOR* pScale, XMVECTOR* pRotQuat, XMVECTOR* pTrans, const XMMATRIX& m) {
  XMVECTOR rows[3] = {m.r[0], m.r[1], m.r[2]};
  float s[3];
  for (int i = 0; i < 3; ++i) {
    // w is cleared so each scale is the length of the 3x3 row only.
    rows[i][3] = 0.0f;
    s[i] = XMVectorGetX(XMVector3Length(rows[i]));
  }
  // The translation comes from row 3 and is written even when the decomposition fails.
  if (pTrans) *pTrans = XMVectorSet(m.r[3][0], m.r[3][1], m.r[3][2], 1.0f);
  // Any zero-length row makes the rotation undefined, so the function fails.
  bool ok = s[0] != 0.0f && s[1] != 0.0f && s[2] != 0.0f;
  if (ok) {
    XMVECTOR cross = XMVector3Cross(rows[0], rows[1]);
    // A negative triple product marks a reflection, and its sign goes onto the x scale. Worked
    // case, Scaling(-1, 1, 1): the cross of rows 0 and 1 is (0, 0, -1), whose dot with (0, 0, 1)
    // is -1, so s[0] = -1 and the rotation is the identity.
    if (XMVectorGetX(XMVector3Dot(cross, rows[2])) < 0.0f) s[0] = -s[0];
  }
  if (pScale) *pScale = XMVectorSet(s[0], s[1], s[2], 0.0f);
  if (!ok) {
    // On failure, the scale has already been stored, zeros included, and the rotation is reported
    // as the identity.
    if (pRotQuat) *pRotQuat = XMQuaternionIdentity();
    return false;
  }
  XMMATRIX r = XMMatrixIdentity();
  // Dividing each row by its signed scale leaves an orthonormal 3x3 when the matrix has no shear.
  for (int i = 0; i < 3; ++i) r.r[i] = rows[i] * (1.0f / s[i]);
  if (pRotQuat) *pRotQuat = XMQuaternionRotationMatrix(r);
  return true;
}

XMMATRIX XMMatrixPerspectiveFovLH(float fFovY, float fAspect, float fNear, float fFar) {
  // h is cot(fovY / 2). Depth becomes range * z - range * near, with w' = z, so z = near maps to 0
  // and z = far maps to (far * (far - near) / (far - near)) / far = 1.
  float h = 1.0f / std::tan(fFovY * 0.5f);
  float w = h / fAspect;
  float range = fFar / (fFar - fNear);
  return XMMATRIX(w, 0, 0, 0, 0, h, 0, 0, 0, 0, range, 1, 0, 0, -range * fNear, 0);
}

XMMATRIX XMMatrixLookToLH(XMVECTOR eye, XMVECTOR dir, XMVECTOR up) {
  XMVECTOR z = XMVector3Normalize(dir);
  // If up is parallel to dir, the cross product is zero and x normalizes to the zero vector.
  XMVECTOR x = XMVector3Normalize(XMVector3Cross(up, z));
  XMVECTOR y = XMVector3Cross(z, x);
  float tx = -XMVectorGetX(XMVector3Dot(x, eye));
  float ty = -XMVectorGetX(XMVector3Dot(y, eye));
  float tz = -XMVectorGetX(XMVector3Dot(z, eye));
  // The basis axes become columns, and row 3 holds -dot(axis, eye), so the eye maps to the origin.
  return XMMATRIX(x[0], y[0], z[0], 0, x[1], y[1], z[1], 0, x[2], y[2], z[2], 0, tx, ty, tz, 1);
}
XMMATRIX XMMatrixOrthographicLH(float fViewWidth, float fViewHeight, float fNear, float fFar) {
  float range = 1.0f / (fFar - fNear);
  // Depth maps range * (z - near): near goes to 0 and far goes to 1, with w left at 1.
  return XMMATRIX(2.0f / fViewWidth, 0, 0, 0, 0, 2.0f / fViewHeight, 0, 0, 0, 0, range, 0, 0, 0, -range * fNear, 1);
}
XMMATRIX XMMatrixLookAtLH(XMVECTOR eye, XMVECTOR focus, XMVECTOR up) { return XMMatrixLookToLH(eye, focus - eye, up); }

XMVECTOR XMQuaternionMultiply(XMVECTOR a, XMVECTOR b) {
  // Rotation a, then b: the Hamilton product b * a.
  float ax = a[0], ay = a[1], az = a[2], aw = a[3];
  float bx = b[0], by = b[1], bz = b[2], bw = b[3];
  // Lanes are ordered x, y, z, w; the products are those of b * a.
  return {{bw * ax + bx * aw + by * az - bz * ay,
           bw * ay - bx * az + by * aw + bz * ax,
           bw * az + bx * ay - by * ax + bz * aw,
           bw * aw - bx * ax - by * ay - bz * az}};
}
XMVECTOR XMQuaternionConjugate(XMVECTOR q) { return {{-q[0], -q[1], -q[2], q[3]}}; }
XMVECTOR XMQuaternionInverse(XMVECTOR q) {
  // The inverse is the conjugate divided by the squared norm; a zero quaternion returns zero.
  float l = XMVectorGetX(XMVector4Dot(q, q));
  if (l <= 0.0f) return XMVectorZero();
  return XMQuaternionConjugate(q) * (1.0f / l);
}
XMVECTOR XMQuaternionNormalize(XMVECTOR q) { return XMVector4Normalize(q); }

XMVECTOR XMQuaternionSlerp(XMVECTOR a, XMVECTOR b, float t) {
  float c = XMVectorGetX(XMVector4Dot(a, b));
  // q and -q are the same rotation; flipping b when the dot is negative takes the shorter arc.
  if (c < 0.0f) {
    c = -c;
    b = -b;
  }
  float wa, wb;
  // Near-parallel inputs use linear weights to avoid dividing by sin(ang) close to 0. The result
  // is not renormalized.
  if (c > 1.0f - 0.00001f) {
    wa = 1.0f - t;
    wb = t;
  } else {
    // The min clamps rounding above 1, which would otherwise make acos return NaN.
    float ang = std::acos(std::min(c, 1.0f));
    float s = std::sin(ang);
    wa = std::sin((1.0f - t) * ang) / s;
    wb = std::sin(t * ang) / s;
  }
  return a * wa + b * wb;
}

XMVECTOR XMQuaternionRotationMatrix(const XMMATRIX& m) {
  float m00 = m.r[0][0], m11 = m.r[1][1], m22 = m.r[2][2];
  float tr = m00 + m11 + m22;
  XMVECTOR q;
  // Picks the largest of the trace and the diagonal entries so s stays well away from zero. For
  // the identity, tr = 3 and s = 4, giving (0, 0, 0, 1).
  if (tr > 0.0f) {
    float s = std::sqrt(tr + 1.0f) * 2.0f;
    // Indices match the layout of XMMatrixRotationQuaternion: m.r[1][2] - m.r[2][1] = 4wx, and s =
    // 4w, so the first lane is x.
    q = XMVectorSet((m.r[1][2] - m.r[2][1]) / s, (m.r[2][0] - m.r[0][2]) / s, (m.r[0][1] - m.r[1][0]) / s, 0.25f * s);
  } else if (m00 > m11 && m00 > m22) {
    float s = std::sqrt(1.0f + m00 - m11 - m22) * 2.0f;
    q = XMVectorSet(0.25f * s, (m.r[0][1] + m.r[1][0]) / s, (m.r[2][0] + m.r[0][2]) / s, (m.r[1][2] - m.r[2][1]) / s);
  } else if (m11 > m22) {
    float s = std::sqrt(1.0f + m11 - m00 - m22) * 2.0f;
    q = XMVectorSet((m.r[0][1] + m.r[1][0]) / s, 0.25f * s, (m.r[1][2] + m.r[2][1]) / s, (m.r[2][0] - m.r[0][2]) / s);
  } else {
    float s = std::sqrt(1.0f + m22 - m00 - m11) * 2.0f;
    q = XMVectorSet((m.r[2][0] + m.r[0][2]) / s, (m.r[1][2] + m.r[2][1]) / s, 0.25f * s, (m.r[0][1] - m.r[1][0]) / s);
  }
  return XMQuaternionNormalize(q);
}

XMVECTOR XMQuaternionRotationAxis(XMVECTOR axis, float fAngle) {
  // A zero axis normalizes to zero, which yields (0, 0, 0, cos(a/2)).
  XMVECTOR n = XMVector3Normalize(axis);
  float s = std::sin(fAngle * 0.5f), c = std::cos(fAngle * 0.5f);
  return XMVectorSet(n[0] * s, n[1] * s, n[2] * s, c);
}

XMVECTOR XMQuaternionRotationRollPitchYaw(float fPitch, float fYaw, float fRoll) {
  // Roll (Z), then pitch (X), then yaw (Y).
  XMVECTOR qz = XMQuaternionRotationAxis(XMVectorSet(0, 0, 1, 0), fRoll);
  XMVECTOR qx = XMQuaternionRotationAxis(XMVectorSet(1, 0, 0, 0), fPitch);
  XMVECTOR qy = XMQuaternionRotationAxis(XMVectorSet(0, 1, 0, 0), fYaw);
  // With the a-then-b multiply, roll about Z is applied first, then pitch about X, then yaw about
  // Y.
  return XMQuaternionMultiply(XMQuaternionMultiply(qz, qx), qy);
}

}  // namespace DirectX
