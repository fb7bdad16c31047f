#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "formats/XEL_ZIP.h"
#include "platform/win/win_codepage.h"
#include "platform/win/win_file_fault.h"
#include "platform/win/win_folders.h"
#include "platform/win/win_text.h"
#include "zip_builder.h"

namespace {

namespace fs = std::filesystem;
using ziptest::Member;

std::string Fixture(const std::string& name) {
  return std::string(XEL_TEST_DATA) + "/fixtures/zip/" + name;
}
XELWideString W(const std::string& utf8) {
  return XELWideString::FromWideString(win::Utf8ToUtf16(utf8));
}
std::string U(const XELWideString& text) {
  return win::Utf16ToUtf8(text.View());
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
void Spit(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The output of a command, or nothing when it could not run.
std::optional<std::string> RunCommand(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  if (pclose(pipe) == -1) return std::nullopt;
  return out;
}
std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}
bool HaveUnzip() {
  return std::system("unzip -v >/dev/null 2>&1") == 0;
}

struct Entry {
  std::string name;
  std::int64_t size;
};

// Lists an archive with GetEntry and SkipEntry, checking on the way that a
// second GetEntry returns the same entry.
std::vector<Entry> List(const std::string& path, XELArchiveError* end = nullptr) {
  XELZIP zip;
  std::vector<Entry> entries;
  if (!zip.Open(W(path), {})) return entries;
  for (;;) {
    std::int64_t size = -1;
    XELWideString name = zip.GetEntry(size);
    if (name.IsEmpty()) break;
    std::int64_t again = -1;
    EXPECT_EQ(zip.GetEntry(again), name);
    EXPECT_EQ(again, size);
    entries.push_back({U(name), size});
    zip.SkipEntry();
    if (entries.size() > 1000) break;
  }
  EXPECT_FALSE(zip.IsOpen());
  EXPECT_EQ(zip.State(), XELArchiveClosed);
  if (end != nullptr) *end = zip.LastError();
  return entries;
}

// Every member extracted into memory: the bytes, or nothing when it failed.
struct Extracted {
  std::string name;
  std::optional<std::string> data;
  XELArchiveError error;
};
std::vector<Extracted> ExtractAll(const std::string& path) {
  XELZIP zip;
  std::vector<Extracted> out;
  if (!zip.Open(W(path), {})) return out;
  std::int64_t size = 0;
  for (XELWideString name; !(name = zip.GetEntry(size)).IsEmpty() && out.size() < 1000;) {
    XELMem buffer;
    bool ok = zip.ExtractToMemory(buffer);
    Extracted e{U(name), std::nullopt, zip.LastError()};
    if (ok)
      e.data = std::string(reinterpret_cast<const char*>(buffer.Data()), buffer.Size());
    else
      EXPECT_EQ(buffer.Data(), nullptr);
    out.push_back(std::move(e));
  }
  return out;
}

class ZipTest : public ::testing::Test {
 protected:
  win::TempFolder tmp_{"xel-zip"};
  std::string P(const std::string& name) const { return tmp_.Path() + "/" + name; }
  std::string Write(const std::string& name, const std::string& bytes) {
    Spit(P(name), bytes);
    return P(name);
  }
};

// ---------------------------------------------------------------------------
// Archives made by zip: the listing and every member's bytes agree with unzip.

TEST(ZipAgainstUnzip, ListsAndExtractsTheFixturesAsUnzipDoes) {
  if (!HaveUnzip()) GTEST_SKIP() << "unzip is not installed";
  for (const char* name : {"stored.zip", "deflated.zip", "folders.zip", "comment.zip", "pipe.zip", "junk.zip",
                           "sfx.zip", "evilnames.zip", "zip64.zip"}) {
    SCOPED_TRACE(name);
    const std::string path = Fixture(name);
    std::optional<std::string> listing = RunCommand("unzip -Z1 " + Quote(path) + " 2>/dev/null");
    ASSERT_TRUE(listing.has_value());
    std::vector<std::string> expected;
    for (std::size_t at = 0, nl; (nl = listing->find('\n', at)) != std::string::npos; at = nl + 1)
      expected.push_back(listing->substr(at, nl - at));
    std::vector<std::string> listed;
    for (const Entry& e : List(path)) listed.push_back(e.name);
    EXPECT_EQ(listed, expected);

    for (const Extracted& e : ExtractAll(path)) {
      SCOPED_TRACE(e.name);
      if (e.name.back() == '/') continue;
      ASSERT_TRUE(e.data.has_value()) << XELArchiveErrorText(e.error);
      // unzip takes the name as a pattern; these names hold no pattern characters.
      std::optional<std::string> bytes = RunCommand("unzip -p " + Quote(path) + " " + Quote(e.name) + " 2>/dev/null");
      ASSERT_TRUE(bytes.has_value());
      EXPECT_EQ(*e.data, *bytes);
    }
  }
}

TEST(Zip, ListsSizesNamesAndRepeatsTheSameWalk) {
  std::vector<Entry> first = List(Fixture("deflated.zip"));
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[0].name, "chapter1.txt");
  EXPECT_EQ(first[0].size, 7492);  // 200 lines "Line of the first chapter, number N\n"
  EXPECT_EQ(first[1].size, 21);    // "A short second text.\n"
  EXPECT_EQ(first[2].size, 0);
  std::vector<Entry> second = List(Fixture("deflated.zip"));
  ASSERT_EQ(second.size(), first.size());
  for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(second[i].name, first[i].name);
}

// ZIP64 records on small members: the directory comes from the ZIP64 end
// record and the values from the extra fields, also with data in front of
// the archive.
TEST_F(ZipTest, Zip64RecordsListAndExtract) {
  const std::string plain = Slurp(Fixture("zip64.zip"));
  for (const std::string& path : {Fixture("zip64.zip"), Write("junk64.zip", std::string(700, 'J') + plain)}) {
    SCOPED_TRACE(path);
    std::vector<Entry> listed = List(path);
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].name, "chapter1.txt");
    EXPECT_EQ(listed[0].size, 7492);
    EXPECT_EQ(listed[1].size, 21);
    EXPECT_EQ(listed[2].size, 0);
    std::vector<Extracted> all = ExtractAll(path);
    ASSERT_EQ(all.size(), 3u);
    ASSERT_TRUE(all[1].data.has_value()) << XELArchiveErrorText(all[1].error);
    EXPECT_EQ(*all[1].data, "A short second text.\n");
    ASSERT_TRUE(all[0].data.has_value());
    EXPECT_EQ(all[0].data->size(), 7492u);
  }
}

