// The lines pass: line records, paragraph starts of hard-wrapped and
// indented texts, short-line lists, the cut of over-long paragraphs and the
// splitting of words at punctuation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "markup_test_util.h"
#include "test_paragraphs_util.h"

namespace {

using markup_test::AddTokens;
using markup_test::W;
using paragraphs_test::DumpLines;
using paragraphs_test::Tokenize;

constexpr std::int32_t kLimit = 16384;

// The paragraph-start flags of the line records, "P" or "." each.
std::string Starts(const XELImport& engine) {
  std::string out;
  for (const XELImportLine* line = engine.firstLine; line != nullptr; line = line->next)
    out += line->paragraphStart ? 'P' : '.';
  return out;
}

std::string StartsOf(std::string_view text, std::int32_t limit = kLimit) {
  static XELImport engine;
  Tokenize(engine, text);
  engine.BuildParagraphs(limit);
  markup_test::CheckAllLists(engine);
  return Starts(engine);
}

TEST(Paragraphs, RealAndNovelTextsMatchTheirGoldenDumps) {
  for (const char* name : {"gpl-3.txt", "novel.txt", "indented.txt"}) {
    XELImport engine;
    Tokenize(engine, paragraphs_test::ReadFile(paragraphs_test::FixturePath(name)));
    engine.BuildParagraphs(kLimit);
    paragraphs_test::ExpectGolden(DumpLines(engine), std::string(name) + ".paragraphs.golden");
  }
}

// A word's count of the spaces after it reads as the space token it stands
// for: the header, styles, lines and headings passes give the same tokens
// and line records either way.
TEST(Paragraphs, SpacesCountedOnWordsReadAsSpaceTokens) {
  const std::string header = "_###VELLOQUINTARIUM#PROFESSIONAL#HEADER#START###_";
  const std::string texts[] = {
      "one two  three \nfour\tfive \t six\t\n  \n",
      "   Indented  line.\n  next line,here(x) and www.example.com/a,b  ok?\nlast:word 3.14 e.g. end\n",
      "a<b c>d  e\r\nf  \r\nCHAPTER ONE\n\nBody text goes on  here.\n",
      "Apples  \nPears \nPlums\n\nAll of them  ripened late .\n",
      "noise\xC2\x85 word \xC2\x85  next\n",
      "Intro" + header + " rest\n  AUTHOR:  Lev Tolstoy \nTITLE: War\n" +
          "_###VELLOQUINTARIUM#PROFESSIONAL#HEADER#FINISH###_  \nText  after\n",
      // A word and a run of spaces each longer than the tokenizer's buffer.
      std::string(5000, 'x') + "   y" + std::string(5000, ' ') + "z\n",
  };
  for (const std::string& text : texts) {
    std::string dumps[2];
    for (const bool fold : {false, true}) {
      XELImport engine;
      Tokenize(engine, text, fold);
      if (fold) {
        // Only runs at the start of a line or after something else than a
        // word stay tokens of their own.
        for (const XELImportItem* item = engine.firstItem; item != nullptr; item = item->next) {
          if (item->kind == kXELItemSpace && item->prev != nullptr) {
            EXPECT_NE(item->prev->kind, kXELItemWord) << text;
          }
        }
      }
      engine.ReadTaggedHeader();
      engine.ResolveListsAndStyles();
      engine.BuildParagraphs(kLimit);
      engine.DetectHeadings(nullptr, nullptr);
      markup_test::CheckAllLists(engine);
      dumps[fold ? 1 : 0] = markup_test::Tokens(engine) + DumpLines(engine) + XELDumpText(engine.author);
    }
    EXPECT_EQ(dumps[1], dumps[0]) << text;
  }
}

TEST(Paragraphs, StartsByBlankLinesIndentsAndModes) {
  struct Case {
    const char* name;
    const char* text;
    const char* starts;
  };
  const Case cases[] = {
      {"blank lines split hard-wrapped paragraphs", "One two three\nfour five six\n\nSeven eight\nnine ten\n",
       "P..P.."},
      // Indent 4 over a common class of 0: every indented line starts one.
      {"indented first lines", "    Alpha one two\nbeta three four\ngamma five six\n    Delta seven\nepsilon eight\n",
       "P..P.."},
      // No three lines share an indent, so no class is found anywhere; the
      // lowest class (0) wins the empty histogram and unindented lines
      // still continue their paragraph.
      {"no indent class", "  Alpha one\nbeta two\n  Gamma three\ndelta four\n", "P.P.."},
      // Classes 2 and 4 are equally common: 2 wins, so the block at 4
      // starts a paragraph on every line.
      {"histogram tie goes to the lower class",
       "  alpha one\n  beta two\n  gamma three\n\n    delta four\n    eps five\n    zeta six\n", "P...PPP."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StartsOf(c.text), c.starts) << c.name;
  }
}

TEST(Paragraphs, ModeCodesSwitchBetweenPerLineAndReflow) {
  XELImport engine;
  engine.AppendControl(kXELCodeParagraphPerLine);
  engine.AppendWideString(XELWideString(u"one line\nanother line\n"));
  engine.AppendControl(kXELCodeReflow);
  engine.AppendWideString(XELWideString(u"wrapped text\ngoes on here\n"));
  engine.AppendControl(kXELCodeParagraphPerLine);
  engine.AppendWideString(XELWideString(u"last\n"));
  engine.TokenizeStream(engine.detector.FindCodepage(-1), 0);
  engine.partStart = engine.firstItem;
  engine.BuildParagraphs(kLimit);
  // The first item (code 11) sets the mode; code 12 ends it at the start of
  // the third line, code 11 sets it again for the last.
  EXPECT_EQ(Starts(engine).substr(0, 5), "PP..P");
}

TEST(Paragraphs, ShortLineLists) {
  // Three fruit names in a row become a list, one paragraph each.
  XELImport engine;
  Tokenize(engine,
           "Fruit we grew in the garden behind the old house were these:\n\nApples\nPears\nPlums\n\nAll "
           "of them ripened late.\n");
  engine.BuildParagraphs(kLimit);
  EXPECT_EQ(DumpLines(engine),
            "P... 0/0 Fruit we grew in the garden behind the old house were these:\n"
            ".... 0/0 \n"
            "PL.. 0/0 Apples\n"
            "PL.. 0/0 Pears\n"
            "PL.. 0/0 Plums\n"
            ".... 0/0 \n"
            "P... 0/-1 All of them ripened late.\n"
            ".... 0/-1 \n");
  // A capitalised line without final punctuation followed by a lower-case
  // line is the start of a sentence, not a list entry.
  EXPECT_EQ(StartsOf("Apples\nPears\nPlums and\nsome more\n"), "PP...");
  EXPECT_EQ(StartsOf("Apples\nPears\nPlums.\nsome more\n"), "PPP..");
  // A long capitalised line ends the run.
  EXPECT_EQ(StartsOf("Apples\nThe rest of this line is far too long to be an entry of a short list.\n"), "P..");
}

TEST(Paragraphs, OverLongParagraphIsCutAtEveryLine) {
  std::string text;
  for (int i = 0; i < 320; ++i)
    text += "words of one long paragraph that goes on without any blank line\n";  // 64 chars
  const std::string starts = StartsOf(text);
  // 20,480 characters over the limit: one paragraph per line, the tail too.
  EXPECT_EQ(starts.substr(0, 320), std::string(320, 'P'));
  EXPECT_EQ(StartsOf(text, 0).substr(0, 3), "P..") << "no limit";
  EXPECT_EQ(StartsOf(text, 30000).substr(0, 3), "P..") << "within the limit";
}

TEST(Paragraphs, RunningTotalDoesNotWrapAt32Bits) {
  // Lines of a billion spaces each (in runs as long as a token holds): a
  // 32-bit running total would wrap below the limit and never cut.
  XELImport engine;
  engine.AppendItem(kXELItemControl)->value = kXELCodeReflow;
  for (int i = 0; i < 4; ++i) {
    AddTokens(engine, {"a"});
    for (int k = 0; k < 8; ++k) engine.AppendItem(kXELItemSpace)->value = XELImportItem::kMaxValue;
    AddTokens(engine, {"b", "\n"});
  }
  engine.partStart = engine.firstItem;
  engine.BuildParagraphs(0x7FFFFFFF);
  EXPECT_EQ(Starts(engine), "PPPP");
}

TEST(Paragraphs, LineMeasuresAndCounts) {
  XELImport engine;
  Tokenize(engine, "  -dash  line.\n9 lives\nlower case?\n" + std::string(85, 'x') + "\n");
  engine.BuildParagraphs(kLimit);
  const XELImportLine* line = engine.firstLine;
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->indent, 2);
  EXPECT_EQ(line->letters, 10);
  EXPECT_EQ(line->chars, 14);
  EXPECT_EQ(line->compactLength, 12);
  EXPECT_EQ(line->flags, XELImportLine::kFirstDash | XELImportLine::kSentenceEnd);
  EXPECT_EQ(line->next->flags, XELImportLine::kFirstDigit);
  EXPECT_EQ(line->next->next->flags,
            XELImportLine::kFirstLetter | XELImportLine::kFirstLower | XELImportLine::kSentenceEnd);
  EXPECT_EQ(engine.shortLines, 3);
  EXPECT_EQ(engine.longLines, 1);
  EXPECT_EQ(engine.lastLine->index, 4);
}

