/*
 * Keeps a case-insensitive hash index from internal paths to the entries of registered path
 * sources, plus a path tree built from it on first use. Each filled slot is one u64: the path's
 * 32-bit hash above an 8-bit source index and a 24-bit entry index. Source 0 is reserved, so a
 * zero slot means empty. Sources are registered with addSource and filled with insertEntries,
 * where a later entry for the same path replaces the earlier one; removeSource clears a source's
 * slots and tree values. One shared mutex guards the slots and the tree: lookups read under a
 * shared lock, while changes and tree building take an exclusive one.
 */
#include "pack/path_node.h"
#include <algorithm>
#include <cstring>
#include <mutex>
#include "foundation/log_file.h"
#include "pack/pack_file.h"

// The tree is built before the program's other static objects: the main
// window, built among them, asks it for a path.
std::map<std::string, path_node*> g_oPathTrees __attribute__((init_priority(1000)));
// getTreeNodeFromPath returns this for a path that is not in the tree, so callers get an empty
// node rather than null.
std::shared_ptr<path_tree_node> g_spoEmptyTreeNode __attribute__((init_priority(1000))) =
    std::make_shared<path_tree_node>();

namespace {
// Priority 1001 runs after the map above, so the constructor can register this node in
// g_oPathTrees.
path_node s_oInternalFolders __attribute__((init_priority(1001)))("INTERNAL_FOLDERS");

u64 load8(const char* p) {
  u64 v;
  std::memcpy(&v, p, 8);
  return v;
}

// Lower-cases the ASCII capitals of eight bytes at once.
u64 lower8(u64 w) {
  const u64 k7F = 0x7F7F7F7F7F7F7F7Full, k80 = 0x8080808080808080ull;
  u64 heptets = w & k7F;
  u64 aboveZ = heptets + 0x2525252525252525ull;   // 0x7F - 'Z'
  u64 fromA = heptets + 0x3F3F3F3F3F3F3F3Full;    // 0x80 - 'A'
  // Bit 7 of fromA is set for bytes at or above 'A', and of aboveZ for bytes above 'Z'; no byte
  // carries into the next because heptets stay at most 0x7F. Their XOR marks A to Z, ~w drops
  // bytes with bit 7 set, and shifting the mark down two gives 0x20, the case bit. For 'A' (0x41):
  // fromA byte 0x80, aboveZ 0x66, mark 0x80, result 0x61.
  u64 upper = ~w & (fromA ^ aboveZ) & k80;
  return w ^ (upper >> 2);
}

// Multiply and xor-shift step that folds one 8-byte word into the running hash.
u64 mix(u64 h, u64 w) {
  h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
  return h ^ (h >> 29);
}

// A slot's low word is a reference: the source index in the top 8 bits, the entry index in the low
// 24.
constexpr u32 kEntryBits = 24;
constexpr u64 kEntryMask = (1u << kEntryBits) - 1;
}  // namespace

path_node* g_poPathTree = &s_oInternalFolders;
path_node* pack_file::sm_poPathTree = &s_oInternalFolders;

path_node::path_node(const std::string& strName) {
  name = strName;
  flag = true;
  root = this;
  // Index 0 stays empty, so no filled slot or reference is 0, and addSource can return 0 for
  // failure.
  m_vecSources.resize(1, nullptr);
  // A later node of the same name replaces this one in the map; the destructor then leaves the
  // newer one registered.
  g_oPathTrees[strName] = this;
}

path_node::~path_node() {
  auto it = g_oPathTrees.find(name);
  if (it != g_oPathTrees.end() && it->second == this) g_oPathTrees.erase(it);
}

// Lower-cases the key in place while hashing it, so keys that differ only in ASCII case get the
// same hash; the length seeds the hash. Whole 8-byte words go through lower8 and mix, and the last
// 0 to 7 bytes are packed little-endian into one word and mixed last. The 64-bit result is folded
// to 32 bits.
u32 path_node::lowerAndHash(char* p, size_t n) {
  u64 h = 0x9E3779B97F4A7C15ull ^ n;
  while (n >= 8) {
    u64 w = lower8(load8(p));
    std::memcpy(p, &w, 8);
    h = mix(h, w);
    p += 8;
    n -= 8;
  }
  u64 t = 0;
  for (size_t i = 0; i < n; ++i) {
    char c = p[i];
    if (c >= 'A' && c <= 'Z') p[i] = c = static_cast<char>(c + 32);
    t |= static_cast<u64>(static_cast<u8>(c)) << (8 * i);
  }
  h = mix(h, t) * 0x94D049BB133111EBull;
  return static_cast<u32>(h ^ (h >> 32));
}

