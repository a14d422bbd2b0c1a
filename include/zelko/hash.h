/*
 * String-keyed hash table with separate chaining and a recency order over all entries.
 * Buckets and the recency order are doubly linked lists (orv_dLinkList.h). The table doubles,
 * rounded up to the next of its prime sizes (17, 37, 67, ... 16411), whenever an insert finds
 * as many entries as buckets; a growth keeps the order of each bucket and the recency order.
 * At 32768 entries every further insert evicts the least recently used entry instead. The
 * table allocates its entries and owns the values stored in them: a value is released with
 * free() when its entry leaves the table.
 *
 * Keys from clients: never. The bucket function is fixed (a decimal-style rolling value, see
 * string_hash) and anyone can compute it. Keys that share their last bytes crowd a few buckets
 * (32768 keys "file_%05d.txt" use 4096 of 65536 buckets, chains of eight), and keys made of
 * blocks with equal values ("1A" and "27", say) all land in one bucket, where a lookup walks
 * a chain of up to 32768 entries: over a thousand times the cost of an ordinary lookup. No
 * caller may key the table with text that a client or any other outside party chooses.
 */
#ifndef ZELKO_HASH_H
#define ZELKO_HASH_H

#include "zelko/orv_dLinkList.h"
#include "zelko/types.h"

ZELKO_BEGIN_DECLS

/* Compares a stored key with a search key; 0 means they match (strcmp fits). A lookup calls it
 * only for entries whose key has the search key's full hash value, so keys that match must
 * give the same value of string_hash for every size: byte-equal keys always do. */
typedef int (*hash_compare_fn)(const char *stored_key, const char *key);

struct hash_entry;

/* An entry's node in the recency list, with the way back to its entry. */
typedef struct hash_recency_node {
  orv_DListNode link;
  struct hash_entry *entry;
} hash_recency_node;

/* One entry: the record followed by its key, in one allocation owned by the table. */
typedef struct hash_entry {
  orv_DListNode bucket_link; /* the entry's place in its bucket's list */
  uint32_t hash;             /* the key's full hash value: string_hash before the modulo; next
                                to the bucket link, so that a walk past the entry reads one
                                place of memory */
  hash_recency_node recency; /* the entry's place in the recency list */
  orv_DList *bucket;         /* the bucket that holds the entry */
  void *value;               /* the caller's value, freed with the entry */
  char key[];                /* copy of the key, NUL-terminated */
} hash_entry;

typedef struct hash_table {
  orv_DList *buckets;      /* size bucket lists; only the table's operations change them */
  orv_DList lru_list;      /* recency nodes: head most, tail least recently used */
  int num_entries;         /* entries held */
  int size;                /* number of buckets */
  hash_compare_fn compare; /* key comparison */
} hash_table;

/* Initialises an empty table: size is the least power of two (at least 2) not below requested,
 * raised to the next prime size above it where there is one (0 to 16 give 17, 17 gives 37,
 * 16411 gives 32768). Logs the size at level 5. Returns 1, or 0 (logged at level 0, table
 * left without buckets) when the bucket array cannot be allocated. */
int hash_table_init(hash_table *table, int requested, hash_compare_fn compare);

/* The bucket of key in a table of size buckets: a decimal-style rolling value over the key's
 * bytes taken as signed, its magnitude modulo size; always 0 to size - 1 (0 for size <= 0). */
int string_hash(int size, const char *key);

/* The entry (owned by the table) whose key matches, the newest first, or null; a found entry
 * becomes the most recently used. */
hash_entry *hash_lookup(hash_table *table, const char *key);

/* Stores value (may be null) under a copy of key as the most recently used entry; an existing
 * entry with the same key is not looked for. Returns the new entry, which owns the value from
 * now on. Returns null when memory runs out (logged at level 0; the value stays the caller's,
 * and the table is unchanged apart from an eviction at the ceiling: a failed growth leaves it
 * as it was). */
hash_entry *hash_insert(hash_table *table, void *value, const char *key);

/* Removes entry (null: nothing) from the table and frees it and its value. */
void hash_remove(hash_table *table, hash_entry *entry);

/* Frees every entry, every value and the bucket array; the table must be initialised again
 * before further use. */
void hash_clear(hash_table *table);

ZELKO_END_DECLS

#endif /* ZELKO_HASH_H */
