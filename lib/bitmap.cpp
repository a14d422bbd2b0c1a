// Bitmaps for handing out small numbers. bitmap_find looks for the lowest clear bit at or
// after a starting point and then wraps around to the start; words whose bits are all set are
// stepped over whole, so a nearly full map is searched quickly.

#include "zelko/bitmap.h"

#include <cstdlib>

#include "zelko/debug.h"

namespace {

// Bits per word of the map.
constexpr unsigned kWordBits = 32;
// A word with every bit set.
constexpr uint32_t kFullWord = 0xFFFFFFFFu;

constexpr uint32_t bit_mask(unsigned i) {
  return uint32_t{1} << (i % kWordBits);
}

// The lowest clear bit from position from on, while the position is below limit; the word
// holding a position is tested from there to its end (never beyond the map). -1 when none.
int scan(const bitmap *bm, unsigned from, unsigned limit) {
  const auto n = static_cast<unsigned>(bm->n);
  unsigned i = from;
  while (i < limit) {
    const unsigned word = i / kWordBits;
    const unsigned word_end = (word + 1) * kWordBits < n ? (word + 1) * kWordBits : n;
    if (bm->bits[word] != kFullWord) {
      for (; i < word_end; i++) {
        if ((bm->bits[word] & bit_mask(i)) == 0) return static_cast<int>(i);
      }
    }
    i = (word + 1) * kWordBits;
  }
  return -1;
}

bool in_map(const bitmap *bm, unsigned i) {
  return i < static_cast<unsigned>(bm->n);
}

}  // namespace

extern "C" bitmap *bitmap_allocate(int n) {
  if (n < 0) return nullptr;
  auto *bm = static_cast<bitmap *>(std::malloc(sizeof(bitmap)));
  if (bm == nullptr) return nullptr;
  // At least one word, so that an empty map is told apart from a failed allocation.
  const size_t words = (static_cast<size_t>(n) + kWordBits - 1) / kWordBits;
  bm->bits = static_cast<uint32_t *>(std::calloc(words != 0 ? words : 1, sizeof(uint32_t)));
  if (bm->bits == nullptr) {
    std::free(bm);
    return nullptr;
  }
  bm->n = n;
  return bm;
}

extern "C" int bitmap_set(bitmap *bm, unsigned i) {
  if (!in_map(bm, i)) {
    DEBUG(0, ("Setting invalid bitmap entry %d (of %d)\n", static_cast<int>(i), bm->n));
    return 0;
  }
  bm->bits[i / kWordBits] |= bit_mask(i);
  return 1;
}

extern "C" int bitmap_clear(bitmap *bm, unsigned i) {
  if (!in_map(bm, i)) {
    DEBUG(0, ("clearing invalid bitmap entry %d (of %d)\n", static_cast<int>(i), bm->n));
    return 0;
  }
  bm->bits[i / kWordBits] &= ~bit_mask(i);
  return 1;
}

extern "C" int bitmap_query(bitmap *bm, unsigned i) {
  return in_map(bm, i) && (bm->bits[i / kWordBits] & bit_mask(i)) != 0 ? 1 : 0;
}

extern "C" int bitmap_find(bitmap *bm, unsigned ofs) {
  const auto n = static_cast<unsigned>(bm->n);
  if (ofs > n) ofs = 0;
  const int found = scan(bm, ofs, n);
  return found >= 0 ? found : scan(bm, 0, ofs);
}
