// The book builder: the "Text" atoms and both indexes from hand-made item
// lists, style, verse and link switching, pictures, headings, the option
// and library records, the copy of the source file, and no book file left
// behind by any failure.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cctype>
#include <ctime>
#include <filesystem>

#include "XEL_BookStreams.h"
#include "XEL_BuildStreams.h"
#include "XEL_FilesSystem.h"
#include "XEL_LibraryFile.h"
#include "book_builder_test_util.h"
#include "platform/win/win_file_fault.h"

using namespace buildertest;

namespace {

// Counts every entry in the folder whatever its extension, so a leftover temporary file also fails
// the tests that expect an empty folder.
std::size_t BookFiles(const TempDir& dir) {
  std::size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.File(""))) {
    (void)entry;
    ++n;
  }
  return n;
}

// "yyyy-mm-dd  hh:nn:ss": digits, with two blanks between date and time.
bool IsDateText(const std::string& text) {
  // A 'd' stands for any digit and every other character must match itself, so "2023-03-15
  // 12:00:00" fits, while a single blank between date and time already fails on the length.
  const std::string shape = "dddd-dd-dd  dd:dd:dd";
  if (text.size() != shape.size()) return false;
  for (std::size_t i = 0; i < shape.size(); ++i)
    if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != shape[i]) return false;
  return true;
}

}  // namespace

TEST(BookBuilder, ParagraphsStartWithATabAndTheIndexesHoldTheirLengths) {
  Shelf s;
  // The third End() has no Line() before its word, which gives a paragraph end in the text without
  // a new line record.
  Items(s.engine).Line().Word(u"Hello").Spaces(1).Word(u"world").End().Line().Word(u"Next").End().Word(u"tail").End();
  XELBookBuildResult r = s.Build();
  ASSERT_EQ(r.status, XELBookBuildStatus::kBuilt);
  EXPECT_EQ(r.path, XELWideString(std::u16string(s.job.booksFolder.View()) + u"doc.qlb"));

  // Only a paragraph that a line record started gets a tab: "tail" follows a
  // paragraph end without a new line and continues the piece count.
  Bytes first = Join({TextRun(u"\tHello"), Spaces(1), TextRun(u"world"), ParagraphEnd()});
  Bytes second = Join({TextRun(u"\tNext"), ParagraphEnd()});
  Bytes third = Join({TextRun(u"tail"), ParagraphEnd()});
  EXPECT_EQ(Stream(r.path, u"Text"), Join({first, second, third}));
  // A run takes one length byte and two bytes per unit, and a space run or paragraph end takes one
  // byte. So a = 13 + 1 + 11 + 1 = 26, b = 11 + 1 = 12 and c = 9 + 1 = 10.
  const auto a = static_cast<std::uint32_t>(first.size());
  const auto b = static_cast<std::uint32_t>(second.size());
  const auto c = static_cast<std::uint32_t>(third.size());
  // "Index" has one length per started paragraph, so the tail is added to the paragraph before it:
  // 26, 22. "IndexRaw" has one per paragraph end: 26, 12, 10.
  EXPECT_EQ(IndexValues(Stream(r.path, u"Index")), (std::vector<std::uint32_t>{a, b + c}));
  EXPECT_EQ(IndexValues(Stream(r.path, u"IndexRaw")), (std::vector<std::uint32_t>{a, b, c}));

  auto pub = Tree(Stream(r.path, u"PubInfo"));
  // Hello, world, Next and tail give 5 + 5 + 4 + 4 = 18, so the space between words is not counted
  // either.
  EXPECT_EQ(pub->GetAnsiString(kPubInfoLetterCount, ""), "18") << "tabs are not letters";
  EXPECT_TRUE(Stream(r.path, u"Images").empty());
  EXPECT_TRUE(Stream(r.path, u"Original").empty());
  ASSERT_EQ(s.host.added.size(), 1u);
  EXPECT_EQ(s.host.added[0].path, r.path);
}

TEST(BookBuilder, AnEmptyItemListGivesEmptyStreamsAndAShortBook) {
  Shelf s;
  // A style switch is written only when a piece follows it, so bold with nothing but a line record
  // after it must leave no byte in "Text".
  Items(s.engine).Line().Code(kXELCodeBoldOn).Line();
  XELBookBuildResult r = s.Build();
  ASSERT_EQ(r.status, XELBookBuildStatus::kBuilt);
  std::string path = s.Utf8(r.path);
  // The streams exist and are empty.
  for (const char16_t* name : {u"Text", u"Index", u"IndexRaw"}) {
    // The message takes four units of the name because "Text" has no more; both indexes therefore
    // show up as "Inde".
    EXPECT_TRUE(Stream(r.path, name).empty()) << std::string(name, name + 4);
  }
  auto pub = Tree(Stream(r.path, u"PubInfo"));
  // No letters at all is below the 1024 that a preview needs, so the record holds the one-byte
  // flag and no preview lines.
  ASSERT_NE(pub->Find(kPubInfoNoAuthorTitle), nullptr);
  EXPECT_EQ(pub->Find(kPubInfoNoAuthorTitle)->ValueLength(), 1u);
  EXPECT_TRUE(pub->GetBool(kPubInfoNoAuthorTitle, false));
  EXPECT_EQ(pub->Find(kPubInfoPreviewLines), nullptr);
}

