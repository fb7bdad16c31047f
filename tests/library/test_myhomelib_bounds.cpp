// MyHomeLib catalogues as hostile input: a book list too large to hold, a
// catalogue with more books than the memory allows, and what a realistic
// book record costs. The large catalogues are generated here (a short line
// repeated, deflated in pieces) and read in a child under setrlimit.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "../formats/zip_builder.h"
#include "XEL_Library.h"
#include "XEL_LibraryFile.h"
#include "XEL_MyHomeLib.h"
#include "library_test_util.h"

namespace {

XELWideString W(const std::string& s) {
  return XELWideString(win::Utf8ToUtf16(s));
}

// A book list member holding `line` `count` times, deflated in pieces so that
// the test never holds the whole list.
ziptest::Member RepeatedList(const std::string& name, const std::string& line, std::uint64_t count) {
  z_stream z{};
  deflateInit2(&z, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string block;
  const std::uint64_t perBlock = (1u << 20) / line.size();
  for (std::uint64_t i = 0; i < perBlock; ++i) block += line;
  std::string packed;
  uLong crc = crc32(0, nullptr, 0);
  char out[1 << 16];
  auto feed = [&](const char* in, std::size_t n, int flush) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in));
    z.avail_in = static_cast<uInt>(n);
    do {
      z.next_out = reinterpret_cast<Bytef*>(out);
      z.avail_out = sizeof out;
      deflate(&z, flush);
      packed.append(out, sizeof out - z.avail_out);
    } while (z.avail_out == 0);
  };
  for (std::uint64_t left = count; left > 0;) {
    const std::uint64_t lines = std::min(left, perBlock);
    const std::size_t n = static_cast<std::size_t>(lines * line.size());
    crc = crc32(crc, reinterpret_cast<const Bytef*>(block.data()), static_cast<uInt>(n));
    feed(block.data(), n, Z_NO_FLUSH);
    left -= lines;
  }
  feed(block.data(), 0, Z_FINISH);
  deflateEnd(&z);
  ziptest::Member m(name, std::string(), 8);
  m.raw = packed;
  m.unpackedOverride = static_cast<std::int64_t>(count * line.size());
  m.crcOverride = static_cast<std::int64_t>(crc);
  return m;
}

// A short usable line of 13 bytes: a file name and an extension of one
// letter, each field ended by its 0x04.
const std::string kShortLine =
    "\x04\x04\x04\x04\x04"
    "a\x04\x04\x04\x04"
    "b\x04\n";

// A catalogue with the list "big.inp" and its archive beside it.
struct Catalogue {
  librarytest::TempDir dir;
  std::string path;
  Catalogue(const std::string& line, std::uint64_t count) : path(dir.File("big.inpx")) {
    const std::string zip = ziptest::MakeZip({RepeatedList("big.inp", line, count)});
    librarytest::WriteFile(path, librarytest::Bytes(zip.begin(), zip.end()));
    librarytest::WriteFile(dir.File("big.zip"), librarytest::Bytes{'P', 'K', 5, 6});
  }
  std::string Folder() const { return dir.File("") + "/"; }
};

struct Outcome {
  bool exited = false;
  long made = -1;
  long left = -1;
};

// Connects the catalogue in a child limited to `megabytes` of address space
// and `seconds` of processor time: the records made and those left.
Outcome ConnectInChild(const Catalogue& c, long megabytes, long seconds) {
  int pipes[2];
  if (pipe(pipes) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(pipes[0]);
    const rlimit space{static_cast<rlim_t>(megabytes) << 20, static_cast<rlim_t>(megabytes) << 20};
    const rlimit cpu{static_cast<rlim_t>(seconds), static_cast<rlim_t>(seconds)};
    if (setrlimit(RLIMIT_AS, &space) != 0 || setrlimit(RLIMIT_CPU, &cpu) != 0) _exit(3);
    long made = -1, left = -1;
    {
      XELLibrary library;
      auto* collection = new XELLibraryCollection(library, XELLibraryCollection::kMyHomeLib, W("Home"));
      collection->location = W(c.Folder());
      collection->location2 = W(c.path);
      made = XELLoadMyHomeLibCatalog(*collection);
      left = library.bookCount;
      const std::string line = std::to_string(made) + " " + std::to_string(left);
      if (write(pipes[1], line.data(), line.size()) < 0) _exit(2);
    }
    _exit(0);
  }
  close(pipes[1]);
  std::string line;
  char buffer[64];
  for (ssize_t n; (n = read(pipes[0], buffer, sizeof buffer)) > 0;) line.append(buffer, static_cast<std::size_t>(n));
  close(pipes[0]);
  int status = 0;
  waitpid(child, &status, 0);
  Outcome o;
  o.exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (std::sscanf(line.c_str(), "%ld %ld", &o.made, &o.left) != 2) o.made = o.left = -1;
  return o;
}

TEST(MyHomeLibBounds, CataloguesBeyondMemoryConnectNothingAndLeaveNoRecord) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's reserved shadow and red zones leave no address-space or resident figure to "
                  "bound; the release suite checks it";
