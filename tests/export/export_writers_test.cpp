// The export's writers on the book the import makes of
// tests/fixtures/export/story.txt: files read back by other programs
// (iconv, python3-html5lib, antiword through LibreOffice) and by our own
// import, names that never overwrite, and failures that leave no cut file.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../container/container_test_util.h"
#include "XEL_DocConverter.h"
#include "XEL_ExportEBook.h"
#include "XEL_ExportText.h"
#include "XEL_ExportWriters.h"
#include "XEL_Library.h"
#include "XEL_LibraryFile.h"
#include "XEL_ReaderBook.h"
#include "XEL_RenderParag.h"
#include "XEL_Settings.h"
#include "export_books.h"
#include "platform/win/win_file_fault.h"
#include "story_book.h"
#include "xelbook_lib.h"

using namespace export_test;
namespace fs = std::filesystem;

namespace {

const std::string& kLanguages = kLanguagesFolder;

// Binary mode keeps the CR LF pairs and byte-order marks that the tests compare. A path that
// cannot be opened gives an empty string, so a missing export shows up as a failed comparison of
// its content.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs a shell command line made of quoted paths only; its standard output.
std::string RunCommand(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  // When the pipe cannot be opened, *status keeps the value the caller gave it.
  if (p == nullptr) return out;
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), p)) > 0) out.append(buffer, n);
  // pclose waits for the command to end, so its exit status is known here. A command ended by a
  // signal is reported as -1, apart from any ordinary exit code.
  const int rc = pclose(p);
  if (status != nullptr) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

// The shell's own "command -v" does the lookup along PATH. The name goes into the command line
// unquoted, so pass plain program names.
bool HaveProgram(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

std::string DropCodepageLine(std::string text) {
  const std::size_t at = text.find("CODEPAGE: ");
  // The count runs from the tag through its line feed. In "a\nCODEPAGE: 866\r\nb" the tag is at 2
  // and the line feed at 16, so 16 + 1 - 2 = 15 characters go and "a\nb" is left. The first such
  // line alone is removed.
  if (at != std::string::npos) text.erase(at, text.find('\n', at) + 1 - at);
  return text;
}

class Writers : public StoryBookTest {
 protected:
  void SetUp() override {
    StoryBookTest::SetUp();
    // The Cyrillic letters exist in 1251 and 866 as well as in Unicode, so one record serves each
    // encoding compared. The ampersand and angle brackets in the title make the HTML and ePub
    // tests show whether markup is escaped.
    record_->author = XELWideString(u"Лев Толстой");
    record_->title = XELWideString(u"Паромщик & <книга>");
    record_->authorDisplay = record_->author;
    folder_ = dir_.File("out");
  }

  // One book written with the settings; the path of the file made.
  std::string Export(std::int32_t format, std::int32_t codepage, XELExportOutcome expect = XELExportOutcome::Written,
                     XELExportSettings s = Settings(true, true)) {
    // PrepareBook returns false on success and comes before the writer is used; ReleaseBook
    // follows once the file is made. The format argument overrides whatever the passed settings
    // hold.
    XELExportText text;
    text.ExportBookFile = record_;
    EXPECT_FALSE(text.PrepareBook());
    s.ExportFileFormat = format;
    text.settings = s;
    XELExportWriter writer(text);
    writer.ExportFolder = XELWideString(win::Utf8ToUtf16(folder_));
    writer.SelectedCodepage = codepage;
    // With ebook_ null the writer keeps the compiler it starts with; a test that sets ebook_ keeps
    // ownership of the object.
    if (ebook_ != nullptr) writer.EBookCompiler = ebook_;
    XELWideString written;
    EXPECT_EQ(writer.WriteBook(&written), expect);
    text.ReleaseBook();
    return win::Utf16ToUtf8(written.View());
  }

  std::string folder_;
  XELEBookCompiler* ebook_ = nullptr;
};

// The words of every paragraph of a dumped book, headings aside.
std::vector<std::string> ParagraphWords(const std::string& dump) {
  std::vector<std::string> words;
  // The dump's own header ends at the first "--" line. Text without that marker would be read from
  // the wrong place (npos + 3 wraps round to 2), which is why callers holding bare text put "--\n"
  // in front of it.
  std::istringstream in(dump.substr(dump.find("--\n") + 3));
  std::string line;
  // Splitting on white space and joining with single blanks makes spacing, indents and carriage
  // returns irrelevant: "  a   b\r" becomes "a b ". Blank lines yield nothing, so empty lines
  // between paragraphs do not count.
  while (std::getline(in, line)) {
    if (line.rfind("# ", 0) == 0) continue;
    std::istringstream w(line);
    std::string word, joined;
    while (w >> word) joined += word + " ";
    if (!joined.empty()) words.push_back(joined);
  }
  return words;
}

}  // namespace