// For a\b: first a with the cursor at 2, then b with the cursor at 3, then an empty segment, since
// at the end the cursor stays at the path's length.
const std::string& path_node::getNextPathSegment(walk_state& oWalk) {
  const std::string& path = oWalk.m_strRemaining;
  const size_t nStart = std::min<size_t>(oWalk.m_nCursor, path.size());
  size_t nEnd = path.find_first_of("\\/", nStart);
  if (nEnd == std::string::npos) nEnd = path.size();
  oWalk.m_strSegment.assign(path, nStart, nEnd - nStart);
  oWalk.m_nCursor = static_cast<u32>(nEnd < path.size() ? nEnd + 1 : nEnd);
  return oWalk.m_strSegment;
}

size_t path_node::walkLength(const std::string& path) {
  // A walk stops at its first empty segment: a leading, doubled or trailing
  // separator. What lies before it is the path the walk reaches.
  walk_state oWalk(path);
  size_t n = 0;
  for (;;) {
    const size_t nStart = oWalk.m_nCursor;
    const std::string& seg = getNextPathSegment(oWalk);
    if (seg.empty()) return n;
    n = nStart + seg.size();
  }
}

bool path_node::makeKey(const std::string& path, std::string& key) {
  key = path;
  for (auto& c : key)
    if (c == '/') c = '\\';
  // A NUL inside the key could never match a stored path.
  if (key.find('\0') != std::string::npos) return false;
  key.resize(walkLength(key));
  return true;
}

pack_file_node* path_node::nodeInSlot(size_t nSlot) const {
  u32 ref = static_cast<u32>(m_vecSlots[nSlot]);
  return m_vecSources[ref >> kEntryBits]->getEntryNode(ref & kEntryMask);
}

bool path_node::slotMatches(u64 nSlot, const char* key, size_t n) const {
  u32 ref = static_cast<u32>(nSlot);
  path_source* poSource = m_vecSources[ref >> kEntryBits];
  const char* p = poSource->getEntryPath(ref & kEntryMask);
  // Stored paths are NUL-terminated, so p[n] == '\0' rejects a stored path that only begins with
  // the key.
  return std::strncmp(p, key, n) == 0 && p[n] == '\0';
}

// Linear probing over a power-of-two table, starting at the hash's low bits. The loop ends at the
// first empty slot, which growFor's three-quarter fill limit keeps present. Hashes are compared
// before paths, so most mismatches cost no string compare.
i64 path_node::findSlot(const char* key, size_t n, u32 nHash) const {
  if (m_vecSlots.empty()) return -1;
  const size_t mask = m_vecSlots.size() - 1;
  for (size_t i = nHash & mask;; i = (i + 1) & mask) {
    u64 s = m_vecSlots[i];
    if (s == 0) return -1;
    if (static_cast<u32>(s >> 32) == nHash && slotMatches(s, key, n)) return static_cast<i64>(i);
  }
}

pack_file_node* path_node::getNodeFromInternalPath(const std::string& path) {
  if (root == nullptr) {
    setLastError("path_node::getNodeFromInternalPath():: oTreeNode == nullptr");
    return nullptr;
  }
  std::string key;
  if (!makeKey(path, key)) return nullptr;
  // An empty key, from an empty path or one starting with a separator, returns this node's own
  // value.
  if (key.empty()) return value;
  // Lower-casing a copy makes the lookup ignore ASCII case, matching the lower-cased paths the
  // mount stores.
  u32 h = lowerAndHash(&key[0], key.size());

  std::shared_lock<std::shared_mutex> lock(m_oLock);
  i64 slot = findSlot(key.data(), key.size(), h);
  return slot < 0 ? nullptr : nodeInSlot(static_cast<size_t>(slot));
}

