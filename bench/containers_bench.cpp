// Speed of the containers against their standard-library peers, measured in one run:
//  - hash_lookup / hash_insert against std::unordered_map<std::string, void*>, for five key
//    sets (the table holds at most 32768 entries):
//      0  30000 keys "user%07d.host"      varying digits before a common suffix
//      1  30000 keys "host.user%07d"      varying digits at the end
//      2  32768 random file names         the everyday case
//      3  32768 keys "file_%05d.txt"      crowded: the table's fixed bucket function maps keys
//                                          that share their last bytes into few buckets
//      4  32768 keys of 15 blocks "1A" or "27", which the bucket function cannot tell apart:
//                                          one bucket holds them all (the worst case)
//  - orv_btFind / orv_sptFind against std::map<std::string, void*>::find with one million
//    string keys, accessed uniformly at random and with a skewed (Zipf, s = 1) distribution;
//  - talloc against malloc plus free, for pieces of 16 to 64 bytes.
// Every benchmark reports items per second; compare the pairs by their time per item. The hash
// benchmarks also report the buckets in use and the longest chain of their key set.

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
#include <unordered_set>
#include <vector>

#include "zelko/hash.h"
#include "zelko/orv_BinTree.h"
#include "zelko/orv_SplayTree.h"
#include "zelko/talloc.h"

