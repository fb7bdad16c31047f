// The library's exports without windows: which books each command takes,
// the amounts of the time-left estimate, the copies of the imported files
// (compared with cmp), the HTML index page (read back by xmllint) and the
// index database connected again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "../library/library_test_util.h"
#include "XEL_CollectionDatabase.h"
#include "XEL_LibraryCollections.h"
#include "XEL_LibraryExport.h"
#include "XEL_LibraryView.h"

namespace {

namespace fs = std::filesystem;
using librarytest::Bytes;
using librarytest::TempDir;

// Takes UTF-8 so that tests can build paths and titles from plain std::string pieces; the
// product's calls want the UTF-16 wide string.
XELWideString W(const std::string& s) {
  return XELWideString(win::Utf8ToUtf16(s));
}

// Reads in binary so that byte comparisons hold, line ends included. A file that cannot be opened
// gives an empty string, the same as an empty file, so a caller has to compare with text that is
// known not to be empty.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Returns only what the command writes to standard output: error text needs 2>&1 in the command
// itself, and the exit status is dropped. Line feeds at the end are cut so that a value such as a
// count compares without them. If the pipe cannot be opened the result is empty.
std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    // Appends the count that was read rather than treating the buffer as a C string, so the output
    // may hold zero bytes and a short last read adds no leftovers.
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    pclose(p);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// --- Choosing the books ------------------------------------------------------------------

struct ChoiceCase {
  const char* name;
  XELExportChoice choice;
  bool persistent;
  bool ofCollection;  // the outside folder's collection
  // Indices into the books vector, which are also the row numbers noted beside the specs table.
  std::set<int> expected;
};

// Runs each export command over the same eight books and compares the exact set of work marks.
// Without persistent selection a book counts when it is listed and selected; with it the marked
// flag decides, as book 5 shows, which is marked but not selected. Missing books are left out for
// all but the index, which takes book 4 in both modes.
TEST(LibraryExport, ChoiceTable) {
  XELLibrary library;
  auto* mainC = new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"MAIN"));
  auto* folder = new XELLibraryCollection(library, XELLibraryCollection::kOutsideFolder, XELWideString(u"Folder"));
  auto* index = new XELLibraryCollection(library, XELLibraryCollection::kOutsideIndex, XELWideString(u"Index"));
  auto* home = new XELLibraryCollection(library, XELLibraryCollection::kMyHomeLib, XELWideString(u"Home"));
  struct Flags {
    XELLibraryCollection* c;
    bool listed, selected, marked, missing;
    // Handed on to hasOriginal. Book 1 is the one without an original, so it is in the sets for
    // books but drops out of both sets for originals: {0, 1, 7} becomes {0, 7}, and {1, 2, 3, 5}
    // becomes {2, 3, 5}.
    int original;
  } specs[] = {
      {mainC, true, true, false, false, 1},   // 0
      {folder, true, true, true, false, 0},   // 1
      {index, true, true, true, false, 1},    // 2
      {home, true, true, true, false, 1},     // 3
      {mainC, true, true, true, true, 1},     // 4 missing
      {mainC, true, false, true, false, 1},   // 5 marked only
      {mainC, false, true, false, false, 1},  // 6 selected but not listed
      {folder, true, true, false, false, 1},  // 7
  };
  std::vector<XELLibraryFile*> books;
  for (const Flags& s : specs) {
    // The path carries the row number, b0.qlb to b7.qlb, which keeps the paths distinct and ties a
    // book to its row in the table.
    auto* b = new XELLibraryFile(library, nullptr, s.c, "10", W("/books/b" + std::to_string(books.size()) + ".qlb"));
    b->listed = s.listed;
    b->selected = s.selected;
    b->marked = s.marked;
    b->missing = s.missing;
    b->hasOriginal = s.original;
    books.push_back(b);
  }
  // The collection rows pass the folder collection, which holds books 1 and 7 only. Both are
  // listed and selected, so the selection gives {1, 7}; only book 1 is marked, so persistent
  // selection gives {1}. That book 1 has no original makes no difference there.
  const ChoiceCase cases[] = {
      {"books, selection", XELExportChoice::kBooks, false, false, {0, 1, 7}},
      {"books, persistent", XELExportChoice::kBooks, true, false, {1, 2, 3, 5}},
      {"originals, selection", XELExportChoice::kOriginals, false, false, {0, 7}},
      {"originals, persistent", XELExportChoice::kOriginals, true, false, {2, 3, 5}},
      {"index, selection (missing too)", XELExportChoice::kIndex, false, false, {0, 1, 2, 3, 4, 7}},
      {"index, persistent", XELExportChoice::kIndex, true, false, {1, 2, 3, 4, 5}},
      {"collection, selection", XELExportChoice::kCollection, false, true, {1, 7}},
      {"collection, persistent", XELExportChoice::kCollection, true, true, {1}},
  };
  for (const ChoiceCase& c : cases) {
    // Book 6 is selected but neither listed nor marked, so it belongs to no expected set. Setting
    // its mark before each case makes a leftover from an earlier command show up as a wrong set.
    books[6]->workMark = true;  // cleared by every command
    const std::int32_t n = XELMarkExportBooks(library, c.choice, c.persistent, c.ofCollection ? folder : nullptr);
    std::set<int> marked;
    for (std::size_t i = 0; i < books.size(); ++i)
      if (books[i]->workMark) marked.insert(static_cast<int>(i));
    // The marks and the returned count are checked apart: the count alone would not tell which
    // books were taken.
    EXPECT_EQ(marked, c.expected) << c.name;
    EXPECT_EQ(n, static_cast<std::int32_t>(c.expected.size())) << c.name;
  }
}

