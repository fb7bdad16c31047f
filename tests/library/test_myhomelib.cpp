// MyHomeLib catalogues: the line and field rules, the author conversion,
// the dates, the lenient UTF-8 decoding and whole catalogues made by zip and
// by python3's zipfile (tests/fixtures/inpx, made by make-fixtures.sh).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "XEL_Library.h"
#include "XEL_LibraryFile.h"
#include "XEL_MarkupTables.h"
#include "XEL_MyHomeLib.h"
#include "XEL_Options.h"
#include "library_test_util.h"

namespace {

// The value ends in a slash, so a file or folder name is appended as it is.
const std::string kFixtures = std::string(XEL_TEST_DATA) + "/fixtures/inpx/";

XELWideString W(const std::string& s) {
  return XELWideString(win::Utf8ToUtf16(s));
}
std::string U(const XELWideString& s) {
  return win::Utf16ToUtf8(s.View());
}

// Ends each field with 0x04, the last one too, so {"a", "b"} becomes a, 0x04, b, 0x04. Trailing
// fields may be left out of the vector; the splitter reads them as empty.
std::u16string Line(const std::vector<std::u16string>& fields) {
  std::u16string line;
  for (const auto& f : fields) line += f + u'\x0004';
  return line;
}

// A colon ends an author and commas part the surname from the given names. Each word of the
// surname gets its own "&", given names get none, and authors are joined by CR LF: "Delta Epsilon
// Zeta,Eta:Theta,Iota:" gives three marked words and Eta, then a second row for Theta Iota. Empty
// parts and runs of spaces leave no trace, and a missing final colon is accepted.
TEST(MyHomeLibAuthors, ConvertsSurnamesAndGivenNames) {
  const struct {
    std::u16string field;
    std::u16string author;
  } cases[] = {
      {u"Alpha,Beta,Gamma:", u"&Alpha Beta Gamma"},
      {u"Alpha,Beta,:", u"&Alpha Beta"},
      {u"Delta Epsilon Zeta,Eta:Theta,Iota:", u"&Delta &Epsilon &Zeta Eta\r\n&Theta Iota"},
      {u":::", u""},
      {u",Eta:", u"Eta"},
      {u"  Van   der  Berg , Jan ,, :", u"&Van &der &Berg Jan"},
      {u"Solo", u"&Solo"},
      {u"", u""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(std::u16string(XELConvertMyHomeLibAuthors(c.field).View()), c.author) << U(XELWideString(c.field));
}

// Date and time may come in either order; the result puts the date first, then two spaces, then
// the time with seconds filled in as 00. A day that does not exist, such as 2009/02/30, a date
// before 1900-01-01 and plain words all give an empty string.
TEST(MyHomeLibDates, ReadsDatesAndTimesByTheParser) {
  const std::map<std::u16string, std::string> cases = {
      {u"2009-01-31", "2009-01-31"},
      {u"2009-01-31 13:05", "2009-01-31  13:05:00"},
      {u"13:05:07 2009.01.31", "2009-01-31  13:05:07"},
      {u"2009/02/30", ""},
      {u"1899-12-31", ""},
      {u"2999-12-31", "2999-12-31"},
      {u"1900-01-01", "1900-01-01"},
      {u"yesterday", ""},
      {u"", ""},
  };
  for (const auto& [field, date] : cases) EXPECT_EQ(XELMyHomeLibDate(field), date) << U(XELWideString(field));
}

TEST(MyHomeLibLines, SplitsFourteenFieldsAndIgnoresTheRest) {
  XELMyHomeLibFields f;
  // The literal is broken before "c" because a hex escape takes every hex digit that follows, so
  // \x0004c would be one character. The last field has no closing 0x04 and must still be read.
  XELSplitMyHomeLibLine(
      u"a\x0004\x0004"
      u"c",
      f);
  EXPECT_EQ(f[0], u"a");
  EXPECT_EQ(f[1], u"");
  EXPECT_EQ(f[2], u"c");
  EXPECT_EQ(f[3], u"");
  std::u16string many;
  // Twenty fields, A to T: index 13 holds N, the last one kept, and O to T are dropped. The same f
  // is used again, so the split must also overwrite what the first line left there.
  for (int i = 0; i < 20; ++i) many += std::u16string(1, char16_t(u'A' + i)) + u'\x0004';
  XELSplitMyHomeLibLine(many, f);
  EXPECT_EQ(f[0], u"A");
  EXPECT_EQ(f[13], u"N");
}

TEST(MyHomeLibLines, ThePartsExampleLine) {
  XELMyHomeLibFields f;
  // Position decides the meaning: 0 authors, 2 title, 3 series, 4 number in the series, 5 file
  // name, 6 size, 9 extension, 10 date, 11 language. Fields 5 and 9 join to form 12345.fb2.
  const std::u16string line = Line({u"Alpha,Beta,:", u"x", u"Title One", u"Series One", u"3", u"12345", u"2048", u"",
                                    u"", u"fb2", u"2009-01-31", u"ru", u"", u""});
  XELSplitMyHomeLibLine(line, f);
  XELOpt record;
  ASSERT_TRUE(XELMyHomeLibRecord(W("/lib/fb2-012.zip"), f, record));
  EXPECT_EQ(U(XELLibraryFile::ReadPubInfoText(record, kPubInfoFileName)), "/lib/fb2-012.zip | 12345.fb2");
  EXPECT_EQ(U(XELLibraryFile::ReadPubInfoText(record, kPubInfoAuthor)), "&Alpha Beta");
  EXPECT_EQ(U(XELLibraryFile::ReadPubInfoText(record, kPubInfoTitle)), "Title One");
  EXPECT_EQ(U(XELLibraryFile::ReadPubInfoText(record, kPubInfoSeries)), "Series One\\3");
  EXPECT_EQ(record.GetAnsiString(kPubInfoFileSizeText, ""), "2048");
  EXPECT_EQ(record.GetAnsiString(kPubInfoSourceDate, ""), "2009-01-31");
  // Stops the test here if the code is unknown, since the next line compares a string with this
  // pointer and must not get null.
  ASSERT_NE(XELLangCodeNameOfCode(u"ru"), nullptr);
  EXPECT_EQ(U(XELLibraryFile::ReadPubInfoText(record, kPubInfoLanguage)), XELLangCodeNameOfCode(u"ru"));
}

// A series number of 0 or none leaves the series name alone, while a number without a name is kept
// as "\7". No record is made when the file name or the extension is empty, or when either holds a
// path part: a slash, a backslash, a drive colon or "..".
TEST(MyHomeLibLines, SeriesNumberZeroAndRequiredFields) {
  const struct {
    std::u16string series, number, name, extension;
    bool made;
    std::string seriesText;
  } cases[] = {
      {u"S", u"0", u"1", u"fb2", true, "S"},    {u"", u"0", u"1", u"fb2", true, ""},
      {u"", u"7", u"1", u"fb2", true, "\\7"},   {u"S", u"", u"1", u"fb2", true, "S"},
      {u"S", u"1", u"", u"fb2", false, ""},     {u"S", u"1", u"1", u"", false, ""},
      {u"S", u"1", u"../x", u"fb2", false, ""}, {u"S", u"1", u"a/b", u"fb2", false, ""},
      {u"S", u"1", u"a\\b", u"fb2", false, ""}, {u"S", u"1", u"c:x", u"fb2", false, ""},
      {u"S", u"1", u"x", u"fb2/..", false, ""}, {u"S", u"1", u"x", u"..", false, ""},
  };
  for (const auto& c : cases) {
    XELMyHomeLibFields f;
    // Only ten fields are written, up to the extension at index 9; date and language stay empty
    // and must not prevent a record.
    const std::u16string line = Line({u"", u"", u"T", c.series, c.number, c.name, u"", u"", u"", c.extension});
    XELSplitMyHomeLibLine(line, f);
    XELOpt record;
    EXPECT_EQ(XELMyHomeLibRecord(W("/l/a.zip"), f, record), c.made) << U(XELWideString(c.name));
    if (c.made) {
      EXPECT_EQ(U(XELLibraryFile::ReadPubInfoText(record, kPubInfoSeries)), c.seriesText);
      // An empty series must leave no entry at all, which reading the text alone could not tell
      // from an empty entry.
      EXPECT_EQ(record.Find(kPubInfoSeries) != nullptr, !c.seriesText.empty());
    }
  }
}

// A stray byte gives one U+FFFD, so FC DF gives two, but a whole ill-formed sequence, such as the
// overlong C0 AF or the four bytes past U+10FFFF, gives just one. The byte after it is kept, and a
// leading byte order mark is dropped.
TEST(MyHomeLibUtf8, InvalidBytesBecomeReplacementsAndTheRestStays) {
  const struct {
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {"abc", u"abc"},
      {"\xEF\xBB\xBF"
       "ab",
       u"ab"},
      {"Gr\xFC\xDF"
       "e\nnext",
       u"Gr\uFFFD\uFFFDe\nnext"},
      {"\xF0\x9F\x93\x96", u"\U0001F4D6"},
      {"\xC0\xAF"
       "x",
       u"\uFFFDx"},  // overlong "/"
      {"\xED\xA0\x80"
       "x",
       u"\uFFFDx"},  // a surrogate
      {"\xF4\x90\x80\x80"
       "x",
       u"\uFFFDx"},               // past U+10FFFF
      {"a\xE2\x82", u"a\uFFFD"},  // cut at the end
  };
  for (const auto& c : cases) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
    EXPECT_EQ(std::u16string(XELMyHomeLibDecodeUtf8(p, std::int64_t(c.bytes.size())).View()), c.text) << c.bytes;
  }
  const char nul[] = {'a', '\0', 'b'};
  // The length is passed as 3 because the zero byte would end a C string; the decoder drops that
  // byte and goes on to "b".
  EXPECT_EQ(std::u16string(XELMyHomeLibDecodeUtf8(reinterpret_cast<const std::uint8_t*>(nul), 3).View()), u"ab");
}

TEST(MyHomeLibLists, MembersAndBases) {
  EXPECT_TRUE(XELMyHomeLibIsList(W("fb2-012.inp")));
  EXPECT_TRUE(XELMyHomeLibIsList(W("FB2-013.INP")));
  EXPECT_TRUE(XELMyHomeLibIsList(W("x.Inp")));
  EXPECT_FALSE(XELMyHomeLibIsList(W("collection.info")));
  EXPECT_FALSE(XELMyHomeLibIsList(W("inp")));
  EXPECT_FALSE(XELMyHomeLibIsList(W("a.inpx")));
  EXPECT_EQ(U(XELMyHomeLibListBase(W("fb2-012.inp"))), "fb2-012");
  EXPECT_EQ(U(XELMyHomeLibListBase(W("dir\\fb2-012.inp"))), "fb2-012");
  EXPECT_EQ(U(XELMyHomeLibListBase(W("c:fb2.inp"))), "fb2");
  // Unlike a backslash or a colon, a forward slash is not cut off, so the folder stays in the
  // base; the name check below then refuses it.
  EXPECT_EQ(U(XELMyHomeLibListBase(W("sub/fb2.inp"))), "sub/fb2");
  EXPECT_FALSE(XELMyHomeLibSafeName(u"sub/fb2"));
}

// Loads a catalogue on construction and keeps the outcome: the count of records made and the
// number of progress calls. The library is declared before the collection that is attached to it.
struct Connected {
  XELLibrary library;
  XELLibraryCollection* collection = nullptr;
  std::int32_t made = 0;
  std::int32_t steps = 0;
  Connected(const std::string& catalogue, const std::string& folder) {
    collection = new XELLibraryCollection(library, XELLibraryCollection::kMyHomeLib, W("Home"));
    collection->location = W(folder);
    collection->location2 = W(catalogue);
    made = XELLoadMyHomeLibCatalog(*collection, [this] { ++steps; });
  }
  // Walks the library's linked list of books. Titles must differ, since a later book with the same
  // title would replace the earlier one in the map.
  std::map<std::string, XELLibraryFile*> ByTitle() {
    std::map<std::string, XELLibraryFile*> books;
    for (XELLibraryFile* b = library.firstBook; b != nullptr; b = b->nextBook) books[U(b->title)] = b;
    return books;
  }
};

class MyHomeLibCatalogue : public ::testing::TestWithParam<const char*> {};

TEST_P(MyHomeLibCatalogue, LoadsEveryUsableLineOfTheListsWithArchives) {
  const std::string catalogue = kFixtures + GetParam();
  EXPECT_EQ(XELCountMyHomeLibLists(W(catalogue)), 4);
  Connected c(catalogue, kFixtures + "lib/");
  EXPECT_EQ(c.made, 6);
  // One step per book list, the one without its archive too.
  EXPECT_EQ(c.steps, 4);
  auto books = c.ByTitle();
  ASSERT_EQ(books.size(), 6u);
  const std::string lib = kFixtures + "lib/";

  // Indexing adds a null entry for a title that is absent, which the assertion then catches. It
  // would also change the map's size, so the size is checked first.
  XELLibraryFile* one = books["Title One"];
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(U(one->fileName), lib + "fb2-012.zip | 12345.fb2");
  EXPECT_EQ(U(one->author), "&Alpha Beta");
  EXPECT_EQ(U(one->series), "Series One\\3");
  EXPECT_EQ(one->fileSizeText, "2048");
  EXPECT_EQ(one->sourceDateText, "2009-01-31");
  EXPECT_EQ(U(one->language), XELLangCodeNameOfCode(u"ru"));
  EXPECT_EQ(one->collection, c.collection);

  XELLibraryFile* two = books["Title Two"];
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(U(two->author), "&Delta &Epsilon &Zeta Eta\r\n&Theta Iota");
  EXPECT_EQ(U(two->series), "Series Two");
  EXPECT_EQ(two->sourceDateText, "2009-01-31  13:05:00");

  XELLibraryFile* three = books["Title Three"];
  ASSERT_NE(three, nullptr);
  EXPECT_EQ(U(three->fileName), lib + "FB2-013.zip | 20001.txt");
  EXPECT_EQ(U(three->author), "");
  EXPECT_EQ(U(three->series), "");
  EXPECT_EQ(three->sourceDateText, "");
  EXPECT_EQ(U(three->language), "");

  XELLibraryFile* four = books["Title Four"];
  ASSERT_NE(four, nullptr);
  EXPECT_EQ(U(four->author), "Eta");
  EXPECT_EQ(U(four->series), "\\7");
  EXPECT_EQ(four->sourceDateText, "");

  // Each bad byte of the title has become U+FFFD, which is EF BF BD in UTF-8. With the next title
  // and the four above, this accounts for all six books.
  EXPECT_NE(books.find("Gr\xEF\xBF\xBD\xEF\xBF\xBD"
                       "e"),
            books.end());
  EXPECT_NE(books.find("After Bad Bytes"), books.end());
  EXPECT_EQ(books.find("Never Listed"), books.end());
  EXPECT_EQ(books.find("No Extension"), books.end());
}

// Runs the same expectations on three catalogue files, so how a catalogue was packed must not
// change what is loaded.
INSTANTIATE_TEST_SUITE_P(Packers, MyHomeLibCatalogue, ::testing::Values("zip.inpx", "stored.inpx", "deflated.inpx"));

TEST(MyHomeLibCatalogues, NothingConnectsWithoutArchivesOrCatalogue) {
  librarytest::TempDir dir;
  {
    // The folder exists but holds no archives: all four lists still count as steps, yet no book is
    // made.
    Connected c(kFixtures + "zip.inpx", dir.File("") + "/");
    EXPECT_EQ(c.made, 0);
    EXPECT_EQ(c.steps, 4);
    EXPECT_EQ(c.library.firstBook, nullptr);
  }
  {
    Connected c(dir.File("absent.inpx"), kFixtures + "lib/");
    EXPECT_EQ(c.made, 0);
    EXPECT_EQ(XELCountMyHomeLibLists(W(dir.File("absent.inpx"))), 0);
  }
  {
    // A book list is no catalogue: a text file, not a ZIP file.
    librarytest::WriteFile(dir.File("plain.inpx"), librarytest::Bytes{'a', 4, 'b', '\n'});
    Connected c(dir.File("plain.inpx"), kFixtures + "lib/");
    EXPECT_EQ(c.made, 0);
  }
}

}  // namespace