TEST(ExportEncoding, Utf8JoinsPairsAndReplacesLoneSurrogates) {
  // U+1F600 is the pair D83D DE00 and has to come out as one four-byte sequence. A high half
  // before an ordinary letter, a low half on its own and the two halves in the wrong order each
  // give U+FFFD (EF BF BD) per half, and the neighbouring letter survives.
  struct Case {
    std::u16string text;
    std::string bytes;
  } cases[] = {
      {u"A\u00e9\u20ac", "A\xC3\xA9\xE2\x82\xAC"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {std::u16string(1, char16_t(0xD83D)) + u"x", "\xEF\xBF\xBDx"},
      {u"x" + std::u16string(1, char16_t(0xDE00)), "x\xEF\xBF\xBD"},
      {std::u16string(1, char16_t(0xDE00)) + std::u16string(1, char16_t(0xD83D)), "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    std::string out;
    XELExportAppendUtf8(out, c.text);
    EXPECT_EQ(out, c.bytes);
  }
}

TEST(ExportEncoding, HtmlEscapesByTheEntityNames) {
  EXPECT_EQ(XELExportEscapeHtml(u"<a href=\"x\">&\u00a0\u00e9\u03b1\u0416\r\n"),
            u"&lt;a href=&quot;x&quot;&gt;&amp;&nbsp;&eacute;&alpha;\u0416\r\n");
  // The apostrophe stays as it is, while the double quote above becomes &quot;. Letters without an
  // HTML entity name, such as the Cyrillic one above, also pass through, as do line ends.
  EXPECT_EQ(XELExportEscapeHtml(u"'"), u"'");
}

TEST(ExportEncoding, CharsetTableFirstRowWins) {
  EXPECT_STREQ(XELExportCharsetName(50220), "iso-2022-jp");
  EXPECT_STREQ(XELExportCharsetName(50222), "iso-2022-jp");
  EXPECT_STREQ(XELExportCharsetName(1251), "windows-1251");
  // Negative numbers select the Unicode encodings: -1 is UTF-16 little-endian, -2 big-endian and
  // -3 UTF-8, as the TXT test below confirms through iconv.
  EXPECT_STREQ(XELExportCharsetName(-1), "unicode");
  EXPECT_STREQ(XELExportCharsetName(-3), "UTF-8");
  // A null result is a regular answer, meaning that the page has no charset name; the HTML page
  // then leaves the charset out.
  EXPECT_EQ(XELExportCharsetName(500), nullptr);
}

// Each encoding of the TXT writer, turned into UTF-8 by iconv, is the UTF-8
// export (the code page line aside); byte-order marks as each needs.
TEST_F(Writers, IconvReadsEveryTxtEncoding) {
  const std::string utf8 = ReadFile(Export(0, -3));
  ASSERT_EQ(utf8.rfind("_###", 0), 0u);  // no byte-order mark
  struct Case {
    std::int32_t page;
    const char* iconv;
    std::string bom;
  } cases[] = {{-1, "UTF-16LE", "\xFF\xFE"}, {-2, "UTF-16BE", "\xFE\xFF"}, {1251, "CP1251", ""}, {866, "CP866", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.iconv);
    const std::string path = Export(0, c.page);
    const std::string bytes = ReadFile(path);
    // The mark is checked and then cut off before iconv runs. With the byte order named outright,
    // iconv would pass the mark on as a U+FEFF character and the text would differ from the UTF-8
    // export, which has none.
    ASSERT_EQ(bytes.substr(0, c.bom.size()), c.bom);
    const std::string body = path + ".body";
    // The unnamed stream is destroyed at the end of this statement, so the file is flushed and
    // closed before iconv opens it.
    std::ofstream(body, std::ios::binary) << bytes.substr(c.bom.size());
    int status = 0;
    const std::string converted = RunCommand("iconv -f " + std::string(c.iconv) + " -t UTF-8 '" + body + "'", &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(DropCodepageLine(converted), DropCodepageLine(utf8));
    // The code page line was taken out of the comparison above because it differs by design, so it
    // is checked by itself here, with the number as selected, for instance "CODEPAGE: -2".
    EXPECT_NE(converted.find("CODEPAGE: " + std::to_string(c.page) + "\r\n"), std::string::npos);
  }
}

// Two exports of one book make two files; the first is not touched.
TEST_F(Writers, NeverOverwrites) {
  const std::string first = Export(0, -3);
  // The added word makes the first file differ from anything the export would write. Without it, a
  // second export that replaced the file with identical bytes would go unnoticed.
  std::ofstream(first, std::ios::binary | std::ios::app) << "mine";
  const std::string before = ReadFile(first);
  const std::string second = Export(0, -3);
  EXPECT_NE(first, second);
  EXPECT_EQ(ReadFile(first), before);
  EXPECT_EQ(fs::path(first).parent_path(), fs::path(folder_));
}

// TXT in UTF-8, UTF-16LE and 1251 imported again keeps author, title, code
// page and the words of every paragraph.
TEST_F(Writers, RoundTripThroughTheImport) {
  XELExportSettings s = Settings(true, true, 70, true, true);
  s.ExportAddEmptyLines = true;
  std::ostringstream err;
  // The paragraphs as written: one line each at unlimited width, between empty lines.
  XELExportText walk;
  // The expected words come from the walk over the book with the same settings as the exports, not
  // from an exported file, so the tagged header does not get into them.
  walk.ExportBookFile = record_;
  ASSERT_FALSE(walk.PrepareBook());
  walk.settings = s;
  std::u16string lf;
  for (char16_t u : walk.WalkText(0))
    if (u != u'\r') lf += u;
  const std::vector<std::string> words = ParagraphWords("--\n" + Utf8(lf));
  for (std::int32_t page : {-3, -1, 1251}) {
    SCOPED_TRACE(page);
    const std::string path = Export(0, page, XELExportOutcome::Written, s);
    std::ostringstream items;
    // The first line of the listing shows which code page the import recognised in the file,
    // before any book is made from it.
    ASSERT_EQ(xelbook::Items(path, items, err, kLanguages), 0) << err.str();
    EXPECT_EQ(items.str().substr(0, items.str().find('\n')), "Codepage: " + std::to_string(page));
    std::ostringstream made;
    ASSERT_EQ(xelbook::Import({path}, dir_.File("again" + std::to_string(page)), made, err, kLanguages), 0)
        << err.str();
    std::string book = made.str();
    // The import prints the path of the new book first; cutting at the line feed leaves just that
    // path for the dump.
    book.erase(book.find('\n'));
    std::ostringstream dump;
    ASSERT_EQ(xelbook::Dump(book, dump, err), 0);
    EXPECT_NE(dump.str().find("Title: Паромщик & <книга>\n"), std::string::npos) << dump.str().substr(0, 300);
    EXPECT_NE(dump.str().find("Author: Лев Толстой\n"), std::string::npos);
    // Headings aside: the import makes headings of the short title lines.
    std::vector<std::string> headings;
    std::istringstream lines(dump.str());
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("# ", 0) == 0) headings.push_back(ParagraphWords("--\n" + line.substr(2)).at(0));
    // ParagraphWords skips headings in the dump, so paragraphs that the import turned into
    // headings have to leave the expected list too. Both sides are in the joined form, such as
    // "word word ", and so compare exactly.
    std::vector<std::string> expected;
    for (const std::string& w : words)
      if (std::find(headings.begin(), headings.end(), w) == headings.end()) expected.push_back(w);
    EXPECT_EQ(ParagraphWords(dump.str()), expected);
    // Should the import take nearly everything for headings, two almost empty lists would still be
    // equal; this lower bound keeps the comparison meaningful.
    EXPECT_GE(expected.size(), 5u);
  }
}

// The HTML page: title and charset as the rules say; html5lib reads it back
// to the title and, in the pre element, the text of the TXT export.
TEST_F(Writers, HtmlParsesToTitleAndText) {
  const std::string python = "/usr/bin/python3";
  // Without html5lib the parsing part is left out, but the checks on the page's source still run.
  const bool oracle = std::system((python + " -c 'import html5lib' >/dev/null 2>&1").c_str()) == 0;
  const std::string script = dir_.File("read.py");
  // The script prints the list of parse errors on the first line, the title on the second and then
  // the text of the pre element. The encoding is handed in as the transport encoding, so the
  // parser does not have to guess it.
  std::ofstream(script) << "import sys, html5lib\n"
                           "data = open(sys.argv[1], 'rb').read()\n"
                           "p = html5lib.HTMLParser(namespaceHTMLElements=False)\n"
                           "doc = p.parse(data, transport_encoding=sys.argv[2])\n"
                           "errors = [e[1] for e in p.errors]\n"
                           "sys.stdout.write(repr(errors) + '\\n')\n"
                           "sys.stdout.write(doc.find('head/title').text + '\\n')\n"
                           "pre = doc.find('body/pre')\n"
                           "sys.stdout.write(pre.text)\n";
  struct Case {
    std::int32_t page;
    const char* charset;
    const char* iconv;
  } cases[] = {{-3, "UTF-8", "utf-8"}, {-1, "unicode", "utf-16"}, {1251, "windows-1251", "windows-1251"}};
  std::string txt = ReadFile(Export(0, -3));
  std::string lf;
  // An HTML parser turns CR LF into a single line feed, so the TXT export is brought to the same
  // form before the two are compared.
  for (char c : txt)
    if (c != '\r') lf += c;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.charset);
    const std::string path = Export(1, c.page);
    EXPECT_EQ(path.substr(path.size() - 4), ".htm");
    std::string bytes = ReadFile(path);
    if (c.page == -1) {
      // Two bytes are skipped for the UTF-16 byte-order mark. The copy is for the source checks;
      // the parser below still gets the page as exported.
      std::ofstream(path + ".u8", std::ios::binary) << bytes.substr(2);
      bytes = RunCommand("iconv -f UTF-16LE -t UTF-8 '" + path + ".u8'");
    } else if (c.page == 1251) {
      bytes = RunCommand("iconv -f CP1251 -t UTF-8 '" + path + "'");
    }
    EXPECT_NE(bytes.find(std::string("content=\"text/html; charset=") + c.charset + "\">"), std::string::npos);
    EXPECT_NE(bytes.find("<title>Лев Толстой - Паромщик &amp; &lt;книга&gt;</title>"), std::string::npos);
    if (!oracle) continue;
    const std::string parsed = RunCommand(python + " '" + script + "' '" + path + "' " + c.iconv);
    // Only the first two line feeds divide the output, since the text after them has line feeds of
    // its own.
    const std::size_t nl1 = parsed.find('\n'), nl2 = parsed.find('\n', nl1 + 1);
    ASSERT_NE(nl2, std::string::npos) << parsed;
    // The page starts without a doctype, and that has to be the only error: a badly escaped
    // character or broken nesting would lengthen this list.
    EXPECT_EQ(parsed.substr(0, nl1), "['expected-doctype-but-got-start-tag']");
    EXPECT_EQ(parsed.substr(nl1 + 1, nl2 - nl1 - 1), "Лев Толстой - Паромщик & <книга>");
    EXPECT_EQ(DropCodepageLine(parsed.substr(nl2 + 1)), DropCodepageLine(lf));
  }
}

