// The book record and its stored form: the golden "PubInfo" dump, round
// trips through a book's record and the configuration, and the reading
// rules of the stored record.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <vector>

#include "library_test_util.h"

using namespace librarytest;

namespace {

// Checks how a library record turns into its stored option tree and back, and how its setters
// clean up, derive and index texts. The golden file fixes the stored bytes, so a change of layout
// shows up even when writing and reading still agree with each other. Most tests build a fresh
// Library, add records to its main collection and then drive one record through setters or through
// ToPubInfo and FromPubInfo. Fields assigned directly bypass the setters, so such a test must call
// DeriveAuthorForms or SplitSeries itself before it looks at the derived fields.
const std::string kGolden = std::string(XEL_TEST_DATA) + "/fixtures/pubinfo/record.pubinfo";

struct Library {
  XELLibrary library;
  XELLibraryCollection* main = new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"Main"));
  // With a null pubInfo the record starts without stored values; otherwise the constructor reads
  // them from that tree. The record links itself into the library, and a test that deletes one
  // relies on its destructor to unlink it again.
  XELLibraryFile& Add(const XELOpt* pubInfo = nullptr, std::u16string path = u"/books/a.qlb") {
    return *new XELLibraryFile(library, pubInfo, main, "1024", XELWideString(path));
  }
};

XELWideString W(std::u16string_view text) {
  return XELWideString(text);
}

// A record of the library whose author forms come from the text.
XELLibraryFile& Derived(Library& lib, std::int32_t format, std::u16string_view author) {
  // The format has to be set before the forms are derived, because DeriveAuthorForms builds the
  // display text from the library's setting at that moment.
  lib.library.authorFormat = format;
  XELLibraryFile& book = lib.Add();
  book.author = W(author);
  book.DeriveAuthorForms();
  return book;
}

std::size_t Counts(XELLibraryIndex& index) {
  return static_cast<std::size_t>(index.NodeCount());
}

// A record with every stored field set, non-ASCII and over-long texts too.
void Fill(XELLibraryFile& book) {
  // The value is wider than 32 bits, so a stored form that dropped the upper half would not bring
  // it back. The two times below fill their upper halves as well.
  book.fileSize = 0x123456789ull;
  book.createdTime = 0x01D9A1B2C3D4E5F6ull;
  book.writtenTime = 0x01DAFFEEDDCCBBAAull;
  book.fileName = W(u"stories.zip | books/Tale.txt");
  book.author = W(u"John &Smith\r\nJane Doe");
  // The author was assigned directly, without SetAuthor, so the display, key, surname and mask
  // texts must be made here. SplitSeries below does the same for the series: "Saga\3" becomes the
  // name "Saga" and the number 3.
  book.DeriveAuthorForms();
  book.title = W(u"Сказки и были");
  book.category = W(u"Fiction\\Classic\r\nShort");
  book.language = W(u"Russian");
  book.comments = XELWideString(u"A line of nine thousand units follows.\r\n" + std::u16string(9000, u'z'));
  book.createdBy = W(u"Velloquintarium");
  book.series = W(u"Saga\\3");
  book.SplitSeries();
  book.fileSizeText = "123456";
  book.letterCountText = "98765";
  book.sourceDateText = "2001-02-03  04:05:06";
  book.importDateText = "2002-03-04  05:06:07";
  book.lastAccessText = "2003-04-05  06:07:08";
  book.lastReadText = "2004-05-06  07:08:09";
  book.lastModifiedText = "2005-06-07  08:09:10";
  book.readTimeText = "12:34:56";
  book.percent = 42;
  book.compression = 5;
  book.rightToLeft = true;
  book.hasOriginal = 1;
  XELOpt lines;
  lines.SetText(0, W(u"Chapter One"));
  // The empty line in the middle is deliberate: the record counts three lines while the stored
  // form holds two, which the golden test checks.
  lines.SetText(1, XELWideString());
  lines.SetText(2, W(u"It was a dark night."));
  book.SetPreviewLines(lines);
}

}  // namespace

