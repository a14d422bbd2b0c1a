/*
 * Intrusive singly linked list of the container library, with head, tail and count. The
 * caller's record holds an orv_SListNode; the list never allocates. The tail of an empty list
 * is the list header itself (cast to a node), so that inserting after the tail appends in
 * every case.
 */
#ifndef ZELKO_ORV_SLINKLIST_H
#define ZELKO_ORV_SLINKLIST_H

#include "zelko/types.h"

ZELKO_BEGIN_DECLS

typedef struct orv_SListNode {
  struct orv_SListNode *next;
} orv_SListNode;

typedef struct orv_SList {
  orv_SListNode *head;
  orv_SListNode *tail; /* the header itself while the list is empty */
  uint32_t count;
} orv_SList;

/* Empties the list header (head null, tail the header itself, count 0); returns it. */
orv_SList *orv_slInitList(orv_SList *list);

/* Links node after the node after (null or the header itself: at the head) and returns
 * node. */
orv_SListNode *orv_slInsert(orv_SList *list, orv_SListNode *node, orv_SListNode *after);

/* Unlinks and returns the node following after (null or the header itself: the head), or
 * null when nothing follows. */
orv_SListNode *orv_slRemove(orv_SList *list, orv_SListNode *after);

ZELKO_END_DECLS

#endif /* ZELKO_ORV_SLINKLIST_H */
