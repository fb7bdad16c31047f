// Books read from packages of several documents (help files, ePub, LIT),
// with and without pictures: every document reads in the book as the same
// document imported alone would, with the same lines, paragraph starts and
// headings, and preformatted lines stay lines. The fixtures are real files
// made by chmcmd, pandoc and calibre (tests/fixtures/paragraphs/README.md).
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "../container/container_test_util.h"
#include "XEL_FrontEnd.h"
#include "XEL_FrontEndHelp.h"
#include "XEL_ImportBin.h"
#include "import_test_util.h"
#include "xel_chm.h"
#include "xel_epub.h"
#include "xel_lit.h"
#include "xelbook_lib.h"

namespace {

const std::string kFixtures = std::string(XEL_TEST_DATA) + "/fixtures/paragraphs/";
const std::string kLanguages = std::string(XEL_SOURCE_DIR) + "/data/languages";

enum class Package { Chm, Epub, Lit };

// The dump's "[picture N name]" marks taken out of a line (the picture
// items differ between a package and its documents imported alone).
std::string WithoutPictureMarks(const std::string& line) {
  std::string out;
  std::size_t at = 0;
  for (;;) {
    const std::size_t mark = line.find("[picture ", at);
    std::size_t end = std::string::npos;
    if (mark != std::string::npos) {
      std::size_t digits = mark + 9;
      while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
      if (digits > mark + 9 && digits < line.size() && line[digits] == ' ') end = line.find(']', digits);
    }
    if (end == std::string::npos) {
      out.append(line, at, std::string::npos);
      return out;
    }
    out.append(line, at, mark - at);
    at = end + 1;
  }
}

// The book's text as the dump shows it: one entry a line, "# " in front of
// a heading, a tab at a paragraph's start. Picture marks are left out: the
// numbers differ, and a document imported alone finds no pictures.
std::vector<std::string> BookLines(const std::string& source, const std::string& books) {
  std::ostringstream out, err;
  if (xelbook::Import({source}, books, out, err, kLanguages) != 0) {
    ADD_FAILURE() << source << ": " << err.str();
    return {};
  }
  const std::string book = out.str().substr(0, out.str().find('\n'));
  std::ostringstream dump;
  if (xelbook::Dump(book, dump, err) != 0) {
    ADD_FAILURE() << book << ": " << err.str();
    return {};
  }
  std::istringstream in(dump.str());
  std::vector<std::string> lines;
  bool text = false;
  for (std::string line; std::getline(in, line);) {
    if (text) lines.push_back(WithoutPictureMarks(line));
    if (line == "--") text = true;
  }
  return lines;
}

// The documents of a package as its reader hands them to the import engine,
// in reading order: the bytes of every part.
std::vector<std::string> Documents(Package kind, const std::string& path) {
  XELFrontEndContext context;
  context.languagesFolder = importtest::W(kLanguages + "/");
  XELImportPipeline pipeline;
  XELFrontEndPrepareLanguages(pipeline, context);
  XELImport& engine = context.engine;
  const XELWideString wide = importtest::W(path);
  XEL_CHM chm;
  XEL_ePub epub;
  XELLit lit;
  switch (kind) {
    case Package::Chm:
      if (chm.Open(wide) != 0) return {};
      XELChmImportPages(chm, engine);
      break;
    case Package::Epub:
      if (epub.Open(wide, engine)) return {};
      epub.Import();
      break;
    case Package::Lit:
      if (lit.Open(wide) != 0 || XELLitImportPackage(lit, engine) || XELLitImportCoverImage(lit, engine)) return {};
      break;
  }
  std::vector<std::string> documents;
  bool inPart = false;
  for (const XELImportBin* item = engine.firstOutput; item != nullptr; item = item->next) {
    if (item->kind == kXELBinControl && item->subCode == kXELItemFileStart) {
      documents.emplace_back();
      inPart = true;
    } else if (item->kind == kXELBinControl && item->subCode == kXELItemEndOfPart) {
      inPart = false;
    } else if (inPart && item->kind == kXELBinBytes) {
      documents.back().append(reinterpret_cast<const char*>(item->Bytes()), static_cast<std::size_t>(item->used));
    }
  }
  engine.Clear();
  return documents;
}

// Where `run` stands whole in `lines` from `from` on, or npos.
std::size_t FindRun(const std::vector<std::string>& lines, const std::vector<std::string>& run, std::size_t from) {
  if (run.empty()) return from;
  const auto at = std::search(lines.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines.size())), lines.end(),
                              run.begin(), run.end());
  return at == lines.end() ? std::string::npos : static_cast<std::size_t>(at - lines.begin());
}

