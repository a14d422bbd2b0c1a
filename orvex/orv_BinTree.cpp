// The intrusive binary search tree. Nodes live at the start of the caller's records; the tree
// only rewires their links, never allocates and never recurses, so a degenerate tree (keys
// inserted in order) costs time but no stack. Equal nodes form one contiguous run of the
// in-order sequence; duplicates are placed after the nodes they equal. The splay tree builds
// on these operations.

#include "zelko/orv_BinTree.h"

#include <cassert>

namespace {

constexpr const char *kModuleID = "orv_BinTree: intrusive binary search tree (libzelko)";

// Value of balance after orv_btInitNode; no operation reads it.
constexpr signed char kInitialBalance = 1;

using Node = orv_TreeNode;

inline Node *parent_of(const Node *node) {
  return node->links[ORV_PARENT];
}

// The direction (ORV_LEFT, ORV_NOSIDE for equal, ORV_RIGHT) in which item lies from node.
inline int direction(orv_CompareFn compare, void *item, Node *node) {
  return orv_btSgn(compare(item, node)) + 1;
}

// The link that refers to node: its parent's child link, or the header's root field. A node's
// side names the child link of its parent that holds it.
inline Node **link_to(orv_TreeHeader *head, Node *node) {
  Node *parent = parent_of(node);
  assert(parent == nullptr || parent->links[node->side] == node);
  assert(parent != nullptr || head->root == node);
  return parent != nullptr ? &parent->links[node->side] : &head->root;
}

// From start, follows the comparisons down to an equal node (the first met) or off the tree.
Node *qFind(orv_CompareFn compare, void *item, Node *start) {
  Node *node = start;
  while (node != nullptr) {
    const int way = direction(compare, item, node);
    if (way == ORV_NOSIDE) return node;
    node = node->links[way];
  }
  return nullptr;
}

// As qFind, also reporting the last node visited before the stop and the link taken from it
// (null and ORV_NOSIDE when the walk stopped at start).
Node *TreeFind(void *item, Node *start, Node **parent, int *side, orv_CompareFn compare) {
  *parent = nullptr;
  *side = ORV_NOSIDE;
  Node *node = start;
  while (node != nullptr) {
    const int way = direction(compare, item, node);
    if (way == ORV_NOSIDE) return node;
    *parent = node;
    *side = way;
    node = node->links[way];
  }
  return nullptr;
}

// Follows links[way] as far as it goes.
Node *SubSlide(Node *node, int way) {
  if (node == nullptr) return nullptr;
  while (node->links[way] != nullptr)
    node = node->links[way];
  return node;
}

// The in-order neighbour in direction way (ORV_RIGHT: successor, ORV_LEFT: predecessor).
Node *Neighbor(Node *node, int way) {
  if (node == nullptr) return nullptr;
  if (node->links[way] != nullptr) return SubSlide(node->links[way], 2 - way);
  while (parent_of(node) != nullptr) {
    Node *parent = parent_of(node);
    if (parent->links[way] != node) return parent;
    node = parent;
  }
  return nullptr;
}

// Given a node equal to item, the first (ORV_LEFT) or last (ORV_RIGHT) node of the run of
// equal nodes. The highest equal node on the way to the root holds the whole run in its
// subtree (every node between two equal nodes in order is equal, and so is their nearest
// common ancestor), so the search starts there and then descends towards the run's end.
Node *Border(orv_TreeHeader *head, void *item, Node *node, int way) {
  if ((head->flags & ORV_TREE_DUPLICATES) == 0 || way == ORV_NOSIDE) return node;
  orv_CompareFn compare = head->compare;
  for (Node *up = parent_of(node); up != nullptr; up = parent_of(up)) {
    if (direction(compare, item, up) == ORV_NOSIDE) node = up;
  }
  for (;;) {
    Node *equal = qFind(compare, item, node->links[way]);
    if (equal == nullptr) return node;
    node = equal;
  }
}

// Puts new_node in old_node's place: copies the whole node record, stores new_node through
// link and re-parents old_node's children. old_node's record is left as it was.
void ReplaceNode(Node **link, Node *old_node, Node *new_node) {
  *new_node = *old_node;
  *link = new_node;
  if (Node *left = old_node->links[ORV_LEFT]; left != nullptr) left->links[ORV_PARENT] = new_node;
  if (Node *right = old_node->links[ORV_RIGHT]; right != nullptr) {
    right->links[ORV_PARENT] = new_node;
  }
}

// Exchanges the places of two nodes of the tree through a stand-in record. Each link is looked
// up afresh before its step, which keeps the exchange right when b is a child of a.
void SwapNodes(orv_TreeHeader *head, Node *a, Node *b) {
  Node stand_in;
  ReplaceNode(link_to(head, a), a, &stand_in);
  ReplaceNode(link_to(head, b), b, a);
  ReplaceNode(link_to(head, &stand_in), &stand_in, b);
}

// Hangs node under parent on side (or makes it the root for a null parent) and counts it.
void attach(orv_TreeHeader *head, Node *node, Node *parent, int side) {
  if (parent == nullptr) {
    assert(head->root == nullptr);  // only an empty tree has no place below a node
    head->root = node;
  } else {
    assert(parent->links[side] == nullptr);
    parent->links[side] = node;
    node->links[ORV_PARENT] = parent;
    node->side = static_cast<signed char>(side);
  }
  head->count++;
}

}  // namespace

