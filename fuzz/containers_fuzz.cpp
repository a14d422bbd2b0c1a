// Fuzz target for the containers: the input is a sequence of operations on a binary tree, a
// splay tree, a cache and a hash table, each driven beside a model built on the standard
// library. After every operation the structures are checked in full (links, sides, counts,
// order, bucket lists, recency order) and compared with the models; any difference aborts.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <list>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "zelko/hash.h"
#include "zelko/orv_BinTree.h"
#include "zelko/orv_Cache.h"
#include "zelko/orv_SplayTree.h"

namespace {

// Records per container and the key range: small, so that equal keys, replacements and
// evictions are frequent.
constexpr int kPool = 64;
constexpr int kKeys = 32;

void check(bool ok, const char *what) {
  if (!ok) {
    std::fprintf(stderr, "containers_fuzz: %s\n", what);
    std::abort();
  }
}

// Each record is one pool slot handed to a structure by address. The driver sets held on insert or
// put; removal or a dispose callback clears it, so held always says whether the structure owns the
// slot.
struct Rec {
  orv_CacheEntry entry;  // begins with the tree node, so records serve trees and cache alike
  int key = 0;
  int id = 0;
  bool held = false;
};

// This cast is valid only for nodes that are the first bytes of a Rec, which every node these
// drivers hand out is, since the node begins the cache entry.
Rec *rec(orv_TreeNode *node) {
  return reinterpret_cast<Rec *>(node);
}

// The item is a pointer to an int key and the node is a Rec. (a > b) - (a < b) yields -1, 0 or 1
// without the overflow a subtraction could hit; a=3, b=5 gives 0 - 1 = -1.
int compare_key(void *item, void *node) {
  const int a = *static_cast<int *>(item);
  const int b = static_cast<Rec *>(node)->key;
  return (a > b) - (a < b);
}

// Checks the links, sides, count and order of a tree without recursion; returns the ids in
// order.
std::vector<int> check_tree(const orv_TreeHeader &head) {
  std::vector<int> ids;
  // The root must have no parent and no side.
  check(head.root == nullptr ||
            (head.root->links[ORV_PARENT] == nullptr && head.root->side == ORV_NOSIDE),
        "root links");
  std::vector<orv_TreeNode *> stack;
  // Keys start below any drawn key, since tree keys run from -1 to kKeys. The order check uses >=
  // because duplicate keys may be allowed.
  int last_key = -1;
  for (orv_TreeNode *node = head.root; node != nullptr || !stack.empty();) {
    if (node != nullptr) {
      for (int way : {ORV_LEFT, ORV_RIGHT}) {
        orv_TreeNode *child = node->links[way];
        // Each child must point back to this node and record the side it hangs on.
        check(child == nullptr || (child->links[ORV_PARENT] == node && child->side == way),
              "child links");
      }
      // A path from the root longer than the pool holds must repeat a node, so the left links form
      // a cycle.
      check(stack.size() <= kPool, "cycle");
      stack.push_back(node);
      node = node->links[ORV_LEFT];
      continue;
    }
    node = stack.back();
    stack.pop_back();
    check(rec(node)->key >= last_key, "order");
    last_key = rec(node)->key;
    ids.push_back(rec(node)->id);
    node = node->links[ORV_RIGHT];
  }
  // The count kept in the header must equal the nodes actually reachable from the root.
  check(head.count == ids.size(), "count");
  return ids;
}

// A binary or splay tree beside a std::multimap.
class TreeDriver {
 public:
  // The flags go straight to the tree. insert reads ORV_TREE_DUPLICATES and ORV_TREE_REPLACE from
  // the header to predict the outcome.
  TreeDriver(uint8_t flags, bool splay) : splay_(splay), recs_(kPool) {
    for (int i = 0; i < kPool; i++)
      recs_[i].id = i;
    orv_btInitTree(&head_, compare_key, flags);
  }
  ~TreeDriver() { kill(); }