TEST(BookBuilder, StylesAreWrittenBeforeTheNextPieceAndAgainAfterEveryParagraphEnd) {
  struct Case {
    const char* what;
    std::function<void(Items&)> items;
    Bytes text;
  } cases[] = {
      {"bold stays on across a paragraph end",
       [](Items& i) {
         // Bold is still on at the paragraph end, so Style(0) is repeated before "\tB". The switch
         // to italic off after C has no piece behind it and leaves no byte.
         i.Line().Code(kXELCodeBoldOn).Word(u"A").End().Line().Word(u"B").Code(kXELCodeBoldOff);
         i.Code(kXELCodeItalicOn).Word(u"C").Code(kXELCodeItalicOff).End();
       },
       Join({Style(0), TextRun(u"\tA"), ParagraphEnd(), Style(0), TextRun(u"\tB"), Style(1), Style(2), TextRun(u"C"),
             ParagraphEnd()})},
      {"switches come in a fixed order; on and off before a piece cancel",
       [](Items& i) {
         // Underline (4) comes before strike (6) although the list has them the other way round.
         // The strike off stands before the spaces in the list but after them in the text: spaces
         // do not bring out a waiting switch, only the word y does.
         i.Line().Code(kXELCodeStrikeOn).Code(kXELCodeUnderlineOn).Code(kXELCodeBoldOn).Code(kXELCodeBoldOff);
         i.Word(u"x").Code(kXELCodeStrikeOff).Spaces(2).Word(u"y").End();
       },
       Join({Style(4), Style(6), TextRun(u"\tx"), Spaces(2), Style(7), TextRun(u"y"), ParagraphEnd()})},
      {"verse from the line records: again after every paragraph end, nothing when it ends",
       [](Items& i) {
         // The paragraph end itself drops the verse style. That is why y needs Style(8) again, and
         // why z, whose line record has no verse, needs no off switch.
         i.Line(true, false, true).Word(u"x").End().Line(true, false, true).Word(u"y").End();
         i.Line().Word(u"z").End();
       },
       Join({Style(8), TextRun(u"\tx"), ParagraphEnd(), Style(8), TextRun(u"\ty"), ParagraphEnd(), TextRun(u"\tz"),
             ParagraphEnd()})},
      {"verse codes; a line record sets the wanted state again",
       [](Items& i) {
         // Turning the stanza off before y writes nothing, and y is still a run of its own. In the
         // second paragraph the line record comes after the stanza code and resets it; as it
         // starts no paragraph, z gets no tab either.
         i.Line().Code(kXELCodeStanzaOn).Word(u"x").Code(kXELCodeStanzaOff).Word(u"y").End();
         i.Code(kXELCodeStanzaOn).Line(false).Word(u"z").End();
       },
       Join({Style(8), TextRun(u"\tx"), TextRun(u"y"), ParagraphEnd(), TextRun(u"z"), ParagraphEnd()})},
  };
  // Each case has its own shelf, so its book lands in an empty folder and no style state carries
  // over from the case before.
  for (const Case& c : cases) {
    Shelf s;
    Items items(s.engine);
    c.items(items);
    XELBookBuildResult r = s.Build();
    ASSERT_EQ(r.status, XELBookBuildStatus::kBuilt) << c.what;
    EXPECT_EQ(Stream(r.path, u"Text"), c.text) << c.what;
  }
}

