#include "platform/fbx/fbx_record.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>

fbx_value fbx_value::i16(int v) {
  fbx_value o;
  o.m_cType = 'Y';
  o.m_nInt = static_cast<std::int16_t>(v);
  return o;
}
fbx_value fbx_value::boolean(bool v) {
  fbx_value o;
  o.m_cType = 'C';
  o.m_nInt = v ? 1 : 0;
  return o;
}
fbx_value fbx_value::i32(std::int32_t v) {
  fbx_value o;
  o.m_cType = 'I';
  o.m_nInt = v;
  return o;
}
fbx_value fbx_value::i64(std::int64_t v) {
  fbx_value o;
  o.m_cType = 'L';
  o.m_nInt = v;
  return o;
}
fbx_value fbx_value::f32(float v) {
  fbx_value o;
  o.m_cType = 'F';
  o.m_fReal = v;
  return o;
}
fbx_value fbx_value::f64(double v) {
  fbx_value o;
  o.m_cType = 'D';
  o.m_fReal = v;
  return o;
}
fbx_value fbx_value::string(const std::string& s) {
  fbx_value o;
  o.m_cType = 'S';
  o.m_strBytes = s;
  return o;
}
fbx_value fbx_value::raw(const std::string& s) {
  fbx_value o;
  o.m_cType = 'R';
  o.m_strBytes = s;
  return o;
}
namespace {
template <typename T, typename S>
fbx_value packed(char type, const S* v, size_t n) {
  fbx_value o = fbx_value::array(type, n);
  char* out = n ? &o.m_strBytes[0] : nullptr;
  for (size_t i = 0; i < n; ++i) {
    const T e = static_cast<T>(v[i]);
    std::memcpy(out + i * sizeof(T), &e, sizeof(T));
  }
  return o;
}

template <typename T>
T element(const std::string& bytes, size_t i) {
  T e;
  std::memcpy(&e, bytes.data() + i * sizeof(T), sizeof(T));
  return e;
}

std::int64_t clampedInt(double d) {
  if (!(d == d)) return 0;
  if (d >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (d <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(d);
}
}  // namespace

fbx_value fbx_value::array(char type, size_t count) {
  fbx_value o;
  o.m_cType = type;
  o.m_strBytes.resize(count * elementSize(type));
  return o;
}
fbx_value fbx_value::arrayF64(const std::vector<double>& v) { return packed<double>('d', v.data(), v.size()); }
fbx_value fbx_value::arrayF32(const std::vector<double>& v) { return packed<float>('f', v.data(), v.size()); }
fbx_value fbx_value::arrayF32(const float* v, size_t n) { return packed<float>('f', v, n); }
fbx_value fbx_value::arrayI32(const std::vector<std::int64_t>& v) { return packed<std::int32_t>('i', v.data(), v.size()); }
fbx_value fbx_value::arrayI32(const int* v, size_t n) { return packed<std::int32_t>('i', v, n); }
fbx_value fbx_value::arrayI64(const std::vector<std::int64_t>& v) { return packed<std::int64_t>('l', v.data(), v.size()); }
fbx_value fbx_value::arrayI64(const std::int64_t* v, size_t n) { return packed<std::int64_t>('l', v, n); }
fbx_value fbx_value::arrayBool(const std::vector<std::int64_t>& v) { return packed<std::uint8_t>('b', v.data(), v.size()); }

size_t fbx_value::elementSize(char type) {
  switch (type) {
    case 'd': case 'l': return 8;
    case 'f': case 'i': return 4;
    case 'b': return 1;
    default: return 0;
  }
}

double fbx_value::realAt(size_t i) const {
  switch (m_cType) {
    case 'd': return element<double>(m_strBytes, i);
    case 'f': return element<float>(m_strBytes, i);
    case 'l': return static_cast<double>(element<std::int64_t>(m_strBytes, i));
    case 'i': return element<std::int32_t>(m_strBytes, i);
    case 'b': return element<std::uint8_t>(m_strBytes, i);
    default: return 0.0;
  }
}

std::int64_t fbx_value::intAt(size_t i) const {
  switch (m_cType) {
    case 'd': return clampedInt(element<double>(m_strBytes, i));
    case 'f': return clampedInt(element<float>(m_strBytes, i));
    case 'l': return element<std::int64_t>(m_strBytes, i);
    case 'i': return element<std::int32_t>(m_strBytes, i);
    case 'b': return element<std::uint8_t>(m_strBytes, i);
    default: return 0;
  }
}

std::vector<double> fbx_value::reals() const {
  std::vector<double> v(arraySize());
  for (size_t i = 0; i < v.size(); ++i) v[i] = realAt(i);
  return v;
}

std::vector<std::int64_t> fbx_value::ints() const {
  std::vector<std::int64_t> v(arraySize());
  for (size_t i = 0; i < v.size(); ++i) v[i] = intAt(i);
  return v;
}

bool fbx_value::isNumber() const { return std::strchr("YCILFD", m_cType) != nullptr; }
bool fbx_value::isArray() const { return std::strchr("fdlib", m_cType) != nullptr; }
double fbx_value::asReal() const {
  if (m_cType == 'F' || m_cType == 'D') return m_fReal;
  if (isNumber()) return static_cast<double>(m_nInt);
  return 0.0;
}
std::int64_t fbx_value::asInt() const {
  if (m_cType == 'F' || m_cType == 'D') return clampedInt(m_fReal);
  if (isNumber()) return m_nInt;
  return 0;
}

fbx_record& fbx_record::add(const std::string& name) {
  m_vecChildren.push_back(std::make_unique<fbx_record>(name));
  return *m_vecChildren.back();
}
fbx_record& fbx_record::add(const std::string& name, fbx_value v) {
  fbx_record& r = add(name);
  r.m_vecValues.push_back(std::move(v));
  return r;
}
const fbx_record* fbx_record::find(const std::string& name) const {
  for (const auto& c : m_vecChildren)
    if (c->m_strName == name) return c.get();
  return nullptr;
}
fbx_record* fbx_record::find(const std::string& name) {
  for (auto& c : m_vecChildren)
    if (c->m_strName == name) return c.get();
  return nullptr;
}

// ---------------------------------------------------------------------------
// Writing

namespace {
const char kMagic[] = "Kaydara FBX Binary  ";
const unsigned char kFooterId[16] = {0xfa, 0xbc, 0xab, 0x09, 0xd0, 0xc8, 0xd4, 0x66,
                                     0xb1, 0x76, 0xfb, 0x83, 0x1c, 0xf7, 0x26, 0x7e};
const unsigned char kFooterMagic[16] = {0xf8, 0x5a, 0x8c, 0x6a, 0xde, 0xf5, 0xd9, 0x7e,
                                        0xec, 0xe9, 0x0c, 0xe3, 0x75, 0x8f, 0x29, 0x0b};

// An upper bound of the bytes a record takes (arrays uncompressed, with
// room for what deflate may add), so that the output grows once.
size_t recordBound(const fbx_record& r, bool wide) {
  const size_t w = wide ? 8 : 4;
  size_t n = 3 * w + 1 + r.m_strName.size() + (wide ? 25 : 13);
  for (const auto& v : r.m_vecValues) {
    if (v.isArray()) {
      const size_t raw = v.m_strBytes.size();
      n += 13 + raw + raw / 1000 + 64;
    } else {
      n += 9 + v.m_strBytes.size();
    }
  }
  for (const auto& c : r.m_vecChildren) n += recordBound(*c, wide);
  return n;
}

class binary_writer {
public:
  binary_writer(std::uint32_t version, size_t compressFrom) : m_bWide(version >= 7500), m_nCompressFrom(compressFrom) {}
  ~binary_writer() {
    if (m_bDeflating) deflateEnd(&m_oStream);
  }
  binary_writer(const binary_writer&) = delete;
  binary_writer& operator=(const binary_writer&) = delete;
  std::string m_strOut;

  template <typename T>
  void put(T v) {
    char b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    m_strOut.append(b, sizeof(T));
  }
  void putOffset(std::uint64_t v) {
    if (m_bWide) put<std::uint64_t>(v);
    else put<std::uint32_t>(static_cast<std::uint32_t>(v));
  }
  template <typename T>
  void patch(size_t at, T v) {
    std::memcpy(&m_strOut[at], &v, sizeof(T));
  }
  void patchOffset(size_t at, std::uint64_t v) {
    if (m_bWide) patch<std::uint64_t>(at, v);
    else patch<std::uint32_t>(at, static_cast<std::uint32_t>(v));
  }
  void nullRecord() { m_strOut.append(m_bWide ? 25 : 13, '\0'); }

  void record(const fbx_record& r) {
    const size_t start = m_strOut.size();
    putOffset(0);
    putOffset(r.m_vecValues.size());
    putOffset(0);
    // The name's length is one byte: a longer name is cut, length and all.
    const size_t nameLength = std::min<size_t>(r.m_strName.size(), 255);
    put<std::uint8_t>(static_cast<std::uint8_t>(nameLength));
    m_strOut.append(r.m_strName, 0, nameLength);
    const size_t valuesStart = m_strOut.size();
    for (const auto& v : r.m_vecValues) value(v);
    const size_t w = m_bWide ? 8 : 4;
    patchOffset(start + 2 * w, m_strOut.size() - valuesStart);
    for (const auto& c : r.m_vecChildren) record(*c);
    if (!r.m_vecChildren.empty() || r.m_vecValues.empty()) nullRecord();
    patchOffset(start, m_strOut.size());
  }

  // Count, encoding, byte length and the elements, deflated from
  // m_nCompressFrom elements on. One deflate stream serves every array.
  void array(const fbx_value& v) {
    const size_t count = v.arraySize();
    const size_t rawSize = count * fbx_value::elementSize(v.m_cType);
    const char* raw = v.m_strBytes.data();
    put<std::uint32_t>(static_cast<std::uint32_t>(count));
    if (m_nCompressFrom != 0 && count >= m_nCompressFrom && deflateArray(raw, rawSize)) return;
    put<std::uint32_t>(0);
    put<std::uint32_t>(static_cast<std::uint32_t>(rawSize));
    m_strOut.append(raw, rawSize);
  }

  // Encoding 1, the length and the deflated bytes; false (nothing written)
  // when deflate fails.
  bool deflateArray(const char* raw, size_t rawSize) {
    if (!m_bDeflating) {
      m_oStream = z_stream();
      if (deflateInit(&m_oStream, Z_BEST_SPEED) != Z_OK) return false;
      m_bDeflating = true;
    } else if (deflateReset(&m_oStream) != Z_OK) {
      return false;
    }
    const size_t header = m_strOut.size();
    const uLong bound = deflateBound(&m_oStream, static_cast<uLong>(rawSize));
    m_strOut.resize(header + 8 + bound);
    m_oStream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw));
    m_oStream.avail_in = static_cast<uInt>(rawSize);
    m_oStream.next_out = reinterpret_cast<Bytef*>(&m_strOut[header + 8]);
    m_oStream.avail_out = static_cast<uInt>(bound);
    if (deflate(&m_oStream, Z_FINISH) != Z_STREAM_END) {
      m_strOut.resize(header);
      return false;
    }
    const size_t packed = bound - m_oStream.avail_out;
    m_strOut.resize(header + 8 + packed);
    patch<std::uint32_t>(header, 1);
    patch<std::uint32_t>(header + 4, static_cast<std::uint32_t>(packed));
    return true;
  }

  void value(const fbx_value& v) {
    m_strOut.push_back(v.m_cType);
    switch (v.m_cType) {
      case 'Y': put<std::int16_t>(static_cast<std::int16_t>(v.m_nInt)); break;
      case 'C': put<std::uint8_t>(v.m_nInt ? 1 : 0); break;
      case 'I': put<std::int32_t>(static_cast<std::int32_t>(v.m_nInt)); break;
      case 'L': put<std::int64_t>(v.m_nInt); break;
      case 'F': put<float>(static_cast<float>(v.m_fReal)); break;
      case 'D': put<double>(v.m_fReal); break;
      case 'S':
      case 'R':
        put<std::uint32_t>(static_cast<std::uint32_t>(v.m_strBytes.size()));
        m_strOut += v.m_strBytes;
        break;
      case 'f': case 'd': case 'l': case 'i': case 'b': array(v); break;
      default: break;
    }
  }

private:
  bool m_bWide;
  size_t m_nCompressFrom;
  z_stream m_oStream = z_stream();
  bool m_bDeflating = false;
};
}  // namespace

