#include "platform/fbx/fbx_record.h"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <string_view>
#include <thread>
#include <unordered_set>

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
namespace {
thread_local std::uint64_t t_nLookups = 0;
}  // namespace

std::uint64_t fbx_record::lookups() { return t_nLookups; }
void fbx_record::countLookups(std::uint64_t n) { t_nLookups += n; }

const fbx_record* fbx_record::find(const std::string& name) const {
  std::uint64_t looked = 0;
  const fbx_record* found = nullptr;
  for (const auto& c : m_vecChildren) {
    ++looked;
    if (c->m_strName == name) {
      found = c.get();
      break;
    }
  }
  t_nLookups += looked;
  return found;
}
fbx_record* fbx_record::find(const std::string& name) {
  return const_cast<fbx_record*>(static_cast<const fbx_record*>(this)->find(name));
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

}  // namespace

// One deflate stream at the level files are written at, reused array after
// array, each array deflated alone. The writer and the packer's threads all
// deflate through it, so that an array's bytes are the same whoever
// deflates it.
class fbx_deflate_stream {
public:
  fbx_deflate_stream() = default;
  fbx_deflate_stream(const fbx_deflate_stream&) = delete;
  fbx_deflate_stream& operator=(const fbx_deflate_stream&) = delete;
  ~fbx_deflate_stream() {
    if (m_bOpen) deflateEnd(&m_oStream);
  }
  // Readies the stream for an array of `rawSize` bytes: the most bytes its
  // deflated form can take, or false when the stream cannot be set up.
  bool begin(size_t rawSize, size_t& bound) {
    if (!m_bOpen) {
      m_oStream = z_stream();
      if (deflateInit(&m_oStream, Z_BEST_SPEED) != Z_OK) return false;
      m_bOpen = true;
    } else if (deflateReset(&m_oStream) != Z_OK) {
      return false;
    }
    bound = deflateBound(&m_oStream, static_cast<uLong>(rawSize));
    return true;
  }
  // Deflates the array begun into `out` (room for the bound): the deflated
  // size, or false when deflate fails.
  bool pack(const char* raw, size_t rawSize, char* out, size_t bound, size_t& packed) {
    m_oStream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw));
    m_oStream.avail_in = static_cast<uInt>(rawSize);
    m_oStream.next_out = reinterpret_cast<Bytef*>(out);
    m_oStream.avail_out = static_cast<uInt>(bound);
    if (deflate(&m_oStream, Z_FINISH) != Z_STREAM_END) return false;
    packed = bound - m_oStream.avail_out;
    return true;
  }

private:
  z_stream m_oStream{};
  bool m_bOpen = false;
};

fbx_binary_writer::fbx_binary_writer(std::uint32_t version, size_t compressFrom, size_t sizeHint)
    : m_bWide(version >= 7500), m_nVersion(version), m_nCompressFrom(compressFrom) {
  if (sizeHint) {
    m_pBytes = static_cast<char*>(::operator new(sizeHint));
    m_nCapacity = sizeHint;
  }
  put(kMagic, 20);
  put<std::uint8_t>(0);
  put<std::uint8_t>(0x1a);
  put<std::uint8_t>(0);
  put<std::uint32_t>(version);
}

fbx_binary_writer::~fbx_binary_writer() {
  delete m_pDeflate;
  ::operator delete(m_pBytes);
}

// Room for n more bytes at the end, counted as written; the room is not
// cleared (the caller fills it), so memory is touched only once, as written.
char* fbx_binary_writer::room(size_t n) {
  if (n > m_nCapacity - m_nSize) {
    const size_t capacity = std::max(m_nSize + n, m_nCapacity * 2);
    char* p = static_cast<char*>(::operator new(capacity));
    if (m_nSize) std::memcpy(p, m_pBytes, m_nSize);
    ::operator delete(m_pBytes);
    m_pBytes = p;
    m_nCapacity = capacity;
  }
  char* at = m_pBytes + m_nSize;
  m_nSize += n;
  return at;
}

void fbx_binary_writer::putOffset(std::uint64_t v) {
  if (m_bWide) put<std::uint64_t>(v);
  else put<std::uint32_t>(static_cast<std::uint32_t>(v));
}

void fbx_binary_writer::patchOffset(size_t at, std::uint64_t v) {
  if (m_bWide) std::memcpy(m_pBytes + at, &v, 8);
  else {
    const std::uint32_t v32 = static_cast<std::uint32_t>(v);
    std::memcpy(m_pBytes + at, &v32, 4);
  }
}

void fbx_binary_writer::nullRecord() { std::memset(room(m_bWide ? 25 : 13), 0, m_bWide ? 25 : 13); }

// The record's value count and the length of its values, once they are all
// written.
void fbx_binary_writer::closeValues(open_record& r) {
  if (r.m_bValuesDone) return;
  r.m_bValuesDone = true;
  const size_t w = m_bWide ? 8 : 4;
  patchOffset(r.m_nStart + w, r.m_nValues);
  patchOffset(r.m_nStart + 2 * w, m_nSize - r.m_nValuesStart);
}

void fbx_binary_writer::begin(const char* name, size_t length) {
  if (!m_vecOpen.empty()) {
    closeValues(m_vecOpen.back());
    m_vecOpen.back().m_bChildren = true;
  }
  const size_t start = m_nSize;
  putOffset(0);
  putOffset(0);
  putOffset(0);
  // The name's length is one byte: a longer name is cut, length and all.
  const size_t nameLength = std::min<size_t>(length, 255);
  put<std::uint8_t>(static_cast<std::uint8_t>(nameLength));
  put(name, nameLength);
  m_vecOpen.push_back({start, m_nSize, 0, false, false});
}

