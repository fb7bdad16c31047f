// Moving the laid-out text with fixed metrics: every character 10 pixels
// wide, a space 5, lines 20 high, a window 100 high.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "XEL_RenderParag.h"
#include "render_book.h"
#include "render_gui.h"

namespace {

class FixedMeasure : public XELRenderMeasure {
 public:
  void SetStyle(std::uint8_t, std::int32_t) override {}
  std::int32_t CharWidth(char16_t unit) override { return unit == u' ' ? 5 : 10; }
  std::int32_t FontHeight() override { return 16; }
  std::int32_t MaxCharWidth() override { return 10; }
  vcl::TColor FontColor() override { return 0; }
};

constexpr int kH = 100;

struct Nav {
  FixedMeasure measure;
  XELRenderParag e;
  TextBook book;

  // `lines(i)` lines of three 5-letter words for paragraph i.
  Nav(int paragraphs, int (*lines)(int), int cachePages = 1) {
    Gui();
    e.Measure = &measure;
    e.Proportional = true;
    e.ReformatText = true;
    e.FirstLineIndent = 0;
    e.Alignment = 1;
    e.WindowWidth = 200;
    e.WindowHeight = kH;
    e.CachePages = cachePages;
    std::vector<std::u16string> text;
    for (int i = 0; i < paragraphs; ++i) {
      std::u16string p;
      for (int k = 0; k < 3 * lines(i); ++k) p += std::u16string(k ? u" " : u"") + u"abcde";
      text.push_back(p);
    }
    book.Set(e, text);
    e.Relayout();
  }

  XELRenderLineObject* FirstLine() const { return e.Paragraphs.first != nullptr ? e.Paragraphs.first->first : nullptr; }
  XELRenderLineObject* Paragraph(int n) const {
    for (XELRenderParagObject* p = e.Paragraphs.first; p != nullptr; p = p->next)
      if (p->Number == n) return p->first;
    return nullptr;
  }
  void MoveBy(int d) {
    XELRenderLineObject* l = FirstLine();
    l->MoveTo(l->Y + d, true);
  }

  // The chain holds consecutive paragraphs with lines placed one after the
  // other, reaching just past the layout window at both ends, and the screen
  // lines are exactly the visible non-empty lines, top to bottom.
  void CheckInvariants() const {
    const int count = e.ParagraphIndex.count - 1;
    const XELRenderParagObject* first = e.Paragraphs.first;
    const XELRenderParagObject* last = e.Paragraphs.last;
    ASSERT_NE(first, nullptr);
    for (const XELRenderParagObject* p = first; p->next != nullptr; p = p->next)
      ASSERT_EQ(p->next->Number, p->Number + 1);
    for (const XELRenderLineObject* l = first->first; l->Next() != nullptr; l = l->Next())
      ASSERT_EQ(l->Next()->Y, l->Y + l->Height);
    // A lone layout stays even when it has left the layout window.
    if (first->Number > 0 && first != last) {
      EXPECT_LE(first->first->Y, e.LayoutTop);
      EXPECT_GT(first->last->Y + first->last->TextBottom, e.LayoutTop);
    }
    if (last->Number < count - 1 && first != last) {
      EXPECT_GE(last->last->Y + last->last->Height, e.LayoutBottom);
      EXPECT_LT(last->first->Y + last->first->TextTop, e.LayoutBottom);
    }
    const XELRenderScreenLine* s = e.ScreenLines.first;
    for (const XELRenderLineObject* l = first->first; l != nullptr; l = l->Next()) {
      const bool visible = l->TextTop != l->TextBottom && l->Y + l->TextTop >= 0 && l->Y + l->TextBottom <= kH;
      if (!visible) {
        EXPECT_EQ(l->ScreenLine, nullptr);
        continue;
      }
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(s->Line, l);
      EXPECT_EQ(l->ScreenLine, s);
      s = s->next;
    }
    EXPECT_EQ(s, nullptr);
  }
};

int OneLine(int) {
  return 1;
}
int Varied(int i) {
  return i % 3 + 1;
}

}  // namespace

