// The print engine's parsing, layout, drawing and hit test, measured with
// fixed advances (half the font height per unit) so that every position is
// plain arithmetic.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "XEL_PrintEngine.h"
#include "print_engine_fixed.h"

namespace {

// Turns UTF-16 into plain bytes so that results compare with ordinary literals and print readably.
// Each unit from 128 up becomes one question mark, so a surrogate pair gives two.
std::string Narrow(std::u16string_view s) {
  std::string out;
  for (char16_t c : s) out += c < 128 ? static_cast<char>(c) : '?';
  return out;
}

struct Block {
  FixedCanvas canvas;
  XEL_PrintEngine engine;
  XEL_PrintEngine_Page_Text* text = nullptr;
  int result = -1;

  explicit Block(std::int32_t width = 1000, std::int32_t height = 1000) {
    engine.SetPageSize(width, height, 96);
    text = new XEL_PrintEngine_Page_Text(engine.AddPage(&canvas));
    text->State.EscapeChar = u'/';
    text->State.Font.Name = "Arial";
    text->State.Font.Height = 10;
    text->TextRect = {0, 0, width, height};
    text->FrameRect = text->TextRect;
    // Style 4 draws no frame, so the recorded outputs come from text and fills unless a test picks
    // another style.
    text->State.FrameStyle = 4;
  }
  // As the tests below show, 0 means the text fits, 1 that not even one unit has room, 2 that it
  // overflows the rectangle and 3 that a word had to be broken.
  int Set(std::u16string_view s) { return result = text->SetText(s); }
  // The texts drawn, one line per distinct y, words separated by "|".
  std::string Drawn() {
    // Outputs of an earlier drawing would otherwise be listed again, so Drawn can be called
    // repeatedly.
    canvas.ops.clear();
    text->Draw();
    std::string out;
    std::int32_t lastY = INT32_MIN;
    for (const auto& op : canvas.ops) {
      // Fills and pen moves are skipped, and so is a lone space, which the engine draws when a
      // space run has a filled background. Lines are told apart by y alone, so words of different
      // heights on one line would appear as separate lines.
      if ((op.kind != FixedCanvas::Op::Text && op.kind != FixedCanvas::Op::Clipped) || op.text == u" ") continue;
      if (!out.empty()) out += op.y != lastY ? "\n" : "|";
      out += Narrow(op.text);
      lastY = op.y;
    }
    return out;
  }
};

TEST(PrintEngine, PageSizeBelowOneDotPerInchRaisesAndKeepsTheOldValues) {
  XEL_PrintEngine engine;
  engine.SetPageSize(640, 480, 96);
  try {
    // The width and height passed here are valid by themselves, yet they must not be stored
    // either: the resolution is refused before anything changes.
    engine.SetPageSize(100, 100, 0);
    FAIL() << "no error";
  } catch (const XELPrintEngineError& e) {
    EXPECT_STREQ(XELPrintEngineError::Unit(), "XEL_Print_Engine");
    EXPECT_NE(std::string(e.what()).find("XEL_Print_Engine"), std::string::npos);
  }
  EXPECT_EQ(engine.PageWidth(), 640);
  EXPECT_EQ(engine.PageHeight(), 480);
  EXPECT_DOUBLE_EQ(engine.DotsPerMm(), 96 / 25.4);
  EXPECT_NEAR(engine.DotsPerMm(), 3.779527559, 1e-9);
}

TEST(PrintEngine, PagesAndBlocksLinkInOrderAndUnlinkWhenDeleted) {
  FixedCanvas canvas;
  XEL_PrintEngine engine;
  engine.SetPageSize(10, 20, 72);
  auto* p1 = engine.AddPage(&canvas);
  auto* p2 = engine.AddPage(&canvas);
  EXPECT_EQ(engine.FirstPage(), p1);
  EXPECT_EQ(p1->Next, p2);
  EXPECT_EQ(p2->Prev, p1);
  // A page takes the size and resolution that the engine holds when AddPage is called.
  EXPECT_EQ(p2->Width, 10);
  EXPECT_DOUBLE_EQ(p2->DotsPerMm, 72 / 25.4);
  auto* a = new XEL_PrintEngine_Page_Text(p1);
  auto* b = new XEL_PrintEngine_Page_Text(p1);
  EXPECT_EQ(a->Canvas, &canvas);
  // Deleting the first block has to move the page's head pointer and clear the back link of the
  // next block; otherwise both would point at freed memory.
  delete a;
  EXPECT_EQ(p1->FirstText, b);
  EXPECT_EQ(b->Prev, nullptr);
  // The page goes while block b is still linked to it, so b is not used after this.
  delete p1;
  EXPECT_EQ(engine.FirstPage(), p2);
  engine.Clear();
  EXPECT_EQ(engine.FirstPage(), nullptr);
  EXPECT_EQ(engine.LastPage(), nullptr);
}

TEST(PrintEngine, FreeEscapeCharIsTheFirstUnusedUnitFrom0x80) {
  EXPECT_EQ(XEL_PrintEngine::FreeEscapeChar(u"plain text /"), 0x0080);
  EXPECT_EQ(XEL_PrintEngine::FreeEscapeChar(u"a\u0080b\u0081"), 0x0082);
  std::u16string all;
  // The counter is wider than char16_t on purpose: a 16-bit one would wrap from 0xFFFF to 0 and
  // the loop would never end. With every unit from 0x80 up taken, the search falls back to the
  // slash.
  for (std::uint32_t c = 0x80; c <= 0xFFFF; ++c) all += static_cast<char16_t>(c);
  EXPECT_EQ(XEL_PrintEngine::FreeEscapeChar(all), u'/');
}

TEST(PrintEngine, AFreshStateIsEmptyButForBackgroundAndLineSpacing) {
  const XEL_PrintEngine_Text_State s;
  EXPECT_EQ(s.Font.BackColor, 0xFFFFFFu);
  EXPECT_EQ(s.LineSpacing, 1.0);
  XEL_PrintEngine_Text_State expected;
  expected.Font = {};
  expected.Font.BackColor = 0xFFFFFF;
  EXPECT_TRUE(s.Font.Name.empty());
  // The bitwise or is zero exactly when all of these fields are zero, so one check covers them.
  EXPECT_EQ(s.Font.Height | s.Font.Color | s.Font.Style | s.LayoutFlags | s.Alignment | s.FrameSides | s.EscapeChar, 0);
  EXPECT_EQ(s.ParagraphSpacing, 0.0);
}

// Commands and their fall-backs: what is drawn, and the state they leave.
TEST(PrintEngine, CommandsAndTheirFallBacks) {
  struct Case {
    const char16_t* text;
    const char* drawn;
    // May be empty, in which case the drawn text alone is compared.
    std::function<void(const XEL_PrintEngine_Page_Text&)> check;
  };
  const auto height = [](std::int32_t h) {
    // The value is captured by copy because the returned check outlives the call that made it.
    return [h](const XEL_PrintEngine_Page_Text& t) { EXPECT_EQ(t.State.Font.Height, h); };
  };
  const auto sides = [](std::uint8_t s) {
    return [s](const XEL_PrintEngine_Page_Text& t) { EXPECT_EQ(t.State.FrameSides, s); };
  };
  // A command that cannot be carried out loses its escape character and the rest is drawn as text,
  // with the state unchanged: a side list with a wrong digit sets no side at all. Sizes are cut to
  // whole dots, so 10 mm at 96 dots per inch is 37.8 and gives 37. The factor 2.5 on height 10
  // gives 25. A restore after a save brings height 10 back, while one without a save leaves no
  // escape character, so later commands are plain text.
  const Case cases[] = {
      {u"/h0/x", "h0x", height(10)},
      {u"/Q", "Q", nullptr},
      {u"ab/", "ab", nullptr},
      {u"one\ttwo\rthree", "onetwothree", nullptr},
      {u"/x0041", "A", nullptr},
      {u"a/x000Ab", "a b", nullptr},
      {u"/x004", "x004", nullptr},
      {u"/tx", "x", nullptr},
      {u"a/t\nb", "a b", nullptr},
      {u"a/t/b", "a/b", nullptr},
      {u"a//tb", "ab", nullptr},
      {u"/l1111", "", sides(0xF)},
      {u"/l0001", "", sides(0x1)},
      {u"/l1000", "", sides(0x8)},
      {u"/l10z0x", "l10z0x", sides(0)},
      {u"/F10/", "", height(37)},
      {u"/H2.5/", "", height(25)},
      {u"/H0.01/", "H0.01", height(10)},
      {u"/h65537/", "h65537", height(10)},
      {u"/h12345678/", "h12345678", height(10)},
      {u"/h-5/", "h-5", height(10)},
      {u"/h40/", "", height(40)},
      {u"/L1.5e0/", "", [](const auto& t) { EXPECT_EQ(t.State.LineSpacing, 1.5); }},
      {u"/L1./", "L1.", [](const auto& t) { EXPECT_EQ(t.State.LineSpacing, 1.0); }},
      {u"/L17/", "L17", [](const auto& t) { EXPECT_EQ(t.State.LineSpacing, 1.0); }},
      {u"/c0000FF/", "", [](const auto& t) { EXPECT_EQ(t.State.Font.Color, 0x0000FFu); }},
      {u"/c00FG00/", "c00FG00", nullptr},
      {u"/a4", "a4", [](const auto& t) { EXPECT_EQ(t.State.Alignment, 0); }},
      {u"/e3", "", [](const auto& t) { EXPECT_EQ(t.State.FrameStyle, 3); }},
      {u"/b1/b2", "b2", [](const auto& t) { EXPECT_EQ(t.State.Font.Style, kPrintBold); }},
      {u"/fCourier New/", "", [](const auto& t) { EXPECT_EQ(t.State.Font.Name, "Courier New"); }},
      {u"/r", "", [](const auto& t) { EXPECT_EQ(t.State.EscapeChar, 0); }},
      {u"/r/b1", "/b1", nullptr},
      {u"/w/h20//r", "", height(10)},
      {u"/A5/", "",
       [](const auto& t) {
         // A margin of 5 on both sides needs 10 dots and the frame has 8, so the rectangle stays
         // as it was.
         EXPECT_EQ(t.TextRect, (XEL_PrintRect{0, 0, 8, 1000}));
       }},
      {u"/A3/", "",
       [](const auto& t) {
         // Margins of 3 on both sides leave 2 of the 8 dots, from 3 to 5, and the height shrinks
         // likewise from 1000 to 994.
         EXPECT_EQ(t.TextRect, (XEL_PrintRect{3, 3, 5, 997}));
         EXPECT_EQ(t.State.Margin, 3);
       }},
      {u"one\ntwo", "one two", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.text));
    Block b;
    b.text->FrameRect = {0, 0, 8, 1000};
    b.text->TextRect = {0, 0, 8, 1000};
    // The frame is 8 wide for the margin cases, too narrow for most texts here. Without wrapping
    // and without the height check they still stay on one line, and the result of Set is not
    // compared.
    b.text->State.LayoutFlags = kPrintNoWrap | kPrintIgnoreHeight;
    b.Set(c.text);
    EXPECT_EQ(b.Drawn(), c.drawn);
    if (c.check) c.check(*b.text);
  }
}