TEST(BookBuilder, LinksPointAtTheLineOfTheirAnchor) {
  struct Case {
    const char* what;
    const char16_t* target;
    bool partEndBeforeAnchor;
    // The line number is stored little-endian in as few bytes as it needs: 300 is 0x12C and
    // becomes 0x2C, 0x01. The byte after the 254 holds type * 8 + size, here 0 * 8 + 2 = 2.
    std::int32_t anchorLine;
    Bytes link;  // written before "\tc"
  } cases[] = {
      {"known target", u"t", false, 1, Object(0, {1})},
      {"target name ignoring case", u"T", false, 1, Object(0, {1})},
      {"two-byte line number", u"t", false, 300, Object(0, {0x2C, 0x01})},
      {"three-byte line number", u"t", false, 0x10000, Object(0, {0, 0, 1})},
      {"four-byte line number", u"t", false, 0x1000000, Object(0, {0, 0, 0, 1})},
      {"unknown target", u"nowhere", false, 1, {}},
      {"a part ends before the anchor has a line", u"t", true, 1, {}},
  };
  for (const Case& c : cases) {
    Shelf s;
    Items items(s.engine);
    items.Line().Word(u"a").End();
    if (c.partEndBeforeAnchor) {
      // No line record follows the end of the part, so the anchor has no line to point at and the
      // link to it is dropped.
      items.EndOfPart().Anchor(u"t");
    } else {
      items.Line();
      s.engine.lastLine->index = c.anchorLine;
      items.Anchor(u"t");
    }
    items.Word(u"b").End().Line().Code(kXELCodeLinkOn, c.target).Word(u"c").Code(kXELCodeLinkOff).Word(u"d").End();
    XELBookBuildResult r = s.Build();
    ASSERT_EQ(r.status, XELBookBuildStatus::kBuilt) << c.what;
    // An unresolved link loses its closing Style(9) along with its object, and the words c and d
    // stay as plain text.
    Bytes tail = c.link.empty() ? Join({TextRun(u"\tc"), TextRun(u"d"), ParagraphEnd()})
                                : Join({c.link, TextRun(u"\tc"), Style(9), TextRun(u"d"), ParagraphEnd()});
    Bytes text = Stream(r.path, u"Text");
    // Must hold before the next check, which steps back tail.size() bytes from the end. Only the
    // end is compared because the paragraphs before it differ between the cases.
    ASSERT_GE(text.size(), tail.size()) << c.what;
    EXPECT_EQ(Bytes(text.end() - static_cast<std::ptrdiff_t>(tail.size()), text.end()), tail) << c.what;
  }
}

TEST(BookBuilder, PicturesAreNumberedOnceInReferenceOrderAndStoredWithTheirTable) {
  Shelf s;
  const Bytes png{1, 2, 3};
  const Bytes gif{4, 5, 6, 7};
  // 65535 units and the extension make 65539, more than the 16-bit length field of a table entry
  // can hold. The entry is expected to keep 65534 units, which cuts the extension off.
  std::u16string longName(65535, u'n');
  longName += u".gif";
  XELImportImage* unused = AddPicture(s.engine, u"unused.png", {9, 9});
  XELImportImage* a = AddPicture(s.engine, u"a.png", png);
  XELImportImage* empty = AddPicture(s.engine, u"b.jpg", {});
  XELImportImage* g = AddPicture(s.engine, longName, gif);
  XELImportImage* page = AddPicture(s.engine, u"c.html", {1});
  // The first accepted reference decides the number: g gets 0, a gets 1, and the second reference
  // to g reuses 0. The empty picture and the page take no number, so they leave no gap.
  Items(s.engine).Line().Picture(g).Picture(empty).Word(u"x").Picture(a).Picture(g).Picture(page).End();
  XELBookBuildResult r = s.Build();
  ASSERT_EQ(r.status, XELBookBuildStatus::kBuilt);

  EXPECT_EQ(g->pictureNumber, 0);
  EXPECT_EQ(a->pictureNumber, 1);
  EXPECT_EQ(empty->pictureNumber, -2) << "a picture without data is never numbered";
  EXPECT_EQ(page->pictureNumber, -1) << "not a picture kind";
  EXPECT_EQ(page->kind, 12);
  EXPECT_EQ(unused->pictureNumber, -1);
  // Only g and a reach the host. The second reference to g is not checked again, and the empty
  // picture and the page are turned down before any check.
  EXPECT_EQ(s.host.checks, 2) << "each picture is checked once";
  EXPECT_EQ(Stream(r.path, u"Text"),
            Join({Object(1, {0}), TextRun(u"\tx"), Object(1, {1}), Object(1, {0}), ParagraphEnd()}));

  // Count, data offset, the entries in number order, then the data.
  Bytes images = Stream(r.path, u"Images");
  // Starts with a count of 2 and a zero offset, which is filled in below once the length of the
  // entries is known.
  Bytes expected{2, 0, 0, 0, 0, 0, 0, 0};
  auto entry = [&](std::uint16_t w, std::uint8_t kind, std::uint32_t length, const std::u16string& name) {
    // The sizes come from Host::CheckPicture: the width is 10 plus the data length, so 14 for the
    // four-byte gif and 13 for the three-byte png, and the height is 20 for both.
    Bytes e{static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8), 20, 0, kind};
    for (int k = 0; k < 4; ++k) e.push_back(static_cast<std::uint8_t>(length >> (8 * k)));
    e.push_back(static_cast<std::uint8_t>(name.size()));
    e.push_back(static_cast<std::uint8_t>(name.size() >> 8));
    for (char16_t ch : name) {
      e.push_back(static_cast<std::uint8_t>(ch));
      e.push_back(static_cast<std::uint8_t>(ch >> 8));
    }
    expected.insert(expected.end(), e.begin(), e.end());
  };
  entry(14, 3, 4, longName.substr(0, 65534));
  entry(13, 2, 3, u"a.png");
  // An entry is 11 bytes plus two per name unit. With the 8-byte head this gives 8 + (11 + 131068)
  // + (11 + 10) = 131108, an offset that needs three of its four bytes.
  const auto dataStart = static_cast<std::uint32_t>(expected.size());
  for (int k = 0; k < 4; ++k)
    expected[4 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(dataStart >> (8 * k));
  expected.insert(expected.end(), gif.begin(), gif.end());
  expected.insert(expected.end(), png.begin(), png.end());
  EXPECT_EQ(images, expected);
}

