/*
 * Keeps items in sorted order in a balanced tree whose leaves hold one to four items and whose
 * inner nodes have two or three children with one item between neighbours. Items are linked, not
 * copied: each points back to its node, so Next, Prev and Remove start from the item without a
 * search, and code that moves an item must refresh that pointer. Insertion splits full nodes
 * upward; removal borrows or merges and can lower the root. Both drop the cursor that searching
 * and walking set. Nodes come from one pool shared by the trees, which lives from the first tree
 * to the last.
 */
#include "XEL_BTree.h"

#include <cstring>
#include <vector>

// ---------------------------------------------------------------------------
// Node pool

TBTreeMemory* TBTreeMemory::FPool = nullptr;
int TBTreeMemory::FUsers = 0;
// Guards the user count and the free lists for all trees together. A tree's own nodes and cursor
// are not covered by it.
std::mutex TBTreeMemory::FLock;

// Nodes live inside their chunks, so this takes away used and free nodes alike; a tree must have
// given its nodes back before.
TBTreeMemory::~TBTreeMemory() {
  while (FChunks) {
    TBTreeChunk* next = FChunks->Next;
    delete FChunks;
    FChunks = next;
  }
}

void TBTreeMemory::AddUser() {
  std::lock_guard<std::mutex> hold(FLock);
  if (!FPool) FPool = new TBTreeMemory;
  ++FUsers;
}

void TBTreeMemory::DropUser() {
  std::lock_guard<std::mutex> hold(FLock);
  if (--FUsers == 0) {
    delete FPool;
    FPool = nullptr;
  }
}

int TBTreeMemory::ChunkCount() const {
  int n = 0;
  for (TBTreeChunk* c = FChunks; c; c = c->Next) ++n;
  return n;
}

// The lock is not recursive, so code that already holds it has to call the Locked forms.
TBTreeNode* TBTreeMemory::Alloc() {
  std::lock_guard<std::mutex> hold(FLock);
  return AllocLocked();
}

void TBTreeMemory::Free(TBTreeNode* node) {
  std::lock_guard<std::mutex> hold(FLock);
  FreeLocked(node);
}

// A free node reuses its E slots as links: E[0] and E[1] are next and previous in the pool's list,
// E[2] is next in its chunk's list. The caller gets the node with stale links in it and must fill
// all four slots.
TBTreeNode* TBTreeMemory::AllocLocked() {
  if (!FFree) {
    auto* chunk = new TBTreeChunk;
    chunk->Prev = nullptr;
    chunk->Next = FChunks;
    if (FChunks) FChunks->Prev = chunk;
    FChunks = chunk;
    chunk->FreeList = nullptr;
    chunk->FreeCount = 0;
    for (TBTreeNode& n : chunk->Nodes) {
      n.Chunk = chunk;
      // The pool was empty here, so the count reaches only kChunkNodes by the last node, below the
      // release threshold in FreeLocked; the new chunk cannot be deleted while it is being filled.
      FreeLocked(&n);
    }
  }
  TBTreeNode* node = FFree;
  FFree = static_cast<TBTreeNode*>(node->E[0]);
  if (FFree) FFree->E[1] = nullptr;
  --FFreeCount;
  // The most recently freed node of the pool is also the most recently freed
  // of its chunk, so it heads the chunk's list as well.
  TBTreeChunk* chunk = node->Chunk;
  chunk->FreeList = static_cast<TBTreeNode*>(node->E[2]);
  --chunk->FreeCount;
  return node;
}

void TBTreeMemory::FreeLocked(TBTreeNode* node) {
  TBTreeChunk* chunk = node->Chunk;
  node->E[0] = FFree;
  node->E[1] = nullptr;
  if (FFree) FFree->E[1] = node;
  FFree = node;
  ++FFreeCount;
  node->E[2] = chunk->FreeList;
  chunk->FreeList = node;
  ++chunk->FreeCount;
  // A wholly free chunk is released only if at least another chunk's worth of free nodes remains,
  // so alternating Alloc and Free at a chunk boundary does not create and delete a chunk each
  // time.
  if (chunk->FreeCount == kChunkNodes && FFreeCount >= 2 * kChunkNodes) {
    // The chunk's nodes may be scattered through the pool's list, so each is unlinked by its own
    // two links before the memory goes. The chunk's own list simply disappears with it.
    for (TBTreeNode& n : chunk->Nodes) {
      auto* next = static_cast<TBTreeNode*>(n.E[0]);
      auto* prev = static_cast<TBTreeNode*>(n.E[1]);
      if (prev)
        prev->E[0] = next;
      else
        FFree = next;
      if (next) next->E[1] = prev;
    }
    FFreeCount -= kChunkNodes;
    if (chunk->Prev)
      chunk->Prev->Next = chunk->Next;
    else
      FChunks = chunk->Next;
    if (chunk->Next) chunk->Next->Prev = chunk->Prev;
    delete chunk;
  }
}

