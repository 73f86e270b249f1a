#pragma once
// UTF-8 and UTF-16, converted exactly. Every text of the program is UTF-8;
// Windows takes UTF-16, and so do the texts of version-5 models. This header
// is the one place that converts between the two: every layer includes it
// (it depends on nothing but the standard library and, on Windows, the
// machine's code page for text that is not UTF-8).
#include <cstddef>
#include <string>
#ifdef _WIN32
#include <windows.h>
#endif

namespace utf {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes the character that starts at p (n > 0 bytes left) into c and
// nUsed. False for bytes that start no valid UTF-8 character (a stray
// continuation byte, an overlong form, a surrogate, a value past U+10FFFF, a
// sequence cut short): c is then U+FFFD and nUsed the bytes of the broken
// sequence (at least 1), so that each one costs one replacement.
inline bool decodeUtf8(const char* p, size_t n, char32_t& c, size_t& nUsed) {
  const unsigned char b0 = static_cast<unsigned char>(p[0]);
  nUsed = 1;
  c = kReplacement;
  if (b0 < 0x80) {
    c = b0;
    return true;
  }
  size_t nLength;
  unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
  char32_t value;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    nLength = 2;
    value = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    nLength = 3;
    value = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // overlong below U+0800
    if (b0 == 0xED) hi = 0x9F;  // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    nLength = 4;
    value = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;  // overlong below U+10000
    if (b0 == 0xF4) hi = 0x8F;  // past U+10FFFF
  } else {
    return false;
  }
  for (size_t i = 1; i < nLength; ++i) {
    if (i >= n) return false;
    const unsigned char b = static_cast<unsigned char>(p[i]);
    if (b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xBF)) return false;
    value = (value << 6) | (b & 0x3F);
    nUsed = i + 1;
  }
  nUsed = nLength;
  c = value;
  return true;
}

// Appends the UTF-16 form of n bytes of UTF-8 to out (C: char16_t, or
// wchar_t on Windows). Bytes that are not UTF-8 become U+FFFD; false when
// there were any.
template <typename C>
bool appendUtf16(const char* p, size_t n, std::basic_string<C>& out) {
  static_assert(sizeof(C) >= 2, "UTF-16 units need two bytes");
  bool bValid = true;
  out.reserve(out.size() + n);
  for (size_t i = 0; i < n;) {
    char32_t c;
    size_t nUsed;
    if (!decodeUtf8(p + i, n - i, c, nUsed)) bValid = false;
    i += nUsed;
    if (c < 0x10000) {
      out.push_back(static_cast<C>(c));
    } else {
      c -= 0x10000;
      out.push_back(static_cast<C>(0xD800 + (c >> 10)));
      out.push_back(static_cast<C>(0xDC00 + (c & 0x3FF)));
    }
  }
  return bValid;
}

// Appends the UTF-8 form of n UTF-16 units to out. A surrogate without its
// partner becomes U+FFFD; false when there was one.
template <typename C>
bool appendUtf8(const C* p, size_t n, std::string& out) {
  bool bValid = true;
  out.reserve(out.size() + n);
  for (size_t i = 0; i < n; ++i) {
    char32_t c = static_cast<char32_t>(p[i]) & 0xFFFF;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && (static_cast<char32_t>(p[i + 1]) & 0xFC00) == 0xDC00) {
      c = 0x10000 + ((c - 0xD800) << 10) + ((static_cast<char32_t>(p[i + 1]) & 0xFFFF) - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
      bValid = false;
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return bValid;
}

// How many of n bytes of UTF-8 fit into nMax bytes without cutting a
// character in two: the whole text when it fits, else the characters that
// fit whole.
inline size_t utf8FitLength(const char* p, size_t n, size_t nMax) {
  if (n <= nMax) return n;
  size_t i = 0;
  while (i < n) {
    char32_t c;
    size_t nUsed;
    decodeUtf8(p + i, n - i, c, nUsed);
    if (i + nUsed > nMax) break;
    i += nUsed;
  }
  return i;
}

// The same for UTF-16 units: a surrogate pair stays whole.
template <typename C>
size_t utf16FitLength(const C* p, size_t n, size_t nMax) {
  if (n <= nMax) return n;
  if (nMax > 0 && (static_cast<char32_t>(p[nMax - 1]) & 0xFC00) == 0xD800 &&
      (static_cast<char32_t>(p[nMax]) & 0xFC00) == 0xDC00)
    return nMax - 1;
  return nMax;
}

// ---- texts as the system takes them

// The UTF-16 text Windows gets for a UTF-8 text. Text that is not UTF-8 (a
// path an older version kept in the machine's code page) is read in that
// code page, so it still names its file.
inline std::wstring toSystem(const char* p, size_t n) {
  std::wstring w;
  if (appendUtf16(p, n, w)) return w;
#ifdef _WIN32
  const int nUnits = MultiByteToWideChar(CP_ACP, 0, p, static_cast<int>(n), nullptr, 0);
  w.assign(nUnits > 0 ? static_cast<size_t>(nUnits) : 0, L'\0');
  if (nUnits > 0) MultiByteToWideChar(CP_ACP, 0, p, static_cast<int>(n), &w[0], nUnits);
#endif
  return w;
}
inline std::wstring toSystem(const std::string& text) { return toSystem(text.data(), text.size()); }

// The UTF-8 text of a text from Windows (up to its terminator).
inline std::string fromSystem(const wchar_t* text) {
  std::string s;
  if (!text) return s;
  size_t n = 0;
  while (text[n]) ++n;
  appendUtf8(text, n, s);
  return s;
}

// A file name as the disk calls of the platform code take it: its UTF-16
// form on Windows; the UTF-8 bytes themselves in the native build.
#ifdef _WIN32
inline std::wstring diskName(const std::string& name) { return toSystem(name); }
#else
inline const std::string& diskName(const std::string& name) { return name; }
#endif

}  // namespace utf
