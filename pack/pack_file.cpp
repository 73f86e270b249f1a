/*
 * Mounts a set of .pack archives so their packed files can be listed and found by path.
 * initVirtualFileSystem lists the archives of every configured data folder with findValidPakFiles,
 * sorts them by descending name, reserves room for their entries and loads each one with
 * loadPackFile. loadPackFile reads the header and the whole index into a scratch buffer that it
 * lends to the memory reader. readIndex then parses that buffer into pending entries, copies the
 * paths into one block per archive and files their hashes in the shared path tree, whose callback
 * appends the entries. Archives that fail go to m_vecSkipped and the mount goes on; dropMounted
 * and releaseHits undo a mount.
 */
#include "pack/pack_file.h"
#include <windows.h>
#include <algorithm>
#include <cstring>
#include <fstream>
#include "foundation/config_file.h"
#include "foundation/helpers.h"
#include "foundation/log_file.h"
#include "pack/pack_index.h"
#include "foundation/message_box.h"
#include "foundation/wide_path.h"

// The mounted set: made on first use by initVirtualFileSystem, reused by later mounts and deleted
// by freeVirtualFileSystem.
pack_file* g_poPackFile = nullptr;

namespace {
// Copies through memcpy, so p needs no alignment; the four bytes are taken in the machine's byte
// order.
u32 readU32(const u8* p) {
  u32 v;
  std::memcpy(&v, p, 4);
  return v;
}

// Compares the last five characters case-insensitively, so "Data.PACK" and even ".pack" alone
// pass, while "pack" is too short.
bool endsWithPack(const std::string& name) {
  return name.size() >= 5 && toLower(name.substr(name.size() - 5)) == ".pack";
}
}  // namespace

// A size that cannot be read comes back as 0, the same as an empty file.
u64 pack_index::diskFileSize(cstr_ref path) {
  u64 nSize = 0;
  return getDiskFileSize(path, nSize) ? nSize : 0;
}

// Needs four readable bytes; each size returned counts the magic, and 0 marks an unknown magic.
u32 getPackHeaderSize(const u8* pMagic) {
  if (std::memcmp(pMagic, "PFH0", 4) == 0) return 24;
  if (std::memcmp(pMagic, "PFH2", 4) == 0 || std::memcmp(pMagic, "PFH3", 4) == 0) return 32;
  if (std::memcmp(pMagic, "PFH4", 4) == 0 || std::memcmp(pMagic, "PFH5", 4) == 0) return 28;
  return 0;
}

// Starts from a default header so that fields a short header lacks stay default; p must hold n
// bytes, and every known n is at least 24.
void pack_header::decode(const u8* p, u32 n) {
  *this = pack_header();
  m_nHeaderSize = n;
  std::memcpy(m_szMagic, p, 4);
  m_nFlags = readU32(p + 4);
  m_nReferenceCount = readU32(p + 8);
  m_nReferenceBlockSize = readU32(p + 12);
  m_nEntryCount = readU32(p + 16);
  m_nIndexSize = readU32(p + 20);
  // Extra words are read only while they fit in n: 24 reads none, 28 reads m_nExtra[0] at byte 24,
  // and 32 reads both.
  for (u32 i = 0; i < 2 && 24 + 4 * i + 4 <= n; ++i) m_nExtra[i] = readU32(p + 24 + 4 * i);
}

pack_file::pack_file() = default;

pack_file::~pack_file() {
  dropMounted();
  releaseHits();
  for (auto* po : m_vecPackFiles) delete po;
  m_vecPackFiles.clear();
  close();
}

// ---- header and index ------------------------------------------------------

bool pack_file::readHeaderBytes(std::string& reason) {
  u8 raw[32] = {};
  // The magic is read alone first because it decides how many more header bytes follow.
  if (!read(raw, 4)) {
    reason = "pack_file::readHeader(): the file is shorter than a .pack header";
    return false;
  }
  u32 n = getPackHeaderSize(raw);
  if (n == 0) {
    reason = "Unknown .PACK file format";
    return false;
  }
  if (!read(raw + 4, n - 4)) {
    reason = "pack_file::readHeader(): truncated .pack header";
    return false;
  }
  m_oHeader.decode(raw, n);
  return true;
}

// On success the || skips setLastError; on failure the reason is recorded there and its result is
// returned.
bool pack_file::readHeaderFromBuffer() {
  std::string reason;
  return readHeaderBytes(reason) || setLastError(reason);
}

bool pack_file::readHeader() {
  m_bInMemory = false;
  return readHeaderFromBuffer();
}

