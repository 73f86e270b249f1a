// The program's operator new and delete, counting through alloc_meter. Each
// block carries its size in a header of 16 bytes, which keeps the blocks as
// aligned as malloc's.
#include "tests/fbx/alloc_meter.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

namespace {

constexpr std::size_t kHeader = 16;
// Bytes requested by the blocks handed out now, without their headers.
std::atomic<std::size_t> s_nHeld{0};
// What was held when the measurement started; the cap and the peak are both counted above it.
std::atomic<std::size_t> s_nBase{0};
std::atomic<std::size_t> s_nPeak{0};
std::atomic<std::size_t> s_nCap{0};
std::atomic<std::size_t> s_nRefuseFrom{0};
std::atomic<std::size_t> s_nRefused{0};
std::atomic<bool> s_bOn{false};
std::atomic<bool> s_bOtherThreads{false};
std::thread::id s_oOwner;

// Null when the request is refused or malloc has nothing.
void* take(std::size_t n) {
  if (s_bOn.load()) {
    const std::size_t from = s_nRefuseFrom.load(), cap = s_nCap.load();
    // A refusal needs a running measurement; with base 400 and cap 1000, holding 1300 and asking
    // for 200 is refused, because 1500 exceeds 1400.
    if ((from && n >= from) || (cap && s_nHeld.load() + n > s_nBase.load() + cap) ||
        (s_bOtherThreads.load() && std::this_thread::get_id() != s_oOwner)) {
      ++s_nRefused;
      return nullptr;
    }
  }
  auto* p = static_cast<unsigned char*>(std::malloc(n + kHeader));
  if (!p) return nullptr;
  *reinterpret_cast<std::size_t*>(p) = n;
  // The loop raises the peak only while this total is higher; a failed exchange reloads the peak,
  // and the loop ends once another thread has stored a higher one.
  const std::size_t held = s_nHeld += n;
  std::size_t peak = s_nPeak.load();
  while (held > peak && !s_nPeak.compare_exchange_weak(peak, held)) {
  }
  return p + kHeader;
}

void give(void* q) {
  if (!q) return;
  unsigned char* p = static_cast<unsigned char*>(q) - kHeader;
  // Subtracts the size recorded by take, so the held total drops by exactly what that block added.
  s_nHeld -= *reinterpret_cast<std::size_t*>(p);
  std::free(p);
}

}  // namespace

namespace alloc_meter {

void start(std::size_t cap, std::size_t refuseFrom) {
  s_nBase = s_nHeld.load();
  // The peak starts at the base, so stop returns 0 when nothing more was held.
  s_nPeak = s_nBase.load();
  s_nCap = cap;
  s_nRefuseFrom = refuseFrom;
  s_nRefused = 0;
  s_bOn = true;
}

std::size_t stop() {
  s_bOn = false;
  s_bOtherThreads = false;
  // With base 400 and peak 1000, this returns 600.
  return s_nPeak.load() - s_nBase.load();
}

std::size_t refused() { return s_nRefused.load(); }

void refuseOtherThreads(bool on) {
  s_oOwner = std::this_thread::get_id();
  s_bOtherThreads = on;
}

}  // namespace alloc_meter

void* operator new(std::size_t n) {
  void* p = take(n);
  // Only the throwing forms raise bad_alloc; the nothrow forms return the null.
  if (!p) throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return take(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return take(n); }
void operator delete(void* p) noexcept { give(p); }
void operator delete[](void* p) noexcept { give(p); }
// The size passed in is ignored; the header's recorded size is used.
void operator delete(void* p, std::size_t) noexcept { give(p); }
void operator delete[](void* p, std::size_t) noexcept { give(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { give(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { give(p); }
