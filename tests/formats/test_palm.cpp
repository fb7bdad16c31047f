// The Palm database readers (PalmDoc and Plucker) and the TCR reader over
// files made by txt2pdbdoc, calibre and the fixtures' own generator, and
// over hand-built damaged ones: what they hand to the markup engine.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "XEL_Import.h"
#include "formats/xel_palm.h"
#include "formats/xel_tcr.h"
#include "platform/win/win_text.h"

namespace {

const std::string kPalmFixtures = std::string(XEL_TEST_DATA) + "/fixtures/palm/";

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

XELWideString W(const std::string& utf8) {
  return XELWideString(win::Utf8ToUtf16(utf8));
}

// The engine's stream as UTF-8: 8-bit text read as Windows-1252 (as the
// fixtures are written), 16-bit units as they are, control codes as "<n>".
std::string Dump(const XELImport& engine) {
  std::u16string out;
  for (const XELImportBin* item = engine.firstOutput; item != nullptr; item = item->next) {
    if (item->kind == kXELBinBytes) out += XELWideString::FromCodePage(item->Bytes(), item->used, 1252).View();
    if (item->kind == kXELBinWide) out.append(item->Units(), static_cast<std::size_t>(item->used));
    if (item->kind == kXELBinControl && item->subCode == kXELItemControl) {
      const std::string code = "<" + std::to_string(item->value) + ">";
      out.append(code.begin(), code.end());
    }
  }
  return win::Utf16ToUtf8(out);
}

std::string Utf8Of1252(const std::string& bytes) {
  return win::Utf16ToUtf8(
      XELWideString::FromCodePage(bytes.data(), static_cast<std::int32_t>(bytes.size()), 1252).View());
}

TEST(PalmDoc, BothTxt2pdbdocCompressionsGiveTheTextWithItsAccents) {
  const std::string expected = Utf8Of1252(ReadBytes(kPalmFixtures + "src/garden.cp1252.txt"));
  for (const char* name : {"garden-compressed.pdb", "garden-plain.pdb"}) {
    SCOPED_TRACE(name);
    XELImport engine;
    ASSERT_FALSE(PalmRead(W(kPalmFixtures + name), engine));
    EXPECT_EQ(win::Utf16ToUtf8(engine.bookTitle.View()), "Keeper's Garden");
    EXPECT_EQ(Dump(engine), expected);
  }
}

TEST(PalmDoc, CalibreDatabasesRead) {
  XELImport engine;
  ASSERT_FALSE(PalmRead(W(kPalmFixtures + "calibre-palmdoc.pdb"), engine));
  const std::string text = Dump(engine);
  for (const char* words :
       {"Chapter One", "opened the Café at dawn, line 1 of chapter one.", "Chapter Five", "The end."})
    EXPECT_NE(text.find(words), std::string::npos) << words << " in " << text;
  // calibre's eReader book keeps its text in a compression of its own: no
  // PalmDoc reading, rather than garbage.
  EXPECT_TRUE(PalmRead(W(kPalmFixtures + "calibre-ereader.pdb"), engine));
}

TEST(Plucker, BothCompressionsGiveStylesUnicodeAndTheContinuedRecord) {
  const std::string tail =
      "here.\r\nA dash \u2014 in the middle.\r\n\r\n\r\n<1>Strong words<2>\r\nThe end of the garden.";
  // PalmDoc-compressed text turns a CR into LF; zlib's keeps it.
  const std::pair<const char*, const char*> cases[] = {{"plucker-v1.pdb", "\n"}, {"plucker-v2.pdb", "\r"}};
  for (const auto& [name, cr] : cases) {
    SCOPED_TRACE(name);
    XELImport engine;
    ASSERT_FALSE(PluckerRead(W(kPalmFixtures + name), engine));
    EXPECT_EQ(win::Utf16ToUtf8(engine.bookTitle.View()), "Plucker Garden");
    EXPECT_EQ(Dump(engine), std::string("\r\n<9>The Keeper's Garden<10>\r\nThe keeper opened the Café at dawn.\r\n") +
                                "Rows of <3>beans<4> and a CR" + cr + tail);
    XELImport again;
    ASSERT_FALSE(PalmRead(W(kPalmFixtures + name), again));
    EXPECT_EQ(Dump(again), Dump(engine)) << "a Palm database is tried as Plucker first";
  }
  XELImport engine;
  EXPECT_TRUE(PluckerRead(W(kPalmFixtures + "garden-plain.pdb"), engine)) << "no Plucker document";
}

TEST(Tcr, CalibreAndGeneratedBooksGiveTheirText) {
  XELImport engine;
  ASSERT_FALSE(TcrRead(W(kPalmFixtures + "built.tcr"), engine));
  EXPECT_EQ(Dump(engine), Utf8Of1252(ReadBytes(kPalmFixtures + "src/garden.cp1252.txt")));
  ASSERT_FALSE(TcrRead(W(kPalmFixtures + "calibre.tcr"), engine));
  const std::string text = Dump(engine);
  for (const char* words : {"Chapter One", "opened the Café at dawn, line 2 of chapter two.", "The end."})
    EXPECT_NE(text.find(words), std::string::npos) << words << " in " << text;
}

// --- Hand-built databases -------------------------------------------------------

std::string Be16(std::uint32_t v) {
  return {static_cast<char>(v >> 8), static_cast<char>(v)};
}
std::string Be32(std::uint32_t v) {
  return Be16(v >> 16) + Be16(v & 0xFFFF);
}

// A database of the records; `offsets` overrides the record offsets.
std::string Database(const std::string& name, const std::string& kind, const std::vector<std::string>& records,
                     std::vector<std::uint32_t> offsets = {}) {
  std::string out = name;
  out.resize(60, '\0');
  out += kind + Be32(0) + Be32(0) + Be16(static_cast<std::uint32_t>(records.size()));
  std::uint32_t at = static_cast<std::uint32_t>(78 + 8 * records.size());
  for (std::size_t k = 0; k < records.size(); ++k) {
    out += Be32(k < offsets.size() ? offsets[k] : at) + Be32(static_cast<std::uint32_t>(k + 1));
    at += static_cast<std::uint32_t>(records[k].size());
  }
  for (const std::string& r : records) out += r;
  return out;
}

std::string PalmDocHeader(std::uint32_t compression, std::uint32_t textRecords) {
  return Be16(compression) + Be16(0) + Be32(0) + Be16(textRecords) + Be16(4096) + Be32(0);
}

std::string DecodeBytes(const std::string& file) {
  XELImport engine;
  if (XELPalmReadData(reinterpret_cast<const std::uint8_t*>(file.data()), file.size(), engine)) return "(refused)";
  return Dump(engine);
}

TEST(PalmDoc, DecompressionSteps) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"\xC1", " A"},           // space and a letter
      {"ab\x80\x10", "ababa"},  // distance 2, length 3: overlaps what it writes
      {"\x80\x08x", "x"},       // a reference before any output copies nothing
      {"\x03"
       "abcdef",
       "abcdef"},  // a literal run of three, then plain bytes
      {"x\x05"
       "ab",
       "xab"},                           // a run cut to the bytes left
      {"a\rb\x02\r\xE9", "a\nb\n\xE9"},  // CR becomes LF in literal text
      {"ab\x80", "ab"},                  // a half reference at the end is dropped
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> out;
    XELPalmDocDecompress(reinterpret_cast<const std::uint8_t*>(c.in.data()), c.in.size(), out, 1000);
    EXPECT_EQ(std::string(out.begin(), out.end()), c.out) << testing::PrintToString(c.in);
  }
  std::vector<std::uint8_t> out;
  const std::string in = "abcdefgh";
  XELPalmDocDecompress(reinterpret_cast<const std::uint8_t*>(in.data()), in.size(), out, 5);
  EXPECT_EQ(std::string(out.begin(), out.end()), "abcde") << "the limit drops the rest";
}