std::string fbxWriteBinary(const fbx_record& root, std::uint32_t version, size_t compressFrom) {
  binary_writer w(version, compressFrom);
  w.m_strOut.reserve(recordBound(root, version >= 7500) + 256);
  w.m_strOut.append(kMagic, 20);
  w.m_strOut.push_back('\0');
  w.m_strOut.push_back('\x1a');
  w.m_strOut.push_back('\0');
  w.put<std::uint32_t>(version);
  for (const auto& c : root.m_vecChildren) w.record(*c);
  w.nullRecord();
  // Footer: id block, padding to a 16-byte boundary, version, closing magic.
  w.m_strOut.append(reinterpret_cast<const char*>(kFooterId), 16);
  size_t pad = 16 - (w.m_strOut.size() % 16);
  w.m_strOut.append(pad, '\0');
  w.put<std::uint32_t>(0);
  w.put<std::uint32_t>(version);
  w.m_strOut.append(120, '\0');
  w.m_strOut.append(reinterpret_cast<const char*>(kFooterMagic), 16);
  return std::move(w.m_strOut);
}

// ---------------------------------------------------------------------------
// Reading

namespace {
constexpr int kMaxDepth = 64;
// Deflate cannot expand data by more than about 1032 times; a count that
// claims more is a lie and would only make us allocate.
constexpr std::uint64_t kMaxInflateRatio = 1100;
constexpr std::uint64_t kMaxArrayBytes = std::uint64_t(1) << 31;
// Property lists longer than this (real ones hold a few values) are counted
// before room is made for their values.
constexpr std::uint64_t kValuesAtOnce = 16;
// The first room an inflated array gets: this many times its deflated bytes
// (most arrays of real files inflate to less), at least kFirstRoom.
constexpr size_t kFirstRatio = 4;
constexpr size_t kFirstRoom = 64 * 1024;
// All the compressed arrays of one file inflate to at most kInflateFloor
// bytes plus kInflateRatio times the file's size, each element counted 8
// bytes wide as the scene holds it. The files of other tools hold about four
// times their size so counted (a mesh of 125,000 faces with a baked take,
// from Blender: 4.0); a file of a few MB whose streams each inflate a
// thousandfold is refused before it takes gigabytes.
constexpr std::uint64_t kInflateFloor = 16ull << 20;
constexpr std::uint64_t kInflateRatio = 16;
// What a file is read in: a piece of this size at a time.
constexpr size_t kFilePiece = 128 * 1024;

bool seekFile(std::FILE* f, std::uint64_t at) {
#ifdef _WIN32
  return _fseeki64(f, static_cast<__int64>(at), SEEK_SET) == 0;
#else
  return fseeko(f, static_cast<off_t>(at), SEEK_SET) == 0;
#endif
}

// The bytes the reader parses: a buffer in memory, or a file read a piece
// at a time into a small buffer of its own, so that a large file is never
// held whole. Offsets are from the start of the data; the reader checks
// every length against size() before it asks for the bytes.
class byte_source {
public:
  byte_source(const unsigned char* p, size_t n) : m_pBuf(p), m_nBufEnd(n), m_nSize(n) {}
  byte_source(std::FILE* f, std::uint64_t size) : m_pFile(f), m_nSize(static_cast<size_t>(size)), m_vecBuf(kFilePiece) {}

