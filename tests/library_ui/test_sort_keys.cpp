// Sort keys made once per text must order exactly as the compares the grid
// used on the texts themselves, and a sort by keys must give the rows the
// comparer of the list gives them (stable: equal rows keep their order).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "XELChars.h"
#include "XEL_Library.h"
#include "XEL_LibraryFile.h"
#include "XEL_LibraryGrid.h"
#include "XEL_LibraryView.h"
#include "XEL_SortKeys.h"

namespace {

// Builds the key in an empty vector, so the count returned must equal the vector's size. EXPECT is
// used because ASSERT cannot stand in a function that returns a value.
std::vector<char16_t> KeyOf(const std::u16string& text, XELSortKeyRule rule) {
  std::vector<char16_t> key;
  const std::int32_t n = XELAppendSortKey(key, text.data(), static_cast<std::int32_t>(text.size()), rule);
  EXPECT_EQ(static_cast<std::size_t>(n), key.size());
  return key;
}

// The reference order: each rule is paired with the text compare its keys have to reproduce.
int ByText(const std::u16string& a, const std::u16string& b, XELSortKeyRule rule) {
  const auto na = static_cast<std::int32_t>(a.size());
  const auto nb = static_cast<std::int32_t>(b.size());
  switch (rule) {
    case XELSortKeyRule::kNoCase:
      return XELCompareNoCase(a.data(), na, b.data(), nb);
    case XELSortKeyRule::kNatural:
      return XELCompareNatural(a.data(), na, b.data(), nb);
    case XELSortKeyRule::kNaturalNoCase:
      return XELCompareNaturalNoCase(a.data(), na, b.data(), nb);
  }
  return 0;
}

// Compares through keys and checks the packed prefixes on the way. The callers test the result for
// equality with ByText, so both must agree on the exact value and not just on the sign.
int ByKey(const std::u16string& a, const std::u16string& b, XELSortKeyRule rule) {
  const std::vector<char16_t> x = KeyOf(a, rule);
  const std::vector<char16_t> y = KeyOf(b, rule);
  const int r =
      XELCompareSortKeys(x.data(), static_cast<std::int32_t>(x.size()), y.data(), static_cast<std::int32_t>(y.size()));
  // Packed units after the part both share never contradict the whole keys.
  const auto nx = static_cast<std::int32_t>(x.size());
  const auto ny = static_cast<std::int32_t>(y.size());
  const std::int32_t shared = XELSortKeyCommonLength(x.data(), nx, y.data(), ny);
  // Starts run from 0 to the end of the shared part; a start beyond it could skip the unit that
  // decides. With 5 shared units the starts are 0, 2 and 5.
  for (std::int32_t from : {0, shared / 2, shared}) {
    const std::uint64_t px = XELSortKeyPrefix(x.data(), nx, from);
    const std::uint64_t py = XELSortKeyPrefix(y.data(), ny, from);
    // Equal prefixes prove nothing, since the keys may differ further on. Unequal ones must
    // already give the final order, which also requires the key compare to return exactly -1 or 1.
    if (px != py) {
      EXPECT_EQ(px < py ? -1 : 1, r);
    }
  }
  return r;
}

const XELSortKeyRule kRules[] = {XELSortKeyRule::kNoCase, XELSortKeyRule::kNatural, XELSortKeyRule::kNaturalNoCase};

// Near misses for digit runs, leading zeros, case and accents. For example, a compare by units
// puts "a2b10" before "a2b9" because '1' is below '9', while one that reads runs as numbers puts
// it after. "a:" and "a/" hold the units just above '9' and just below '0'.
const char16_t* const kTricky[] = {
    u"",
    u"0",
    u"00",
    u"000000000",
    u"1",
    u"01",
    u"001",
    u"9",
    u"10",
    u"x 9",
    u"x 10",
    u"x 010",
    u"x9",
    u"x09y",
    u"x9y",
    u"x9Y",
    u"x9z",
    u"x 9 a",
    u"a2b10",
    u"a2b9",
    u"a02b9",
    u"a:",
    u"a/",
    u"a1",
    u"a10",
    u"a0x",
    u"a01",
    u"abc",
    u"ABC",
    u"Abc",
    u"abcd",
    u"ab",
    u"ab ",
    u"Über",
    u"über",
    u"Uber",
    u"élan",
    u"Élan",
    u"elan",
    u"straße",
    u"STRASSE",
    u"Ярослав",
    u"ярослав 2",
    u"ярослав 10",
    u"123456789",
    u"123456788",
    u"1234567890",
    u"99999999",
    u"100000000",
    u"0000000001234567890123",
    u"1234567890123",
    u"1234567890124",
    u"2011-03-05  14:07:00",
    u"2011-03-05  9:00:00",
    u"2011-03-05  09:00:00",
    u"title\r\nnext",
    u"title",
    u"\x00a",
    u"a\x00",
    u"~",
    u"\xffff",
};

}  // namespace

