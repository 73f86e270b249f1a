/*
 * Reads and writes ANIM animation files, laid out as a header, a bone table of names and parent
 * indices, per-bone translation and rotation maps, two constant tables in version 7, the track and
 * frame counts, then frames of translation tracks (three f32 each) followed by rotation tracks
 * (four i16 each). Loading goes through openForLoad, then the header, then the bones, then either
 * one skeleton frame into the bone table or every frame into per-track vectors; each step goes on
 * from the cursor the last one left. A map value below ANIM_TRACK_LIMIT names a track, and one
 * from ANIM_TABLE_REF on names a table entry. Writing builds the same layout from bone links and
 * frames in a temporary file that replaces the target; text dumps and bone tables are written the
 * same way.
 */
#include "formats/anim_file.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include "foundation/config_file.h"
#include "foundation/helpers.h"
#include "foundation/log_file.h"
#include "foundation/message_box.h"
#include "foundation/wide_path.h"

using namespace DirectX;

namespace {

// All bits set: marks a track-list slot that holds no bone and, in written maps, a bone that has
// no track.
constexpr u32 NO_TRACK = 0xFFFFFFFFu;

// Both readers copy through memcpy, so the bytes need no alignment; rdq turns 32767 into 1.0 and
// -32767 into -1.0.
inline f32 rdf(const u8* p) { f32 v; std::memcpy(&v, p, 4); return v; }
inline f32 rdq(const u8* p) { i16 v; std::memcpy(&v, p, 2); return v / 32767.0f; }

}  // namespace

// Stored rotations (four i16 / 32767) are not of unit length, and the angle
// formula below holds only for a rotation of length 1: taken from the values
// as read, the angles turn a real animation's joints up to a fifth of a
// degree away from the rotation the file holds. Scaled to length 1 first,
// they give that rotation exactly. The formula: X from
// atan2(2(wx + yz), 1 - 2(x^2 + y^2)), Y from asin(2(wy - zx)) (+-90 degrees
// once the argument reaches 1), Z from atan2(2(wz + xy), 1 - 2(y^2 + z^2)),
// each radian value times 180 / 3.1415927.
XMFLOAT3 quaternionToEulerDegrees(const XMFLOAT4& q) {
  const f64 n = std::sqrt(static_cast<f64>(q.x) * q.x + static_cast<f64>(q.y) * q.y + static_cast<f64>(q.z) * q.z +
                          static_cast<f64>(q.w) * q.w);
  // A length that is zero, not a number or infinite gives zero angles instead of a division by
  // zero.
  if (!(n > 0.0) || !std::isfinite(n)) return XMFLOAT3(0, 0, 0);
  const f64 x = q.x / n, y = q.y / n, z = q.z / n, w = q.w / n;
  const f64 pi = 3.1415927;
  // Example: (1, 0, 0, 1) scales to x = w = 0.7071, which gives an X of about 90 and a Y and Z of
  // 0.
  const f64 ex = std::atan2(2.0 * (w * x + y * z), 1.0 - 2.0 * (x * x + y * y));
  const f64 s = 2.0 * (w * y - z * x);
  // Rounding can push the argument a hair past 1, where asin gives not a number; the clamp gives
  // exactly 90 degrees with the argument's sign.
  const f64 ey = std::fabs(s) >= 1.0 ? std::copysign(pi / 2.0, s) : std::asin(s);
  const f64 ez = std::atan2(2.0 * (w * z + x * y), 1.0 - 2.0 * (y * y + z * z));
  const f64 k = 180.0 / pi;
  return XMFLOAT3(static_cast<f32>(ex * k), static_cast<f32>(ey * k), static_cast<f32>(ez * k));
}

namespace {

// A value times 32767 in single precision, truncated toward zero (0.99999
// gives 32766, -1.0 gives -32767). In single precision a value read as
// n / 32767 is written back as n. A value beyond [-1, 1], which no rotation
// holds, gives the nearest end of the range the readers divide back; not a
// number gives 0.
i16 toI16(f32 v) {
  const f32 s = v * 32767.0f;
  // Only not a number fails s == s.
  if (!(s == s)) return 0;
  if (s >= 32767.0f) return 32767;
  if (s <= -32767.0f) return -32767;
  return static_cast<i16>(s);
}

// Pads with spaces to n characters; a longer string comes back whole and is never cut.
std::string padRight(const std::string& s, size_t n) {
  return s.size() >= n ? s : s + std::string(n - s.size(), ' ');
}

template <typename T>
void put(std::ostream& o, T v) {
  // Writes v's bytes as they lie in memory; a failed write shows only later, in the stream's
  // state.
  o.write(reinterpret_cast<const char*>(&v), sizeof(T));
}

}  // namespace

// ---------------------------------------------------------------- text helpers

// Per-thread results, as the other helpers that hand out references: a
// dump written on one thread never sees another thread's numbers.
std::string& floatToText(f32 value, cstr_ref suffix) {
  // printf's %f gives six decimals, so 1.5 with the suffix "f" gives "1.500000f". The reference
  // stays valid until the next floatToText call on this thread.
  std::string& strNumber = perThreadString(kNumberTextSlot);
  char buf[64];
  std::snprintf(buf, sizeof(buf), "%f", value);
  strNumber = buf;
  strNumber += suffix;
  return strNumber;
}

