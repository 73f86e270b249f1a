#pragma once
// A RigidModel v2 model (".rigid_model_v2") in memory: the whole file as read,
// its header, LOD and group records, and per group the decoded vertices and
// the triangle indices.
//
// Everything read from the file is checked against the file's size and the
// limits of the format (255 LODs of 255 groups, 255 attachment points and
// textures per group) before anything is allocated for it: a bad file makes
// the parse answer false with a text in getLastError(), never a read outside
// the buffer. The tables are sized from the file, so a model object is small
// and costs only what its file holds.
#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include "foundation/types.h"
#include "formats/rmv2_tables.h"
#include "platform/math/xmath.h"

class anim_file;

constexpr u32 RMV2_MAGIC = 0x32564D52;  // "RMV2"
constexpr u32 RMV2_MAX_LODS = 255;
constexpr u32 RMV2_MAX_GROUPS = 255;
constexpr u32 RMV2_MAX_ITEMS = 255;     // attachment points, textures per group

// A fixed-width text field of a record tied to its place in the file: the
// text to write back and the field's offset and width.
class fixed_string {
public:
  fixed_string() = default;
  // Narrow field of `capacity` characters; textMode 1 cuts and zero-fills,
  // 0 copies the whole capacity.
  fixed_string(char* source, u32 capacity, u8 textMode);
  // Wide field of `capacity` UTF-16 units.
  explicit fixed_string(char16_t* source, u32 capacity = 256);
  ~fixed_string();
  fixed_string(const fixed_string&) = delete;
  fixed_string& operator=(const fixed_string&) = delete;

  // Replaces the text to write back with UTF-8 text (nothing when the
  // capacity is 0). A field read as UTF-16 keeps that width: the text is
  // converted exactly, and the text the field already holds leaves its units
  // as they are (so a field set to what it shows is written back as read,
  // even units no text stands for, such as a lone surrogate). A text longer
  // than the field keeps the whole characters that fit: in text mode
  // capacity - 1 bytes (narrow) or UTF-16 units (wide) and a terminator, in
  // raw mode the whole capacity.
  void set(const char* text, u8 textMode);
  // Replaces the wide text and makes the field a UTF-16 one; returns the text
  // as UTF-8 (a per-thread string, valid until the next call on this thread).
  const std::string& setFromUtf16(const std::u16string& text);
  // Bytes the field takes in the file: the capacity, twice that for UTF-16;
  // 0 when there is no text to write back.
  u32 getByteSize() const;
  // Copies the text to write back into file bytes at the field's offset, in
  // the width it was read. False, writing nothing, when the field lies
  // outside the nSize bytes or has no text.
  bool writeInto(u8* pBuffer, u32 nSize) const;
  // Whether the file bytes at the field's offset hold the text to write back,
  // up to its terminator, in the width it was read (what follows a
  // terminator is not compared). False when the field lies outside the nSize
  // bytes or has no text.
  bool matchesBytes(const u8* pBuffer, u32 nSize) const;
  // The text to write back, up to its terminator, as UTF-8 (a unit of a
  // UTF-16 field that no text stands for shows as U+FFFD).
  std::string getText() const;
  // The UTF-16 units to write back, up to the terminator; empty for a narrow
  // field.
  std::u16string getUnits() const;

  u32 m_nFileOffset = 0;
  u32 m_nCapacity = 0;
  char* m_pszCopy = nullptr;         // owned
  char* m_pszSource = nullptr;
  char16_t* m_pwszCopy = nullptr;    // owned
  char16_t* m_pwszSource = nullptr;
  u8 m_bTextMode = 1;
  u8 m_bWide = 0;
};

// One vertex decoded to floats. Positions, UVs and vectors follow the
// decoders' axis conventions (X mirrored for most formats, V flipped). A
// vertex made with RMV2_VERTEX() is all zeros.
struct RMV2_VERTEX {
  DirectX::XMFLOAT3 position;
  DirectX::XMFLOAT2 uv;
  i32 boneIndex[4] = {};
  f32 weight[4] = {};
  DirectX::XMFLOAT3 normal;
  DirectX::XMFLOAT3 tangent;
  DirectX::XMFLOAT3 binormal;
};

struct RMV2_LOD_HEADER {
  u32 m_nGroupCount = 0;
  u32 m_nVertexDataSize = 0;   // carried
  u32 m_nIndexDataSize = 0;    // carried
  u32 m_nGroupOffset = 0;      // absolute offset of the first group
  f32 m_fDistance = 100.0f;    // carried
  u32 m_nLodIndex = 0;         // 28-byte records only
  u32 m_nUnknown = 0;          // 28-byte records only
};