TEST_F(Writers, HtmlWithoutCharsetRowAndTitleForms) {
  // 437 has a row; a page of the tables without one writes no charset.
  std::int32_t page = 0;
  // The table ends with an entry numbered 0. As page starts at 0 too, the check after the loop
  // fails if every page has a charset name.
  for (const XELCodepageEntry* e = XELCodepageList(); e->number != 0; ++e)
    if (XELExportCharsetName(e->number) == nullptr) {
      page = e->number;
      break;
    }
  ASSERT_NE(page, 0);
  const std::string bytes = ReadFile(Export(1, page));
  EXPECT_NE(bytes.find("content=\"text/html;\">\r\n</head>"), std::string::npos);

  struct Case {
    // A line break in the author becomes "; " and one in the title a blank. The " - " stands only
    // between two parts that are both present, so a lone author or title appears bare, and two
    // empty ones give an empty title.
    std::u16string author, title, page;
  } cases[] = {{u"A\r\nB", u"T\nU", u"A; B - T U"}, {u"A", u"", u"A"}, {u"", u"T", u"T"}, {u"", u"", u""}};
  for (const Case& c : cases) {
    record_->author = XELWideString(c.author);
    record_->authorDisplay = record_->author;
    record_->title = XELWideString(c.title);
    XELExportText text;
    text.ExportBookFile = record_;
    // PrepareBook is not called here: the page title comes from the record, not from the book's
    // text.
    XELExportWriter writer(text);
    EXPECT_EQ(std::u16string(writer.PageTitle().View()), c.page);
  }
}