// The amount is a book's weight in the time estimate. Letters count for book exports and the file
// size for originals; if that text is not a whole number above zero, the book size stands in, and
// if that cannot be read either the amount is 0. So "12a" with size "77" gives 77, while "1e3" as
// a size gives 0.
TEST(LibraryExport, AmountsAndTheEstimate) {
  XELLibrary library;
  auto* mainC = new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"MAIN"));
  struct {
    const char* letters;
    const char* fileSize;
    const char* bookSize;
    std::int64_t books, originals;
  } rows[] = {
      {"1200", "5000", "300", 1200, 5000}, {"", "", "300", 300, 300}, {"0", "x", "300", 300, 300},
      {"12a", "0", "77", 77, 77},          {"", "", "", 0, 0},        {"", "", "1e3", 0, 0},
  };
  for (const auto& r : rows) {
    XELLibraryFile book(library, nullptr, mainC, r.bookSize, W("/books/x.qlb"));
    book.letterCountText = r.letters;
    book.fileSizeText = r.fileSize;
    EXPECT_EQ(XELExportAmount(book, false), r.books) << r.letters << "/" << r.bookSize;
    EXPECT_EQ(XELExportAmount(book, true), r.originals) << r.fileSize << "/" << r.bookSize;
  }
  // Nothing before the third book, nothing for equal amounts; then the line
  // through (100, 1 s) and (200, 2 s) leaves 300 letters: 3 s.
  double left = -1;
  XELTimeLeftEstimate estimate;
  // The estimate is asked with no sample and then with one, and both must refuse: a line needs two
  // points. The value in left is looked at only after a call that returned true.
  EXPECT_FALSE(estimate.Estimate(3, 600, left));
  estimate.Add(100, 1.0);
  EXPECT_FALSE(estimate.Estimate(3, 600, left));
  // A copy takes the second sample at the same amount, so the original keeps its single point and
  // can go on to a usable second one. Two samples at 100 letters have no spread in the amount, and
  // so no slope.
  XELTimeLeftEstimate equal = estimate;
  equal.Add(100, 1.5);
  EXPECT_FALSE(equal.Estimate(3, 600, left)) << "D = 0";
  estimate.Add(200, 2.0);
  // The two samples give a slope of 0.01 s a letter. At 600 letters the line reads 6 s, which less
  // the 3 passed first is the 3.0 expected. At 300 letters it reads 3 s, nothing remains, and the
  // call further down returns false.
  ASSERT_TRUE(estimate.Estimate(3, 600, left));
  EXPECT_NEAR(left, 3.0, 1e-9);
  EXPECT_FALSE(estimate.Estimate(3, 300, left)) << "no time left is not shown";
}

