#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/xel_arj.h"
#include "formats/xel_huffman.h"
#include "seq_archive_util.h"

namespace {

using namespace seqtest;

std::string Fixture(const std::string& name) {
  return std::string(XEL_TEST_DATA) + "/fixtures/arj/" + name;
}

// What arj a -m0 ... -m4 stored (see fixtures/arj/make-fixtures.sh); arj on
// Linux keeps '/' in names and does not set the flag that asks for '\\'.
const std::vector<Entry> kMembers = {
    {"chapter.txt", 35149}, {"binary.bin", 9000}, {"empty.txt", 0}, {"sub/notes.txt", 19}};
const char* const kExpected[] = {"chapter.txt", "binary.bin", "empty.txt", "sub/notes.txt"};

using ArjTest = FolderTest;

TEST_F(ArjTest, EveryMethodListsAndExtractsTheMembersByteForByte) {
  for (const char* name : {"m0.arj", "m1.arj", "m2.arj", "m3.arj", "m4.arj", "sfx.arj"}) {
    SCOPED_TRACE(name);
    // The end-of-archive header (size 0) after the last member ends the walk.
    XELArchiveError end = XELArchiveError::None;
    EXPECT_EQ(List<XELArj>(Fixture(name), &end), kMembers);
    EXPECT_EQ(end, XELArchiveError::EndOfArchive);
    std::vector<Extracted> all = ExtractAll<XELArj>(Fixture(name), Folder(name));
    ASSERT_EQ(all.size(), kMembers.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
      SCOPED_TRACE(all[i].name);
      ASSERT_TRUE(all[i].data.has_value()) << XELArchiveErrorText(all[i].error);
      EXPECT_EQ(*all[i].data, Expected(kExpected[i]));
    }
    // Members are flattened into the folder.
    EXPECT_EQ(all[3].path, Folder(name) + "/notes.txt");
  }
}

// arj itself lists the same names (file-name parts) and sizes, and its
// extraction gives the bytes the reader gives.
TEST_F(ArjTest, AgreesWithArj) {
  if (!Have("arj")) GTEST_SKIP() << "arj is not installed";
  for (const char* name : {"m0.arj", "m1.arj", "m2.arj", "m3.arj", "m4.arj", "sfx.arj"}) {
    SCOPED_TRACE(name);
    std::optional<std::string> listing = RunCommand("arj l " + Quote(Fixture(name)));
    ASSERT_TRUE(listing.has_value());
    std::vector<Entry> theirs;
    for (const auto& row : TableRows(*listing)) theirs.push_back({row[0], std::stoll(row[1])});
    std::vector<Entry> ours;
    for (const Entry& e : List<XELArj>(Fixture(name))) ours.push_back({U(XELArchiveMemberFileName(W(e.name))), e.size});
    EXPECT_EQ(ours, theirs);

    const std::string out = Folder(std::string("arj-") + name);
    ASSERT_TRUE(RunCommand("cd " + Quote(out) + " && arj e -y " + Quote(Fixture(name))).has_value());
    for (const Extracted& e : ExtractAll<XELArj>(Fixture(name), Folder(name))) {
      SCOPED_TRACE(e.name);
      ASSERT_TRUE(e.data.has_value());
      EXPECT_EQ(*e.data, Slurp(out + "/" + U(XELArchiveMemberFileName(W(e.name)))));
    }
  }
}

TEST_F(ArjTest, DamagedDataFailsItsMemberAndTheWalkGoesOn) {
  // Bytes inside chapter.txt's packed data overwritten: that member fails
  // (no file is left), the members after it come out whole.
  std::vector<Extracted> all = ExtractAll<XELArj>(Fixture("damaged.arj"), Folder("damaged"));
  ASSERT_EQ(all.size(), 4u);
  EXPECT_FALSE(all[0].data.has_value());
  EXPECT_FALSE(all[0].path.empty());
  EXPECT_TRUE(all[0].error == XELArchiveError::CorruptData || all[0].error == XELArchiveError::ChecksumMismatch)
      << XELArchiveErrorText(all[0].error);
  ASSERT_TRUE(all[1].data.has_value());
  EXPECT_EQ(*all[1].data, Expected("binary.bin"));
  EXPECT_EQ(all[3].data, std::optional<std::string>(Expected("sub/notes.txt")));
}

TEST_F(ArjTest, TruncatedArchiveListsWhatItHoldsAndFailsTheCutMember) {
  XELArchiveError end = XELArchiveError::None;
  std::vector<Entry> listed = List<XELArj>(Fixture("truncated.arj"), &end);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0], kMembers[0]);
  EXPECT_EQ(end, XELArchiveError::BadHeader);
  std::vector<Extracted> all = ExtractAll<XELArj>(Fixture("truncated.arj"), Folder("truncated"));
  ASSERT_EQ(all.size(), 1u);
  EXPECT_FALSE(all[0].data.has_value());
}

