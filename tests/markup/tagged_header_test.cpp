// Tab stops and the program's own tagged header block.
#include <gtest/gtest.h>

#include <string>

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
