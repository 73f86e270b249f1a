#pragma once
// The path tree of every mounted packed file, rooted at "INTERNAL_FOLDERS".
//
// A full game install files about a million entries, so the tree is not one
// heap object per path segment: the root keeps one open-addressing table from
// the hash of a lower-cased internal path to the entry that holds it, and the
// entries themselves (paths, sizes, offsets) stay in the arrays of the archive
// set that read them (a path_source). Walking such a tree segment by segment
// ends where a real tree would: a missing folder, a folder without a file of
// its name, or an empty segment.
//
// The tree of nodes itself (one per path segment, each with its parent, its
// root and its children ordered by key, a file's node carrying its packed
// file) is made the first time getTreeNodeFromPath is asked while packed
// files are filed, and from then on every filing adds to it; its nodes are
// never removed.
//
// Thread safety: lookups take a shared lock and keep their walk state on their
// own stack; filing and dropping entries, and the tree walk, take the lock
// exclusively. A source drops its entries before it frees them, so no lookup
// returns a freed node.
#include <functional>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>
#include "foundation/pack_file_node.h"
#include "foundation/types.h"
#include "pack/tree_node.h"

using path_tree_node = tree_node<std::string, pack_file_node*>;

// What the tree needs from an archive set whose entries it files.
class path_source {
public:
  virtual ~path_source() = default;
  // Lower-cased internal path of entry i, NUL-terminated, owned by the source.
  virtual const char* getEntryPath(u32 i) const = 0;
  // The node of entry i, made on first use; the source owns it.
  virtual pack_file_node* getEntryNode(u32 i) = 0;
  virtual u32 getEntryCount() const = 0;
};

class path_node : public path_tree_node {
public:
  explicit path_node(const std::string& strName);
  ~path_node() override;

  // The packed file at path (any case, "\" or "/"), or null for a folder, a
  // missing path, or a path that starts with an empty segment.
  pack_file_node* getNodeFromInternalPath(const std::string& path);
  // The tree node reached by path (case as given; "\" and "/" both split;
  // an empty segment ends the walk), or the shared empty node when a segment
  // is missing. Nodes stay valid for the tree's life.
  path_tree_node* getTreeNodeFromPath(const std::string& path);

  // The state of one walk along a path. Each lookup keeps its own on its
  // stack, so lookups on several threads never disturb one another.
  struct walk_state {
    explicit walk_state(const std::string& path) : m_strRemaining(path) {}
    std::string m_strRemaining;  // the path being walked
    std::string m_strSegment;    // the segment taken last
    u32 m_nCursor = 0;           // position in m_strRemaining
  };
  // Takes the next segment of the walk: the characters up to "\", "/" or the
  // end, stepping past the separator. An empty segment means the walk is over
  // (the end of the path, or a leading, doubled or trailing separator).
  static const std::string& getNextPathSegment(walk_state& oWalk);

  // ---- filing, used by the archive reader ----------------------------------
  static constexpr u32 kMaxSources = 255;
  static constexpr u32 kMaxEntriesPerSource = 0xFFFFFF;
  // Registers a source; 0 when the table of sources is full.
  u32 addSource(path_source* poSource);
  // Drops every value that points into the source and forgets it.
  void removeSource(u32 nSource);
  // Makes room for this many more paths without rehashing.
  void reserve(size_t nMore);
  // Files entries nFirst .. nFirst+nCount-1 of a source, whose path hashes
  // (lowerAndHash) are given; a path filed before takes the later entry.
  // fnPublish runs first under the same exclusive lock: the source adds the
  // entries to its arrays there, so no lookup reads them while they grow.
  void insertEntries(u32 nSource, u32 nFirst, const u32* pHashes, u32 nCount,
                     const std::function<void()>& fnPublish = nullptr);
  // Number of distinct paths filed.
  size_t getIndexedCount() const;
  // Bytes held by the table.
  size_t getIndexBytes() const;

  // Lower-cases the n bytes at p in place (ASCII, as the index reader does)
  // and returns their hash.
  static u32 lowerAndHash(char* p, size_t n);

private:
  // Finds the slot holding key (lower-cased, n bytes); -1 when absent.
  i64 findSlot(const char* key, size_t n, u32 nHash) const;
  bool slotMatches(u64 nSlot, const char* key, size_t n) const;
  // The node filed in slot nSlot (not empty).
  pack_file_node* nodeInSlot(size_t nSlot) const;
  // Rebuilds the table with nCapacity slots, leaving out the values of
  // nDropSource (0: none).
  void rehash(size_t nCapacity, u32 nDropSource = 0);
  // Grows the table until nWant paths fill at most three quarters of it.
  void growFor(size_t nWant);
  // Makes the tree of nodes from every filed path, each path's value being
  // the entry the table holds for it.
  void makeTree();
  // Walks the entry's path from the root, adding the nodes that are missing;
  // with bValue, the last node takes the entry's packed file as its value.
  void fileIntoTree(u32 ref, bool bValue);
  // path as a table key: "/" made "\", cut to its walk prefix. False for a
  // path holding a NUL, which no filed path can match.
  static bool makeKey(const std::string& path, std::string& key);
  // Walk prefix of a normalised path: up to its first empty segment.
  static size_t walkLength(const std::string& path);

  mutable std::shared_mutex m_oLock;
  std::vector<u64> m_vecSlots;  // (hash << 32) | (source << 24) | entry; 0 = empty
  size_t m_nUsed = 0;
  std::vector<path_source*> m_vecSources;  // index = source id; [0] unused
  bool m_bTreeMade = false;
  // The nodes of the tree that carry a value, with the entry it belongs to.
  std::unordered_map<path_tree_node*, u32> m_oValueRefs;
};

// Tree name -> root; holds "INTERNAL_FOLDERS".
extern std::map<std::string, path_node*> g_oPathTrees;
// The same root as pack_file::sm_poPathTree (read by the variant loader).
extern path_node* g_poPathTree;
// Returned by getTreeNodeFromPath for a missing path.
extern std::shared_ptr<path_tree_node> g_spoEmptyTreeNode;