path_tree_node* path_node::getTreeNodeFromPath(const std::string& path) {
  if (root == nullptr) {
    setLastError("path_node::getNodeFromInternalPath():: oTreeNode == nullptr");
    return nullptr;
  }
  // Exclusive rather than shared, because the first call may build the tree.
  std::unique_lock<std::shared_mutex> lock(m_oLock);
  if (!m_bTreeMade) {
    bool bFiled = false;
    for (path_source* poSource : m_vecSources) bFiled = bFiled || (poSource && poSource->getEntryCount());
    // Built once, on the first call that finds a filed entry; after that, insertEntries keeps the
    // tree current.
    if (bFiled) makeTree();
  }
  // The walk of the index reader's tree: segments as given, no lower-casing.
  walk_state oWalk(path);
  path_tree_node* poNode = this;
  for (;;) {
    const std::string& segment = getNextPathSegment(oWalk);
    if (segment.empty()) return poNode;
    poNode = poNode->findChild(segment);
    if (!poNode) return g_spoEmptyTreeNode.get();
  }
}

void path_node::fileIntoTree(u32 ref, bool bValue) {
  path_source* poSource = m_vecSources[ref >> kEntryBits];
  const u32 nEntry = ref & kEntryMask;
  // Filed paths have "\" between their segments, each one a key (an empty
  // one too, as the index reader keeps it).
  const char* p = poSource->getEntryPath(nEntry);
  path_tree_node* poNode = this;
  for (;;) {
    const char* pEnd = std::strchr(p, '\\');
    std::string segment = pEnd ? std::string(p, pEnd) : std::string(p);
    path_tree_node* poChild = poNode->findChild(segment);
    poNode = poChild ? poChild : poNode->addChild(std::move(segment));
    if (!pEnd) break;
    p = pEnd + 1;
  }
  // Only the entry that owns its path sets the leaf value, which may make its node. m_oValueRefs
  // records the reference behind each value so that removeSource can clear it.
  if (!bValue) return;
  poNode->value = poSource->getEntryNode(nEntry);
  m_oValueRefs[poNode] = ref;
}

void path_node::makeTree() {
  m_bTreeMade = true;
  for (u32 s = 1; s < m_vecSources.size(); ++s) {
    path_source* poSource = m_vecSources[s];
    if (!poSource) continue;
    const u32 n = poSource->getEntryCount();
    for (u32 i = 0; i < n; ++i) {
      // Every path makes its nodes; the value is the entry the table holds
      // for the path (the one filed last).
      std::string key(poSource->getEntryPath(i));
      // The hash is recomputed on a copy, since the table keeps hashes but not the slot of each
      // path.
      const u32 h = lowerAndHash(&key[0], key.size());
      const i64 slot = findSlot(key.data(), key.size(), h);
      const u32 ref = (s << kEntryBits) | i;
      // If entry 5 of source 1 and entry 3 of source 2 share a path and the table holds (2 << 24)
      // | 3, both walks make the same nodes, but only the latter sets the value.
      fileIntoTree(ref, slot >= 0 && static_cast<u32>(m_vecSlots[static_cast<size_t>(slot)]) == ref);
    }
  }
}

u32 path_node::addSource(path_source* poSource) {
  std::unique_lock<std::shared_mutex> lock(m_oLock);
  // Reuses the lowest index freed by removeSource before growing the list.
  for (u32 i = 1; i < m_vecSources.size(); ++i)
    if (!m_vecSources[i]) {
      m_vecSources[i] = poSource;
      return i;
    }
  // Returning 0 signals failure, because index 0 is never handed out.
  if (m_vecSources.size() > kMaxSources) return 0;
  m_vecSources.push_back(poSource);
  return static_cast<u32>(m_vecSources.size() - 1);
}

void path_node::removeSource(u32 nSource) {
  std::unique_lock<std::shared_mutex> lock(m_oLock);
  // Ignored for 0, for an index out of range, and for one already removed.
  if (nSource == 0 || nSource >= m_vecSources.size() || !m_vecSources[nSource]) return;
  m_vecSources[nSource] = nullptr;
  // The tree's nodes stay; the values that point into the source go.
  for (auto it = m_oValueRefs.begin(); it != m_oValueRefs.end();) {
    if ((it->second >> kEntryBits) == nSource) {
      it->first->value = nullptr;
      it = m_oValueRefs.erase(it);
    } else {
      ++it;
    }
  }
  bool bOthers = false;
  for (auto* po : m_vecSources) bOthers = bOthers || po != nullptr;
  if (!bOthers) {
    // With no sources left, the table's memory is released, not just cleared.
    std::vector<u64>().swap(m_vecSlots);
    m_nUsed = 0;
    return;
  }
  // Slots cannot simply be zeroed, because an empty slot would cut other paths' probe chains; the
  // rest are reinserted at the same capacity.
  rehash(m_vecSlots.size(), nSource);
}