TEST(PubInfo, GoldenDumpAndRoundTrips) {
  Library lib;
  XELLibraryFile& book = lib.Add();
  Fill(book);
  XELOpt record;
  book.ToPubInfo(record, true);
  Bytes bytes = TreeBytes(record);
  // Setting the variable to a path writes the current bytes there. This comes before the
  // comparison, so with the fixture's own path the file is renewed first and then compared with
  // itself; use that only after an intended change of the format.
  if (const char* out = std::getenv("XEL_WRITE_PUBINFO_GOLDEN")) WriteFile(out, bytes);
  EXPECT_EQ(bytes, ReadFile(kGolden)) << "the stored record's bytes are fixed";

  // Back from the dump into a new record, and out again.
  XELOpt read;
  Bytes golden = ReadFile(kGolden);
  XELOpt::ReadFromMemory(read, golden.data(), golden.size());
  XELLibraryFile& copy = lib.Add(&read);
  EXPECT_EQ(copy.comments.Length(), book.comments.Length()) << "a very long line is kept";
  // The display form is not compared with the first record's but spelled out: the marked surname
  // moves to the front in capitals, while the unmarked "Jane Doe" stays as it is.
  EXPECT_EQ(copy.authorDisplay.View(), u"SMITH John\r\nJane Doe");
  EXPECT_EQ(copy.seriesName.View(), u"Saga");
  EXPECT_EQ(copy.seriesNumber, 3);
  EXPECT_EQ(book.previewLineCount, 3);
  EXPECT_EQ(copy.previewLineCount, 2) << "empty lines are not stored";
  XELOpt again;
  copy.ToPubInfo(again, true);
  // Writing the copy must give the golden bytes again, although the copy has one preview line
  // fewer in memory than the record they came from.
  EXPECT_EQ(TreeBytes(again), golden);

  // Through the configuration: one child of subtree 2311 per book, keyed by
  // the book file's name.
  XELOpt config;
  XELOpt* child = config.FindOrAdd(2311)->FindOrAdd(0);
  // The file name is the value of the child node itself, while ToPubInfo adds the fields as
  // children below it. The caller sets the name, which is why the rebuilt tree further down has to
  // set it too before its bytes can match.
  child->SetTextValue(W(u"a.qlb"));
  book.ToPubInfo(*child, true);
  Bytes configBytes = TreeBytes(config);
  XELOpt loaded;
  XELOpt::ReadFromMemory(loaded, configBytes.data(), configBytes.size());
  const XELOpt* stored = loaded.Find(2311)->Find(0);
  EXPECT_EQ(stored->AsText().View(), u"a.qlb");
  XELLibraryFile& fromConfig = lib.Add(stored);
  XELOpt rebuilt;
  rebuilt.FindOrAdd(2311)->FindOrAdd(0)->SetTextValue(W(u"a.qlb"));
  fromConfig.ToPubInfo(*rebuilt.Find(2311)->Find(0), true);
  EXPECT_EQ(TreeBytes(rebuilt), configBytes);
}

TEST(PubInfo, WritingRules) {
  Library lib;
  XELLibraryFile& book = lib.Add();
  // Writing clamps the percent to 0-100 and also corrects the record in memory: 130 is stored as
  // 100 and book.percent becomes 100 as well. The default of -1 in GetInt would give away a value
  // that was not stored at all.
  for (auto [given, stored] : {std::pair{130, 100}, std::pair{-5, 0}, std::pair{55, 55}}) {
    book.percent = given;
    XELOpt record;
    book.ToPubInfo(record, false);
    EXPECT_EQ(record.GetInt(kPubInfoPercent, -1), stored);
    EXPECT_EQ(book.percent, stored);
  }

  // Twenty lines: seventeen are stored. An untitled book keeps them indexed.
  XELOpt lines;
  for (std::uint32_t i = 0; i < 20; ++i) lines.SetText(i, W(u"line"));
  // Indexing is switched on before the lines are set, so the lines given next are expected to land
  // in the library's preview index.
  book.SetPreviewLinesIndexed(true);
  book.SetPreviewLines(lines);
  XELOpt record;
  book.ToPubInfo(record, true);
  EXPECT_EQ(record.Find(kPubInfoPreviewLines)->ChildCount(), 17);
  EXPECT_TRUE(record.GetBool(kPubInfoPreviewIndexed, false));
  EXPECT_FALSE(lib.library.previewIndex.Empty());

  // A title takes the lines out of the index on every write.
  book.title = W(u"Tales");
  XELOpt titled;
  book.ToPubInfo(titled, false);
  // The default passed here is true, so the check passes only if false was really stored. Absence
  // would not do, since a record without this flag is read back as indexed.
  EXPECT_FALSE(titled.GetBool(kPubInfoPreviewIndexed, true));
  EXPECT_FALSE(book.previewIndexed);
  EXPECT_TRUE(lib.library.previewIndex.Empty());
  EXPECT_EQ(titled.Find(kPubInfoPreviewLines), nullptr) << "neither asked for nor indexed";

  // A missing record writes nothing and reads nothing.
  book.missing = true;
  // The tree must stay empty even though the preview lines are asked for. In the other direction
  // the title "Tales" must survive reading a tree that says "Other".
  XELOpt none;
  book.ToPubInfo(none, true);
  EXPECT_EQ(none.ChildCount(), 0);
  XELOpt other;
  other.SetText(kPubInfoTitle, W(u"Other"));
  book.FromPubInfo(other);
  EXPECT_EQ(book.title.View(), u"Tales");
}

