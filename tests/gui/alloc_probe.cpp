// Replaces the global operator new and delete of the test program to follow
// large blocks. Small blocks only pay for one atomic load on delete.
#include "tests/gui/alloc_probe.h"
#include <atomic>
#include <cstdlib>
#include <new>

namespace {
constexpr int kSlots = 64;
// Up to 64 large blocks can be followed at once. Any beyond that, live at the same time, are not
// counted.
std::atomic<void*> g_apLarge[kSlots];
std::atomic<int> g_nLarge{0};

// The first empty slot is claimed by compare-and-swap, so two threads never take the same one.
// With all slots taken, the block goes unrecorded.
void remember(void* p) {
  for (auto& slot : g_apLarge) {
    void* expected = nullptr;
    if (slot.compare_exchange_strong(expected, p)) {
      ++g_nLarge;
      return;
    }
  }
}

void forget(void* p) {
  // A zero count skips the scan; this is the one atomic load that small blocks pay on delete.
  if (g_nLarge.load() == 0) return;
  for (auto& slot : g_apLarge) {
    void* expected = p;
    // Only the slot holding exactly p is emptied, so a block that was never recorded matches none.
    if (slot.compare_exchange_strong(expected, nullptr)) {
      --g_nLarge;
      return;
    }
  }
}

void* allocate(std::size_t n) {
  // A request of 0 asks malloc for 1 byte, so malloc is never called with 0.
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  if (n >= alloc_probe::kLargeBlock) remember(p);
  return p;
}

void release(void* p) {
  if (!p) return;
  forget(p);
  std::free(p);
}
}  // namespace

int alloc_probe::liveLargeBlocks() { return g_nLarge.load(); }

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
// The nothrow form turns the bad_alloc thrown by allocate into a null return.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