void fbx_binary_writer::end() {
  if (m_vecOpen.empty()) return;
  open_record& r = m_vecOpen.back();
  closeValues(r);
  if (r.m_bChildren || r.m_nValues == 0) nullRecord();
  patchOffset(r.m_nStart, m_nSize);
  m_vecOpen.pop_back();
}

void fbx_binary_writer::scalar(char type, std::int64_t integer, double real) {
  if (!m_vecOpen.empty()) ++m_vecOpen.back().m_nValues;
  put(type);
  switch (type) {
    case 'Y': put<std::int16_t>(static_cast<std::int16_t>(integer)); break;
    case 'C': put<std::uint8_t>(integer ? 1 : 0); break;
    case 'I': put<std::int32_t>(static_cast<std::int32_t>(integer)); break;
    case 'L': put<std::int64_t>(integer); break;
    case 'F': put<float>(static_cast<float>(real)); break;
    case 'D': put<double>(real); break;
    default: break;
  }
}

void fbx_binary_writer::bytes(char type, const char* data, size_t length) {
  if (!m_vecOpen.empty()) ++m_vecOpen.back().m_nValues;
  put(type);
  put<std::uint32_t>(static_cast<std::uint32_t>(length));
  put(data, length);
}

void fbx_binary_writer::value(const fbx_value& v) {
  switch (v.m_cType) {
    case 'S': case 'R': bytes(v.m_cType, v.m_strBytes.data(), v.m_strBytes.size()); break;
    case 'f': case 'd': case 'l': case 'i': case 'b': {
      const size_t count = v.arraySize();
      const char* raw = v.m_strBytes.data();
      const size_t rawSize = count * fbx_value::elementSize(v.m_cType);
      array(v.m_cType, count, [raw, rawSize](char* out) { std::memcpy(out, raw, rawSize); });
      break;
    }
    default: scalar(v.m_cType, v.m_nInt, v.m_fReal); break;
  }
}

// Count, encoding, byte length and the elements, deflated from
// m_nCompressFrom elements on: taken from the packer when it deflated them
// ahead, deflated here otherwise.
void fbx_binary_writer::array(char type, size_t count, void (*fill)(const void*, char*), const void* context) {
  if (!m_vecOpen.empty()) ++m_vecOpen.back().m_nValues;
  const size_t rawSize = count * fbx_value::elementSize(type);
  put(type);
  put<std::uint32_t>(static_cast<std::uint32_t>(count));
  if (m_nCompressFrom != 0 && count >= m_nCompressFrom && m_pPacked) {
    fbx_array_packer::packed p;
    if (m_pPacked->next(type, count, p)) {
      if (p.m_bDeflated) {
        put<std::uint32_t>(1);
        put<std::uint32_t>(static_cast<std::uint32_t>(p.m_nSize));
        put(p.m_pBytes, p.m_nSize);
      } else {
        put<std::uint32_t>(0);
        put<std::uint32_t>(static_cast<std::uint32_t>(rawSize));
        if (rawSize) fill(context, room(rawSize));
      }
      return;
    }
    m_pPacked = nullptr;
  }
  if (m_nCompressFrom != 0 && count >= m_nCompressFrom) {
    if (m_vecScratch.size() < rawSize) m_vecScratch.resize(rawSize);
    if (rawSize) fill(context, m_vecScratch.data());
    if (deflateArray(m_vecScratch.data(), rawSize)) return;
    put<std::uint32_t>(0);
    put<std::uint32_t>(static_cast<std::uint32_t>(rawSize));
    put(m_vecScratch.data(), rawSize);
    return;
  }
  put<std::uint32_t>(0);
  put<std::uint32_t>(static_cast<std::uint32_t>(rawSize));
  if (rawSize) fill(context, room(rawSize));
}

// Encoding 1, the length and the deflated bytes; false (nothing written)
// when deflate fails.
bool fbx_binary_writer::deflateArray(const char* raw, size_t rawSize) {
  if (!m_pDeflate) m_pDeflate = new fbx_deflate_stream();
  size_t bound = 0, packed = 0;
  if (!m_pDeflate->begin(rawSize, bound)) return false;
  const size_t header = m_nSize;
  room(8 + bound);
  if (!m_pDeflate->pack(raw, rawSize, m_pBytes + header + 8, bound, packed)) {
    m_nSize = header;
    return false;
  }
  const std::uint32_t encoding = 1, packed32 = static_cast<std::uint32_t>(packed);
  std::memcpy(m_pBytes + header, &encoding, 4);
  std::memcpy(m_pBytes + header + 4, &packed32, 4);
  m_nSize = header + 8 + packed;
  return true;
}

void fbx_binary_writer::finish() {
  while (!m_vecOpen.empty()) end();
  nullRecord();
  // Footer: id block, padding to a 16-byte boundary, version, closing magic.
  put(kFooterId, 16);
  const size_t pad = 16 - (m_nSize % 16);
  std::memset(room(pad), 0, pad);
  put<std::uint32_t>(0);
  put<std::uint32_t>(m_nVersion);
  std::memset(room(120), 0, 120);
  put(kFooterMagic, 16);
}

// ---------------------------------------------------------------------------
// Deflating ahead

// Bytes from operator new, not cleared (they are written over at once).
struct fbx_array_packer::buffer {
  char* m_p = nullptr;
  size_t m_nSize = 0, m_nCapacity = 0;
  buffer() = default;
  buffer(buffer&& o) noexcept : m_p(o.m_p), m_nSize(o.m_nSize), m_nCapacity(o.m_nCapacity) { o.m_p = nullptr; }
  buffer& operator=(buffer&& o) noexcept {
    std::swap(m_p, o.m_p);
    std::swap(m_nSize, o.m_nSize);
    std::swap(m_nCapacity, o.m_nCapacity);
    return *this;
  }
  ~buffer() { ::operator delete(m_p); }
  // n bytes of room, what was there lost.
  void reserve(size_t n) {
    if (n > m_nCapacity) {
      ::operator delete(m_p);
      m_p = nullptr;
      m_nCapacity = 0;
      m_p = static_cast<char*>(::operator new(n ? n : 1));
      m_nCapacity = n;
    }
    m_nSize = n;
  }
};