// Without author and title, a known source size below 2048 bytes or an .nfo archive member sets
// noAuthorTitle; the extension's case does not count. An unknown size does not count as small. A
// stored flag is dropped again when the record has an author. The modified column differs on
// purpose: the size rule and the dropped flag mark the record for saving, the .nfo rule does not.
TEST(PubInfo, ReadingRulesForBooksWithoutAuthorAndTitle) {
  struct Case {
    const char* name;
    std::string fileSizeText;
    std::u16string fileName;
    std::u16string author;
    bool flagStored;
    bool noAuthorTitle;
    bool modified;
  } cases[] = {
      {"tiny source", "2047", u"", u"", false, true, true},
      {"source of 2048 bytes", "2048", u"", u"", false, false, false},
      {"unknown size", "", u"", u"", false, false, false},
      {"archive member .nfo", "", u"a.zip | docs/READ.Nfo", u"", false, true, false},
      {"archive member .txt", "", u"a.zip | docs/read.txt", u"", false, false, false},
      {"flag with an author", "", u"", u"John Smith", true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Library lib;
    XELOpt node;
    // Empty case fields are left out of the tree entirely, so these rows test an absent id and not
    // a stored empty text.
    if (!c.fileSizeText.empty()) node.SetAnsiString(kPubInfoFileSizeText, c.fileSizeText);
    if (!c.fileName.empty()) node.SetText(kPubInfoFileName, XELWideString(c.fileName));
    if (!c.author.empty()) node.SetText(kPubInfoAuthor, XELWideString(c.author));
    if (c.flagStored) node.SetBool(kPubInfoNoAuthorTitle, true);
    XELLibraryFile& book = lib.Add(&node);
    EXPECT_EQ(book.noAuthorTitle, c.noAuthorTitle);
    EXPECT_EQ(book.modified, c.modified);
    EXPECT_TRUE(book.previewIndexed) << "absent id 67 reads as indexed";
  }
}

TEST(LibraryFile, ColumnsMemberNamesAndValueTexts) {
  Library lib;
  XELLibraryFile& book = lib.Add();
  EXPECT_EQ(book.GetColumnText(2).View(), u"/books/a.qlb");
  EXPECT_EQ(book.GetColumnText(20).View(), u"1024");
  EXPECT_EQ(book.GetColumnText(4).View(), u"");
  EXPECT_EQ(book.GetColumnText(27).View(), u"Main");
  // The text is a sum of two flags: 1 for missing plus 2 for noAuthorTitle, so a record with both
  // shows "3".
  struct State {
    bool missing, noAuthorTitle;
    std::u16string text;
  } states[] = {{false, false, u"0"}, {true, false, u"1"}, {false, true, u"2"}, {true, true, u"3"}};
  for (const State& s : states) {
    book.missing = s.missing;
    book.noAuthorTitle = s.noAuthorTitle;
    EXPECT_EQ(book.GetColumnText(25).View(), s.text);
  }
  // The last row above left the record missing, and the rest of the test needs it present.
  book.missing = false;
  book.comments = XELWideString(std::u16string(9000, u'z') + u"\r\nend");
  // The first line is cut from 9000 to 8192 units, then come the line break (2) and "end" (3),
  // which makes 8197. The field itself keeps 9000 + 5 = 9005 units.
  EXPECT_EQ(book.GetColumnText(7).Length(), 8192 + 5) << "only the display cuts a long line";
  EXPECT_EQ(book.comments.Length(), 9005);

  // The member name is what follows the last " | ". A name without the separator, or with nothing
  // behind it, gives an empty text.
  for (auto [name, member] : {std::pair<std::u16string, std::u16string>{u"a.zip | b.rar | c.txt", u"c.txt"},
                              {u"plain.txt", u""},
                              {u"a.zip | ", u""}}) {
    book.fileName = XELWideString(name);
    EXPECT_EQ(book.GetMemberName().View(), member);
  }

  // Letters divided by speed give seconds: 36000 / 10 = 3600 s, shown as hours and minutes,
  // "1:00". At 50 percent half is left, 1800 s or "0:30".
  lib.library.readingSpeed = 10;
  book.letterCountText = "36000";
  for (auto [percent, text] : {std::pair{0, "1:00"}, std::pair{50, "0:30"}, std::pair{100, "0:00"}}) {
    book.percent = percent;
    EXPECT_EQ(book.GetNegativeTimeText(), text);
  }
  book.percent = 0;
  // 3598.5 s is 59 minutes and 58.5 seconds. The expected "1:00" shows that the minutes are
  // rounded; cutting would give "0:59".
  book.letterCountText = "35985";  // 3598.5 seconds
  EXPECT_EQ(book.GetNegativeTimeText(), "1:00");
  // Hours grow without wrapping or padding, so 9:59:59 plus 3600 s is 10:59:59, and an empty text
  // counts as zero. Texts that are not hours, minutes and seconds in range, or whose hours
  // overflow, are replaced by the added seconds alone.
  for (auto [before, seconds, after] :
       {std::tuple{"0:00:01", 59, "0:01:00"}, std::tuple{"9:59:59", 3600, "10:59:59"}, std::tuple{"", 5, "0:00:05"},
        std::tuple{"123456:59:59", 1, "123457:00:00"},
        // A damaged text starts afresh instead of counting odd characters.
        std::tuple{"1:0x:00", 5, "0:00:05"}, std::tuple{"1:60:00", 5, "0:00:05"}, std::tuple{"12:34", 5, "0:00:05"},
        std::tuple{"99999999999999999999:00:00", 5, "0:00:05"}, std::tuple{"-1:00:00", 5, "0:00:05"}}) {
    book.readTimeText = before;
    book.AddReadTime(seconds);
    EXPECT_EQ(book.readTimeText, after);
  }
}

// The "&" marks where the surname starts. Formats 0 to 3 put the surname first, in capitals for 0
// and 1, with a comma for 1 and 3; formats 4 and 5 keep the given name first. The mask has one
// character per display character: 1 for the surname, 0 for the rest and a space for separators.
// In "SMITH, John" the comma and the space both become spaces, giving "11111  0000".
TEST(LibraryFile, AuthorForms) {
  struct Case {
    std::int32_t format;
    std::u16string author, display, mask;
  } cases[] = {
      {0, u"John &Smith", u"SMITH John", u"11111 0000"},
      {1, u"John &Smith", u"SMITH, John", u"11111  0000"},
      {2, u"John &smith-JONES", u"Smith-Jones John", u"11111111111 0000"},
      {3, u"John &Smith", u"Smith, John", u"11111  0000"},
      {4, u"john &smith", u"John Smith", u""},
      {5, u"John &Smith", u"John Smith", u""},
      {1, u"&Smith", u"SMITH", u"11111"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.format));
    Library lib;
    XELLibraryFile& book = Derived(lib, c.format, c.author);
    EXPECT_EQ(book.authorDisplay.View(), c.display);
    // The key does not follow the format: it starts with the surname in capitals even where the
    // display shows "John Smith". Every surname line ends in a line feed.
    EXPECT_EQ(book.authorKey.View().substr(0, 5), u"SMITH");
    EXPECT_EQ(book.authorSurnames.View().back(), u'\n');
    EXPECT_TRUE(book.surnamesMarked);
    // An empty expected mask means that this row does not compare the mask, not that the mask
    // should be empty.
    if (!c.mask.empty()) {
      EXPECT_EQ(book.authorMask, std::string(c.mask.begin(), c.mask.end()));
    }
  }
}