std::string& float3ToText(const XMFLOAT3& v) {
  std::string& strTuple = perThreadString(kTupleTextSlot);
  // The number slot is not the tuple slot, so each number is copied out before the next call
  // overwrites it.
  strTuple = floatToText(v.x);
  strTuple += ", " + floatToText(v.y);
  strTuple += ", " + floatToText(v.z);
  return strTuple;
}

// Shares its slot with float3ToText, so the next call of either overwrites a result of the other.
// Fields are joined by a bare comma, e.g. "0.000000,0.000000,0.000000,1.000000" for the identity.
std::string& float4ToText(const XMFLOAT4& v) {
  std::string& strTuple = perThreadString(kTupleTextSlot);
  strTuple = floatToText(v.x);
  strTuple += "," + floatToText(v.y);
  strTuple += "," + floatToText(v.z);
  strTuple += "," + floatToText(v.w);
  return strTuple;
}

// ---------------------------------------------------------------- bone_name_index

bool bone_name_index::loadFromAnimFile(cstr_ref path) {
  // Cleared first, so a failed load leaves an empty index.
  m_vecNames.clear();
  m_oNameMap.clear();
  std::unique_ptr<anim_file> poFile(new anim_file);
  // An unreadable reference animation is a failure, not an empty bone list.
  const bool bOk = poFile->loadHeaderAndBones(path);
  if (bOk) {
    // Takes at most ANIM_MAX_BONES names, whatever the header claims.
    const u32 n = std::min(poFile->m_oHeader.m_nBoneCount, ANIM_MAX_BONES);
    for (u32 i = 0; i < n; ++i) {
      std::string name = poFile->m_oBones[i].m_szName;
      // A repeated name keeps its last index in the map, while the list keeps every copy.
      m_oNameMap[name] = static_cast<i32>(i);
      m_vecNames.push_back(name);
    }
  }
  // Closed on both paths, because loadHeaderAndBones leaves the file open when it succeeds.
  poFile->close();
  return bOk;
}

i32 bone_name_index::getIndex(cstr_ref name) const {
  auto it = m_oNameMap.find(name);
  // Returns -1 for a name the index does not hold.
  return it == m_oNameMap.end() ? -1 : it->second;
}

// ---------------------------------------------------------------- anim_file

anim_file::anim_file() { clearFixedBlock(); }

anim_file::~anim_file() = default;

// Resets the header, counts and bones, sets every track-list slot to NO_TRACK and every map entry
// to 0; the frame vectors and version-7 tables are left as they are.
void anim_file::clearFixedBlock() {
  m_oHeader = ANIM_HEADER();
  m_nTranslationTrackCount = m_nRotationTrackCount = m_nFrameCount = 0;
  for (auto& b : m_oBones) b = ANIM_BONE();
  std::fill(std::begin(m_nTranslationList), std::end(m_nTranslationList), NO_TRACK);
  std::fill(std::begin(m_nRotationList), std::end(m_nRotationList), NO_TRACK);
  std::fill(std::begin(m_nTranslationMap), std::end(m_nTranslationMap), 0u);
  std::fill(std::begin(m_nRotationMap), std::end(m_nRotationMap), 0u);
}

bool anim_file::fail(cstr_ref where, cstr_ref what) {
  // Example: fail("readBones", "x") on a file with no node name, path p and cursor 40 gives
  // "anim_file::readBones():: x (p) at offset 40"; a node file name, when set, is used in place of
  // the path.
  std::string name = m_strNodeFileName.empty() ? m_strFilePath : m_strNodeFileName;
  return setLastError("anim_file::" + where + "():: " + what + (name.empty() ? "" : " (" + name + ")") +
                      " at offset " + std::to_string(m_nCursor));
}

bool anim_file::open(cstr_ref path, cstr_ref filePath, u32 offset, u32 size, u32 /*mode*/) {
  // The mode argument is ignored, and the memory file always opens with mode 0.
  return memory_file::open(path, filePath, offset, size, 0);
}

bool anim_file::openAndReadHeader(cstr_ref path, cstr_ref filePath, u32 offset, u32 size) {
  if (!open(path, filePath, offset, size, 0)) return false;
  return readHeader();
}

bool anim_file::close() { return memory_file::close(); }

bool anim_file::reset() {
  // Does not close the file and leaves the frame vectors and version-7 tables as they are; only
  // the names, the cursor and the fixed block go back to their start values.
  m_strName.clear();
  m_strId.clear();
  m_nCursor = 0;
  clearFixedBlock();
  return true;
}

bool anim_file::readName(char* pDst, u16& nLength) {
  if (!read(&nLength, 2)) return false;
  // The length is checked before the buffer is touched, so a rejected name leaves pDst as it was;
  // nLength keeps the value read either way. pDst must hold ANIM_NAME_SIZE bytes.
  if (nLength >= ANIM_NAME_SIZE) return false;
  // At most ANIM_NAME_SIZE - 1 bytes follow, so zeroing the whole buffer first leaves a NUL after
  // the name.
  std::memset(pDst, 0, ANIM_NAME_SIZE);
  return read(pDst, nLength);
}

