#pragma once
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
namespace block_cache {

// Requests smaller than this, or larger than kLargest, are not taken.
constexpr size_t kSmallest = 128 * 1024;
constexpr size_t kLargest = size_t(1) << 30;
// Committed bytes kept waiting for reuse, at most (by default).
constexpr size_t kDefaultLimit = 64u << 20;

// At least `bytes` bytes aligned to 64, or nullptr when the request is not
// taken (its size, or no address space or memory left): the caller then
// asks the heap.
void* allocate(size_t bytes);
// Takes back a block from allocate and returns true; false for any other
// pointer (nullptr included), which is left alone.
bool release(void* p);
// Bytes the block at p may hold (its size class less the header); p must be
// a block from allocate.
size_t usableSize(const void* p);

// Committed bytes waiting for reuse now.
size_t cachedBytes();
// The limit on them; a lower one decommits what is over it at once.
void setLimit(size_t bytes);
size_t limit();

}  // namespace block_cache
