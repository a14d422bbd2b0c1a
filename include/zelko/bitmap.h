/*
 * Fixed-size bitmaps for handing out small numbers: find a clear bit at or after a starting
 * point (wrapping around), set it when the number is taken, clear it when it comes back.
 * Bit i is bit i % 32 (from the least significant) of word i / 32.
 */
#ifndef ZELKO_BITMAP_H
#define ZELKO_BITMAP_H

#include "zelko/types.h"

ZELKO_BEGIN_DECLS

typedef struct bitmap {
  uint32_t *bits; /* (n + 31) / 32 words */
  int n;          /* number of bits; valid numbers are 0 to n - 1 */
} bitmap;

/* A new bitmap of n bits, all clear, or null when memory runs out (or n is negative). Record
 * and words are malloc'ed; the library has no release operation: the caller frees bits, then
 * the record. */
bitmap *bitmap_allocate(int n);

/* Sets / clears bit i; returns 1, or 0 (logged at level 0, map unchanged) when i is not
 * below n. */
int bitmap_set(bitmap *bm, unsigned i);
int bitmap_clear(bitmap *bm, unsigned i);

/* 1 when bit i is set; 0 when it is clear or i is not below n. */
int bitmap_query(bitmap *bm, unsigned i);

/* The lowest clear bit at or after ofs, else the lowest clear bit from 0 on (wrapping
 * around; a start above n counts as 0). Returns -1 when every bit is set. Sets nothing. */
int bitmap_find(bitmap *bm, unsigned ofs);

ZELKO_END_DECLS

#endif /* ZELKO_BITMAP_H */
