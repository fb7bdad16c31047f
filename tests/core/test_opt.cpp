/*
 * Tests the XELOpt tree by building trees, turning them into bytes, reading the bytes back and
 * comparing both sides. Compact supplies the written form that most of the checks compare, while
 * ErrorLine turns a refused read into the line number its error carries. The two example byte
 * arrays and ExpectExample tie the compact form and the legacy form to one tree. Later tests read
 * from shared blocks, watching through weak pointers how long a block lives, and leave the
 * children of child 50 as bytes until a call needs them. The file tests at the end do the same
 * work through XELFile at a position other than zero.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/XEL_Files.h"
#include "core/XEL_Options.h"
#include "core/XEL_OptionsShared.h"
#include "platform/win/win_folders.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The context pointer is the Bytes vector that Compact hands to Write. Appending rather than
// assigning gives the same result whether the form arrives in one piece or in many.
int AppendTo(void* context, const void* bytes, std::uint32_t count) {
  auto* out = static_cast<Bytes*>(context);
  auto* p = static_cast<const std::uint8_t*>(bytes);
  out->insert(out->end(), p, p + count);
  return 0;
}

// Takes a non-const tree because Write changes it: the root's own value is gone afterwards. A test
// that still needs that value has to check it before calling this.
Bytes Compact(XELOpt& tree) {
  Bytes out;
  tree.Write(AppendTo, &out);
  return out;
}

// Copies the value so that it can be compared after the node changes. An empty value has a null
// pointer and length 0, which makes an empty range and so an empty vector.
Bytes ValueOf(const XELOpt* node) {
  return Bytes(node->Value(), node->Value() + node->ValueLength());
}

// The tree of the documented example: ids 3 (integer 300), 5 (no value, one
// child 1 holding true), 300 (the text "Hi").
void BuildExample(XELOpt& root) {
  root.SetInt(3, 300);
  root.FindOrAdd(5)->SetBool(1, true);
  root.SetText(300, XELWideString(u"Hi"));
}

// Each record is a header byte, the id, the value, the children and an end byte 0xFF. The low six
// bits of the header hold the length and the top two the number of id bytes less one. So 02 03 2C
// 01 FF is id 3 with the two bytes of 300 (0x012C), and 44 2C 01 is a two-byte id 300 with four
// value bytes. The last FF closes the root.
const Bytes kExampleCompact = {0x00, 0x00, 0x02, 0x03, 0x2C, 0x01, 0xFF, 0x00, 0x05, 0x01, 0x01, 0x01,
                               0xFF, 0xFF, 0x44, 0x2C, 0x01, 0x48, 0x00, 0x69, 0x00, 0xFF, 0xFF};
// The legacy form gives each record a 16-bit id and a 16-bit length, low byte first, then the
// value, the children and the end mark FF FF. Id 3 is therefore 03 00 02 00 2C 01 FF FF.
const Bytes kExampleLegacy = {0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x02, 0x00, 0x2C, 0x01, 0xFF, 0xFF, 0x05,
                              0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x2C,
                              0x01, 0x04, 0x00, 0x48, 0x00, 0x69, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};

// Checks through the getters, so it holds for a tree from either form and for a subtree as well as
// a root. The ASSERT keeps a missing child 5 from being dereferenced, but it leaves this helper
// only and the calling test goes on.
void ExpectExample(const XELOpt& t) {
  EXPECT_EQ(t.ChildCount(), 3);
  EXPECT_EQ(t.GetInt(3, -1), 300);
  const XELOpt* five = t.Find(5);
  ASSERT_NE(five, nullptr);
  EXPECT_EQ(five->ValueLength(), 0u);
  EXPECT_EQ(five->ChildCount(), 1);
  EXPECT_TRUE(five->GetBool(1, false));
  EXPECT_EQ(t.GetWideString(300, u""), u"Hi");
  // Walking with FirstChild and NextChild has to give the ids in ascending order, which is also
  // the order in which they are written.
  std::vector<std::uint32_t> ids;
  for (XELOpt* c = t.FirstChild(); c; c = t.NextChild(c)) ids.push_back(c->Id());
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{3, 5, 300}));
}

// Returns the line carried by the XELOptError that f throws, or -1 when f throws nothing, so one
// comparison covers both "was refused" and "was refused by the right adapter". An exception of
// another type passes through and fails the test.
int ErrorLine(const std::function<void()>& f) {
  try {
    f();
  } catch (const XELOptError& e) {
    EXPECT_EQ(e.Code(), 1);
    EXPECT_STREQ(XELOptError::Unit(), "XEL_Options");
    return e.Line();
  }
  return -1;
}

}  // namespace

TEST(Opt, ExampleIsByteExactInTheCompactForm) {
  XELOpt root;
  BuildExample(root);
  EXPECT_EQ(Compact(root), kExampleCompact);

  XELOpt back;
  // The bytes are read back and written once more, because equal bytes on the second writing show
  // that reading lost nothing the form can hold.
  XELOpt::ReadFromMemory(back, kExampleCompact.data(), kExampleCompact.size());
  ExpectExample(back);
  EXPECT_EQ(Compact(back), kExampleCompact);
}

TEST(Opt, LegacyFormReadsIntoTheSameTree) {
  XELOpt t;
  XELOpt::ReadLegacyFromMemory(t, kExampleLegacy.data(), kExampleLegacy.size());
  ExpectExample(t);
  EXPECT_EQ(Compact(t), kExampleCompact);
}

TEST(Opt, EveryCutOfTheSourceThrowsTheAdapterError) {
  for (const Bytes* form : {&kExampleCompact, &kExampleLegacy}) {
    // No proper prefix can be a complete tree, since the root's end mark is the very last thing in
    // both forms. The loop starts at 0, so empty input has to be refused too.
    for (std::size_t n = 0; n < form->size(); ++n) {
      XELOpt t;
      bool legacy = form == &kExampleLegacy;
      int line = ErrorLine([&] {
        if (legacy)
          XELOpt::ReadLegacyFromMemory(t, form->data(), n);
        else
          XELOpt::ReadFromMemory(t, form->data(), n);
      });
      EXPECT_EQ(line, kXELOptLineMemory) << "prefix of " << n << (legacy ? " legacy" : " compact");
    }
  }
}

// Pins the header byte at each boundary where its meaning changes, first for the length code with
// a fixed id, then for the number of id bytes with an empty value.
TEST(Opt, LengthCodesAndIdBytes) {
  struct Case {
    std::uint32_t length;
    // Lengths up to 58 sit in the header itself. The codes 0x3B, 0x3C and 0x3D say that one, two
    // or three length bytes follow the id: 59 is just too long for the header and becomes 3B 07
    // 3B, and 70000 (0x011170) becomes 3D 07 70 11 01.
    Bytes head;  // header byte, id, length bytes
  } cases[] = {
      {0, {0x00, 0x07}},
      {58, {0x3A, 0x07}},
      {59, {0x3B, 0x07, 0x3B}},
      {300, {0x3C, 0x07, 0x2C, 0x01}},
      {70000, {0x3D, 0x07, 0x70, 0x11, 0x01}},
  };
  for (const auto& c : cases) {
    XELOpt root;
    Bytes value(c.length, 0xAB);
    root.SetBlob(7, value.data(), c.length);
    Bytes out = Compact(root);
    Bytes expect = {0x00, 0x00};
    expect.insert(expect.end(), c.head.begin(), c.head.end());
    expect.insert(expect.end(), value.begin(), value.end());
    expect.push_back(0xFF);
    expect.push_back(0xFF);
    EXPECT_EQ(out, expect) << c.length;
    XELOpt back;
    XELOpt::ReadFromMemory(back, out.data(), out.size());
    EXPECT_EQ(ValueOf(back.Find(7)), value);
  }
  struct IdCase {
    std::uint32_t id;
    // The top two header bits count the extra id bytes: 0x00, 0x40, 0x80 and 0xC0 stand for one to
    // four. 0xFF is the largest id that fits one byte, so an id byte may equal the end mark; its
    // place after the header tells them apart.
    Bytes head;
  } ids[] = {{0xFF, {0x00, 0xFF}},
             {0x100, {0x40, 0x00, 0x01}},
             {70000, {0x80, 0x70, 0x11, 0x01}},
             {0x1000000, {0xC0, 0x00, 0x00, 0x00, 0x01}},
             {0xFFFFFFFF, {0xC0, 0xFF, 0xFF, 0xFF, 0xFF}}};
  for (const auto& c : ids) {
    XELOpt root;
    root.FindOrAdd(c.id);
    Bytes out = Compact(root);
    Bytes expect = {0x00, 0x00};
    expect.insert(expect.end(), c.head.begin(), c.head.end());
    expect.push_back(0xFF);
    expect.push_back(0xFF);
    EXPECT_EQ(out, expect) << c.id;
    XELOpt back;
    XELOpt::ReadFromMemory(back, out.data(), out.size());
    EXPECT_NE(back.Find(c.id), nullptr);
  }
}

TEST(Opt, ValueEncodings) {
  XELOpt t;
  struct IntCase {
    std::int32_t v;
    // SetInt stores the fewest low-order bytes that hold the number, and none at all for 0. A
    // negative number needs all four, because the leading FF bytes are part of it.
    Bytes bytes;
  } ints[] = {{0, {}},
              {1, {0x01}},
              {255, {0xFF}},
              {256, {0x00, 0x01}},
              {0x123456, {0x56, 0x34, 0x12}},
              {0x01000000, {0x00, 0x00, 0x00, 0x01}},
              {-1, {0xFF, 0xFF, 0xFF, 0xFF}}};
  for (const auto& c : ints) {
    XELOpt* n = t.SetInt(1, c.v);
    EXPECT_EQ(ValueOf(n), c.bytes) << c.v;
    // The default 77 differs from the stored numbers, so a getter that wrongly fell back to it
    // would show.
    EXPECT_EQ(t.GetInt(1, 77), c.v);
  }
  // An empty value reads as 0, a missing child as the default.
  t.SetInt(2, 0);
  EXPECT_EQ(t.GetInt(2, 99), 0);
  EXPECT_EQ(t.GetInt(3, 99), 99);
  EXPECT_EQ(t.GetUInt(3, 5u), 5u);
  EXPECT_FALSE(t.GetBool(2, true));
  EXPECT_EQ(t.GetText(2, XELWideString(u"d")).Length(), 0);

  struct I64Case {
    std::int64_t v;
    // Unlike SetInt, SetInt64 keeps one byte for 0. Otherwise the length grows with the number:
    // 0x100 takes two bytes, 0x100000000 five and -1 all eight.
    std::uint32_t length;
  } i64[] = {{0, 1}, {0xFF, 1}, {0x100, 2}, {0xFFFFFFFFLL, 4}, {0x100000000LL, 5}, {-1, 8}};
  for (const auto& c : i64) {
    XELOpt* n = t.SetInt64(4, c.v);
    EXPECT_EQ(n->ValueLength(), c.length) << c.v;
    EXPECT_EQ(n->AsInt64(), c.v);
  }
  EXPECT_EQ(ValueOf(t.SetInt64(4, 0)), Bytes{0x00});

  t.SetDouble(5, -2.5);
  EXPECT_EQ(t.GetDouble(5, 0), -2.5);
  EXPECT_EQ(t.Find(5)->ValueLength(), 8u);
  // Two bytes are too few for a double, yet the child exists, so the result is 0.0 and not the
  // default 1.0.
  const std::uint8_t shortDouble[2] = {0x00, 0x00};
  t.SetBlob(6, shortDouble, 2);
  EXPECT_EQ(t.GetDouble(6, 1.0), 0.0);

  // The length is given explicitly, because building the string from the literal alone would stop
  // at the zero byte inside it.
  t.SetAnsiString(7, std::string("a\0b", 3));
  EXPECT_EQ(t.GetAnsiString(7, ""), std::string("a\0b", 3));
  EXPECT_EQ(t.Find(7)->ValueLength(), 3u);

  // An odd last byte is completed with a zero byte.
  const std::uint8_t odd[3] = {0x48, 0x00, 0x69};
  t.SetBlob(8, odd, 3);
  EXPECT_EQ(t.GetWideString(8, u""), u"H\u0069");
  EXPECT_EQ(t.GetText(8, XELWideString()).View(), u"Hi");
  t.SetWideString(9, u"\u00e9\u4e2d");
  // UTF-16 units are stored low byte first: U+00E9 becomes E9 00 and U+4E2D becomes 2D 4E.
  EXPECT_EQ(ValueOf(t.Find(9)), (Bytes{0xE9, 0x00, 0x2D, 0x4E}));
}

TEST(Opt, WriteDropsTheRootValueAndRoundTripsEverythingElse) {
  // The fixed seed gives the same tree on each run, since the standard defines the number sequence
  // of mt19937.
  std::mt19937 rng(7);
  XELOpt root;
  root.SetIntValue(12345);
  // A random tree of a few levels with values of every length class.
  std::function<void(XELOpt*, int)> grow = [&](XELOpt* n, int depth) {
    int kids = depth == 0 ? 40 : static_cast<int>(rng() % 5);
    for (int i = 0; i < kids; ++i) {
      // About a third of the ids come from the full 32-bit range and usually need four bytes. The
      // rest lie below 300, where one-byte and two-byte ids mix and an id can come up twice, in
      // which case FindOrAdd returns the child already there.
      std::uint32_t id = rng() % 3 == 0 ? rng() : rng() % 300;
      XELOpt* c = n->FindOrAdd(id);
      Bytes v(rng() % 4 == 0 ? rng() % 400 : rng() % 60);
      for (auto& b : v) b = static_cast<std::uint8_t>(rng());
      c->SetBlobValue(v.data(), static_cast<std::uint32_t>(v.size()));
      // The root's children are made at depth 0 and the last call that adds children runs at depth
      // 3, so the tree has at most four levels below the root.
      if (depth < 3) grow(c, depth + 1);
    }
  };
  grow(&root, 0);
  Bytes first = Compact(root);
  // Writing has cleared the value set above. The comparison of the two roots further down relies
  // on this, as the tree read back has no root value.
  EXPECT_EQ(root.ValueLength(), 0u);
  XELOpt back;
  XELOpt::ReadFromMemory(back, first.data(), first.size());
  EXPECT_EQ(Compact(back), first);
  std::function<void(const XELOpt*, const XELOpt*)> same = [&](const XELOpt* a, const XELOpt* b) {
    ASSERT_EQ(a->ChildCount(), b->ChildCount());
    EXPECT_EQ(ValueOf(a), ValueOf(b));
    // Both lists are walked in step with only x tested for the end. That is enough because the
    // child counts were asserted equal first.
    for (XELOpt *x = a->FirstChild(), *y = b->FirstChild(); x; x = a->NextChild(x), y = b->NextChild(y)) {
      ASSERT_EQ(x->Id(), y->Id());
      same(x, y);
    }
  };
  same(&root, &back);
}

// Gives the reader lengths and codes that the bytes behind them cannot satisfy. 0x3E announces
// four length bytes, here 0xFFFFFFFF, and 0x3C with 00 10 claims 4096 bytes where four are left.
// In the last case one FF closes the child and nothing closes the root.
TEST(Opt, CorruptLengthsFailWithoutAllocating) {
  struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"root length 0xFFFFFFFF", {0x3E, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"child length 0xFFFFFFFF", {0x00, 0x00, 0x3E, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"child length past the end", {0x00, 0x00, 0x3C, 0x01, 0x00, 0x10, 0x01, 0x02, 0xFF, 0xFF}},
      {"unused size code 63", {0x00, 0x00, 0x3F, 0x01, 0xFF, 0xFF}},
      {"unused size code 63 with 2 id bytes", {0x00, 0x00, 0x7F, 0x01, 0x00, 0xFF, 0xFF}},
      {"missing end byte", {0x00, 0x00, 0x00, 0x01, 0xFF}},
  };
  for (const auto& c : cases) {
    XELOpt t;
    EXPECT_EQ(ErrorLine([&] { XELOpt::ReadFromMemory(t, c.bytes.data(), c.bytes.size()); }), kXELOptLineMemory)
        << c.what;
  }
  // The child's 16-bit length is 65535 while only three bytes follow it.
  Bytes legacy = {0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0x01, 0xFF, 0xFF};
  XELOpt t;
  EXPECT_EQ(ErrorLine([&] { XELOpt::ReadLegacyFromMemory(t, legacy.data(), legacy.size()); }), kXELOptLineMemory);
}

TEST(Opt, NestingIsLimited) {
  // Builds a chain of single children with id 1 and no values, depth levels below the root. It
  // needs depth + 1 end marks, since the root has to be closed too.
  auto nested = [](int depth, bool legacy) {
    Bytes b = legacy ? Bytes{0x00, 0x00, 0x00, 0x00} : Bytes{0x00, 0x00};
    for (int i = 0; i < depth; ++i) {
      if (legacy)
        b.insert(b.end(), {0x01, 0x00, 0x00, 0x00});
      else
        b.insert(b.end(), {0x00, 0x01});
    }
    for (int i = 0; i <= depth; ++i) {
      if (legacy)
        b.insert(b.end(), {0xFF, 0xFF});
      else
        b.push_back(0xFF);
    }
    return b;
  };
  for (bool legacy : {false, true}) {
    auto read = [&](const Bytes& b, XELOpt& t) {
      if (legacy)
        XELOpt::ReadLegacyFromMemory(t, b.data(), b.size());
      else
        XELOpt::ReadFromMemory(t, b.data(), b.size());
    };
    XELOpt ok;
    Bytes deepest = nested(XELOpt::kMaxDepth, legacy);
    read(deepest, ok);
    int depth = 0;
    for (XELOpt* n = &ok; n->FirstChild(); n = n->FirstChild()) ++depth;
    EXPECT_EQ(depth, XELOpt::kMaxDepth);
    // One level past the limit checks the exact boundary. The 200000 levels check that a far
    // deeper source is refused with the same error.
    for (int d : {XELOpt::kMaxDepth + 1, 200000}) {
      XELOpt t;
      Bytes b = nested(d, legacy);
      EXPECT_EQ(ErrorLine([&] { read(b, t); }), kXELOptLineMemory) << d << (legacy ? " legacy" : " compact");
    }
  }
}

TEST(Opt, RepeatedIdsMergeIntoOneChild) {
  // Two records with id 7: the second's value wins and the children merge.
  Bytes b = {0x00, 0x00,        // root
             0x01, 0x07, 0x11,  // 7 = 11
             0x00, 0x01, 0xFF,  // its child 1
             0xFF,              // end of 7
             0x01, 0x07, 0x22,  // 7 = 22
             0x00, 0x02, 0xFF,  // its child 2
             0xFF, 0xFF};
  XELOpt t;
  XELOpt::ReadFromMemory(t, b.data(), b.size());
  ASSERT_EQ(t.ChildCount(), 1);
  XELOpt* seven = t.Find(7);
  EXPECT_EQ(ValueOf(seven), Bytes{0x22});
  EXPECT_EQ(seven->ChildCount(), 2);
  // Reading clears what was there before.
  XELOpt::ReadFromMemory(t, kExampleCompact.data(), kExampleCompact.size());
  EXPECT_EQ(t.Find(7), nullptr);
  ExpectExample(t);
}

// AddChild fills gaps before it extends the range. With 0, 1, 2 and 5 taken it gives 3, then 4,
// and then skips 5 to give 6.
TEST(Opt, AddChildTakesTheLowestFreeId) {
  XELOpt t;
  EXPECT_EQ(t.AddChild()->Id(), 0u);
  for (std::uint32_t id : {1u, 2u, 5u}) t.FindOrAdd(id);
  EXPECT_EQ(t.AddChild()->Id(), 3u);
  EXPECT_EQ(t.FreeIdHint(), 4u);
  EXPECT_EQ(t.AddChild()->Id(), 4u);
  EXPECT_EQ(t.AddChild()->Id(), 6u);

  XELOpt u;
  for (int i = 0; i < 3; ++i) u.AddChild();
  // Deleting a node takes it out of its parent. The freed id 1 is handed out again first, and the
  // next call passes over 2, still in use, and gives 3.
  delete u.Find(1);
  EXPECT_EQ(u.ChildCount(), 2);
  EXPECT_EQ(u.AddChild()->Id(), 1u);
  EXPECT_EQ(u.AddChild()->Id(), 3u);
  // Deleting the last child frees the index; the node is usable again.
  u.ClearChildren();
  EXPECT_EQ(u.ChildCount(), 0);
  EXPECT_EQ(u.FirstChild(), nullptr);
  EXPECT_EQ(u.FreeIdHint(), 0u);
}

namespace {
// Orders two children by their values read as integers. They are compared rather than subtracted,
// because the difference of two far-apart numbers can overflow.
int ByValue(void*, TBTreeItem* a, TBTreeItem* b) {
  auto x = static_cast<XELOpt*>(a)->AsInt(), y = static_cast<XELOpt*>(b)->AsInt();
  return x < y ? -1 : x > y ? 1 : 0;
}
// Lists the ids in the order of the second index. CursorNext takes no argument, so the position is
// kept in the index itself; two walks over the same index must not be mixed.
std::vector<std::uint32_t> SecondOrder(const XELOpt& t) {
  std::vector<std::uint32_t> ids;
  TBTree* ix = t.SecondIndex();
  for (TBTreeItem* it = ix->First(); it; it = ix->CursorNext()) ids.push_back(static_cast<XELOpt*>(it)->Id());
  return ids;
}
}  // namespace

TEST(Opt, SecondIndexFollowsValueChanges) {
  XELOpt t;
  t.SetInt(1, 30);
  t.SetInt(2, 10);
  // Two children exist before the index is set and one is added after it, so both ways into the
  // index are covered. The values 10, 20 and 30 give the order 2, 3, 1.
  t.SetSecondIndex(ByValue, nullptr);
  t.SetInt(3, 20);
  EXPECT_EQ(SecondOrder(t), (std::vector<std::uint32_t>{2, 3, 1}));
  // Changing a value has to move the child inside the index: 2 goes from 10 to 40 and with that
  // from first place to last.
  t.SetInt(2, 40);
  EXPECT_EQ(SecondOrder(t), (std::vector<std::uint32_t>{3, 1, 2}));
  delete t.Find(1);
  EXPECT_EQ(SecondOrder(t), (std::vector<std::uint32_t>{3, 2}));
  // Reading into a node with a second index keeps the index ordered.
  Bytes b = {0x00, 0x00, 0x01, 0x05, 0x09, 0xFF, 0x01, 0x06, 0x01, 0xFF, 0xFF};
  XELOpt::ReadFromMemory(t, b.data(), b.size());
  EXPECT_EQ(SecondOrder(t), (std::vector<std::uint32_t>{6, 5}));
}

TEST(Opt, AssignCopiesTheSubtreeAndKeepsTheId) {
  XELOpt src;
  BuildExample(src);
  XELOpt dst;
  XELOpt* target = dst.FindOrAdd(9);
  // This child exists to be lost: Assign replaces the children that were there instead of merging
  // with them.
  target->SetInt(100, 1);
  target->Assign(src);
  EXPECT_EQ(target->Id(), 9u);
  EXPECT_EQ(target->Find(100), nullptr);
  ExpectExample(*target);
  // From a node inside the target itself.
  XELOpt* five = target->Find(5);
  // The source is a child of the target and would go away with the target's old children, so
  // Assign must not clear them before it has what it needs. The variable five is not used after
  // this.
  target->Assign(*five);
  EXPECT_EQ(target->ChildCount(), 1);
  EXPECT_TRUE(target->GetBool(1, false));
}

// Values short enough to sit in a node, values in the tree's blocks and
// values past their largest size, set over each other, copied from the
// node's own bytes, and trees emptied, refilled and deleted part by part.
TEST(Opt, ValuesOfEveryLengthSurviveChangesDeletesAndRefills) {
  const std::size_t lengths[] = {0, 1, 7, 8, 9, 16, 17, 255, 256, 257, 4000};
  // Each byte is the seed plus seven times its index, modulo 256, so a shifted or swapped stretch
  // shows. Seed 2 gives 2, 9, 16 and so on, and two seeds differ at every index.
  auto bytesOf = [](std::size_t n, std::uint8_t seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
    return b;
  };
  {
    // A root on the heap, deleted with its tree at the end.
    auto owner = std::make_unique<XELOpt>();
    XELOpt* root = owner.get();
    for (int round = 0; round < 3; ++round) {
      for (std::size_t a : lengths) {
        for (std::size_t b : lengths) {
          // The id packs both lengths and is unique because each is below 10000. The check after
          // the deletes gets b back as the id modulo 10000.
          XELOpt* node = root->FindOrAdd(static_cast<std::uint32_t>(a * 10000 + b))->FindOrAdd(1);
          Bytes first = bytesOf(a, 1), second = bytesOf(b, 2);
          node->SetBlobValue(first.data(), static_cast<std::uint32_t>(a));
          EXPECT_EQ(ValueOf(node), first);
          node->SetBlobValue(second.data(), static_cast<std::uint32_t>(b));
          EXPECT_EQ(ValueOf(node), second);
          EXPECT_EQ(node->Value() == nullptr, b == 0);
          // A value set from its own bytes, whole and cut.
          node->SetBlobValue(node->Value(), static_cast<std::uint32_t>(b));
          EXPECT_EQ(ValueOf(node), second);
          // This is the last change to the node, so the first b / 2 bytes of the second pattern
          // are what the later checks expect.
          node->SetBlobValue(node->Value(), static_cast<std::uint32_t>(b / 2));
          EXPECT_EQ(ValueOf(node), Bytes(second.begin(), second.begin() + static_cast<std::ptrdiff_t>(b / 2)));
          root->SetBlobValue(second.data(), static_cast<std::uint32_t>(b));
          EXPECT_EQ(ValueOf(root), second);
        }
      }
      // Every other record deleted one by one, the rest read back.
      std::vector<XELOpt*> records;
      for (XELOpt* c = root->FirstChild(); c; c = root->NextChild(c)) records.push_back(c);
      for (std::size_t i = 0; i < records.size(); i += 2) delete records[i];
      for (XELOpt* c = root->FirstChild(); c; c = root->NextChild(c)) {
        const std::size_t b = c->Id() % 10000;
        const Bytes second = bytesOf(b, 2);
        EXPECT_EQ(ValueOf(c->Find(1)), Bytes(second.begin(), second.begin() + static_cast<std::ptrdiff_t>(b / 2)))
            << c->Id();
      }
      const Bytes saved = Compact(*root);
      XELOpt copy;
      XELOpt::ReadFromMemory(copy, saved.data(), saved.size());
      EXPECT_EQ(Compact(copy), saved);
      // Emptied and filled again on the next round; the last round leaves
      // the tree to the root's delete.
      if (round < 2) root->ClearChildren();
      EXPECT_EQ(root->ChildCount(), round < 2 ? 0 : static_cast<std::int32_t>(records.size() / 2));
    }
  }
  // Every record of a subtree deleted one by one empties the tree's blocks
  // while the root lives on, and the tree is usable afterwards.
  XELOpt t;
  XELOpt* sub = t.FindOrAdd(1);
  for (std::uint32_t i = 0; i < 300; ++i) sub->SetText(i, XELWideString(u"a text longer than eight bytes"));
  delete sub;
  EXPECT_EQ(t.ChildCount(), 0);
  t.SetText(2, XELWideString(u"again, after the blocks went back"));
  EXPECT_EQ(t.GetWideString(2, u""), u"again, after the blocks went back");
}

// A tree read from a block it may keep: its long values stay in the block,
// which lives exactly as long as some node may point into it, and every
// edit, delete and copy of those values behaves as for values of their own.
TEST(Opt, ATreeKeepsTheSharedBlockItWasReadFromUntilItIsEmptied) {
  const std::size_t lengths[] = {0, 1, 8, 9, 16, 255, 256, 257, 4000};
  auto bytesOf = [](std::size_t n, std::uint8_t seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
    return b;
  };
  XELOpt source;
  source.SetBlobValue("root value, longer than eight", 29);
  for (std::uint32_t r = 0; r < 50; ++r) {
    for (std::size_t n : lengths) {
      const Bytes v = bytesOf(n, static_cast<std::uint8_t>(r));
      source.FindOrAdd(r)->SetBlob(static_cast<std::uint32_t>(n), v.data(), static_cast<std::uint32_t>(n));
    }
  }
  const Bytes saved = Compact(source);
  // Makes a fresh copy of the bytes on each call, so a weak pointer to one block is not affected
  // by owners of another.
  auto sharedBlock = [&] {
    auto bytes = std::make_shared<std::uint8_t[]>(saved.size());
    std::memcpy(bytes.get(), saved.data(), saved.size());
    return std::shared_ptr<const std::uint8_t[]>(bytes);
  };

  // Emptied at once, or record by record: the block goes with the last node.
  for (const bool oneByOne : {false, true}) {
    SCOPED_TRACE(oneByOne ? "record by record" : "at once");
    std::weak_ptr<const std::uint8_t[]> watch;
    XELOpt t;
    {
      auto bytes = sharedBlock();
      watch = bytes;
      XELOptSharedBlock block(bytes, saved.size());
      XELOpt::ReadFrom(t, block, 0, kXELOptLineMemory, false);
    }
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(Compact(t), saved);
    // Changed, set from its own bytes, copied, deleted: the block is untouched.
    XELOpt* three = t.Find(3);
    three->Find(257)->SetBlobValue("new", 3);
    three->Find(4000)->SetBlobValue(three->Find(4000)->Value(), 100);
    const Bytes whole = bytesOf(4000, 3);
    EXPECT_EQ(ValueOf(three->Find(4000)), Bytes(whole.begin(), whole.begin() + 100));
    EXPECT_EQ(ValueOf(three->Find(257)), Bytes({'n', 'e', 'w'}));
    delete three->Find(256);
    XELOpt copy;
    // This copy outlives the emptied tree and its block, and its 4000 bytes are compared after the
    // block is gone. A copy that still pointed into the block would fail there.
    copy.Assign(*t.Find(4));
    // Record 5 lies in the same block as the values just changed in record 3, so it shows that the
    // edits did not write into the block.
    EXPECT_EQ(ValueOf(t.Find(5)->Find(4000)), bytesOf(4000, 5));
    if (oneByOne) {
      while (XELOpt* c = t.FirstChild()) delete c;
    } else {
      t.ClearChildren();
    }
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(ValueOf(copy.Find(4000)), bytesOf(4000, 4));
    // Read again into the same tree, then read over by a tree of its own.
    XELOptSharedBlock again(sharedBlock(), saved.size());
    XELOpt::ReadFrom(t, again, 0, kXELOptLineMemory, false);
    EXPECT_EQ(Compact(t), saved);
    XELOpt::ReadFromMemory(t, kExampleCompact.data(), kExampleCompact.size());
    ExpectExample(t);
  }

  // Read into a subtree, the values are copies: the block is not kept.
  XELOpt t;
  std::weak_ptr<const std::uint8_t[]> watch;
  {
    auto bytes = sharedBlock();
    watch = bytes;
    XELOptSharedBlock block(bytes, saved.size());
    XELOpt* sub = t.FindOrAdd(9);
    // XELOptReadWith passes a read function and its context to the callback, which lets a node
    // inside an existing tree do the reading.
    XELOptReadWith(block, 0, kXELOptLineMemory, [&](XELOpt::ReadFn read, void* context) { sub->Read(read, context); });
  }
  EXPECT_TRUE(watch.expired());
  XELOpt copied;
  copied.Assign(*t.Find(9));
  EXPECT_EQ(Compact(copied), saved);

  // Every cut of the block is refused under the caller's line.
  for (std::size_t n = 0; n < saved.size(); n += 97) {
    XELOpt cut;
    XELOptSharedBlock block(sharedBlock(), n);
    // The caller passes the file line here although the source is memory, to show that the error
    // carries the line handed to ReadFrom.
    EXPECT_EQ(ErrorLine([&] { XELOpt::ReadFrom(cut, block, 0, kXELOptLineFile, false); }), kXELOptLineFile) << n;
  }
}

namespace {

// Reads bytes as a settings file is read: from a shared block, with the
// children of child 50 left as bytes.
void ReadLeaving(XELOpt& t, const Bytes& b, std::weak_ptr<const std::uint8_t[]>* watch = nullptr) {
  auto bytes = std::make_shared<std::uint8_t[]>(b.size());
  // An empty vector may return a null data pointer, which memcpy must not be given even for a
  // length of 0.
  if (!b.empty()) std::memcpy(bytes.get(), b.data(), b.size());
  if (watch) *watch = bytes;
  XELOptSharedBlock block(std::shared_ptr<const std::uint8_t[]>(bytes), b.size());
  block.LeaveUnparsed(50);
  XELOpt::ReadFrom(t, block, 0, kXELOptLineFile, false);
}

// Root: 3 = 7, 50 = "records, left as bytes" with the records, 60 = a text.
Bytes RecordsFile(const std::function<void(XELOpt&)>& records) {
  XELOpt t;
  t.SetInt(3, 7);
  XELOpt* r = t.FindOrAdd(50);
  r->SetAnsiValue("records, left as bytes");
  records(*r);
  t.SetText(60, XELWideString(u"after the records"));
  return Compact(t);
}

void SomeRecords(XELOpt& r) {
  // The 40 ids run from 0 to 117 in steps of three, which leaves gaps for new ids. Tests that look
  // up records 3 and 9 depend on this step.
  for (std::uint32_t i = 0; i < 40; ++i) {
    XELOpt* rec = r.FindOrAdd(i * 3);
    rec->SetWideValue(u"Book " + std::u16string(i % 5 + 1, u'x') + u".qlb");
    rec->SetInt(0, static_cast<std::int32_t>(1000 + i));
    if (i % 2) rec->SetText(4, XELWideString(u"A title long enough for a block"));
    if (i % 7 == 0) rec->FindOrAdd(9)->SetInt(1, static_cast<std::int32_t>(i));  // one level deeper
  }
}

}  // namespace

TEST(Opt, ChildrenLeftAsBytesReadAsTheSameTree) {
  // Records in the form the writer gives them, and forms only other programs
  // write: repeated ids, descending ids, and no records at all.
  const Bytes written = RecordsFile(SomeRecords);
  const Bytes repeated = {0x00, 0x00,                                // root
                          0x00, 0x32,                                // 50
                          0x01, 0x07, 0x11, 0x00, 0x01, 0xFF, 0xFF,  // 7 = 11 { 1 }
                          0x01, 0x07, 0x22, 0x00, 0x02, 0xFF, 0xFF,  // 7 = 22 { 2 }
                          0xFF, 0xFF};
  const Bytes descending = {0x00, 0x00, 0x00, 0x32, 0x01, 0x09, 0x11, 0xFF, 0x01, 0x02, 0x22, 0xFF, 0xFF, 0xFF};
  const Bytes none = {0x00, 0x00, 0x00, 0x32, 0xFF, 0x00, 0x33, 0xFF, 0xFF};
  struct Case {
    const char* what;
    const Bytes& bytes;
    // Only the written form stays as bytes. Walked as they stand, the repeated records would give
    // id 7 twice and the descending ones 9 before 2, neither of which matches the tree read
    // eagerly.
    bool leftAsBytes;
  };
  for (const Case& c : {Case{"written", written, true}, Case{"repeated ids", repeated, false},
                        Case{"descending ids", descending, false}, Case{"no records", none, false}}) {
    SCOPED_TRACE(c.what);
    XELOpt eager;
    XELOpt::ReadFromMemory(eager, c.bytes.data(), c.bytes.size());
    const Bytes expected = Compact(eager);
    const XELOpt* eagerRecords = eager.Find(50);
    ASSERT_NE(eagerRecords, nullptr);

    XELOpt lazy;
    ReadLeaving(lazy, c.bytes);
    XELOpt* records = lazy.Find(50);
    ASSERT_NE(records, nullptr);
    EXPECT_EQ(XELOptChildrenUnparsed(*records), c.leftAsBytes);
    // The count and the node's own value are available without making the children; the check
    // inside the loop below finds them still unparsed.
    EXPECT_EQ(records->ChildCount(), eagerRecords->ChildCount());
    EXPECT_EQ(records->AsAnsiString(), eagerRecords->AsAnsiString());
    EXPECT_EQ(lazy.GetWideString(60, u""), eager.GetWideString(60, u""));
    // Read one at a time, twice: the same records as the eager tree's, and
    // still bytes afterwards.
    for (int pass = 0; pass < 2; ++pass) {
      std::vector<Bytes> seen;
      XELOptForEachChild(*records, [&](const XELOpt& record) {
        // The record arrives as const while Compact needs a tree it can change, so each one goes
        // through a copy. The eager side is treated the same way to keep the two lists comparable.
        XELOpt copy;
        copy.Assign(record);
        seen.push_back(Compact(copy));
      });
      std::vector<Bytes> want;
      for (const XELOpt* e = eagerRecords->FirstChild(); e; e = eagerRecords->NextChild(e)) {
        XELOpt copy;
        copy.Assign(*e);
        want.push_back(Compact(copy));
      }
      EXPECT_EQ(seen, want);
      EXPECT_EQ(XELOptChildrenUnparsed(*records), c.leftAsBytes);
    }
    // Written, it is made: the same bytes as the eager tree.
    EXPECT_EQ(Compact(lazy), expected);
    EXPECT_FALSE(XELOptChildrenUnparsed(*records));
  }
}

TEST(Opt, ChildrenLeftAsBytesAreMadeByAnyCallThatNeedsThem) {
  const Bytes file = RecordsFile(SomeRecords);
  XELOpt eager;
  XELOpt::ReadFromMemory(eager, file.data(), file.size());
  // Each call on a fresh tree, and the same call on the eager one: the
  // trees written afterwards are the same.
  struct Call {
    const char* what;
    std::function<void(XELOpt& root)> call;
  };
  // Each entry runs one operation on child 50 while its children are still bytes. The operation
  // has to act as if they had been there all along, so the result is compared with the same call
  // on an ordinary tree.
  const Call calls[] = {
      {"Find", [](XELOpt& t) { t.Find(50)->Find(9)->SetInt(0, -1); }},
      {"FindOrAdd of a new id", [](XELOpt& t) { t.Find(50)->FindOrAdd(1000)->SetInt(1, 1); }},
      {"FindOrAdd of an id there", [](XELOpt& t) { t.Find(50)->FindOrAdd(3)->SetInt(1, 1); }},
      {"SetInt", [](XELOpt& t) { t.Find(50)->SetInt(4, 4); }},
      {"AddChild", [](XELOpt& t) { t.Find(50)->AddChild()->SetInt(0, 5); }},
      {"FirstChild", [](XELOpt& t) { delete t.Find(50)->FirstChild(); }},
      {"SetSecondIndex",
       [](XELOpt& t) {
         XELOpt* r = t.Find(50);
         r->SetSecondIndex(XELOpt::CompareId, nullptr);
         std::int32_t indexed = 0;
         // Counts the entries by walking the index, since an index built without the unparsed
         // children would come out shorter than ChildCount.
         for (TBTreeItem* it = r->SecondIndex()->First(); it; it = r->SecondIndex()->CursorNext()) ++indexed;
         EXPECT_EQ(indexed, r->ChildCount());
       }},
      {"ClearChildren", [](XELOpt& t) { t.Find(50)->ClearChildren(); }},
      {"delete", [](XELOpt& t) { delete t.Find(50); }},
      {"Assign to it", [](XELOpt& t) { t.Find(50)->Assign(*t.Find(3)); }},
      {"Assign from it", [](XELOpt& t) { t.FindOrAdd(70)->Assign(*t.Find(50)); }},
      {"Assign of the root",
       [](XELOpt& t) {
         XELOpt copy;
         copy.Assign(t);
         t.ClearChildren();
         t.Assign(copy);
       }},
      {"read again", [&](XELOpt& t) { ReadLeaving(t, file); }},
  };
  for (const Call& c : calls) {
    SCOPED_TRACE(c.what);
    XELOpt lazy, same;
    ReadLeaving(lazy, file);
    // Without this the case would prove nothing: were the children already made, the call would
    // just run on an ordinary tree.
    ASSERT_TRUE(XELOptChildrenUnparsed(*lazy.Find(50)));
    // Copying the eager tree for each case keeps the changes of one call out of the next.
    same.Assign(eager);
    c.call(lazy);
    c.call(same);
    EXPECT_EQ(Compact(lazy), Compact(same));
  }

  // The bytes go with the tree, with or without the records ever made.
  for (const bool made : {false, true}) {
    std::weak_ptr<const std::uint8_t[]> watch;
    XELOpt t;
    ReadLeaving(t, file, &watch);
    // Making the records does not release the block; the next check finds it alive, and it goes
    // when the tree is cleared.
    if (made) t.Find(50)->FirstChild();
    EXPECT_FALSE(watch.expired());
    t.ClearChildren();
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(t.Find(50), nullptr);
  }
  {
    std::weak_ptr<const std::uint8_t[]> watch;
    auto t = std::make_unique<XELOpt>();
    ReadLeaving(*t, file, &watch);
    t.reset();
    EXPECT_TRUE(watch.expired());
  }
}

TEST(Opt, ChildrenLeftAsBytesAreCheckedWhenRead) {
  const Bytes file = RecordsFile(SomeRecords);
  // Every cut is refused, as reading it whole refuses it.
  for (std::size_t n = 0; n < file.size(); n += 7) {
    XELOpt t;
    EXPECT_EQ(ErrorLine([&] { ReadLeaving(t, Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n))); }),
              kXELOptLineFile)
        << n;
  }
  // An unused size code deep in a record, and records nested too deep.
  Bytes badCode = {0x00, 0x00, 0x00, 0x32, 0x00, 0x01, 0x00, 0x02, 0x3F, 0xFF, 0xFF, 0xFF, 0xFF};
  XELOpt t;
  EXPECT_EQ(ErrorLine([&] { ReadLeaving(t, badCode); }), kXELOptLineFile);
  for (const int depth : {XELOpt::kMaxDepth, XELOpt::kMaxDepth + 1}) {
    Bytes deep = {0x00, 0x00, 0x00, 0x32};  // the records are at depth 2
    // Child 50 is at depth 1, so adding levels from 2 up to depth puts the deepest node at exactly
    // depth. The limit counts from the root and not from the records, and both ways of reading
    // must agree on it.
    for (int i = 2; i <= depth; ++i) deep.insert(deep.end(), {0x00, 0x01});
    deep.insert(deep.end(), static_cast<std::size_t>(depth + 1), 0xFF);
    XELOpt eager, lazy;
    const int eagerLine = ErrorLine([&] { XELOpt::ReadFromMemory(eager, deep.data(), deep.size()); });
    const int lazyLine = ErrorLine([&] { ReadLeaving(lazy, deep); });
    EXPECT_EQ(eagerLine == -1, lazyLine == -1) << depth;
    EXPECT_EQ(lazyLine == -1, depth <= XELOpt::kMaxDepth) << depth;
    if (lazyLine == -1) {
      EXPECT_EQ(Compact(lazy), Compact(eager));
    }
  }
}

namespace {

// Each test gets its own temporary folder, so files with fixed names do not meet between tests.
class OptFile : public ::testing::Test {
 protected:
  win::TempFolder tmp_{"xel-opt"};
  // Small blocks, so that records cross block boundaries.
  void Bind(XELFile& f, const std::string& name) {
    // OpenAlways creates the file when it is missing and keeps its contents when it is there, so a
    // test can bind the same name a second time to read what it wrote.
    auto h = win::Files().Open(tmp_.Path() + "/" + name, win::FileAccess::ReadWrite, win::FileDisposition::OpenAlways);
    ASSERT_NE(h, win::INVALID_HANDLE_VALUE);
    f.Open(h, 4, 2);
  }
};

}  // namespace

TEST_F(OptFile, WritesAtAPositionAndReadsBack) {
  XELOpt root;
  BuildExample(root);
  // 70000 bytes need three length bytes and span many of the small file blocks.
  Bytes big(70000);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
  root.FindOrAdd(5)->SetBlob(9, big.data(), static_cast<std::uint32_t>(big.size()));
  Bytes form = Compact(root);
  {
    XELFile f;
    Bind(f, "Global.cfg");
    // The return value is the position just past the written tree, so it includes the starting
    // position of 100.
    EXPECT_EQ(XELOpt::WriteToFile(root, f, 100), 100u + form.size());
    f.Close();
  }
  XELFile f;
  Bind(f, "Global.cfg");
  ASSERT_EQ(f.FileSize(), static_cast<std::int64_t>(100 + form.size()));
  Bytes raw(form.size());
  // Reads the raw bytes without the tree reader, so a mistake shared by writer and reader cannot
  // hide.
  f.Read(raw.data(), static_cast<std::int32_t>(raw.size()), 100);
  EXPECT_EQ(raw, form);
  XELOpt back;
  XELOpt::ReadFromFile(back, f, 100);
  EXPECT_EQ(ValueOf(back.Find(5)->Find(9)), big);
  EXPECT_EQ(Compact(back), form);
  // A file cut short, or a read that starts past the end, fails with the file adapter's line.
  f.Truncate(f.FileSize() - 1);
  XELOpt cut;
  EXPECT_EQ(ErrorLine([&] { XELOpt::ReadFromFile(cut, f, 100); }), kXELOptLineFile);
  // This start is close to the top of the 32-bit range, where adding a length of 16 or more in 32
  // bits would wrap round to a small position inside the file.
  EXPECT_EQ(ErrorLine([&] { XELOpt::ReadFromFile(cut, f, 0xFFFFFFF0u); }), kXELOptLineFile);
}

TEST_F(OptFile, LegacyFormFromAFile) {
  XELFile f;
  Bind(f, "GlobalOld.cfg");
  f.Write(kExampleLegacy.data(), static_cast<std::int32_t>(kExampleLegacy.size()), 7);
  XELOpt t;
  XELOpt::ReadLegacyFromFile(t, f, 7);
  ExpectExample(t);
  // Keeps 20 of the 37 bytes, which ends the file right after the id and length of the child
  // inside 5 and before its one value byte.
  f.Truncate(7 + 20);
  EXPECT_EQ(ErrorLine([&] { XELOpt::ReadLegacyFromFile(t, f, 7); }), kXELOptLineFile);
}
