#pragma once
// The ".pack" archive reader: reads archive headers and indexes, mounts the
// archives of the data folders into the path tree (the global set
// g_poPackFile), and searches archives one at a time (a separate reader per
// search, never mounted).
//
// Archive layout (little-endian u32 unless stated): magic "PFH0" / "PFH2" /
// "PFH3" / "PFH4" / "PFH5"; flags (bit 0x40: each index entry has a u32 time
// stamp); reference count; reference block size; entry count; index size;
// "PFH2"/"PFH3" two more u32, "PFH4"/"PFH5" one more. Then the reference
// names (NUL-terminated), then the index: per entry u32 size, "PFH5" one byte,
// the optional time stamp, the internal path up to a NUL ("\" between
// folders). Then the packed bytes in index order, without gaps.
//
// Memory: a mounted set keeps each archive's internal paths (lower-cased, one
// block per archive) plus one 16-byte record per entry; the pack_file_node of
// an entry is made only when someone asks for it.
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>
#include "foundation/byte_cursor.h"
#include "foundation/memory_file.h"
#include "foundation/pack_file_node.h"
#include "foundation/types.h"
#include "pack/path_node.h"

class anim_file;

// Longest internal path an index may hold (the buffer holds it and a NUL).
constexpr u32 PACK_MAX_PATH = 1023;
// Index entry flag: every entry carries a u32 time stamp.
constexpr u32 PACK_FLAG_TIME_STAMPS = 0x40;

// Header size for the 4 magic bytes: 24, 32 or 28; 0 for any other magic
// (the caller reports "Unknown .PACK file format").
u32 getPackHeaderSize(const u8* pMagic);

struct pack_header {
  u32 m_nHeaderSize = 0;
  char m_szMagic[4] = {};
  u32 m_nFlags = 0;
  u32 m_nReferenceCount = 0;
  u32 m_nReferenceBlockSize = 0;
  u32 m_nEntryCount = 0;
  u32 m_nIndexSize = 0;
  u32 m_nExtra[2] = {};

  // Fills the fields from the raw header bytes (n = header size).
  void decode(const u8* p, u32 n);
  bool isPfh5() const { return m_szMagic[3] == '5'; }
};

// One mounted entry, read without making a node.
struct pack_entry_view {
  const char* m_pInternalPath = nullptr;  // lower-cased, NUL-terminated
  u32 m_nPathLength = 0;
  const char* m_pFileName = nullptr;      // inside m_pInternalPath
  const char* m_pExtension = nullptr;     // inside m_pInternalPath ("" when none)
  u32 m_nSize = 0;
  u32 m_nOffset = 0;
  u8 m_nEntryByte = 0;
  const std::string* m_pPackPath = nullptr;
};

class pack_file : public memory_file, public path_source {
public:
  pack_file();
  ~pack_file() override;
  pack_file(const pack_file&) = delete;
  pack_file& operator=(const pack_file&) = delete;

  // ---- archive header and index --------------------------------------------
  // Reads the header at the current position in stream mode. False, with the
  // error text set, for an unknown magic or a short file.
  bool readHeader() override;
  // The same in the current mode (stream or buffer).
  virtual bool readHeaderFromBuffer();
  // Reads an archive's index with one read and files every entry in the path
  // tree. False when the archive cannot be opened (nothing said: the caller
  // goes on with the next one), and false with the reason in getLastError()
  // and the log when it is damaged; a damaged archive files nothing.
  bool loadPackFile(cstr_ref path);
  // Parses the index held in the reader's buffer (as loadPackFile leaves it)
  // and files it; the set keeps a copy of the paths, the buffer stays the
  // reader's.
  bool readIndex(cstr_ref path);
  // Mounted entries, or the hits of the last search.
  size_t getFileCount() override;
  bool close() override;
  // Deletes the hits and drops every mounted entry from the path tree.
  bool reset() override;

  // ---- mounting -----------------------------------------------------------
  // Lists the ".pack" archives of folder into m_vecPackFiles. 0, after the
  // "File Not Found" message, when the folder has none. An archive whose
  // header cannot be read is left out and noted in m_vecSkipped.
  int findValidPakFiles(const std::string& folder);

  // ---- mounted entries ----------------------------------------------------
  u32 getEntryCount() const override;
  const char* getEntryPath(u32 i) const override;
  // The node of entry i (made on first use, owned by this set); null past the
  // end. Valid until the set is reset or destroyed.
  pack_file_node* getEntryNode(u32 i) override;
  pack_entry_view getEntry(u32 i) const;
  // Bytes held for the mounted entries (index bytes, records, made nodes).
  size_t getMemoryBytes() const;