TEST(BookBuilder, ARefusedPictureIsCheckedAgainAtItsNextReference) {
  Shelf s;
  XELImportImage* p = AddPicture(s.engine, u"p.bmp", {1, 2});
  Items(s.engine).Line().Word(u"x").Picture(p).Picture(p).End();
  // Only the first check is refused. That reference leaves no object in the text, and the second
  // one still gets number 0, so a refusal uses up no number and does not mark the picture as
  // unusable.
  s.host.refuse = 1;
  XELBookBuildResult r = s.Build();
  ASSERT_EQ(r.status, XELBookBuildStatus::kBuilt);
  EXPECT_EQ(s.host.checks, 2);
  EXPECT_EQ(p->pictureNumber, 0);
  EXPECT_EQ(Stream(r.path, u"Text"), Join({TextRun(u"\tx"), Object(1, {0}), ParagraphEnd()}));
}

TEST(BookBuilder, HeadingParagraphsAreEnteredWhenALaterParagraphFollows) {
  Shelf s;
  Items(s.engine)
      .Line(true, true)
      .Word(u"Chapter")
      .Spaces(1)
      .Word(u"One")
      .End()
      .Line()
      .Word(u"Text")
      .End()
      .Line(true, true)
      .Word(u"Two")
      .End()
      .Line()
      .Word(u"More")
      .End()
      .Line(true, true)
      .Word(u"Last")
      .End();
  XELBookBuildResult r = s.Build();
  ASSERT_EQ(r.status, XELBookBuildStatus::kBuilt);
  auto options = Tree(Stream(r.path, u"Options"));
  // The headings record has no value of its own; all it says is in its children.
  const XELOpt* headings = options->Find(kBuildOptHeadings);
  ASSERT_NE(headings, nullptr);
  EXPECT_EQ(headings->ValueLength(), 0u);
  std::vector<std::pair<std::uint32_t, std::int32_t>> found;
  // A child's id is the paragraph's number and its value the count of word pieces. The space
  // between Chapter and One is not counted, hence 2 and not 3.
  for (XELOpt* h = headings->FirstChild(); h != nullptr; h = headings->NextChild(h))
    found.emplace_back(h->Id(), h->AsInt());
  // Paragraph 0 with two pieces, paragraph 2 with one; the last heading is
  // not followed by a paragraph start.
  EXPECT_EQ(found, (std::vector<std::pair<std::uint32_t, std::int32_t>>{{0, 2}, {2, 1}}));
}

TEST(BookBuilder, OptionRecordOfANewBook) {
  struct Case {
    // The rows lie around the point where shortLines is five times longLines: 500 against 100
    // gives format 0, while 499 gives 1. Without any lines the format is 0, and a single long line
    // is enough for 1.
    std::int32_t shortLines, longLines, format;
  } cases[] = {{500, 100, 0}, {499, 100, 1}, {0, 0, 0}, {0, 1, 1}};
  for (const Case& c : cases) {
    Shelf s;
    Items(s.engine).Paragraph({u"x"});
    s.engine.shortLines = c.shortLines;
    s.engine.longLines = c.longLines;
    s.engine.languageFlag = 1;
    ASSERT_EQ(s.Build().status, XELBookBuildStatus::kBuilt);
    auto o = Tree(Stream(s.host.added.at(0).path, u"Options"));
    // The default of -1 is no expected value, so a missing record fails here instead of passing as
    // 0.
    EXPECT_EQ(o->GetInt(kBuildOptScrollTextFormat, -1), c.format) << c.shortLines << ":" << c.longLines;
    EXPECT_EQ(o->GetInt(kBuildOptBookTextFormat, -1), c.format);
    EXPECT_EQ(o->GetInt(kBookOptPosition, -1), 0);
    EXPECT_EQ(o->GetInt(kBookOptSubPosition, -1), 0x4000);
    for (std::uint32_t id : {kBuildOptScrollSpaces, kBuildOptBookSpaces, kBuildOptScrollFontKind, kBuildOptBookFontKind,
                             kBuildOptRightToLeft}) {
      ASSERT_NE(o->Find(id), nullptr) << id;
      EXPECT_EQ(o->Find(id)->ValueLength(), 1u) << id;
      EXPECT_EQ(o->GetInt(id, -1), 1) << id;
    }
  }
}

