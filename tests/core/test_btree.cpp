#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "core/XEL_BTree.h"

namespace {

struct Rec : TBTreeItem {
  int a = 0;  // key of the tree in slot 0
  int b = 0;  // key of the tree in slot 1
  int id = 0;
};

int CmpA(void*, TBTreeItem* x, TBTreeItem* y) {
  int l = static_cast<Rec*>(x)->a, r = static_cast<Rec*>(y)->a;
  return l < r ? -1 : l > r ? 1 : 0;
}
int CmpB(void*, TBTreeItem* x, TBTreeItem* y) {
  int l = static_cast<Rec*>(x)->b, r = static_cast<Rec*>(y)->b;
  return l < r ? -1 : l > r ? 1 : 0;
}

// Walks the whole tree, checks every shape invariant and returns the items in
// order. Failures are reported through gtest with the offending detail.
struct Checker {
  explicit Checker(const TBTree& t) : tree(t) {}
  const TBTree& tree;
  int leafDepth = -1;
  std::vector<TBTreeItem*> items;

  void Node(const TBTreeNode* n, const TBTreeNode* parent, int depth) {
    ASSERT_EQ(n->Parent, parent);
    if (n->IsLeaf()) {
      if (leafDepth < 0) leafDepth = depth;
      ASSERT_EQ(depth, leafDepth) << "leaves at different depths";
      int c = n->Count();
      ASSERT_GE(c, parent ? 2 : 1);
      for (int i = 0; i < 4; ++i) {
        if (i < c) {
          ASSERT_NE(n->E[i], nullptr);
          ASSERT_EQ(n->Item(i)->BTreeNode(tree.Slot()), n) << "stale back-pointer in a leaf";
          items.push_back(n->Item(i));
        } else {
          ASSERT_EQ(n->E[i], nullptr);
        }
      }
      return;
    }
    bool three = n->E[2] != nullptr;
    ASSERT_EQ(three, n->E[3] != nullptr) << "second item and third child disagree";
    ASSERT_NE(n->E[0], nullptr);
    ASSERT_NE(n->E[1], nullptr);
    ASSERT_EQ(n->First()->BTreeNode(tree.Slot()), n);
    if (three) {
      ASSERT_EQ(n->Second()->BTreeNode(tree.Slot()), n);
    }
    Node(n->Child(0), n, depth + 1);
    items.push_back(n->First());
    Node(n->Child(1), n, depth + 1);
    if (three) {
      items.push_back(n->Second());
      Node(n->Child(2), n, depth + 1);
    }
  }

  std::vector<TBTreeItem*> Run() {
    if (tree.Root()) Node(tree.Root(), nullptr, 0);
    return items;
  }
};

std::vector<TBTreeItem*> Walk(TBTree& t) {
  std::vector<TBTreeItem*> v;
  for (TBTreeItem* it = t.First(); it; it = t.CursorNext()) v.push_back(it);
  return v;
}

std::vector<int> Ids(const std::vector<TBTreeItem*>& v) {
  std::vector<int> r;
  for (auto* x : v) r.push_back(static_cast<Rec*>(x)->id);
  return r;
}

struct Recs {
  std::vector<std::unique_ptr<Rec>> v;
  Rec* Add(int a, int b = 0) {
    v.push_back(std::make_unique<Rec>());
    v.back()->a = a;
    v.back()->b = b;
    v.back()->id = static_cast<int>(v.size()) - 1;
    return v.back().get();
  }
};

}  // namespace

TEST(BTree, FourItemsKeepOneLeafAndTheFifthSplits) {
  Recs r;
  TBTree t(0, CmpA, nullptr);
  for (int k : {30, 10, 40, 20}) t.Insert(r.Add(k));
  ASSERT_TRUE(t.Root()->IsLeaf());
  EXPECT_EQ(t.Root()->Count(), 4);
  t.Insert(r.Add(50));
  const TBTreeNode* root = t.Root();
  ASSERT_FALSE(root->IsLeaf());
  EXPECT_EQ(static_cast<Rec*>(root->First())->a, 30);
  EXPECT_EQ(root->E[2], nullptr);
  EXPECT_EQ(root->Child(0)->Count(), 2);
  EXPECT_EQ(root->Child(1)->Count(), 2);
  EXPECT_EQ(Ids(Checker(t).Run()), Ids(Walk(t)));
}