  size_t size() const { return m_nSize; }

  // n bytes at `at` into dst; false when the file gives fewer.
  bool copy(size_t at, void* dst, size_t n) {
    if (at >= m_nBufStart && at <= m_nBufEnd && n <= m_nBufEnd - at) {
      if (n) std::memcpy(dst, m_pBuf + (at - m_nBufStart), n);
      return true;
    }
    unsigned char* out = static_cast<unsigned char*>(dst);
    while (n) {
      const unsigned char* p = nullptr;
      const size_t got = piece(at, n, p);
      if (!got) return false;
      std::memcpy(out, p, got);
      out += got;
      at += got;
      n -= got;
    }
    return true;
  }

  // Up to n of the bytes at `at`, as they lie in memory: their count (0
  // when none can be read) and where they are.
  size_t piece(size_t at, size_t n, const unsigned char*& p) {
    if (!(at >= m_nBufStart && at < m_nBufEnd)) {
      if (!m_pFile || at >= m_nSize || !fill(at)) return 0;
    }
    p = m_pBuf + (at - m_nBufStart);
    return std::min(n, m_nBufEnd - at);
  }

private:
  // The buffer from `at` on (the reader only moves forward).
  bool fill(size_t at) {
    if (at != m_nFilePos && !seekFile(m_pFile, at)) return false;
    const size_t want = std::min(kFilePiece, m_nSize - at);
    const size_t got = std::fread(m_vecBuf.data(), 1, want, m_pFile);
    m_nFilePos = at + got;
    m_pBuf = m_vecBuf.data();
    m_nBufStart = at;
    m_nBufEnd = at + got;
    return got > 0;
  }

