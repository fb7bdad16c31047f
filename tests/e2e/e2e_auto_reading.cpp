// Automatic reading on a real X server: with the reading loop running the
// text on the screen moves up by as many pixels as the speed asks for the
// time it ran, in each scroll technique; the Page Down mode turns the page
// when the page time is over; stopping holds the text still; at the end of
// the book automatic reading stops by itself.
//
// Run under xvfb-run with QT_QPA_PLATFORM=xcb; the first argument, when
// given, is a folder for the screenshots.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QWindow>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "../library/library_test_util.h"
#include "TQV_Main.h"
#include "TXELScroll.h"
#include "XEL_BookStreams.h"
#include "XEL_Navigate.h"
#include "e2e_in_process.h"

using namespace librarytest;
using e2e::App;
using e2e::Pump;

namespace {

std::string g_shots;

// The reading surface as the X server shows it.
QImage Grab(TQV_Main& main, const std::string& name) {
  vcl::ProcessMessages();
  const QRect onScreen(main.Scroll->mapToGlobal(QPoint(0, 0)), main.Scroll->size());
  QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return QImage();
  QImage shot = screen->grabWindow(0, onScreen.x(), onScreen.y(), onScreen.width(), onScreen.height())
                    .toImage()
                    .convertToFormat(QImage::Format_RGB888);
  if (!g_shots.empty()) shot.save(QString::fromStdString(g_shots + "/" + name + ".png"));
  return shot;
}

// How many rows the picture moved up from `before` to `after`: the shift
// with the fewest differing pixels over the rows both show, and how many
// pixels differ there.
std::pair<int, long> Shift(const QImage& before, const QImage& after, int maxShift) {
  int best = -1;
  long bestDiff = LONG_MAX;
  const int h = std::min(before.height(), after.height()), w = std::min(before.width(), after.width());
  for (int s = 0; s <= maxShift && s < h / 2; ++s) {
    long diff = 0;
    for (int y = 0; y + s < h && diff < bestDiff; ++y) {
      const uchar* a = after.constScanLine(y);
      const uchar* b = before.constScanLine(y + s);
      for (int x = 0; x < 3 * w; ++x) diff += a[x] != b[x] ? 1 : 0;
    }
    if (diff < bestDiff) {
      bestDiff = diff;
      best = s;
    }
  }
  return {best, bestDiff};
}

int InkRows(const QImage& image) {
  int rows = 0;
  for (int y = 0; y < image.height(); ++y) {
    const uchar* p = image.constScanLine(y);
    for (int x = 0; x < image.width(); ++x)
      if (p[3 * x] < 100) {
        ++rows;
        break;
      }
  }
  return rows;
}

// Black Liberation Serif 18 on a pale page.
void SetReadingFont(XELOptions& o) {
  ++o.UpdateLock;
  o.SetQualityPriority(1);
  o.SetScrollFontWidth(1);
  o.SetPropFontName("Liberation Serif");
  o.SetPropFontSize(18);
  o.SetPropFontColor(0x000000);
  o.SetPropFontColorFirstLetter(0x000000);
  o.SetPropBackColor(0xE0F8FF);
  o.SetPropInterval(8);
  --o.UpdateLock;
  o.FlushChanges();
}

struct Reader {
  TQV_Main main;
  TempDir dir;
  XELLibrary library;
  std::int64_t pixels = 0;  // pixels the scroll steps were asked for
  XELLibraryCollection* collection = nullptr;