TEST(BTree, EqualItemsKeepInsertionOrderAndFindReturnsTheFirst) {
  Recs r;
  TBTree t(0, CmpA, nullptr);
  // Enough to put equal items into inner nodes and across several leaves.
  for (int i = 0; i < 200; ++i) t.Insert(r.Add(i % 3 == 0 ? 7 : (i % 3 == 1 ? 3 : 11)));
  std::vector<int> expect;
  for (int key : {3, 7, 11})
    for (auto& x : r.v)
      if (x->a == key) expect.push_back(x->id);
  EXPECT_EQ(Ids(Walk(t)), expect);
  Rec key;
  key.a = 7;
  TBTreeItem* f = t.Find(&key);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(static_cast<Rec*>(f)->id, 0);
  EXPECT_EQ(t.Current(), f);
}

TEST(BTree, FindIsALowerBound) {
  Recs r;
  TBTree t(0, CmpA, nullptr);
  for (int k = 0; k < 100; ++k) t.Insert(r.Add(k * 10));
  Rec key;
  struct Case {
    int key;
    int found;  // -1: none
  } cases[] = {{-5, 0}, {0, 0}, {15, 20}, {990, 990}, {991, -1}, {5000, -1}};
  for (auto c : cases) {
    key.a = c.key;
    TBTreeItem* f = t.Find(&key);
    if (c.found < 0) {
      EXPECT_EQ(f, nullptr) << c.key;
    } else {
      ASSERT_NE(f, nullptr) << c.key;
      EXPECT_EQ(static_cast<Rec*>(f)->a, c.found) << c.key;
    }
  }
  // Every key that sits in an inner node is found there too.
  Checker ck(t);
  ck.Run();
  for (auto* it : ck.items) {
    key.a = static_cast<Rec*>(it)->a;
    EXPECT_EQ(t.Find(&key), it);
  }
  // Find leaves the cursor for a walk.
  key.a = 495;
  ASSERT_NE(t.Find(&key), nullptr);
  EXPECT_EQ(static_cast<Rec*>(t.CursorNext())->a, 510);
}

TEST(BTree, WalkingEnds) {
  Recs r;
  TBTree t(0, CmpA, nullptr);
  EXPECT_EQ(t.First(), nullptr);
  EXPECT_EQ(t.Last(), nullptr);
  EXPECT_EQ(t.Next(nullptr), nullptr);
  EXPECT_EQ(t.Prev(nullptr), nullptr);
  for (int k = 0; k < 50; ++k) t.Insert(r.Add(k));
  EXPECT_EQ(t.Next(t.Last()), nullptr);
  EXPECT_EQ(t.Current(), nullptr);
  EXPECT_EQ(t.Prev(t.First()), nullptr);
  std::vector<int> back;
  for (TBTreeItem* it = t.Last(); it; it = t.Prev(it)) back.push_back(static_cast<Rec*>(it)->a);
  ASSERT_EQ(back.size(), 50u);
  EXPECT_TRUE(std::is_sorted(back.rbegin(), back.rend()));
}

namespace {
struct DestroyLog {
  std::vector<int> ids;
};
void LogDestroy(void* ctx, TBTreeItem* item) {
  static_cast<DestroyLog*>(ctx)->ids.push_back(static_cast<Rec*>(item)->id);
}
}  // namespace

TEST(BTree, RemoveFromAnInnerNodeDestroysOnlyThatItem) {
  Recs r;
  DestroyLog log;
  auto t = TBTree::TBTreeWithDestroy(0, LogDestroy, &log, CmpA, nullptr);
  for (int k = 0; k < 40; ++k) t.Insert(r.Add(k));
  TBTreeItem* inner = t.Root()->First();
  int id = static_cast<Rec*>(inner)->id;
  t.Remove(inner);
  EXPECT_EQ(log.ids, std::vector<int>{id});
  EXPECT_EQ(inner->BTreeNode(0), nullptr);
  auto items = Checker(t).Run();
  EXPECT_EQ(items.size(), 39u);
  // Clear destroys every remaining item exactly once.
  t.Clear();
  EXPECT_TRUE(t.Empty());
  std::sort(log.ids.begin(), log.ids.end());
  std::vector<int> all(40);
  for (int i = 0; i < 40; ++i) all[i] = i;
  EXPECT_EQ(log.ids, all);
}

