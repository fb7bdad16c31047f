// Bookmarks and chapters of the open book as the bookmarks window lists
// them, the text a new bookmark takes from the screen, the fragment a
// position file records, and the touch buttons kept in the configuration.
#include <gtest/gtest.h>

#include <algorithm>

#include "XELStringUtils.h"
#include "XEL_Bookmarks.h"
#include "XEL_Options.h"
#include "XEL_TouchButtons.h"
#include "fixed_layout.h"

namespace {

XELWideString W(std::u16string_view s) {
  return XELWideString(s);
}

std::vector<std::u16string> Texts(const std::vector<XELChapter>& chapters) {
  std::vector<std::u16string> out;
  for (const XELChapter& c : chapters) out.emplace_back(c.text.View());
  return out;
}

}  // namespace

TEST(Bookmarks, PercentCaptions) {
  EXPECT_EQ(XELPercentCaption(XELBookmarkPercent(123, 0, 1000)), W(u"12.3%"));
  EXPECT_EQ(XELPercentCaption(XELBookmarkPercent(500, 0, 1000)), W(u"50%"));
  EXPECT_EQ(XELPercentCaption(XELBookmarkPercent(0, 0, 1000)), W(u"0%"));
  EXPECT_EQ(XELPercentCaption(XELBookmarkPercent(3, 0, 10)), W(u"30%")) << "0.1 x 300 carries no float noise";
  EXPECT_EQ(XELPercentCaption(XELBookmarkPercent(1, 0, 3)), W(u"33.3%"));
  EXPECT_EQ(XELBookmarkPercent(5, 5, 5), 0) << "a book without text";
  XELSetDecimalSeparator(u',');
  EXPECT_EQ(XELPercentCaption(12.3), W(u"12,3%"));
  XELSetDecimalSeparator(u'.');
}