TEST(Paragraphs, WordsSplitWhereTheReaderMayBreak) {
  struct Case {
    const char* text;
    const char* words;
  };
  const Case cases[] = {
      {"one,two", "one,|two"},
      {"one,two;three", "one,|two;|three"},
      {"pi is 3.14 at 10:30 or 1/2", "pi is 3.14 at 10:30 or 1/2"},
      {"see e.g. this", "see e.g. this"},
      {"U.S.A. today", "U.S.A. today"},
      {"wait...what", "wait...what"},
      {"go to http://a.b/c,d now", "go to http://a.b/c,d now"},
      {"www.example.org,next", "www.example.org,next"},
      {"(quoted,\"text\") end", R"((quoted,\"text\") end)"},
      {"end.)", "end.)"},
      {"func(arg)", "func|(arg)"},
      {"f((x))", "f|((x))"},
      {"a,b.c!d", "a,|b.|c!|d"},
  };
  for (const Case& c : cases) {
    XELImport engine;
    Tokenize(engine, std::string(c.text) + "\n");
    engine.BuildParagraphs(kLimit);
    std::string dump = DumpLines(engine);
    dump = dump.substr(dump.find(' ', 5) + 1);
    EXPECT_EQ(dump.substr(0, dump.find('\n')), c.words) << c.text;
  }
}