// A word after the textures whose value the editor may change in place.
struct RMV2_U32_FIELD {
  u32 m_nValue = 0;
  u32 m_nFileOffset = 0;
  u32 m_nSize = 4;             // bytes a save writes back; 0 for an alpha word that is no flag
  u32* m_pValue = nullptr;     // points at m_nValue
  u32 m_nOriginalValue = 0;
  // The group header ends with this word, right where the vertex data starts.
  // Some files keep further records between the textures and the vertices;
  // the word read there is other data, no flag, and must not be shown or
  // written as one (its m_nSize is then 0).
  bool m_bIsFlag = false;
};

struct RMV2_ATTACHMENT_POINT {
  RMV2_ATTACHMENT_POINT();
  char m_szName[32] = {};
  char16_t m_wszName[32] = {};
  fixed_string m_oName;
  f32 m_fMatrix[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
  u32 m_nBoneIndex = 0;        // carried: the bone's index in the skeleton
};

struct RMV2_TEXTURE {
  RMV2_TEXTURE();
  u32 m_nType = 0;
  char m_szPath[256] = {};     // narrow layout only
  char16_t m_wszPath[256] = {};  // wide layout only
  fixed_string m_oPath;
};

struct RMV2_GROUP_HEADER {
  RMV2_GROUP_HEADER();
  ~RMV2_GROUP_HEADER();
  RMV2_GROUP_HEADER(const RMV2_GROUP_HEADER&) = delete;
  RMV2_GROUP_HEADER& operator=(const RMV2_GROUP_HEADER&) = delete;

  u32 m_nMaterialId = 68;
  u32 m_nGroupSize = 0;
  u32 m_nVertexOffset = 0;     // from the group start
  u32 m_nVertexCount = 0;
  u32 m_nIndexOffset = 0;      // from the group start
  u32 m_nIndexCount = 0;
  f32 m_fBoundingBox[6] = {};  // min x, y, z, max x, y, z

  char m_szShaderName[256] = {};
  char16_t m_wszShaderName[256] = {};
  fixed_string m_oShaderName;

  u8 m_aUnknown16[16] = {};
  u32 m_nUnknownAfterShader = 0;
  u16 m_nVertexFormat = 0;

  char m_szGroupName[32] = {};
  fixed_string m_oGroupName;
  char m_szTextureFolder[258] = {};
  fixed_string m_oTextureFolder;

  u8 m_aUnknownBlocks[8][32] = {};  // the file fills the first 252 bytes
  u32 m_nUnknownBeforePivot = 0;
  f32 m_fPivot[3] = {};
  f32 m_fMatrices[3][12] = {};

  i32 m_nUnknownA = -1;
  u32 m_nUnknownB = 0;
  u32 m_nAttachmentPointCount = 0;
  u32 m_nTextureCount = 0;
  u32 m_nUnknownWords[8] = {};
  u8 m_aUnknown108[108] = {};

  RMV2_ATTACHMENT_POINT* m_poAttachmentPoints[RMV2_MAX_ITEMS] = {};  // owned
  RMV2_TEXTURE* m_poTextures[RMV2_MAX_ITEMS] = {};                    // owned

  RMV2_U32_FIELD m_oTrailingWord;
  RMV2_U32_FIELD m_oAlphaFlag;

  u32 m_nFileOffset = 0;       // where the group starts in the file
};

// Bone influences recorded by the weighted and cinematic decoders.
struct rmv2_influences {
  std::vector<u32> m_vecVertexStart;                 // per vertex: first pair; one extra at the end
  std::vector<std::pair<i32, u32>> m_vecPairs;       // (bone, weight slot)
  std::vector<f32> m_vecWeights;
  u32 m_nSlotOfWeightByte[256] = {};
  std::vector<u8> m_vecBonePresent;                  // indexed bone + 128
  std::vector<i32> m_vecBones;                       // distinct bones, first seen first
  std::vector<i32> m_vecBonePosition;                // indexed bone + 128
};

struct _data {
  _data() = default;
  virtual ~_data();
  _data(const _data&) = delete;
  _data& operator=(const _data&) = delete;

  // Gives count zeroed records to m_poVertices (replacing earlier ones);
  // null for 0 (throws std::bad_alloc when memory runs out).
  RMV2_VERTEX* allocateVertices(u32 count);
  // The same without zeroing, for a decoder that writes every record whole;
  // null, with no records, also when memory runs out.
  RMV2_VERTEX* allocateVerticesToFill(u32 count);
  void releaseVertices();

