#pragma once
// The binary FBX container: a tree of named records, each with a list of typed
// values. fbxWriteBinary turns a tree into file bytes; fbxReadBinary parses
// file bytes (versions 7100 to 7700, compressed arrays included) back into a
// tree, checking every offset, length and count against the data first.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct fbx_value {
  // 'Y' 'C' 'I' 'F' 'D' 'L' scalars, 'S' 'R' bytes, 'f' 'd' 'l' 'i' 'b' arrays.
  char m_cType = 'I';
  std::int64_t m_nInt = 0;
  double m_fReal = 0;
  // 'S' and 'R': the bytes. Arrays: the elements as the file stores them
  // (little-endian f32, f64, i64, i32 or one byte each), no wider, or, when
  // m_bDeflated, the file's deflated stream of them (m_nInt elements), to be
  // read through fbx_array_pieces.
  std::string m_strBytes;
  bool m_bDeflated = false;

  static fbx_value i16(int v);
  static fbx_value boolean(bool v);
  static fbx_value i32(std::int32_t v);
  static fbx_value i64(std::int64_t v);
  static fbx_value f32(float v);
  static fbx_value f64(double v);
  static fbx_value string(const std::string& s);
  static fbx_value raw(const std::string& s);
  static fbx_value arrayF64(const std::vector<double>& v);
  static fbx_value arrayF32(const std::vector<double>& v);
  static fbx_value arrayF32(const float* v, size_t n);
  static fbx_value arrayI32(const std::vector<std::int64_t>& v);
  static fbx_value arrayI32(const int* v, size_t n);
  static fbx_value arrayI64(const std::vector<std::int64_t>& v);
  static fbx_value arrayI64(const std::int64_t* v, size_t n);
  static fbx_value arrayBool(const std::vector<std::int64_t>& v);
  // An array of `count` elements of the type, its bytes left for the caller.
  static fbx_value array(char type, size_t count);

  bool isNumber() const;
  bool isArray() const;
  double asReal() const;
  std::int64_t asInt() const;
  // Bytes one element of an array type takes (0 for other types).
  static size_t elementSize(char type);
  size_t arraySize() const {
    if (m_bDeflated) return static_cast<size_t>(m_nInt);
    const size_t e = elementSize(m_cType);
    return e ? m_strBytes.size() / e : 0;
  }
  // Element i of an array (held inflated) as a double or an integer,
  // whatever its type (a real beyond the integers' range is clamped, NaN
  // gives 0).
  double realAt(size_t i) const;
  std::int64_t intAt(size_t i) const;
  std::vector<double> reals() const;
  std::vector<std::int64_t> ints() const;
};

struct fbx_record {
  std::string m_strName;
  std::vector<fbx_value> m_vecValues;
  std::vector<std::unique_ptr<fbx_record>> m_vecChildren;

  fbx_record() = default;
  explicit fbx_record(std::string name) : m_strName(std::move(name)) {}

  // Appends a child record and returns it.
  fbx_record& add(const std::string& name);
  // Appends a child record with one value.
  fbx_record& add(const std::string& name, fbx_value v);
  fbx_record& value(fbx_value v) {
    m_vecValues.push_back(std::move(v));
    return *this;
  }
  // The first child of that name, or null.
  const fbx_record* find(const std::string& name) const;
  fbx_record* find(const std::string& name);

  // Every child record looked at so far on this thread to find a record by
  // its name (by find, and by a read's fbx_array_site): what such lookups
  // cost, all told. Only ever grows.
  static std::uint64_t lookups();
  // Counts n more children looked at.
  static void countLookups(std::uint64_t n);
};

// Writes the records as a binary FBX file of the given version (7100 to 7700).
// Arrays of at least `compressFrom` elements are deflated; 0 keeps all raw.
std::string fbxWriteBinary(const fbx_record& root, std::uint32_t version, size_t compressFrom = 0);

class fbx_array_packer;
class fbx_deflate_stream;

// The bytes of a binary FBX file written as its records come, with no record
// tree in between: each record is begun, given its values, then its
// children, and ended (the top level's records likewise). fbxWriteBinary
// writes a tree through it; the same records give the same bytes.
class fbx_binary_writer {
public:
  // `sizeHint`: about how many bytes the file will take (room is made for
  // that many at once).
  fbx_binary_writer(std::uint32_t version, size_t compressFrom, size_t sizeHint = 0);
  ~fbx_binary_writer();
  fbx_binary_writer(const fbx_binary_writer&) = delete;
  fbx_binary_writer& operator=(const fbx_binary_writer&) = delete;