// The four modes with bookmarks, one of them beyond the last line.
TEST_F(Writers, ModesPlaceTheBookmarks) {
  // The second position lies just below the largest 32-bit signed value, far past the end of the
  // story. Such a bookmark must still be written, after the last text, and not be lost.
  SaveBookmarks({{40, u"near the start"}, {0x7FFFFFF0, u"past the end"}});
  auto write = [&](std::int32_t mode) {
    XELExportSettings s = Settings(true, true);
    s.ExportMode = mode;
    return ReadFile(Export(0, -3, XELExportOutcome::Written, s));
  };
  // Mode 0 writes the text alone, 1 the bookmarks alone, 2 the text followed by the bookmarks and
  // 3 the bookmarks set among the text where they belong.
  const std::string text = write(0), marks = write(1), both = write(2), mixed = write(3);
  const std::string header = text.substr(0, text.find("HEADER#FINISH"));
  EXPECT_EQ(text.find("near the start"), std::string::npos);
  EXPECT_EQ(marks.find("FERRYMAN"), std::string::npos);
  EXPECT_NE(marks.find("near the start"), std::string::npos);
  EXPECT_NE(marks.find("past the end"), std::string::npos);
  EXPECT_LT(both.find("FERRYMAN"), both.find("near the start"));
  EXPECT_LT(mixed.find("near the start"), mixed.find("ferry crossed"));
  EXPECT_NE(mixed.find("past the end"), std::string::npos);
  EXPECT_GT(mixed.find("past the end"), mixed.find("by heart"));
  // Modes 2 and 3 differ in the order of their content alone, so the sizes must agree; a bookmark
  // or line lost or doubled in one of them would show.
  EXPECT_EQ(both.size(), mixed.size());
}

