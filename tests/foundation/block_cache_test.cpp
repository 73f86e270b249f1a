#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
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

TEST(BlockCache, ABlockFreedTwiceIsHandedOutOnce) {
  void* p = block_cache::allocate(200 * KB);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(block_cache::release(p));
  EXPECT_TRUE(block_cache::release(p));
  void* a = block_cache::allocate(200 * KB);
  void* b = block_cache::allocate(200 * KB);
  EXPECT_NE(a, b);
  block_cache::release(a);
  block_cache::release(b);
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
