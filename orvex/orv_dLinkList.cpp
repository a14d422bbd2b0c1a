// The intrusive doubly linked list. Inserting at the head uses the list header as the anchor
// whose next field is the head, so both insert cases share one path; the tail of an empty list
// is null. Nothing is allocated.

#include "zelko/orv_dLinkList.h"

#include <cassert>

extern "C" orv_DList *orv_dlInitList(orv_DList *list) {
  list->head = nullptr;
  list->tail = nullptr;
  list->count = 0;
  return list;
}

extern "C" orv_DListNode *orv_dlInsert(orv_DList *list, orv_DListNode *node, orv_DListNode *after) {
  // The anchor's next field: the after node's, or the header's head field.
  orv_DListNode **anchor_next = after != nullptr ? &after->next : &list->head;
  node->next = *anchor_next;
  node->prev = after;
  *anchor_next = node;
  if (node->next != nullptr) {
    node->next->prev = node;
  } else {
    list->tail = node;
  }
  list->count++;
  return node;
}

extern "C" orv_DListNode *orv_dlRemove(orv_DList *list, orv_DListNode *node) {
  if (node == nullptr) return nullptr;
  // A node of the list is linked both ways: its neighbours (or the header) point back at it.
  assert(node->next != nullptr ? node->next->prev == node : list->tail == node);
  assert(node->prev != nullptr ? node->prev->next == node : list->head == node);
  if (node->next != nullptr) {
    node->next->prev = node->prev;
  } else {
    list->tail = node->prev;
  }
  if (node->prev != nullptr) {
    node->prev->next = node->next;
  } else {
    list->head = node->next;
  }
  list->count--;
  return node;
}
