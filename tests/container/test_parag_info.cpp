// Paragraph indexes, bookmarks and the history of reading positions.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include "XEL_BookStream.h"
#include "XEL_BookStreams.h"
#include "XEL_Options.h"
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

// Entries past 32 bits (a text of more than 4 GB, or a negative start)
// keep their values, with the ones before them, and the search still holds.
TEST(ParagInfo, EntriesBeyond32BitsKeepEveryValue) {
  const std::int64_t big = std::int64_t{1} << 32;
  const std::vector<std::vector<std::int64_t>> cases = {
      {0, 10, big - 1, big, big + 9}, {-5, 0, 10}, {0, 10, 20, big * 3}};
  for (const auto& entries : cases) {
    XELParagInfo index;
    index.Reserve(2);
    for (std::int64_t p : entries) index.Add(p);
    ASSERT_EQ(index.count, static_cast<std::int32_t>(entries.size()));
    EXPECT_EQ(index.Positions(), entries);
    EXPECT_EQ(index.Last(), entries.back());
    for (std::int32_t i = 0; i + 1 < index.count; ++i) EXPECT_EQ(index.Locate(entries[i]), i) << entries[i];
    index.Clear();
    index.Add(7);
    EXPECT_EQ(index.Positions(), std::vector<std::int64_t>{7});
  }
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

using Marks = std::vector<std::pair<std::int32_t, std::u16string>>;

Marks Listed(const XELBookmark& marks) {
  Marks got;
  for (const XELBookmarkObject* m = marks.first; m != nullptr; m = m->next)
    got.emplace_back(m->position, XELWideString::ToWideString(m->text));
  return got;
}

// What Add must do, written as the plain walk: nothing for an equal entry,
// else in front of the first entry at a greater position.
bool ModelAdd(Marks& model, std::int32_t position, const std::u16string& text) {
  auto at = model.begin();
  for (; at != model.end() && at->first <= position; ++at)
    if (at->first == position && at->second == text) return true;
  model.insert(at, {position, text});
  return false;
}

TEST(Bookmark, EveryOrderGivesTheListOfTheWalk) {
  std::mt19937 random(7);
  const struct {
    const char* what;
    std::function<std::int32_t(int)> position;
  } orders[] = {
      {"ascending", [](int i) { return i; }},
      {"descending", [](int i) { return 100000 - i; }},
      {"random with repeats", [&random](int) { return static_cast<std::int32_t>(random() % 40); }},
      {"zigzag", [](int i) { return i % 2 == 0 ? i : 1000 - i; }},
  };
  for (const auto& order : orders) {
    XELBookmark marks;
    Marks model;
    for (int i = 0; i < 600; ++i) {
      const std::int32_t p = order.position(i);
      const std::u16string text(1, static_cast<char16_t>(u'a' + i % 3));
      ASSERT_EQ(marks.Add(p, XELWideString(text)), ModelAdd(model, p, text)) << order.what << " " << i;
      // An entry removed from the middle, as the bookmarks window does,
      // must not leave a stale pointer behind for the next search.
      if (i % 97 == 96 && marks.count > 2) {
        XELBookmarkObject* middle = marks.At(marks.count / 2);
        model.erase(model.begin() + marks.count / 2);
        delete middle;
      }
    }
    EXPECT_EQ(Listed(marks), model) << order.what;
    EXPECT_EQ(marks.count, static_cast<std::int32_t>(model.size())) << order.what;
  }
}

TEST(Bookmark, TwoHundredThousandStoredLoadWithinACpuLimit) {
  // Stored in order (as the program writes them) and in reverse (a file
  // made elsewhere); loaded the way a book's options are, in a child that
  // the kernel stops after a few seconds of processor time (the walk per
  // entry took over a minute).
  for (const bool reversed : {false, true}) {
    const pid_t child = fork();
    if (child == 0) {
      const rlimit cpu{5, 5};
      if (setrlimit(RLIMIT_CPU, &cpu) != 0) _exit(3);
      constexpr int kCount = 200000;
      XELOpt options;
      XELOpt* list = options.FindOrAdd(kBookOptBookmarks);
      for (int i = 0; i < kCount; ++i) {
        const std::uint32_t p = static_cast<std::uint32_t>(reversed ? kCount - i : i) * 16;
        const std::uint8_t value[6] = {static_cast<std::uint8_t>(p),
                                       static_cast<std::uint8_t>(p >> 8),
                                       static_cast<std::uint8_t>(p >> 16),
                                       static_cast<std::uint8_t>(p >> 24),
                                       'm',
                                       0};
        list->SetBlob(static_cast<std::uint32_t>(i), value, sizeof value);
      }
      XELBookmark marks;
      XELTakeBookmarks(options, marks);
      bool ordered = marks.count == kCount;
      for (const XELBookmarkObject* m = marks.first; ordered && m->next != nullptr; m = m->next)
        ordered = m->position < m->next->position;
      _exit(ordered ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << (reversed ? "reversed" : "in order");
  }
}

}  // namespace