// The two header readers differ in three things: the checked one refuses
// versions other than 5 and 7, reads the skeleton name into the id string
// only (the header's other fields stay as they were), and skips version 7's
// word x without reading the second name that a word x other than 0
// announces.
static bool readHeaderBody(anim_file& f, bool bChecked, const char* where) {
  // These messages carry no file name or offset, unlike the ones from fail().
  auto bad = [where](cstr_ref what) { return setLastError(std::string("anim_file::") + where + "():: " + what); };
  ANIM_HEADER& h = f.m_oHeader;
  // Only the unchecked reader starts from an empty header; the checked one overwrites the fields
  // read below and keeps the rest as they were.
  if (!bChecked) h = ANIM_HEADER();
  // The fixed 14 bytes are a u32 version, a u32 unknown word, an f32 frame rate and a u16 skeleton
  // name length.
  u8 head[14];
  if (!f.read(head, 14)) return bad("truncated header");
  std::memcpy(&h.m_nVersion, head, 4);
  std::memcpy(&h.m_nUnknown, head + 4, 4);
  std::memcpy(&h.m_fFrameRate, head + 8, 4);
  std::memcpy(&h.m_nSkeletonNameLength, head + 12, 2);
  if (bChecked && h.m_nVersion != 5 && h.m_nVersion != 7)
    return bad("unsupported version " + std::to_string(h.m_nVersion));
  // The header's name field holds 255 characters; the checked reader keeps
  // the name in the id string alone, which holds a name of any length.
  if (!bChecked && h.m_nSkeletonNameLength >= ANIM_NAME_SIZE)
    return bad("skeleton name length " + std::to_string(h.m_nSkeletonNameLength) + " above 255");
  // The size comes from the u16 length, so the checked reader takes a name of up to 65535 bytes.
  std::string name(h.m_nSkeletonNameLength, '\0');
  if (!f.read(&name[0], h.m_nSkeletonNameLength)) return bad("truncated header: skeleton name");
  if (!bChecked) std::memcpy(h.m_szSkeletonName, name.data(), name.size());
  // Because it goes through c_str(), the id stops at the name's first zero byte.
  f.m_strId = name.c_str();
  // The checked reader skips four bytes whatever they hold. The unchecked one keeps the word, and
  // after a nonzero word it reads a u16 length and a second name, refusing a length that does not
  // fit the field.
  if (h.m_nVersion == 7 && bChecked) {
    u8 skip[4];
    if (!f.read(skip, 4)) return bad("truncated header");
  } else if (h.m_nVersion == 7) {
    if (!f.read(&h.m_nVersion7Word, 4)) return bad("truncated header");
    if (h.m_nVersion7Word != 0) {
      if (!f.read(&h.m_nSecondNameLength, 2) || h.m_nSecondNameLength >= ANIM_NAME_SIZE ||
          !f.read(h.m_szSecondName, h.m_nSecondNameLength))
        return bad("bad or truncated second name");
    }
  }
  // The bone count is not limited here; readBonesInternal refuses a count above ANIM_MAX_BONES.
  if (!f.read(&h.m_fEndTime, 4) || !f.read(&h.m_nBoneCount, 4)) return bad("truncated header");
  return true;
}

bool anim_file::readHeader() { return readHeaderBody(*this, false, "readHeader"); }

bool anim_file::readHeaderChecked() { return readHeaderBody(*this, true, "readHeaderChecked"); }

bool anim_file::readSkeletonName() {
  // Reads only as far as the name, and the rest of the header stays at its defaults. The cursor
  // must be at the file's start, because the 12 skipped bytes are the version, the unknown word
  // and the frame rate.
  m_oHeader = ANIM_HEADER();
  u8 skip[12];
  if (!read(skip, 12) || !readName(m_oHeader.m_szSkeletonName, m_oHeader.m_nSkeletonNameLength))
    return fail("readSkeletonName", "truncated or bad skeleton name");
  return true;
}

bool anim_file::readCounts() {
  u32 c[3];
  // Reads three u32 values: the translation track count, the rotation track count and the frame
  // count. readFrames later bounds the frame count by the bytes left.
  if (!read(c, 12)) return fail("readBones", "truncated file: track and frame counts");
  if (c[0] > ANIM_MAX_BONES || c[1] > ANIM_MAX_BONES)
    return fail("readBones", "track counts " + std::to_string(c[0]) + " and " + std::to_string(c[1]) + " above " +
                                 std::to_string(ANIM_MAX_BONES));
  m_nTranslationTrackCount = c[0];
  m_nRotationTrackCount = c[1];
  m_nFrameCount = c[2];
  return true;
}

bool anim_file::readBonesInternal() {
  // The count is checked before any bone or map is read into the fixed tables.
  const u32 n = m_oHeader.m_nBoneCount;
  if (n > ANIM_MAX_BONES)
    return fail("readBones", "bone count " + std::to_string(n) + " above " + std::to_string(ANIM_MAX_BONES));
  for (u32 i = 0; i < n; ++i) {
    ANIM_BONE& b = m_oBones[i];
    b = ANIM_BONE();
    if (!readName(b.m_szName, b.m_nNameLength) || !read(&b.m_nParentIndex, 4))
      return fail("readBones", "truncated file or bad name in bone " + std::to_string(i));
    // A bone's index is its place in the table and never a value taken from the file.
    b.m_nIndex = i;
  }
  // Reads n u32 values for each map, the translation map first; after them the file holds the
  // version-7 tables and then the counts.
  if (!read(m_nTranslationMap, 4 * n) || !read(m_nRotationMap, 4 * n))
    return fail("readBones", "truncated file: track maps");
  if (m_oHeader.m_nVersion == 7 && !readVersion7Tables()) return false;
  return readCounts();
}