  const unsigned char* m_pBuf = nullptr;
  size_t m_nBufStart = 0, m_nBufEnd = 0;
  std::FILE* m_pFile = nullptr;
  size_t m_nSize = 0;
  size_t m_nFilePos = 0;
  std::vector<unsigned char> m_vecBuf;
};

class binary_reader {
public:
  binary_reader(byte_source& source, std::uint32_t version, const fbx_object_reader* objects)
      : m_oSource(source), m_nSize(source.size()), m_bWide(version >= 7500), m_pObjects(objects) {}
  z_stream m_oStream = z_stream();
  bool m_bInflating = false;

  std::string m_strError;
  size_t m_nPos = 0;
  // What the read's compressed arrays may still inflate to, all together,
  // each element counted 8 bytes wide.
  std::uint64_t m_nInflateBudget = 0;

  bool fail(const std::string& phrase) {
    if (m_strError.empty()) m_strError = phrase + " at offset " + std::to_string(m_nPos);
    return false;
  }
  bool need(std::uint64_t n) const { return n <= m_nSize - m_nPos; }
  // n bytes at the cursor, checked against the current limit first.
  bool take(void* dst, size_t n, const char* phrase) {
    if (!need(n)) return fail(phrase);
    if (!m_oSource.copy(m_nPos, dst, n)) return fail("Truncated FBX file");
    m_nPos += n;
    return true;
  }
  template <typename T>
  bool get(T& v) {
    return take(&v, sizeof(T), "Truncated FBX file");
  }
  bool getOffset(std::uint64_t& v) {
    if (m_bWide) return get(v);
    std::uint32_t v32 = 0;
    if (!get(v32)) return false;
    v = v32;
    return true;
  }
  bool getBytes(std::string& out, size_t n, const char* phrase) {
    if (!need(n)) return fail(phrase);
    out.resize(n);
    return take(n ? &out[0] : nullptr, n, phrase);
  }