// The record is both current and edited when it is deleted, so its destructor has two pointers,
// the shown row and the book list to clear. The callback must run once and receive null, never the
// dying record.
TEST(LibraryFile, DestroyingTheCurrentAndEditedRecordTellsTheWindowOnce) {
  Library lib;
  XELLibraryFile& book = lib.Add();
  lib.library.AddShown(&book);
  // The rows must be built after AddShown: the test then expects the only shown book to be the
  // current one, though it sets no current book itself.
  lib.library.BuildRows();
  lib.library.edited = &book;
  int calls = 0;
  lib.library.onEditedRemoved = [&](XELLibraryFile* record) {
    EXPECT_EQ(record, nullptr);
    ++calls;
  };
  EXPECT_EQ(lib.library.current, &book);
  delete &book;
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(lib.library.current, nullptr);
  EXPECT_EQ(lib.library.edited, nullptr);
  EXPECT_EQ(lib.library.rowCount, 0);
  EXPECT_EQ(lib.library.bookCount, 0);
  EXPECT_EQ(lib.library.firstBook, nullptr);
}

// SetTitle removes quotes only when one pair encloses the whole title, so the title with two
// quoted parts keeps all of its quotes. A final full stop goes unless it follows a single letter,
// as in "Jules V." or "A.". Letters set apart by spaces are joined, with the double space as the
// word break, while the short "A B C" stays.
TEST(LibraryFile, TitleAndAuthorSetters) {
  struct Case {
    std::u16string given, title;
  } titles[] = {
      {u"\"The Lost World\"", u"The Lost World"},
      {u"\"The Lost World\".", u"The Lost World"},
      {u"\"The\" \"Lost World\"", u"\"The\" \"Lost World\""},
      {u"'The Lost World", u"'The Lost World"},
      {u"T h e  L o s t  W o r l d", u"The Lost World"},
      {u"A B C", u"A B C"},
      {u"Volume 2.", u"Volume 2"},
      {u"Jules V.", u"Jules V."},
      {u"The End.", u"The End"},
      {u"A.", u"A."},
  };
  Library lib;
  XELLibraryFile& book = lib.Add();
  for (const Case& c : titles) {
    book.SetTitle(XELWideString(c.given));
    EXPECT_EQ(book.title.View(), c.title);
  }
  // Both traces of an edit are cleared so that the next call can be judged alone. "A." is what the
  // last row left as the title.
  book.modified = false;
  book.lastModifiedText.clear();
  book.SetTitle(XELWideString(u"A."));
  EXPECT_FALSE(book.modified) << "the same title again changes nothing";
  EXPECT_TRUE(book.lastModifiedText.empty());
  book.SetLanguage(book.language);
  EXPECT_TRUE(book.modified) << "the language stamps even when unchanged";

  // The title member holds the expected author here. Blank lines go, and of two equal lines the
  // last one stays, which is why "Doe Jane" moves to the front. An "&" that marks no following
  // word is removed, but the spaces around it remain: "Smith & Jones" ends up with two.
  Case authors[] = {
      {u"Smith John\r\n\r\nDoe Jane\r\nSmith John", u"Doe Jane\r\nSmith John"},
      {u"Smith & Jones", u"Smith  Jones"},
      {u"John &Smith", u"John &Smith"},
      {u"Ann Lee\nBob Ray&", u"Ann Lee\r\nBob Ray"},
  };
  for (const Case& c : authors) {
    book.SetAuthor(XELWideString(c.given));
    EXPECT_EQ(book.author.View(), c.title);
  }
  // Two nodes, for "Ann Lee" and "Bob Ray", also show that the authors of the earlier rows left
  // the index when they were replaced.
  EXPECT_EQ(Counts(lib.library.authorIndex), 2u) << "one node per author line";

  book.missing = true;
  book.SetAuthor(XELWideString(u"Other"));
  book.SetTitle(XELWideString(u"Other"));
  book.SetPercent(9);
  EXPECT_EQ(book.author.View(), u"Ann Lee\r\nBob Ray");
  EXPECT_EQ(book.title.View(), u"A.");
  EXPECT_NE(book.percent, 9);
}