TEST(Zip, FolderEntriesAreListedAndDoNotEndTheWalk) {
  // zip -r writes "book/" before anything else.
  std::vector<Extracted> all = ExtractAll(Fixture("folders.zip"));
  ASSERT_EQ(all.size(), 6u);
  EXPECT_EQ(all[0].name, "book/");
  EXPECT_TRUE(all[0].data.has_value());  // an empty member
  EXPECT_EQ(all[0].data->size(), 0u);
  EXPECT_EQ(all[3].name, "book/CONFIG.INI");
  EXPECT_EQ(all[3].data, std::optional<std::string>("CONFIG\n"));
}

// ---------------------------------------------------------------------------
// Damaged archives: a clear error, and the rest of the archive still read.

TEST(Zip, DamagedFixturesFailOnlyTheDamagedMember) {
  struct Case {
    const char* file;
    std::vector<XELArchiveError> errors;  // per member
  };
  const Case cases[] = {
      {"badcrc.zip", {XELArchiveError::ChecksumMismatch, XELArchiveError::None, XELArchiveError::None}},
      {"corrupt.zip", {XELArchiveError::CorruptData, XELArchiveError::None, XELArchiveError::None}},
      // The end record is cut off: the local headers are walked, and the
      // central directory behind them ends the walk (no member twice).
      {"truncated.zip", {XELArchiveError::None, XELArchiveError::None, XELArchiveError::None}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<Extracted> all = ExtractAll(Fixture(c.file));
    ASSERT_EQ(all.size(), c.errors.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
      EXPECT_EQ(all[i].error, c.errors[i]) << all[i].name << ": " << XELArchiveErrorText(all[i].error);
      EXPECT_EQ(all[i].data.has_value(), c.errors[i] == XELArchiveError::None);
    }
  }
  XELArchiveError end = XELArchiveError::None;
  EXPECT_EQ(List(Fixture("truncated.zip"), &end).size(), 3u);
  EXPECT_EQ(end, XELArchiveError::EndOfArchive);
}

TEST_F(ZipTest, EmptyArchivesAndFilesThatAreNoArchive) {
  XELArchiveError end = XELArchiveError::None;
  EXPECT_TRUE(List(Fixture("empty.zip"), &end).empty());
  EXPECT_EQ(end, XELArchiveError::EndOfArchive);
  EXPECT_TRUE(List(Write("text.zip", "just some text, no archive at all\n"), &end).empty());
  EXPECT_EQ(end, XELArchiveError::BadHeader);
  EXPECT_TRUE(List(Write("zero.zip", ""), &end).empty());

  XELZIP zip;
  EXPECT_FALSE(zip.Open(W(P("missing.zip")), {}));
  EXPECT_EQ(zip.LastError(), XELArchiveError::CannotOpen);
  std::int64_t size = 77;
  EXPECT_TRUE(zip.GetEntry(size).IsEmpty());
  EXPECT_EQ(size, 77);  // untouched when no entry is returned
  EXPECT_TRUE(zip.ExtractEntry().IsEmpty());
  XELMem buffer;
  EXPECT_FALSE(zip.ExtractToMemory(buffer));
}

TEST_F(ZipTest, ExtractionIntoAStreamIsUndoneOnAChecksumFailure) {
  XELZIP zip;
  ASSERT_TRUE(zip.Open(W(Fixture("badcrc.zip")), {}));
  XELArchiveMemoryStream stream;
  stream.Write("head", 4);
  std::int64_t size = 0;
  ASSERT_FALSE(zip.GetEntry(size).IsEmpty());
  EXPECT_FALSE(zip.ExtractToStream(stream));
  EXPECT_EQ(zip.LastError(), XELArchiveError::ChecksumMismatch);
  EXPECT_EQ(stream.Bytes().size(), 4u);
  EXPECT_EQ(U(zip.GetEntry(size)), "chapter2.txt");
  EXPECT_TRUE(zip.ExtractToStream(stream));
  EXPECT_EQ(std::string(stream.Bytes().begin(), stream.Bytes().end()), "headA short second text.\n");
}

// ---------------------------------------------------------------------------
// Extraction into files: flattened into the folder, never outside it.

TEST_F(ZipTest, MembersAreFlattenedIntoTheExtractionFolder) {
  XELZIP zip;
  ASSERT_TRUE(zip.Open(W(Fixture("folders.zip")), W(tmp_.Path())));
  std::vector<std::string> paths;
  std::int64_t size = 0;
  while (!zip.GetEntry(size).IsEmpty()) paths.push_back(U(zip.ExtractEntry()));
  // book/, book/part2/, book/part2/text.txt, book/CONFIG.INI, book/part1/, book/part1/text.txt
  const std::vector<std::string> expected = {"", "", P("text.txt"), P("CONFIG.INI"), "", P("text.txt")};
  EXPECT_EQ(paths, expected);
  // The second text.txt found the first one there and wrote nothing.
  EXPECT_EQ(Slurp(P("text.txt")).substr(0, 13), "part two 1\npa");
  EXPECT_EQ(Slurp(P("CONFIG.INI")), "CONFIG\n");
  std::set<std::string> made;
  for (const auto& e : fs::directory_iterator(tmp_.Path())) made.insert(e.path().filename().string());
  EXPECT_EQ(made, (std::set<std::string>{"text.txt", "CONFIG.INI"}));
}

TEST_F(ZipTest, NamesCannotLeaveTheExtractionFolder) {
  fs::create_directories(P("out/inner"));
  XELZIP zip;
  ASSERT_TRUE(zip.Open(W(Fixture("evilnames.zip")), W(P("out/inner"))));
  std::vector<std::string> paths;
  std::int64_t size = 0;
  while (!zip.GetEntry(size).IsEmpty()) paths.push_back(U(zip.ExtractEntry()));
  const std::string in = P("out/inner/");
  EXPECT_EQ(paths,
            (std::vector<std::string>{in + "escape.txt", in + "absolute.txt", in + "up.txt", "", in + "ok.txt"}));
  EXPECT_EQ(Slurp(in + "escape.txt"), "x ../escape.txt\n");
  std::set<std::string> outside;
  for (const auto& e : fs::recursive_directory_iterator(tmp_.Path())) outside.insert(e.path().string());
  EXPECT_EQ(outside.size(), 6u);  // out, out/inner and the four files
  EXPECT_FALSE(fs::exists("/tmp/absolute.txt") && Slurp("/tmp/absolute.txt") == "x /tmp/absolute.txt\n");
}

TEST_F(ZipTest, FileTargetEdgeCases) {
  // A failed checksum deletes the file but still returns its path.
  {
    XELZIP zip;
    ASSERT_TRUE(zip.Open(W(Fixture("badcrc.zip")), W(tmp_.Path())));
    XELWideString path = zip.ExtractEntry();
    EXPECT_EQ(U(path), P("chapter1.txt"));
    EXPECT_FALSE(fs::exists(P("chapter1.txt")));
    EXPECT_EQ(U(zip.ExtractEntry()), P("chapter2.txt"));
    EXPECT_EQ(Slurp(P("chapter2.txt")), "A short second text.\n");
  }
  // No folder: nothing is written anywhere, and the walk goes on.
  {
    XELZIP zip;
    ASSERT_TRUE(zip.Open(W(Fixture("stored.zip")), {}));
    EXPECT_TRUE(zip.ExtractEntry().IsEmpty());
    EXPECT_EQ(zip.LastError(), XELArchiveError::NoFolder);
    std::int64_t size = 0;
    EXPECT_EQ(U(zip.GetEntry(size)), "chapter2.txt");
  }
  // An output file that cannot be created closes the reader.
  {
    fs::create_directories(P("ro"));
    fs::create_directories(P("ro/chapter1.txt/x"));  // a folder where the file would go
    XELZIP zip;
    ASSERT_TRUE(zip.Open(W(Fixture("stored.zip")), W(P("ro"))));
    EXPECT_TRUE(zip.ExtractEntry().IsEmpty());
    EXPECT_EQ(zip.LastError(), XELArchiveError::CannotCreate);
    EXPECT_FALSE(zip.IsOpen());
    std::int64_t size = 0;
    EXPECT_TRUE(zip.GetEntry(size).IsEmpty());
  }
}

TEST_F(ZipTest, AFileErrorWhileExtractingEndsTheWalkAndLeavesNoPartialFile) {
  win::FaultyFileSystem faults;
  win::ScopedFileSystem use(faults);
  faults.CountOnly(win::FaultyFileSystem::kWrite);
  faults.FailCall(1, true);
  XELZIP zip;
  ASSERT_TRUE(zip.Open(W(Fixture("deflated.zip")), W(tmp_.Path())));
  EXPECT_TRUE(zip.ExtractEntry().IsEmpty());
  EXPECT_TRUE(faults.Fired());
  EXPECT_EQ(zip.LastError(), XELArchiveError::ReadError);
  EXPECT_FALSE(fs::exists(P("chapter1.txt")));
  std::int64_t size = 0;
  EXPECT_TRUE(zip.GetEntry(size).IsEmpty());
  // The reader can be opened again.
  faults.FailCall(0);
  ASSERT_TRUE(zip.Open(W(Fixture("deflated.zip")), W(tmp_.Path())));
  EXPECT_EQ(U(zip.ExtractEntry()), P("chapter1.txt"));
  EXPECT_TRUE(fs::exists(P("chapter1.txt")));
}

// ---------------------------------------------------------------------------
// Names.

TEST(ZipNames, OemNamesAndUtf8FlaggedNames) {
  struct Case {
    const char* file;
    std::uint32_t ansi, oem;
    const char* expected;
  };
  const Case cases[] = {
      {"oemname.zip", 1252, 437, "caf\u00e9.txt"},   // 0x82 is e acute in 437
      {"oemname.zip", 1251, 866, "caf\u0412.txt"},   // and capital Ve in 866
      {"utf8name.zip", 1252, 437, "caf\u00e9.txt"},  // the UTF-8 flag is honoured
      {"utf8name.zip", 1251, 866, "caf\u00e9.txt"},
  };
  const std::uint32_t ansi = win::GetACP(), oem = win::GetOEMCP();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.oem));
    win::SetACP(c.ansi);
    win::SetOEMCP(c.oem);
    std::vector<Entry> entries = List(Fixture(c.file));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, c.expected);
  }
  win::SetACP(ansi);
  win::SetOEMCP(oem);
}