struct fbx_array_packer::job {
  char m_cType;
  size_t m_nCount;
  buffer m_oRaw;     // until deflated
  buffer m_oPacked;  // the deflated bytes
  bool m_bDeflated = false;
  std::exception_ptr m_pError;
};

// A thread's deflate stream: the writer's, into a buffer of the packer's.
class fbx_array_packer::deflater {
public:
  // Into out; false when deflate fails.
  bool pack(const char* raw, size_t rawSize, buffer& out) {
    size_t bound = 0;
    if (!m_oStream.begin(rawSize, bound)) return false;
    out.reserve(bound);
    // The block keeps its room (no shrinking copy): the writer copies the
    // deflated bytes out, and the block is freed whole after the file.
    return m_oStream.pack(raw, rawSize, out.m_p, bound, out.m_nSize);
  }

private:
  fbx_deflate_stream m_oStream;
};

// Arrays are handed to the threads in batches of about this many raw bytes
// (each wake of a thread costs more than deflating a small array).
constexpr size_t kPackBatch = 256 * 1024;
// More raw bytes than this waiting for a thread: the adding thread deflates
// the oldest array itself.
constexpr size_t kPackWaiting = 4 * 1024 * 1024;
// A thread more for each this many raw bytes handed over (waking a thread
// for a small file costs more than it saves).
constexpr size_t kPackPerThread = 1024 * 1024;

struct fbx_array_packer::state {
  std::mutex m_oMutex;
  std::condition_variable m_oDone;
  std::deque<job> m_dqJobs;  // in the writer's order; elements never move
  size_t m_nNext = 0;        // the first job no thread has begun
  size_t m_nShown = 0;       // jobs the threads may take: those before this
  size_t m_nShownBytes = 0;  // their raw bytes
  size_t m_nDone = 0;
  size_t m_nUnshownBytes = 0, m_nWaitingBytes = 0;  // raw bytes not shown / not begun
  size_t m_nTasks = 0;        // tasks handed to the threads and not ended
  bool m_bFinishing = false;  // the adding thread waits for the last
  bool m_bStop = false;       // the packer is gone: what is left is not wanted
  std::vector<buffer> m_vecFree;  // raw buffers to reuse
  deflater m_oOwn;  // the adding thread's
};

// The deflating threads of the process, each with its own deflate stream.
// Starting a thread is not free (under Wine each clears about a megabyte of
// its stack), so they are started when a file first needs them and then
// wait for the next file; they end with the process. A task deflates the
// waiting arrays of one file and ends when none is left.
class fbx_array_packer::pool {
public:
  using task = std::function<void(deflater&)>;

  static pool& get() {
    static pool* s_poPool = new pool();  // never destroyed: its threads run to the end
    return *s_poPool;
  }

  // Queues the task, starting a thread for it when none is free and fewer
  // than `most` run; false (nothing queued) when no thread runs at all.
  bool post(task t, size_t most) {
    std::unique_lock<std::mutex> lock(m_oMutex);
    if (m_nIdle <= m_dqTasks.size() && m_nThreads < most) {
      try {
        std::thread([this] { loop(); }).detach();
        ++m_nThreads;
      } catch (...) {
        // No more threads: those there do the work.
      }
    }
    if (!m_nThreads) return false;
    m_dqTasks.push_back(std::move(t));
    lock.unlock();
    m_oWork.notify_one();
    return true;
  }

private:
  void loop() {
    deflater d;
    std::unique_lock<std::mutex> lock(m_oMutex);
    for (;;) {
      ++m_nIdle;
      m_oWork.wait(lock, [&] { return !m_dqTasks.empty(); });
      --m_nIdle;
      task t = std::move(m_dqTasks.front());
      m_dqTasks.pop_front();
      lock.unlock();
      t(d);
      lock.lock();
    }
  }

  std::mutex m_oMutex;
  std::condition_variable m_oWork;
  std::deque<task> m_dqTasks;
  size_t m_nThreads = 0, m_nIdle = 0;
};

fbx_array_packer::fbx_array_packer(size_t compressFrom)
    : m_nCompressFrom(compressFrom), m_pState(std::make_shared<state>()) {
  const unsigned hardware = std::thread::hardware_concurrency();
  m_nThreads = hardware <= 1 ? 0 : std::min(hardware, 8u);
}

// Tasks still queued or running keep the state; they stop at the next array.
fbx_array_packer::~fbx_array_packer() {
  std::lock_guard<std::mutex> lock(m_pState->m_oMutex);
  m_pState->m_bStop = true;
}

// Deflates a job; an error is kept with it, for finish.
void fbx_array_packer::run(job& j, deflater& d) {
  try {
    j.m_bDeflated = d.pack(j.m_oRaw.m_p, j.m_oRaw.m_nSize, j.m_oPacked);
    if (!j.m_bDeflated) j.m_oPacked = buffer();
  } catch (...) {
    j.m_pError = std::current_exception();
  }
}

