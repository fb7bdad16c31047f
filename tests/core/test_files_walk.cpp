/*
 * Tests wildcard matching, the folder walk built on masks, and a small linked list of texts.
 * `WalkTest` builds a fixed tree with a symbolic link that points back to its root, and its `Walk`
 * helper runs a whole search and returns the entries in order, so each test compares complete
 * lists. A search is driven by `Start`, which delivers the first entry, and then by `Next` until
 * it returns false; the current entry is read from the search object's fields in between.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/XELChars.h"
#include "core/XEL_Files.h"
#include "core/XEL_Timing.h"
#include "platform/win/win_find.h"
#include "platform/win/win_folders.h"
#include "platform/win/win_text.h"

namespace {

XELWideString W(const std::string& utf8) {
  return XELWideString(win::Utf8ToUtf16(utf8));
}
std::string U(const XELWideString& s) {
  return win::Utf16ToUtf8(s.View());
}

TEST(WildcardMask, WindowsRulesTable) {
  struct Case {
    const char16_t* mask;
    const char16_t* name;
    bool match;
  } cases[] = {
      {u"*.*", u"readme", true},
      {u"*.*", u"a.b.c", true},
      {u"*", u"readme", true},
      {u"*.txt", u"a.txt", true},
      {u"*.txt", u"A.TXT", true},
      {u"*.txt", u"a.txt.bak", false},
      {u"*.txt", u"a.b.txt", true},
      {u"*.txt", u"txt", false},
      {u"*.", u"readme", true},
      {u"*.", u"a.txt", false},
      {u"a.*", u"a", true},
      {u"a.*", u"a.doc", true},
      {u"a.*", u"ab", false},
      {u"?.txt", u"x.txt", true},
      {u"?.txt", u"xy.txt", false},
      {u"ab??", u"ab", true},
      {u"ab??", u"abcd", true},
      {u"ab??", u"abcde", false},
      {u"a?c", u"abc", true},
      {u"a?c", u"a.c", false},
      {u"*b*", u"abc", true},
      {u"*.t*", u"a.txt.bak", true},
      {u"\u00e9*", u"\u00c9t\u00e9", false},
      {u"", u"a", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(win::MatchesMask(c.name, c.mask), c.match)
        << win::Utf16ToUtf8(c.mask) << " vs " << win::Utf16ToUtf8(c.name);
  }
  // With the program's own tables, case is ignored beyond ASCII too.
  EXPECT_TRUE(win::MatchesMask(u"\u00c9t\u00e9", u"\u00e9*", [](char16_t c) { return XELToUpper(c); }));
}

class WalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tmp_.Path() + "/root";
    // Parents come before children because mkdir makes one level at a time; the empty string
    // creates the root itself.
    for (const char* d : {"", "/a", "/b", "/a/deep", "/b/x.txt.d"}) ASSERT_EQ(mkdir((root_ + d).c_str(), 0755), 0);
    for (const char* f : {"/1.txt", "/2.dat", "/a/3.txt", "/b/4.TXT", "/a/deep/5.txt", "/b/x.txt.d/6.txt"}) {
      std::ofstream(root_ + f) << "x";
    }
    // A link back up: walking into it would never end.
    ASSERT_EQ(symlink(root_.c_str(), (root_ + "/a/loop").c_str()), 0);
  }

  // Every entry of a walk as "sub-path|name", "." and ".." left out.
  std::vector<std::string> Walk(const std::string& folder, const char16_t* mask, bool recursive) {
    std::vector<std::string> out;
    XELFileSearchW s;
    // `Start` already yields an entry, so the body runs before the first `Next`. A false from
    // either one ends the loop.
    for (bool ok = s.Start(W(folder), XELWideString(mask), recursive); ok; ok = s.Next()) {
      std::string name = U(s.currentName);
      if (name == "." || name == "..") continue;
      out.push_back(U(s.currentSubPath) + "|" + name);
      // The current folder is the start folder with one trailing separator, plus the sub-path and
      // a slash when below the start.
      EXPECT_EQ(U(s.currentFolder), U(XELIncludeTrailingBackslash(W(folder))) +
                                        (s.currentSubPath.IsEmpty() ? "" : U(s.currentSubPath) + "/"));
      EXPECT_LT(out.size(), 100u);
    }
    // Running out of entries must make the search inactive by itself, without a call to `Reset`.
    EXPECT_FALSE(s.active);
    EXPECT_FALSE(s.Next());  // stays over
    return out;
  }

  win::TempFolder tmp_{"xel-walk"};
  std::string root_;
};

TEST_F(WalkTest, BreadthFirstAndNeverThroughLinks) {
  // Everything directly in the root comes first, then the contents of a and b, then those of the
  // folders below them. The link shows up as "a|loop", but no entry has a sub-path of a/loop.
  std::vector<std::string> want = {"|1.txt", "|2.dat",  "|a",        "|b",           "a|3.txt",        "a|deep",
                                   "a|loop", "b|4.TXT", "b|x.txt.d", "a/deep|5.txt", "b/x.txt.d|6.txt"};
  EXPECT_EQ(Walk(root_, u"*.*", true), want);
  EXPECT_EQ(Walk(root_ + "/", u"*.*", true), want);  // trailing separator or not
}

TEST_F(WalkTest, MaskRules) {
  // Non-recursive: sub-folders are entries, never entered.
  EXPECT_EQ(Walk(root_, u"*", false), (std::vector<std::string>{"|1.txt", "|2.dat", "|a", "|b"}));
  // Folders are found through the mask too: only x.txt.d is entered.
  EXPECT_EQ(Walk(root_, u"*.txt", true), (std::vector<std::string>{"|1.txt"}));
  EXPECT_EQ(Walk(root_, u"*.d", true), (std::vector<std::string>{}));  // b does not match, so is never entered
  // Both 4.TXT and the folder x.txt.d fit the mask, so the folder is listed and entered, and 6.txt
  // is found inside it.
  EXPECT_EQ(Walk(root_ + "/b", u"*.t*", true), (std::vector<std::string>{"|4.TXT", "|x.txt.d", "x.txt.d|6.txt"}));
  // The folder x.txt.d is missing from this result because its name ends in ".d".
  EXPECT_EQ(Walk(root_ + "/b", u"*.txt", false), (std::vector<std::string>{"|4.TXT"}));
}

TEST_F(WalkTest, DotEntriesAreReturnedButNotQueued) {
  XELFileSearchW s;
  int dots = 0, entries = 0;
  for (bool ok = s.Start(W(root_ + "/a/deep"), XELWideString(u"*.*"), true); ok; ok = s.Next()) {
    std::string name = U(s.currentName);
    dots += name == "." || name == "..";
    ++entries;
    // Queuing "." or ".." would send the walk round in circles; the limit ends the test in that
    // case.
    ASSERT_LT(entries, 10);
  }
  EXPECT_EQ(dots, 2);
  // The two dot entries and 5.txt.
  EXPECT_EQ(entries, 3);
}

TEST_F(WalkTest, MissingFolderAndReset) {
  XELFileSearchW s;
  EXPECT_FALSE(s.Start(W(root_ + "/none"), XELWideString(u"*.*"), true));
  EXPECT_FALSE(s.notImplemented);
  // Nothing in the root fits "*.zip", the folders included, so none is entered and `Start` itself
  // returns false.
  EXPECT_FALSE(s.Start(W(root_), XELWideString(u"*.zip"), true));
  ASSERT_TRUE(s.Start(W(root_), XELWideString(u"*.*"), true));
  ASSERT_TRUE(s.Start(W(root_), XELWideString(u"*.*"), true));  // a new start resets
  // The search still has entries left at this point; after the reset `Next` must not deliver them.
  s.Reset();
  EXPECT_FALSE(s.Next());
}

TEST(XELTextW, AppendAndClear) {
  XELTextW t;
  // Clearing a list that never held anything is allowed.
  t.Clear();
  EXPECT_EQ(t.count, 0);
  t.Append(XELWideString(u"one"));
  t.Append(XELWideString(u"two"));
  EXPECT_EQ(t.count, 2);
  // With two items, the first one's link leads straight to the last, which shows that appending
  // keeps the order.
  EXPECT_EQ(t.first->next, t.last);
  EXPECT_EQ(t.last->text.View(), u"two");
  t.Clear();
  EXPECT_EQ(t.count, 0);
  EXPECT_EQ(t.first, nullptr);
  EXPECT_FALSE(XELGetExeNameW().empty());
}

}  // namespace