  // The book: `paragraphs` when given, else 120 paragraphs of 30 words.
  explicit Reader(const std::vector<std::u16string>& paragraphs = {}) {
    e2e::ShowStarted(main);
    XELOptions& o = main.Options;
    SetReadingFont(o);
    // Frames late on a busy machine catch up, so the distance follows the
    // time the text ran.
    o.SetSkipScrollFrames(1);
    o.SetConstantSpeed(1);

    collection = new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"Main"));
    TextBuilder t;
    const std::u16string words[] = {u"The",  u"clocks", u"were",   u"striking", u"thirteen", u"and",  u"Winston",
                                    u"went", u"up",     u"slowly", u"resting",  u"several",  u"times"};
    if (!paragraphs.empty()) AddParagraphs(t, paragraphs);
    for (int p = 0; p < 120 && paragraphs.empty(); ++p) {
      for (int i = 0; i < 30; ++i) {
        if (i > 0) t.Space();
        t.Word(words[(p * 7 + i) % 13]);
      }
      t.End();
    }
    XELOpt options;
    MakeBook(dir.File("long.qlb"),
             {{u"Text", t.Bytes_()}, {u"Index", t.lines}, {u"IndexRaw", t.lines}, {u"Options", TreeBytes(options)}});
    auto* record = new XELLibraryFile(library, nullptr, collection, "0", dir.Wide("long.qlb"));
    EXPECT_EQ(main.OpenLibraryBook(record), 0);
    main.Scroll->repaint();
    Pump(200);
    // Count what the loop asks the scroll step for.
    auto step = main.ReaderLoop.hooks.ScrollStep;
    main.ReaderLoop.hooks.ScrollStep = [this, step](std::int32_t n) {
      pixels += n;
      step(n);
    };
    main.StartReaderLoop();
  }
  // The book's option record as stored in its file.
  std::unique_ptr<XELOpt> StoredOptions() const {
    Bytes stored = ReadStream(dir.File("long.qlb"), u"Options");
    auto options = std::make_unique<XELOpt>();
    XELOpt::ReadFromMemory(*options, stored.data(), stored.size());
    return options;
  }
  ~Reader() {
    main.Options.SetAutoScroll(0);
    main.CloseBook();
  }
  // Loop passes for that long.
  void Run(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) main.ReaderLoopPass();
  }
};

TEST(AutomaticReading, TheTextMovesUpByTheSpeedInEveryScrollTechnique) {
  App();
  const char* names[] = {"software", "hardware", "directx", "directx_fast"};
  for (std::uint8_t technique : {0, 1, 2, 3}) {
    SCOPED_TRACE(names[technique]);
    Reader r;
    XELOptions& o = r.main.Options;
    o.SetScrollMode(technique);
    o.SetLinesPerSecond(60);
    r.main.Scroll->repaint();
    Pump(100);
    const QImage before = Grab(r.main, std::string("scroll_") + names[technique] + "_0");
    ASSERT_GT(InkRows(before), 100);

    o.SetAutoScroll(1);
    EXPECT_EQ(r.main.ReaderLoop.AutoReading, true);
    QElapsedTimer ran;
    ran.start();
    r.Run(1000);
    o.SetAutoScroll(0);
    const double seconds = ran.elapsed() / 1000.0;
    r.Run(100);  // the last frames reach the screen
    const QImage after = Grab(r.main, std::string("scroll_") + names[technique] + "_1");

    // The loop asked for the speed's pixels in the time it ran (late
    // frames included), and the screen shows exactly that move.
    EXPECT_NEAR(static_cast<double>(r.pixels), 60 * seconds, 6 + 0.1 * 60 * seconds);
    const auto [shift, diff] = Shift(before, after, 150);
    EXPECT_NEAR(shift, r.pixels, 1);
    EXPECT_LT(diff, before.width() * 3 * 4) << "the moved picture is the old one";

    // Stopped: nothing moves any more.
    r.Run(300);
    const QImage still = Grab(r.main, std::string("scroll_") + names[technique] + "_2");
    EXPECT_EQ(Shift(after, still, 20).first, 0);
  }
}

namespace {

// The opening of a novel as paragraphs (blank lines part them; the line
// breaks inside a paragraph are spaces): long paragraphs beside lines of
// one short sentence.
std::vector<std::u16string> NovelParagraphs() {
  std::ifstream in(XEL_TEXT_FIXTURE);
  std::vector<std::u16string> out;
  std::string line, paragraph;
  auto flush = [&] {
    if (!paragraph.empty()) out.emplace_back(paragraph.begin(), paragraph.end());
    paragraph.clear();
  };
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) {
      flush();
      continue;
    }
    paragraph += (paragraph.empty() ? "" : " ") + line;
  }
  flush();
  return out;
}

