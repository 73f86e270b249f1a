// The FBX layer: the binary container (round trips, damaged files), the
// transform maths, and scenes saved and read back.
#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>

#include "platform/fbx/fbxsdk.h"
#include "tests/support/test_util.h"
#include "tests/support/unicode_names.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// One value of each scalar type, a string holding a NUL and a 0x01 byte, and raw bytes with 0x00
// and 0xff. Arrays of each element type include 1000 doubles, 600 longs and an empty one. A record
// has only a child and a leaf has nothing, so every shape is written and read.
fbx_record sampleRecords() {
  fbx_record root;
  fbx_record& a = root.add("Alpha");
  a.value(fbx_value::i16(-7))
      .value(fbx_value::boolean(true))
      .value(fbx_value::i32(-123456))
      .value(fbx_value::i64(0x123456789abcLL))
      .value(fbx_value::f32(1.5f))
      .value(fbx_value::f64(-2.25))
      .value(fbx_value::string(std::string("Bone\0\x01Model", 12)))
      .value(fbx_value::raw(std::string("\x00\xff\x10", 3)));
  fbx_record& arrays = a.add("Arrays");
  std::vector<double> big;
  for (int i = 0; i < 1000; ++i) big.push_back(i * 0.5);
  arrays.add("D", fbx_value::arrayF64(big));
  arrays.add("F", fbx_value::arrayF32({1.0, -2.0, 0.25}));
  arrays.add("I", fbx_value::arrayI32({0, -1, 7, 2147483647}));
  arrays.add("L", fbx_value::arrayI64(std::vector<std::int64_t>(600, -5)));
  arrays.add("B", fbx_value::arrayBool({1, 0, 1}));
  arrays.add("Empty", fbx_value::arrayF64({}));
  root.add("NoValues").add("Child", fbx_value::i32(3));
  root.add("Leaf");
  return root;
}

// Compares depth first: names, then each value's type, integer, real and bytes, then children in
// order. An ASSERT failure returns from this call only, so sibling records are still compared.
void expectSameRecords(const fbx_record& x, const fbx_record& y) {
  ASSERT_EQ(x.m_strName, y.m_strName);
  ASSERT_EQ(x.m_vecValues.size(), y.m_vecValues.size()) << x.m_strName;
  for (size_t i = 0; i < x.m_vecValues.size(); ++i) {
    const fbx_value& a = x.m_vecValues[i];
    const fbx_value& b = y.m_vecValues[i];
    EXPECT_EQ(a.m_cType, b.m_cType);
    EXPECT_EQ(a.m_nInt, b.m_nInt);
    EXPECT_EQ(a.m_fReal, b.m_fReal);
    EXPECT_EQ(a.m_strBytes, b.m_strBytes);
  }
  ASSERT_EQ(x.m_vecChildren.size(), y.m_vecChildren.size()) << x.m_strName;
  for (size_t i = 0; i < x.m_vecChildren.size(); ++i) expectSameRecords(*x.m_vecChildren[i], *y.m_vecChildren[i]);
}

// Reads a raw 32-bit field at a byte offset of the written container.
std::uint32_t readU32(const std::string& s, size_t at) {
  std::uint32_t v = 0;
  std::memcpy(&v, s.data() + at, 4);
  return v;
}
void writeU32(std::string& s, size_t at, std::uint32_t v) { std::memcpy(&s[at], &v, 4); }

// The offset of a record's header, found by its name (7400 layout).
size_t recordAt(const std::string& bytes, const std::string& name) {
  // A 7400 record header holds a 4-byte end offset, value count and value-list length, then a
  // one-byte name length and the name. The key is that length byte plus the name, so the header
  // starts 12 bytes before it. The first match is taken, and npos passes through unchanged.
  const std::string key = std::string(1, static_cast<char>(name.size())) + name;
  const size_t p = bytes.find(key);
  return p == std::string::npos ? p : p - 12;
}

}  // namespace

// ---------------------------------------------------------------------------
// Container

TEST(FbxRecord, RoundTripsEveryValueTypeInEachLayout) {
  const fbx_record root = sampleRecords();
  // Each version with two compression thresholds; the read must report the version that was
  // written.
  for (std::uint32_t version : {7100u, 7400u, 7500u, 7700u}) {
    for (size_t compressFrom : {size_t(0), size_t(2)}) {
      SCOPED_TRACE(std::to_string(version) + " compress from " + std::to_string(compressFrom));
      const std::string bytes = fbxWriteBinary(root, version, compressFrom);
      fbx_record back;
      std::uint32_t v = 0;
      std::string error;
      ASSERT_TRUE(fbxReadBinary(bytes.data(), bytes.size(), back, v, error)) << error;
      EXPECT_EQ(v, version);
      ASSERT_EQ(back.m_vecChildren.size(), root.m_vecChildren.size());
      // Only children are compared, since the unnamed root holds no values.
      for (size_t i = 0; i < root.m_vecChildren.size(); ++i) expectSameRecords(*root.m_vecChildren[i], *back.m_vecChildren[i]);
      // Read, write, read again: the same bytes.
      EXPECT_EQ(fbxWriteBinary(back, version, compressFrom), bytes);
    }
  }
}

TEST(FbxRecord, LayoutFollowsTheContainerRules) {
  fbx_record root;
  root.add("A", fbx_value::i32(5));
  const std::string bytes = fbxWriteBinary(root, 7400);
  ASSERT_GE(bytes.size(), 27u + 17u + 13u);
  // The 20-byte text magic ends in two spaces, followed by NUL and 0x1a; the version sits at 23.
  EXPECT_EQ(bytes.compare(0, 20, "Kaydara FBX Binary  "), 0);
  EXPECT_EQ(bytes[20], '\0');
  EXPECT_EQ(bytes[21], '\x1a');
  EXPECT_EQ(readU32(bytes, 23), 7400u);
  // End offset, property count, property bytes, name length, name, 'I' value.
  EXPECT_EQ(readU32(bytes, 27), 27u + 13 + 1 + 5);
  EXPECT_EQ(readU32(bytes, 31), 1u);
  EXPECT_EQ(readU32(bytes, 35), 5u);
  EXPECT_EQ(bytes[39], 1);
  EXPECT_EQ(bytes[40], 'A');
  EXPECT_EQ(bytes[41], 'I');
  // The closing zero record, then a footer ending with its magic, version
  // 120 zero bytes before the magic.
  EXPECT_EQ(bytes.substr(46, 13), std::string(13, '\0'));
  // The 4-byte version is followed by 120 zero bytes and the final 16 bytes, so it lies 140 bytes
  // from the end.
  EXPECT_EQ(readU32(bytes, bytes.size() - 16 - 120 - 4), 7400u);
  EXPECT_EQ(static_cast<unsigned char>(bytes[bytes.size() - 16]), 0xf8);
  // Padding ahead of the footer puts the point 8 bytes before the version on a multiple of 16.
  EXPECT_EQ((bytes.size() - 16 - 120 - 8) % 16, 0u);
}

TEST(FbxRecord, ANameLongerThanItsLengthByteIsCutWholly) {
  fbx_record root;
  // A 300-character name cannot fit its one-byte length, so the first 255 are kept. The next
  // record still reads, so the length and the bytes written agree.
  root.add(std::string(300, 'n'), fbx_value::i32(1));
  root.add("After", fbx_value::i32(2));
  const std::string bytes = fbxWriteBinary(root, 7400);
  fbx_record back;
  std::uint32_t v = 0;
  std::string error;
  ASSERT_TRUE(fbxReadBinary(bytes.data(), bytes.size(), back, v, error)) << error;
  ASSERT_EQ(back.m_vecChildren.size(), 2u);
  EXPECT_EQ(back.m_vecChildren[0]->m_strName, std::string(255, 'n'));
  EXPECT_EQ(back.m_vecChildren[1]->m_strName, "After");
}

TEST(FbxRecord, EveryTruncationFailsCleanly) {
  // Threshold 2, as in the damage test, where the 'D' array is deflated, so cuts also land inside
  // compressed streams.
  const std::string bytes = fbxWriteBinary(sampleRecords(), 7400, 2);
  // The footer is not needed; everything up to the closing zero record is.
  const size_t footer = 16 + 4 + 4 + 120 + 16;
  const size_t end = bytes.size() - footer;
  // Every length up to 16 bytes short of the footer must fail with a text and no partial tree.
  for (size_t n = 0; n + 16 < end; ++n) {
    fbx_record back;
    std::uint32_t v = 0;
    std::string error;
    EXPECT_FALSE(fbxReadBinary(bytes.data(), n, back, v, error)) << n;
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(back.m_vecChildren.empty());
  }
}

