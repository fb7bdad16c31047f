// Author and title detection, the name-shape test and shared paragraphs, on
// small libraries of real book files in a private folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "XEL_LibraryDetect.h"
#include "XEL_Progress.h"
#include "library_test_util.h"

using namespace librarytest;

namespace {

// Exercises how a book without author and title gets them from its opening paragraphs. The tests
// cover the text shape checks first, then the look-up of known author names, whole detection runs,
// detection by capital letters, and paragraphs shared by two books. Each test fills its own
// library with known names and small book files, runs one step or a full detection, and compares
// the record's author and title. A successful detection also takes the book out of the
// preview-line index, which later detections consult.
XELWideString W(std::u16string_view text) {
  return XELWideString(text);
}

// Makes an owned copy, so the text of a temporary result stays valid while the check compares and
// prints it.
std::u16string S(const XELWideString& text) {
  return std::u16string(text.View());
}

using Library = ParagraphLibrary;

// Several authors are held in one string separated by "\r\n", so the expected author text must
// include those separators.
void ExpectNamed(const XELLibraryFile& book, std::u16string_view author, std::u16string_view title) {
  EXPECT_EQ(S(book.author), author);
  EXPECT_EQ(S(book.title), title);
}

}  // namespace

// --- Text tests ---------------------------------------------------------------

TEST(AuthorDetection, TitleLikeAndNameShapedTables) {
  struct Case {
    std::u16string_view text;
    bool titleLike, nameShaped;
  };
  // A name needs two to four words in these rows: "Doe" and the six-word line fail while "Mary Ann
  // Van Dyke" passes. An initial needs its dot, so "J. Doe" passes and "A Doe" does not. Commas
  // and digits rule a name out but still allow a title.
  const Case cases[] = {
      {u"The Long Road", true, true},  // three words of letters
      {u"ab", false, false},
      {u"  ab  ", false, false},
      {u"-----", false, false},
      {u"Wait-----for it", false, false},
      {u"12345 678", false, false},
      {u"R2-D2 and C3", true, false},  // 5 of 12 units are letters with case
      {u"J. Doe", true, true},
      {u"J.K.Doe", true, true},
      {u"Doe John", true, true},
      {u"Mary Ann Van Dyke", true, true},
      {u"Doe", true, false},
      {u"A Doe", true, false},
      {u"Doe, John", true, false},
      {u"John 2nd", true, false},
      {u"One Two Three Four Five Six", true, false},
      {u"Chapter 1", true, false},
      {u"", false, false},
  };
  for (const Case& c : cases) {
    // Narrowing the units is only for the failure message; the checks use the original text.
    std::string name(c.text.begin(), c.text.end());
    EXPECT_EQ(XELIsTitleLike(c.text), c.titleLike) << name;
    EXPECT_EQ(XELIsNameShaped(c.text), c.nameShaped) << name;
  }
}

TEST(AuthorDetection, ShapeFlagsTable) {
  struct Case {
    std::u16string_view line;
    std::uint32_t flags;
  };
  // The values are bit sets. "J Doe" gives 44, which is 36 | 40: a lone capital counts both like
  // the "DOE" of "DOE John" and like the "Doe" of "Doe John". Lines of one or three words give 1,
  // and two words with a hyphen or digit give 2.
  const Case cases[] = {
      {u"DOE John", 36}, {u"DOE JOHN", 20},     {u"Doe John", 40},      {u"J Doe", 44}, {u"doe john", 0},
      {u"Doe", 1},       {u"THE LONG ROAD", 1}, {u"DOE-SMITH John", 2}, {u"Doe 2", 2},  {u"ÉMILE Zola", 36},
  };
  for (const Case& c : cases)
    EXPECT_EQ(XELNameShapeFlags(c.line), c.flags) << std::string(c.line.begin(), c.line.end());
}

// --- Candidates from the author-name index -----------------------------------

