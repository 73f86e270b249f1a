#pragma once
// ".anim" animations and skeletons: the bone table, the track maps and lists,
// the decoded frames, and the fields from which an ".anim" is written.
//
// File layout (little-endian): u32 version (5 or 7), u32 carried word, f32
// frames per second, u16 name length + skeleton name; version 7: u32 x and,
// when x != 0, u16 length + second name; f32 end time, u32 bone count; per bone
// u16 length + name + i32 parent; translation map and rotation map (u32 per
// bone); version 7: u32 a, u32 b, a x (3 f32), b x (4 i16); u32 translation
// track count, u32 rotation track count, u32 frame count; then per frame the
// translations (3 f32 each) and the rotations (4 i16 / 32767 each).
//
// Every read is bounded by the file: a short or inconsistent file makes the
// reader answer false and leaves a text in getLastError().
#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>
#include "foundation/memory_file.h"
#include "foundation/types.h"
#include "platform/math/xmath.h"

class edit_box;

constexpr u32 ANIM_MAX_BONES = 256;
constexpr u32 ANIM_NAME_SIZE = 256;
// Map values at or above this mark a bone without a track of that kind.
constexpr u32 ANIM_TRACK_LIMIT = 9000;
// A version-7 map value of ANIM_TABLE_REF + k points at entry k of the
// constant tables that follow the maps.
constexpr u32 ANIM_TABLE_REF = 10000;

struct ANIM_HEADER {
  u32 m_nVersion = 0;
  u32 m_nUnknown = 0;              // carried, written back
  f32 m_fFrameRate = 0.0f;
  u16 m_nSkeletonNameLength = 0;
  u32 m_nBoneCount = 0;
  u32 m_nVersion7Word = 0;         // the word x of version 7
  u16 m_nSecondNameLength = 0;
  char m_szSecondName[ANIM_NAME_SIZE] = {};
  f32 m_fEndTime = 0.0f;
  char m_szSkeletonName[ANIM_NAME_SIZE] = {};
};

struct ANIM_BONE {
  u32 m_nIndex = 0;                // position in the bone table
  i32 m_nParentIndex = -1;
  char m_szName[ANIM_NAME_SIZE] = {};
  u16 m_nNameLength = 0;
  DirectX::XMFLOAT4X4 m_xmBindMatrix;   // row-major, translation in inches in the fourth row
  DirectX::XMFLOAT4X4 m_xmMatrix2;      // not filled by any reader
  DirectX::XMFLOAT4 m_xmRotation;       // x, y, z, w (mirrored: y and z negated)
  DirectX::XMFLOAT3 m_xmTranslation;    // metres, x negated
  DirectX::XMFLOAT3 m_xmEulerDegrees;
  DirectX::XMFLOAT4 m_xmAxisAngle;      // x, y, z as read, angle in degrees
  DirectX::XMFLOAT4X4 m_xmMatrix3;      // not filled by any reader
};

// The reference skeleton's bone names, looked up by name (FBX import).
struct bone_name_index {
  std::vector<std::string> m_vecNames;
  std::map<std::string, i32> m_oNameMap;

  // Fills the index from an ".anim" file's bone table. False, with the index
  // empty and a text in getLastError(), when the file cannot be read.
  bool loadFromAnimFile(cstr_ref path);
  // The bone's index, -1 when absent.
  i32 getIndex(cstr_ref name) const;
};

// Bone index -> value, sorted by bone in one flat array: a frame holds a
// value for most bones, and a tree would cost an allocation for each.
template <class T>
class bone_values {
public:
  using value_type = std::pair<u16, T>;
  using iterator = typename std::vector<value_type>::iterator;
  using const_iterator = typename std::vector<value_type>::const_iterator;

  iterator begin() { return m_vec.begin(); }
  iterator end() { return m_vec.end(); }
  const_iterator begin() const { return m_vec.begin(); }
  const_iterator end() const { return m_vec.end(); }
  size_t size() const { return m_vec.size(); }
  bool empty() const { return m_vec.empty(); }
  void clear() { m_vec.clear(); }
  void reserve(size_t n) { m_vec.reserve(n); }
  // Drops the values of the bones the predicate names.
  template <class P>
  void eraseIf(P pred) {
    m_vec.erase(std::remove_if(m_vec.begin(), m_vec.end(), [&](const value_type& e) { return pred(e.first); }),
                m_vec.end());
  }

