#pragma once
// IEEE 754 half precision to single precision through lookup tables (one
// table walk per value, no arithmetic per component).
#include <cstring>
#include "foundation/types.h"

struct half_tables {
  u32 m_aMantissa[2048];
  u32 m_aExponent[64];
  u16 m_aOffset[64];
  half_tables();
};

extern const half_tables g_oHalfTables;

inline f32 halfToFloat(u16 h) {
  u32 bits = g_oHalfTables.m_aMantissa[g_oHalfTables.m_aOffset[h >> 10] + (h & 0x3FF)] +
             g_oHalfTables.m_aExponent[h >> 10];
  f32 f;
  std::memcpy(&f, &bits, 4);
  return f;
}