// ---------------------------------------------------------------------------
// Tree

namespace {

// Assumes node really is a child of parent: whatever is neither child 0 nor child 1 is reported as
// 2.
int ChildIndex(const TBTreeNode* parent, const TBTreeNode* node) {
  if (parent->E[0] == node) return 0;
  return parent->E[1] == node ? 1 : 2;
}

}  // namespace

// The slot selects which FNode entry of an item this tree uses, so an item can be in several trees
// at once if their slots differ.
TBTree::TBTree(int slot, CompareFn compare, void* compareContext)
    : FSlot(slot), FCompare(compare), FCompareContext(compareContext) {
  TBTreeMemory::AddUser();
}

TBTree::TBTree(int slot, DestroyFn destroy, void* destroyContext, CompareFn compare, void* compareContext)
    : FSlot(slot),
      FCompare(compare),
      FCompareContext(compareContext),
      FDestroy(destroy),
      FDestroyContext(destroyContext) {
  TBTreeMemory::AddUser();
}

TBTree::~TBTree() {
  // The nodes must go back before the user is dropped, because the last DropUser deletes the pool.
  Clear();
  TBTreeMemory::DropUser();
}

void TBTree::Clear() {
  TBTreeNode* root = FRoot;
  // Detached before the items are destroyed, so a destroy function that looks at this tree finds
  // it empty.
  FRoot = nullptr;
  FCurNode = nullptr;
  FCurPos = 0;
  if (root) FreeNodes(root);
}

// Recurses once per level. Node memory is returned only after its items and children have been
// dealt with, since they are read from it.
void TBTree::FreeNodes(TBTreeNode* node) {
  if (node->IsLeaf()) {
    if (FDestroy)
      for (int i = node->Count() - 1; i >= 0; --i) FDestroy(FDestroyContext, node->Item(i));
  } else {
    if (FDestroy) {
      FDestroy(FDestroyContext, node->First());
      if (node->Second()) FDestroy(FDestroyContext, node->Second());
    }
    for (int i = 0; i < 3; ++i)
      if (node->E[i]) FreeNodes(node->Child(i));
  }
  TBTreeMemory::Current()->Free(node);
}

// Takes 1 to 4 items. A leaf's Shape is its count less one, 0 to 3, whereas an inner node keeps
// the address of its first item there.
TBTreeNode* TBTree::NewLeaf(void* const* items, int count, TBTreeNode* parent) {
  TBTreeNode* n = TBTreeMemory::Current()->Alloc();
  for (int i = 0; i < 4; ++i) n->E[i] = i < count ? items[i] : nullptr;
  for (int i = 0; i < count; ++i) SetBack(items[i], n);
  n->Shape = static_cast<std::uintptr_t>(count - 1);
  n->Parent = parent;
  return n;
}

// Makes a node with two children. The null E[2] is what marks the third child as absent; E[3]
// would hold the second item, the one between children 1 and 2.
TBTreeNode* TBTree::NewInner(void* c0, void* item, void* c1, TBTreeNode* parent) {
  TBTreeNode* n = TBTreeMemory::Current()->Alloc();
  n->E[0] = c0;
  n->E[1] = c1;
  n->E[2] = nullptr;
  n->E[3] = nullptr;
  n->Shape = reinterpret_cast<std::uintptr_t>(item);
  n->Parent = parent;
  Adopt(n, c0);
  Adopt(n, c1);
  SetBack(item, n);
  return n;
}

// ---------------------------------------------------------------------------
// Insertion

