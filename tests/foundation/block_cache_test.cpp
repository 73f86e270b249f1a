#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <functional>
#include <future>
#include <set>
#include <thread>
#include <vector>

#include "foundation/block_cache.h"

namespace {
constexpr size_t KB = 1024;

bool aligned64(const void* p) { return reinterpret_cast<std::uintptr_t>(p) % 64 == 0; }

// Restores the cache's limit when a test ends.
struct limit_scope {
  size_t m_nSaved = block_cache::limit();
  ~limit_scope() { block_cache::setLimit(m_nSaved); }
};
}  // namespace

TEST(BlockCache, AFreedBlockServesTheNextRequestOfItsSizeClass) {
  void* p = block_cache::allocate(300 * KB);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(aligned64(p));
  EXPECT_GE(block_cache::usableSize(p), 300 * KB);
  std::memset(p, 0x5a, 300 * KB);
  void* other = block_cache::allocate(700 * KB);  // another class
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, p);
  const size_t cached = block_cache::cachedBytes();
  EXPECT_TRUE(block_cache::release(p));
  EXPECT_GT(block_cache::cachedBytes(), cached);
  // 310 KB falls in the class of 300 KB: the same block, still paged in.
  void* again = block_cache::allocate(310 * KB);
  EXPECT_EQ(again, p);
  EXPECT_EQ(static_cast<unsigned char*>(again)[1000], 0x5a);
  EXPECT_TRUE(block_cache::release(again));
  EXPECT_TRUE(block_cache::release(other));
}

TEST(BlockCache, TakesNoRequestOrPointerThatIsNotItsOwn) {
  EXPECT_EQ(block_cache::allocate(0), nullptr);
  EXPECT_EQ(block_cache::allocate(block_cache::kSmallest - 1), nullptr);
  EXPECT_EQ(block_cache::allocate(block_cache::kLargest + 1), nullptr);
  EXPECT_FALSE(block_cache::release(nullptr));
  void* heap = std::malloc(block_cache::kSmallest);
  EXPECT_FALSE(block_cache::release(heap));
  std::free(heap);
  int local = 0;
  EXPECT_FALSE(block_cache::release(&local));
}

TEST(BlockCache, WhatWaitsStaysWithinTheLimitAndDecommittedBlocksServeAgain) {
  limit_scope restore;
  block_cache::setLimit(1024 * KB);
  std::vector<void*> blocks;
  for (int i = 0; i < 6; ++i) {
    blocks.push_back(block_cache::allocate(500 * KB));
    ASSERT_NE(blocks.back(), nullptr);
    std::memset(blocks.back(), i + 1, 500 * KB);
  }
  for (void* p : blocks) block_cache::release(p);
  EXPECT_LE(block_cache::cachedBytes(), 1024 * KB);
  // All six again, decommitted ones paged in afresh: each is whole and
  // none is shared.
  std::set<void*> again;
  for (int i = 0; i < 6; ++i) {
    void* p = block_cache::allocate(500 * KB);
    ASSERT_NE(p, nullptr);
    std::memset(p, 0x77, 500 * KB);
    again.insert(p);
  }
  EXPECT_EQ(again.size(), 6u);
  for (void* p : again) EXPECT_EQ(static_cast<unsigned char*>(p)[500 * KB - 1], 0x77);
  for (void* p : again) block_cache::release(p);
  block_cache::setLimit(0);
  EXPECT_EQ(block_cache::cachedBytes(), 0u);
}