bool anim_file::readBones() {
  if (m_oHeader.m_nVersion != 5 && m_oHeader.m_nVersion != 7)
    return fail("readBones", "unsupported version " + std::to_string(m_oHeader.m_nVersion));
  return readBonesInternal();
}

bool anim_file::readBonesWithTables() {
  // Any other version succeeds without reading anything, and the bones, maps and counts stay as
  // they were; readBones refuses such a version instead.
  if (m_oHeader.m_nVersion != 5 && m_oHeader.m_nVersion != 7) return true;
  return readBonesInternal();
}

bool anim_file::readVersion7Tables() {
  u32 ab[2];
  if (!read(ab, 8)) return fail("readVersion7Tables", "truncated file: table counts");
  // Counted in 64 bits and checked against the bytes left before anything is allocated, so a huge
  // count cannot wrap. Example: 12 translations and 2 rotations take 12 * 12 + 2 * 8 = 160 bytes.
  const u64 nBytes = static_cast<u64>(ab[0]) * 12 + static_cast<u64>(ab[1]) * 8;
  if (nBytes > bytesLeft())
    return fail("readVersion7Tables", "tables of " + std::to_string(ab[0]) + " translations and " +
                                          std::to_string(ab[1]) + " rotations beyond the end of the file");
  m_nTableCountA = ab[0];
  m_nTableCountB = ab[1];
  std::vector<u8> raw(static_cast<size_t>(nBytes));
  if (!read(raw.data(), static_cast<u32>(nBytes))) return fail("readVersion7Tables", "truncated file: tables");
  m_vecTableTranslations.resize(ab[0]);
  m_vecTableRotations.resize(ab[1]);
  const u8* p = raw.data();
  for (u32 i = 0; i < ab[0]; ++i, p += 12) m_vecTableTranslations[i] = XMFLOAT3(rdf(p), rdf(p + 4), rdf(p + 8));
  // Table rotations are kept as stored; readSkeletonFrame mirrors them together with the tracks it
  // reads.
  for (u32 i = 0; i < ab[1]; ++i, p += 8) m_vecTableRotations[i] = XMFLOAT4(rdq(p), rdq(p + 2), rdq(p + 4), rdq(p + 6));
  return true;
}

bool anim_file::openForLoad(cstr_ref path) {
  // A path opens that file and shows an error box when it cannot; an empty path goes on with the
  // file already open or held in memory.
  if (!path.empty()) {
    if (!open(path, path, 0, 0, 0)) {
      close();
      const std::string text = "File: " + path + " is missing";
      showErrorMessage(text, "Fatal Error!");
      return setLastError(text, false);
    }
    return true;
  }
  if (!isOpen() && !m_bInMemory) return setLastError("anim_file:: no file is open");
  return true;
}

bool anim_file::loadHeaderAndBones(cstr_ref path) {
  // On success the file stays open after what was read, for the caller to read further or close.
  if (!openForLoad(path)) return false;
  if (!readHeader() || !readBonesWithTables()) {
    close();
    return false;
  }
  return true;
}

bool anim_file::loadSkeleton(cstr_ref path) {
  if (!openForLoad(path)) return false;
  // Reads the header, the bones and then the first frame as bind values; readSkeletonFrame also
  // closes the file on every path it takes.
  if (!readHeader() || !readBones() || !readSkeletonFrame()) {
    close();
    return false;
  }
  close();
  return true;
}

bool anim_file::loadAnimation(cstr_ref path) {
  if (!openForLoad(path)) return false;
  if (!readHeader() || !readBones()) {
    close();
    return false;
  }
  // List entry k becomes the k-th bone, in bone order, whose map names a track. Example:
  // translation maps {0, v, 1}, with v not below ANIM_TRACK_LIMIT, give the list {0, 2}, and every
  // later slot stays NO_TRACK.
  std::fill(std::begin(m_nTranslationList), std::end(m_nTranslationList), NO_TRACK);
  std::fill(std::begin(m_nRotationList), std::end(m_nRotationList), NO_TRACK);
  u32 nt = 0, nr = 0;
  for (u32 b = 0; b < m_oHeader.m_nBoneCount && b < ANIM_MAX_BONES; ++b) {
    if (m_nTranslationMap[b] < ANIM_TRACK_LIMIT) m_nTranslationList[nt++] = b;
    if (m_nRotationMap[b] < ANIM_TRACK_LIMIT) m_nRotationList[nr++] = b;
  }
  // The file stays open on success.
  if (!readFrames()) {
    close();
    return false;
  }
  return true;
}