void TBTree::Insert(TBTreeItem* item) {
  FCurNode = nullptr;
  FCurPos = 0;
  if (!FRoot) {
    void* one = item;
    FRoot = NewLeaf(&one, 1, nullptr);
    return;
  }
  TBTreeNode* n = FRoot;
  while (!n->IsLeaf()) {
    // An item equal to a separator goes to the right of it, which carries the insertion order of
    // equal items through the inner levels too.
    if (Cmp(item, n->First()) < 0)
      n = n->Child(0);
    else if (n->Second() && Cmp(item, n->Second()) >= 0)
      n = n->Child(2);
    else
      n = n->Child(1);
  }
  int count = n->Count();
  if (count == 4) {
    InsertFull(n, item);
    return;
  }
  // After every item that does not order after the new one, so equal items
  // keep their insertion order.
  int p = 0;
  while (p < count && Cmp(item, n->Item(p)) >= 0) ++p;
  for (int i = count; i > p; --i) n->E[i] = n->E[i - 1];
  n->E[p] = item;
  // The old count is the new count less one: a leaf of 3 gets Shape 3, meaning 4 items.
  n->Shape = static_cast<std::uintptr_t>(count);
  SetBack(item, n);
}

// Lays the four old items and the new one out in order, then passes one end to a neighbour or
// splits. With 10 20 30 40 and a new 25, e is 10 20 25 30 40; a split gives leaves 10 20 and 30
// 40, with 25 going up.
void TBTree::InsertFull(TBTreeNode* leaf, TBTreeItem* item) {
  void* e[5];
  int p = 0;
  while (p < 4 && Cmp(item, leaf->Item(p)) >= 0) ++p;
  for (int i = 0, j = 0; i < 5; ++i) e[i] = (i == p) ? static_cast<void*>(item) : leaf->E[j++];

  auto setLeaf = [&](TBTreeNode* n, void* const* items, int count) {
    for (int i = 0; i < 4; ++i) n->E[i] = i < count ? items[i] : nullptr;
    for (int i = 0; i < count; ++i) SetBack(items[i], n);
    n->Shape = static_cast<std::uintptr_t>(count - 1);
  };
  auto append = [&](TBTreeNode* n, void* x) {
    int c = n->Count();
    n->E[c] = x;
    n->Shape = static_cast<std::uintptr_t>(c);
    SetBack(x, n);
  };
  auto prepend = [&](TBTreeNode* n, void* x) {
    int c = n->Count();
    for (int i = c; i > 0; --i) n->E[i] = n->E[i - 1];
    n->E[0] = x;
    n->Shape = static_cast<std::uintptr_t>(c);
    SetBack(x, n);
  };

  // Hand one item to an adjacent leaf through the parent before splitting:
  // that keeps leaves full and the tree shallow.
  if (TBTreeNode* parent = leaf->Parent) {
    int ci = ChildIndex(parent, leaf);
    TBTreeNode* c0 = parent->Child(0);
    TBTreeNode* c1 = parent->Child(1);
    TBTreeNode* c2 = parent->Child(2);
    // The separator goes down to the left leaf and e[0] replaces it, so the order holds: with 10
    // 20, separator 30 and e 40 to 80, the result is 10 20 30, separator 40 and 50 to 80. The
    // other three cases mirror this. Siblings of a leaf are leaves, so Count is valid on them.
    if (ci == 1 && c0->Count() < 4) {
      append(c0, parent->First());
      parent->Shape = reinterpret_cast<std::uintptr_t>(e[0]);
      SetBack(e[0], parent);
      setLeaf(leaf, e + 1, 4);
      return;
    }
    if (ci == 1 && c2 && c2->Count() < 4) {
      prepend(c2, parent->Second());
      parent->E[3] = e[4];
      SetBack(e[4], parent);
      setLeaf(leaf, e, 4);
      return;
    }
    if (ci == 0 && c1->Count() < 4) {
      prepend(c1, parent->First());
      parent->Shape = reinterpret_cast<std::uintptr_t>(e[4]);
      SetBack(e[4], parent);
      setLeaf(leaf, e, 4);
      return;
    }
    if (ci == 2 && c1->Count() < 4) {
      append(c1, parent->Second());
      parent->E[3] = e[0];
      SetBack(e[0], parent);
      setLeaf(leaf, e + 1, 4);
      return;
    }
  }
  TBTreeNode* left = NewLeaf(e, 2, leaf->Parent);
  TBTreeNode* right = NewLeaf(e + 3, 2, leaf->Parent);
  Split(leaf, left, e[2], right);
  // Split finds the place in the parent by the old leaf's address, so the leaf can be freed only
  // afterwards.
  TBTreeMemory::Current()->Free(leaf);
}

