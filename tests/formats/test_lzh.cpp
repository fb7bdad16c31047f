#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/xel_lzh.h"
#include "seq_archive_util.h"

namespace {

using namespace seqtest;

std::string Fixture(const std::string& name) {
  return std::string(XEL_TEST_DATA) + "/fixtures/lzh/" + name;
}

struct Archive {
  const char* name;
  std::vector<Entry> members;
  std::vector<std::string> expected;  // files of fixtures/arj/expected, "" for none
};

// Made by jlha with level-0 headers (fixtures/lzh/make-fixtures.sh); names
// are listed with '\' separators.
const std::vector<Archive> kArchives = {
    {"lh5.lzh",
     {{"chapter.txt", 35149}, {"binary.bin", 9000}, {"empty.txt", 0}, {"sub\\notes.txt", 19}},
     {"chapter.txt", "binary.bin", "empty.txt", "sub/notes.txt"}},
    {"lh0.lzh", {{"binary.bin", 9000}, {"sub\\notes.txt", 19}}, {"binary.bin", "sub/notes.txt"}},
    {"lh4.lzh", {{"file1", 60}, {"file2", 78}}, {"", ""}},
    {"header0-files.lzh", {{"file1", 60}, {"file2", 78}}, {"", ""}},
};

using LzhTest = FolderTest;

TEST_F(LzhTest, ListsAndExtractsTheFixtures) {
  for (const Archive& a : kArchives) {
    SCOPED_TRACE(a.name);
    // The end mark (a header size of 0) ends the walk.
    XELArchiveError end = XELArchiveError::None;
    EXPECT_EQ(List<XELLZH>(Fixture(a.name), &end), a.members);
    EXPECT_EQ(end, XELArchiveError::EndOfArchive);
    std::vector<Extracted> all = ExtractAll<XELLZH>(Fixture(a.name), Folder(a.name));
    ASSERT_EQ(all.size(), a.members.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
      SCOPED_TRACE(all[i].name);
      ASSERT_TRUE(all[i].data.has_value()) << XELArchiveErrorText(all[i].error);
      EXPECT_EQ(all[i].data->size(), static_cast<std::size_t>(a.members[i].size));
      if (!a.expected[i].empty()) {
        EXPECT_EQ(*all[i].data, Expected(a.expected[i]));
      }
    }
  }
}

// lhasa (installed as lha) lists the same names and sizes and extracts the
// same bytes.
TEST_F(LzhTest, AgreesWithLha) {
  if (!Have("lha --version") && !Have("command -v lha")) GTEST_SKIP() << "lha is not installed";
  for (const Archive& a : kArchives) {
    SCOPED_TRACE(a.name);
    std::optional<std::string> listing = RunCommand("lha l " + Quote(Fixture(a.name)));
    ASSERT_TRUE(listing.has_value());
    std::vector<Entry> theirs;
    for (const auto& row : TableRows(*listing)) {
      // ... SIZE RATIO MONTH DAY YEAR-OR-TIME NAME
      ASSERT_GE(row.size(), 6u);
      std::string name = row.back();
      for (char& c : name)
        if (c == '/') c = '\\';
      theirs.push_back({name, std::stoll(row[row.size() - 6])});
    }
    EXPECT_EQ(List<XELLZH>(Fixture(a.name)), theirs);

    const std::string out = Folder(std::string("lha-") + a.name);
    ASSERT_TRUE(RunCommand("cd " + Quote(out) + " && lha xqf " + Quote(Fixture(a.name))).has_value());
    for (const Extracted& e : ExtractAll<XELLZH>(Fixture(a.name), Folder(a.name))) {
      SCOPED_TRACE(e.name);
      ASSERT_TRUE(e.data.has_value());
      std::string path = e.name;
      for (char& c : path)
        if (c == '\\') c = '/';
      EXPECT_EQ(*e.data, Slurp(out + "/" + path));
    }
  }
}

TEST_F(LzhTest, HeadersTheReaderCannotUseEndTheWalk) {
  struct Case {
    std::string path;
    std::vector<Entry> listed;
  };
  const std::vector<Case> cases = {
      // The third member is -lh6-: only the two before it.
      {Fixture("lh6third.lzh"), {{"first.bin", 9000}, {"sub\\notes.txt", 19}}},
      // A folder entry (-lhd-) comes first.
      {Fixture("libarchive-header0.lzh"), {}},
      // Level-2 headers: the first bytes are a 16-bit size, not a checksum.
      {Fixture("libarchive-bugfix_0.lzh"), {}},
      // Program code in front of the first header.
      {Fixture("libarchive-withjunk.lzh"), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(List<XELLZH>(c.path), c.listed);
  }
  // The -lh6- member ends the extraction pass at the same place.
  std::vector<Extracted> all = ExtractAll<XELLZH>(Fixture("lh6third.lzh"), Folder("lh6"));
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].data, std::optional<std::string>(Expected("binary.bin")));
}

TEST_F(LzhTest, DamagedAndTruncatedMembersFailWithoutEndingTheWalk) {
  std::vector<Extracted> all = ExtractAll<XELLZH>(Fixture("damaged.lzh"), Folder("damaged"));
  ASSERT_EQ(all.size(), 4u);
  EXPECT_FALSE(all[0].data.has_value());
  EXPECT_FALSE(all[0].path.empty());
  EXPECT_EQ(all[1].data, std::optional<std::string>(Expected("binary.bin")));
  EXPECT_EQ(all[3].data, std::optional<std::string>(Expected("sub/notes.txt")));

  // Cut inside the first member: it is listed, fails, and the walk ends.
  all = ExtractAll<XELLZH>(Fixture("truncated.lzh"), Folder("truncated"));
  ASSERT_EQ(all.size(), 1u);
  EXPECT_FALSE(all[0].data.has_value());

  // A header checksum that does not match ends the walk before the member.
  std::string bytes = Slurp(Fixture("lh0.lzh"));
  bytes[1] = static_cast<char>(bytes[1] + 1);
  Spit(tmp_.Path() + "/badsum.lzh", bytes);
  EXPECT_TRUE(List<XELLZH>(tmp_.Path() + "/badsum.lzh").empty());
}

// A packed size that points far beyond the file: the member is listed and
// the walk ends behind it, never going back.
TEST_F(LzhTest, HugePackedSizeEndsTheWalk) {
  std::string bytes = Slurp(Fixture("lh0.lzh"));
  const unsigned h = static_cast<unsigned char>(bytes[0]);
  for (int i = 0; i < 4; ++i) bytes[7 + i] = '\xFF';
  unsigned sum = 0;
  for (unsigned i = 2; i < h + 2; ++i) sum += static_cast<unsigned char>(bytes[i]);
  bytes[1] = static_cast<char>(sum);
  Spit(tmp_.Path() + "/huge.lzh", bytes);
  XELArchiveError end = XELArchiveError::None;
  EXPECT_EQ(List<XELLZH>(tmp_.Path() + "/huge.lzh", &end), (std::vector<Entry>{{"binary.bin", 9000}}));
  EXPECT_NE(end, XELArchiveError::None);
}

}  // namespace
