// The binary tree: the edge cases of each operation, then model-based random runs against a
// std::multimap for each flag setting, with every structural invariant checked after every
// step.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "orvex/tree_model.h"
#include "zelko/orv_BinTree.h"

namespace {

using tree_test::check_tree;
using tree_test::compare_int;
using tree_test::Rec;

// A small tree over records with the given keys, inserted in order.
struct Fixture {
  // Inserts the keys in order and gives record i the id i. Every insert must return true, so
  // repeated keys need ORV_TREE_REPLACE or ORV_TREE_DUPLICATES. recs is sized once here and never
  // resized, so node pointers into it stay valid for the fixture's lifetime.
  explicit Fixture(const std::vector<int> &keys, uint8_t flags = 0) : recs(keys.size()) {
    orv_btInitTree(&head, compare_int, flags);
    for (size_t i = 0; i < keys.size(); i++) {
      recs[i].key = keys[i];
      recs[i].id = static_cast<int>(i);
      EXPECT_EQ(orv_btInsert(&head, &recs[i].node, &recs[i].key, nullptr), orv_True);
    }
  }
  // Returns the tree node embedded in record i, so tests can compare against the pointers the tree
  // returns.
  orv_TreeNode *node(size_t i) { return &recs[i].node; }
  // check_tree validates the structure and yields the records in key order. For keys {5, 3, 8}
  // this gives ids {1, 0, 2}.
  std::vector<int> ids() {
    std::vector<int> out;
    for (Rec *r : check_tree(head))
      out.push_back(r->id);
    return out;
  }
  orv_TreeHeader head{};
  std::vector<Rec> recs;
};

TEST(BinTree, SgnInitAndModuleId) {
  EXPECT_EQ(orv_btSgn(-123456), -1);
  EXPECT_EQ(orv_btSgn(0), 0);
  EXPECT_EQ(orv_btSgn(42), 1);
  // The most negative value still maps to -1.
  EXPECT_EQ(orv_btSgn(INT32_MIN), -1);

  orv_TreeNode node;
  // Filling the node with a non-zero pattern first proves that orv_btInitNode writes every checked
  // field rather than finding zeros already there.
  std::memset(&node, 0x5A, sizeof(node));
  EXPECT_EQ(orv_btInitNode(&node), &node);
  EXPECT_EQ(node.links[ORV_LEFT], nullptr);
  EXPECT_EQ(node.links[ORV_PARENT], nullptr);
  EXPECT_EQ(node.links[ORV_RIGHT], nullptr);
  EXPECT_EQ(node.side, ORV_NOSIDE);
  EXPECT_EQ(node.balance, 1);

  struct Case {
    uint8_t given, stored;
  };
  // Flag values above 2 are clamped, so a given value of 3 or 0xFF is stored as 2.
  for (Case c : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{3, 2}, Case{0xFF, 2}}) {
    orv_TreeHeader head;
    std::memset(&head, 0x5A, sizeof(head));
    EXPECT_EQ(orv_btInitTree(&head, compare_int, c.given), &head);
    EXPECT_EQ(head.flags, c.stored) << int{c.given};
    EXPECT_EQ(head.root, nullptr);
    EXPECT_EQ(head.count, 0u);
    EXPECT_EQ(head.compare, &compare_int);
  }
  // A null header is rejected by returning null.
  EXPECT_EQ(orv_btInitTree(nullptr, compare_int, 0), nullptr);

  const char *list[3] = {"x", "x", "x"};
  // A count of zero or below returns 0 and leaves the list untouched.
  EXPECT_EQ(orv_btModuleID(0, list), 0);
  EXPECT_EQ(orv_btModuleID(-1, list), 0);
  EXPECT_STREQ(list[0], "x");
  EXPECT_EQ(orv_btModuleID(1, list), 1);
  EXPECT_NE(list[0], nullptr);
  EXPECT_STREQ(list[1], "x");
  // With room for three entries only one entry is reported, and list[1] is set to null after it;
  // list[2] is left as it was.
  EXPECT_EQ(orv_btModuleID(3, list), 1);
  EXPECT_EQ(list[1], nullptr);
  EXPECT_STREQ(list[2], "x");
}

TEST(BinTree, InsertIntoEmptyTreeMakesTheRoot) {
  Fixture t({});
  Rec r;
  r.key = 5;
  orv_TreeNode *old = &r.node;
  // old starts non-null so the check below shows that insert clears it when no equal node existed.
  EXPECT_EQ(orv_btInsert(&t.head, &r.node, &r.key, &old), orv_True);
  EXPECT_EQ(old, nullptr);
  EXPECT_EQ(t.head.root, &r.node);
  EXPECT_EQ(r.node.side, ORV_NOSIDE);
  EXPECT_EQ(r.node.balance, 1);
  EXPECT_EQ(t.head.count, 1u);
}

