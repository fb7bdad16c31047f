// The handlers' toolkit: closing open elements across mis-nesting, token
// ranges and lines, and base64 picture data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "markup_test_util.h"

namespace {

using markup_test::AddTokens;
using markup_test::CheckAllLists;
using markup_test::Tokens;
using markup_test::W;

// Element codes as the engine stores them in tagCode. The same numbers name the element to close
// and, as first argument of CloseElement, the element that must enclose it; 0 there sets no limit.
constexpr std::uint8_t kB = 47;
constexpr std::uint8_t kEm = 3;
constexpr std::uint8_t kTitleInfo = 27;
constexpr std::uint8_t kAuthor = 29;

// Closing an outer element takes down whatever was opened inside it. The two markers meet
// different ends: B's leaves the token list, while EM's stays as an empty token between "a" and
// "b".
TEST(OpenElements, ClosingBDropsTheEmOpenedInside) {
  XELImport engine;
  AddTokens(engine, {"a", "b", "c"});
  XELImportStyle* bold = engine.InsertOpenElement(engine.firstItem, kB);
  bold->text = W("kept for the closer");
  // The marker for B now heads the list (marker, a, b, c), so two steps from firstItem reach "b",
  // not "c".
  engine.InsertOpenElement(engine.firstItem->next->next, kEm);  // before "b"
  EXPECT_EQ(engine.FindOpenElement(kEm)->tagCode, kEm);

  // The text stored on the open element is handed over through closedElementText. A close that
  // finds nothing empties that field, so it must be read before the next CloseElement.
  XELImportItem* content = engine.CloseElement(0, kB);
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(content->text.View(), u"a");  // the first token after B's marker
  EXPECT_EQ(engine.closedElementText.View(), u"kept for the closer");
  EXPECT_EQ(Tokens(engine), "word \"a\"\nempty\nword \"b\"\nword \"c\"\n");
  EXPECT_EQ(engine.firstStyle, nullptr);
  EXPECT_EQ(engine.CloseElement(0, kEm), nullptr);  // a later /EM finds nothing
  EXPECT_TRUE(engine.closedElementText.IsEmpty());
  EXPECT_EQ(CheckAllLists(engine), 4);
}

// The search runs back from the innermost open element and gives up at the enclosing one. The
// order here is AUTHOR, TITLE-INFO, x, so AUTHOR lies beyond the limit. Both refused closes must
// leave the open elements alone, or the third could not succeed.
TEST(OpenElements, EnclosingCodeLimitsTheSearch) {
  XELImport engine;
  AddTokens(engine, {"x"});
  engine.InsertOpenElement(engine.firstItem, kAuthor);  // outside TITLE-INFO
  engine.InsertOpenElement(engine.lastItem, kTitleInfo);
  EXPECT_EQ(engine.CloseElement(kTitleInfo, kAuthor), nullptr);
  EXPECT_EQ(engine.CloseElement(kB, kAuthor), nullptr);  // no enclosing element open
  EXPECT_NE(engine.CloseElement(0, kAuthor), nullptr);
  // The TITLE-INFO opened after it was dropped with it.
  EXPECT_EQ(engine.firstStyle, nullptr);
}

TEST(OpenElements, PackagePath) {
  XELImport engine;
  XELImportOEB* before = engine.AppendElement(kXELElemText);
  auto open = [&](std::uint8_t code) {
    // With a null position the marker goes to the end of the element list, so each "in" text lands
    // right after its own marker.
    XELImportStyle* style = engine.InsertOpenPackageElement(nullptr, code);
    engine.AppendElement(kXELElemText)->text = W("in");
    return style;
  };
  open(1);
  open(2);
  // firstStyle is the element opened first, hence the outermost.
  EXPECT_EQ(engine.FindOpenPackageElement(1), engine.firstStyle);
  XELImportOEB* after = engine.ClosePackageElement(0, 1);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->text.View(), u"in");
  EXPECT_EQ(engine.firstStyle, nullptr);
  // The inner marker became an element of kind 0; the outer one is gone.
  EXPECT_EQ(engine.firstElement, before);
  std::vector<int> kinds;
  for (XELImportOEB* element = engine.firstElement; element != nullptr; element = element->next)
    kinds.push_back(element->kind);
  // In order: the text before, the outer "in", the former marker of 2, the inner "in".
  EXPECT_EQ(kinds, (std::vector<int>{1, 1, 0, 1}));
}