  void begin(const char* name, size_t length);
  void begin(const std::string& name) { begin(name.data(), name.size()); }
  void end();
  // A value of the record begun last, before its first child: a scalar
  // ('Y' 'C' 'I' 'L' as integer, 'F' 'D' as real), bytes ('S' 'R'), or any
  // fbx_value.
  void scalar(char type, std::int64_t integer, double real);
  void bytes(char type, const char* data, size_t length);
  void value(const fbx_value& v);
  // An array of `count` elements of the type ('f' 'd' 'l' 'i' 'b'): `fill`
  // writes their bytes, as the file stores them, into the room it is given.
  void array(char type, size_t count, void (*fill)(const void* context, char* out), const void* context);
  template <class F>
  void array(char type, size_t count, const F& fill) {
    array(type, count, [](const void* c, char* out) { (*static_cast<const F*>(c))(out); }, &fill);
  }
  // The arrays to deflate, deflated ahead by `packer` in the order they
  // come here: each is then copied, not deflated again (same bytes).
  void usePacked(fbx_array_packer* packer) { m_pPacked = packer; }
  // Closes the top level and adds the footer; the bytes are then complete.
  void finish();
  const char* data() const { return m_pBytes; }
  size_t size() const { return m_nSize; }

private:
  struct open_record {
    size_t m_nStart;        // where its end offset goes
    size_t m_nValuesStart;  // where its first value starts
    std::uint64_t m_nValues;
    bool m_bValuesDone;
    bool m_bChildren;
  };
  char* room(size_t n);
  void put(const void* p, size_t n) { std::memcpy(room(n), p, n); }
  template <typename T>
  void put(T v) {
    std::memcpy(room(sizeof(T)), &v, sizeof(T));
  }
  void putOffset(std::uint64_t v);
  void patchOffset(size_t at, std::uint64_t v);
  void closeValues(open_record& r);
  void nullRecord();
  bool deflateArray(const char* raw, size_t rawSize);

  bool m_bWide;
  std::uint32_t m_nVersion;
  size_t m_nCompressFrom;
  char* m_pBytes = nullptr;
  size_t m_nSize = 0, m_nCapacity = 0;
  std::vector<open_record> m_vecOpen;
  std::vector<char> m_vecScratch;  // an array's raw bytes before they are deflated
  fbx_deflate_stream* m_pDeflate = nullptr;  // made at the first array to deflate
  fbx_array_packer* m_pPacked = nullptr;
};

// Deflates, on a few threads, the arrays a file stores deflated, before the
// file is written: each array is handed over (its bytes made at once) in the
// order the writer will meet it, the writer then takes the deflated bytes in
// that order. Each array is deflated alone, as the writer does, so the file's
// bytes are the same. What is kept: the deflated bytes, and the raw bytes of
// the few arrays waiting for a thread (the adding thread deflates one itself
// when too many wait). With one processor, or one array, it all runs on the
// adding thread. The threads are shared by every file and stay, idle, once
// started.
class fbx_array_packer {
public:
  explicit fbx_array_packer(size_t compressFrom);
  // Stops and joins its threads, whatever is left undone.
  ~fbx_array_packer();
  fbx_array_packer(const fbx_array_packer&) = delete;
  fbx_array_packer& operator=(const fbx_array_packer&) = delete;

  // An array of `count` elements of the type, `fill` writing its bytes as in
  // fbx_binary_writer::array: true when it is to be deflated (it is taken),
  // false when it stays raw (nothing is done).
  bool add(char type, size_t count, void (*fill)(const void* context, char* out), const void* context);
  // Waits until every array taken is deflated and stops the threads. An
  // error a thread met (out of memory) is thrown here, as writing would
  // have thrown it.
  void finish();
  // The bytes the taken arrays' elements take in the file, all together.
  size_t storedBytes() const { return m_nStored; }

  struct packed {
    char m_cType;
    size_t m_nCount;
    bool m_bDeflated;    // false: deflate failed, the array is stored raw
    const char* m_pBytes;
    size_t m_nSize;
  };
  // The next array taken, once finished, when it is `count` elements of
  // `type`; otherwise false (the sequence no longer matches the writer's).
  bool next(char type, size_t count, packed& out);

private:
  struct job;
  struct buffer;
  class deflater;
  class pool;
  struct state;
  static void run(job& j, deflater& d);
  static void drain(state& st, deflater& d);
  void show();

