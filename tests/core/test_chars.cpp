// Character tables and the counted-text primitives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "XELChars.h"

namespace {

using std::u16string;

// The XEL primitives take a signed 32-bit length beside each pointer, so the size_t of a string is
// narrowed here once instead of in each call.
std::int32_t Len(const u16string& s) {
  return static_cast<std::int32_t>(s.size());
}

// Maps a copy unit by unit, so the length stays the same and the caller's text is untouched. The
// random comparison test derives its expected no-case order from two such copies.
u16string UpperOf(u16string s) {
  for (char16_t& u : s) u = XELUpperMap[u];
  return s;
}

TEST(CaseTables, MappingCountsMatchUnicode51) {
  int upper = 0;
  int lower = 0;
  // The counter is wider than a code unit on purpose: a 16-bit one would wrap from 65535 to 0 and
  // the loop would never end.
  for (unsigned u = 0; u < 65536; ++u) {
    upper += XELUpperMap[u] != u;
    lower += XELLowerMap[u] != u;
  }
  EXPECT_EQ(upper, 991);
  EXPECT_EQ(lower, 983);
}

// Picks units whose two mappings do not form a simple pair. The titlecase U+01C5 moves both ways,
// to U+01C4 and U+01C6, while surrogates such as U+D800 must map to themselves.
TEST(CaseTables, TellingMappings) {
  struct Case {
    char16_t unit, up, low;
  };
  const Case cases[] = {
      {u'i', u'I', u'i'},       {u'A', u'A', u'a'},       {0x0130, 0x0130, u'i'},  // İ has no upper form
      {0x0131, u'I', 0x0131},   {0x00B5, 0x039C, 0x00B5}, {0x017F, u'S', 0x017F},   {0x1E9E, 0x1E9E, 0x00DF},
      {0x00DF, 0x00DF, 0x00DF}, {0x1F80, 0x1F88, 0x1F80}, {0x0451, 0x0401, 0x0451}, {0x042F, 0x042F, 0x044F},
      {0xFF41, 0xFF21, 0xFF41}, {0xD800, 0xD800, 0xD800}, {0xDFFF, 0xDFFF, 0xDFFF}, {0x01C5, 0x01C4, 0x01C6},
      {0x0252, 0x0252, 0x0252},  // its capital (U+2C70) came after 5.1
  };
  for (const Case& c : cases) {
    // The cast makes a failure print the unit as a hexadecimal number instead of as a character.
    EXPECT_EQ(XELUpperMap[c.unit], c.up) << std::hex << int(c.unit);
    EXPECT_EQ(XELLowerMap[c.unit], c.low) << std::hex << int(c.unit);
  }
}

// For the ideograph and Hangul blocks the table holds a value at the two ends and zero inside:
// 0x4E00 and 0x9FC3 give 1, but 0x4E01 and 0x9FC2 give 0. Code that needs the class of an inner
// unit cannot take it straight from this table.
TEST(CaseTables, ClassValues) {
  struct Case {
    char16_t unit;
    int value;
  };
  const Case cases[] = {
      {u'A', 5},   {u'z', 9},    {u'7', 2},    {0x00B2, 2},  {u'-', 48},    {u'_', 48},  {u'(', 16},
      {u'$', 16},  {u'+', 0},    {u' ', 0},    {0x00A0, 0},  {0x0301, 129}, {0x01C5, 5}, {0x02B0, 1},
      {0x4E00, 1}, {0x4E01, 0},  {0x9FC3, 1},  {0x9FC2, 0},  {0x9FC4, 0},   {0x3400, 1}, {0x4DB5, 1},
      {0x4DB6, 0}, {0xAC00, 1},  {0xAC01, 0},  {0xD7A3, 1},  {0xD800, 0},   {0xE000, 0}, {0x0410, 5},
      {0x0430, 9}, {0x00AB, 16}, {0x2014, 48}, {0x20AC, 16}, {0x2160, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(XELCharClass[c.unit], c.value) << std::hex << int(c.unit);
  // Bit 64 must stay clear in the whole table. ASSERT stops at the first offending unit, where
  // EXPECT could print thousands of failures.
  for (unsigned u = 0; u < 65536; ++u) ASSERT_EQ(XELCharClass[u] & 64, 0) << u;
}

// The entry is read before the explicit call, so the test passes only if the tables are already
// filled by then and another build leaves that entry alone.
TEST(CaseTables, BuildIsOnce) {
  const std::uint16_t before = XELUpperMap[u'a'];
  XELBuildCaseTables();
  EXPECT_EQ(XELUpperMap[u'a'], before);
}

TEST(TranslitTable, RussianRowsAndIndex) {
  struct Row {
    char16_t upper;
    const char* text;
  };
  const Row rows[] = {{0x401, "E"},  {0x410, "A"},  {0x411, "B"},    {0x412, "V"},  {0x413, "G"},  {0x414, "D"},
                      {0x415, "E"},  {0x416, "ZH"}, {0x417, "Z"},    {0x418, "I"},  {0x419, "J"},  {0x41A, "K"},
                      {0x41B, "L"},  {0x41C, "M"},  {0x41D, "N"},    {0x41E, "O"},  {0x41F, "P"},  {0x420, "R"},
                      {0x421, "S"},  {0x422, "T"},  {0x423, "U"},    {0x424, "F"},  {0x425, "KH"}, {0x426, "TS"},
                      {0x427, "CH"}, {0x428, "SH"}, {0x429, "SHCH"}, {0x42A, "\""}, {0x42B, "Y"},  {0x42C, "'"},
                      {0x42D, "E"},  {0x42E, "YU"}, {0x42F, "YA"}};
  for (const Row& row : rows) {
    // Index numbers are one-based, because zero means that a unit has no record. The check for
    // zero has to come before the lookup, or number - 1 would address the element before the
    // table.
    const std::uint16_t number = XELTranslitIndex[row.upper];
    ASSERT_NE(number, 0) << std::hex << int(row.upper);
    const XELTranslitRecord& record = XELTranslitTable[number - 1];
    EXPECT_EQ(record.upper, row.upper);
    // For these letters the record's lower unit agrees with the case table, and both units lead to
    // the same record: U+0401 and U+0451 share one number.
    EXPECT_EQ(record.lower, XELLowerMap[row.upper]);
    EXPECT_EQ(XELTranslitIndex[record.lower], number);
    EXPECT_STREQ(record.text, row.text);
  }
  // An ideograph and a plain ASCII letter both stand for units without a record.
  EXPECT_EQ(XELTranslitIndex[0x4E00], 0);
  EXPECT_EQ(XELTranslitIndex[u'a'], 0);
}

// Here the lower units are written out instead of read from XELLowerMap, since the two can
// disagree: the record of U+0130 is paired with U+0131, while the case table maps U+0130 down to
// i. A lower of 0 means the record serves one unit, so U+0152 and U+0153 have separate records
// with the texts OE and oe.
TEST(TranslitTable, TellingRecords) {
  struct Row {
    char16_t upper, lower;
    const char* text;
  };
  const Row rows[] = {
      {0x20AC, 0, "EUR"},     {0x2030, 0, "0/00"},    {0x2013, 0, "--"},       {0x2014, 0, "---"},
      {0x2026, 0, "..."},     {0x00B9, 0, "^(1)"},    {0x00B2, 0, "^(2)"},     {0x00BC, 0, "1/4"},
      {0x00C0, 0x00E0, "A`"}, {0x00C1, 0x00E1, "A'"}, {0x00C4, 0x00E4, "A\""}, {0x00C5, 0x00E5, "A*"},
      {0x00C7, 0x00E7, "C,"}, {0x0100, 0x0101, "A-"}, {0x0102, 0x0103, "A("},  {0x0104, 0x0105, "A;"},
      {0x0130, 0x0131, "I."}, {0x0152, 0, "OE"},      {0x0153, 0, "oe"},       {0x1ED0, 0x1ED1, "O^'"},
      {0x2167, 0, "VIII"},    {0x2173, 0, "iv"},      {0x246B, 0, "(12)"},     {0x248F, 0, "8."},
      {0x0F32, 0, "[17/2]"},  {0x2088, 0, "v(8)"},    {0xFB04, 0, "ffl"},      {0xFF21, 0xFF41, "A"},
  };
  for (const Row& row : rows) {
    const std::uint16_t number = XELTranslitIndex[row.upper];
    ASSERT_NE(number, 0) << std::hex << int(row.upper);
    const XELTranslitRecord& record = XELTranslitTable[number - 1];
    EXPECT_EQ(record.upper, row.upper) << std::hex << int(row.upper);
    EXPECT_EQ(record.lower, row.lower) << std::hex << int(row.upper);
    EXPECT_STREQ(record.text, row.text) << std::hex << int(row.upper);
  }
}

// Every record is reachable through the index of its units, and every text is
// 1 to 6 printable ASCII characters.
TEST(TranslitTable, WellFormed) {
  int count = 0;
  // The table ends at a record whose two units are both zero; a zero lower unit alone is normal
  // and must not stop the walk.
  for (const XELTranslitRecord* r = XELTranslitTable; r->upper != 0 || r->lower != 0; ++r) {
    ++count;
    // The count is raised before this check, so it matches the one-based index. It also rules out
    // duplicates: the index holds one number per unit, so a unit listed in two records would fail
    // at one of them.
    EXPECT_EQ(XELTranslitIndex[r->upper], count) << std::hex << r->upper;
    if (r->lower != 0) {
      EXPECT_EQ(XELTranslitIndex[r->lower], count) << std::hex << r->lower;
    }
    const std::size_t n = std::strlen(r->text);
    EXPECT_TRUE(n >= 1 && n <= 6) << std::hex << r->upper;
    for (std::size_t i = 0; i < n; ++i) EXPECT_TRUE(r->text[i] >= 32 && r->text[i] < 127) << std::hex << r->upper;
  }
  // Guards against an early end record, with which the loop would pass after checking next to
  // nothing.
  EXPECT_GT(count, 1000);
}

// Adapter that lets the tables below run each comparison through one function pointer, which works
// because the four comparisons share a signature.
int Cmp(int (*f)(const char16_t*, std::int32_t, const char16_t*, std::int32_t), const u16string& a,
        const u16string& b) {
  return f(a.data(), Len(a), b.data(), Len(b));
}

// Results are exactly -1, 0 or 1, and swapping the operands must flip the sign. Strasse is
// ordinally above STRASSE because t (0x74) is greater than T (0x54), while the mapped texts are
// equal.
TEST(Compare, OrdinalAndNoCase) {
  struct Case {
    u16string a, b;
    int ordinal, noCase;
  };
  const Case cases[] = {
      {u"", u"", 0, 0},
      {u"", u"a", -1, -1},
      {u"ab", u"a", 1, 1},
      {u"Strasse", u"STRASSE", 1, 0},
      {u"\u00DF", u"SS", 1, 1},  // no full case folding
      {u"\u0130", u"i", 1, 1},   // U+0130 maps up to itself
      {u"\u0131", u"I", 1, 0},
      {u"\uFFFF", u"a", 1, 1},  // unsigned units
      {u"\u0451\u0436", u"\u0401\u0416", 1, 0},
      {u"abc", u"abd", -1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cmp(XELCompare, c.a, c.b), c.ordinal);
    EXPECT_EQ(Cmp(XELCompare, c.b, c.a), -c.ordinal);
    EXPECT_EQ(Cmp(XELCompareNoCase, c.a, c.b), c.noCase);
    EXPECT_EQ(Cmp(XELCompareNoCase, c.b, c.a), -c.noCase);
  }
}

// Zero does not mean identical texts: file01 and file1 compare equal, so a caller that needs a
// unique order has to break such ties itself. Case can also reverse an order: B1 is below a2 by
// unit value, since 0x42 is less than 0x61, but above it once both letters are mapped up.
TEST(Compare, Natural) {
  struct Case {
    u16string a, b;
    int natural, naturalNoCase;
  };
  const Case cases[] = {
      {u"a2", u"a10", -1, -1},
      {u"file9", u"file10", -1, -1},
      {u"file01", u"file1", 0, 0},
      {u"abc12", u"abc12", 0, 0},
      {u"x10", u"x9a", 1, 1},
      {u"007", u"7", 0, 0},
      {u"", u"a", -1, -1},
      {u"", u"", 0, 0},
      {u"0", u"", 1, 1},
      {u"000", u"0", 0, 0},
      {u"a00", u"a0b", -1, -1},  // equal runs, then A ends first
      {u"File2", u"file10", -1, -1},
      {u"b1", u"A2", 1, 1},
      {u"B1", u"a2", -1, 1},
      {u"X", u"x", -1, 0},
      {u"12345678901234567890", u"12345678901234567891", -1, -1},  // longer than any integer
      {u"a1b", u"a1", 1, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cmp(XELCompareNatural, c.a, c.b), c.natural);
    EXPECT_EQ(Cmp(XELCompareNatural, c.b, c.a), -c.natural);
    EXPECT_EQ(Cmp(XELCompareNaturalNoCase, c.a, c.b), c.naturalNoCase);
    EXPECT_EQ(Cmp(XELCompareNaturalNoCase, c.b, c.a), -c.naturalNoCase);
  }
  // The ordinal order is the opposite of the natural one here, as 9 is greater than the first
  // digit of 10.
  EXPECT_EQ(Cmp(XELCompare, u"file9", u"file10"), 1);
}

// The comparisons skip identical starts in word-sized steps; a plain walk
// by the rules must give the same order for random texts of a small alphabet
// that makes digit runs, leading zeros, case twins and shared prefixes common.
int ReferenceNatural(const u16string& a, const u16string& b, bool noCase) {
  // Just the ten ASCII digits form numbers; other numeric units, such as superscripts, are
  // compared as plain units.
  auto digit = [](char16_t u) { return u >= u'0' && u <= u'9'; };
  auto map = [noCase](char16_t u) { return noCase ? XELUpperMap[u] : u; };
  // Empty texts are settled first because the loop reads a[i] and b[j] before it tests for an end.
  if (a.empty()) return b.empty() ? 0 : -1;
  if (b.empty()) return 1;
  std::size_t i = 0;
  std::size_t j = 0;
  // On each entry i and j are both inside their texts. The two end checks at the bottom keep this
  // true for the next round.
  for (;;) {
    // Take file01 and file1: after four equal letters the runs end at 6 and 5, skipping the zero
    // moves i to 5, and one digit remains on each side. The digits match, both texts end together
    // and the result is 0.
    if (digit(a[i]) && digit(b[j])) {
      std::size_t ei = i;
      std::size_t ej = j;
      while (ei < a.size() && digit(a[ei])) ++ei;
      while (ej < b.size() && digit(b[ej])) ++ej;
      while (i < ei && a[i] == u'0') ++i;
      while (j < ej && b[j] == u'0') ++j;
      // Without leading zeros the longer run is the larger number, so a2 is below a10 (1 digit
      // against 2). Nothing is converted to an integer, so long runs cannot overflow. Runs of
      // zeros shrink to length 0 and count as equal.
      if (ei - i != ej - j) return ei - i < ej - j ? -1 : 1;
      for (; i < ei; ++i, ++j) {
        if (a[i] != b[j]) return a[i] < b[j] ? -1 : 1;
      }
    } else {
      // Also reached when just one side is a digit; then the digit counts as an ordinary unit.
      if (map(a[i]) != map(b[j])) return map(a[i]) < map(b[j]) ? -1 : 1;
      ++i;
      ++j;
    }
    // If both texts end together they are equal; otherwise the one that ends first is the smaller.
    if (j >= b.size()) return i >= a.size() ? 0 : 1;
    if (i >= a.size()) return -1;
  }
}

TEST(Compare, AgreesWithAPlainWalkOnRandomTexts) {
  // Zero appears twice to make leading zeros more frequent. The modulus 7 leaves out the
  // terminating NUL of the literal.
  const char16_t alphabet[] = u"aA0019x";
  std::uint32_t seed = 7;
  // A linear congruential generator with a fixed seed, so one build repeats the same texts in each
  // run. The shift drops the low bits, which have short periods in such a generator.
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  auto randomText = [&] {
    u16string s;
    // Lengths run from 0 to 13, so empty texts are among the cases.
    const unsigned n = next() % 14;
    for (unsigned k = 0; k < n; ++k) s.push_back(alphabet[next() % 7]);
    return s;
  };
  for (int round = 0; round < 20000; ++round) {
    u16string a = randomText();
    // Half of the pairs share a long start, as sorted neighbours do.
    u16string b = next() % 2 ? a.substr(0, next() % (a.size() + 1)) + randomText() : randomText();
    const std::int32_t na = Len(a), nb = Len(b);
    ASSERT_EQ(XELCompareNatural(a.data(), na, b.data(), nb), ReferenceNatural(a, b, false)) << round;
    ASSERT_EQ(XELCompareNaturalNoCase(a.data(), na, b.data(), nb), ReferenceNatural(a, b, true)) << round;
    // The string operators compare char16_t units as unsigned values, which is the order expected
    // of XELCompare.
    const int ordinal = a < b ? -1 : a == b ? 0 : 1;
    ASSERT_EQ(XELCompare(a.data(), na, b.data(), nb), ordinal) << round;
    const u16string ua = UpperOf(a), ub = UpperOf(b);
    ASSERT_EQ(XELCompareNoCase(a.data(), na, b.data(), nb), ua < ub ? -1 : ua == ub ? 0 : 1) << round;
  }
}

TEST(Compare, PrefixesAndAffixes) {
  const u16string abc = u"abc";
  EXPECT_EQ(XELCommonPrefixLength(abc.data(), 3, u"abx", 3), 2);
  EXPECT_EQ(XELCommonPrefixLength(abc.data(), 3, u"ab", 2), 2);
  // The length argument decides, not the data: with length 0 nothing matches, although the pointer
  // leads to abc.
  EXPECT_EQ(XELCommonPrefixLength(abc.data(), 0, u"ab", 2), 0);
  EXPECT_EQ(XELCommonPrefixLength(abc.data(), 3, u"ABC", 3), 0);
  EXPECT_EQ(XELCommonPrefixLengthNoCase(abc.data(), 3, u"ABx", 3), 2);

  // An empty prefix or suffix is reported as no match, unlike starts_with of the standard strings,
  // so callers must handle an empty affix themselves.
  EXPECT_FALSE(XELStartsWith(abc.data(), 3, u"", 0));
  EXPECT_TRUE(XELStartsWith(abc.data(), 3, u"ab", 2));
  EXPECT_FALSE(XELStartsWith(abc.data(), 3, u"abcd", 4));
  EXPECT_FALSE(XELStartsWith(abc.data(), 3, u"AB", 2));
  EXPECT_TRUE(XELStartsWithNoCase(abc.data(), 3, u"AB", 2));
  EXPECT_TRUE(XELEndsWith(abc.data(), 3, u"abc", 3));
  EXPECT_TRUE(XELEndsWith(abc.data(), 3, u"c", 1));
  EXPECT_FALSE(XELEndsWith(abc.data(), 3, u"", 0));
  EXPECT_FALSE(XELEndsWith(abc.data(), 3, u"C", 1));
  EXPECT_TRUE(XELEndsWithNoCase(abc.data(), 3, u"BC", 2));
  EXPECT_FALSE(XELEndsWithNoCase(abc.data(), 3, u"xabc", 4));
}

// Positions are one-based and 0 means not found. A start below 1 counts as 1, and an empty needle
// is never found. With the start 0x7FFFFFFF, adding the needle length would overflow 32 bits, yet
// the answer must be 0.
TEST(Search, Find) {
  struct Case {
    u16string text, needle;
    std::int32_t start, found, foundNoCase;
  };
  const Case cases[] = {
      {u"xabab", u"ab", 3, 4, 4},
      {u"xabab", u"ab", 5, 0, 0},
      {u"xabab", u"", 1, 0, 0},
      {u"xabab", u"ab", 0, 2, 2},
      {u"xabab", u"ab", -7, 2, 2},
      {u"xabab", u"ab", 4, 4, 4},
      {u"ab", u"abc", 1, 0, 0},
      {u"", u"a", 1, 0, 0},
      {u"xAbab", u"ab", 1, 4, 2},
      {u"aaab", u"aab", 1, 2, 2},
      {u"abc", u"c", 3, 3, 3},
      {u"abc", u"abc", 1, 1, 1},
      {u"abc", u"abc", 2, 0, 0},
      {u"x\u0436", u"\u0416", 1, 0, 2},
      {u"abab", u"ab", 0x7FFFFFFF, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(XELFind(c.text.data(), Len(c.text), c.needle.data(), Len(c.needle), c.start), c.found)
        << std::string(c.text.begin(), c.text.end()) << " " << c.start;
    EXPECT_EQ(XELFindNoCase(c.text.data(), Len(c.text), c.needle.data(), Len(c.needle), c.start), c.foundNoCase)
        << std::string(c.text.begin(), c.text.end()) << " " << c.start;
  }
}

// The search looks for every unit that maps to the needle's first unit, eight
// units at a time; a plain walk through XELUpperMap must agree for every unit
// of the plane, at every place of a vector step and in the tail.
TEST(Search, FindNoCaseAgreesWithTheMapForEveryUnit) {
  for (unsigned u = 0; u < 65536; ++u) {
    u16string text(24, u'#');
    // Places 0 to 19 of 24 cover each offset within an eight-unit step and leave room for the #
    // that follows.
    const std::size_t at = u % 20;
    text[at] = static_cast<char16_t>(u);
    for (char16_t first :
         {static_cast<char16_t>(u), XELToUpper(static_cast<char16_t>(u)), XELToLower(static_cast<char16_t>(u))}) {
      const u16string needle = {first, u'#'};
      std::int32_t expected = 0;
      // Finds the first match by the map alone and stores it one-based. When u is # itself the
      // whole text matches, and position 1 is expected.
      for (std::size_t p = 0; p + 1 < text.size() && expected == 0; ++p) {
        if (XELUpperMap[text[p]] == XELUpperMap[first] && XELUpperMap[text[p + 1]] == u'#') {
          expected = static_cast<std::int32_t>(p) + 1;
        }
      }
      ASSERT_EQ(XELFindNoCase(text.data(), Len(text), needle.data(), 2, 1), expected) << u << " " << int(first);
    }
  }
  // Iota and the three units that map up to it.
  const u16string text = u"ab\u0345c\u1FBEd\u03B9e";
  // The three units stand at positions 3, 5 and 7, and each later start skips the ones before it.
  EXPECT_EQ(XELFindNoCase(text.data(), Len(text), u"\u0399", 1, 1), 3);
  EXPECT_EQ(XELFindNoCase(text.data(), Len(text), u"\u0399d", 2, 4), 5);
  EXPECT_EQ(XELFindNoCase(text.data(), Len(text), u"\u03B9E", 2, 6), 7);
}

// Positions near both ends of the eight-unit steps, needles of every length
// and random starts, against a plain walk by the rules.
TEST(Search, FindAgreesWithAPlainWalkOnRandomTexts) {
  const char16_t alphabet[] = u"abAB\u0131I";
  std::uint32_t seed = 11;
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (int round = 0; round < 20000; ++round) {
    // Up to 39 units give texts shorter than one step as well as several steps with a remainder.
    u16string text(next() % 40, u'a');
    for (char16_t& u : text) u = alphabet[next() % 6];
    u16string needle(1 + next() % 5, u'a');
    for (char16_t& u : needle) u = alphabet[next() % 6];
    // Starts run from -2 to 42, past both ends of the text. The cast comes before the subtraction
    // so that it is done in signed arithmetic.
    const std::int32_t start = static_cast<std::int32_t>(next() % 45) - 2;
    for (bool noCase : {false, true}) {
      auto same = [noCase](char16_t x, char16_t y) { return noCase ? XELUpperMap[x] == XELUpperMap[y] : x == y; };
      std::int32_t expected = 0;
      // p is a one-based candidate. The bound keeps its last unit, at p + length - 1, inside the
      // text, so the inner loop needs no check of its own.
      for (std::int32_t p = std::max(start, 1); expected == 0 && p + Len(needle) - 1 <= Len(text); ++p) {
        std::int32_t k = 0;
        while (k < Len(needle) && same(text[p - 1 + k], needle[k])) ++k;
        if (k == Len(needle)) expected = p;
      }
      const auto find = noCase ? XELFindNoCase : XELFind;
      ASSERT_EQ(find(text.data(), Len(text), needle.data(), Len(needle), start), expected) << round << " " << noCase;
    }
  }
}

// A start below 1 means the first unit for the forward search but the last one for the reverse
// search, giving 1 and 4 in abca. The start unit itself is examined. A start past the end finds
// nothing in either direction; the reverse search does not fall back to the last unit.
TEST(Search, FindChar) {
  const u16string abca = u"abca";
  struct Case {
    std::int32_t start, forward, reverse;
  };
  const Case cases[] = {{0, 1, 4}, {-3, 1, 4}, {1, 1, 1}, {2, 4, 1}, {3, 4, 1}, {4, 4, 4}, {5, 0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(XELFindChar(abca.data(), 4, u'a', c.start), c.forward) << c.start;
    EXPECT_EQ(XELFindCharReverse(abca.data(), 4, u'a', c.start), c.reverse) << c.start;
  }
  EXPECT_EQ(XELFindChar(abca.data(), 0, u'a', 1), 0);
  EXPECT_EQ(XELFindCharReverse(abca.data(), 0, u'a', 0), 0);
  EXPECT_EQ(XELFindChar(abca.data(), 4, u'z', 1), 0);
  EXPECT_EQ(XELFindCharReverse(abca.data(), 4, u'c', 2), 0);
}

}  // namespace