TEST(AuthorDetection, PrefixNeedsAKnownNameAndAnUnnamedBook) {
  Library l;
  l.Author(u"Doe John");
  l.Author(u"Roe");
  XELLibraryFile& book = l.Unnamed({u"DOE John", u"The Long Road"});
  // The known name must stand whole at the start of the line. Case is ignored and the result has
  // the spelling of the index, so "Doe Jo" is too short to match.
  EXPECT_EQ(S(book.FindAuthorPrefix(u"DOE JOHN and more")), u"Doe John");
  EXPECT_EQ(S(book.FindAuthorPrefix(u"Roe Mary")), u"Roe");
  EXPECT_EQ(S(book.FindAuthorPrefix(u"Doe Jo")), u"");
  EXPECT_EQ(S(book.FindAuthorPrefix(u"Zed")), u"");
  EXPECT_EQ(book.AuthorMatchLength(u"DOE JOHNSON"), 8);
  // Unlike the prefix search, this length counts a partial match: "Doe Jim" shares "Doe J" with
  // "Doe John", which is 5 units.
  EXPECT_EQ(book.AuthorMatchLength(u"Doe Jim"), 5);

  XELLibraryFile& titled = l.Unnamed({u"Doe John", u"Other"});
  // The author is still empty here; the title alone is enough to shut the book out.
  titled.title = W(u"Set By Hand");
  EXPECT_EQ(S(titled.FindAuthorPrefix(u"Doe John")), u"") << "a book with a title gets no candidates";
  EXPECT_EQ(S(titled.FindLetterSpacedAuthor(u"D o e  J o h n")), u"");

  auto* outside = new XELLibraryCollection(l.library, XELLibraryCollection::kOutsideFolder, W(u"Outside"));
  XELLibraryFile& foreign = l.Unnamed({u"Doe John", u"The Long Road"}, outside);
  EXPECT_EQ(S(foreign.FindAuthorPrefix(u"Doe John")), u"");
  // The call must leave the record alone even though its first line is a known author and its
  // second a plausible title.
  foreign.DetectAuthorTitle(W(u"Search of the author of the book"));
  EXPECT_TRUE(foreign.author.IsEmpty()) << "books outside the main collection are never changed";
}

TEST(AuthorDetection, OnlyTwoNeighboursAreTried) {
  Library l;
  // In sorted order these are Doe, Doe Adam, Doe John, Doe Johnny. A search finds the first name
  // not below the line and tries that one and the one before it.
  for (std::u16string_view name : {u"Doe", u"Doe Adam", u"Doe John", u"Doe Johnny"}) l.Author(name);
  XELLibraryFile& book = l.Unnamed({u"x"});
  EXPECT_EQ(S(book.FindAuthorPrefix(u"Doe Johnny Boy")), u"Doe Johnny");
  // "Doe Johnb" sorts just before "Doe Johnny", which does not match, so the node before it, "Doe
  // John", is tried and fits.
  EXPECT_EQ(S(book.FindAuthorPrefix(u"Doe Johnb")), u"Doe John") << "the node before the first not below";
  // "Doe" starts both lines but lies further back than the two neighbours.
  EXPECT_EQ(S(book.FindAuthorPrefix(u"Doe Bob")), u"");
  // The line sorts after "Doe Johnny", so "Doe John" is not reached, although it does start the
  // line.
  EXPECT_EQ(S(book.FindAuthorPrefix(u"Doe Johnz")), u"") << "past the last node only the last is tried";
}

TEST(AuthorDetection, LetterSpacedLines) {
  Library l;
  l.Author(u"Doe John");
  XELLibraryFile& book = l.Unnamed({u"x"});
  // One or two spaces between the words give the same result, so the width of the gap does not
  // matter as long as single letters stand apart.
  EXPECT_EQ(S(book.FindLetterSpacedAuthor(u"D o e  J o h n")), u"Doe John");
  EXPECT_EQ(S(book.FindLetterSpacedAuthor(u"D o e J o h n")), u"Doe John");
  EXPECT_EQ(S(book.FindLetterSpacedAuthor(u"D oe  J o h n")), u"") << "two adjacent units";
  EXPECT_EQ(S(book.FindLetterSpacedAuthor(u"Doe John")), u"");
  EXPECT_EQ(S(book.FindLetterSpacedAuthor(u"   ")), u"");
}