// Puts left, middle and right where old was. A parent with two children absorbs them; a full one
// is itself divided and passes an item up by recursion, until a parent has room or a new root is
// made. The caller frees old.
void TBTree::Split(TBTreeNode* old, TBTreeNode* left, void* middle, TBTreeNode* right) {
  TBTreeNode* parent = old->Parent;
  if (!parent) {
    FRoot = NewInner(left, middle, right, nullptr);
    return;
  }
  int ci = ChildIndex(parent, old);
  if (!parent->E[2]) {
    if (ci == 0) {
      parent->E[2] = parent->E[1];
      // The first item must be saved as the second before Shape is overwritten below.
      parent->E[3] = parent->First();
      parent->E[0] = left;
      parent->Shape = reinterpret_cast<std::uintptr_t>(middle);
      parent->E[1] = right;
    } else {
      parent->E[1] = left;
      parent->E[3] = middle;
      parent->E[2] = right;
    }
    Adopt(parent, left);
    Adopt(parent, right);
    SetBack(middle, parent);
    return;
  }
  void* c0 = parent->E[0];
  void* c1 = parent->E[1];
  void* c2 = parent->E[2];
  void* i1 = parent->First();
  void* i2 = parent->E[3];
  TBTreeNode* grand = parent->Parent;
  TBTreeNode *nl, *nr;
  void* up;
  // Four children and three items become two nodes of two children, and the middle item goes up.
  // With items 30 and 60 and child 1 split around 45, the left node gets 30, the right one 60, and
  // 45 rises.
  if (ci == 0) {
    nl = NewInner(left, middle, right, grand);
    nr = NewInner(c1, i2, c2, grand);
    up = i1;
  } else if (ci == 1) {
    nl = NewInner(c0, i1, left, grand);
    nr = NewInner(right, i2, c2, grand);
    up = middle;
  } else {
    nl = NewInner(c0, i1, c1, grand);
    nr = NewInner(left, middle, right, grand);
    up = i2;
  }
  Split(parent, nl, up, nr);
  TBTreeMemory::Current()->Free(parent);
}

// Builds an empty tree from the leaves up without comparing, so the items must already be in
// order; equal ones keep the order given.
void TBTree::FillSorted(TBTreeItem* const* items, std::size_t count) {
  if (FRoot) {
    // Items of its own already: they go in by the ordinary path.
    for (std::size_t i = 0; i < count; ++i) Insert(items[i]);
    return;
  }
  FCurNode = nullptr;
  FCurPos = 0;
  if (count == 0) return;
  if (count <= 4) {
    FRoot = NewLeaf(reinterpret_cast<void* const*>(items), static_cast<int>(count), nullptr);
    return;
  }
  // Leaves of four items where the count allows (2 to 4 each, all at the
  // same depth, as the inserts keep them), one item between each two of
  // them for the level above. Every level groups its nodes by two or three
  // under a new node and passes the items between the groups up, until one
  // node is left.
  const std::size_t leaves = (count + 1 + 4) / 5;
  // One item fewer than there are leaves is kept back as separators. For 10 items: 3 leaves, 8
  // leaf items, sizes 3, 3 and 2, and 2 separators.
  const std::size_t leafItems = count - (leaves - 1);
  std::vector<TBTreeNode*> nodes;
  std::vector<void*> between;
  nodes.reserve(leaves);
  between.reserve(leaves - 1);
  std::size_t at = 0;
  for (std::size_t i = 0; i < leaves; ++i) {
    const std::size_t size = leafItems / leaves + (i < leafItems % leaves ? 1 : 0);
    nodes.push_back(NewLeaf(reinterpret_cast<void* const*>(items + at), static_cast<int>(size), nullptr));
    at += size;
    if (i + 1 < leaves) between.push_back(items[at++]);
  }
  // Each level is written over the one below it: group g lands at g, never
  // past the first node it takes.
  while (nodes.size() > 1) {
    const std::size_t k = nodes.size();
    // Rounding up keeps groups at two or three, never one: 4 nodes make 2 and 2, 7 make 3, 2 and
    // 2.
    const std::size_t groups = k <= 3 ? 1 : (k + 2) / 3;
    std::size_t child = 0;
    for (std::size_t g = 0; g < groups; ++g) {
      const std::size_t size = k / groups + (g < k % groups ? 1 : 0);
      TBTreeNode* n = NewInner(nodes[child], between[child], nodes[child + 1], nullptr);
      if (size == 3) {
        n->E[2] = nodes[child + 2];
        n->E[3] = between[child + 1];
        Adopt(n, n->E[2]);
        SetBack(n->E[3], n);
      }
      child += size;
      nodes[g] = n;
      // Child already points past the group, so this is the item between its last node and the
      // next group's first. With 7 nodes, group 0 uses items 0 and 1 and passes up item 2.
      if (g + 1 < groups) between[g] = between[child - 1];
    }
    nodes.resize(groups);
    between.resize(groups - 1);
  }
  FRoot = nodes.front();
}