// Puts the reason both in the last error and in m_vecSkipped, and always returns false so that
// callers can return it directly.
bool pack_file::skipArchive(cstr_ref path, cstr_ref reason, const char* where) {
  setLastError(std::string("pack_file::") + where + "(): '" + path + "' skipped: " + reason);
  m_vecSkipped.push_back(path + ": " + reason);
  return false;
}

bool pack_file::loadPackFile(cstr_ref path) {
  close();
  // An archive that cannot be opened is passed over as such: false, no
  // reason given, and the mount goes on with the next one.
  if (!openFile(path)) {
    m_vecSkipped.push_back(path + ": the file cannot be opened");
    return false;
  }
  m_strCurrentPackPath = path;
  // This size bounds both the index-size check and the walk of the index.
  m_nCurrentFileSize = pack_index::diskFileSize(path);
  // An archive whose header cannot be read is skipped with that reason.
  m_bInMemory = false;
  std::string reason;
  if (!readHeaderBytes(reason)) {
    close();
    return skipArchive(path, reason);
  }
  u64 n = 0;
  // On success, n is the byte count of the index to read after the header.
  if (!pack_index::indexBytesFit(m_oHeader, m_nCurrentFileSize, n)) {
    close();
    return skipArchive(path, "the reference block and index sizes run past the end of the file");
  }
  // The whole index in one read, into a buffer that serves every archive of
  // a mount (its pages stay warm); only the paths are copied out of it.
  if (!m_pIndexScratch || m_nIndexScratchSize < n) {
    // The old buffer is freed and the size zeroed before the new allocation, so only one buffer is
    // held at a time and a failed allocation leaves a null buffer with size 0.
    m_pIndexScratch.reset();
    m_nIndexScratchSize = 0;
    // At least one byte is requested, so even an empty index gets a non-null buffer.
    m_pIndexScratch.reset(new (std::nothrow) u8[n ? n : 1]);
    if (!m_pIndexScratch) {
      close();
      return skipArchive(path, "not enough memory for the index");
    }
    m_nIndexScratchSize = n;
  }
  if (!read(m_pIndexScratch.get(), static_cast<u32>(n))) {
    close();
    return skipArchive(path, "truncated index");
  }
  // From here the reader works on the index in memory, so the file stream is no longer needed.
  if (m_oFileStream.is_open()) m_oFileStream.close();
  // Lent to the reader for the parse, taken back before close frees it.
  m_pBuffer = m_pIndexScratch.get();
  m_nBufferSize = static_cast<u32>(n);
  m_nSize = static_cast<u32>(n);
  m_nBaseOffset = 0;
  m_nCursor = 0;
  m_bInMemory = true;
  bool bOk = readIndex(path);
  m_pBuffer = nullptr;
  m_nBufferSize = 0;
  close();
  // Any failure inside readIndex has already been recorded through skipArchive.
  return bOk;
}