TEST(PalmDoc, RecordZeroAndTheFileDecideWhatIsText) {
  const std::string plain = PalmDocHeader(1, 1);
  EXPECT_EQ(DecodeBytes(Database("T", "TEXtREAd", {plain, "Caf\xE9\x01"})), "Café\x01")
      << "uncompressed text keeps every byte";
  EXPECT_EQ(DecodeBytes(Database("T", "TEXtREAd", {PalmDocHeader(2, 1), "one", "\x89PNG"})), "one")
      << "records after the text are no text";
  EXPECT_EQ(DecodeBytes(Database("T", "TEXtREAd", {PalmDocHeader(17480, 1), "x"})), "(refused)")
      << "a compression of its own is not read as PalmDoc";
  EXPECT_EQ(DecodeBytes(Database("T", "TEXtREAd", {PalmDocHeader(2, 1)})), "(refused)") << "one record";
  // A record whose offset lies beyond the file, or behind the next one's,
  // is empty; the last one ends at the end of the file.
  EXPECT_EQ(
      DecodeBytes(Database("T", "TEXtREAd", {PalmDocHeader(2, 3), "ab", "cd", "ef"}, {110, 126, 0x7FFFFFF0, 128})),
      "abcdefcdef");
  EXPECT_EQ(DecodeBytes(Database("T", "TEXtREAd", {PalmDocHeader(2, 1), "x"}, {94, 0xFFFFFFF0})), "(refused)");
  XELImport engine;
  const std::string name32(32, 'N');
  const std::string file = Database(name32, "TEXtREAd", {plain, "x"});
  ASSERT_FALSE(XELPalmReadData(reinterpret_cast<const std::uint8_t*>(file.data()), file.size(), engine));
  EXPECT_EQ(win::Utf16ToUtf8(engine.bookTitle.View()), name32);
}