  iterator find(u16 bone) {
    const iterator it = lowerBound(bone);
    return it != m_vec.end() && it->first == bone ? it : m_vec.end();
  }
  const_iterator find(u16 bone) const { return const_cast<bone_values*>(this)->find(bone); }
  size_t count(u16 bone) const { return find(bone) != end() ? 1 : 0; }
  const T& at(u16 bone) const {
    const const_iterator it = find(bone);
    if (it == end()) throw std::out_of_range("bone_values::at");
    return it->second;
  }
  T& at(u16 bone) { return const_cast<T&>(static_cast<const bone_values*>(this)->at(bone)); }
  T& operator[](u16 bone) {
    const iterator it = lowerBound(bone);
    if (it != m_vec.end() && it->first == bone) return it->second;
    return m_vec.insert(it, value_type(bone, T()))->second;
  }
  // As a map's: a bone already there keeps its value; a bone past the last
  // is appended without a search.
  iterator emplace_hint(const_iterator, u16 bone, const T& value) {
    if (m_vec.empty() || m_vec.back().first < bone) {
      m_vec.emplace_back(bone, value);
      return m_vec.end() - 1;
    }
    const iterator it = lowerBound(bone);
    if (it != m_vec.end() && it->first == bone) return it;
    return m_vec.insert(it, value_type(bone, value));
  }

private:
  iterator lowerBound(u16 bone) {
    return std::lower_bound(m_vec.begin(), m_vec.end(), bone,
                            [](const value_type& e, u16 b) { return e.first < b; });
  }
  std::vector<value_type> m_vec;
};

// One frame as the writer takes it: bone index -> translation / rotation.
struct anim_frame {
  bone_values<DirectX::XMFLOAT3> m_oTranslations;
  bone_values<DirectX::XMFLOAT4> m_oRotations;  // x, y, z, w
};

struct anim_bone_link {
  std::string m_strName;
  i32 m_nIndex = 0;
  i32 m_nParentIndex = -1;
};

// About 140 KB with its fixed bone table: keep it on the heap (worker threads
// have small stacks).
class anim_file : public memory_file {
public:
  anim_file();
  ~anim_file() override;

  // ---- reading ------------------------------------------------------------
  // Always opens as a stream (mode is ignored); offset and size select a slice
  // of the file (a packed entry inside an archive).
  bool open(cstr_ref path, cstr_ref filePath, u32 offset = 0, u32 size = 0, u32 mode = 0) override;
  // open, then readHeader; false when either fails.
  bool openAndReadHeader(cstr_ref path, cstr_ref filePath, u32 offset, u32 size) override;
  // Header from the cursor: version, carried word, frame rate, skeleton name
  // (also copied to m_strId), the version-7 second name, end time, bone count.
  // False on a truncated header or a name longer than its field.
  bool readHeader() override;
  // As readHeader, but false unless the version is 5 or 7, the skeleton name
  // (of any length) goes to m_strId only (the header is not cleared first),
  // and version 7's word x is skipped: a second name it announces is not
  // read (the end time is then read from its bytes).
  bool readHeaderChecked() override;
  bool close() override;
  // Clears the strings, the cursor, the header, bones, lists and maps.
  bool reset() override;
  // Only the skeleton name (into the header).
  virtual bool readSkeletonName();

  // Loads from path, or from the file already opened when path is empty.
  // loadSkeleton closes the file; loadAnimation and loadHeaderAndBones leave it
  // open on success for the caller to close. All close it on failure. A path
  // that cannot be opened shows "File: <path> is missing" in a box captioned
  // "Fatal Error!" (the same text goes to getLastError()).
  bool loadSkeleton(cstr_ref path);
  bool loadAnimation(cstr_ref path);
  bool loadHeaderAndBones(cstr_ref path);

  // Bones, maps, version-7 tables and the three counts; false for a version
  // other than 5 or 7.
  bool readBones();
  // The same, except that a version other than 5 or 7 reads nothing and
  // answers true.
  bool readBonesWithTables();
  bool readVersion7Tables();
  // Frame 0 as the bind pose, bone by bone through the maps: a map value
  // below 9000 names the bone's track, ANIM_TABLE_REF + k entry k of the
  // version-7 tables; any other value gives a zero translation or the identity
  // rotation. Fills translation, rotation, Euler angles, bind matrix and axis
  // and angle of every bone; false when a map names a track the file lacks.
  // Closes the file.
  bool readSkeletonFrame();
  bool readFrames();

