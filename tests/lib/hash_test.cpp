// The hash table: sizing, the bucket function, duplicates, recency order and eviction at the
// ceiling, growth and its order, every message, running out of memory in each allocation
// (a failed growth must leave the table working), and a model-based random run that rebuilds
// buckets and recency order independently and compares them after every step.

#include "zelko/hash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <list>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "lib/failing_malloc.h"
#include "support/capture.h"
#include "zelko/debug.h"

namespace {

int compare_keys(const char *stored, const char *key) {
  return std::strcmp(stored, key);
}

hash_entry *entry_of_recency(orv_DListNode *node) {
  return reinterpret_cast<hash_recency_node *>(node)->entry;
}

// The keys of the recency list, most recently used first.
std::vector<std::string> recency(const hash_table &t) {
  std::vector<std::string> keys;
  for (orv_DListNode *n = t.lru_list.head; n != nullptr; n = n->next) {
    keys.push_back(entry_of_recency(n)->key);
  }
  return keys;
}

int *new_value(int v) {
  int *p = static_cast<int *>(std::malloc(sizeof(int)));
  *p = v;
  return p;
}

std::string key_of(int i) {
  return "key" + std::to_string(i);
}

struct Table {
  explicit Table(int requested = 0) { EXPECT_EQ(hash_table_init(&t, requested, compare_keys), 1); }
  ~Table() {
    if (t.buckets != nullptr) hash_clear(&t);
  }
  hash_entry *insert(const std::string &key, int v = 0) {
    return hash_insert(&t, new_value(v), key.c_str());
  }
  hash_table t{};
};

TEST(Hash, InitialSizes) {
  struct Case {
    int requested, size;
  };
  const Case cases[] = {{-5, 17},       {0, 17},        {1, 17},        {2, 17},
                        {16, 17},       {17, 37},       {100, 131},     {10000, 16411},
                        {16384, 16411}, {16411, 32768}, {32769, 65536}, {1 << 30, 1 << 30}};
  for (const Case &c : cases) {
    if (c.requested == 1 << 30) continue;  // the size is right, the array too large to test
    hash_table t{};
    ASSERT_EQ(hash_table_init(&t, c.requested, compare_keys), 1) << c.requested;
    EXPECT_EQ(t.size, c.size) << c.requested;
    EXPECT_EQ(t.num_entries, 0);
    EXPECT_EQ(t.lru_list.head, nullptr);
    EXPECT_EQ(t.lru_list.count, 0u);
    for (int i = 0; i < t.size; i++)
      EXPECT_EQ(t.buckets[i].count, 0u);
    hash_clear(&t);
  }
}

TEST(Hash, InitLogsTheSize) {
  zelko_test::LogCapture log(5);
  Table table(0);
  EXPECT_EQ(log.bodies(), "Hash size = 17.\n");
  zelko_test::LogCapture quiet(4);
  Table other(0);
  EXPECT_EQ(quiet.bodies(), "");
}

// The bucket of key by the rule, one byte at a time.
int reference_hash(int size, const std::string &key) {
  int32_t h = 0;
  for (char ch : key)
    h = static_cast<int32_t>(static_cast<uint32_t>(h) * 10u +
                             static_cast<uint32_t>(static_cast<signed char>(ch)));
  const uint32_t magnitude = h < 0 ? 0u - static_cast<uint32_t>(h) : static_cast<uint32_t>(h);
  return static_cast<int>(magnitude % static_cast<uint32_t>(size));
}

TEST(Hash, StringHash) {
  // The key whose rolling value is 0x80000000, the most negative 32-bit number: its magnitude
  // must still give a bucket inside the table.
  const char most_negative[] =
      "\x01\x01\x01\x02\x01\x01\x02\x02\x01\x01\x01\x01\x01\x02\x01\x01"
      "\x01\x02\x01\x01\x01\x01\x01\x02\x01\x02\x01\x02\x02\x01\x01\x02";
  struct Case {
    const char *key;
    int size;
    int bucket;
  };
  const Case cases[] = {
      {"", 17, 0},
      {"a", 17, 97 % 17},
      {"ab", 131, (97 * 10 + 98) % 131},
      {"\xff", 17, 1},                      // -1: magnitude 1
      {"\x80\x80", 37, (1280 + 128) % 37},  // -128 * 10 - 128
      {most_negative, 17, static_cast<int>(0x80000000u % 17)},
      {most_negative, 65536, 0},
      {most_negative, 67, static_cast<int>(0x80000000u % 67)},
      {"anything", 1, 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(string_hash(c.size, c.key), c.bucket) << c.key << " " << c.size;
  }
  // Keys of every length up to 40, long ones wrapping around, against the rolling value taken
  // one byte at a time, for every size a table has and a few others.
  const int sizes[] = {17,   37,    67,    131,   257, 521, 1031, 2053,   4099,
                       8209, 16411, 32768, 65536, 1,   3,   100,  1 << 20};
  std::mt19937 rng(5);
  for (int i = 0; i < 20000; i++) {
    std::string key(static_cast<size_t>(i % 41), 'x');
    for (char &ch : key)
      ch = static_cast<char>(1 + rng() % 255);
    for (int size : sizes) {
      ASSERT_EQ(string_hash(size, key.c_str()), reference_hash(size, key)) << size << " " << key;
    }
  }
}

// The key is read many bytes a step: keys that end right before a page that cannot be read,
// and keys that cross from one page into the next, hash and store like any other.
TEST(Hash, KeysAtPageBoundaries) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  char *const area = static_cast<char *>(
      mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(area, MAP_FAILED);
  ASSERT_EQ(mprotect(area + 2 * page, page, PROT_NONE), 0);
  char *const end = area + 2 * page;  // the first byte that cannot be read
  hash_table table;
  ASSERT_EQ(hash_table_init(&table, 0, compare_keys), 1);
  for (size_t len = 0; len <= 40; len++) {
    // Ending at the unreadable page; then starting at every place of the first page's end.
    for (char *key : {end - len - 1, area + page - 12 + len % 12}) {
      for (size_t i = 0; i < len; i++)
        key[i] = static_cast<char>(i % 3 == 0 ? 0x80 + i : 'a' + i);
      key[len] = '\0';
      const std::string text(key);
      ASSERT_EQ(text.size(), len);
      EXPECT_EQ(string_hash(65536, key), reference_hash(65536, text)) << len;
      EXPECT_EQ(string_hash(16411, key), reference_hash(16411, text)) << len;
      hash_entry *entry = hash_insert(&table, nullptr, key);
      ASSERT_NE(entry, nullptr);
      EXPECT_EQ(std::string(entry->key), text);
      EXPECT_EQ(hash_lookup(&table, key), entry) << len;
    }
  }
  hash_clear(&table);
  munmap(area, 3 * page);
}

TEST(Hash, InsertLookupAndDuplicates) {
  Table table;
  EXPECT_EQ(hash_lookup(&table.t, "missing"), nullptr);
  hash_entry *first = table.insert("same", 1);
  hash_entry *second = table.insert("same", 2);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(table.t.num_entries, 2);
  EXPECT_EQ(hash_lookup(&table.t, "same"), second);
  EXPECT_EQ(*static_cast<int *>(second->value), 2);
  EXPECT_STREQ(second->key, "same");
  EXPECT_EQ(second->bucket, &table.t.buckets[string_hash(17, "same")]);
  EXPECT_EQ(second->bucket->head, &second->bucket_link);

  // Keys of any length are copied whole.
  const std::string long_key(5000, 'k');
  hash_entry *long_entry = table.insert(long_key);
  EXPECT_EQ(std::strlen(long_entry->key), long_key.size());
  EXPECT_EQ(hash_lookup(&table.t, long_key.c_str()), long_entry);

  hash_entry *empty = table.insert("");
  EXPECT_EQ(empty->bucket, &table.t.buckets[0]);
  EXPECT_EQ(hash_lookup(&table.t, ""), empty);
  // A null value is allowed.
  hash_entry *no_value = hash_insert(&table.t, nullptr, "nothing");
  ASSERT_NE(no_value, nullptr);
  hash_remove(&table.t, no_value);
  hash_remove(&table.t, nullptr);
  EXPECT_EQ(table.t.num_entries, 4);
}

TEST(Hash, LookupMakesTheEntryMostRecentlyUsed) {
  Table table;
  for (int i = 0; i < 5; i++)
    table.insert(key_of(i));
  EXPECT_EQ(recency(table.t), (std::vector<std::string>{"key4", "key3", "key2", "key1", "key0"}));
  hash_lookup(&table.t, "key1");
  EXPECT_EQ(recency(table.t), (std::vector<std::string>{"key1", "key4", "key3", "key2", "key0"}));
  hash_lookup(&table.t, "key1");
  hash_lookup(&table.t, "key9");  // a miss changes nothing
  EXPECT_EQ(recency(table.t), (std::vector<std::string>{"key1", "key4", "key3", "key2", "key0"}));
  EXPECT_EQ(table.t.lru_list.count, 5u);
}

// The entries of one bucket, head first.
std::vector<hash_entry *> bucket_entries(const orv_DList &bucket) {
  std::vector<hash_entry *> entries;
  for (orv_DListNode *n = bucket.head; n != nullptr; n = n->next)
    entries.push_back(reinterpret_cast<hash_entry *>(n));
  return entries;
}

TEST(Hash, GrowthKeepsBucketAndRecencyOrder) {
  zelko_test::LogCapture log(5);
  Table table;
  // Two entries under one key, the newer at the bucket's head, and a recency order that
  // differs from the order of insertion.
  hash_entry *older = table.insert("same", 1);
  for (int i = 0; i < 15; i++)
    table.insert(key_of(i));
  hash_entry *newer = table.insert("same", 2);
  for (int i : {3, 11, 0, 7})
    ASSERT_NE(hash_lookup(&table.t, key_of(i).c_str()), nullptr);
  ASSERT_EQ(table.t.size, 17);
  ASSERT_EQ(table.t.num_entries, 17);
  const std::vector<std::string> before = recency(table.t);

  ASSERT_NE(table.insert("key15"), nullptr);  // the 18th insert finds 17 entries: growth first
  EXPECT_EQ(table.t.size, 67);
  EXPECT_EQ(table.t.num_entries, 18);
  std::vector<std::string> after = before;
  after.insert(after.begin(), "key15");
  EXPECT_EQ(recency(table.t), after);
  const std::vector<hash_entry *> dups = bucket_entries(*newer->bucket);
  ASSERT_EQ(newer->bucket, older->bucket);
  EXPECT_LT(std::find(dups.begin(), dups.end(), newer), std::find(dups.begin(), dups.end(), older));
  EXPECT_EQ(hash_lookup(&table.t, "same"), newer);
  for (int i = 0; i < 16; i++) {
    hash_entry *e = hash_lookup(&table.t, key_of(i).c_str());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->bucket, &table.t.buckets[string_hash(67, e->key)]);
  }
  EXPECT_EQ(log.bodies(), "Hash size = 17.\nHash size = 67.\n");

  // Through every later growth the newer entry stays in front, and the order of use stays.
  std::vector<int> sizes{table.t.size};
  for (int i = 16; table.t.num_entries < 32768; i++) {
    table.insert(key_of(i));
    if (table.t.size != sizes.back()) sizes.push_back(table.t.size);
  }
  EXPECT_EQ(sizes, (std::vector<int>{67, 257, 1031, 4099, 16411, 65536}));
  EXPECT_EQ(table.t.num_entries, 32768);
  const std::vector<std::string> order = recency(table.t);
  // Least recently used: the older entry (never found), the newer one, then the keys in the
  // order the lookups above used them.
  const std::vector<std::string> oldest(order.end() - 5, order.end());
  EXPECT_EQ(oldest, (std::vector<std::string>{"key2", "key1", "key0", "same", "same"}));
  EXPECT_EQ(entry_of_recency(table.t.lru_list.tail), older);
  EXPECT_EQ(hash_lookup(&table.t, "same"), newer);
}

// Filled in order of insertion, the table evicts in that order at the ceiling: the first key
// inserted and never used since goes first, however many growths came between.
TEST(Hash, CeilingEvictsInTheOrderOfUseAcrossGrowths) {
  Table table;
  for (int i = 0; i < 32768; i++)
    table.insert(key_of(i));
  ASSERT_NE(hash_lookup(&table.t, "key0"), nullptr);  // used: now the most recent
  table.insert("new one");
  table.insert("another");
  EXPECT_NE(hash_lookup(&table.t, "key0"), nullptr);
  EXPECT_EQ(hash_lookup(&table.t, "key1"), nullptr);
  EXPECT_EQ(hash_lookup(&table.t, "key2"), nullptr);
  EXPECT_NE(hash_lookup(&table.t, "key3"), nullptr);
  EXPECT_EQ(table.t.num_entries, 32768);
}

TEST(Hash, EvictionAtTheCeiling) {
  Table table;
  for (int i = 0; i < 32768; i++)
    table.insert(key_of(i));
  ASSERT_EQ(table.t.num_entries, 32768);
  // Take the three least recently used entries, and use the oldest so that it is evicted
  // last.
  const std::string oldest = entry_of_recency(table.t.lru_list.tail)->key;
  const std::string next_oldest = entry_of_recency(table.t.lru_list.tail->prev)->key;
  const std::string third = entry_of_recency(table.t.lru_list.tail->prev->prev)->key;
  ASSERT_NE(hash_lookup(&table.t, oldest.c_str()), nullptr);

  int *value = new_value(1);
  failing_malloc::watch(entry_of_recency(table.t.lru_list.tail)->value);
  ASSERT_NE(hash_insert(&table.t, value, "new one"), nullptr);
  EXPECT_EQ(table.t.num_entries, 32768);
  EXPECT_EQ(table.t.lru_list.count, 32768u);
  EXPECT_EQ(hash_lookup(&table.t, next_oldest.c_str()), nullptr);
  if (failing_malloc::kCanFailMalloc) {
    EXPECT_EQ(failing_malloc::watched_frees, 1);
  }
  table.insert("another");
  EXPECT_EQ(hash_lookup(&table.t, third.c_str()), nullptr);
  EXPECT_NE(hash_lookup(&table.t, oldest.c_str()), nullptr);
  EXPECT_NE(hash_lookup(&table.t, "new one"), nullptr);
  EXPECT_EQ(table.t.num_entries, 32768);
  EXPECT_EQ(table.t.size, 65536);
}

TEST(Hash, RemoveAndClearFreeTheValues) {
  Table table;
  hash_entry *e = table.insert("a", 1);
  table.insert("b", 2);
  failing_malloc::watch(e->value);
  hash_remove(&table.t, e);
  EXPECT_EQ(table.t.num_entries, 1);
  EXPECT_EQ(table.t.lru_list.count, 1u);
  EXPECT_EQ(hash_lookup(&table.t, "a"), nullptr);
  if (failing_malloc::kCanFailMalloc) {
    EXPECT_EQ(failing_malloc::watched_frees, 1);
  }
  failing_malloc::watch(hash_lookup(&table.t, "b")->value);
  hash_clear(&table.t);
  if (failing_malloc::kCanFailMalloc) {
    EXPECT_EQ(failing_malloc::watched_frees, 1);
  }
  EXPECT_EQ(table.t.buckets, nullptr);
  EXPECT_EQ(table.t.num_entries, 0);
  // Initialised again, the table is usable.
  ASSERT_EQ(hash_table_init(&table.t, 0, compare_keys), 1);
  EXPECT_NE(table.insert("c"), nullptr);
}

TEST(Hash, FailedInitIsReported) {
  SKIP_WITHOUT_FAILING_MALLOC();
  zelko_test::LogCapture log(0);
  DEBUG(0, ("start\n"));  // opens the log before the heap runs out
  hash_table t{};
  failing_malloc::fail_after(0);
  const int ok = hash_table_init(&t, 0, compare_keys);
  failing_malloc::reset();
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(t.buckets, nullptr);
  EXPECT_EQ(hash_lookup(&t, "x"), nullptr);
  EXPECT_EQ(log.bodies(), "start\nhash_table_init: malloc fail !\n");
  // The next insert allocates the buckets.
  EXPECT_NE(hash_insert(&t, nullptr, "x"), nullptr);
  EXPECT_EQ(t.size, 17);
  hash_clear(&t);
}

TEST(Hash, FailedGrowthLeavesTheTableWorking) {
  SKIP_WITHOUT_FAILING_MALLOC();
  zelko_test::LogCapture log(0);
  DEBUG(0, ("start\n"));
  Table table;
  for (int i = 0; i < 17; i++)
    table.insert(key_of(i));
  hash_lookup(&table.t, "key3");
  const std::vector<std::string> order = recency(table.t);
  orv_DList *buckets = table.t.buckets;

  int *value = new_value(7);
  failing_malloc::fail_after(0);
  hash_entry *e = hash_insert(&table.t, value, "key17");
  failing_malloc::reset();
  EXPECT_EQ(e, nullptr);
  std::free(value);  // a failed insert leaves the value with the caller
  EXPECT_EQ(log.bodies(), "start\nhash_table_init: malloc fail !\n");
  EXPECT_EQ(table.t.size, 17);
  EXPECT_EQ(table.t.num_entries, 17);
  EXPECT_EQ(table.t.buckets, buckets);
  EXPECT_EQ(recency(table.t), order);
  for (int i = 16; i >= 0; i--) {
    hash_entry *found = hash_lookup(&table.t, key_of(i).c_str());
    ASSERT_NE(found, nullptr) << i;
    EXPECT_EQ(found->bucket, &table.t.buckets[string_hash(17, found->key)]);
  }
  // The growth succeeds once memory is back.
  EXPECT_NE(table.insert("key17"), nullptr);
  EXPECT_EQ(table.t.size, 67);
  EXPECT_EQ(table.t.num_entries, 18);
}

TEST(Hash, FailedEntryAllocation) {
  SKIP_WITHOUT_FAILING_MALLOC();
  zelko_test::LogCapture log(0);
  DEBUG(0, ("start\n"));
  Table table;
  table.insert("a");
  failing_malloc::fail_after(0);
  hash_entry *e = hash_insert(&table.t, nullptr, "b");
  failing_malloc::reset();
  EXPECT_EQ(e, nullptr);
  EXPECT_EQ(log.bodies(), "start\nhash_insert: malloc fail !\n");
  EXPECT_EQ(table.t.num_entries, 1);
  EXPECT_EQ(table.t.lru_list.count, 1u);

  // At the ceiling the eviction happens first; the count still matches what is held.
  for (int i = 0; table.t.num_entries < 32768; i++)
    table.insert(key_of(i));
  failing_malloc::fail_after(0);
  e = hash_insert(&table.t, nullptr, "c");
  failing_malloc::reset();
  EXPECT_EQ(e, nullptr);
  EXPECT_EQ(table.t.num_entries, 32767);
  EXPECT_EQ(table.t.lru_list.count, 32767u);
}

// The model: buckets and recency order rebuilt independently of the table.
class Model {
 public:
  explicit Model(int size) : buckets_(static_cast<size_t>(size)) {}

