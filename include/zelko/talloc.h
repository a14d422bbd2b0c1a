/*
 * Pool allocator for many small, short-lived pieces that are released together. Pieces are
 * cut from 8192-byte (or larger) heap blocks by bumping a counter; they are never freed one
 * by one, only the whole pool at once. Nothing is logged; exhausted memory shows as null.
 */
#ifndef ZELKO_TALLOC_H
#define ZELKO_TALLOC_H

#include "zelko/types.h"

ZELKO_BEGIN_DECLS

/* One block of pool memory and its record (two separate heap allocations). */
typedef struct talloc_block {
  struct talloc_block *next; /* the block allocated before this one, or null */
  void *base;                /* start of the block's memory */
  size_t used;               /* bytes handed out so far */
  size_t size;               /* bytes in the block */
} talloc_block;

/* The pool: the list of its blocks, newest first. */
typedef struct talloc_context {
  talloc_block *list; /* newest block, null while the pool is empty */
} talloc_context;

/* A new, empty pool (the caller releases it with talloc_destroy), or null when memory is
 * exhausted. */
talloc_context *talloc_init(void);

/* At least size bytes of uninitialised memory from the pool, 32-byte aligned relative to
 * its block (the size is rounded up to the next multiple of 32 above it, so 0 gives 32);
 * valid until the pool is destroyed. Null when memory is exhausted (pool unchanged). */
void *talloc(talloc_context *pool, size_t size);

/* Releases every block of the pool and the pool itself (never null); every piece becomes
 * invalid. */
void talloc_destroy(talloc_context *pool);

ZELKO_END_DECLS

#endif /* ZELKO_TALLOC_H */
