// The advanced search's matcher: the phrase test with its wildcards, fuzzy
// score and case; the order of the criteria; the range rules; and the
// full-text search in real book files.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "XELChars.h"
#include "XEL_LibraryMatch.h"
#include "XEL_LibrarySimilar.h"
#include "library_test_util.h"

namespace {

using namespace librarytest;

struct PhraseCase {
  const char16_t* text;
  const char16_t* phrase;
  bool exact, fuzzy, caseSensitive;
  std::int32_t level;
  bool fails;
};

TEST(SearchPhrase, WordsWildcardsCaseAndBlanks) {
  const PhraseCase cases[] = {
      // Every phrase word equals some word of the field, in any order.
      {u"Tolstoy Leo", u"leo tolstoy", false, false, false, 50, false},
      // The exact phrase is one substring: not in that order.
      {u"Tolstoy Leo", u"leo tolstoy", true, false, false, 50, true},
      {u"Tolstoy Leo", u"tolstoy   leo", true, false, false, 50, false},
      {u"Dostoevski", u"*ski", false, false, false, 50, false},
      {u"Dostoevski", u"Dost*", false, false, false, 50, false},
      {u"Dostoevski", u"*oev*", false, false, false, 50, false},
      {u"Dostoevski", u"oev", false, false, false, 50, true},
      {u"Dostoevski", u"ski*", false, false, false, 50, true},
      {u"Dostoevski", u"*Dost", false, false, false, 50, true},
      // Both empty match; one empty fails; units up to U+0020 are blanks.
      {u"", u"", false, false, false, 50, false},
      {u" \t\r\n", u"", false, false, false, 50, false},
      {u"", u"leo", false, false, false, 50, true},
      {u"Leo", u" \x01 ", false, false, false, 50, true},
      {u"Leo\r\nTolstoy", u"leo tolstoy", true, false, false, 50, false},
      {u"Leo\x1fTolstoy", u"leo tolstoy", true, false, false, 50, false},
      // Case.
      {u"Tolstoy", u"tolstoy", false, false, true, 50, true},
      {u"Tolstoy", u"Tolstoy", false, false, true, 50, false},
      {u"Tolstoy", u"tolstoy", false, false, false, 50, false},
      {u"Ärger", u"ä*", false, false, false, 50, false},
      // Every phrase word must be found; one missing fails.
      {u"War and Peace", u"peace war", false, false, false, 50, false},
      {u"War and Peace", u"peace love", false, false, false, 50, true},
      // A lone "*" has no word: any non-empty field.
      {u"anything", u"*", false, false, false, 50, false},
      {u"", u"*", false, false, false, 50, true},
      // Fuzzy: the score against level x length / 100.
      {u"Tolstoy", u"TOLSTX", false, true, false, 100, true},
      {u"Tolstoy", u"TOLSTX", false, true, false, 50, false},
      {u"Tolstoy", u"tolsto", false, true, false, 100, false},
      {u"abc", u"qqqqqq", false, true, false, 0, false},
      {u"abc", u"qqqqqq", false, true, false, 17, true},
  };
  for (const PhraseCase& c : cases)
    EXPECT_EQ(XELTextFailsPhrase(c.exact, c.fuzzy, c.text, c.phrase, c.caseSensitive, c.level), c.fails)
        << win::Utf16ToUtf8(c.text) << " / " << win::Utf16ToUtf8(c.phrase) << " exact " << c.exact << " fuzzy "
        << c.fuzzy << " case " << c.caseSensitive << " level " << c.level;
}

TEST(SearchPhrase, FuzzyThresholdIsIntegerDivisionOfLevelTimesLength) {
  // A six-letter word sharing five letters scores 5: enough from level 50
  // (needs 3) up to 99 (needs 5), not at 100 (needs 6).
  ASSERT_EQ(XELTextSimilarity::Score(nullptr, XELWideString(u"TOLSTOY"), XELWideString(u"TOLSTX")), 5);
  for (std::int32_t level : {0, 50, 83, 99}) EXPECT_TRUE(XELWordMatchesFuzzy(u"Tolstoy", u"tolstx", false, level));
  EXPECT_FALSE(XELWordMatchesFuzzy(u"Tolstoy", u"tolstx", false, 100));
  // With case the units are compared as they are.
  EXPECT_FALSE(XELWordMatchesFuzzy(u"tolstoy", u"TOLSTX", true, 34));
}

// The fuzzy test settles most words without the score (a word too short
// for the threshold, or sharing no two units in a row with the phrase
// word); its answers must be the score's own, with and without case.
TEST(SearchPhrase, FuzzyAnswersAreTheScoresOwn) {
  std::mt19937 random(64);
  const char16_t letters[] = u"abAB\u00E9\u00C9";
  auto word = [&] {
    std::u16string w(1 + random() % 7, u'a');
    for (char16_t& c : w) c = letters[random() % 6];
    return w;
  };
  auto upper = [](std::u16string w) {
    for (char16_t& c : w) c = XELToUpper(c);
    return w;
  };
  for (int k = 0; k < 3000; ++k) {
    const std::u16string t = word(), p = word();
    const bool caseSensitive = k % 2 == 0;
    const std::int32_t score = XELTextSimilarity::Score(nullptr, XELWideString(caseSensitive ? t : upper(t)),
                                                        XELWideString(caseSensitive ? p : upper(p)));
    for (std::int32_t level : {0, 1, 20, 50, 99, 100}) {
      const bool expected = score >= level * static_cast<std::int32_t>(p.size()) / 100;
      ASSERT_EQ(XELWordMatchesFuzzy(t, p, caseSensitive, level), expected) << "pair " << k << " level " << level;
    }
  }
}

// Records without files, filed into a library.
struct Books {
  XELLibrary library;
  XELLibraryCollection* main = new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"MAIN"));
  XELLibraryFile& Book(std::u16string author, std::u16string title) {
    auto* b = new XELLibraryFile(library, nullptr, main, "100", XELWideString(u"/books/" + title + u".qlb"));
    b->SetAuthor(XELWideString(author));
    b->SetTitle(XELWideString(title));
    return *b;
  }
};