TEST(PrintEngine, LineFeedsAreParagraphsWithFlag1) {
  Block b;
  b.text->State.LayoutFlags = kPrintParagraphs;
  // Three ways to end a paragraph in one text: a line feed, a line feed given by its code, and the
  // break command. Four lines of 10 make the total of 40.
  EXPECT_EQ(b.Set(u"one\ntwo/x000Athree/=four"), 0);
  EXPECT_EQ(b.Drawn(), "one\ntwo\nthree\nfour");
  EXPECT_EQ(b.text->TotalHeight, 40);
}

TEST(PrintEngine, SoftHyphenAndBreakPoint) {
  // The third text could also break after "hyph", but the last point that still fits is taken:
  // "hyph" and "en-" are 20 + 15 = 35 of 40. The unused first point draws no hyphen, though it
  // still splits the word in two.
  for (const auto& [text, drawn] :
       {std::pair{u"hyphen/-ation", "hyphen-\nation"}, std::pair{u"hyphen/^ation", "hyphen\nation"},
        std::pair{u"hyph/-en/-ation", "hyph|en-\nation"}}) {
    Block b(40);  // room for "hyphen-" (35), not "hyphenation" (55)
    EXPECT_EQ(b.Set(text), 0);
    EXPECT_EQ(b.Drawn(), drawn);
  }
  Block wide;
  wide.Set(u"hyphen/-ation");
  EXPECT_EQ(wide.Drawn(), "hyphen|ation");  // no hyphen where nothing breaks
}

