// The lines pass over blocks of whole lines on threads: the tokens and line
// records are the ones one walk makes, for real texts, space tokens or
// counted spaces, paragraph-mode codes between the blocks and a list that
// ends in a word the pass splits; Cancel in the calling thread's block
// leaves every list whole.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>

#include "markup_test_util.h"
#include "test_paragraphs_util.h"

namespace {

using markup_test::CheckAllLists;
using paragraphs_test::DumpLines;
using paragraphs_test::FixturePath;
using paragraphs_test::ReadFile;

constexpr std::int32_t kLimit = 16384;

std::string Repeated(const std::string& text, std::size_t size) {
  std::string out;
  while (out.size() < size) out += text;
  return out;
}

// Tokenizes UTF-8 text as the plain-text importer does; without
// `endOfPart` the list ends with the text's last token.
void Tokenize(XELImport& engine, std::string_view text, bool foldSpaces, bool endOfPart) {
  engine.Clear();
  engine.AppendControl(kXELCodeReflow);
  engine.AppendBytes(text.data(), static_cast<std::int32_t>(text.size()));
  if (endOfPart) engine.AppendControlItem(kXELItemEndOfPart, 0);
  engine.foldSpaces = foldSpaces;
  engine.TokenizeStream(engine.detector.FindCodepage(-3), 0);
  engine.foldSpaces = false;
  engine.DiscardConsumed();
  engine.partStart = engine.firstItem;
}

// A paragraph-per-line code in front of every `every`th line start, and a
// reflow code after the next: the mode changes between the blocks.
void AddModeCodes(XELImport& engine, int every) {
  int line = 0;
  bool afterBreak = false;
  for (XELImportItem* item = engine.firstItem; item != nullptr; item = item->next) {
    if (afterBreak && ++line % every == 0)
      engine.InsertControlBefore(item, line % (2 * every) == 0 ? kXELCodeParagraphPerLine : kXELCodeReflow);
    afterBreak = item->kind == kXELItemLineBreak;
  }
}

struct Pass {
  std::string dump;
  std::uint32_t blocks = 0;
};

Pass Build(std::string_view text, std::uint32_t workers, bool foldSpaces = true, bool endOfPart = true,
           int modeEvery = 0) {
  XELImport engine;
  Tokenize(engine, text, foldSpaces, endOfPart);
  if (modeEvery > 0) AddModeCodes(engine, modeEvery);
  engine.paragraphWorkers = workers;
  engine.BuildParagraphs(kLimit);
  Pass pass;
  pass.blocks = engine.paragraphBlocks;
  pass.dump = DumpLines(engine) + XELDumpTokens(engine);
  std::int32_t index = 0;
  for (const XELImportLine* line = engine.firstLine; line != nullptr; line = line->next) {
    EXPECT_EQ(line->index, index++);
    EXPECT_EQ(line->marker->Line(), line);
    // The blocks' line records, made on their threads, are this engine's.
    EXPECT_EQ(line->Owner(), &engine);
    pass.dump += std::to_string(line->chars) + ' ' + std::to_string(line->letters) + ' ' +
                 std::to_string(line->compactLength) + ' ' + std::to_string(line->flags) + '\n';
  }
  pass.dump += std::to_string(engine.shortLines) + ' ' + std::to_string(engine.longLines) + ' ' +
               std::to_string(CheckAllLists(engine)) + '\n';
  return pass;
}

TEST(ParagraphBlocks, SameLinesAndTokensAsOneWalk) {
  const std::string licence = Repeated(ReadFile(FixturePath("gpl-3.txt")), 900000);
  const std::string novel = Repeated(ReadFile(FixturePath("novel.txt")), 900000);
  // Spaces before line breaks and at line starts, blank lines of spaces,
  // words the pass splits and joins, lists of short lines.
  const std::string shapes = Repeated(
      "  Indented  line,here(x) and www.example.com/a,b  ok?  \n   \nApples\nPears  \nPlums\n\n"
      "3.14 e.g. end.Next word-word \"quoted.\"\n  \n",
      700000);
  struct Case {
    const char* name;
    const std::string& text;
    bool foldSpaces;
    bool endOfPart;
    int modeEvery;
  };
  const Case cases[] = {
      {"licence", licence, true, true, 0},
      {"novel", novel, true, true, 0},
      {"novel, space tokens", novel, false, true, 0},
      {"shapes", shapes, true, true, 0},
      {"shapes, mode codes", shapes, true, true, 997},
      {"licence, mode codes", licence, false, true, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Pass one = Build(c.text, 1, c.foldSpaces, c.endOfPart, c.modeEvery);
    EXPECT_EQ(one.blocks, 1u);
    for (std::uint32_t workers : {2u, 4u}) {
      const Pass many = Build(c.text, workers, c.foldSpaces, c.endOfPart, c.modeEvery);
      EXPECT_GE(many.blocks, 2u);
      EXPECT_LE(many.blocks, workers);
      EXPECT_TRUE(one.dump == many.dump) << workers << " workers";  // (too long to print)
    }
  }
}

// The last block adds and drops the list's last tokens: the text ends in a
// word the pass cuts at its punctuation, with no line break or end of part.
TEST(ParagraphBlocks, TheListsLastWordSplitInTheLastBlock) {
  const std::string text = Repeated(ReadFile(FixturePath("novel.txt")), 900000) + "last.words,cut(here)and";
  const Pass one = Build(text, 1, true, false);
  const Pass four = Build(text, 4, true, false);
  EXPECT_GE(four.blocks, 2u);
  EXPECT_TRUE(one.dump == four.dump);
  EXPECT_NE(one.dump.find("last.|words,|cut|(here)and"), std::string::npos);
}

// A short part stays one walk.
TEST(ParagraphBlocks, AShortPartIsOneWalk) {
  EXPECT_EQ(Build(ReadFile(FixturePath("gpl-3.txt")), 4).blocks, 1u);
}

// Cancel thrown by the poll hook at each of its calls (in the walk that
// finds the cuts, in the calling thread's block, while the others finish):
// the other blocks stop, every list is whole and the engine clears.
TEST(ParagraphBlocks, CancelLeavesWholeLists) {
  const std::string text = Repeated(ReadFile(FixturePath("novel.txt")), 1500000);
  const auto run = [&](int throwAt) {
    XELImport engine;
    Tokenize(engine, text, true, true);
    engine.paragraphWorkers = 4;
    int calls = 0;
    engine.pollHook = [&] {
      if (++calls == throwAt) throw std::runtime_error("cancelled");
    };
    // The calls made while the other blocks finish depend on their timing:
    // a later call may not come.
    bool threw = false;
    try {
      engine.BuildParagraphs(kLimit);
    } catch (const std::runtime_error&) {
      threw = true;
    }
    EXPECT_EQ(threw, throwAt > 0 && calls >= throwAt);
    if (!threw) {
      EXPECT_GE(engine.paragraphBlocks, 2u);
    }
    engine.pollHook = nullptr;
    EXPECT_GT(CheckAllLists(engine), 0);
    std::int32_t index = 0;
    for (const XELImportLine* line = engine.firstLine; line != nullptr; line = line->next)
      EXPECT_EQ(line->index, index++);
    engine.Clear();
    EXPECT_EQ(engine.firstItem, nullptr);
    EXPECT_EQ(engine.linePool.LiveBlocks(), 0);
    return calls;
  };
  const int calls = run(0);
  ASSERT_GE(calls, 2);
  for (int throwAt = 1; throwAt <= calls; ++throwAt) {
    SCOPED_TRACE(throwAt);
    run(throwAt);
  }
}

}  // namespace
