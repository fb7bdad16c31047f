// The developer tool: its commands as library functions over real fixtures,
// and the executable's exit codes.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../container/container_test_util.h"
#include "xelbook_lib.h"

namespace {

const std::string kFixtures = std::string(XEL_TEST_DATA) + "/fixtures/";
const std::string kLanguages = std::string(XEL_SOURCE_DIR) + "/data/languages";

struct ToolRun {
  int code = -1;
  std::string out, err;
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

ToolRun Import(const std::vector<std::string>& files, const std::string& folder) {
  ToolRun r;
  std::ostringstream out, err;
  r.code = xelbook::Import(files, folder, out, err, kLanguages);
  r.out = out.str();
  r.err = err.str();
  return r;
}

ToolRun Dump(const std::string& book) {
  ToolRun r;
  std::ostringstream out, err;
  r.code = xelbook::Dump(book, out, err);
  r.out = out.str();
  r.err = err.str();
  return r;
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Each front end's fixture becomes a book whose record, streams and text the
// dump shows: title and authors, headings marked, text in the reader's order.
TEST(Xelbook, ImportedFixturesDumpWithRecordHeadingsAndText) {
  containertest::TempDir dir;
  struct Case {
    const char* fixture;
    std::vector<std::string> expected;  // lines of the dump
  };
  const Case cases[] = {
      {"languages/russian.koi8r.txt",
       {"Language: Russian", "Stream: Text", "\tАппетит приходит... и уходит, а кушать хочется всегда."}},
      {"text/novel.txt", {"Language: English", "# \tTHE LIGHTHOUSE KEEPER", "# \tChapter 1"}},
      {"fb2/pandoc.fb2",
       {"Title: The Lantern & the Key", "Author: First Middle &Last", "Author: Second &Writer", "# \tChapter One",
        "\tIt was a dark night. The lantern glowed."}},
      {"html/pandoc-html5.html", {"# \tThe Lamp", "\tArrival"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    const ToolRun import = Import({kFixtures + c.fixture}, dir.File("books"));
    ASSERT_EQ(import.code, 0) << import.err;
    ASSERT_EQ(import.Lines().size(), 1u);
    const ToolRun dump = Dump(import.Lines()[0]);
    ASSERT_EQ(dump.code, 0) << dump.err;
    std::vector<std::string> lines = dump.Lines();
    for (std::string& line : lines)
      if (line.rfind("Stream: ", 0) == 0) line = line.substr(0, line.rfind(' '));
    ASSERT_TRUE(Has(lines, "--"));
    for (const std::string& e : c.expected) EXPECT_TRUE(Has(lines, e)) << e << "\n" << dump.out;
  }
}

// Every picture a document holds or names reaches the book through the
// import's own path, each as a paragraph of its own: a file beside the page,
// a data: address, FictionBook BINARY pictures (two of them amid a
// paragraph's words), the pictures of a pandoc ePub, and one picture of
// 96x80 between two sentences in a calibre LIT book, a compiled help file
// and the RTF of pandoc and of LibreOffice, where the words stay in their
// order around it.
TEST(Xelbook, EveryPictureOfADocumentReachesTheBook) {
  containertest::TempDir dir;
  struct Case {
    const char* fixture;
    std::vector<std::string> pictures;  // the dump's picture lines, in order
    std::vector<std::string> around;    // text lines that must stand apart from them
    bool between = false;               // the one picture between the quarters' two sentences
  };
  const Case cases[] = {
      {"pictures/pages/beside.html", {"[picture 0 160x120]"}, {}},
      {"pictures/pages/data.html", {"[picture 0 100x70]"}, {}},
      {"pictures/pages/help.fb2",
       {"[picture 0 96x96]", "[picture 1 80x64]", "[picture 2 128x72]"},
       {"\tPress the button", "\tto open a book from the disk.", "\tThe list of books"}},
      {"epub/pandoc3.epub", {"[picture 0 96x64]", "[picture 1 64x80]"}, {}},
      {"lit/pictured.lit", {"[picture 0 96x80]"}, {}, true},
      {"chm/pictured.chm", {"[picture 0 96x80]"}, {}, true},
      {"rtf/quarters.pandoc.rtf", {"[picture 0 96x80]"}, {}, true},
      {"rtf/quarters.libreoffice.rtf", {"[picture 0 96x80]"}, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    const ToolRun import = Import({kFixtures + c.fixture}, dir.File("books"));
    ASSERT_EQ(import.code, 0) << import.err;
    ASSERT_EQ(import.Lines().size(), 1u);
    const ToolRun dump = Dump(import.Lines()[0]);
    ASSERT_EQ(dump.code, 0) << dump.err;
    std::vector<std::string> found;
    for (const std::string& line : dump.Lines())
      if (line.find("[picture") != std::string::npos) found.push_back(line);
    EXPECT_EQ(found, c.pictures) << dump.out;
    for (const std::string& line : c.around) EXPECT_TRUE(Has(dump.Lines(), line)) << line << "\n" << dump.out;
    EXPECT_NE(dump.out.find("Stream: Images "), std::string::npos);
    if (c.between) {
      const std::size_t before = dump.out.find("\tBefore the picture the keeper counted four coloured fields.\n");
      const std::size_t picture = dump.out.find("\n[picture 0 96x80]\n");
      const std::size_t after = dump.out.find("\tAfter the picture the keeper closed the book.\n");
      EXPECT_LT(before, picture) << dump.out;
      EXPECT_LT(picture, after) << dump.out;
      EXPECT_NE(after, std::string::npos) << dump.out;
    }
  }
  // Addresses that carry no picture bytes (broken base64, text written as
  // text) give no picture and lose none of the page's words.
  const std::string bad = dir.File("bad.html");
  std::ofstream(bad) << "<html><body><p>x</p><img src=\"data:image/png;base64,!!!!\">"
                        "<img src=\"data:text/plain,hello\"><img src=\"DATA:\"><p>y</p></body></html>";
  const ToolRun import = Import({bad}, dir.File("bad"));
  ASSERT_EQ(import.code, 0) << import.err;
  const ToolRun dump = Dump(import.Lines().at(0));
  EXPECT_EQ(dump.out.find("[picture"), std::string::npos) << dump.out;
  EXPECT_NE(dump.out.find("x\n"), std::string::npos) << dump.out;
  EXPECT_NE(dump.out.find("y\n"), std::string::npos) << dump.out;
}

// A book of several parts whose parts come in different code pages (each
// page declares its own) reads every part in its own page, and its
// language is that of most of its text: not of its first part, of a short
// contents page, nor of the empty part of the pictures a reader registers
// after its last page (which once made every such book "Arabic").
TEST(Xelbook, PartsOfABookReadInTheirOwnCodePagesAndTheBookInTheLanguageOfMostText) {
  containertest::TempDir dir;
  struct Source {
    const char* file;  // under fixtures/languages
    const char* page;  // iconv's name of its code page
  };
  struct Case {
    const char* fixture;
    const char* language;
    std::vector<Source> sources;  // every word of each is in the book
  };
  const Case cases[] = {
      // calibre: an ASCII contents page linking a Latin-1 German page and
      // a 1251 Russian one; the package says "en".
      {"epub/two_code_pages.epub",
       "Language: German",
       {{"german.latin1.txt", "ISO-8859-1"}, {"russian.cp1251.txt", "CP1251"}}},
      // chmcmd: an ISO-8859-7 Greek page and a 1251 Russian one.
      {"chm/two_code_pages.chm",
       "Language: Russian",
       {{"greek.iso8859-7.txt", "ISO-8859-7"}, {"russian.cp1251.txt", "CP1251"}}},
      // One English page and its picture.
      {"chm/pictured.chm", "Language: English", {}},
      {"lit/pictured.lit", "Language: English", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    const ToolRun import = Import({kFixtures + c.fixture}, dir.File("books"));
    ASSERT_EQ(import.code, 0) << import.err;
    ASSERT_EQ(import.Lines().size(), 1u);
    const ToolRun dump = Dump(import.Lines()[0]);
    ASSERT_EQ(dump.code, 0) << dump.err;
    EXPECT_TRUE(Has(dump.Lines(), c.language)) << dump.out.substr(0, 300);
    for (const Source& source : c.sources) {
      const std::string decoded = dir.File(std::string(source.file) + ".utf8");
      ASSERT_EQ(std::system(("iconv -f " + std::string(source.page) + " -t UTF-8 '" + kFixtures + "languages/" +
                             source.file + "' > '" + decoded + "'")
                                .c_str()),
                0);
      std::ifstream in(decoded, std::ios::binary);
      std::string word;
      int words = 0;
      while (in >> word) {
        // Words of letters only: the signs around them are the markup's.
        if (!std::all_of(word.begin(), word.end(), [](char ch) { return (ch & 0x80) != 0 || std::isalpha(ch); }))
          continue;
        ++words;
        EXPECT_NE(dump.out.find(word), std::string::npos) << source.file << ": " << word;
      }
      EXPECT_GT(words, 50) << source.file;
    }
  }
}

// An archive gives one book per member; a file that gives no book makes the
// exit code 1 and its error line goes to the error stream.
TEST(Xelbook, ArchivesAndFailures) {
  containertest::TempDir dir;
  const ToolRun zip = Import({kFixtures + "zip/folders.zip"}, dir.File("books"));
  EXPECT_EQ(zip.code, 0) << zip.err;
  EXPECT_GE(zip.Lines().size(), 2u) << zip.out;
  for (const std::string& book : zip.Lines()) EXPECT_TRUE(std::filesystem::exists(book)) << book;

  const ToolRun missing = Import({dir.File("no such file.txt"), kFixtures + "text/novel.txt"}, dir.File("books"));
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.Lines().size(), 1u) << "the good file still imports";
  EXPECT_NE(missing.err.find("no such file.txt"), std::string::npos) << missing.err;

  const ToolRun notABook = Dump(kFixtures + "text/novel.txt");
  EXPECT_EQ(notABook.code, 1);
  EXPECT_FALSE(notABook.err.empty());
}

// A book that the import renames after it found author and title (here from
// the program's own tagged header) is printed under the name it has at the
// end, which exists.
TEST(Xelbook, ImportPrintsTheNameTheBookHasWhenTheImportEnds) {
  containertest::TempDir dir;
  const std::string text = dir.File("tagged.txt");
  std::ofstream(text) << "_###VELLOQUINTARIUM#PROFESSIONAL#HEADER#START###_\n"
                         "TITLE: Jane Austen. Emma\n"
                         "_###VELLOQUINTARIUM#PROFESSIONAL#HEADER#END###_\n"
                         "Emma Woodhouse, handsome, clever, and rich, seemed to unite some of the best blessings.\n";
  const ToolRun import = Import({text}, dir.File("books"));
  ASSERT_EQ(import.code, 0) << import.err;
  ASSERT_EQ(import.Lines().size(), 1u) << import.out;
  const std::filesystem::path book = import.Lines()[0];
  EXPECT_EQ(book.filename(), "Jane Austen - Emma.qlb");
  EXPECT_TRUE(std::filesystem::exists(book)) << book;
  EXPECT_FALSE(std::filesystem::exists(dir.File("books/tagged.qlb")));
}

// The tokens of a markup file, with the code page the analysis decided.
TEST(Xelbook, ItemsOfAMarkupFile) {
  std::ostringstream out, err;
  ASSERT_EQ(xelbook::Items(kFixtures + "markup/russian.pandoc-html4.koi8r.html", out, err, kLanguages), 0) << err.str();
  const std::string dump = out.str();
  EXPECT_EQ(dump.rfind("Codepage: 20866\nLanguage: Russian\n--\n", 0), 0u) << dump.substr(0, 200);
  EXPECT_NE(dump.find("word \""), std::string::npos);
  std::ostringstream out2, err2;
  EXPECT_EQ(xelbook::Items(kFixtures + "zip/folders.zip", out2, err2, kLanguages), 1);
}

// Real UTF-8 texts whose few characters beyond ASCII are names, dashes,
// quotes or a copyright sign: each is read as UTF-8, and its book holds
// those characters as they are (not the 8-bit reading of their bytes).
TEST(Xelbook, RealUtf8TextsAreReadAsUtf8) {
  containertest::TempDir dir;
  std::vector<std::filesystem::path> texts;
  for (const auto& entry : std::filesystem::directory_iterator(kFixtures + "utf8docs"))
    if (entry.path().extension() == ".txt") texts.push_back(entry.path());
  std::sort(texts.begin(), texts.end());
  ASSERT_GE(texts.size(), 20u);
  for (const std::filesystem::path& text : texts) {
    SCOPED_TRACE(text.filename().string());
    std::ostringstream items, itemsErr;
    ASSERT_EQ(xelbook::Items(text.string(), items, itemsErr, kLanguages), 0) << itemsErr.str();
    EXPECT_EQ(items.str().rfind("Codepage: -3\n", 0), 0u) << items.str().substr(0, 40);

    const ToolRun import = Import({text.string()}, dir.File("books"));
    ASSERT_EQ(import.code, 0) << import.err;
    ASSERT_EQ(import.Lines().size(), 1u);
    const ToolRun dump = Dump(import.Lines()[0]);
    ASSERT_EQ(dump.code, 0) << dump.err;
    // Every multi-byte character of the source, but the em dash, which the
    // import turns into "-" on purpose.
    std::ifstream in(text, std::ios::binary);
    const std::string source((std::istreambuf_iterator<char>(in)), {});
    std::size_t found = 0, wanted = 0;
    for (std::size_t at = 0; at < source.size();) {
      const auto lead = static_cast<unsigned char>(source[at]);
      const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      const std::string character = source.substr(at, length);
      at += length;
      if (length == 1 || character == "\xE2\x80\x94") continue;
      ++wanted;
      if (dump.out.find(character) != std::string::npos) ++found;
    }
    EXPECT_GT(wanted, 0u);
    EXPECT_EQ(found, wanted) << dump.out.substr(0, 400);
  }
}

// Debian's Greek manual page of bison in ISO-8859-7: Greek headings and
// title over an English body. Its ASCII words favour English, whose pages
// would turn the Greek letters into Latin ones; the words beyond ASCII are
// words only in a Greek page, so the text is read in one, and its title,
// author line and headings keep their Greek letters.
TEST(Xelbook, AnEnglishTextWithGreekHeadingsKeepsItsGreekLetters) {
  containertest::TempDir dir;
  const std::string text = kFixtures + "text/bison.el.iso8859-7.txt";
  const std::string utf8 = dir.File("source.utf8.txt");
  ASSERT_EQ(std::system(("iconv -f ISO-8859-7 -t UTF-8 '" + text + "' > '" + utf8 + "'").c_str()), 0);
  std::ifstream in(utf8, std::ios::binary);
  const std::string source((std::istreambuf_iterator<char>(in)), {});

  const ToolRun import = Import({text}, dir.File("books"));
  ASSERT_EQ(import.code, 0) << import.err;
  ASSERT_EQ(import.Lines().size(), 1u);
  const ToolRun dump = Dump(import.Lines()[0]);
  ASSERT_EQ(dump.code, 0) << dump.err;
  EXPECT_NE(dump.out.find("Language: Greek\n"), std::string::npos) << dump.out.substr(0, 300);
  EXPECT_NE(dump.out.find("Title: bison [\u0395\u03a0\u0399\u039b\u039f\u0393\u0397]"), std::string::npos)
      << dump.out.substr(0, 300);
  // Every word of the source that holds a letter beyond ASCII is in the book.
  std::istringstream words(source);
  std::size_t wanted = 0, found = 0;
  for (std::string word; words >> word;) {
    if (std::all_of(word.begin(), word.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) continue;
    ++wanted;
    if (dump.out.find(word) != std::string::npos) ++found;
  }
  EXPECT_GE(wanted, 40u);
  EXPECT_EQ(found, wanted) << dump.out.substr(0, 600);
}

// The executable itself: usage errors give 2, a dump of a made book 0.
TEST(Xelbook, ExecutableExitCodes) {
  containertest::TempDir dir;
  const std::string tool = XELBOOK_PATH;
  const auto status = [](const std::string& command) {
    const int s = std::system((command + " >/dev/null 2>&1").c_str());
    return WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  };
  EXPECT_EQ(status(tool), 2);
  EXPECT_EQ(status(tool + " import '" + kFixtures + "text/novel.txt'"), 2) << "no --to";
  EXPECT_EQ(status(tool + " import '" + kFixtures + "text/novel.txt' --to '" + dir.File("b") + "' --languages '" +
                   kLanguages + "'"),
            0);
  EXPECT_EQ(status(tool + " dump '" + dir.File("b") + "/novel.qlb'"), 0);
  EXPECT_EQ(status(tool + " dump '" + dir.File("b") + "/none.qlb'"), 1);
}

}  // namespace
