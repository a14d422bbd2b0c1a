/*
 * Splay tree of the container library: the binary tree of orv_BinTree.h whose search, insert
 * and remove operations move the node concerned to the root, so that recently used nodes sit
 * near the root. Header and node records are those of the binary tree; use orv_btInitTree,
 * orv_btInitNode, orv_btNext, orv_btPrev, orv_btFirst, orv_btLast, orv_btFirstOf,
 * orv_btLastOf, orv_btTraverse, orv_btKillTree and orv_btLeafNode on a splay tree directly.
 */
#ifndef ZELKO_ORV_SPLAYTREE_H
#define ZELKO_ORV_SPLAYTREE_H

#include "zelko/orv_BinTree.h"
#include "zelko/types.h"

ZELKO_BEGIN_DECLS

/* As orv_btInsert; then the inserted node (on orv_True) or the blocking equal node (on
 * orv_False) becomes the root. */
orv_Bool orv_sptInsert(orv_TreeHeader *head, orv_TreeNode *node, void *item, orv_TreeNode **old);

/* Detaches node (which must be in the tree) and returns it; the tree is rejoined under the
 * greatest node of its left part. */
orv_TreeNode *orv_sptRemove(orv_TreeHeader *head, orv_TreeNode *node);

/* As orv_btLocate; a found node becomes the root, a miss leaves the tree unchanged. */
orv_TreeNode *orv_sptLocate(orv_TreeHeader *head, void *item, int op);

/* As orv_btFind; a found node becomes the root, a miss leaves the tree unchanged. */
orv_TreeNode *orv_sptFind(orv_TreeHeader *head, void *item);

/* Makes node (which must be in the tree) the root. */
void orv_sptSplay(orv_TreeHeader *head, orv_TreeNode *node);

/* Stores the module's identification string in list[0]; with size > 1 the binary tree's
 * entries follow (orv_btModuleID(size - 1, list + 1)). Returns the number of strings
 * written: 0 when size <= 0. */
int orv_sptModuleID(int size, const char **list);

ZELKO_END_DECLS

#endif /* ZELKO_ORV_SPLAYTREE_H */