// A write that fails anywhere leaves no file behind.
TEST_F(Writers, FailedWriteLeavesNoFile) {
  // An undisturbed export gives the size of a complete file. Its folder is then removed, so each
  // round below can count the files it left.
  const std::size_t size = ReadFile(Export(0, -1)).size();
  fs::remove_all(folder_);
  win::FaultyFileSystem faults;
  // Each round lets the n-th write or sync call fail. If an export made five such calls, rounds 1
  // to 5 would fail and round 6 would meet no fault; that round must give one complete file and
  // ends the loop.
  for (int n = 1; n < 40; ++n) {
    XELExportText text;
    text.ExportBookFile = record_;
    ASSERT_FALSE(text.PrepareBook());
    XELExportWriter writer(text);
    writer.ExportFolder = XELWideString(win::Utf8ToUtf16(folder_));
    writer.SelectedCodepage = -1;
    XELExportOutcome r;
    bool fired;
    {
      // The faulty file system is in place for this block alone. Fired has to be read before the
      // second Reset, which makes the object ready for the next round.
      win::ScopedFileSystem use(faults);
      faults.Reset();
      faults.CountOnly(win::FaultyFileSystem::kWrite | win::FaultyFileSystem::kSync);
      faults.FailCall(n);
      r = writer.WriteBook();
      fired = faults.Fired();
      faults.Reset();
    }
    text.ReleaseBook();
    std::size_t files = 0;
    if (fs::exists(folder_))
      for (const auto& e : fs::directory_iterator(folder_)) {
        ++files;
        // Any file found must be complete, whatever the outcome. It is deleted at once so that the
        // next round starts with an empty folder.
        EXPECT_EQ(fs::file_size(e.path()), size);
        fs::remove(e.path());
      }
    if (!fired) {
      EXPECT_EQ(r, XELExportOutcome::Written);
      EXPECT_EQ(files, 1u);
      break;
    }
    EXPECT_EQ(r, XELExportOutcome::WriteFailed) << n;
    EXPECT_EQ(files, 0u) << n;
  }
}

// --- Word and e-book --------------------------------------------------------------

TEST_F(Writers, WordLeavesOnlyTheDocument) {
  if (!HaveProgram("soffice")) GTEST_SKIP() << "LibreOffice is not installed";
  const std::string doc = Export(2, 1251);
  ASSERT_EQ(doc.substr(doc.size() - 4), ".doc");
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(folder_)) {
    (void)e;
    ++files;
  }
  // The text file from which the document is converted must be gone, leaving the document as the
  // sole file in the folder.
  EXPECT_EQ(files, 1u);
  if (!HaveProgram("antiword")) return;
  const std::string words = RunCommand("antiword '" + doc + "'");
  EXPECT_NE(words.find("FERRYMAN"), std::string::npos) << words.substr(0, 400);
  EXPECT_NE(words.find("Паромщик"), std::string::npos);
}

TEST_F(Writers, WordWithoutTheSuiteKeepsTheText) {
  XELExportText text;
  text.ExportBookFile = record_;
  ASSERT_FALSE(text.PrepareBook());
  text.settings.ExportFileFormat = 2;
  XELExportWriter writer(text);
  // The converter is given a program path that does not exist, so the conversion fails whether or
  // not LibreOffice is installed.
  XELOpenDocConverter none(dir_.File("no-such-office"), 10000);
  writer.DocConverter = &none;
  writer.ExportFolder = XELWideString(win::Utf8ToUtf16(folder_));
  XELWideString written;
  EXPECT_EQ(writer.WriteBook(&written), XELExportOutcome::ConversionFailed);
  // Although the conversion failed, the path handed back names the UTF-16 text made for it, so the
  // user's export is not lost.
  const std::string bytes = ReadFile(win::Utf16ToUtf8(written.View()));
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  text.ReleaseBook();
}