TEST(BlockCache, ThreadsNeverShareABlock) {
  std::vector<std::thread> threads;
  std::vector<int> failures(8, 0);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t, &failures] {
      std::vector<std::pair<unsigned char*, size_t>> held;
      for (int i = 0; i < 300; ++i) {
        const size_t n = (128 + 97 * ((i * 7 + t) % 23)) * KB;
        auto* p = static_cast<unsigned char*>(block_cache::allocate(n));
        if (!p) {
          ++failures[t];
          continue;
        }
        std::memset(p, t + 1, n);
        held.push_back({p, n});
        if (held.size() > 3) {
          auto [q, m] = held.front();
          held.erase(held.begin());
          if (q[0] != t + 1 || q[m / 2] != t + 1 || q[m - 1] != t + 1) ++failures[t];
          block_cache::release(q);
        }
      }
      for (auto [q, m] : held) {
        if (q[m - 1] != t + 1) ++failures[t];
        block_cache::release(q);
      }
    });
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

// This test program has the program's operator new: large vectors live in
// the cache and go back to it, small ones do not.
TEST(BlockCache, TheProgramsOperatorNewKeepsLargeBlocks) {
  limit_scope restore;
  block_cache::setLimit(0);  // what earlier tests left
  block_cache::setLimit(block_cache::kDefaultLimit);
  const size_t before = block_cache::cachedBytes();
  { std::vector<char> small(1000, 'a'); }
  EXPECT_EQ(block_cache::cachedBytes(), before);
  std::uintptr_t first = 0;
  {
    std::vector<char> large(600 * KB, 'b');
    first = reinterpret_cast<std::uintptr_t>(large.data());
  }
  const size_t after = block_cache::cachedBytes();
  EXPECT_GT(after, before);
  std::vector<char> next(600 * KB, 'c');
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(next.data()), first);
}

// ---- a cache of its own over system calls that fail when a test says so

namespace {
struct fake_system {
  size_t m_nRefuseReserveAbove = ~size_t(0);
  bool m_bRefuseCommit = false;  // commits larger than one page
  int m_nReserves = 0;
  std::vector<void*> m_vecRanges;
  std::function<void()> m_fnDuringCommit, m_fnDuringDecommit;
};
fake_system* g_poFake = nullptr;

void* fakeReserve(size_t bytes) {
  ++g_poFake->m_nReserves;
  if (bytes > g_poFake->m_nRefuseReserveAbove) return nullptr;
  void* p = VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_NOACCESS);
  if (p) g_poFake->m_vecRanges.push_back(p);
  return p;
}
bool fakeCommit(void* p, size_t bytes) {
  if (g_poFake->m_fnDuringCommit) g_poFake->m_fnDuringCommit();
  if (g_poFake->m_bRefuseCommit && bytes > 4096) return false;
  return VirtualAlloc(p, bytes, MEM_COMMIT, PAGE_READWRITE) != nullptr;
}
void fakeDecommit(void* p, size_t bytes) {
  if (g_poFake->m_fnDuringDecommit) g_poFake->m_fnDuringDecommit();
  VirtualFree(p, bytes, MEM_DECOMMIT);
}
constexpr block_cache::system_calls kFakeCalls = {&fakeReserve, &fakeCommit, &fakeDecommit};

class BlockCacheFailures : public ::testing::Test {
protected:
  void SetUp() override { g_poFake = &m_oFake; }
  void TearDown() override {
    for (void* p : m_oFake.m_vecRanges) VirtualFree(p, 0, MEM_RELEASE);
    g_poFake = nullptr;
  }
  fake_system m_oFake;
};
constexpr size_t MB = 1024 * KB;
}  // namespace

TEST_F(BlockCacheFailures, ARefusedRangeIsTriedSmallerAndARangeNeverGrantedIsNotAskedForAgain) {
  m_oFake.m_nRefuseReserveAbove = 0;
  block_cache::cache none(kFakeCalls, 8 * MB, 4 * MB, 2 * MB);
  EXPECT_EQ(none.allocate(200 * KB), nullptr);
  EXPECT_EQ(m_oFake.m_nReserves, 3);
  EXPECT_EQ(none.allocate(200 * KB), nullptr);
  EXPECT_EQ(m_oFake.m_nReserves, 3);
  int local = 0;
  EXPECT_FALSE(none.release(&local));

  m_oFake.m_nReserves = 0;
  m_oFake.m_nRefuseReserveAbove = 4 * MB;
  block_cache::cache smaller(kFakeCalls, 8 * MB, 4 * MB, 2 * MB);
  void* p = smaller.allocate(200 * KB);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(m_oFake.m_nReserves, 2);
  std::memset(p, 1, 200 * KB);
  EXPECT_TRUE(smaller.release(p));
}