TEST(Tokens, PreviousContentReadLineSplit) {
  XELImport engine;
  AddTokens(engine, {"ab", "  ", "c", "\n", "d", "$end", "e"});
  // Puts a control item between the end of part and "e"; the backward search steps over it and
  // then stops at the end of part.
  engine.InsertControlBefore(engine.lastItem, 1);
  EXPECT_EQ(engine.PreviousContentItem(engine.lastItem), nullptr);  // an end of part comes first
  EXPECT_EQ(engine.PreviousContentItem(engine.firstItem), nullptr);
  EXPECT_EQ(engine.PreviousContentItem(nullptr), nullptr);
  // Blanks count as content: the token before "c" is the space.
  EXPECT_EQ(engine.PreviousContentItem(engine.firstItem->next->next)->kind, kXELItemSpace);

  XELImportItem* cursor = engine.firstItem;
  // The line break is consumed but not returned, which leaves the cursor on "d".
  EXPECT_EQ(engine.ReadLine(cursor).View(), u"ab  c");
  EXPECT_EQ(cursor->text.View(), u"d");
  // The end of part and the control item add no text and do not stop the line.
  EXPECT_EQ(engine.ReadLine(cursor).View(), u"de");  // no line break: to the end
  EXPECT_EQ(cursor, nullptr);

  XELImportItem* word = engine.AppendItem(kXELItemWord);
  word->text = W("abcde");
  EXPECT_EQ(engine.SplitWordItem(word, 4), word);  // 4 is not below length - 1
  EXPECT_EQ(engine.SplitWordItem(word, 0), word);
  // 3 is below 5 - 1, so the word splits; a refused offset returns the word itself. The tail thus
  // has at least two units.
  XELImportItem* tail = engine.SplitWordItem(word, 3);
  EXPECT_EQ(word->text.View(), u"abc");
  EXPECT_EQ(tail->text.View(), u"de");
  EXPECT_EQ(word->next, tail);
}

// Q, U, J, D are 16, 20, 9, 3, whose 24 bits give 41 42 43. Groups run on across words and line
// breaks, characters outside the alphabet are skipped, and "=" ends the data, so a second "QUJD"
// after it is ignored. An unpadded rest such as "QUI" yields nothing.
TEST(Base64, Decoding) {
  struct Case {
    std::vector<std::string_view> words;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {{"QUJD"}, {0x41, 0x42, 0x43}},
      {{"QUI="}, {0x41, 0x42}},
      {{"QQ=="}, {0x41}},
      {{"QUJD=", "QUJD"}, {0x41, 0x42, 0x43}},
      {{"QU", "JD"}, {0x41, 0x42, 0x43}},
      {{"QUI"}, {}},
      {{"Q\xC3U*J D"}, {0x41, 0x42, 0x43}},
      {{"Q="}, {}},
  };
  for (const Case& c : cases) {
    XELImport engine;
    for (std::string_view word : c.words) {
      engine.AppendItem(kXELItemWord)->text = W(word);
      engine.AppendItem(kXELItemLineBreak);
    }
    XELImportItem* end = engine.AppendItem(kXELItemWord);
    end->text = W("QUJD");  // not read: it is the end
    XELImportImage* picture = engine.AppendImage(W("p1"), 1);
    engine.DecodeBase64(picture, engine.firstItem, end);
    EXPECT_EQ(std::vector<std::uint8_t>(picture->data, picture->data + picture->size), c.bytes) << c.words[0];
    // Spare room from growing is given back once decoding ends, even for an empty result.
    EXPECT_EQ(picture->capacity, static_cast<std::size_t>(picture->size));
  }
}

TEST(Base64, LongDataGrowsAndAppends) {
  XELImport engine;
  // 76 characters are 19 groups of 4, each giving 3 bytes: 57.
  const std::string line(76, 'A');  // 57 zero bytes a line
  for (int i = 0; i < 2000; ++i) engine.AppendItem(kXELItemWord)->text = W(line);
  XELImportImage* picture = engine.AppendImage(W("big"), 1);
  engine.DecodeBase64(picture, engine.firstItem, nullptr);
  EXPECT_EQ(picture->size, 57 * 2000);
  // The end token is exclusive, so just the first word is read again, and its 57 bytes follow the
  // data already there.
  engine.DecodeBase64(picture, engine.firstItem, engine.firstItem->next);  // appends
  EXPECT_EQ(picture->size, 57 * 2001);
}

}  // namespace