TEST(BTree, ReKeyMovesWithoutDestroying) {
  Recs r;
  DestroyLog log;
  TBTree t(0, LogDestroy, &log, CmpA, nullptr);
  for (int k = 0; k < 30; ++k) t.Insert(r.Add(k % 10));
  Rec* x = r.v[4].get();  // key 4
  x->a = 7;
  t.ReKey(x);
  EXPECT_TRUE(log.ids.empty());
  auto v = Ids(Walk(t));
  // After every item now equal to it: the three original 7s, then x.
  auto pos = std::find(v.begin(), v.end(), 4) - v.begin();
  EXPECT_EQ(v[pos - 1], 27);
  EXPECT_EQ(static_cast<Rec*>(r.v[v[pos + 1]].get())->a, 8);
  Checker(t).Run();
  t.Clear();
  EXPECT_EQ(log.ids.size(), 30u);
}

TEST(BTree, OneRecordInTwoTrees) {
  Recs r;
  TBTree byA(0, CmpA, nullptr);
  TBTree byB(1, CmpB, nullptr);
  for (int i = 0; i < 100; ++i) {
    Rec* x = r.Add(i, 99 - i);
    byA.Insert(x);
    byB.Insert(x);
  }
  EXPECT_EQ(static_cast<Rec*>(byA.First())->id, 0);
  EXPECT_EQ(static_cast<Rec*>(byB.First())->id, 99);
  Rec* x = r.v[40].get();
  EXPECT_EQ(static_cast<Rec*>(byA.Next(x))->id, 41);
  EXPECT_EQ(static_cast<Rec*>(byB.Next(x))->id, 39);
  byA.Remove(x);
  EXPECT_EQ(x->BTreeNode(0), nullptr);
  EXPECT_NE(x->BTreeNode(1), nullptr);
  EXPECT_EQ(static_cast<Rec*>(byB.Next(x))->id, 39);
  EXPECT_EQ(Checker(byA).Run().size(), 99u);
  EXPECT_EQ(Checker(byB).Run().size(), 100u);
}

TEST(BTree, LastTreeReleasesThePool) {
  int users = TBTreeMemory::UserCount();
  {
    TBTree t(0, CmpA, nullptr);
    EXPECT_EQ(TBTreeMemory::UserCount(), users + 1);
    ASSERT_NE(TBTreeMemory::Current(), nullptr);
  }
  EXPECT_EQ(TBTreeMemory::UserCount(), users);
  if (users == 0) {
    EXPECT_EQ(TBTreeMemory::Current(), nullptr);
    TBTree again(0, CmpA, nullptr);
    EXPECT_NE(TBTreeMemory::Current(), nullptr);
  }
}

TEST(BTree, PoolReleasesAChunkOnlyWithASpareChunkLeft) {
  TBTreeMemory pool;
  std::vector<TBTreeNode*> nodes;
  for (int i = 0; i < 3 * 17; ++i) nodes.push_back(pool.Alloc());
  EXPECT_EQ(pool.ChunkCount(), 3);
  EXPECT_EQ(pool.FreeCount(), 0);
  // Nodes come from the newest chunk first; group them by chunk.
  std::sort(nodes.begin(), nodes.end(), [](TBTreeNode* x, TBTreeNode* y) { return x->Chunk < y->Chunk; });
  for (int i = 0; i < 17; ++i) pool.Free(nodes[i]);
  EXPECT_EQ(pool.ChunkCount(), 3) << "a wholly free chunk stays while fewer than 34 nodes are free";
  EXPECT_EQ(pool.FreeCount(), 17);
  for (int i = 17; i < 33; ++i) pool.Free(nodes[i]);
  EXPECT_EQ(pool.ChunkCount(), 3);
  pool.Free(nodes[33]);
  EXPECT_EQ(pool.ChunkCount(), 2);
  EXPECT_EQ(pool.FreeCount(), 17);
  // The most recently freed surviving node is handed out first.
  TBTreeNode* again = pool.Alloc();
  EXPECT_EQ(again, nodes[16]);
  pool.Free(again);
  for (int i = 34; i < 51; ++i) pool.Free(nodes[i]);
  EXPECT_EQ(pool.ChunkCount(), 1);
  EXPECT_EQ(pool.FreeCount(), 17);
}