TEST_F(ZipTest, OemCharactersTheAnsiCodePageLacks) {
  // 0xB0 is a shade block in code page 437, which 1252 cannot hold.
  const std::uint32_t ansi = win::GetACP(), oem = win::GetOEMCP();
  win::SetACP(1252);
  win::SetOEMCP(437);
  std::vector<Entry> entries = List(Write("shade.zip", ziptest::MakeZip({Member{"\xB0.txt", "x"}})));
  win::SetACP(ansi);
  win::SetOEMCP(oem);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "?.txt");
}

TEST(ZipNames, FileNamePartOfAMember) {
  const std::pair<const char*, const char*> cases[] = {
      {"a.txt", "a.txt"},
      {"dir/a.txt", "a.txt"},
      {"dir\\a.txt", "a.txt"},
      {"c:a.txt", "a.txt"},
      {"dir/", ""},
      {"../..", ""},
      {".", ""},
      {"/", ""},
      {"../x", "x"},
      {"/etc/passwd", "passwd"},
  };
  for (auto [name, file] : cases) EXPECT_EQ(U(XELArchiveMemberFileName(W(name))), file) << name;
  EXPECT_EQ(U(XELArchiveOutputPath(W("/t"), W("a/b.txt"))), "/t/b.txt");
  EXPECT_EQ(U(XELArchiveOutputPath(W("/t/"), W("b.txt"))), "/t/b.txt");
  EXPECT_TRUE(XELArchiveOutputPath({}, W("b.txt")).IsEmpty());
}