namespace {

// The calls the e-book hand-over makes, in order.
class RecordingCompiler : public XELEBookCompiler {
 public:
  // As in the other calls of this interface, true means failure; an absent compiler is thus
  // reported by the very first call.
  bool Create() override {
    calls.push_back("Create");
    return !installed;
  }
  bool SetProperty(const std::u16string& name, const std::u16string& value) override {
    // The value is cut to 20 characters, so the expected comment ends at "Book exported from V"
    // and does not depend on what follows.
    calls.push_back("SetProperty " + Utf8(name) + "=" + Utf8(value.substr(0, 20)));
    return false;
  }
  bool SetText(std::int32_t offset, const std::u16string& chunk, std::uint32_t count) override {
    calls.push_back("SetText " + std::to_string(offset) + " " + std::to_string(count));
    text += chunk;
    // A count that disagrees with the length of the chunk is reported as a failure, which would
    // end the hand-over.
    return chunk.size() != count;
  }
  bool RunWizard(std::int32_t mode) override {
    calls.push_back("RunWizard " + std::to_string(mode));
    return false;
  }
  void Release() override { calls.push_back("Release"); }
  bool installed = true;
  std::vector<std::string> calls;
  std::u16string text;
};

// Writes the mark FF FE and then each unit low byte first. The optional extra byte is half a unit,
// with which a test can check that an odd file length does no harm.
std::string WriteUtf16(const std::string& path, const std::u16string& text, bool oddByte = false) {
  std::string bytes = "\xFF\xFE";
  for (char16_t u : text) {
    bytes += static_cast<char>(u & 0xFF);
    bytes += static_cast<char>(u >> 8);
  }
  if (oddByte) bytes += 'x';
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

}  // namespace

TEST(ExportEBook, HandsTheTextOverInChunks) {
  containertest::TempDir dir;
  std::u16string text;
  // 5000 units make one full chunk of 4096 and a rest of 904. The repeating alphabet is 26 long
  // and 4096 is no multiple of it, so a chunk repeated or shifted at the seam would change the
  // joined text.
  for (int k = 0; k < 5000; ++k) text += static_cast<char16_t>(u'a' + k % 26);
  RecordingCompiler c;
  const XELWideString path(win::Utf8ToUtf16(WriteUtf16(dir.File("a.txt"), text, true)));
  EXPECT_FALSE(XELExportEBook(c, path, XELWideString(u"Author"), XELWideString()));
  const std::vector<std::string> expected = {
      "Create",         "SetProperty AUTHOR=Author", "SetProperty NAME=", "SetProperty COMMENT=Book exported from V",
      "SetText 0 4096", "SetText 4096 904",          "RunWizard 0",       "Release"};
  EXPECT_EQ(c.calls, expected);
  EXPECT_EQ(c.text, text);

  RecordingCompiler empty;
  // A file holding just the byte-order mark counts as failure: no property is set and the wizard
  // does not run, yet the compiler, once created, is released.
  EXPECT_TRUE(XELExportEBook(empty, XELWideString(win::Utf8ToUtf16(WriteUtf16(dir.File("b.txt"), u""))),
                             XELWideString(u"A"), XELWideString(u"T")));
  EXPECT_EQ(empty.calls, (std::vector<std::string>{"Create", "Release"}));

  RecordingCompiler absent;
  absent.installed = false;
  EXPECT_TRUE(XELExportEBook(absent, path, XELWideString(u"A"), XELWideString(u"T")));
  // When Create fails there is nothing to release, so no further call may follow.
  EXPECT_EQ(absent.calls, std::vector<std::string>{"Create"});
}

TEST_F(Writers, EBookKeepsTheTextFile) {
  RecordingCompiler c;
  ebook_ = &c;
  const std::string path = Export(3, 1251);
  EXPECT_EQ(path.substr(path.size() - 4), ".txt");
  // Page 1251 was selected, but the text for the e-book is written as UTF-16 with its mark all the
  // same.
  EXPECT_EQ(ReadFile(path).substr(0, 2), "\xFF\xFE");
  EXPECT_EQ(c.calls.back(), "Release");
  EXPECT_EQ(c.calls[1], "SetProperty AUTHOR=Лев Толстой");
  // Our own compiler without a converter program: the text stays, and the
  // outcome says that none is installed.
  XELEBookCompilerConvert absent({dir_.File("no-pandoc"), dir_.File("no-ebook-convert")});
  ebook_ = &absent;
  const std::string second = Export(3, 1251, XELExportOutcome::NoEBookCompiler);
  EXPECT_TRUE(fs::exists(second));
  // Both compilers are locals of this test, so the fixture must not keep a pointer to them.
  ebook_ = nullptr;
}

// The words of a text, one after the other.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  // A lone "#" marks a heading in the dump and is no word of the book.
  for (std::string w; in >> w;)
    if (w != "#") words.push_back(w);
  return words;
}

