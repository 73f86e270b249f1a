#include "platform/fbx/fbx_math.h"

#include <cmath>
#include <cstring>
#include <limits>

const FbxTime FBXSDK_TIME_INFINITE(std::numeric_limits<FbxLongLong>::max());

namespace {
constexpr double kDegToRad = 3.14159265358979323846 / 180.0;
constexpr double kRadToDeg = 180.0 / 3.14159265358979323846;

// The rotation part of an affine matrix whose columns have unit length.
FbxQuaternion quaternionOf(const double R[3][3]) {
  // R[r][c]
  FbxQuaternion q;
  const double trace = R[0][0] + R[1][1] + R[2][2];
  if (trace > 0) {
    const double s = std::sqrt(trace + 1.0) * 2.0;
    q[3] = 0.25 * s;
    q[0] = (R[2][1] - R[1][2]) / s;
    q[1] = (R[0][2] - R[2][0]) / s;
    q[2] = (R[1][0] - R[0][1]) / s;
  } else if (R[0][0] > R[1][1] && R[0][0] > R[2][2]) {
    const double s = std::sqrt(1.0 + R[0][0] - R[1][1] - R[2][2]) * 2.0;
    q[3] = (R[2][1] - R[1][2]) / s;
    q[0] = 0.25 * s;
    q[1] = (R[0][1] + R[1][0]) / s;
    q[2] = (R[0][2] + R[2][0]) / s;
  } else if (R[1][1] > R[2][2]) {
    const double s = std::sqrt(1.0 + R[1][1] - R[0][0] - R[2][2]) * 2.0;
    q[3] = (R[0][2] - R[2][0]) / s;
    q[0] = (R[0][1] + R[1][0]) / s;
    q[1] = 0.25 * s;
    q[2] = (R[1][2] + R[2][1]) / s;
  } else {
    const double s = std::sqrt(1.0 + R[2][2] - R[0][0] - R[1][1]) * 2.0;
    q[3] = (R[1][0] - R[0][1]) / s;
    q[0] = (R[0][2] + R[2][0]) / s;
    q[1] = (R[1][2] + R[2][1]) / s;
    q[2] = 0.25 * s;
  }
  const double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  if (n > 0)
    for (int i = 0; i < 4; ++i) q[i] /= n;
  return q;
}

// Rotation rows and column scales of an affine matrix.
void splitRotationScale(const FbxAMatrix& a, double R[3][3], double scale[3], double& sign) {
  double cols[3][3];
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < 3; ++r) cols[c][r] = a.m[c][r];
    scale[c] = std::sqrt(cols[c][0] * cols[c][0] + cols[c][1] * cols[c][1] + cols[c][2] * cols[c][2]);
  }
  const double det = cols[0][0] * (cols[1][1] * cols[2][2] - cols[2][1] * cols[1][2]) -
                     cols[1][0] * (cols[0][1] * cols[2][2] - cols[2][1] * cols[0][2]) +
                     cols[2][0] * (cols[0][1] * cols[1][2] - cols[1][1] * cols[0][2]);
  sign = det < 0 ? -1.0 : 1.0;
  if (sign < 0) scale[0] = -scale[0];
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) R[r][c] = scale[c] != 0 ? cols[c][r] / scale[c] : (r == c ? 1.0 : 0.0);
}
}  // namespace

void FbxAMatrix::SetIdentity() {
  std::memset(m, 0, sizeof(m));
  for (int i = 0; i < 4; ++i) m[i][i] = 1.0;
}

FbxAMatrix fbxEulerMatrix(const FbxDouble3& degrees, EFbxRotationOrder order) {
  static const int kOrders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}};
  const int o = (order >= eEulerXYZ && order <= eEulerZYX) ? order : eEulerXYZ;
  // The first axis acts first, so it stands rightmost in the product: r =
  // A3 * (A2 * (A1 * I)), each A the rotation about one axis. Only the 3 x 3
  // block changes, and each of its entries is what the full 4 x 4 product
  // sums: the terms of the two entries of A's row that are not zero, in the
  // product's order, after a zero (the terms with a zero factor add nothing).
  double r[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};  // r[column][row]
  for (int i = 0; i < 3; ++i) {
    const int axis = kOrders[o][i];
    const double angle = degrees[axis] * kDegToRad;
    const double c = std::cos(angle), s = std::sin(angle);
    const int a = (axis + 1) % 3, b = (axis + 2) % 3;
    // Row a of A holds c in column a and -s in column b; row b holds s in
    // column a and c in column b; row `axis` holds 1 in column `axis`.
    for (int col = 0; col < 3; ++col) {
      const double ra = r[col][a], rb = r[col][b];
      const double rowA0 = a < b ? c * ra : -s * rb, rowA1 = a < b ? -s * rb : c * ra;
      const double rowB0 = a < b ? s * ra : c * rb, rowB1 = a < b ? c * rb : s * ra;
      r[col][a] = (0.0 + rowA0) + rowA1;
      r[col][b] = (0.0 + rowB0) + rowB1;
      r[col][axis] = 0.0 + 1.0 * r[col][axis];
    }
  }
  FbxAMatrix out;
  for (int col = 0; col < 3; ++col)
    for (int row = 0; row < 3; ++row) out.m[col][row] = r[col][row];
  return out;
}