TEST(PrintEngine, WordTooWideIsBrokenOrShrunk) {
  Block broken(40);
  // Ten units need 50 dots and 40 hold eight, so the word is cut after "abcdefgh".
  EXPECT_EQ(broken.Set(u"abcdefghij"), 3);
  EXPECT_EQ(broken.Drawn(), "abcdefgh\nij");

  // In a chunk of two formats the break falls in the word that passes the width.
  Block chunk(30);
  // Six units fit in 30: three of the plain word and three of the bold one, whose last two go to
  // the next line.
  EXPECT_EQ(chunk.Set(u"abc/b1/defgh"), 3);
  EXPECT_EQ(chunk.Drawn(), "abc|def\ngh");

  Block none(4);
  // A unit is 5 wide and the block 4, so nothing can be placed; the word list stays empty and Draw
  // has to cope with that.
  EXPECT_EQ(none.Set(u"a"), 1);
  EXPECT_TRUE(none.text->Words().empty());
  EXPECT_EQ(none.Drawn(), "");

  Block shrunk(40);
  shrunk.text->State.LayoutFlags = 0x07;
  // Shrinking removes the need for a break, so the result is 0 and not 3.
  EXPECT_EQ(shrunk.Set(u"abcdefghij"), 0);
  EXPECT_EQ(shrunk.Drawn(), "abcdefghij");
  EXPECT_LT(shrunk.text->Shrink, 1.0);
  ASSERT_EQ(shrunk.text->Words().size(), 1u);
  EXPECT_LE(shrunk.text->Words().front().Width, 40);
  // The largest height that fits: 9 dots (advance 4) is 40 wide.
  EXPECT_EQ(shrunk.text->Words().front().ActualHeight, 9);

  // Without flag 0x04 a broken word counts as fitting.
  Block kept(40);
  kept.text->State.LayoutFlags = 0x03;
  EXPECT_EQ(kept.Set(u"abcdefghij"), 3);
  EXPECT_EQ(kept.text->Shrink, 1.0);
}