// Covers all 65536 units. The counter is 32 bits wide because a char16_t would wrap after 0xffff
// and the loop would never end.
TEST(SortKeys, NoUnitButTheDigitsUpperCasesIntoTheDigits) {
  // A run of digits stands in the key as one unit of '0'-'9': that is only
  // sound while no other unit's compared form falls there.
  for (std::uint32_t u = 0; u < 0x10000; ++u) {
    const auto c = static_cast<char16_t>(u);
    if (c >= u'0' && c <= u'9')
      EXPECT_EQ(XELToUpper(c), c);
    else
      EXPECT_FALSE(XELToUpper(c) >= u'0' && XELToUpper(c) <= u'9') << u;
  }
}

TEST(SortKeys, KeysOrderTrickyTextsAsTheTextCompares) {
  std::vector<std::u16string> texts;
  for (const char16_t* t : kTricky) texts.emplace_back(t);
  // The length is given because construction from a bare pointer would stop at the zero unit.
  texts.emplace_back(u"\0a", 2);
  texts.emplace_back(u"a\0", 2);
  texts.emplace_back(std::u16string(70000, u'7'));  // a run longer than a unit can count
  // One digit more than the text above. Both runs are past 65535, so 70000 and 70001 digits must
  // still be told apart.
  texts.emplace_back(std::u16string(70000, u'7') + u"8");
  // Exactly the largest count 16 bits can hold, with a letter after it to show that the run ends
  // in the right place.
  texts.emplace_back(std::u16string(65535, u'1') + u"a");
  for (XELSortKeyRule rule : kRules) {
    // Both orders of a pair are compared, and each text with itself, so swapped and equal results
    // are covered too.
    for (const std::u16string& a : texts) {
      for (const std::u16string& b : texts) {
        // The message cuts texts to 20 units and narrows them to bytes, so letters outside ASCII
        // may print garbled; the lengths tell the long runs apart.
        ASSERT_EQ(ByKey(a, b, rule), ByText(a, b, rule))
            << "rule " << static_cast<int>(rule) << " lengths " << a.size() << " " << b.size() << " '"
            << std::string(a.begin(), a.begin() + std::min<std::size_t>(a.size(), 20)) << "' '"
            << std::string(b.begin(), b.begin() + std::min<std::size_t>(b.size(), 20)) << "'";
      }
    }
  }
}

TEST(SortKeys, KeysOrderRandomTextsAsTheTextCompares) {
  // Short texts over an alphabet where digits, cases, accents and the units
  // around '0'-'9' meet often.
  const std::u16string alphabet = u"0019aAbB/:. éÉßЯя\x0130\x0131";
  // A fixed seed and plain remainders give the same texts on every platform, so a pair number in a
  // failure can be found again. The standard distributions would not promise that.
  std::mt19937 random(61);
  std::vector<std::u16string> texts;
  for (int i = 0; i < 600; ++i) {
    std::u16string t;
    // Lengths run from 0 to 6, so empty and repeated texts turn up among the 600.
    const int n = static_cast<int>(random() % 7);
    for (int k = 0; k < n; ++k) t += alphabet[random() % alphabet.size()];
    texts.push_back(t);
  }
  for (XELSortKeyRule rule : kRules) {
    for (std::size_t i = 0; i < texts.size(); ++i) {
      // Starts at i, so each pair is compared in one order only: 600 * 601 / 2 = 180300 pairs for
      // a rule.
      for (std::size_t j = i; j < texts.size(); ++j) {
        ASSERT_EQ(ByKey(texts[i], texts[j], rule), ByText(texts[i], texts[j], rule))
            << "rule " << static_cast<int>(rule) << " pair " << i << " " << j;
      }
    }
  }
}

