// The math layer keeps the conventions the program relies on: row vectors,
// v * M, translation in the fourth row, left-handed rotations.
#include <gtest/gtest.h>
#include "platform/math/xmath.h"

using namespace DirectX;

namespace {
void expectMatrixNear(const XMMATRIX& a, const XMMATRIX& b, float tol = 1e-5f) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(a.r[r][c], b.r[r][c], tol) << "row " << r << " col " << c;
}
}  // namespace

TEST(XMath, TransformsUseRowVectorsAndTranslationInTheFourthRow) {
  XMVECTOR p = XMVector3Transform(XMVectorSet(1, 2, 3, 0), XMMatrixTranslation(10, 20, 30));
  EXPECT_FLOAT_EQ(XMVectorGetX(p), 11);
  EXPECT_FLOAT_EQ(XMVectorGetZ(p), 33);
  EXPECT_FLOAT_EQ(XMVectorGetW(p), 1);
  // A quarter turn about Z takes X to Y; about Y takes Z to X.
  XMVECTOR x = XMVector3TransformNormal(XMVectorSet(1, 0, 0, 0), XMMatrixRotationZ(XM_PIDIV2));
  EXPECT_NEAR(XMVectorGetY(x), 1.0f, 1e-6);
  XMVECTOR z = XMVector3TransformNormal(XMVectorSet(0, 0, 1, 0), XMMatrixRotationY(XM_PIDIV2));
  EXPECT_NEAR(XMVectorGetX(z), 1.0f, 1e-6);
  // Scale first, then translate: v * S * T.
  XMVECTOR st = XMVector3Transform(XMVectorSet(1, 1, 1, 0), XMMatrixScaling(2, 2, 2) * XMMatrixTranslation(1, 0, 0));
  EXPECT_FLOAT_EQ(XMVectorGetX(st), 3);
}

TEST(XMath, QuaternionsAgreeWithMatrices) {
  const XMVECTOR axis = XMVectorSet(0.3f, -0.5f, 0.8f, 0);
  const XMVECTOR q = XMQuaternionRotationAxis(axis, 0.7f);
  expectMatrixNear(XMMatrixRotationQuaternion(q), XMMatrixRotationAxis(axis, 0.7f));
  // Back from the matrix, up to sign.
  XMVECTOR back = XMQuaternionRotationMatrix(XMMatrixRotationQuaternion(q));
  EXPECT_NEAR(std::fabs(XMVectorGetX(XMVector4Dot(back, q))), 1.0f, 1e-5);
  // Multiply(a, b) is the rotation a followed by b, like M(a) * M(b).
  const XMVECTOR b = XMQuaternionRotationRollPitchYaw(0.2f, -0.4f, 1.1f);
  expectMatrixNear(XMMatrixRotationQuaternion(XMQuaternionMultiply(q, b)),
                   XMMatrixRotationQuaternion(q) * XMMatrixRotationQuaternion(b));
  expectMatrixNear(XMMatrixRotationRollPitchYaw(0.2f, -0.4f, 1.1f),
                   XMMatrixRotationZ(1.1f) * XMMatrixRotationX(0.2f) * XMMatrixRotationY(-0.4f));
  // Rotating a vector by a quaternion matches its rotation matrix.
  for (const XMVECTOR v : {XMVectorSet(1, 0, 0, 0), XMVectorSet(0.5f, -2, 3, 7)}) {
    const XMVECTOR r = XMVector3Rotate(v, q), m = XMVector3TransformNormal(v, XMMatrixRotationQuaternion(q));
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(r[i], m[i], 1e-5);
    EXPECT_EQ(XMVectorGetW(r), 0.0f);
  }
  // Slerp ends at its inputs.
  XMVECTOR s1 = XMQuaternionSlerp(q, b, 1.0f);
  EXPECT_NEAR(std::fabs(XMVectorGetX(XMVector4Dot(s1, b))), 1.0f, 1e-5);
}

