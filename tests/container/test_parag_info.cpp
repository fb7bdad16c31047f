// Paragraph indexes, bookmarks and the history of reading positions.
#include <gtest/gtest.h>

#include "XEL_ParagInfo.h"

namespace {

TEST(ParagInfo, FindAndTheEndsOfTheRange) {
  XELParagInfo index;
  for (std::int64_t p : {0, 10, 20}) index.Add(p);
  EXPECT_EQ(index.Find(0), 0);
  EXPECT_EQ(index.Find(5), 0);
  EXPECT_EQ(index.Find(10), 1);
  EXPECT_EQ(index.Find(15), 1);
  EXPECT_EQ(index.Find(19), 1);
  EXPECT_EQ(index.Locate(-3), 0);
  EXPECT_EQ(index.Locate(20), 2);
  EXPECT_EQ(index.Locate(1000), 2);

  // Many entries, with empty paragraphs (equal starts): the search lands on
  // a paragraph whose range really holds the position.
  XELParagInfo big;
  std::int64_t p = 0;
  for (int i = 0; i < 1001; ++i) {
    big.Add(p);
    p += i % 3 == 0 ? 0 : 7;
  }
  for (std::int64_t q = 0; q < big.PositionAt(1000); q += 3) {
    std::int32_t i = big.Find(q);
    ASSERT_LE(big.PositionAt(i), q);
    ASSERT_LT(q, big.PositionAt(i + 1));
  }
  XELParagInfo two;
  two.Add(4);
  two.Add(9);
  EXPECT_EQ(two.Locate(6), 0);
  XELParagInfo one;
  one.Add(0);
  EXPECT_EQ(one.Locate(0), -1);
}

TEST(ParagInfo, ReferencePositionsResolveToTheirParagraph) {
  XELParagInfo index;
  for (std::int64_t p : {0, 10, 20}) index.Add(p);
  EXPECT_EQ(index.ResolvePosition(15), 15);
  EXPECT_EQ(index.ResolvePosition(XELReferencePosition(1, 77)), 10);
  EXPECT_EQ(index.ResolvePosition(XELReferencePosition(2, 0)), 20);
  EXPECT_EQ(index.ResolvePosition(XELReferencePosition(3, 0)), 0);  // number equal to the count
  EXPECT_EQ(index.ResolvePosition(XELReferencePosition(0x7FFFFFFF, 5)), 0);
  EXPECT_EQ(index.count, 3);
  EXPECT_EQ(index.Last(), 20);
  index.Clear();
  EXPECT_EQ(index.count, 0);
  EXPECT_EQ(index.Locate(5), -1);
}

TEST(UndoPos, AddSkipsRepeatsAndKeepsTheNewestThousand) {
  XELUndoPos history;
  history.Add(5, true);
  history.Add(5, true);
  EXPECT_EQ(history.count, 1);
  for (int i = 0; i < 1001; ++i) history.Add(100 + i, true);
  EXPECT_EQ(history.count, XELUndoPos::kLimit);
  EXPECT_EQ(history.first->position, 101);  // 5 and 100 are gone
  EXPECT_EQ(history.last->position, 1100);
}

TEST(UndoPos, BackWalksFromTheNewest) {
  XELUndoPos history;
  EXPECT_EQ(history.Back(), XELUndoPos::kNone);
  for (std::int64_t p : {1, 2, 3}) history.Add(p, true);
  EXPECT_EQ(history.Back(), 3);
  EXPECT_EQ(history.Back(), 2);
  EXPECT_EQ(history.Back(), 1);
  EXPECT_EQ(history.Back(), XELUndoPos::kNone);
  // Adding without reset keeps the cursor; adding with reset starts again
  // from the newest.
  history.Add(4, false);
  EXPECT_EQ(history.Back(), XELUndoPos::kNone);
  history.Add(5, true);
  EXPECT_EQ(history.Back(), 5);
  // The cursor goes with the oldest entry when the limit drops it.
  XELUndoPos full;
  for (int i = 0; i < XELUndoPos::kLimit; ++i) full.Add(i, true);
  for (int i = 0; i < XELUndoPos::kLimit; ++i) full.Back();
  ASSERT_EQ(full.BackCursor(), full.first);
  full.Add(-5, false);
  EXPECT_EQ(full.BackCursor(), nullptr);
}

TEST(Bookmark, OrderAndDuplicates) {
  XELBookmark marks;
  auto text = [](const char16_t* t) { return XELWideString::FromWChars(t); };
  EXPECT_FALSE(marks.Add(50, text(u"b")));
  EXPECT_FALSE(marks.Add(10, text(u"a")));
  EXPECT_FALSE(marks.Add(50, text(u"c")));  // same position, other text: after the first
  EXPECT_TRUE(marks.Add(50, text(u"b")));
  EXPECT_FALSE(marks.Add(50, text(u"B")));  // compared unit by unit
  std::vector<std::pair<std::int32_t, std::u16string>> got;
  for (XELBookmarkObject* m = marks.first; m != nullptr; m = m->next)
    got.emplace_back(m->position, XELWideString::ToWideString(m->text));
  EXPECT_EQ(got,
            (std::vector<std::pair<std::int32_t, std::u16string>>{{10, u"a"}, {50, u"b"}, {50, u"c"}, {50, u"B"}}));
  marks.Clear();
  EXPECT_EQ(marks.count, 0);
}

}  // namespace
