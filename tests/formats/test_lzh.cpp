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

const std::string kStory = "../../lzh/levels/story.txt";
const std::string kNote = "../../lzh/levels/note.txt";
const std::vector<Entry> kLevelMembers = {{"story.txt", 46161}, {"sub\\note.txt", 300}};
const std::vector<Entry> kLibarchiveFiles = {{"file1", 60}, {"file2", 78}};

// Made by jlha (fixtures/lzh/make-fixtures.sh); names are listed with '\'
// separators. Folder entries (-lhd-, links too) are passed over.
const std::vector<Archive> kArchives = {
    // Header levels 1 and 2 with each method; the story's opening comes
    // back 38,000 bytes on, a match only -lh7-'s window reaches.
    {"levels/lh5-level1.lzh", kLevelMembers, {kStory, kNote}},
    {"levels/lh5-level2.lzh", kLevelMembers, {kStory, kNote}},
    {"levels/lh6-level1.lzh", kLevelMembers, {kStory, kNote}},
    {"levels/lh6-level2.lzh", kLevelMembers, {kStory, kNote}},
    {"levels/lh7-level1.lzh", kLevelMembers, {kStory, kNote}},
    {"levels/lh7-level2.lzh", kLevelMembers, {kStory, kNote}},
    // libarchive's test archives: levels 0 to 2, -lh0-, -lh6-, -lh7-, each
    // with folders and links in front of two -lh5- (-lh6-, ...) files; a
    // level-2 archive of lha for UNIX; names in code page 932.
    {"libarchive-header0.lzh", kLibarchiveFiles, {"", ""}},
    {"libarchive-header1.lzh", kLibarchiveFiles, {"", ""}},
    {"libarchive-header2.lzh", kLibarchiveFiles, {"", ""}},
    {"libarchive-lh0.lzh", kLibarchiveFiles, {"", ""}},
    {"libarchive-lh6.lzh", kLibarchiveFiles, {"", ""}},
    {"libarchive-lh7.lzh", kLibarchiveFiles, {"", ""}},
    {"libarchive-bugfix_0.lzh", {{"f", 776}}, {""}},
    // Junk after the end mark is not read.
    {"libarchive-withjunk.lzh", kLibarchiveFiles, {"", ""}},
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
      // Folders and links make no file of ours.
      if (row.back().back() == '/' || row[row.size() - 2] == "->") continue;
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
    XELArchiveError end;
  };
  const std::vector<Case> cases = {
      // Level 3 (32-bit header sizes) is not read: nothing is listed, and
      // the reason says so.
      {Fixture("libarchive-header3.lzh"), {}, XELArchiveError::UnsupportedHeaderLevel},
      // Bytes that are no header where the first one should be.
      {tmp_.Path() + "/junk.lzh", {}, XELArchiveError::BadHeader},
  };
  Spit(tmp_.Path() + "/junk.lzh", "MZ" + Slurp(Fixture("lh5.lzh")));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    XELArchiveError end = XELArchiveError::None;
    EXPECT_EQ(List<XELLZH>(c.path, &end), c.listed);
    EXPECT_EQ(end, c.end);
  }
  XELLZH lzh;
  ASSERT_TRUE(lzh.Open(W(Fixture("libarchive-header3.lzh")), {}));
  std::int64_t size = 0;
  EXPECT_TRUE(lzh.GetEntry(size).IsEmpty());
  EXPECT_EQ(lzh.HeaderLevel(), 3);

  // A method the reader does not decode (-lh1-) ends the walk behind the
  // members before it.
  std::string bytes = Slurp(Fixture("lh6third.lzh"));
  std::size_t at = 0;
  for (int member = 0; member < 2; ++member) {
    const unsigned h = static_cast<unsigned char>(bytes[at]);
    at += 2 + h + XELLe32(reinterpret_cast<const std::uint8_t*>(bytes.data()) + at + 7);
  }
  const unsigned h = static_cast<unsigned char>(bytes[at]);
  bytes[at + 5] = '1';
  unsigned sum = 0;
  for (unsigned i = 2; i < h + 2; ++i) sum += static_cast<unsigned char>(bytes[at + i]);
  bytes[at + 1] = static_cast<char>(sum);
  Spit(tmp_.Path() + "/lh1third.lzh", bytes);
  XELArchiveError end = XELArchiveError::None;
  EXPECT_EQ(List<XELLZH>(tmp_.Path() + "/lh1third.lzh", &end),
            (std::vector<Entry>{{"first.bin", 9000}, {"sub\\notes.txt", 19}}));
  EXPECT_EQ(end, XELArchiveError::UnsupportedMethod);
  // The -lh6- member of the original is read with the rest.
  std::vector<Extracted> all = ExtractAll<XELLZH>(Fixture("lh6third.lzh"), Folder("lh6"));
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[2].data, std::optional<std::string>(Expected("binary.bin")));
}

// A level-2 header carries its own CRC-16: one changed byte of a name in it
// ends the walk; level-1 extended headers that claim more than the packed
// size are damage too.
TEST_F(LzhTest, DamagedExtendedHeadersEndTheWalk) {
  std::string bytes = Slurp(Fixture("levels/lh5-level2.lzh"));
  const std::size_t name = bytes.find("story.txt");
  ASSERT_NE(name, std::string::npos);
  bytes[name] = 'S';
  Spit(tmp_.Path() + "/crc.lzh", bytes);
  XELArchiveError end = XELArchiveError::None;
  EXPECT_TRUE(List<XELLZH>(tmp_.Path() + "/crc.lzh", &end).empty());
  EXPECT_EQ(end, XELArchiveError::BadHeader);

  bytes = Slurp(Fixture("levels/lh5-level1.lzh"));
  const unsigned h = static_cast<unsigned char>(bytes[0]);
  for (int i = 0; i < 4; ++i) bytes[7 + i] = 0;  // a skip size of 0
  unsigned sum = 0;
  for (unsigned i = 2; i < h + 2; ++i) sum += static_cast<unsigned char>(bytes[i]);
  bytes[1] = static_cast<char>(sum);
  Spit(tmp_.Path() + "/skip.lzh", bytes);
  EXPECT_TRUE(List<XELLZH>(tmp_.Path() + "/skip.lzh", &end).empty());
  EXPECT_EQ(end, XELArchiveError::BadHeader);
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