  void step(FuzzedDataProvider &in) {
    // A record and a key are drawn for every op, used or not. Ops 0 and 1 both insert, so inserts
    // are twice as likely. Op 7 kills the whole tree only one time in 16.
    const int op = in.ConsumeIntegralInRange(0, 7);
    Rec &r = recs_[in.ConsumeIntegralInRange(0, kPool - 1)];
    int key = in.ConsumeIntegralInRange(-1, kKeys);
    switch (op) {
      case 0:
      case 1:
        if (!r.held) insert(r, key);
        break;
      case 2:
        if (r.held) remove(r);
        break;
      case 3:
        locate(key, in.ConsumeIntegralInRange(0, 6));
        break;
      case 4:
        if (r.held) borders(r);
        break;
      case 5:
        if (r.held) neighbours(r);
        break;
      case 6:
        if (r.held) leaf(r);
        break;
      default:
        if (in.ConsumeIntegralInRange(0, 15) == 0) kill();
        break;
    }
    compare();
  }

 private:
  // The multimap may hold several records under one key, so the record is matched by id. Returns
  // end when it is not held.
  std::multimap<int, int>::iterator model_find(const Rec &r) {
    auto [lo, hi] = model_.equal_range(r.key);
    for (auto it = lo; it != hi; ++it) {
      if (it->second == r.id) return it;
    }
    return model_.end();
  }
  orv_TreeNode *node(int id) { return &recs_[id].entry.node; }

  // Expected outcome: a new key, or any key when duplicates are allowed, is inserted with no old
  // node. With replace set, the existing node comes back in old and loses its slot to r. Otherwise
  // the insert is refused and old names the blocking node. Duplicates win when both flags are set.
  void insert(Rec &r, int key) {
    r.key = key;
    orv_TreeNode *old = nullptr;
    const orv_Bool done = splay_ ? orv_sptInsert(&head_, &r.entry.node, &r.key, &old)
                                 : orv_btInsert(&head_, &r.entry.node, &r.key, &old);
    auto present = model_.find(key);
    if (present == model_.end() || (head_.flags & ORV_TREE_DUPLICATES) != 0) {
      check(done == orv_True && old == nullptr, "insert");
      model_.emplace(key, r.id);
      r.held = true;
    } else if ((head_.flags & ORV_TREE_REPLACE) != 0) {
      check(done == orv_True && old == node(present->second), "replace");
      recs_[present->second].held = false;
      present->second = r.id;
      r.held = true;
    } else {
      check(done == orv_False && old == node(present->second), "refused insert");
    }
    // A splay insert brings the inserted node to the root, or the existing node when the insert
    // was refused.
    if (splay_) check(head_.root == (done ? &r.entry.node : old), "splayed insert");
  }

  void remove(Rec &r) {
    orv_TreeNode *got =
        splay_ ? orv_sptRemove(&head_, &r.entry.node) : orv_btRemove(&head_, &r.entry.node);
    check(got == &r.entry.node, "remove result");
    model_.erase(model_find(r));
    r.held = false;
  }

  // The expected node comes from the multimap bounds, taking the first of equal keys. With keys
  // {2,5,5,9}: LT of 5 gives 2, LE and EQ give the first 5, GT gives 9. Any other op value gives
  // the first key not below the key. For key 4, LE gives 2 and EQ gives nothing.
  void locate(int key, int op) {
    auto lower = model_.lower_bound(key);
    auto upper = model_.upper_bound(key);
    auto end = model_.end();
    auto want = end;
    if (op == ORV_FIND_LT) {
      if (lower != model_.begin()) want = std::prev(lower);
    } else if (op == ORV_FIND_LE) {
      want = lower != upper ? lower : (lower != model_.begin() ? std::prev(lower) : end);
    } else if (op == ORV_FIND_EQ) {
      if (lower != upper) want = lower;
    } else if (op == ORV_FIND_GT) {
      want = upper;
    } else {
      want = lower;
    }
    // The root is saved first so that a splay locate that finds nothing can be checked to leave
    // the root where it was.
    orv_TreeNode *root = head_.root;
    orv_TreeNode *got = splay_ ? orv_sptLocate(&head_, &key, op) : orv_btLocate(&head_, &key, op);
    check(got == (want == end ? nullptr : node(want->second)), "locate");
    if (splay_) check(head_.root == (got != nullptr ? got : root), "splayed locate");
    orv_TreeNode *found = splay_ ? orv_sptFind(&head_, &key) : orv_btFind(&head_, &key);
    // Find is checked only on whether the key is present and on the found node's key, not on which
    // duplicate it returns.
    check(found == nullptr ? lower == upper : (lower != upper && rec(found)->key == key), "find");
  }