  int size() const { return static_cast<int>(buckets_.size()); }

  // The size a growth from old_size leads to.
  static int grown(int old_size) {
    int size = 2;
    while (size < old_size * 2)
      size *= 2;
    for (int p : {17, 37, 67, 131, 257, 521, 1031, 2053, 4099, 8209, 16411}) {
      if (p > size) return p;
    }
    return size;
  }

  // A growth moves every entry to its new bucket in the order it had, and keeps the recency
  // order.
  void grow() {
    std::vector<std::list<hash_entry *>> next(static_cast<size_t>(grown(size())));
    for (auto &bucket : buckets_) {
      for (hash_entry *e : bucket) {
        next[static_cast<size_t>(string_hash(static_cast<int>(next.size()), e->key))].push_back(e);
      }
    }
    buckets_ = std::move(next);
  }

  void inserted(hash_entry *e, const std::string &key) {
    bucket(key).push_front(e);
    to_front(e);
  }

  hash_entry *lookup(const std::string &key) {
    for (hash_entry *e : bucket(key)) {
      if (key == e->key) {
        lru_.erase(lru_pos_.at(e));
        to_front(e);
        return e;
      }
    }
    return nullptr;
  }

  void removed(hash_entry *e) {
    bucket(e->key).remove(e);
    lru_.erase(lru_pos_.at(e));
    lru_pos_.erase(e);
  }

