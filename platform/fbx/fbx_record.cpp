#include "platform/fbx/fbx_record.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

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
fbx_value fbx_value::arrayF64(std::vector<double> v) {
  fbx_value o;
  o.m_cType = 'd';
  o.m_vecReal = std::move(v);
  return o;
}
fbx_value fbx_value::arrayF32(std::vector<double> v) {
  fbx_value o;
  o.m_cType = 'f';
  o.m_vecReal = std::move(v);
  return o;
}
fbx_value fbx_value::arrayI32(std::vector<std::int64_t> v) {
  fbx_value o;
  o.m_cType = 'i';
  o.m_vecInt = std::move(v);
  return o;
}
fbx_value fbx_value::arrayI64(std::vector<std::int64_t> v) {
  fbx_value o;
  o.m_cType = 'l';
  o.m_vecInt = std::move(v);
  return o;
}

bool fbx_value::isNumber() const { return std::strchr("YCILFD", m_cType) != nullptr; }
bool fbx_value::isArray() const { return std::strchr("fdlib", m_cType) != nullptr; }
double fbx_value::asReal() const {
  if (m_cType == 'F' || m_cType == 'D') return m_fReal;
  if (isNumber()) return static_cast<double>(m_nInt);
  return 0.0;
}
std::int64_t fbx_value::asInt() const {
  if (m_cType == 'F' || m_cType == 'D') return static_cast<std::int64_t>(m_fReal);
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

// Bytes one element of an array type takes.
size_t elementSize(char type) {
  switch (type) {
    case 'd': case 'l': return 8;
    case 'f': case 'i': return 4;
    default: return 1;
  }
}

// An upper bound of the bytes a record takes (arrays uncompressed, with
// room for what deflate may add), so that the output grows once.
size_t recordBound(const fbx_record& r, bool wide) {
  const size_t w = wide ? 8 : 4;
  size_t n = 3 * w + 1 + r.m_strName.size() + (wide ? 25 : 13);
  for (const auto& v : r.m_vecValues) {
    if (v.isArray()) {
      const size_t raw = v.arraySize() * elementSize(v.m_cType);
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
  template <typename T, typename S>
  void array(const std::vector<S>& values) {
    const size_t rawSize = values.size() * sizeof(T);
    m_strScratch.resize(rawSize);
    char* raw = rawSize ? &m_strScratch[0] : nullptr;
    for (size_t i = 0; i < values.size(); ++i) {
      const T v = static_cast<T>(values[i]);
      std::memcpy(raw + i * sizeof(T), &v, sizeof(T));
    }
    put<std::uint32_t>(static_cast<std::uint32_t>(values.size()));
    if (m_nCompressFrom != 0 && values.size() >= m_nCompressFrom && deflateArray(raw, rawSize)) return;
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
      case 'f': array<float>(v.m_vecReal); break;
      case 'd': array<double>(v.m_vecReal); break;
      case 'l': array<std::int64_t>(v.m_vecInt); break;
      case 'i': array<std::int32_t>(v.m_vecInt); break;
      case 'b': array<std::uint8_t>(v.m_vecInt); break;
      default: break;
    }
  }

private:
  bool m_bWide;
  size_t m_nCompressFrom;
  std::string m_strScratch;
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

class binary_reader {
public:
  binary_reader(const unsigned char* p, size_t n, std::uint32_t version)
      : m_pData(p), m_nSize(n), m_bWide(version >= 7500) {}
  std::vector<unsigned char> m_vecScratch;
  z_stream m_oStream = z_stream();
  bool m_bInflating = false;

  std::string m_strError;
  size_t m_nPos = 0;

  bool fail(const std::string& phrase) {
    if (m_strError.empty()) m_strError = phrase + " at offset " + std::to_string(m_nPos);
    return false;
  }
  bool need(std::uint64_t n) const { return n <= m_nSize - m_nPos; }
  template <typename T>
  bool get(T& v) {
    if (!need(sizeof(T))) return fail("Truncated FBX file");
    std::memcpy(&v, m_pData + m_nPos, sizeof(T));
    m_nPos += sizeof(T);
    return true;
  }
  bool getOffset(std::uint64_t& v) {
    if (m_bWide) return get(v);
    std::uint32_t v32 = 0;
    if (!get(v32)) return false;
    v = v32;
    return true;
  }

  // One record at the cursor; `isNull` for the zero record that ends a list.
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
    if (!need(nameLength)) return fail("Truncated FBX file");
    out.m_strName.assign(reinterpret_cast<const char*>(m_pData + m_nPos), nameLength);
    m_nPos += nameLength;
    if (m_nPos > end) return fail("FBX record end offset out of range");
    if (length > end - m_nPos || count > length) return fail("FBX property list out of range");
    const size_t valuesEnd = m_nPos + static_cast<size_t>(length);
    // Values are parsed against the end of their list, not of the file.
    const size_t fileSize = m_nSize;
    m_nSize = valuesEnd;
    bool ok = true;
    for (std::uint64_t i = 0; i < count && ok; ++i) {
      out.m_vecValues.emplace_back();
      ok = value(out.m_vecValues.back());
    }
    m_nSize = fileSize;
    if (!ok) return false;
    m_nPos = valuesEnd;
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
      out.m_vecChildren.push_back(std::move(child));
    }
    m_nPos = static_cast<size_t>(end);
    return true;
  }

  template <typename T>
  bool array(fbx_value& v, bool real) {
    std::uint32_t count = 0, encoding = 0, length = 0;
    if (!get(count) || !get(encoding) || !get(length)) return false;
    if (!need(length)) return fail("Truncated FBX array");
    const std::uint64_t bytes = std::uint64_t(count) * sizeof(T);
    const unsigned char* raw = m_pData + m_nPos;
    if (encoding == 0) {
      if (bytes != length) return fail("FBX array length does not match its count");
    } else if (encoding == 1) {
      if (bytes > kMaxArrayBytes || bytes > std::uint64_t(length) * kMaxInflateRatio + 1024)
        return fail("FBX array count too large");
      m_vecScratch.resize(static_cast<size_t>(bytes));
      if (!inflateArray(m_pData + m_nPos, length, m_vecScratch.data(), static_cast<size_t>(bytes)))
        return fail("FBX compressed array is damaged");
      raw = m_vecScratch.data();
    } else {
      return fail("Unknown FBX array encoding " + std::to_string(encoding));
    }
    m_nPos += length;
    if (real) v.m_vecReal.resize(count);
    else v.m_vecInt.resize(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      T e;
      std::memcpy(&e, raw + size_t(i) * sizeof(T), sizeof(T));
      if (real) v.m_vecReal[i] = static_cast<double>(e);
      else v.m_vecInt[i] = static_cast<std::int64_t>(e);
    }
    return true;
  }

  // Inflates exactly `size` bytes; one inflate stream serves every array.
  bool inflateArray(const unsigned char* in, size_t inSize, unsigned char* out, size_t size) {
    if (!m_bInflating) {
      m_oStream = z_stream();
      if (inflateInit(&m_oStream) != Z_OK) return false;
      m_bInflating = true;
    } else if (inflateReset(&m_oStream) != Z_OK) {
      return false;
    }
    unsigned char none = 0;
    m_oStream.next_in = const_cast<Bytef*>(in);
    m_oStream.avail_in = static_cast<uInt>(inSize);
    m_oStream.next_out = size ? out : &none;
    m_oStream.avail_out = static_cast<uInt>(size);
    const int rc = inflate(&m_oStream, Z_FINISH);
    // The stream must end exactly at the promised size (an empty array may
    // find its stream ending with no room at all).
    if (rc == Z_STREAM_END) return m_oStream.avail_out == 0;
    return size == 0 && rc == Z_BUF_ERROR;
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
        if (!need(n)) return fail("Truncated FBX string");
        v.m_strBytes.assign(reinterpret_cast<const char*>(m_pData + m_nPos), n);
        m_nPos += n;
        return true;
      }
      case 'f': return array<float>(v, true);
      case 'd': return array<double>(v, true);
      case 'l': return array<std::int64_t>(v, false);
      case 'i': return array<std::int32_t>(v, false);
      case 'b': return array<std::uint8_t>(v, false);
      default:
        --m_nPos;
        return fail(std::string("Unknown FBX property type 0x") + "0123456789abcdef"[(type >> 4) & 15] +
                    "0123456789abcdef"[type & 15]);
    }
  }

private:
  const unsigned char* m_pData;
  size_t m_nSize;
  bool m_bWide;
};
}  // namespace

bool fbxReadBinary(const void* data, size_t size, fbx_record& root, std::uint32_t& version, std::string& error) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  root.m_vecChildren.clear();
  version = 0;
  if (size < 27 || std::memcmp(p, kMagic, 20) != 0 || p[20] != 0 || p[21] != 0x1a || p[22] != 0) {
    error = "Not a binary FBX file";
    return false;
  }
  std::memcpy(&version, p + 23, 4);
  if (version < 7100 || version > 7700) {
    error = "Unsupported FBX version " + std::to_string(version);
    return false;
  }
  binary_reader r(p, size, version);
  r.m_nPos = 27;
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