  // ---- archive search (a reader of its own, never mounted) ----------------
  // Lists the archives of folders (or of "data_paths" when folders is empty).
  // False when there is no folder or a folder has no archive.
  bool startSearch(std::vector<std::string> folders, cstr_ref extension, bool addAll,
                   std::vector<std::string> filters, bool exact, std::string name, std::string id);
  // Searches the next archive; true while archives remain.
  bool searchNextPack();
  // Scans the index of the archive open in the stream (header read).
  bool scanIndexForSearch(cstr_ref path);
  // Tests the next hit's animation header against name and id; true while
  // hits remain.
  bool matchNextAnim(std::string& name, std::string& id);
  // File name of the archive being searched (a copy taken under the
  // "GetFileName" mutex).
  std::string getFileName();

  static path_node* sm_poPathTree;

  // ---- state ----------------------------------------------------------------
  std::vector<std::string> m_vecReferences;
  std::string m_strFileNameMutex = "GetFileName";
  std::string m_strSearchExtension;
  std::string m_strCurrentFileName;
  std::vector<std::string> m_vecFilters;
  bool m_bExact = false;
  bool m_bAddAll = false;
  std::vector<pack_file_node*> m_vecNodes;        // hits of a search (owned)
  std::vector<pack_file_node*> m_vecAnimMatches;  // not owned
  std::vector<pack_file_node*> m_vecPackFiles;    // one per archive found (owned)
  pack_header m_oHeader;
  std::string m_strCurrentPackPath;
  u32 m_nSearchIndex = 0;
  u32 m_nMatchPosition = 0;
  u32 m_nEntriesRead = 0;
  bool m_bAnimIdFound = false;
  // Archives left out of the last mount or listing, each "path: reason".
  std::vector<std::string> m_vecSkipped;

private:
  struct pack_entry {
    u32 m_nPath = 0;    // offset of the path in its archive's path block
    u32 m_nSize = 0;
    u32 m_nOffset = 0;
    // An archive of the set and the entry's byte share one word: a set holds
    // up to kMaxArchives archives.
    u32 m_nArchive : 24;
    u32 m_nEntryByte : 8;
  };
  static_assert(sizeof(pack_entry) == 16, "entries stay 16 bytes");
  static constexpr size_t kMaxArchives = (1u << 24) - 1;
  struct pack_archive {
    std::string m_strPackPath;
    std::unique_ptr<u8[]> m_pIndex;  // the paths, each with its NUL
    size_t m_nIndexBytes = 0;
  };

  // The header at the cursor; false with the reason (nothing reported).
  bool readHeaderBytes(std::string& reason);
  // Logs and records an archive left out; `where` names the method.
  bool skipArchive(cstr_ref path, cstr_ref reason, const char* where = "loadPackFile");
  void dropMounted();
  void releaseHits();
  bool ensureAnimReader();

  std::vector<pack_archive> m_vecArchives;
  std::vector<pack_entry> m_vecEntries;
  std::vector<pack_entry> m_vecPending;  // entries of the archive being read
  std::unique_ptr<u8[]> m_pIndexScratch;  // index bytes, reused across archives
  size_t m_nIndexScratchSize = 0;
  std::vector<u32> m_vecHashScratch;
  u64 m_nCurrentFileSize = 0;
  u32 m_nTreeSource = 0;
  mutable std::mutex m_oEntryNodesLock;
  std::unordered_map<u32, std::unique_ptr<pack_file_node>> m_oEntryNodes;
  // Hits of earlier searches: callers may still show them, so they live as
  // long as the reader.
  std::vector<pack_file_node*> m_vecRetiredNodes;
  // The animation reader of the searches; the searches supply its deleter and
  // closer, so a set that never searches needs no animation code.
  std::unique_ptr<anim_file, void (*)(anim_file*)> m_poAnimFile{nullptr, nullptr};
  void (*m_pfnCloseAnimFile)(anim_file*) = nullptr;

  friend int initVirtualFileSystem();
};

// The mounted archive set: null before the first mount and after
// freeVirtualFileSystem.
extern pack_file* g_poPackFile;

// Mounts the archives of every folder of "data_paths" into g_poPackFile
// (made when null), sorted by comparePackFileNames; the archive loaded last
// wins a path. A set mounted before keeps what it holds: the new listing is
// appended to its archives and loaded with them. 1 when every folder was
// listed (an archive that cannot be read is skipped and named in the log and
// in m_vecSkipped), else 0.
int initVirtualFileSystem();
// Frees the mounted set; its entries leave the path tree first.
void freeVirtualFileSystem();
// Load order: descending file names (unsigned bytes), a longer name before
// its own prefix.
bool comparePackFileNames(const pack_file_node* a, const pack_file_node* b);
