// The singly linked list: the header as anchor and as the tail of an empty list, the edge
// cases of insert and remove, then a model-based random run against std::list with the
// links, tail and count checked after every step.

#include <gtest/gtest.h>

#include <iterator>
#include <list>
#include <random>
#include <vector>

#include "zelko/orv_sLinkList.h"

namespace {

struct Item {
  orv_SListNode node;
  int id = 0;
  bool linked = false;
};

Item *item(orv_SListNode *node) {
  return reinterpret_cast<Item *>(node);
}
orv_SListNode *header(orv_SList &list) {
  return reinterpret_cast<orv_SListNode *>(&list);
}

std::vector<int> check_list(orv_SList &list) {
  std::vector<int> ids;
  orv_SListNode *last = header(list);
  for (orv_SListNode *n = list.head; n != nullptr && ids.size() <= 100000; n = n->next) {
    ids.push_back(item(n)->id);
    last = n;
  }
  EXPECT_EQ(list.tail, last);
  EXPECT_EQ(list.count, ids.size());
  return ids;
}

TEST(SLinkList, EmptyListTailIsTheHeader) {
  orv_SList list;
  EXPECT_EQ(orv_slInitList(&list), &list);
  EXPECT_EQ(list.head, nullptr);
  EXPECT_EQ(list.tail, header(list));
  EXPECT_EQ(list.count, 0u);
  EXPECT_EQ(orv_slRemove(&list, nullptr), nullptr);

  Item a, b;
  a.id = 1, b.id = 2;
  orv_slInsert(&list, &a.node, list.tail);  // after the tail of an empty list
  EXPECT_EQ(list.head, &a.node);
  EXPECT_EQ(list.tail, &a.node);
  EXPECT_EQ(orv_slRemove(&list, nullptr), &a.node);
  EXPECT_EQ(list.head, nullptr);
  EXPECT_EQ(list.tail, header(list));
  EXPECT_EQ(list.count, 0u);
  orv_slInsert(&list, &a.node, list.tail);
  orv_slInsert(&list, &b.node, list.tail);
  EXPECT_EQ(check_list(list), (std::vector<int>{1, 2}));
}

TEST(SLinkList, RemoveAfterANode) {
  orv_SList list;
  orv_slInitList(&list);
  Item a, b, c;
  a.id = 1, b.id = 2, c.id = 3;
  orv_slInsert(&list, &c.node, nullptr);
  orv_slInsert(&list, &a.node, nullptr);
  orv_slInsert(&list, &b.node, &a.node);
  EXPECT_EQ(check_list(list), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(orv_slRemove(&list, &c.node), nullptr);  // nothing follows the last node
  EXPECT_EQ(orv_slRemove(&list, &b.node), &c.node);  // the last: b becomes the tail
  EXPECT_EQ(list.tail, &b.node);
  EXPECT_EQ(orv_slRemove(&list, &a.node), &b.node);
  EXPECT_EQ(list.tail, &a.node);
  EXPECT_EQ(check_list(list), (std::vector<int>{1}));
}

TEST(SLinkList, ModelRun) {
  std::mt19937 rng(11);
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  std::vector<Item> items(200);
  for (int i = 0; i < 200; i++)
    items[i].id = i;
  orv_SList list;
  orv_slInitList(&list);
  std::list<int> model;
  for (int step = 0; step < 20000 && !HasFailure(); step++) {
    SCOPED_TRACE(step);
    // The anchor: the header (as null, or as the empty list's tail) or a linked node.
    const int where = model.empty() ? 0 : pick(static_cast<int>(model.size()) + 2);
    orv_SListNode *after = nullptr;
    auto pos = model.begin();  // the model position after which to act
    bool at_head = true;
    if (where == 1) {
      after = list.tail;  // append
      at_head = model.empty();
      pos = model.empty() ? model.begin() : std::prev(model.end());
    } else if (where >= 2) {
      pos = std::next(model.begin(), where - 2);
      after = &items[*pos].node;
      at_head = false;
    }
    if (pick(2) == 0) {
      Item *free_item = nullptr;
      for (int tries = 0; tries < 20 && free_item == nullptr; tries++) {
        Item &it = items[pick(200)];
        if (!it.linked) free_item = &it;
      }
      if (free_item == nullptr) continue;
      EXPECT_EQ(orv_slInsert(&list, &free_item->node, after), &free_item->node);
      model.insert(at_head ? model.begin() : std::next(pos), free_item->id);
      free_item->linked = true;
    } else {
      auto victim = at_head ? model.begin() : std::next(pos);
      orv_SListNode *got = orv_slRemove(&list, after);
      if (victim == model.end()) {
        EXPECT_EQ(got, nullptr);
      } else {
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(item(got)->id, *victim);
        item(got)->linked = false;
        model.erase(victim);
      }
    }
    EXPECT_EQ(check_list(list), std::vector<int>(model.begin(), model.end()));
  }
}

}  // namespace