  // Takes n bytes from the inflate budget; false when it has less.
  bool spend(std::uint64_t n) {
    if (n > m_nInflateBudget) return false;
    m_nInflateBudget -= n;
    return true;
  }

  // One record at the cursor; `isNull` for the zero record that ends a list.
  // The records directly inside a top-level "Objects" go to the object
  // reader, when there is one, as each is read whole.
  bool record(fbx_record& out, bool& isNull, int depth) {
    if (depth > kMaxDepth) return fail("FBX records nested too deep");
    const size_t start = m_nPos;
    std::uint64_t end = 0, count = 0, length = 0;
    std::uint8_t nameLength = 0;
    if (!getOffset(end) || !getOffset(count) || !getOffset(length) || !get(nameLength)) return false;
    if (end == 0 && count == 0 && length == 0 && nameLength == 0) {
      isNull = true;
      return true;
    }
    isNull = false;
    if (end <= start || end > m_nSize) {
      m_nPos = start;
      return fail("FBX record end offset out of range");
    }
    if (!getBytes(out.m_strName, nameLength, "Truncated FBX file")) return false;
    if (m_nPos > end) return fail("FBX record end offset out of range");
    if (length > end - m_nPos || count > length) return fail("FBX property list out of range");
    const size_t valuesEnd = m_nPos + static_cast<size_t>(length);
    // Room for the values is made only for those that really lie in the
    // list: a long list is counted first, and one that holds fewer than it
    // claims costs nothing.
    if (count > kValuesAtOnce && valuesThatFit(valuesEnd, count) < count)
      return fail("FBX property list out of range");
    out.m_vecValues.reserve(static_cast<size_t>(count));
    // Values are parsed against the end of their list, not of the file.
    const size_t fileSize = m_nSize;
    m_nSize = valuesEnd;
    bool ok = true;
    m_pRecordName = &out.m_strName;
    for (std::uint64_t i = 0; i < count && ok; ++i) {
      out.m_vecValues.emplace_back();
      ok = value(out.m_vecValues.back());
    }
    m_nSize = fileSize;
    if (!ok) return false;
    m_nPos = valuesEnd;
    const bool objects = depth == 0 && m_pObjects && *m_pObjects && out.m_strName == "Objects";
    const size_t nullSize = m_bWide ? 25 : 13;
    while (m_nPos < end) {
      if (end - m_nPos < nullSize) return fail("FBX record end offset out of range");
      auto child = std::make_unique<fbx_record>();
      bool childNull = false;
      const size_t childEndBound = m_nSize;
      m_nSize = static_cast<size_t>(end);
      ok = record(*child, childNull, depth + 1);
      m_nSize = childEndBound;
      if (!ok) return false;
      if (childNull) break;
      if (objects) {
        std::string error;
        const bool taken = (*m_pObjects)(*child, error);
        if (!error.empty()) {
          m_strError = error;
          return false;
        }
        if (taken) continue;
      }
      out.m_vecChildren.push_back(std::move(child));
    }
    m_nPos = static_cast<size_t>(end);
    return true;
  }