// ---------------------------------------------------------------------------
// Search and walking

TBTreeNode* TBTree::FindLeaf(TBTreeItem* key) const {
  // Needs a root. On equality it goes left, since earlier equal items may lie there. The key is
  // the comparison's second argument, while Insert passes the new item first.
  TBTreeNode* n = FRoot;
  while (!n->IsLeaf()) {
    if (Cmp(n->First(), key) < 0) {
      if (n->Second() && Cmp(n->Second(), key) < 0)
        n = n->Child(2);
      else
        n = n->Child(1);
    } else {
      n = n->Child(0);
    }
  }
  return n;
}

// Returns the first item that does not order before the key, which need not equal it; the caller
// must check for a match. Null means that all items order before the key.
TBTreeItem* TBTree::Find(TBTreeItem* key) {
  FCurNode = nullptr;
  FCurPos = 0;
  if (!FRoot) return nullptr;
  TBTreeNode* leaf = FindLeaf(key);
  int count = leaf->Count();
  int i = 0;
  while (i < count && Cmp(leaf->Item(i), key) < 0) ++i;
  FCurNode = leaf;
  if (i < count) {
    FCurPos = i + 1;
    return leaf->Item(i);
  }
  // The answer lies above this leaf. With leaf 10 20, separator 30 and key 25, standing on 20 and
  // stepping forward gives 30.
  FCurPos = count;
  return CursorNext();
}

TBTreeItem* TBTree::LeftmostFrom(TBTreeNode* n) {
  while (!n->IsLeaf()) n = n->Child(0);
  FCurNode = n;
  // Cursor positions count from 1; 0 means there is no current item.
  FCurPos = 1;
  return n->Item(0);
}

TBTreeItem* TBTree::RightmostFrom(TBTreeNode* n) {
  while (!n->IsLeaf()) n = n->Child(n->E[2] ? 2 : 1);
  FCurNode = n;
  FCurPos = n->Count();
  return n->Item(FCurPos - 1);
}

TBTreeItem* TBTree::First() {
  FCurNode = nullptr;
  FCurPos = 0;
  return FRoot ? LeftmostFrom(FRoot) : nullptr;
}

TBTreeItem* TBTree::Last() {
  FCurNode = nullptr;
  FCurPos = 0;
  return FRoot ? RightmostFrom(FRoot) : nullptr;
}

// Climbs until it leaves a child that has an item to its right, and returns that item. Coming up
// past the root means the end, and the cursor is cleared.
TBTreeItem* TBTree::ClimbNext(TBTreeNode* n) {
  while (TBTreeNode* p = n->Parent) {
    int ci = ChildIndex(p, n);
    if (ci == 0) {
      FCurNode = p;
      FCurPos = 1;
      return p->First();
    }
    if (ci == 1 && p->Second()) {
      FCurNode = p;
      FCurPos = 2;
      return p->Second();
    }
    n = p;
  }
  FCurNode = nullptr;
  FCurPos = 0;
  return nullptr;
}

TBTreeItem* TBTree::ClimbPrev(TBTreeNode* n) {
  while (TBTreeNode* p = n->Parent) {
    int ci = ChildIndex(p, n);
    if (ci == 1) {
      FCurNode = p;
      FCurPos = 1;
      return p->First();
    }
    if (ci == 2) {
      FCurNode = p;
      FCurPos = 2;
      return p->Second();
    }
    n = p;
  }
  FCurNode = nullptr;
  FCurPos = 0;
  return nullptr;
}

TBTreeItem* TBTree::CursorNext() {
  TBTreeNode* n = FCurNode;
  if (!n || FCurPos == 0) return nullptr;
  // After an inner item comes the smallest item of the child to its right: child 1 for the first
  // item, child 2 for the second.
  if (!n->IsLeaf()) return LeftmostFrom(n->Child(FCurPos == 1 ? 1 : 2));
  if (FCurPos < n->Count()) {
    ++FCurPos;
    return n->Item(FCurPos - 1);
  }
  return ClimbNext(n);
}