  // Only called on a held record, so the equal range is never empty. FirstOf and LastOf must
  // return the outermost nodes carrying that key.
  void borders(Rec &r) {
    auto [lo, hi] = model_.equal_range(r.key);
    check(orv_btFirstOf(&head_, &r.key, &r.entry.node) == node(lo->second), "first of");
    check(orv_btLastOf(&head_, &r.key, &r.entry.node) == node(std::prev(hi)->second), "last of");
  }

  // This comparison relies on compare() having already proved that the tree's in-order sequence
  // equals the model's order.
  void neighbours(Rec &r) {
    auto it = model_find(r);
    auto next = std::next(it);
    check(orv_btNext(&r.entry.node) == (next == model_.end() ? nullptr : node(next->second)),
          "next");
    check(
        orv_btPrev(&r.entry.node) == (it == model_.begin() ? nullptr : node(std::prev(it)->second)),
        "prev");
  }

  // Walking parent links up from the returned leaf must reach r, so the leaf lies in r's subtree.
  void leaf(Rec &r) {
    orv_TreeNode *leaf = orv_btLeafNode(&r.entry.node);
    check(leaf->links[ORV_LEFT] == nullptr && leaf->links[ORV_RIGHT] == nullptr, "leaf");
    while (leaf != nullptr && leaf != &r.entry.node)
      leaf = leaf->links[ORV_PARENT];
    check(leaf == &r.entry.node, "leaf outside the subtree");
  }

  // The tree calls this for each node it kills. A record disposed while not held means it was
  // freed twice.
  static void dispose(void *p) {
    Rec *r = static_cast<Rec *>(p);
    check(r->held, "disposed twice");
    r->held = false;
  }

  // After a kill, no record may still be held and the model starts empty.
  void kill() {
    check(orv_btKillTree(&head_, dispose) == orv_True, "kill tree");
    for (const Rec &r : recs_)
      check(!r.held, "not disposed");
    model_.clear();
  }

  // Ids are compared position by position, so ties among equal keys must also keep the model's
  // insertion order.
  void compare() {
    const std::vector<int> ids = check_tree(head_);
    check(ids.size() == model_.size(), "size");
    auto it = model_.begin();
    for (int id : ids)
      check(id == (it++)->second, "sequence");
  }

  bool splay_;
  std::vector<Rec> recs_;
  orv_TreeHeader head_{};
  std::multimap<int, int> model_;
};

// The cache beside a std::map, with its bookkeeping checked.
class CacheDriver {
 public:
  CacheDriver() : recs_(kPool) {
    for (int i = 0; i < kPool; i++)
      recs_[i].id = i;
    orv_cacheInit(&cache_, compare_key, dispose, 0, 0);
  }
  ~CacheDriver() {
    orv_cacheClear(&cache_);
    for (const Rec &r : recs_)
      check(!r.held, "cache entry not freed");
  }