XELSearchCriteria InForce() {
  XELSearchCriteria c;
  c.inForce = true;
  return c;
}

void SetText(XELSearchCriteria& c, std::int32_t row, std::u16string text) {
  c.text[row].value = XELWideString(text);
  c.text[row].set = !text.empty();
  if (row != kSearchContent) c.text[row].active = true;
}

TEST(SearchMatcher, OnlyInForceAndAmongMarked) {
  Books s;
  XELLibraryFile& b = s.Book(u"Tolstoy Leo", u"War");
  XELSearchCriteria c;
  EXPECT_FALSE(XELMatchesSearch(c, b)) << "the dialog's last result was not OK";
  c.inForce = true;
  EXPECT_TRUE(XELMatchesSearch(c, b));
  c.markedOnly = true;
  EXPECT_FALSE(XELMatchesSearch(c, b));
  b.marked = true;
  EXPECT_TRUE(XELMatchesSearch(c, b));
}

TEST(SearchMatcher, TextRowsAuthorStoredThenShownAnyFieldAndCollection) {
  Books s;
  XELLibraryFile& b = s.Book(u"Tolstoy Leo", u"War and Peace");
  b.authorDisplay = XELWideString(u"Count Tolstoy");
  XELSearchCriteria c = InForce();
  SetText(c, kSearchAuthor, u"leo tolstoy");
  EXPECT_TRUE(XELMatchesSearch(c, b));
  SetText(c, kSearchAuthor, u"count");  // only the displayed author has it
  EXPECT_TRUE(XELMatchesSearch(c, b));
  SetText(c, kSearchAuthor, u"pushkin");
  EXPECT_FALSE(XELMatchesSearch(c, b));
  // An active row with an empty text wants an empty field.
  c = InForce();
  SetText(c, kSearchComments, u"");
  EXPECT_TRUE(XELMatchesSearch(c, b));
  SetText(c, kSearchTitle, u"");
  EXPECT_FALSE(XELMatchesSearch(c, b));
  // Any field: the series, the book file, the collection's name.
  c = InForce();
  SetText(c, kSearchAnyField, u"*peace*");
  EXPECT_TRUE(XELMatchesSearch(c, b));
  SetText(c, kSearchAnyField, u"*/books/*");
  EXPECT_TRUE(XELMatchesSearch(c, b));
  SetText(c, kSearchAnyField, u"main");
  EXPECT_TRUE(XELMatchesSearch(c, b));
  SetText(c, kSearchAnyField, u"*nowhere*");
  EXPECT_FALSE(XELMatchesSearch(c, b));
  c = InForce();
  SetText(c, kSearchCollection, u"MAIN");
  c.text[kSearchCollection].caseSensitive = true;
  EXPECT_TRUE(XELMatchesSearch(c, b));
  SetText(c, kSearchCollection, u"main");
  EXPECT_FALSE(XELMatchesSearch(c, b));
}

