/*
 * Checks a CHM reader on intact samples, for what it lists, extracts and orders, and on damaged
 * ones, for what it refuses or cuts short. Two tests take the output of the libchm command-line
 * tools as reference and are skipped where those are not installed; the others carry their
 * expected values. Names go through W and U because the reader speaks wide strings and the tests
 * UTF-8. Open gives 0 for success and 1 for a refused file, the reverse of a bool, so the checks
 * compare against the number.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "formats/xel_chm.h"
#include "lzx_oracle.h"
#include "platform/win/win_text.h"

namespace {

namespace fs = std::filesystem;
using lzxtest::Bytes;

// The samples compared with libchm. PageOrder keeps its own table and does not cover
// pictures_only.chm.
const char* const kFixtures[] = {"with_windows.chm", "system_only.chm", "no_contents.chm", "link_walk.chm",
                                 "pictures_only.chm"};

std::string Fixture(const std::string& name) {
  return std::string(XEL_TEST_DATA) + "/fixtures/chm/" + name;
}
XELWideString W(const std::string& utf8) {
  return XELWideString::FromWideString(win::Utf8ToUtf16(utf8));
}
std::string U(const XELWideString& text) {
  return win::Utf16ToUtf8(text.View());
}
// Gives the command's standard output, or nothing when the pipe cannot be opened or the exit
// status is not 0. A tool that fails half way is thus told apart from one that prints little.
std::optional<std::string> RunCommand(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  if (pclose(pipe) != 0) return std::nullopt;
  return out;
}
bool Have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}
// Pages in reading order, with " (text)" after the plain text ones so that one string comparison
// checks both order and kind.
std::vector<std::string> PageNames(const XEL_CHM& chm) {
  std::vector<std::string> names;
  for (const XEL_CHM_File* page : chm.Pages()) names.push_back(U(page->name) + (page->plainText ? " (text)" : ""));
  return names;
}

// The directory as libchm's enum_chmLib lists it: section, offset, length
// and name of every entry but the root, in stored order.
TEST(Chm, ListsAsLibchmLists) {
  if (!Have("enum_chmLib")) GTEST_SKIP() << "enum_chmLib (libchm-bin) not installed";
  for (const char* name : kFixtures) {
    SCOPED_TRACE(name);
    const auto listing = RunCommand("enum_chmLib " + Fixture(name));
    ASSERT_TRUE(listing.has_value());
    std::vector<std::string> expected;
    std::istringstream lines(*listing);
    for (std::string line; std::getline(lines, line);) {
      std::istringstream fields(line);
      std::string section, start, length;
      // Only lines with three leading fields, the first all digits, are entries; this drops the
      // tool's headings.
      if (!(fields >> section >> start >> length) || section.find_first_not_of("0123456789") != std::string::npos)
        continue;
      // The name is cut from the raw line, not read as a field, since it may contain spaces. It
      // starts at the first '/' or ':' after the first tab.
      const std::size_t slash = line.find_first_of("/:", line.find('\t'));
      std::string entry = line.substr(slash);
      if (entry == "/") continue;
      // The reader's names have no leading slash: "/index.htm" becomes "index.htm", while a name
      // that starts with "::" stays whole.
      if (entry[0] == '/') entry.erase(0, 1);
      expected.push_back(section + " " + start + " " + length + " " + entry);
    }
    XEL_CHM chm;
    ASSERT_EQ(chm.Open(W(Fixture(name))), 0);
    std::vector<std::string> ours;
    for (const auto& file : chm.Files())
      ours.push_back(std::to_string(file->section) + " " + std::to_string(file->offset) + " " +
                     std::to_string(file->length) + " " + U(file->name));
    EXPECT_EQ(ours, expected);
  }
}

// Every file that extract_chmLib writes comes out byte for byte the same.
TEST(Chm, ExtractsAsLibchmExtracts) {
  if (!Have("extract_chmLib")) GTEST_SKIP() << "extract_chmLib (libchm-bin) not installed";
  for (const char* name : kFixtures) {
    SCOPED_TRACE(name);
    const fs::path out = fs::path(testing::TempDir()) / (std::string("chm_") + name);
    // Files left by an earlier run would otherwise be looked up in the archive as if the tool had
    // just written them.
    fs::remove_all(out);
    ASSERT_TRUE(RunCommand("extract_chmLib " + Fixture(name) + " " + out.string() + " >/dev/null").has_value());
    XEL_CHM chm;
    ASSERT_EQ(chm.Open(W(Fixture(name))), 0);
    int compared = 0;
    // Backwards first, then forwards: the interval cache must restart.
    for (int pass = 0; pass < 2; ++pass) {
      std::vector<fs::path> files;
      for (const auto& entry : fs::recursive_directory_iterator(out))
        if (entry.is_regular_file()) files.push_back(entry.path());
      // Directory iteration has no fixed order, so sorting is what makes the two passes true
      // opposites.
      std::sort(files.begin(), files.end());
      if (pass == 0) std::reverse(files.begin(), files.end());
      for (const auto& path : files) {
        // The path below the output folder, without a leading slash, is the member name FindFile
        // expects.
        const std::string member = fs::relative(path, out).string();
        XEL_CHM_File* file = chm.FindFile(W(member));
        ASSERT_NE(file, nullptr) << member;
        Bytes data(file->length);
        EXPECT_EQ(chm.ReadFile(file, data.data(), static_cast<std::int64_t>(data.size()), 0),
                  static_cast<std::int64_t>(data.size()));
        EXPECT_EQ(data, lzxtest::Slurp(path.string())) << member;
        ++compared;
      }
    }
    // Each file counts twice, once per pass, so more than 10 means at least six files. An
    // extraction that wrote nothing cannot pass.
    EXPECT_GT(compared, 10);
  }
}

TEST(Chm, ReadFileRangesAndLookup) {
  XEL_CHM chm;
  ASSERT_EQ(chm.Open(W(Fixture("with_windows.chm"))), 0);
  EXPECT_EQ(chm.WindowBits(), 16u);
  XEL_CHM_File* big = chm.FindFile(W("CHAPTER2.HTM"));  // letter case ignored
  ASSERT_NE(big, nullptr);
  const Bytes whole = lzxtest::Slurp(std::string(XEL_TEST_DATA) + "/fixtures/chm/src/chapter2.htm");
  ASSERT_EQ(big->length, whole.size());
  // A read across a reset interval, one at the end, and ones outside.
  std::uint8_t piece[4000];
  const std::int64_t at = 70000;
  ASSERT_EQ(chm.ReadFile(big, piece, sizeof piece, at), 4000);
  // The full 4000 bytes returned, together with the equal lengths asserted above, keep this
  // comparison inside the source file's bytes.
  EXPECT_TRUE(std::equal(piece, piece + 4000, whole.begin() + at));
  // A read that runs past the end is shortened: 4000 bytes are asked for, 10 are left. Starting at
  // the end or before the start gives 0.
  EXPECT_EQ(chm.ReadFile(big, piece, sizeof piece, static_cast<std::int64_t>(whole.size()) - 10), 10);
  EXPECT_EQ(chm.ReadFile(big, piece, sizeof piece, static_cast<std::int64_t>(whole.size())), 0);
  EXPECT_EQ(chm.ReadFile(big, piece, sizeof piece, -1), 0);
  EXPECT_EQ(chm.FindFile(W("chapter9.htm")), nullptr);
  EXPECT_EQ(chm.FindFile(W("/chapter2.htm")), nullptr);
}

// Reading order: the contents file (from the window definition or #SYSTEM)
// in order of first mention, a fragment naming no file; then the other
// pages by name; then the text files. Without contents the start page's
// links are walked depth first.
TEST(Chm, PageOrder) {
  const std::vector<std::string> byContents = {"index.htm",     "chapter2.htm", "chapter1.htm",
                                               "appendix.html", "chapter3.htm", "notes.txt (text)"};
  struct Case {
    const char* file;
    bool contents;
    std::vector<std::string> pages;
  };
  const Case cases[] = {
      {"with_windows.chm", true, byContents},
      {"system_only.chm", true, byContents},
      {"no_contents.chm",
       false,
       {"appendix.html", "chapter1.htm", "chapter2.htm", "chapter3.htm", "index.htm", "notes.txt (text)"}},
      {"link_walk.chm",
       false,
       {"index.htm", "chapter1.htm", "chapter2.htm", "chapter3.htm", "notes.txt (text)", "appendix.html"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    XEL_CHM chm;
    ASSERT_EQ(chm.Open(W(Fixture(c.file))), 0);
    EXPECT_EQ(chm.ContentsFlag(), c.contents);
    EXPECT_EQ(PageNames(chm), c.pages);
    for (const XEL_CHM_File* page : chm.Pages()) EXPECT_TRUE(page->hasData) << U(page->name);
  }
  XEL_CHM chm;
  ASSERT_EQ(chm.Open(W(Fixture("with_windows.chm"))), 0);
  EXPECT_EQ(U(chm.Title()), "Windows Sample");
}

// Tags with their character references; the entity table is the markup
// engine's and comes in through a lookup.
TEST(Chm, TagScanner) {
  XEL_CHM chm;
  // The lookup answers 0 for a name it does not know; ReadTag then keeps the reference as written,
  // as "&bogus;" shows.
  chm.SetEntityLookup([](std::u16string_view name) { return name == u"nbsp" ? 160 : name == u"amp" ? 38 : 0; });
  struct Case {
    const char* input;
    const char* tag;
  };
  // Text before '<' is skipped. The first case writes 65 in decimal and in four hexadecimal
  // spellings, and each becomes 'A'. A reference cut off by '>' stays as it is, and a tag without
  // '>' runs to the end of the data.
  const Case cases[] = {
      {"x<a b=\"&#65;&#x41;&#X41;&#0x41;&#$41;\">", "a b=\"AAAAA\""},
      {"<p &#173;&#160;&#31;&#65536;&#zz;>", "p  "},
      {"<p &nbsp;&amp;&bogus;>", "p \xc2\xa0&&bogus;"},
      {"<p &a b;c>", "p & b;c"},
      {"<p &cut>", "p &cut"},
      {"<p unterminated", "p unterminated"},
  };
  for (const Case& c : cases) {
    XEL_CHM_Buf buffer;
    buffer.data.assign(c.input, c.input + std::strlen(c.input));
    EXPECT_EQ(U(chm.ReadTag(buffer)), c.tag) << c.input;
  }
  XEL_CHM_Buf empty;
  const std::string text = "<><a>";
  empty.data.assign(text.begin(), text.end());
  EXPECT_TRUE(chm.ReadTag(empty).IsEmpty());  // an empty tag ends the scan
  XELWideString name, rest;
  XEL_CHM::SplitTag(W("a   title=\"x y\" href=\"b.htm\""), name, rest);
  EXPECT_EQ(U(name), "a");
  EXPECT_EQ(U(rest), "title=\"x y\" href=\"b.htm\"");
  // A space inside quotes does not split: the whole text becomes the name, quotes included, and
  // the rest is empty.
  XEL_CHM::SplitTag(W("\"q r\"tail"), name, rest);
  EXPECT_EQ(U(name), "\"q r\"tail");
  EXPECT_TRUE(rest.IsEmpty());
}

// Damaged containers are refused, or end their directory, without reading
// outside the file or looping.
TEST(Chm, DamagedContainers) {
  const Bytes good = lzxtest::Slurp(Fixture("with_windows.chm"));
  // Every copy goes to the same path, so each must be opened before the next is written. The
  // process id keeps test processes running side by side apart. The temporary stream closes at the
  // end of its statement, so the bytes are on file before the path is returned.
  auto write = [](const Bytes& bytes) {
    const std::string path = testing::TempDir() + "/damaged." + std::to_string(getpid()) + ".chm";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  };
  // Stores v low byte first, so 0x4000 becomes 00 40 00 00. The bytes are taken by value, which
  // leaves the good sample intact for the next case.
  auto patch32 = [](Bytes b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    return b;
  };
  // File offset of the directory, from the low two bytes of its header field; this holds while the
  // offset is below 65,536.
  const std::size_t directory = good[72] | good[73] << 8;
  struct Case {
    const char* what;
    Bytes bytes;
  };
  Bytes version2Short(good.begin(), good.begin() + 95);
  // These break the file header or the directory header. 0x46535449 is "ITSF" low byte first, and
  // the ^ 1 turns its 'I' into 'H'.
  const Case refused[] = {
      {"87 bytes", Bytes(good.begin(), good.begin() + 87)},
      {"version 3 of 95 bytes", version2Short},
      {"version 4", patch32(good, 4, 4)},
      {"no ITSF", patch32(good, 0, 0x46535449 ^ 1)},
      {"directory before the header", patch32(good, 72, 10)},
      {"directory past the file", patch32(good, 72, static_cast<std::uint32_t>(good.size()))},
      {"chunk size 19", patch32(good, directory + 16, 19)},
      {"chunk size 2 GiB", patch32(good, directory + 16, 0x80000000u)},
  };
  // The compressed section's own numbers, found through the directory.
  std::uint64_t content = 0, table = 0, control = 0;
  {
    XEL_CHM chm;
    ASSERT_EQ(chm.Open(W(Fixture("with_windows.chm"))), 0);
    // Member offsets count from the start of the content area, so its own file offset is added to
    // get positions patch32 can write to. Three bytes suffice for an offset below 16 MiB.
    content = good[88] | good[89] << 8 | good[90] << 16;
    table = content + chm.FindFile(W("::DataSpace/Storage/MSCompressed/Transform/"
                                     "{7FC28940-9D31-11D0-9B27-00A0C91E9C7C}/InstanceData/ResetTable"))
                          ->offset;
    control = content + chm.FindFile(W("::DataSpace/Storage/MSCompressed/ControlData"))->offset;
  }
  // The sample's window is 16 bits, 64 KiB, so its block size should be 0x8000 and 0x4000 is half
  // of that. The window field counts units of 32 KiB: 128 of them make 4 MiB.
  const Case section[] = {
      {"block size not half the window", patch32(good, table + 32, 0x4000)},
      {"entry count beyond the table", patch32(good, table + 4, 0x10000000)},
      {"no entries", patch32(good, table + 4, 0)},
      {"reset interval 0", patch32(good, control + 12, 0)},
      {"window 0", patch32(good, control + 16, 0)},
      {"window of 4 MiB", patch32(good, control + 16, 128)},
      {"no LZXC", patch32(good, control + 4, 0)},
  };
  for (const Case& c : section) {
    XEL_CHM chm;
    EXPECT_EQ(chm.Open(W(write(c.bytes))), 1) << c.what;
  }
  for (const Case& c : refused) {
    XEL_CHM chm;
    EXPECT_EQ(chm.Open(W(write(c.bytes))), 1) << c.what;
  }
  // A listing chunk that names itself as the next one: the chain ends.
  const std::size_t chunk = directory + 84 + static_cast<std::size_t>(good[directory + 32]) * 4096;
  // Confirms that the computed position, 84 bytes of directory header plus whole 4096-byte chunks,
  // really is a listing chunk before its link is overwritten.
  ASSERT_EQ(std::string(good.begin() + chunk, good.begin() + chunk + 4), "PMGL");
  // The field 16 bytes into the chunk is the number of the next one; it now holds the chunk's own
  // number.
  Bytes cyclic = patch32(good, chunk + 16, good[directory + 32]);
  XEL_CHM whole;
  ASSERT_EQ(whole.Open(W(Fixture("with_windows.chm"))), 0);
  XEL_CHM chm;
  EXPECT_EQ(chm.Open(W(write(cyclic))), 0);
  // Equal counts show that the chunk was read once and not again. This needs a sample whose whole
  // directory fits in that chunk, as the overwritten link would cut off later ones.
  EXPECT_EQ(chm.Files().size(), whole.Files().size());
}

}  // namespace
