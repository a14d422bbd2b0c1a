// Bitmaps: the word layout, the refusals with their messages, the search with its wrap-around,
// and a random run against a std::vector<bool> model.

#include "zelko/bitmap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "lib/failing_malloc.h"
#include "support/capture.h"

namespace {

// Frees a map (the library has no release operation).
struct BitmapFree {
  void operator()(bitmap *bm) const {
    std::free(bm->bits);
    std::free(bm);
  }
};
using BitmapPtr = std::unique_ptr<bitmap, BitmapFree>;

BitmapPtr make(int n) {
  BitmapPtr bm(bitmap_allocate(n));
  EXPECT_NE(bm, nullptr);
  return bm;
}

TEST(Bitmap, WordLayout) {
  BitmapPtr bm = make(33);
  EXPECT_EQ(bm->n, 33);
  EXPECT_EQ(bm->bits[0], 0u);
  EXPECT_EQ(bm->bits[1], 0u);
  EXPECT_EQ(bitmap_set(bm.get(), 32), 1);
  EXPECT_EQ(bm->bits[1], 1u);
  EXPECT_EQ(bitmap_set(bm.get(), 5), 1);
  EXPECT_EQ(bm->bits[0], 1u << 5);
  EXPECT_EQ(bitmap_query(bm.get(), 5), 1);
  EXPECT_EQ(bitmap_query(bm.get(), 6), 0);
  EXPECT_EQ(bitmap_clear(bm.get(), 5), 1);
  EXPECT_EQ(bm->bits[0], 0u);
  EXPECT_EQ(bitmap_query(bm.get(), 5), 0);
}

TEST(Bitmap, OutOfRangeNumbersAreRefused) {
  zelko_test::LogCapture log(0);
  BitmapPtr bm = make(100);
  EXPECT_EQ(bitmap_set(bm.get(), 100), 0);
  EXPECT_EQ(bitmap_clear(bm.get(), 4000000000u), 0);
  EXPECT_EQ(bitmap_query(bm.get(), 100), 0);
  EXPECT_EQ(log.bodies(),
            "Setting invalid bitmap entry 100 (of 100)\n"
            "clearing invalid bitmap entry -294967296 (of 100)\n");
  for (int w = 0; w < 4; w++)
    EXPECT_EQ(bm->bits[w], 0u);
}

TEST(Bitmap, Find) {
  BitmapPtr bm = make(100);
  EXPECT_EQ(bitmap_find(bm.get(), 0), 0);
  for (unsigned i = 0; i <= 40; i++)
    bitmap_set(bm.get(), i);
  EXPECT_EQ(bitmap_find(bm.get(), 0), 41);
  EXPECT_EQ(bitmap_find(bm.get(), 500), 41);  // a start beyond the map counts as 0

  BitmapPtr wrap = make(100);
  for (unsigned i = 50; i < 100; i++)
    bitmap_set(wrap.get(), i);
  EXPECT_EQ(bitmap_find(wrap.get(), 60), 0);
  EXPECT_EQ(bitmap_find(wrap.get(), 100), 0);  // a start equal to n: only the second pass
  EXPECT_EQ(bitmap_find(wrap.get(), 20), 20);

  // A clear bit below the start in the start's own word is found by the second pass.
  BitmapPtr word = make(64);
  for (unsigned i = 0; i < 64; i++)
    bitmap_set(word.get(), i);
  bitmap_clear(word.get(), 33);
  EXPECT_EQ(bitmap_find(word.get(), 40), 33);

  BitmapPtr full = make(70);
  for (unsigned i = 0; i < 70; i++)
    bitmap_set(full.get(), i);
  for (unsigned start : {0u, 31u, 32u, 69u, 70u, 71u, 1000u}) {
    EXPECT_EQ(bitmap_find(full.get(), start), -1) << start;
  }
  BitmapPtr empty = make(0);
  EXPECT_EQ(bitmap_find(empty.get(), 0), -1);
  EXPECT_EQ(bitmap_query(empty.get(), 0), 0);
}

TEST(Bitmap, AllocationFailures) {
  EXPECT_EQ(bitmap_allocate(-1), nullptr);
  SKIP_WITHOUT_FAILING_MALLOC();
  failing_malloc::fail_after(0);
  EXPECT_EQ(bitmap_allocate(10), nullptr);
  failing_malloc::fail_after(1);  // the record, not the words: the record is freed again
  EXPECT_EQ(bitmap_allocate(10), nullptr);
  failing_malloc::reset();
}

TEST(Bitmap, ModelRun) {
  std::mt19937 rng(3);
  for (int n : {1, 31, 32, 33, 95, 200}) {
    SCOPED_TRACE(n);
    BitmapPtr bm = make(n);
    std::vector<bool> model(static_cast<size_t>(n));
    auto pick = [&](int k) { return std::uniform_int_distribution<int>(0, k - 1)(rng); };
    for (int step = 0; step < 4000 && !HasFailure(); step++) {
      const unsigned i = static_cast<unsigned>(pick(n + 3));
      const bool inside = i < static_cast<unsigned>(n);
      switch (pick(3)) {
        case 0:
          if (pick(4) != 0) {  // mostly fill, so that full words and full maps occur
            ASSERT_EQ(bitmap_set(bm.get(), i), inside ? 1 : 0);
            if (inside) model[i] = true;
          }
          break;
        case 1:
          if (pick(3) == 0) {
            ASSERT_EQ(bitmap_clear(bm.get(), i), inside ? 1 : 0);
            if (inside) model[i] = false;
          }
          break;
        default: {
          int want = -1;
          const unsigned start = i > static_cast<unsigned>(n) ? 0 : i;
          for (unsigned k = start; k < static_cast<unsigned>(n) && want < 0; k++) {
            if (!model[k]) want = static_cast<int>(k);
          }
          for (unsigned k = 0; k < static_cast<unsigned>(n) && want < 0; k++) {
            if (!model[k]) want = static_cast<int>(k);
          }
          ASSERT_EQ(bitmap_find(bm.get(), i), want) << "start " << i;
          break;
        }
      }
      for (int k = 0; k < n; k++)
        ASSERT_EQ(bitmap_query(bm.get(), static_cast<unsigned>(k)), model[k] ? 1 : 0);
    }
  }
}

}  // namespace
