// envgen: writes the image-based-lighting images of the 3D view at build
// time, as DDS files:
//   env_specular.dds    specular environment cube, BC6H_UF16, full mip chain;
//                       level m prefiltered for roughness min(1, m / 4)
//   env_irradiance.dds  diffuse irradiance cube, BC6H_UF16, full mip chain
//   brdf_lut.dds        split-sum BRDF table, 256 x 256 A32B32G32R32F;
//                       u = cos(N, V), v = 1 - roughness; red scale, green bias
// usage: envgen <output folder> <specular size> <irradiance size>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>
#include "environment.h"

using namespace envgen;

namespace {

// Half-float bits of a non-negative float, rounded to nearest, at most the
// largest finite half.
uint16_t toHalf(float f) {
  if (!(f > 0)) return 0;
  if (f >= 65504.0f) return 0x7BFF;
  uint32_t bits;
  memcpy(&bits, &f, 4);
  int exp = int((bits >> 23) & 0xFF) - 127 + 15;
  uint32_t mant = bits & 0x7FFFFF;
  if (exp <= 0) {
    if (exp < -10) return 0;
    mant |= 0x800000;
    uint32_t shift = uint32_t(14 - exp);
    uint32_t h = mant >> shift;
    if ((mant >> (shift - 1)) & 1) ++h;
    return uint16_t(h);
  }
  uint32_t h = (uint32_t(exp) << 10) | (mant >> 13);
  if (mant & 0x1000) ++h;  // round half up; a carry moves into the exponent correctly
  return uint16_t(std::min<uint32_t>(h, 0x7BFF));
}

// BC6H_UF16, one region with 10-bit endpoints (mode 11): per block the
// per-channel minimum and maximum, 16 steps on the line between them.
const int kWeights[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};

int unquantize10(int q) { return q == 0 ? 0 : q == 1023 ? 0xFFFF : ((q << 16) + 0x8000) >> 10; }
int finalOf(int interp) { return (interp * 31) >> 6; }

struct bit_writer {
  uint8_t* out;
  int pos = 0;
  void put(uint32_t value, int bits) {
    for (int i = 0; i < bits; ++i, ++pos)
      if ((value >> i) & 1) out[pos >> 3] |= uint8_t(1u << (pos & 7));
  }
};

void encodeBlock(const uint16_t texels[16][3], uint8_t out[16]) {
  int qa[3], qb[3], ua[3], ub[3];
  for (int c = 0; c < 3; ++c) {
    int lo = 0x7BFF, hi = 0;
    for (int i = 0; i < 16; ++i) {
      lo = std::min<int>(lo, texels[i][c]);
      hi = std::max<int>(hi, texels[i][c]);
    }
    int a = std::clamp(lo / 31, 0, 1023), b = std::clamp(hi / 31, 0, 1023);
    while (a > 0 && finalOf(unquantize10(a)) > lo) --a;
    while (b < 1023 && finalOf(unquantize10(b)) < hi) ++b;
    qa[c] = a;
    qb[c] = b;
    ua[c] = unquantize10(a);
    ub[c] = unquantize10(b);
  }
  int index[16];
  for (int i = 0; i < 16; ++i) {
    long best = -1;
    for (int w = 0; w < 16; ++w) {
      long err = 0;
      for (int c = 0; c < 3; ++c) {
        int v = finalOf(((64 - kWeights[w]) * ua[c] + kWeights[w] * ub[c] + 32) >> 6);
        long d = v - texels[i][c];
        err += d * d;
      }
      if (best < 0 || err < best) {
        best = err;
        index[i] = w;
      }
    }
  }
  // The first texel's index has no top bit: swap the ends when it is set.
  if (index[0] >= 8) {
    for (int c = 0; c < 3; ++c) std::swap(qa[c], qb[c]);
    for (int& i : index) i = 15 - i;
  }
  memset(out, 0, 16);
  bit_writer w{out};
  w.put(0x03, 5);
  for (int c = 0; c < 3; ++c) w.put(uint32_t(qa[c]), 10);
  for (int c = 0; c < 3; ++c) w.put(uint32_t(qb[c]), 10);
  w.put(uint32_t(index[0]), 3);
  for (int i = 1; i < 16; ++i) w.put(uint32_t(index[i]), 4);
}

template <typename F>
void parallelFor(int count, F fn) {
  unsigned n = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < n; ++t)
    threads.emplace_back([&, t] {
      for (int i = int(t); i < count; i += int(n)) fn(i);
    });
  for (std::thread& th : threads) th.join();
}