TEST(BookBuilder, PreviewLinesJoinTheWordsOfEachParagraph) {
  Shelf s;
  // The length serves two rules: with 1024 letters or more the book gets preview lines at all, and
  // a line this long is closed with " ..." before "hidden" is added.
  std::u16string word(1100, u'a');
  Items(s.engine)
      .Line()
      .Word(word)
      .Spaces(1)
      .Word(u"hidden")
      .End()
      .Line()
      .Word(u"Second")
      .Spaces(3)
      .Word(u"line")
      .End()
      .Word(u"open");
  XELBookBuildResult r = s.Build();
  ASSERT_EQ(r.status, XELBookBuildStatus::kBuilt);
  auto pub = Tree(Stream(r.path, u"PubInfo"));
  const XELOpt* lines = pub->Find(kPubInfoPreviewLines);
  ASSERT_NE(lines, nullptr);
  EXPECT_EQ(lines->ChildCount(), 2) << "a line without its paragraph end is not kept";
  // A line of 256 units or more ends the preview of its paragraph.
  EXPECT_EQ(lines->GetText(0, {}), XELWideString(word + u" ..."));
  // The three spaces in the list become one, as the preview joins words and does not copy the
  // spacing.
  EXPECT_EQ(lines->GetText(1, {}), XELWideString(u"Second line"));
}

TEST(BookBuilder, LetterCountOf1023And1024DecidesTheShortFlag) {
  for (std::int32_t letters : {1023, 1024}) {
    Shelf s;
    // The tab that the builder puts before the word is not a letter, so the word's length is
    // exactly the counted number.
    Items(s.engine).Paragraph({std::u16string(static_cast<std::size_t>(letters), u'b')});
    XELBookBuildResult r = s.Build();
    auto pub = Tree(Stream(r.path, u"PubInfo"));
    // The two records exclude each other: 1023 letters give the flag and no preview, 1024 give the
    // preview and no flag.
    EXPECT_EQ(pub->Find(kPubInfoNoAuthorTitle) != nullptr, letters == 1023) << letters;
    EXPECT_EQ(pub->Find(kPubInfoPreviewLines) != nullptr, letters == 1024) << letters;
  }
}

TEST(BookBuilder, TheJobsAuthorAndTitleWinOnlyWithTheirFlags) {
  struct Case {
    // 1 protects the job's author, 2 its title, 3 both. Without its flag the document's text wins
    // and the job's only fills a gap; with the flag set but an empty job text, the document's is
    // still used.
    std::uint32_t flags;
    const char16_t* jobAuthor;
    const char16_t* found;
    const char16_t* author;
    const char16_t* title;
  } cases[] = {
      {0, u"Job", u"Doc", u"Doc", u"Doc"}, {0, u"Job", u"", u"Job", u"Job"},    {1, u"Job", u"Doc", u"Job", u"Doc"},
      {1, u"", u"Doc", u"Doc", u"Doc"},    {2, u"Job", u"Doc", u"Doc", u"Job"}, {3, u"Job", u"", u"Job", u"Job"},
  };
  for (const Case& c : cases) {
    Shelf s;
    Items(s.engine).Paragraph({u"x"});
    s.job.currentFlags = c.flags;
    s.job.currentAuthor = XELWideString(c.jobAuthor);
    // Author and title get the same text on purpose, so a difference between the two expected
    // columns can come only from the flags.
    s.job.currentTitle = XELWideString(c.jobAuthor);
    s.job.currentSeries = XELWideString(u"Old series");
    s.engine.author = XELWideString(c.found);
    s.engine.bookTitle = XELWideString(c.found);
    s.engine.language = XELWideString(u"English");
    s.engine.annotation = XELWideString(u"About");
    s.engine.headerAuthor = 1;
    ASSERT_EQ(s.Build().status, XELBookBuildStatus::kBuilt);
    ASSERT_EQ(s.host.added.size(), 1u);
    const XELImportedBook& b = s.host.added[0];
    EXPECT_EQ(b.author, XELWideString(c.author)) << c.flags;
    EXPECT_EQ(b.title, XELWideString(c.title)) << c.flags;
    // No row here sets flag 4, so the job's old series is dropped although the document names
    // none.
    EXPECT_EQ(b.series, XELWideString()) << "the series is always the document's";
    EXPECT_EQ(b.language, XELWideString(u"English"));
    EXPECT_EQ(b.comments, XELWideString(u"About"));
    EXPECT_TRUE(b.headerAuthor);
    // Build() writes the chosen author back into the job, so a later build with the same job
    // starts from that value.
    EXPECT_EQ(s.job.currentAuthor, b.author) << "the decision stays with the job";
  }
}