// With pandoc installed the "E-Book" export makes an ePub beside the text:
// its OPF names the book's title and author, each heading starts a chapter
// of its table of contents, and our import of the ePub gives the book's
// words.
TEST_F(Writers, EBookBecomesAnEpubWithTheBooksTitleAuthorAndWords) {
  if (!HaveProgram("pandoc") || !HaveProgram("unzip")) GTEST_SKIP() << "pandoc or unzip is not installed";
  const XELExportSettings s = Settings(true, true, 70, true, true);
  const std::string txt = Export(3, 1251, XELExportOutcome::Written, s);
  std::string epub;
  for (const auto& e : fs::directory_iterator(fs::path(txt).parent_path()))
    if (e.path().extension() == ".epub") epub = e.path().string();
  ASSERT_FALSE(epub.empty()) << "no ePub beside " << txt;
  EXPECT_TRUE(fs::exists(txt)) << "the text file stays";
  // The ePub takes the name of the text file and differs only in its extension.
  EXPECT_EQ(fs::path(epub).stem(), fs::path(txt).stem());

  // The pattern is quoted so that unzip matches it against the names in the archive, not the shell
  // against the current folder. The searches below start at ">" because the elements may carry
  // attributes.
  const std::string opf = RunCommand("unzip -p '" + epub + "' '*.opf'");
  EXPECT_NE(opf.find(">Паромщик &amp; &lt;книга&gt;</dc:title>"), std::string::npos) << opf;
  EXPECT_NE(opf.find(">Лев Толстой</dc:creator>"), std::string::npos) << opf;
  EXPECT_NE(opf.find("<dc:description>Book exported from Velloquintarium Professional"), std::string::npos);

  // The book's headings, as the import found them.
  std::ostringstream dump, err;
  ASSERT_EQ(xelbook::Dump(win::Utf16ToUtf8(record_->path.View()), dump, err), 0) << err.str();
  std::vector<std::string> headings;
  std::istringstream lines(dump.str());
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("# ", 0) == 0) headings.push_back(line.substr(2));
  ASSERT_GE(headings.size(), 2u);
  const std::string toc = RunCommand("unzip -p '" + epub + "' '*.ncx'");
  for (std::string h : headings) {
    while (!h.empty() && (h.back() == '\r' || h.back() == ' ')) h.pop_back();
    h.erase(0, h.find_first_not_of(" \t"));
    // The table of contents holds an apostrophe as "&#39;", so "it's" becomes "it&#39;s". The
    // search goes on 5 characters further, past the replacement.
    for (std::size_t at = h.find('\''); at != std::string::npos; at = h.find('\'', at + 5)) h.replace(at, 1, "&#39;");
    EXPECT_NE(toc.find("<text>" + h + "</text>"), std::string::npos) << h << "\n" << toc;
  }

  // The words: the walk's text (the tagged header is no part of the book),
  // after the title page that the converter puts first.
  XELExportText walk;
  walk.ExportBookFile = record_;
  ASSERT_FALSE(walk.PrepareBook());
  walk.settings = s;
  const std::vector<std::string> expected = Words(Utf8(walk.WalkText(0)));
  std::ostringstream made;
  ASSERT_EQ(xelbook::Import({epub}, dir_.File("from-epub"), made, err, kLanguages), 0) << err.str();
  std::string book = made.str();
  book.erase(book.find('\n'));
  std::ostringstream again;
  ASSERT_EQ(xelbook::Dump(book, again, err), 0);
  const std::string text = again.str().substr(again.str().find("--\n") + 3);
  const std::vector<std::string> got = Words(text);
  ASSERT_GE(got.size(), expected.size());
  // The comparison is aligned at the end: with 53 words read and 50 expected it starts at the
  // fourth, passing over the title page. The size check before it keeps the start inside the list.
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), got.end() - static_cast<std::ptrdiff_t>(expected.size())))
      << text;
  EXPECT_EQ(text.find("CODEPAGE"), std::string::npos);
  EXPECT_GE(expected.size(), 50u);
}

