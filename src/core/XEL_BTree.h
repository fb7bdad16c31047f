// Ordered in-memory index of caller-owned records.
//
// The tree never allocates, copies or owns an item: the record derives from
// TBTreeItem and the tree writes into it a back-pointer to the node that holds
// it, so removal and stepping to a neighbour need no search. A record has two
// back-pointer slots and can therefore sit in two trees at once (one slot per
// tree). Leaves hold up to 4 items, inner nodes 1 or 2 items with 2 or 3
// children, and items live in inner nodes too. All nodes of all trees come
// from one process-wide pool of 17-node chunks.
//
// A tree is used by one thread at a time; the node pool is shared by every
// thread's trees and locked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

struct TBTreeNode;
struct TBTreeChunk;

// Base of every indexed record. No virtual operations, so that records keep
// their own layout.
class TBTreeItem {
 public:
  TBTreeItem() = default;
  // A copy is a new record that sits in no tree.
  TBTreeItem(const TBTreeItem&) {}
  TBTreeItem& operator=(const TBTreeItem&) { return *this; }

  TBTreeNode* BTreeNode(int slot) const { return FNode[slot]; }

 private:
  friend class TBTree;
  TBTreeNode* FNode[2] = {nullptr, nullptr};
};

// One node, seven words. In a leaf, E[0..3] are the items in order (null past
// the count) and Shape is the item count minus one (0..3). In an inner node,
// E[0..2] are the children (E[2] null with two children), E[3] the second
// item, and Shape the first item; item addresses are never below 4, so a shape
// word of 0..3 marks a leaf.
struct TBTreeNode {
  void* E[4];
  std::uintptr_t Shape;
  TBTreeNode* Parent;
  TBTreeChunk* Chunk;

  bool IsLeaf() const { return Shape < 4; }
  int Count() const { return static_cast<int>(Shape) + 1; }  // leaves only
  TBTreeNode* Child(int i) const { return static_cast<TBTreeNode*>(E[i]); }
  TBTreeItem* Item(int i) const { return static_cast<TBTreeItem*>(E[i]); }
  TBTreeItem* First() const { return reinterpret_cast<TBTreeItem*>(Shape); }
  TBTreeItem* Second() const { return static_cast<TBTreeItem*>(E[3]); }
};

struct TBTreeChunk {
  TBTreeChunk* Next;
  TBTreeChunk* Prev;
  TBTreeNode* FreeList;  // linked through E[2] of the free nodes
  int FreeCount;
  TBTreeNode Nodes[17];
};

// The shared node pool. Free nodes sit on the pool's list (most recently freed
// first, doubly linked through E[0] and E[1]) and on their chunk's list. A
// chunk goes back to the system only when all its nodes are free and another
// 17 free nodes remain, so a tree that grows and shrinks around a chunk
// boundary does not allocate on every step. Trees are made on more than one
// thread (an import's language modules load beside the starting window), so
// the pool's lists and its user count are kept under one lock.
class TBTreeMemory {
 public:
  static constexpr int kChunkNodes = 17;

  TBTreeMemory() = default;
  ~TBTreeMemory();
  TBTreeMemory(const TBTreeMemory&) = delete;
  TBTreeMemory& operator=(const TBTreeMemory&) = delete;

  TBTreeNode* Alloc();
  void Free(TBTreeNode* node);

  int FreeCount() const { return FFreeCount; }
  int ChunkCount() const;

  // The pool of the process, or null while no tree exists.
  static TBTreeMemory* Current() { return FPool; }
  static int UserCount() { return FUsers; }

 private:
  friend class TBTree;
  static void AddUser();
  static void DropUser();
  TBTreeNode* AllocLocked();
  void FreeLocked(TBTreeNode* node);

  TBTreeChunk* FChunks = nullptr;
  TBTreeNode* FFree = nullptr;
  int FFreeCount = 0;

  static TBTreeMemory* FPool;
  static int FUsers;
  static std::mutex FLock;
};

class TBTree {
 public:
  // Negative when a orders before b, 0 when equal, positive after.
  using CompareFn = int (*)(void* context, TBTreeItem* a, TBTreeItem* b);
  // Disposes of an item that the tree deletes.
  using DestroyFn = void (*)(void* context, TBTreeItem* item);

  TBTree(int slot, CompareFn compare, void* compareContext);
  TBTree(int slot, DestroyFn destroy, void* destroyContext, CompareFn compare, void* compareContext);
  static TBTree TBTreeWithDestroy(int slot, DestroyFn destroy, void* destroyContext, CompareFn compare,
                                  void* compareContext) {
    return TBTree(slot, destroy, destroyContext, compare, compareContext);
  }
  ~TBTree();
  TBTree(const TBTree&) = delete;
  TBTree& operator=(const TBTree&) = delete;

  void Clear();
  void Insert(TBTreeItem* item);
  // Builds an empty tree from `count` items already in order, in one pass
  // and without a comparison: filing many keys that were sorted beforehand
  // costs one node per four items instead of a descent per item. Equal items
  // keep the order given, as a run of Inserts would keep it. A tree that
  // holds items already takes them by Insert.
  void FillSorted(TBTreeItem* const* items, std::size_t count);
  void Remove(TBTreeItem* item);
  void ReKey(TBTreeItem* item);

  TBTreeItem* Find(TBTreeItem* key);
  TBTreeItem* First();
  TBTreeItem* Last();
  TBTreeItem* Next(TBTreeItem* item);
  TBTreeItem* Prev(TBTreeItem* item);
  TBTreeItem* Current() const;
  TBTreeItem* CursorNext();

  bool Empty() const { return FRoot == nullptr; }
  TBTreeNode* Root() const { return FRoot; }
  int Slot() const { return FSlot; }

 private:
  int Cmp(TBTreeItem* a, TBTreeItem* b) const { return FCompare(FCompareContext, a, b); }
  void SetBack(void* item, TBTreeNode* node) const { static_cast<TBTreeItem*>(item)->FNode[FSlot] = node; }
  void Adopt(TBTreeNode* node, void* child) const { static_cast<TBTreeNode*>(child)->Parent = node; }
  TBTreeNode* NewLeaf(void* const* items, int count, TBTreeNode* parent);
  TBTreeNode* NewInner(void* c0, void* item, void* c1, TBTreeNode* parent);
  TBTreeItem* ClimbNext(TBTreeNode* node);
  TBTreeItem* ClimbPrev(TBTreeNode* node);
  TBTreeItem* LeftmostFrom(TBTreeNode* node);
  TBTreeItem* RightmostFrom(TBTreeNode* node);

  TBTreeNode* FindLeaf(TBTreeItem* key) const;
  void InsertFull(TBTreeNode* leaf, TBTreeItem* item);
  void Split(TBTreeNode* old, TBTreeNode* left, void* middle, TBTreeNode* right);
  void RebalanceLeaf(TBTreeNode* leaf);
  void RebalanceInner(TBTreeNode* node);
  void CloseGapAfterChild0(TBTreeNode* parent);
  void FreeNodes(TBTreeNode* node);

  TBTreeNode* FRoot = nullptr;
  int FSlot;
  CompareFn FCompare;
  void* FCompareContext;
  DestroyFn FDestroy = nullptr;
  void* FDestroyContext = nullptr;
  TBTreeNode* FCurNode = nullptr;
  int FCurPos = 0;
};