// ---------------------------------------------------------------------------
// Crafted headers.

TEST_F(ZipTest, CraftedSizesNeitherLoopNorAllocate) {
  // A local header walk (no end record) whose packed size, read as signed,
  // would point back at the header itself.
  {
    ziptest::Builder b;
    Member m{"loop.txt", "data", 0};
    m.packedOverride = 0xFFFFFFE2;  // -30
    b.AddLocal(m);
    XELArchiveError end = XELArchiveError::None;
    EXPECT_TRUE(List(Write("loop.zip", b.bytes), &end).empty());
    EXPECT_EQ(end, XELArchiveError::BadHeader);
  }
  // Declared sizes far beyond the data: refused before anything is allocated.
  static std::size_t largest = 0;
  XELAllocHook previous = XELSetAllocHook({[](std::size_t n) -> void* {
                                             largest = std::max(largest, n);
                                             return std::malloc(n == 0 ? 1 : n);
                                           },
                                           [](void* p) { std::free(p); }});
  {
    Member huge{"huge.txt", "tiny"};
    huge.unpackedOverride = 0xFFFFFFF0;
    Member stored{"stored.txt", "tiny", 0};
    stored.unpackedOverride = 100 << 20;
    Member bomb{"bomb.txt", std::string(1 << 20, 'a')};  // packs to about 1 KB
    bomb.unpackedOverride = 600u << 20;                  // plausible ratio, above the memory cap
    Member after{"after.txt", "still here"};
    const std::string path = Write("sizes.zip", ziptest::MakeZip({huge, stored, bomb, after}));
    std::vector<Entry> listed = List(path);
    ASSERT_EQ(listed.size(), 4u);
    EXPECT_EQ(listed[0].size, 0xFFFFFFF0);  // unsigned, never a negative size
    std::vector<Extracted> all = ExtractAll(path);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].error, XELArchiveError::TooLarge);
    EXPECT_EQ(all[1].error, XELArchiveError::SizeMismatch);
    EXPECT_EQ(all[2].error, XELArchiveError::TooLarge);
    EXPECT_EQ(all[3].data, std::optional<std::string>("still here"));
  }
  XELSetAllocHook(previous);
  EXPECT_LT(largest, std::size_t{1} << 20);
}