TEST(SortKeys, EightBitTextsMakeTheKeysOfTheirWidenedForm) {
  const std::string texts[] = {"", "2011-03-05  9:00:00", "12:05", "999", "\xe9l\xe0", "0010"};
  for (const std::string& t : texts) {
    const std::u16string wide(t.begin(), t.end());
    std::u16string widened;
    // The step through unsigned char matters where char is signed: 0xe9 would otherwise widen to
    // 0xffe9 instead of 0x00e9.
    for (char c : t) widened += static_cast<char16_t>(static_cast<unsigned char>(c));
    std::vector<char16_t> key;
    XELAppendSortKey(key, t.data(), static_cast<std::int32_t>(t.size()), XELSortKeyRule::kNatural);
    EXPECT_EQ(key, KeyOf(widened, XELSortKeyRule::kNatural));
  }
}

// The row sort against the list's comparer: every key kind, reversed keys,
// many equal rows (their order is the shown list's order).
TEST(SortKeys, RowsSortAsTheComparerSortsThem) {
  XELLibrary library;
  auto* main = new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"MAIN"));
  const std::u16string names[] = {u"", u"x 9", u"X 10", u"x 010", u"élan", u"Élan", u"a2b10", u"a2b9", u"ab"};
  const std::string dates[] = {"", "2011-03-05  9:00:00", "2011-03-05  14:07:00", "2010-12-31  23:59:59"};
  std::mt19937 random(7);
  std::vector<XELLibraryFile*> shown;
  for (int i = 0; i < 400; ++i) {
    const std::string n = std::to_string(i);
    auto* book = new XELLibraryFile(library, nullptr, main, "100",
                                    XELWideString(u"/books/s" + std::u16string(n.begin(), n.end()) + u".qlb"));
    book->authorDisplay = XELWideString(names[random() % std::size(names)]);
    book->title = XELWideString(names[random() % std::size(names)]);
    // Draws from the first three names only, so many rows tie on the series.
    book->series = XELWideString(names[random() % 3]);
    book->lastReadText = dates[random() % std::size(dates)];
    book->bookSizeText = std::to_string(random() % 20);
    // Gives -1 to 3, so a negative value is sorted as well.
    book->percent = static_cast<std::int32_t>(random() % 5) - 1;
    book->missing = random() % 4 == 0;
    XELPutInShown(library, book);
    shown.push_back(book);
  }
  std::vector<XELLibraryFile*> listOrder;
  // The order is read back from the library and not assumed to be the order of insertion, because
  // ties are judged by it.
  for (XELLibraryFile* b = library.firstShown; b != nullptr; b = b->nextShown) listOrder.push_back(b);
  // Single keys with few distinct values leave large groups of equal rows, where only stability
  // decides; the longer lists make later keys break the ties.
  const std::vector<std::vector<XELSortKey>> keyLists = {
      {{3}, {9}, {4}},
      {{4, true}},
      {{4, false, true}, {3, true, true}},
      {{XELSortKey::kPlainAuthor}, {XELSortKey::kPlainTitle}},
      {{XELSortKey::kPlainTitle, true}, {23}},
      {{14, true}},
      {{20}, {23, true}},
      {{23}, {25, true}, {4}},
      {{26}, {1}},
      {{27}, {13}},
      {{13}},
  };
  for (std::size_t k = 0; k < keyLists.size(); ++k) {
    const std::vector<XELSortKey>& keys = keyLists[k];
    std::vector<XELLibraryFile*> expected = listOrder;
    // Starts from the shown order, so equal rows keep it, under a reversed key too. The test has
    // to be "< 0": with "<= 0" equal rows would each count as less than the other, which
    // std::stable_sort does not allow.
    std::stable_sort(expected.begin(), expected.end(),
                     [&](XELLibraryFile* a, XELLibraryFile* b) { return XELCompareBooks(keys, *a, *b) < 0; });
    // Emptied so that the rows compared below come from this sort and not from the key list
    // before.
    library.rows.clear();
    XELSortRows(library, keys);
    // Compares pointers, so two equal rows that changed places also fail.
    ASSERT_EQ(library.rows, expected) << "key list " << k;
    // Each book carries its own row number, which must be renewed by every sort; one left from the
    // key list before would show here.
    for (std::size_t r = 0; r < library.rows.size(); ++r) ASSERT_EQ(library.rows[r]->row, static_cast<std::int32_t>(r));
  }
}
