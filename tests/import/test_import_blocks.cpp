// Real texts and FictionBooks imported with the worker pool at one worker
// and at four (the tokenizer then cuts the text into blocks on threads):
// the books are the same, record and text.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../container/container_test_util.h"
#include "../core/one_core.h"
#include "XEL_BookStreams.h"
#include "XEL_Compress.h"
#include "XEL_FrontEnd.h"
#include "XEL_ImportDispatch.h"
#include "XEL_Library.h"
#include "core/XEL_Cores.h"
#include "win_text.h"
#include "xelbook_lib.h"

namespace {

const std::string kFixtures = std::string(XEL_TEST_DATA) + "/fixtures/";
const std::string kLanguages = std::string(XEL_SOURCE_DIR) + "/data/languages";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string Repeated(const std::string& bytes, std::size_t size) {
  std::string out;
  while (out.size() < size) out += bytes;
  return out;
}

// A FictionBook of the licence's paragraphs, a line each, with tags,
// a comment and references that span line breaks.
std::string LicenceFictionBook() {
  const std::string text = ReadFile(kFixtures + "text/gpl-3.txt");
  std::string body;
  for (int section = 1; body.size() < 700000; ++section) {
    body += "<section><title><p>Part " + std::to_string(section) + "</p></title>\n";
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find("\n\n", start);
      if (end == std::string::npos) end = text.size();
      std::string paragraph;
      for (std::size_t i = start; i < end; ++i) {
        const char c = text[i];
        paragraph += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
      }
      if (!paragraph.empty())
        body += "<p\nid=\"p" + std::to_string(start) + "\">" + paragraph +
                " <emphasis>end</emphasis>&#x\n41;</p><!-- a\ncomment -->\n";
      start = end + 2;
    }
    body += "</section>\n";
  }
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\">\n"
         "<description><title-info><author><first-name>Ann</first-name><last-name>Reader</last-name></author>"
         "<book-title>A Long Licence</book-title><lang>en</lang></title-info></description>\n<body>\n" +
         body + "</body>\n</FictionBook>\n";
}

// The first line where two dumps part, with its number: the dumps are too
// long to print whole.
std::string FirstDifference(const std::string& one, const std::string& four) {
  std::istringstream a(one), b(four);
  std::string lineA, lineB;
  for (int number = 1;; ++number) {
    const bool moreA = static_cast<bool>(std::getline(a, lineA));
    const bool moreB = static_cast<bool>(std::getline(b, lineB));
    if (!moreA && !moreB) return "no line differs";
    if (!moreA || !moreB || lineA != lineB)
      return "line " + std::to_string(number) + ":\n  1 worker:  " + (moreA ? lineA : "(end)") +
             "\n  4 workers: " + (moreB ? lineB : "(end)");
  }
}

// Whether a field of the library record carries the time of the import:
// the book file's times and size (its streams hold the time too, and
// compress a little differently each second), and the dates as texts.
bool TimeOfImport(std::uint32_t id) {
  return id <= kPubInfoWrittenHigh || id == kPubInfoImportDate || id == kPubInfoLastAccess ||
         id == kPubInfoLastModified;
}

// The fields of a record, a line each ("PubInfo <id>: <value>"), those of
// nested records indented: where two books' records part, the line names
// the field.
void RecordLines(const XELOpt& node, const std::string& indent, std::string& out) {
  for (const XELOpt* field = node.FirstChild(); field != nullptr; field = node.NextChild(field)) {
    if (indent.empty() && TimeOfImport(field->Id())) continue;
    out += indent + "PubInfo " + std::to_string(field->Id()) + ":";
    for (std::uint32_t i = 0; i < field->ValueLength(); ++i) {
      const std::uint8_t byte = field->Value()[i];
      if (byte >= 0x20 && byte < 0x7F) {
        out += static_cast<char>(byte);
      } else {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", byte);
        out += hex;
      }
    }
    out += "\n";
    RecordLines(*field, indent + "  ", out);
  }
}

// The dump of the one book the import made and its library record, without
// what carries the time of the import. The record's stream is compared by
// its fields, not its size: its times are whole numbers kept in as few
// bytes as they need, so one time in 256 is a byte shorter.
std::string ImportAndDump(const std::string& source, const std::string& books) {
  std::ostringstream out, err;
  EXPECT_EQ(xelbook::Import({source}, books, out, err, kLanguages), 0) << err.str();
  std::istringstream made(out.str());
  std::string book;
  std::getline(made, book);
  std::ostringstream dump, dumpErr;
  EXPECT_EQ(xelbook::Dump(book, dump, dumpErr), 0) << dumpErr.str();
  std::istringstream lines(dump.str());
  std::string kept;
  for (std::string line; std::getline(lines, line);)
    if (line.find("Date") == std::string::npos && line.find("Time") == std::string::npos &&
        line.rfind("Stream: PubInfo ", 0) != 0)
      kept += line + "\n";
  XELLibrary library;
  new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"Main"));
  XELLibraryFile* record = library.AddBookFile(XELWideString(win::Utf8ToUtf16(book)));
  std::unique_ptr<XELOpt> info;
  if (record != nullptr && !record->missing) {
    record->AddRef();
    info = record->ReadStreamRecord(std::u16string(kBookRootFolder), std::u16string(kStreamPubInfo));
    record->Release();
  }
  EXPECT_NE(info, nullptr) << book;
  if (info != nullptr) RecordLines(*info, "", kept);
  return kept;
}

