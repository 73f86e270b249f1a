#include "formats/rmv2_file.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <mutex>
#include <new>
#include <type_traits>
#include "formats/anim_file.h"
#include "formats/half_float.h"
#include "foundation/helpers.h"
#include "foundation/log_file.h"
#include "foundation/wide_path.h"
#include "platform/text/utf16.h"

namespace {

// Byte-vector rules of the vertex formats.
struct byte_rules {
  f32 m_aUnit[256];    // c / 255 x 2 - 1
  f32 m_aSigned[256];  // c / 127 - 1
  byte_rules() {
    for (int c = 0; c < 256; ++c) {
      m_aUnit[c] = c / 255.0f * 2.0f - 1.0f;
      m_aSigned[c] = c / 127.0f - 1.0f;
    }
  }
};
const byte_rules g_oRules;

inline u16 rd16(const u8* p) { return static_cast<u16>(p[0] | (p[1] << 8)); }
inline u32 rd32(const u8* p) { u32 v; std::memcpy(&v, p, 4); return v; }
inline void wr32(u8* p, u32 v) { std::memcpy(p, &v, 4); }
inline f32 half(const u8* p, int off) { return halfToFloat(rd16(p + off)); }

// The fourth half of a position scales the other three; files whose fourth
// half is empty are taken as unscaled.
inline f32 positionScale(const u8* p) {
  f32 w = half(p, 6);
  return (w == 0.0f || !std::isfinite(w)) ? 1.0f : w;
}

enum decoder_kind { DEC_NONE, DEC_DEFAULT, DEC_COLLISION, DEC_WEIGHTED, DEC_CINEMATIC, DEC_GRASS };

decoder_kind decoderOf(u16 format) {
  switch (format) {
    case 0: case 6: case 7: return DEC_DEFAULT;
    case 1: return DEC_COLLISION;
    case 3: return DEC_WEIGHTED;
    case 4: return DEC_CINEMATIC;
    case 5: return DEC_GRASS;
    default: return DEC_NONE;
  }
}

// A new influence record for count vertices of up to nPerVertex bones,
// replacing the group's earlier one. Room is made ahead for at most nCap
// vertices (the file's size: a count the file cannot hold is never reserved
// for).
rmv2_influences& freshInfluences(_data& d, u32 count, u32 nPerVertex, u32 nCap) {
  delete d.m_poInfluences;
  d.m_poInfluences = new rmv2_influences;
  const u64 n = std::min(count, nCap);
  d.m_poInfluences->m_vecVertexStart.reserve(n + 1);
  d.m_poInfluences->m_vecPairs.reserve(nPerVertex * n);
  d.m_poInfluences->m_vecWeights.reserve(nPerVertex * n);
  d.m_poInfluences->m_vecBonePresent.assign(384, 0);
  return *d.m_poInfluences;
}

// UTF-16 text of a field, up to its terminator, as UTF-8.
std::string u16ToText(const char16_t* p, size_t nMax) {
  size_t n = 0;
  while (n < nMax && p[n]) ++n;
  std::string s;
  utf::appendUtf8(p, n, s);
  return s;
}

std::string boundedText(const char* p, size_t nMax) {
  size_t n = 0;
  while (n < nMax && p[n]) ++n;
  return std::string(p, n);
}

}  // namespace

// ---------------------------------------------------------------- fixed_string

fixed_string::fixed_string(char* source, u32 capacity, u8 textMode)
    : m_nCapacity(capacity), m_pszSource(source), m_bTextMode(textMode) {
  m_pszCopy = new char[capacity + 1]();
  for (u32 i = 0; source && i < capacity && source[i]; ++i) m_pszCopy[i] = source[i];
}

fixed_string::fixed_string(char16_t* source, u32 capacity)
    : m_nCapacity(capacity), m_pwszSource(source), m_bTextMode(1), m_bWide(1) {
  m_pwszCopy = new char16_t[capacity + 1]();
  for (u32 i = 0; source && i < capacity && source[i]; ++i) m_pwszCopy[i] = source[i];
}

fixed_string::~fixed_string() {
  delete[] m_pszCopy;
  delete[] m_pwszCopy;
}

void fixed_string::set(const char* text, u8 textMode) {
  if (m_nCapacity == 0) return;
  const size_t nText = text ? std::strlen(text) : 0;
  if (m_bWide) {
    // A field read as UTF-16 stays UTF-16. The text it already holds keeps
    // its units as they are, even units no UTF-8 text can stand for (a lone
    // surrogate shows as U+FFFD): a field the user left alone is written
    // back as it was read.
    m_bTextMode = textMode;
    if (m_pwszCopy && getText() == std::string(text ? text : "", nText)) return;
    std::u16string wide;
    utf::appendUtf16(text ? text : "", nText, wide);
    wide.resize(utf::utf16FitLength(wide.data(), wide.size(), textMode ? m_nCapacity - 1 : m_nCapacity));
    setFromUtf16(wide);
    return;
  }
  m_bTextMode = textMode;
  delete[] m_pszCopy;
  m_pszCopy = new char[m_nCapacity + 1]();  // one more: the copy always ends in a terminator
  // A text longer than the field keeps the whole characters that fit.
  const size_t n = nText ? utf::utf8FitLength(text, nText, textMode ? m_nCapacity - 1 : m_nCapacity) : 0;
  if (n) std::memcpy(m_pszCopy, text, n);
}

const std::string& fixed_string::setFromUtf16(const std::u16string& text) {
  std::string& strResult = perThreadString(kUtf16TextSlot);
  strResult.clear();
  if (m_nCapacity == 0) return strResult;
  delete[] m_pszCopy;
  m_pszCopy = nullptr;
  delete[] m_pwszCopy;
  m_pwszCopy = new char16_t[m_nCapacity + 1]();
  m_bWide = 1;
  const size_t n = utf::utf16FitLength(text.data(), text.size(), m_nCapacity);
  for (size_t i = 0; i < n; ++i) m_pwszCopy[i] = text[i];
  strResult = u16ToText(text.c_str(), text.size());
  return strResult;
}

u32 fixed_string::getByteSize() const {
  if (m_pwszCopy) return m_nCapacity * 2;
  if (m_pszCopy) return m_nCapacity;
  return 0;
}

bool fixed_string::writeInto(u8* pBuffer, u32 nSize) const {
  const u32 nBytes = getByteSize();
  if (nBytes == 0 || !pBuffer || m_nFileOffset > nSize || nBytes > nSize - m_nFileOffset) return false;
  u8* p = pBuffer + m_nFileOffset;
  if (m_pwszCopy) {
    for (u32 i = 0; i < m_nCapacity; ++i) {
      p[2 * i] = static_cast<u8>(m_pwszCopy[i] & 0xFF);
      p[2 * i + 1] = static_cast<u8>(m_pwszCopy[i] >> 8);
    }
  } else {
    std::memcpy(p, m_pszCopy, m_nCapacity);
  }
  return true;
}