#endif
  const struct {
    const char* what;
    std::uint64_t lines;
  } cases[] = {
      // 260 MB of list: refused by its stated size before it is read.
      {"20 million records in one list", 20'000'000},
      // 26 MB of list, read, but more records than 300 MB hold.
      {"2 million records in one list", 2'000'000},
  };
  for (const auto& c : cases) {
    Catalogue catalogue(kShortLine, c.lines);
    const Outcome o = ConnectInChild(catalogue, 300, 10);
    ASSERT_TRUE(o.exited) << c.what << ": the child ended within its limits";
    EXPECT_EQ(o.made, 0) << c.what;
    EXPECT_EQ(o.left, 0) << c.what << ": no record is left in the library";
  }
}

TEST(MyHomeLibBounds, TheCapsCountRecordsAndListBytes) {
  Catalogue catalogue(kShortLine, 100);
  struct Run {
    std::int64_t maxRecords, maxListSize;
    std::int32_t made;
  } runs[] = {
      {100, 1 << 20, 100},  // exactly as many as allowed
      {99, 1 << 20, 0},     // one more than allowed: none kept
      {100, 1299, 0},       // the list is one byte larger than allowed: skipped
      {100, 1300, 100},
  };
  for (const Run& r : runs) {
    XELLibrary library;
    auto* collection = new XELLibraryCollection(library, XELLibraryCollection::kMyHomeLib, W("Home"));
    collection->location = W(catalogue.Folder());
    collection->location2 = W(catalogue.path);
    EXPECT_EQ(XELLoadMyHomeLibCatalog(*collection, {}, r.maxRecords, r.maxListSize), r.made)
        << r.maxRecords << " " << r.maxListSize;
    EXPECT_EQ(library.bookCount, r.made);
  }
}

TEST(MyHomeLibBounds, ARealisticBookRecordCostsNoMoreThanTheConnectBudgetsForIt) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's reserved shadow and red zones leave no address-space or resident figure to "
                  "bound; the release suite checks it";
#endif
  // Lines as real catalogues have them: authors, title, series, a file
  // name, a size, an extension, a date and a language, all different. The
  // records are counted by the resident memory a fresh child gains, since
  // the library's blocks come from its own allocator.
  std::string list;
  constexpr int kBooks = 50000;
  for (int i = 0; i < kBooks; ++i) {
    const std::string n = std::to_string(i);
    list += "Surname" + std::to_string(i % 3000) +
            ",Given,Middle:\x04"
            "sf_fantasy:\x04"
            "The Title of Book " +
            n +
            "\x04"
            "Series " +
            std::to_string(i % 500) + "\x04" + std::to_string(i % 12) + "\x04" + n + "\x04" +
            std::to_string(100000 + i) + "\x04" + n +
            "\x04"
            "0\x04"
            "fb2\x04"
            "2009-01-31\x04"
            "ru\x04\x04\n";
  }
  librarytest::TempDir dir;
  const std::string zip = ziptest::MakeZip({ziptest::Member("fb2-001.inp", list)});
  librarytest::WriteFile(dir.File("cat.inpx"), librarytest::Bytes(zip.begin(), zip.end()));
  librarytest::WriteFile(dir.File("fb2-001.zip"), librarytest::Bytes{'P', 'K', 5, 6});
  list.clear();
  list.shrink_to_fit();

  int pipes[2];
  ASSERT_EQ(pipe(pipes), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(pipes[0]);
    auto resident = [] {
      long pages = 0, kept = 0;
      FILE* f = std::fopen("/proc/self/statm", "r");
      if (f == nullptr || std::fscanf(f, "%ld %ld", &pages, &kept) != 2) kept = 0;
      if (f != nullptr) std::fclose(f);
      return static_cast<double>(kept) * static_cast<double>(sysconf(_SC_PAGE_SIZE));
    };
    XELLibrary library;
    auto* collection = new XELLibraryCollection(library, XELLibraryCollection::kMyHomeLib, W("Home"));
    collection->location = W(dir.File("") + "/");
    collection->location2 = W(dir.File("cat.inpx"));
    malloc_trim(0);
    const double before = resident();
    const std::int32_t made = XELLoadMyHomeLibCatalog(*collection);
    malloc_trim(0);
    const double perBook = (resident() - before) / kBooks;
    const std::string line = std::to_string(made) + " " + std::to_string(static_cast<long>(perBook));
    if (write(pipes[1], line.data(), line.size()) < 0) _exit(2);
    _exit(0);
  }
  close(pipes[1]);
  char buffer[64] = {};
  const ssize_t n = read(pipes[0], buffer, sizeof buffer - 1);
  close(pipes[0]);
  waitpid(child, nullptr, 0);
  long made = -1, perBook = -1;
  ASSERT_GT(n, 0);
  ASSERT_EQ(std::sscanf(buffer, "%ld %ld", &made, &perBook), 2);
  EXPECT_EQ(made, kBooks);
  EXPECT_LE(perBook, kMyHomeLibRecordBytes) << perBook << " bytes a book";
}

}  // namespace
