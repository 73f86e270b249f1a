#include "foundation/block_cache.h"

#include <cstdint>

namespace block_cache {

// Each block begins with this header; the caller's bytes follow it, aligned
// to 64. The header's page stays committed while the block waits
// decommitted, so the lists can run through it.
struct cache::header {
  std::uint64_t m_nMagic;
  size_t m_nSize;  // the whole block, header included
  unsigned m_nClass;
  header* m_pNext;  // in a list while the block waits
};

struct cache::lock_guard {
  explicit lock_guard(SRWLOCK& lock) : m_oLock(lock) { AcquireSRWLockExclusive(&m_oLock); }
  ~lock_guard() { ReleaseSRWLockExclusive(&m_oLock); }
  lock_guard(const lock_guard&) = delete;
  lock_guard& operator=(const lock_guard&) = delete;
  SRWLOCK& m_oLock;
};

namespace {

constexpr size_t kHeader = 64;
constexpr std::uint64_t kMagic = 0x6b636f6c42647256ull;
constexpr size_t kGrain = 64 * 1024;  // the system's allocation granularity
constexpr size_t kPage = 4096;

struct size_class {
  size_t m_nSize;
  unsigned m_nIndex;
};

unsigned log2Floor(size_t v) {
  unsigned k = 0;
  while (v >>= 1) ++k;
  return k;
}

// 16 classes of 64 KB steps up to 1 MB, then 8 to each doubling up to just
// over kLargest.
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

template <class H>
H* pop(H** list) {
  H* h = *list;
  if (h) *list = h->m_pNext;
  return h;
}

template <class H>
void push(H** list, H* h) {
  h->m_pNext = *list;
  *list = h;
}

void* systemReserve(size_t bytes) { return VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_NOACCESS); }
bool systemCommit(void* p, size_t bytes) { return VirtualAlloc(p, bytes, MEM_COMMIT, PAGE_READWRITE) != nullptr; }
void systemDecommit(void* p, size_t bytes) { VirtualFree(p, bytes, MEM_DECOMMIT); }

constexpr system_calls kProcessCalls = {&systemReserve, &systemCommit, &systemDecommit};

}  // namespace

const system_calls kSystemCalls = kProcessCalls;


// Reserves the range at the first request (the lock held). Address space is
// plentiful on 64-bit Windows; a smaller range is tried when a large one is
// refused, and a cache refused every size stops asking.
bool cache::reserveRange() {
  static_assert(sizeof(header) <= kHeader, "the header fits before the caller's bytes");
  if (m_pBase.load(std::memory_order_relaxed)) return true;
  if (m_bNoRange) return false;
  for (size_t bytes : m_aRangeSizes) {
    if (bytes == 0) break;
    if (void* p = m_oCalls.m_pfnReserve(bytes)) {
      m_nReserved = bytes;
      m_pBump = static_cast<char*>(p);
      m_pBase.store(static_cast<char*>(p), std::memory_order_release);
      return true;
    }
  }
  m_bNoRange = true;
  return false;
}

bool cache::ours(const void* p) const {
  char* base = m_pBase.load(std::memory_order_acquire);
  const char* at = static_cast<const char*>(p);
  return base && at >= base + kHeader && at < base + m_nReserved;
}

// Takes the largest waiting blocks off their lists until what waits is
// within the limit (the lock held), and returns them linked: the caller
// decommits them once the lock is released.
cache::header* cache::takeOverLimit() {
  header* evicted = nullptr;
  for (unsigned c = kClasses; c-- > 0 && m_nCached > m_nLimit;) {
    while (m_nCached > m_nLimit) {
      header* h = pop(&m_aCommitted[c]);
      if (!h) break;
      m_nCached -= h->m_nSize;
      push(&evicted, h);
    }
  }
  return evicted;
}

// Decommits each block of the list but its header page (without the lock),
// then files them for their classes.
void cache::decommitAll(header* list) {
  if (!list) return;
  for (header* h = list; h; h = h->m_pNext)
    m_oCalls.m_pfnDecommit(reinterpret_cast<char*>(h) + kPage, h->m_nSize - kPage);
  lock_guard lock(m_oLock);
  while (header* h = pop(&list)) push(&m_aDecommitted[h->m_nClass], h);
}