TEST_F(BlockCacheFailures, WhenTheRangeIsUsedUpOnlyFreedBlocksServe) {
  block_cache::cache c(kFakeCalls, 2 * MB);
  // 500 KB and the header take a block of 512 KB: four fit in 2 MB.
  std::vector<void*> blocks;
  for (int i = 0; i < 4; ++i) {
    blocks.push_back(c.allocate(500 * KB));
    ASSERT_NE(blocks.back(), nullptr);
    std::memset(blocks.back(), i, 500 * KB);
  }
  EXPECT_EQ(c.allocate(500 * KB), nullptr);
  EXPECT_EQ(c.allocate(800 * KB), nullptr);  // another class: no addresses left for it either
  EXPECT_TRUE(c.release(blocks[1]));
  EXPECT_EQ(c.allocate(500 * KB), blocks[1]);
  for (void* p : blocks) EXPECT_TRUE(c.release(p));
}

TEST_F(BlockCacheFailures, ARefusedCommitTakesNothingAndItsAddressesServeTheNextRequest) {
  block_cache::cache c(kFakeCalls, 4 * MB);
  // New addresses whose memory is refused.
  m_oFake.m_bRefuseCommit = true;
  EXPECT_EQ(c.allocate(300 * KB), nullptr);
  m_oFake.m_bRefuseCommit = false;
  void* first = c.allocate(300 * KB);
  ASSERT_NE(first, nullptr);
  std::memset(first, 0x33, 300 * KB);

  // A decommitted block whose memory is refused when it is wanted again.
  c.setLimit(0);
  EXPECT_TRUE(c.release(first));
  EXPECT_EQ(c.cachedBytes(), 0u);
  m_oFake.m_bRefuseCommit = true;
  EXPECT_EQ(c.allocate(300 * KB), nullptr);
  m_oFake.m_bRefuseCommit = false;
  void* again = c.allocate(300 * KB);
  EXPECT_EQ(again, first);
  ASSERT_NE(again, nullptr);
  std::memset(again, 0x44, 300 * KB);
  EXPECT_TRUE(c.release(again));
}

// Committing or decommitting a large block may take long: other threads'
// requests must not wait for it.
TEST_F(BlockCacheFailures, NoRequestWaitsWhileMemoryIsCommittedOrDecommitted) {
  block_cache::cache c(kFakeCalls, 8 * MB);
  std::vector<std::future<size_t>> probes;
  std::vector<bool> answered;
  auto probe = [&] {
    probes.push_back(std::async(std::launch::async, [&c] { return c.cachedBytes(); }));
    // A request that waits for the commit never answers: the limit is only
    // for a machine busy with other work.
    answered.push_back(probes.back().wait_for(std::chrono::seconds(120)) == std::future_status::ready);
  };
  m_oFake.m_fnDuringCommit = probe;
  void* p = c.allocate(1 * MB);
  ASSERT_NE(p, nullptr);
  m_oFake.m_fnDuringCommit = nullptr;
  m_oFake.m_fnDuringDecommit = probe;
  c.setLimit(0);
  EXPECT_TRUE(c.release(p));  // over the limit: decommitted at once
  m_oFake.m_fnDuringDecommit = nullptr;
  for (auto& f : probes) f.wait();
  ASSERT_EQ(answered.size(), 2u);
  EXPECT_TRUE(answered[0]) << "a request waited while a block was committed";
  EXPECT_TRUE(answered[1]) << "a request waited while a block was decommitted";
}
