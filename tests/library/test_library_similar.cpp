// The similarity score, the shared-unit percentage and the search phrase.
#include <gtest/gtest.h>

#include <algorithm>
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
    // The mode becomes one digit, so a word "war" with mode 1 reads "war/1". The text is copied
    // into the result because phrase is a local and ends with this function.
    out.push_back(std::u16string(w->text.View()) + u"/" + char16_t(u'0' + w->matchMode));
  }
  return out;
}

// The score as the plain algorithm computes it: every suffix record behind
// a pointer, sorted with CompareSuffixes, the walk with counters.
std::int32_t ReferenceScore(const std::u16string& a, const std::u16string& b) {
  if (a.empty() || b.empty()) return 0;
  using Suffix = XELTextSimilarity::Suffix;
  // Each record points into a or b and carries its own length. The length has to bound every
  // comparison, since unit 0 is ordinary text in the random test and cannot mark an end.
  std::vector<Suffix> records;
  for (std::size_t k = 0; k < a.size(); ++k)
    records.push_back({a.data() + k, static_cast<std::int32_t>(a.size() - k), true});
  for (std::size_t k = 0; k < b.size(); ++k)
    records.push_back({b.data() + k, static_cast<std::int32_t>(b.size() - k), false});
  std::vector<const Suffix*> order;
  // Pointers are taken only once records is complete; an earlier push_back could reallocate the
  // vector and leave them dangling.
  for (const Suffix& r : records) order.push_back(&r);
  std::stable_sort(order.begin(), order.end(), [](const Suffix* x, const Suffix* y) {
    return XELTextSimilarity::CompareSuffixes(nullptr, x, y) < 0;
  });
  std::vector<int> countA(a.size()), countB(b.size());
  // i stops only at suffixes of a and j only at suffixes of b, both moving forward through the one
  // sorted order. They can therefore never be equal after the two skips.
  std::size_t i = 0, j = 0;
  for (;;) {
    while (i < order.size() && !order[i]->first) ++i;
    while (j < order.size() && order[j]->first) ++j;
    if (i >= order.size() || j >= order.size()) break;
    std::int32_t d = 0;
    while (d < order[i]->length && d < order[j]->length && order[i]->units[d] == order[j]->units[d]) ++d;
    std::size_t pa = static_cast<std::size_t>(order[i]->units - a.data());
    std::size_t pb = static_cast<std::size_t>(order[j]->units - b.data());
    // A common prefix counts only if it covers at least one unmarked unit on both sides. With
    // "abcabc" and "abc", whichever "abc" in the first text matches first marks all three units of
    // the second; the other copy then adds nothing, and the score is 3.
    bool newA = false, newB = false;
    for (std::int32_t k = 0; k < d; ++k) {
      newA = newA || countA[pa + k] == 0;
      newB = newB || countB[pb + k] == 0;
    }
    if (d >= 2 && newA && newB)
      for (std::int32_t k = 0; k < d; ++k) ++countA[pa + k], ++countB[pb + k];
    // The cursor that is behind in sorted order advances, so each suffix is compared with its near
    // neighbours from the other text, where the long common prefixes are.
    if (i < j)
      ++i;
    else
      ++j;
  }
  auto marked = [](const std::vector<int>& c) {
    return static_cast<std::int32_t>(std::count_if(c.begin(), c.end(), [](int n) { return n != 0; }));
  };
  // Marked units are counted once however many pieces cover them, and the smaller count keeps the
  // score within the shorter text.
  return std::min(marked(countA), marked(countB));
}

}  // namespace

TEST(TextSimilarity, ScoreAgreesWithThePlainAlgorithm) {
  // Units 0 and U+FFFF are the edges of the fast first comparison.
  const char16_t alphabet[] = {0, u'a', u'b', u'c', 0xFFFF};
  // The fixed seed makes every run produce the same texts, so a reported round number can be
  // reproduced.
  std::uint32_t seed = 7;
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 16;
  };
  for (int round = 0; round < 2000; ++round) {
    // Lengths run from 0 to 13, which includes empty texts. With only five different units,
    // repeated and overlapping pieces are common.
    std::u16string a(next() % 14, u' '), b(next() % 14, u' ');
    for (char16_t& c : a) c = alphabet[next() % 5];
    for (char16_t& c : b) c = alphabet[next() % 5];
    ASSERT_EQ(XELTextSimilarity::Score(nullptr, W(a), W(b)), ReferenceScore(a, b)) << "round " << round;
  }
}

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
  // Two blocks of four units swap places and all eight still count: a piece may match at any
  // position. The same call again would fall short if marks from the first were left behind.
  EXPECT_EQ(Score(u"abcdefgh", u"efghabcd"), 8);
  EXPECT_EQ(Score(u"abcdefgh", u"efghabcd"), 8);
  EXPECT_EQ(Score(u"\xFFFF\xD800z", u"\xFFFF\xD800q"), 2) << "units compare unsigned";
}

TEST(TextSimilarity, SharedUnitPercentLeavesTheTableZero) {
  // One entry for each 16-bit unit value, so U+FFFF uses the last one. All calls below share the
  // table, and each relies on the one before having cleared it.
  std::vector<std::uint8_t> table(65536, 0);
  // Two thirds, cut down to 66 and not rounded to 67.
  EXPECT_EQ(XELTextSimilarity::SharedUnitPercent(table.data(), W(u"abc"), W(u"aabbxx")), 66);
  EXPECT_EQ(XELTextSimilarity::SharedUnitPercent(table.data(), W(u"abc"), W(u"cab")), 100);
  // The second literal is split because "a" is a hex digit and would otherwise be read as part of
  // the escape.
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
  // A star before a word gives 1, one after it gives 2, and both give 3. In "*war peace*" each
  // star touches only its own word. An exact phrase stays whole with mode 3, and only spaces
  // separate words, not tabs or line breaks.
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
  // Setting the flag by hand shows that the next SetPhrase starts its word unmatched instead of
  // carrying the old state over.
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