TEST(Paragraphs, WordsApartOnlyByAnchorsAreJoinedButNotAcrossStyleCodes) {
  XELImport engine;
  engine.AppendItem(kXELItemControl)->value = kXELCodeReflow;
  AddTokens(engine, {"foo"});
  engine.AppendItem(kXELItemAnchor)->text = W("x");
  AddTokens(engine, {"bar", " "});
  AddTokens(engine, {"bold"});
  engine.AppendItem(kXELItemControl)->value = kXELCodeBoldOff;
  AddTokens(engine, {"rest", "\n"});
  engine.partStart = engine.firstItem;
  engine.BuildParagraphs(kLimit);
  EXPECT_EQ(markup_test::Tokens(engine),
            "control 12\nline 0\nword \"foobar\"\nanchor \"x\"\nspace 1\nword \"bold\"\ncontrol 2\nword "
            "\"rest\"\nbr\n");
}

TEST(Paragraphs, MergesNeighbourItemsAndDropsSpacesBeforeBreaks) {
  XELImport engine;
  AddTokens(engine, {"ab", "cd", "  ", " ", "e", "   ", "\n", "f", "\n"});
  engine.partStart = engine.firstItem;
  engine.BuildParagraphs(kLimit);
  EXPECT_EQ(markup_test::Tokens(engine), "line 0\nword \"abcd\"\nspace 3\nword \"e\"\nbr\nline 1\nword \"f\"\nbr\n");
  EXPECT_EQ(engine.firstLine->indent, 0);
  EXPECT_EQ(engine.firstLine->chars, 8);
}

TEST(Paragraphs, OnlyTheCurrentPartIsCut) {
  XELImport engine;
  AddTokens(engine, {"first", "\n", "$end"});
  XELImportItem* last = engine.lastItem;
  AddTokens(engine, {"second", "\n"});
  engine.partStart = last->next;
  engine.BuildParagraphs(kLimit);
  EXPECT_EQ(markup_test::Tokens(engine), "word \"first\"\nbr\nend\nline 0\nword \"second\"\nbr\n");
  EXPECT_EQ(engine.partStart, engine.firstLine->marker);
}

}  // namespace
