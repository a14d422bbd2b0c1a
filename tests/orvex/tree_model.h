// Shared by the tree tests: records with an int key, a structural check of a tree (links,
// sides, count, order) and a model-based random run that drives a binary or splay tree and a
// std::multimap side by side, comparing them after every operation.
#ifndef ZELKO_TESTS_ORVEX_TREE_MODEL_H
#define ZELKO_TESTS_ORVEX_TREE_MODEL_H

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <vector>

#include "zelko/orv_BinTree.h"
#include "zelko/orv_SplayTree.h"

namespace tree_test {

struct Rec {
  orv_TreeNode node;
  int key = 0;
  int id = 0;
  bool in_tree = false;
};

inline Rec *rec(orv_TreeNode *node) {
  return reinterpret_cast<Rec *>(node);
}

inline int compare_int(void *item, void *node) {
  const int a = *static_cast<int *>(item);
  const int b = static_cast<Rec *>(node)->key;
  return a < b ? -7 : (a > b ? 9 : 0);  // only the sign may count
}

// Walks the tree without recursion and checks every invariant: the root has no parent and
// side ORV_NOSIDE, every child points back at its parent and carries the side of the link,
// the in-order sequence does not decrease, and count matches. Returns the in-order records
// (R begins with its node and has an int key).
template <class R = Rec>
std::vector<R *> check_tree(const orv_TreeHeader &head) {
  std::vector<R *> order;
  if (head.root != nullptr) {
    EXPECT_EQ(head.root->links[ORV_PARENT], nullptr);
    EXPECT_EQ(head.root->side, ORV_NOSIDE);
  }
  std::vector<orv_TreeNode *> stack;
  for (orv_TreeNode *node = head.root; node != nullptr || !stack.empty();) {
    if (node != nullptr) {
      for (int way : {ORV_LEFT, ORV_RIGHT}) {
        orv_TreeNode *child = node->links[way];
        if (child == nullptr) continue;
        EXPECT_EQ(child->links[ORV_PARENT], node);
        EXPECT_EQ(child->side, way);
      }
      stack.push_back(node);
      node = node->links[ORV_LEFT];
      if (stack.size() > 100000) {
        ADD_FAILURE() << "cycle in the tree";
        return order;
      }
      continue;
    }
    node = stack.back();
    stack.pop_back();
    order.push_back(reinterpret_cast<R *>(node));
    node = node->links[ORV_RIGHT];
  }
  EXPECT_EQ(head.count, order.size());
  for (size_t i = 1; i < order.size(); i++)
    EXPECT_LE(order[i - 1]->key, order[i]->key);
  return order;
}

// Drives one tree (binary or splay) and a std::multimap<key, id> with random operations.
class ModelRun {
 public:
  ModelRun(uint8_t flags, bool splay, unsigned seed, int key_range)
      : flags_(flags), splay_(splay), rng_(seed), key_range_(key_range), recs_(kPool) {
    for (int i = 0; i < kPool; i++)
      recs_[i].id = i;
    orv_btInitTree(&head_, compare_int, flags);
  }

  void run(int steps) {
    for (int step = 0; step < steps && !testing::Test::HasFailure(); step++) {
      SCOPED_TRACE(step);
      const int what = pick(1000);
      if (what < 400) {
        insert();
      } else if (what < 600) {
        remove();
      } else if (what < 750) {
        locate();
      } else if (what < 820) {
        find();
      } else if (what < 900) {
        run_borders();
      } else if (what < 960) {
        neighbours();
      } else if (what < 998) {
        leaf();
      } else {
        kill();
      }
      compare_with_model();
    }
    kill();
  }

 private:
  static constexpr int kPool = 300;

  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  // A record not in the tree, or null when all are in use.
  Rec *free_record() {
    for (int tries = 0; tries < kPool; tries++) {
      Rec &r = recs_[pick(kPool)];
      if (!r.in_tree) return &r;
    }
    return nullptr;
  }

  // A record in the tree, chosen through the model.
  Rec *some_member() {
    if (model_.empty()) return nullptr;
    auto it = std::next(model_.begin(), pick(static_cast<int>(model_.size())));
    return &recs_[it->second];
  }

