// Tab stops and the program's own tagged header block.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "markup_test_util.h"

namespace {

using markup_test::Tokens;
using markup_test::W;

// Tokenizes text (UTF-16 units as they are) and runs the header-token pass.
std::string Pass(XELImport& engine, const std::u16string& text) {
  engine.AppendWideChars(text.data(), static_cast<std::int32_t>(text.size()));
  engine.TokenizeStream(engine.detector.FindCodepage(-1), 0);
  engine.ReadTaggedHeader();
  return Tokens(engine);
}

TEST(Tabs, StopsEveryEightColumns) {
  XELImport engine;
  EXPECT_EQ(Pass(engine, u"\tabc\tabcdefgh\tx\n<b>\tz"),
            "space 8\nword \"abc\"\nspace 5\nword \"abcdefgh\"\nspace 8\nword \"x\"\nbr\nword \"<b>\"\nspace 5\n"
            "word \"z\"\n");
}

TEST(Tabs, ColumnCountsBackIntoThePreviousPart) {
  XELImport engine;
  const std::u16string first = u"abcdef";
  engine.AppendWideChars(first.data(), 6);
  engine.AppendControlItem(kXELItemEndOfPart, 0);
  engine.AppendWideChars(u"\tx", 2);
  const XELSpellCheckCodepage* entry = engine.detector.FindCodepage(-1);
  engine.TokenizeStream(entry, 0);
  XELImportItem* last = engine.lastItem;
  engine.TokenizeStream(entry, 0);
  engine.partStart = last->next;
  engine.ReadTaggedHeader();
  EXPECT_EQ(Tokens(engine), "word \"abcdef\"\nend\nspace 2\nword \"x\"\n");
}

// Every tab's column counted afresh back to its line's start (or to the
// list's start), the tabs before it already spaces.
void ExpandTabsFromLineStarts(XELImportItem* from) {
  for (XELImportItem* tab = from; tab != nullptr; tab = tab->next) {
    if (tab->kind != kXELItemTab) continue;
    std::int64_t column = 0;
    for (const XELImportItem* before = tab->prev; before != nullptr && before->kind != kXELItemLineBreak;
         before = before->prev) {
      if (before->kind == kXELItemWord) column += before->text.Length() + before->SpacesAfter();
      if (before->kind == kXELItemSpace) column += before->value;
    }
    tab->kind = kXELItemSpace;
    tab->value = static_cast<std::uint32_t>(8 - column % 8);
  }
}

// Tokenizes the parts (an end of part after each but the last) and makes
// the last part the one the passes see.
void TokenizeParts(XELImport& engine, const std::vector<std::u16string>& parts) {
  const XELSpellCheckCodepage* entry = engine.detector.FindCodepage(-1);
  for (std::size_t k = 0; k < parts.size(); ++k) {
    engine.AppendWideChars(parts[k].data(), static_cast<std::int32_t>(parts[k].size()));
    if (k + 1 < parts.size()) engine.AppendControlItem(kXELItemEndOfPart, 0);
  }
  XELImportItem* before = nullptr;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    before = engine.lastItem;
    engine.TokenizeStream(entry, 0);
  }
  engine.partStart = before != nullptr ? before->next : engine.firstItem;
}

// The pass keeps a line's column as it walks and measures only the lines
// that hold a tab: the same spaces as counting every tab from its line's
// start, on lines of many tabs, tabs at a part's start and lines that began
// in the part before.
TEST(Tabs, SameAsCountingFromTheLineStart) {
  const std::u16string pieces[] = {u"a", u"word", u"longer-word", u" ", u"   ", u"\t", u"\t\t", u"\n", u"x\t", u"\n\t"};
  std::uint32_t seed = 12345;
  const auto random = [&seed](std::uint32_t below) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % below;
  };
  for (int round = 0; round < 60; ++round) {
    std::vector<std::u16string> parts(1 + random(3));
    for (std::u16string& part : parts) {
      for (std::uint32_t k = random(40); k-- > 0;) part += pieces[random(std::size(pieces))];
    }
    XELImport walked;
    TokenizeParts(walked, parts);
    walked.ReadTaggedHeader();
    XELImport counted;
    TokenizeParts(counted, parts);
    ExpandTabsFromLineStarts(counted.partStart);
    EXPECT_EQ(Tokens(walked), Tokens(counted)) << "round " << round;
  }
}