TEST(PrintEngine, OverflowIsResultTwoAndStillDrawn) {
  Block tall(30, 15);
  // "one two" needs 35 of 30 dots, hence one word on each line and a height of 30.
  EXPECT_EQ(tall.Set(u"one two three"), 2);  // three lines of 10 in 15
  EXPECT_EQ(tall.Drawn(), "one\ntwo\nthree");
  Block ignored(30, 15);
  ignored.text->State.LayoutFlags = kPrintIgnoreHeight;
  EXPECT_EQ(ignored.Set(u"one two three"), 0);
  Block nowrap(20);
  nowrap.text->State.LayoutFlags = kPrintNoWrap;
  // The widest extent reports the full 7 units, 35 dots, although the block is 20 wide.
  EXPECT_EQ(nowrap.Set(u"one two"), 2);
  EXPECT_EQ(nowrap.text->WidestExtent, 35);
}

TEST(PrintEngine, EmptyTextDrawsOnlyItsFrameAndFill) {
  Block b(100, 50);
  b.text->State.FrameStyle = 1;
  b.text->State.FrameSides = 0xF;
  b.text->State.FrameWidth = 2;
  b.text->State.FrameColor = 0x123456;
  b.text->State.Font.BackColor = 0xABCDEF;
  EXPECT_EQ(b.Set(u"/q"), 0);
  b.canvas.ops.clear();
  b.text->Draw();
  // One fill and four bands. The fill has to come first, or it would cover the bands, which lie
  // inside the frame in style 1.
  ASSERT_EQ(b.canvas.ops.size(), 5u);
  EXPECT_EQ(b.canvas.ops[0].rect, (XEL_PrintRect{0, 0, 100, 50}));
  EXPECT_EQ(b.canvas.ops[0].brushColor, 0xABCDEFu);
  for (int k = 1; k < 5; ++k) EXPECT_EQ(b.canvas.ops[k].brushColor, 0x123456u);
  // The brush is given back.
  EXPECT_EQ(b.canvas.brushColor, 0xFFFFFFu);
}

