#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "color_pattern_reference.h"
#include "render/XEL_ColorPattern.h"

namespace {

XELWideString W(std::u16string_view text) {
  return XELWideString(text);
}

using Groups = std::vector<std::array<std::int32_t, 3>>;

struct Found {
  std::int32_t code = 0;
  std::vector<color_reference::Match> matches;
};

Found Search(XELRegExpColor& m, std::u16string_view pattern, std::u16string_view text, int mode,
             const std::uint8_t* attributes = nullptr) {
  Found f;
  f.code = m.FindAll(W(pattern), text.data(), static_cast<std::int32_t>(text.size()), attributes, mode);
  for (XELRegExpColorItem* item = m.Matches.first; item != nullptr; item = item->next) {
    color_reference::Match match{item->start, item->end, {}};
    for (std::int32_t g = 0; g < item->groupCount; ++g)
      match.groups.push_back({item->groups[g].start, item->groups[g].end, item->groups[g].color});
    f.matches.push_back(match);
  }
  return f;
}

std::string Show(const std::vector<color_reference::Match>& matches) {
  std::string s;
  for (const auto& m : matches) {
    s += "(" + std::to_string(m.start) + "," + std::to_string(m.end);
    for (const auto& g : m.groups)
      s += " [" + std::to_string(g[0]) + "," + std::to_string(g[1]) + " " + std::to_string(g[2]) + "]";
    s += ")";
  }
  return s;
}

TEST(ColorPattern, CheckPatternResultsAndErrorPositions) {
  struct Case {
    std::u16string pattern;
    std::int32_t expected;  // 0 groups, -1 none, else 1 + error position
  };
  const Case cases[] = {
      {u"", 0},
      {u"abc", -1},
      {u"#000000(abc)", 0},
      {u"#FF0000(+)", 0},
      {u"#00ff00(?{2,3})x", 0},
      {u"#FF0000a(b", 0},  // a group left open is allowed
      {u"(", 1},
      {u"a(", 2},
      {u"#12345G(a)", 7},
      {u"#12345", 7},  // the missing sixth digit
      {u"#FF0000(a(b))", 10},
      {u"#FF0000(a#00FF00)", 10},  // no colour inside a group
      {u"a)", 2},
      {u"&0G", 3},
      {u"&01a", -1},
      {u"a{3,2}", 5},
      {u"a{2,2}", -1},
      {u"a{ 2 , 3 }", -1},
      {u"a{2,}", -1},
      {u"a{}", 3},
      {u"a{1234}", 6},
      {u"a{12", 5},
      {u"a{1 2}", 5},
      {u"a{1,2x}", 6},
      {u"?{x}", 3},
      {u"[abc", 5},
      {u"[a-]", 4},
      {u"[-a]", 2},
      {u"[a-~b]", 4},
      {u"[^]]", -1},
      {u"[^^^~^-]{2}", -1},
      {u"[~]", -1},
      {u"x^", 3},
      {u"^", 2},
      {u"^(^)^#^&", -1},
      {u"* + ! @ % $", -1},
  };
  XELRegExpColor m;
  for (const Case& c : cases)
    EXPECT_EQ(m.CheckPattern(W(c.pattern)), c.expected) << std::string(c.pattern.begin(), c.pattern.end());
}

TEST(ColorPattern, ClassListsOverflowAtTheirCapacity) {
  std::u16string units = u"[";
  for (char16_t u = 0x100; u < 0x100 + 128; ++u) units += u;
  XELRegExpColor m;
  EXPECT_EQ(m.CheckPattern(W(units + u"]")), -1);
  EXPECT_EQ(m.CheckPattern(W(units + u"x]")), 1 + 129);
  // Refused items have lists of their own.
  EXPECT_EQ(m.CheckPattern(W(units + u"~x]")), -1);
  m.AllocBuffers(2);
  EXPECT_EQ(m.CheckPattern(W(u"[ab]")), -1);
  EXPECT_EQ(m.CheckPattern(W(u"[abc]")), 4);
  EXPECT_EQ(m.CheckPattern(W(u"[a-bc-de-f]")), 8);
  EXPECT_EQ(m.CheckPattern(W(u"[a-bc-d~e-fg-h~i-j]")), 16);
}

TEST(ColorPattern, ClassMembership) {
  XELRegExpColor m;
  ASSERT_EQ(m.CheckPattern(W(u"[a-c~b]")), -1);
  EXPECT_FALSE(m.ClassRefuses(u'a'));
  EXPECT_FALSE(m.ClassRefuses(u'c'));
  EXPECT_TRUE(m.ClassRefuses(u'b'));
  EXPECT_TRUE(m.ClassRefuses(u'd'));
  ASSERT_EQ(m.CheckPattern(W(u"[~0-9]")), -1);
  EXPECT_FALSE(m.ClassRefuses(u'x'));
  EXPECT_FALSE(m.ClassRefuses(u' '));
  EXPECT_TRUE(m.ClassRefuses(u'5'));
  ASSERT_EQ(m.CheckPattern(W(u"[z-x]")), -1);  // ends in either order
  EXPECT_FALSE(m.ClassRefuses(u'y'));

  // In a search: no class accepts a unit below 32, and units past 255 go
  // through the lists.
  const struct {
    std::u16string pattern, text;
    std::int32_t matches;
  } cases[] = {
      {u"[a-c~b]", u"abcd", 2},
      {u"[~0-9]", u"a1 2b", 3},
      {u"[~x]", u"\t\n\r", 0},
      {u"[\u0430-\u044f]", u"\u0434a\u044f", 2},
      {u"[~\u0434]", u"\u0434\u0435", 1},
      {u"[]", u"ab", 2},
  };
  for (const auto& c : cases) {
    const Found f = Search(m, c.pattern, c.text, XELRegExpColor::kModeAfterMatch);
    EXPECT_EQ(f.code, 0);
    EXPECT_EQ(static_cast<std::int32_t>(f.matches.size()), c.matches) << Show(f.matches);
  }
}

// Searches, their result codes and their matches with groups.
TEST(ColorPattern, FindAllTable) {
  constexpr int kG = XELRegExpColor::kModeGroups;
  using M = color_reference::Match;
  const struct Case {
    std::u16string pattern, text;
    int mode;
    std::int32_t code;
    std::vector<M> matches;
  } cases[] = {
      // Two words, one coloured group each; mode 0 stops after the first.
      {u"#FF0000(+)", u"two words", 6, 0, {M{0, 3, {{0, 3, 0xFF0000}}}, M{4, 9, {{4, 9, 0xFF0000}}}}},
      {u"#FF0000(+)", u"two words", 4, 0, {M{0, 3, {{0, 3, 0xFF0000}}}}},
      // Without groups asked for, none are collected.
      {u"#FF0000(+)", u"two words", 2, 0, {M{0, 3, {}}, M{4, 9, {}}}},
      // A failed attempt moves on by one, so "%" is what anchors at a word.
      {u"%ab", u"cab ab", 6, 0, {M{4, 6, {}}}},
      {u"ab", u"cab ab", 6, 0, {M{1, 3, {}}, M{4, 6, {}}}},
      // "?" gives back one unit for the x.
      {u"#00FF00(?{2,3})x", u"abx", 6, 0, {M{0, 3, {{0, 2, 0x00FF00}}}}},
      // A literal with a count gives nothing back: the attempt then runs
      // out of text and the search stops.
      {u"a{1,3}a", u"aaa", 6, 1, {}},
      {u"a{2,2}", u"aa", 6, 0, {M{0, 2, {}}}},
      {u"a{2,}", u"aaaab", 6, 0, {M{0, 4, {}}}},
      {u"a{5}", u"xaaaa", 6, 1, {}},
      {u"a{5}", u"xaaaaa", 6, 0, {M{1, 6, {}}}},
      // Modes 1-3 after a match.
      {u"aa", u"aaaa aaa", 1, 1, {M{0, 2, {}}, M{2, 4, {}}, M{5, 7, {}}}},
      {u"aa", u"aaaa aaa", 2, 0, {M{0, 2, {}}, M{5, 7, {}}}},
      {u"aa", u"aaaa aaa", 3, 1, {M{0, 2, {}}, M{1, 3, {}}, M{2, 4, {}}, M{5, 7, {}}, M{6, 8, {}}}},
      {u"aa", u"aaaa aaa", 0, 0, {M{0, 2, {}}}},
      // Two groups with their own colours; an open group runs to the match
      // end; an empty group is kept.
      {u"#FF0000(a)#0000FF(b)c", u"abc", kG, 0, {M{0, 3, {{0, 1, 0xFF0000}, {1, 2, 0x0000FF}}}}},
      {u"#123456a(b", u"ab", kG, 0, {M{0, 2, {{1, 2, 0x123456}}}}},
      {u"#ABCDEF()ab", u"ab", kG, 0, {M{0, 2, {{0, 0, 0xABCDEF}}}}},
      {u"#010203(a)(b)", u"ab", kG, 0, {M{0, 2, {{0, 1, 0x010203}, {1, 2, 0x010203}}}}},
      // "*" and "+" backtrack within a word only; spaces match blank runs.
      {u"#FF0000(*)x", u"abxcx yx", 6, 0, {M{0, 5, {{0, 4, 0xFF0000}}}, M{6, 8, {{6, 7, 0xFF0000}}}}},
      {u"a+b", u"ab aab", 6, 0, {M{3, 6, {}}}},
      {u"a b", u"a \t\r\n b", 6, 0, {M{0, 7, {}}}},
      {u"a b", u"ab", 6, 0, {}},
      {u"a b", u"xa", 6, 1, {}},
      // Line and word assertions.
      {u"!ab@", u"ab\r\n  ab \r\nx ab", 1, 0, {M{0, 2, {}}, M{6, 8, {}}}},
      {u"ab$", u"abc ab", 1, 0, {M{4, 6, {}}}},
      // "^" quotes the special units.
      {u"^(^*^?", u"(*?", 1, 0, {M{0, 3, {}}}},
      // "?" never crosses a blank; with a fixed count it fails at the end
      // instead of stopping the search.
      {u"?{3}", u"ab cde", 1, 0, {M{3, 6, {}}}},
      {u"?{3}", u"ab", 1, 0, {}},
      // A pattern error counts only when an attempt reaches it.
      {u"ab(", u"xxab", 1, 3, {}},
      {u"ab(", u"xyz", 1, 0, {}},
      {u"*(", u"x", 1, 2, {}},
  };
  XELRegExpColor m;
  for (const Case& c : cases) {
    const Found f = Search(m, c.pattern, c.text, c.mode);
    const std::string label = std::string(c.pattern.begin(), c.pattern.end()) + " mode " + std::to_string(c.mode);
    EXPECT_EQ(f.code, c.code) << label;
    EXPECT_EQ(Show(f.matches), Show(c.matches)) << label;
  }
}

// One matcher runs every dictionary pattern over each paragraph: switching
// between patterns (and class capacities) must not mix their compiled forms.
TEST(ColorPattern, AlternatingPatternsKeepTheirOwnForms) {
  XELRegExpColor m;
  const std::u16string text = u"ab1 cd2 ef";
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(Show(Search(m, u"#FF0000([a-c]+)", text, 6).matches), "(0,3 [0,3 16711680])(4,7 [4,7 16711680])");
    EXPECT_EQ(Show(Search(m, u"[~a-z]", text, 1).matches), "(2,3)(3,4)(6,7)(7,8)");
    EXPECT_EQ(Search(m, u"x(", text, 1).code, 0);
    EXPECT_EQ(m.CheckPattern(W(u"#FF0000([a-c]+)")), 0);
    EXPECT_TRUE(m.ClassRefuses(u'd'));
    EXPECT_EQ(m.CheckPattern(W(u"[~a-z]")), -1);
    EXPECT_FALSE(m.ClassRefuses(u'1'));
    EXPECT_EQ(m.CheckPattern(W(u"[abc]")), -1);
  }
  m.AllocBuffers(2);
  EXPECT_EQ(m.CheckPattern(W(u"[abc]")), 4);
  m.AllocBuffers(128);
  EXPECT_EQ(m.CheckPattern(W(u"[abc]")), -1);