TEST(Bookmarks, SelectionRuleAndDisplayText) {
  const struct {
    std::vector<std::int64_t> rows;
    std::int64_t target;
    std::int32_t selected;
  } cases[] = {
      {{100, 500, 700}, 500, 0},  // a bookmark exactly at the target is not the one selected
      {{600, 700}, 500, 0},       // the first row at or after the target when it is the first
      {{100, 300}, 500, -1},      // none at or after the target: nothing
      {{100, 200, 300, 900}, 500, 2}, {{}, 0, -1}, {{500}, 500, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(XELSelectRow(c.rows, c.target), c.selected) << c.target;
  EXPECT_EQ(XELBookmarkDisplayText(W(u"one\r\ntwo\tthree")), W(u"one  two three"));
}

TEST(Bookmarks, ChaptersComeFromOption2306AndTheParagraphText) {
  FixedLayout f({1});
  f.book.Set(f.e, {u"\tChapter One begins", u"text text", u"Second  part here", u"more", u"Last"});
  XELOpt* headings = f.e.BookOptions.FindOrAdd(2306);
  headings->SetInt(0, 2);  // two pieces: "Chapter One"
  headings->SetInt(2, 0);  // no count still reads one piece
  headings->SetInt(4, 1);
  headings->SetInt(7, 1);  // no such paragraph: left out
  const std::vector<XELChapter> chapters = XELReadChapters(f.e);
  EXPECT_EQ(Texts(chapters), (std::vector<std::u16string>{u"Chapter One", u"Second", u"Last"}))
      << "the tab that starts the first piece is trimmed away";
  ASSERT_EQ(chapters.size(), 3u);
  EXPECT_EQ(chapters[1].paragraph, 2);
  EXPECT_EQ(chapters[1].start, f.e.ParagraphIndex.PositionAt(2));
  // A book without option 2306 has no chapters.
  FixedLayout plain({1});
  EXPECT_TRUE(XELReadChapters(plain.e).empty());
}

TEST(Bookmarks, FragmentEndsAfterTheParagraphThatPassesTheLimit) {
  FixedLayout f({1});
  const std::u16string long60(60, u'x');
  f.book.Set(f.e, {u"skip me", u"a <b> c", long60, long60, long60, u"never"});
  const std::int64_t second = f.e.ParagraphIndex.PositionAt(1);
  const XELWideString text = XELPositionFragment(f.e, second + 2);
  EXPECT_EQ(text.View(), u"a b c\r\n" + long60 + u"\r\n" + long60 + u"\r\n");
  EXPECT_TRUE(XELPositionFragment(f.e, f.e.ParagraphIndex.PositionAt(5)).View().starts_with(u"never\r\n"));
}

// A paragraph hard-wrapped in its source holds a line end between two of
// its words: the fragment parts them with a blank as it does at spaces.
TEST(Bookmarks, FragmentKeepsABlankAtEachSourceLineEnd) {
  XELRenderParag e;
  std::vector<XELRenderAtom> atoms;
  const auto add = [&](std::int32_t kind, std::u16string text, std::int64_t at, std::int32_t count = 0) {
    XELRenderAtom a;
    a.kind = kind;
    a.count = count;
    a.text = XELWideString(text);
    a.start = at;
    a.end = at + std::max<std::int64_t>(1, static_cast<std::int64_t>(text.size()));
    atoms.push_back(a);
  };
  add(XELRenderAtom::Text, u"well", 0);
  add(XELRenderAtom::ParagraphEnd, u"", 4);  // the source's line end
  add(XELRenderAtom::Text, u"married,", 5);
  add(XELRenderAtom::ParagraphEnd, u"", 13);
  add(XELRenderAtom::Text, u"said", 14);
  add(XELRenderAtom::Spaces, u"", 18, 1);
  add(XELRenderAtom::Text, u"she.", 19);
  add(XELRenderAtom::ParagraphEnd, u"", 23);
  add(XELRenderAtom::Text, u"Next", 24);
  add(XELRenderAtom::ParagraphEnd, u"", 28);
  ServeAtoms(e, {0, 24, 29}, atoms);
  EXPECT_EQ(XELPositionFragment(e, 0).View(), u"well married, said she.\r\nNext\r\n");
}

TEST(Bookmarks, ScreenMillionths) {
  FixedLayout f({3, 3, 3, 3, 3, 3});
  const std::int32_t end = static_cast<std::int32_t>(f.e.ParagraphIndex.PositionAt(f.e.ParagraphIndex.count - 1));
  f.PlaceFirstLineAt(0);
  EXPECT_EQ(XELScreenMillionths(f.e, 0, end), 0);
  XELRenderLineObject* third = f.FirstLine()->Next()->Next();
  third->MoveTo(0, true);
  ASSERT_NE(f.e.ScreenLines.first, nullptr);
  const std::int64_t at = f.e.ScreenLines.first->Line->StartPos;
  EXPECT_EQ(XELScreenMillionths(f.e, 0, end), static_cast<std::int32_t>((at * 1000000 + end / 2) / end));
  f.PlaceFirstLineAt(-100000);  // the text has run past the top
  EXPECT_EQ(XELScreenMillionths(f.e, 0, end), 1000000);
}

TEST(Bookmarks, NewBookmarkTextFromTheScreen) {
  FixedLayout f({2, 2, 2, 2, 2, 2, 2, 2});
  f.PlaceFirstLineAt(0);
  std::int32_t position = -1;
  XELWideString text;
  EXPECT_FALSE(XELBookmarkFromScreen(f.e, 0, position, text)) << "the very start needs a selection";

  // From the second line on: the rest of the paragraph, then the next
  // paragraphs after CR LF and a blank, while the text stays short.
  XELRenderLineObject* second = f.FirstLine()->Next();
  second->MoveTo(0, true);
  ASSERT_TRUE(XELBookmarkFromScreen(f.e, static_cast<std::int32_t>(second->StartPos), position, text));
  EXPECT_EQ(position, second->StartPos);
  EXPECT_TRUE(text.View().starts_with(u"abcde abcde abcde\r\n abcde abcde abcde abcde abcde abcde\r\n abcde"));
  EXPECT_EQ(f.e.Bookmarks.Add(position, text), false);
  EXPECT_EQ(f.e.Bookmarks.Add(position, text), true) << "an exact duplicate is not added";
  EXPECT_EQ(f.e.Bookmarks.Add(position + 1, text), false) << "the same text elsewhere is";
  EXPECT_EQ(f.e.Bookmarks.count, 2);

  // With a selection: exactly the selected words, even at the start.
  f.PlaceFirstLineAt(0);
  f.e.SelectionStart = f.FirstLine()->first;
  f.e.SelectionEnd = f.FirstLine()->Next()->first;
  ASSERT_TRUE(XELBookmarkFromScreen(f.e, 0, position, text));
  EXPECT_EQ(text, W(u"abcde abcde abcde abcde"));
  EXPECT_EQ(position, 0);
  f.e.SelectionStart = f.e.SelectionEnd = nullptr;

  // Fixed-width text keeps the line breaks of the laid-out lines.
  f.e.Proportional = false;
  second->MoveTo(0, true);
  ASSERT_TRUE(XELBookmarkFromScreen(f.e, static_cast<std::int32_t>(second->StartPos), position, text));
  EXPECT_TRUE(text.View().starts_with(u"abcde abcde abcde\r\n\r\nabcde"))
      << std::string(text.View().begin(), text.View().end());
}

TEST(TouchButtons, SavingRenumbersTheButtons) {
  XELOpt record;
  record.SetText(0, W(u"Zero"));
  record.SetText(1, W(u"One"));
  record.SetText(5, W(u"Five"));
  record.SetInt(4096, 0x2041);
  record.SetInt(4101, 0x12345);  // above 16 bits
  XELTouchButton buttons;
  buttons.LoadFromOptions(record);
  ASSERT_EQ(buttons.count, 3);
  EXPECT_EQ(buttons.At(0)->shortcut, 0x2041);
  EXPECT_EQ(buttons.At(1)->shortcut, 0) << "a text without a shortcut child";
  EXPECT_EQ(buttons.At(2)->text, W(u"Five"));
  EXPECT_EQ(buttons.At(2)->shortcut, 0x12345);

  XELOpt saved;
  buttons.SaveToOptions(saved);
  std::vector<std::uint32_t> ids;
  for (const XELOpt* c = saved.FirstChild(); c != nullptr; c = saved.NextChild(c)) ids.push_back(c->Id());
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{0, 1, 2, 4096, 4097, 4098}));
  EXPECT_EQ(saved.GetInt(4098, -1), 0x2345) << "the low 16 bits";
  EXPECT_EQ(saved.Find(2)->AsText(), W(u"Five"));

  buttons.At(0)->picture = std::make_unique<vcl::TBitmap>(4, 4);
  buttons.FreeImages();
  EXPECT_EQ(buttons.At(0)->picture, nullptr);
  buttons.current = buttons.At(2);
  buttons.LoadFromOptions(XELOpt());
  EXPECT_EQ(buttons.count, 0) << "an empty subtree leaves no buttons";
  EXPECT_EQ(buttons.current, nullptr);
}