void cache::fileDecommitted(header* h) {
  lock_guard lock(m_oLock);
  push(&m_aDecommitted[h->m_nClass], h);
}

void* cache::allocate(size_t bytes) {
  if (bytes < kSmallest || bytes > kLargest) return nullptr;
  const size_class c = classOf(bytes + kHeader);
  // Which block serves, chosen under the lock: a committed one waiting, a
  // decommitted one to commit again, or new addresses from the range.
  header* h = nullptr;
  char* fresh = nullptr;
  {
    lock_guard lock(m_oLock);
    if (!reserveRange()) return nullptr;
    if ((h = pop(&m_aCommitted[c.m_nIndex]))) {
      m_nCached -= h->m_nSize;
      h->m_pNext = nullptr;
      return reinterpret_cast<char*>(h) + kHeader;
    }
    if (!(h = pop(&m_aDecommitted[c.m_nIndex]))) {
      char* base = m_pBase.load(std::memory_order_relaxed);
      if (static_cast<size_t>(base + m_nReserved - m_pBump) < c.m_nSize) return nullptr;
      fresh = m_pBump;
      m_pBump += c.m_nSize;
    }
  }
  // Its memory, committed without the lock.
  if (h) {
    if (!m_oCalls.m_pfnCommit(reinterpret_cast<char*>(h) + kPage, h->m_nSize - kPage)) {
      fileDecommitted(h);  // no memory now: the block waits for a later request
      return nullptr;
    }
  } else if (m_oCalls.m_pfnCommit(fresh, c.m_nSize)) {
    h = reinterpret_cast<header*>(fresh);
    *h = {kMagic, c.m_nSize, c.m_nIndex, nullptr};
  } else {
    // No memory now: the new addresses wait, their header page alone
    // committed, for a later request of their class (without even that page
    // they stay unused).
    if (m_oCalls.m_pfnCommit(fresh, kPage)) {
      h = reinterpret_cast<header*>(fresh);
      *h = {kMagic, c.m_nSize, c.m_nIndex, nullptr};
      fileDecommitted(h);
    }
    return nullptr;
  }
  h->m_pNext = nullptr;
  return reinterpret_cast<char*>(h) + kHeader;
}

bool cache::release(void* p) {
  if (!p || !ours(p)) return false;
  header* h = reinterpret_cast<header*>(static_cast<char*>(p) - kHeader);
  if (h->m_nMagic != kMagic) return true;  // inside the range but no block of ours: left alone
  header* evicted;
  {
    lock_guard lock(m_oLock);
    push(&m_aCommitted[h->m_nClass], h);
    m_nCached += h->m_nSize;
    evicted = takeOverLimit();
  }
  decommitAll(evicted);
  return true;
}

size_t cache::usableSize(const void* p) {
  return reinterpret_cast<const header*>(static_cast<const char*>(p) - kHeader)->m_nSize - kHeader;
}

size_t cache::cachedBytes() {
  lock_guard lock(m_oLock);
  return m_nCached;
}

void cache::setLimit(size_t bytes) {
  header* evicted;
  {
    lock_guard lock(m_oLock);
    m_nLimit = bytes;
    evicted = takeOverLimit();
  }
  decommitAll(evicted);
}

size_t cache::limit() {
  lock_guard lock(m_oLock);
  return m_nLimit;
}

namespace {
// Constant-initialised (its arguments are constants): the program's operator
// new may call it before any constructor of the program has run.
__constinit cache g_oProcessCache(kProcessCalls, size_t(16) << 30, size_t(4) << 30, size_t(1) << 30);
}  // namespace

void* allocate(size_t bytes) { return g_oProcessCache.allocate(bytes); }
bool release(void* p) { return g_oProcessCache.release(p); }
size_t usableSize(const void* p) { return cache::usableSize(p); }
size_t cachedBytes() { return g_oProcessCache.cachedBytes(); }
void setLimit(size_t bytes) { g_oProcessCache.setLimit(bytes); }
size_t limit() { return g_oProcessCache.limit(); }

}  // namespace block_cache