  // More patterns, and bigger ones, than the cache keeps.
  const std::u16string as(400, u'a');
  for (int pass = 0; pass < 2; ++pass)
    for (int i = 1; i <= 300; ++i) {
      std::u16string p = u"a{";
      for (char c : std::to_string(i)) p += static_cast<char16_t>(c);
      p += u"}";
      ASSERT_EQ(Show(Search(m, p, as, 0).matches), "(0," + std::to_string(i) + ")");
    }
  for (int pass = 0; pass < 2; ++pass)
    for (int i = 1; i <= 12; ++i) {
      std::u16string p;
      for (int k = 0; k < 2000 + i; ++k) p += u"[a]";
      EXPECT_EQ(m.CheckPattern(W(p)), -1);
      EXPECT_EQ(Search(m, p, as, 0).code, 1);  // needs more text than there is
    }
}

TEST(ColorPattern, AttributeBytes) {
  XELRegExpColor m;
  const std::uint8_t styles[] = {0, 1, 3, 2};
  EXPECT_TRUE(Search(m, u"&01a", u"aaaa", 1).matches.empty());
  EXPECT_EQ(Show(Search(m, u"&01a", u"aaaa", 1, styles).matches), "(1,2)(2,3)");
  EXPECT_EQ(Show(Search(m, u"&02+", u"aaaa", 1, styles).matches), "(2,4)");
  // At the text end there is no attribute byte to test.
  EXPECT_EQ(Search(m, u"a&FF", u"a", 1, styles).code, 0);
  EXPECT_TRUE(Search(m, u"a&FF", u"a", 1, styles).matches.empty());
}