// Needs m_pBuffer holding the index and m_oHeader decoded; it adds all of the archive's entries to
// the set, or on a failure adds none and skips the archive.
bool pack_file::readIndex(cstr_ref path) {
  m_strCurrentPackPath = path;
  m_nEntriesRead = 0;
  if (!m_pBuffer) return skipArchive(path, "no index was read");
  if (m_vecArchives.size() >= kMaxArchives) return skipArchive(path, "too many archives in one set");
  if (!sm_poPathTree) return skipArchive(path, "there is no path tree");
  // The set registers itself in the path tree once, on its first archive; 0 means not registered,
  // and addSource returns 0 when it cannot add one.
  if (!m_nTreeSource) {
    m_nTreeSource = sm_poPathTree->addSource(this);
    if (!m_nTreeSource) return skipArchive(path, "too many archive sets are mounted");
  }
  const u32 nCount = m_oHeader.m_nEntryCount;
  const size_t nBase = m_vecEntries.size();
  // Checked before anything grows: a hostile count must not size a vector.
  {
    byte_cursor probe(m_pBuffer, m_nBufferSize);
    // A count the probe rejects is skipped here, before the reserve and resize below are sized by
    // it.
    if (!probe.fits(nCount, 5)) return skipArchive(path, "the entry count runs past the end of the index");
  }
  // The limit counts the entries of the set's earlier archives too, since they all share one tree
  // source.
  if (nBase + nCount > path_node::kMaxEntriesPerSource) return skipArchive(path, "too many packed files in one set");
  // Parsed aside first: lookups on other threads may read the set's arrays,
  // which only grow under the tree's exclusive lock.
  m_vecPending.clear();
  m_vecPending.reserve(nCount);
  m_vecHashScratch.resize(nCount);

  // The position this archive takes once it is appended in the insert callback below.
  const u32 nArchive = static_cast<u32>(m_vecArchives.size());
  u8* const pBuf = m_pBuffer;
  u32* pHashes = m_vecHashScratch.data();
  u32 k = 0;
  size_t nPathBytes = 0;
  u32 nBeyond4G = 0;
  // walk calls the lambda for each entry it accepts and returns a non-empty reason on failure;
  // entries beyond 4 GB are only counted in nBeyond4G.
  std::string reason = pack_index::walk(pBuf, m_nBufferSize, m_oHeader, m_nCurrentFileSize, &m_vecReferences, nBeyond4G,
                                        [&](u32 nSize, u8 nByte, u32 nOffset, char* pPath, u32 nLen) {
                                          // Filed with "\" between folders, as lookups
                                          // spell them: an archive written with "/"
                                          // would otherwise mount files no path finds.
                                          for (char* s = static_cast<char*>(std::memchr(pPath, '/', nLen)); s;
                                               s = static_cast<char*>(std::memchr(s + 1, '/', pPath + nLen - (s + 1))))
                                            *s = '\\';
                                          // Hashes stay in the same order as m_vecPending, so hash
                                          // k belongs to entry nBase + k.
                                          pHashes[k++] = path_node::lowerAndHash(pPath, nLen);
                                          nPathBytes += nLen + 1;
                                          pack_entry e;
                                          // For now this is an offset into the reader's buffer;
                                          // below it is rewritten to an offset into the archive's
                                          // own path block.
                                          e.m_nPath = static_cast<u32>(reinterpret_cast<u8*>(pPath) - pBuf);
                                          e.m_nSize = nSize;
                                          e.m_nOffset = nOffset;
                                          e.m_nArchive = nArchive;
                                          e.m_nEntryByte = nByte;
                                          m_vecPending.push_back(e);
                                        });
  if (!reason.empty()) {
    // Nothing has been inserted yet, so dropping the pending entries leaves the set as it was.
    m_vecPending.clear();
    return skipArchive(path, reason);
  }

  // Only the paths are kept, one block per archive; sizes, time stamps and
  // reference names stay behind in the reader's buffer.
  pack_archive oArchive;
  oArchive.m_strPackPath = path;
  oArchive.m_pIndex.reset(new (std::nothrow) u8[nPathBytes ? nPathBytes : 1]);
  if (!oArchive.m_pIndex) {
    m_vecPending.clear();
    return skipArchive(path, "not enough memory for the paths");
  }
  oArchive.m_nIndexBytes = nPathBytes;
  u32 nAt = 0;
  for (auto& e : m_vecPending) {
    const char* pSrc = reinterpret_cast<const char*>(pBuf + e.m_nPath);
    const u32 n = static_cast<u32>(std::strlen(pSrc)) + 1;
    std::memcpy(oArchive.m_pIndex.get() + nAt, pSrc, n);
    // Paths are packed back to back: "a\b" and then "c" get offsets 0 and 4, and nPathBytes is 6.
    e.m_nPath = nAt;
    nAt += n;
  }
  if (nBeyond4G) {
    // The archive still mounts; what cannot be addressed is named once.
    std::string text = std::to_string(nBeyond4G) + " packed files lie beyond 4 GB and were left out";
    _log_file::writeLine("pack_file::loadPackFile(): '" + path + "': " + text);
    m_vecSkipped.push_back(path + ": " + text);
  }
  m_nEntriesRead = k;
  // The tree files the k hashes as entries nBase to nBase + k - 1 of this source and runs the
  // callback to append the archive and its entries.
  sm_poPathTree->insertEntries(m_nTreeSource, static_cast<u32>(nBase), pHashes, k, [&] {
    m_vecArchives.push_back(std::move(oArchive));
    // Growth is at least half the capacity: with capacity 1000, nBase 1000 and k 10, reserve asks
    // for 1500, not 1010.
    if (m_vecEntries.capacity() < nBase + k)
      m_vecEntries.reserve(std::max(nBase + k, m_vecEntries.capacity() + m_vecEntries.capacity() / 2));
    m_vecEntries.insert(m_vecEntries.end(), m_vecPending.begin(), m_vecPending.end());
  });
  m_vecPending.clear();
  return true;
}

size_t pack_file::getFileCount() { return m_vecEntries.size() + m_vecNodes.size(); }

bool pack_file::close() {
  if (m_poAnimFile && m_pfnCloseAnimFile) m_pfnCloseAnimFile(m_poAnimFile.get());
  return memory_file::close();
}

