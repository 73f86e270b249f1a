#pragma once
// A bounds-checked cursor over bytes that came from outside. Every read checks
// the bytes left first; a failed read clears a sticky ok flag and yields zeros,
// so a parser checks ok() once per record and reports one text.
#include <cstring>
#include <string>
#include "foundation/types.h"

class byte_cursor {
public:
  byte_cursor() = default;
  byte_cursor(const void* pData, size_t nSize) : m_pData(static_cast<const u8*>(pData)), m_nSize(nSize) {}

  bool ok() const { return m_bOk; }
  size_t pos() const { return m_nPos; }
  size_t size() const { return m_nSize; }
  size_t left() const { return m_nPos <= m_nSize ? m_nSize - m_nPos : 0; }
  const u8* data() const { return m_pData; }
  const u8* here() const { return m_pData + m_nPos; }
  void fail() { m_bOk = false; }

  // Moves to an absolute offset; false (and not ok) past the end.
  bool seek(size_t nPos) {
    if (nPos > m_nSize) { m_bOk = false; return false; }
    m_nPos = nPos;
    return true;
  }
  bool skip(size_t n) {
    if (n > left()) { m_bOk = false; m_nPos = m_nSize; return false; }
    m_nPos += n;
    return true;
  }
  bool read(void* pDst, size_t n) {
    if (n > left()) { m_bOk = false; std::memset(pDst, 0, n); m_nPos = m_nSize; return false; }
    std::memcpy(pDst, m_pData + m_nPos, n);
    m_nPos += n;
    return true;
  }
  template <typename T>
  T get() {
    T v{};
    read(&v, sizeof(T));
    return v;
  }
  u8 u8_() { return get<u8>(); }
  u16 u16_() { return get<u16>(); }
  u32 u32_() { return get<u32>(); }
  i32 i32_() { return get<i32>(); }
  f32 f32_() { return get<f32>(); }
  std::string str(size_t n) {
    if (n > left()) { m_bOk = false; m_nPos = m_nSize; return std::string(); }
    std::string s(reinterpret_cast<const char*>(m_pData + m_nPos), n);
    m_nPos += n;
    return s;
  }
  // True when `count` records of `each` bytes fit in what is left (no overflow).
  bool fits(u64 count, u64 each) const {
    if (each != 0 && count > static_cast<u64>(-1) / each) return false;
    return count * each <= left();
  }

private:
  const u8* m_pData = nullptr;
  size_t m_nSize = 0;
  size_t m_nPos = 0;
  bool m_bOk = true;
};
