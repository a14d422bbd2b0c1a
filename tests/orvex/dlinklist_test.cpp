// The doubly linked list: the edge cases of insert and remove, then a model-based random run
// against std::list with the links, ends and count checked after every step.

#include <gtest/gtest.h>

#include <iterator>
#include <list>
#include <random>
#include <vector>

#include "zelko/orv_dLinkList.h"

namespace {

struct Item {
  orv_DListNode node;
  int id = 0;
  bool linked = false;
};

Item *item(orv_DListNode *node) {
  return reinterpret_cast<Item *>(node);
}

// Walks the list both ways; returns the ids from head to tail.
std::vector<int> check_list(const orv_DList &list) {
  std::vector<int> forward;
  orv_DListNode *prev = nullptr;
  for (orv_DListNode *n = list.head; n != nullptr; n = n->next) {
    EXPECT_EQ(n->prev, prev);
    forward.push_back(item(n)->id);
    prev = n;
    if (forward.size() > 100000) break;
  }
  EXPECT_EQ(list.tail, prev);
  EXPECT_EQ(list.count, forward.size());
  std::vector<int> backward;
  for (orv_DListNode *n = list.tail; n != nullptr; n = n->prev)
    backward.insert(backward.begin(), item(n)->id);
  EXPECT_EQ(backward, forward);
  return forward;
}

TEST(DLinkList, SingleNodeInAndOut) {
  orv_DList list;
  EXPECT_EQ(orv_dlInitList(&list), &list);
  EXPECT_EQ(list.head, nullptr);
  EXPECT_EQ(list.tail, nullptr);
  EXPECT_EQ(list.count, 0u);
  Item a;
  EXPECT_EQ(orv_dlInsert(&list, &a.node, nullptr), &a.node);
  EXPECT_EQ(list.head, &a.node);
  EXPECT_EQ(list.tail, &a.node);
  EXPECT_EQ(list.count, 1u);
  EXPECT_EQ(orv_dlRemove(&list, &a.node), &a.node);
  EXPECT_EQ(list.head, nullptr);
  EXPECT_EQ(list.tail, nullptr);
  EXPECT_EQ(list.count, 0u);
  EXPECT_EQ(orv_dlRemove(&list, nullptr), nullptr);
  EXPECT_EQ(list.count, 0u);
}

TEST(DLinkList, InsertAfterAndRemoveInTheMiddle) {
  orv_DList list;
  orv_dlInitList(&list);
  Item a, b, c, d;
  a.id = 1, b.id = 2, c.id = 3, d.id = 4;
  orv_dlInsert(&list, &a.node, nullptr);
  orv_dlInsert(&list, &c.node, &a.node);  // after the tail: becomes the tail
  EXPECT_EQ(list.tail, &c.node);
  orv_dlInsert(&list, &b.node, &a.node);  // in the middle
  orv_dlInsert(&list, &d.node, nullptr);  // at the head
  EXPECT_EQ(check_list(list), (std::vector<int>{4, 1, 2, 3}));
  EXPECT_EQ(orv_dlRemove(&list, &b.node), &b.node);
  EXPECT_EQ(b.node.next, &c.node);  // the removed node's links stay
  EXPECT_EQ(orv_dlRemove(&list, &d.node), &d.node);
  EXPECT_EQ(orv_dlRemove(&list, &c.node), &c.node);
  EXPECT_EQ(check_list(list), (std::vector<int>{1}));
}

// A node removed twice keeps its stale links; without the check the second removal would
// rewire its old neighbours and miscount the list. The test builds keep the check live.
TEST(DLinkListDeathTest, SecondRemovalOfANodeIsCaught) {
  orv_DList list;
  orv_dlInitList(&list);
  Item a, b, c;
  orv_dlInsert(&list, &a.node, nullptr);
  orv_dlInsert(&list, &b.node, &a.node);
  orv_dlInsert(&list, &c.node, &b.node);
  orv_dlRemove(&list, &b.node);
  EXPECT_DEATH(orv_dlRemove(&list, &b.node), "");
}

TEST(DLinkList, ModelRun) {
  std::mt19937 rng(7);
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  std::vector<Item> items(200);
  for (int i = 0; i < 200; i++)
    items[i].id = i;
  orv_DList list;
  orv_dlInitList(&list);
  std::list<int> model;
  for (int step = 0; step < 20000 && !HasFailure(); step++) {
    SCOPED_TRACE(step);
    Item &it = items[pick(200)];
    if (!it.linked && pick(5) < 3) {
      // Insert at the head or after a random linked node.
      if (model.empty() || pick(3) == 0) {
        orv_dlInsert(&list, &it.node, nullptr);
        model.push_front(it.id);
      } else {
        auto pos = std::next(model.begin(), pick(static_cast<int>(model.size())));
        orv_dlInsert(&list, &it.node, &items[*pos].node);
        model.insert(std::next(pos), it.id);
      }
      it.linked = true;
    } else if (it.linked) {
      EXPECT_EQ(orv_dlRemove(&list, &it.node), &it.node);
      model.remove(it.id);
      it.linked = false;
    }
    EXPECT_EQ(check_list(list), std::vector<int>(model.begin(), model.end()));
  }
}

}  // namespace