  hash_entry *least_recent() const { return lru_.back(); }
  size_t entries() const { return lru_.size(); }

  void compare(const hash_table &t) {
    ASSERT_EQ(t.size, size());
    ASSERT_EQ(t.num_entries, static_cast<int>(lru_.size()));
    for (int b = 0; b < t.size; b++) {
      const orv_DList &list = t.buckets[b];
      std::vector<hash_entry *> got;
      orv_DListNode *prev = nullptr;
      for (orv_DListNode *n = list.head; n != nullptr; prev = n, n = n->next) {
        EXPECT_EQ(n->prev, prev);
        hash_entry *e = reinterpret_cast<hash_entry *>(n);
        EXPECT_EQ(e->bucket, &list);
        got.push_back(e);
      }
      EXPECT_EQ(list.tail, prev);
      EXPECT_EQ(list.count, got.size());
      const auto &want = buckets_[static_cast<size_t>(b)];
      ASSERT_EQ(got, std::vector<hash_entry *>(want.begin(), want.end())) << "bucket " << b;
    }
    std::vector<hash_entry *> order;
    for (orv_DListNode *n = t.lru_list.head; n != nullptr; n = n->next) {
      hash_entry *e = entry_of_recency(n);
      EXPECT_EQ(&e->recency.link, n);
      order.push_back(e);
    }
    EXPECT_EQ(t.lru_list.count, order.size());
    ASSERT_EQ(order, std::vector<hash_entry *>(lru_.begin(), lru_.end()));
  }

