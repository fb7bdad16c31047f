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

  list.index = {&c, &a};
  delete &blank;
  EXPECT_EQ(list.index.size(), 2u) << "an entry without a text leaves the index alone";
  EXPECT_EQ(list.indexCount, 2);
  EXPECT_EQ(a.next, &c);
  EXPECT_EQ(c.prev, &a);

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