TEST(XMath, InverseDecomposeAndStores) {
  const XMMATRIX m = XMMatrixScaling(2, 3, 4) * XMMatrixRotationQuaternion(XMQuaternionRotationRollPitchYaw(0.3f, 0.2f, 0.1f)) *
                     XMMatrixTranslation(39.37f, -5, 12);
  XMVECTOR det;
  expectMatrixNear(XMMatrixInverse(&det, m) * m, XMMatrixIdentity(), 1e-4f);
  EXPECT_NEAR(XMVectorGetX(det), 24.0f, 1e-3);
  XMMATRIX singular = XMMatrixScaling(1, 0, 1);
  expectMatrixNear(XMMatrixInverse(&det, singular), XMMATRIX(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));

  XMVECTOR s, r, t;
  ASSERT_TRUE(XMMatrixDecompose(&s, &r, &t, m));
  EXPECT_NEAR(XMVectorGetY(s), 3.0f, 1e-5);
  EXPECT_NEAR(XMVectorGetX(t), 39.37f, 1e-4);
  expectMatrixNear(XMMatrixScaling(XMVectorGetX(s), XMVectorGetY(s), XMVectorGetZ(s)) * XMMatrixRotationQuaternion(r) *
                       XMMatrixTranslationFromVector(t), m, 1e-4f);

  XMFLOAT4X4 f;
  XMStoreFloat4x4(&f, m);
  expectMatrixNear(XMLoadFloat4x4(&f), m, 0);
  XMFLOAT3 v3;
  XMStoreFloat3(&v3, XMVectorSet(1, 2, 3, 4));
  EXPECT_FLOAT_EQ(v3.z, 3);

  // Looking down +Z from the origin is the identity view.
  expectMatrixNear(XMMatrixLookAtLH(XMVectorSet(0, 0, 0, 0), XMVectorSet(0, 0, 1, 0), XMVectorSet(0, 1, 0, 0)),
                   XMMatrixIdentity());
  XMMATRIX proj = XMMatrixPerspectiveFovLH(XM_PIDIV2, 1.0f, 1.0f, 100.0f);
  XMVECTOR nearPoint = XMVector3TransformCoord(XMVectorSet(0, 0, 1, 0), proj);
  XMVECTOR farPoint = XMVector3TransformCoord(XMVectorSet(0, 0, 100, 0), proj);
  EXPECT_NEAR(XMVectorGetZ(nearPoint), 0.0f, 1e-6);
  EXPECT_NEAR(XMVectorGetZ(farPoint), 1.0f, 1e-5);
}

namespace {
struct matrix_case {
  const char* name;
  XMMATRIX actual;
  XMMATRIX expected;
};
}  // namespace