  // How many whole values, up to `count`, lie between the cursor and `end`
  // (the list's end, within the data).
  std::uint64_t valuesThatFit(size_t end, std::uint64_t count) {
    size_t at = m_nPos;
    std::uint64_t n = 0;
    while (n < count && at < end) {
      char type = 0;
      if (!m_oSource.copy(at, &type, 1)) break;
      const size_t left = end - at - 1;
      std::uint64_t size = 0;
      std::uint32_t length = 0;
      switch (type) {
        case 'C': size = 1; break;
        case 'Y': size = 2; break;
        case 'I': case 'F': size = 4; break;
        case 'L': case 'D': size = 8; break;
        case 'S': case 'R':
          if (left < 4 || !m_oSource.copy(at + 1, &length, 4)) return n;
          size = 4 + std::uint64_t(length);
          break;
        case 'f': case 'd': case 'l': case 'i': case 'b':
          if (left < 12 || !m_oSource.copy(at + 9, &length, 4)) return n;
          size = 12 + std::uint64_t(length);
          break;
        default: return n;
      }
      if (size > left) break;
      at += 1 + static_cast<size_t>(size);
      ++n;
    }
    return n;
  }

  // The elements go straight into the value, as the file stores them.
  bool array(fbx_value& v) {
    std::uint32_t count = 0, encoding = 0, length = 0;
    if (!get(count) || !get(encoding) || !get(length)) return false;
    if (!need(length)) return fail("Truncated FBX array");
    const std::uint64_t bytes = std::uint64_t(count) * fbx_value::elementSize(v.m_cType);
    if (encoding == 0) {
      if (bytes != length) return fail("FBX array length does not match its count");
      return getBytes(v.m_strBytes, length, "Truncated FBX array");
    }
    if (encoding == 1) {
      if (bytes > kMaxArrayBytes || bytes > std::uint64_t(length) * kMaxInflateRatio + 1024)
        return fail("FBX array count too large");
      // Each element is charged as the scene will hold it, 8 bytes wide.
      if (!spend(std::uint64_t(count) * 8)) return fail("FBX compressed arrays too large for the file");
      // Files repeat arrays (every curve of a take keyed on the same frames
      // holds the same key times): deflated bytes the same as the last
      // array of the record's name's decode the same.
      const unsigned char* packed = nullptr;
      if (length <= kRepeatableArray && bytes <= kRepeatableArray * 4) {
        if (m_oSource.piece(m_nPos, length, packed) != length) {
          m_strPacked.resize(length);
          if (!m_oSource.copy(m_nPos, length ? &m_strPacked[0] : nullptr, length)) return fail("Truncated FBX array");
          packed = reinterpret_cast<const unsigned char*>(m_strPacked.data());
        }
        auto it = m_mapRepeats.find(*m_pRecordName);
        if (it == m_mapRepeats.end() && m_mapRepeats.size() < kRepeatNames)
          it = m_mapRepeats.emplace(*m_pRecordName, repeat_entry()).first;
        if (it == m_mapRepeats.end()) packed = nullptr;
        repeat_entry* last = it == m_mapRepeats.end() ? nullptr : &it->second;
        if (last && last->m_cType == v.m_cType && last->m_strPacked.size() == length && last->m_strDecoded.size() == bytes &&
            std::memcmp(last->m_strPacked.data(), packed, length) == 0) {
          v.m_strBytes = last->m_strDecoded;
          m_nPos += length;
          return true;
        }
      }
      if (!inflateArray(length, v.m_strBytes, static_cast<size_t>(bytes), packed))
        return fail("FBX compressed array is damaged");
      if (packed) {
        repeat_entry& last = m_mapRepeats[*m_pRecordName];
        last.m_cType = v.m_cType;
        last.m_strPacked.assign(reinterpret_cast<const char*>(packed), length);
        last.m_strDecoded = v.m_strBytes;
      }
      m_nPos += length;
      return true;
    }
    return fail("Unknown FBX array encoding " + std::to_string(encoding));
  }