TEST(BookBuilder, TheJobsSeriesWinsWithItsFlagAndFillsOnlyWhenTheDocumentHasNone) {
  // A catalogue's book: its series with number must survive a document that
  // names another series or none.
  struct Case {
    // 4 protects the series, so 7 covers author, title and series. Unlike author and title, an
    // unprotected series does not fill a gap: with flags 3 and no series in the document, the
    // result is empty.
    std::uint32_t flags;
    const char16_t* jobSeries;
    const char16_t* found;
    const char16_t* series;
  } cases[] = {
      {7, u"Cat Series\\3", u"Doc Series", u"Cat Series\\3"},
      {7, u"Cat Series\\3", u"", u"Cat Series\\3"},
      {7, u"", u"Doc Series", u"Doc Series"},
      {3, u"Cat Series\\3", u"Doc Series", u"Doc Series"},
      {3, u"Cat Series\\3", u"", u""},
  };
  for (const Case& c : cases) {
    Shelf s;
    Items(s.engine).Paragraph({u"x"});
    s.job.currentFlags = c.flags;
    s.job.currentAuthor = XELWideString(u"&DOYLE Edgar");
    s.job.currentTitle = XELWideString(u"Catalogue Title");
    s.job.currentSeries = XELWideString(c.jobSeries);
    s.engine.author = XELWideString(u"FBReader");
    s.engine.bookTitle = XELWideString(u"File Title");
    s.engine.series = XELWideString(c.found);
    ASSERT_EQ(s.Build().status, XELBookBuildStatus::kBuilt);
    ASSERT_EQ(s.host.added.size(), 1u);
    const XELImportedBook& b = s.host.added[0];
    EXPECT_EQ(b.author, XELWideString(u"&DOYLE Edgar")) << c.flags;
    EXPECT_EQ(b.title, XELWideString(u"Catalogue Title")) << c.flags;
    // A char16_t text cannot be streamed into the message, so "empty" or "set" tells the rows with
    // equal flags apart.
    EXPECT_EQ(b.series, XELWideString(c.series)) << c.flags << " " << (c.series[0] == 0 ? "empty" : "set");
  }
}

TEST(BookBuilder, LibraryRecordOfADocumentFromMemory) {
  struct Case {
    // Days with the time of day as the fraction: 45000.5 is noon on 2023-03-15. 0 means no date,
    // and then the record must still exist, with an empty text.
    double date;
    const char* text;
  } cases[] = {{45000.5, "2023-03-15  12:00:00"}, {0, ""}};
  for (const Case& c : cases) {
    Shelf s;
    Items(s.engine).Paragraph({u"x"});
    // With no source path set, the size and date come from the job, and the name, which has no
    // extension to replace, simply gets ".qlb" added.
    s.job.documentName = XELWideString(u"Queued text");
    s.job.fileSize = 1234;
    s.job.fileDate = c.date;
    s.job.level = 3;
    s.job.rightToLeftMode = true;
    XELBookBuildResult r = s.Build();
    ASSERT_EQ(r.status, XELBookBuildStatus::kBuilt);
    EXPECT_EQ(std::u16string(XELExtractFileName(r.path).View()), u"Queued text.qlb");
    auto pub = Tree(Stream(r.path, u"PubInfo"));
    EXPECT_EQ(pub->GetText(kPubInfoFileName, {}), XELWideString(u"Queued text"));
    EXPECT_EQ(pub->GetAnsiString(kPubInfoFileSizeText, "?"), "1234");
    ASSERT_NE(pub->Find(kPubInfoSourceDate), nullptr);
    EXPECT_EQ(pub->GetAnsiString(kPubInfoSourceDate, "?"), c.text);
    EXPECT_TRUE(IsDateText(pub->GetAnsiString(kPubInfoImportDate, "")));
    // The two defaults differ, so two missing records would not compare as equal.
    EXPECT_EQ(pub->GetAnsiString(kPubInfoImportDate, ""), pub->GetAnsiString(kPubInfoLastAccess, "?"));
    EXPECT_EQ(pub->GetInt(kPubInfoCompression, -1), 3);
    EXPECT_EQ(pub->GetInt(kBuildPubInfoVersion, -1), 965);
    EXPECT_EQ(pub->Find(kPubInfoRightToLeft)->ValueLength(), 1u);
    EXPECT_TRUE(pub->GetBool(kPubInfoRightToLeft, false));
    EXPECT_EQ(pub->GetInt(kPubInfoHasOriginal, -1), 0);
  }
}