TEST(FbxRecord, DamagedFilesGiveATextNotACrash) {
  const std::string good = fbxWriteBinary(sampleRecords(), 7400, 2);
  // Header offsets of three records. Fields patched below: end offset at +0, value count at +4,
  // value-list length at +8.
  const size_t alpha = recordAt(good, "Alpha");
  const size_t arrays = recordAt(good, "Arrays");
  const size_t d = recordAt(good, "D");
  ASSERT_NE(alpha, std::string::npos);
  ASSERT_NE(d, std::string::npos);
  // The 'D' record's single value: type byte, count, encoding, length, data.
  const size_t dValue = d + 13 + 1;
  // Checking the type byte guards against recordAt having matched the "D" key somewhere earlier.
  ASSERT_EQ(good[dValue], 'd');
  // Each case patches a copy of the good bytes. Alpha's first type byte is at alpha + 13 + 5,
  // after the header and the 5-letter name. For 'D', the count is at +1, encoding at +5, byte
  // length at +9 and stream at +13. The true count is 1000, so 999 and 20000 disagree with the
  // stream, while 0x7fffffff is refused as too large.
  struct damage {
    const char* what;
    std::function<void(std::string&)> apply;
    const char* phrase;
  } cases[] = {
      {"bad magic", [](std::string& s) { s[3] = 'X'; }, "Not a binary FBX file"},
      {"old version", [](std::string& s) { writeU32(s, 23, 6100); }, "Unsupported FBX version"},
      {"new version", [](std::string& s) { writeU32(s, 23, 8000); }, "Unsupported FBX version"},
      {"end past file", [&](std::string& s) { writeU32(s, alpha, 0x7fffffff); }, "end offset out of range"},
      {"end before start", [&](std::string& s) { writeU32(s, alpha, 5); }, "end offset out of range"},
      {"child end past parent", [&](std::string& s) { writeU32(s, arrays, readU32(s, alpha) + 8); },
       "end offset out of range"},
      {"values past record", [&](std::string& s) { writeU32(s, alpha + 8, 0x100000); }, "property list out of range"},
      {"more values than bytes", [&](std::string& s) { writeU32(s, alpha + 4, 1000000); }, "property list out of range"},
      {"unknown type", [&](std::string& s) { s[alpha + 13 + 5] = 'Q'; }, "Unknown FBX property type"},
      {"huge compressed count", [&](std::string& s) { writeU32(s, dValue + 1, 0x7fffffff); }, "count too large"},
      {"count disagrees with stream", [&](std::string& s) { writeU32(s, dValue + 1, 999); }, "compressed array is damaged"},
      {"count past the stream", [&](std::string& s) { writeU32(s, dValue + 1, 20000); }, "compressed array is damaged"},
      {"garbage stream", [&](std::string& s) { s[dValue + 13 + 2] ^= 0x55; s[dValue + 13 + 5] ^= 0x55; },
       "compressed array is damaged"},
      {"unknown encoding", [&](std::string& s) { writeU32(s, dValue + 5, 7); }, "Unknown FBX array encoding"},
      {"array length past data", [&](std::string& s) { writeU32(s, dValue + 9, 0x7ffffff0); }, "Truncated FBX array"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = good;
    c.apply(bytes);
    fbx_record back;
    std::uint32_t v = 0;
    std::string error;
    EXPECT_FALSE(fbxReadBinary(bytes.data(), bytes.size(), back, v, error));
    // Only a substring is required; every case must fail without crashing.
    EXPECT_NE(error.find(c.phrase), std::string::npos) << error;
  }
}

TEST(FbxRecord, RawArrayWhoseLengthDisagreesIsRejected) {
  fbx_record root;
  root.add("A", fbx_value::arrayI32({1, 2, 3}));
  std::string bytes = fbxWriteBinary(root, 7400);
  // 'i', count 3, encoding 0, length 12: claim 16.
  const size_t v = 27 + 13 + 1;
  ASSERT_EQ(bytes[v], 'i');
  writeU32(bytes, v + 9, 16);
  fbx_record back;
  std::uint32_t ver = 0;
  std::string error;
  EXPECT_FALSE(fbxReadBinary(bytes.data(), bytes.size(), back, ver, error));
  EXPECT_FALSE(error.empty());
}

TEST(FbxRecord, AFileReadInPiecesGivesWhatItsBytesGive) {
  // Arrays and strings larger than the pieces a file is read in, others
  // that straddle a piece's end, deflated arrays that repeat (each decodes
  // the same as the last one under its name) or almost repeat, and one whose
  // stream spans pieces and inflates to many times its size.
  fbx_record root = sampleRecords();
  fbx_record& objects = root.add("Objects");
  // big is 70000 doubles (560000 bytes), bigger than a piece; each of the 100 curves below adds
  // three arrays.
  std::vector<double> big(70000), other(900), values(300);
  for (size_t i = 0; i < big.size(); ++i) big[i] = std::sin(0.001 * static_cast<double>(i));
  for (size_t i = 0; i < other.size(); ++i) other[i] = static_cast<double>(i % 17);
  std::vector<std::int64_t> times(1000);
  for (int k = 0; k < 100; ++k) {
    // 1924423250 ticks is 46186158000 / 24, a 24th of a second. KeyTime is the same array for 99
    // curves and one tick off at k = 50. The values change with k, and Raw never changes.
    for (size_t i = 0; i < times.size(); ++i) times[i] = static_cast<std::int64_t>(i) * 1924423250 + (k == 50 ? 1 : 0);
    for (size_t i = 0; i < values.size(); ++i) values[i] = k + 0.25 * static_cast<double>(i);
    fbx_record& c = objects.add("AnimationCurve", fbx_value::i64(1000 + k));
    c.add("KeyTime", fbx_value::arrayI64(times));
    c.add("KeyValueFloat", fbx_value::arrayF32(values));
    c.add("Raw", fbx_value::arrayF64(other));
  }
  objects.add("Geometry", fbx_value::i64(7)).add("Vertices", fbx_value::arrayF64(big));
  // 300000 raw bytes: a single value larger than a piece.
  root.add("Text", fbx_value::raw(std::string(300000, 'x')));
  std::vector<double> steps(1000000);
  std::mt19937 random(3);
  // A fixed seed keeps the bytes the same from run to run; 1000000 doubles of 0 to 3 make the
  // stream that inflates to many times its size.
  for (double& d : steps) d = static_cast<double>(random() % 4);
  root.add("Steps", fbx_value::arrayF64(steps));
  vtest::temp_dir dir("fbxpieces");
  for (size_t compressFrom : {size_t(0), size_t(16)}) {
    SCOPED_TRACE(compressFrom);
    const std::string bytes = fbxWriteBinary(root, 7400, compressFrom);
    ASSERT_GT(bytes.size(), 3u * 128 * 1024);
    struct {
      const char* what;
      size_t size;
    } cuts[] = {{"whole", bytes.size()}, {"cut in the big array", bytes.size() / 2}, {"cut near the end", bytes.size() - 200}};
    for (const auto& cut : cuts) {
      SCOPED_TRACE(cut.what);
      const std::string path = dir / "pieces.fbx";
      // The file holds only the prefix, so the file reader meets the end where the memory reader
      // does.
      vtest::writeFile(path, bytes.substr(0, cut.size));
      fbx_record fromMemory, fromFile;
      std::uint32_t v1 = 0, v2 = 0;
      std::string e1, e2;
      const bool ok1 = fbxReadBinary(bytes.data(), cut.size, fromMemory, v1, e1);
      std::FILE* f = std::fopen(path.c_str(), "rb");
      ASSERT_NE(f, nullptr);
      // Told the same length, the file reader must give the same result, the same error text and
      // the same children as the memory reader.
      const bool ok2 = fbxReadBinaryFile(f, cut.size, fromFile, v2, e2);
      std::fclose(f);
      EXPECT_EQ(ok1, cut.size == bytes.size());
      EXPECT_EQ(ok2, ok1);
      EXPECT_EQ(e2, e1);
      ASSERT_EQ(fromFile.m_vecChildren.size(), fromMemory.m_vecChildren.size());
      for (size_t i = 0; i < fromMemory.m_vecChildren.size(); ++i)
        expectSameRecords(*fromMemory.m_vecChildren[i], *fromFile.m_vecChildren[i]);
      if (ok1) {
        ASSERT_EQ(fromMemory.m_vecChildren.size(), root.m_vecChildren.size());
        for (size_t i = 0; i < root.m_vecChildren.size(); ++i)
          expectSameRecords(*root.m_vecChildren[i], *fromMemory.m_vecChildren[i]);
      }
    }
    // The records of "Objects" go to the object reader, in file order, as
    // each is read whole; those it takes are not kept.
    std::vector<std::int64_t> seen;
    // Records each Objects child's first value, its id. Returning true takes the record, so curves
    // leave the tree and Geometry stays.
    const fbx_object_reader take = [&](fbx_record& r, std::string&) {
      seen.push_back(r.m_vecValues[0].m_nInt);
      return r.m_strName == "AnimationCurve";
    };
    fbx_record back;
    std::uint32_t v = 0;
    std::string error;
    ASSERT_TRUE(fbxReadBinary(bytes.data(), bytes.size(), back, v, error, take)) << error;
    // 100 curves with ids 1000 to 1099, then Geometry with id 7, in file order.
    ASSERT_EQ(seen.size(), 101u);
    EXPECT_EQ(seen[0], 1000);
    EXPECT_EQ(seen[100], 7);
    ASSERT_NE(back.find("Objects"), nullptr);
    ASSERT_EQ(back.find("Objects")->m_vecChildren.size(), 1u);
    EXPECT_EQ(back.find("Objects")->m_vecChildren[0]->m_strName, "Geometry");
    // An error left by the object reader stops the read with that text.
    const fbx_object_reader refuse = [](fbx_record&, std::string& e) {
      e = "refused";
      return true;
    };
    EXPECT_FALSE(fbxReadBinary(bytes.data(), bytes.size(), back, v, error, refuse));
    EXPECT_EQ(error, "refused");
  }
}

TEST(FbxRecord, ArraysDeflatedAheadOnThreadsGiveTheBytesOfDeflatingInOrder) {
  // Arrays of every type around the size deflating starts from, some of
  // random bytes (deflated larger than raw), many more than the threads and
  // those waiting for one, so the adding thread deflates some too. The
  // writer given the packer must write the bytes the writer alone writes,
  // also with one array only, and when the packer was handed a sequence the
  // writer does not meet (it then deflates as it goes).
  std::mt19937 random(7);
  // Each record holds an i32 index, then one array. Types cycle every 5 and sizes every 4, so each
  // 20 arrays cover all 20 pairs. One array in three is random bytes; the rest repeat b / 16 % 7.
  auto tree = [&](int arrays) {
    fbx_record root;
    const char types[] = {'f', 'd', 'l', 'i', 'b'};
    const size_t sizes[] = {256, 3000, 255, 40000};
    for (int k = 0; k < arrays; ++k) {
      fbx_record& r = root.add("Array" + std::to_string(k));
      fbx_value v = fbx_value::array(types[k % 5], sizes[k % 4]);
      for (size_t b = 0; b < v.m_strBytes.size(); ++b)
        v.m_strBytes[b] = static_cast<char>(k % 3 == 0 ? random() : b / 16 % 7);
      r.value(fbx_value::i32(k)).value(std::move(v));
      r.add("Child").value(fbx_value::string("x"));
    }
    return root;
  };
  struct {
    const char* what;
    int arrays;
    int skipped;  // the array the packer is not handed, or -1
  } cases[] = {{"many arrays", 60, -1}, {"one array", 1, -1}, {"a sequence apart", 30, 13}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fbx_record root = tree(c.arrays);
    for (std::uint32_t version : {7400u, 7500u}) {
      // The packer, the writer and fbxWriteBinary all get the threshold 256.
      fbx_array_packer packer(256);
      for (int k = 0; k < c.arrays; ++k) {
        const fbx_value& v = root.m_vecChildren[k]->m_vecValues[1];
        if (k == c.skipped) continue;
        // The callback copies the element bytes into the packer's buffer and may run later on
        // another thread, so v must outlive the packer's work; root lives through the loop body.
        packer.add(v.m_cType, v.arraySize(),
                   [](const void* p, char* out) {
                     const std::string& b = static_cast<const fbx_value*>(p)->m_strBytes;
                     std::memcpy(out, b.data(), b.size());
                   },
                   &v);
      }
      // finish follows the last add and comes before the writer takes packed arrays.
      packer.finish();
      fbx_binary_writer w(version, 256);
      w.usePacked(&packer);
      // Writes the two-level tree by hand, each record's values and then its one child, to match
      // what fbxWriteBinary writes.
      for (const auto& r : root.m_vecChildren) {
        w.begin(r->m_strName);
        for (const auto& v : r->m_vecValues) w.value(v);
        for (const auto& child : r->m_vecChildren) {
          w.begin(child->m_strName);
          w.value(child->m_vecValues[0]);
          w.end();
        }
        w.end();
      }
      w.finish();
      const std::string expected = fbxWriteBinary(root, version, 256);
      ASSERT_EQ(w.size(), expected.size()) << version;
      // Byte equality covers the random arrays too, whose deflated form is larger than raw.
      ASSERT_TRUE(std::memcmp(w.data(), expected.data(), w.size()) == 0) << version;
    }
  }
}

namespace {
// Walks a system-wide thread snapshot and counts the entries owned by this process.
DWORD threadsOfThisProcess() {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  THREADENTRY32 e{};
  e.dwSize = sizeof(e);
  DWORD n = 0;
  for (BOOL more = Thread32First(snap, &e); more; more = Thread32Next(snap, &e))
    if (e.th32OwnerProcessID == GetCurrentProcessId()) ++n;
  CloseHandle(snap);
  return n;
}

// Hands the packer `arrays` arrays of 40,000 doubles (enough bytes for every
// thread) and answers how many it took.
int handOver(fbx_array_packer& packer, const std::vector<double>& values, int arrays) {
  int taken = 0;
  for (int k = 0; k < arrays; ++k)
    taken += packer.add('d', values.size(),
                        [](const void* p, char* out) {
                          const auto& v = *static_cast<const std::vector<double>*>(p);
                          std::memcpy(out, v.data(), v.size() * sizeof(double));
                        },
                        &values);
  return taken;
}
}  // namespace

TEST(FbxRecord, DeflatingThreadsServeFileAfterFileAndOutliveAnAbandonedFile) {
  std::vector<double> values(40000);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>(i % 1000) * 0.25;
  // Threads already running, the baseline for the bound below.
  const DWORD before = threadsOfThisProcess();
  for (int file = 0; file < 6; ++file) {
    SCOPED_TRACE(file);
    // This packer is destroyed at the end of the block with all 40 tasks taken, without finish or
    // next.
    if (file == 2) {
      // A file given up before its arrays are deflated (an error while the
      // scene is written): its tasks stop, the threads stay for the next.
      fbx_array_packer abandoned(256);
      EXPECT_EQ(handOver(abandoned, values, 40), 40);
    }
    fbx_array_packer packer(256);
    ASSERT_EQ(handOver(packer, values, 40), 40);
    packer.finish();
    fbx_array_packer::packed out{};
    // next hands back the arrays in the order added. Each of the 40 is deflated and smaller than
    // its 320000 raw bytes.
    for (int k = 0; k < 40; ++k) {
      ASSERT_TRUE(packer.next('d', values.size(), out));
      EXPECT_TRUE(out.m_bDeflated);
      EXPECT_LT(out.m_nSize, values.size() * sizeof(double));
    }
    // A 41st call finds nothing left.
    EXPECT_FALSE(packer.next('d', values.size(), out));
    // The threads started for one file serve the next: however many files,
    // eight at most are ever started.
    EXPECT_LE(threadsOfThisProcess(), before + 8);
  }
}

TEST(FbxRecord, DeepNestingStops) {
  fbx_record root;
  fbx_record* r = &root.add("N");
  // 201 nested records: the writer accepts the depth and the reader refuses it.
  for (int i = 0; i < 200; ++i) r = &r->add("N");
  const std::string bytes = fbxWriteBinary(root, 7400);
  fbx_record back;
  std::uint32_t v = 0;
  std::string error;
  EXPECT_FALSE(fbxReadBinary(bytes.data(), bytes.size(), back, v, error));
  EXPECT_NE(error.find("nested too deep"), std::string::npos) << error;
}

// A reader that builds arrays into its own form: the arrays it uses and that
// inflate to much stay deflated until it reads them, a piece at a time; the
// ones it does not use are inflated to be checked, then dropped; what it
// will hold counts against what the file may make it hold.
TEST(FbxRecord, ArraysTheCallerBuildsStayDeflatedAndUnusedOnesAreCheckedThenDropped) {
  // 60000 doubles (480000 bytes); Unused holds the same values.
  std::vector<double> points(60000);
  for (size_t i = 0; i < points.size(); ++i) points[i] = std::sin(0.01 * static_cast<double>(i));
  fbx_record root;
  fbx_record& mesh = root.add("Objects").add("Mesh");
  mesh.add("Points", fbx_value::arrayF64(points));
  mesh.add("Small", fbx_value::arrayI32({4, 5, 6}));
  mesh.add("Unused", fbx_value::arrayF64(points));
  // Threshold 2. The plain read below, without a filter, is the reference.
  const std::string good = fbxWriteBinary(root, 7400, 2);
  fbx_record plain;
  std::uint32_t v = 0;
  std::string error;
  ASSERT_TRUE(fbxReadBinary(good.data(), good.size(), plain, v, error)) << error;
  const fbx_record& plainMesh = *plain.find("Objects")->find("Mesh");
  // The value of a record's array, and where its count lies in the bytes.
  auto arrayOf = [](const fbx_record& r, const char* name) { return &r.find(name)->m_vecValues[0]; };
  // Offset of an array's count: 13 header bytes (name length included), the name and the type
  // byte. From the count, the encoding is at +4, the byte length at +8 and the stream at +12.
  auto countAt = [](const std::string& bytes, const char* name) { return recordAt(bytes, name) + 13 + strlen(name) + 1; };

  std::uint64_t besides = 0;
  fbx_read_filter filter;
  // kUnused for the Unused array; otherwise the bytes the caller will hold, 8 per element.
  filter.arrays = [](const fbx_array_site& site, char, std::uint64_t count) {
    return site.path().back()->m_strName == "Unused" ? fbx_read_filter::kUnused : count * 8;
  };
  // Reports what the caller holds besides; each case sets it before reading.
  filter.held = [&] { return besides; };
  // Reads `bytes` through the filter: whether the read takes them, then
  // what the points' value and pieces give.
  struct points_read {
    bool deflated = false, good = false;
    size_t size = 0, pieces = 0;
  };
  auto read = [&](const std::string& bytes, std::string& err, points_read& got) {
    fbx_record back;
    err.clear();
    got = points_read();
    // No object reader, only the filter.
    if (!fbxReadBinary(bytes.data(), bytes.size(), back, v, err, nullptr, filter)) return false;
    const fbx_record& m = *back.find("Objects")->find("Mesh");
    EXPECT_EQ(arrayOf(m, "Small")->m_strBytes, arrayOf(plainMesh, "Small")->m_strBytes);
    // The unused array is inflated to be checked, then comes back empty.
    EXPECT_EQ(arrayOf(m, "Unused")->arraySize(), 0u);
    const fbx_value& p = *arrayOf(m, "Points");
    got.deflated = p.m_bDeflated;
    got.size = p.arraySize();
    // Walks the still-deflated points a piece at a time. Each piece is a 'd' value, and the joined
    // bytes must equal the plain read's with no damage reported.
    fbx_array_pieces pieces(p);
    std::string elements;
    while (const fbx_value* piece = pieces.next()) {
      EXPECT_EQ(piece->m_cType, 'd');
      elements += piece->m_strBytes;
      ++got.pieces;
    }
    got.good = !pieces.damaged() && elements == arrayOf(plainMesh, "Points")->m_strBytes;
    return true;
  };
  points_read got;
  ASSERT_TRUE(read(good, error, got)) << error;
  EXPECT_TRUE(got.deflated);
  EXPECT_EQ(got.size, points.size());
  EXPECT_GT(got.pieces, 1u);
  EXPECT_TRUE(got.good);

  // Damage to Unused fails the read itself, since it is inflated there. Damage to Points passes
  // the read and shows only when its pieces are walked. Counts 3 below or above the true 60000
  // leave the stream longer or shorter than its count. The last case keeps the bytes whole but
  // raises what is held besides to 16 MiB plus six times the file.
  struct {
    const char* what;
    std::function<void(std::string&)> apply;
    std::uint64_t besides;
    const char* phrase;  // null: read, then the points' pieces damaged
  } cases[] = {
      {"an unused stream damaged", [&](std::string& b) { b[countAt(b, "Unused") + 12 + 5] ^= 0x55; }, 0,
       "compressed array is damaged"},
      {"an unused stream shorter than its count",
       [&](std::string& b) { writeU32(b, countAt(b, "Unused"), static_cast<std::uint32_t>(points.size() + 1)); }, 0,
       "compressed array is damaged"},
      {"the points' stream damaged", [&](std::string& b) { b[countAt(b, "Points") + 12 + 9] ^= 0x55; }, 0, nullptr},
      {"the points' stream longer than their count",
       [&](std::string& b) { writeU32(b, countAt(b, "Points"), static_cast<std::uint32_t>(points.size() - 3)); }, 0,
       nullptr},
      {"the points' stream shorter than their count",
       [&](std::string& b) { writeU32(b, countAt(b, "Points"), static_cast<std::uint32_t>(points.size() + 3)); }, 0,
       nullptr},
      {"what the caller holds besides leaves too little room", [](std::string&) {}, (16u << 20) + 6 * good.size(),
       "too large for the file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = good;
    c.apply(bytes);
    // Set before reading, so filter.held returns it during this read.
    besides = c.besides;
    const bool ok = read(bytes, error, got);
    if (c.phrase) {
      EXPECT_FALSE(ok);
      EXPECT_NE(error.find(c.phrase), std::string::npos) << error;
    } else {
      EXPECT_TRUE(ok) << error;
      EXPECT_TRUE(got.deflated);
      EXPECT_FALSE(got.good);
    }
  }
}

// ---------------------------------------------------------------------------
// Maths

TEST(FbxMath, EulerOrdersComposeAxesFirstToLast) {
  const FbxDouble3 angles(30, -45, 60);
  // A rotation about one axis alone, built through the XYZ order with the other two angles zero.
  auto axis = [](int a, double deg) {
    FbxDouble3 v(0, 0, 0);
    v[a] = deg;
    return fbxEulerMatrix(v, eEulerXYZ);
  };
  const FbxAMatrix x = axis(0, 30), y = axis(1, -45), z = axis(2, 60);
  struct {
    EFbxRotationOrder order;
    FbxAMatrix expected;
  } cases[] = {{eEulerXYZ, z * y * x}, {eEulerXZY, y * z * x}, {eEulerYZX, x * z * y},
               {eEulerYXZ, z * x * y}, {eEulerZXY, y * x * z}, {eEulerZYX, x * y * z}};
  for (const auto& c : cases) {
    const FbxAMatrix m = fbxEulerMatrix(angles, c.order);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) EXPECT_NEAR(m.m[i][j], c.expected.m[i][j], 1e-12) << c.order;
  }
  // A quarter turn about Z takes X to Y.
  const FbxVector4 p = z.MultT(FbxVector4(1, 0, 0, 1));
  // z turns by 60 degrees, so X goes to (cos 60, sin 60), about (0.5, 0.866).
  EXPECT_NEAR(p[0], std::cos(kPi / 3), 1e-12);
  EXPECT_NEAR(p[1], std::sin(kPi / 3), 1e-12);
}

namespace {
// The plain 4 x 4 product and the rotation about one axis, term by term.
FbxAMatrix fullProduct(const FbxAMatrix& a, const FbxAMatrix& b) {
  FbxAMatrix out;
  // Reading m as [column][row], out is a * b. Every term is added in order k = 0..3, zeros
  // included, so its bits are the reference for any shortcut.
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) {
      double v = 0;
      for (int k = 0; k < 4; ++k) v += a.m[k][r] * b.m[c][k];
      out.m[c][r] = v;
    }
  return out;
}
FbxAMatrix fullEuler(const FbxDouble3& degrees, EFbxRotationOrder order) {
  // Rows follow the order values XYZ, XZY, YZX, YXZ, ZXY, ZYX, matching the n % 6 cast in the
  // test.
  static const int kOrders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}};
  FbxAMatrix r;
  for (int i = 0; i < 3; ++i) {
    // a and b are the other two axes in cyclic order; for Z they are X and Y.
    const int axis = kOrders[order][i], a = (axis + 1) % 3, b = (axis + 2) % 3;
    const double angle = degrees[axis] * (3.14159265358979323846 / 180.0);
    FbxAMatrix x;
    // Column a gets cos and sin in rows a and b. For Z this turns X towards Y, as the 60-degree
    // check shows.
    x.m[a][a] = std::cos(angle);
    x.m[a][b] = std::sin(angle);
    x.m[b][a] = -std::sin(angle);
    x.m[b][b] = std::cos(angle);
    // Each later axis multiplies on the left, so the order's first axis is applied first.
    r = fullProduct(x, r);
  }
  return r;
}
// memcmp compares raw bits, so 0.0 and -0.0 differ.
bool sameBits(const FbxAMatrix& x, const FbxAMatrix& y) { return std::memcmp(x.m, y.m, sizeof(x.m)) == 0; }
}  // namespace

