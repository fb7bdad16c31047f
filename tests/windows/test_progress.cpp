// The shared progress window on a fake clock: the bar repaints at most ten
// times a second, the window comes to the front at most once a second, two
// displays share one window, and engine work reaches it.
#include <gtest/gtest.h>

#include <QPainter>
#include <QProgressBar>

#include "TQV_Progress.h"
#include "windows_test_app.h"

namespace {

// The window on a clock of milliseconds that the test moves.
struct FakeClock {
  std::int64_t now = 0;
  TQV_Progress& window;
  FakeClock() : window(TQV_Progress::Instance()) {
    window.Counter = [this] { return now; };
    window.SecondsPerTick = 1e-3;
    window.LastRepaint = window.LastFront = 0;
    window.BarRepaints = window.FrontRaises = 0;
  }
  ~FakeClock() { window.HideDisplay(); }
};

}  // namespace

TEST(Progress, RepaintAndFrontAreThrottled) {
  WindowsTestApp();
  FakeClock clock;
  {
    // Work that ends within 0.1 s of the last repaint never repaints the bar.
    XELProgress p(nullptr, 100, QStringLiteral("Saving ..."));
    EXPECT_TRUE(clock.window.isVisible());
    EXPECT_EQ(clock.window.windowTitle(), QStringLiteral("Saving ..."));
    for (int i = 0; i < 50; ++i) {
      clock.now += 1;
      p.SetPosition(i);
    }
    EXPECT_EQ(clock.window.BarRepaints, 0);
  }
  EXPECT_FALSE(clock.window.isVisible());

  XELProgress p(nullptr, 100000, QStringLiteral("Loading ..."));
  EXPECT_EQ(clock.window.ProgressBar1->value(), 0);
  // One call a millisecond for 3 s: about ten repaints and one raise a second.
  for (int i = 0; i < 3000; ++i) {
    clock.now += 1;
    p.SetPosition(i);
  }
  EXPECT_EQ(clock.window.ProgressBar1->value(), 2999);
  EXPECT_GE(clock.window.BarRepaints, 27);
  EXPECT_LE(clock.window.BarRepaints, 30);
  EXPECT_GE(clock.window.FrontRaises, 2);
  EXPECT_LE(clock.window.FrontRaises, 3);
}

TEST(Progress, TwoDisplaysShareTheWindow) {
  WindowsTestApp();
  FakeClock clock;
  auto outer = std::make_unique<XELProgress>(nullptr, 10, QStringLiteral("Outer"));
  outer->SetPosition(7);
  {
    XELProgress inner(nullptr, 20, QStringLiteral("Inner"));
    EXPECT_EQ(clock.window.windowTitle(), QStringLiteral("Inner"));
    // Each display starts at 0.
    EXPECT_EQ(clock.window.ProgressBar1->value(), 0);
    EXPECT_EQ(clock.window.ProgressBar1->maximum(), 20);
    // The maximum is set first, so a position past the old one shows.
    inner.SetMaxAndPosition(150, 200);
    EXPECT_EQ(clock.window.ProgressBar1->value(), 150);
  }
  // Either display ending hides the window, and the other does not bring it back.
  EXPECT_FALSE(clock.window.isVisible());
  clock.now += 5000;
  outer->SetPosition(8);
  EXPECT_FALSE(clock.window.isVisible());
  outer.reset();
  EXPECT_FALSE(clock.window.isVisible());
}

TEST(Progress, StripIsPaintedOnEveryStepAndTheOwnersStyleIsTaken) {
  WindowsTestApp();
  FakeClock clock;
  QWidget onTop(nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
  int painted = 0;
  {
    XELProgress p(&onTop, 10, QStringLiteral("Scan"), 20, [&](QWidget& box, QPainter& painter) {
      ++painted;
      painter.fillRect(box.rect(), Qt::white);
    });
    EXPECT_TRUE(clock.window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(clock.window.PaintBox1->height(), 20);
    // The strip lies above the bar.
    EXPECT_LE(clock.window.PaintBox1->geometry().bottom(), clock.window.ProgressBar1->geometry().top());
    // Once the window is on the screen, every step paints the strip at
    // once, with no time passing and no messages processed.
    vcl::ProcessMessages();
    painted = 0;
    for (int i = 0; i < 100; ++i) p.SetPosition(i);
    EXPECT_EQ(painted, 100);
  }
  // The style stays after the display and is set again by the next owner.
  EXPECT_TRUE(clock.window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  XELProgress plain(nullptr, 10, QStringLiteral("Plain"));
  EXPECT_FALSE(clock.window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_FALSE(clock.window.PaintBox1->isVisible());
}

TEST(Progress, EngineWorkShowsTheWindow) {
  WindowsTestApp();
  FakeClock clock;
  // Engine code reaches the window through its scope.
  {
    XELProgressScope scope(50, XELWideString(u"Importing"));
    EXPECT_TRUE(clock.window.isVisible());
    scope.SetPosition(25);
    EXPECT_EQ(clock.window.ProgressBar1->value(), 25);
  }
  EXPECT_FALSE(clock.window.isVisible());
}