extern "C" int orv_btSgn(int x) {
  return (x > 0) - (x < 0);
}

extern "C" orv_TreeNode *orv_btInitNode(orv_TreeNode *node) {
  node->links[ORV_LEFT] = nullptr;
  node->links[ORV_PARENT] = nullptr;
  node->links[ORV_RIGHT] = nullptr;
  node->side = ORV_NOSIDE;
  node->balance = kInitialBalance;
  return node;
}

extern "C" orv_TreeHeader *orv_btInitTree(orv_TreeHeader *head, orv_CompareFn compare,
                                          uint8_t flags) {
  if (head == nullptr) return nullptr;
  head->root = nullptr;
  head->compare = compare;
  head->count = 0;
  head->flags = (flags & ORV_TREE_DUPLICATES) != 0 ? ORV_TREE_DUPLICATES : flags;
  return head;
}

extern "C" orv_Bool orv_btInsert(orv_TreeHeader *head, orv_TreeNode *node, void *item,
                                 orv_TreeNode **old) {
  Node *local_old = nullptr;
  if (old == nullptr) old = &local_old;
  orv_btInitNode(node);

  Node *parent = nullptr;
  int side = ORV_NOSIDE;
  Node *equal = TreeFind(item, head->root, &parent, &side, head->compare);
  *old = equal;
  if (equal == nullptr) {
    attach(head, node, parent, side);
    return orv_True;
  }

  if ((head->flags & ORV_TREE_DUPLICATES) != 0) {
    // Walk on from the equal node, going right past equal nodes, to the empty link just after
    // the run.
    *old = nullptr;
    Node *at = equal;
    int way = ORV_RIGHT;
    for (;;) {
      parent = at;
      if (way == ORV_NOSIDE) way = ORV_RIGHT;
      at = at->links[way];
      if (at == nullptr) break;
      way = direction(head->compare, item, at);
    }
    attach(head, node, parent, way);
    return orv_True;
  }

  if ((head->flags & ORV_TREE_REPLACE) != 0) {
    ReplaceNode(link_to(head, equal), equal, node);
    return orv_True;
  }
  return orv_False;
}

extern "C" orv_TreeNode *orv_btRemove(orv_TreeHeader *head, orv_TreeNode *node) {
  if (node->links[ORV_LEFT] != nullptr && node->links[ORV_RIGHT] != nullptr) {
    SwapNodes(head, node, orv_btPrev(node));
  }
  assert(node->links[ORV_LEFT] == nullptr || node->links[ORV_RIGHT] == nullptr);
  Node **link = link_to(head, node);
  Node *child = node->links[ORV_LEFT] != nullptr ? node->links[ORV_LEFT] : node->links[ORV_RIGHT];
  if (child != nullptr) {
    child->links[ORV_PARENT] = parent_of(node);
    child->side = node->side;
  }
  *link = child;
  head->count--;
  return node;
}