TEST(FbxMath, ProductsAndEulerMatricesMatchTheFullProductBitForBit) {
  // Files are converted the same whatever shortcut the maths takes: every
  // bit of each result, signs of zero included.
  std::mt19937 random(7);
  std::uniform_real_distribution<double> angle(-400, 400), value(-50, 50);
  const double special[] = {0.0, -0.0, 90, -90, 180, 360, 45, 1e-300};
  for (int n = 0; n < 20000; ++n) {
    FbxDouble3 degrees;
    // The first 512 cases take each axis from the 8 special angles, three bits of n per axis, so
    // every combination appears. For example, n = 9 gives -0, -0, 0.
    for (int k = 0; k < 3; ++k) degrees[k] = n < 512 ? special[(n >> (3 * k)) % 8] : angle(random);
    const EFbxRotationOrder order = static_cast<EFbxRotationOrder>(n % 6);
    const FbxAMatrix euler = fbxEulerMatrix(degrees, order);
    ASSERT_TRUE(sameBits(euler, fullEuler(degrees, order))) << n;
    FbxAMatrix a = euler, b = fbxEulerMatrix(FbxDouble3(angle(random), angle(random), angle(random)), eEulerXYZ);
    // A -0.0 translation every third case, whose sign must survive the product.
    a.SetT(FbxVector4(value(random), n % 3 ? value(random) : -0.0, value(random)));
    // Zeros of either sign inside b, where a shortcut might skip the term.
    if (n % 5 == 0) b.m[1][1] = 0.0;
    if (n % 7 == 0) b.m[2][0] = -0.0;
    ASSERT_TRUE(sameBits(a * b, fullProduct(a, b))) << n;
    // A general matrix (a pose may hold one) takes the full product.
    if (n % 11 == 0) b.m[0][3] = 0.5;
    ASSERT_TRUE(sameBits(b * a, fullProduct(b, a))) << n;
  }
}

