// The string-keyed hash table: separate chaining in doubly linked bucket lists, and one more
// doubly linked list over all entries in recency order (head: most recently used). The table
// grows by rehashing into the next prime size whenever an insert finds as many entries as
// buckets, up to a ceiling of 32768 entries, after which each insert evicts the least recently
// used entry. Each entry is one allocation holding its record and its key.
//
// A growth allocates the new bucket array before it touches the table, so that a growth that
// runs out of memory leaves the table exactly as it was.

#include "zelko/hash.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "zelko/debug.h"

namespace {

// Bucket counts: each is the first prime above a power of two, from 16 to 16384.
constexpr std::array<int, 11> kPrimes = {17, 37, 67, 131, 257, 521, 1031, 2053, 4099, 8209, 16411};

// The smallest table: the doubling of the requested size starts here.
constexpr int kMinSize = 2;

// The largest power of two an int holds; the doubling stops here whatever is requested.
constexpr int kMaxPowerOfTwo = 1 << 30;

// The most entries held: an insert that finds more than this many evicts one first.
constexpr int kMaxEntries = 0x7FFF;

// string_hash multiplies its running value by this for every byte.
constexpr uint32_t kHashRadix = 10;

// The bucket size for a request: the least power of two (at least 2) not below it, raised to
// the first prime above it where there is one.
int choose_size(int requested) {
  int size = kMinSize;
  while (size < requested && size < kMaxPowerOfTwo)
    size *= 2;
  for (int prime : kPrimes) {
    if (prime > size) return prime;
  }
  return size;
}

// Allocates an array of empty bucket lists for a request; null (logged) when out of memory.
orv_DList *new_buckets(int requested, int *size) {
  *size = choose_size(requested);
  DEBUG(5, ("Hash size = %d.\n", *size));
  auto *buckets = static_cast<orv_DList *>(std::malloc(sizeof(orv_DList) * *size));
  if (buckets == nullptr) {
    DEBUG(0, ("hash_table_init: malloc fail !\n"));
    return nullptr;
  }
  for (int i = 0; i < *size; i++)
    orv_dlInitList(&buckets[i]);
  return buckets;
}

hash_entry *entry_of_bucket_link(orv_DListNode *node) {
  return reinterpret_cast<hash_entry *>(node);  // the bucket link is the entry's first member
}

hash_entry *entry_of_recency_link(orv_DListNode *node) {
  return reinterpret_cast<hash_recency_node *>(node)->entry;  // the link is its first member
}

// Makes entry the most recently used.
void touch(hash_table *table, hash_entry *entry) {
  orv_DListNode *link = &entry->recency.link;
  if (table->lru_list.head == link) return;
  orv_dlRemove(&table->lru_list, link);
  orv_dlInsert(&table->lru_list, link, nullptr);
}

// Takes entry out of both lists and frees it with its value.
void drop_entry(hash_table *table, hash_entry *entry) {
  orv_dlRemove(&table->lru_list, &entry->recency.link);
  orv_dlRemove(entry->bucket, &entry->bucket_link);
  std::free(entry->value);
  std::free(entry);
  table->num_entries--;
}

// Finds key in a bucket (newest first) and makes the match the most recently used.
hash_entry *hash_chain_find(hash_table *table, orv_DList *bucket, const char *key) {
  orv_DListNode *node = bucket->head;
  for (uint32_t i = 0; i < bucket->count && node != nullptr; i++, node = node->next) {
    hash_entry *entry = entry_of_bucket_link(node);
    if (table->compare(entry->key, key) == 0) {
      touch(table, entry);
      return entry;
    }
  }
  return nullptr;
}

// Rehashes into the next size. The new bucket array is allocated first; the table changes
// only once it exists. Each bucket's entries keep their order (so of two entries under one key
// the newer still comes first), and the recency list, whose nodes are not bucket links, stays
// as it was: a growth is no use of any entry.
bool enlarge_hash_table(hash_table *table) {
  int new_size = 0;
  orv_DList *buckets = new_buckets(table->size * 2, &new_size);
  if (buckets == nullptr) return false;

  for (int i = 0; i < table->size; i++) {
    orv_DList *old_bucket = &table->buckets[i];
    while (old_bucket->head != nullptr) {
      hash_entry *entry = entry_of_bucket_link(orv_dlRemove(old_bucket, old_bucket->head));
      orv_DList *bucket = &buckets[string_hash(new_size, entry->key)];
      orv_dlInsert(bucket, &entry->bucket_link, bucket->tail);
      entry->bucket = bucket;
    }
  }

  std::free(table->buckets);
  table->buckets = buckets;
  table->size = new_size;
  return true;
}

}  // namespace