TEST(BookBuilder, FilesKeepTheirSizeDateAndACopyOfTheSource) {
  TempDir sources;
  // Past one copy buffer and ending exactly on a second one, and empty.
  for (std::size_t size : {std::size_t{2} << 20, std::size_t{(1 << 20) + 7}, std::size_t{0}}) {
    Shelf s;
    Items(s.engine).Paragraph({u"x"});
    Bytes content(size);
    // i * 7 alone repeats every 256 bytes. The second term adds one per 4096 bytes, so
    // neighbouring blocks differ: byte 0 is 0 and byte 4096 is 1.
    for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
    const std::string file = sources.File("Some Novel.fb2");
    WriteFile(file, content);
    const std::time_t when = 1700000000;
    utimbuf times{when, when};
    // Has to come after the file is written, as writing sets a new modification time.
    ASSERT_EQ(utime(file.c_str(), &times), 0);
    s.job.sourcePath = sources.Wide("Some Novel.fb2");
    s.job.originalPath = s.job.sourcePath;
    // The job knows no size, so the size recorded below can only come from the file itself.
    s.job.fileSize = 0;
    XELBookBuildResult r = s.Build();
    ASSERT_EQ(r.status, XELBookBuildStatus::kBuilt);
    EXPECT_EQ(std::u16string(XELExtractFileName(r.path).View()), u"Some Novel.qlb");
    EXPECT_EQ(Stream(r.path, u"Original"), content);
    auto pub = Tree(Stream(r.path, u"PubInfo"));
    // An empty source counts as having no original, though the book itself is built as usual.
    EXPECT_EQ(pub->GetInt(kPubInfoHasOriginal, -1), size > 0 ? 1 : 0);
    EXPECT_EQ(pub->GetAnsiString(kPubInfoFileSizeText, ""), std::to_string(size));
    // The expected text is made in local time, so the test does not depend on the time zone of the
    // machine.
    std::tm local{};
    localtime_r(&when, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d  %H:%M:%S", &local);
    EXPECT_EQ(pub->GetAnsiString(kPubInfoSourceDate, ""), text);
  }
}

TEST(BookBuilder, ASecondBookOfTheSameNameGetsAFreeName) {
  Shelf s;
  Items(s.engine).Paragraph({u"x"});
  XELBookBuildResult first = s.Build();
  // The same job runs again, so the name doc.qlb is already taken and the first book must not be
  // overwritten.
  XELBookBuildResult second = s.Build();
  ASSERT_EQ(second.status, XELBookBuildStatus::kBuilt);
  EXPECT_NE(first.path, second.path);
  EXPECT_EQ(BookFiles(s.dir), 2u);
}

TEST(BookBuilder, ProgressIsSetOnlyWhenItsValueChanges) {
  Shelf s;
  Items items(s.engine);
  for (int i = 0; i < 250; ++i) items.Paragraph({u"w"});  // 1000 items
  s.host.width = 10;
  ASSERT_EQ(s.Build().status, XELBookBuildStatus::kBuilt);
  // A width of 10 gives each value from 1 to 9 once, however many items share it. The starting 0
  // is not reported, and -1 closes the progress.
  EXPECT_EQ(s.host.fills, (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, -1}));
}

TEST(BookBuilder, AnInconsistentPictureCountDropsTheBookAndReportsIt) {
  Shelf s;
  XELImportImage* p = AddPicture(s.engine, u"p.png", {1});
  Items(s.engine).Line().Word(u"x").Picture(p).End();
  // The referenced picture is missing from the engine's picture list: the
  // table would not match the numbers in the text.
  s.engine.firstImage = s.engine.lastImage = nullptr;
  XELBookBuildResult r = s.Build();
  // Put back before the shelf goes out of scope, so that the engine is destroyed with its picture
  // list complete.
  s.engine.firstImage = s.engine.lastImage = p;
  EXPECT_EQ(r.status, XELBookBuildStatus::kInconsistent);
  EXPECT_STREQ(r.errorKey, "ErrSys4");
  EXPECT_EQ(s.host.failures, (std::vector<std::string>{"ErrSys4"}));
  EXPECT_TRUE(r.path.IsEmpty());
  EXPECT_TRUE(s.host.added.empty());
  EXPECT_EQ(BookFiles(s.dir), 0u) << "the half-written book is deleted";
}