  std::multimap<int, int>::iterator model_find(Rec *r) {
    auto [lo, hi] = model_.equal_range(r->key);
    for (auto it = lo; it != hi; ++it) {
      if (it->second == r->id) return it;
    }
    return model_.end();
  }

  void expect_root(orv_TreeNode *node) {
    if (splay_ && node != nullptr) {
      EXPECT_EQ(head_.root, node);
    }
  }

  void insert() {
    Rec *r = free_record();
    if (r == nullptr) return;
    r->key = pick(key_range_);
    orv_TreeNode *old = reinterpret_cast<orv_TreeNode *>(&recs_[0]);  // must be overwritten
    const bool passed_old = pick(4) != 0;
    orv_TreeNode **old_slot = passed_old ? &old : nullptr;
    const orv_Bool done = splay_ ? orv_sptInsert(&head_, &r->node, &r->key, old_slot)
                                 : orv_btInsert(&head_, &r->node, &r->key, old_slot);
    ASSERT_TRUE(done == orv_True || done == orv_False);
    auto present = model_.find(r->key);
    if (present == model_.end()) {
      EXPECT_EQ(done, orv_True);
      if (passed_old) {
        EXPECT_EQ(old, nullptr);
      }
      model_.emplace(r->key, r->id);
      r->in_tree = true;
      expect_root(&r->node);
    } else if ((flags_ & ORV_TREE_DUPLICATES) != 0) {
      EXPECT_EQ(done, orv_True);
      if (passed_old) {
        EXPECT_EQ(old, nullptr);
      }
      model_.emplace(r->key, r->id);  // after every equal key, as the tree must place it
      r->in_tree = true;
      expect_root(&r->node);
    } else if ((flags_ & ORV_TREE_REPLACE) != 0) {
      EXPECT_EQ(done, orv_True);
      Rec *replaced = &recs_[present->second];
      if (passed_old) {
        EXPECT_EQ(old, &replaced->node);
      }
      replaced->in_tree = false;
      present->second = r->id;
      r->in_tree = true;
      expect_root(&r->node);
    } else {
      EXPECT_EQ(done, orv_False);
      Rec *blocking = &recs_[present->second];
      if (passed_old) {
        EXPECT_EQ(old, &blocking->node);
      }
      expect_root(&blocking->node);
    }
  }

  void remove() {
    Rec *r = some_member();
    if (r == nullptr) return;
    orv_TreeNode *got = splay_ ? orv_sptRemove(&head_, &r->node) : orv_btRemove(&head_, &r->node);
    EXPECT_EQ(got, &r->node);
    model_.erase(model_find(r));
    r->in_tree = false;
  }

  // The model's answer for a locate operator.
  Rec *expected_locate(int key, int op) {
    std::optional<std::multimap<int, int>::iterator> it;
    auto lower = model_.lower_bound(key);
    auto upper = model_.upper_bound(key);
    switch (op) {
      case ORV_FIND_LT:
        if (lower != model_.begin()) it = std::prev(lower);
        break;
      case ORV_FIND_LE:
        if (lower != upper) {
          it = lower;
        } else if (lower != model_.begin()) {
          it = std::prev(lower);
        }
        break;
      case ORV_FIND_EQ:
        if (lower != upper) it = lower;
        break;
      case ORV_FIND_GT:
        if (upper != model_.end()) it = upper;
        break;
      default:  // ORV_FIND_GE and any other value
        if (lower != model_.end()) it = lower;
        break;
    }
    return it ? &recs_[(*it)->second] : nullptr;
  }

  void locate() {
    int key = pick(key_range_ + 2) - 1;
    const int op = pick(7);  // 0 and 6 are not operators: they behave as ORV_FIND_GE
    Rec *want = expected_locate(key, op);
    orv_TreeNode *root_before = head_.root;
    orv_TreeNode *got = splay_ ? orv_sptLocate(&head_, &key, op) : orv_btLocate(&head_, &key, op);
    EXPECT_EQ(got, want ? &want->node : nullptr) << "key " << key << " op " << op;
    if (got == nullptr) {
      EXPECT_EQ(head_.root, root_before);
    }
    expect_root(got);
  }