// The split is at the last backslash, so "Saga\Part\12" has the name "Saga\Part". A lone trailing
// backslash is removed, but the one in "Saga\3\" stays and leaves the number empty. Without a
// backslash the text is a number if it reads as one, else a name; "x7" behind a backslash is kept
// as number text with the value 0 and not valid.
TEST(LibraryFile, SeriesSetterAndSplit) {
  struct Case {
    std::u16string given, stored, name, number;
    std::int32_t value;
    bool valid;
  } cases[] = {
      {u"Saga\\", u"Saga", u"Saga", u"", 0, false},
      {u"Saga\\3\\", u"Saga\\3\\", u"Saga\\3", u"", 0, false},
      {u"Saga\\Part\\12", u"Saga\\Part\\12", u"Saga\\Part", u"12", 12, true},
      {u"12", u"12", u"", u"12", 12, true},
      {u"-4", u"-4", u"", u"-4", -4, true},
      {u"-", u"-", u"-", u"", 0, false},
      {u"Saga\\x7", u"Saga\\x7", u"Saga", u"x7", 0, false},
  };
  Library lib;
  XELLibraryFile& book = lib.Add();
  // Series nodes hang below an author in the index, under the author, a tab and the series name,
  // so the index checks after the loop need an author set first.
  book.SetAuthor(W(u"Ann Lee"));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.given.begin(), c.given.end()));
    // Cleared for each row, because every row stores another series than the one before and must
    // mark the record anew.
    book.modified = false;
    book.SetSeries(W(c.given));
    EXPECT_EQ(book.series.View(), c.stored);
    EXPECT_EQ(book.seriesName.View(), c.name);
    EXPECT_EQ(book.seriesNumberText.View(), c.number);
    EXPECT_EQ(book.seriesNumber, c.value);
    EXPECT_EQ(book.seriesNumberValid, c.valid);
    EXPECT_TRUE(book.modified);
  }
  // "-" was the series name of the row before the last, so its node must be gone, while the last
  // row's name "Saga" must have one.
  EXPECT_EQ(lib.library.authorIndex.Find(u"Ann Lee\t-"), nullptr) << "the old series node went";
  EXPECT_NE(lib.library.authorIndex.Find(u"Ann Lee\tSaga"), nullptr);
  book.modified = false;
  book.lastModifiedText.clear();
  book.SetSeries(book.series);
  book.SetCategory(book.category);
  EXPECT_FALSE(book.modified) << "the same series or category again stamps nothing";
  EXPECT_TRUE(book.lastModifiedText.empty());
}

