/*
 * Exercises the library's small linked lists and the pointer arrays built over them. Entries of
 * the text list sit in one chain in insertion order, and those with a text also in a second chain;
 * deleting an entry unlinks it, so the tests delete entries directly and then look at the
 * neighbours. Waiters call back when deleted, and the number list is repaired to a full set of
 * numbers. The pointer arrays hold bare entry pointers and must go when their entries do.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "XEL_Library.h"
#include "XEL_LibraryLists.h"

TEST(XELLibraryText, TwoOrdersAndTheTextCount) {
  XELLibraryText list;
  XELLibraryTextItem& a = list.Add(XELWideString(u"alpha"));
  XELLibraryTextItem& blank = list.Add(XELWideString());
  XELLibraryTextItem& c = list.Add(XELWideString(u"gamma"));
  EXPECT_EQ(list.indexCount, 2);
  EXPECT_EQ(list.firstText, &a);
  EXPECT_EQ(a.nextText, &c) << "the entry without a text is not in the text chain";
  EXPECT_EQ(a.next, &blank);

  // The array is filled by hand so that the two deletes below show which kind of entry drops it.
  list.index = {&c, &a};
  delete &blank;
  EXPECT_EQ(list.index.size(), 2u) << "an entry without a text leaves the index alone";
  EXPECT_EQ(list.indexCount, 2);
  EXPECT_EQ(a.next, &c);
  EXPECT_EQ(c.prev, &a);

  // Deleting an entry with a text empties the whole array instead of taking one pointer out, and
  // the count falls from 2 to 1.
  delete &a;
  EXPECT_TRUE(list.index.empty());
  EXPECT_EQ(list.indexCount, 1);
  EXPECT_EQ(list.first, &c);
  EXPECT_EQ(list.firstText, &c);
  EXPECT_EQ(c.prevText, nullptr);
  EXPECT_EQ(c.prev, nullptr);

  list.Add(XELWideString());
  list.Clear();
  EXPECT_EQ(list.first, nullptr);
  EXPECT_EQ(list.last, nullptr);
  EXPECT_EQ(list.firstText, nullptr);
  EXPECT_EQ(list.lastText, nullptr);
  EXPECT_EQ(list.indexCount, 0);
}

TEST(XELLibraryFileNotify, CallbackRunsOnceAfterUnlinking) {
  auto* record = reinterpret_cast<XELLibraryFile*>(0x1000);  // only passed through, never touched
  XELLibraryFileWaiters waiters(record);
  std::vector<std::string> calls;
  XELLibraryFileNotify* first = nullptr;
  // The lambda captures the variable by reference, so by the time it runs it sees the pointer
  // assigned here.
  first = &waiters.Add([&](XELLibraryFile* r) {
    EXPECT_EQ(r, record);
    EXPECT_NE(waiters.first, first) << "called after unlinking";
    EXPECT_EQ(waiters.count, 1);
    calls.push_back("first");
  });
  waiters.Add([&](XELLibraryFile*) { calls.push_back("second"); });
  delete first;
  EXPECT_EQ(calls, std::vector<std::string>{"first"});

  {
    XELLibraryFileNotify unregistered;
    unregistered.callback = [&](XELLibraryFile*) { calls.push_back("unregistered"); };
  }
  EXPECT_EQ(calls.size(), 1u) << "a waiter that was never registered is not called";

  // Releasing the record takes the waiters from the tail, last registered first.
  waiters.Add([&](XELLibraryFile*) { calls.push_back("third"); });
  while (waiters.last != nullptr) delete waiters.last;
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "third", "second"}));
}

TEST(XELLibraryText, FillAndStableSort) {
  XELOpt record;
  record.SetText(2, XELWideString(u"beta"));
  record.SetText(0, XELWideString(u"Alpha"));
  record.SetWideString(1, std::u16string(u"gam\0ma", 6));
  record.AddChild();  // an empty child: an entry without a text
  XELLibraryText list;
  // Fill replaces what the list held, so this entry must not show up below.
  list.Add(XELWideString(u"old"));
  list.Fill(record);
  std::vector<std::u16string> inOrder;
  for (XELLibraryTextItem* item = list.first; item != nullptr; item = item->next)
    inOrder.emplace_back(item->text.View());
  EXPECT_EQ(inOrder, (std::vector<std::u16string>{u"Alpha", u"gam", u"beta", u""})) << "id order, cut at NUL";
  EXPECT_EQ(list.indexCount, 3);

  // Equal keys (by length here) keep their insertion order.
  auto byLength = [](void*, const XELLibraryTextItem* a, const XELLibraryTextItem* b) {
    return a->text.Length() - b->text.Length();
  };
  // Sorting orders the array by length, 3, 4, 5, and leaves the blank entry out of it.
  list.Sort(byLength, nullptr);
  std::vector<std::u16string> sorted;
  for (XELLibraryTextItem* item : list.index) sorted.emplace_back(item->text.View());
  EXPECT_EQ(sorted, (std::vector<std::u16string>{u"gam", u"beta", u"Alpha"}));

  XELLibraryText blanks;
  blanks.Add(XELWideString());
  blanks.Sort(byLength, nullptr);
  EXPECT_TRUE(blanks.index.empty());
}

TEST(XELCustomOrder, InsertAfterAndNormalize) {
  auto numbers = [](const XELCustomOrder& list) {
    std::vector<int> out;
    for (XELCustomOrderItem* item = list.first; item != nullptr; item = item->next) out.push_back(item->number);
    return out;
  };
  XELCustomOrder list;
  for (int n : {2, 5, 2, 0}) XELCustomOrderInsert(list, -1, n);
  XELCustomOrderInsert(list, 2, 7);  // after the later 2
  XELCustomOrderInsert(list, 9, 8);  // not there: at the end
  EXPECT_EQ(numbers(list), (std::vector<int>{2, 5, 2, 7, 0, 8}));
  // Built here so that there is an array for the normalizing to drop.
  list.BuildIndex();
  // With 3 the valid numbers are 0 to 2: 5, 7, 8 and the second 2 go, and the absent 1 is added at
  // the end.
  XELCustomOrderNormalize(list, 3);
  EXPECT_EQ(numbers(list), (std::vector<int>{2, 0, 1}));
  EXPECT_EQ(list.count, 3);
  EXPECT_TRUE(list.index.empty()) << "the pointer array went with the changes";
  XELCustomOrderNormalize(list, 0);
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(list.first, nullptr);
}