bool anim_file::readSkeletonFrame() {
  const u32 nt = m_nTranslationTrackCount, nr = m_nRotationTrackCount;
  const u32 nBytes = nt * 12 + nr * 8;  // at most 256 tracks each: no overflow
  if (nBytes > bytesLeft()) {
    close();
    return fail("readSkeletonFrame", "truncated file: skeleton frame");
  }
  std::vector<u8> raw(nBytes);
  if (!read(raw.data(), nBytes)) {
    close();
    return fail("readSkeletonFrame", "truncated file: skeleton frame");
  }
  const u8* pTranslations = raw.data();
  const u8* pRotations = raw.data() + nt * 12;
  // Capped at ANIM_MAX_BONES, the size of the map tables.
  const u32 nBones = std::min(m_oHeader.m_nBoneCount, ANIM_MAX_BONES);
  // Every bone takes its values through its maps: the tracks of a real
  // animation are not in bone order, and bones without a track of a kind may
  // point at an entry of the version-7 constant tables instead.
  for (u32 i = 0; i < nBones; ++i) {
    ANIM_BONE& b = m_oBones[i];
    const u32 vt = m_nTranslationMap[i], vr = m_nRotationMap[i];
    // A map value that names a track must name one the frame holds: with 3 translation tracks, a
    // value of 3 fails.
    if (vt < ANIM_TRACK_LIMIT && vt >= nt) {
      close();
      return fail("readSkeletonFrame", "bone " + std::to_string(i) + " names translation track " + std::to_string(vt) +
                                           " of " + std::to_string(nt));
    }
    if (vr < ANIM_TRACK_LIMIT && vr >= nr) {
      close();
      return fail("readSkeletonFrame", "bone " + std::to_string(i) + " names rotation track " + std::to_string(vr) +
                                           " of " + std::to_string(nr));
    }
    XMFLOAT3 t(0, 0, 0);
    if (vt < ANIM_TRACK_LIMIT) {
      const u8* p = pTranslations + vt * 12;
      t = XMFLOAT3(rdf(p), rdf(p + 4), rdf(p + 8));
    } else if (vt >= ANIM_TABLE_REF && vt - ANIM_TABLE_REF < m_vecTableTranslations.size()) {
      // From ANIM_TABLE_REF on, the value minus ANIM_TABLE_REF indexes the table; an index past
      // the table's end, or any other value, leaves the translation at zero.
      t = m_vecTableTranslations[vt - ANIM_TABLE_REF];
    }
    // Negating x of translations together with y and z of rotations mirrors both through the plane
    // x = 0 in the same way.
    b.m_xmTranslation = XMFLOAT3(-t.x, t.y, t.z);

    // As stored (x, y, z, w); the identity for a bone without rotation.
    XMFLOAT4 q(0, 0, 0, 1);
    if (vr < ANIM_TRACK_LIMIT) {
      const u8* p = pRotations + vr * 8;
      q = XMFLOAT4(rdq(p), rdq(p + 2), rdq(p + 4), rdq(p + 6));
    } else if (vr >= ANIM_TABLE_REF && vr - ANIM_TABLE_REF < m_vecTableRotations.size()) {
      q = m_vecTableRotations[vr - ANIM_TABLE_REF];
    }
    b.m_xmRotation = XMFLOAT4(q.x, -q.y, -q.z, q.w);
    // The angles are taken from the mirrored rotation.
    b.m_xmEulerDegrees = quaternionToEulerDegrees(b.m_xmRotation);
    const XMFLOAT3& tr = b.m_xmTranslation;
    // DirectXMath multiplies row vectors, so a point turns about X first, then Y, then Z, and is
    // then moved by the translation in inches.
    XMMATRIX m = XMMatrixRotationX(XMConvertToRadians(b.m_xmEulerDegrees.x)) *
                 XMMatrixRotationY(XMConvertToRadians(b.m_xmEulerDegrees.y)) *
                 XMMatrixRotationZ(XMConvertToRadians(b.m_xmEulerDegrees.z)) *
                 XMMatrixTranslation(tr.x * 39.37008f, tr.y * 39.37008f, tr.z * 39.37008f);
    XMStoreFloat4x4(&b.m_xmBindMatrix, m);
    // Holds the axis unmirrored and unscaled, with the angle 2 acos(w) in degrees: w = 1 gives 0
    // and w = 0 gives 180.
    b.m_xmAxisAngle = XMFLOAT4(q.x, q.y, q.z, 2.0f * std::acos(q.w) * 57.295776f);
  }
  close();
  return true;
}

bool anim_file::readFrames() {
  const u32 nt = m_nTranslationTrackCount, nr = m_nRotationTrackCount, nf = m_nFrameCount;
  // Counted in 64 bits, so the byte count of all frames cannot wrap before the check.
  const u64 nFrameBytes = nt * 12ull + nr * 8ull;
  if (nFrameBytes * nf > bytesLeft())
    return fail("readFrames", std::to_string(nf) + " frames of " + std::to_string(nFrameBytes) +
                                  " bytes beyond the end of the file");
  // Frames without tracks take no bytes, yet each costs memory here and in
  // every reader after this one: such a file may claim no more frames than
  // it has bytes.
  if (nFrameBytes == 0 && nf > m_nSize)
    return fail("readFrames", std::to_string(nf) + " frames that hold no track, more than the " +
                                  std::to_string(m_nSize) + " bytes of the file");
  std::vector<u8> raw(static_cast<size_t>(nFrameBytes * nf));
  // The cursor before the frames; the offsets in m_vecFramePositions are counted from here.
  const u32 nStart = m_nCursor;
  if (!raw.empty() && !read(raw.data(), static_cast<u32>(raw.size())))
    return fail("readFrames", "truncated file: frames");
  // Translations are held frame by frame ([frame][track]), while rotations and angles are held
  // track by track ([track][frame]).
  m_vecTranslations.assign(nf, std::vector<XMFLOAT3>(nt));
  m_vecRotations.assign(nr, std::vector<XMFLOAT4>(nf));
  m_vecEulers.assign(nr, std::vector<XMFLOAT3>(nf));
  m_vecFramePositions.assign(nf, 0);
  const u8* p = raw.data();
  for (u32 f = 0; f < nf; ++f) {
    for (u32 t = 0; t < nt; ++t, p += 12) {
      // A frame's position is the file offset of the translation whose list entry is bone 0, and
      // it stays 0 when no such track exists. Example: frames starting at 500 with 3 translation
      // and 2 rotation tracks take 52 bytes each, so with bone 0 on track 0 frame 2 is at 500 +
      // 104 = 604.
      if (m_nTranslationList[t] == 0) m_vecFramePositions[f] = nStart + static_cast<u64>(p - raw.data());
      m_vecTranslations[f][t] = XMFLOAT3(-rdf(p), rdf(p + 4), rdf(p + 8));
    }
    for (u32 r = 0; r < nr; ++r, p += 8) {
      // Mirrored as in the skeleton frame, with the angles taken from the mirrored rotation.
      const XMFLOAT4 q(rdq(p), -rdq(p + 2), -rdq(p + 4), rdq(p + 6));
      m_vecRotations[r][f] = q;
      m_vecEulers[r][f] = quaternionToEulerDegrees(q);
    }
  }
  return true;
}