TEST(Navigation, ScrollingThroughTheBookKeepsTheCacheWindow) {
  for (int cache : {1, 0, 3}) {
    SCOPED_TRACE(cache);
    Nav t(60, &Varied, cache);
    EXPECT_EQ(t.e.LayoutTop, -cache * kH);
    EXPECT_EQ(t.e.LayoutBottom, (cache + 1) * kH);
    t.CheckInvariants();
    EXPECT_TRUE(t.e.CanScroll(true));
    int steps = 0, lastFirst = 0;
    bool dropped = false;
    while (t.e.CanScroll(false) && steps < 2000) {
      t.MoveBy(-7);
      ++steps;
      t.CheckInvariants();
      if (HasFatalFailure()) return;
      EXPECT_GE(t.e.Paragraphs.first->Number, lastFirst);
      lastFirst = t.e.Paragraphs.first->Number;
      dropped = dropped || lastFirst > 0;
    }
    EXPECT_TRUE(dropped);
    // The end: the last line has left the window at the top, within a
    // twentieth of a line.
    ASSERT_FALSE(t.e.CanScroll(false));
    const XELRenderParagObject* last = t.e.Paragraphs.last;
    EXPECT_TRUE(last->LastParagraph);
    EXPECT_LT(last->last->Y + last->last->Height - t.e.LineHeight20, 1);
    EXPECT_GE(last->last->Y + last->last->Height - t.e.LineHeight20, 1 - 7);
    EXPECT_TRUE(t.e.CanScroll(true));
    // And back to the start, where the first line leaves at the bottom.
    steps = 0;
    while (t.e.CanScroll(true) && steps < 2000) {
      t.MoveBy(11);
      ++steps;
      t.CheckInvariants();
      if (HasFatalFailure()) return;
    }
    ASSERT_FALSE(t.e.CanScroll(true));
    EXPECT_EQ(t.e.Paragraphs.first->Number, 0);
    EXPECT_GE(t.FirstLine()->Y, kH);
    EXPECT_LT(t.FirstLine()->Y, kH + 11);
    EXPECT_TRUE(t.e.CanScroll(false));
  }
}

TEST(Navigation, WithoutDroppingNothingIsLaidOutBeyondTheWindow) {
  Nav t(40, &OneLine);
  t.e.FreeParagraphs();
  XELRenderParagObject& p = XELRenderParagObject::Create(&t.e, 10);
  p.first->MoveTo(0, false);
  // Lines of 20 from 0: paragraphs 10 to 14 fill the window, and above it
  // only the paragraph that touches its top is made.
  EXPECT_EQ(t.e.Paragraphs.first->Number, 9);
  EXPECT_EQ(t.e.Paragraphs.last->Number, 14);
  EXPECT_EQ(t.e.ScreenLines.count, 5);
  p.first->MoveTo(0, true);
  EXPECT_EQ(t.e.Paragraphs.first->Number, 5);
  EXPECT_EQ(t.e.Paragraphs.last->Number, 19);
}

TEST(Navigation, WalkingCrossesParagraphsAndStopsAtTheEnds) {
  Nav t(3, &Varied);
  ASSERT_EQ(t.e.Paragraphs.count, 3);
  int lines = 0, words = 0;
  XELRenderLineObject* l = t.FirstLine();
  XELRenderLineObject* lastLine = nullptr;
  for (; l != nullptr; l = l->Next()) {
    ++lines;
    lastLine = l;
  }
  EXPECT_EQ(lines, 1 + 2 + 3);
  for (l = lastLine; l->Prev() != nullptr;) l = l->Prev();
  EXPECT_EQ(l, t.FirstLine());
  for (XELRenderWordObject* w = t.FirstLine()->first; w != nullptr; w = w->Next()) ++words;
  EXPECT_EQ(words, 18 + 3);  // and each paragraph's first letter split off
}

TEST(Navigation, TopPositionIsTheFirstVisibleLineElseTheMiddle) {
  Nav t(30, &OneLine);
  std::int64_t pos = -5;
  std::int32_t y = -5;
  XELRenderLineObject* p3 = t.Paragraph(3);
  p3->MoveTo(13, true);
  EXPECT_EQ(t.e.GetTopPosition(pos, y), p3);
  EXPECT_EQ(pos, t.e.ParagraphIndex.PositionAt(3));
  EXPECT_EQ(y, 13);
  // All text below the window: its first line, at half the window.
  t.e.FreeParagraphs();
  XELRenderParagObject::Create(&t.e, 0).first->MoveTo(kH + 50, false);
  ASSERT_EQ(t.e.ScreenLines.first, nullptr);
  EXPECT_EQ(t.e.GetTopPosition(pos, y), t.FirstLine());
  EXPECT_EQ(pos, 0);
  EXPECT_EQ(y, kH / 2);
  // All text above it (a short book): the last line.
  Nav shortBook(3, &OneLine);
  shortBook.MoveBy(-500);
  ASSERT_EQ(shortBook.e.ScreenLines.first, nullptr);
  EXPECT_EQ(shortBook.e.GetTopPosition(pos, y), shortBook.e.Paragraphs.last->last);
  EXPECT_EQ(pos, shortBook.e.ParagraphIndex.PositionAt(2));
  EXPECT_EQ(y, kH / 2);
  t.e.FreeParagraphs();
  EXPECT_EQ(t.e.GetTopPosition(pos, y), nullptr);
  EXPECT_EQ(pos, 0);
  EXPECT_EQ(y, 0);
  EXPECT_FALSE(t.e.CanScroll(true));
  EXPECT_FALSE(t.e.CanScroll(false));
}