void FbxAMatrix::SetTRS(const FbxVector4& t, const FbxVector4& r, const FbxVector4& s) {
  FbxAMatrix rot = fbxEulerMatrix(FbxDouble3(r[0], r[1], r[2]), eEulerXYZ);
  SetIdentity();
  for (int c = 0; c < 3; ++c)
    for (int row = 0; row < 3; ++row) m[c][row] = rot.m[c][row] * s[c];
  SetT(t);
}

void FbxAMatrix::SetT(const FbxVector4& t) {
  m[3][0] = t[0];
  m[3][1] = t[1];
  m[3][2] = t[2];
  m[3][3] = 1.0;
}

void FbxAMatrix::SetQ(const FbxQuaternion& q) {
  const double x = q[0], y = q[1], z = q[2], w = q[3];
  const double R[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                          {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                          {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) m[c][r] = R[r][c];
}

FbxVector4 FbxAMatrix::GetT() const { return FbxVector4(m[3][0], m[3][1], m[3][2], 1.0); }

FbxQuaternion FbxAMatrix::GetQ() const {
  double R[3][3], s[3], sign;
  splitRotationScale(*this, R, s, sign);
  return quaternionOf(R);
}

FbxVector4 FbxAMatrix::GetS() const {
  double R[3][3], s[3], sign;
  splitRotationScale(*this, R, s, sign);
  return FbxVector4(s[0], s[1], s[2], 0.0);
}

FbxVector4 FbxAMatrix::GetR() const {
  double R[3][3], s[3], sign;
  splitRotationScale(*this, R, s, sign);
  // R = Rz * Ry * Rx: R[2][0] = -sin(y).
  double x, y, z;
  const double sy = -R[2][0];
  if (std::fabs(sy) < 0.9999999) {
    y = std::asin(sy);
    x = std::atan2(R[2][1], R[2][2]);
    z = std::atan2(R[1][0], R[0][0]);
  } else {
    y = sy > 0 ? 3.14159265358979323846 / 2 : -3.14159265358979323846 / 2;
    x = std::atan2(-R[1][2], R[1][1]);
    z = 0;
  }
  return FbxVector4(x * kRadToDeg, y * kRadToDeg, z * kRadToDeg, 0.0);
}

FbxAMatrix FbxAMatrix::operator*(const FbxAMatrix& b) const {
  FbxAMatrix out;
  const auto affine = [](const FbxAMatrix& x) {
    return x.m[0][3] == 0 && x.m[1][3] == 0 && x.m[2][3] == 0 && x.m[3][3] == 1;
  };
  if (affine(*this) && affine(b)) {
    // Both keep (0, 0, 0, 1) as their last row: the sums below are those of
    // the full product without its terms whose factor is that row's zero
    // (which add nothing), in the same order.
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 3; ++r) {
        double v = 0.0 + m[0][r] * b.m[c][0];
        v = v + m[1][r] * b.m[c][1];
        v = v + m[2][r] * b.m[c][2];
        if (c == 3) v = v + m[3][r];
        out.m[c][r] = v;
      }
    return out;
  }
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) {
      double v = 0;
      for (int k = 0; k < 4; ++k) v += m[k][r] * b.m[c][k];
      out.m[c][r] = v;
    }
  return out;
}

FbxVector4 FbxAMatrix::MultT(const FbxVector4& v) const {
  FbxVector4 out;
  for (int r = 0; r < 4; ++r) {
    double s = 0;
    for (int k = 0; k < 4; ++k) s += m[k][r] * v[k];
    out[r] = s;
  }
  return out;
}

FbxAMatrix FbxAMatrix::Inverse() const {
  // Gauss-Jordan on the mathematical matrix A(r, c) = m[c][r].
  double a[4][8];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      a[r][c] = m[c][r];
      a[r][c + 4] = r == c ? 1.0 : 0.0;
    }
  for (int col = 0; col < 4; ++col) {
    int pivot = col;
    for (int r = col + 1; r < 4; ++r)
      if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
    if (std::fabs(a[pivot][col]) < 1e-300) return FbxAMatrix();
    if (pivot != col)
      for (int c = 0; c < 8; ++c) std::swap(a[pivot][c], a[col][c]);
    const double d = a[col][col];
    for (int c = 0; c < 8; ++c) a[col][c] /= d;
    for (int r = 0; r < 4; ++r) {
      if (r == col) continue;
      const double f = a[r][col];
      if (f == 0) continue;
      for (int c = 0; c < 8; ++c) a[r][c] -= f * a[col][c];
    }
  }
  FbxAMatrix out;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out.m[c][r] = a[r][c + 4];
  return out;
}

void FbxAMatrix::GetElements16(double out[16]) const {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) out[c * 4 + r] = m[c][r];
}

void FbxAMatrix::SetElements16(const double in[16]) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) m[c][r] = in[c * 4 + r];
}

void FbxMatrix::GetElements(FbxVector4& t, FbxQuaternion& q, FbxVector4& shearing, FbxVector4& scaling,
                            double& sign) const {
  double R[3][3], s[3];
  splitRotationScale(*this, R, s, sign);
  t = GetT();
  q = quaternionOf(R);
  shearing = FbxVector4(0, 0, 0, 0);
  scaling = FbxVector4(s[0], s[1], s[2], 0.0);
}

void FbxTime::SetSecondDouble(double seconds) {
  mTime = static_cast<FbxLongLong>(std::llround(seconds * static_cast<double>(sTicksPerSecond)));
}
