// The cache: replacement, the entry and memory limits with eviction through the free
// function, the hit counters, then a model-based random run that checks after every step that
// the tree is sound, that the entries held are those of the model, that memory used is their
// sum, that the limits hold and that every entry leaving went to the free function once.

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "orvex/tree_model.h"
#include "zelko/orv_Cache.h"

namespace {

struct Entry {
  orv_CacheEntry entry;
  int key = 0;
  int id = 0;
  bool held = false;
};

// The entries handed to the free function, in order.
std::vector<int> freed_ids;

void free_entry(void *p) {
  auto *e = static_cast<Entry *>(p);
  EXPECT_TRUE(e->held) << "freed an entry not held: " << e->id;
  e->held = false;
  freed_ids.push_back(e->id);
}

int compare_key(void *item, void *node) {
  return *static_cast<int *>(item) - static_cast<Entry *>(node)->key;
}

struct Fixture {
  explicit Fixture(uint32_t max_entries = 0, uint32_t max_memory = 0, size_t n = 20) : e(n) {
    freed_ids.clear();
    EXPECT_EQ(orv_cacheInit(&cache, compare_key, free_entry, max_entries, max_memory), &cache);
    for (size_t i = 0; i < n; i++)
      e[i].id = static_cast<int>(i);
  }
  // Puts record i under key with size.
  void put(size_t i, int key, uint32_t size) {
    e[i].key = key;
    e[i].held = true;
    orv_cachePut(&cache, size, &e[i].entry, &e[i].key);
  }
  orv_CacheEntry *get(int key) { return orv_cacheGet(&cache, &key); }
  size_t held() {
    size_t n = 0;
    for (const Entry &x : e)
      n += x.held;
    return n;
  }
  orv_CacheHeader cache{};
  std::vector<Entry> e;
};

TEST(Cache, InitAndClearToleratesNull) {
  EXPECT_EQ(orv_cacheInit(nullptr, compare_key, free_entry, 1, 1), nullptr);
  EXPECT_EQ(orv_cacheClear(nullptr), nullptr);
  Fixture f(5, 100);
  EXPECT_EQ(f.cache.tree.flags, ORV_TREE_REPLACE);
  EXPECT_EQ(orv_cacheHitRatio(&f.cache), 0);
  f.put(0, 1, 10);
  f.put(1, 2, 20);
  f.get(1);
  EXPECT_EQ(orv_cacheClear(&f.cache), &f.cache);
  EXPECT_EQ(f.held(), 0u);
  EXPECT_EQ(freed_ids.size(), 2u);
  EXPECT_EQ(f.cache.memory_used, 0u);
  EXPECT_EQ(f.cache.hits, 0);
  EXPECT_EQ(f.cache.tries, 0);
  EXPECT_EQ(f.cache.max_entries, 5u);
  EXPECT_EQ(f.cache.max_memory, 100u);
  EXPECT_EQ(f.cache.tree.count, 0u);
}

TEST(Cache, PutUnderAnExistingKeyReplaces) {
  Fixture f;
  f.put(0, 7, 100);
  f.put(1, 8, 5);
  f.put(2, 7, 30);
  EXPECT_EQ(freed_ids, (std::vector<int>{0}));
  EXPECT_EQ(f.cache.tree.count, 2u);
  EXPECT_EQ(f.cache.memory_used, 35u);
  EXPECT_EQ(f.get(7), &f.e[2].entry);
  EXPECT_EQ(f.e[2].entry.size, 30u);
}

TEST(Cache, EntryLimitEvictsButNotTheNewestEntry) {
  Fixture f(2);
  f.put(0, 1, 1);
  f.put(1, 2, 1);
  f.put(2, 3, 1);
  EXPECT_EQ(f.cache.tree.count, 2u);
  ASSERT_EQ(freed_ids.size(), 1u);
  EXPECT_TRUE(f.e[2].held);
  // Used entries move to the root; the other one is the victim of the next put.
  EXPECT_NE(f.get(f.e[freed_ids[0] == 0 ? 1 : 0].key), nullptr);
  f.put(3, 4, 1);
  EXPECT_TRUE(f.e[3].held);
  EXPECT_EQ(f.cache.tree.count, 2u);
}

TEST(Cache, ChangingTheEntryLimit) {
  Fixture f(10);
  for (size_t i = 0; i < 10; i++)
    f.put(i, static_cast<int>(i), 1);
  EXPECT_EQ(orv_cacheSetMaxEntries(&f.cache, 3), 10u);
  EXPECT_EQ(f.cache.tree.count, 3u);
  EXPECT_EQ(freed_ids.size(), 7u);
  EXPECT_EQ(orv_cacheSetMaxEntries(&f.cache, 8), 3u);
  EXPECT_EQ(orv_cacheSetMaxEntries(&f.cache, 0), 8u);
  EXPECT_EQ(freed_ids.size(), 7u);
  for (size_t i = 10; i < 20; i++)
    f.put(i, static_cast<int>(i), 1);
  EXPECT_EQ(f.cache.tree.count, 13u);
  EXPECT_EQ(orv_cacheSetMaxEntries(&f.cache, 4), 0u);  // a limit where there was none
  EXPECT_EQ(f.cache.tree.count, 4u);
}

TEST(Cache, MemoryLimit) {
  Fixture f(0, 100);
  f.put(0, 1, 40);
  f.put(1, 2, 60);  // exactly at the limit: nothing evicted
  EXPECT_TRUE(freed_ids.empty());
  f.put(2, 3, 1);
  EXPECT_EQ(freed_ids.size(), 1u);
  EXPECT_LE(f.cache.memory_used, 100u);
  EXPECT_EQ(orv_cacheSetMaxMemory(&f.cache, 1), 100u);
  EXPECT_LE(f.cache.memory_used, 1u);
  EXPECT_EQ(f.held(), f.cache.tree.count);
  // An entry larger than the limit on its own leaves the cache empty.
  f.put(3, 4, 2);
  EXPECT_EQ(f.cache.tree.count, 0u);
  EXPECT_EQ(f.cache.memory_used, 0u);
  EXPECT_EQ(f.cache.tree.root, nullptr);
}

TEST(Cache, ReduceAndDelete) {
  Fixture f;
  EXPECT_EQ(orv_cacheReduce(&f.cache, 0), orv_True);
  for (size_t i = 0; i < 3; i++)
    f.put(i, static_cast<int>(i), 5);
  int missing = 99;
  EXPECT_EQ(orv_cacheDelete(&f.cache, &missing), orv_False);
  int one = 1;
  EXPECT_EQ(orv_cacheDelete(&f.cache, &one), orv_True);
  EXPECT_EQ(freed_ids, (std::vector<int>{1}));
  EXPECT_EQ(f.cache.memory_used, 10u);
  EXPECT_EQ(orv_cacheReduce(&f.cache, 1), orv_True);
  f.put(1, 1, 5);
  EXPECT_EQ(orv_cacheReduce(&f.cache, 5), orv_False);
  EXPECT_EQ(f.cache.tree.count, 0u);
  EXPECT_EQ(f.cache.memory_used, 0u);
  EXPECT_EQ(freed_ids.size(), 4u);
}

TEST(Cache, HitCountersHalveAt32768Tries) {
  Fixture f;
  f.put(0, 1, 1);
  EXPECT_NE(f.get(1), nullptr);
  EXPECT_EQ(f.get(2), nullptr);
  EXPECT_EQ(f.get(3), nullptr);
  EXPECT_EQ(orv_cacheHitRatio(&f.cache), 3333);  // 1 hit in 3 tries
  for (int i = 3; i < 32767; i++)
    f.get(1);
  EXPECT_EQ(f.cache.tries, 32767);
  EXPECT_EQ(f.cache.hits, 32765);
  EXPECT_EQ(orv_cacheHitRatio(&f.cache), 9999);
  f.get(1);
  EXPECT_EQ(f.cache.tries, 16384);
  EXPECT_EQ(f.cache.hits, 16383);
}

// Model-based run: random puts, gets, deletes, reductions and limit changes.
TEST(Cache, ModelRun) {
  for (unsigned seed : {3u, 4u, 5u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    Fixture f(0, 0, 400);
    std::map<int, int> model;  // key -> record index
    uint32_t hits = 0, tries = 0;
    for (int step = 0; step < 6000 && !HasFailure(); step++) {
      SCOPED_TRACE(step);
      const int what = pick(100);
      const size_t freed_before = freed_ids.size();
      if (what < 45) {
        size_t i = 0;
        do
          i = static_cast<size_t>(pick(400));
        while (f.e[i].held);
        const int key = pick(120);
        const uint32_t size = static_cast<uint32_t>(pick(50));
        const bool replaces = model.count(key) != 0;
        f.put(i, key, size);
        model[key] = static_cast<int>(i);
        const bool alone_too_big = f.cache.max_memory != 0 && size > f.cache.max_memory;
        const size_t evicted = freed_ids.size() - freed_before - (replaces ? 1 : 0);
        if (evicted <= 1 && !alone_too_big) {
          // The new entry is the root; a single eviction cannot take it.
          EXPECT_TRUE(f.e[i].held);
        }
      } else if (what < 75) {
        const int key = pick(120);
        orv_CacheEntry *got = f.get(key);
        auto it = model.find(key);
        EXPECT_EQ(got, it == model.end() ? nullptr : &f.e[it->second].entry);
        if (got != nullptr) {
          EXPECT_EQ(f.cache.tree.root, &got->node);
          hits++;
        }
        if (++tries == 0x8000) hits >>= 1, tries >>= 1;
      } else if (what < 85) {
        int key = pick(120);
        EXPECT_EQ(orv_cacheDelete(&f.cache, &key) == orv_True, model.count(key) == 1);
      } else if (what < 90) {
        orv_cacheReduce(&f.cache, static_cast<unsigned>(pick(4)));
      } else if (what < 95) {
        orv_cacheSetMaxEntries(&f.cache, static_cast<uint32_t>(pick(3) == 0 ? 0 : pick(80)));
      } else {
        orv_cacheSetMaxMemory(&f.cache, static_cast<uint32_t>(pick(3) == 0 ? 0 : pick(2000)));
      }
      // Whatever left the cache left the model too.
      for (auto it = model.begin(); it != model.end();) {
        it = f.e[it->second].held ? std::next(it) : model.erase(it);
      }
      const auto held = tree_test::check_tree<Entry>(f.cache.tree);
      ASSERT_EQ(held.size(), model.size());
      uint32_t memory = 0;
      auto m = model.begin();
      for (Entry *e : held) {
        EXPECT_EQ(e, &f.e[m->second]);
        EXPECT_TRUE(e->held);
        memory += e->entry.size;
        ++m;
      }
      EXPECT_EQ(f.cache.memory_used, memory);
      EXPECT_EQ(f.held(), model.size());
      if (f.cache.max_entries != 0) {
        EXPECT_LE(f.cache.tree.count, f.cache.max_entries);
      }
      if (f.cache.max_memory != 0) {
        EXPECT_LE(f.cache.memory_used, f.cache.max_memory);
      }
      EXPECT_EQ(f.cache.hits, hits);
      EXPECT_EQ(f.cache.tries, tries);
    }
    orv_cacheClear(&f.cache);
    EXPECT_EQ(f.held(), 0u);
  }
}

}  // namespace