TEST_F(ZipTest, BadMembersAreConsumedAndReported) {
  Member noLocal{"nolocal.txt", "x"};
  Member badDeflate{"baddeflate.txt", "some text"};
  badDeflate.raw = std::string("\xFF\xFF\xFF\xFF", 4);  // block type 3 does not exist
  Member cut{"cut.txt", std::string(5000, 'z') + "end"};
  cut.raw = ziptest::RawDeflate(cut.data).substr(0, 6);  // input runs out
  Member longer{"longer.txt", std::string(3000, 'q')};
  longer.unpackedOverride = 1000;  // more data than declared
  Member encrypted{"secret.txt", "x"};
  encrypted.flags = 1;
  Member bzip2{"bzip2.txt", "x", 12};
  bzip2.raw = "BZh9";
  Member last{"last.txt", "the end"};

  ziptest::Builder b;
  std::vector<Member> members = {noLocal, badDeflate, cut, longer, encrypted, bzip2, last};
  for (Member& m : members) b.AddLocal(m);
  b.Finish();
  // The first central header points into the middle of nowhere.
  ziptest::Builder::Patch32(b.bytes, b.CentralHeader(0) + 42, 7);

  std::vector<Extracted> all = ExtractAll(Write("bad.zip", b.bytes));
  ASSERT_EQ(all.size(), members.size());
  const XELArchiveError expected[] = {XELArchiveError::BadLocalHeader,
                                      XELArchiveError::CorruptData,
                                      XELArchiveError::CorruptData,
                                      XELArchiveError::SizeMismatch,
                                      XELArchiveError::Encrypted,
                                      XELArchiveError::UnsupportedMethod,
                                      XELArchiveError::None};
  for (std::size_t i = 0; i < all.size(); ++i)
    EXPECT_EQ(all[i].error, expected[i]) << all[i].name << ": " << XELArchiveErrorText(all[i].error);
  EXPECT_EQ(all.back().data, std::optional<std::string>("the end"));
}