TEST(LibraryFile, AuthorSetterLinesAndMissingBooks) {
  Library lib;
  XELLibraryFile& book = lib.Add();
  book.SetAuthor(W(u"Ann Lee\nBob Ray\rCy Doe"));
  EXPECT_EQ(book.author.View(), u"Ann Lee\r\nBob Ray\r\nCy Doe") << "any line break becomes CR LF";
  book.modified = false;
  book.lastModifiedText.clear();
  // Outer spaces, enclosing quotes and the final line break are all dropped before the comparison
  // with the present author, so this text equals the stored one and leaves no stamp.
  book.SetAuthor(W(u"  Ann Lee \r\nBob Ray\r\n\"Cy Doe\"\r\n"));
  EXPECT_FALSE(book.modified) << "the same author after normalising changes nothing";
  EXPECT_TRUE(book.lastModifiedText.empty());
  // Both lines have the key "LEE Ann": the surname in capitals, then the given name with a capital
  // first letter. Duplicates are found by that key and not by the text, and the surviving line
  // keeps its own spelling.
  book.SetAuthor(W(u"&Lee Ann\r\nann &LEE"));
  EXPECT_EQ(book.author.View(), u"ann &LEE") << "the last of two lines with one key stays";

  // A missing book takes no value from any setter.
  book.missing = true;
  book.modified = false;
  book.SetTitle(W(u"T"));
  book.SetSeries(W(u"S"));
  book.SetCategory(W(u"C"));
  book.SetLanguage(W(u"L"));
  book.SetComments(W(u"M"));
  book.SetPercent(5);
  book.SetCompression(5);
  book.SetLastAccess("a");
  book.SetLastRead("r");
  book.SetReadTime("1:00:00");
  EXPECT_FALSE(book.modified);
  EXPECT_TRUE(book.title.IsEmpty() && book.series.IsEmpty() && book.category.IsEmpty() && book.language.IsEmpty() &&
              book.comments.IsEmpty());
  EXPECT_EQ(book.percent + book.compression, 0);
  EXPECT_TRUE(book.lastAccessText.empty() && book.lastReadText.empty() && book.readTimeText.empty());
}