namespace {

// Keys held by the trees and the map.
constexpr int kTreeKeys = 1000000;
// Length of the precomputed access sequences.
constexpr int kAccesses = 1 << 20;
// Pieces per round in the allocator benchmarks.
constexpr int kPieces = 1000;

// Keys numbered in a format, in a shuffled order.
std::vector<std::string> numbered_keys(int n, const char *format, unsigned seed) {
  std::vector<std::string> keys;
  keys.reserve(static_cast<size_t>(n));
  char buf[64];
  for (int i = 0; i < n; i++) {
    std::snprintf(buf, sizeof(buf), format, i);
    keys.emplace_back(buf);
  }
  std::shuffle(keys.begin(), keys.end(), std::mt19937(seed));
  return keys;
}

std::vector<std::string> make_keys(int n, unsigned seed) {
  return numbered_keys(n, "user%07d.host", seed);
}

// n distinct file names as users make them: a stem of one to three words, sometimes with a
// number, a date, a copy mark or a camera prefix, and a common extension.
std::vector<std::string> random_file_names(int n, unsigned seed) {
  static const char *const kWords[] = {
      "report",  "Report", "invoice", "notes",  "budget",   "draft",  "Final",   "photo",
      "scan",    "letter", "minutes", "plan",   "summary",  "backup", "Project", "data",
      "setup",   "readme", "Meeting", "slides", "contract", "quote",  "order",   "list",
      "Holiday", "family", "music",   "track",  "video",    "export", "import",  "log"};
  static const char *const kExtensions[] = {".txt", ".doc",  ".docx", ".xlsx", ".pdf", ".jpg",
                                            ".png", ".mp3",  ".zip",  ".csv",  ".log", ".ini",
                                            ".exe", ".pptx", ".html", ".xml"};
  static const char *const kSeparators[] = {"_", " ", "-", ""};
  std::mt19937 rng(seed);
  auto pick = [&](int k) {
    return static_cast<size_t>(std::uniform_int_distribution<int>(0, k - 1)(rng));
  };
  std::unordered_set<std::string> seen;
  std::vector<std::string> names;
  char buf[32];
  while (static_cast<int>(names.size()) < n) {
    std::string name;
    const size_t shape = pick(6);
    if (shape == 0) {
      std::snprintf(buf, sizeof(buf), "IMG_%04d%02d%02d_%06d", 2000 + static_cast<int>(pick(25)),
                    1 + static_cast<int>(pick(12)), 1 + static_cast<int>(pick(28)),
                    static_cast<int>(pick(240000)));
      name = buf;
    } else {
      const size_t words = 1 + pick(3);
      const char *separator = kSeparators[pick(4)];
      for (size_t w = 0; w < words; w++) {
        if (w != 0) name += separator;
        name += kWords[pick(32)];
      }
      if (shape == 1) {
        std::snprintf(buf, sizeof(buf), "%s%d", separator, static_cast<int>(pick(1000)));
        name += buf;
      } else if (shape == 2) {
        std::snprintf(buf, sizeof(buf), "%s%04d-%02d-%02d", separator,
                      2000 + static_cast<int>(pick(25)), 1 + static_cast<int>(pick(12)),
                      1 + static_cast<int>(pick(28)));
        name += buf;
      } else if (shape == 3) {
        std::snprintf(buf, sizeof(buf), " (%d)", 1 + static_cast<int>(pick(9)));
        name += buf;
      }
    }
    name += kExtensions[pick(16)];
    if (seen.insert(name).second) names.push_back(name);
  }
  return names;
}

// n distinct keys of 15 two-byte blocks "1A" or "27": 49 * 10 + 65 == 50 * 10 + 55, so every
// key gives the bucket function the same value.
std::vector<std::string> colliding_keys(int n, unsigned seed) {
  constexpr int kBlocks = 15;
  std::vector<std::string> keys;
  for (int i = 0; i < n; i++) {
    std::string key;
    for (int b = 0; b < kBlocks; b++)
      key += (i >> b) & 1 ? "27" : "1A";
    keys.push_back(key);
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

// The hash benchmarks take the key set as their argument (see the top of this file).
constexpr int kHashKeySets = 5;
const std::vector<std::string> &hash_keys(const benchmark::State &state) {
  static const std::vector<std::string> keys[kHashKeySets] = {
      numbered_keys(30000, "user%07d.host", 1), numbered_keys(30000, "host.user%07d", 1),
      random_file_names(32768, 1), numbered_keys(32768, "file_%05d.txt", 1),
      colliding_keys(32768, 1)};
  return keys[state.range(0)];
}

// Random indexes into the key set of the benchmark.
const std::vector<int> &hash_accesses(const benchmark::State &state) {
  static std::vector<int> accesses[kHashKeySets];
  std::vector<int> &a = accesses[state.range(0)];
  if (a.empty()) a = uniform_accesses(static_cast<int>(hash_keys(state).size()), 2);
  return a;
}

// How the key set spreads over the buckets of a full table: buckets in use and the longest
// chain.
void report_spread(benchmark::State &state, const hash_table &table) {
  int used = 0;
  uint32_t longest = 0;
  for (int b = 0; b < table.size; b++) {
    if (table.buckets[b].count != 0) used++;
    longest = std::max(longest, table.buckets[b].count);
  }
  state.counters["buckets"] = table.size;
  state.counters["used"] = used;
  state.counters["longest"] = longest;
}

void BM_HashLookup(benchmark::State &state) {
  const auto &keys = hash_keys(state);
  const auto &accesses = hash_accesses(state);
  hash_table table;
  hash_table_init(&table, 0, compare_text);
  for (const std::string &k : keys)
    hash_insert(&table, nullptr, k.c_str());
  report_spread(state, table);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(hash_lookup(&table, keys[static_cast<size_t>(accesses[i])].c_str()));
    i = (i + 1) & (kAccesses - 1);
  }
  state.SetItemsProcessed(state.iterations());
  hash_clear(&table);
}
BENCHMARK(BM_HashLookup)->ArgName("keys")->DenseRange(0, kHashKeySets - 1);

void BM_UnorderedMapLookup(benchmark::State &state) {
  const auto &keys = hash_keys(state);
  const auto &accesses = hash_accesses(state);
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
BENCHMARK(BM_UnorderedMapLookup)->ArgName("keys")->DenseRange(0, kHashKeySets - 1);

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
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
}
BENCHMARK(BM_HashInsert)
    ->ArgName("keys")
    ->DenseRange(0, kHashKeySets - 1)
    ->Unit(benchmark::kMillisecond);

void BM_UnorderedMapInsert(benchmark::State &state) {
  const auto &keys = hash_keys(state);
  for (auto _ : state) {
    std::unordered_map<std::string, void *> map;
    for (const std::string &k : keys)
      benchmark::DoNotOptimize(map.emplace(k, nullptr));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
}
BENCHMARK(BM_UnorderedMapInsert)
    ->ArgName("keys")
    ->DenseRange(0, kHashKeySets - 1)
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