// ---------------------------------------------------------------- writing

void anim_file::writeTrackMaps() {
  // There is one map entry per bone link; the bones of a file that was read play no part.
  const u32 nBones = static_cast<u32>(m_vecBoneLinks.size());
  std::vector<u32> trans(nBones, NO_TRACK), rot(nBones, NO_TRACK);
  // A normal animation copies its track maps, and entries past a map's end stay NO_TRACK.
  if (!m_bBindPoseOnly) {
    for (u32 i = 0; i < nBones && i < m_vecTranslationTrackMap.size(); ++i) trans[i] = static_cast<u32>(m_vecTranslationTrackMap[i]);
    for (u32 i = 0; i < nBones && i < m_vecRotationTrackMap.size(); ++i) rot[i] = static_cast<u32>(m_vecRotationTrackMap[i]);
    if (m_oHeader.m_nVersion == 7) {
      // Bones without a track point at the constant table entries.
      u32 k = 0;
      // In version 7, the first 12 bones without a translation track name table entries 0 to 11,
      // which match the 12 translations writeCountsAndTables writes. Only the first bone among the
      // first 11 that has no rotation track names rotation entry 0. Example: five bones with
      // translation tracks only on bones 0 and 2 give bones 1, 3 and 4 the entries 0, 1 and 2.
      for (u32 i = 0; i < nBones && k < 12; ++i)
        if (trans[i] == NO_TRACK) trans[i] = ANIM_TABLE_REF + k++;
      for (u32 i = 0; i < nBones && i < 11; ++i)
        if (rot[i] == NO_TRACK) {
          rot[i] = ANIM_TABLE_REF;
          break;
        }
    }
  } else {
    // With a bind pose only, each bone that has a bind-pose value names the track of its own
    // index; keys at or past the bone count are skipped.
    for (const auto& kv : m_oBindPose.m_oTranslations)
      if (kv.first < nBones) trans[kv.first] = kv.first;
    for (const auto& kv : m_oBindPose.m_oRotations)
      if (kv.first < nBones) rot[kv.first] = kv.first;
    // As many entries of each map as the bind pose has translations (past
    // the bones, -1).
    const size_t nKeys = m_oBindPose.m_oTranslations.size();
    trans.resize(nKeys, NO_TRACK);
    rot.resize(nKeys, NO_TRACK);
  }
  // The maps go out as raw u32 values, translation map first, in the order readBonesInternal reads
  // them.
  m_oOutStream.write(reinterpret_cast<const char*>(trans.data()), 4 * static_cast<std::streamsize>(trans.size()));
  m_oOutStream.write(reinterpret_cast<const char*>(rot.data()), 4 * static_cast<std::streamsize>(rot.size()));
}

void anim_file::writeCountsAndTables() {
  if (m_oHeader.m_nVersion == 7) {
    if (!m_bBindPoseOnly) {
      // The version-7 tables hold 12 translations and 2 rotations of bone 0, taken from the first
      // frames, in the layout readVersion7Tables reads.
      put<u32>(m_oOutStream, 12);
      put<u32>(m_oOutStream, 2);
      // Frames past the last one repeat it; no frame at all gives zeros.
      for (size_t f = 0; f < 12; ++f) {
        XMFLOAT3 t;
        if (!m_vecFrames.empty()) {
          const anim_frame& fr = m_vecFrames[std::min(f, m_vecFrames.size() - 1)];
          auto it = fr.m_oTranslations.find(0);
          if (it != fr.m_oTranslations.end()) t = it->second;
        }
        put<f32>(m_oOutStream, t.x);
        put<f32>(m_oOutStream, t.y);
        put<f32>(m_oOutStream, t.z);
      }
      for (size_t f = 0; f < 2; ++f) {
        XMFLOAT4 q(0, 0, 0, 1);
        if (!m_vecFrames.empty()) {
          const anim_frame& fr = m_vecFrames[std::min(f, m_vecFrames.size() - 1)];
          auto it = fr.m_oRotations.find(0);
          if (it != fr.m_oRotations.end()) q = it->second;
        }
        // Rotations go through toI16, as they do in the frames.
        put<i16>(m_oOutStream, toI16(q.x));
        put<i16>(m_oOutStream, toI16(q.y));
        put<i16>(m_oOutStream, toI16(q.z));
        put<i16>(m_oOutStream, toI16(q.w));
      }
    } else {
      // With a bind pose only, version 7 gets two empty tables.
      put<u32>(m_oOutStream, 0);
      put<u32>(m_oOutStream, 0);
    }
  }
  // The counts come from the members as they are set, not from the frames or maps just written.
  put<u32>(m_oOutStream, m_nTranslationTrackCount);
  put<u32>(m_oOutStream, m_nRotationTrackCount);
  put<u32>(m_oOutStream, m_nFrameCount);
}

