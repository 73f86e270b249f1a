#pragma once
// Vectors, quaternions, matrices and time of the FBX layer. Everything is in
// double precision, as FBX files store it. Matrices act on column vectors and
// keep the translation in elements 12, 13 and 14 (row 3 of the stored
// layout), which is how FBX files lay out their 16-double matrices.
#include <cstddef>
#include <cstdint>

using FbxDouble = double;
using FbxLongLong = std::int64_t;

struct FbxDouble3 {
  double mData[3] = {0, 0, 0};
  FbxDouble3() = default;
  FbxDouble3(double x, double y, double z) : mData{x, y, z} {}
  double& operator[](int i) { return mData[i]; }
  double operator[](int i) const { return mData[i]; }
};

struct FbxDouble4 {
  double mData[4] = {0, 0, 0, 0};
  FbxDouble4() = default;
  FbxDouble4(double x, double y, double z, double w) : mData{x, y, z, w} {}
  double& operator[](int i) { return mData[i]; }
  double operator[](int i) const { return mData[i]; }
};

using FbxColor = FbxDouble4;

class FbxVector2 {
public:
  double mData[2] = {0, 0};
  FbxVector2() = default;
  FbxVector2(double u, double v) : mData{u, v} {}
  double& operator[](int i) { return mData[i]; }
  double operator[](int i) const { return mData[i]; }
};

class FbxVector4 {
public:
  double mData[4] = {0, 0, 0, 0};
  FbxVector4() = default;
  FbxVector4(double x, double y, double z, double w = 1.0) : mData{x, y, z, w} {}
  FbxVector4(const FbxDouble3& v) : mData{v[0], v[1], v[2], 1.0} {}
  double& operator[](int i) { return mData[i]; }
  double operator[](int i) const { return mData[i]; }
};

// x, y, z, w.
class FbxQuaternion {
public:
  double mData[4] = {0, 0, 0, 1};
  FbxQuaternion() = default;
  FbxQuaternion(double x, double y, double z, double w) : mData{x, y, z, w} {}
  double& operator[](int i) { return mData[i]; }
  double operator[](int i) const { return mData[i]; }
};

// Euler orders: the first axis named is applied first.
enum EFbxRotationOrder {
  eEulerXYZ = 0,
  eEulerXZY,
  eEulerYZX,
  eEulerYXZ,
  eEulerZXY,
  eEulerZYX,
  eSphericXYZ
};

// An affine transform.
class FbxAMatrix {
public:
  FbxAMatrix() { SetIdentity(); }
  FbxAMatrix(const FbxVector4& t, const FbxVector4& r, const FbxVector4& s) { SetTRS(t, r, s); }

  void SetIdentity();
  // Translation, Euler angles in degrees applied X, Y, then Z, and scaling.
  void SetTRS(const FbxVector4& t, const FbxVector4& r, const FbxVector4& s);
  void SetT(const FbxVector4& t);
  void SetQ(const FbxQuaternion& q);
  FbxVector4 GetT() const;
  // Euler angles in degrees for the order X, Y, Z.
  FbxVector4 GetR() const;
  FbxQuaternion GetQ() const;
  FbxVector4 GetS() const;
  FbxAMatrix Inverse() const;
  FbxAMatrix operator*(const FbxAMatrix& m) const;
  FbxVector4 MultT(const FbxVector4& v) const;
  double Get(int row, int col) const { return m[row][col]; }
  void Set(int row, int col, double v) { m[row][col] = v; }
  // The 16 values in file order.
  void GetElements16(double out[16]) const;
  void SetElements16(const double in[16]);

  // m[c][r]: column c, row r of the mathematical matrix.
  double m[4][4];
};

// A general 4x4 matrix (a pose entry may hold any).
class FbxMatrix : public FbxAMatrix {
public:
  FbxMatrix() = default;
  FbxMatrix(const FbxAMatrix& a) : FbxAMatrix(a) {}
  // Splits an affine matrix: translation, rotation, shearing (zero here),
  // scaling (negative x when the matrix mirrors, sign -1) and the sign.
  void GetElements(FbxVector4& t, FbxQuaternion& q, FbxVector4& shearing, FbxVector4& scaling,
                   double& sign) const;
};

// The rotation matrix of Euler angles in degrees for the given order.
FbxAMatrix fbxEulerMatrix(const FbxDouble3& degrees, EFbxRotationOrder order);

// FBX time: 46,186,158,000 ticks a second.
class FbxTime {
public:
  static constexpr FbxLongLong sTicksPerSecond = 46186158000LL;
  FbxTime() = default;
  explicit FbxTime(FbxLongLong ticks) : mTime(ticks) {}
  void Set(FbxLongLong ticks) { mTime = ticks; }
  FbxLongLong Get() const { return mTime; }
  void SetSecondDouble(double seconds);
  double GetSecondDouble() const { return static_cast<double>(mTime) / static_cast<double>(sTicksPerSecond); }
  bool operator==(const FbxTime& o) const { return mTime == o.mTime; }
  bool operator!=(const FbxTime& o) const { return mTime != o.mTime; }
  bool operator<(const FbxTime& o) const { return mTime < o.mTime; }

private:
  FbxLongLong mTime = 0;
};

// Time k of a grid that starts at `first` and moves on by `step`:
// first + k x step. Curves keep keys one step apart as such a grid (in
// ticks); an import samples a take on one (in seconds).
template <class T>
T fbxGridTime(T first, T step, size_t k) {
  return first + static_cast<T>(k) * step;
}

// Evaluating "at infinite time" means the static values, no animation.
extern const FbxTime FBXSDK_TIME_INFINITE;

class FbxTimeSpan {
public:
  FbxTimeSpan() = default;
  FbxTimeSpan(FbxTime start, FbxTime stop) : mStart(start), mStop(stop) {}
  void Set(FbxTime start, FbxTime stop) { mStart = start; mStop = stop; }
  FbxTime GetStart() const { return mStart; }
  FbxTime GetStop() const { return mStop; }

private:
  FbxTime mStart, mStop;
};