bool fixed_string::matchesBytes(const u8* pBuffer, u32 nSize) const {
  const u32 nBytes = getByteSize();
  if (nBytes == 0 || !pBuffer || m_nFileOffset > nSize || nBytes > nSize - m_nFileOffset) return false;
  const u8* p = pBuffer + m_nFileOffset;
  for (u32 i = 0; i < m_nCapacity; ++i) {
    const u32 inFile = m_pwszCopy ? static_cast<u32>(p[2 * i] | (p[2 * i + 1] << 8)) : p[i];
    const u32 inCopy = m_pwszCopy ? static_cast<u32>(m_pwszCopy[i]) : static_cast<u8>(m_pszCopy[i]);
    if (inFile != inCopy) return false;
    if (inCopy == 0) return true;
  }
  return true;
}

std::string fixed_string::getText() const {
  if (m_pszCopy) return boundedText(m_pszCopy, m_nCapacity);
  if (m_pwszCopy) return u16ToText(m_pwszCopy, m_nCapacity);
  return std::string();
}

std::u16string fixed_string::getUnits() const {
  if (!m_pwszCopy) return std::u16string();
  size_t n = 0;
  while (n < m_nCapacity && m_pwszCopy[n]) ++n;
  return std::u16string(m_pwszCopy, n);
}

// ---------------------------------------------------------------- records

RMV2_ATTACHMENT_POINT::RMV2_ATTACHMENT_POINT() : m_oName(m_wszName, 32) {}

RMV2_TEXTURE::RMV2_TEXTURE() : m_oPath(m_szPath, 256, 1) {}

RMV2_GROUP_HEADER::RMV2_GROUP_HEADER()
    : m_oShaderName(m_szShaderName, 12, 0),
      m_oGroupName(m_szGroupName, 32, 0),
      m_oTextureFolder(m_szTextureFolder, 256, 1) {
  u32 a = 32512, b = 32;
  std::memcpy(m_aUnknown16, &a, 4);
  std::memcpy(m_aUnknown16 + 4, &b, 4);
  std::strcpy(m_szTextureFolder, "VariantMeshes/_VariantModels/man");
  m_oTextureFolder.set(m_szTextureFolder, 1);
  for (auto& m : m_fMatrices) {
    m[0] = m[5] = m[10] = 1.0f;
  }
  m_oTrailingWord.m_pValue = &m_oTrailingWord.m_nValue;
  m_oAlphaFlag.m_pValue = &m_oAlphaFlag.m_nValue;
}

RMV2_GROUP_HEADER::~RMV2_GROUP_HEADER() {
  for (auto* p : m_poAttachmentPoints) delete p;
  for (auto* p : m_poTextures) delete p;
}

static_assert(std::is_trivially_destructible<RMV2_VERTEX>::value && std::is_trivially_copyable<RMV2_VERTEX>::value,
              "vertex arrays are raw storage that the decoders fill record by record");

RMV2_VERTEX* _data::allocateVerticesToFill(u32 count) {
  releaseVertices();
  if (count == 0) return nullptr;
  // Raw storage: the decoders write each record whole, so zeroing it first
  // would only touch every page twice.
  m_poVertices = static_cast<RMV2_VERTEX*>(::operator new[](sizeof(RMV2_VERTEX) * static_cast<size_t>(count), std::nothrow));
  return m_poVertices;
}

RMV2_VERTEX* _data::allocateVertices(u32 count) {
  RMV2_VERTEX* p = allocateVerticesToFill(count);
  if (!p) throw std::bad_alloc();
  for (u32 i = 0; i < count; ++i) new (p + i) RMV2_VERTEX();
  return p;
}

void _data::releaseVertices() {
  ::operator delete[](m_poVertices);
  m_poVertices = nullptr;
}

_data::~_data() {
  releaseVertices();
  delete m_poInfluences;
}

RMV2_FILE_DATA::~RMV2_FILE_DATA() { clear(); }

void RMV2_FILE_DATA::clear() {
  for (auto& row : m_poGroups)
    for (RMV2_GROUP_HEADER* p : row) delete p;
  m_poGroups.clear();
  m_oGroupData.clear();  // each group's data frees its vertices and influences
  m_oLods.clear();
  m_nLodRecordOffset.clear();
}

void RMV2_FILE_DATA::setLodCount(u32 nLods) {
  for (size_t l = nLods; l < m_poGroups.size(); ++l)
    for (RMV2_GROUP_HEADER* p : m_poGroups[l]) delete p;
  m_oLods.resize(nLods);
  m_nLodRecordOffset.resize(nLods, 0);
  m_poGroups.resize(nLods);
  m_oGroupData.resize(nLods);  // each dropped LOD's group data frees itself
}

void RMV2_FILE_DATA::setGroupCount(u32 lod, u32 nGroups) {
  for (RMV2_GROUP_HEADER* p : m_poGroups[lod]) delete p;
  m_poGroups[lod].assign(nGroups, nullptr);
  m_oGroupData[lod].reset(nGroups ? new _data[nGroups] : nullptr);
  m_oLods[lod].m_nGroupCount = nGroups;
}

// ---------------------------------------------------------------- rmv2_file

rmv2_file::rmv2_file() : m_poSkeleton(new anim_file), m_poAnimation(new anim_file) {}

rmv2_file::~rmv2_file() {
  delete[] m_pFileBuffer;
  delete m_poSkeleton;
  delete m_poAnimation;
}

bool rmv2_file::fail(cstr_ref where, cstr_ref what) {
  m_bValid = 0;
  return setLastError("rmv2_file::" + where + "():: " + what);
}

bool rmv2_file::checkRange(u64 offset, u64 size, cstr_ref where, cstr_ref what) {
  if (offset > m_nFileSize || size > m_nFileSize - offset)
    return fail(where, what + " outside the file (offset " + std::to_string(offset) + ", " +
                           std::to_string(size) + " bytes, file " + std::to_string(m_nFileSize) + " bytes)");
  return true;
}

bool rmv2_file::readFile(cstr_ref path) {
  std::ifstream in;
  if (!openFileStream(in, path, std::ios::in | std::ios::binary | std::ios::ate)) {
    m_nErrorCode = 4;
    return setLastError("rmv2_file::readFile():: cannot open: " + path, false);
  }
  std::streamoff end = in.tellg();
  if (end < 0 || end > 0x7FFFFFFF) {
    m_nErrorCode = 4;
    return setLastError("rmv2_file::readFile():: file too large: " + path);
  }
  u32 nSize = static_cast<u32>(end);
  u8* pData = new u8[nSize ? nSize : 1];
  in.seekg(0, std::ios::beg);
  if (nSize && !in.read(reinterpret_cast<char*>(pData), nSize)) {
    delete[] pData;
    return setLastError("rmv2_file::readFile():: read failed: " + path, false);
  }
  delete[] m_pFileBuffer;
  m_pFileBuffer = pData;
  m_nFileSize = nSize;
  m_strPath = path;
  return true;
}