// A thread's task: the jobs shown and not begun, one after another.
void fbx_array_packer::drain(state& st, deflater& d) {
  std::unique_lock<std::mutex> lock(st.m_oMutex);
  while (!st.m_bStop && st.m_nNext < st.m_nShown) {
    job& j = st.m_dqJobs[st.m_nNext++];
    st.m_nWaitingBytes -= j.m_oRaw.m_nSize;
    lock.unlock();
    run(j, d);
    lock.lock();
    // The raw buffer goes back for reuse; with no memory to list it, it is
    // freed and the error goes to finish with the job (an exception leaving
    // the task would end the process).
    try {
      st.m_vecFree.push_back(std::move(j.m_oRaw));
    } catch (...) {
      if (!j.m_pError) j.m_pError = std::current_exception();
      j.m_oRaw = buffer();
    }
    ++st.m_nDone;
  }
  --st.m_nTasks;
  if (st.m_bFinishing) st.m_oDone.notify_all();
}

// Lets the threads take every job added so far, handing them a task more
// while fewer run than the jobs waiting and than the bytes are worth.
// Called with the lock held.
void fbx_array_packer::show() {
  state& st = *m_pState;
  st.m_nShown = st.m_dqJobs.size();
  st.m_nShownBytes += st.m_nUnshownBytes;
  st.m_nUnshownBytes = 0;
  const size_t wanted = std::min<size_t>(m_nThreads, 1 + st.m_nShownBytes / kPackPerThread);
  while (st.m_nTasks < wanted && st.m_nTasks < st.m_nShown - st.m_nNext) {
    std::shared_ptr<state> kept = m_pState;
    if (!pool::get().post([kept](deflater& d) { drain(*kept, d); }, m_nThreads)) {
      m_nThreads = 0;  // no thread at all: this one does it
      break;
    }
    ++st.m_nTasks;
  }
}

bool fbx_array_packer::add(char type, size_t count, void (*fill)(const void*, char*), const void* context) {
  if (m_nCompressFrom == 0 || count < m_nCompressFrom) return false;
  state& st = *m_pState;
  buffer raw;
  {
    std::lock_guard<std::mutex> lock(st.m_oMutex);
    if (!st.m_vecFree.empty()) {
      raw = std::move(st.m_vecFree.back());
      st.m_vecFree.pop_back();
    }
  }
  raw.reserve(count * fbx_value::elementSize(type));
  if (raw.m_nSize) fill(context, raw.m_p);
  job* own = nullptr;
  {
    std::lock_guard<std::mutex> lock(st.m_oMutex);
    st.m_dqJobs.emplace_back();
    job& j = st.m_dqJobs.back();
    j.m_cType = type;
    j.m_nCount = count;
    j.m_oRaw = std::move(raw);
    st.m_nUnshownBytes += j.m_oRaw.m_nSize;
    st.m_nWaitingBytes += j.m_oRaw.m_nSize;
    // The first arrays wait for a batch: a file of one small array is
    // deflated here, in finish, with no thread woken.
    if (m_nThreads && st.m_nUnshownBytes >= kPackBatch) show();
    if (!m_nThreads || st.m_nWaitingBytes > kPackWaiting) {
      own = &st.m_dqJobs[st.m_nNext++];
      st.m_nWaitingBytes -= own->m_oRaw.m_nSize;
    }
  }
  if (own) {
    run(*own, st.m_oOwn);
    std::lock_guard<std::mutex> lock(st.m_oMutex);
    st.m_vecFree.push_back(std::move(own->m_oRaw));
    ++st.m_nDone;
  }
  return true;
}

void fbx_array_packer::finish() {
  state& st = *m_pState;
  std::unique_lock<std::mutex> lock(st.m_oMutex);
  if (st.m_nShown < st.m_dqJobs.size() && st.m_nNext + 1 < st.m_dqJobs.size() && m_nThreads) show();
  st.m_nShown = st.m_dqJobs.size();
  // This thread helps with what no thread has begun.
  while (st.m_nNext < st.m_dqJobs.size()) {
    job& j = st.m_dqJobs[st.m_nNext++];
    st.m_nWaitingBytes -= j.m_oRaw.m_nSize;
    lock.unlock();
    run(j, st.m_oOwn);
    lock.lock();
    j.m_oRaw = buffer();
    ++st.m_nDone;
  }
  st.m_bFinishing = true;
  st.m_oDone.wait(lock, [&] { return st.m_nDone == st.m_dqJobs.size(); });
  st.m_vecFree.clear();
  lock.unlock();
  m_nStored = 0;
  for (job& j : st.m_dqJobs) {
    if (j.m_pError) std::rethrow_exception(j.m_pError);
    m_nStored += j.m_bDeflated ? j.m_oPacked.m_nSize : j.m_nCount * fbx_value::elementSize(j.m_cType);
  }
}

bool fbx_array_packer::next(char type, size_t count, packed& out) {
  state& st = *m_pState;
  if (m_nRead >= st.m_dqJobs.size()) return false;
  const job& j = st.m_dqJobs[m_nRead];
  if (j.m_cType != type || j.m_nCount != count) return false;
  ++m_nRead;
  out = {type, count, j.m_bDeflated, j.m_oPacked.m_p, j.m_oPacked.m_nSize};
  return true;
}

namespace {
void writeRecord(fbx_binary_writer& w, const fbx_record& r) {
  w.begin(r.m_strName);
  for (const auto& v : r.m_vecValues) w.value(v);
  for (const auto& c : r.m_vecChildren) writeRecord(w, *c);
  w.end();
}
}  // namespace