// --- Original files ---------------------------------------------------------------------

struct OriginalsFixture {
  TempDir dir;
  XELLibrary library;
  // The initializer uses library, so library has to stay declared above this member: members are
  // built in the order of their declaration.
  XELLibraryCollection* mainC = new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"MAIN"));
  int made = 0;
  // Writes a real container holding the given bytes as its "Original" stream, then makes the
  // library record that points to it. The author is the same for every book, so two books with the
  // same title lead to the same export name unless the exporter tells them apart.
  XELLibraryFile& Book(const Bytes& original, const std::u16string& title, const std::u16string& fileName) {
    // The counter keeps the container files apart even when title and file name repeat.
    const std::string name = "book" + std::to_string(++made) + ".qlb";
    librarytest::MakeBook(dir.File(name), {{u"Text", {}}, {u"Original", original}});
    XELOpt record;
    record.SetText(kPubInfoTitle, XELWideString(title));
    record.SetText(kPubInfoAuthor, XELWideString(u"Ann Author"));
    record.SetText(kPubInfoFileName, XELWideString(fileName));
    auto* b = new XELLibraryFile(library, &record, mainC, "10", dir.Wide(name));
    b->hasOriginal = 1;
    return *b;
  }
};

TEST(LibraryExport, OriginalFilesAreByteCopiesInsideTheFolder) {
  OriginalsFixture f;
  fs::create_directories(f.dir.File("out"));
  const XELWideString out = f.dir.Wide("out/");
  // Larger than two pieces, so the last piece is a short one.
  Bytes big(2 * kOriginalPieceSize + 12345);
  // The i / 977 term shifts the pattern by one every 977 bytes. With i * 131 alone it would repeat
  // every 256 bytes, and pieces that were swapped or written twice could compare equal.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 131 + i / 977);
  XELLibraryFile& large = f.Book(big, u"Large", u"large.txt");
  XELLibraryFile& same1 = f.Book({'o', 'n', 'e'}, u"Same", u"a.fb2");
  XELLibraryFile& same2 = f.Book({'t', 'w', 'o'}, u"Same", u"b.fb2");
  // Both texts that feed the name try to climb out of the folder: the title with "../../" and the
  // stored file name with "dir/../" after the archive part. Only the extension ".rtf" may survive
  // from the latter.
  XELLibraryFile& escape = f.Book({'x'}, u"../../escape", u"arc.zip | dir/../e.rtf");
  XELLibraryFile& empty = f.Book({}, u"Empty", u"empty.txt");
  const XELOriginalNameSettings names;
  XELWideString path;
  ASSERT_EQ(XELExportOriginalFile(large, out, names, &path), XELOriginalResult::kWritten);
  const std::string largePath = win::Utf16ToUtf8(path.View());
  EXPECT_EQ(fs::path(largePath).extension(), ".txt");
  {
    // The stream is a temporary that ends with the statement, so the file is flushed and closed
    // before cmp reads it.
    std::ofstream(f.dir.File("big.src"), std::ios::binary).write(reinterpret_cast<const char*>(big.data()), big.size());
  }
  // With -s cmp prints nothing and answers by its exit status alone; 0 means that the files are
  // the same in every byte and in length.
  EXPECT_EQ(std::system(("cmp -s '" + f.dir.File("big.src") + "' '" + largePath + "'").c_str()), 0);
  EXPECT_EQ(large.openCount, 0) << "the reference is given back";

  XELWideString first, second;
  ASSERT_EQ(XELExportOriginalFile(same1, out, names, &first), XELOriginalResult::kWritten);
  ASSERT_EQ(XELExportOriginalFile(same2, out, names, &second), XELOriginalResult::kWritten);
  EXPECT_NE(first.View(), second.View()) << "the second book gets a name not yet taken";
  EXPECT_EQ(Slurp(win::Utf16ToUtf8(first.View())), "one");
  EXPECT_EQ(Slurp(win::Utf16ToUtf8(second.View())), "two");

  ASSERT_EQ(XELExportOriginalFile(escape, out, names, &path), XELOriginalResult::kWritten);
  const std::string inside = fs::weakly_canonical(win::Utf16ToUtf8(path.View())).string();
  // The slash at the end matters: without it a sibling folder whose name merely begins with "out"
  // would pass the prefix test. Both paths are made canonical first, so that ".." parts and links
  // are resolved before they are compared.
  const std::string root = fs::canonical(f.dir.File("out")).string() + "/";
  EXPECT_EQ(inside.rfind(root, 0), 0u) << inside;
  EXPECT_EQ(fs::path(inside).extension(), ".rtf");

  // The number of entries is taken before the call, so a file created and left behind for an empty
  // original would show as one more.
  const auto before = std::distance(fs::directory_iterator(f.dir.File("out")), fs::directory_iterator());
  EXPECT_EQ(XELExportOriginalFile(empty, out, names), XELOriginalResult::kEmpty);
  EXPECT_EQ(std::distance(fs::directory_iterator(f.dir.File("out")), fs::directory_iterator()), before);
  EXPECT_EQ(empty.openCount, 0);

  // A book whose file is gone is skipped, and a folder that cannot take the
  // file leaves nothing and says so.
  fs::remove(win::Utf16ToUtf8(same1.path.View()));
  // With the flag cleared, kSkipped cannot come from the record's own missing mark; the call has
  // to notice by itself that the container is gone.
  same1.missing = false;
  EXPECT_EQ(XELExportOriginalFile(same1, out, names), XELOriginalResult::kSkipped);
  EXPECT_EQ(XELExportOriginalFile(same2, f.dir.Wide("no/such/"), names), XELOriginalResult::kWritten)
      << "missing folders are made";
  fs::create_directories(f.dir.File("ro"));
  fs::permissions(f.dir.File("ro"), fs::perms::owner_read | fs::perms::owner_exec);
  // Asks for the real access instead of relying on the mode just set: a superuser may write in
  // spite of it, and the failure could then not be provoked.
  if (access(f.dir.File("ro").c_str(), W_OK) != 0) {
    EXPECT_EQ(XELExportOriginalFile(same2, f.dir.Wide("ro/"), names), XELOriginalResult::kFailed);
    EXPECT_EQ(same2.openCount, 0);
  }
  // Done whether or not the check ran, since entries of a folder without write permission cannot
  // be deleted.
  fs::permissions(f.dir.File("ro"), fs::perms::owner_all);
}