bool rmv2_file::parseFileFromDisk(cstr_ref path) {
  m_bRecentre = 0;
  m_bValid = 0;
  m_strPath = path;
  size_t slash = path.find_last_of('\\');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  m_strBaseName = name.substr(0, name.find('.'));
  m_nCursor = 0;
  // The caller shows the last-error text: it must say what failed here, not
  // what failed before.
  if (!readFile(path)) return false;
  if (m_nFileSize == 0) return setLastError("rmv2_file::parseFileFromDisk():: the file is empty: " + path, false);
  return parseAll();
}

bool rmv2_file::parseFileFromMemory(u8* buffer, u32 size, cstr_ref name) {
  if (buffer != m_pFileBuffer) delete[] m_pFileBuffer;
  m_pFileBuffer = buffer;
  m_nFileSize = buffer ? size : 0;
  m_bRecentre = 0;
  m_bValid = 0;
  m_strPath = name;
  m_strBaseName.clear();
  m_nCursor = 0;
  if (m_nFileSize == 0) return setLastError("rmv2_file::parseFileFromMemory():: no model bytes: " + name, false);
  return parseAll();
}

bool rmv2_file::parseAll() {
  m_oData.clear();
  m_nLodCount = 0;
  m_bWideText = 0;
  if (parseHeader() && parseLodTable() && parseGroups()) {
    m_bValid = 1;
    return true;
  }
  m_bValid = 0;
  return false;
}

bool rmv2_file::parseHeader() {
  // The header words and the skeleton id are read before the magic is
  // checked, as far as the file holds them.
  const u32 c = m_nCursor;
  m_oData.m_nVersionFieldOffset = c + 4;
  if (!checkRange(c, 4, "parseHeader", "truncated file: magic")) return false;
  m_oData.m_nMagic = rd32(m_pFileBuffer + c);
  const bool bWords = c + 12ull <= m_nFileSize;
  if (bWords) {
    m_oData.m_nVersion = rd32(m_pFileBuffer + c + 4);
    m_oData.m_nLodCountField = rd32(m_pFileBuffer + c + 8);
    if (m_oData.m_nVersion == 5) m_bWideText = 1;
  }
  const u32 nIdBytes = m_bWideText ? 256 : 128;
  const bool bId = bWords && c + 12ull + nIdBytes <= m_nFileSize;
  if (bId) {
    std::memcpy(m_bWideText ? static_cast<void*>(m_oData.m_wszSkeletonId) : m_oData.m_szSkeletonId,
                m_pFileBuffer + c + 12, nIdBytes);
    m_nCursor = c + 12 + nIdBytes;
  }
  if (m_oData.m_nMagic != RMV2_MAGIC) {
    m_strStatus = std::string("ERROR: ") + "File is NOT a valid \xBD" "odel_v2 file!";
    m_bValid = 0;
    m_strStatusLog += m_strStatus + " \n";
    setLastError("ERROR: File is NOT a valid .rigid_model_v2 file!");
    return false;
  }
  if (!bId) return checkRange(c, 12ull + nIdBytes, "parseHeader", "truncated file: header");
  m_nLodCount = m_oData.m_nLodCountField & 0xFFFF;
  m_strStatus = std::string("SUCCESS: ") + "File: is valid rigid_model_v2 file!";
  m_bValid = 0;
  m_strStatusLog += m_strStatus + " \n";
  return true;
}

bool rmv2_file::parseLodTable() {
  if (m_nLodCount > RMV2_MAX_LODS)
    return fail("parseLodTable", "LOD count " + std::to_string(m_nLodCount) + " above " +
                                     std::to_string(RMV2_MAX_LODS));
  const u32 nRecord = (m_oData.m_nVersion == 7 || m_oData.m_nVersion == 8) ? 28 : 20;
  if (!checkRange(m_nCursor, static_cast<u64>(nRecord) * m_nLodCount, "parseLodTable", "LOD table"))
    return false;
  m_oData.setLodCount(m_nLodCount);
  m_oLodBounds.assign(m_nLodCount, std::array<f32, 6>{});
  for (u32 i = 0; i < m_nLodCount; ++i) {
    m_oData.m_nLodRecordOffset[i] = m_nCursor;
    const u8* p = m_pFileBuffer + m_nCursor;
    RMV2_LOD_HEADER& lod = m_oData.m_oLods[i];
    lod.m_nGroupCount = rd32(p);
    lod.m_nVertexDataSize = rd32(p + 4);
    lod.m_nIndexDataSize = rd32(p + 8);
    lod.m_nGroupOffset = rd32(p + 12);
    std::memcpy(&lod.m_fDistance, p + 16, 4);
    lod.m_nLodIndex = nRecord == 28 ? rd32(p + 20) : 0;
    lod.m_nUnknown = nRecord == 28 ? rd32(p + 24) : 0;
    m_nCursor += nRecord;
  }
  return true;
}