  // ---- writing ------------------------------------------------------------
  // Writes an ".anim" of the given version from the writer fields below
  // (the counts as they stand) and remembers the file this object last read
  // under CONVERTED_ANIM_FILES. The file is written beside path and then
  // replaces it. A path that cannot be created, or a file there that cannot
  // be replaced (read-only), shows "Cannot create: <path>" in a box captioned
  // "Save Error!"; that and a failed write answer false, with the text in
  // getLastError().
  bool saveToDisk(u32 version, cstr_ref path);
  // Readable dump of the loaded rotations. False, with a text in
  // getLastError(), when the file cannot be created or written.
  bool writeTextDump(cstr_ref path);
  // ".bone_table" text of the loaded skeleton: 1 written, 0 not opened or
  // not written (any file already there is then kept).
  u32 writeBoneTable(cstr_ref path);
  // Defined by the FBX interchange library: fills the writer fields from the
  // first animation take of an FBX file, for the reference skeleton in
  // m_oBoneNameIndex. Frame k is sampled at the take's start + k / fps, each
  // bone placed with all its ancestors' transforms and taken relative to its
  // parent bone. Every reference bone gets a translation and a rotation
  // track, track i for bone i.
  bool importFromFbx(cstr_ref path);

  void writeTrackMaps();
  void writeCountsAndTables();
  void writeFrame(const anim_frame& oFrame);
  // The whole file into the output stream, header to last frame.
  void writeAnimation();
  void writeTextDumpTo(std::ostream& out);
  void writeBoneTableTo(std::ostream& out);

  // Bone type text of the bone table ("BT_ROOT," ...).
  std::string getBoneType(u32 i) const;

  // ---- reader side ---------------------------------------------------------
  u32 m_nTableCountA = 0;      // version-7 constant translations
  u32 m_nTableCountB = 0;      // version-7 constant rotations
  std::vector<DirectX::XMFLOAT3> m_vecTableTranslations;
  std::vector<DirectX::XMFLOAT4> m_vecTableRotations;
  std::vector<u64> m_vecFramePositions;  // per frame: where bone 0's translation started

  // Bone numbers with a track, in bone order; 0xFFFFFFFF behind them.
  u32 m_nTranslationList[ANIM_MAX_BONES];
  u32 m_nRotationList[ANIM_MAX_BONES];

  ANIM_HEADER m_oHeader;
  u32 m_nTranslationTrackCount = 0;
  u32 m_nRotationTrackCount = 0;
  u32 m_nFrameCount = 0;

  ANIM_BONE m_oBones[ANIM_MAX_BONES];

  std::vector<std::vector<DirectX::XMFLOAT3>> m_vecTranslations;  // [frame][translation track]
  std::vector<std::vector<DirectX::XMFLOAT4>> m_vecRotations;     // [rotation track][frame]
  std::vector<std::vector<DirectX::XMFLOAT3>> m_vecEulers;        // [rotation track][frame], degrees

  u32 m_nTranslationMap[ANIM_MAX_BONES] = {};
  u32 m_nRotationMap[ANIM_MAX_BONES] = {};

  // ---- writer side (filled by the FBX import) ------------------------------
  edit_box* m_poLogBox = nullptr;
  bone_name_index m_oBoneNameIndex;
  // Per bone: the track, or -1 for none.
  std::vector<i32> m_vecTranslationTrackMap;
  std::vector<i32> m_vecRotationTrackMap;
  std::vector<anim_bone_link> m_vecBoneLinks;
  std::vector<anim_frame> m_vecFrames;
  f64 m_fUnitFactor = 1.0;
  anim_frame m_oBindPose;
  u8 m_bBindPoseOnly = 0;

private:
  bool readBonesInternal();
  bool readCounts();
  bool readName(char* pDst, u16& nLength);
  void clearFixedBlock();
  bool openForLoad(cstr_ref path);
  bool fail(cstr_ref where, cstr_ref what);
};

// "%f" of the value followed by the suffix. The three text helpers return
// per-thread strings, valid until the next call on the same thread (the two
// tuple helpers share one).
std::string& floatToText(f32 value, cstr_ref suffix = std::string());
// "x, y, z" each by floatToText.
std::string& float3ToText(const DirectX::XMFLOAT3& v);
// "x,y,z,w".
std::string& float4ToText(const DirectX::XMFLOAT4& v);
// Euler angles in degrees (x, y, z; applied X, then Y, then Z) of a rotation
// (x, y, z, w), scaled to length 1 first; (0, 0, 0) for a zero quaternion.
// The readers take every bone's and every frame's angles from it.
DirectX::XMFLOAT3 quaternionToEulerDegrees(const DirectX::XMFLOAT4& q);
