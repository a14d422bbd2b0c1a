/*
 * Size-limited cache of the container library, built on the splay tree. The caller's record
 * begins with an orv_CacheEntry; the cache never allocates. Limits may be set on the number of
 * entries and on the sum of the sizes the caller declares for them (0: no limit). When a limit
 * is exceeded, leaves of the splay tree (entries not used recently) are evicted and handed to
 * the free function; every entry that leaves the cache goes to it exactly once.
 */
#ifndef ZELKO_ORV_CACHE_H
#define ZELKO_ORV_CACHE_H

#include "zelko/orv_BinTree.h"
#include "zelko/types.h"

ZELKO_BEGIN_DECLS

/* Disposes of an entry (the caller's record) that leaves the cache. */
typedef void (*orv_FreeEntryFn)(void *entry);

/* The cache header; its tree comes first, so the header may be passed to tree operations. */
typedef struct orv_CacheHeader {
  orv_TreeHeader tree;  /* always with ORV_TREE_REPLACE */
  orv_FreeEntryFn free; /* disposes of leaving entries */
  uint32_t max_entries; /* 0: no limit */
  uint32_t max_memory;  /* limit on the sum of the declared sizes; 0: no limit */
  uint32_t memory_used; /* sum of the declared sizes of the entries held */
  uint16_t hits;        /* successful lookups */
  uint16_t tries;       /* all lookups */
} orv_CacheHeader;

/* The entry record; the first member of every record stored in a cache. */
typedef struct orv_CacheEntry {
  orv_TreeNode node;
  uint32_t size; /* declared size, set by orv_cachePut */
} orv_CacheEntry;

/* Initialises an empty cache with the compare function (as for the trees), the free function
 * and both limits; returns the header (a null header is returned and nothing is written). */
orv_CacheHeader *orv_cacheInit(orv_CacheHeader *cache, orv_CompareFn compare,
                               orv_FreeEntryFn free_fn, uint32_t max_entries, uint32_t max_memory);

/* Hands every entry to the free function and zeroes memory used, hits and tries; the limits
 * and the compare function stay. Returns the header (null tolerated). */
orv_CacheHeader *orv_cacheClear(orv_CacheHeader *cache);

/* Stores entry under key with the declared size; an entry already under the key is replaced
 * and handed to the free function. Then evicts entries while a limit is exceeded (the new
 * entry too, when it alone exceeds the memory limit). */
void orv_cachePut(orv_CacheHeader *cache, uint32_t size, orv_CacheEntry *entry, void *key);

/* The entry under key (which becomes the tree's root and stays owned by the cache), or null.
 * Counts the lookup for the hit ratio; at 32768 tries both counters are halved. */
orv_CacheEntry *orv_cacheGet(orv_CacheHeader *cache, void *key);

/* Removes the entry under key and hands it to the free function; orv_False when none. */
orv_Bool orv_cacheDelete(orv_CacheHeader *cache, void *key);

/* Evicts n leaf entries through the free function; orv_False when the cache ran empty first
 * (orv_True at once for n = 0). */
orv_Bool orv_cacheReduce(orv_CacheHeader *cache, unsigned n);

/* Store a new limit (0: none) and return the previous one; a lower limit, or a limit where
 * there was none, evicts at once. */
uint32_t orv_cacheSetMaxEntries(orv_CacheHeader *cache, uint32_t max_entries);
uint32_t orv_cacheSetMaxMemory(orv_CacheHeader *cache, uint32_t max_memory);

/* Hits per tries in hundredths of a percent (0 to 10000, truncated); 0 before any lookup. */
int orv_cacheHitRatio(orv_CacheHeader *cache);

ZELKO_END_DECLS

#endif /* ZELKO_ORV_CACHE_H */