TEST(ColorPattern, EmptyPatternOrTextFindsNothing) {
  XELRegExpColor m;
  EXPECT_EQ(m.FindAll(W(u""), u"abc", 3, nullptr, 6), 0);
  EXPECT_EQ(m.FindAll(W(u"(("), u"", 0, nullptr, 6), 0);
  EXPECT_EQ(m.FindAll(W(u"(("), nullptr, 5, nullptr, 6), 0);
  EXPECT_EQ(m.Matches.count, 0);
  ASSERT_EQ(m.FindAll(W(u"a"), u"aa", 2, nullptr, 1), 0);
  EXPECT_EQ(m.Matches.count, 2);
  EXPECT_EQ(m.CheckPattern(W(u"a")), -1);
  EXPECT_EQ(m.Matches.count, 0);  // a check clears the matches
}

// Random patterns and texts against the plain backtracking matcher, with and
// without memory for the memo.
class ColorPatternRandom : public ::testing::TestWithParam<std::int64_t> {};
INSTANTIATE_TEST_SUITE_P(MemoLimits, ColorPatternRandom, ::testing::Values(0, 1));

TEST_P(ColorPatternRandom, AgreesWithPlainBacktracking) {
  const std::vector<std::u16string> tokens = {
      u"a",       u"b",   u"?",  u"*",      u"+",     u" ",       u"!",     u"@",         u"%",     u"$",    u"#FF0000",
      u"#00ff01", u"(",   u")",  u"[a-b]",  u"[~a]",  u"[^-^]a]", u"^*",    u"{1}",       u"{0,2}", u"{1,}", u"{2,1}",
      u"{",       u"&01", u"&0", u"?{1,3}", u"?{2,}", u"?{0,2}",  u"a{2,}", u"[ab]{1,2}", u"\r",    u"["};
  const std::u16string alphabet = u"aab  \r\n\t*(";
  std::mt19937 rng(1234);
  XELRegExpColor m;
  m.SetMemoLimit(GetParam());
  color_reference::Matcher ref;
  int compared = 0;
  for (int round = 0; round < 4000; ++round) {
    std::u16string pattern;
    const int n = 1 + static_cast<int>(rng() % 6);
    for (int i = 0; i < n; ++i) pattern += tokens[rng() % tokens.size()];
    std::u16string text;
    const int len = static_cast<int>(rng() % 14);
    for (int i = 0; i < len; ++i) text += alphabet[rng() % alphabet.size()];
    std::uint8_t attributes[16];
    for (auto& a : attributes) a = static_cast<std::uint8_t>(rng() % 4);
    const int mode = static_cast<int>(rng() % 8);
    const std::uint8_t* attr = round % 3 == 0 ? nullptr : attributes;
    const color_reference::Result expected = ref.FindAll(pattern, text, attr, mode);
    if (expected.gaveUp) continue;
    ++compared;
    const Found f = Search(m, pattern, text, mode, attr);
    std::string label(pattern.begin(), pattern.end());
    label += " | ";
    label += std::string(text.begin(), text.end());
    ASSERT_EQ(f.code, expected.code) << label << " mode " << mode;
    ASSERT_EQ(Show(f.matches), Show(expected.matches)) << label << " mode " << mode;
  }
  EXPECT_GT(compared, 3900);
}