// Matrices the 3D view builds each frame, against values worked out by hand.
TEST(XMath, ViewMatricesMatchHandComputedValues) {
  const float fovY = 1.2217305f, aspect = 1.5f;
  const float h = 1.0f / std::tan(fovY / 2), q = 100.0f / (100.0f - 0.1f);
  const matrix_case cases[] = {
      {"RotationX(pi/2)", XMMatrixRotationX(XM_PIDIV2), XMMATRIX(1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1)},
      {"RotationY(pi/2)", XMMatrixRotationY(XM_PIDIV2), XMMATRIX(0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1)},
      {"RotationZ(pi/2)", XMMatrixRotationZ(XM_PIDIV2), XMMATRIX(0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)},
      // The weapon frame: X by a quarter turn, then Z by a half turn.
      {"RotationX(pi/2) * RotationZ(pi)", XMMatrixRotationX(XM_PIDIV2) * XMMatrixRotationZ(XM_PI),
       XMMATRIX(-1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1)},
      {"PerspectiveFovLH", XMMatrixPerspectiveFovLH(fovY, aspect, 0.1f, 100.0f),
       XMMATRIX(h / aspect, 0, 0, 0, 0, h, 0, 0, 0, 0, q, 1, 0, 0, -q * 0.1f, 0)},
      // An eye at (2, 0, -3) looking along -Z (E - F with F ahead of E on +Z
      // looks backwards): x flips, z flips, the eye moves to the origin.
      {"LookToLH backwards", XMMatrixLookToLH(XMVectorSet(2, 0, -3, 1), XMVectorSet(0, 0, -1, 0), XMVectorSet(0, 1, 0, 0)),
       XMMATRIX(-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 2, 0, -3, 1)},
      {"LookToLH along +X", XMMatrixLookToLH(XMVectorSet(0, 1, 0, 1), XMVectorSet(5, 0, 0, 0), XMVectorSet(0, 1, 0, 0)),
       XMMATRIX(0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, -1, 0, 1)},
      {"Inverse(LookTo) holds the eye in row 3",
       XMMatrixInverse(nullptr, XMMatrixLookToLH(XMVectorSet(2, 0, -3, 1), XMVectorSet(0, 0, -1, 0), XMVectorSet(0, 1, 0, 0))),
       XMMATRIX(-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 2, 0, -3, 1)},
      {"Transpose", XMMatrixTranspose(XMMatrixTranslation(1, 2, 3)), XMMATRIX(1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1)},
      {"OrthographicLH", XMMatrixOrthographicLH(4, 2, 1, 11), XMMATRIX(0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.1f, 0, 0, 0, -0.1f, 1)},
      {"AffineTransformation", XMMatrixAffineTransformation(XMVectorSet(2, 2, 2, 0), XMVectorSet(1, 0, 0, 0),
                                                            XMQuaternionRotationAxis(XMVectorSet(0, 0, 1, 0), XM_PIDIV2),
                                                            XMVectorSet(0, 0, 5, 0)),
       XMMATRIX(0, 2, 0, 0, -2, 0, 0, 0, 0, 0, 2, 0, 1, -1, 5, 1)},
      {"RotationNormal", XMMatrixRotationNormal(XMVectorSet(0, 1, 0, 0), XM_PIDIV2), XMMatrixRotationY(XM_PIDIV2)},
  };
  for (const matrix_case& c : cases) {
    SCOPED_TRACE(c.name);
    expectMatrixNear(c.actual, c.expected, 1e-5f);
  }
}

TEST(XMath, VectorRotationBySlerpedQuaternions) {
  const XMVECTOR qz = XMQuaternionRotationAxis(XMVectorSet(0, 0, 1, 0), XM_PIDIV2);
  // Rotate agrees with the rotation matrix and with the hand value (X to Y).
  XMVECTOR r = XMVector3Rotate(XMVectorSet(1, 0, 0, 7), qz);
  EXPECT_TRUE(XMVector3NearEqual(r, XMVectorSet(0, 1, 0, 0), XMVectorReplicate(1e-6f)));
  EXPECT_FLOAT_EQ(XMVectorGetW(r), 0.0f);
  const XMVECTOR q = XMQuaternionRotationRollPitchYaw(0.4f, -1.2f, 0.9f);
  const XMVECTOR v = XMVectorSet(0.3f, -2.0f, 5.0f, 0);
  EXPECT_TRUE(XMVector3NearEqual(XMVector3Rotate(v, q), XMVector3TransformNormal(v, XMMatrixRotationQuaternion(q)),
                                 XMVectorReplicate(1e-5f)));
  EXPECT_TRUE(XMVector3NearEqual(XMVector3InverseRotate(XMVector3Rotate(v, q), q), v, XMVectorReplicate(1e-5f)));

  // Halfway between no turn and a quarter turn about Z is an eighth turn.
  XMVECTOR half = XMQuaternionSlerp(XMQuaternionIdentity(), qz, 0.5f);
  XMVECTOR d = XMVector3Rotate(XMVectorSet(1, 0, 0, 0), half);
  EXPECT_TRUE(XMVector3NearEqual(d, XMVectorSet(std::sqrt(0.5f), std::sqrt(0.5f), 0, 0), XMVectorReplicate(1e-5f)));
  // -qz is the same rotation: the shorter arc gives the same eighth turn.
  XMVECTOR halfNeg = XMQuaternionSlerp(XMQuaternionIdentity(), -qz, 0.5f);
  EXPECT_TRUE(XMVector3NearEqual(XMVector3Rotate(XMVectorSet(1, 0, 0, 0), halfNeg), d, XMVectorReplicate(1e-5f)));
  // Equal inputs give the input back (no division by a zero sine).
  XMVECTOR same = XMQuaternionSlerp(q, q, 0.3f);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(same[i], q[i], 1e-6f);
}