bool rmv2_file::parseGroupHeader(u32 l, u32 g) {
  RMV2_GROUP_HEADER& h = *m_oData.m_poGroups[l][g];
  const std::string where = "parseGroupHeader";
  const std::string at = " (LOD " + std::to_string(l) + ", group " + std::to_string(g) + ")";
  h.m_nFileOffset = m_nCursor;
  if (!checkRange(m_nCursor, 48, where, "group header" + at)) return false;
  const u8* p = m_pFileBuffer + m_nCursor;
  h.m_nMaterialId = rd32(p);
  h.m_nGroupSize = rd32(p + 4);
  h.m_nVertexOffset = rd32(p + 8);
  h.m_nVertexCount = rd32(p + 12);
  h.m_nIndexOffset = rd32(p + 16);
  h.m_nIndexCount = rd32(p + 20);
  std::memcpy(h.m_fBoundingBox, p + 24, 24);
  m_nCursor += 48;

  // Shader name, terminated; at most 255 characters and the terminator.
  h.m_oShaderName.m_nFileOffset = m_nCursor;
  if (m_bWideText) {
    std::u16string text;
    for (u32 i = 0;; ++i) {
      if (i == 256) return fail(where, "shader name longer than 255 characters" + at);
      if (!checkRange(m_nCursor, 2, where, "truncated file: shader name" + at)) return false;
      char16_t u = static_cast<char16_t>(rd16(m_pFileBuffer + m_nCursor));
      m_nCursor += 2;
      h.m_wszShaderName[i] = u;
      if (u == 0) break;
      text += u;
    }
    h.m_oShaderName.setFromUtf16(text);
  } else {
    for (u32 i = 0;; ++i) {
      if (i == 256) return fail(where, "shader name longer than 255 characters" + at);
      if (!checkRange(m_nCursor, 1, where, "truncated file: shader name" + at)) return false;
      char ch = static_cast<char>(m_pFileBuffer[m_nCursor++]);
      h.m_szShaderName[i] = ch;
      if (ch == 0) break;
    }
    h.m_oShaderName.set(h.m_szShaderName, 0);
  }

  // The fixed fields after the name: 880 bytes up to the attachment points.
  if (!checkRange(m_nCursor, 880, where, "truncated file: group header" + at)) return false;
  p = m_pFileBuffer + m_nCursor;
  std::memcpy(h.m_aUnknown16, p, 16);
  h.m_nUnknownAfterShader = rd32(p + 16);
  h.m_nVertexFormat = rd16(p + 20);
  h.m_oGroupName.m_nFileOffset = m_nCursor + 22;
  std::memcpy(h.m_szGroupName, p + 22, 32);
  h.m_oGroupName.set(boundedText(h.m_szGroupName, 32).c_str(), h.m_oGroupName.m_bTextMode);
  h.m_oTextureFolder.m_nFileOffset = m_nCursor + 54;
  std::memcpy(h.m_szTextureFolder, p + 54, 258);
  h.m_oTextureFolder.set(boundedText(h.m_szTextureFolder, 258).c_str(), h.m_oTextureFolder.m_bTextMode);
  std::memcpy(h.m_aUnknownBlocks, p + 312, 252);
  h.m_nUnknownBeforePivot = rd32(p + 564);
  std::memcpy(h.m_fPivot, p + 568, 12);
  std::memcpy(h.m_fMatrices, p + 580, 144);
  std::memcpy(&h.m_nUnknownA, p + 724, 4);
  h.m_nUnknownB = rd32(p + 728);
  h.m_nAttachmentPointCount = rd32(p + 732);
  h.m_nTextureCount = rd32(p + 736);
  std::memcpy(h.m_nUnknownWords, p + 740, 32);
  std::memcpy(h.m_aUnknown108, p + 772, 108);
  m_nCursor += 880;
  return true;
}

bool rmv2_file::parseGroups() {
  // Each group reads its own bytes in a sound file. LOD records or group
  // sizes that point many groups at the same bytes would make a small file
  // decode into far more memory than it could ever describe, so what the
  // groups read may not add up to more than the file holds.
  group_reading r{0, 0};
  // The groups' offsets count from groupStart, which starts at LOD 0's group
  // offset and runs on from group to group through every LOD; each LOD's
  // first header is read at that LOD's own group offset.
  if (m_nLodCount) r.m_nGroupStart = m_oData.m_oLods[0].m_nGroupOffset;
  for (u32 l = 0; l < m_nLodCount; ++l) {
    const RMV2_LOD_HEADER& lod = m_oData.m_oLods[l];
    if (lod.m_nGroupCount > RMV2_MAX_GROUPS)
      return fail("parseGroups", "LOD " + std::to_string(l) + ": group count " +
                                     std::to_string(lod.m_nGroupCount) + " above " + std::to_string(RMV2_MAX_GROUPS));
    // At most 255 slots: a LOD is reached only once the groups before it
    // have read their own bytes, so what a short file makes us allocate
    // stays bounded by its size.
    m_oData.setGroupCount(l, lod.m_nGroupCount);
    m_nCursor = lod.m_nGroupOffset;
    for (u32 g = 0; g < lod.m_nGroupCount; ++g)
      if (!parseGroup(l, g, r)) return false;
  }
  if (m_bRecentre) {
    for (u32 l = 0; l < m_nLodCount; ++l) recentreLod(l);
  }
  return true;
}

bool rmv2_file::claimBytes(group_reading& r, u64 nBytes, cstr_ref at) {
  r.m_nClaimed += nBytes;
  if (r.m_nClaimed <= m_nFileSize) return true;
  return fail("parseGroups", "the groups read more bytes than the file holds (groups overlap)" + at);
}

bool rmv2_file::parseGroup(u32 l, u32 g, group_reading& r) {
  const std::string at = " (LOD " + std::to_string(l) + ", group " + std::to_string(g) + ")";
  // The header, at the cursor.
  const u32 nHeaderStart = m_nCursor;
  m_oData.m_poGroups[l][g] = new RMV2_GROUP_HEADER;
  if (!parseGroupHeader(l, g)) return false;
  if (!claimBytes(r, m_nCursor - nHeaderStart, at)) return false;
  RMV2_GROUP_HEADER& h = *m_oData.m_poGroups[l][g];
  _data& d = m_oData.m_oGroupData[l][g];

  // The stride comes from the offsets, in unsigned arithmetic: an index
  // offset before the vertex offset gives a stride no file can hold, and
  // the vertex data is then found outside the file.
  d.m_nStride = h.m_nVertexCount ? static_cast<i32>((h.m_nIndexOffset - h.m_nVertexOffset) / h.m_nVertexCount) : 0;

  if (!readGroupItems(h, r, at)) return false;
  if (!placeVertices(h, d, r, at)) return false;
  if (!readIndices(h, d, r, at)) return false;

  // The next group starts a group size further on; a group whose data ran
  // past that leaves the cursor where its data ended.
  r.m_nGroupStart += h.m_nGroupSize;
  if (r.m_nGroupStart > m_nCursor && r.m_nGroupStart < m_nFileSize) m_nCursor = static_cast<u32>(r.m_nGroupStart);
  return true;
}