TEST(FbxMath, MatricesSplitIntoTheirParts) {
  // Translation (1, 2, 3), rotation (10, 20, 30) degrees and scale 2 on each axis.
  FbxAMatrix m(FbxVector4(1, 2, 3), FbxVector4(10, 20, 30), FbxVector4(2, 2, 2));
  FbxVector4 t, sh, s;
  FbxQuaternion q;
  double sign = 0;
  FbxMatrix(m).GetElements(t, q, sh, s, sign);
  EXPECT_NEAR(t[0], 1, 1e-12);
  EXPECT_NEAR(t[2], 3, 1e-12);
  EXPECT_NEAR(s[1], 2, 1e-12);
  EXPECT_EQ(sign, 1.0);
  const FbxVector4 r = m.GetR();
  EXPECT_NEAR(r[0], 10, 1e-9);
  EXPECT_NEAR(r[1], 20, 1e-9);
  EXPECT_NEAR(r[2], 30, 1e-9);
  FbxAMatrix back;
  back.SetQ(q);
  const FbxVector4 r2 = back.GetR();
  EXPECT_NEAR(r2[1], 20, 1e-9);
  // m times its inverse must be the identity within 1e-12.
  const FbxAMatrix id = m * m.Inverse();
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(id.m[i][j], i == j ? 1.0 : 0.0, 1e-12);
  // 16 values in file order keep the translation at 12, 13, 14.
  double e[16];
  m.GetElements16(e);
  EXPECT_EQ(e[12], 1.0);
  EXPECT_EQ(e[14], 3.0);
  FbxTime time;
  time.SetSecondDouble(1.0);
  // One second is 46186158000 ticks.
  EXPECT_EQ(time.Get(), 46186158000LL);
}

// ---------------------------------------------------------------------------
// Scenes

namespace {

std::string saveToBytes(FbxScene* scene) {
  fbx_record root;
  FbxExporter::buildRecords(scene, root, 7400);
  return fbxWriteBinary(root, 7400, 256);
}

FbxTime seconds(double s) {
  FbxTime t;
  t.SetSecondDouble(s);
  return t;
}

}  // namespace

TEST(FbxScene, SkeletonMeshAndAnimationSurviveASaveAndARead) {
  FbxManager* m = FbxManager::Create();
  FbxScene* s = FbxScene::Create(m, "My Scene");
  // A unit with scale factor 2.54 that must come back unchanged.
  s->GetGlobalSettings().SetSystemUnit(FbxSystemUnit(2.54));
  FbxNode* hips = FbxNode::Create(s, "hips");
  FbxSkeleton* k = FbxSkeleton::Create(s, "");
  k->SetSkeletonType(FbxSkeleton::eRoot);
  hips->SetNodeAttribute(k);
  s->GetRootNode()->AddChild(hips);
  hips->LclTranslation.Set(FbxDouble3(1, 2, 3));
  FbxNode* leg = FbxNode::Create(s, "leg");
  leg->SetNodeAttribute(FbxSkeleton::Create(s, ""));
  hips->AddChild(leg);
  leg->LclRotation.Set(FbxDouble3(10, 20, 30));
  leg->SetRotationOrder(FbxNode::eSourcePivot, eEulerZXY);
  // 90 degrees about Y before the node's own rotation.
  leg->pivots().PreRotation = FbxDouble3(0, 90, 0);

  FbxMesh* mesh = FbxMesh::Create(s, "box_mesh");
  FbxNode* meshNode = FbxNode::Create(s, "box");
  meshNode->SetNodeAttribute(mesh);
  s->GetRootNode()->AddChild(meshNode);
  // Points (i, 2i, 0) and two triangles fanned from point 0: (0, 1, 2) and (0, 2, 3).
  mesh->InitControlPoints(4);
  for (int i = 0; i < 4; ++i) mesh->SetControlPointAt(FbxVector4(i, i * 2, 0), i);
  FbxLayerElementNormal* n = mesh->CreateElementNormal();
  for (int i = 0; i < 4; ++i) n->GetDirectArray().Add(FbxVector4(0, 0, 1, 0));
  for (int t = 0; t < 2; ++t) {
    mesh->BeginPolygon();
    mesh->AddPolygon(0);
    mesh->AddPolygon(t + 1);
    mesh->AddPolygon(t + 2);
    mesh->EndPolygon();
  }

  FbxAnimStack* stack = FbxAnimStack::Create(s, "Take");
  stack->SetLocalTimeSpan(FbxTimeSpan(seconds(0), seconds(2)));
  FbxAnimLayer* layer = FbxAnimLayer::Create(s, "Layer");
  stack->AddMember(layer);
  FbxAnimCurve* z = leg->LclRotation.GetCurve(layer, "Z", true);
  ASSERT_NE(z, nullptr);
  // Keys at 0, 1 and 2 s with values 0, 10 and 20, linear.
  for (int i = 0; i < 3; ++i) {
    const int key = z->KeyAdd(seconds(i));
    z->KeySetValue(key, static_cast<float>(i * 10));
    z->KeySetInterpolation(key, FbxAnimCurveDef::eInterpolationLinear);
  }
  const std::string bytes = saveToBytes(s);
  // The first manager is gone, so the second scene can come only from the bytes.
  m->Destroy();

  FbxManager* m2 = FbxManager::Create();
  FbxScene* s2 = FbxScene::Create(m2, "");
  FbxImporter* im = FbxImporter::Create(m2, "");
  ASSERT_TRUE(im->InitializeFromMemory(bytes));
  ASSERT_TRUE(im->Import(s2)) << im->GetStatus().GetErrorString();
  EXPECT_DOUBLE_EQ(s2->GetGlobalSettings().GetSystemUnit().GetScaleFactor(), 2.54);
  // leg sits under hips, so FindChild looks below direct children.
  FbxNode* leg2 = s2->GetRootNode()->FindChild("leg");
  ASSERT_NE(leg2, nullptr);
  ASSERT_NE(leg2->GetParent(), nullptr);
  EXPECT_STREQ(leg2->GetParent()->GetName(), "hips");
  ASSERT_NE(leg2->GetSkeleton(), nullptr);
  EFbxRotationOrder order = eEulerXYZ;
  leg2->GetRotationOrder(FbxNode::eSourcePivot, order);
  EXPECT_EQ(order, eEulerZXY);
  EXPECT_EQ(leg2->pivotValues().PreRotation[1], 90.0);

  // Local transform at 1.5 s: pre-rotation, then the Z-X-Y rotation with the
  // animated Z (15 degrees, linear).
  const FbxAMatrix local = leg2->EvaluateLocalTransform(seconds(1.5));
  const FbxAMatrix expected = fbxEulerMatrix(FbxDouble3(0, 90, 0), eEulerXYZ) *
                              fbxEulerMatrix(FbxDouble3(10, 20, 15), eEulerZXY);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(local.m[i][j], expected.m[i][j], 1e-6);
  // Globals follow the parents; infinite time takes the static values.
  const FbxVector4 g = leg2->EvaluateGlobalTransform().GetT();
  // leg has no translation of its own, so its global translation is hips' (1, 2, 3).
  EXPECT_NEAR(g[0], 1, 1e-12);
  EXPECT_NEAR(g[2], 3, 1e-12);

  ASSERT_EQ(s2->GetSrcObjectCount<FbxAnimStack>(), 1);
  FbxAnimStack* stack2 = s2->GetSrcObject<FbxAnimStack>(0);
  EXPECT_STREQ(stack2->GetName(), "Take");
  EXPECT_DOUBLE_EQ(stack2->GetLocalTimeSpan().GetStop().GetSecondDouble(), 2.0);
  FbxAnimLayer* layer2 = stack2->GetSrcObject<FbxAnimLayer>(0);
  ASSERT_NE(layer2, nullptr);
  FbxAnimCurve* z2 = leg2->LclRotation.GetCurve(layer2, "Z");
  ASSERT_NE(z2, nullptr);
  EXPECT_EQ(z2->KeyGetCount(), 3);
  // Only Z was animated, so no X curve exists.
  EXPECT_EQ(leg2->LclRotation.GetCurve(layer2, "X"), nullptr);

  FbxMesh* mesh2 = s2->GetRootNode()->FindChild("box")->GetMesh();
  ASSERT_NE(mesh2, nullptr);
  EXPECT_EQ(mesh2->GetControlPointsCount(), 4);
  EXPECT_EQ(mesh2->GetPolygonCount(), 2);
  // Polygon 1 is (0, 2, 3), so its corner 2 is point 3.
  EXPECT_EQ(mesh2->GetPolygonVertex(1, 2), 3);
  EXPECT_EQ(mesh2->GetElementNormal(0)->GetDirectArray().GetCount(), 4);
  m2->Destroy();
}

