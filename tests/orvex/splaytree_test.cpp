// The splay tree: the shapes that splaying gives, removal, the operations that bring a node to
// the root, and model-based random runs against a std::multimap for each flag setting.

#include <gtest/gtest.h>

#include <vector>

#include "orvex/tree_model.h"
#include "zelko/orv_SplayTree.h"

namespace {

using tree_test::check_tree;
using tree_test::compare_int;
using tree_test::Rec;

// Builds a tree by splay-inserting the keys in order, with each record's id set to its index.
// Every insert must succeed, so the keys must be distinct unless the flags allow duplicates, and
// each new node must end at the root, which the shape tests below depend on.
struct Fixture {
  explicit Fixture(const std::vector<int> &keys, uint8_t flags = 0) : recs(keys.size()) {
    orv_btInitTree(&head, compare_int, flags);
    for (size_t i = 0; i < keys.size(); i++) {
      recs[i].key = keys[i];
      recs[i].id = static_cast<int>(i);
      EXPECT_EQ(orv_sptInsert(&head, &recs[i].node, &recs[i].key, nullptr), orv_True);
      EXPECT_EQ(head.root, &recs[i].node);
    }
  }
  orv_TreeNode *node(size_t i) { return &recs[i].node; }
  orv_TreeHeader head{};
  std::vector<Rec> recs;
};

TEST(SplayTree, ZigZigAndZigZagShapes) {
  // After 1 and 2, inserting 3 puts it right of 2, and the splay rotates it up, leaving a
  // left-leaning chain 3, 2, 1.
  Fixture t({1, 2, 3});  // each insert splays: 3 at the root, 2 left of it, 1 left of 2
  ASSERT_EQ(t.head.root, t.node(2));
  ASSERT_EQ(t.node(2)->links[ORV_LEFT], t.node(1));
  ASSERT_EQ(t.node(1)->links[ORV_LEFT], t.node(0));
  int key = 1;
  // Key 1 lies two left links below the root, the same direction twice, so the find does a zig-zig
  // and leaves the chain leaning right: 1, 2, 3.
  EXPECT_EQ(orv_sptFind(&t.head, &key), t.node(0));  // zig-zig
  EXPECT_EQ(t.head.root, t.node(0));
  EXPECT_EQ(t.node(0)->links[ORV_RIGHT], t.node(1));
  EXPECT_EQ(t.node(1)->links[ORV_RIGHT], t.node(2));
  check_tree(t.head);

  // Inserting 20 puts it right of 10 under 30, a left-right path, so the zig-zag splay gives root
  // 20 with 10 on the left and 30 on the right.
  Fixture z({10, 30, 20});  // 20 at the root with 10 and 30 below
  int twenty_five = 25;
  Rec r;
  r.key = 25;
  r.id = 9;
  // The binary-tree insert does not splay, so 25 stays at depth two until orv_sptSplay is called;
  // 20 ends on its left and 30 on its right.
  orv_btInsert(&z.head, &r.node, &r.key, nullptr);  // below 30 on the left: a zig-zag path
  orv_sptSplay(&z.head, &r.node);
  EXPECT_EQ(z.head.root, &r.node);
  EXPECT_EQ(r.node.links[ORV_LEFT], z.node(2));
  EXPECT_EQ(r.node.links[ORV_RIGHT], z.node(1));
  // With 25 present, ORV_FIND_GT skips the equal key, returns the next greater one, 30, and splays
  // it to the root.
  EXPECT_EQ(orv_sptLocate(&z.head, &twenty_five, ORV_FIND_GT), z.node(1));
  EXPECT_EQ(z.head.root, z.node(1));
  check_tree(z.head);
}

TEST(SplayTree, RefusedInsertSplaysTheEqualNode) {
  Fixture t({5, 3, 8});
  Rec r;
  r.key = 3;
  orv_TreeNode *old = nullptr;
  // Without flags an equal key is refused; the existing node comes back through old and is
  // splayed. Passing nullptr for old is also accepted, and the count stays at 3.
  EXPECT_EQ(orv_sptInsert(&t.head, &r.node, &r.key, &old), orv_False);
  EXPECT_EQ(old, t.node(1));
  EXPECT_EQ(t.head.root, t.node(1));
  EXPECT_EQ(orv_sptInsert(&t.head, &r.node, &r.key, nullptr), orv_False);
  EXPECT_EQ(t.head.count, 3u);
  check_tree(t.head);
}

TEST(SplayTree, RemoveJoinsUnderTheGreatestOfTheLeftPart) {
  Fixture only({7});
  EXPECT_EQ(orv_sptRemove(&only.head, only.node(0)), only.node(0));
  EXPECT_EQ(only.head.root, nullptr);
  EXPECT_EQ(only.head.count, 0u);

  Fixture t({10, 20, 30, 40, 50});
  EXPECT_EQ(orv_sptRemove(&t.head, t.node(2)), t.node(2));
  // Inserting keys in ascending order leaves 50 at the root over a left chain; after 30 is
  // removed, its left part's greatest key, 20, becomes the root.
  EXPECT_EQ(t.head.root, t.node(1));  // 20, the greatest below 30
  EXPECT_EQ(t.head.count, 4u);
  std::vector<int> keys;
  for (Rec *r : check_tree(t.head))
    keys.push_back(r->key);
  EXPECT_EQ(keys, (std::vector<int>{10, 20, 40, 50}));

  Fixture right_only({10, 20});
  int ten = 10;
  orv_sptFind(&right_only.head, &ten);  // 10 at the root, 20 its right child
  EXPECT_EQ(orv_sptRemove(&right_only.head, right_only.node(0)), right_only.node(0));
  EXPECT_EQ(right_only.head.root, right_only.node(1));
  // With no left part, the right child becomes the root and its side must read ORV_NOSIDE.
  EXPECT_EQ(right_only.node(1)->side, ORV_NOSIDE);
  check_tree(right_only.head);
}

TEST(SplayTree, FoundNodesBecomeTheRootAndMissesChangeNothing) {
  Fixture t({50, 30, 70, 20, 40, 60, 80});
  int key = 40;
  EXPECT_EQ(orv_sptFind(&t.head, &key), t.node(4));
  EXPECT_EQ(t.head.root, t.node(4));
  orv_TreeNode *root = t.head.root;
  key = 45;
  EXPECT_EQ(orv_sptFind(&t.head, &key), nullptr);
  EXPECT_EQ(orv_sptLocate(&t.head, &key, ORV_FIND_EQ), nullptr);
  EXPECT_EQ(t.head.root, root);
  // No key equals 45, so Find and ORV_FIND_EQ leave the root alone, while ORV_FIND_GE returns the
  // next greater key, 50, and splays it.
  EXPECT_EQ(orv_sptLocate(&t.head, &key, ORV_FIND_GE), t.node(0));
  EXPECT_EQ(t.head.root, t.node(0));
  check_tree(t.head);
}

// The first argument is the number of slots that may be written, and the return is how many names
// were written. With three slots only two are written, the third is set to nullptr, and the fourth
// is not touched.
TEST(SplayTree, ModuleIdChainsToTheBinaryTree) {
  const char *list[4] = {"x", "x", "x", "x"};
  EXPECT_EQ(orv_sptModuleID(0, list), 0);
  EXPECT_STREQ(list[0], "x");
  EXPECT_EQ(orv_sptModuleID(1, list), 1);
  EXPECT_NE(list[0], nullptr);
  EXPECT_STREQ(list[1], "x");
  EXPECT_EQ(orv_sptModuleID(2, list), 2);
  EXPECT_NE(list[1], nullptr);
  EXPECT_STRNE(list[0], list[1]);
  EXPECT_STREQ(list[2], "x");
  EXPECT_EQ(orv_sptModuleID(3, list), 2);
  const char *bt[1];
  orv_btModuleID(1, bt);
  // The second name is the binary tree's own first name, so the splay tree's name comes first and
  // the names it builds on follow.
  EXPECT_STREQ(list[1], bt[0]);
  EXPECT_EQ(list[2], nullptr);
  EXPECT_STREQ(list[3], "x");
}

// Each seed gives a separate random sequence of operations, checked against the multimap at every
// step.
TEST(SplayTree, ModelRunWithoutFlags) {
  for (unsigned seed : {31u, 32u, 33u})
    tree_test::ModelRun(0, true, seed, 60).run(4000);
}

TEST(SplayTree, ModelRunReplacing) {
  for (unsigned seed : {41u, 42u, 43u}) {
    tree_test::ModelRun(ORV_TREE_REPLACE, true, seed, 60).run(4000);
  }
}

TEST(SplayTree, ModelRunWithDuplicates) {
  for (unsigned seed : {51u, 52u, 53u}) {
    tree_test::ModelRun(ORV_TREE_DUPLICATES, true, seed, 25).run(4000);
  }
}

}  // namespace