// Random inserts, removals, re-keys, searches and walks on two trees that
// share their records, checked against std::multiset (which also puts equal
// keys after the existing ones) and the shape invariants after every step.
TEST(BTree, SoakAgainstMultiset) {
  struct ByA {
    bool operator()(const Rec* x, const Rec* y) const { return x->a < y->a; }
  };
  struct ByB {
    bool operator()(const Rec* x, const Rec* y) const { return x->b < y->b; }
  };
  int usersBefore = TBTreeMemory::UserCount();
  std::mt19937 rng(12345);
  for (int round = 0; round < 3; ++round) {
    Recs r;
    DestroyLog log;
    TBTree ta(0, CmpA, nullptr);
    TBTree tb(1, LogDestroy, &log, CmpB, nullptr);
    std::multiset<Rec*, ByA> ma;
    std::multiset<Rec*, ByB> mb;
    std::vector<Rec*> inA, inB;
    int keyRange = round == 0 ? 8 : (round == 1 ? 100 : 100000);
    auto key = [&] { return static_cast<int>(rng() % keyRange); };
    auto pick = [&](std::vector<Rec*>& v) {
      size_t i = rng() % v.size();
      Rec* x = v[i];
      v[i] = v.back();
      v.pop_back();
      return x;
    };
    auto check = [&](int step) {
      auto ia = Checker(ta).Run();
      auto ib = Checker(tb).Run();
      ASSERT_EQ(ia.size(), ma.size()) << step;
      ASSERT_EQ(ib.size(), mb.size()) << step;
      ASSERT_TRUE(std::equal(ia.begin(), ia.end(), ma.begin())) << "order of tree A at step " << step;
      ASSERT_TRUE(std::equal(ib.begin(), ib.end(), mb.begin())) << "order of tree B at step " << step;
    };
    const int steps = 4000;
    for (int step = 0; step < steps; ++step) {
      // Grow for the first half, shrink to empty in the second.
      bool grow = step < steps / 2;
      unsigned op = rng() % 10;
      if (op < (grow ? 6u : 2u)) {
        Rec* x = r.Add(key(), key());
        ta.Insert(x);
        ma.insert(x);
        inA.push_back(x);
        tb.Insert(x);
        mb.insert(x);
        inB.push_back(x);
      } else if (op < 8 && !inA.empty() && (op < 5 || inB.empty())) {
        Rec* x = pick(inA);
        auto range = ma.equal_range(x);
        ma.erase(std::find(range.first, range.second, x));
        ta.Remove(x);
        ASSERT_EQ(x->BTreeNode(0), nullptr);
      } else if (op < 8 && !inB.empty()) {
        Rec* x = pick(inB);
        auto range = mb.equal_range(x);
        mb.erase(std::find(range.first, range.second, x));
        size_t before = log.ids.size();
        tb.Remove(x);
        ASSERT_EQ(log.ids.size(), before + 1);
        ASSERT_EQ(log.ids.back(), x->id);
      } else if (op == 8 && !inA.empty()) {
        Rec* x = inA[rng() % inA.size()];
        auto range = ma.equal_range(x);
        ma.erase(std::find(range.first, range.second, x));
        x->a = key();
        ta.ReKey(x);
        ma.insert(x);
      } else if (!ma.empty()) {
        Rec probe;
        probe.a = key();
        auto lb = ma.lower_bound(&probe);
        TBTreeItem* f = ta.Find(&probe);
        ASSERT_EQ(f, lb == ma.end() ? nullptr : *lb) << step;
        // Step both ways from a random item.
        Rec* x = inA[rng() % inA.size()];
        auto range = ma.equal_range(x);
        auto it = std::find(range.first, range.second, x);
        auto nx = std::next(it);
        ASSERT_EQ(ta.Next(x), nx == ma.end() ? nullptr : *nx);
        ASSERT_EQ(ta.Prev(x), it == ma.begin() ? nullptr : *std::prev(it));
      }
      check(step);
      if (HasFatalFailure()) return;
    }
    // Empty both trees item by item.
    while (!inA.empty()) {
      Rec* x = pick(inA);
      auto range = ma.equal_range(x);
      ma.erase(std::find(range.first, range.second, x));
      ta.Remove(x);
      check(-1);
      if (HasFatalFailure()) return;
    }
    EXPECT_TRUE(ta.Empty());
    size_t destroyedBefore = log.ids.size();
    tb.Clear();
    EXPECT_EQ(log.ids.size(), destroyedBefore + inB.size());
    EXPECT_TRUE(tb.Empty());
    EXPECT_EQ(TBTreeMemory::UserCount(), usersBefore + 2);
    // All nodes are back: whatever chunks survive are wholly free.
    EXPECT_EQ(TBTreeMemory::Current()->FreeCount(), TBTreeMemory::Current()->ChunkCount() * 17);
  }
  EXPECT_EQ(TBTreeMemory::UserCount(), usersBefore);
}

