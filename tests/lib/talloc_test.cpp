// The pool allocator: rounding, block sizes, the switch to a new block, alignment within
// blocks, and running out of memory at each of its allocations.

#include "zelko/talloc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "lib/failing_malloc.h"

namespace {

size_t block_count(const talloc_context *pool) {
  size_t n = 0;
  for (const talloc_block *b = pool->list; b != nullptr; b = b->next)
    n++;
  return n;
}

TEST(Talloc, PiecesAreRoundedAboveTheRequest) {
  struct Case {
    size_t request, used;
  };
  for (Case c :
       {Case{0, 32}, Case{1, 32}, Case{31, 32}, Case{32, 64}, Case{100, 128}, Case{8191, 8192}}) {
    talloc_context *pool = talloc_init();
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->list, nullptr);
    void *p = talloc(pool, c.request);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p, pool->list->base);
    EXPECT_EQ(pool->list->used, c.used) << c.request;
    EXPECT_EQ(pool->list->size, c.used < 8192 ? 8192u : 16384u) << c.request;
    talloc_destroy(pool);
  }
}

TEST(Talloc, ZeroSizedPiecesAreDistinct) {
  talloc_context *pool = talloc_init();
  std::set<void *> seen;
  for (int i = 0; i < 1000; i++) {
    void *p = talloc(pool, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(seen.insert(p).second);
    const auto offset = static_cast<char *>(p) - static_cast<char *>(pool->list->base);
    EXPECT_EQ(offset % 32, 0);
  }
  EXPECT_EQ(block_count(pool), 4u);  // 256 pieces of 32 bytes fill an 8192-byte block
  talloc_destroy(pool);
}

TEST(Talloc, LargeRequestsOpenBlocksOfTheirOwn) {
  struct Case {
    size_t request, block;
  };
  for (Case c : {Case{8160, 16384}, Case{8192, 16384}, Case{16383, 24576}, Case{100000, 106496}}) {
    talloc_context *pool = talloc_init();
    char *p = static_cast<char *>(talloc(pool, c.request));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(pool->list->size, c.block) << c.request;
    std::memset(p, 0xAB, c.request);  // the whole piece is usable
    talloc_destroy(pool);
  }
}

TEST(Talloc, OnlyTheNewestBlockServes) {
  talloc_context *pool = talloc_init();
  void *first = talloc(pool, 100);  // 128 bytes of the first block
  talloc_block *old_block = pool->list;
  void *big = talloc(pool, 8100);  // 8128 bytes: does not fit in the 8064 left
  ASSERT_NE(big, nullptr);
  EXPECT_NE(pool->list, old_block);
  EXPECT_EQ(pool->list->next, old_block);
  EXPECT_EQ(big, pool->list->base);
  void *small = talloc(pool, 10);  // served from the new block, not the old one's leftover
  EXPECT_EQ(static_cast<char *>(small), static_cast<char *>(pool->list->base) + 8128);
  EXPECT_EQ(old_block->used, 128u);
  EXPECT_NE(first, small);
  talloc_destroy(pool);
}

TEST(Talloc, AbsurdSizesFailInsteadOfWrapping) {
  talloc_context *pool = talloc_init();
  EXPECT_EQ(talloc(pool, SIZE_MAX), nullptr);
  EXPECT_EQ(talloc(pool, SIZE_MAX - 31), nullptr);
  EXPECT_EQ(pool->list, nullptr);
  talloc_destroy(pool);
}

TEST(Talloc, RunningOutOfMemory) {
  SKIP_WITHOUT_FAILING_MALLOC();
  failing_malloc::fail_after(0);
  EXPECT_EQ(talloc_init(), nullptr);
  failing_malloc::reset();

  talloc_context *pool = talloc_init();
  void *p = talloc(pool, 16);
  talloc_block *block = pool->list;
  const size_t used = block->used;
  // The record cannot be allocated.
  failing_malloc::fail_after(0);
  EXPECT_EQ(talloc(pool, 9000), nullptr);
  // The record is, the block memory is not: the record goes back, the pool is unchanged.
  failing_malloc::fail_after(1);
  EXPECT_EQ(talloc(pool, 9000), nullptr);
  failing_malloc::reset();
  EXPECT_EQ(pool->list, block);
  EXPECT_EQ(block->used, used);
  EXPECT_EQ(block->next, nullptr);
  // A piece that fits needs no allocation.
  failing_malloc::fail_after(0);
  EXPECT_NE(talloc(pool, 16), nullptr);
  failing_malloc::reset();
  EXPECT_NE(p, nullptr);
  talloc_destroy(pool);
}

TEST(Talloc, DestroyReleasesEverything) {
  // Run under the leak checker, this shows that every block and record is released, also
  // for a pool that never handed out memory.
  talloc_destroy(talloc_init());
  talloc_context *pool = talloc_init();
  for (int i = 0; i < 5000; i++)
    ASSERT_NE(talloc(pool, static_cast<size_t>(i % 200)), nullptr);
  EXPECT_GT(block_count(pool), 1u);
  talloc_destroy(pool);
}

}  // namespace
