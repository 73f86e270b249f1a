#pragma once
#include <windows.h>

#include <atomic>
#include <cstddef>

// Large blocks of memory kept for reuse.
//
// The system heap takes blocks this large straight from the system and gives
// them straight back when they are freed, so every new one is paged in again,
// a page at a time, on first touch. Work that makes and drops large arrays
// over and over (an FBX export builds and frees some 25 MB of them per file)
// then spends more time in page faults than in its own work. Blocks freed
// here stay committed, up to a limit, for the next request of their size.
//
// The blocks come from one range of address space reserved at the first
// request; a pointer is known as one of ours by its address alone. Requests
// of the same size class (steps of 64 KB up to 1 MB, then of an eighth of
// each doubling) share freed blocks; past the limit the largest waiting
// blocks are decommitted, their addresses kept for their class.
//
// One lock guards the lists; it is never held while memory is committed or
// decommitted, which may take long for a large block, so other threads'
// requests never queue behind such a call.
namespace block_cache {

// Requests smaller than this, or larger than kLargest, are not taken.
constexpr size_t kSmallest = 128 * 1024;
constexpr size_t kLargest = size_t(1) << 30;
// Committed bytes kept waiting for reuse, at most (by default).
constexpr size_t kDefaultLimit = 64u << 20;

// The calls a cache makes to the system for its memory. The process's cache
// uses VirtualAlloc and VirtualFree; tests give a cache of their own calls
// that fail when they choose.
struct system_calls {
  // Reserves bytes of address space; null when refused.
  void* (*m_pfnReserve)(size_t bytes);
  // Commits bytes at p (inside the reserved range); false when refused.
  bool (*m_pfnCommit)(void* p, size_t bytes);
  // Gives the memory of bytes at p back to the system; the addresses stay
  // reserved.
  void (*m_pfnDecommit)(void* p, size_t bytes);
};

// The calls of the process's cache.
extern const system_calls kSystemCalls;

class cache {
public:
  // A cache that reserves its range at its first request, trying the sizes
  // in order (a size of 0 ends the list) until the system grants one.
  constexpr cache(const system_calls& calls, size_t nRange0, size_t nRange1 = 0, size_t nRange2 = 0)
      : m_oCalls(calls), m_aRangeSizes{nRange0, nRange1, nRange2} {}
  cache(const cache&) = delete;
  cache& operator=(const cache&) = delete;

  // At least `bytes` bytes aligned to 64, or nullptr when the request is not
  // taken (its size, no range, the range used up, or a commit refused): the
  // caller then asks the heap.
  void* allocate(size_t bytes);
  // Takes back a block from allocate and returns true; false for any other
  // pointer (nullptr included), which is left alone. A block freed twice is
  // the caller's fault, as with any allocator: it may then be handed out
  // twice.
  bool release(void* p);
  // Bytes the block at p may hold (its size class less the header); p must
  // be a block from allocate.
  static size_t usableSize(const void* p);
  // Committed bytes waiting for reuse now.
  size_t cachedBytes();
  // The limit on them; a lower one decommits what is over it at once.
  void setLimit(size_t bytes);
  size_t limit();

private:
  struct header;
  struct lock_guard;
  bool reserveRange();
  bool ours(const void* p) const;
  header* takeOverLimit();
  void decommitAll(header* list);
  void fileDecommitted(header* h);

  system_calls m_oCalls;
  size_t m_aRangeSizes[3];
  // What the cache holds; every field but the range's ends under the lock.
  SRWLOCK m_oLock = SRWLOCK_INIT;
  std::atomic<char*> m_pBase{nullptr};
  size_t m_nReserved = 0;  // written before m_pBase, read after it
  bool m_bNoRange = false;
  char* m_pBump = nullptr;  // the first address no block has had
  static constexpr unsigned kClasses = 16 + 8 * 11;
  header* m_aCommitted[kClasses] = {};
  header* m_aDecommitted[kClasses] = {};
  size_t m_nCached = 0;
  size_t m_nLimit = kDefaultLimit;
};

// The process's cache (a range of 16 GB, or 4 or 1 GB when that is refused),
// through which the program's operator new takes its large blocks.
void* allocate(size_t bytes);
bool release(void* p);
size_t usableSize(const void* p);
size_t cachedBytes();
void setLimit(size_t bytes);
size_t limit();

}  // namespace block_cache