// The text area of the surface rendered afresh where the text now stands,
// as a paint of the whole surface would draw it.
QImage StillRender(TQV_Main& main, bool wave) {
  XELReadingView& view = main.View;
  QImage out(main.Scroll->Picture().size(), QImage::Format_BGR888);
  out.fill(Qt::black);
  vcl::TCanvas canvas(&out);
  canvas.Brush = view.SurfaceCanvas->Brush;
  canvas.Font = view.SurfaceCanvas->Font;
  const std::int32_t ring = view.RingOffset;
  view.RingOffset = 0;
  const QRect all(0, 0, main.Engine.WindowWidth, main.Engine.SurfaceHeight);
  if (wave)
    view.RenderWaveRows(0, canvas, true, 0, 0, all);
  else
    view.RenderScrollRows(0, canvas, true, 0, main.Engine.SurfaceHeight, 0, 0, all);
  view.RingOffset = ring;
  return out;
}

// Rows of the text area where the two pictures differ.
std::vector<int> DifferingRows(const QImage& a, const QImage& b, const QRect& area) {
  std::vector<int> rows;
  const QImage x = a.convertToFormat(QImage::Format_RGB888), y = b.convertToFormat(QImage::Format_RGB888);
  for (int r = area.top(); r <= area.bottom(); ++r)
    if (std::memcmp(x.constScanLine(r) + 3 * area.left(), y.constScanLine(r) + 3 * area.left(),
                    static_cast<std::size_t>(3 * area.width())) != 0)
      rows.push_back(r);
  return rows;
}

}  // namespace