TEST(SearchMatcher, RangeRules) {
  Books s;
  XELLibraryFile& b = s.Book(u"A", u"B");
  XELSearchCriteria c = InForce();
  // A ticked date row without a bound wants an empty date.
  c.dates[1].active = true;
  EXPECT_TRUE(XELMatchesSearch(c, b));
  b.importDateText = "2020-05-01  10:00:00";
  EXPECT_FALSE(XELMatchesSearch(c, b));
  c.dates[1].value[0] = "2020-01-01  00:00:00";
  c.dates[1].valid[0] = true;
  EXPECT_TRUE(XELMatchesSearch(c, b));
  c.dates[1].value[1] = "2020-04-30  23:59:59";
  c.dates[1].valid[1] = true;
  EXPECT_FALSE(XELMatchesSearch(c, b));
  b.importDateText.clear();
  EXPECT_FALSE(XELMatchesSearch(c, b)) << "an empty date with a bound in force";
  // Read time by value: 10:00:00 lies between 9:00:00 and 11:00:00, and
  // 9:59:59 is not below 10:00:00 as a text would be.
  c = InForce();
  c.readTime.active = true;
  c.readTime.value[0] = "9:00:00";
  c.readTime.value[1] = "11:00:00";
  c.readTime.valid[0] = c.readTime.valid[1] = true;
  b.readTimeText = "10:00:00";
  EXPECT_TRUE(XELMatchesSearch(c, b));
  b.readTimeText = "12:00:00";
  EXPECT_FALSE(XELMatchesSearch(c, b));
  // Sizes by natural order: 9 is below 10.
  c = InForce();
  c.sizes[0].active = true;
  c.sizes[0].value[0] = "10";
  c.sizes[0].valid[0] = true;
  b.bookSizeText = "9";
  EXPECT_FALSE(XELMatchesSearch(c, b));
  b.bookSizeText = "100";
  EXPECT_TRUE(XELMatchesSearch(c, b));
  // A bound kept after its flag went false is not in force.
  c.sizes[0].valid[0] = false;
  EXPECT_FALSE(XELMatchesSearch(c, b)) << "no bound: only empty sizes";
  // Percent and compression have no box.
  c = InForce();
  c.percent[0] = 100;
  c.percentValid[0] = true;
  b.percent = 99;
  EXPECT_FALSE(XELMatchesSearch(c, b));
  b.percent = 100;
  EXPECT_TRUE(XELMatchesSearch(c, b));
  c.compression[1] = 3;
  c.compressionValid[1] = true;
  b.compression = 4;
  EXPECT_FALSE(XELMatchesSearch(c, b));
  // State: the empty item wants neither missing nor "not a book".
  c = InForce();
  c.stateActive = true;
  EXPECT_TRUE(XELMatchesSearch(c, b));
  b.noAuthorTitle = true;
  EXPECT_FALSE(XELMatchesSearch(c, b));
  c.state = 2;
  EXPECT_TRUE(XELMatchesSearch(c, b));
  b.missing = true;  // missing counts before "not a book"
  EXPECT_EQ(XELSearchStateOf(b), 1);
  EXPECT_FALSE(XELMatchesSearch(c, b));
}

// Book files with paragraphs of words, searched inside.
struct Shelf {
  TempDir dir;
  XELLibrary library;
  XELLibraryCollection* main = new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"MAIN"));
  XELLibraryFile& Book(const std::string& name, const std::vector<std::u16string>& paragraphs,
                       XELLibraryCollection* collection = nullptr, bool withIndex = true) {
    TextBuilder text;
    AddParagraphs(text, paragraphs);
    XELOpt options;
    std::vector<std::pair<std::u16string, Bytes>> streams = {
        {u"Text", text.Bytes_()}, {u"IndexRaw", text.lines}, {u"Options", TreeBytes(options)}};
    if (withIndex) streams.push_back({u"Index", text.lines});
    MakeBook(dir.File(name), streams);
    return *new XELLibraryFile(library, nullptr, collection != nullptr ? collection : main, "0", dir.Wide(name));
  }
};