// The extension is looked for in the last name only, after the last slash, backslash or archive
// bar, so the dots in "a.b/c" and "evil.t/../x" do not count. A dot with nothing after it, or a
// blank within the extension, gives none. Upper and lower case are kept, as in ".FB2".
TEST(LibraryExport, OriginalExtensionAddsNothingToThePath) {
  const struct {
    const char16_t* fileName;
    const char16_t* extension;
  } rows[] = {
      {u"story.txt", u".txt"},
      {u"arc.zip | sub/book.FB2", u".FB2"},
      {u"noext", u""},
      {u"a.b/c", u""},
      {u"evil.t/../x", u""},
      {u"x.", u""},
      {u"dir\\name.epub", u".epub"},
      {u"name.t xt", u""},
      {u"", u""},
  };
  for (const auto& r : rows)
    EXPECT_EQ(std::u16string(XELOriginalExtension(XELWideString(r.fileName)).View()), r.extension)
        << win::Utf16ToUtf8(r.fileName);
}

// --- HTML page --------------------------------------------------------------------------

std::string Page(const XELHtmlIndexLayout& layout, const std::vector<XELLibraryFile*>& rows) {
  std::string page;
  XELWriteHtmlIndex(layout, rows, [&](std::string_view bytes) { page += bytes; });
  return page;
}

