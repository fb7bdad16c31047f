// The developer tool: its commands as library functions over real fixtures,
// and the executable's exit codes.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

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