// Patterns that backtrack exponentially when nothing is remembered finish in
// a number of steps that grows about linearly with the word, and give the
// result plain backtracking would give if it ever finished.
TEST(ColorPattern, HostilePatternsOnALongWordStayBounded) {
  const std::u16string word(10000, u'a');
  const struct {
    std::u16string pattern, text;
    std::int32_t code;
    std::string matches;
  } cases[] = {
      {u"*a*a*a*a*a*a*a*b", word, 0, ""},
      {u"+a+a+a+a+a+a+a+b", word + u" ", 0, ""},
      {u"?{1,}?{1,}?{1,}?{1,}?{1,}b", word, 0, ""},
      {u"?{1,999}?{1,999}?{1,999}?{1,999}b", word, 0, ""},
      {u"%*a*a*a*a*a$", word + u"b", 0, ""},
      {u"#FF0000(*a*a*a*)b", word + u"b", 0, "(0,10001 [0,10000 16711680])"},
      {u"[a]{1,}*a*b", word, 0, ""},
      {u"! *a*a*b@", u"\r\n" + std::u16string(2000, u' ') + word, 0, ""},
  };
  XELRegExpColor m;
  for (const auto& c : cases) {
    const Found f = Search(m, c.pattern, c.text, 6);
    const std::string label(c.pattern.begin(), c.pattern.end());
    EXPECT_FALSE(m.BudgetExhausted()) << label;
    EXPECT_EQ(f.code, c.code) << label;
    EXPECT_EQ(Show(f.matches), c.matches) << label;
    // A handful of steps per text unit and pattern element.
    EXPECT_LT(m.Steps(), 40 * static_cast<std::int64_t>(c.text.size()) * static_cast<std::int64_t>(c.pattern.size()))
        << label << " took " << m.Steps();
  }
}

