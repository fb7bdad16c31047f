// Small crafted books that name one item many times: the import refuses
// them with the reader's error line, within bounded memory. Each import runs
// through the developer tool's pipeline in a child process under an
// address-space limit, and the child reports how far its resident memory
// grew.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../formats/lit_builder.h"
#include "../formats/zip_builder.h"
#include "xelbook_lib.h"

namespace {

namespace fs = std::filesystem;

const std::string kLanguages = std::string(XEL_SOURCE_DIR) + "/data/languages";

// A private folder of this process.
fs::path Scratch(const std::string& name) {
  const fs::path folder = fs::path(testing::TempDir()) / ("hostile_" + std::to_string(getpid()) + "_" + name);
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::size_t AddressSpace() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
  return 0;
}

struct Bounded {
  bool exited = false;     // the child ended normally (not killed)
  long growthKiB = -1;     // how far its peak resident memory grew
  std::string errorLines;  // what the import printed as errors
};

// Imports the file in a child process whose address space may grow by
// `limit` bytes at most.
Bounded ImportBounded(const fs::path& file, const fs::path& books, std::size_t limit) {
  int pipes[2];
  if (pipe(pipes) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(pipes[0]);
    const rlimit bound{AddressSpace() + limit, AddressSpace() + limit};
    setrlimit(RLIMIT_AS, &bound);
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    std::ostringstream out, err;
    xelbook::Import({file.string()}, books.string(), out, err, kLanguages);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    const std::string report = std::to_string(after.ru_maxrss - before.ru_maxrss) + "\n" + err.str();
    if (write(pipes[1], report.data(), report.size()) < 0) _exit(2);
    close(pipes[1]);
    _exit(0);
  }
  close(pipes[1]);
  std::string report;
  char buffer[4096];
  for (ssize_t n; (n = read(pipes[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<std::size_t>(n));
  close(pipes[0]);
  int status = 0;
  waitpid(child, &status, 0);
  Bounded result;
  result.exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  const std::size_t eol = report.find('\n');
  if (eol != std::string::npos) {
    result.growthKiB = std::stol(report.substr(0, eol));
    result.errorLines = report.substr(eol + 1);
  }
  return result;
}

// An ePub of a few kilobytes whose spine names one 1 MB chapter 80 times.
std::string RepeatedChapterEpub() {
  std::string chapter = "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\"><body>";
  while (chapter.size() < (1 << 20)) chapter += "<p>The same paragraph, over and over again.</p>\n";
  chapter += "</body></html>";
  std::string opf =
      "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"2.0\">"
      "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>Again</dc:title></metadata>"
      "<manifest><item id=\"c\" href=\"c.xhtml\" media-type=\"application/xhtml+xml\"/></manifest><spine>";
  for (int i = 0; i < 80; ++i) opf += "<itemref idref=\"c\"/>";
  opf += "</spine></package>";
  return ziptest::MakeZip({
      {"mimetype", "application/epub+zip", 0},
      {"META-INF/container.xml",
       "<?xml version=\"1.0\"?><container version=\"1.0\" "
       "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles>"
       "<rootfile full-path=\"content.opf\" media-type=\"application/oebps-package+xml\"/></rootfiles></container>"},
      {"content.opf", opf},
      {"c.xhtml", chapter},
  });
}

// A LIT file whose directory has 2,000 section-0 entries on one 300 KB range.
std::string RepeatedRangeLit() {
  littest::Builder b;
  littest::Bytes big(300 << 10, 'x');
  b.Add("/big", big);  // placed first: its range starts at 0
  for (int i = 0; i < 2000; ++i) b.AddRaw("/again" + std::to_string(i), 0, 0, big.size());
  b.Add("::DataSpace/NameList", littest::NameList({u"Uncompressed"}));
  const littest::Bytes bytes = b.Build({.chunkSize = 4096});
  return std::string(bytes.begin(), bytes.end());
}

TEST(ImportHostile, ManyReferencesToOneItemAreRefusedInBoundedMemory) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* line;
  };
  const Case cases[] = {
      {"again.epub", RepeatedChapterEpub(), "ERROR: ePub read error - "},
      {"again.lit", RepeatedRangeLit(), "ERROR: LIT init error - "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = Scratch(c.name);
    EXPECT_LT(c.bytes.size(), 700u << 10);  // a small file
    WriteBytes(folder / c.name, c.bytes);
    const Bounded run = ImportBounded(folder / c.name, folder / "books", std::size_t{1536} << 20);
    ASSERT_TRUE(run.exited);
    EXPECT_NE(run.errorLines.find(c.line), std::string::npos) << run.errorLines;
    EXPECT_LT(run.growthKiB, 256 << 10) << "KiB";
    fs::remove_all(folder);
  }
}

}  // namespace