// One BC6H cube: level by level, face by face, radiance(direction, level).
template <typename F>
std::vector<uint8_t> encodeCube(int size, int levels, F radiance) {
  std::vector<uint8_t> faces[6];
  parallelFor(6, [&](int f) {
    for (int level = 0, s = size; level < levels; ++level, s = std::max(1, s / 2)) {
      int blocks = (s + 3) / 4;
      size_t at = faces[f].size();
      faces[f].resize(at + size_t(blocks) * blocks * 16);
      for (int by = 0; by < blocks; ++by)
        for (int bx = 0; bx < blocks; ++bx) {
          uint16_t texels[16][3];
          for (int i = 0; i < 16; ++i) {
            // Texels past a level smaller than a block repeat its edge.
            int x = std::min(bx * 4 + i % 4, s - 1), y = std::min(by * 4 + i / 4, s - 1);
            vec3 l = radiance(cubeDirection(f, x, y, s), level);
            texels[i][0] = toHalf(l.x);
            texels[i][1] = toHalf(l.y);
            texels[i][2] = toHalf(l.z);
          }
          encodeBlock(texels, &faces[f][at + (size_t(by) * blocks + bx) * 16]);
        }
    }
  });
  std::vector<uint8_t> all;
  for (auto& f : faces) all.insert(all.end(), f.begin(), f.end());
  return all;
}

void putU32(std::vector<uint8_t>& out, size_t at, uint32_t v) { memcpy(&out[at], &v, 4); }

// "DDS " and the 124-byte header; with dxgiFormat, the DX10 header of a cube.
std::vector<uint8_t> ddsHeader(int size, int levels, uint32_t fourCC, uint32_t dxgiFormat, bool cube) {
  std::vector<uint8_t> h(4 + 124 + (dxgiFormat ? 20 : 0), 0);
  memcpy(h.data(), "DDS ", 4);
  putU32(h, 4, 124);
  putU32(h, 8, 0x1 | 0x2 | 0x4 | 0x1000 | (levels > 1 ? 0x20000 : 0));
  putU32(h, 12, uint32_t(size));
  putU32(h, 16, uint32_t(size));
  putU32(h, 28, uint32_t(levels));
  putU32(h, 76, 32);
  putU32(h, 80, 0x4);
  putU32(h, 84, fourCC);
  putU32(h, 108, 0x1000 | (levels > 1 ? 0x400008 : 0) | (cube ? 0x8 : 0));
  putU32(h, 112, cube ? 0x200 | 0xFC00 : 0);
  if (dxgiFormat) {
    putU32(h, 128, dxgiFormat);
    putU32(h, 132, 3);  // 2D texture
    putU32(h, 136, cube ? 0x4 : 0);
    putU32(h, 140, 1);
  }
  return h;
}

int fullChain(int size) {
  int levels = 1;
  while (size > 1) size /= 2, ++levels;
  return levels;
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& header, const std::vector<uint8_t>& body) {
  std::string tmp = path + ".tmp";
  FILE* f = fopen(tmp.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(header.data(), 1, header.size(), f) == header.size() &&
            fwrite(body.data(), 1, body.size(), f) == body.size();
  ok = (fclose(f) == 0) && ok;
  if (ok) ok = std::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) std::remove(tmp.c_str());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: envgen <output folder> <specular size> <irradiance size>\n");
    return 2;
  }
  const std::string dir = argv[1];
  const int specularSize = atoi(argv[2]), irradianceSize = atoi(argv[3]);
  for (int s : {specularSize, irradianceSize})
    if (s < 4 || s > 16384 || (s & (s - 1))) {
      fprintf(stderr, "envgen: cube sizes must be powers of two from 4 to 16384\n");
      return 2;
    }
  const sh9 sh = projectEnvironment();
  const uint32_t BC6H_UF16 = 95, A32B32G32R32F = 116;

  int levels = fullChain(specularSize);
  std::vector<uint8_t> specular = encodeCube(specularSize, levels, [&](vec3 d, int level) {
    return prefilteredRadiance(sh, d, roughnessOfLevel(level));
  });
  if (!writeFile(dir + "/env_specular.dds", ddsHeader(specularSize, levels, 0x30315844 /* DX10 */, BC6H_UF16, true),
                 specular)) {
    fprintf(stderr, "envgen: cannot write %s/env_specular.dds\n", dir.c_str());
    return 1;
  }

  levels = fullChain(irradianceSize);
  std::vector<uint8_t> diffuse =
      encodeCube(irradianceSize, levels, [&](vec3 d, int) { return irradiance(sh, d); });
  if (!writeFile(dir + "/env_irradiance.dds",
                 ddsHeader(irradianceSize, levels, 0x30315844 /* DX10 */, BC6H_UF16, true), diffuse)) {
    fprintf(stderr, "envgen: cannot write %s/env_irradiance.dds\n", dir.c_str());
    return 1;
  }

  const int lutSize = 256;
  std::vector<uint8_t> lut(size_t(lutSize) * lutSize * 16);
  parallelFor(lutSize, [&](int y) {
    for (int x = 0; x < lutSize; ++x) {
      float texel[4] = {0, 0, 0, 1};
      integrateBrdf((x + 0.5f) / lutSize, 1 - (y + 0.5f) / lutSize, 256, texel[0], texel[1]);
      memcpy(&lut[(size_t(y) * lutSize + x) * 16], texel, 16);
    }
  });
  if (!writeFile(dir + "/brdf_lut.dds", ddsHeader(lutSize, 1, A32B32G32R32F, 0, false), lut)) {
    fprintf(stderr, "envgen: cannot write %s/brdf_lut.dds\n", dir.c_str());
    return 1;
  }
  return 0;
}