// The source leaves the tree before the arrays are freed; zeroing m_nTreeSource makes the next
// readIndex register again.
void pack_file::dropMounted() {
  if (m_nTreeSource && sm_poPathTree) sm_poPathTree->removeSource(m_nTreeSource);
  m_nTreeSource = 0;
  {
    std::lock_guard<std::mutex> lock(m_oEntryNodesLock);
    m_oEntryNodes.clear();
  }
  // Swapping with empty vectors frees their memory, which clear alone would keep.
  std::vector<pack_entry>().swap(m_vecEntries);
  std::vector<pack_archive>().swap(m_vecArchives);
  std::vector<u32>().swap(m_vecHashScratch);
  std::vector<pack_entry>().swap(m_vecPending);
  m_pIndexScratch.reset();
  m_nIndexScratchSize = 0;
}

void pack_file::releaseHits() {
  for (auto* po : m_vecNodes) delete po;
  m_vecNodes.clear();
  for (auto* po : m_vecRetiredNodes) delete po;
  m_vecRetiredNodes.clear();
  m_vecAnimMatches.clear();
}

bool pack_file::reset() {
  dropMounted();
  releaseHits();
  return true;
}

// ---- mounted entries ---------------------------------------------------------

u32 pack_file::getEntryCount() const { return static_cast<u32>(m_vecEntries.size()); }

// There is no range check, so i must be below getEntryCount().
const char* pack_file::getEntryPath(u32 i) const {
  const pack_entry& e = m_vecEntries[i];
  return reinterpret_cast<const char*>(m_vecArchives[e.m_nArchive].m_pIndex.get()) + e.m_nPath;
}

pack_entry_view pack_file::getEntry(u32 i) const {
  pack_entry_view v;
  // An index out of range gives a default view.
  if (i >= m_vecEntries.size()) return v;
  const pack_entry& e = m_vecEntries[i];
  // The path points into the archive's path block and stays valid only until dropMounted frees
  // that block.
  v.m_pInternalPath = getEntryPath(i);
  v.m_nPathLength = static_cast<u32>(std::strlen(v.m_pInternalPath));
  v.m_pFileName = pack_index::fileNameOf(v.m_pInternalPath, v.m_nPathLength);
  v.m_pExtension = getFileExtension(v.m_pInternalPath);
  v.m_nSize = e.m_nSize;
  v.m_nOffset = e.m_nOffset;
  v.m_nEntryByte = e.m_nEntryByte;
  v.m_pPackPath = &m_vecArchives[e.m_nArchive].m_strPackPath;
  return v;
}

// Builds each node once, on its first request and under the lock; later calls return the same
// pointer, which the map owns until dropMounted clears it.
pack_file_node* pack_file::getEntryNode(u32 i) {
  std::lock_guard<std::mutex> lock(m_oEntryNodesLock);
  if (i >= m_vecEntries.size()) return nullptr;
  auto& spo = m_oEntryNodes[i];
  if (!spo) {
    pack_entry_view v = getEntry(i);
    spo.reset(new pack_file_node);
    spo->m_strInternalPath.assign(v.m_pInternalPath, v.m_nPathLength);
    spo->m_strFileName = v.m_pFileName;
    spo->m_strExtension = v.m_pExtension;
    spo->m_strPackPath = *v.m_pPackPath;
    spo->m_nSize = v.m_nSize;
    spo->m_nOffset = v.m_nOffset;
    spo->m_nEntryByte = v.m_nEntryByte;
  }
  return spo.get();
}

size_t pack_file::getMemoryBytes() const {
  size_t n = m_vecEntries.capacity() * sizeof(pack_entry) + m_vecArchives.capacity() * sizeof(pack_archive);
  for (const auto& a : m_vecArchives) n += a.m_nIndexBytes + a.m_strPackPath.capacity();
  std::lock_guard<std::mutex> lock(m_oEntryNodesLock);
  // Each cached node is counted at its size plus a flat 64 bytes, so the total is an estimate.
  n += m_oEntryNodes.size() * (sizeof(pack_file_node) + 64);
  return n;
}

// ---- mounting ----------------------------------------------------------------