TEST(Tabs, Elements) {
  XELImport engine;
  engine.AppendElement(kXELElemText)->text = W("ab");
  engine.AppendElement(kXELElemTab);
  engine.AppendElement(kXELElemLineBreak);
  engine.AppendElement(kXELElemTab);
  engine.ExpandElementTabs();
  EXPECT_EQ(engine.firstElement->next->kind, kXELElemSpace);
  EXPECT_EQ(engine.firstElement->next->value, 6u);
  EXPECT_EQ(engine.lastElement->value, 8u);
}

const std::u16string kStart = u"_###VELLOQUINTARIUM#PROFESSIONAL#HEADER#START###_";
const std::u16string kFinish = u"_###VELLOQUINTARIUM#PROFESSIONAL#HEADER#FINISH###_";

TEST(TaggedHeader, BlockIsReadAndRemoved) {
  XELImport engine;
  const std::string left = Pass(engine, u"Intro" + kStart +
                                            u" rest\r\n  AUTHOR:  Lev Tolstoy \r\nTITLE: War\r\n"
                                            u"CODEPAGE: 1251\r\nLANGUAGE: Russian\r\nTITLE: War and Peace\r\n" +
                                            kFinish + u"\r\nText\r\n");
  EXPECT_EQ(left, "word \"Intro\"\nword \"Text\"\nbr\n");
  EXPECT_EQ(engine.author.View(), u"Lev Tolstoy");
  EXPECT_EQ(engine.pendingAuthor.View(), u"Lev Tolstoy");
  EXPECT_EQ(engine.headerAuthor, 1);
  EXPECT_EQ(engine.bookTitle.View(), u"War and Peace");  // the last line of a key wins
  EXPECT_EQ(engine.pendingTitle.View(), u"War and Peace");
  ASSERT_NE(engine.headerCodepage, nullptr);
  EXPECT_EQ(engine.headerCodepage->number, 1251);
  EXPECT_EQ(engine.headerLanguage.View(), u"Russian");
}

TEST(TaggedHeader, BlockEnds) {
  struct Case {
    std::u16string text;
    std::string left;
  };
  const Case cases[] = {
      // No finish line: the first line with no key ends the block and stays.
      {kStart + u"\r\nTITLE: T\r\nFirst line\r\n", "word \"First\"\nspace 1\nword \"line\"\nbr\n"},
      // Keys in small letters are no keys.
      {kStart + u"\r\ntitle: T\r\n", "word \"title:\"\nspace 1\nword \"T\"\nbr\n"},
      // To the end of the text: everything from the marker goes.
      {u"a\r\n" + kStart + u"\r\nAUTHOR: A", "word \"a\"\nbr\n"},
      {kStart, ""},
  };
  for (const Case& c : cases) {
    XELImport engine;
    EXPECT_EQ(Pass(engine, c.text), c.left);
  }
}

TEST(TaggedHeader, CodepageValues) {
  for (const auto& [value, number] :
       {std::pair{u"-3", -3}, std::pair{u"x1251", 0}, std::pair{u"", 0}, std::pair{u"65535", 0}}) {
    XELImport engine;
    Pass(engine, kStart + u"\r\nCODEPAGE: " + value + u"\r\n" + kFinish);
    EXPECT_EQ(engine.headerCodepage != nullptr ? engine.headerCodepage->number : 0, number);
  }
}

TEST(TaggedHeader, OtherTokensInTheBlockStay) {
  XELImport engine;
  const std::u16string head = kStart + u"\r\nAUTHOR: A";
  engine.AppendWideChars(head.data(), static_cast<std::int32_t>(head.size()));
  engine.AppendControl(kXELCodeBoldOn);
  const std::u16string tail = u"\r\n" + kFinish + u"\r\nx";
  engine.AppendWideChars(tail.data(), static_cast<std::int32_t>(tail.size()));
  engine.TokenizeStream(engine.detector.FindCodepage(-1), 0);
  engine.ReadTaggedHeader();
  EXPECT_EQ(Tokens(engine), "control 1\nword \"x\"\n");
}

}  // namespace