bool rmv2_file::readGroupItems(RMV2_GROUP_HEADER& h, group_reading& r, cstr_ref at) {
  // The counts are checked against the tables and the file before any
  // record is made for them.
  if (h.m_nAttachmentPointCount > RMV2_MAX_ITEMS)
    return fail("parseGroups", "attachment point count " + std::to_string(h.m_nAttachmentPointCount) + " above 255" + at);
  if (h.m_nTextureCount > RMV2_MAX_ITEMS)
    return fail("parseGroups", "texture count " + std::to_string(h.m_nTextureCount) + " above 255" + at);
  const u32 nPointSize = m_bWideText ? 116 : 84;
  const u32 nTextureSize = m_bWideText ? 516 : 260;
  const u64 nItemBytes = static_cast<u64>(nPointSize) * h.m_nAttachmentPointCount +
                         static_cast<u64>(nTextureSize) * h.m_nTextureCount + 8;
  if (!checkRange(m_nCursor, nItemBytes, "parseGroups", "truncated file: attachment points and textures" + at))
    return false;
  if (!claimBytes(r, nItemBytes, at)) return false;

  for (u32 i = 0; i < h.m_nAttachmentPointCount; ++i) {
    auto* ap = new RMV2_ATTACHMENT_POINT;
    h.m_poAttachmentPoints[i] = ap;
    const u8* p = m_pFileBuffer + m_nCursor;
    if (m_bWideText) {
      std::memcpy(ap->m_wszName, p, 64);
      ap->m_oName.setFromUtf16(std::u16string(ap->m_wszName, std::find(ap->m_wszName, ap->m_wszName + 32, u'\0')));
      p += 64;
    } else {
      std::memcpy(ap->m_szName, p, 32);
      p += 32;
    }
    std::memcpy(ap->m_fMatrix, p, 48);
    ap->m_nBoneIndex = rd32(p + 48);
    m_nCursor += nPointSize;
  }

  for (u32 i = 0; i < h.m_nTextureCount; ++i) {
    auto* t = new RMV2_TEXTURE;
    h.m_poTextures[i] = t;
    const u8* p = m_pFileBuffer + m_nCursor;
    t->m_nType = rd32(p);
    t->m_oPath.m_nFileOffset = m_nCursor + 4;
    if (m_bWideText) {
      // The path stays UTF-16: an edit is written back in the width read.
      std::memcpy(t->m_wszPath, p + 4, 512);
      t->m_oPath.m_pwszSource = t->m_wszPath;
      t->m_oPath.setFromUtf16(std::u16string(t->m_wszPath, std::find(t->m_wszPath, t->m_wszPath + 256, u'\0')));
    } else {
      std::memcpy(t->m_szPath, p + 4, 256);
      t->m_oPath.set(boundedText(t->m_szPath, 256).c_str(), 1);
    }
    m_nCursor += nTextureSize;
  }

  RMV2_U32_FIELD* aWords[2] = {&h.m_oTrailingWord, &h.m_oAlphaFlag};
  for (RMV2_U32_FIELD* w : aWords) {
    w->m_nFileOffset = m_nCursor;
    w->m_nValue = w->m_nOriginalValue = rd32(m_pFileBuffer + m_nCursor);
    m_nCursor += 4;
  }
  // The word after the textures is the group's alpha flag only where the
  // header ends right there, at the vertex data. Files that keep more
  // records between the textures and the vertices hold other data in that
  // place: it is no flag, and its byte size of 0 keeps a save from writing a
  // flag value over it.
  h.m_oAlphaFlag.m_bIsFlag = m_nCursor == r.m_nGroupStart + h.m_nVertexOffset;
  h.m_oAlphaFlag.m_nSize = h.m_oAlphaFlag.m_bIsFlag ? 4 : 0;
  return true;
}

bool rmv2_file::placeVertices(RMV2_GROUP_HEADER& h, _data& d, group_reading& r, cstr_ref at) {
  const u64 vertexStart = r.m_nGroupStart + h.m_nVertexOffset;
  if (vertexStart < m_nFileSize) m_nCursor = static_cast<u32>(vertexStart);
  const decoder_kind kind = decoderOf(h.m_nVertexFormat);
  if (h.m_nVertexCount == 0 || kind == DEC_NONE) return true;

  // The vertices are checked now and decoded when first read (getVertices):
  // opening a model in the main window shows its records only, and the 3D
  // view reads one LOD. A stride below what the format's decoder reads is
  // read as it is: each vertex takes its stride's bytes, the fields past
  // them read as zeros.
  const u32 stride = static_cast<u32>(d.m_nStride);
  if (vertexStart >= m_nFileSize) return checkRange(vertexStart, 1, "parseGroups", "vertex data" + at);
  // A collision vertex is preceded by 4 bytes outside its stride.
  const u64 nVertexBytes = (static_cast<u64>(stride) + (kind == DEC_COLLISION ? 4 : 0)) * h.m_nVertexCount;
  if (!checkRange(m_nCursor, nVertexBytes, "parseGroups", "vertex data" + at)) return false;
  // Each decoded vertex becomes a record of its own: a stride of 0 must not
  // let a few bytes promise millions of them. Every vertex counts as at
  // least one byte of the file.
  if (stride == 0 && h.m_nVertexCount > m_nFileSize)
    return fail("parseGroups", "vertex count " + std::to_string(h.m_nVertexCount) +
                                   " with a stride of 0, more vertices than the file has bytes" + at);
  if (!claimBytes(r, std::max<u64>(nVertexBytes, h.m_nVertexCount), at)) return false;
  d.m_nVertexStart = m_nCursor;
  d.m_nDecoder = static_cast<u8>(kind);
  m_nCursor = static_cast<u32>(m_nCursor + nVertexBytes);
  return true;
}

bool rmv2_file::readIndices(RMV2_GROUP_HEADER& h, _data& d, group_reading& r, cstr_ref at) {
  if (h.m_nIndexCount == 0) return true;
  // The indices follow the vertices where the reading of those stopped. A
  // group without decoded vertices (format 2) keeps its indices at its index
  // offset: there the vertex bytes are not read past.
  u64 indexStart = m_nCursor;
  if (h.m_nVertexFormat == 2) indexStart = r.m_nGroupStart + h.m_nIndexOffset;
  const u64 nBytes = 2ull * h.m_nIndexCount;
  if (!checkRange(indexStart, nBytes, "parseGroups", "index data" + at)) return false;
  if (!claimBytes(r, nBytes, at)) return false;
  d.m_oIndices.resize(h.m_nIndexCount);
  std::memcpy(d.m_oIndices.data(), m_pFileBuffer + indexStart, nBytes);
  // Indices are kept as the file has them, also one past the group's
  // vertices: each reader of the triangles (the 3D view, the FBX export)
  // checks them against the vertices it has.
  for (u32 t = 0; t + 3 <= h.m_nIndexCount; t += 3) std::swap(d.m_oIndices[t + 1], d.m_oIndices[t + 2]);
  m_nCursor = static_cast<u32>(indexStart + nBytes);
  return true;
}

// ---------------------------------------------------------------- decoders

