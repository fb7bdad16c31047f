// The string helper family: case by words and lines, trims, removal,
// replacement, transliteration, look-alikes, lines, decimal separator.
#include <gtest/gtest.h>

#include <string>

#include "XELStringUtils.h"

namespace {

using std::u16string;

XELWideString W(const u16string& s) {
  return XELWideString(s);
}
// The returned string owns its units, so it outlives the temporary that a helper call produces.
u16string U(const XELWideString& s) {
  return u16string(s.View());
}

// Runs a helper in both forms and checks that they agree.
template <typename F, typename G>
u16string Both(F xel, G wide, const u16string& text) {
  // The expected value is checked by the caller against the first form; the comparison here ties
  // the second form to it, so one table covers both.
  const u16string a = U(xel(W(text)));
  EXPECT_EQ(a, wide(text)) << "the two forms differ";
  return a;
}

// Mapping is one unit to one unit and never changes the length: U+00DF stays as it is in upper
// case instead of becoming SS. An empty text gives a result whose Data() is null.
TEST(StringCase, UpperAndLower) {
  EXPECT_EQ(U(XELUpperCase(W(u"stra\u00DFe \u0451\u0436 \u00B5"))), u"STRA\u00DFE \u0401\u0416 \u039C");
  EXPECT_EQ(U(XELLowerCase(W(u"\u0130I\u1E9E"))), u"ii\u00DF");
  EXPECT_EQ(XELUpperCase(XELWideString()).Data(), nullptr);
  EXPECT_EQ(XELUpperCaseW(u"abc\u017F"), u"ABCS");
  EXPECT_EQ(XELLowerCaseW(u"ABC"), u"abc");
}

// A new word starts after a non-letter such as the apostrophe, so the word form gives O'Neil and
// the line form O'neil. A digit takes the first place of its word, which leaves 2nd unchanged. The
// last column raises the final word of each line, not just of the text, and punctuation after that
// word does not hide it: victor. becomes VICTOR.
TEST(StringCase, Capitalise) {
  struct Case {
    u16string text, words, lines, lastUpper;
  };
  const Case cases[] = {
      {u"o'NEIL mcDONALD 2nd", u"O'Neil Mcdonald 2nd", u"O'neil mcdonald 2nd", u"O'Neil Mcdonald 2ND"},
      {u"hello WORLD\r\nsecond LINE", u"Hello World\r\nSecond Line", u"Hello world\r\nSecond line",
       u"Hello WORLD\r\nSecond LINE"},
      {u"victor hugo", u"Victor Hugo", u"Victor hugo", u"Victor HUGO"},
      {u"hugo, victor.", u"Hugo, Victor.", u"Hugo, victor.", u"Hugo, VICTOR."},
      {u"...\n\n--", u"...\n\n--", u"...\n\n--", u"...\n\n--"},
      {u"\u0432\u043E\u0439\u043D\u0430 \u0438 \u043C\u0418\u0420",
       u"\u0412\u043E\u0439\u043D\u0430 \u0418 \u041C\u0438\u0440",
       u"\u0412\u043E\u0439\u043D\u0430 \u0438 \u043C\u0438\u0440",
       u"\u0412\u043E\u0439\u043D\u0430 \u0418 \u041C\u0418\u0420"},
      {u"", u"", u"", u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Both(XELCapitaliseWords, XELCapitaliseWordsW, c.text), c.words);
    EXPECT_EQ(Both(XELCapitaliseLines, XELCapitaliseLinesW, c.text), c.lines);
    EXPECT_EQ(Both(XELCapitaliseWordsLastUpper, XELCapitaliseWordsLastUpperW, c.text), c.lastUpper);
  }
}

TEST(StringTrim, TrimsAndCollapse) {
  EXPECT_EQ(Both(XELTrim, XELTrimW, u" \t\r\n a b \x01"), u"a b");
  // A text trimmed down to nothing has null Data(), not a pointer to an empty string.
  EXPECT_EQ(XELTrim(W(u" \t\r\n ")).Data(), nullptr);
  EXPECT_EQ(U(XELTrim(W(u" ab\0cd "))), u"ab");  // ends at the embedded NUL, as Copy does
  // Digits are kept along with letters at the edges, and what lies between the first and last kept
  // unit, spaces included, is untouched.
  EXPECT_EQ(Both(XELTrimNonLetters, XELTrimNonLettersW, u"\u00ABWar and Peace\u00BB."), u"War and Peace");
  EXPECT_EQ(Both(XELTrimNonLetters, XELTrimNonLettersW, u"?!..."), u"");
  EXPECT_EQ(Both(XELTrimNonLetters, XELTrimNonLettersW, u"(2nd)"), u"2nd");
  // Runs of spaces shrink to one, also at the ends, which are not trimmed. Tabs are left alone.
  EXPECT_EQ(U(XELCollapseSpaces(W(u"   a  b"))), u" a b");
  EXPECT_EQ(U(XELCollapseSpaces(W(u"a\t\tb  "))), u"a\t\tb ");
}

TEST(StringRemove, CharsAndSets) {
  EXPECT_EQ(U(XELRemoveChar(W(u"a-b--c"), u'-')), u"abc");
  EXPECT_EQ(XELRemoveChar(W(u"---"), u'-').Data(), nullptr);
  EXPECT_EQ(XELRemoveCharW(u"a-b--c", u'-'), u"abc");
  // The second argument is a set, not a substring: each of its units is removed wherever it
  // stands.
  EXPECT_EQ(U(XELRemoveChars(W(u"a<b>:c?"), W(u"<>:?"))), u"abc");
  EXPECT_EQ(U(XELRemoveChars(W(u"abc"), XELWideString())), u"abc");
}

// With an empty insertion, the c at index 1 of xccy is removed, the second c slides into index 1
// and the scan goes on at index 2, giving xcy. To delete a unit completely use XELRemoveChar,
// which turns a-b--c into abc.
TEST(StringReplace, CharWithString) {
  struct Case {
    u16string text;
    char16_t unit;
    u16string inserted, expected;
  };
  const Case cases[] = {
      {u"a b", u' ', u" &", u"a &b"},      {u"a  b", u' ', u" &", u"a & &b"},
      {u"xccy", u'c', u"", u"xcy"},  // the unit moved into place is not examined
      {u"xcy", u'c', u"", u"xy"},          {u"c", u'c', u"", u""},
      {u"a/b/c", u'/', u"//", u"a//b//c"},  // inserted text holding the unit makes progress
      {u"ab", u'a', u"xa", u"xab"},        {u"", u'a', u"b", u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(U(XELReplaceCharWithString(W(c.text), c.unit, W(c.inserted))), c.expected);
    EXPECT_EQ(XELReplaceCharWithStringW(c.text, c.unit, c.inserted), c.expected);
  }
}

// The single pass goes left to right without overlaps: five spaces hold two pairs and one left
// over, so three remain. The repeating form carries on until one is left. An empty needle changes
// nothing.
TEST(StringReplace, AllAndRepeat) {
  struct Case {
    u16string text, needle, inserted, all, repeat;
  };
  const Case cases[] = {
      {u"aaa", u"aa", u"b", u"ba", u"ba"},
      {u"a     b", u"  ", u" ", u"a   b", u"a b"},
      {u"abab", u"ab", u"", u"", u""},
      {u"aabb", u"ab", u"", u"ab", u""},  // the repeat form sees what the removal joins
      {u"abc", u"", u"x", u"abc", u"abc"},
      {u"abc", u"x", u"y", u"abc", u"abc"},
      {u"a.b", u".", u"..", u"a..b", u"a..b"},  // inserted text holds the needle: one pass
      {u"ab", u"b", u"bb", u"abb", u"abb"},     // the same at the end
      {u"xaay", u"aa", u"a", u"xay", u"xay"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(U(XELReplaceAll(W(c.text), W(c.needle), W(c.inserted))), c.all);
    EXPECT_EQ(U(XELReplaceAllRepeat(W(c.text), W(c.needle), W(c.inserted))), c.repeat);
  }
  // Each of these rewrites grows for ever; the repetition stops after at most
  // one insertion per unit of the text (plus one).
  const u16string endless[][3] = {{u"aab", u"ab", u"bbaa"}, {u"baa", u"ba", u"aabb"}, {u"aaba", u"aba", u"baab"}};
  for (const auto& e : endless) {
    // For aab and a four-unit insertion the limit is 3 + 4 * 4 = 19 units. The exact result is
    // left open; what matters is that the call returns with a bounded text.
    const std::size_t bound = e[0].size() + (e[0].size() + 1) * e[2].size();
    EXPECT_LE(XELReplaceAllRepeat(W(e[0]), W(e[1]), W(e[2])).View().size(), bound);
  }
  // A long shrinking rewrite stays linear: a megabyte of spaces collapses at once.
  const u16string spaces(1 << 20, u' ');
  // This takes 1048575 replacements. Moving the whole tail for each one would cost some 5 * 10^11
  // unit moves, so such a change would show up here as a hang.
  EXPECT_EQ(U(XELReplaceAllRepeat(W(u"a" + spaces + u"b"), W(u"  "), W(u" "))), u"a b");
}

// A capital with a text of several letters looks at the unit after it: before a lower-case letter
// it gives Shch, before a capital SHCH, and at the end or before a non-letter it stays fully
// upper. Records without a lower unit are written as stored, so U+0152 gives OE even before a
// small u.
TEST(StringTranslit, Russian) {
  struct Case {
    u16string text;
    std::string expected;
  };
  const Case cases[] = {
      {u"\u0401\u0436", "Ezh"},  // hedgehog, capitalised
      {u"\u0401\u0416", "EZH"},  // all capitals
      {u"\u0416", "ZH"},         // at the end: its own case
      {u"\u0436", "zh"},
      {u"\u0416-", "ZH-"},  // before a non-letter
      {u"\u0429\u0443\u043A\u0430", "Shchuka"},
      {u"\u0429\u0423\u041A\u0410", "SHCHUKA"},
      {u"\u043E\u0431\u044A\u0435\u043C", "ob\"em"},
      {u"\u0441\u0435\u043C\u044C\u044F", "sem'ya"},
      {u"\u0412\u043E\u0439\u043D\u0430 \u0438 \u043C\u0438\u0440", "Vojna i mir"},
      {u"\u042E\u043B\u0438\u044F", "Yuliya"},
      {u"\u4E00", ""},  // no record: dropped
      {u"\u00C4b", "A\"b"},
      {u"\u00E4", "a\""},
      {u"\u00C4B", "A\"B"},
      {u"Caf\u00E9 \u2014 1\u20AC", "Cafe' --- 1EUR"},
      {u"\u0152uvre \u00BD", "OEuvre 1/2"},
      {u"\u0130stanbul \u0131", "I.stanbul i."},
      {u"\u2167 \u2173 \u246B \u248F \uFB04 \uFF21\uFF42", "VIII iv (12) 8. ffl Ab"},
      {u"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(XELTransliterate(W(c.text)), c.expected);
}

// The table is indexed by code unit, and units without a look-alike map to themselves, up to the
// last entry. One Russian letter switches folding on for the whole text: in the second case the
// U+0451 at the very end also converts the first word.
TEST(StringLookAlikes, FoldOnlyRussianTexts) {
  const auto table = XELBuildLookAlikeTable();
  EXPECT_EQ(table[u'Z'], u'Z');
  EXPECT_EQ(table[u'A'], u'\u0410');
  EXPECT_EQ(table[u'y'], u'\u0443');
  EXPECT_EQ(table[u'n'], u'\u043F');
  EXPECT_EQ(table[XELLookAlikeTableSize - 1], XELLookAlikeTableSize - 1);
  // "Pokop" typed with Latin P, o, k, o, p next to Cyrillic letters.
  EXPECT_EQ(U(XELFoldLookAlikes(table.get(), W(u"Poko\u043F"))), u"\u0420\u043E\u043A\u043E\u043F");
  EXPECT_EQ(U(XELFoldLookAlikes(table.get(), W(u"Poko p\u0451"))), u"\u0420\u043E\u043A\u043E \u0440\u0451");
  EXPECT_EQ(U(XELFoldLookAlikes(table.get(), W(u"Pokop"))), u"Pokop");      // Latin only: unchanged
  EXPECT_EQ(U(XELFoldLookAlikes(table.get(), W(u"\u0452A"))), u"\u0452A");  // Serbian dje is no trigger
}

// Lines are counted from 0, and a final line feed opens one more, empty line. Carriage returns are
// dropped and do not end a line. A number out of range gives an empty text, just like a line that
// is empty, so use XELLineCountW to tell them apart.
TEST(StringLines, CountAndGet) {
  EXPECT_EQ(XELLineCountW(u""), 1);
  EXPECT_EQ(XELLineCountW(u"a\r\nb\n"), 3);
  struct Case {
    u16string text;
    std::int32_t n;
    u16string expected;
  };
  const Case cases[] = {{u"a\r\nb", 0, u"a"}, {u"a\r\nb", 1, u"b"}, {u"a\r\nb", 2, u""},  {u"\r\ra\r\r\nb", 0, u"a"},
                        {u"\r\r\n", 0, u""},  {u"a\n\nc", 1, u""},  {u"a\n\nc", 2, u"c"}, {u"a", -1, u""}};
  for (const Case& c : cases) EXPECT_EQ(XELGetLineW(c.text, c.n), c.expected) << c.n;
}

// The separator is a shared setting, so the test first asserts its initial value and puts it back
// at the end. The checks in between are EXPECT so that a mismatch still reaches the last line.
// With true the set separator becomes a point, with false points become the set separator, at each
// occurrence.
TEST(StringDecimal, SeparatorComesFromTheSetting) {
  ASSERT_EQ(XELDecimalSeparator(), u'.');
  EXPECT_EQ(U(XELFixDecimalSeparator(true, W(u"1,5"))), u"1,5");
  XELSetDecimalSeparator(u',');
  EXPECT_EQ(U(XELFixDecimalSeparator(true, W(u"1,5"))), u"1.5");
  EXPECT_EQ(U(XELFixDecimalSeparator(false, W(u"1.5;2.25"))), u"1,5;2,25");
  EXPECT_EQ(XELFixDecimalSeparator(false, XELWideString()).Data(), nullptr);
  XELSetDecimalSeparator(u'.');
}

}  // namespace