TBTreeItem* TBTree::Next(TBTreeItem* item) {
  if (!item) {
    FCurNode = nullptr;
    FCurPos = 0;
    return nullptr;
  }
  // The position comes from the item's back-pointer, not the cursor. The item must be in this
  // tree, as the scan below has no other end.
  TBTreeNode* n = item->FNode[FSlot];
  FCurNode = n;
  if (n->IsLeaf()) {
    int i = 0;
    while (n->Item(i) != item) ++i;
    FCurPos = i + 1;
  } else {
    FCurPos = n->First() == item ? 1 : 2;
  }
  return CursorNext();
}

TBTreeItem* TBTree::Prev(TBTreeItem* item) {
  if (!item) {
    FCurNode = nullptr;
    FCurPos = 0;
    return nullptr;
  }
  TBTreeNode* n = item->FNode[FSlot];
  // The item before an inner one is the largest in the child to its left.
  if (!n->IsLeaf()) return RightmostFrom(n->Child(n->First() == item ? 0 : 1));
  int i = 0;
  while (n->Item(i) != item) ++i;
  if (i > 0) {
    FCurNode = n;
    // Item i - 1 has the 1-based position i.
    FCurPos = i;
    return n->Item(i - 1);
  }
  return ClimbPrev(n);
}

TBTreeItem* TBTree::Current() const {
  if (!FCurNode || FCurPos == 0) return nullptr;
  if (FCurNode->IsLeaf()) return FCurNode->Item(FCurPos - 1);
  return FCurPos == 1 ? FCurNode->First() : FCurNode->Second();
}

// ---------------------------------------------------------------------------
// Removal

void TBTree::Remove(TBTreeItem* item) {
  FCurNode = nullptr;
  FCurPos = 0;
  // The item is found by its back-pointer and nothing is compared, so removal works even if its
  // key has already changed; ReKey relies on this.
  TBTreeNode* n = item->FNode[FSlot];
  if (!n->IsLeaf()) {
    // Exchange with the successor, which always sits first in a leaf.
    bool first = n->First() == item;
    TBTreeNode* leaf = n->Child(first ? 1 : 2);
    while (!leaf->IsLeaf()) leaf = leaf->Child(0);
    void* succ = leaf->E[0];
    if (first)
      n->Shape = reinterpret_cast<std::uintptr_t>(succ);
    else
      n->E[3] = succ;
    SetBack(succ, n);
    // The item sits out of order only until it is taken from the leaf below, so its back-pointer
    // is not updated.
    leaf->E[0] = item;
    n = leaf;
  }
  int count = n->Count();
  int i = 0;
  while (n->Item(i) != item) ++i;
  for (; i < count - 1; ++i) n->E[i] = n->E[i + 1];
  n->E[count - 1] = nullptr;
  // Only a root leaf can have held a single item, since other leaves keep at least two; the tree
  // is now empty.
  if (count == 1) {
    TBTreeMemory::Current()->Free(n);
    FRoot = nullptr;
  } else {
    n->Shape = static_cast<std::uintptr_t>(count - 2);
    if (count == 2 && n->Parent) RebalanceLeaf(n);
  }
  item->FNode[FSlot] = nullptr;
  // Last, because the function may free the item.
  if (FDestroy) FDestroy(FDestroyContext, item);
}

void TBTree::ReKey(TBTreeItem* item) {
  DestroyFn keep = FDestroy;
  // Switched off so that Remove only unlinks the item. It then goes in after any items equal to
  // its new key.
  FDestroy = nullptr;
  Remove(item);
  FDestroy = keep;
  Insert(item);
}

namespace {

// Leaf helpers for rebalancing; back-pointers are set by the caller's tree.
void LeafSet(TBTreeNode* n, int count) {
  n->Shape = static_cast<std::uintptr_t>(count - 1);
}

// An inner node that has lost its last item keeps only child 0.
void MakeLone(TBTreeNode* p) {
  p->E[1] = nullptr;
  p->E[2] = nullptr;
  p->E[3] = nullptr;
  // A one-item leaf has the same Shape, so the node must go to RebalanceInner before anything asks
  // whether it is a leaf.
  p->Shape = 0;
}

// The parent lost its first item and child 1: the second item and child 2
// move down one place.
void ShiftParentLeft(TBTreeNode* p) {
  p->Shape = reinterpret_cast<std::uintptr_t>(p->E[3]);
  p->E[1] = p->E[2];
  p->E[2] = nullptr;
  p->E[3] = nullptr;
}

}  // namespace