namespace {

// A "VmRSS:"-style figure of /proc/self/status, in kB.
double StatusKilobytes(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  // The key includes its colon, and atof skips the blanks after it and stops at the unit. A key
  // that is not found gives 0.
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atof(line.c_str() + std::strlen(key));
  return 0;
}

}  // namespace

// One paragraph of more than 20 MB of "Text" stream (a million words on raw
// lines with no paragraph end between them) written as TXT and as HTML: the
// memory the writer gains stays a constant, not a multiple of the paragraph.
// Measured as the peak resident memory a child gains over its start.
TEST(ExportWriters, OneHugeParagraphIsWrittenInBoundedMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's red zones and quarantine leave no resident figure to bound";
#endif
  std::unique_ptr<MiniBook> book;
  {
    Paragraph paragraph;
    // A line has 990 words of 9 characters and 10 of 8, blanks included: 8990 characters. 1200
    // lines make about 10.8 million, or some 21.6 million bytes at two bytes each, just over the
    // 20 MB asserted below.
    for (std::int32_t line = 0; line < 1200; ++line) {
      std::u16string text = line == 0 ? u"\t" : u"";
      for (std::int32_t word = 0; word < 1000; ++word) text += word % 97 == 96 ? u"hyphen- " : u"abcdefgh ";
      paragraph.push_back(std::move(text));
    }
    book = std::make_unique<MiniBook>(std::vector<Paragraph>{paragraph});
  }
  XELExportText text;
  ASSERT_FALSE(text.PrepareStreams(book->container, nullptr));
  ASSERT_EQ(text.PieceCount(), 1);
  const std::int64_t paragraphBytes = text.ExportParagIndex.PositionAt(1) - text.ExportParagIndex.PositionAt(0);
  ASSERT_GT(paragraphBytes, 20 << 20);
  containertest::TempDir dir;
  for (bool html : {false, true}) {
    int pipes[2];
    ASSERT_EQ(pipe(pipes), 0);
    const std::string path = dir.File(html ? "huge.htm" : "huge.txt");
    // Each format gets a child of its own, so the memory peak of one export cannot count towards
    // the other.
    const pid_t child = fork();
    if (child == 0) {
      close(pipes[0]);
      // The parent's freed memory is given back and the peak restarted
      // from here, so that the peak counts the export alone.
      malloc_trim(0);
      // On Linux, writing 5 to clear_refs resets the peak resident size (VmHWM) to the current
      // one; otherwise the peak of building the book would be measured too.
      if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
      }
      const double before = StatusKilobytes("VmRSS:") * 1024.0;
      XELExportWriter writer(text);
      const XELWideString target(win::Utf8ToUtf16(path));
      const bool failed = html ? writer.WriteHtml(target, XELWideString(u"Huge")) : writer.WriteTxt(false, target);
      const double gained = StatusKilobytes("VmHWM:") * 1024.0 - before;
      const std::string line = std::to_string(failed ? 1 : 0) + " " + std::to_string(static_cast<long>(gained));
      if (write(pipes[1], line.data(), line.size()) < 0) _exit(2);
      // _exit ends the child without running the test framework's shutdown or flushing output
      // buffers copied from the parent.
      _exit(0);
    }
    // The parent must close its writing end, or the read below would wait forever if the child
    // died without reporting.
    close(pipes[1]);
    char buffer[64] = {};
    const ssize_t n = read(pipes[0], buffer, sizeof buffer - 1);
    close(pipes[0]);
    waitpid(child, nullptr, 0);
    long failed = -1, gained = -1;
    ASSERT_GT(n, 0);
    ASSERT_EQ(std::sscanf(buffer, "%ld %ld", &failed, &gained), 2);
    EXPECT_EQ(failed, 0);
    // Every word reached the file.
    EXPECT_GT(static_cast<std::int64_t>(fs::file_size(path)), 1200 * 1000 * 8);
    std::printf("export of one %.1f MB paragraph (%s): %.1f MB gained, %.2f bytes a byte of the paragraph\n",
                static_cast<double>(paragraphBytes) / (1 << 20), html ? "HTML" : "TXT",
                static_cast<double>(gained) / (1 << 20),
                static_cast<double>(gained) / static_cast<double>(paragraphBytes));
    EXPECT_LT(gained, 100L << 20);
    // For a paragraph of about 21.6 million bytes this allows some 103 million, close to the fixed
    // limit above; it tightens if the test paragraph is made smaller.
    EXPECT_LE(static_cast<double>(gained), 4.0 * static_cast<double>(paragraphBytes) + (16 << 20));
  }
}