// Without flags an equal key is refused. The existing node (record 1, key 3) comes back through
// old, and the tree and count stay unchanged.
TEST(BinTree, EqualItemWithoutFlagsIsRefused) {
  Fixture t({5, 3, 8});
  Rec r;
  r.key = 3;
  orv_TreeNode *old = nullptr;
  EXPECT_EQ(orv_btInsert(&t.head, &r.node, &r.key, &old), orv_False);
  EXPECT_EQ(old, t.node(1));
  EXPECT_EQ(t.head.count, 3u);
  EXPECT_EQ(t.ids(), (std::vector<int>{1, 0, 2}));
}

TEST(BinTree, ReplaceTakesTheOldNodesPlace) {
  Fixture t({5, 3, 8, 1, 4}, ORV_TREE_REPLACE);
  Rec r;
  r.key = 3;
  r.id = 99;
  // The links are copied before the insert so they can be compared with the new node's links
  // afterwards.
  const orv_TreeNode before = *t.node(1);
  orv_TreeNode *old = nullptr;
  EXPECT_EQ(orv_btInsert(&t.head, &r.node, &r.key, &old), orv_True);
  EXPECT_EQ(old, t.node(1));
  EXPECT_EQ(t.head.count, 5u);
  EXPECT_EQ(r.node.links[ORV_LEFT], before.links[ORV_LEFT]);
  EXPECT_EQ(r.node.links[ORV_PARENT], before.links[ORV_PARENT]);
  EXPECT_EQ(r.node.links[ORV_RIGHT], before.links[ORV_RIGHT]);
  // Key 3 was the root's left child, so the replacing node inherits ORV_LEFT.
  EXPECT_EQ(r.node.side, ORV_LEFT);
  // In key order, record 99 now stands where record 1 (key 3) was: {3, 1, 4, 0, 2} becomes {3, 99,
  // 4, 0, 2}.
  EXPECT_EQ(t.ids(), (std::vector<int>{3, 99, 4, 0, 2}));

  // Replacing the root writes the header's root field.
  Rec root;
  root.key = 5;
  root.id = 77;
  EXPECT_EQ(orv_btInsert(&t.head, &root.node, &root.key, &old), orv_True);
  EXPECT_EQ(old, t.node(0));
  EXPECT_EQ(t.head.root, &root.node);
  EXPECT_EQ(t.ids(), (std::vector<int>{3, 99, 4, 77, 2}));
}

// Equal keys are placed after the existing equals, so a run keeps insertion order: the key-5 ids
// read 0, 3, 4, then 50.
TEST(BinTree, DuplicatesGoAfterTheirEquals) {
  Fixture t({5, 3, 8, 5, 5}, ORV_TREE_DUPLICATES);
  Rec r;
  r.key = 5;
  r.id = 50;
  orv_TreeNode *old = &r.node;
  EXPECT_EQ(orv_btInsert(&t.head, &r.node, &r.key, &old), orv_True);
  EXPECT_EQ(old, nullptr);
  EXPECT_EQ(t.ids(), (std::vector<int>{1, 0, 3, 4, 50, 2}));
}