  // Keys here run from 0 to kKeys - 1 and entry sizes from 0 to 64.
  void step(FuzzedDataProvider &in) {
    const int op = in.ConsumeIntegralInRange(0, 6);
    Rec &r = recs_[in.ConsumeIntegralInRange(0, kPool - 1)];
    int key = in.ConsumeIntegralInRange(0, kKeys - 1);
    switch (op) {
      case 0:
      case 1:
        if (!r.held) {
          r.key = key;
          // held is set before the put, so a dispose of this very entry, if the put evicts it at
          // once, does not abort. sync() then drops it from the model.
          r.held = true;
          orv_cachePut(&cache_, in.ConsumeIntegralInRange<uint32_t>(0, 64), &r.entry, &r.key);
          // Overwriting the key in the model is enough. If the cache disposed the previous holder,
          // sync() sees it unheld; the new record is tracked under the key either way.
          model_[key] = r.id;
        }
        break;
      case 2: {
        orv_CacheEntry *got = orv_cacheGet(&cache_, &key);
        // sync() runs before the model lookup, so entries the cache evicted are not expected back.
        sync();
        auto it = model_.find(key);
        check(got == (it == model_.end() ? nullptr : &recs_[it->second].entry), "get");
        // A hit must leave the returned entry at the root of the cache's tree.
        if (got != nullptr) check(cache_.tree.root == &got->node, "get splays");
        break;
      }
      case 3:
        sync();
        // Delete must succeed exactly when the key is still in the synced model.
        check((orv_cacheDelete(&cache_, &key) == orv_True) == (model_.count(key) == 1), "delete");
        break;
      case 4:
        orv_cacheReduce(&cache_, in.ConsumeIntegralInRange(0u, 3u));
        break;
      case 5:
        orv_cacheSetMaxEntries(&cache_, in.ConsumeIntegralInRange<uint32_t>(0, 40));
        break;
      default:
        orv_cacheSetMaxMemory(&cache_, in.ConsumeIntegralInRange<uint32_t>(0, 600));
        break;
    }
    sync();
    const std::vector<int> ids = check_tree(cache_.tree);
    check(ids.size() == model_.size(), "cache size");
    // The sizes of the entries still held must sum to the cache's memory_used. Each limit applies
    // only when nonzero.
    uint32_t memory = 0;
    auto it = model_.begin();
    for (int id : ids) {
      check(id == (it++)->second && recs_[id].held, "cache contents");
      memory += recs_[id].entry.size;
    }
    check(memory == cache_.memory_used, "memory used");
    check(cache_.max_entries == 0 || cache_.tree.count <= cache_.max_entries, "entry limit");
    check(cache_.max_memory == 0 || cache_.memory_used <= cache_.max_memory, "memory limit");
    // The hit counters must never exceed tries, and tries must stay below 0x8000. The ratio must
    // stay within 0 to 10000.
    check(cache_.hits <= cache_.tries && cache_.tries < 0x8000, "hit counters");
    const int ratio = orv_cacheHitRatio(&cache_);
    check(ratio >= 0 && ratio <= 10000, "hit ratio");
  }

 private:
  static void dispose(void *p) {
    Rec *r = static_cast<Rec *>(p);
    check(r->held, "freed twice");
    r->held = false;
  }
  // Entries that left the cache leave the model.
  void sync() {
    // erase returns the following iterator, so removal and advancing share one step.
    for (auto it = model_.begin(); it != model_.end();) {
      it = recs_[it->second].held ? std::next(it) : model_.erase(it);
    }
  }

  std::vector<Rec> recs_;
  orv_CacheHeader cache_{};
  std::map<int, int> model_;
};

// The recency list node is treated as the start of a hash_recency_node to reach its entry.
hash_entry *entry_of_recency(orv_DListNode *node) {
  return reinterpret_cast<hash_recency_node *>(node)->entry;
}

int compare_text(const char *stored, const char *key) {
  return std::strcmp(stored, key);
}

// The hash table beside a model of its buckets and recency order.
class HashDriver {
 public:
  HashDriver() {
    // The model takes its bucket count from whatever size the table chose at init.
    hash_table_init(&table_, 0, compare_text);
    buckets_.resize(static_cast<size_t>(table_.size));
  }
  ~HashDriver() { hash_clear(&table_); }

