// The similarity score, the shared-unit percentage and the search phrase.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "XEL_LibrarySearch.h"
#include "XEL_LibrarySimilar.h"

namespace {

XELWideString W(std::u16string_view text) {
  return XELWideString(text);
}

std::int32_t Score(std::u16string_view a, std::u16string_view b) {
  return XELTextSimilarity::Score(nullptr, W(a), W(b));
}

// The words of a phrase as "text/mode" items.
std::vector<std::u16string> Words(bool exact, std::u16string_view text) {
  XELLibFindText phrase;
  phrase.SetPhrase(exact, W(text));
  std::vector<std::u16string> out;
  for (XELLibFindTextItem* w = phrase.first; w != nullptr; w = w->next) {
    EXPECT_FALSE(w->matched);
    EXPECT_EQ(w->owner, &phrase);
    out.push_back(std::u16string(w->text.View()) + u"/" + char16_t(u'0' + w->matchMode));
  }
  return out;
}

}  // namespace

TEST(TextSimilarity, ScoreTable) {
  struct Case {
    std::u16string_view a, b;
    std::int32_t score;
  };
  const Case cases[] = {
      {u"abc", u"abc", 3},
      {u"abcd", u"xbcd", 3},
      {u"ab", u"ba", 0},  // no shared piece of two units
      {u"a", u"a", 0},
      {u"ABC", u"abc", 0},  // case counts
      {u"abcabc", u"abc", 3},
      {u"abc", u"abcabc", 3},  // the shorter text bounds it either way
      {u"", u"abc", 0},
      {u"abc", u"", 0},
      {u"The Long Road", u"The Long Road", 13},
      {u"the long road", u"long road, the", 12},  // all but the space after "the"
  };
  for (const Case& c : cases)
    EXPECT_EQ(Score(c.a, c.b), c.score) << std::string(c.a.begin(), c.a.end()) << " / "
                                        << std::string(c.b.begin(), c.b.end());
}

TEST(TextSimilarity, ScoreStaysWithinTheShorterTextAndIsRepeatable) {
  // Repetitive texts have many equal suffixes; a call after a longer pair
  // reuses scratch space and must not see its marks.
  std::u16string longText(500, u'a');
  EXPECT_EQ(Score(longText, u"aaaa"), 4);
  EXPECT_EQ(Score(u"xyxyxy", u"yx"), 2);
  EXPECT_EQ(Score(u"abcdefgh", u"efghabcd"), 8);
  EXPECT_EQ(Score(u"abcdefgh", u"efghabcd"), 8);
  EXPECT_EQ(Score(u"\xFFFF\xD800z", u"\xFFFF\xD800q"), 2) << "units compare unsigned";
}

TEST(TextSimilarity, SharedUnitPercentLeavesTheTableZero) {
  std::vector<std::uint8_t> table(65536, 0);
  EXPECT_EQ(XELTextSimilarity::SharedUnitPercent(table.data(), W(u"abc"), W(u"aabbxx")), 66);
  EXPECT_EQ(XELTextSimilarity::SharedUnitPercent(table.data(), W(u"abc"), W(u"cab")), 100);
  EXPECT_EQ(XELTextSimilarity::SharedUnitPercent(table.data(), W(u"\xFFFF"),
                                                 W(u"\xFFFF"
                                                   u"a")),
            50);
  EXPECT_EQ(XELTextSimilarity::SharedUnitPercent(table.data(), W(u""), W(u"abc")), 0);
  EXPECT_EQ(XELTextSimilarity::SharedUnitPercent(table.data(), W(u"abc"), W(u"")), 0);
  for (std::size_t i = 0; i < table.size(); ++i) ASSERT_EQ(table[i], 0) << "entry " << i;
}

TEST(LibrarySearchPhrase, WordsAndModes) {
  struct Case {
    bool exact;
    std::u16string_view text;
    std::vector<std::u16string> words;
  };
  const Case cases[] = {
      {false, u"*war peace*", {u"war/1", u"peace/2"}},
      {false, u"**", {}},
      {false, u"*", {}},
      {false, u"a  b", {u"a/0", u"b/0"}},
      {false, u"  lead and trail  ", {u"lead/0", u"and/0", u"trail/0"}},
      {false, u"*ring*", {u"ring/3"}},
      {false, u"***x**", {u"x/3"}},
      {true, u"lord of the rings", {u"lord of the rings/3"}},
      {false, u"tab\there line\nbreak", {u"tab\there/0", u"line\nbreak/0"}},
      {false, u"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Words(c.exact, c.text), c.words) << std::string(c.text.begin(), c.text.end());
}

TEST(LibrarySearchPhrase, SetPhraseReplacesTheWords) {
  XELLibFindText phrase;
  phrase.SetPhrase(false, W(u"one two three"));
  phrase.first->matched = true;
  phrase.SetPhrase(false, W(u"four"));
  ASSERT_EQ(phrase.count, 1);
  EXPECT_EQ(phrase.first, phrase.last);
  EXPECT_EQ(phrase.first->text.View(), u"four");
  EXPECT_FALSE(phrase.first->matched);
  phrase.Clear();
  EXPECT_EQ(phrase.first, nullptr);
  EXPECT_EQ(phrase.count, 0);
}