  size_t m_nCompressFrom;
  size_t m_nThreads;  // at most this many threads
  std::shared_ptr<state> m_pState;  // shared with the tasks handed to the threads
  size_t m_nStored = 0;
  size_t m_nRead = 0;
};

// An array's elements in order, a piece at a time: the value itself when it
// holds them inflated, else pieces of a few thousand elements inflated one
// after the other from its deflated stream, which must give exactly its
// elements.
class fbx_array_pieces {
public:
  explicit fbx_array_pieces(const fbx_value& v);
  ~fbx_array_pieces();
  fbx_array_pieces(const fbx_array_pieces&) = delete;
  fbx_array_pieces& operator=(const fbx_array_pieces&) = delete;

  // The next piece, an array value of the same type; null at the end, and
  // when the stream is damaged (then damaged() is true).
  const fbx_value* next();
  bool damaged() const { return m_bDamaged; }

private:
  struct stream;
  const fbx_value& m_oValue;
  fbx_value m_oPiece;
  std::unique_ptr<stream> m_pStream;
  size_t m_nLeft = 0;  // elements not yet given
  bool m_bStarted = false, m_bDamaged = false;
};

// Where an array value lies, as a read asks its filter about it: the records
// open around it, the top level's first and the value's own record last.
class fbx_array_site {
public:
  explicit fbx_array_site(const std::vector<const fbx_record*>& path) : m_vecPath(path) {}
  const std::vector<const fbx_record*>& path() const { return m_vecPath; }
  // True when no child that path()[level - 1] holds so far (level from 1)
  // has the name of path()[level]: the record is the first of its name,
  // the one finding the name in its parent will give. Each child of a
  // record is looked at once, however often this is asked.
  virtual bool firstOfItsName(size_t level) const = 0;

protected:
  ~fbx_array_site() = default;

private:
  const std::vector<const fbx_record*>& m_vecPath;
};

// Called with each record directly inside a top-level "Objects" as soon as
// it is read whole: true when it took the record (the tree then does not
// keep it). A text left in error stops the read with that error.
using fbx_object_reader = std::function<bool(fbx_record& object, std::string& error)>;

// What a read holds of the records it parses: the top-level records that
// `keepTopLevel` answers true for (all of them when it is empty), and at
// most `valuesKept` values of each record. What is not held is parsed and
// checked all the same, then dropped, so a reader that needs little of a
// file holds little of it.
struct fbx_read_filter {
  std::function<bool(const std::string& name)> keepTopLevel;
  size_t valuesKept = static_cast<size_t>(-1);
  // Called with each record directly inside a top-level "Connections" as
  // soon as it is read whole: true when it took the record (the tree then
  // does not keep it).
  std::function<bool(fbx_record& connection)> connections;
  // Called with each array value a kept record holds, before its elements
  // are read: where it lies, its type and element count. Answers the most
  // bytes the caller will hold of it once it builds it into its own form,
  // or kUnused. When set, a deflated array the caller uses stays deflated
  // (read it through fbx_array_pieces) unless it is small, and an unused
  // array is checked all the same (inflated, when deflated), then dropped
  // (its value left empty). When not set, every array is held inflated.
  //
  // When set, the read also bounds what the file makes it and the caller
  // hold, all together, by the file's size: what this answers for the used
  // arrays, the records the read keeps while they are kept, and what `held`
  // answers, checked as each array is met and as each record is read (and
  // handed over). Past the bound the read fails ("FBX arrays too large for
  // the file", "FBX compressed arrays too large for the file", "FBX records
  // too large for the file").
  static constexpr std::uint64_t kUnused = ~std::uint64_t(0);
  std::function<std::uint64_t(const fbx_array_site& site, char type, std::uint64_t count)> arrays;
  // What the caller holds besides those arrays (what it made of the records
  // handed to it).
  std::function<std::uint64_t()> held;
};

// Parses a binary FBX file into root's children. False with a short text in
// error (the phrase first, then details) when the bytes are not a binary FBX
// file of a supported version or are damaged.
bool fbxReadBinary(const void* data, size_t size, fbx_record& root, std::uint32_t& version, std::string& error,
                   const fbx_object_reader& objects = nullptr, const fbx_read_filter& filter = fbx_read_filter());
// The same from an open file of `size` bytes, read a piece at a time.
bool fbxReadBinaryFile(std::FILE* file, std::uint64_t size, fbx_record& root, std::uint32_t& version,
                       std::string& error, const fbx_object_reader& objects = nullptr,
                       const fbx_read_filter& filter = fbx_read_filter());
