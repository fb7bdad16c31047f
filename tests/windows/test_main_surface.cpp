// The reading surface's layout in the main window: the text area beside the
// bars, the page of book view without a skin, and the teleprompter monitor.
#include <gtest/gtest.h>

#include "TQV_Main.h"
#include "TQV_TelePrompter.h"
#include "TXELScroll.h"
#include "windows_test_app.h"

namespace {

// Checks how the main window splits its reading surface, using plain numbers instead of pictures.
// The layout tests size the Scroll surface by hand, change the options and call
// ApplyDisplaySettings, then read the resulting widths from the window and its Engine. The
// teleprompter tests cover the single-monitor case, the choice among given monitor rectangles, and
// a picture that a repaint leaves unchanged. App comes first in each test, because Qt widgets need
// an application object.
vcl::TApplication& App() {
  return WindowsTestApp();
}

TEST(MainSurface, TheTextAreaIsTheSurfaceLessItsBars) {
  App();
  TQV_Main main;
  main.Scroll->resize(800, 600);
  XELOptions& o = main.Options;
  // The lock is raised and lowered in pairs around the setters, so it is back at its old value
  // before the explicit layout below.
  ++o.UpdateLock;
  o.SetQualityPriority(1);
  o.SetReadingMode(1);  // Page Down shows the page bar
  o.SetCursorPageEnabled(1);
  o.SetCursorPageWidth(12);
  o.SetCursorPosEnabled(1);
  o.SetCursorPosWidth(10);
  o.SetTouchPanel(1);
  o.SetTouchButtonSize(40);
  --o.UpdateLock;
  main.ApplyDisplaySettings(true);
  // 62 is the page bar's 12, the position bar's 10 and the touch column's 40, which leaves 738.
  EXPECT_EQ(main.ViewWidth, 800 - 62);
  EXPECT_EQ(main.SurfaceWidth, 800);
  EXPECT_EQ(main.TextWidth, main.ViewWidth);
  EXPECT_EQ(main.TextHeight, 600);
  EXPECT_EQ(main.Engine.WindowWidth, 738);
  EXPECT_EQ(main.ViewWidth + main.Scroll->CursorBarWidth + main.Scroll->PositionBarWidth + main.Scroll->TouchPanelWidth,
            main.SurfaceWidth)
      << "the touch column ends at the surface's right edge";
}

TEST(MainSurface, BookViewWithoutASkinIsOneColumnInsetByTheMargin) {
  App();
  TQV_Main main;
  main.Scroll->resize(800, 600);
  ++main.Options.UpdateLock;
  main.Options.SetPropMargins(20);
  main.Options.SetBookMode(1);
  --main.Options.UpdateLock;
  main.ApplyDisplaySettings(true);
  ASSERT_EQ(main.Engine.Skin.count, 1);
  const XELSkinColumnObject* c = main.Engine.Skin.first;
  EXPECT_EQ(c->ScaledLeftValue, 20);
  EXPECT_EQ(c->ScaledTopValue, 20);
  // The margin of 20 counts on both sides: 600 - 2 * 20 = 560 high and 800 - 2 * 20 = 760 wide.
  EXPECT_EQ(c->ScaledHeightValue, 560);
  EXPECT_EQ(main.TextWidth, 760);
  EXPECT_EQ(main.TextHeight, 560);
  EXPECT_EQ(main.Engine.WindowWidth, 760);
}

TEST(MainSurface, ATeleprompterNeedsASecondMonitor) {
  App();
  TQV_Main main;
  main.Scroll->resize(640, 480);
  main.ApplyDisplaySettings(true);
  // Taken before the option changes, to show that the refused teleprompter leaves the view's size
  // alone.
  const std::int32_t width = main.ViewWidth, height = main.ViewHeight;
  main.Options.SetTeleprompterSecondMonitor(1);  // "Normal"
  EXPECT_FALSE(main.TeleprompterShown) << "the test platform has one monitor";
  ASSERT_NE(QV_TelePrompter, nullptr);
  EXPECT_FALSE(QV_TelePrompter->isVisible());
  EXPECT_EQ(main.ViewWidth, width);
  EXPECT_EQ(main.ViewHeight, height);

  // Which monitor the teleprompter takes.
  const std::vector<QRect> two = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
  struct Case {
    std::vector<QRect> monitors;
    QPoint window;
    // Index into monitors of one not holding the window, or -1 when there is none. At x = 2000 the
    // window is on monitor 1, so 0 is expected.
    int expected;
  } cases[] = {
      {{QRect(0, 0, 1920, 1080)}, QPoint(10, 10), -1},
      {two, QPoint(10, 10), 1},
      {two, QPoint(2000, 10), 0},
      {two, QPoint(-500, -500), 1},                                       // on no monitor: counted as on monitor 0
      {{QRect(0, 0, 800, 600), QRect(0, 0, 800, 600)}, QPoint(1, 1), 0},  // the last one holding it
  };
  for (const Case& c : cases) EXPECT_EQ(XELTelePrompterMonitor(c.monitors, c.window), c.expected);
}

TEST(MainSurface, TheTeleprompterShowsNothingBeforeItIsUsed) {
  App();
  TQV_TelePrompter window;
  const QImage before = window.Picture().copy();
  window.repaint();
  EXPECT_EQ(window.Picture(), before);
}

}  // namespace