TEST(AuthorDetection, NamesEqualInNaturalOrderAreTwoNodes) {
  // "Agent 007" and "Agent 7" are equal in natural order; each is a node of
  // its own and each line finds its own name.
  Library l;
  l.Author(u"Agent 007");
  l.Author(u"Agent 7");
  XELLibraryFile& book = l.Unnamed({u"x"});
  // Natural order compares digit runs by value, so 007 and 7 tie. The look-up must still tell the
  // two spellings apart.
  EXPECT_EQ(S(book.FindAuthorPrefix(u"agent 007")), u"Agent 007");
  EXPECT_EQ(S(book.FindAuthorPrefix(u"agent 7")), u"Agent 7");
  EXPECT_EQ(S(book.FindAuthorPrefix(u"AGENT 7 Returns")), u"Agent 7");
  EXPECT_NE(book.FindAuthorNameNode(u"agent 007"), nullptr);
  EXPECT_NE(book.FindAuthorNameNode(u"agent 7"), nullptr);
  EXPECT_NE(book.FindAuthorNameNode(u"agent 007"), book.FindAuthorNameNode(u"agent 7"));
}

// --- Whole detection scenarios ------------------------------------------------

TEST(AuthorDetection, KnownAuthorLineThenTitle) {
  Library l;
  l.Author(u"Doe John");
  XELLibraryFile& book = l.Unnamed({u"DOE John", u"The Long Road", u"Once upon a time there was a road."});
  // The path is kept before detection because naming the book also renames its file and changes
  // the path in the record.
  std::string before = win::Utf16ToUtf8(book.path.View());
  book.DetectAuthorTitle(W(u"Search of the author of the book"));
  ExpectNamed(book, u"Doe John", u"The Long Road");
  EXPECT_TRUE(book.modified);
  EXPECT_FALSE(l.Indexed(book)) << "a named book leaves the preview-line index";
  // The book file follows the name template.
  std::string after = win::Utf16ToUtf8(book.path.View());
  EXPECT_NE(after, before);
  EXPECT_NE(after.find("Doe John - The Long Road"), std::string::npos) << after;
  EXPECT_TRUE(Exists(after));
  EXPECT_FALSE(Exists(before));
}

TEST(AuthorDetection, AuthorAndTitleInOneParagraph) {
  Library l;
  l.Author(u"Doe John");
  l.Author(u"Roe Mary");
  XELLibraryFile& one = l.Unnamed({u"Doe John. The Long Road", u"Chapter one begins here"});
  one.DetectAuthorTitle({});
  ExpectNamed(one, u"Doe John", u"The Long Road");

  // Two names before the title; the second comes from the rest.
  XELLibraryFile& two = l.Unnamed({u"Doe John, Roe Mary: A Shared Walk", u"Chapter one begins here"});
  two.DetectAuthorTitle({});
  // Each name found at the start is cut off and the rest searched again; what remains after the
  // colon becomes the title.
  ExpectNamed(two, u"Doe John\r\nRoe Mary", u"A Shared Walk");
}

TEST(AuthorDetection, LetterSpacedAuthorLine) {
  Library l;
  l.Author(u"Doe John");
  // The empty paragraphs around the title must not keep it from being found as the author's
  // neighbour.
  XELLibraryFile& book = l.Unnamed({u"D o e  J o h n", u"", u"The Long Road", u"", u"Text of the book starts."});
  book.DetectAuthorTitle({});
  ExpectNamed(book, u"Doe John", u"The Long Road");
}

TEST(AuthorDetection, CandidatesApplyLastFirstSoTheFirstLineLeads) {
  Library l;
  l.Author(u"Doe John");
  l.Author(u"Roe Mary");
  XELLibraryFile& book = l.Unnamed({u"Doe John", u"Roe Mary", u"The Long Road", u"Text"});
  book.DetectAuthorTitle({});
  // The authors must come out in the order of their lines, whatever order the candidates are
  // applied in.
  ExpectNamed(book, u"Doe John\r\nRoe Mary", u"The Long Road");
}

TEST(AuthorDetection, NeighbourScoresTieGoesToThePreviousParagraph) {
  Library l;
  l.Author(u"Doe John");
  // Before: first non-empty paragraph, 1 + 3. After: one empty paragraph
  // between and one after, 1 + 1 + 2.
  XELLibraryFile& tie = l.Unnamed({u"Road Home", u"Doe John", u"", u"Next Thing", u"", u"More"});
  tie.DetectAuthorTitle({});
  ExpectNamed(tie, u"Doe John", u"Road Home");
  // Written in capitals the next paragraph wins.
  XELLibraryFile& capitals = l.Unnamed({u"Road Home", u"Doe John", u"", u"NEXT THING", u"", u"More"});
  capitals.DetectAuthorTitle({});
  ExpectNamed(capitals, u"Doe John", u"NEXT THING");
  // A neighbour that is itself a known name, or no title, scores nothing.
  XELLibraryFile& none = l.Unnamed({u"Doe John", u"2009", u"-----"});
  none.DetectAuthorTitle({});
  ExpectNamed(none, u"", u"");
  EXPECT_TRUE(l.Indexed(none));
}