  // Inflates the `inSize` bytes at the cursor (or at `packed`, when they are
  // at hand in one piece) into `out`, which must end up exactly `size` bytes
  // long. The output grows with what the stream really gives, never past
  // `size`: a count that lies costs no more than the stream's own output.
  // One inflate stream serves every array.
  bool inflateArray(size_t inSize, std::string& out, size_t size, const unsigned char* packed) {
    if (!m_bInflating) {
      m_oStream = z_stream();
      if (inflateInit(&m_oStream) != Z_OK) return false;
      m_bInflating = true;
    } else if (inflateReset(&m_oStream) != Z_OK) {
      return false;
    }
    size_t room = std::min<size_t>(size, std::max<size_t>(kFirstRoom, inSize * kFirstRatio));
    out.assign(room, '\0');
    unsigned char none = 0;
    m_oStream.next_out = room ? reinterpret_cast<unsigned char*>(&out[0]) : &none;
    m_oStream.avail_out = static_cast<uInt>(room);
    m_oStream.avail_in = 0;
    size_t at = m_nPos, left = inSize;
    for (;;) {
      if (m_oStream.avail_in == 0 && left) {
        const unsigned char* p = packed ? packed + (inSize - left) : nullptr;
        const size_t got = packed ? left : m_oSource.piece(at, left, p);
        if (!got) return false;
        m_oStream.next_in = const_cast<Bytef*>(p);
        m_oStream.avail_in = static_cast<uInt>(got);
        at += got;
        left -= got;
      }
      if (m_oStream.avail_out == 0 && room < size) {
        // Full, and the stream goes on: twice the room, up to the size.
        const size_t made = room;
        room = size - room > room ? 2 * room : size;
        out.resize(room);
        m_oStream.next_out = reinterpret_cast<unsigned char*>(&out[made]);
        m_oStream.avail_out = static_cast<uInt>(room - made);
      }
      const int rc = inflate(&m_oStream, Z_NO_FLUSH);
      // The stream must end exactly at the promised size.
      if (rc == Z_STREAM_END) return m_oStream.avail_out == 0 && room == size;
      if (rc == Z_OK) continue;
      if (rc != Z_BUF_ERROR) return false;
      // No progress: it needs more input or more room.
      if ((m_oStream.avail_in == 0 && left) || (m_oStream.avail_out == 0 && room < size)) continue;
      // An empty array may find its stream ending with no room at all.
      return size == 0 && m_oStream.avail_in == 0 && !left;
    }
  }
  ~binary_reader() {
    if (m_bInflating) inflateEnd(&m_oStream);
  }
  binary_reader(const binary_reader&) = delete;
  binary_reader& operator=(const binary_reader&) = delete;

