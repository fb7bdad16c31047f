// Long runs of bytes tokenized in blocks on several threads: the token list
// is the one a single walk makes, in every encoding, at chunk borders and
// line-break shapes, with the run's last word continued by a later chunk;
// where no safe cut exists the run is walked once; Cancel ends the walk.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "markup_test_util.h"

namespace {

using markup_test::CheckAllLists;
using markup_test::Tokens;

const std::string kFixtures = std::string(XEL_TEST_DATA) + "/fixtures/";

std::string ReadFixture(const std::string& name) {
  std::ifstream in(kFixtures + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  EXPECT_FALSE(bytes.str().empty()) << name;
  return bytes.str();
}

// The bytes repeated to at least `size`.
std::string Repeated(const std::string& bytes, std::size_t size) {
  std::string out;
  while (out.size() < size) out += bytes;
  return out;
}

std::string Utf32le(const std::u16string& units) {
  std::string out;
  for (char16_t unit : units) {
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>(unit >> 8));
    out.append(2, '\0');
  }
  return out;
}

struct Walk {
  std::string tokens;
  int count = 0;  // tokens in the list
  std::uint32_t blocks = 0;
  std::int32_t result = -1;
};

// Tokenizes the bytes (appended in pieces of `piece` bytes; 0: whole), then
// the wide tail, with `workers` threads.
Walk Tokenize(std::int32_t encoding, const std::string& bytes, std::uint32_t workers, std::size_t piece = 0,
              const std::u16string& wideTail = {}, bool foldSpaces = false) {
  XELImport engine;
  engine.tokenizeWorkers = workers;
  engine.foldSpaces = foldSpaces;
  const std::size_t step = piece == 0 ? bytes.size() : piece;
  for (std::size_t at = 0; at < bytes.size(); at += step) {
    const std::size_t take = std::min(step, bytes.size() - at);
    engine.AppendBytes(bytes.data() + at, static_cast<std::int32_t>(take));
    if (piece != 0) engine.CloseOpenItem();
  }
  if (!wideTail.empty()) engine.AppendWideChars(wideTail.data(), static_cast<std::int32_t>(wideTail.size()));
  Walk run;
  run.result = engine.TokenizeStream(engine.detector.FindCodepage(encoding), 0);
  run.blocks = engine.tokenizedBlocks;
  run.tokens = Tokens(engine);
  run.count = CheckAllLists(engine);  // every token is this engine's, the links agree
  return run;
}

TEST(TokenizeBlocks, SameTokensAsOneWalk) {
  const std::string russian = ReadFixture("languages/russian.cp1251.txt");
  const std::string german = ReadFixture("languages/german.utf8.txt");
  const std::string japanese = ReadFixture("languages/japanese.utf8.txt");
  const std::string utf16le = ReadFixture("text/russian.utf16le.txt");
  const std::string utf16be = ReadFixture("text/russian.utf16be.txt");
  const std::string gpl = ReadFixture("text/gpl-3.txt");
  std::string crlf;
  for (char c : gpl) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  // Word runs longer than the run buffer, blank lines, CR LF and LF CR,
  // a malformed lead byte before a line feed, and tabs.
  std::string shapes;
  for (int i = 0; i < 400; ++i) {
    shapes += std::string(5000 + i, 'x') + "\n\n\r\n\n\rword\t \xE2\n\xF0\x9F\n  " + std::to_string(i) + "\r";
  }
  std::u16string ascii16;
  for (char c : gpl) ascii16.push_back(static_cast<unsigned char>(c));
  struct Case {
    const char* name;
    std::int32_t encoding;
    std::string bytes;
    std::size_t piece;
    std::u16string tail;
  };
  const Case cases[] = {
      {"cp1251", 1251, Repeated(russian, 600000), 0, {}},
      {"cp1251 in 4 KB chunks, word continued by UTF-16", 1251, Repeated(russian, 600000) + "end", 4096, u"ing"},
      {"UTF-8 German", -3, Repeated(german, 600000), 0, {}},
      {"UTF-8 Japanese in odd chunks", -3, Repeated(japanese, 700000), 1001, {}},
      {"UTF-8 CR LF", -3, Repeated(crlf, 600000), 0, {}},
      {"UTF-8 shapes", -3, Repeated(shapes, 600000), 4093, {}},
      {"UTF-16LE", -1, Repeated(utf16le, 800000), 0, {}},
      {"UTF-16LE odd chunks", -1, Repeated(utf16le, 800000), 4095, {}},
      {"UTF-16BE", -2, Repeated(utf16be, 800000), 0, {}},
      {"UTF-32LE", -4, Repeated(Utf32le(ascii16), 1200000), 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Walk one = Tokenize(c.encoding, c.bytes, 1, c.piece, c.tail);
    ASSERT_EQ(one.blocks, 1u);
    for (std::uint32_t workers : {2u, 4u, 7u}) {
      SCOPED_TRACE(workers);
      const Walk many = Tokenize(c.encoding, c.bytes, workers, c.piece, c.tail);
      // At least 96 KB a block.
      EXPECT_GT(many.blocks, 1u);
      EXPECT_LE(many.blocks, workers);
      EXPECT_EQ(many.result, one.result);
      EXPECT_TRUE(many.tokens == one.tokens);  // (too long to print)
    }
  }
}

// A plain text's spaces after a word are counted on the word in every
// block, as in one walk: the list has as many tokens (the dump reads a count
// as a space token, so only the count of tokens shows a block that made a
// space token for each run).
TEST(TokenizeBlocks, SpacesAfterWordsFoldInEveryBlock) {
  std::string shapes;
  for (int i = 0; i < 300; ++i) shapes += "  lead  word   word\tword \r\n" + std::string(i % 7, ' ') + "x y\n\n";
  struct Case {
    const char* name;
    std::int32_t encoding;
    std::string bytes;
  };
  const Case cases[] = {
      {"GPL in cp1252", 1252, Repeated(ReadFixture("text/gpl-3.txt"), 600000)},
      {"indents, tabs and CR LF in UTF-8", -3, Repeated(shapes, 600000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Walk one = Tokenize(c.encoding, c.bytes, 1, 0, {}, true);
    const Walk many = Tokenize(c.encoding, c.bytes, 4, 0, {}, true);
    EXPECT_GT(many.blocks, 1u);
    EXPECT_EQ(many.count, one.count);
    EXPECT_TRUE(many.tokens == one.tokens);
  }
}

TEST(TokenizeBlocks, OneWalkWithoutASafeCut) {
  const std::string sjis = ReadFixture("languages/japanese.sjis.txt");
  std::string oneLine(600000, 'a');
  for (std::size_t i = 7; i < oneLine.size(); i += 11) oneLine[i] = ' ';
  // UTF-16 line feeds at odd offsets only: one byte in front of the run.
  std::string shifted = "x";
  for (int i = 0; i < 100000; ++i) shifted += std::string("a\0b\0\n\0", 6);
  shifted += '\0';
  struct Case {
    const char* name;
    std::int32_t encoding;
    std::string bytes;
  };
  const Case cases[] = {
      {"Shift_JIS (double-byte)", 932, Repeated(sjis, 600000)},
      {"no line feed", 1252, oneLine},
      {"short run", 1252, "a\nb\n"},
      {"line feeds inside UTF-16 units", -1, shifted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Walk one = Tokenize(c.encoding, c.bytes, 1);
    const Walk many = Tokenize(c.encoding, c.bytes, 4);
    EXPECT_EQ(many.blocks, 1u);
    EXPECT_TRUE(many.tokens == one.tokens);
  }
}

// A second part after an end-of-part item is tokenized in blocks too, and
// the first part's tokens stay in front.
TEST(TokenizeBlocks, PartsStayInOrder) {
  const std::string text = Repeated(ReadFixture("text/gpl-3.txt"), 500000);
  std::string lists[2];
  for (std::uint32_t workers : {1u, 4u}) {
    XELImport engine;
    engine.tokenizeWorkers = workers;
    engine.AppendBytes(text.data(), static_cast<std::int32_t>(text.size()));
    engine.AppendControlItem(kXELItemEndOfPart, 0);
    engine.AppendBytes(text.data(), static_cast<std::int32_t>(text.size()));
    const XELSpellCheckCodepage* entry = engine.detector.FindCodepage(1252);
    EXPECT_EQ(engine.TokenizeStream(entry, 0), XELImport::kTokenizePart);
    EXPECT_EQ(engine.TokenizeStream(entry, 0), XELImport::kTokenizeFinished);
    EXPECT_EQ(engine.tokenizedBlocks, workers);
    lists[workers == 1 ? 0 : 1] = Tokens(engine);
  }
  EXPECT_TRUE(lists[0] == lists[1]);
}

// Cancel thrown from the poll hook while the blocks run ends the walk with
// that exception; every token made is the engine's, and clearing frees all.
TEST(TokenizeBlocks, CancelEndsTheWalk) {
  // The calling thread's own block is long enough for the hook's turn.
  const std::string text = Repeated(ReadFixture("text/gpl-3.txt"), 9000000);
  XELImport engine;
  engine.tokenizeWorkers = 4;
  engine.AppendBytes(text.data(), static_cast<std::int32_t>(text.size()));
  int calls = 0;
  engine.pollHook = [&] {
    if (++calls == 1) throw std::runtime_error("cancelled");
  };
  EXPECT_THROW(engine.TokenizeStream(engine.detector.FindCodepage(1252), 0), std::runtime_error);
  engine.pollHook = nullptr;
  EXPECT_GT(CheckAllLists(engine), 0);
  engine.Clear();
  EXPECT_EQ(engine.itemPool.LiveBlocks(), 0);
  // The engine works on afterwards.
  engine.AppendBytes(text.data(), static_cast<std::int32_t>(text.size()));
  EXPECT_EQ(engine.TokenizeStream(engine.detector.FindCodepage(1252), 0), XELImport::kTokenizeFinished);
  EXPECT_EQ(engine.tokenizedBlocks, 4u);
}

}  // namespace
