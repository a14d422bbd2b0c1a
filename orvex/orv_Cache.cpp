// The size-limited cache: a splay tree (always replacing equal keys) of the caller's entries,
// with limits on the number of entries and on the sum of their declared sizes. Every put and
// get splays the entry to the root, so the leaves that eviction takes are entries not used
// recently. Every entry that leaves, whether replaced, deleted, evicted or cleared, goes to
// the free function exactly once. Nothing is allocated.

#include "zelko/orv_Cache.h"

#include "zelko/orv_SplayTree.h"

namespace {

// When tries reaches this many lookups, hits and tries are halved, so that the ratio follows
// recent lookups and neither 16-bit counter overflows.
constexpr uint32_t kTriesHalvingPoint = 0x8000;

// Hit ratios are given in hundredths of a percent.
constexpr int kRatioScale = 10000;

orv_CacheEntry *as_entry(orv_TreeNode *node) {
  return reinterpret_cast<orv_CacheEntry *>(node);
}

void free_entry(orv_CacheHeader *cache, orv_CacheEntry *entry) {
  cache->memory_used -= entry->size;
  cache->free(entry);
}

// Evicts while a limit is exceeded; a cache exactly at its limit is left alone.
void cachetrim(orv_CacheHeader *cache) {
  while ((cache->max_entries != 0 && cache->tree.count > cache->max_entries) ||
         (cache->max_memory != 0 && cache->memory_used > cache->max_memory)) {
    if (!orv_cacheReduce(cache, 1)) break;
  }
}

// Whether changing a limit from old_limit to new_limit can leave the cache over it.
bool limit_tightened(uint32_t old_limit, uint32_t new_limit) {
  return new_limit < old_limit || (new_limit != 0 && old_limit == 0);
}

}  // namespace

extern "C" orv_CacheHeader *orv_cacheInit(orv_CacheHeader *cache, orv_CompareFn compare,
                                          orv_FreeEntryFn free_fn, uint32_t max_entries,
                                          uint32_t max_memory) {
  if (cache == nullptr) return nullptr;
  orv_btInitTree(&cache->tree, compare, ORV_TREE_REPLACE);
  cache->free = free_fn;
  cache->max_entries = max_entries;
  cache->max_memory = max_memory;
  cache->memory_used = 0;
  cache->hits = 0;
  cache->tries = 0;
  return cache;
}

extern "C" orv_CacheHeader *orv_cacheClear(orv_CacheHeader *cache) {
  if (cache == nullptr) return nullptr;
  orv_btKillTree(&cache->tree, cache->free);
  cache->memory_used = 0;
  cache->hits = 0;
  cache->tries = 0;
  return cache;
}

extern "C" void orv_cachePut(orv_CacheHeader *cache, uint32_t size, orv_CacheEntry *entry,
                             void *key) {
  entry->size = size;
  cache->memory_used += size;
  orv_TreeNode *old = nullptr;
  orv_sptInsert(&cache->tree, &entry->node, key, &old);
  if (old != nullptr) free_entry(cache, as_entry(old));
  cachetrim(cache);
}

extern "C" orv_CacheEntry *orv_cacheGet(orv_CacheHeader *cache, void *key) {
  orv_TreeNode *found = orv_sptFind(&cache->tree, key);
  if (found != nullptr) cache->hits++;
  cache->tries++;
  if (cache->tries == kTriesHalvingPoint) {
    cache->hits >>= 1;
    cache->tries >>= 1;
  }
  return as_entry(found);
}

extern "C" orv_Bool orv_cacheDelete(orv_CacheHeader *cache, void *key) {
  orv_TreeNode *found = orv_sptFind(&cache->tree, key);
  if (found == nullptr) return orv_False;
  orv_sptRemove(&cache->tree, found);
  free_entry(cache, as_entry(found));
  return orv_True;
}

extern "C" orv_Bool orv_cacheReduce(orv_CacheHeader *cache, unsigned n) {
  for (unsigned i = 0; i < n; i++) {
    orv_TreeNode *victim = orv_btLeafNode(cache->tree.root);
    if (victim == nullptr) return orv_False;
    orv_sptRemove(&cache->tree, victim);
    free_entry(cache, as_entry(victim));
  }
  return orv_True;
}

extern "C" uint32_t orv_cacheSetMaxEntries(orv_CacheHeader *cache, uint32_t max_entries) {
  const uint32_t old_limit = cache->max_entries;
  cache->max_entries = max_entries;
  if (limit_tightened(old_limit, max_entries)) cachetrim(cache);
  return old_limit;
}

extern "C" uint32_t orv_cacheSetMaxMemory(orv_CacheHeader *cache, uint32_t max_memory) {
  const uint32_t old_limit = cache->max_memory;
  cache->max_memory = max_memory;
  if (limit_tightened(old_limit, max_memory)) cachetrim(cache);
  return old_limit;
}

extern "C" int orv_cacheHitRatio(orv_CacheHeader *cache) {
  if (cache->tries == 0) return 0;
  return static_cast<int>(cache->hits) * kRatioScale / static_cast<int>(cache->tries);
}