TEST(AuthorDetection, SplitAuthorAndTitleText) {
  Library l;
  XELLibraryFile& book = l.Book({u"x"});
  // True means that the text was not used. "Ro" is too short for a title, "Doe.Road" has no space
  // after the dot, and " . Road" has no author. The checks below confirm that these attempts
  // change nothing.
  EXPECT_TRUE(book.SetAuthorTitleFromText(W(u"Doe. Ro")));
  EXPECT_TRUE(book.SetAuthorTitleFromText(W(u"Doe.Road")));
  EXPECT_TRUE(book.SetAuthorTitleFromText(W(u" . Road")));
  ExpectNamed(book, u"", u"");
  EXPECT_FALSE(book.modified);
  // False reports success: the text was split at the dot and both fields were set.
  EXPECT_FALSE(book.SetAuthorTitleFromText(W(u"Doe. Road")));
  ExpectNamed(book, u"Doe", u"Road");
}

// --- Name shape ------------------------------------------------------------------

TEST(AuthorDetection, ByCapitalsNamesTheOneSurnameFirstLine) {
  Library l;
  XELLibraryFile& book = l.Unnamed({u"THE LONG ROAD", u"DOE John", u"Novel", u"2009"});
  // Exactly one line has the flags 36, so it becomes the author, spelled as in the book because no
  // name index is involved here.
  EXPECT_TRUE(book.DetectAuthorByCapitals());
  EXPECT_EQ(book.previewLines[1]->shapeFlags, 36u);
  EXPECT_EQ(book.previewLines[0]->shapeFlags, 1u);
  ExpectNamed(book, u"DOE John", u"THE LONG ROAD");

  // Two lines of 36 and none of 20: nothing; with exactly one 20 line, it.
  XELLibraryFile& two = l.Unnamed({u"Long Road", u"DOE John", u"ROE Mary", u"Novel"});
  EXPECT_FALSE(two.DetectAuthorByCapitals());
  // Two lines with 36 cancel each other out, but the single line with 20 decides.
  XELLibraryFile& twenty = l.Unnamed({u"DOE John", u"ROE Mary", u"SMITH PAUL", u"The Long Road", u"Text"});
  EXPECT_TRUE(twenty.DetectAuthorByCapitals());
  EXPECT_EQ(S(twenty.author), u"SMITH PAUL");

  // Three preview lines, or an initial as first word, name nobody.
  XELLibraryFile& three = l.Unnamed({u"THE LONG ROAD", u"DOE John", u"Novel"});
  EXPECT_FALSE(three.DetectAuthorByCapitals());
  // "J Doe" gives 44 and not 36, so it is not accepted as a surname in capitals.
  XELLibraryFile& initial = l.Unnamed({u"THE LONG ROAD", u"J Doe", u"Novel", u"2009"});
  EXPECT_FALSE(initial.DetectAuthorByCapitals());
  EXPECT_EQ(initial.previewLines[1]->shapeFlags, 44u);
}

TEST(AuthorDetection, ByCapitalsRefusesAnEmptyPreviewEntry) {
  Library l;
  XELLibraryFile& book = l.Unnamed({u"THE LONG ROAD", u"DOE John", u"Novel", u"2009"});
  // The lines leave the index first, so it holds none of them when entry 3 is destroyed.
  book.SetPreviewLinesIndexed(false);
  book.previewLines[3].reset();
  // The other lines would be enough for a match, so the refusal comes from the empty entry alone.
  EXPECT_FALSE(book.DetectAuthorByCapitals());
  EXPECT_TRUE(book.author.IsEmpty());
}

// --- Shared paragraphs --------------------------------------------------------------

