/*
 * Checks that XELAnsiText behaves like a std::string holding the same text through assignment,
 * copy, move, comparison and printing, and that texts of up to 6 characters take no block while
 * longer ones return theirs. The block checks compare XELTextBlockLiveBlocks with its value at the
 * start.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>

#include "XELAnsiText.h"
#include "XELShortStrings.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
// With AddressSanitizer the live count is expected not to move.
constexpr bool kTextBlocksCounted = false;  // every block from the heap
#else
constexpr bool kTextBlocksCounted = true;
#endif

// Texts around the length that still fits in the word, and one with a NUL.
const std::string kTexts[] = {
    "", "1", "12345", "123456", "1234567", "2009-01-31  13:05:00", std::string("a\0b", 3), std::string(300, 'x')};

TEST(XELAnsiText, HoldsEveryTextAsAStringWould) {
  for (const std::string& text : kTexts) {
    SCOPED_TRACE(text.size());
    XELAnsiText t;
    t = text;
    EXPECT_EQ(t.size(), text.size());
    EXPECT_EQ(t.empty(), text.empty());
    EXPECT_EQ(std::string(t), text);
    EXPECT_EQ(t.c_str()[t.size()], '\0') << "NUL-terminated";
    EXPECT_EQ(std::string(t.begin(), t.end()), text);
    EXPECT_TRUE(t == text);

    XELAnsiText copy = t;
    EXPECT_EQ(copy, t);
    XELAnsiText moved = std::move(copy);
    EXPECT_EQ(moved.View(), text);
    EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move)
    const XELAnsiText& alias = moved;
    // Both sides are one object, so freeing the old text before copying would lose it.
    moved = alias;  // self-assignment keeps the text
    EXPECT_EQ(moved.View(), text);
    moved.clear();
    EXPECT_TRUE(moved.empty());
    EXPECT_STREQ(moved.c_str(), "");
  }
}

TEST(XELAnsiText, OrdersAndPrintsLikeItsText) {
  XELAnsiText a, b;
  a = "2011-03-05  14:07:00";
  b = std::string("2011-03-05  9:00:00");
  // Characters are compared, not times: '1' sorts before '9', so 14:07 comes before 9:00.
  EXPECT_LT(a, b);
  EXPECT_GT(b, a);
  EXPECT_TRUE(a < std::string_view("2012"));
  EXPECT_TRUE(a == "2011-03-05  14:07:00");
  EXPECT_FALSE(a == b);
  std::ostringstream out;
  out << a;
  EXPECT_EQ(out.str(), "2011-03-05  14:07:00");
}

TEST(XELAnsiText, ShortTextsTakeNoBlockAndLongOnesGiveTheirsBack) {
  const std::int64_t before = XELTextBlockLiveBlocks();
  {
    XELAnsiText shortOne, longOne;
    shortOne = "123456";
    EXPECT_EQ(XELTextBlockLiveBlocks(), before);
    longOne = "1234567";
    longOne = "2009-01-31";  // a new value gives the old block back
    XELAnsiText copy = longOne;
    // longOne and copy hold one block each; the block of "1234567" is already back.
    EXPECT_EQ(XELTextBlockLiveBlocks() - before, kTextBlocksCounted ? 2 : 0);
  }
  EXPECT_EQ(XELTextBlockLiveBlocks(), before);
}

}  // namespace