TEST(FbxScene, CurvesInterpolateAsTheirKeysSay) {
  FbxManager* m = FbxManager::Create();
  FbxScene* s = FbxScene::Create(m, "");
  FbxAnimCurve* c = FbxAnimCurve::Create(s, "");
  const int a = c->KeyAdd(seconds(0));
  const int b = c->KeyAdd(seconds(1));
  c->KeySetValue(a, 0);
  c->KeySetValue(b, 10);
  // Cubic with user slopes: Hermite through the stored tangents.
  FbxAnimCurve::attributes user;
  user.m_nFlags = FbxAnimCurveDef::eInterpolationCubic | FbxAnimCurveDef::eTangentUser;
  c->KeySetAttributes(a, user);
  // With both slopes zero, the Hermite blend is 3t^2 - 2t^3. That gives 0.5 at t = 0.5 and 0.15625
  // at 0.25, each times 10.
  EXPECT_NEAR(c->Evaluate(seconds(0.5)), 5.0, 1e-5);
  EXPECT_NEAR(c->Evaluate(seconds(0.25)), 10 * (3 * 0.0625 - 2 * 0.015625), 1e-5);
  user.m_fRightSlope = 20;
  c->KeySetAttributes(a, user);
  // The right slope's weight t^3 - 2t^2 + t is 0.125 at t = 0.5 over a 1 s span, so 5 + 0.125 x 20
  // = 7.5.
  EXPECT_NEAR(c->Evaluate(seconds(0.5)), 5.0 + 0.125 * 20, 1e-5);
  c->KeySetInterpolation(a, FbxAnimCurveDef::eInterpolationLinear);
  EXPECT_NEAR(c->Evaluate(seconds(0.25)), 2.5, 1e-5);
  c->KeySetInterpolation(a, FbxAnimCurveDef::eInterpolationConstant);
  // Constant holds key a's value until key b. Before the first key and after the last, the curve
  // keeps their values.
  EXPECT_NEAR(c->Evaluate(seconds(0.99)), 0.0, 1e-6);
  EXPECT_NEAR(c->Evaluate(seconds(-1)), 0.0, 1e-6);
  EXPECT_NEAR(c->Evaluate(seconds(5)), 10.0, 1e-6);
  // Keys stay sorted, and a key at an existing time is reused.
  EXPECT_EQ(c->KeyAdd(seconds(0.5)), 1);
  EXPECT_EQ(c->KeyAdd(seconds(0.5)), 1);
  EXPECT_EQ(c->KeyGetCount(), 3);

  // Unrolling removes whole turns between successive keys.
  FbxAnimCurve* r = FbxAnimCurve::Create(s, "");
  const float values[] = {170, -175, -170, 175};
  for (int i = 0; i < 4; ++i) r->KeySetValue(r->KeyAdd(seconds(i)), values[i]);
  FbxAnimCurveFilterUnroll().Apply(*r);
  // From 170, -175 lies 15 degrees on across 180, so it becomes 185, and -170 becomes 190. 175 is
  // 15 back from 190, so it stays.
  EXPECT_FLOAT_EQ(r->KeyGetValue(1), 185);
  EXPECT_FLOAT_EQ(r->KeyGetValue(2), 190);
  EXPECT_FLOAT_EQ(r->KeyGetValue(3), 175);
  m->Destroy();
}