extern "C" int hash_table_init(hash_table *table, int requested, hash_compare_fn compare) {
  table->num_entries = 0;
  table->compare = compare;
  orv_dlInitList(&table->lru_list);
  table->buckets = new_buckets(requested, &table->size);
  if (table->buckets == nullptr) {
    table->size = 0;  // the next insert tries to allocate the buckets again
    return 0;
  }
  return 1;
}

extern "C" int string_hash(int size, const char *key) {
  if (size <= 0) return 0;
  // A rolling decimal value over the bytes taken as signed, in wrapping 32-bit arithmetic.
  uint32_t value = 0;
  for (const char *p = key; *p != '\0'; p++) {
    const auto byte = static_cast<int32_t>(static_cast<signed char>(*p));
    value = value * kHashRadix + static_cast<uint32_t>(byte);
  }
  // The magnitude of the value read as a signed 32-bit number, taken in unsigned arithmetic,
  // so that even the most negative value gives a bucket inside the table.
  const uint32_t magnitude = (value & 0x80000000u) != 0 ? 0u - value : value;
  return static_cast<int>(magnitude % static_cast<uint32_t>(size));
}

extern "C" hash_entry *hash_lookup(hash_table *table, const char *key) {
  if (table->buckets == nullptr) return nullptr;
  return hash_chain_find(table, &table->buckets[string_hash(table->size, key)], key);
}

extern "C" hash_entry *hash_insert(hash_table *table, void *value, const char *key) {
  if (table->num_entries > kMaxEntries) {
    orv_DListNode *least = table->lru_list.tail;
    drop_entry(table, entry_of_recency_link(least));
  } else if (table->num_entries >= table->size) {
    if (!enlarge_hash_table(table)) return nullptr;
  }

  const size_t key_len = std::strlen(key);
  auto *entry = static_cast<hash_entry *>(std::malloc(sizeof(hash_entry) + key_len + 1));
  if (entry == nullptr) {
    DEBUG(0, ("hash_insert: malloc fail !\n"));
    return nullptr;
  }
  std::memcpy(entry->key, key, key_len + 1);  // the block holds the key and its NUL
  entry->value = value;
  entry->bucket = &table->buckets[string_hash(table->size, key)];
  orv_dlInsert(entry->bucket, &entry->bucket_link, nullptr);
  entry->recency.entry = entry;
  orv_dlInsert(&table->lru_list, &entry->recency.link, nullptr);
  table->num_entries++;
  return entry;
}

extern "C" void hash_remove(hash_table *table, hash_entry *entry) {
  if (entry == nullptr) return;
  drop_entry(table, entry);
}

extern "C" void hash_clear(hash_table *table) {
  for (int i = 0; i < table->size; i++) {
    orv_DList *bucket = &table->buckets[i];
    while (bucket->head != nullptr) {
      hash_entry *entry = entry_of_bucket_link(orv_dlRemove(bucket, bucket->head));
      std::free(entry->value);
      std::free(entry);
    }
  }
  std::free(table->buckets);
  table->buckets = nullptr;
  table->size = 0;
  table->num_entries = 0;
  orv_dlInitList(&table->lru_list);
}