std::size_t Headings(const std::vector<std::string>& lines) {
  return static_cast<std::size_t>(
      std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("# ", 0) == 0; }));
}

struct Case {
  const char* fixture;
  Package kind;
  std::size_t documents;                  // documents with text the reader hands over
  std::vector<std::string> preformatted;  // lines of a <pre> that must stay lines of their own
  // A LIT reader puts the package's title of a document in front of it,
  // and the heading pass then trusts titles alone: headings are compared
  // where the documents come as they are.
  bool sameHeadings = true;
};

std::string WithoutHeadingMark(const std::string& line) {
  return line.rfind("# ", 0) == 0 ? line.substr(2) : line;
}
bool Blank(const std::string& line) {
  return line.find_first_not_of(" \t") == std::string::npos;
}

TEST(MultiPartBooks, EveryDocumentReadsAsItWouldAlone) {
  const Case cases[] = {
      // Two real chapters and two pictures the pages do not show.
      {"chapters.chm", Package::Chm, 2, {"int def(FILE *source, FILE *dest, int level)"}},
      {"pandoc-plain.epub", Package::Epub, 3, {"int def(FILE *source, FILE *dest, int level)"}},
      // The same with a cover picture, which only the manifest lists.
      {"pandoc-cover.epub", Package::Epub, 4, {"int def(FILE *source, FILE *dest, int level)"}},
      // Pictures shown by the pages, and the <pre> of both chapters.
      {"calibre.epub", Package::Epub, 3, {"blue  64 x 80", "int def(FILE *source, FILE *dest, int level)"}},
      {"calibre.lit", Package::Lit, 3, {"blue  64 x 80", "int def(FILE *source, FILE *dest, int level)"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    containertest::TempDir dir;
    std::vector<std::string> book = BookLines(kFixtures + c.fixture, dir.File("books"));
    const std::vector<std::string> documents = Documents(c.kind, kFixtures + c.fixture);
    ASSERT_EQ(documents.size(), c.documents);
    const std::vector<std::string> marked = book;
    if (!c.sameHeadings)
      for (std::string& line : book) line = WithoutHeadingMark(line);

    // Each document, imported alone, stands whole and in order in the book.
    std::vector<bool> covered(book.size(), false);
    std::size_t at = 0;
    std::size_t headings = 0;
    for (std::size_t d = 0; d < documents.size(); ++d) {
      const std::string alone = dir.File("alone" + std::to_string(d) + ".html");
      importtest::WriteFile(alone, importtest::Bytes(documents[d].begin(), documents[d].end()));
      std::vector<std::string> lines = BookLines(alone, dir.File("alone" + std::to_string(d)));
      // A book's last line is the end of its text, not part of a document.
      while (!lines.empty() && Blank(lines.back())) lines.pop_back();
      const auto find = [&] {
        std::vector<std::string> run = lines;
        if (!c.sameHeadings)
          for (std::string& line : run) line = WithoutHeadingMark(line);
        return FindRun(book, run, at);
      };
      std::size_t found = find();
      if (found == std::string::npos && d > 0 && !lines.empty() && lines[0].rfind("# ", 0) == 0 &&
          (lines.size() == 1 || lines[1].empty())) {
        // The first document's title names the book; a later document's
        // title makes no title lines of its own.
        lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(2, lines.size())));
        found = find();
      }
      ASSERT_NE(found, std::string::npos)
          << "document " << d << " (" << lines.size() << " lines) is not whole in the book";
      for (std::size_t k = found; k < found + lines.size(); ++k) covered[k] = true;
      at = found + lines.size();
      headings += Headings(lines);
    }
    // Beyond the documents the book holds only empty lines (where a document
    // ends, a cover page's lone picture) and title lines.
    for (std::size_t k = 0; k < book.size(); ++k)
      EXPECT_TRUE(covered[k] || Blank(book[k]) || marked[k].rfind("# ", 0) == 0) << "line " << k << ": " << book[k];
    if (c.sameHeadings) {
      EXPECT_EQ(Headings(book), headings);
    }
    for (const std::string& line : c.preformatted)
      EXPECT_NE(
          std::find_if(book.begin(), book.end(), [&](const std::string& l) { return l == line || l == "\t" + line; }),
          book.end())
          << line;
  }
}

}  // namespace