int pack_file::findValidPakFiles(const std::string& folder) {
  std::string dir = folder;
  // An empty folder stays empty, so the pattern is searched relative to the current folder.
  if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += '\\';
  std::vector<found_file> vecFound;
  if (!findFiles(dir + "*.pack", vecFound)) {
    showErrorMessage("Function: findValidPakFiles() : File Not Found.Content:\r\n '" + dir +
                         "' \r\nPossibly invalid data folder set.",
                     "Error!");
    return 0;
  }
  for (const found_file& oFound : vecFound) {
    if (oFound.m_nAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    const std::string& name = oFound.m_strName;
    if (!endsWithPack(name)) continue;
    const std::string full = dir + name;
    std::ifstream in;
    // The result is not checked here; a failed open makes the read fail, and is_open then picks
    // the reason.
    openFileStream(in, full, std::ios::in | std::ios::binary);
    u8 raw[32] = {};
    if (!in.read(reinterpret_cast<char*>(raw), 4)) {
      skipArchive(full, in.is_open() ? "the file is shorter than a .pack header" : "the file cannot be opened",
                  "findValidPakFiles");
      continue;
    }
    u32 nHeader = getPackHeaderSize(raw);
    if (nHeader == 0) {
      skipArchive(full, "Unknown .PACK file format", "findValidPakFiles");
      continue;
    }
    if (!in.read(reinterpret_cast<char*>(raw + 4), nHeader - 4)) {
      skipArchive(full, "truncated .pack header", "findValidPakFiles");
      continue;
    }
    // The node keeps the magic, the header size and the header bytes that follow the magic.
    auto* poNode = new pack_file_node;
    std::memcpy(&poNode->m_nMagic, raw, 4);
    poNode->m_nHeaderSize = nHeader;
    std::memcpy(poNode->m_aHeader, raw + 4, nHeader - 4);
    poNode->m_strPackPath = full;
    poNode->m_strFileName = name;
    // The archive's own size; bounds the reservations of the mount.
    const u64 nDisk = oFound.m_nSize;
    // A size past 4 GB is clamped, so a 5 GB archive is recorded as 0xFFFFFFFF.
    poNode->m_nSize = nDisk > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<u32>(nDisk);
    m_vecPackFiles.push_back(poNode);
  }
  return 1;
}

// Orders by descending name, for example "patch.pack", "data_1.pack", "data.pack", since "_" sorts
// after ".".
bool comparePackFileNames(const pack_file_node* a, const pack_file_node* b) {
  // std::string compares bytes as unsigned and puts a prefix first, so the
  // reverse of its order is the load order.
  return b->m_strFileName < a->m_strFileName;
}

// Returns 0 when no data_paths are configured or a folder cannot be listed, keeping the archives
// listed so far; returns 1 otherwise, even if every archive was skipped.
int initVirtualFileSystem() {
  if (!g_poPackFile) g_poPackFile = new pack_file;
  pack_file& oSet = *g_poPackFile;
  {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    g_nTimerFrequency = f.QuadPart;
  }
  // Archives are listed after those of an earlier mount of the same set, as
  // each listing appends.
  oSet.m_vecSkipped.clear();

  std::vector<std::string> folders = g_oConfig.getValues("data_paths");
  if (folders.empty()) return 0;
  for (const auto& folder : folders)
    if (!oSet.findValidPakFiles(folder)) return 0;

  _log_file::writeLine(".pack files being sorted...");
  // The sort is stable, so equal names keep their listing order.
  std::stable_sort(oSet.m_vecPackFiles.begin(), oSet.m_vecPackFiles.end(), comparePackFileNames);
  _log_file::writeLine(".pack files is sorted in the following order: ");
  for (size_t i = 0; i < oSet.m_vecPackFiles.size(); ++i)
    _log_file::writeLine("[PACK FILE] " + std::to_string(i + 1) + " : " + oSet.m_vecPackFiles[i]->m_strFileName);

  // One reservation for every index: no rehash while filing a full install.
  size_t nTotal = 0;
  for (auto* po : oSet.m_vecPackFiles) {
    // m_aHeader starts after the magic, so its byte 12 is header byte 16, where decode reads the
    // entry count.
    u32 nCount = readU32(po->m_aHeader + 12);
    // A claimed count is capped at a fifth of the archive's size: 10,000,000 entries claimed in a
    // 1,000-byte archive reserve 200.
    nTotal += std::min<u32>(nCount, po->m_nSize / 5);
  }
  oSet.m_vecEntries.reserve(nTotal);
  if (pack_file::sm_poPathTree) pack_file::sm_poPathTree->reserve(nTotal);

  // Results are not checked, since each failure is already in m_vecSkipped and the mount goes on
  // with the next archive.
  for (auto* po : oSet.m_vecPackFiles) oSet.loadPackFile(po->m_strPackPath);
  oSet.m_pIndexScratch.reset();
  oSet.m_nIndexScratchSize = 0;

  oSet.m_nSearchIndex = 0;
  return 1;
}

void freeVirtualFileSystem() {
  if (!g_poPackFile) return;
  // Deleting the set unmounts it and frees its hits through the destructor; the pointer is then
  // nulled, so a second call does nothing.
  delete g_poPackFile;
  g_poPackFile = nullptr;
}