  void find() {
    int key = pick(key_range_);
    orv_TreeNode *got = splay_ ? orv_sptFind(&head_, &key) : orv_btFind(&head_, &key);
    if (model_.count(key) == 0) {
      EXPECT_EQ(got, nullptr);
    } else {
      ASSERT_NE(got, nullptr);
      EXPECT_EQ(rec(got)->key, key);
      EXPECT_TRUE(rec(got)->in_tree);
    }
    expect_root(got);
  }

  void run_borders() {
    Rec *r = some_member();
    if (r == nullptr) return;
    int key = r->key;
    auto [lo, hi] = model_.equal_range(key);
    EXPECT_EQ(orv_btFirstOf(&head_, &key, &r->node), &recs_[lo->second].node);
    EXPECT_EQ(orv_btLastOf(&head_, &key, &r->node), &recs_[std::prev(hi)->second].node);
    int other = key + 1;
    if (model_.count(other) == 0) {
      EXPECT_EQ(orv_btFirstOf(&head_, &other, &r->node), nullptr);
    }
  }

  void neighbours() {
    Rec *r = some_member();
    if (r == nullptr) return;
    auto it = model_find(r);
    Rec *next = std::next(it) == model_.end() ? nullptr : &recs_[std::next(it)->second];
    Rec *prev = it == model_.begin() ? nullptr : &recs_[std::prev(it)->second];
    EXPECT_EQ(orv_btNext(&r->node), next ? &next->node : nullptr);
    EXPECT_EQ(orv_btPrev(&r->node), prev ? &prev->node : nullptr);
  }

  void leaf() {
    Rec *r = some_member();
    if (r == nullptr) return;
    orv_TreeNode *leaf = orv_btLeafNode(&r->node);
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->links[ORV_LEFT], nullptr);
    EXPECT_EQ(leaf->links[ORV_RIGHT], nullptr);
    orv_TreeNode *up = leaf;
    while (up != nullptr && up != &r->node)
      up = up->links[ORV_PARENT];
    EXPECT_EQ(up, &r->node) << "the leaf lies outside the subtree";
  }

  static void dispose(void *node) {
    Rec *r = static_cast<Rec *>(node);
    EXPECT_TRUE(r->in_tree) << "disposed twice";
    // Each node is handed over as a leaf, after everything below it.
    EXPECT_EQ(r->node.links[ORV_LEFT], nullptr);
    EXPECT_EQ(r->node.links[ORV_RIGHT], nullptr);
    r->in_tree = false;
  }

  void kill() {
    EXPECT_EQ(orv_btKillTree(&head_, dispose), orv_True);
    for (const Rec &r : recs_)
      EXPECT_FALSE(r.in_tree) << "not disposed: " << r.id;
    model_.clear();
    EXPECT_EQ(head_.root, nullptr);
    EXPECT_EQ(head_.count, 0u);
    EXPECT_EQ(head_.compare, &compare_int);
  }

  void compare_with_model() {
    const std::vector<Rec *> order = check_tree(head_);
    ASSERT_EQ(order.size(), model_.size());
    auto it = model_.begin();
    for (Rec *r : order) {
      EXPECT_EQ(r->id, it->second) << "in-order sequence differs from the model";
      ++it;
    }
    // Traversal visits the same sequence.
    std::vector<Rec *> visited;
    const orv_Bool walked = orv_btTraverse(
        &head_,
        [](void *node, void *data) {
          static_cast<std::vector<Rec *> *>(data)->push_back(static_cast<Rec *>(node));
        },
        &visited);
    EXPECT_EQ(walked, order.empty() ? orv_False : orv_True);
    EXPECT_EQ(visited, order);
  }

  uint8_t flags_;
  bool splay_;
  std::mt19937 rng_;
  int key_range_;
  std::vector<Rec> recs_;
  orv_TreeHeader head_{};
  std::multimap<int, int> model_;
};

}  // namespace tree_test

#endif  // ZELKO_TESTS_ORVEX_TREE_MODEL_H
