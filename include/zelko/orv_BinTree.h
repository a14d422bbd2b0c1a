/*
 * Intrusive binary search tree of the container library. The caller's record begins with an
 * orv_TreeNode; the tree links those records and never allocates. A compare function orders a
 * caller-chosen search item (usually a key) against a stored node; only its sign counts.
 *
 * Links: links[ORV_LEFT] is the left child, links[ORV_PARENT] the parent and links[ORV_RIGHT]
 * the right child. A node's side says which child link of its parent refers to it (ORV_LEFT or
 * ORV_RIGHT), or ORV_NOSIDE for the root. The tree is not rebalanced; no operation recurses.
 * Truth values of this library are orv_Bool: orv_True (0xFF) or orv_False (0).
 */
#ifndef ZELKO_ORV_BINTREE_H
#define ZELKO_ORV_BINTREE_H

#include "zelko/types.h"

ZELKO_BEGIN_DECLS

/* The container library's one-byte truth value. */
typedef unsigned char orv_Bool;
#define orv_True ((orv_Bool)0xFF)
#define orv_False ((orv_Bool)0)

/* Link indexes; the side values ORV_LEFT and ORV_RIGHT double as link indexes, and
 * 2 - side is the opposite direction. */
#define ORV_LEFT 0
#define ORV_PARENT 1
#define ORV_RIGHT 2
#define ORV_NOSIDE 1

/* Tree flags. With ORV_TREE_REPLACE an insert replaces an equal node; with
 * ORV_TREE_DUPLICATES equal nodes are stored side by side (and the replace flag is dropped). */
#define ORV_TREE_REPLACE 1
#define ORV_TREE_DUPLICATES 2

/* Locate operators of orv_btLocate and orv_sptLocate. */
#define ORV_FIND_LT 1 /* greatest node before the item */
#define ORV_FIND_LE 2 /* first equal node, else the greatest node before the item */
#define ORV_FIND_EQ 3 /* first equal node, else null */
#define ORV_FIND_GE 4 /* first equal node, else the least node after the item */
#define ORV_FIND_GT 5 /* least node after the item */

/* The node record; the first member of every record stored in a tree. */
typedef struct orv_TreeNode {
  struct orv_TreeNode *links[3];
  signed char side;
  signed char balance; /* 1 after orv_btInitNode; carried along, never read */
} orv_TreeNode;

/* Orders item against node (the caller's record): negative, zero or positive. */
typedef int (*orv_CompareFn)(void *item, void *node);
/* Called for each node of a traversal with the caller's data pointer. */
typedef void (*orv_NodeActionFn)(void *node, void *data);
/* Disposes of a caller's record that leaves the tree. */
typedef void (*orv_KillNodeFn)(void *node);

/* The tree header. */
typedef struct orv_TreeHeader {
  orv_TreeNode *root;    /* null when the tree is empty */
  orv_CompareFn compare; /* orders a search item against a node */
  uint32_t count;        /* number of nodes in the tree */
  uint8_t flags;         /* ORV_TREE_REPLACE, ORV_TREE_DUPLICATES */
} orv_TreeHeader;

/* -1, 0 or 1 for a negative, zero or positive x. */
int orv_btSgn(int x);

/* Clears the node's links, sets side ORV_NOSIDE and balance 1; returns the node. */
orv_TreeNode *orv_btInitNode(orv_TreeNode *node);

/* Empties the header and stores compare and flags (flags holding ORV_TREE_DUPLICATES are
 * stored as exactly ORV_TREE_DUPLICATES). Returns the header; a null header is returned
 * unchanged and nothing is written. */
orv_TreeHeader *orv_btInitTree(orv_TreeHeader *head, orv_CompareFn compare, uint8_t flags);

/* Inserts node (re-initialised first) under item. Returns orv_True when the node went into
 * the tree: as a new node, as a duplicate placed after every equal node, or in place of an
 * equal node under ORV_TREE_REPLACE (which then belongs to the caller again). Returns
 * orv_False, tree unchanged, when an equal node exists and neither flag is set. When old is
 * not null, *old receives the equal node met (replaced or blocking), else null. */
orv_Bool orv_btInsert(orv_TreeHeader *head, orv_TreeNode *node, void *item, orv_TreeNode **old);

/* Detaches node (which must be in the tree) and returns it; its own fields are not cleared.
 * A node with two children first trades places with its in-order predecessor. */
orv_TreeNode *orv_btRemove(orv_TreeHeader *head, orv_TreeNode *node);

/* Finds a node by one of the ORV_FIND_* operators (see above); null when none fits or the
 * tree is empty. Other operator values behave as ORV_FIND_GE. */
orv_TreeNode *orv_btLocate(orv_TreeHeader *head, void *item, int op);

/* A node equal to item (the first met on the way down), or null. */
orv_TreeNode *orv_btFind(orv_TreeHeader *head, void *item);

/* In-order successor / predecessor of node; null at the end or for a null node. */
orv_TreeNode *orv_btNext(orv_TreeNode *node);
orv_TreeNode *orv_btPrev(orv_TreeNode *node);

/* Leftmost / rightmost node of the subtree rooted at node; null for null. */
orv_TreeNode *orv_btFirst(orv_TreeNode *node);
orv_TreeNode *orv_btLast(orv_TreeNode *node);

/* First / last node of the run of nodes equal to item, given any node of that run; null when
 * node is null or does not compare equal to item. */
orv_TreeNode *orv_btFirstOf(orv_TreeHeader *head, void *item, orv_TreeNode *node);
orv_TreeNode *orv_btLastOf(orv_TreeHeader *head, void *item, orv_TreeNode *node);

/* Calls action(node, data) for every node in order; the action must not remove its node.
 * Returns orv_False (and calls nothing) for an empty tree, else orv_True. */
orv_Bool orv_btTraverse(orv_TreeHeader *head, orv_NodeActionFn action, void *data);

/* Hands every node to dispose in post-order (each when it is a leaf) and resets the header,
 * keeping compare and flags. orv_False when head or dispose is null, else orv_True. */
orv_Bool orv_btKillTree(orv_TreeHeader *head, orv_KillNodeFn dispose);

/* A node without children in the subtree rooted at node (going left while possible,
 * switching direction when blocked); null for null. */
orv_TreeNode *orv_btLeafNode(orv_TreeNode *node);

/* Stores the module's identification string (static) in list[0] and a null in list[1] when
 * size > 1; returns the number of strings written: 0 when size <= 0, else 1. */
int orv_btModuleID(int size, const char **list);

ZELKO_END_DECLS

#endif /* ZELKO_ORV_BINTREE_H */