  void step(FuzzedDataProvider &in) {
    const int op = in.ConsumeIntegralInRange(0, 3);
    std::string key = in.ConsumeBool() ? "k" + std::to_string(in.ConsumeIntegralInRange(0, 300))
                                       : in.ConsumeRandomLengthString(12);
    // Assigning from c_str() cuts the key at its first NUL, so the model and the table see the
    // same string.
    key = key.c_str();  // keys end at their first NUL
    if (op <= 1) {
      // The model grows once entries reach the bucket count, mirroring the table. Duplicate keys
      // are allowed, and each insert adds an entry at the front of its bucket and of the recency
      // list.
      if (lru_.size() >= buckets_.size()) grow();
      int *value = static_cast<int *>(std::malloc(sizeof(int)));
      hash_entry *e = hash_insert(&table_, value, key.c_str());
      check(e != nullptr, "insert");
      bucket(key).push_front(e);
      lru_.push_front(e);
    } else if (op == 2) {
      // The expected hit is the first matching entry in the bucket, the most recently inserted
      // one. A hit moves it to the front of the recency list.
      hash_entry *want = nullptr;
      for (hash_entry *e : bucket(key)) {
        if (key == e->key) {
          want = e;
          break;
        }
      }
      if (want != nullptr) {
        lru_.remove(want);
        lru_.push_front(want);
      }
      check(hash_lookup(&table_, key.c_str()) == want, "lookup");
    } else if (!lru_.empty()) {
      // A random position in the recency list picks the entry to remove.
      auto it = std::next(lru_.begin(),
                          in.ConsumeIntegralInRange<long>(0, static_cast<long>(lru_.size()) - 1));
      hash_entry *e = *it;
      bucket(e->key).remove(e);
      lru_.erase(it);
      hash_remove(&table_, e);
    }
    compare();
  }

 private:
  std::list<hash_entry *> &bucket(const std::string &key) {
    return buckets_[static_cast<size_t>(
        string_hash(static_cast<int>(buckets_.size()), key.c_str()))];
  }

  // The new size is the smallest power of two at least twice the old, then the first listed prime
  // above it. From 17 buckets: 2, 4, ... 64, then 67. Past the last prime, the power of two stays.
  void grow() {
    int size = 2;
    while (size < static_cast<int>(buckets_.size()) * 2)
      size *= 2;
    for (int p : {17, 37, 67, 131, 257, 521, 1031, 2053, 4099, 8209, 16411}) {
      if (p > size) {
        size = p;
        break;
      }
    }
    // Each bucket's order and the recency order survive the growth.
    std::vector<std::list<hash_entry *>> next(static_cast<size_t>(size));
    for (auto &b : buckets_) {
      for (hash_entry *e : b) {
        next[static_cast<size_t>(string_hash(size, e->key))].push_back(e);
      }
    }
    buckets_ = std::move(next);
  }

  // Each bucket's list must match the model node for node, with prev links, the back pointer to
  // the bucket and the tail. The recency list must match in order and end exactly.
  void compare() {
    check(table_.size == static_cast<int>(buckets_.size()), "table size");
    check(table_.num_entries == static_cast<int>(lru_.size()), "entry count");
    for (size_t b = 0; b < buckets_.size(); b++) {
      const orv_DList &list = table_.buckets[b];
      check(list.count == buckets_[b].size(), "bucket count");
      orv_DListNode *prev = nullptr;
      orv_DListNode *n = list.head;
      for (hash_entry *want : buckets_[b]) {
        check(n == &want->bucket_link && n->prev == prev && want->bucket == &list, "bucket list");
        prev = n;
        n = n->next;
      }
      check(n == nullptr && list.tail == prev, "bucket end");
    }
    check(table_.lru_list.count == lru_.size(), "recency count");
    orv_DListNode *n = table_.lru_list.head;
    for (hash_entry *want : lru_) {
      check(n != nullptr && entry_of_recency(n) == want, "recency order");
      n = n->next;
    }
    check(n == nullptr, "recency end");
  }

  hash_table table_{};
  std::vector<std::list<hash_entry *>> buckets_;
  std::list<hash_entry *> lru_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider in(data, size);
  // Both trees share one flag value, and each loop pass hands the next bytes to one driver. The
  // destructors at return kill the trees and clear the cache and the hash table, so disposal is
  // checked as well.
  const auto flags = in.ConsumeIntegralInRange<uint8_t>(0, 3);
  TreeDriver binary(flags, false);
  TreeDriver splay(flags, true);
  CacheDriver cache;
  HashDriver hash;
  while (in.remaining_bytes() > 0) {
    switch (in.ConsumeIntegralInRange(0, 3)) {
      case 0:
        binary.step(in);
        break;
      case 1:
        splay.step(in);
        break;
      case 2:
        cache.step(in);
        break;
      default:
        hash.step(in);
        break;
    }
  }
  return 0;
}