TEST(PrintEngine, FrameBandsAndPenPath) {
  struct Case {
    std::uint8_t style;
    std::vector<XEL_PrintRect> bands;  // top, bottom, left, right
  };
  const XEL_PrintRect r{10, 20, 110, 70};
  // With a width of 3, style 1 lies inside the edge (10 to 13) and style 3 outside it (7 to 10).
  // Style 2 takes half the width rounded up, 2 dots, on either side (8 to 12), so its band is 4
  // wide. The bands overlap at the corners, where each one runs to the outer edge.
  const Case cases[] = {
      {1, {{10, 20, 110, 23}, {10, 67, 110, 70}, {10, 20, 13, 70}, {107, 20, 110, 70}}},
      {2, {{8, 18, 112, 22}, {8, 68, 112, 72}, {8, 18, 12, 72}, {108, 18, 112, 72}}},
      {3, {{7, 17, 113, 20}, {7, 70, 113, 73}, {7, 17, 10, 73}, {110, 17, 113, 73}}},
  };
  for (const Case& c : cases) {
    Block b;
    b.text->FrameRect = r;
    b.text->State.FrameStyle = c.style;
    b.text->State.FrameSides = 0xF;
    b.text->State.FrameWidth = 3;
    b.Set(u"");
    b.canvas.ops.clear();
    b.text->Draw();
    ASSERT_EQ(b.canvas.ops.size(), 4u);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(b.canvas.ops[k].rect, c.bands[k]) << int(c.style) << " band " << k;
  }
  // Pen lines: top and right as one stroke, then a move for the left side.
  Block pen;
  pen.text->FrameRect = r;
  pen.text->State.FrameStyle = 0;
  // The digits leave out the bottom side, so the pen must be lifted between the right and the left
  // side.
  pen.Set(u"/l0111");
  pen.canvas.ops.clear();
  pen.text->Draw();
  std::string path;
  for (const auto& op : pen.canvas.ops)
    path += (op.kind == FixedCanvas::Op::Move ? "M" : "L") + std::to_string(op.x) + "," + std::to_string(op.y) + " ";
  EXPECT_EQ(path, "M10,20 L110,20 L110,70 M10,70 L10,20 ");
}

TEST(PrintEngine, JustifyStretchesOnlySpaceRunsAndNotTheLastLine) {
  Block b(47);
  b.text->State.Alignment = 3;
  // "aa bb cc" is 40 of 47: 7 free dots over the two spaces.
  EXPECT_EQ(b.Set(u"aa bb cc dd"), 0);
  std::vector<std::pair<std::string, std::int32_t>> placed;
  for (const auto& w : b.text->Words()) placed.emplace_back(w.HasText ? Narrow(w.Text) : "_", w.X);
  // The first space takes 3 of the 7 free dots and the second 4, so they are drawn 8 and 9 wide
  // and "cc" ends at 37 + 10 = 47, the right edge. The space after it stays in the list at the
  // line end, and "dd" on the last line starts at 0 without stretching.
  const std::vector<std::pair<std::string, std::int32_t>> expected{{"aa", 0},  {"_", 10}, {"bb", 18}, {"_", 28},
                                                                   {"cc", 37}, {"_", 47}, {"dd", 0}};
  EXPECT_EQ(placed, expected);
  auto it = b.text->Words().begin();
  EXPECT_EQ(std::next(it, 1)->DrawnWidth, 8);
  EXPECT_EQ(std::next(it, 3)->DrawnWidth, 9);
  EXPECT_EQ(std::next(it, 5)->DrawnWidth, 0);  // a line end takes no width
  // A fixed space is text and neither stretches nor breaks.
  Block fixed(47);
  fixed.text->State.Alignment = 3;
  // The fixed space joins "aa" and "bb" into one word of 25 dots. With a space and "cc" the line
  // reaches 40, and "dd" would need 55.
  fixed.Set(u"aa/_bb cc dd");
  EXPECT_EQ(fixed.Drawn(), "aa bb|cc\ndd");
}

TEST(PrintEngine, CentrePutsTheOddDotRightAndMiddleAlignsVertically) {
  Block b(15, 25);
  b.text->State.Alignment = 1;
  b.text->State.VerticalAlignment = 1;
  b.Set(u"ab");
  // Of 15 dots 10 are used: 5 / 2 puts 2 on the left and 3 on the right. Vertically 15 are free,
  // which gives 7 above and 8 below.
  EXPECT_EQ(b.text->Words().front().X, 2);
  EXPECT_EQ(b.text->VerticalOffset, 7);
  Block right(15, 25);
  right.text->State.Alignment = 2;
  right.text->State.VerticalAlignment = 2;
  right.Set(u"ab");
  EXPECT_EQ(right.text->Words().front().X, 5);
  EXPECT_EQ(right.text->VerticalOffset, 15);
}