TEST_F(ZipTest, EndRecordSearchLimits) {
  const std::string deflated = Slurp(Fixture("deflated.zip"));
  // A comment of the largest size.
  std::string commented = deflated;
  commented[commented.size() - 2] = '\xFF';
  commented[commented.size() - 1] = '\xFF';
  commented += std::string(65535, 'c');
  EXPECT_EQ(List(Write("comment.zip", commented)).size(), 3u);
  // More than 4 MiB behind the end record: the local headers are walked.
  std::string appended = deflated + std::string(4194304 + 10, '\0');
  XELArchiveError end = XELArchiveError::None;
  EXPECT_EQ(List(Write("appended.zip", appended), &end).size(), 3u);
  EXPECT_EQ(end, XELArchiveError::EndOfArchive);
}

TEST_F(ZipTest, ALocalWalkRefusesSizesHiddenInADataDescriptor) {
  // pipe.zip without its end record: its members' sizes are only in the
  // data descriptors, so the first one cannot be extracted and the walk ends.
  std::string pipe = Slurp(Fixture("pipe.zip"));
  pipe.resize(pipe.size() - 22);
  XELZIP zip;
  ASSERT_TRUE(zip.Open(W(Write("nodir.zip", pipe)), {}));
  std::int64_t size = -1;
  EXPECT_EQ(U(zip.GetEntry(size)), "chapter1.txt");
  XELMem buffer;
  EXPECT_FALSE(zip.ExtractToMemory(buffer));
  EXPECT_EQ(zip.LastError(), XELArchiveError::DataDescriptor);
  EXPECT_TRUE(zip.GetEntry(size).IsEmpty());
  EXPECT_EQ(zip.LastError(), XELArchiveError::BadHeader);
}

TEST_F(ZipTest, LargeMembersCrossChunkBoundaries) {
  // Members larger than the reader's 256 KiB pieces, stored at an odd offset
  // and deflated, through every target.
  std::string text;
  for (int i = 0; text.size() < 700000; ++i) text += "line " + std::to_string(i * 7919 % 100003) + "\n";
  Member stored{"s.txt", text, 0};
  Member deflated{"d.txt", text};
  const std::string path = Write("large.zip", ziptest::MakeZip({Member{"odd", "123"}, stored, deflated}));
  std::vector<Extracted> all = ExtractAll(path);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1].data, std::optional<std::string>(text));
  EXPECT_EQ(all[2].data, std::optional<std::string>(text));
  XELZIP zip;
  ASSERT_TRUE(zip.Open(W(path), W(tmp_.Path())));
  zip.SkipEntry();
  EXPECT_EQ(Slurp(U(zip.ExtractEntry())), text);
  XELArchiveMemoryStream stream;
  EXPECT_TRUE(zip.ExtractToStream(stream));
  EXPECT_EQ(std::string(stream.Bytes().begin(), stream.Bytes().end()), text);
}

TEST(Zip, ClearEntriesFreesTheRecordsLastFirst) {
  XELZIP zip;
  for (const char* name : {"a", "b", "c"}) {
    auto record = std::make_unique<XELZIP_File>();
    record->reader = &zip;
    record->name = name;
    zip.entries.Append(std::move(record));
  }
  EXPECT_EQ(zip.entries.count, 3);
  zip.ClearEntries();
  EXPECT_EQ(zip.entries.count, 0);
  EXPECT_EQ(zip.entries.first, nullptr);
}

}  // namespace