// Every frame of automatic scrolling is the text as it stands: the picture
// the surface shows after each step equals the page rendered still at that
// place (no line missing, none half drawn), in each scroll technique and in
// the wave mode, while the time-sliced word renderer runs between frames;
// and what the X server shows is that picture. The scroll starts from a
// still page that leaves out the line it cuts at its foot (text crop), as
// a new user's page does: shifted up, that line used to climb the screen
// as a blank band.
TEST(AutomaticReading, EveryScrollFrameEqualsThePageRenderedStillAtItsPlace) {
  App();
  const std::vector<std::u16string> novel = NovelParagraphs();
  ASSERT_GT(novel.size(), 40u);
  const struct {
    const char* name;
    std::uint8_t technique, mode;
  } cases[] = {{"software", 0, 0}, {"hardware", 1, 0}, {"directx", 2, 0}, {"directx_fast", 3, 0}, {"wave", 1, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reader r(novel);
    XELOptions& o = r.main.Options;
    o.SetScrollMode(c.technique);
    o.SetReadingMode(c.mode);
    o.SetLinesPerSecond(90);
    // A new user's settings crop the lines the still page cuts.
    o.SetTextCrop(1);
    ASSERT_TRUE(r.main.Engine.TextCrop);
    // Half a line up: the still page cuts a line at its foot.
    r.main.ScrollSurfaceBy(-15);
    r.main.Scroll->repaint();
    Pump(100);
    int frames = 0, bad = 0, screens = 0;
    auto step = r.main.ReaderLoop.hooks.ScrollStep;
    r.main.ReaderLoop.hooks.ScrollStep = [&](std::int32_t n) {
      step(n);
      ++frames;
      const QRect area(0, 0, r.main.Engine.WindowWidth, r.main.Engine.SurfaceHeight);
      const QImage frame = r.main.Scroll->Picture().copy();
      const std::vector<int> rows = DifferingRows(frame, StillRender(r.main, c.mode == 2), area);
      if (!rows.empty() && bad++ == 0) {
        ADD_FAILURE() << "frame " << frames << ": rows " << rows.front() << " to " << rows.back() << " (" << rows.size()
                      << ") differ from the still render";
        if (!g_shots.empty()) frame.save(QString::fromStdString(g_shots + "/frame_" + c.name + "_bad.png"));
      }
      // The first and every fifth frame as the X server shows it.
      if (frames == 1 || frames % 5 == 0) {
        ++screens;
        const QImage shot = Grab(r.main, std::string("frame_") + c.name);
        EXPECT_TRUE(DifferingRows(shot, frame, area).empty()) << "frame " << frames << " on the screen";
      }
    };
    o.SetAutoScroll(1);
    r.Run(1500);
    o.SetAutoScroll(0);
    r.Run(100);
    EXPECT_GT(frames, 30);
    EXPECT_GT(screens, 5);
    EXPECT_EQ(bad, 0) << "of " << frames << " frames";
  }
}

TEST(AutomaticReading, PageDownTurnsThePageWhenThePageTimeIsOver) {
  App();
  Reader r;
  XELOptions& o = r.main.Options;
  o.SetReadingMode(1);
  // 400 pixels at 400 a second: a page stays one second.
  o.SetLinesPerSecond(400);
  r.main.Scroll->repaint();
  Pump(100);
  const QImage before = Grab(r.main, "page_0");
  const XELReferenceLines lines = XELFindReferenceLines(r.main.Engine, r.main.Engine.WindowHeight);
  ASSERT_NE(lines.N, nullptr);
  const std::int64_t next = lines.N->StartPos;

  o.SetAutoScroll(1);
  r.Run(600);
  EXPECT_NEAR(static_cast<double>(r.main.ReaderLoop.PageTime), r.main.Engine.WindowHeight / 400.0, 1e-9);
  EXPECT_EQ(Shift(before, Grab(r.main, "page_1"), 10).first, 0) << "the page stays until its time is over";
  // The line keys lengthen and shorten the page by 3 s instead of moving the text.
  const long double pageTime = r.main.ReaderLoop.PageTime;
  EXPECT_EQ(r.main.LineDown(true), 0);
  EXPECT_NEAR(static_cast<double>(r.main.ReaderLoop.PageTime), static_cast<double>(pageTime) + 3, 1e-9);
  EXPECT_EQ(r.main.LineUp(true), 0);
  EXPECT_NEAR(static_cast<double>(r.main.ReaderLoop.PageTime), static_cast<double>(pageTime), 1e-9);
  r.Run(700);
  o.SetAutoScroll(0);
  r.Run(100);
  const QImage after = Grab(r.main, "page_2");
  // The line after the screen is now the first one, at the top gap.
  ASSERT_NE(r.main.Engine.ScreenLines.first, nullptr);
  const XELRenderLineObject* top = r.main.Engine.ScreenLines.first->Line;
  EXPECT_EQ(top->StartPos, next);
  EXPECT_EQ(top->Y + top->TextTop, r.main.Engine.LineHeight / 20);
  EXPECT_GT(InkRows(after), 100);
  EXPECT_NE(Shift(before, after, 0).second, 0);
}

TEST(AutomaticReading, JumpModeMovesByTheJumpWhenItsTimeIsOver) {
  App();
  Reader r;
  XELOptions& o = r.main.Options;
  o.SetReadingMode(5);
  o.SetJumpMode(0);
  o.SetJumpLines(100);
  // 100 pixels at 200 a second: a jump every half second, after its
  // half-second animation.
  o.SetLinesPerSecond(200);
  r.main.Scroll->repaint();
  Pump(100);
  const QImage before = Grab(r.main, "jump_0");
  o.SetAutoScroll(1);
  r.Run(1200);
  o.SetAutoScroll(0);
  r.Run(100);
  const QImage after = Grab(r.main, "jump_1");
  const auto [shift, diff] = Shift(before, after, 150);
  EXPECT_EQ(shift, 100);
  EXPECT_LT(diff, before.width() * 3 * 4);
}

TEST(AutomaticReading, StopsByItselfAtTheEndOfTheBook) {
  App();
  Reader r;
  XELOptions& o = r.main.Options;
  // New display settings: the next paint makes the background layers anew.
  r.main.ApplyDisplaySettings(true);
  EXPECT_EQ(r.main.Engine.PendingBackground, 1);
  r.main.Scroll->repaint();
  EXPECT_EQ(r.main.Engine.PendingBackground, 0);
  o.SetLinesPerSecond(500);
  r.main.GoToBookEnd();
  o.SetAutoScroll(1);
  r.Run(1500);
  EXPECT_EQ(o.GetAutoScroll(), 0);
  EXPECT_FALSE(r.main.ReaderLoop.AutoReading);
  EXPECT_FALSE(r.main.Engine.CanScroll(false));
  const QImage end = Grab(r.main, "end");
  EXPECT_GT(InkRows(end), 0);
  // A book read with automatic reading keeps its speed.
  r.main.CloseBook();
  const std::unique_ptr<XELOpt> saved = r.StoredOptions();
  ASSERT_NE(saved->Find(256), nullptr);
  EXPECT_EQ(saved->Find(256)->AsInt(), 500);
  EXPECT_EQ(saved->Find(257), nullptr) << "constant speed keeps lines a second only";
}

TEST(ReadingPosition, ABookOpenedAgainAfterTheWindowClosedShowsTheSameTopLine) {
  App();
  Reader r;
  for (int i = 0; i < 3; ++i) {
    EXPECT_LT(r.main.PageDown(true), 0);
    r.Run(50);
  }
  // Two wheel lines: the third line of the screen comes to the top.
  ASSERT_NE(r.main.Engine.ScreenLines.first, nullptr);
  const XELRenderLineObject* third = r.main.Engine.ScreenLines.first->Line->Next()->Next();
  const std::int64_t thirdStart = third->StartPos;
  r.main.LinesDown(2);
  ASSERT_NE(r.main.Engine.ScreenLines.first, nullptr);
  EXPECT_EQ(r.main.Engine.ScreenLines.first->Line->StartPos, thirdStart);
  const std::int32_t top = r.main.GetTextPosition();
  const std::int32_t y = r.main.Engine.ScreenLines.first->Line->Y;
  EXPECT_GT(top, 0);
  const QImage before = Grab(r.main, "reopen_0");
  // A close while the library is busy is refused and changes nothing.
  r.main.Library = &r.library;
  r.library.Enter();
  EXPECT_FALSE(r.main.close());
  EXPECT_TRUE(r.main.ReaderLoop.Running);
  r.library.Leave();
  // The window's close saves the position.
  EXPECT_TRUE(r.main.close());
  EXPECT_FALSE(r.main.ReaderLoop.Running);
  r.main.ReleaseBook();

  TQV_Main again;
  e2e::ShowStarted(again);
  SetReadingFont(again.Options);
  auto* record = new XELLibraryFile(r.library, nullptr, r.collection, "1", r.dir.Wide("long.qlb"));
  ASSERT_EQ(again.OpenLibraryBook(record), 0);
  ASSERT_NE(again.Engine.ScreenLines.first, nullptr);
  EXPECT_EQ(again.GetTextPosition(), top);
  // The place within the line goes through a 16.16 fraction of the height,
  // truncated both ways: the line may come back one pixel higher.
  EXPECT_NEAR(again.Engine.ScreenLines.first->Line->Y, y, 1);
  again.Scroll->repaint();
  Pump(100);
  const QImage after = Grab(again, "reopen_1");
  const auto [shift, diff] = Shift(before, after, 2);
  EXPECT_EQ(shift, y - again.Engine.ScreenLines.first->Line->Y);
  EXPECT_LT(diff, before.width() * 3 * 2) << "the screen shows the same text";
  again.CloseBook();
  EXPECT_EQ(r.StoredOptions()->Find(256), nullptr) << "no automatic reading: no speed of its own";
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc > 1) g_shots = argv[1];
  return RUN_ALL_TESTS();
}