// Blanks and tabs shrink to one space, a line feed becomes <br>, and carriage returns and other
// control characters vanish, so "\r\n" gives a single break. Letters outside ASCII stay as they
// are here; turning them into UTF-8 is the separate step tested below the table.
TEST(LibraryExport, HtmlEscapingTable) {
  const struct {
    std::u16string in;
    std::u16string out;
  } rows[] = {
      {u"a  <b>\tc", u"a &lt;b&gt; c"},
      {u"line1\nline2\r\n", u"line1<br>line2<br>"},
      {u"\x01\x02\r", u""},
      {u"\u00A0&\u0416", u"&nbsp;&amp;\u0416"},
      {u"   ", u" "},
  };
  for (const auto& r : rows) EXPECT_EQ(XELHtmlIndexEscape(r.in), r.out) << win::Utf16ToUtf8(r.in);
  std::string bytes;
  // The literals are split because "b" is a hex digit and would otherwise be read into the escape
  // before it. Each lone surrogate half becomes U+FFFD, the bytes EF BF BD, while the proper pair
  // for U+1F600 becomes one four-byte sequence.
  XELHtmlIndexAppendUtf8(bytes, std::u16string(u"a\xD800"
                                               u"b\U0001F600\xDC00"));
  EXPECT_EQ(bytes,
            "a\xEF\xBF\xBD"
            "b\xF0\x9F\x98\x80\xEF\xBF\xBD");
}

TEST(LibraryExport, HtmlPageMirrorsTheGrid) {
  TempDir dir;
  XELLibrary library;
  auto* mainC = new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"MAIN"));
  auto make = [&](const std::u16string& author, const std::u16string& title) {
    auto* b = new XELLibraryFile(library, nullptr, mainC, "100", W("/books/" + win::Utf16ToUtf8(title) + ".qlb"));
    b->SetAuthor(XELWideString(author));
    b->SetTitle(XELWideString(title));
    b->workMark = true;
    return b;
  };
  XELLibraryFile* a = make(u"Zoe Abbot", u"First <one>");
  XELLibraryFile* b = make(u"\u0418\u0432\u0430\u043D", u"Second");
  XELLibraryFile* c = make(u"Left Out", u"Third");
  c->workMark = false;
  a->SetComments(XELWideString(u"a  <b>\tc"));
  a->SetPercent(100);
  // Every fourth line, from index 1 on, is empty: 1, 5, 9, 13, 17 and 21. The first 16 with text
  // therefore end at index 20, "line U", and the 17th is index 22, "line W".
  for (int i = 0; i < 24; ++i)
    a->previewLines.push_back(std::make_unique<XELLibraryFullItem>(
        a, XELWideString(i % 4 == 1 ? std::u16string() : u"line " + std::u16string(1, char16_t(u'A' + i)))));
  // The count is a field of its own beside the vector and has to be set whenever lines are added
  // by hand.
  a->previewLineCount = static_cast<std::int32_t>(a->previewLines.size());

  XELHtmlIndexLayout layout;
  layout.columns = {{kGridColumnCheck, 20, {}}, {3, 180, XELWideString(u"Author")}, {4, 300, XELWideString(u"Title")}};
  layout.fontHeight = -11;
  // The expected widths are the grid's pixels times 15/11 with the fraction cut off: 180 gives
  // 245.45, so 245, and 300 gives 409.09, so 409.
  EXPECT_EQ(XELHtmlIndexWidth(180, -11), 245);
  EXPECT_EQ(XELHtmlIndexWidth(300, -11), 409);
  // The two text columns give 245 + 409, then 24 for each of them and 8 for the table: 654 + 48 +
  // 8 = 710. The check column adds nothing.
  EXPECT_EQ(XELHtmlIndexTableWidth(layout), 710);
  // The order differs from the order of creation, and the unmarked book stands in the middle, so
  // the page must follow this list and close the gap.
  const std::vector<XELLibraryFile*> rows = {b, c, a};
  const std::string plain = Page(layout, rows);
  EXPECT_NE(plain.find("<table width=\"710\" border=\"1\">\r\n"), std::string::npos);
  EXPECT_NE(plain.find("<th width=\"245\" scope=\"col\">Author</th>"), std::string::npos);
  EXPECT_NE(plain.find("<td>ID=4</td>"), std::string::npos);
  EXPECT_EQ(plain.find("ID=32"), std::string::npos) << "item 0: no preview column";
  EXPECT_EQ(plain.find("Third"), std::string::npos) << "a book without the done mark has no row";
  EXPECT_EQ(plain.rfind("<html>", 0), 0u) << "no byte-order mark";

  // With the preview column, a comments column and an empty caption.
  layout.columns.push_back({7, 110, XELWideString(u"Comments")});
  layout.columns.push_back({23, 40, XELWideString()});
  layout.columns.push_back({25, 40, XELWideString(u"<State>")});
  layout.previewWidth = 220;
  // Five text columns and the preview make six, hence 6 * 24. The preview's 220 pixels are scaled
  // like a column's, to 300.
  EXPECT_EQ(XELHtmlIndexTableWidth(layout), 245 + 409 + 150 + 54 + 54 + 300 + 6 * 24 + 8);
  const std::string page = Page(layout, rows);
  EXPECT_NE(page.find("scope=\"col\">&nbsp;</th>"), std::string::npos) << "an empty caption";
  EXPECT_NE(page.find("scope=\"col\">&lt;State&gt;</th>"), std::string::npos) << "captions are escaped";
  EXPECT_NE(page.find("<td>ID=32</td>"), std::string::npos);
  EXPECT_NE(page.find("<td>a &lt;b&gt; c</td>"), std::string::npos);
  EXPECT_NE(page.find("<td>100%</td>"), std::string::npos);

  const std::string file = dir.File("index.html");
  std::ofstream(file, std::ios::binary) << page;
  // xmllint reads the page as HTML without a complaint, and its cells.
  const std::string errors = Shell("xmllint --html --noout '" + file + "' 2>&1");
  EXPECT_EQ(errors, "") << errors;
  // Row and column count from 1, as XPath does. string() gives the text after entities are
  // resolved, so a cell can be compared with the book's own title rather than its escaped form.
  auto cell = [&](int row, int column) {
    return Shell("xmllint --html --xpath 'string(//tr[" + std::to_string(row) + "]/td[" + std::to_string(column) +
                 "])' '" + file + "' 2>/dev/null");
  };
  // Rows 1 and 2 hold the captions and the ID cells, so the first book is in row 3.
  EXPECT_EQ(cell(3, 1), "\u0418\u0432\u0430\u043D");  // the rows in the grid's order
  EXPECT_EQ(cell(4, 1), "Zoe Abbot");
  EXPECT_EQ(cell(4, 2), "First <one>");
  EXPECT_EQ(cell(4, 3), "a <b> c");
  // The first 16 non-empty preview lines, joined by <br>.
  const std::string preview = Shell("xmllint --html --xpath 'count(//tr[4]/td[6]/br)' '" + file + "' 2>/dev/null");
  // Sixteen lines joined by breaks have fifteen breaks between them.
  EXPECT_EQ(preview, "15");
  EXPECT_NE(page.find("line T<br>line U"), std::string::npos);
  EXPECT_EQ(page.find("line W"), std::string::npos) << "the 17th line is left out";
}