std::string fbxWriteBinary(const fbx_record& root, std::uint32_t version, size_t compressFrom) {
  fbx_binary_writer w(version, compressFrom, recordBound(root, version >= 7500) + 256);
  for (const auto& c : root.m_vecChildren) writeRecord(w, *c);
  w.finish();
  return std::string(w.data(), w.size());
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
// bytes wide. The files of other tools inflate to about four times their
// size so counted (a mesh of 125,000 faces with a baked take, from
// Blender: 4.0); a file of a few MB whose streams each inflate a
// thousandfold is refused before it spends minutes inflating them.
constexpr std::uint64_t kInflateFloor = 16ull << 20;
constexpr std::uint64_t kInflateRatio = 16;
// What a reader that builds the arrays into its own form holds of them (as
// it answers fbx_read_filter::arrays), with the records the read keeps and
// what else it holds (fbx_read_filter::held): at most kHeldFloor bytes plus
// kHeldRatio times the file's size. Meshes from Blender hold about four
// times their file's size once built (normals by polygon corner, each a
// vector of four doubles).
constexpr std::uint64_t kHeldFloor = 16ull << 20;
constexpr std::uint64_t kHeldRatio = 6;
// Unused arrays are inflated, to be checked, this many bytes at a time.
constexpr size_t kScratch = 64 * 1024;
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
  // The buffer from `at` on. The reader mostly moves forward, piece after
  // piece; a look ahead (the values of a long list counted before they are
  // read, valuesThatFit) seeks, and the next piece seeks back.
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

// One deflated stream inflated into the room it is given, a window at a
// time, from input taken as it is needed. The stream must give exactly the
// bytes the windows ask for, no fewer (fill fails) and no more (ends fails).
class inflate_run {
public:
  // Gives up to `most` of the stream's next bytes: their count (0 when they
  // cannot be read) and where they are.
  using input = std::function<size_t(const unsigned char*& p, size_t most)>;
  // `s` initialised or reset for a new stream of `inSize` bytes.
  inflate_run(z_stream& s, size_t inSize, input in) : m_oStream(s), m_nLeft(inSize), m_fIn(std::move(in)) {
    m_oStream.avail_in = 0;
  }

  // The next n bytes of output into out.
  bool fill(unsigned char* out, size_t n) {
    if (m_bEnded) return n == 0;
    m_oStream.next_out = out;
    while (n) {
      const uInt window = static_cast<uInt>(std::min<size_t>(n, 1u << 30));
      m_oStream.avail_out = window;
      while (m_oStream.avail_out) {
        if (!step()) return false;
        if (m_bEnded) {
          if (m_oStream.avail_out != 0 || n != window) return false;
          break;
        }
      }
      n -= window;
    }
    return true;
  }

  // True when the stream ends where the output given so far ends.
  bool ends() {
    unsigned char none = 0;
    while (!m_bEnded) {
      m_oStream.next_out = &none;
      m_oStream.avail_out = 0;
      if (!step()) return false;
    }
    return true;
  }

private:
  // One call to inflate, with more input first when it has none; false
  // when the stream is damaged, cut short or wants more room than it has.
  bool step() {
    if (m_oStream.avail_in == 0 && m_nLeft) {
      const unsigned char* p = nullptr;
      const size_t got = m_fIn(p, std::min<size_t>(m_nLeft, 1u << 30));
      if (!got) return false;
      m_oStream.next_in = const_cast<Bytef*>(p);
      m_oStream.avail_in = static_cast<uInt>(got);
      m_nLeft -= got;
    }
    const int rc = inflate(&m_oStream, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) m_bEnded = true;
    if (rc == Z_STREAM_END || rc == Z_OK) return true;
    // No progress: only more input can help.
    return rc == Z_BUF_ERROR && m_oStream.avail_in == 0 && m_nLeft;
  }

  z_stream& m_oStream;
  size_t m_nLeft;  // input bytes not yet taken
  input m_fIn;
  bool m_bEnded = false;
};

class binary_reader {
public:
  binary_reader(byte_source& source, std::uint32_t version, const fbx_object_reader* objects,
                const fbx_read_filter& filter)
      : m_oSource(source),
        m_nSize(source.size()),
        m_bWide(version >= 7500),
        m_pObjects(objects),
        m_oFilter(filter),
        m_bBounded(static_cast<bool>(filter.arrays)),
        m_oSite(*this) {}
  z_stream m_oStream = z_stream();
  bool m_bInflating = false;

  std::string m_strError;
  size_t m_nPos = 0;
  // What the read's compressed arrays may still inflate to, all together,
  // each element counted 8 bytes wide.
  std::uint64_t m_nInflateBudget = 0;
  // What the arrays the caller uses make it hold (as
  // fbx_read_filter::arrays answers), what the records kept hold now, and
  // the most all of it, with what the caller holds besides, may come to.
  std::uint64_t m_nHeldArrays = 0, m_nHeldRecords = 0, m_nHeldLimit = 0;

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
  // True when n more bytes, with the arrays, the records kept and what the
  // caller holds besides, stay within the limit (always, for a read that
  // bounds nothing).
  bool fits(std::uint64_t n) const {
    if (!m_bBounded) return true;
    const std::uint64_t parts[] = {n, m_nHeldArrays, m_nHeldRecords, m_oFilter.held ? m_oFilter.held() : 0};
    std::uint64_t left = m_nHeldLimit;
    for (const std::uint64_t part : parts) {
      if (part > left) return false;
      left -= part;
    }
    return true;
  }
  // Counts n more bytes held of the arrays; false when they do not fit.
  bool hold(std::uint64_t n) {
    if (!fits(n)) return false;
    m_nHeldArrays += n;
    return true;
  }

  // True when path()[level] is the first child of its name that its parent
  // holds: the parent's children not looked at yet go into its set of
  // names first, each once.
  bool firstOfItsName(size_t level) {
    if (level == 0 || level >= m_vecPath.size()) return true;
    open_state& parent = m_vecOpen[level - 1];
    const auto& children = m_vecPath[level - 1]->m_vecChildren;
    fbx_record::countLookups(children.size() - parent.m_nNamesSeen);
    for (; parent.m_nNamesSeen < children.size(); ++parent.m_nNamesSeen) {
      if (parent.m_setNames.insert(children[parent.m_nNamesSeen]->m_strName).second) {
        parent.m_nHeld += kNameEntryBytes;
        m_nHeldRecords += kNameEntryBytes;
      }
    }
    return parent.m_setNames.count(m_vecPath[level]->m_strName) == 0;
  }

  // One record at the cursor; `isNull` for the zero record that ends a list.
  // The records directly inside a top-level "Objects" go to the object
  // reader, when there is one, as each is read whole. A record not `kept`
  // (nor its children) is parsed and checked, and nothing of it stays in
  // `out` but its name; a kept one holds the values the filter lets it.
  bool record(fbx_record& out, bool& isNull, int depth, bool kept = true) {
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
    if (depth == 0 && m_oFilter.keepTopLevel && !m_oFilter.keepTopLevel(out.m_strName)) kept = false;
    if (length > end - m_nPos || count > length) return fail("FBX property list out of range");
    const size_t valuesEnd = m_nPos + static_cast<size_t>(length);
    // Room for the values is made only for those that really lie in the
    // list: a long list is counted first, and one that holds fewer than it
    // claims costs nothing.
    if (count > kValuesAtOnce && valuesThatFit(valuesEnd, count) < count)
      return fail("FBX property list out of range");
    const std::uint64_t held = kept ? std::min<std::uint64_t>(count, m_oFilter.valuesKept) : 0;
    out.m_vecValues.reserve(static_cast<size_t>(held));
    // Values are parsed against the end of their list, not of the file.
    const size_t fileSize = m_nSize;
    m_nSize = valuesEnd;
    bool ok = true;
    m_pRecordName = &out.m_strName;
    m_vecPath.push_back(&out);
    m_vecOpen.emplace_back();
    for (std::uint64_t i = 0; i < count && ok; ++i) {
      if (i < held) {
        out.m_vecValues.emplace_back();
        ok = value(out.m_vecValues.back());
      } else {
        m_bDropping = true;
        ok = value(m_oDropped);
        m_bDropping = false;
        m_oDropped.m_strBytes.clear();
      }
    }
    m_nSize = fileSize;
    if (!ok) return false;
    m_nPos = valuesEnd;
    const bool objects = depth == 0 && m_pObjects && *m_pObjects && out.m_strName == "Objects";
    const bool connections = depth == 0 && kept && m_oFilter.connections && out.m_strName == "Connections";
    const size_t nullSize = m_bWide ? 25 : 13;
    while (m_nPos < end) {
      if (end - m_nPos < nullSize) return fail("FBX record end offset out of range");
      auto child = std::make_unique<fbx_record>();
      bool childNull = false;
      const size_t childEndBound = m_nSize;
      m_nSize = static_cast<size_t>(end);
      ok = record(*child, childNull, depth + 1, kept);
      m_nSize = childEndBound;
      if (!ok) return false;
      if (childNull) break;
      if (!kept) continue;
      // A child handed over is freed here: what it held goes; what the
      // caller made of it counts from now on.
      bool taken = false;
      if (objects) {
        std::string error;
        taken = (*m_pObjects)(*child, error);
        if (!error.empty()) {
          m_strError = error;
          return false;
        }
      }
      if (!taken && connections) taken = m_oFilter.connections(*child);
      if (taken) {
        m_nHeldRecords -= m_nLastHeld;
        if (!fits(0)) return fail("FBX records too large for the file");
        continue;
      }
      m_vecOpen.back().m_nHeld += m_nLastHeld;
      out.m_vecChildren.push_back(std::move(child));
    }
    // What the record holds, its kept children's share included; the set
    // of its children's names goes with its place on the path.
    const std::uint64_t own = kept ? recordBytes(out) : 0;
    m_nHeldRecords += own;
    m_nLastHeld = own + m_vecOpen.back().m_nHeld;
    const std::uint64_t names = m_vecOpen.back().m_setNames.size() * kNameEntryBytes;
    m_nHeldRecords -= names;
    m_nLastHeld -= names;
    m_vecOpen.pop_back();
    m_vecPath.pop_back();
    m_nPos = static_cast<size_t>(end);
    if (kept && !fits(0)) return fail("FBX records too large for the file");
    return true;
  }

  // What a kept record holds itself, its children aside: the record, its
  // place in its parent's list (room for two, as lists grow), its name and
  // its values (each array's bytes, deflated or not, included).
  static std::uint64_t recordBytes(const fbx_record& r) {
    std::uint64_t n = sizeof(fbx_record) + 2 * sizeof(std::unique_ptr<fbx_record>) + heapBytes(r.m_strName) +
                      r.m_vecValues.capacity() * sizeof(fbx_value);
    for (const fbx_value& v : r.m_vecValues) n += heapBytes(v.m_strBytes);
    return n;
  }
  // The bytes a string holds outside itself (none when it holds its
  // characters within, as short ones do).
  static std::uint64_t heapBytes(const std::string& s) {
    const char* self = reinterpret_cast<const char*>(&s);
    const std::less<const char*> before;
    const bool inside = !before(s.data(), self) && before(s.data(), self + sizeof(s));
    return inside ? 0 : s.capacity() + 1;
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

  // The elements go straight into the value, as the file stores them (or
  // as their deflated stream, for a caller that reads it itself).
  bool array(fbx_value& v) {
    std::uint32_t count = 0, encoding = 0, length = 0;
    if (!get(count) || !get(encoding) || !get(length)) return false;
    if (!need(length)) return fail("Truncated FBX array");
    const std::uint64_t bytes = std::uint64_t(count) * fbx_value::elementSize(v.m_cType);
    const std::uint64_t held =
        m_bDropping ? fbx_read_filter::kUnused : m_oFilter.arrays ? m_oFilter.arrays(m_oSite, v.m_cType, count) : 0;
    const bool unused = held == fbx_read_filter::kUnused;
    if (encoding == 0) return rawArray(v, length, bytes, held);
    if (encoding != 1) return fail("Unknown FBX array encoding " + std::to_string(encoding));
    if (bytes > kMaxArrayBytes || bytes > std::uint64_t(length) * kMaxInflateRatio + 1024)
      return fail("FBX array count too large");
    if (!spend(std::uint64_t(count) * 8) || (!unused && !hold(held)))
      return fail("FBX compressed arrays too large for the file");
    if (unused) return checkAndDrop(length, static_cast<size_t>(bytes));
    if (m_oFilter.arrays && bytes > kSmallArrayBytes) return keepDeflated(v, length, count);
    return inflateAsRead(v, length, static_cast<size_t>(bytes));
  }

  // An array stored raw: its bytes as they are, or skipped when unused.
  // What the caller builds of stored elements may still be wider than they
  // are (a point from one-byte elements): it counts as the caller answered.
  bool rawArray(fbx_value& v, std::uint32_t length, std::uint64_t bytes, std::uint64_t held) {
    if (bytes != length) return fail("FBX array length does not match its count");
    if (held == fbx_read_filter::kUnused) {
      m_nPos += length;
      return true;
    }
    if (!hold(held)) return fail("FBX arrays too large for the file");
    return getBytes(v.m_strBytes, length, "Truncated FBX array");
  }

  // A deflated array nobody uses: inflated a piece at a time to check that
  // it gives its count, and dropped.
  bool checkAndDrop(std::uint32_t length, size_t bytes) {
    if (!skipArray(length, bytes)) return fail("FBX compressed array is damaged");
    m_nPos += length;
    return true;
  }

  // A large deflated array the caller builds: its deflated bytes, which the
  // caller inflates a piece at a time as it builds it.
  bool keepDeflated(fbx_value& v, std::uint32_t length, std::uint32_t count) {
    if (!getBytes(v.m_strBytes, length, "Truncated FBX array")) return false;
    v.m_bDeflated = true;
    v.m_nInt = count;
    return true;
  }

  // A deflated array inflated now, into the value. Files repeat arrays
  // (every curve of a take keyed on the same frames holds the same key
  // times): a small one whose deflated bytes are those of the last array of
  // its record's name decodes as that one did.
  bool inflateAsRead(fbx_value& v, std::uint32_t length, size_t bytes) {
    const unsigned char* packed = nullptr;
    if (length <= kRepeatableArray && bytes <= kSmallArrayBytes) {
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
    if (!inflateArray(length, v.m_strBytes, bytes, packed)) return fail("FBX compressed array is damaged");
    if (packed) {
      repeat_entry& last = m_mapRepeats[*m_pRecordName];
      last.m_cType = v.m_cType;
      last.m_strPacked.assign(reinterpret_cast<const char*>(packed), length);
      last.m_strDecoded = v.m_strBytes;
    }
    m_nPos += length;
    return true;
  }

  // A run over the `inSize` deflated bytes at the cursor (or at `packed`,
  // when they are at hand in one piece), on the one inflate stream that
  // serves every array; false when zlib cannot start it.
  bool startRun(std::unique_ptr<inflate_run>& run, size_t inSize, const unsigned char* packed) {
    if (!m_bInflating) {
      m_oStream = z_stream();
      if (inflateInit(&m_oStream) != Z_OK) return false;
      m_bInflating = true;
    } else if (inflateReset(&m_oStream) != Z_OK) {
      return false;
    }
    const size_t at = m_nPos;
    size_t given = 0;
    run = std::make_unique<inflate_run>(m_oStream, inSize,
                                        [this, at, given, packed](const unsigned char*& p, size_t most) mutable {
                                          size_t got = most;
                                          if (packed) p = packed + given;
                                          else got = m_oSource.piece(at + given, most, p);
                                          given += got;
                                          return got;
                                        });
    return true;
  }

  // Inflates the deflated bytes into `out`, which must end up exactly
  // `size` bytes long. The output grows with what the stream really gives,
  // never past `size`: a count that lies costs no more than the stream's
  // own output.
  bool inflateArray(size_t inSize, std::string& out, size_t size, const unsigned char* packed) {
    std::unique_ptr<inflate_run> run;
    if (!startRun(run, inSize, packed)) return false;
    size_t made = 0, room = std::min<size_t>(size, std::max<size_t>(kFirstRoom, inSize * kFirstRatio));
    out.assign(room, '\0');
    for (;;) {
      if (!run->fill(reinterpret_cast<unsigned char*>(&out[0]) + made, room - made)) return false;
      if (room == size) return run->ends();
      // Full, and the stream goes on: twice the room, up to the size.
      made = room;
      room = size - room > room ? 2 * room : size;
      out.resize(room);
    }
  }

  // Inflates the deflated bytes at the cursor, which must give exactly
  // `size` bytes, keeping none of them.
  bool skipArray(size_t inSize, size_t size) {
    std::unique_ptr<inflate_run> run;
    if (!startRun(run, inSize, nullptr)) return false;
    m_vecScratch.resize(kScratch);
    for (size_t left = size; left;) {
      const size_t n = std::min(left, kScratch);
      if (!run->fill(m_vecScratch.data(), n)) return false;
      left -= n;
    }
    return run->ends();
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
  // A small array inflates to at most this many bytes. Small arrays are
  // inflated as they are read, those whose deflated bytes are at most
  // kRepeatableArray compared with the last one of their record's name (for
  // kRepeatNames names); a larger array a filtering caller uses stays
  // deflated for it.
  static constexpr size_t kRepeatableArray = 64 * 1024;
  static constexpr size_t kSmallArrayBytes = 4 * kRepeatableArray;
  static constexpr size_t kRepeatNames = 8;
  // What a name in the set of a record's children's names takes.
  static constexpr std::uint64_t kNameEntryBytes = 64;

  // A record open on the path, beside it: the names of the children it
  // holds (as far as firstOfItsName has looked) and what its kept children
  // hold (theirs included).
  struct open_state {
    size_t m_nNamesSeen = 0;
    std::unordered_set<std::string_view> m_setNames;
    std::uint64_t m_nHeld = 0;
  };
  // The site of the array being read, for the filter.
  class reader_site : public fbx_array_site {
  public:
    explicit reader_site(binary_reader& r) : fbx_array_site(r.m_vecPath), m_oReader(r) {}
    bool firstOfItsName(size_t level) const override { return m_oReader.firstOfItsName(level); }

  private:
    binary_reader& m_oReader;
  };

  byte_source& m_oSource;
  size_t m_nSize;
  bool m_bWide;
  const fbx_object_reader* m_pObjects;
  const fbx_read_filter& m_oFilter;
  fbx_value m_oDropped;  // a value parsed and not held
  bool m_bDropping = false;  // while parsing one: its array is not kept
  const bool m_bBounded;  // the filter bounds what is held by the file's size
  std::vector<const fbx_record*> m_vecPath;  // the records open, outermost first
  std::vector<open_state> m_vecOpen;         // one for each record of m_vecPath
  std::uint64_t m_nLastHeld = 0;  // what the record read last holds (kept: with its children)
  reader_site m_oSite;
  std::vector<unsigned char> m_vecScratch;
  const std::string* m_pRecordName = nullptr;
  std::map<std::string, repeat_entry> m_mapRepeats;
  std::string m_strPacked;
};

bool readRecords(byte_source& source, fbx_record& root, std::uint32_t& version, std::string& error,
                 const fbx_object_reader& objects, const fbx_read_filter& filter) {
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
  binary_reader r(source, version, &objects, filter);
  r.m_nPos = 27;
  r.m_nInflateBudget = kInflateFloor + kInflateRatio * source.size();
  r.m_nHeldLimit = kHeldFloor + kHeldRatio * source.size();
  // The top-level list ends with a zero record; a file that stops before it
  // was cut short.
  size_t records = 0;
  for (;;) {
    auto rec = std::make_unique<fbx_record>();
    bool isNull = false;
    if (!r.record(*rec, isNull, 0)) {
      error = r.m_strError;
      root.m_vecChildren.clear();
      return false;
    }
    if (isNull) break;
    ++records;
    if (!filter.keepTopLevel || filter.keepTopLevel(rec->m_strName)) root.m_vecChildren.push_back(std::move(rec));
  }
  if (records == 0) {
    error = "FBX file holds no records";
    return false;
  }
  return true;
}
}  // namespace

struct fbx_array_pieces::stream {
  z_stream m_oZ = z_stream();
  bool m_bStarted = false;
  std::unique_ptr<inflate_run> m_pRun;
  ~stream() {
    if (m_bStarted) inflateEnd(&m_oZ);
  }
};

namespace {
// Elements in a piece of a deflated array: a multiple of 2, 3 and 4.
constexpr size_t kPieceElements = 12 * 1024;
}  // namespace

fbx_array_pieces::fbx_array_pieces(const fbx_value& v) : m_oValue(v), m_nLeft(v.arraySize()) {
  m_oPiece.m_cType = v.m_cType;
}

fbx_array_pieces::~fbx_array_pieces() = default;

const fbx_value* fbx_array_pieces::next() {
  if (m_bDamaged) return nullptr;
  if (!m_oValue.m_bDeflated) {
    if (m_bStarted) return nullptr;
    m_bStarted = true;
    return &m_oValue;
  }
  if (!m_bStarted) {
    m_bStarted = true;
    m_pStream = std::make_unique<stream>();
    if (inflateInit(&m_pStream->m_oZ) != Z_OK) {
      m_bDamaged = true;
      return nullptr;
    }
    m_pStream->m_bStarted = true;
    const unsigned char* in = reinterpret_cast<const unsigned char*>(m_oValue.m_strBytes.data());
    size_t given = 0;
    m_pStream->m_pRun = std::make_unique<inflate_run>(m_pStream->m_oZ, m_oValue.m_strBytes.size(),
                                                      [in, given](const unsigned char*& p, size_t most) mutable {
                                                        p = in + given;
                                                        given += most;
                                                        return most;
                                                      });
  }
  if (!m_pStream->m_pRun) return nullptr;
  if (m_nLeft == 0) {
    // Past the last piece the stream must end.
    m_bDamaged = !m_pStream->m_pRun->ends();
    m_pStream->m_pRun.reset();
    return nullptr;
  }
  const size_t n = std::min(m_nLeft, kPieceElements);
  m_oPiece.m_strBytes.resize(n * fbx_value::elementSize(m_oValue.m_cType));
  if (!m_pStream->m_pRun->fill(reinterpret_cast<unsigned char*>(&m_oPiece.m_strBytes[0]), m_oPiece.m_strBytes.size())) {
    m_bDamaged = true;
    return nullptr;
  }
  m_nLeft -= n;
  return &m_oPiece;
}

bool fbxReadBinary(const void* data, size_t size, fbx_record& root, std::uint32_t& version, std::string& error,
                   const fbx_object_reader& objects, const fbx_read_filter& filter) {
  byte_source source(static_cast<const unsigned char*>(data), size);
  return readRecords(source, root, version, error, objects, filter);
}

bool fbxReadBinaryFile(std::FILE* file, std::uint64_t size, fbx_record& root, std::uint32_t& version,
                       std::string& error, const fbx_object_reader& objects, const fbx_read_filter& filter) {
  if (!file || !seekFile(file, 0)) {
    error = "Cannot read the file";
    return false;
  }
  byte_source source(file, size);
  return readRecords(source, root, version, error, objects, filter);
}