TEST(FbxScene, CurveKeysOnAndOffTheirGridEvaluateTheSameWithACursor) {
  // Keys one step apart are kept as their grid until a key leaves it; keys
  // added in the middle or with attributes of their own split the runs of
  // shared attributes. Whatever the keeping, a forward walk with a cursor,
  // a walk back and a lookup without one give the same values.
  FbxManager* m = FbxManager::Create();
  FbxScene* s = FbxScene::Create(m, "");
  // times are in seconds. insertAt adds a key of value 7 afterwards. cubicKey gets cubic
  // user-slope attributes. grid says whether the curve keeps no per-key times.
  struct {
    const char* what;
    std::vector<double> times;
    double insertAt;  // < 0: none
    int cubicKey;     // key made cubic with user slopes, -1: none
    bool grid;
  } cases[] = {
      {"on a grid", {0, 0.05, 0.1, 0.15, 0.2, 0.25, 0.3}, -1, -1, true},
      {"leaves the grid", {0, 0.05, 0.1, 0.17, 0.2, 0.3}, -1, 2, false},
      {"a key added between", {0, 0.1, 0.2, 0.3, 0.4}, 0.25, 1, false},
      {"one key", {0.5}, -1, -1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FbxAnimCurve* curve = FbxAnimCurve::Create(s, "");
    for (size_t i = 0; i < c.times.size(); ++i) {
      const int k = curve->KeyAdd(seconds(c.times[i]));
      // Values 10 sin(3i) differ from key to key, so a wrong key shows in the result.
      curve->KeySetValue(k, static_cast<float>(10 * std::sin(3.0 * i)));
      curve->KeySetInterpolation(k, FbxAnimCurveDef::eInterpolationLinear);
    }
    if (c.insertAt >= 0) curve->KeySetValue(curve->KeyAdd(seconds(c.insertAt)), 7.0f);
    FbxAnimCurve::attributes user;
    user.m_nFlags = FbxAnimCurveDef::eInterpolationCubic | FbxAnimCurveDef::eTangentUser;
    user.m_fRightSlope = 3;
    if (c.cubicKey >= 0) {
      curve->KeySetAttributes(c.cubicKey, user);
      // The first and the last key take attributes of their own as well;
      // the last then goes back to those of the key before it.
      const int last = curve->KeyGetCount() - 1;
      const FbxAnimCurve::attributes before = curve->KeyGetAttributes(last - 1);
      curve->KeySetAttributes(0, user);
      curve->KeySetAttributes(last, user);
      EXPECT_EQ(curve->KeyGetAttributes(0), user);
      EXPECT_EQ(curve->KeyGetAttributes(last), user);
      curve->KeySetAttributes(last, before);
      EXPECT_EQ(curve->KeyGetAttributes(last), before);
    }
    // Times stay unkept only while keys are evenly spaced. 0.17, or a key at 0.25 among keys 0.1
    // apart, breaks the spacing.
    EXPECT_EQ(curve->m_vecTimes.empty(), c.grid);
    const int n = curve->KeyGetCount();
    for (int k = 1; k < n; ++k) EXPECT_LT(curve->KeyGetTime(k - 1).Get(), curve->KeyGetTime(k).Get());
    // Runs cover every key, neighbours differ.
    ASSERT_FALSE(curve->m_vecRunEnds.empty());
    EXPECT_EQ(curve->m_vecRunEnds.back(), static_cast<std::uint32_t>(n));
    for (size_t r = 1; r < curve->m_vecAttributes.size(); ++r)
      EXPECT_NE(curve->m_vecAttributes[r - 1], curve->m_vecAttributes[r]);
    if (c.cubicKey >= 0) {
      EXPECT_EQ(curve->KeyGetAttributes(c.cubicKey).m_fRightSlope, 3.0f);
      // Setting one key's attributes leaves the next key linear.
      EXPECT_EQ(curve->KeyGetAttributes(c.cubicKey + 1).m_nFlags & FbxAnimCurveDef::eInterpolationLinear,
                FbxAnimCurveDef::eInterpolationLinear);
    }
    int cursor = 0;
    FbxAnimCurve::walk walk;
    // 85 steps of 0.0061 s from -0.0305 s start before the first key and pass every key except the
    // lone one at 0.5. EXPECT_EQ demands the identical float.
    for (int step = -5; step < 80; ++step) {
      const FbxTime t = seconds(step * 0.0061);
      const float plain = curve->Evaluate(t);
      EXPECT_EQ(curve->Evaluate(t, &cursor), plain) << step;
      EXPECT_EQ(curve->Evaluate(t, t.GetSecondDouble(), walk), plain) << step;
    }
    // Backwards in steps of 7, so cursor and walk move back over several keys at once.
    for (int step = 80; step > -5; step -= 7) {
      const FbxTime t = seconds(step * 0.0061);
      EXPECT_EQ(curve->Evaluate(t, &cursor), curve->Evaluate(t)) << step;
      EXPECT_EQ(curve->Evaluate(t, t.GetSecondDouble(), walk), curve->Evaluate(t)) << step;
    }
  }
  // Keys read from a file are kept the same way.
  FbxAnimCurve* read = FbxAnimCurve::Create(s, "");
  // Times, values, attribute runs and run ends. 10 to 40 in steps of 10 keep no times, yet key 3
  // still reads 40.
  read->setKeys({10, 20, 30, 40}, {1, 2, 3, 4}, {FbxAnimCurve::attributes()}, {4});
  EXPECT_TRUE(read->m_vecTimes.empty());
  EXPECT_EQ(read->KeyGetTime(3).Get(), 40);
  // 35 breaks the step of 10, so the times are kept.
  read->setKeys({10, 20, 35}, {1, 2, 3}, {FbxAnimCurve::attributes()}, {3});
  EXPECT_EQ(read->m_vecTimes, (std::vector<FbxLongLong>{10, 20, 35}));
  m->Destroy();
}

TEST(FbxScene, FilesFromOtherWritersAreReadThroughTheirTemplatesAndCurves) {
  // A hand-built file as another tool writes it: a node template, a model
  // that leaves its rotation order to the template, compressed cubic keys.
  fbx_record root;
  fbx_record& g = root.add("GlobalSettings");
  g.add("Properties70").add("P").value(fbx_value::string("UnitScaleFactor")).value(fbx_value::string("double"))
      .value(fbx_value::string("Number")).value(fbx_value::string("")).value(fbx_value::f64(1.0));
  fbx_record& defs = root.add("Definitions");
  // A Model template with RotationOrder YXZ. Model 10's Properties70 is empty, so its order comes
  // from the template.
  fbx_record& pt = defs.add("ObjectType", fbx_value::string("Model")).add("PropertyTemplate", fbx_value::string("FbxNode"));
  pt.add("Properties70").add("P").value(fbx_value::string("RotationOrder")).value(fbx_value::string("enum"))
      .value(fbx_value::string("")).value(fbx_value::string("")).value(fbx_value::i32(eEulerYXZ));
  fbx_record& objects = root.add("Objects");
  // Names are the name, NUL, 0x01 and the class, and the node is found as "joint".
  objects.add("Model").value(fbx_value::i64(10)).value(fbx_value::string(std::string("joint\0\x01Model", 12)))
      .value(fbx_value::string("LimbNode")).add("Properties70");
  objects.add("AnimationStack").value(fbx_value::i64(20)).value(fbx_value::string(std::string("Take\0\x01", 6) + "AnimStack"))
      .value(fbx_value::string("")).add("Properties70");
  objects.add("AnimationLayer").value(fbx_value::i64(21)).value(fbx_value::string("")).value(fbx_value::string("")).add("X");
  objects.add("AnimationCurveNode").value(fbx_value::i64(22)).value(fbx_value::string("R")).value(fbx_value::string(""))
      .add("Properties70");
  fbx_record& curve = objects.add("AnimationCurve");
  curve.value(fbx_value::i64(23)).value(fbx_value::string("")).value(fbx_value::string(""));
  std::vector<std::int64_t> times;
  std::vector<double> values;
  // 300 keys 0.1 s apart with value i: a line rising 10 per second.
  for (int i = 0; i < 300; ++i) {
    times.push_back(i * FbxTime::sTicksPerSecond / 10);
    values.push_back(i);
  }
  curve.add("KeyTime", fbx_value::arrayI64(times));
  curve.add("KeyValueFloat", fbx_value::arrayF32(values));
  // One cubic user-slope attribute whose data floats give slopes of 10 per second; the ref count
  // of 300 shares it among every key.
  curve.add("KeyAttrFlags", fbx_value::arrayI32({FbxAnimCurveDef::eInterpolationCubic | FbxAnimCurveDef::eTangentUser}));
  curve.add("KeyAttrDataFloat", fbx_value::arrayF32({10.0, 10.0, 0.0, 0.0}));
  curve.add("KeyAttrRefCount", fbx_value::arrayI32({300}));
  fbx_record& conns = root.add("Connections");
  auto connect = [&](const char* kind, std::int64_t a, std::int64_t b, const char* prop) {
    fbx_record& c = conns.add("C");
    c.value(fbx_value::string(kind)).value(fbx_value::i64(a)).value(fbx_value::i64(b));
    if (prop) c.value(fbx_value::string(prop));
  };
  // Model under the root (id 0), layer into stack, curve node into layer and onto the model's Lcl
  // Rotation, and the curve onto the node's Y channel.
  connect("OO", 10, 0, nullptr);
  connect("OO", 21, 20, nullptr);
  connect("OO", 22, 21, nullptr);
  connect("OP", 22, 10, "Lcl Rotation");
  connect("OP", 23, 22, "d|Y");
  // A loop of parents and links to unknown ids are ignored.
  connect("OO", 10, 10, nullptr);
  connect("OO", 999, 10, nullptr);
  const std::string bytes = fbxWriteBinary(root, 7500, 16);

  FbxManager* m = FbxManager::Create();
  FbxScene* s = FbxScene::Create(m, "");
  FbxImporter* im = FbxImporter::Create(m, "");
  im->InitializeFromMemory(bytes);
  ASSERT_TRUE(im->Import(s)) << im->GetStatus().GetErrorString();
  FbxNode* joint = s->GetRootNode()->FindChild("joint");
  ASSERT_NE(joint, nullptr);
  EFbxRotationOrder order = eEulerXYZ;
  joint->GetRotationOrder(FbxNode::eSourcePivot, order);
  EXPECT_EQ(order, eEulerYXZ);
  EXPECT_DOUBLE_EQ(s->GetGlobalSettings().GetSystemUnit().GetConversionFactorFrom(FbxSystemUnit::m), 0.01);
  FbxAnimLayer* layer = s->GetSrcObject<FbxAnimStack>(0)->GetSrcObject<FbxAnimLayer>(0);
  FbxAnimCurve* y = joint->LclRotation.GetCurve(layer, "Y");
  ASSERT_NE(y, nullptr);
  ASSERT_EQ(y->KeyGetCount(), 300);
  // Slopes 10 per second on a line of slope 10: the curve is that line.
  EXPECT_NEAR(y->Evaluate(seconds(12.34)), 123.4, 1e-3);
  const FbxVector4 r = joint->EvaluateLocalTransform(seconds(0.5)).GetR();
  // At 0.5 s the only rotation is 5 degrees about Y, so the Euler angles read back have Y = 5.
  EXPECT_NEAR(r[1], 5.0, 1e-4);
  m->Destroy();
}

// Keys a file lists in any order, as many as a long take holds (their arrays
// then read a piece at a time) or a few: the curve holds them in time order,
// keys of one time in the file's order, each with its value and the
// attributes its run gave it, and keeps keys one step apart (once in order)
// as their grid.
TEST(FbxScene, KeysReadFromAFileComeInTimeOrderWithTheirValuesAndAttributes) {
  const FbxLongLong step = FbxTime::sTicksPerSecond / 30;
  // time(i) is file key i's time. Sorted, the falling keys form a grid again. Repeated times (i %
  // 7) and the few falling keys (5, 4, 1, -4, -11 steps) are unevenly spaced. Moving key 1 to
  // -step leaves a two-step gap after 0.
  struct {
    const char* what;
    std::function<FbxLongLong(int)> time;
    int keys;
    bool grid;
  } cases[] = {
      {"on a grid", [&](int i) { return i * step; }, 50000, true},
      {"off the grid at the second key", [&](int i) { return i == 1 ? -step : i * step; }, 50000, false},
      {"off the grid late", [&](int i) { return i * step + (i >= 40000 ? 1 : 0); }, 50000, false},
      {"falling", [&](int i) { return (50000 - i) * step; }, 50000, true},
      {"times repeated", [&](int i) { return (i % 7) * step; }, 50000, false},
      {"a few falling", [&](int i) { return (5 - i * i) * step; }, 5, false},
  };
  FbxAnimCurve::attributes first, second;
  first.m_nFlags = FbxAnimCurveDef::eInterpolationLinear;
  second.m_nFlags = FbxAnimCurveDef::eInterpolationCubic | FbxAnimCurveDef::eTangentUser;
  second.m_fRightSlope = 2;
  second.m_fNextLeftSlope = 3;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::int64_t> times(static_cast<size_t>(c.keys));
    std::vector<double> values(times.size());
    for (int i = 0; i < c.keys; ++i) {
      times[static_cast<size_t>(i)] = c.time(i);
      values[static_cast<size_t>(i)] = i;
    }
    // The first third of the keys take the first attributes, the rest the second.
    const int split = c.keys / 3;
    fbx_record root;
    fbx_record& objects = root.add("Objects");
    objects.add("Model").value(fbx_value::i64(10)).value(fbx_value::string(std::string("joint\0\x01Model", 12)))
        .value(fbx_value::string("LimbNode"));
    objects.add("AnimationStack").value(fbx_value::i64(20)).value(fbx_value::string("Take")).value(fbx_value::string(""));
    objects.add("AnimationLayer").value(fbx_value::i64(21)).value(fbx_value::string("")).value(fbx_value::string(""));
    objects.add("AnimationCurveNode").value(fbx_value::i64(22)).value(fbx_value::string("T")).value(fbx_value::string(""));
    fbx_record& curve = objects.add("AnimationCurve");
    curve.value(fbx_value::i64(23)).value(fbx_value::string("")).value(fbx_value::string(""));
    curve.add("KeyTime", fbx_value::arrayI64(times));
    curve.add("KeyValueFloat", fbx_value::arrayF32(values));
    curve.add("KeyAttrFlags", fbx_value::arrayI32({first.m_nFlags, second.m_nFlags}));
    // Four floats per attribute; the second's first two slots, 2 and 3, match m_fRightSlope and
    // m_fNextLeftSlope set above.
    curve.add("KeyAttrDataFloat", fbx_value::arrayF32({0, 0, 0, 0, 2, 3, 0, 0}));
    // With 50000 keys, the first 16666 take the first attributes and the other 33334 the second;
    // with 5 keys, 1 and 4.
    curve.add("KeyAttrRefCount", fbx_value::arrayI32({split, c.keys - split}));
    fbx_record& conns = root.add("Connections");
    for (auto link : {std::make_pair(10, 0), std::make_pair(21, 20), std::make_pair(22, 21)})
      conns.add("C").value(fbx_value::string("OO")).value(fbx_value::i64(link.first)).value(fbx_value::i64(link.second));
    conns.add("C").value(fbx_value::string("OP")).value(fbx_value::i64(22)).value(fbx_value::i64(10))
        .value(fbx_value::string("Lcl Translation"));
    conns.add("C").value(fbx_value::string("OP")).value(fbx_value::i64(23)).value(fbx_value::i64(22))
        .value(fbx_value::string("d|X"));

    FbxManager* m = FbxManager::Create();
    FbxScene* s = FbxScene::Create(m, "");
    FbxImporter* im = FbxImporter::Create(m, "");
    im->InitializeFromMemory(fbxWriteBinary(root, 7400, 16));
    ASSERT_TRUE(im->Import(s)) << im->GetStatus().GetErrorString();
    FbxNode* joint = s->GetRootNode()->FindChild("joint");
    ASSERT_NE(joint, nullptr);
    FbxAnimCurve* x = joint->LclTranslation.GetCurve(s->GetSrcObject<FbxAnimStack>(0)->GetSrcObject<FbxAnimLayer>(0), "X");
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(x->KeyGetCount(), c.keys);
    EXPECT_EQ(x->m_vecTimes.empty(), c.grid);
    std::vector<int> order(static_cast<size_t>(c.keys));
    for (int i = 0; i < c.keys; ++i) order[static_cast<size_t>(i)] = i;
    // Expected order: file indices sorted by time, ties kept in file order.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return times[a] < times[b]; });
    int wrong = 0;
    // Stops after five mismatches to keep the output short.
    for (int k = 0; k < c.keys && wrong < 5; ++k) {
      const int i = order[static_cast<size_t>(k)];
      // Value i is exact as a float up to 50000, so exact comparison is fair.
      const bool same = x->KeyGetTime(k).Get() == times[static_cast<size_t>(i)] && x->KeyGetValue(k) == static_cast<float>(i) &&
                        x->KeyGetAttributes(k) == (i < split ? first : second);
      if (!same) ++wrong;
      EXPECT_TRUE(same) << "key " << k << " should be the file's key " << i;
    }
    // Runs cover every key, neighbours differ.
    ASSERT_FALSE(x->m_vecRunEnds.empty());
    EXPECT_EQ(x->m_vecRunEnds.back(), static_cast<std::uint32_t>(c.keys));
    for (size_t r = 1; r < x->m_vecAttributes.size(); ++r) EXPECT_NE(x->m_vecAttributes[r - 1], x->m_vecAttributes[r]);
    m->Destroy();
  }
}

TEST(FbxScene, DamagedContentFailsTheImport) {
  FbxManager* m = FbxManager::Create();
  struct {
    const char* what;
    std::string bytes;
  } cases[] = {{"ascii", "; FBX 7.4.0 project file\nFBXHeaderExtension:  {\n}\n"}, {"empty", ""}};
  // Text FBX and no bytes at all both fail as not binary.
  for (const auto& c : cases) {
    FbxScene* s = FbxScene::Create(m, "");
    FbxImporter* im = FbxImporter::Create(m, "");
    im->InitializeFromMemory(c.bytes);
    EXPECT_FALSE(im->Import(s)) << c.what;
    EXPECT_NE(std::string(im->GetStatus().GetErrorString()).find("Not a binary FBX file"), std::string::npos);
  }
  // Key times and values that disagree in number.
  fbx_record root;
  fbx_record& curve = root.add("Objects").add("AnimationCurve");
  curve.value(fbx_value::i64(5)).value(fbx_value::string("")).value(fbx_value::string(""));
  // Three times against two values.
  curve.add("KeyTime", fbx_value::arrayI64({0, 1, 2}));
  curve.add("KeyValueFloat", fbx_value::arrayF32({0, 1}));
  FbxScene* s = FbxScene::Create(m, "");
  FbxImporter* im = FbxImporter::Create(m, "");
  im->InitializeFromMemory(fbxWriteBinary(root, 7400));
  EXPECT_FALSE(im->Import(s));
  EXPECT_NE(std::string(im->GetStatus().GetErrorString()).find("key times"), std::string::npos);
  // A polygon corner past the points.
  fbx_record root2;
  fbx_record& geo = root2.add("Objects").add("Geometry");
  geo.value(fbx_value::i64(6)).value(fbx_value::string("")).value(fbx_value::string("Mesh"));
  geo.add("Vertices", fbx_value::arrayF64({0, 0, 0, 1, 0, 0, 0, 1, 0}));
  // -4 ends the polygon and stands for point 3 (-n - 1), past the three points given.
  geo.add("PolygonVertexIndex", fbx_value::arrayI32({0, 1, -4}));
  FbxImporter* im2 = FbxImporter::Create(m, "");
  im2->InitializeFromMemory(fbxWriteBinary(root2, 7400));
  EXPECT_FALSE(im2->Import(FbxScene::Create(m, "")));
  // Missing file.
  FbxImporter* im3 = FbxImporter::Create(m, "");
  // Initialize fails for a missing file, and Import after it fails too.
  EXPECT_FALSE(im3->Initialize("Z:\\no\\such\\file.fbx"));
  EXPECT_FALSE(im3->Import(FbxScene::Create(m, "")));
  m->Destroy();
}

