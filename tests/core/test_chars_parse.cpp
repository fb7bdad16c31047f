// Strict number, date and time parsers and the XELTag name sets.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "XELParse.h"

namespace {

using std::u16string;

XELWideString W(const u16string& s) {
  return XELWideString(s);
}

// The fallback 99 marks a refusal. The whole text must be one optional sign and then digits, so
// blanks, a point or a trailing letter refuse it. Size never does, since the digits accumulate
// modulo 2^32.
TEST(ParseNumber, ToInt) {
  struct Case {
    u16string text;
    std::int32_t expected;
  };
  // For -4294967295 the digits leave 0xFFFFFFFF, which is -1, and the minus sign turns that into
  // 1. The twenty nines leave 1661992959, which is below 2^31 and so stays positive.
  const Case cases[] = {
      {u"-12", -12},
      {u"0", 0},
      {u"007", 7},
      {u"+12", 99},
      {u"12a", 99},
      {u"-", 99},
      {u"", 99},
      {u" 12", 99},
      {u"12 ", 99},
      {u"--1", 99},
      {u"1.0", 99},
      {u"\uFF11", 99},  // a fullwidth digit is no digit here
      {u"2147483647", 2147483647},
      {u"-2147483648", std::numeric_limits<std::int32_t>::min()},
      {u"2147483648", std::numeric_limits<std::int32_t>::min()},  // 32-bit wrap, no overflow check
      {u"4294967297", 1},
      {u"-4294967295", 1},
      {u"99999999999999999999", static_cast<std::int32_t>(1661992959u)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(XELToInt(W(c.text), 99), c.expected) << std::string(c.text.begin(), c.text.end());
  }
}

TEST(ParseNumber, HexToInt) {
  struct Case {
    u16string text;
    std::int32_t expected;
  };
  // Digits of either case count: 1aF is 1*256 + 10*16 + 15 = 431. A sign or a 0x prefix gives the
  // fallback, which has to differ from -1, the proper result of FFFFFFFF.
  const Case cases[] = {{u"1aF", 431},     {u"0x1A", -5}, {u"", -5},
                        {u"-1", -5},       {u"g", -5},    {u"FFFFFFFF", -1},
                        {u"100000001", 1}, {u"0", 0},     {u"7fffffff", 2147483647}};
  for (const Case& c : cases) {
    EXPECT_EQ(XELHexToInt(W(c.text), -5), c.expected) << std::string(c.text.begin(), c.text.end());
  }
}

TEST(ParseNumber, ToFloat) {
  const long double kDefault = -777;
  struct Case {
    u16string text;
    long double expected;
  };
  // A bare 1e is refused, yet 1e+ reads as 1, the sign without digits counting as exponent 0. The
  // exponent may have a fraction: 2e0.5 is 2 * 10^0.5, about 6.32. Too large a power is refused,
  // while too small a one gives 0.
  const Case cases[] = {
      {u"-1.25e2", -125},     {u".5", 0.5},         {u"5.", 5},
      {u"1e", kDefault},      {u"1e+", 1},          {u"2e0.5", 2 * std::sqrt(10.0L)},
      {u"1,5", kDefault},     {u"", kDefault},      {u"-", kDefault},
      {u"+", kDefault},       {u"+3", 3},           {u"1E3", 1000},
      {u"1e-2", 0.01L},       {u"12.5x", kDefault}, {u" 1", kDefault},
      {u"1e99999", kDefault},  // overflow of the power
      {u"0e99999", kDefault},  // the power overflows even though m is 0
      {u"1e-99999", 0},       {u"-0.125", -0.125L},
  };
  for (const Case& c : cases) {
    const long double got = XELToFloat(W(c.text), kDefault);
    EXPECT_NEAR(static_cast<double>(got), static_cast<double>(c.expected), 1e-12 * (1 + std::fabs(double(c.expected))))
        << std::string(c.text.begin(), c.text.end());
  }
}

TEST(ParseNumber, ReadersAtPositions) {
  const XELWideString text = W(u"ab12:x");
  std::int32_t position = 2;
  std::uint32_t value = 5;
  // These readers return true on failure. On success the position moves past what was read, here
  // from 2 to 4, so that the next reader can go on from there.
  EXPECT_FALSE(XELReadNumberAt(text, position, value));
  EXPECT_EQ(position, 4);
  EXPECT_EQ(value, 12u);
  // Indexes 0 and 4 hold a letter and the colon, 6 is the end of the text, and -1 and 100 lie
  // outside it. A failed read must leave both position and value alone.
  for (std::int32_t bad : {0, 4, 6, -1, 100}) {
    position = bad;
    value = 5;
    EXPECT_TRUE(XELReadNumberAt(text, position, value)) << bad;
    EXPECT_EQ(position, bad);
    EXPECT_EQ(value, 5u);
  }
  position = 4;
  EXPECT_FALSE(XELExpectCharAt(text, position, u':'));
  EXPECT_EQ(position, 5);
  EXPECT_TRUE(XELExpectCharAt(text, position, u':'));
  EXPECT_EQ(position, 5);
  position = 6;
  EXPECT_TRUE(XELExpectCharAt(text, position, u'x'));
}

TEST(ParseDate, DatesAndTheCalendar) {
  struct Case {
    u16string text;
    bool ok;
    std::int32_t end;
  };
  // Both separators must be the same. The century year 1900 has no 29 February, while 2000,
  // divisible by 400, has one. Text after the day stays unread, so 2999.12.31x ends at 10. The
  // last year is 4294969306 - 4294967296 = 2010.
  const Case cases[] = {
      {u"2008-02-29", true, 10},       {u"1900-02-29", false, 0}, {u"2000-02-29", true, 10}, {u"2010/04/31", false, 0},
      {u"2010/04/30", true, 10},       {u"2010-04.30", false, 0}, {u"1899-12-31", false, 0}, {u"2999.12.31x", true, 10},
      {u"3000-01-01", false, 0},       {u"2010-13-01", false, 0}, {u"2010-00-01", false, 0}, {u"2010-01-00", false, 0},
      {u"2010-01-", false, 0},         {u"2010", false, 0},       {u"2010-1-2", true, 8},    {u"2011-02-29", false, 0},
      {u"4294969306-01-01", true, 16},  // the year wraps to 2010 in 32 bits
  };
  for (const Case& c : cases) {
    std::int32_t position = 0;
    double value = 0.25;
    EXPECT_EQ(!XELReadDateAt(W(c.text), position, value), c.ok) << std::string(c.text.begin(), c.text.end());
    EXPECT_EQ(position, c.end);
    if (!c.ok) {
      EXPECT_EQ(value, 0.25);
    }
  }
  std::int32_t position = 0;
  double value = 0.5;
  ASSERT_FALSE(XELReadDateAt(W(u"2008-02-29"), position, value));
  EXPECT_EQ(value, 39507.5);  // day number of 29 February 2008, plus what was there
  // Day 0 is 30 December 1899, which makes 1 January 1900 day 2. The encoder accepts this date
  // although the reader refuses text from 1899.
  EXPECT_EQ(XELEncodeDate(1899, 12, 30), 0);
  EXPECT_EQ(XELEncodeDate(1900, 1, 1), 2);
}

TEST(ParseDate, Times) {
  struct Case {
    u16string text;
    bool ok;
    std::int32_t end, h, m, s, ms;
  };
  // Fraction digits count by their place: .5 is 500 ms and .05 is 50. Digits past the third are
  // consumed but dropped, so .12345 gives 123 and ends at 14. A dangling colon fails the whole
  // time: 12:30: does not fall back to 12:30.
  const Case cases[] = {
      {u"12:30", true, 5, 12, 30, 0, 0},
      {u"12:30:15.5", true, 10, 12, 30, 15, 500},
      {u"12:30:15.12345", true, 14, 12, 30, 15, 123},
      {u"0:0:0.05", true, 8, 0, 0, 0, 50},
      {u"23:59:59.999", true, 12, 23, 59, 59, 999},
      {u"24:00", false, 0, 0, 0, 0, 0},
      {u"12:60", false, 0, 0, 0, 0, 0},
      {u"12:", false, 0, 0, 0, 0, 0},
      {u"12:30:", false, 0, 0, 0, 0, 0},
      {u"12:30:15.", false, 0, 0, 0, 0, 0},
      {u"12:30:60", false, 0, 0, 0, 0, 0},
      {u"12:30.5", true, 5, 12, 30, 0, 0},  // no seconds: the fraction is not read
      {u"12", false, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    std::int32_t position = 0;
    double value = 1;
    EXPECT_EQ(!XELReadTimeAt(W(c.text), position, value), c.ok) << std::string(c.text.begin(), c.text.end());
    EXPECT_EQ(position, c.end);
    // The time is added as a fraction of a day, which keeps a date already in the value: 12:00 on
    // top of 1 would give 1.5.
    EXPECT_DOUBLE_EQ(value, c.ok ? 1 + XELEncodeTime(c.h, c.m, c.s, c.ms) : 1)
        << std::string(c.text.begin(), c.text.end());
  }
  EXPECT_DOUBLE_EQ(XELEncodeTime(12, 0, 0, 0), 0.5);
}

TEST(ParseDate, DateTime) {
  const double date = XELEncodeDate(2010, 5, 17);
  const double time = XELEncodeTime(12, 30, 0, 0);
  struct Case {
    u16string text;
    double value;
    bool dateFound, timeFound;
  };
  // A refusal gives 0 and clears both flags, even if a date was read before the bad part. Blank
  // text gives the same answer. In 2010-05-1712:30 the day reads as 1712.
  const Case cases[] = {
      {u"2010-05-17 12:30", date + time, true, true},
      {u"12:30 2010-05-17", date + time, true, true},
      {u"  2010-05-17  ", date, true, false},
      {u"12:30", time, false, true},
      {u"  ", 0, false, false},
      {u"", 0, false, false},
      {u"2010-05-17x", 0, false, false},
      {u"2010-05-17 12:30 13:00", 0, false, false},  // a second time is not allowed
      {u"2010-05-1712:30", 0, false, false},         // the day runs into the hours
      {u"2010-02-30", 0, false, false},
  };
  for (const Case& c : cases) {
    // Starting from the opposite of the expected flags proves that the parser writes both of them
    // in every case.
    bool dateFound = !c.dateFound;
    bool timeFound = !c.timeFound;
    EXPECT_DOUBLE_EQ(XELParseDateTime(W(c.text), dateFound, timeFound), c.value)
        << std::string(c.text.begin(), c.text.end());
    EXPECT_EQ(dateFound, c.dateFound) << std::string(c.text.begin(), c.text.end());
    EXPECT_EQ(timeFound, c.timeFound) << std::string(c.text.begin(), c.text.end());
  }
}

// A record type of the kind the markup tables derive.
struct CodeItem : XELTagItem {
  // The base constructor links the new item into its owner, which is why a test can create one
  // without keeping the pointer.
  CodeItem(XELTag* owner, const char16_t* name, int code_)
      : XELTagItem(owner, XELWideString::FromWChars(name)), code(code_) {}
  int code;
};

TEST(NameSet, LazyIndexFindsTheFirstAdded) {
  XELTag set;
  EXPECT_EQ(set.Find(W(u"a")), nullptr);
  auto* a1 = new CodeItem(&set, u"a", 1);
  new CodeItem(&set, u"b", 2);
  auto* a2 = new CodeItem(&set, u"a", 3);
  EXPECT_EQ(set.count, 3);
  // Adding only links items. The first Find after a change builds the index, so its size goes from
  // 0 here to 3 after the lookup.
  EXPECT_EQ(set.indexSize, 0);
  EXPECT_EQ(set.Find(W(u"a")), a1);
  EXPECT_EQ(set.indexSize, 3);
  EXPECT_EQ(static_cast<CodeItem*>(set.Find(W(u"b")))->code, 2);
  EXPECT_EQ(set.Find(W(u"A")), nullptr);  // exact names
  EXPECT_EQ(set.Find(W(u"ab")), nullptr);
  EXPECT_EQ(set.Find(W(u"c")), nullptr);
  EXPECT_EQ(set.Find(XELWideString()), nullptr);
  // Deleting an item unlinks it and discards the index. The next Find rebuilds it, and a2, until
  // now hidden behind the earlier item of that name, becomes the answer.
  delete a1;
  EXPECT_EQ(set.indexSize, 0);
  EXPECT_EQ(set.count, 2);
  EXPECT_EQ(set.Find(W(u"a")), a2);
  // List order stays the order of addition.
  ASSERT_NE(set.first, nullptr);
  EXPECT_EQ(static_cast<CodeItem*>(set.first)->code, 2);
  EXPECT_EQ(set.last, a2);
  EXPECT_EQ(a2->previous, set.first);
  // An empty name can be found like another one. The index built by the last Find must not outlive
  // this addition, or the new item would be missed.
  XELTagItem* empty = XELTagItem::XELTagItemFromWChars(&set, u"");
  EXPECT_EQ(set.Find(XELWideString()), empty);
}

TEST(NameSet, ManyNamesAndUnlinking) {
  XELTag set;
  std::vector<XELTagItem*> items;
  for (int i = 0; i < 300; ++i) {
    // The second character repeats every 50 items, so only the third keeps all 300 names apart.
    const std::u16string name = u"n" + std::u16string(1, static_cast<char16_t>(u'A' + i % 50)) +
                                std::u16string(1, static_cast<char16_t>(0x400 + i));
    items.push_back(new XELTagItem(&set, W(name)));
  }
  for (int i = 0; i < 300; i += 7) EXPECT_EQ(set.Find(items[i]->name), items[i]);
  // These are the head, the tail and a middle item. The vector keeps the stale pointers, so from
  // here on only its other entries may be dereferenced.
  delete items[0];
  delete items[299];
  delete items[150];
  EXPECT_EQ(set.count, 297);
  EXPECT_EQ(set.first, items[1]);
  EXPECT_EQ(set.last, items[298]);
  EXPECT_EQ(items[149]->next, items[151]);
  EXPECT_EQ(items[151]->previous, items[149]);
  EXPECT_EQ(set.Find(W(u"nA\u0400")), nullptr);
  EXPECT_EQ(set.Find(items[151]->name), items[151]);
}

}  // namespace