// Two marks in one line make a single surname, "SMITH JONES". The marked flag needs a mark on
// every line, so "Jane Doe" alone turns it off. An unmarked line adds nothing to the surnames, and
// its key is only given regular capitals: "jOHN smith" keeps its display but has the key "John
// Smith".
TEST(LibraryFile, AuthorFormsOfSeveralLines) {
  struct Case {
    std::int32_t format;
    std::u16string author, display, key, surnames;
    bool marked;
  } cases[] = {
      {2, u"mary-ann &o'brien", u"O'Brien Mary-Ann", u"O'BRIEN Mary-Ann", u"O'BRIEN\n", true},
      {0, u"&Smith &Jones Anna", u"SMITH JONES Anna", u"SMITH JONES Anna", u"SMITH JONES\n", true},
      {0, u"John &Smith\r\nJane Doe", u"SMITH John\r\nJane Doe", u"SMITH John\r\nJane Doe", u"SMITH\n", false},
      {3, u"John Smith", u"John Smith", u"John Smith", u"", false},
      {0, u"jOHN smith", u"jOHN smith", u"John Smith", u"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.author.begin(), c.author.end()));
    Library lib;
    XELLibraryFile& book = Derived(lib, c.format, c.author);
    EXPECT_EQ(book.authorDisplay.View(), c.display);
    EXPECT_EQ(book.authorKey.View(), c.key);
    EXPECT_EQ(book.authorSurnames.View(), c.surnames);
    EXPECT_EQ(book.surnamesMarked, c.marked);
    // Mask and display are walked side by side, so their lengths must agree for several lines and
    // in the formats used here, line breaks included.
    EXPECT_EQ(book.authorMask.size(), static_cast<std::size_t>(book.authorDisplay.Length()));
  }
}

TEST(LibraryFile, StoredTextsLoadIntoOneBlockOfTheRecord) {
  Library lib;
  XELLibraryFile& book = lib.Add();
  Fill(book);
  XELOpt record;
  book.ToPubInfo(record, true);
  XELLibraryFile& loaded = lib.Add(&record);
  // Derived texts such as the display name and the series name are in the list too, so they must
  // share the block with the stored texts and not be allocated one by one.
  const XELWideString* fields[] = {
      &loaded.fileName, &loaded.author,     &loaded.authorPlain,     &loaded.authorDisplay, &loaded.authorKey,
      &loaded.title,    &loaded.category,   &loaded.language,        &loaded.comments,      &loaded.createdBy,
      &loaded.series,   &loaded.seriesName, &loaded.seriesNumberText};
  for (const XELWideString* field : fields) {
    EXPECT_TRUE(loaded.storedTexts.Holds(*field)) << std::string(field->View().begin(), field->View().end());
  }
  EXPECT_EQ(loaded.title.View(), book.title.View());
  EXPECT_EQ(loaded.authorKey.View(), book.authorKey.View());
  EXPECT_EQ(loaded.authorSurnames.View(), book.authorSurnames.View());

  // Edits after loading: setters give the field a block of its own, the
  // record still writes the same bytes, and reading the stored record
  // again (what a rescan does) puts everything back into one block.
  loaded.SetTitle(W(u"Another title"));
  EXPECT_FALSE(loaded.storedTexts.Holds(loaded.title));
  // The text is moved out while it still points into the record's block. Rereading then replaces
  // that block and the delete below ends the record, so the block has to live on for as long as
  // this text uses it.
  XELWideString kept = std::move(loaded.category);
  loaded.FromPubInfo(record);
  EXPECT_EQ(loaded.title.View(), book.title.View());
  EXPECT_TRUE(loaded.storedTexts.Holds(loaded.title));
  XELOpt again;
  loaded.ToPubInfo(again, true);
  EXPECT_EQ(TreeBytes(again), TreeBytes(record));
  // Reading a stored record into a live one must also leave it in the author index, not just
  // refresh its fields.
  EXPECT_TRUE(loaded.inAuthorTree);
  delete &loaded;
  EXPECT_EQ(kept.View(), book.category.View()) << "a text moved out of a record outlives it";
}

TEST(LibraryFile, RecordsOfOneAuthorShareItsTextsAndEditOnlyTheirOwn) {
  Library lib;
  XELLibraryFile& book = lib.Add();
  Fill(book);
  XELOpt record;
  book.ToPubInfo(record, true);
  XELLibraryFile& one = lib.Add(&record);
  XELLibraryFile& two = lib.Add(&record);
  // Comparing the data pointers and not the texts proves the sharing: equal contents in two
  // buffers would fail here.
  for (auto field : {&XELLibraryFile::author, &XELLibraryFile::authorDisplay, &XELLibraryFile::authorKey,
                     &XELLibraryFile::series, &XELLibraryFile::language, &XELLibraryFile::createdBy})
    EXPECT_EQ((one.*field).Data(), (two.*field).Data()) << "one copy of a repeated text";
  EXPECT_NE(one.title.Data(), two.title.Data()) << "the title is each record's own";

  // An edit has to give the record a new text. Writing into the shared buffer would change the
  // second record as well, which the checks after it would show in the author, the display form,
  // the series and the stored bytes.
  one.SetAuthor(W(u"Anna &Other"));
  one.SetSeries(W(u"Other\\1"));
  EXPECT_EQ(two.author.View(), book.author.View());
  EXPECT_EQ(two.authorDisplay.View(), book.authorDisplay.View());
  EXPECT_EQ(two.seriesName.View(), u"Saga");
  XELOpt again;
  two.ToPubInfo(again, true);
  EXPECT_EQ(TreeBytes(again), TreeBytes(record));
  // Both sharers go while the first book stays, and its author must remain readable.
  delete &two;
  delete &one;
  EXPECT_EQ(book.author.View(), u"John &Smith\r\nJane Doe");
}

// A record read from its stored form makes its author forms and series parts
// in buffers of its own; they must be what the setters' paths make.
TEST(LibraryFile, StoredRecordDerivesWhatTheSettersDerive) {
  // Authors and series are paired by index, nine of each, and every pair runs under each of the
  // six formats. The odd ones, such as a leading line break or a loose "&", are there because a
  // stored record can hold texts that no setter has cleaned.
  const std::u16string authors[] = {
      u"",
      u"John Smith",
      u"jOHN smith",
      u"John &Smith\r\nJane Doe",
      u"mary-ann &o'brien",
      u"&Smith &Jones Anna\r\n&Lee",
      u"Ann & Lee",
      u"\r\nLeading Break",
      u"A very long author name that is longer than any short-string buffer",
  };
  const std::u16string series[] = {u"", u"Saga", u"Saga\\3", u"12", u"-", u"-7", u"Sub\\Saga\\x", u"3a", u"Saga\\"};
  for (std::int32_t format = 0; format <= 5; ++format) {
    for (std::size_t i = 0; i < std::size(authors); ++i) {
      SCOPED_TRACE("format " + std::to_string(format) + ", author " + std::to_string(i));
      Library lib;
      lib.library.authorFormat = format;
      XELLibraryFile& set = lib.Add();
      // Author and series are assigned directly, not through SetAuthor and SetSeries, which would
      // clean up the input first: "Saga\" would lose its backslash and never reach the comparison.
      set.author = W(authors[i]);
      set.DeriveAuthorForms();
      set.series = W(series[i % std::size(series)]);
      set.SplitSeries();
      set.title = W(u"T");
      XELOpt record;
      set.ToPubInfo(record, false);
      // The constructor does the deriving on this side, from the stored author and series and the
      // same library format. Each derived field is then compared with the one made above.
      XELLibraryFile& loaded = lib.Add(&record);
      EXPECT_EQ(loaded.author.View(), set.author.View());
      EXPECT_EQ(loaded.authorPlain.View(), set.authorPlain.View());
      EXPECT_EQ(loaded.authorDisplay.View(), set.authorDisplay.View());
      EXPECT_EQ(loaded.authorSurnames.View(), set.authorSurnames.View());
      EXPECT_EQ(loaded.authorKey.View(), set.authorKey.View());
      EXPECT_EQ(loaded.authorMask, set.authorMask);
      EXPECT_EQ(loaded.surnamesMarked, set.surnamesMarked);
      EXPECT_EQ(loaded.series.View(), set.series.View());
      EXPECT_EQ(loaded.seriesName.View(), set.seriesName.View());
      EXPECT_EQ(loaded.seriesNumberText.View(), set.seriesNumberText.View());
      EXPECT_EQ(loaded.seriesNumber, set.seriesNumber);
      EXPECT_EQ(loaded.seriesNumberValid, set.seriesNumberValid);
    }
  }
  // The series parts themselves, through the setter.
  struct Case {
    std::u16string series, name, number;
    std::int32_t value;
    bool valid;
  } cases[] = {
      {u"Saga\\3", u"Saga", u"3", 3, true}, {u"12", u"", u"12", 12, true}, {u"-7", u"", u"-7", -7, true},
      {u"-", u"-", u"", 0, false},          {u"3a", u"3a", u"", 0, false}, {u"A\\B\\x", u"A\\B", u"x", 0, false},
  };
  for (const Case& c : cases) {
    Library lib;
    XELLibraryFile& book = lib.Add();
    book.series = W(c.series);
    book.SplitSeries();
    EXPECT_EQ(book.seriesName.View(), c.name);
    EXPECT_EQ(book.seriesNumberText.View(), c.number);
    EXPECT_EQ(book.seriesNumber, c.value);
    EXPECT_EQ(book.seriesNumberValid, c.valid);
  }
}

// Records share blocks of slots: slots freed in between are taken again, and
// no record's fields are touched by another's coming or going.
TEST(LibraryFile, RecordSlotsAreRecycledWithoutMixingRecords) {
  Library lib;
  // Paths repeat after 182 records (26 letters times 7 lengths), so a path alone does not identify
  // a record. The lengths vary so that neighbouring records hold texts of different sizes.
  auto pathOf = [](int i) {
    return u"/books/" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) + u"-" +
           std::u16string(static_cast<std::size_t>(i % 7 + 1), u'x') + u".qlb";
  };
  std::vector<XELLibraryFile*> books;
  for (int i = 0; i < 700; ++i) {
    books.push_back(&lib.Add(nullptr, pathOf(i)));
    // The percent serves as the record's identity in this test. It is assigned directly because
    // values up to 699 lie outside the range a percent is held to when written.
    books.back()->percent = i;
  }
  // Every second record is freed, leaving holes between live ones, and the next loop adds 350 new
  // records with the same numbers to fill them.
  for (int i = 0; i < 700; i += 2) delete books[static_cast<std::size_t>(i)];
  for (int i = 0; i < 700; i += 2) {
    books[static_cast<std::size_t>(i)] = &lib.Add(nullptr, pathOf(i));
    books[static_cast<std::size_t>(i)]->percent = i;
  }
  EXPECT_EQ(lib.library.bookCount, 700);
  // The walk makes no assumption about the list's order after the refill. It checks that no number
  // turns up twice and that each path still fits its number; with the count of 700 this accounts
  // for every record.
  std::vector<bool> seen(700, false);
  for (XELLibraryFile* book = lib.library.firstBook; book != nullptr; book = book->nextBook) {
    ASSERT_GE(book->percent, 0);
    ASSERT_LT(book->percent, 700);
    EXPECT_FALSE(seen[static_cast<std::size_t>(book->percent)]);
    seen[static_cast<std::size_t>(book->percent)] = true;
    EXPECT_EQ(book->path.View(), pathOf(book->percent));
  }
  for (XELLibraryFile* book : books) delete book;
  EXPECT_EQ(lib.library.bookCount, 0);
  EXPECT_EQ(lib.library.firstBook, nullptr);
}