// Child 1 of p has been merged into child 0 together with p's first item.
void TBTree::CloseGapAfterChild0(TBTreeNode* p) {
  // With a second item the parent still has two children and the repair ends. Otherwise it is left
  // with one child, and the shortage moves up a level.
  if (p->Second()) {
    ShiftParentLeft(p);
  } else {
    MakeLone(p);
    RebalanceInner(p);
  }
}

// Called for a non-root leaf left with one item, in E[0]. It borrows through the parent from a
// sibling with three or four items, or else merges with one of two; the merged leaf is then
// exactly full, 2 + 1 + 1.
void TBTree::RebalanceLeaf(TBTreeNode* l) {
  TBTreeNode* p = l->Parent;
  int ci = ChildIndex(p, l);
  TBTreeMemory* pool = TBTreeMemory::Current();
  if (ci == 0) {
    TBTreeNode* r = p->Child(1);
    int rc = r->Count();
    if (rc >= 3) {
      l->E[1] = p->First();
      SetBack(l->E[1], l);
      // Taking two evens out a full sibling: 5, separator 10 and 20 30 40 50 become 5 10 20,
      // separator 30 and 40 50.
      int take = rc - 2;  // 1 from a leaf of 3, 2 from a leaf of 4
      if (take == 2) {
        l->E[2] = r->E[0];
        SetBack(l->E[2], l);
      }
      p->Shape = reinterpret_cast<std::uintptr_t>(r->E[take - 1]);
      SetBack(r->E[take - 1], p);
      for (int i = 0; i < rc; ++i) r->E[i] = i + take < rc ? r->E[i + take] : nullptr;
      LeafSet(l, 1 + take);
      LeafSet(r, 2);
      return;
    }
    l->E[1] = p->First();
    for (int i = 0; i < rc; ++i) l->E[2 + i] = r->E[i];
    for (int i = 1; i < 2 + rc; ++i) SetBack(l->E[i], l);
    LeafSet(l, 2 + rc);
    pool->Free(r);
    CloseGapAfterChild0(p);
    return;
  }
  if (ci == 2) {
    TBTreeNode* s = p->Child(1);
    int sc = s->Count();
    void* x = l->E[0];
    if (sc >= 3) {
      if (sc == 3) {
        l->E[0] = p->E[3];
        l->E[1] = x;
        LeafSet(l, 2);
      } else {
        // With 10 20 30 40, separator 50 and 60, this leaf becomes 40 50 60, 30 goes up and the
        // sibling keeps 10 20.
        l->E[0] = s->E[3];
        l->E[1] = p->E[3];
        l->E[2] = x;
        LeafSet(l, 3);
      }
      for (int i = 0; i < l->Count(); ++i) SetBack(l->E[i], l);
      p->E[3] = s->E[2];  // the third item of s
      SetBack(p->E[3], p);
      s->E[2] = nullptr;
      s->E[3] = nullptr;
      LeafSet(s, 2);
      return;
    }
    s->E[sc] = p->E[3];
    s->E[sc + 1] = x;
    SetBack(s->E[sc], s);
    SetBack(x, s);
    LeafSet(s, sc + 2);
    pool->Free(l);
    // The parent keeps two children, so nothing above needs repair.
    p->E[2] = nullptr;
    p->E[3] = nullptr;
    return;
  }
  // Child 1.
  TBTreeNode* c0 = p->Child(0);
  TBTreeNode* c2 = p->Child(2);
  int c0c = c0->Count();
  void* x = l->E[0];
  // Without a child 2, merging would leave the parent one child, so an item is borrowed from the
  // left. With a child 2, the right side is used even though the left has items to spare.
  if (c0c >= 3 && !c2) {
    l->E[0] = p->First();
    l->E[1] = x;
    SetBack(l->E[0], l);
    LeafSet(l, 2);
    p->Shape = reinterpret_cast<std::uintptr_t>(c0->E[c0c - 1]);
    SetBack(c0->E[c0c - 1], p);
    c0->E[c0c - 1] = nullptr;
    LeafSet(c0, c0c - 1);
    return;
  }
  if (c0c >= 3) {
    int c2c = c2->Count();
    if (c2c >= 3) {
      l->E[1] = p->E[3];
      SetBack(l->E[1], l);
      LeafSet(l, 2);
      p->E[3] = c2->E[0];
      SetBack(p->E[3], p);
      for (int i = 0; i < c2c; ++i) c2->E[i] = i + 1 < c2c ? c2->E[i + 1] : nullptr;
      LeafSet(c2, c2c - 1);
      return;
    }
    // Moves from the top down so that no item is overwritten before it is copied; the two freed
    // places take this leaf's item and the separator.
    for (int i = c2c - 1; i >= 0; --i) c2->E[i + 2] = c2->E[i];
    c2->E[0] = x;
    c2->E[1] = p->E[3];
    SetBack(x, c2);
    SetBack(c2->E[1], c2);
    LeafSet(c2, c2c + 2);
    pool->Free(l);
    p->E[1] = c2;
    p->E[2] = nullptr;
    p->E[3] = nullptr;
    return;
  }
  c0->E[c0c] = p->First();
  c0->E[c0c + 1] = x;
  SetBack(c0->E[c0c], c0);
  SetBack(x, c0);
  LeafSet(c0, c0c + 2);
  pool->Free(l);
  CloseGapAfterChild0(p);
}