  i32 m_nStride = -1;
  // Where the vertices start in the file and the decoder that reads them
  // (0: none): the parse checks them and leaves the decoding to the first
  // reader of the vertices (rmv2_file::getVertices).
  u32 m_nVertexStart = 0;
  u8 m_nDecoder = 0;
  std::once_flag m_oDecodeOnce;
  RMV2_VERTEX* m_poVertices = nullptr;  // owned; vertex count records, null when not decoded
  std::vector<u16> m_oIndices;          // triangle indices, second and third swapped
  rmv2_influences* m_poInfluences = nullptr;  // owned
};

struct RMV2_FILE_DATA {
  RMV2_FILE_DATA() = default;
  virtual ~RMV2_FILE_DATA();
  RMV2_FILE_DATA(const RMV2_FILE_DATA&) = delete;
  RMV2_FILE_DATA& operator=(const RMV2_FILE_DATA&) = delete;
  void clear();
  // Tables for nLods LODs: the LODs below both counts keep their records and
  // groups, new ones get default records and no groups, and LODs past nLods
  // go with theirs. The parse sizes the tables from the file; code that
  // builds a model in memory calls this and setGroupCount first.
  void setLodCount(u32 nLods);
  // Slots for the nGroups groups of LOD lod (no header, nothing decoded) and
  // that LOD's group count; the LOD must exist.
  void setGroupCount(u32 lod, u32 nGroups);
  // Slots LOD lod has (0 for a LOD without them).
  u32 getGroupSlots(u32 lod) const { return lod < m_poGroups.size() ? static_cast<u32>(m_poGroups[lod].size()) : 0; }

  u32 m_nVersionFieldOffset = 4;
  u32 m_nMagic = 0;
  u32 m_nVersion = 0;
  u32 m_nLodCountField = 0;
  char m_szSkeletonId[128] = {};
  char16_t m_wszSkeletonId[128] = {};
  // One entry per LOD of the file.
  std::vector<RMV2_LOD_HEADER> m_oLods;
  std::vector<u32> m_nLodRecordOffset;
  // Indexed [LOD][group]: one slot per group of each LOD the parse reached
  // (getGroupSlots); a header stays null until its group is read.
  std::vector<std::vector<RMV2_GROUP_HEADER*>> m_poGroups;  // owned
  std::vector<std::unique_ptr<_data[]>> m_oGroupData;
};

class rmv2_file {
public:
  rmv2_file();
  virtual ~rmv2_file();
  rmv2_file(const rmv2_file&) = delete;
  rmv2_file& operator=(const rmv2_file&) = delete;

  // Reads and parses a file; true when the model is valid. Every failure,
  // a missing or empty file included, leaves its own text in getLastError().
  // Each header check appends its outcome to m_strStatusLog.
  bool parseFileFromDisk(cstr_ref path);
  // Parses bytes already in memory; the model takes the new[] buffer, also on
  // failure.
  bool parseFileFromMemory(u8* buffer, u32 size, cstr_ref name);
  // Reads the whole file into the model's buffer; an unopenable file sets
  // m_nErrorCode to 4.
  bool readFile(cstr_ref path);

  bool parseHeader();
  bool parseLodTable();
  bool parseGroups();
  bool parseGroupHeader(u32 lod, u32 group);

  // The vertex decoders, one for each family of vertex formats: default (0,
  // 6, 7), collision (1), weighted (3), cinematic (4) and grass (5). Each
  // gives group [lod][group] a fresh array of its vertex count records and
  // decodes them from the model's cursor, which ends past the bytes read;
  // the weighted and cinematic ones record the group's bone influences.
  // Safe on any input: a group that does not exist is left alone, a field
  // past the stride or past the end of the file reads as zeros, and an array
  // too large for memory is not made. Always true.
  bool decodeDefaultVertices(u32 lod, u32 group);
  bool decodeCollisionVertices(u32 lod, u32 group);
  bool decodeWeightedVertices(u32 lod, u32 group);
  bool decodeCinematicVertices(u32 lod, u32 group);
  bool decodeGrassVertices(u32 lod, u32 group);
  // The same from the cursor nCursor (the decoding on first read uses a
  // cursor of its own, so that readers on several threads never share one).
  bool decodeDefaultVertices(u32 lod, u32 group, u32& nCursor) const;
  bool decodeCollisionVertices(u32 lod, u32 group, u32& nCursor) const;
  bool decodeWeightedVertices(u32 lod, u32 group, u32& nCursor) const;
  bool decodeCinematicVertices(u32 lod, u32 group, u32& nCursor) const;
  bool decodeGrassVertices(u32 lod, u32 group, u32& nCursor) const;
  // The decoder of the group's vertex format (nothing for formats without
  // one).
  bool decodeGroupVertices(u32 lod, u32 group, u32& nCursor) const;