void anim_file::writeFrame(const anim_frame& oFrame) {
  // Writes translations and then rotations, each in its container's iteration order. Translations
  // are scaled by m_fUnitFactor, and rotations become i16 through toI16, so 0.5 becomes 16383.
  for (const auto& kv : oFrame.m_oTranslations) {
    put<f32>(m_oOutStream, static_cast<f32>(kv.second.x * m_fUnitFactor));
    put<f32>(m_oOutStream, static_cast<f32>(kv.second.y * m_fUnitFactor));
    put<f32>(m_oOutStream, static_cast<f32>(kv.second.z * m_fUnitFactor));
  }
  for (const auto& kv : oFrame.m_oRotations) {
    put<i16>(m_oOutStream, toI16(kv.second.x));
    put<i16>(m_oOutStream, toI16(kv.second.y));
    put<i16>(m_oOutStream, toI16(kv.second.z));
    put<i16>(m_oOutStream, toI16(kv.second.w));
  }
}

bool anim_file::saveToDisk(u32 version, cstr_ref path) {
  // The version is set before writing and stays set if the save fails.
  m_oHeader.m_nVersion = version;
  m_oOutStream.close();
  m_oOutStream.clear();
  // Written beside the target and swapped in whole: a failed write never
  // destroys an animation already there.
  bool bCreated = false, bWritten = false;
  // The callback writes the whole animation into the temporary file, and its result tells whether
  // the stream held up.
  const bool bOk = writeFileReplacing(path, [&](cstr_ref temp) {
    bCreated = openFileStream(m_oOutStream, temp, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!bCreated) return false;
    writeAnimation();
    m_oOutStream.close();
    bWritten = !m_oOutStream.fail();
    m_oOutStream.clear();
    return bWritten;
  });
  // A file that cannot be made there, or one there that cannot be replaced
  // (read-only), is an output that cannot be created.
  if (!bCreated || (bWritten && !bOk)) {
    // Reached when no temporary file could be made, or when one was written in full but could not
    // take the target's place; a write that fails partway instead returns a write-failure text
    // without a box.
    const std::string text = "Cannot create: " + path;
    showErrorMessage(text, "Save Error!");
    return setLastError(text, false);
  }
  if (!bOk) return setLastError("anim_file::saveToDisk():: write failed: " + path, false);
  // The file this object last read, remembered among the converted ones.
  g_oConfig.addValues(CONVERTED_ANIM_FILES, {m_strFilePath});
  g_oConfig.save();
  return true;
}

void anim_file::writeAnimation() {
  const u32 version = m_oHeader.m_nVersion;
  // The name length written is the length of the name written.
  const u16 nNameLength = static_cast<u16>(strnlen(m_oHeader.m_szSkeletonName, ANIM_NAME_SIZE - 1));
  // Example: a name field holding "skel" followed by zeros writes length 4 and four bytes,
  // whatever m_nSkeletonNameLength holds.
  put<u32>(m_oOutStream, m_oHeader.m_nVersion);
  put<u32>(m_oOutStream, m_oHeader.m_nUnknown);
  put<f32>(m_oOutStream, m_oHeader.m_fFrameRate);
  put<u16>(m_oOutStream, nNameLength);
  m_oOutStream.write(m_oHeader.m_szSkeletonName, nNameLength);
  // Version 7 writes its word as 0, so no second name follows.
  if (version == 7) put<u32>(m_oOutStream, 0);

  // The bone count written is the number of bone links, and the header keeps it.
  m_oHeader.m_nBoneCount = static_cast<u32>(m_vecBoneLinks.size());
  put<f32>(m_oOutStream, m_oHeader.m_fEndTime);
  put<u32>(m_oOutStream, m_oHeader.m_nBoneCount);
  for (const auto& link : m_vecBoneLinks) {
    // Names longer than ANIM_NAME_SIZE - 1 are cut at that length, which readName accepts.
    const u16 n = static_cast<u16>(std::min<size_t>(link.m_strName.size(), ANIM_NAME_SIZE - 1));
    put<u16>(m_oOutStream, n);
    m_oOutStream.write(link.m_strName.data(), n);
    put<i32>(m_oOutStream, link.m_nParentIndex);
  }
  writeTrackMaps();
  writeCountsAndTables();
  if (!m_bBindPoseOnly) {
    for (const auto& f : m_vecFrames) writeFrame(f);
  } else {
    // A bind pose is written as two identical frames.
    writeFrame(m_oBindPose);
    writeFrame(m_oBindPose);
  }
}

bool anim_file::writeTextDump(cstr_ref path) {
  // Like every output, replaced only by a complete new file.
  bool bCreated = false;
  const bool bOk = writeFileReplacing(path, [&](cstr_ref temp) {
    std::ofstream out;
    bCreated = openFileStream(out, temp, std::ios::out | std::ios::trunc);
    if (!bCreated) return false;
    writeTextDumpTo(out);
    out.close();
    return !out.fail();
  });
  // Unlike saveToDisk, neither failure shows a box.
  if (!bCreated) return setLastError("anim_file::writeTextDump():: cannot create: " + path, false);
  if (!bOk) return setLastError("anim_file::writeTextDump():: write failed: " + path, false);
  return true;
}