// Called for an inner node left with only child 0. A sibling with three children gives one up,
// with the items rotating through the parent; a sibling with two takes this node's child as its
// third.
void TBTree::RebalanceInner(TBTreeNode* n) {
  TBTreeMemory* pool = TBTreeMemory::Current();
  TBTreeNode* p = n->Parent;
  if (!p) {
    // The only place where the tree loses a level.
    FRoot = n->Child(0);
    FRoot->Parent = nullptr;
    pool->Free(n);
    return;
  }
  int ci = ChildIndex(p, n);
  if (ci == 0) {
    TBTreeNode* r = p->Child(1);
    if (r->E[2]) {
      n->Shape = p->Shape;
      SetBack(p->First(), n);
      n->E[1] = r->E[0];
      Adopt(n, n->E[1]);
      p->Shape = r->Shape;
      SetBack(p->First(), p);
      r->E[0] = r->E[1];
      r->E[1] = r->E[2];
      r->E[2] = nullptr;
      r->Shape = reinterpret_cast<std::uintptr_t>(r->E[3]);
      r->E[3] = nullptr;
      return;
    }
    r->E[2] = r->E[1];
    r->E[3] = r->First();
    r->E[1] = r->E[0];
    r->Shape = p->Shape;
    SetBack(p->First(), r);
    r->E[0] = n->E[0];
    Adopt(r, r->E[0]);
    pool->Free(n);
    // The right sibling is now in both E[0] and E[1]; closing the gap removes the second
    // reference.
    p->E[0] = r;
    CloseGapAfterChild0(p);
    return;
  }
  if (ci == 2) {
    TBTreeNode* s = p->Child(1);
    if (s->E[2]) {
      n->E[1] = n->E[0];
      n->E[0] = s->E[2];
      Adopt(n, n->E[0]);
      n->Shape = reinterpret_cast<std::uintptr_t>(p->E[3]);
      SetBack(p->E[3], n);
      p->E[3] = s->E[3];
      SetBack(p->E[3], p);
      s->E[2] = nullptr;
      s->E[3] = nullptr;
      return;
    }
    s->E[3] = p->E[3];
    SetBack(s->E[3], s);
    s->E[2] = n->E[0];
    Adopt(s, s->E[2]);
    pool->Free(n);
    p->E[2] = nullptr;
    p->E[3] = nullptr;
    return;
  }
  // Child 1: only the left sibling is considered.
  TBTreeNode* s = p->Child(0);
  // The separator comes down and the sibling's second item replaces it: with sibling items 10 20
  // and separator 30, this node gets 30, the parent 20, and the sibling keeps 10.
  if (s->E[2]) {
    n->E[1] = n->E[0];
    n->E[0] = s->E[2];
    Adopt(n, n->E[0]);
    n->Shape = p->Shape;
    SetBack(p->First(), n);
    p->Shape = reinterpret_cast<std::uintptr_t>(s->E[3]);
    SetBack(p->First(), p);
    s->E[2] = nullptr;
    s->E[3] = nullptr;
    return;
  }
  s->E[3] = p->First();
  SetBack(s->E[3], s);
  s->E[2] = n->E[0];
  Adopt(s, s->E[2]);
  pool->Free(n);
  CloseGapAfterChild0(p);
}