TEST(Plucker, DamagedDocumentsFallBackOrEndTheirText) {
  const auto data = [](std::uint32_t paragraphs, std::uint32_t type, std::uint32_t flags, const std::string& text) {
    std::string r = Be16(0) + Be16(paragraphs) + Be16(static_cast<std::uint32_t>(text.size())) +
                    static_cast<char>(type) + static_cast<char>(flags);
    for (std::uint32_t p = 0; p < paragraphs; ++p) r += Be32(0);
    return r + text;
  };
  const std::string index = Be16(1) + Be16(2) + Be16(1) + Be16(0) + Be16(2);
  const auto read = [](const std::string& file) {
    XELImport engine;
    if (XELPluckerReadData(reinterpret_cast<const std::uint8_t*>(file.data()), file.size(), engine))
      return std::string("(refused)");
    return Dump(engine);
  };
  // Damaged zlib data refuses the document (and a Palm database is then
  // read as PalmDoc).
  EXPECT_EQ(read(Database("P", "DataPlkr", {index, data(1, 0, 0, "not zlib")})), "(refused)");
  // No record carries the home document's identifier.
  EXPECT_EQ(read(Database("P", "DataPlkr", {Be16(1) + Be16(2) + Be16(1) + Be16(0) + Be16(9)})), "(refused)");
  // A function whose arguments run past the text stops it there.
  const std::string cut = Be16(1) + Be16(1) + Be16(1) + Be16(0) + Be16(2);
  EXPECT_EQ(read(Database("P", "DataPlkr", {cut, data(1, 0, 0, std::string("ab\0\x02\x83\x01", 6))})), "ab");
  // A continuation flag with nothing to continue in ends the text.
  EXPECT_EQ(read(Database("P", "DataPlkr", {cut, data(1, 0, 1, "ab"), data(0, 0, 0, "zz")})), "ab");
  // A record claiming more paragraphs than it holds ends the text.
  EXPECT_EQ(
      read(Database("P", "DataPlkr", {cut, data(1, 0, 1, "ab"), Be16(0) + Be16(9) + Be16(0) + std::string(2, '\0')})),
      "ab\r\n");
}

TEST(Tcr, DictionaryAndSignatureChecks) {
  const auto read = [](const std::string& file) {
    XELImport engine;
    if (XELTcrReadData(reinterpret_cast<const std::uint8_t*>(file.data()), file.size(), engine))
      return std::string("(refused)");
    return Dump(engine);
  };
  std::string dictionary;
  for (int e = 0; e < 256; ++e)
    dictionary += e == 'a' ? std::string(
                                 "\x03"
                                 "abc")
                           : std::string(1, '\0');
  EXPECT_EQ(read("!!8-Bit!!"), "(refused)") << "nine bytes";
  EXPECT_EQ(read("!!8-Bit?!" + dictionary), "(refused)");
  EXPECT_EQ(read("!!8-Bit!!" + dictionary), "") << "an empty text";
  EXPECT_EQ(read("!!8-Bit!!" + dictionary + "aza"), "abcabc") << "empty entries add nothing";
  EXPECT_EQ(read("!!8-Bit!!" + dictionary.substr(0, 200)), "(refused)") << "a dictionary cut short";
  EXPECT_EQ(read("!!8-Bit!!\x05"
                 "ab"),
            "(refused)")
      << "an entry past the end";
  XELImport engine;
  EXPECT_TRUE(TcrRead(W(kPalmFixtures + "garden-plain.pdb"), engine));
  EXPECT_TRUE(TcrRead(W(kPalmFixtures + "no-such.tcr"), engine));
}

}  // namespace
