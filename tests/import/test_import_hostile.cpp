// Small crafted books that name one item many times: the import refuses
// them with the reader's error line, within bounded memory. Each import runs
// through the developer tool's pipeline in a child process under an
// address-space limit, and the child reports how far its resident memory
// grew.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "../formats/lit_builder.h"
#include "../formats/zip_builder.h"
#include "core/XELWideString.h"
#include "formats/xel_chm.h"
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

// What a bounded import may grow by. Under AddressSanitizer every token is
// a block of its own with red zones, and freed blocks wait in its
// quarantine: the same import takes more, but still a bounded amount.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kBoundKiB = 512 << 10;
#else
constexpr long kBoundKiB = 256 << 10;
#endif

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

// --- Compiled help files -------------------------------------------------------------------
//
// A hostile help file is a real one (tests/fixtures/chm, made by chmcmd)
// with a directory of our own: the fixture's entries and its content
// section as they are, plus entries that name its pages again. The
// container is the ITSF layout: a version 3 header, the ITSP directory
// header, listing chunks ("PMGL") of entries (name length, UTF-8 name,
// section, offset and length, each a big-endian 7-bit integer), then the
// content section.

struct ChmEntry {
  std::string name;
  std::uint64_t section = 0;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

void PutLe(std::string& out, std::size_t at, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

void PutVarint(std::string& out, std::uint64_t value) {
  char groups[10];
  int n = 0;
  do {
    groups[n++] = static_cast<char>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  while (n-- > 0) out += static_cast<char>(groups[n] | (n > 0 ? 0x80 : 0));
}

std::string BuildChm(const std::vector<ChmEntry>& entries, const std::string& content) {
  constexpr std::size_t kChunk = 4096;
  std::vector<std::string> chunks;
  std::string body;
  for (const ChmEntry& e : entries) {
    std::string entry;
    PutVarint(entry, e.name.size());
    entry += e.name;
    PutVarint(entry, e.section);
    PutVarint(entry, e.offset);
    PutVarint(entry, e.length);
    if (20 + body.size() + entry.size() > kChunk) {
      chunks.push_back(body);
      body.clear();
    }
    body += entry;
  }
  chunks.push_back(body);
  std::string directory(84, '\0');
  directory.replace(0, 4, "ITSP");
  PutLe(directory, 4, 1, 4);
  PutLe(directory, 8, 84, 4);
  PutLe(directory, 12, 10, 4);
  PutLe(directory, 16, kChunk, 4);
  PutLe(directory, 20, 2, 4);
  PutLe(directory, 24, 1, 4);
  PutLe(directory, 28, 0xFFFFFFFF, 4);  // no index chunk
  PutLe(directory, 32, 0, 4);           // the first listing chunk
  PutLe(directory, 36, chunks.size() - 1, 4);
  PutLe(directory, 40, 0xFFFFFFFF, 4);
  PutLe(directory, 44, chunks.size(), 4);
  PutLe(directory, 68, 84, 4);
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    std::string chunk(kChunk, '\0');
    chunk.replace(0, 4, "PMGL");
    PutLe(chunk, 4, kChunk - 20 - chunks[i].size(), 4);
    PutLe(chunk, 12, i == 0 ? 0xFFFFFFFF : i - 1, 4);
    PutLe(chunk, 16, i + 1 < chunks.size() ? i + 1 : 0xFFFFFFFF, 4);
    chunk.replace(20, chunks[i].size(), chunks[i]);
    directory += chunk;
  }
  std::string header(96, '\0');
  header.replace(0, 4, "ITSF");
  PutLe(header, 4, 3, 4);
  PutLe(header, 8, 96, 4);
  PutLe(header, 12, 1, 4);
  PutLe(header, 72, 96, 8);
  PutLe(header, 80, directory.size(), 8);
  PutLe(header, 88, 96 + directory.size(), 8);
  return header + directory + content;
}

// The directory and the content section of a fixture.
bool ReadChmFixture(const std::string& name, std::vector<ChmEntry>& entries, std::string& content) {
  const std::string path = std::string(XEL_SOURCE_DIR) + "/tests/fixtures/chm/" + name;
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 96) return false;
  std::uint64_t contentOffset = 0;
  for (int i = 7; i >= 0; --i) contentOffset = contentOffset << 8 | static_cast<std::uint8_t>(bytes[88 + i]);
  if (contentOffset > bytes.size()) return false;
  content = bytes.substr(contentOffset);
  XEL_CHM chm;
  if (chm.Open(XELWideString(std::u16string(path.begin(), path.end()))) != 0) return false;
  for (const auto& file : chm.Files()) {
    const std::u16string_view name16 = file->name.View();
    entries.push_back({"/" + std::string(name16.begin(), name16.end()), file->section, file->offset, file->length});
  }
  return true;
}

const ChmEntry* FindEntry(const std::vector<ChmEntry>& entries, const std::string& name) {
  for (const ChmEntry& e : entries)
    if (e.name == name) return &e;
  return nullptr;
}

// A help file whose directory names chapter2.htm's range 2,000 times more:
// once exactly (`shift` 0) or each time one byte further on.
std::string RepeatedPageChm(std::uint64_t shift) {
  std::vector<ChmEntry> entries;
  std::string content;
  if (!ReadChmFixture("with_windows.chm", entries, content)) return {};
  const ChmEntry* page = FindEntry(entries, "/chapter2.htm");
  if (page == nullptr) return {};
  const ChmEntry big = *page;
  for (std::uint64_t i = 0; i < 2000; ++i)
    entries.push_back({"/again" + std::to_string(i) + ".htm", big.section, big.offset + i * shift, big.length});
  return BuildChm(entries, content);
}

// A help file whose reset table has 8,000 empty blocks, and a page that
// spans them all: 250 MB of zeros from a few kilobytes.
std::string EmptyBlocksChm() {
  std::vector<ChmEntry> entries;
  std::string content;
  if (!ReadChmFixture("with_windows.chm", entries, content)) return {};
  const std::string tableName =
      "/::DataSpace/Storage/MSCompressed/Transform/{7FC28940-9D31-11D0-9B27-00A0C91E9C7C}/"
      "InstanceData/ResetTable";
  bool found = false;
  for (ChmEntry& e : entries) {
    if (e.name != tableName) continue;
    found = true;
    // The fixture's table header (version, entry size, header length,
    // lengths, block size) with 8,000 entries, all at 0.
    std::string table = content.substr(e.offset, 40);
    constexpr std::uint64_t kBlocks = 8000;
    PutLe(table, 4, kBlocks, 4);
    PutLe(table, 16, kBlocks * 0x8000, 8);
    table += std::string(kBlocks * 8, '\0');
    e.offset = content.size();
    e.length = table.size();
    content += table;
  }
  if (!found) return {};
  entries.push_back({"/zeros.htm", 1, 0, 8000 * 0x8000});
  return BuildChm(entries, content);
}

TEST(ImportHostile, HelpFilesThatNameOneRangeManyTimesImportInBoundedMemory) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"again.chm", RepeatedPageChm(0)},
      {"shifted.chm", RepeatedPageChm(1)},
      {"zeros.chm", EmptyBlocksChm()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.bytes.empty()) << "the fixture did not read";
    EXPECT_LT(c.bytes.size(), 700u << 10);  // a small file
    const fs::path folder = Scratch(c.name);
    WriteBytes(folder / c.name, c.bytes);
    const Bounded run = ImportBounded(folder / c.name, folder / "books", std::size_t{1536} << 20);
    ASSERT_TRUE(run.exited);
    // The pages of the fixture are read once; what names them again gets
    // nothing more, so the import ends with a book or a clear error line.
    const bool book = fs::exists(folder / "books") && !fs::is_empty(folder / "books");
    EXPECT_TRUE(book || run.errorLines.find("ERROR: ") != std::string::npos) << run.errorLines;
    EXPECT_LT(run.growthKiB, kBoundKiB) << "KiB";
    fs::remove_all(folder);
  }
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
    EXPECT_LT(run.growthKiB, kBoundKiB) << "KiB";
    fs::remove_all(folder);
  }
}

}  // namespace