extern "C" orv_TreeNode *orv_btLocate(orv_TreeHeader *head, void *item, int op) {
  Node *parent = nullptr;
  int side = ORV_NOSIDE;
  Node *found = TreeFind(item, head->root, &parent, &side, head->compare);
  if (found != nullptr) {
    switch (op) {
      case ORV_FIND_LT:
        return Neighbor(Border(head, item, found, ORV_LEFT), ORV_LEFT);
      case ORV_FIND_GT:
        return Neighbor(Border(head, item, found, ORV_RIGHT), ORV_RIGHT);
      default:
        return Border(head, item, found, ORV_LEFT);
    }
  }
  switch (op) {
    case ORV_FIND_EQ:
      return nullptr;
    case ORV_FIND_LT:
    case ORV_FIND_LE:
      return side == ORV_LEFT ? Neighbor(parent, ORV_LEFT) : parent;
    default:
      return side == ORV_RIGHT ? Neighbor(parent, ORV_RIGHT) : parent;
  }
}

extern "C" orv_TreeNode *orv_btFind(orv_TreeHeader *head, void *item) {
  return qFind(head->compare, item, head->root);
}

extern "C" orv_TreeNode *orv_btNext(orv_TreeNode *node) {
  return Neighbor(node, ORV_RIGHT);
}

extern "C" orv_TreeNode *orv_btPrev(orv_TreeNode *node) {
  return Neighbor(node, ORV_LEFT);
}

extern "C" orv_TreeNode *orv_btFirst(orv_TreeNode *node) {
  return SubSlide(node, ORV_LEFT);
}

extern "C" orv_TreeNode *orv_btLast(orv_TreeNode *node) {
  return SubSlide(node, ORV_RIGHT);
}

extern "C" orv_TreeNode *orv_btFirstOf(orv_TreeHeader *head, void *item, orv_TreeNode *node) {
  if (node == nullptr || direction(head->compare, item, node) != ORV_NOSIDE) return nullptr;
  return Border(head, item, node, ORV_LEFT);
}

extern "C" orv_TreeNode *orv_btLastOf(orv_TreeHeader *head, void *item, orv_TreeNode *node) {
  if (node == nullptr || direction(head->compare, item, node) != ORV_NOSIDE) return nullptr;
  return Border(head, item, node, ORV_RIGHT);
}

extern "C" orv_Bool orv_btTraverse(orv_TreeHeader *head, orv_NodeActionFn action, void *data) {
  Node *node = orv_btFirst(head->root);
  if (node == nullptr) return orv_False;
  for (; node != nullptr; node = orv_btNext(node))
    action(node, data);
  return orv_True;
}

extern "C" orv_Bool orv_btKillTree(orv_TreeHeader *head, orv_KillNodeFn dispose) {
  if (head == nullptr || dispose == nullptr) return orv_False;
  Node *node = orv_btFirst(head->root);
  while (node != nullptr) {
    // Everything left of node is gone already; descend to the first leaf of what is right.
    while (node->links[ORV_RIGHT] != nullptr)
      node = SubSlide(node->links[ORV_RIGHT], ORV_LEFT);
    Node *parent = parent_of(node);
    if (parent != nullptr) {
      const int way = parent->links[ORV_LEFT] == node ? ORV_LEFT : ORV_RIGHT;
      parent->links[way] = nullptr;
    }
    dispose(node);
    node = parent;
  }
  orv_btInitTree(head, head->compare, head->flags);
  return orv_True;
}

extern "C" orv_TreeNode *orv_btLeafNode(orv_TreeNode *node) {
  if (node == nullptr) return nullptr;
  int way = ORV_LEFT;
  for (;;) {
    if (node->links[way] == nullptr) {
      way = 2 - way;
      if (node->links[way] == nullptr) return node;
    }
    node = node->links[way];
  }
}

extern "C" int orv_btModuleID(int size, const char **list) {
  if (size <= 0) return 0;
  list[0] = kModuleID;
  if (size > 1) list[1] = nullptr;
  return 1;
}
