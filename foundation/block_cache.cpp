#include "foundation/block_cache.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <initializer_list>

namespace block_cache {
namespace {

// Each block begins with this header; the caller's bytes follow it, aligned
// to 64. The header's page stays committed while the block waits
// decommitted, so the lists can run through it.
struct header {
  std::uint64_t m_nMagic;
  size_t m_nSize;  // the whole block, header included
  unsigned m_nClass;
  bool m_bFree;
  header* m_pNext;  // in its class's list while free
};
constexpr size_t kHeader = 64;
static_assert(sizeof(header) <= kHeader, "the header fits before the caller's bytes");
constexpr std::uint64_t kMagic = 0x6b636f6c42647256ull;
constexpr size_t kGrain = 64 * 1024;  // the system's allocation granularity
constexpr size_t kPage = 4096;
// 16 classes of 64 KB steps up to 1 MB, then 8 to each doubling up to
// just over kLargest.
constexpr unsigned kClasses = 16 + 8 * 11;

struct size_class {
  size_t m_nSize;
  unsigned m_nIndex;
};

unsigned log2Floor(size_t v) {
  unsigned k = 0;
  while (v >>= 1) ++k;
  return k;
}

size_class classOf(size_t total) {
  if (total <= (size_t(1) << 20)) {
    const size_t size = (total + kGrain - 1) / kGrain * kGrain;
    return {size, static_cast<unsigned>(size / kGrain - 1)};
  }
  const size_t step = size_t(1) << (log2Floor(total) - 3);
  const size_t size = (total + step - 1) / step * step;
  const unsigned k = log2Floor(size);
  const size_t eighths = size >> (k - 3);  // 8 to 15
  return {size, 16 + (k - 20) * 8 + static_cast<unsigned>(eighths - 8)};
}

// What the cache holds; every field but the range's ends under the lock.
SRWLOCK g_oLock = SRWLOCK_INIT;
std::atomic<char*> g_pBase{nullptr};
size_t g_nReserved = 0;  // written before g_pBase, read after it
bool g_bNoRange = false;
char* g_pBump = nullptr;  // the first address no block has had
header* g_aCommitted[kClasses] = {};
header* g_aDecommitted[kClasses] = {};
size_t g_nCached = 0;
size_t g_nLimit = kDefaultLimit;

struct lock_guard {
  lock_guard() { AcquireSRWLockExclusive(&g_oLock); }
  ~lock_guard() { ReleaseSRWLockExclusive(&g_oLock); }
  lock_guard(const lock_guard&) = delete;
  lock_guard& operator=(const lock_guard&) = delete;
};

// Reserves the range at the first request (the lock held). Address space is
// plentiful on 64-bit Windows; a smaller range is tried when a large one is
// refused.
bool reserveRange() {
  if (g_pBase.load(std::memory_order_relaxed)) return true;
  if (g_bNoRange) return false;
  for (size_t gb : {size_t(16), size_t(4), size_t(1)}) {
    const size_t bytes = gb << 30;
    if (void* p = VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_NOACCESS)) {
      g_nReserved = bytes;
      g_pBump = static_cast<char*>(p);
      g_pBase.store(static_cast<char*>(p), std::memory_order_release);
      return true;
    }
  }
  g_bNoRange = true;
  return false;
}

header* pop(header** list) {
  header* h = *list;
  if (h) *list = h->m_pNext;
  return h;
}

void push(header** list, header* h) {
  h->m_pNext = *list;
  *list = h;
}

// Decommits the largest waiting blocks until what waits is within the
// limit (the lock held).
void trim() {
  for (unsigned c = kClasses; c-- > 0 && g_nCached > g_nLimit;) {
    while (g_nCached > g_nLimit) {
      header* h = pop(&g_aCommitted[c]);
      if (!h) break;
      g_nCached -= h->m_nSize;
      VirtualFree(reinterpret_cast<char*>(h) + kPage, h->m_nSize - kPage, MEM_DECOMMIT);
      push(&g_aDecommitted[c], h);
    }
  }
}

header* headerOf(const void* p) {
  return reinterpret_cast<header*>(static_cast<char*>(const_cast<void*>(p)) - kHeader);
}

bool ours(const void* p) {
  char* base = g_pBase.load(std::memory_order_acquire);
  const char* at = static_cast<const char*>(p);
  return base && at >= base + kHeader && at < base + g_nReserved;
}

}  // namespace

void* allocate(size_t bytes) {
  if (bytes < kSmallest || bytes > kLargest) return nullptr;
  const size_class c = classOf(bytes + kHeader);
  header* h = nullptr;
  bool commit = false;
  {
    lock_guard lock;
    if (!reserveRange()) return nullptr;
    if ((h = pop(&g_aCommitted[c.m_nIndex]))) {
      g_nCached -= h->m_nSize;
    } else if ((h = pop(&g_aDecommitted[c.m_nIndex]))) {
      commit = true;
    } else {
      char* base = g_pBase.load(std::memory_order_relaxed);
      if (static_cast<size_t>(base + g_nReserved - g_pBump) < c.m_nSize) return nullptr;
      char* p = g_pBump;
      g_pBump += c.m_nSize;
      // A new block: committed whole, then given its header.
      if (!VirtualAlloc(p, c.m_nSize, MEM_COMMIT, PAGE_READWRITE)) {
        // No memory now: the address waits, header page alone, for a later
        // request of its class.
        if (!VirtualAlloc(p, kPage, MEM_COMMIT, PAGE_READWRITE)) return nullptr;
        h = reinterpret_cast<header*>(p);
        *h = {kMagic, c.m_nSize, c.m_nIndex, true, nullptr};
        push(&g_aDecommitted[c.m_nIndex], h);
        return nullptr;
      }
      h = reinterpret_cast<header*>(p);
      *h = {kMagic, c.m_nSize, c.m_nIndex, true, nullptr};
    }
  }
  if (commit && !VirtualAlloc(reinterpret_cast<char*>(h) + kPage, h->m_nSize - kPage, MEM_COMMIT, PAGE_READWRITE)) {
    lock_guard lock;
    push(&g_aDecommitted[h->m_nClass], h);
    return nullptr;
  }
  h->m_bFree = false;
  h->m_pNext = nullptr;
  return reinterpret_cast<char*>(h) + kHeader;
}

bool release(void* p) {
  if (!p || !ours(p)) return false;
  header* h = headerOf(p);
  lock_guard lock;
  // A block freed twice is taken back once.
  if (h->m_nMagic != kMagic || h->m_bFree) return true;
  h->m_bFree = true;
  push(&g_aCommitted[h->m_nClass], h);
  g_nCached += h->m_nSize;
  trim();
  return true;
}

size_t usableSize(const void* p) { return headerOf(p)->m_nSize - kHeader; }

size_t cachedBytes() {
  lock_guard lock;
  return g_nCached;
}

void setLimit(size_t bytes) {
  lock_guard lock;
  g_nLimit = bytes;
  trim();
}

size_t limit() {
  lock_guard lock;
  return g_nLimit;
}

}  // namespace block_cache