TEST_F(ArjTest, FilesWithoutAMainHeaderDoNotOpen) {
  const std::string m1 = Slurp(Fixture("m1.arj"));
  // Signatures everywhere but no valid header; a header whose CRC is wrong;
  // an empty file; plain text.
  std::string signatures;
  for (int i = 0; i < 200000; ++i) signatures += "\x60\xEA\x20\x00";
  std::string badCrc = m1;
  badCrc[10] ^= 0x01;
  for (const auto& [label, bytes] : std::vector<std::pair<std::string, std::string>>{
           {"signatures", signatures}, {"badcrc", badCrc}, {"empty", ""}, {"text", Expected("chapter.txt")}}) {
    SCOPED_TRACE(label);
    const std::string path = tmp_.Path() + "/" + label + ".arj";
    Spit(path, bytes);
    XELArj arj;
    EXPECT_FALSE(arj.Open(W(path), {}));
    std::int64_t size = 0;
    EXPECT_TRUE(arj.GetEntry(size).IsEmpty());
  }
  XELArj arj;
  EXPECT_FALSE(arj.Open(W(tmp_.Path() + "/missing.arj"), {}));
  EXPECT_EQ(arj.LastError(), XELArchiveError::CannotOpen);
}

// Sets a byte of the first local header's basic header and mends its CRC.
std::string PatchFirstHeader(std::string bytes, std::size_t offset, char value) {
  auto u = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(bytes[i])); };
  const std::size_t local = 4 + u(2) + 256 * u(3) + 4 + 2;
  const std::size_t basic = u(local + 2) + 256 * u(local + 3);
  bytes[local + 4 + offset] = value;
  const std::uint32_t crc = XELArchiveCrc32(0, reinterpret_cast<const std::uint8_t*>(bytes.data() + local + 4),
                                            static_cast<std::uint32_t>(basic));
  for (int i = 0; i < 4; ++i) bytes[local + 4 + basic + i] = static_cast<char>(crc >> (8 * i));
  return bytes;
}

TEST_F(ArjTest, ExistingFilesAreLeftAndUnsupportedMembersAreNotWritten) {
  const std::string folder = Folder("existing");
  Spit(folder + "/binary.bin", "mine");
  const std::string path = tmp_.Path() + "/method7.arj";
  Spit(path, PatchFirstHeader(Slurp(Fixture("m1.arj")), 5, 7));
  std::vector<Extracted> all = ExtractAll<XELArj>(path, folder);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].path, folder + "/chapter.txt");
  EXPECT_FALSE(all[0].data.has_value());
  EXPECT_EQ(all[0].error, XELArchiveError::UnsupportedMethod);
  EXPECT_EQ(all[1].data, std::optional<std::string>("mine"));
  EXPECT_EQ(all[2].data, std::optional<std::string>(""));
  EXPECT_EQ(all[3].data, std::optional<std::string>(Expected("sub/notes.txt")));
}

// arj on Linux writes host 2: bit 7 of every name byte is cleared, so a
// name byte 0xE3 lists as 'c'. Names from DOS (host 0) keep their bytes,
// read in the OEM code page (0x87 is 'ç').
TEST_F(ArjTest, NamesFromOtherSystemsLoseBit7) {
  const std::string m1 = Slurp(Fixture("m1.arj"));
  const std::size_t f = 46;  // the first-header size of arj's local headers (34 in its main header)
  Spit(tmp_.Path() + "/unix.arj", PatchFirstHeader(m1, f, '\xE3'));
  EXPECT_EQ(List<XELArj>(tmp_.Path() + "/unix.arj")[0].name, "chapter.txt");
  Spit(tmp_.Path() + "/dos.arj", PatchFirstHeader(PatchFirstHeader(m1, f, '\x87'), 3, 0));
  EXPECT_EQ(List<XELArj>(tmp_.Path() + "/dos.arj")[0].name, "\xC3\xA7hapter.txt");
}

// Block headers that no encoder writes: the decoder refuses them without
// reading or writing outside its tables.
TEST(ArjBlockDecoder, RefusesImpossibleBlockHeaders) {
  struct Case {
    const char* label;
    std::vector<std::uint8_t> bytes;
  };
  const std::vector<Case> cases = {
      // 1 code; 31 length-table lengths for a list of 19.
      {"too many lengths", {0x00, 0x01, 0xF8}},
      // 1 code; no lengths, single symbol 31 beyond the list.
      {"single symbol beyond", {0x00, 0x01, 0x07, 0xC0}},
      // 1 code; 3 lengths of 1 bit each: not a prefix code.
      {"overfull code", {0x00, 0x01, 0x18, 0x92, 0x00}},
      // Ones without end: 65,535 codes, then 31 lengths.
      {"all ones", std::vector<std::uint8_t>(64, 0xFF)},
  };
  const XELBlockFormat format{26624, 17, 5, "test"};
  struct Discard : XELByteSink {
    void Put(const std::uint8_t*, std::uint32_t) override {}
  } sink;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    XELBlockDecoder decoder(format);
    XELMemorySource source(c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size()));
    EXPECT_THROW(decoder.Decode(source, 1000, sink), XELDecodeError);
  }
}

}  // namespace