// When the removed node has two children, its in-order predecessor (the largest key in its left
// subtree) takes over its parent slot, its side and its right subtree.
TEST(BinTree, RemoveWithTwoChildrenLeavesThePredecessorInPlace) {
  struct Case {
    const char *name;
    std::vector<int> keys;
    size_t remove;       // index of the removed record
    size_t predecessor;  // index of the record that must take its place
  };
  const Case cases[] = {
      // The predecessor is the left child itself.
      {"left child", {50, 30, 70, 20}, 1, 3},
      {"left child of the root", {50, 30, 70}, 0, 1},
      // The predecessor lies deeper, with a left child of its own.
      {"deep", {50, 30, 70, 20, 40, 35, 33}, 0, 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Fixture t(c.keys);
    // The removed node's links are copied before orv_btRemove so the expectations can use where it
    // stood.
    const orv_TreeNode place = *t.node(c.remove);
    EXPECT_EQ(orv_btRemove(&t.head, t.node(c.remove)), t.node(c.remove));
    orv_TreeNode *pred = t.node(c.predecessor);
    // A removed root is replaced through head.root; otherwise the predecessor sits in the parent's
    // link on the same side.
    if (place.links[ORV_PARENT] == nullptr) {
      EXPECT_EQ(t.head.root, pred);
    } else {
      EXPECT_EQ(place.links[ORV_PARENT]->links[place.side], pred);
    }
    EXPECT_EQ(pred->side, place.side);
    EXPECT_EQ(pred->links[ORV_RIGHT], place.links[ORV_RIGHT]);
    EXPECT_EQ(t.head.count, c.keys.size() - 1);
    check_tree(t.head);
  }
}

TEST(BinTree, RemoveLeavesAndSingleChildren) {
  Fixture t({50, 30, 70, 60});
  // 60 moves up into 70's slot, becoming 50's right child.
  orv_btRemove(&t.head, t.node(2));  // 70 has only a left child
  EXPECT_EQ(t.node(3)->links[ORV_PARENT], t.node(0));
  EXPECT_EQ(t.node(3)->side, ORV_RIGHT);
  orv_btRemove(&t.head, t.node(1));  // leaf
  // With 30 gone, root 50 has only the child 60, which becomes the root with no parent and
  // ORV_NOSIDE.
  orv_btRemove(&t.head, t.node(0));  // root with one child
  EXPECT_EQ(t.head.root, t.node(3));
  EXPECT_EQ(t.node(3)->links[ORV_PARENT], nullptr);
  EXPECT_EQ(t.node(3)->side, ORV_NOSIDE);
  orv_btRemove(&t.head, t.node(3));
  EXPECT_EQ(t.head.root, nullptr);
  EXPECT_EQ(t.head.count, 0u);
}

TEST(BinTree, LocateOperators) {
  Fixture t({50, 30, 70, 20, 40, 60, 80});  // ids 0..6
  struct Case {
    int key, op;
    int want;  // record id, -1 for null
  };
  // Tree keys 20..80 step 10. For example key 45 falls between 40 (id 4) and 50 (id 0), so LT and
  // LE give 40 while GE and GT give 50. Ops 0 and 9 are expected to give the node at or above the
  // key: 60 for 55 and 50 for 50.
  const Case cases[] = {
      {20, ORV_FIND_LT, -1},
      {20, ORV_FIND_LE, 3},
      {20, ORV_FIND_EQ, 3},
      {20, ORV_FIND_GE, 3},
      {20, ORV_FIND_GT, 1},
      {80, ORV_FIND_GT, -1},
      {90, ORV_FIND_GT, -1},
      {90, ORV_FIND_GE, -1},
      {90, ORV_FIND_LT, 6},
      {90, ORV_FIND_LE, 6},
      {10, ORV_FIND_LT, -1},
      {10, ORV_FIND_LE, -1},
      {10, ORV_FIND_GE, 3},
      {45, ORV_FIND_LT, 4},
      {45, ORV_FIND_LE, 4},
      {45, ORV_FIND_EQ, -1},
      {45, ORV_FIND_GE, 0},
      {45, ORV_FIND_GT, 0},
      {55, ORV_FIND_LT, 0},
      {55, ORV_FIND_GE, 5},
      {50, ORV_FIND_LT, 4},
      {50, ORV_FIND_GT, 5},
      {55, 0, 5},
      {50, 9, 0},
  };
  for (const Case &c : cases) {
    int key = c.key;
    orv_TreeNode *want = c.want < 0 ? nullptr : t.node(static_cast<size_t>(c.want));
    EXPECT_EQ(orv_btLocate(&t.head, &key, c.op), want) << c.key << " op " << c.op;
  }
  Fixture empty({});
  int key = 1;
  // This loop covers every operator between ORV_FIND_LT and ORV_FIND_GT, assuming their values are
  // consecutive.
  for (int op = ORV_FIND_LT; op <= ORV_FIND_GT; op++) {
    EXPECT_EQ(orv_btLocate(&empty.head, &key, op), nullptr);
  }
  EXPECT_EQ(orv_btFind(&empty.head, &key), nullptr);
}

TEST(BinTree, DuplicateRunsAndTheirBorders) {
  // ids:            0   1  2  3  4   5  6  7
  Fixture t({5, 3, 5, 8, 5, 5, 9, 1}, ORV_TREE_DUPLICATES);
  // In key order the run of fives is ids 0, 2, 4, 5, between 3 (id 1) and 8 (id 3).
  EXPECT_EQ(t.ids(), (std::vector<int>{7, 1, 0, 2, 4, 5, 3, 6}));
  int key = 5;
  // LE, EQ and GE all land on the first member of the run, id 0. LT and GT skip the whole run to
  // ids 1 and 3.
  for (int op : {ORV_FIND_LE, ORV_FIND_EQ, ORV_FIND_GE}) {
    EXPECT_EQ(orv_btLocate(&t.head, &key, op), t.node(0)) << op;
  }
  EXPECT_EQ(orv_btLocate(&t.head, &key, ORV_FIND_LT), t.node(1));
  EXPECT_EQ(orv_btLocate(&t.head, &key, ORV_FIND_GT), t.node(3));
  // Starting from any member of the run, the borders are always ids 0 and 5.
  for (size_t i : {0u, 2u, 4u, 5u}) {
    EXPECT_EQ(orv_btFirstOf(&t.head, &key, t.node(i)), t.node(0)) << i;
    EXPECT_EQ(orv_btLastOf(&t.head, &key, t.node(i)), t.node(5)) << i;
  }
  // A null start node yields null, and so does a start node whose key differs from the given key.
  EXPECT_EQ(orv_btFirstOf(&t.head, &key, nullptr), nullptr);
  EXPECT_EQ(orv_btLastOf(&t.head, &key, t.node(1)), nullptr);  // 3 is not 5
}

TEST(BinTree, BordersFromARunMemberBelowAGreaterNode) {
  // 5 at the root, 9 to its right and a second 5 to the left of 9: the second 5's parent is
  // not equal to it, yet the first of the run is the root.
  Fixture t({5, 9, 5}, ORV_TREE_DUPLICATES);
  // The later expectations depend on this shape, so the test stops here if it differs.
  ASSERT_EQ(t.node(1)->links[ORV_LEFT], t.node(2));
  int key = 5;
  EXPECT_EQ(orv_btFirstOf(&t.head, &key, t.node(2)), t.node(0));
  // From the root, the last equal lies in the right subtree below the greater key 9.
  EXPECT_EQ(orv_btLastOf(&t.head, &key, t.node(0)), t.node(2));
  EXPECT_EQ(orv_btLastOf(&t.head, &key, t.node(2)), t.node(2));
}

TEST(BinTree, WithoutDuplicatesBordersAreTheNodeItself) {
  Fixture t({5, 3, 8});
  int key = 5;
  EXPECT_EQ(orv_btFirstOf(&t.head, &key, t.node(0)), t.node(0));
  EXPECT_EQ(orv_btLastOf(&t.head, &key, t.node(0)), t.node(0));
}

TEST(BinTree, NeighboursAndEnds) {
  Fixture t({50, 30, 70, 20, 40, 60, 80});
  EXPECT_EQ(orv_btFirst(t.head.root), t.node(3));
  EXPECT_EQ(orv_btLast(t.head.root), t.node(6));
  // First of a subtree: the subtree under 70 starts at 60.
  EXPECT_EQ(orv_btFirst(t.node(2)), t.node(5));
  EXPECT_EQ(orv_btFirst(nullptr), nullptr);
  EXPECT_EQ(orv_btLast(nullptr), nullptr);
  EXPECT_EQ(orv_btNext(nullptr), nullptr);
  EXPECT_EQ(orv_btPrev(nullptr), nullptr);
  // 40 has no right child, so the successor is found by climbing to 50; Prev from 60 climbs the
  // same way.
  EXPECT_EQ(orv_btNext(t.node(4)), t.node(0));  // climbs
  EXPECT_EQ(orv_btPrev(t.node(5)), t.node(0));
  EXPECT_EQ(orv_btNext(t.node(6)), nullptr);
  EXPECT_EQ(orv_btPrev(t.node(3)), nullptr);
}

TEST(BinTree, TraverseKillTreeAndLeaf) {
  Fixture empty({});
  int calls = 0;
  // On an empty tree, traversal returns false and never calls the callback.
  EXPECT_EQ(orv_btTraverse(
                &empty.head, [](void *, void *data) { ++*static_cast<int *>(data); }, &calls),
            orv_False);
  EXPECT_EQ(calls, 0);

  Fixture t({50, 30, 70, 20, 40, 60, 80}, ORV_TREE_REPLACE);
  EXPECT_EQ(orv_btLeafNode(nullptr), nullptr);
  // LeafNode prefers the left branch and ends at a node without children: 20 from the root, 60
  // below 70.
  EXPECT_EQ(orv_btLeafNode(t.head.root), t.node(3));
  EXPECT_EQ(orv_btLeafNode(t.node(2)), t.node(5));
  orv_btRemove(&t.head, t.node(3));
  EXPECT_EQ(orv_btLeafNode(t.head.root), t.node(4));  // blocked left, then right, then left

  // The dispose lambda must be captureless to pass as a plain callback, so it reaches its output
  // through static storage.
  static std::vector<int> disposed;
  disposed.clear();
  auto dispose = [](void *node) { disposed.push_back(static_cast<Rec *>(node)->id); };
  // A null header or null callback is refused with false before anything is freed.
  EXPECT_EQ(orv_btKillTree(nullptr, dispose), orv_False);
  EXPECT_EQ(orv_btKillTree(&t.head, nullptr), orv_False);
  EXPECT_EQ(orv_btKillTree(&t.head, dispose), orv_True);
  // Children are disposed before their parent: 40, 30, 60, 80, 70, then 50, since 20 was already
  // removed.
  EXPECT_EQ(disposed, (std::vector<int>{4, 1, 5, 6, 2, 0}));  // post-order
  EXPECT_EQ(t.head.root, nullptr);
  EXPECT_EQ(t.head.count, 0u);
  // Clearing keeps the flags and the comparator, so the header can be reused without
  // reinitialising.
  EXPECT_EQ(t.head.flags, ORV_TREE_REPLACE);
  EXPECT_EQ(t.head.compare, &compare_int);
}

TEST(BinTree, DegenerateTreeNeedsNoStack) {
  // 200000 ascending keys make a list 200000 nodes deep; recursion would exhaust the stack.
  constexpr int kDepth = 200000;
  std::vector<Rec> recs(kDepth);
  orv_TreeHeader head;
  orv_btInitTree(&head, compare_int, 0);
  // Keys 0 through 2000 are inserted normally; the loop breaks right after inserting 2000.
  for (int i = 0; i < kDepth; i++) {
    recs[i].key = i;
    orv_btInsert(&head, &recs[i].node, &recs[i].key, nullptr);
    // Insertion walks the whole depth each time; keep the test quick by growing at the end.
    if (i == 2000) break;
  }
  // Hang the rest on by hand at the bottom of the right spine.
  for (int i = 2001; i < kDepth; i++) {
    orv_btInitNode(&recs[i].node);
    recs[i].key = i;
    // Each hand-linked node needs its parent link, its side and its parent's right link set, and
    // the header count incremented, to match a normal insert.
    recs[i].node.links[ORV_PARENT] = &recs[i - 1].node;
    recs[i].node.side = ORV_RIGHT;
    recs[i - 1].node.links[ORV_RIGHT] = &recs[i].node;
    head.count++;
  }
  EXPECT_EQ(orv_btLast(head.root), &recs[kDepth - 1].node);
  // Every node in the chain has only a right child, so the leaf search runs down to the deepest
  // node.
  EXPECT_EQ(orv_btLeafNode(head.root), &recs[kDepth - 1].node);
  int key = kDepth - 1;
  EXPECT_EQ(orv_btFind(&head, &key), &recs[kDepth - 1].node);
  EXPECT_EQ(orv_btPrev(orv_btFirst(head.root)), nullptr);
  long visited = 0;
  orv_btTraverse(
      &head, [](void *, void *data) { ++*static_cast<long *>(data); }, &visited);
  EXPECT_EQ(visited, kDepth);
  // The lambda must be captureless to pass as a plain callback, so its counter has static storage;
  // it is reset before the call.
  static long killed;
  killed = 0;
  EXPECT_EQ(orv_btKillTree(&head, [](void *) { killed++; }), orv_True);
  EXPECT_EQ(killed, kDepth);
}

// Model-based runs: thousands of random operations per flag setting and seed.
TEST(BinTree, ModelRunWithoutFlags) {
  // The fixed seeds make each failing run reproducible.
  for (unsigned seed : {1u, 2u, 3u})
    tree_test::ModelRun(0, false, seed, 60).run(4000);
}

TEST(BinTree, ModelRunReplacing) {
  for (unsigned seed : {11u, 12u, 13u}) {
    tree_test::ModelRun(ORV_TREE_REPLACE, false, seed, 60).run(4000);
  }
}

TEST(BinTree, ModelRunWithDuplicates) {
  for (unsigned seed : {21u, 22u, 23u}) {
    // The duplicates run passes 25 instead of 60 as the fourth argument.
    tree_test::ModelRun(ORV_TREE_DUPLICATES, false, seed, 25).run(4000);
  }
}

}  // namespace
