/*
 * Builds the three tables that halfToFloat reads: a half's sign and exponent bits pick an exponent
 * word and a mantissa-table offset, and its ten mantissa bits index within that half of the
 * mantissa table.
 */
#include "formats/half_float.h"

static u32 convertMantissa(u32 i) {
  u32 m = i << 13;
  u32 e = 0;
  // This loop ends only for a nonzero i, so entry 0 is set separately.
  while (!(m & 0x00800000u)) {
    e -= 0x00800000u;
    m <<= 1;
  }
  m &= ~0x00800000u;
  e += 0x38800000u;
  return m | e;
}

half_tables::half_tables() {
  m_aMantissa[0] = 0;
  for (u32 i = 1; i < 1024; ++i) m_aMantissa[i] = convertMantissa(i);  // subnormals
  for (u32 i = 1024; i < 2048; ++i) m_aMantissa[i] = 0x38000000u + ((i - 1024) << 13);
  m_aExponent[0] = 0;
  for (u32 i = 1; i < 31; ++i) m_aExponent[i] = i << 23;
  m_aExponent[31] = 0x47800000u;
  m_aExponent[32] = 0x80000000u;
  for (u32 i = 33; i < 63; ++i) m_aExponent[i] = 0x80000000u + ((i - 32) << 23);
  m_aExponent[63] = 0xC7800000u;
  // Sign-and-exponent indexes 0 and 32 (zero exponent) read the first 1024 mantissa entries; every
  // other index reads the second 1024.
  for (u32 i = 0; i < 64; ++i) m_aOffset[i] = (i == 0 || i == 32) ? 0 : 1024;
}

const half_tables g_oHalfTables;