// A tree filled from sorted items in one pass has the shape the inserts keep
// (every leaf at one depth, 2 to 4 items a leaf, 2 or 3 children an inner
// node, back-pointers right), holds the items in the order given (equal keys
// too), and goes on working under inserts, removals and look-ups.
TEST(BTree, FillSortedBuildsAValidTreeOfEveryCount) {
  std::vector<int> counts;
  for (int n = 0; n <= 130; ++n) counts.push_back(n);
  for (int n : {624, 625, 626, 3124, 3125, 10007}) counts.push_back(n);
  std::mt19937 rng(61);
  for (int n : counts) {
    SCOPED_TRACE(n);
    Recs r;
    std::vector<TBTreeItem*> items;
    for (int i = 0; i < n; ++i) items.push_back(r.Add(i / 3 * 2));  // pairs and triples of equal keys
    TBTree t(0, CmpA, nullptr);
    t.FillSorted(items.data(), items.size());
    ASSERT_EQ(Checker(t).Run(), items);
    if (HasFatalFailure()) return;
    ASSERT_EQ(Walk(t), items);
    if (n == 0) {
      EXPECT_TRUE(t.Empty());
      continue;
    }
    Rec probe;
    probe.a = (n - 1) / 3 * 2;  // the last key: Find gives its first item
    EXPECT_EQ(t.Find(&probe), items[static_cast<std::size_t>((n - 1) / 3 * 3)]);
    probe.a = 1;  // between the first two keys
    EXPECT_EQ(t.Find(&probe), n > 3 ? items[3] : nullptr);
    // Odd keys go between the filled ones; then some of each go again.
    std::multiset<int> expected;
    for (auto* x : items) expected.insert(static_cast<Rec*>(x)->a);
    for (int i = 0; i < n / 2 + 3; ++i) {
      Rec* x = r.Add(static_cast<int>(rng() % (n + 1)) | 1);
      t.Insert(x);
      expected.insert(x->a);
    }
    for (int i = 0; i < n / 2; ++i) {
      Rec* x = r.v[rng() % r.v.size()].get();
      if (x->BTreeNode(0) == nullptr) continue;
      t.Remove(x);
      expected.erase(expected.find(x->a));
    }
    std::vector<int> keys;
    for (auto* x : Checker(t).Run()) keys.push_back(static_cast<Rec*>(x)->a);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(std::equal(keys.begin(), keys.end(), expected.begin(), expected.end()));
  }
}

// On a tree that holds items, a fill inserts the new ones among them.
TEST(BTree, FillSortedIntoAFilledTreeInserts) {
  Recs r;
  TBTree t(0, CmpA, nullptr);
  for (int a : {10, 30, 50, 70, 90, 110}) t.Insert(r.Add(a));
  std::vector<TBTreeItem*> more;
  for (int a : {20, 30, 40, 60, 120}) more.push_back(r.Add(a));
  t.FillSorted(more.data(), more.size());
  std::vector<int> keys;
  for (auto* x : Checker(t).Run()) keys.push_back(static_cast<Rec*>(x)->a);
  EXPECT_EQ(keys, (std::vector<int>{10, 20, 30, 30, 40, 50, 60, 70, 90, 110, 120}));
  // The second 30 is the filled one: after the one already there.
  EXPECT_EQ(t.Next(r.v[1].get()), r.v[7].get());
}