  // Records that the vertex has the bone with weight byte / 255 (nothing for
  // a weight byte of 0).
  void recordInfluence(u32 vertex, u32 lod, u32 group, i32 bone, u8 weightByte);
  bool recentreLod(u32 lod);

  // Copies the edits into the file bytes: every texture path as its
  // zero-filled field (in the width it was read; a UTF-16 path whose text is
  // unchanged keeps its bytes) and every alpha flag of every group that has
  // textures.
  void writeBackEdits();
  // Writes the file bytes (with whatever edits were copied into them) to
  // path; false, with a text in getLastError(), when nothing could be written.
  bool saveToDisk(cstr_ref path);
  // Writes a version-7 copy of a narrow-layout model older than version 7
  // (LOD records grown to 28 bytes, group offsets moved). The model itself is
  // unchanged. False with a text for a model it cannot patch or a failed write.
  bool patchToVersion7(cstr_ref path);
  // The patched bytes themselves (empty on refusal, with the text set).
  std::vector<u8> buildVersion7Bytes();

  // ---- read access ----------------------------------------------------------
  u32 getVersion() const { return m_oData.m_nVersion; }
  u32 getLodCount() const { return m_nLodCount; }
  u32 getGroupCount(u32 lod) const;
  // Null outside the model.
  RMV2_GROUP_HEADER* getGroup(u32 lod, u32 group) const;
  // Null when the group has no decoded vertices (no vertices, or a vertex
  // format without a decoder). A parsed group is decoded on its first call;
  // calls may come from several threads.
  const RMV2_VERTEX* getVertices(u32 lod, u32 group) const;
  // The bone influences the weighted and cinematic decoders record (decoded
  // as getVertices does); null for other groups.
  const rmv2_influences* getInfluences(u32 lod, u32 group) const;
  u32 getVertexCount(u32 lod, u32 group) const;
  // Empty outside the model.
  const std::vector<u16>& getIndices(u32 lod, u32 group) const;
  // The skeleton id as text (converted from UTF-16 in the wide layout).
  std::string getSkeletonId() const;
  // "Default", "Collision", "Weighted", "Cinematic", "Grass" or "".
  static const char* getVertexFormatName(u16 format);

  u8 m_bWideText = 0;
  u8 m_bValid = 0;
  std::string m_strStatus;
  std::string m_strStatusLog;
  u32 m_nLodCount = 0;
  u8 m_bRecentre = 1;
  std::string m_strBaseName;
  std::string m_strPath;
  u32 m_nErrorCode = 0;
  RMV2_FILE_DATA m_oData;
  std::vector<std::array<f32, 6>> m_oLodBounds;  // per LOD: min x, max x, min y, max y, min z, max z
  f32 m_fScale = 1.0f;
  u8 m_bLoaded = 0;
  u8* m_pFileBuffer = nullptr;  // owned
  u32 m_nFileSize = 0;
  anim_file* m_poSkeleton = nullptr;   // owned
  anim_file* m_poAnimation = nullptr;  // owned
  u32 m_nCursor = 0;

private:
  // Where the group reading stands: the running group start and the bytes
  // the groups read so far.
  struct group_reading {
    u64 m_nGroupStart;
    u64 m_nClaimed;
  };
  bool parseAll();
  bool fail(cstr_ref where, cstr_ref what);
  bool checkRange(u64 offset, u64 size, cstr_ref where, cstr_ref what);
  bool claimBytes(group_reading& r, u64 nBytes, cstr_ref at);
  // The phases of one group: header, attachment points and textures,
  // vertices, indices.
  bool parseGroup(u32 lod, u32 group, group_reading& r);
  bool readGroupItems(RMV2_GROUP_HEADER& h, group_reading& r, cstr_ref at);
  bool placeVertices(RMV2_GROUP_HEADER& h, _data& d, group_reading& r, cstr_ref at);
  bool readIndices(RMV2_GROUP_HEADER& h, _data& d, group_reading& r, cstr_ref at);
  // The group's data; null outside the model.
  _data* groupData(u32 lod, u32 group) const;
  // The group's data with its vertices decoded; null outside the model.
  _data* decodedGroup(u32 lod, u32 group) const;
};
