// The intrusive singly linked list. The list header stands in for a node whose next field is
// the head: it is the anchor when no node is given, and the tail of an empty list, so that
// appending after the tail needs no special case. Nothing is allocated.

#include "zelko/orv_sLinkList.h"

namespace {

// The header seen as the node whose next field is the head (the head is its first field).
orv_SListNode *header_node(orv_SList *list) {
  return reinterpret_cast<orv_SListNode *>(list);
}

// The next field of the anchor: the header's head field for a null after or the header itself.
orv_SListNode **anchor_next(orv_SList *list, orv_SListNode *after) {
  return after == nullptr || after == header_node(list) ? &list->head : &after->next;
}

}  // namespace

extern "C" orv_SList *orv_slInitList(orv_SList *list) {
  list->head = nullptr;
  list->tail = header_node(list);
  list->count = 0;
  return list;
}

extern "C" orv_SListNode *orv_slInsert(orv_SList *list, orv_SListNode *node, orv_SListNode *after) {
  orv_SListNode **next = anchor_next(list, after);
  node->next = *next;
  *next = node;
  if (node->next == nullptr) list->tail = node;
  list->count++;
  return node;
}

extern "C" orv_SListNode *orv_slRemove(orv_SList *list, orv_SListNode *after) {
  orv_SListNode **next = anchor_next(list, after);
  orv_SListNode *node = *next;
  if (node == nullptr) return nullptr;
  if (node->next == nullptr) list->tail = after != nullptr ? after : header_node(list);
  *next = node->next;
  list->count--;
  return node;
}