void path_node::rehash(size_t nCapacity, u32 nDropSource) {
  // The hashes are kept in the slots: no path is read again.
  std::vector<u64> old;
  old.swap(m_vecSlots);
  m_vecSlots.assign(nCapacity, 0);
  m_nUsed = 0;
  const size_t mask = nCapacity - 1;
  for (u64 s : old) {
    // Filled slots carry a source of at least 1, so a source of 0 drops nothing.
    if (s == 0 || (static_cast<u32>(s) >> kEntryBits) == nDropSource) continue;
    size_t i = static_cast<u32>(s >> 32) & mask;
    while (m_vecSlots[i]) i = (i + 1) & mask;
    m_vecSlots[i] = s;
    ++m_nUsed;
  }
}

void path_node::growFor(size_t nWant) {
  // For example, 13 entries into an empty table: 16 * 3 / 4 = 12 is too few, so the table becomes
  // 32. The table never shrinks here.
  size_t cap = m_vecSlots.empty() ? 16 : m_vecSlots.size();
  // At most three quarters full keeps the probes short.
  while (cap * 3 / 4 < nWant) cap *= 2;
  if (cap != m_vecSlots.size()) rehash(cap);
}

void path_node::reserve(size_t nMore) {
  std::unique_lock<std::shared_mutex> lock(m_oLock);
  growFor(m_nUsed + nMore);
}

void path_node::insertEntries(u32 nSource, u32 nFirst, const u32* pHashes, u32 nCount,
                              const std::function<void()>& fnPublish) {
  std::unique_lock<std::shared_mutex> lock(m_oLock);
  // fnPublish runs under the exclusive lock before any slot is written, so readers see what it
  // publishes together with the new slots; it runs even when the source is not valid.
  if (fnPublish) fnPublish();
  if (nSource == 0 || nSource >= m_vecSources.size() || !m_vecSources[nSource]) return;
  path_source* poSource = m_vecSources[nSource];
  // Grows as if every entry were new, so the probe loop below always reaches an empty slot.
  growFor(m_nUsed + nCount);
  const size_t mask = m_vecSlots.size() - 1;
  u64* pSlots = m_vecSlots.data();
  // Prefetches the slot of the entry eight ahead, to hide cache misses during a large insert.
  const u32 nAhead = 8;
  for (u32 k = 0; k < nCount; ++k) {
    if (k + nAhead < nCount) __builtin_prefetch(pSlots + (pHashes[k + nAhead] & mask));
    const u32 h = pHashes[k];
    const u32 entry = nFirst + k;
    // pHashes[k] must be the lowerAndHash value of the path of entry nFirst + k, since lookups
    // recompute it that way.
    const u64 s = (static_cast<u64>(h) << 32) | (static_cast<u64>(nSource) << kEntryBits) | entry;
    size_t i = h & mask;
    for (;;) {
      u64 cur = pSlots[i];
      if (cur == 0) {
        pSlots[i] = s;
        ++m_nUsed;
        break;
      }
      // On the same hash the paths are compared: a different path keeps probing, and the same path
      // replaces the slot without changing m_nUsed.
      if (static_cast<u32>(cur >> 32) == h) {
        const char* key = poSource->getEntryPath(entry);
        if (!slotMatches(cur, key, std::strlen(key))) {
          i = (i + 1) & mask;
          continue;
        }
        pSlots[i] = s;  // the archive filed later wins
        break;
      }
      i = (i + 1) & mask;
    }
  }
  // A tree already made takes the new entries as the index reader files
  // them: in order, a later entry replacing the value of its path.
  if (m_bTreeMade)
    for (u32 k = 0; k < nCount; ++k) fileIntoTree((nSource << kEntryBits) | (nFirst + k), true);
}

// Filled slots, one per distinct path.
size_t path_node::getIndexedCount() const {
  std::shared_lock<std::shared_mutex> lock(m_oLock);
  return m_nUsed;
}

size_t path_node::getIndexBytes() const {
  std::shared_lock<std::shared_mutex> lock(m_oLock);
  // Counts the slot vector's capacity at 8 bytes a slot, empty slots included.
  return m_vecSlots.capacity() * sizeof(u64);
}