TEST(PrintEngine, IndentsFirstLineAfterParagraphAndLeftElsewhere) {
  Block b(40);
  b.text->State.LayoutFlags = kPrintParagraphs;
  b.Set(u"/n10//m5/aa bb cc\ndd");
  std::vector<std::pair<std::string, std::int32_t>> placed;
  for (const auto& w : b.text->Words())
    if (w.HasText) placed.emplace_back(Narrow(w.Text), w.X);
  // The first indent replaces the left one and is not added to it, so "aa" and "dd" start at 10.
  // "bb" ends at 35 and a space and "cc" would reach 50 of 40, so "cc" wraps to the left indent of
  // 5.
  const std::vector<std::pair<std::string, std::int32_t>> expected{{"aa", 10}, {"bb", 25}, {"cc", 5}, {"dd", 10}};
  EXPECT_EQ(placed, expected);
  Block none(10);
  // An indent as wide as the block leaves no room for a single unit.
  none.text->State.FirstIndent = 10;
  EXPECT_EQ(none.Set(u"a"), 1);
}

TEST(PrintEngine, WordAtFindsTheWordUnderThePoint) {
  Block b(1000, 100);
  b.text->State.VerticalAlignment = 2;
  b.Set(u"red /h20/green blue");
  const std::int32_t voff = b.text->VerticalOffset;
  EXPECT_EQ(voff, 80);
  for (const auto& w : b.text->Words()) {
    if (!w.HasText) continue;
    const auto* hit = b.text->WordAt(w.X + w.Width / 2, voff + w.Y + w.Height / 2);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->Text, w.Text);
  }
  EXPECT_EQ(b.text->WordAt(17, voff + 15), nullptr);  // the space after "red"
  EXPECT_EQ(b.text->WordAt(5, voff - 1), nullptr);
  EXPECT_EQ(b.text->WordAt(5, voff + 5), nullptr);  // above the small word in a tall line
}

TEST(PrintEngine, DrawModesClipAndPaintBackgrounds) {
  Block b(100, 30);
  b.text->FrameRect = {0, 0, 50, 30};
  // The command behind "ab " affects the words before it too: the drawing mode belongs to the
  // whole block and is read when drawing, unlike the fill and its colour, which belong to the
  // words.
  b.Set(u"/z1//CFF0000/ab /y1/cd");
  b.canvas.ops.clear();
  b.text->Draw();
  // Mode 1 clips the text at the frame; the filled space run is drawn too.
  ASSERT_FALSE(b.canvas.ops.empty());
  for (const auto& op : b.canvas.ops) {
    ASSERT_EQ(op.kind, FixedCanvas::Op::Clipped);
    EXPECT_EQ(op.rect.Right <= 50, true);
    EXPECT_TRUE(op.brushSolid);
    EXPECT_EQ(op.brushColor, 0xFF0000u);
  }
  // Mode 2: boxes first with the background brush, then the texts over a clear brush.
  b.text->State.DrawMode = 2;
  b.canvas.ops.clear();
  b.text->Draw();
  std::string kinds;
  // F is a box, s a text over a solid brush and t one over a clear brush. The first pass gives the
  // box of "ab", the filled space and the box of "cd"; both words follow, so no box can cover a
  // text.
  for (const auto& op : b.canvas.ops) kinds += op.kind == FixedCanvas::Op::Fill ? 'F' : op.brushSolid ? 's' : 't';
  EXPECT_EQ(kinds,
            "Fs"
            "F"
            "tt");
}

TEST(PrintEngine, SubscriptIsSmallerAndSitsLower) {
  Block b;
  b.Set(u"H/2/u12/u0/0O");
  const auto& words = b.text->Words();
  ASSERT_EQ(words.size(), 3u);
  const auto& sub = *std::next(words.begin());
  EXPECT_EQ(sub.ActualHeight, 7);
  EXPECT_EQ(sub.ScaledHeight, 10);
  EXPECT_EQ(sub.Height, 10);
  // The small text is 7 high and starts 3 lower, so it ends at the bottom of the 10 high line,
  // while Height keeps the full cell.
  EXPECT_EQ(sub.Y, 3);
  b.canvas.ops.clear();
  b.text->Draw();
  // The underline at the normal size and place, then the small text plain.
  bool decorated = false;
  for (const auto& op : b.canvas.ops) {
    if (op.kind == FixedCanvas::Op::Clipped) {
      decorated = true;
      EXPECT_EQ(op.height, 10);
      EXPECT_EQ(op.y, 0);
      EXPECT_EQ(op.style & kPrintUnderline, kPrintUnderline);
    }
    if (op.text == u"2") {
      EXPECT_TRUE(decorated);
      EXPECT_EQ(op.height, 7);
      EXPECT_EQ(op.style & kPrintUnderline, 0);
      EXPECT_FALSE(op.brushSolid);
    }
  }
}

}  // namespace
