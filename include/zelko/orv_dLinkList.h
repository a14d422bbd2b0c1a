/*
 * Intrusive doubly linked list of the container library, with head, tail and count. The
 * caller's record holds an orv_DListNode; the list never allocates. An empty list has null
 * head and tail.
 */
#ifndef ZELKO_ORV_DLINKLIST_H
#define ZELKO_ORV_DLINKLIST_H

#include "zelko/types.h"

ZELKO_BEGIN_DECLS

typedef struct orv_DListNode {
  struct orv_DListNode *next;
  struct orv_DListNode *prev;
} orv_DListNode;

typedef struct orv_DList {
  orv_DListNode *head;
  orv_DListNode *tail;
  uint32_t count;
} orv_DList;

/* Empties the list header (head and tail null, count 0); returns it. */
orv_DList *orv_dlInitList(orv_DList *list);

/* Links node after the node after (null: at the head) and returns node. */
orv_DListNode *orv_dlInsert(orv_DList *list, orv_DListNode *node, orv_DListNode *after);

/* Unlinks node (which must be in the list) and returns it, its own links not cleared; null
 * gives null and changes nothing. */
orv_DListNode *orv_dlRemove(orv_DList *list, orv_DListNode *node);

ZELKO_END_DECLS

#endif /* ZELKO_ORV_DLINKLIST_H */