  bool value(fbx_value& v) {
    char type = 0;
    if (!get(type)) return false;
    v.m_cType = type;
    switch (type) {
      case 'Y': { std::int16_t x = 0; if (!get(x)) return false; v.m_nInt = x; return true; }
      case 'C': { std::uint8_t x = 0; if (!get(x)) return false; v.m_nInt = x ? 1 : 0; return true; }
      case 'I': { std::int32_t x = 0; if (!get(x)) return false; v.m_nInt = x; return true; }
      case 'L': { std::int64_t x = 0; if (!get(x)) return false; v.m_nInt = x; return true; }
      case 'F': { float x = 0; if (!get(x)) return false; v.m_fReal = x; return true; }
      case 'D': { double x = 0; if (!get(x)) return false; v.m_fReal = x; return true; }
      case 'S':
      case 'R': {
        std::uint32_t n = 0;
        if (!get(n)) return false;
        return getBytes(v.m_strBytes, n, "Truncated FBX string");
      }
      case 'f': case 'd': case 'l': case 'i': case 'b': return array(v);
      default:
        --m_nPos;
        return fail(std::string("Unknown FBX property type 0x") + "0123456789abcdef"[(type >> 4) & 15] +
                    "0123456789abcdef"[type & 15]);
    }
  }

private:
  // The last deflated array read under a record name, and what it decoded to.
  struct repeat_entry {
    char m_cType = 0;
    std::string m_strPacked, m_strDecoded;
  };
  // Deflated arrays up to this size are compared with the last one, for
  // this many record names.
  static constexpr size_t kRepeatableArray = 64 * 1024;
  static constexpr size_t kRepeatNames = 8;

  byte_source& m_oSource;
  size_t m_nSize;
  bool m_bWide;
  const fbx_object_reader* m_pObjects;
  const std::string* m_pRecordName = nullptr;
  std::map<std::string, repeat_entry> m_mapRepeats;
  std::string m_strPacked;
};

bool readRecords(byte_source& source, fbx_record& root, std::uint32_t& version, std::string& error,
                 const fbx_object_reader& objects) {
  root.m_vecChildren.clear();
  version = 0;
  unsigned char head[27];
  if (source.size() < 27 || !source.copy(0, head, 27) || std::memcmp(head, kMagic, 20) != 0 || head[20] != 0 ||
      head[21] != 0x1a || head[22] != 0) {
    error = "Not a binary FBX file";
    return false;
  }
  std::memcpy(&version, head + 23, 4);
  if (version < 7100 || version > 7700) {
    error = "Unsupported FBX version " + std::to_string(version);
    return false;
  }
  binary_reader r(source, version, &objects);
  r.m_nPos = 27;
  r.m_nInflateBudget = kInflateFloor + kInflateRatio * source.size();
  // The top-level list ends with a zero record; a file that stops before it
  // was cut short.
  for (;;) {
    auto rec = std::make_unique<fbx_record>();
    bool isNull = false;
    if (!r.record(*rec, isNull, 0)) {
      error = r.m_strError;
      root.m_vecChildren.clear();
      return false;
    }
    if (isNull) break;
    root.m_vecChildren.push_back(std::move(rec));
  }
  if (root.m_vecChildren.empty()) {
    error = "FBX file holds no records";
    return false;
  }
  return true;
}
}  // namespace

bool fbxReadBinary(const void* data, size_t size, fbx_record& root, std::uint32_t& version, std::string& error,
                   const fbx_object_reader& objects) {
  byte_source source(static_cast<const unsigned char*>(data), size);
  return readRecords(source, root, version, error, objects);
}

bool fbxReadBinaryFile(std::FILE* file, std::uint64_t size, fbx_record& root, std::uint32_t& version,
                       std::string& error, const fbx_object_reader& objects) {
  if (!file || !seekFile(file, 0)) {
    error = "Cannot read the file";
    return false;
  }
  byte_source source(file, size);
  return readRecords(source, root, version, error, objects);
}
