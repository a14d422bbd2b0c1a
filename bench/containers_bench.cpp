// Speed of the containers against their standard-library peers, measured in one run:
//  - hash_lookup / hash_insert against std::unordered_map<std::string, void*>, with 30000
//    keys (the table holds at most 32768 entries);
//  - orv_btFind / orv_sptFind against std::map<std::string, void*>::find with one million
//    string keys, accessed uniformly at random and with a skewed (Zipf, s = 1) distribution;
//  - talloc against malloc plus free, for pieces of 16 to 64 bytes.
// Every benchmark reports items per second; compare the pairs by their time per item.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "zelko/hash.h"
#include "zelko/orv_BinTree.h"
#include "zelko/orv_SplayTree.h"
#include "zelko/talloc.h"

namespace {

// Keys held by the hash tables: below the table's ceiling of 32768 entries.
constexpr int kHashKeys = 30000;
// Keys held by the trees and the map.
constexpr int kTreeKeys = 1000000;
// Length of the precomputed access sequences.
constexpr int kAccesses = 1 << 20;
// Pieces per round in the allocator benchmarks.
constexpr int kPieces = 1000;

// Key shapes: the varying digits followed by a common suffix, or at the end of the key.
constexpr const char *kKeyFormats[] = {"user%07d.host", "host.user%07d"};

std::vector<std::string> make_keys(int n, unsigned seed, int shape = 0) {
  std::vector<std::string> keys;
  keys.reserve(static_cast<size_t>(n));
  char buf[32];
  for (int i = 0; i < n; i++) {
    std::snprintf(buf, sizeof(buf), kKeyFormats[shape], i);
    keys.emplace_back(buf);
  }
  std::shuffle(keys.begin(), keys.end(), std::mt19937(seed));
  return keys;
}

// Uniform random indexes below n.
std::vector<int> uniform_accesses(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> pick(0, n - 1);
  std::vector<int> out(kAccesses);
  for (int &i : out)
    i = pick(rng);
  return out;
}

// Zipf-distributed indexes below n (rank r drawn with weight 1 / r); ranks map to keys in a
// random order, so that popular keys are spread over the key space.
std::vector<int> skewed_accesses(int n, unsigned seed) {
  std::vector<double> cdf(static_cast<size_t>(n));
  double sum = 0;
  for (int r = 0; r < n; r++)
    cdf[static_cast<size_t>(r)] = sum += 1.0 / (r + 1);
  std::vector<int> rank_to_key(static_cast<size_t>(n));
  for (int i = 0; i < n; i++)
    rank_to_key[static_cast<size_t>(i)] = i;
  std::mt19937 rng(seed);
  std::shuffle(rank_to_key.begin(), rank_to_key.end(), rng);
  std::uniform_real_distribution<double> u(0, sum);
  std::vector<int> out(kAccesses);
  for (int &i : out) {
    const auto r = std::lower_bound(cdf.begin(), cdf.end(), u(rng)) - cdf.begin();
    i = rank_to_key[static_cast<size_t>(std::min<long>(r, n - 1))];
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Hash table against std::unordered_map.

int compare_text(const char *stored, const char *key) {
  return std::strcmp(stored, key);
}

// The hash benchmarks take the key shape as their argument.
const std::vector<std::string> &hash_keys(const benchmark::State &state) {
  static const std::vector<std::string> keys[] = {make_keys(kHashKeys, 1, 0),
                                                  make_keys(kHashKeys, 1, 1)};
  return keys[state.range(0)];
}

const std::vector<int> &hash_accesses() {
  static const std::vector<int> accesses = uniform_accesses(kHashKeys, 2);
  return accesses;
}

void BM_HashLookup(benchmark::State &state) {
  const auto &keys = hash_keys(state);
  const auto &accesses = hash_accesses();
  hash_table table;
  hash_table_init(&table, 0, compare_text);
  for (const std::string &k : keys)
    hash_insert(&table, nullptr, k.c_str());
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(hash_lookup(&table, keys[static_cast<size_t>(accesses[i])].c_str()));
    i = (i + 1) & (kAccesses - 1);
  }
  state.SetItemsProcessed(state.iterations());
  hash_clear(&table);
}
BENCHMARK(BM_HashLookup)->ArgName("tail_varies")->Arg(0)->Arg(1);

void BM_UnorderedMapLookup(benchmark::State &state) {
  const auto &keys = hash_keys(state);
  const auto &accesses = hash_accesses();
  std::unordered_map<std::string, void *> map;
  for (const std::string &k : keys)
    map.emplace(k, nullptr);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(map.find(keys[static_cast<size_t>(accesses[i])]));
    i = (i + 1) & (kAccesses - 1);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UnorderedMapLookup)->ArgName("tail_varies")->Arg(0)->Arg(1);

// Fills a fresh table with all keys (growing it from its smallest size) and clears it.
void BM_HashInsert(benchmark::State &state) {
  const auto &keys = hash_keys(state);
  for (auto _ : state) {
    hash_table table;
    hash_table_init(&table, 0, compare_text);
    for (const std::string &k : keys)
      benchmark::DoNotOptimize(hash_insert(&table, nullptr, k.c_str()));
    hash_clear(&table);
  }
  state.SetItemsProcessed(state.iterations() * kHashKeys);
}
BENCHMARK(BM_HashInsert)->ArgName("tail_varies")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_UnorderedMapInsert(benchmark::State &state) {
  const auto &keys = hash_keys(state);
  for (auto _ : state) {
    std::unordered_map<std::string, void *> map;
    for (const std::string &k : keys)
      benchmark::DoNotOptimize(map.emplace(k, nullptr));
  }
  state.SetItemsProcessed(state.iterations() * kHashKeys);
}
BENCHMARK(BM_UnorderedMapInsert)
    ->ArgName("tail_varies")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------------------------
// Trees against std::map, one million string keys.

struct KeyNode {
  orv_TreeNode node;
  const char *key;
};

int compare_node(void *item, void *node) {
  return std::strcmp(static_cast<const char *>(item), static_cast<KeyNode *>(node)->key);
}

const std::vector<std::string> &tree_keys() {
  static const std::vector<std::string> keys = make_keys(kTreeKeys, 3);
  return keys;
}

const std::vector<int> &tree_accesses(bool skewed) {
  static const std::vector<int> uniform = uniform_accesses(kTreeKeys, 4);
  static const std::vector<int> skew = skewed_accesses(kTreeKeys, 5);
  return skewed ? skew : uniform;
}

// A tree of all keys, inserted in their shuffled order.
struct Tree {
  explicit Tree(bool splay) : nodes(kTreeKeys) {
    orv_btInitTree(&head, compare_node, 0);
    const auto &keys = tree_keys();
    for (size_t i = 0; i < keys.size(); i++) {
      nodes[i].key = keys[i].c_str();
      void *item = const_cast<char *>(keys[i].c_str());
      if (splay) {
        orv_sptInsert(&head, &nodes[i].node, item, nullptr);
      } else {
        orv_btInsert(&head, &nodes[i].node, item, nullptr);
      }
    }
  }
  orv_TreeHeader head{};
  std::vector<KeyNode> nodes;
};

Tree &binary_tree() {
  static Tree tree(false);
  return tree;
}

Tree &splay_tree() {
  static Tree tree(true);
  return tree;
}

std::map<std::string, void *> &std_map() {
  static std::map<std::string, void *> map = [] {
    std::map<std::string, void *> m;
    for (const std::string &k : tree_keys())
      m.emplace(k, nullptr);
    return m;
  }();
  return map;
}

void BM_BinTreeFind(benchmark::State &state) {
  Tree &tree = binary_tree();
  const auto &keys = tree_keys();
  const auto &accesses = tree_accesses(state.range(0) != 0);
  size_t i = 0;
  for (auto _ : state) {
    void *item = const_cast<char *>(keys[static_cast<size_t>(accesses[i])].c_str());
    benchmark::DoNotOptimize(orv_btFind(&tree.head, item));
    i = (i + 1) & (kAccesses - 1);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BinTreeFind)->ArgName("skewed")->Arg(0)->Arg(1);

void BM_SplayTreeFind(benchmark::State &state) {
  Tree &tree = splay_tree();
  const auto &keys = tree_keys();
  const auto &accesses = tree_accesses(state.range(0) != 0);
  size_t i = 0;
  for (auto _ : state) {
    void *item = const_cast<char *>(keys[static_cast<size_t>(accesses[i])].c_str());
    benchmark::DoNotOptimize(orv_sptFind(&tree.head, item));
    i = (i + 1) & (kAccesses - 1);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SplayTreeFind)->ArgName("skewed")->Arg(0)->Arg(1);

void BM_StdMapFind(benchmark::State &state) {
  auto &map = std_map();
  const auto &keys = tree_keys();
  const auto &accesses = tree_accesses(state.range(0) != 0);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(map.find(keys[static_cast<size_t>(accesses[i])]));
    i = (i + 1) & (kAccesses - 1);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StdMapFind)->ArgName("skewed")->Arg(0)->Arg(1);

// ---------------------------------------------------------------------------------------------
// Pool allocator against malloc and free: a round allocates kPieces pieces of the given size
// (0: sizes cycling through 16 to 64), touches each, and releases them all.

size_t piece_size(int64_t arg, int i) {
  return arg != 0 ? static_cast<size_t>(arg) : static_cast<size_t>(16 + (i * 7) % 49);
}

void BM_Talloc(benchmark::State &state) {
  for (auto _ : state) {
    talloc_context *pool = talloc_init();
    for (int i = 0; i < kPieces; i++) {
      char *p = static_cast<char *>(talloc(pool, piece_size(state.range(0), i)));
      p[0] = 1;
      benchmark::DoNotOptimize(p);
    }
    talloc_destroy(pool);
  }
  state.SetItemsProcessed(state.iterations() * kPieces);
}
BENCHMARK(BM_Talloc)->ArgName("size")->Arg(16)->Arg(32)->Arg(64)->Arg(0);

void BM_MallocFree(benchmark::State &state) {
  std::vector<void *> pieces(kPieces);
  for (auto _ : state) {
    for (int i = 0; i < kPieces; i++) {
      char *p = static_cast<char *>(std::malloc(piece_size(state.range(0), i)));
      p[0] = 1;
      benchmark::DoNotOptimize(p);
      pieces[static_cast<size_t>(i)] = p;
    }
    for (void *p : pieces)
      std::free(p);
  }
  state.SetItemsProcessed(state.iterations() * kPieces);
}
BENCHMARK(BM_MallocFree)->ArgName("size")->Arg(16)->Arg(32)->Arg(64)->Arg(0);

}  // namespace

BENCHMARK_MAIN();