TEST(FbxScene, PreAndPostRotationTurnXYZWhateverTheNodesOrder) {
  // A joint orient (pre-rotation) turns X, then Y, then Z in the tools that
  // write it, whatever order the joint's own rotation uses.
  FbxManager* m = FbxManager::Create();
  FbxScene* s = FbxScene::Create(m, "");
  FbxNode* n = FbxNode::Create(s, "joint");
  s->GetRootNode()->AddChild(n);
  n->LclTranslation.Set(FbxDouble3(1, 2, 3));
  n->LclRotation.Set(FbxDouble3(15, -40, 65));
  n->pivots().PreRotation = FbxDouble3(10, 30, 40);
  n->pivots().PostRotation = FbxDouble3(-20, 5, 50);
  for (EFbxRotationOrder order : {eEulerXYZ, eEulerYZX, eEulerZYX}) {
    n->SetRotationOrder(FbxNode::eSourcePivot, order);
    FbxAMatrix t;
    t.SetT(FbxVector4(1, 2, 3));
    // Local = translation x pre-rotation (XYZ) x own rotation (the node's order) x inverse
    // post-rotation (XYZ); no scaling or pivots are set.
    const FbxAMatrix expected = t * fbxEulerMatrix(n->pivotValues().PreRotation, eEulerXYZ) *
                                fbxEulerMatrix(n->LclRotation.Get(), order) *
                                fbxEulerMatrix(n->pivotValues().PostRotation, eEulerXYZ).Inverse();
    const FbxAMatrix local = n->EvaluateLocalTransform();
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) EXPECT_NEAR(local.m[i][j], expected.m[i][j], 1e-12) << order;
  }
  m->Destroy();
}

TEST(FbxScene, ANodeWithItsOwnRotationOrderIsMarkedActive) {
  // Readers ignore the order of a node whose rotation is not marked active.
  FbxManager* m = FbxManager::Create();
  FbxScene* s = FbxScene::Create(m, "");
  // Of these three, only the node with order XYZ and no pre-rotation must stay unmarked.
  struct {
    const char* name;
    EFbxRotationOrder order;
    FbxDouble3 pre;
    bool active;
  } cases[] = {{"plain", eEulerXYZ, {0, 0, 0}, false},
               {"ordered", eEulerZYX, {0, 0, 0}, true},
               {"oriented", eEulerXYZ, {0, 20, 0}, true}};
  for (const auto& c : cases) {
    FbxNode* n = FbxNode::Create(s, c.name);
    n->SetRotationOrder(FbxNode::eSourcePivot, c.order);
    n->pivots().PreRotation = c.pre;
    s->GetRootNode()->AddChild(n);
  }
  fbx_record root;
  FbxExporter::buildRecords(s, root, 7400);
  for (const auto& c : cases) {
    bool found = false, active = false;
    for (const auto& r : root.find("Objects")->m_vecChildren) {
      // Matches the Model whose second value starts with the node's name and a NUL.
      if (r->m_strName != "Model" || r->m_vecValues.size() < 2 ||
          r->m_vecValues[1].m_strBytes.compare(0, std::strlen(c.name) + 1, std::string(c.name) + '\0') != 0)
        continue;
      found = true;
      for (const auto& prop : r->find("Properties70")->m_vecChildren)
        if (prop->m_vecValues[0].m_strBytes == "RotationActive") active = prop->m_vecValues.back().asInt() == 1;
    }
    EXPECT_TRUE(found) << c.name;
    EXPECT_EQ(active, c.active) << c.name;
  }
  m->Destroy();
}

TEST(FbxScene, ClusterMatricesAreWrittenAsReadersSkinWithThem) {
  // A joint away from the origin, turned, and a mesh moved: the file's
  // "Transform" is the mesh relative to the joint at bind time, so that
  // TransformLink * Transform gives the mesh's global matrix back.
  FbxManager* m = FbxManager::Create();
  FbxScene* s = FbxScene::Create(m, "");
  FbxNode* joint = FbxNode::Create(s, "joint");
  joint->SetNodeAttribute(FbxSkeleton::Create(s, ""));
  joint->LclTranslation.Set(FbxDouble3(5, 30, -2));
  joint->LclRotation.Set(FbxDouble3(20, -35, 50));
  s->GetRootNode()->AddChild(joint);
  FbxMesh* mesh = FbxMesh::Create(s, "m_mesh");
  FbxNode* meshNode = FbxNode::Create(s, "m");
  meshNode->SetNodeAttribute(mesh);
  meshNode->LclTranslation.Set(FbxDouble3(1, 2, 3));
  s->GetRootNode()->AddChild(meshNode);
  mesh->InitControlPoints(3);
  mesh->BeginPolygon();
  for (int i = 0; i < 3; ++i) mesh->AddPolygon(i);
  mesh->EndPolygon();
  FbxCluster* c = FbxCluster::Create(s, "joint__CLUSTER");
  c->SetLink(joint);
  for (int i = 0; i < 3; ++i) c->AddControlPointIndex(i, 1.0);
  const FbxAMatrix meshGlobal = meshNode->EvaluateGlobalTransform();
  const FbxAMatrix jointGlobal = joint->EvaluateGlobalTransform();
  // Both matrices go in as globals; the written Transform must become the joint global's inverse
  // times the mesh global.
  c->SetTransformMatrix(meshGlobal);
  c->SetTransformLinkMatrix(jointGlobal);
  FbxSkin* skin = FbxSkin::Create(s, "skin");
  skin->AddCluster(c);
  mesh->AddDeformer(skin);

  fbx_record root;
  FbxExporter::buildRecords(s, root, 7400);
  const fbx_record* cluster = nullptr;
  for (const auto& r : root.find("Objects")->m_vecChildren)
    if (r->m_strName == "Deformer" && r->m_vecValues.size() > 2 && r->m_vecValues[2].m_strBytes == "Cluster")
      cluster = r.get();
  ASSERT_NE(cluster, nullptr);
  ASSERT_NE(cluster->find("Transform"), nullptr);
  ASSERT_NE(cluster->find("TransformLink"), nullptr);
  FbxAMatrix transform, link;
  // Each matrix is rebuilt from the 16 doubles its record holds.
  transform.SetElements16(cluster->find("Transform")->m_vecValues[0].reals().data());
  link.SetElements16(cluster->find("TransformLink")->m_vecValues[0].reals().data());
  const FbxAMatrix back = link * transform, expected = jointGlobal.Inverse() * meshGlobal;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      EXPECT_NEAR(link.m[i][j], jointGlobal.m[i][j], 1e-12);
      EXPECT_NEAR(transform.m[i][j], expected.m[i][j], 1e-9);
      EXPECT_NEAR(back.m[i][j], meshGlobal.m[i][j], 1e-9);
    }
  m->Destroy();
}

TEST(FbxScene, ExporterWritesBinary7400AndDestroyingTwiceIsHarmless) {
  vtest::temp_dir dir("fbxlayer");
  FbxManager* m = FbxManager::Create();
  FbxScene* s = FbxScene::Create(m, "My Scene");
  FbxNode* n = FbxNode::Create(s, "node");
  s->GetRootNode()->AddChild(n);
  FbxIOPluginRegistry* reg = m->GetIOPluginRegistry();
  // Writer 0 is FBX and its description mentions binary; that description then finds its id.
  ASSERT_TRUE(reg->WriterIsFBX(0));
  EXPECT_NE(std::string(reg->GetWriterFormatDescription(0)).find("binary"), std::string::npos);
  FbxExporter* e = FbxExporter::Create(m, "");
  // An unknown version string is refused; FBX201400 is taken and writes 7400 at byte 23.
  EXPECT_FALSE(e->SetFileExportVersion("FBX209900"));
  ASSERT_TRUE(e->SetFileExportVersion("FBX201400"));
  ASSERT_TRUE(e->Initialize((dir / "a.fbx").c_str(), reg->FindWriterIDByDescription(reg->GetWriterFormatDescription(0))));
  ASSERT_TRUE(e->Export(s));
  const std::string bytes = vtest::readFile(dir / "a.fbx");
  ASSERT_GT(bytes.size(), 27u);
  EXPECT_EQ(readU32(bytes, 23), 7400u);
  FbxExporter* bad = FbxExporter::Create(m, "");
  // A folder that does not exist fails at Initialize, and Export after it fails too.
  EXPECT_FALSE(bad->Initialize((dir / "missing\\folder\\a.fbx").c_str()));
  EXPECT_FALSE(bad->Export(s));
  // Set up over a file already there, then failing: the file stays whole.
  vtest::writeFile(dir / "keep.fbx", "earlier bytes");
  FbxExporter* failing = FbxExporter::Create(m, "");
  // Initialize over an existing file leaves it alone, and a failing Export with no scene must not
  // replace it.
  ASSERT_TRUE(failing->Initialize((dir / "keep.fbx").c_str()));
  EXPECT_FALSE(failing->Export(nullptr));
  EXPECT_EQ(vtest::readFile(dir / "keep.fbx"), "earlier bytes");
  n->Destroy();
  n->Destroy();
  s->Destroy();
  s->Destroy();
  m->Destroy();
}