TEST(BookBuilder, AFolderThatCannotTakeTheFileBuildsNothing) {
  Shelf s;
  Items(s.engine).Paragraph({u"x"});
  // Nothing creates this folder, and the builder is expected to give up with kNotCreated instead
  // of making it.
  s.job.booksFolder = XELWideString(std::u16string(s.job.booksFolder.View()) + u"missing/");
  XELBookBuildResult r = s.Build();
  EXPECT_EQ(r.status, XELBookBuildStatus::kNotCreated);
  EXPECT_TRUE(r.path.IsEmpty());
  EXPECT_TRUE(s.host.added.empty());
}

TEST(BookBuilder, AFailureAtAnyFileCallLeavesNoBookBehind) {
  TempDir sources;
  const std::string file = sources.File("source.txt");
  WriteFile(file, Bytes(3000, 'q'));
  win::FaultyFileSystem faults;
  faults.SkipSyncs(true);
  std::int64_t n = 1;
  // Pass n lets the n-th file call fail. The number of calls need not be known: the loop ends at
  // the first pass whose fault is never reached.
  for (;; ++n) {
    Shelf s;
    XELImportImage* p = AddPicture(s.engine, u"p.png", {1, 2, 3});
    Items(s.engine).Line(true, true).Word(u"Head").End().Line().Word(u"x").Picture(p).End();
    s.job.sourcePath = sources.Wide("source.txt");
    s.job.originalPath = s.job.sourcePath;
    XELBookBuildResult r;
    bool threw = false;
    {
      // Faults apply only inside this block. Reading the book back and counting the files
      // afterwards must not use up or hit the planned failure.
      win::ScopedFileSystem use(faults);
      faults.Reset();
      faults.FailCall(n);
      try {
        r = s.Build();
      } catch (...) {
        // A throw leaves r at its default, so the checks below need this flag to tell an exception
        // from a returned failure.
        threw = true;
      }
    }
    const bool fired = faults.Fired();
    if (r.status == XELBookBuildStatus::kBuilt) {
      EXPECT_FALSE(threw);
      // The fault hit something the book could do without: the book is whole.
      EXPECT_EQ(Stream(r.path, u"Text"),
                Join({TextRun(u"\tHead"), ParagraphEnd(), TextRun(u"\tx"), Object(1, {0}), ParagraphEnd()}))
          << "call " << n;
      EXPECT_EQ(s.host.added.size(), 1u);
    } else {
      EXPECT_EQ(BookFiles(s.dir), 0u) << "call " << n;
      EXPECT_TRUE(s.host.added.empty()) << "call " << n;
      EXPECT_TRUE(threw || r.status == XELBookBuildStatus::kNotCreated) << "call " << n;
    }
    if (!fired) {
      // The pass without a fault must succeed, which shows that the failures before it came from
      // the faults and not from the setup.
      EXPECT_EQ(r.status, XELBookBuildStatus::kBuilt);
      break;
    }
  }
  // Guards against a loop that ends at once and has tested next to nothing.
  EXPECT_GT(n, 20) << "the build makes many file calls";
}

TEST(BookBuilder, APowerLossLeavesNoPartialBookUnderABookName) {
  win::FaultyFileSystem faults;
  faults.SkipSyncs(true);
  std::int32_t cuts = 0;
  // Cuts after 0, 17, 34 and so on bytes, which samples places all through the build without a
  // pass for every byte. It ends at the first limit that the build does not reach.
  for (std::int64_t cut = 0;; cut += 17) {
    Shelf s;
    Items(s.engine).Line(true, true).Word(u"Head").End().Paragraph({u"some", u"words"});
    XELBookBuildResult r;
    {
      win::ScopedFileSystem use(faults);
      faults.Reset();
      faults.CutAfterBytes(cut);
      try {
        r = s.Build();
      } catch (...) {
        // An exception counts as not built, so a ".qlb" file found after one fails the status
        // check below.
        r.status = XELBookBuildStatus::kNotCreated;
      }
    }
    const bool cutHappened = faults.Fired();
    cuts += cutHappened ? 1 : 0;
    // Only names ending in ".qlb" matter here. After a power loss nothing can clean up, so a
    // partial file under another name is allowed, unlike in the test with failing calls.
    for (const auto& entry : std::filesystem::directory_iterator(s.dir.File("")))
      if (entry.path().extension() == ".qlb") {
        EXPECT_EQ(r.status, XELBookBuildStatus::kBuilt) << "cut after " << cut << " bytes";
        // A record read back from the file shows that the book can be opened and is more than a
        // name in the folder.
        EXPECT_FALSE(Stream(r.path, u"PubInfo").empty());
      }
    if (!cutHappened) break;
  }
  EXPECT_GT(cuts, 10) << "the loop cut the build at many places";
}