TEST(AuthorDetection, SharedNameParagraphNamesBothBooks) {
  Library l;
  // No author is registered, so the name can only come from its shape and from standing in two
  // books with different titles.
  XELLibraryFile& a = l.Unnamed({u"Doe John", u"The Long Road"});
  XELLibraryFile& b = l.Unnamed({u"Doe John", u"A Short Walk"});
  a.DetectAuthorTitle({});
  ExpectNamed(a, u"Doe John", u"The Long Road");
  // Only a was asked to detect, yet b is named in the same step and leaves the index too.
  ExpectNamed(b, u"Doe John", u"A Short Walk");
  EXPECT_FALSE(l.Indexed(a));
  EXPECT_FALSE(l.Indexed(b));
}

TEST(AuthorDetection, SharedParagraphNeedsANameAndDifferentTitles) {
  Library l;
  XELLibraryFile& a = l.Unnamed({u"Doe John", u"The Long Road"});
  // Both lines differ only in letter case. The titles therefore count as equal, and the shared
  // name proves nothing about either book.
  XELLibraryFile& b = l.Unnamed({u"doe john", u"THE LONG ROAD"});
  a.DetectFromSharedParagraph(b);
  ExpectNamed(a, u"", u"");
  ExpectNamed(b, u"", u"");
  // Here the titles differ, but "Chapter 1" is not shaped like a name, so the shared paragraph is
  // no author.
  XELLibraryFile& c = l.Unnamed({u"Chapter 1", u"The Long Road"});
  XELLibraryFile& d = l.Unnamed({u"Chapter 1", u"A Short Walk"});
  c.DetectFromSharedParagraph(d);
  ExpectNamed(c, u"", u"");
  ExpectNamed(d, u"", u"");
}

TEST(AuthorDetection, DetectionStopsWhenThePreviewIndexChanges) {
  // Three books share the name paragraph: the first comparison that names
  // two of them changes the index and ends the walk, so the third stays.
  Library l;
  XELLibraryFile& a = l.Unnamed({u"Doe John", u"The Long Road"});
  XELLibraryFile& b = l.Unnamed({u"Doe John", u"A Short Walk"});
  XELLibraryFile& c = l.Unnamed({u"Doe John", u"Third Story"});
  a.DetectAuthorTitle({});
  ExpectNamed(a, u"Doe John", u"The Long Road");
  // Which of the two is named depends on the order of the walk, so only the number is checked.
  int named = (b.author.IsEmpty() ? 0 : 1) + (c.author.IsEmpty() ? 0 : 1);
  EXPECT_EQ(named, 1);
}

TEST(AuthorDetection, UnreadableBookIsMarkedMissingAndLeftAlone) {
  Library l;
  l.Author(u"Doe John");
  XELLibraryFile& book = l.Unnamed({u"Doe John", u"The Long Road"});
  // The cache is emptied before the file is removed, so detection has to go to the file and finds
  // it gone.
  l.library.cache.Clear();
  std::filesystem::remove(win::Utf16ToUtf8(book.path.View()));
  book.DetectAuthorTitle({});
  EXPECT_TRUE(book.missing);
  ExpectNamed(book, u"", u"");
}

TEST(AuthorDetection, ProgressShowsTwiceTheLinesAndIsHidden) {
  // The display records each call as text, so both the order and the arguments can be checked
  // afterwards.
  struct Display : XELProgressDisplay {
    std::vector<std::string> calls;
    void Begin(std::int32_t maximum, const XELWideString& caption) override {
      calls.push_back("begin " + std::to_string(maximum) + " " + win::Utf16ToUtf8(caption.View()));
    }
    void SetPosition(std::int32_t position) override { calls.push_back("at " + std::to_string(position)); }
    void SetMaxAndPosition(std::int32_t, std::int32_t) override { calls.push_back("max"); }
    void End() override { calls.push_back("end"); }
  } display;
  XELSetProgressDisplay(&display);
  Library l;
  l.Author(u"Doe John");
  XELLibraryFile& book = l.Unnamed({u"Doe John", u"The Long Road", u"Text"});
  book.DetectAuthorTitle(W(u"Search of the author of the book"));
  // The display is a local object, so it must be unregistered before it goes out of scope.
  XELSetProgressDisplay(nullptr);
  ExpectNamed(book, u"Doe John", u"The Long Road");
  // Taking the front of an empty vector is undefined, so the test stops here if nothing was
  // recorded.
  ASSERT_FALSE(display.calls.empty());
  // Three preview lines give a maximum of 6.
  EXPECT_EQ(display.calls.front(), "begin 6 Search of the author of the book");
  EXPECT_EQ(display.calls.back(), "end");
}