// --- Index database ---------------------------------------------------------------------

TEST(LibraryExport, DatabaseConnectsAgainWithTheSameBooks) {
  TempDir dir;
  XELLibrary library;
  auto* mainC = new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"MAIN"));
  std::vector<XELLibraryFile*> books;
  // The names are deliberately out of alphabetical order, so a sorted export would be noticed.
  for (const char* name : {"gamma", "alpha", "beta", "lost"}) {
    XELOpt record;
    record.SetText(kPubInfoTitle, W(std::string("Title ") + name));
    auto* b = new XELLibraryFile(library, &record, mainC, "10", W("/books/" + std::string(name) + ".qlb"));
    b->workMark = true;
    books.push_back(b);
  }
  // A missing book is still exported and counted, but its record has no child entries. That is the
  // 0 in "3 lost.qlb 0", and the reason it comes back with an empty title after connecting.
  books[3]->missing = true;
  const std::string path = dir.File("index.cfg");
  std::vector<std::string> seen;
  XELIndexExportRun run;
  // k counts from 0 and n is the number of marked books, so the first call reads "1/4".
  run.beforeBook = [&](std::int32_t k, std::int32_t n, XELLibraryFile& book) {
    seen.push_back(std::to_string(k + 1) + "/" + std::to_string(n) + " " + win::Utf16ToUtf8(book.path.View()));
  };
  ASSERT_TRUE(XELExportIndexDatabase(library, W(path), run));
  // The library's order, not the grid's: ids 0 .. n-1.
  EXPECT_EQ(seen, (std::vector<std::string>{"1/4 /books/gamma.qlb", "2/4 /books/alpha.qlb", "3/4 /books/beta.qlb",
                                            "4/4 /books/lost.qlb"}));
  XELOpt tree;
  ASSERT_EQ(XELReadCollectionDatabaseFile(W(path), tree), XELCollectionForm::Compact);
  XELOpt* list = tree.Find(kCollectionRecordList);
  ASSERT_NE(list, nullptr);
  std::vector<std::string> ids;
  for (XELOpt* r = list->FirstChild(); r != nullptr; r = list->NextChild(r))
    ids.push_back(std::to_string(r->Id()) + " " + win::Utf16ToUtf8(r->AsText().View()) + " " +
                  std::to_string(r->FirstChild() != nullptr));
  EXPECT_EQ(ids, (std::vector<std::string>{"0 gamma.qlb 1", "1 alpha.qlb 1", "2 beta.qlb 1", "3 lost.qlb 0"}));

  XELLibrary again;
  new XELLibraryCollection(again, XELLibraryCollection::kMain, XELWideString(u"MAIN"));
  XELLibraryScanOptions options;
  EXPECT_EQ(XELConnectCollection(again, XELLibraryCollection::kOutsideIndex, W("Exported"), W(path), options), 4);
  std::vector<std::string> titles;
  for (XELLibraryFile* b = again.firstBook; b != nullptr; b = b->nextBook)
    titles.push_back(win::Utf16ToUtf8(XELExtractFileName(b->path).View()) + ":" + win::Utf16ToUtf8(b->title.View()));
  EXPECT_EQ(titles, (std::vector<std::string>{"gamma.qlb:Title gamma", "alpha.qlb:Title alpha", "beta.qlb:Title beta",
                                              "lost.qlb:"}));

  // Cancel during the last book: nothing is written, the old file stays.
  const std::string before = Slurp(path);
  bool stop = false;
  // stop turns true only at the last book, when k is 3 and n is 4, so the earlier books have
  // already been handled when the cancel is seen.
  run.beforeBook = [&](std::int32_t k, std::int32_t n, XELLibraryFile&) { stop = k + 1 == n; };
  run.stopRequested = [&] { return stop; };
  // Without a changed title a finished export could write the same bytes again, and the comparison
  // with the old file would prove nothing.
  books[0]->SetTitle(XELWideString(u"Changed"));
  EXPECT_FALSE(XELExportIndexDatabase(library, W(path), run));
  EXPECT_EQ(Slurp(path), before);
  EXPECT_FALSE(XELExportIndexHtml(library, W(dir.File("page.html")), run, XELHtmlIndexLayout(), books));
  EXPECT_FALSE(fs::exists(dir.File("page.html")));

  // A file that cannot be written is an error, and no temporary is left.
  run.stopRequested = nullptr;
  // Unlike the export of original files, which makes missing folders, the index exports throw when
  // the target folder does not exist.
  EXPECT_THROW(XELExportIndexDatabase(library, W(dir.File("no/such/index.cfg")), run), XELIndexExportError);
  EXPECT_THROW(XELExportIndexHtml(library, W(dir.File("no/such/page.html")), run, XELHtmlIndexLayout(), books),
               XELIndexExportError);
  EXPECT_THROW(XELExportIndexHtml(library, XELWideString(), run, XELHtmlIndexLayout(), books), XELIndexExportError);
  // The folder has by now seen a finished run, cancelled ones and failed ones, so this also checks
  // that a cancel leaves no temporary behind.
  for (const auto& e : fs::directory_iterator(dir.File("")))
    EXPECT_EQ(e.path().string().find(".tmp~"), std::string::npos) << e.path();
}

}  // namespace