void anim_file::writeTextDumpTo(std::ostream& out) {
  out << "***** ANIM DATA Dump - Vandrake v0.6  ******\n";
  out << "Parent Pack File: " << m_strNodePackPath << "\n";
  out << "File: " << m_strNodeFileName << "\n";
  out << "joint_count: " << m_oHeader.m_nBoneCount << "\n";
  out << "frame_count: " << m_nFrameCount << "\n";
  out << "\n" << "rotation_dump:" << "\n";
  // Only tracks and frames held in the vectors are dumped, whatever the counts say.
  const u32 nr = std::min<u32>(m_nRotationTrackCount, static_cast<u32>(m_vecRotations.size()));
  // Only frames that were read: a header alone may promise any count.
  const u32 nFrames = std::min<u32>(m_nFrameCount, static_cast<u32>(m_vecTranslations.size()));
  for (u32 f = 0; f < nFrames; ++f) {
    out << "\n\n" << "Frame Number: " << f << "\n";
    for (u32 r = 0; r < nr; ++r) {
      const u32 bone = m_nRotationList[r];
      // A slot holding NO_TRACK, or any other bone number past the table, prints an empty name.
      const std::string name = bone < ANIM_MAX_BONES ? m_oBones[bone].m_szName : "";
      XMFLOAT4 q;
      XMFLOAT3 e;
      if (f < m_vecRotations[r].size()) q = m_vecRotations[r][f];
      if (r < m_vecEulers.size() && f < m_vecEulers[r].size()) e = m_vecEulers[r][f];
      // Copied out before float3ToText runs, because both write to the same per-thread slot.
      std::string quat = "Quaternnion: {" + float4ToText(q) + "}";
      // Columns: the name padded to 24 characters, the quaternion text padded to 63, then the
      // angles.
      out << "Name: " << padRight(name, 24) << "\t" << padRight(quat, 63) << "\t"
          << "Eulers Degrees: (" << float3ToText(e) << ")" << "\n";
    }
  }
}

std::string anim_file::getBoneType(u32 i) const {
  // The tests run in this order: bone 0, any parentless bone, bone 1 below bone 0, face words,
  // then finger words with a side. Example: "eye_left" is BT_FACE and "finger_left_1" is
  // BT_LEFT_HAND, while a finger without a side and "upperarm_left" are BT_CORE.
  if (i == 0) return "BT_ROOT,";
  // An index past the table reads bone 0's record.
  const ANIM_BONE& b = m_oBones[i < ANIM_MAX_BONES ? i : 0];
  if (b.m_nParentIndex == -1) return "BT_FLOATING,";
  if (i == 1 && b.m_nParentIndex == 0) return "BT_CORE,";
  // The words match anywhere in the lower-cased name.
  const std::string name = toLower(b.m_szName);
  auto has = [&](const char* w) { return name.find(w) != std::string::npos; };
  for (const char* w : {"mouth", "brow", "nose", "tongue", "lip", "eye", "socket", "jaw", "cheek", "nostril", "ear"})
    if (has(w)) return "BT_FACE,";
  bool bHand = false;
  for (const char* w : {"finger", "thumb", "index", "ring", "pinky", "middle"}) bHand = bHand || has(w);
  if (!bHand) return "BT_CORE,";
  if (has("left")) return "BT_LEFT_HAND,";
  if (has("right")) return "BT_RIGHT_HAND,";
  return "BT_CORE,";
}

u32 anim_file::writeBoneTable(cstr_ref path) {
  const bool bOk = writeFileReplacing(path, [&](cstr_ref temp) {
    std::ofstream out;
    if (!openFileStream(out, temp, std::ios::out | std::ios::trunc)) return false;
    writeBoneTableTo(out);
    out.close();
    return !out.fail();
  });
  // Returns 1 on success and 0 otherwise, and sets no error text.
  return bOk ? 1 : 0;
}

void anim_file::writeBoneTableTo(std::ostream& out) {
  out << "// *******************************************************\n";
  out << "// Vandrake 0.7 Bone Table Export\n";
  out << "// *******************************************************\n";
  out << "\n";
  out << "// Skeleton:\"" << m_oHeader.m_szSkeletonName << "\"\n";
  out << "// Bones Defintion\n\n";
  out << "//" << " version info\n";
  out << "version=1\n";
  out << "reference_skeleton=true\n";
  out << "cinematic=true\n\n";
  out << "// <bone_name>\t\t\t\t<bone_type>\t\t\t\t<sort_order>\t\t\t\t<optional flags>\n";
  // Capped at ANIM_MAX_BONES, like the readers.
  const u32 n = std::min(m_oHeader.m_nBoneCount, ANIM_MAX_BONES);
  size_t longest = 0;
  for (u32 i = 0; i < n; ++i) longest = std::max(longest, std::strlen(m_oBones[i].m_szName));
  for (u32 i = 0; i < n; ++i) {
    // The name and its comma are padded to the longest name plus 4, so with a longest name of 10
    // the first column is 14 characters wide; the sort order is the bone's index.
    out << padRight(std::string(m_oBones[i].m_szName) + ",", longest + 4) << padRight(getBoneType(i), 25) << "\t\t\t"
        << i << "\n";
  }
}
