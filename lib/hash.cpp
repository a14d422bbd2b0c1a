// The string-keyed hash table: separate chaining in doubly linked bucket lists, and one more
// doubly linked list over all entries in recency order (head: most recently used). The table
// grows by rehashing into the next prime size whenever an insert finds as many entries as
// buckets, up to a ceiling of 32768 entries, after which each insert evicts the least recently
// used entry. Each entry is one allocation holding its record and its key.
//
// A growth allocates the new bucket array before it touches the table, so that a growth that
// runs out of memory leaves the table exactly as it was.
//
// The bucket function is fixed; the speed comes from around it. Each entry keeps its key's full
// hash value, so a lookup skips the other keys of its bucket without calling the compare
// function, and a growth never hashes a key again. The value is computed eight bytes a step in
// the same pass that finds the key's end, and the modulo by one of the table's own sizes is a
// division by a constant.
//
// The block of bucket headers also holds, after the headers, a copy of every bucket's head
// pointer. A lookup starts from that copy: it is a third of a header's size, so a lookup finds it
// in the processor's cache far more often than it would find the header (65536 headers take
// 1.5 MiB). Every change of a bucket's head updates the copy at once.

#include "zelko/hash.h"

#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "wide_reads.h"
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

// A key byte as string_hash counts it: signed, so 0x80 to 0xFF are negative.
inline uint32_t byte_value(const char *p) {
  return static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
}

constexpr std::array<uint32_t, 9> kRadixPowers = {1,      10,      100,      1000,     10000,
                                                  100000, 1000000, 10000000, 100000000};

// The rolling value's contribution of eight bytes in a word (the first byte lowest), the bytes
// taken unsigned: sum of byte i times 10 to the (7 - i), built from pairs, then quadruples.
inline uint64_t unsigned_poly8(uint64_t w) {
  constexpr uint64_t kBytes = 0x00FF00FF00FF00FFull;
  constexpr uint64_t kPairs = 0x0000FFFF0000FFFFull;
  const uint64_t pairs = (w & kBytes) * 10 + ((w >> 8) & kBytes);            // < 2806 each
  const uint64_t quads = (pairs & kPairs) * 100 + ((pairs >> 16) & kPairs);  // < 283306 each
  return (quads & 0xFFFFFFFFull) * 10000 + (quads >> 32);
}

// The same with the bytes taken signed: a byte of 0x80 and above counts 256 less.
inline uint32_t poly8(uint64_t w) {
  uint64_t value = unsigned_poly8(w);
  constexpr uint64_t kSignBits = 0x8080808080808080ull;
  if ((w & kSignBits) != 0) value -= unsigned_poly8((w & kSignBits) >> 7) << 8;
  return static_cast<uint32_t>(value);
}

constexpr uint64_t kLowBits = 0x0101010101010101ull;
constexpr uint64_t kHighBits = 0x8080808080808080ull;

// Eight bytes at p, the first lowest, read without the address sanitizer: the word may hold
// bytes past the key's NUL, which lie in the same page (see full_hash).
ZELKO_NO_ASAN inline uint64_t load8_past_end(const char *p) {
  using unaligned_word [[gnu::may_alias, gnu::aligned(1)]] = uint64_t;
  uint64_t w = *reinterpret_cast<const unaligned_word *>(p);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}

// The magnitude of the value read as a signed 32-bit number, taken in unsigned arithmetic,
// so that even the most negative value gives a bucket inside the table.
inline uint32_t magnitude(uint32_t value) {
  return (value & 0x80000000u) != 0 ? 0u - value : value;
}

// The full hash value of a NUL-terminated key, found in the same pass as its end: eight bytes
// a step, the step that holds the NUL shifted so that its bytes before the NUL take the last
// places. A step never reads into another page; near the end of one, the key is read a byte at
// a time. Sets *length to the key's length.
ZELKO_NO_ASAN uint32_t full_hash(const char *key, size_t *length) {
  uint32_t value = 0;
  size_t i = 0;
  for (;;) {
    if (zelko::wide_reads::room_in_page(key + i) < 8) {
      if (key[i] == '\0') break;
      value = value * kHashRadix + byte_value(key + i);
      i++;
      continue;
    }
    const uint64_t w = load8_past_end(key + i);
    // The lowest marked byte is exactly the first NUL (marks above it may be false).
    const uint64_t nul_marks = (w - kLowBits) & ~w & kHighBits;
    if (nul_marks != 0) {
      const auto before_nul = static_cast<size_t>(std::countr_zero(nul_marks)) / 8;
      if (before_nul != 0) {
        value = value * kRadixPowers[before_nul] + poly8(w << (8 * (8 - before_nul)));
      }
      i += before_nul;
      break;
    }
    value = value * kRadixPowers[8] + poly8(w);
    i += 8;
  }
  *length = i;
  return magnitude(value);
}

uint32_t full_hash(const char *key) {
  size_t length;
  return full_hash(key, &length);
}

// The bucket of a full hash value in a table of size buckets (size above 0). The table's own
// sizes are powers of two (a mask) or primes (a division by a constant, which the compiler
// turns into multiplications).
uint32_t bucket_index(uint32_t hash, int size) {
  const auto divisor = static_cast<uint32_t>(size);
  if ((divisor & (divisor - 1)) == 0) return hash & (divisor - 1);  // a power of two
  switch (size) {
    case kPrimes[0]:
      return hash % kPrimes[0];
    case kPrimes[1]:
      return hash % kPrimes[1];
    case kPrimes[2]:
      return hash % kPrimes[2];
    case kPrimes[3]:
      return hash % kPrimes[3];
    case kPrimes[4]:
      return hash % kPrimes[4];
    case kPrimes[5]:
      return hash % kPrimes[5];
    case kPrimes[6]:
      return hash % kPrimes[6];
    case kPrimes[7]:
      return hash % kPrimes[7];
    case kPrimes[8]:
      return hash % kPrimes[8];
    case kPrimes[9]:
      return hash % kPrimes[9];
    case kPrimes[10]:
      return hash % kPrimes[10];
    default:
      return hash % divisor;
  }
}
static_assert(kPrimes.size() == 11, "bucket_index has a case for every prime size");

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

