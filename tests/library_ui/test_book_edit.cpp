// What the batch edits and the book information editor compute: merged
// lines, series texts, common values, case styles, series split, picked
// lines, candidate cut and list orders; and the paragraph editor's tagged
// text both ways over a real book container.
#include <gtest/gtest.h>

#include "../container/container_test_util.h"
#include "XEL_BookEdit.h"
#include "XEL_Files.h"
#include "XEL_MarkupTables.h"
#include "XEL_Options.h"
#include "XEL_ParagInfo.h"
#include "XEL_TaggedLine.h"
#include "XEL_TextAtom.h"

using namespace containertest;

namespace {

// Modes 1 and 2 work line by line and close the lines they return with CR LF, whichever line ends
// came in, while mode 0 hands back the entered text as it is. Mode 2 takes out one current line
// for an entered line: with A entered against A, B, A the first A goes and B, A stays.
TEST(BookEditMerge, ReplaceAddRemove) {
  struct Case {
    const char16_t* current;
    const char16_t* entered;
    int mode;
    const char16_t* expected;
  };
  const Case cases[] = {
      {u"Tolstoy", u"Tolstoy\r\nChekhov", 1, u"Tolstoy\r\nChekhov\r\n"},
      // Case counts: an entered "tolstoy" is another line.
      {u"Tolstoy", u"tolstoy", 1, u"Tolstoy\r\ntolstoy\r\n"},
      // An entered line is added once, trimmed; empty ones are skipped.
      {u"", u"  Gogol \n\nGogol", 1, u"Gogol\r\n"},
      {u"A\r\nB\r\nA", u"A", 2, u"B\r\nA\r\n"},
      {u"A\nB", u"A\r\nB", 2, u""},
      {u"A\r\nB", u"C", 2, u"A\r\nB\r\n"},
      {u"Old", u"New", 0, u"New"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(XELMergeFieldText(c.current, c.entered, c.mode), c.expected)
        << "mode " << c.mode << " entered " << std::string(c.entered, c.entered + 3);
}

// A true flag takes the entered half, a false one keeps the book's own. The halves are joined by a
// backslash, which falls away with an empty series: with only the series flag set, an empty series
// and an ignored 9 entered, the book's own number 2 is what remains.
TEST(BookEditSeries, FullSeriesTable) {
  struct Case {
    bool series, number;
    const char16_t* s;
    const char16_t* n;
    const char16_t* expected;
  };
  // The book: series "Old", number "2".
  const Case cases[] = {
      {true, true, u"Saga", u"5", u"Saga\\5"},  {true, true, u"", u"5", u"5"},
      {true, false, u"Saga", u"9", u"Saga\\2"}, {true, false, u"", u"9", u"2"},
      {false, true, u"x", u"7", u"Old\\7"},
  };
  for (const Case& c : cases) EXPECT_EQ(XELComposeSeries(c.series, c.number, c.s, c.n, u"Old", u"2"), c.expected);
  // The book has no series here and none is taken from the entry, so the number must stand without
  // a leading backslash.
  EXPECT_EQ(XELComposeSeries(false, true, u"", u"7", u"", u"2"), u"7");
}

// The texts are folded in one book at a time, so a field's result depends on the whole sequence
// and not on the last pair compared.
TEST(BookEditCommon, DifferingTextsBecomeEmptyComparedWithCase) {
  XELEditCommon common;
  // The arrays are positional: their order must follow the index constants of XELEditCommon, or a
  // check below would look at another field.
  std::u16string a[XELEditCommon::kCount] = {u"a.txt", u"War", u"Tolstoy", u"Fiction", u"", u"S", u"1"};
  std::u16string b[XELEditCommon::kCount] = {u"b.txt", u"war", u"Tolstoy", u"Fiction", u"", u"S", u"1"};
  std::u16string c[XELEditCommon::kCount] = {u"c.txt", u"War", u"Tolstoy", u"fiction", u"", u"S", u"1"};
  // The order of the three calls matters. Title differs at b and matches again at c, so an emptied
  // text must not be filled anew; category agrees for a and b and differs first at c, so an early
  // match is not final.
  common.Add(a);
  common.Add(b);
  common.Add(c);
  EXPECT_EQ(common.books, 3);
  EXPECT_EQ(common.text[XELEditCommon::kTitle], u"");  // War / war: empty, and stays so for the third
  EXPECT_EQ(common.text[XELEditCommon::kAuthor], u"Tolstoy");
  EXPECT_EQ(common.text[XELEditCommon::kCategory], u"");
  EXPECT_EQ(common.text[XELEditCommon::kSeries], u"S");
  EXPECT_EQ(common.text[XELEditCommon::kFileName], u"");
}

// Styles 1 and 2 are plain upper and lower case, and 4 raises only the first letter of the text.
// An unknown style such as 9 acts like 0 and leaves the text alone.
TEST(BookEditCase, Styles) {
  struct Case {
    const char16_t* text;
    int style;
    const char16_t* expected;
  };
  // Style 5 treats the lines separately: in both lines of the second case the last word is all
  // capitals and the words before it are capitalised. In style 3 an apostrophe starts a new word
  // (O'Neil), but a digit does not (Mc2x).
  const Case cases[] = {
      {u"leo tolstoy", 5, u"Leo TOLSTOY"}, {u"anna karenina\r\nwar and peace", 5, u"Anna KARENINA\r\nWar And PEACE"},
      {u"the WAR", 4, u"The war"},         {u"o'neil mc2x", 3, u"O'Neil Mc2x"},
      {u"Mixed Case", 1, u"MIXED CASE"},   {u"Mixed Case", 2, u"mixed case"},
      {u"Mixed Case", 0, u"Mixed Case"},   {u"Mixed Case", 9, u"Mixed Case"},
  };
  for (const Case& c : cases) EXPECT_EQ(XELApplyCaseStyle(c.text, c.style), c.expected) << c.style;
}

// The last separator decides, so "A - B - 3" keeps "A - B" as its series. What follows a dash need
// not be a number, as "Three" shows. Leading zeros and a plus sign are dropped from the number,
// and a text without a separator is all series.
TEST(BookEditSeries, SplitPickedLine) {
  struct Case {
    const char16_t* text;
    const char16_t* series;
    const char16_t* number;
  };
  const Case cases[] = {
      {u"Foundation 7", u"Foundation", u"7"},
      {u"Foundation 007", u"Foundation", u"7"},
      {u"Part-2", u"Part", u"2"},
      {u"A - B - 3", u"A - B", u"3"},
      {u"Sub-Series-Three", u"Sub-Series", u"Three"},
      {u"Dune", u"Dune", u""},
      {u"Book +5", u"Book", u"5"},
  };
  for (const Case& c : cases) {
    // Declared inside the loop, so a number left by one case cannot show up as the result of the
    // next.
    std::u16string s, n;
    XELSplitSeriesText(c.text, s, n);
    EXPECT_EQ(s, c.series);
    EXPECT_EQ(n, c.number);
  }
}

// The first argument is the field (0 author, 1 title) and the second tells whether the picked line
// joins the current text or replaces it. The line loses its outer punctuation first; if nothing is
// left, as with "...", the current text stays.
TEST(BookEditPick, TitleJoiningEntitiesAndFields) {
  EXPECT_EQ(XELPickLineText(1, true, u"War and", u"Peace"), u"War and Peace");
  // The current title already ends in a blank, and the join must not add a second one.
  EXPECT_EQ(XELPickLineText(1, true, u"War and ", u"Peace"), u"War and Peace");
  EXPECT_EQ(XELPickLineText(1, true, u"", u"\"Peace.\""), u"Peace");
  EXPECT_EQ(XELPickLineText(1, true, u"War", u"..."), u"War");
  EXPECT_EQ(XELPickLineText(1, false, u"War", u"- Peace -"), u"Peace");
  // Character references decode first; the ampersand goes, the comma is cut.
  const XELHTML_Check_Entities entities;
  const std::u16string line(entities.Decode(XELWideString(std::u16string_view(u"&amp;Smith&#44;"))).View());
  EXPECT_EQ(XELPickLineText(0, false, u"Old", line), u"Smith");
  // An author joins as a new line after CR LF, where a title joins with a blank.
  EXPECT_EQ(XELPickLineText(0, true, u"Old", line), u"Old\r\nSmith");
  // With an empty current text there is nothing to join to, so no separator is put in front.
  EXPECT_EQ(XELPickLineText(4, true, u"", u"Note"), u"Note");
  std::u16string text;
  // The result comes through the last argument and the return value tells whether there is one. A
  // picked 7 is added to the series already entered, giving a text that XELSplitSeriesText can
  // take apart again.
  ASSERT_TRUE(XELPickSeriesText(true, u"Foundation", u"", u"7", text));
  EXPECT_EQ(text, u"Foundation 7");
  // Only dashes are left to pick from, so the call refuses and gives no series text.
  EXPECT_FALSE(XELPickSeriesText(true, u"Foundation", u"", u"--", text));
  // The move is made within a line, so two authors stay two lines, and a single word has nothing
  // to change places with.
  EXPECT_EQ(XELMoveLastWordFirst(u"Leo Tolstoy\r\nAnton Chekhov"), u"Tolstoy Leo\r\nChekhov Anton");
  EXPECT_EQ(XELMoveLastWordFirst(u"Plato"), u"Plato");
}

TEST(BookEditLists, CategoryOrdersAndTabsShownAsBackslash) {
  // Both modes get the same three names in the same order, so only the sort can make the
  // difference. Mode 0 puts a subcategory right after its parent; mode 1 puts the top-level names
  // first, which moves "Fiction\Fantasy" behind "History".
  for (int mode : {0, 1}) {
    XELCategorySort list(mode);
    list.Add(u"Fiction\tFantasy");
    list.Add(u"History");
    list.Add(u"Fiction");
    std::vector<std::u16string> names;
    for (const auto* item : list.Sort()) names.push_back(item->DisplayName());
    if (mode == 0)
      EXPECT_EQ(names, (std::vector<std::u16string>{u"Fiction", u"Fiction\\Fantasy", u"History"}));
    else
      EXPECT_EQ(names, (std::vector<std::u16string>{u"Fiction", u"History", u"Fiction\\Fantasy"}));
  }
  // Mode 2 sorts by the second argument downwards, then by the third downwards, then by name. So
  // 90 leads although its third value is only 1, "long" with 9 comes before the two with 3, and
  // "a" precedes "b" although it was added later.
  XELCategorySort scores(2);
  scores.Add(u"b", 50, 3);
  scores.Add(u"a", 50, 3);
  scores.Add(u"long", 50, 9);
  scores.Add(u"best", 90, 1);
  std::vector<std::u16string> names;
  for (const auto* item : scores.Sort()) names.push_back(item->name);
  EXPECT_EQ(names, (std::vector<std::u16string>{u"best", u"long", u"a", u"b"}));
}

TEST(BookEditCandidates, FortyFullScoresOfferThirtyThree) {
  // Forty equal scores are cut to 33 instead of all being offered. The calls after it hold the
  // small ends: a single score is offered even when it is 0, a clear leader stands alone, and no
  // scores offer nothing.
  EXPECT_EQ(XELCandidatesOffered(std::vector<std::int32_t>(40, 100)), 33u);
  EXPECT_EQ(XELCandidatesOffered({0}), 1u);
  EXPECT_EQ(XELCandidatesOffered({90, 3, 7}), 1u);
  EXPECT_EQ(XELCandidatesOffered({}), 0u);

  // Forty authors named in one line, each scoring 100 against it.
  std::vector<XELAuthorName> authors;
  std::u16string line;
  // The names run from NameAA to NameAZ (i = 25), then from NameBA (i = 26) to NameBN (i = 39).
  // They are distinct and equally long, so their scores tie.
  for (int i = 0; i < 40; ++i) {
    std::u16string name = u"Name";
    name += static_cast<char16_t>(u'A' + i / 26);
    name += static_cast<char16_t>(u'A' + i % 26);
    authors.push_back({name, 0});
    line += name + u" ";
  }
  authors.push_back({u"Filed Under One", 1});  // never offered
  // Coverage is fixed at 100, so only the word scores, the time budget and the cut can change the
  // outcome.
  auto coverage = [](const std::u16string&, const std::u16string&) { return 100; };
  // A match scores the length of the word, 6 for "NameAA", and anything else scores 0.
  auto score = [](const std::u16string& v, const std::u16string& w) {
    return v == w ? static_cast<std::int32_t>(w.size()) : 0;
  };
  // The clock is this variable, read through a lambda that captures it by reference. Setting it
  // here moves the time for the next call, and the results do not depend on the speed of the
  // machine.
  double now = 0;
  // "ab" has only two units and is passed over, so the offered names all come from the second
  // line.
  auto offered = XELAuthorCandidates(
      {u"ab", line}, authors, [&now] { return now; }, coverage, score);
  EXPECT_EQ(offered.size(), 33u);
  // Among equal scores the order of the author list is kept, so the first author leads.
  EXPECT_EQ(offered.front(), u"NameAA");

  // A spent budget begins no line.
  now = 0.5;
  // The clock reads 0.5 at every call, so the reading itself counts as the time spent; a
  // difference between two readings would be 0 and would let the line through.
  EXPECT_TRUE(XELAuthorCandidates(
                  {line}, authors, [&now] { return now; }, coverage, score)
                  .empty());
  // A line of two units is not scanned; one of three is.
  now = 0;
  EXPECT_TRUE(XELAuthorCandidates(
                  {u"Jo"}, {{u"Jo", 0}}, [&now] { return now; }, coverage, score)
                  .empty());
  // The dot lifts the line to three units without changing the word that has to match.
  EXPECT_EQ(XELAuthorCandidates(
                {u"Jo."}, {{u"Jo", 0}}, [&now] { return now; }, coverage, score),
            (std::vector<std::u16string>{u"Jo"}));
}

// --- The paragraph editor's tagged text --------------------------------------

// A book's "Text" stream holding one line of atoms, read back as the editor
// reads a line.
struct OneLineBook {
  // Declared first and so destroyed last: the folder must outlive the container, which works on a
  // file inside it.
  TempDir dir;
  XELContainer c;
  XELContainerOpenedFile* text = nullptr;
  XELParagInfo lines;
  XELOpt edits;
  std::int64_t size = 0;

  // The signature goes into the new file before the container is created on the same handle, and
  // the atoms then become the contents of its "Text" stream.
  explicit OneLineBook(const std::vector<std::uint8_t>& atoms) {
    const std::string path = dir.File("line.qlb");
    win::FileHandle h = win::Files().Open(path, win::FileAccess::ReadWrite, win::FileDisposition::CreateAlways);
    win::Files().Write(h, kSignature.data(), 16);
    c.Create(h, win::Utf8ToUtf16(path), 16u << 20, nullptr, 1, 16, kDigest, kSeed);
    text = c.CreateFile(u"Text", u"", 1, nullptr);
    // An empty vector may have a null data pointer, so nothing is written for it.
    if (!atoms.empty()) text->Write(atoms.data(), static_cast<std::int32_t>(atoms.size()), 0);
    size = static_cast<std::int64_t>(atoms.size());
    // The line table holds the start and the end of the only line, so the line covers the whole
    // stream.
    lines.Add(0);
    lines.Add(size);
  }
  // The defaults of -1 ask for no selection. A new reader is made on each call over the same
  // edits, so a patch stored between two calls shows in the second.
  XELTaggedText Load(std::int64_t selStart = -1, std::int64_t selEnd = -1) {
    XELTextAtomRead reader(text, 0, size, &lines, &edits);
    return XELLoadTaggedLine(reader, selStart, selEnd);
  }
};

// Runs `put` against the real atom writer and returns the bytes it made. Expected values are built
// this way so that the tests name atoms and leave their byte layout to the writer.
std::vector<std::uint8_t> Atoms(const std::function<void(XELTextAtomWritePatch&)>& put) {
  XELStream s;
  XELTextAtomWritePatch w(&s);
  put(w);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(s.Length()));
  if (!out.empty()) s.Read(out.data(), 0, static_cast<std::int32_t>(out.size()));
  return out;
}

// The length is given in UTF-16 units, not in bytes.
void PutRun(XELTextAtomWritePatch& w, const std::u16string& t) {
  w.Put(kAtomText, 0, static_cast<std::int32_t>(t.size()), t.data());
}

// The leading tab is not shown as text: loading turns it into the indent flag, and parsing with
// that flag puts it back in front of the first run. Without the flag the atoms would not match.
// The bold tags add nothing to the word count of 2.
TEST(TaggedLine, BoldLineWithIndentRoundTrips) {
  const auto atoms = Atoms([](XELTextAtomWritePatch& w) {
    PutRun(w, u"\tHello");
    w.Put(kAtomSpaces, 0, 1, nullptr);
    w.Put(kAtomStyle, 0, 0, nullptr);
    PutRun(w, u"world");
    w.Put(kAtomStyle, 1, 0, nullptr);
    w.Put(kAtomParagraphEnd, 0, 0, nullptr);
  });
  OneLineBook book(atoms);
  const XELTaggedText shown = book.Load();
  EXPECT_EQ(shown.text, u"Hello <b>world</b>\r\n");
  EXPECT_TRUE(shown.indent);
  const XELParsedLine parsed = XELParseTaggedText(shown.text, shown.indent);
  EXPECT_EQ(parsed.atoms, atoms);
  EXPECT_EQ(parsed.words, 2);
}

TEST(TaggedLine, SplitBetweenRunsAndNoSplitAroundTags) {
  const auto two = Atoms([](XELTextAtomWritePatch& w) {
    PutRun(w, u"foot");
    PutRun(w, u"ball");
    w.Put(kAtomParagraphEnd, 0, 0, nullptr);
  });
  OneLineBook book(two);
  // Two runs with no space between them need a visible mark, since a plain "football" would be
  // parsed into one run and the stored atoms would change.
  EXPECT_EQ(book.Load().text, u"foot<split>ball\r\n");
  EXPECT_EQ(XELParseTaggedText(u"foot<split>ball\r\n", false).atoms, two);
  const auto styled = Atoms([](XELTextAtomWritePatch& w) {
    PutRun(w, u"a");
    w.Put(kAtomStyle, 0, 0, nullptr);
    PutRun(w, u"b");
    w.Put(kAtomParagraphEnd, 0, 0, nullptr);
  });
  // The style atom already parts the two runs, so no split is written beside it. The paragraph end
  // is added although the typed text has no line end.
  EXPECT_EQ(XELParseTaggedText(u"a<B>b", false).atoms, styled);  // tags match without case
}

TEST(TaggedLine, TagsAndTheirFailures) {
  struct Case {
    const char16_t* typed;
    std::function<void(XELTextAtomWritePatch&)> atoms;
    int words;
  };
  const std::uint8_t twelve = 12;
  // Object numbers are stored low byte first in as many bytes as they need: 0x70 + 0x11 * 256 +
  // 0x01 * 65536 = 112 + 4352 + 65536 = 70000. The number 12 above fits in one byte.
  const std::uint8_t big[3] = {0x70, 0x11, 0x01};  // 70000
  const Case cases[] = {
      {u"<lt>b<gt>",
       [](XELTextAtomWritePatch& w) {
         // The escaped brackets join the letter in one run of text, so a literal "<b>" can be
         // typed without switching on bold.
         PutRun(w, u"<b>");
         w.Put(kAtomParagraphEnd, 0, 0, nullptr);
       },
       1},
      {u"<url=12>",
       [&](XELTextAtomWritePatch& w) {
         w.Put(kAtomObject, 0, 1, &twelve);
         w.Put(kAtomParagraphEnd, 0, 0, nullptr);
       },
       0},
      {u"<image=70000>",
       [&](XELTextAtomWritePatch& w) {
         w.Put(kAtomObject, 1, 3, big);
         w.Put(kAtomParagraphEnd, 0, 0, nullptr);
       },
       0},
      {u"<url=x>",
       [](XELTextAtomWritePatch& w) {
         // A tag whose number cannot be read is kept as text: its opening becomes one run and the
         // rest another, so no typed unit is lost, and both runs together count as one word.
         PutRun(w, u"<url=");
         PutRun(w, u"x>");
         w.Put(kAtomParagraphEnd, 0, 0, nullptr);
       },
       1},
      {u"", [](XELTextAtomWritePatch& w) { w.Put(kAtomParagraphEnd, 0, 0, nullptr); }, 0},
      // A text ending in a line feed gets no second paragraph end.
      {u"end\n",
       [](XELTextAtomWritePatch& w) {
         PutRun(w, u"end");
         w.Put(kAtomParagraphEnd, 0, 0, nullptr);
       },
       1},
      // Only the first word of the whole text gets the indent.
      {u"one\ntwo",
       [](XELTextAtomWritePatch& w) {
         PutRun(w, u"one");
         w.Put(kAtomParagraphEnd, 0, 0, nullptr);
         PutRun(w, u"two");
         w.Put(kAtomParagraphEnd, 0, 0, nullptr);
       },
       2},
      // A "<" that opens no tag of the editor is kept, and so is all after it.
      {u"a < b<x c",
       [](XELTextAtomWritePatch& w) {
         PutRun(w, u"a");
         w.Put(kAtomSpaces, 0, 1, nullptr);
         PutRun(w, u"<");
         w.Put(kAtomSpaces, 0, 1, nullptr);
         PutRun(w, u"b<x");
         w.Put(kAtomSpaces, 0, 1, nullptr);
         PutRun(w, u"c");
         w.Put(kAtomParagraphEnd, 0, 0, nullptr);
       },
       4},
  };
  for (const Case& c : cases) {
    const XELParsedLine parsed = XELParseTaggedText(c.typed, false);
    EXPECT_EQ(parsed.atoms, Atoms(c.atoms))
        << std::string(c.typed, c.typed + std::char_traits<char16_t>::length(c.typed));
    EXPECT_EQ(parsed.words, c.words);
  }
  // The same text as in the table, now with the indent: the tab goes to "one" and the second
  // paragraph gets none.
  const auto indented = XELParseTaggedText(u"one\ntwo", true).atoms;
  EXPECT_EQ(indented, Atoms([](XELTextAtomWritePatch& w) {
              PutRun(w, u"\tone");
              w.Put(kAtomParagraphEnd, 0, 0, nullptr);
              PutRun(w, u"two");
              w.Put(kAtomParagraphEnd, 0, 0, nullptr);
            }));
}

TEST(TaggedLine, ObjectsShowTheirNumbersAndPatchesAreReadFirst) {
  // Low byte first this is 0x1234, shown in the tag as the decimal 4660.
  const std::uint8_t link[2] = {0x34, 0x12};
  const auto atoms = Atoms([&](XELTextAtomWritePatch& w) {
    w.Put(kAtomObject, 0, 2, link);
    // The "<" inside the text has to appear as a tag of its own, or the shown line would be read
    // back differently.
    PutRun(w, u"x<y");
    w.Put(kAtomStyle, 9, 0, nullptr);
    w.Put(kAtomStyle, 50, 0, nullptr);  // not shown
    w.Put(kAtomParagraphEnd, 0, 0, nullptr);
  });
  OneLineBook book(atoms);
  EXPECT_EQ(book.Load().text, u"<url=4660>x<lt>y</url>\r\n");
  // A stored patch of the line is what the editor shows.
  const auto patch = XELParseTaggedText(u"Patched", false).atoms;
  // The stream still holds the old atoms, so the next Load can give "Patched" only by taking the
  // edits first.
  book.edits.SetBlob(0, patch.data(), static_cast<std::uint32_t>(patch.size()));
  EXPECT_EQ(book.Load().text, u"Patched\r\n");
}

TEST(TaggedLine, SelectionOfTheReaderIsFound) {
  const auto atoms = Atoms([](XELTextAtomWritePatch& w) {
    PutRun(w, u"one");
    w.Put(kAtomSpaces, 0, 1, nullptr);
    PutRun(w, u"two");
    w.Put(kAtomParagraphEnd, 0, 0, nullptr);
  });
  OneLineBook book(atoms);
  // "two" starts after the first run (1 + 6 bytes) and one space byte.
  const XELTaggedText t = book.Load(8, 8);
  EXPECT_EQ(t.selectionStart, 4);
  EXPECT_EQ(t.selectionEnd, 7);
}

}  // namespace

namespace {

// Many references to one tag and many unmatched tags: every unit typed is
// kept, and the atoms stay proportional to the text.
TEST(TaggedLine, RepeatedAndUnmatchedTagsKeepEveryUnit) {
  // The pieces cover tags that are complete, cut short or lacking a partner, and an image number
  // too large for 32 bits.
  for (const std::u16string piece : {u"<url=", u"<", u"<b>", u"<split>", u"<image=99999999999>", u"<lt"}) {
    std::u16string text;
    for (int i = 0; i < 20000; ++i) text += piece;
    const XELParsedLine parsed = XELParseTaggedText(text, true);
    // The bound keeps the output linear. Twenty thousand "<b>" are 60000 units, so fewer than
    // 240016 bytes are allowed, which a parser that copied the rest of the text at each tag would
    // far exceed.
    EXPECT_LT(parsed.atoms.size(), 4 * text.size() + 16);
    EXPECT_FALSE(parsed.atoms.empty());
    EXPECT_EQ(parsed.atoms.back(), 0) << "ends with a paragraph end";
  }
}

}  // namespace