// The blocks the tokenizer and the lines pass cut a text into on the
// import's own path (which sets their threads from the pool size), as
// "tokenized paragraphs".
std::string AnalysedBlocks(const std::string& bytes) {
  XELImportPipeline pipeline;
  XELFrontEndContext context;
  context.languagesFolder = XELWideString(win::Utf8ToUtf16(kLanguages + "/"));
  XELFrontEndPrepareLanguages(pipeline, context);
  const XELWideString path(u"licence.txt");
  XELLoadDocument(context.engine, path, false, bytes.data(), static_cast<std::int32_t>(bytes.size()));
  XELAnalyseDocument(pipeline, context.engine, path, kNoPresetCodepage, false);
  return std::to_string(context.engine.tokenizedBlocks) + " " + std::to_string(context.engine.paragraphBlocks);
}

TEST(ImportBlocks, OneWorkerAndFourMakeTheSameBooks) {
  containertest::TempDir dir;
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"licence.txt", Repeated(ReadFile(kFixtures + "text/gpl-3.txt"), 1200000)},
      {"novel.txt", Repeated(ReadFile(kFixtures + "text/novel.txt"), 1200000)},
      {"russian.koi8r.txt", Repeated(ReadFile(kFixtures + "languages/russian.koi8r.txt"), 1200000)},
      {"german.utf8.txt", Repeated(ReadFile(kFixtures + "languages/german.utf8.txt"), 1200000)},
      {"licence.fb2", LicenceFictionBook()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = dir.File(c.name);
    WriteFile(source, c.bytes);
    std::string dumps[2];
    for (int run = 0; run < 2; ++run) {
      XELContainer::SetDefaultWorkers(run == 0 ? 1 : 4);
      const std::string books = dir.File(std::string("books") + std::to_string(run) + "-" + c.name) + "/";
      std::filesystem::create_directories(books);
      dumps[run] = ImportAndDump(source, books);
    }
    XELContainer::SetDefaultWorkers(0);
    EXPECT_GT(dumps[0].size(), c.bytes.size() / 2);
    EXPECT_TRUE(dumps[0] == dumps[1]) << FirstDifference(dumps[0], dumps[1]) << "\nimport logs:\n"
                                      << ReadFile(dir.File("books0-" + std::string(c.name)) + "/LogImport.txt")
                                      << "\n--\n"
                                      << ReadFile(dir.File("books1-" + std::string(c.name)) + "/LogImport.txt");
  }
}

// The import's own path sets the tokenizer's and the lines pass's threads
// from the pool size.
TEST(ImportBlocks, TheImportTokenizesInThePoolsBlocks) {
  const std::string bytes = Repeated(ReadFile(kFixtures + "text/gpl-3.txt"), 1200000);
  for (std::uint32_t workers : {1u, 3u}) {
    XELContainer::SetDefaultWorkers(workers);
    EXPECT_EQ(AnalysedBlocks(bytes), std::to_string(workers) + " " + std::to_string(workers));
  }
  XELContainer::SetDefaultWorkers(0);
}

// A process allowed one core sizes its pools to one: the import's parallel
// steps take one walk each, and the book is the one the machine's cores
// make. The one-core import runs in this test program started again, pinned
// to one core before it starts, as `taskset -c` would.
TEST(ImportBlocks, OnOneCoreTheImportWalksOnceAndMakesTheSameBook) {
  const char* childOut = std::getenv("XEL_ONE_CORE_OUT");
  const char* childSource = std::getenv("XEL_ONE_CORE_SOURCE");
  if (childOut != nullptr && childSource != nullptr) {
    const std::string books = std::string(childOut) + ".books/";
    std::filesystem::create_directories(books);
    WriteFile(childOut, "cores " + std::to_string(XELUsableCores()) + " workers " +
                            std::to_string(XELContainer::DefaultWorkers()) + " blocks " +
                            AnalysedBlocks(ReadFile(childSource)) + "\n" + ImportAndDump(childSource, books));
    return;
  }
  if (XELUsableCores() < 2) GTEST_SKIP() << "this process has one core already";
  containertest::TempDir dir;
  const std::string source = dir.File("licence.txt");
  WriteFile(source, Repeated(ReadFile(kFixtures + "text/gpl-3.txt"), 1200000));
  const std::string out = dir.File("one-core.txt");

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!PinToOneCore()) _exit(2);
    setenv("XEL_ONE_CORE_OUT", out.c_str(), 1);
    setenv("XEL_ONE_CORE_SOURCE", source.c_str(), 1);
    char self[] = "/proc/self/exe";
    char filter[] = "--gtest_filter=ImportBlocks.OnOneCoreTheImportWalksOnceAndMakesTheSameBook";
    char* argv[] = {self, filter, nullptr};
    execv(self, argv);
    _exit(3);
  }
  const std::string books = dir.File("books-all") + "/";
  std::filesystem::create_directories(books);
  const std::string allCores = ImportAndDump(source, books);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the one-core run failed";

  const std::string made = ReadFile(out);
  const std::size_t lineEnd = made.find('\n');
  ASSERT_NE(lineEnd, std::string::npos) << made;
  EXPECT_EQ(made.substr(0, lineEnd), "cores 1 workers 1 blocks 1 1");
  const std::string oneCore = made.substr(lineEnd + 1);
  EXPECT_GT(oneCore.size(), 1000u);
  EXPECT_TRUE(oneCore == allCores) << FirstDifference(oneCore, allCores);
}

}  // namespace
