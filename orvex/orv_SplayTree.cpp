// The splay tree: the binary tree of orv_BinTree whose search, insert and remove operations
// rotate the node concerned up to the root. Rotations keep the in-order sequence, so every
// binary tree operation that does not change the shape works on a splay tree unchanged.

#include "zelko/orv_SplayTree.h"

#include <cassert>

namespace {

constexpr const char *kModuleID = "orv_SplayTree: self-adjusting binary search tree (libzelko)";

using Node = orv_TreeNode;

// Moves node one level up, above its parent, keeping the in-order sequence. Never writes the
// header's root field.
void Rotate(Node *node) {
  Node *parent = node->links[ORV_PARENT];
  if (parent == nullptr) return;
  const int way = node->side;
  const int rev = 2 - way;
  assert(parent->links[way] == node);  // a node's side names its parent's link to it

  Node *inner = node->links[rev];
  parent->links[way] = inner;
  if (inner != nullptr) {
    inner->links[ORV_PARENT] = parent;
    inner->side = static_cast<signed char>(way);
  }

  node->links[ORV_PARENT] = parent->links[ORV_PARENT];
  node->side = parent->side;
  if (Node *grand = node->links[ORV_PARENT]; grand != nullptr) grand->links[node->side] = node;

  node->links[rev] = parent;
  parent->links[ORV_PARENT] = node;
  parent->side = static_cast<signed char>(rev);
}

// Rotates node up to the root and returns it; the caller stores it in the header.
Node *Splay(Node *node) {
  while (Node *parent = node->links[ORV_PARENT]) {
    if (parent->side == node->side) {  // zig-zig
      Rotate(parent);
      Rotate(node);
    } else if (parent->side == ORV_NOSIDE) {  // zig
      Rotate(node);
    } else {  // zig-zag
      Rotate(node);
      Rotate(node);
    }
  }
  return node;
}

// Makes node the root of a tree of its own.
void make_root(Node *node) {
  node->links[ORV_PARENT] = nullptr;
  node->side = ORV_NOSIDE;
}

}  // namespace

extern "C" orv_Bool orv_sptInsert(orv_TreeHeader *head, orv_TreeNode *node, void *item,
                                  orv_TreeNode **old) {
  Node *local_old = nullptr;
  if (old == nullptr) old = &local_old;
  if (orv_btInsert(head, node, item, old)) {
    head->root = Splay(node);
    return orv_True;
  }
  head->root = Splay(*old);
  return orv_False;
}

extern "C" orv_TreeNode *orv_sptRemove(orv_TreeHeader *head, orv_TreeNode *node) {
  Splay(node);
  Node *left = node->links[ORV_LEFT];
  Node *right = node->links[ORV_RIGHT];
  if (left != nullptr) {
    // Join: the greatest node of the left part takes the right part as its right child.
    make_root(left);
    Node *greatest = orv_btLast(left);
    greatest->links[ORV_RIGHT] = right;
    if (right != nullptr) right->links[ORV_PARENT] = greatest;
    head->root = Splay(greatest);
  } else if (right != nullptr) {
    make_root(right);
    head->root = right;
  } else {
    head->root = nullptr;
  }
  head->count--;
  return node;
}

extern "C" orv_TreeNode *orv_sptLocate(orv_TreeHeader *head, void *item, int op) {
  Node *found = orv_btLocate(head, item, op);
  if (found != nullptr) head->root = Splay(found);
  return found;
}

extern "C" orv_TreeNode *orv_sptFind(orv_TreeHeader *head, void *item) {
  Node *found = orv_btFind(head, item);
  if (found != nullptr) head->root = Splay(found);
  return found;
}

extern "C" void orv_sptSplay(orv_TreeHeader *head, orv_TreeNode *node) {
  head->root = Splay(node);
}

extern "C" int orv_sptModuleID(int size, const char **list) {
  if (size <= 0) return 0;
  list[0] = kModuleID;
  return size > 1 ? 1 + orv_btModuleID(size - 1, list + 1) : 1;
}