TEST(FbxScene, ExportWritesTheBytesOfTheRecordTree) {
  // Export writes the file straight from the scene; the record tree of the
  // same scene, written, must give the same bytes (but for the time stamp):
  // a skinned grid with normals, UVs, edges and smoothing groups, a bind
  // pose, a null node and a take, in both offset widths.
  vtest::temp_dir dir("fbxdirect");
  FbxManager* m = FbxManager::Create();
  FbxScene* s = FbxScene::Create(m, "My Scene");
  FbxNode* hips = FbxNode::Create(s, "hips");
  hips->SetNodeAttribute(FbxSkeleton::Create(s, ""));
  hips->LclTranslation.Set(FbxDouble3(0, 40, 0));
  s->GetRootNode()->AddChild(hips);
  FbxNode* leg = FbxNode::Create(s, "leg");
  FbxSkeleton* legBone = FbxSkeleton::Create(s, "");
  legBone->SetSkeletonType(FbxSkeleton::eLimbNode);
  leg->SetNodeAttribute(legBone);
  leg->SetRotationOrder(FbxNode::eSourcePivot, eEulerYZX);
  hips->AddChild(leg);
  FbxNode* group = FbxNode::Create(s, "group");
  group->SetNodeAttribute(FbxNull::Create(s, ""));
  s->GetRootNode()->AddChild(group);
  FbxMesh* mesh = FbxMesh::Create(s, "grid_mesh");
  FbxNode* meshNode = FbxNode::Create(s, "grid");
  meshNode->SetNodeAttribute(mesh);
  s->GetRootNode()->AddChild(meshNode);
  const int n = 20;  // 400 points: their arrays are deflated, the small ones not
  mesh->InitControlPoints(n * n);
  FbxLayerElementNormal* normals = mesh->CreateElementNormal();
  FbxLayerElementUV* uv = mesh->CreateElementUV("DiffuseUV");
  for (int i = 0; i < n * n; ++i) {
    mesh->SetControlPointAt(FbxVector4(i % n, i / n, 0.1 * (i % 7)), i);
    normals->GetDirectArray().Add(FbxVector4(0, 0, 1, 0));
    uv->GetDirectArray().Add(FbxVector2((i % n) / double(n), (i / n) / double(n)));
  }
  // 19 x 19 quads over the 20 x 20 grid, with corners a, a+1, a+n+1, a+n.
  for (int y = 0; y + 1 < n; ++y)
    for (int x = 0; x + 1 < n; ++x) {
      const int a = y * n + x;
      mesh->BeginPolygon();
      for (int c : {a, a + 1, a + n + 1, a + n}) mesh->AddPolygon(c);
      mesh->EndPolygon();
    }
  mesh->BuildMeshEdgeArray();
  FbxGeometryConverter converter(m);
  converter.ComputeEdgeSmoothingFromNormals(mesh);
  converter.ComputePolygonSmoothingFromEdgeSmoothing(mesh, 0);
  FbxSkin* skin = FbxSkin::Create(s, "grid_skin");
  for (FbxNode* joint : {hips, leg}) {
    FbxCluster* c = FbxCluster::Create(s, (std::string(joint->GetName()) + "__CLUSTER").c_str());
    c->SetLink(joint);
    c->SetLinkMode(FbxCluster::eTotalOne);
    // hips weights the even points and leg the odd ones, at 0.5, 0.75 or 1.0 by i % 3.
    for (int i = joint == hips ? 0 : 1; i < n * n; i += 2) c->AddControlPointIndex(i, 0.5 + i % 3 * 0.25);
    c->SetTransformMatrix(meshNode->EvaluateGlobalTransform());
    c->SetTransformLinkMatrix(joint->EvaluateGlobalTransform());
    skin->AddCluster(c);
  }
  mesh->AddDeformer(skin);
  FbxPose* pose = FbxPose::Create(s, "grid");
  pose->SetIsBindPose(true);
  // Bind pose with the globals of the root, both joints and the mesh node.
  for (FbxNode* node : {s->GetRootNode(), hips, leg, meshNode})
    pose->Add(node, FbxMatrix(node->EvaluateGlobalTransform()));
  s->AddPose(pose);
  FbxAnimStack* stack = FbxAnimStack::Create(s, "Take 001");
  stack->Description.Set("a take");
  stack->SetLocalTimeSpan(FbxTimeSpan(seconds(0), seconds(1)));
  FbxAnimLayer* layer = FbxAnimLayer::Create(s, "Layer");
  stack->AddMember(layer);
  for (const char* axis : {"X", "Z"}) {
    FbxAnimCurve* c = leg->LclRotation.GetCurve(layer, axis, true);
    for (int k = 0; k < 300; ++k) {
      const int key = c->KeyAdd(seconds(k / 30.0));
      c->KeySetValue(key, static_cast<float>(k * 1.5));
      // Keys 7, 107 and 207 keep their default interpolation, splitting the runs of linear keys.
      if (k % 100 != 7) c->KeySetInterpolation(key, FbxAnimCurveDef::eInterpolationLinear);
    }
  }

  // Each version string with the file version it must write.
  for (const auto& v : {std::make_pair("FBX201400", 7400u), std::make_pair("FBX201600", 7500u)}) {
    SCOPED_TRACE(v.first);
    FbxExporter* e = FbxExporter::Create(m, "");
    ASSERT_TRUE(e->SetFileExportVersion(v.first));
    ASSERT_TRUE(e->Initialize((dir / "direct.fbx").c_str()));
    ASSERT_TRUE(e->Export(s)) << e->GetStatus().GetErrorString();
    const std::string bytes = vtest::readFile(dir / "direct.fbx");
    fbx_record root;
    FbxExporter::buildRecords(s, root, v.second);
    // Written with threshold 256, the tree's bytes must be exactly as long as the exported file.
    const std::string expected = fbxWriteBinary(root, v.second, 256);
    ASSERT_EQ(bytes.size(), expected.size());
    // The time stamp's values lie between its name and the next record's.
    const size_t stamp = bytes.find("CreationTimeStamp"), creator = bytes.find("Creator", stamp);
    ASSERT_NE(stamp, std::string::npos);
    ASSERT_NE(creator, std::string::npos);
    EXPECT_TRUE(bytes.compare(0, stamp, expected, 0, stamp) == 0);
    EXPECT_TRUE(bytes.compare(creator, std::string::npos, expected, creator, std::string::npos) == 0);
    // Both ways share the byte writer: the file read back by the reader
    // holds the tree's records and values, the time stamp's record aside.
    fbx_record back;
    std::uint32_t readVersion = 0;
    std::string error;
    ASSERT_TRUE(fbxReadBinary(bytes.data(), bytes.size(), back, readVersion, error)) << error;
    EXPECT_EQ(readVersion, v.second);
    // Removes exactly one CreationTimeStamp from the header extension; an ASSERT here returns from
    // the lambda only.
    auto dropStamp = [](fbx_record& r) {
      fbx_record* header = r.find("FBXHeaderExtension");
      ASSERT_NE(header, nullptr);
      auto& c = header->m_vecChildren;
      const size_t before = c.size();
      c.erase(std::remove_if(c.begin(), c.end(), [](const auto& x) { return x->m_strName == "CreationTimeStamp"; }),
              c.end());
      ASSERT_EQ(c.size() + 1, before);
    };
    dropStamp(back);
    dropStamp(root);
    ASSERT_EQ(back.m_vecChildren.size(), root.m_vecChildren.size());
    for (size_t i = 0; i < root.m_vecChildren.size(); ++i) expectSameRecords(*root.m_vecChildren[i], *back.m_vecChildren[i]);
  }
  m->Destroy();
}

TEST(FbxScene, FilesUnderUnicodeNamesAreWrittenAndRead) {
  // File names reach the exporter and the importer in UTF-8.
  vtest::temp_dir dir("fbxu8");
  for (const auto& n : vtest::kUnicodeNames) {
    SCOPED_TRACE(n.m_pszUtf8);
    // The name is both folder and file, so each path part carries it.
    const std::string folder = dir / n.m_pszUtf8;
    ASSERT_TRUE(vtest::makeDir(folder));
    const std::string path = folder + "\\" + n.m_pszUtf8 + ".fbx";
    FbxManager* m = FbxManager::Create();
    FbxScene* s = FbxScene::Create(m, "scene");
    s->GetRootNode()->AddChild(FbxNode::Create(s, "joint"));
    FbxExporter* e = FbxExporter::Create(m, "");
    ASSERT_TRUE(e->Initialize(path.c_str())) << e->GetStatus().GetErrorString();
    ASSERT_TRUE(e->Export(s)) << e->GetStatus().GetErrorString();
    // Looks the file up by its wide name, so the UTF-8 path must have been converted to reach the
    // right file.
    EXPECT_NE(GetFileAttributesW((vtest::widen(folder) + L"\\" + n.m_pszWide + L".fbx").c_str()),
              INVALID_FILE_ATTRIBUTES);
    FbxScene* back = FbxScene::Create(m, "back");
    FbxImporter* im = FbxImporter::Create(m, "");
    ASSERT_TRUE(im->Initialize(path.c_str())) << im->GetStatus().GetErrorString();
    ASSERT_TRUE(im->Import(back)) << im->GetStatus().GetErrorString();
    EXPECT_NE(back->GetRootNode()->FindChild("joint"), nullptr);
    m->Destroy();
  }
}

TEST(FbxScene, LoopingAndVeryDeepHierarchiesReadInLinearTime) {
  fbx_record root;
  fbx_record& objects = root.add("Objects");
  fbx_record& conns = root.add("Connections");
  auto model = [&](std::int64_t id, const std::string& name) {
    objects.add("Model").value(fbx_value::i64(id)).value(fbx_value::string(name + std::string("\0\x01Model", 7)))
        .value(fbx_value::string("Null"));
  };
  auto link = [&](std::int64_t child, std::int64_t parent) {
    conns.add("C").value(fbx_value::string("OO")).value(fbx_value::i64(child)).value(fbx_value::i64(parent));
  };
  // A chain of 50,000 nodes, and a loop of three that hangs nowhere.
  const int kDepth = 50000;
  // Node i's parent is i - 1, and node 1's is the root (id 0): a chain 50000 deep.
  for (int i = 1; i <= kDepth; ++i) model(i, "n" + std::to_string(i));
  for (int i = 1; i <= kDepth; ++i) link(i, i - 1);
  model(100001, "a");
  model(100002, "b");
  model(100003, "c");
  // a under b, b under c, c under a; the loop joins nothing else.
  link(100001, 100002);
  link(100002, 100003);
  link(100003, 100001);
  const std::string bytes = fbxWriteBinary(root, 7400);
  FbxManager* m = FbxManager::Create();
  FbxScene* s = FbxScene::Create(m, "");
  FbxImporter* im = FbxImporter::Create(m, "");
  im->InitializeFromMemory(bytes);
  ASSERT_TRUE(im->Import(s));
  FbxNode* deepest = s->GetRootNode()->FindChild(("n" + std::to_string(kDepth)).c_str());
  ASSERT_NE(deepest, nullptr);
  // The recursive count is exactly the chain, since the loop's nodes are not under the root.
  EXPECT_EQ(s->GetRootNode()->GetChildCount(true), kDepth);
  // No node has a translation, so the deepest node's global position is 0; evaluating it walks the
  // whole chain.
  EXPECT_NEAR(deepest->EvaluateGlobalTransform().GetT()[0], 0.0, 1e-12);
  // The loop is broken at one link: two of the three keep a parent.
  int parented = 0;
  for (const char* n : {"a", "b", "c"}) {
    FbxNode* node = nullptr;
    // The loop's nodes are searched among all scene objects, since they are outside the root's
    // tree.
    for (FbxObject* o : s->m_vecObjects)
      if (std::string(o->GetName()) == n) node = dynamic_cast<FbxNode*>(o);
    ASSERT_NE(node, nullptr);
    parented += node->GetParent() ? 1 : 0;
  }
  EXPECT_EQ(parented, 2);
  m->Destroy();
}