// The copy of the bucket heads that follows size bucket headers in their block.
orv_DListNode **bucket_heads(orv_DList *buckets, int size) {
  return reinterpret_cast<orv_DListNode **>(buckets + size);
}
static_assert(sizeof(orv_DList) % alignof(orv_DListNode *) == 0,
              "the head copies that follow the headers are aligned");

// Allocates an array of empty bucket lists for a request, followed by their head copies; null
// (logged) when out of memory.
orv_DList *new_buckets(int requested, int *size) {
  *size = choose_size(requested);
  DEBUG(5, ("Hash size = %d.\n", *size));
  const auto count = static_cast<size_t>(*size);
  auto *buckets =
      static_cast<orv_DList *>(std::malloc((sizeof(orv_DList) + sizeof(orv_DListNode *)) * count));
  if (buckets == nullptr) {
    DEBUG(0, ("hash_table_init: malloc fail !\n"));
    return nullptr;
  }
  orv_DListNode **heads = bucket_heads(buckets, *size);
  for (size_t i = 0; i < count; i++) {
    orv_dlInitList(&buckets[i]);
    heads[i] = nullptr;
  }
  return buckets;
}

// Brings the head copy of a bucket of the table up to date after a change of the bucket.
void copy_head(hash_table *table, orv_DList *bucket) {
  bucket_heads(table->buckets, table->size)[bucket - table->buckets] = bucket->head;
}

hash_entry *entry_of_bucket_link(orv_DListNode *node) {
  return reinterpret_cast<hash_entry *>(node);  // the bucket link is the entry's first member
}

hash_entry *entry_of_recency_link(orv_DListNode *node) {
  return reinterpret_cast<hash_recency_node *>(node)->entry;  // the link is its first member
}

// Makes entry the most recently used: its node moves to the head of the recency list, which
// keeps its count. Done here rather than by a removal and an insertion, as every lookup does it.
void touch(hash_table *table, hash_entry *entry) {
  orv_DList *list = &table->lru_list;
  orv_DListNode *link = &entry->recency.link;
  if (list->head == link) return;
  orv_DListNode *prev = link->prev;  // not null: the node is not the head
  orv_DListNode *next = link->next;
  prev->next = next;
  if (next != nullptr) {
    next->prev = prev;
  } else {
    list->tail = prev;
  }
  link->prev = nullptr;
  link->next = list->head;
  list->head->prev = link;
  list->head = link;
}

// Takes entry out of both lists and frees it with its value.
void drop_entry(hash_table *table, hash_entry *entry) {
  orv_dlRemove(&table->lru_list, &entry->recency.link);
  orv_dlRemove(entry->bucket, &entry->bucket_link);
  copy_head(table, entry->bucket);
  std::free(entry->value);
  std::free(entry);
  table->num_entries--;
}

// Finds key, whose full hash value is hash, in a bucket (newest first) and makes the match
// the most recently used. Only keys with the same full hash value are compared. The walk starts
// from the bucket's head copy and ends at the list's end, after as many entries as the bucket
// counts.
hash_entry *hash_chain_find(hash_table *table, uint32_t bucket, const char *key, uint32_t hash) {
  for (orv_DListNode *node = bucket_heads(table->buckets, table->size)[bucket]; node != nullptr;
       node = node->next) {
    hash_entry *entry = entry_of_bucket_link(node);
    if (entry->hash == hash && table->compare(entry->key, key) == 0) {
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
      orv_DList *bucket = &buckets[bucket_index(entry->hash, new_size)];
      orv_dlInsert(bucket, &entry->bucket_link, bucket->tail);
      entry->bucket = bucket;
    }
  }
  orv_DListNode **heads = bucket_heads(buckets, new_size);
  for (int i = 0; i < new_size; i++)
    heads[i] = buckets[i].head;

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
  return static_cast<int>(bucket_index(full_hash(key), size));
}

extern "C" hash_entry *hash_lookup(hash_table *table, const char *key) {
  if (table->buckets == nullptr) return nullptr;
  const uint32_t hash = full_hash(key);
  return hash_chain_find(table, bucket_index(hash, table->size), key, hash);
}

extern "C" hash_entry *hash_insert(hash_table *table, void *value, const char *key) {
  if (table->num_entries > kMaxEntries) {
    orv_DListNode *least = table->lru_list.tail;
    drop_entry(table, entry_of_recency_link(least));
  } else if (table->num_entries >= table->size) {
    if (!enlarge_hash_table(table)) return nullptr;
  }

  size_t key_len;
  const uint32_t hash = full_hash(key, &key_len);
  auto *entry = static_cast<hash_entry *>(std::malloc(sizeof(hash_entry) + key_len + 1));
  if (entry == nullptr) {
    DEBUG(0, ("hash_insert: malloc fail !\n"));
    return nullptr;
  }
  std::memcpy(entry->key, key, key_len + 1);  // the block holds the key and its NUL
  entry->value = value;
  entry->hash = hash;
  entry->bucket = &table->buckets[bucket_index(entry->hash, table->size)];
  orv_dlInsert(entry->bucket, &entry->bucket_link, nullptr);
  copy_head(table, entry->bucket);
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