TEST(Navigation, WaveOffsets) {
  struct Step {
    int d;
    int O, E;
  };
  // From lines at 0, 20, 40 ... with the wave at the top. E grows to what
  // the first line that does not fit below the wave leaves of the window.
  const Step forward[] = {{-30, 30, 0}, {-30, 60, 0}, {-45, 5, 0}, {-60, 0, 5}, {-10, 10, 5}, {5, 5, 5}, {51, 0, 19}};
  Nav t(60, &OneLine);
  t.e.ReadingMode = 2;
  t.MoveBy(0);
  for (const Step& s : forward) {
    t.MoveBy(s.d);
    EXPECT_EQ(t.e.WaveOffset, s.O) << s.d;
    EXPECT_EQ(t.e.WaveExtraOffset, s.E) << s.d;
  }
  // A big jump resets the wave, in the Wave Jump mode too, unless a step
  // probes how the wave follows the move.
  t.e.ReadingMode = 6;
  t.e.WaveOffset = 10;
  t.MoveBy(-60);
  EXPECT_EQ(t.e.WaveOffset, 0);
  t.e.WaveOffset = 10;
  t.e.WaveProbe = 1;
  t.MoveBy(-60);
  EXPECT_EQ(t.e.WaveOffset, 70);
  t.e.WaveProbe = 0;
}

TEST(Navigation, EveryLineMoveClearsThePageStepFlag) {
  Nav t(60, &OneLine);
  t.MoveBy(0);
  t.e.PageStepFlag = 1;
  t.MoveBy(-5);
  EXPECT_EQ(t.e.PageStepFlag, 0);
}

TEST(Navigation, WaveGoingBackPastTheTopShowsThePageAbove) {
  Nav t(60, &OneLine);
  t.e.ReadingMode = 2;
  XELRenderLineObject* p5 = t.Paragraph(5);
  ASSERT_NE(p5, nullptr);
  p5->MoveTo(0, true);
  t.e.WaveOffset = 10;
  t.e.WaveExtraOffset = 0;
  p5->MoveTo(20, true);
  EXPECT_EQ(t.e.WaveOffset, 80);
  EXPECT_EQ(t.e.WaveExtraOffset, 20);
  EXPECT_EQ(p5->Y, 10);
  // Below the wave the page moved down by O, above it the next page.
  const struct {
    int paragraph;
    int waveY;
  } expected[] = {{4, 70}, {5, 10}, {6, 30}, {7, 50}, {8, 70}, {9, INT_MAX}};
  const XELRenderScreenLineWave* w = t.e.WaveLines.first;
  for (const auto& x : expected) {
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Line, t.Paragraph(x.paragraph)) << x.paragraph;
    EXPECT_EQ(w->Y, x.waveY) << x.paragraph;
    w = w->next;
  }
  EXPECT_EQ(w, nullptr);
  EXPECT_EQ(t.e.WaveLines.current, t.Paragraph(5)->WaveLine);
  // Screen lines: lines whose top is inside the window.
  const XELRenderScreenLine* s = t.e.ScreenLines.first;
  for (int n = 5; n <= 9; ++n, s = s->next) {
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Line, t.Paragraph(n));
  }
  EXPECT_EQ(s, nullptr);
}

TEST(Navigation, BookPagesSpreadLinesOverTheColumns) {
  struct Expect {
    int paragraph, column, y;
  };
  const Expect topDown[] = {{0, 0, 5}, {1, 0, 25}, {2, 1, 5}, {3, 1, 25}};
  const Expect bottomUp[] = {{1, 0, 15}, {2, 0, 35}, {3, 1, 15}, {4, 1, 35}};
  for (bool placed : {true, false}) {
    Nav t(20, &OneLine);
    t.e.BookMode = true;
    XELSkinColumnObject& c0 = t.e.Skin.AddColumn(10, 5, 50);
    XELSkinColumnObject& c1 = t.e.Skin.AddColumn(200, 5, 50);
    XELSkinColumnObject* columns[] = {&c0, &c1};
    t.e.ScreenLines.Clear();
    t.e.PositionPlaced = placed;
    t.Paragraph(0)->MoveTo(0, true);
    const XELRenderScreenLine* s = t.e.ScreenLines.first;
    for (const Expect& x : placed ? topDown : bottomUp) {
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(s->Line, t.Paragraph(x.paragraph));
      EXPECT_EQ(s->Column, columns[x.column]) << x.paragraph;
      EXPECT_EQ(s->ColumnLeft, columns[x.column]->ScaledLeftValue);
      EXPECT_EQ(s->ColumnY, x.y) << x.paragraph;
      s = s->next;
    }
    // The line that found no column has no screen line.
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(t.Paragraph(placed ? 4 : 0)->ScreenLine, nullptr);
  }
}