TEST(SearchContent, ThePhraseWithinOneParagraphMarksKeptAndReferencesGiven) {
  Shelf s;
  XELLibraryFile& b = s.Book("a.qlb", {u"The quick brown fox", u"jumps over the lazy dog"});
  XELSearchCriteria c = InForce();
  std::int32_t searched = 0;
  c.afterContentSearch = [&] { ++searched; };
  SetText(c, kSearchContent, u"fox QUICK");
  XELSearchMatcher matcher(c);
  EXPECT_TRUE(matcher.Matches(b));
  EXPECT_EQ(b.found, 2);
  EXPECT_EQ(b.openCount, 0);
  EXPECT_EQ(b.container, nullptr);
  EXPECT_EQ(searched, 1);
  // Within one search the mark stands: the file is not read again.
  std::filesystem::remove(s.dir.File("a.qlb"));
  EXPECT_TRUE(matcher.Matches(b));
  EXPECT_EQ(searched, 1);
  EXPECT_FALSE(b.missing);

  // The words of one phrase must share a paragraph.
  XELLibraryFile& d = s.Book("d.qlb", {u"The quick brown fox", u"jumps over the lazy dog"});
  SetText(c, kSearchContent, u"fox jumps");
  EXPECT_FALSE(XELMatchesSearch(c, d));
  EXPECT_EQ(d.found, 1);
  d.found = 0;
  c.text[kSearchContent].exact = true;
  SetText(c, kSearchContent, u"lazy dog");
  EXPECT_TRUE(XELMatchesSearch(c, d));
  EXPECT_EQ(d.openCount, 0);
}

TEST(SearchContent, CheaperCriteriaFirstAndBooksWithoutText) {
  Shelf s;
  XELLibraryFile& b = s.Book("a.qlb", {u"needle in a haystack"});
  b.SetTitle(XELWideString(u"Hay"));
  XELSearchCriteria c = InForce();
  std::int32_t searched = 0;
  c.afterContentSearch = [&] { ++searched; };
  SetText(c, kSearchContent, u"needle");
  SetText(c, kSearchTitle, u"straw");
  EXPECT_FALSE(XELMatchesSearch(c, b));
  EXPECT_EQ(searched, 0) << "a failing title ends the book before its file is opened";
  EXPECT_EQ(b.found, 0);

  // Books of an outside index database or a MyHomeLib list (an .inpx
  // catalogue) have no text: never a content match, other rows still work.
  for (std::int32_t kind : {XELLibraryCollection::kOutsideIndex, XELLibraryCollection::kMyHomeLib}) {
    auto* other = new XELLibraryCollection(s.library, kind, XELWideString(u"lib.inpx"));
    XELLibraryFile& listed = s.Book("listed" + std::to_string(kind) + ".qlb", {u"needle"}, other);
    XELSearchCriteria t = InForce();
    SetText(t, kSearchContent, u"needle");
    EXPECT_FALSE(XELMatchesSearch(t, listed));
    EXPECT_EQ(listed.openCount, 0);
    XELSearchCriteria any = InForce();
    SetText(any, kSearchCollection, u"*inpx");
    EXPECT_TRUE(XELMatchesSearch(any, listed));
  }
}

TEST(SearchContent, MissingStreamMarksTheBookAndUnreadableFilesDoNotMatch) {
  Shelf s;
  XELLibraryFile& noIndex = s.Book("n.qlb", {u"needle"}, nullptr, false);
  XELSearchCriteria c = InForce();
  SetText(c, kSearchContent, u"needle");
  EXPECT_FALSE(XELMatchesSearch(c, noIndex));
  EXPECT_TRUE(noIndex.missing);
  EXPECT_EQ(noIndex.openCount, 0);
  EXPECT_EQ(noIndex.container, nullptr);

  // Not a book file at all: no match, the reference given back.
  WriteFile(s.dir.File("junk.qlb"), Text("this is not a container"));
  auto* junk = new XELLibraryFile(s.library, nullptr, s.main, "0", s.dir.Wide("junk.qlb"));
  EXPECT_FALSE(XELMatchesSearch(c, *junk));
  EXPECT_EQ(junk->openCount, 0);
  // A file that is not there.
  auto* gone = new XELLibraryFile(s.library, nullptr, s.main, "0", s.dir.Wide("gone.qlb"));
  EXPECT_FALSE(XELMatchesSearch(c, *gone));
  EXPECT_EQ(gone->openCount, 0);

  // A book the reader holds open keeps its reference.
  XELLibraryFile& held = s.Book("h.qlb", {u"needle"});
  held.AddRef();
  ASSERT_EQ(held.openCount, 1);
  EXPECT_TRUE(XELMatchesSearch(c, held));
  EXPECT_EQ(held.openCount, 1);
  EXPECT_NE(held.container, nullptr);
  held.Release();
}

}  // namespace