namespace {

using DirectX::XMFLOAT2;
using DirectX::XMFLOAT3;

void addInfluence(rmv2_influences& inf, i32 bone, u8 weightByte) {
  if (weightByte == 0) return;
  const u32 slot = static_cast<u32>(inf.m_vecWeights.size());
  inf.m_nSlotOfWeightByte[weightByte] = slot;
  inf.m_vecWeights.push_back(weightByte / 255.0f);
  inf.m_vecPairs.emplace_back(bone, slot);
  const i32 key = std::min(std::max(bone, -128), 255) + 128;
  if (!inf.m_vecBonePresent[key]) {
    inf.m_vecBonePresent[key] = 1;
    inf.m_vecBones.push_back(bone);
  }
}

// The frame the decoders share: the group's fresh vertex array, and per
// vertex a copy of the stride's bytes at the cursor in a buffer of the
// decoder's own (zeros where the stride or the file ends before a field),
// the cursor moving on by the stride. `decode` fills record i from them.
template <class F>
bool decodeEach(const u8* pBuffer, u32 nSize, u32& nCursor, const RMV2_GROUP_HEADER* h, _data* d, bool bCollision,
                F&& decode) {
  if (!h || !d) return true;
  const u32 count = h->m_nVertexCount;
  RMV2_VERTEX* const out = d->allocateVerticesToFill(count);
  if (!out) return true;
  // The parse lets no stride of 2 GB or more through (the file could not
  // hold one vertex of it); a group made in memory without a stride (-1)
  // reads nothing.
  const u32 stride = d->m_nStride >= 0 ? static_cast<u32>(d->m_nStride) : 0;
  u8 v[32];
  for (u32 i = 0; i < count; ++i) {
    // A collision vertex is preceded by 4 bytes that are skipped.
    if (bCollision && static_cast<u64>(nCursor) + 4 < nSize) nCursor += 4;
    const u32 nLeft = nSize - std::min(nSize, nCursor);
    const u32 nCopy = std::min<u32>({stride, static_cast<u32>(sizeof(v)), nLeft});
    std::memset(v, 0, sizeof(v));
    if (nCopy) std::memcpy(v, pBuffer + nCursor, nCopy);
    nCursor = static_cast<u32>(std::min<u64>(static_cast<u64>(nCursor) + stride, nSize));
    decode(out + i, v, i);
  }
  return true;
}

}  // namespace

_data* rmv2_file::groupData(u32 l, u32 g) const {
  if (g >= m_oData.getGroupSlots(l)) return nullptr;
  return &m_oData.m_oGroupData[l][g];
}

bool rmv2_file::decodeDefaultVertices(u32 l, u32 g) { return decodeDefaultVertices(l, g, m_nCursor); }
bool rmv2_file::decodeCollisionVertices(u32 l, u32 g) { return decodeCollisionVertices(l, g, m_nCursor); }
bool rmv2_file::decodeWeightedVertices(u32 l, u32 g) { return decodeWeightedVertices(l, g, m_nCursor); }
bool rmv2_file::decodeCinematicVertices(u32 l, u32 g) { return decodeCinematicVertices(l, g, m_nCursor); }
bool rmv2_file::decodeGrassVertices(u32 l, u32 g) { return decodeGrassVertices(l, g, m_nCursor); }

bool rmv2_file::decodeDefaultVertices(u32 l, u32 g, u32& nCursor) const {
  const RMV2_GROUP_HEADER* h = getGroup(l, g);
  if (!h) return true;
  const f32 px = h->m_fPivot[0], py = h->m_fPivot[1], pz = h->m_fPivot[2];
  const f32* const n = g_oRules.m_aUnit;
  return decodeEach(m_pFileBuffer, m_nFileSize, nCursor, h, groupData(l, g), false,
                    [&](RMV2_VERTEX* out, const u8* p, u32) {
                      const f32 w = positionScale(p);
                      new (out) RMV2_VERTEX{XMFLOAT3(-(half(p, 0) * w + px), half(p, 2) * w + py, half(p, 4) * w + pz),
                                            XMFLOAT2(half(p, 8), 1.0f - half(p, 10)),
                                            {0, 0, 0, 0},
                                            {0, 0, 0, 0},
                                            XMFLOAT3(-n[p[16]], n[p[17]], n[p[18]]),
                                            XMFLOAT3(-n[p[20]], n[p[21]], n[p[22]]),
                                            XMFLOAT3(-n[p[24]], n[p[25]], n[p[26]])};
                    });
}

bool rmv2_file::decodeCollisionVertices(u32 l, u32 g, u32& nCursor) const {
  const RMV2_GROUP_HEADER* h = getGroup(l, g);
  if (!h) return true;
  const f32 px = h->m_fPivot[0], py = h->m_fPivot[1], pz = h->m_fPivot[2];
  const f32* const n = g_oRules.m_aUnit;
  return decodeEach(m_pFileBuffer, m_nFileSize, nCursor, h, groupData(l, g), true,
                    [&](RMV2_VERTEX* out, const u8* p, u32) {
                      new (out) RMV2_VERTEX{XMFLOAT3(half(p, 4) + px, half(p, 6) + py, -(half(p, 8) + pz)),
                                            XMFLOAT2(half(p, 10), half(p, 12)),
                                            {0, 0, 0, 0},
                                            {0, 0, 0, 0},
                                            XMFLOAT3(n[p[14]], n[p[15]], -n[p[16]]),
                                            XMFLOAT3(0, 0, 0),
                                            XMFLOAT3(0, 0, 0)};
                    });
}

bool rmv2_file::decodeWeightedVertices(u32 l, u32 g, u32& nCursor) const {
  const RMV2_GROUP_HEADER* h = getGroup(l, g);
  _data* d = groupData(l, g);
  if (!h || !d) return true;
  const f32 px = h->m_fPivot[0], py = h->m_fPivot[1], pz = h->m_fPivot[2];
  const f32* const n = g_oRules.m_aSigned;
  rmv2_influences& inf = freshInfluences(*d, h->m_nVertexCount, 2, m_nFileSize);
  decodeEach(m_pFileBuffer, m_nFileSize, nCursor, h, d, false, [&](RMV2_VERTEX* out, const u8* p, u32) {
    const f32 w = positionScale(p);
    const i32 b0 = static_cast<i8>(p[8]), b1 = static_cast<i8>(p[9]);
    const u8 wb = p[10];
    inf.m_vecVertexStart.push_back(static_cast<u32>(inf.m_vecPairs.size()));
    addInfluence(inf, b0, wb);
    addInfluence(inf, b1, static_cast<u8>(255 - wb));
    new (out) RMV2_VERTEX{XMFLOAT3(px - half(p, 0) * w, half(p, 2) * w + py, half(p, 4) * w + pz),
                          XMFLOAT2(half(p, 16), 1.0f - half(p, 18)),
                          {b0, b1, 0, 0},
                          {wb / 255.0f, 1.0f - wb / 255.0f, 0, 0},
                          XMFLOAT3(-n[p[12]], n[p[13]], n[p[14]]),
                          XMFLOAT3(-n[p[24]], n[p[25]], n[p[26]]),
                          XMFLOAT3(-n[p[20]], n[p[21]], n[p[22]])};
  });
  // After the last vertex, each bone's place in the list of distinct bones.
  inf.m_vecVertexStart.push_back(static_cast<u32>(inf.m_vecPairs.size()));
  inf.m_vecBonePosition.assign(384, -1);
  for (size_t k = 0; k < inf.m_vecBones.size(); ++k) inf.m_vecBonePosition[inf.m_vecBones[k] + 128] = static_cast<i32>(k);
  return true;
}