 private:
  std::list<hash_entry *> &bucket(const std::string &key) {
    return buckets_[static_cast<size_t>(string_hash(size(), key.c_str()))];
  }
  void to_front(hash_entry *e) {
    lru_.push_front(e);
    lru_pos_[e] = lru_.begin();
  }
  std::vector<std::list<hash_entry *>> buckets_;
  std::list<hash_entry *> lru_;
  std::unordered_map<hash_entry *, std::list<hash_entry *>::iterator> lru_pos_;
};

TEST(Hash, ModelRun) {
  for (unsigned seed : {1u, 2u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    Table table;
    Model model(table.t.size);
    std::vector<hash_entry *> live;
    for (int step = 0; step < 5000 && !HasFailure(); step++) {
      SCOPED_TRACE(step);
      const int what = pick(10);
      const std::string key = key_of(pick(step < 2500 ? 600 : 3000));
      if (what < 5) {
        if (model.entries() >= static_cast<size_t>(model.size())) model.grow();
        hash_entry *e = table.insert(key, step);
        ASSERT_NE(e, nullptr);
        model.inserted(e, key);
        live.push_back(e);
      } else if (what < 8) {
        EXPECT_EQ(hash_lookup(&table.t, key.c_str()), model.lookup(key));
      } else if (!live.empty()) {
        const size_t i = static_cast<size_t>(pick(static_cast<int>(live.size())));
        model.removed(live[i]);
        hash_remove(&table.t, live[i]);
        live.erase(live.begin() + static_cast<long>(i));
      }
      model.compare(table.t);
    }
  }
}

TEST(Hash, ModelRunAtTheCeiling) {
  std::mt19937 rng(9);
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  Table table(16411);
  Model model(table.t.size);
  for (int i = 0; i < 32768; i++) {
    if (model.entries() >= static_cast<size_t>(model.size())) model.grow();
    const std::string key = key_of(i);
    model.inserted(table.insert(key), key);
  }
  model.compare(table.t);
  int next_key = 32768;
  for (int step = 0; step < 3000 && !HasFailure(); step++) {
    SCOPED_TRACE(step);
    if (pick(2) == 0) {
      const std::string key = key_of(pick(next_key));
      EXPECT_EQ(hash_lookup(&table.t, key.c_str()), model.lookup(key));
    } else {
      hash_entry *victim = model.least_recent();
      const std::string victim_key = victim->key;
      model.removed(victim);
      const std::string key = key_of(next_key++);
      hash_entry *e = table.insert(key);
      ASSERT_NE(e, nullptr);
      model.inserted(e, key);
      EXPECT_EQ(hash_lookup(&table.t, victim_key.c_str()), nullptr);
    }
    ASSERT_EQ(table.t.num_entries, 32768);
    ASSERT_EQ(entry_of_recency(table.t.lru_list.head),
              model.lookup(entry_of_recency(table.t.lru_list.head)->key));
    if (step % 500 == 0) model.compare(table.t);
  }
  model.compare(table.t);
}

}  // namespace