// Without memory for the memo a hostile pattern still gives its result; the
// step budget is what bounds it then.
TEST(ColorPattern, WithoutMemoMemoryResultsStayExact) {
  XELRegExpColor m;
  m.SetMemoLimit(1);
  const std::u16string text = std::u16string(300, u'a') + u"b";
  const Found f = Search(m, u"#FF0000(*a*a*)b", text, 6);
  EXPECT_EQ(f.code, 0);
  EXPECT_EQ(Show(f.matches), "(0,301 [0,300 16711680])");
  EXPECT_FALSE(m.BudgetExhausted());
}

TEST(ColorPattern, StepBudgetStopsTheSearchAndKeepsEarlierMatches) {
  std::u16string text = u"aaab aaab ";
  text += std::u16string(5000, u'a');
  XELRegExpColor m;
  m.SetStepBudget(5000);
  EXPECT_EQ(m.FindAll(W(u"*a*a*a*b"), text.data(), static_cast<std::int32_t>(text.size()), nullptr, 6), 1);
  EXPECT_TRUE(m.BudgetExhausted());
  EXPECT_EQ(m.Matches.count, 2);
  m.SetStepBudget(0);
  EXPECT_EQ(m.FindAll(W(u"*a*a*a*b"), text.data(), static_cast<std::int32_t>(text.size()), nullptr, 6), 0);
  EXPECT_FALSE(m.BudgetExhausted());
  EXPECT_EQ(m.Matches.count, 2);
}

TEST(ColorPattern, MatchItemsOwnTheirGroups) {
  XELRegExpColor m;
  const std::u16string text = u"ab ab";
  ASSERT_EQ(m.FindAll(W(u"#FF0000(a)(b)"), text.data(), 5, nullptr, 6), 0);
  ASSERT_EQ(m.Matches.count, 2);
  XELRegExpColorItem* first = m.Matches.first;
  EXPECT_EQ(first->groupCount, 2);
  EXPECT_NE(first->groups, &first->inlineGroup);
  delete first;  // unlinks itself
  EXPECT_EQ(m.Matches.count, 1);
  ASSERT_EQ(m.FindAll(W(u"#FF0000(a)b"), text.data(), 5, nullptr, 6), 0);
  EXPECT_EQ(m.Matches.first->groups, &m.Matches.first->inlineGroup);
}

}  // namespace