bool rmv2_file::decodeCinematicVertices(u32 l, u32 g, u32& nCursor) const {
  const RMV2_GROUP_HEADER* h = getGroup(l, g);
  _data* d = groupData(l, g);
  if (!h || !d) return true;
  const f32 px = h->m_fPivot[0], py = h->m_fPivot[1], pz = h->m_fPivot[2];
  const f32* const n = g_oRules.m_aUnit;
  rmv2_influences& inf = freshInfluences(*d, h->m_nVertexCount, 4, m_nFileSize);
  decodeEach(m_pFileBuffer, m_nFileSize, nCursor, h, d, false, [&](RMV2_VERTEX* out, const u8* p, u32) {
    const f32 w = positionScale(p);
    inf.m_vecVertexStart.push_back(static_cast<u32>(inf.m_vecPairs.size()));
    for (int k = 0; k < 4; ++k) addInfluence(inf, p[8 + k], p[12 + k]);
    new (out) RMV2_VERTEX{XMFLOAT3(px - half(p, 0) * w, half(p, 2) * w + py, half(p, 4) * w + pz),
                          XMFLOAT2(half(p, 20), 1.0f - half(p, 22)),
                          {p[8], p[9], p[10], p[11]},
                          {p[12] / 255.0f, p[13] / 255.0f, p[14] / 255.0f, p[15] / 255.0f},
                          XMFLOAT3(-n[p[16]], n[p[17]], n[p[18]]),
                          XMFLOAT3(-n[p[24]], n[p[25]], n[p[26]]),
                          XMFLOAT3(-n[p[28]], n[p[29]], n[p[30]])};
  });
  inf.m_vecVertexStart.push_back(static_cast<u32>(inf.m_vecPairs.size()));
  return true;
}

bool rmv2_file::decodeGrassVertices(u32 l, u32 g, u32& nCursor) const {
  const f32* const n = g_oRules.m_aSigned;
  return decodeEach(m_pFileBuffer, m_nFileSize, nCursor, getGroup(l, g), groupData(l, g), false,
                    [&](RMV2_VERTEX* out, const u8* p, u32) {
                      f32 fu, fv;
                      std::memcpy(&fu, p + 8, 4);
                      std::memcpy(&fv, p + 12, 4);
                      new (out) RMV2_VERTEX{XMFLOAT3(half(p, 0), half(p, 2), half(p, 4)),
                                            XMFLOAT2(fu, 1.0f - fv),
                                            {0, 0, 0, 0},
                                            {0, 0, 0, 0},
                                            XMFLOAT3(n[p[16]], n[p[17]], n[p[18]]),
                                            XMFLOAT3(0, 0, 0),
                                            XMFLOAT3(0, 0, 0)};
                    });
}

bool rmv2_file::decodeGroupVertices(u32 l, u32 g, u32& nCursor) const {
  const RMV2_GROUP_HEADER* h = getGroup(l, g);
  if (!h) return true;
  switch (decoderOf(h->m_nVertexFormat)) {
    case DEC_DEFAULT: return decodeDefaultVertices(l, g, nCursor);
    case DEC_COLLISION: return decodeCollisionVertices(l, g, nCursor);
    case DEC_WEIGHTED: return decodeWeightedVertices(l, g, nCursor);
    case DEC_CINEMATIC: return decodeCinematicVertices(l, g, nCursor);
    case DEC_GRASS: return decodeGrassVertices(l, g, nCursor);
    default: return true;
  }
}

_data* rmv2_file::decodedGroup(u32 l, u32 g) const {
  _data* d = groupData(l, g);
  if (d && d->m_nDecoder != DEC_NONE && m_oData.m_poGroups[l][g]) {
    // First reader of a parsed group: its vertices are decoded now, from
    // bytes the parse has checked, with a cursor of its own (two threads
    // may read one model).
    std::call_once(d->m_oDecodeOnce, [&] {
      u32 nCursor = d->m_nVertexStart;
      decodeGroupVertices(l, g, nCursor);
    });
  }
  return d;
}

void rmv2_file::recordInfluence(u32 vertex, u32 l, u32 g, i32 bone, u8 weightByte) {
  _data* d = groupData(l, g);
  if (weightByte == 0 || !d) return;
  if (!d->m_poInfluences) d->m_poInfluences = new rmv2_influences;
  rmv2_influences& inf = *d->m_poInfluences;
  if (inf.m_vecBonePresent.empty()) inf.m_vecBonePresent.assign(384, 0);
  // Pairs are kept vertex after vertex: a vertex past the last one recorded
  // starts its list here.
  while (inf.m_vecVertexStart.size() <= vertex) inf.m_vecVertexStart.push_back(static_cast<u32>(inf.m_vecPairs.size()));
  addInfluence(inf, bone, weightByte);
}

bool rmv2_file::recentreLod(u32 l) {
  if (l >= m_nLodCount || l >= m_oLodBounds.size()) return true;
  const u32 nGroups = getGroupCount(l);
  // The LOD's bounds from its groups' boxes, as the file holds them.
  f32* b = m_oLodBounds[l].data();
  bool bFirst = true;
  for (u32 g = 0; g < nGroups; ++g) {
    const RMV2_GROUP_HEADER* h = m_oData.m_poGroups[l][g];
    if (!h) continue;
    const f32* bb = h->m_fBoundingBox;
    if (bFirst) {
      b[0] = bb[0]; b[1] = bb[3]; b[2] = bb[1]; b[3] = bb[4]; b[4] = bb[2]; b[5] = bb[5];
      bFirst = false;
    }
    for (int a = 0; a < 3; ++a) {
      b[a * 2] = std::min(b[a * 2], bb[a]);
      b[a * 2 + 1] = std::max(b[a * 2 + 1], bb[a + 3]);
    }
  }
  if (bFirst) return true;
  f32 extent[3], offset[3];
  for (int a = 0; a < 3; ++a) {
    extent[a] = std::fabs(b[a * 2 + 1] - b[a * 2]);
    offset[a] = -(extent[a] * 0.5f) - b[a * 2];
  }
  f32 largest = extent[0];
  if (extent[1] > largest) largest = extent[1];
  if (extent[2] > largest) largest = extent[2];
  const f32 scale = 1.8f / largest;
  m_fScale = scale;
  // Positions are moved, bounds are scaled.
  for (u32 g = 0; g < nGroups; ++g) {
    const RMV2_GROUP_HEADER* h = m_oData.m_poGroups[l][g];
    RMV2_VERTEX* pv = decodedGroup(l, g)->m_poVertices;
    if (!h || !pv) continue;
    for (u32 i = 0; i < h->m_nVertexCount; ++i) {
      pv[i].position.x += offset[0];
      pv[i].position.y += offset[1];
      pv[i].position.z += offset[2];
    }
  }
  for (int k = 0; k < 6; ++k) b[k] *= scale;
  return true;
}

// ---------------------------------------------------------------- writing

void rmv2_file::writeBackEdits() {
  for (u32 l = 0; l < m_nLodCount; ++l)
    for (u32 g = 0; g < getGroupCount(l); ++g) {
      RMV2_GROUP_HEADER* h = m_oData.m_poGroups[l][g];
      if (!h || h->m_nTextureCount == 0) continue;
      for (u32 t = 0; t < h->m_nTextureCount && t < RMV2_MAX_ITEMS; ++t) {
        RMV2_TEXTURE* poTexture = h->m_poTextures[t];
        if (!poTexture) continue;
        // Every path goes back as its zero-filled field. A UTF-16 path the
        // user left as it was keeps its bytes: its text may hold units no
        // text stands for.
        if (!poTexture->m_oPath.m_bWide || !poTexture->m_oPath.matchesBytes(m_pFileBuffer, m_nFileSize))
          poTexture->m_oPath.writeInto(m_pFileBuffer, m_nFileSize);
        if (!poTexture->m_oPath.m_bWide) {
          const std::string text = poTexture->m_oPath.getText();
          std::memset(poTexture->m_szPath, 0, sizeof(poTexture->m_szPath));
          std::memcpy(poTexture->m_szPath, text.data(), std::min<size_t>(text.size(), sizeof(poTexture->m_szPath) - 1));
        }
      }
      // Only a word that is the alpha flag is written (its size is 0 otherwise).
      const RMV2_U32_FIELD& f = h->m_oAlphaFlag;
      if (f.m_nSize && f.m_nFileOffset <= m_nFileSize && f.m_nSize <= m_nFileSize - f.m_nFileOffset)
        std::memcpy(m_pFileBuffer + f.m_nFileOffset, f.m_pValue, f.m_nSize);
    }
}

bool rmv2_file::saveToDisk(cstr_ref path) {
  // Saving over the model's own file: the old file stays until the new one is whole.
  if (!writeFileReplacing(path, m_pFileBuffer, m_nFileSize))
    return setLastError("rmv2_file::saveToDisk():: cannot write: " + path, false);
  m_strPath = path;
  return true;
}

std::vector<u8> rmv2_file::buildVersion7Bytes() {
  std::vector<u8> out;
  if (!m_pFileBuffer || !m_bValid) {
    setLastError("rmv2_file::patchToVersion7():: no valid model to patch");
    return out;
  }
  if (m_oData.m_nVersion >= 7) {
    setLastError("rmv2_file::patchToVersion7():: the model is already version " + std::to_string(m_oData.m_nVersion));
    return out;
  }
  if (m_bWideText) {
    // A version-7 header over UTF-16 text makes a file no reader can use.
    setLastError("rmv2_file::patchToVersion7():: version 5 models keep UTF-16 text and cannot be patched to version 7");
    return out;
  }
  const u32 n = m_nLodCount;
  // The records grow where the LOD table lies: groups that start before its
  // end (inside the header or the table itself) would be cut apart, and the
  // copy would be a file that no longer reads as the model.
  const u64 nTableEnd = n ? static_cast<u64>(m_oData.m_nLodRecordOffset[n - 1]) + 20 : 0;
  for (u32 i = 0; i < n; ++i)
    if (m_oData.m_oLods[i].m_nGroupCount && m_oData.m_oLods[i].m_nGroupOffset < nTableEnd) {
      setLastError("rmv2_file::patchToVersion7():: the groups of LOD " + std::to_string(i) + " start at offset " +
                   std::to_string(m_oData.m_oLods[i].m_nGroupOffset) + ", inside the LOD table (it ends at " +
                   std::to_string(nTableEnd) + ")");
      return out;
    }
  out.assign(m_pFileBuffer, m_pFileBuffer + m_nFileSize);
  wr32(out.data() + m_oData.m_nVersionFieldOffset, 7);
  for (u32 i = 0; i < n; ++i) {
    const size_t p = m_oData.m_nLodRecordOffset[i] + 8ull * i;
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(p + 20), 8, 0);
    wr32(out.data() + p + 12, rd32(out.data() + p + 12) + 8 * n);
    wr32(out.data() + p + 20, i);
    wr32(out.data() + p + 24, 0);
  }
  return out;
}

bool rmv2_file::patchToVersion7(cstr_ref path) {
  std::vector<u8> bytes = buildVersion7Bytes();
  if (bytes.empty()) return false;
  if (!writeFileReplacing(path, bytes.data(), bytes.size()))
    return setLastError("rmv2_file::patchToVersion7():: cannot write: " + path, false);
  return true;
}

// ---------------------------------------------------------------- access

u32 rmv2_file::getGroupCount(u32 lod) const {
  if (lod >= m_nLodCount || lod >= m_oData.m_oLods.size()) return 0;
  return std::min(m_oData.m_oLods[lod].m_nGroupCount, m_oData.getGroupSlots(lod));
}

RMV2_GROUP_HEADER* rmv2_file::getGroup(u32 lod, u32 group) const {
  if (group >= m_oData.getGroupSlots(lod)) return nullptr;
  return m_oData.m_poGroups[lod][group];
}

const RMV2_VERTEX* rmv2_file::getVertices(u32 lod, u32 group) const {
  const _data* d = decodedGroup(lod, group);
  return d ? d->m_poVertices : nullptr;
}

const rmv2_influences* rmv2_file::getInfluences(u32 lod, u32 group) const {
  const _data* d = decodedGroup(lod, group);
  return d ? d->m_poInfluences : nullptr;
}

u32 rmv2_file::getVertexCount(u32 lod, u32 group) const {
  const RMV2_GROUP_HEADER* h = getGroup(lod, group);
  return h ? h->m_nVertexCount : 0;
}

const std::vector<u16>& rmv2_file::getIndices(u32 lod, u32 group) const {
  static const std::vector<u16> s_oEmpty;
  if (group >= m_oData.getGroupSlots(lod)) return s_oEmpty;
  return m_oData.m_oGroupData[lod][group].m_oIndices;
}

std::string rmv2_file::getSkeletonId() const {
  if (m_bWideText) return u16ToText(m_oData.m_wszSkeletonId, 128);
  return boundedText(m_oData.m_szSkeletonId, 128);
}

const char* rmv2_file::getVertexFormatName(u16 format) {
  switch (decoderOf(format)) {
    case DEC_DEFAULT: return "Default";
    case DEC_COLLISION: return "Collision";
    case DEC_WEIGHTED: return "Weighted";
    case DEC_CINEMATIC: return "Cinematic";
    case DEC_GRASS: return "Grass";
    default: return "";
  }
}
