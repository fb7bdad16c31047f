// The window chrome's rules apart from the painting: the clock and position
// glyph strings, the gauge's zones, the time-left estimate, the status bar's
// fields and marquee, the battery charge, and the slow timer's tick on a
// made-up clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "../container/container_test_util.h"
#include "XEL_Clock.h"
#include "XEL_Settings.h"
#include "XEL_StatusBar.h"
#include "XEL_TimerTick.h"

using containertest::TempDir;

TEST(Clock, FormatsTwelveAndTwentyFourHourClocks) {
  struct Case {
    int h, m, s;
    bool seconds, clock24;
    const char* text;
  } cases[] = {
      {0, 5, 0, false, false, "S2:05A"},  {11, 30, 0, false, false, "S1:30A"}, {12, 0, 0, false, false, "S2:00P"},
      {21, 45, 0, false, false, "9:45P"}, {23, 10, 0, false, false, "S1:10P"}, {13, 0, 0, false, false, "1:00P"},
      {22, 9, 0, false, false, "S0:09P"}, {9, 7, 3, true, false, "9:07:03A"},  {7, 5, 9, false, true, "7:05"},
      {7, 5, 9, true, true, "7:05:09"},   {0, 0, 0, false, true, "0:00"},      {23, 59, 59, true, true, "23:59:59"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatClockTime(c.seconds, c.h, c.m, c.s, c.clock24), c.text) << c.h << ":" << c.m;
}

TEST(Clock, PageTimeLeftStaysWithinZeroAnd5959) {
  const std::pair<long double, const char*> cases[] = {
      {3600, "59:59"}, {1e9L, "59:59"}, {3599.9L, "59:59"}, {61.9L, "1:01"}, {0.5L, "0:00"}, {-3, "0:00"}, {9, "0:09"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(XELPageTimeLeftText(seconds), text);
}

TEST(Gauge, ZonesAreHitWithTheirRightAndBottomEdgesOutside) {
  const XELGaugeGeometry g = XELLayoutGauge(228, 30, 12, 12);
  EXPECT_EQ(g.ZoneLeft, 210);
  EXPECT_EQ(g.Faster.left, 214);
  EXPECT_EQ(g.Faster.top, 1);
  EXPECT_EQ(g.Slower.top, 17);
  EXPECT_EQ(g.Slower.bottom, 29);
  struct Case {
    bool autoScroll, zones;
    int x, y;
    XELGaugeClick click;
  } cases[] = {
      {true, true, 214, 1, XELGaugeClick::Faster},        {true, true, 225, 12, XELGaugeClick::Faster},
      {true, true, 226, 5, XELGaugeClick::GoToPosition},  {true, true, 220, 13, XELGaugeClick::GoToPosition},
      {true, true, 220, 20, XELGaugeClick::Slower},       {true, true, 220, 29, XELGaugeClick::GoToPosition},
      {false, true, 220, 5, XELGaugeClick::GoToPosition}, {true, false, 220, 5, XELGaugeClick::GoToPosition},
      {true, true, 100, 15, XELGaugeClick::GoToPosition},
  };
  for (const Case& c : cases) EXPECT_EQ(XELGaugeMouseDown(g, c.autoScroll, c.zones, c.x, c.y), c.click) << c.x;
  // A click flashes the zone white, fading to black over 0.2 s.
  EXPECT_EQ(XELZoneFlashGrey(0), 255);
  EXPECT_EQ(XELZoneFlashGrey(0.1L), 128);
  EXPECT_EQ(XELZoneFlashGrey(0.19L), 12);
  EXPECT_EQ(XELZoneFlashGrey(0.2L), -1);
  EXPECT_EQ(XELZoneFlashGrey(10), -1);
}

TEST(Gauge, PositionTextAndHint) {
  auto at = [](std::int32_t p, std::int32_t end) {
    XELGaugePosition g;
    g.laidOut = g.screenLine = true;
    g.position = p;
    g.end = end;
    return g;
  };
  EXPECT_EQ(XELGaugePositionText(XELGaugePosition{}), "");
  EXPECT_EQ(XELGaugePositionText(at(250, 1000)), "25.0%");
  EXPECT_EQ(XELGaugePositionText(at(999, 1000)), "99.9%");
  EXPECT_EQ(XELGaugePositionText(at(0, 0)), "0.0%");  // an empty book
  XELGaugePosition past = at(0, 1000);
  past.screenLine = false;
  past.pastTop = true;
  EXPECT_EQ(XELGaugePositionText(past), "100.0%");
  past.pastTop = false;
  EXPECT_EQ(XELGaugePositionText(past), "0.0%");

  XELGaugePosition pages = at(500, 1000);
  pages.goToMode = 1;
  pages.totalPages = 10;
  EXPECT_EQ(XELGaugePositionText(pages), "6");
  pages.position = 999;
  EXPECT_EQ(XELGaugePositionText(pages), "10");
  pages.totalPages = 0;
  EXPECT_EQ(XELGaugePositionText(pages), "99.9%");
  XELGaugePosition sized = at(500, 2000000);
  sized.goToMode = 2;
  sized.pageSize = 100;
  EXPECT_EQ(XELGaugePositionText(sized), "6");
  sized.screenLine = false;
  sized.pastTop = true;
  EXPECT_EQ(XELGaugePositionText(sized), "9999");  // never a page above 9999
  sized.pageSize = 99;
  EXPECT_EQ(XELGaugePositionText(sized), "100.0%");

  XELGaugePosition quarter = at(250, 1000);
  EXPECT_EQ(XELGaugeHintText(quarter, u'.'), u"25.0000%");
  EXPECT_EQ(XELGaugeHintText(quarter, u','), u"25,0000%");
  quarter.totalPages = 4;
  EXPECT_EQ(XELGaugeHintText(quarter, u'.'), u"25.0000%\r\n2/4");
  // Five significant digits, shown with four decimals.
  EXPECT_EQ(XELGaugeHintText(at(123456, 1000000), u'.'), u"12.3460%");
  past.pastTop = true;
  EXPECT_EQ(XELGaugeHintText(past, u'.'), u"100.0000%");
}

namespace {

// A tracker on a clock of milliseconds that starts its averaging at 0.
struct Tracker {
  XELSpeedControl speed;
  Tracker() {
    speed.SecondsPerTick = 1e-3L;
    speed.LastAverageTime = 0;
  }
  long double At(std::int32_t u, std::int64_t ms, std::int32_t end) { return XELUpdateTimeLeft(speed, u, end, ms); }
};

}  // namespace

TEST(TimeLeft, NeedsFiveEventsAndAveragesOverFiveSeconds) {
  Tracker t;
  // 100 positions a second = 6000 a minute.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(t.At(100 * i, 1000 * i, 60400), -1);
  EXPECT_EQ(XELTimeLeftText(t.speed.Estimate), "");
  // The fifth event gives a speed, but the first 5 s window is still open.
  EXPECT_EQ(t.At(400, 4000, 60400), -1);
  EXPECT_EQ(t.speed.EstimateCount, 1);
  // A still text adds no event (its paint still counts in the window) and
  // keeps what is shown.
  EXPECT_EQ(t.At(400, 4500, 60400), -1);
  EXPECT_EQ(t.speed.count, 5);
  EXPECT_EQ(t.speed.EstimateCount, 2);
  // After 5 s the window closes: the mean of its minutes (10, 10, 9.9667).
  const long double shown = t.At(600, 6000, 60400);
  EXPECT_NEAR(static_cast<double>(shown), (10.0 + 10.0 + 59800.0 / 6000) / 3, 1e-9);
  EXPECT_EQ(t.speed.EstimateCount, 0);
  EXPECT_EQ(XELTimeLeftText(shown), "0:09");
  // The next window starts from there; nothing changes within it.
  EXPECT_EQ(t.At(700, 7000, 60400), shown);
}

TEST(TimeLeft, LeavesOutTheSlowestAndFastestFifth) {
  Tracker t;
  // Ten events, nine links: seven at 100 a second, one at 1, one at 10000.
  std::int32_t u = 0;
  std::int64_t ms = 0;
  t.At(u, ms, 1000000);
  const int steps[] = {100, 100, 1, 100, 100, 10000, 100, 100};
  for (int d : steps) t.At(u += d, ms += 1000, 1000000);
  // The last paint alone makes the next window's estimate.
  t.speed.EstimateSum = 0;
  t.speed.EstimateCount = 0;
  t.speed.LastAverageTime = ms - 5000;
  t.At(u += 100, ms += 1000, 1000000);
  ASSERT_EQ(t.speed.count, 10);
  // Places 2 to 8 of nine: exactly the seven links at 100 a second.
  const long double minutes = static_cast<long double>(1000000 - u) / 6000;
  EXPECT_NEAR(static_cast<double>(t.speed.Estimate), static_cast<double>(minutes), 1e-9);
}

TEST(TimeLeft, KeepsAtMostThreeHundredEventsAndShowsAtMost9959) {
  Tracker t;
  for (int i = 0; i < 310; ++i) t.At(i, i, 1000);
  EXPECT_EQ(t.speed.count, kTimeLeftEvents);
  EXPECT_EQ(t.speed.first->Value, 10);
  const std::pair<long double, const char*> cases[] = {
      {6000, "99:59"}, {1e7L, "99:59"}, {5999.5L, "99:59"}, {61, "1:01"}, {59.99L, "0:59"}, {0, ""}, {-1, ""},
  };
  for (const auto& [minutes, text] : cases) EXPECT_EQ(XELTimeLeftText(minutes), text);
}

TEST(StatusBar, TakesTheFirstFourFieldsSwitchedOn) {
  XELOptions o;
  o.SetToolBarShowFileName(1);
  o.SetToolBarShowBookFileName(1);
  o.SetToolBarShowAuthor(1);
  o.SetToolBarShowTitle(1);
  o.SetToolBarShowCategory(1);
  o.SetToolBarShowComments(1);
  EXPECT_EQ(XELStatusFieldColumns(o), (std::vector<std::int32_t>{1, 2, 3, 4}));
  o.SetToolBarShowFileName(0);
  o.SetToolBarShowBookFileName(0);
  o.SetToolBarShowAuthor(0);
  o.SetToolBarShowTitle(0);
  o.SetToolBarShowCompression(1);
  EXPECT_EQ(XELStatusFieldColumns(o), (std::vector<std::int32_t>{5, 24, 7}));
}

TEST(StatusBar, LaysTheFieldsOutInOneOrTwoColumns) {
  // Three fields: column B holds only the third.
  XELStatusFieldLayout l = XELLayoutStatusFields({40, 40, 40}, {60, 60, 60}, 400, 60, 30, 13);
  ASSERT_TRUE(l.shown);
  EXPECT_TRUE(l.twoColumns);
  EXPECT_EQ(l.widthA, 60);
  EXPECT_EQ(l.widthB, 60);
  EXPECT_EQ(l.labelB, 48);
  EXPECT_EQ(l.rowTop[0], 2);
  EXPECT_EQ(l.rowTop[1], 15);
  // A low bar puts the rows at its top and bottom edges.
  l = XELLayoutStatusFields({40, 40, 40}, {60, 60, 60}, 400, 60, 20, 13);
  EXPECT_EQ(l.rowTop[0], 0);
  EXPECT_EQ(l.rowTop[1], 7);
  // Too narrow for the label and 50 pixels of value: no fields.
  EXPECT_FALSE(XELLayoutStatusFields({40}, {100}, 100, 30, 30, 13).shown);
  // ... unless the value is narrower than 50.
  l = XELLayoutStatusFields({40}, {5}, 100, 30, 30, 13);
  ASSERT_TRUE(l.shown);
  EXPECT_FALSE(l.twoColumns);
  EXPECT_EQ(l.widthA, 10);  // R - LA
  // Both too wide: shared in proportion, column A at least 50.
  l = XELLayoutStatusFields({10, 10, 10, 10}, {200, 200, 300, 300}, 400, 0, 30, 13);
  EXPECT_EQ(l.widthA, 140);
  EXPECT_EQ(l.widthB, 212);
  // One narrow column keeps its width, the other gets the rest.
  l = XELLayoutStatusFields({10, 10, 10, 10}, {30, 30, 400, 400}, 400, 0, 30, 13);
  EXPECT_EQ(l.widthA, 30);
  EXPECT_EQ(l.widthB, 322);
  l = XELLayoutStatusFields({}, {}, 400, 0, 30, 13);
  EXPECT_FALSE(l.shown);
}

TEST(StatusBar, TooWideValuesScrollAfterTwoSecondsAndJumpBack) {
  XELStopwatch w;
  w.SecondsPerTick = 1e-3L;
  w.Restart(0);
  // Column 100 wide, widest value 130: at most 30 pixels to the left.
  const std::pair<std::int64_t, std::int32_t> steps[] = {
      {0, 0}, {1000, 0}, {2000, 0}, {3000, -5}, {5000, -15}, {8000, -30}, {10000, -30}, {10300, 0}, {10500, 0},
  };
  for (const auto& [ms, offset] : steps) EXPECT_EQ(XELMarqueeOffset(w, ms, 100, 130, true), offset) << ms;
  // The jump back restarted the watch.
  EXPECT_EQ(XELMarqueeOffset(w, 13300, 100, 130, true), -5);
  // Scrolling off: always at the start.
  EXPECT_EQ(XELMarqueeOffset(w, 20000, 100, 130, false), 0);
  EXPECT_EQ(XELMarqueeOffset(w, 25000, 100, 130, false), 0);
  EXPECT_EQ(XELMarqueeValueShift(-20, 100, 80), 0);
  EXPECT_EQ(XELMarqueeValueShift(-5, 100, 130), -5);
  EXPECT_EQ(XELMarqueeValueShift(-30, 100, 110), -10);
}

TEST(StatusBar, ReadsTheBatteryFromThePowerSupplyFolder) {
  TempDir dir;
  auto write = [&](const std::string& name, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(dir.File(name)).parent_path());
    std::ofstream(dir.File(name)) << text;
  };
  EXPECT_EQ(XELReadBatteryPercent(dir.File("none")), -1);
  write("AC/type", "Mains\n");
  write("AC/online", "1\n");
  EXPECT_EQ(XELReadBatteryPercent(dir.File("")), -1);
  write("BAT0/type", "Battery\n");
  write("BAT0/capacity", "nonsense\n");
  EXPECT_EQ(XELReadBatteryPercent(dir.File("")), -1);
  write("BAT1/type", "Battery\n");
  write("BAT1/capacity", "9\n");
  EXPECT_EQ(XELReadBatteryPercent(dir.File("")), 9);
  write("BAT0/capacity", "100\n");
  EXPECT_EQ(XELReadBatteryPercent(dir.File("")), 100);
  // A peripheral's battery (a wireless mouse) is not the computer's.
  write("BAT0/scope", "Device\n");
  write("BAT1/scope", "System\n");
  EXPECT_EQ(XELReadBatteryPercent(dir.File("")), 9);
  write("BAT1/scope", "Device\n");
  EXPECT_EQ(XELReadBatteryPercent(dir.File("")), -1);
}

namespace {

// The tick on a millisecond clock, with every hook recorded.
struct TickRig {
  XELTimerTick tick;
  std::int64_t now = 0;
  std::int32_t x = 10, y = 10;
  int hour = 12, minute = 0;
  std::int64_t day = 2461000;
  int battery = -1;
  int faster = 0, slower = 0, repaints = 0, stops = 0, played = 0, stopped = 0;
  std::vector<bool> pointerHidden, toolBar;
  std::vector<std::u16string> messages;
  TickRig() {
    XELTimerTick::Hooks& h = tick.hooks;
    h.Now = [this] { return now; };
    h.PointerPos = [this](std::int32_t& px, std::int32_t& py) {
      px = x;
      py = y;
    };
    h.SetPointerHidden = [this](bool hidden) { pointerHidden.push_back(hidden); };
    h.ShowToolBar = [this](bool visible) { toolBar.push_back(visible); };
    h.Faster = [this] { ++faster; };
    h.Slower = [this] { ++slower; };
    h.RepaintToolBar = [this] { ++repaints; };
    h.StopAutoReading = [this] { ++stops; };
    h.LocalTime = [this](std::int32_t& hh, std::int32_t& mm, std::int64_t& dd) {
      hh = hour;
      mm = minute;
      dd = day;
    };
    h.PlaySound = [this](const std::u16string&, bool) { return ++played > 0; };
    h.StopSound = [this] { ++stopped; };
    h.ShowAlarm = [this](const std::u16string& text) { messages.push_back(text); };
    h.BatteryPercent = [this] { return battery; };
    tick.PointerIdleStopwatch.SecondsPerTick = tick.GaugeClickStopwatch.SecondsPerTick = 1e-3L;
    tick.LastX = x;
    tick.LastY = y;
  }
  // Ticks every 200 ms for that long; the time of the first hide, or -1.
  std::int64_t RunUntilHidden(std::int64_t ms) {
    for (std::int64_t end = now + ms; now < end;) {
      now += 200;
      tick.Tick();
      if (!tick.PointerVisible) return now;
    }
    return -1;
  }
};

}  // namespace

TEST(TimerTick, HidesThePointerAfter15SecondsOr3WhileReading) {
  {
    TickRig r;
    EXPECT_EQ(r.RunUntilHidden(20000), 15200);
    EXPECT_EQ(r.pointerHidden, std::vector<bool>{true});
    EXPECT_TRUE(r.toolBar.empty());  // the option to hide the tool bar is off
  }
  {
    TickRig r;
    r.tick.AutoReading = true;
    r.tick.HideToolBarOption = true;
    EXPECT_EQ(r.RunUntilHidden(20000), 3200);
    EXPECT_EQ(r.toolBar, std::vector<bool>{false});
    // A move shows both again and the rest starts over.
    r.x = 50;
    r.now += 200;
    r.tick.Tick();
    EXPECT_TRUE(r.tick.PointerVisible);
    EXPECT_EQ(r.pointerHidden, (std::vector<bool>{true, false}));
    EXPECT_EQ(r.toolBar, (std::vector<bool>{false, true}));
    EXPECT_EQ(r.RunUntilHidden(20000) - 3400, 3200);
    // A tool bar the user hid stays hidden.
    r.tick.ToolBarHiddenByUser = true;
    r.x = 60;
    r.now += 200;
    r.tick.Tick();
    EXPECT_EQ(r.toolBar.back(), false);
  }
  {
    TickRig r;
    r.tick.LibraryShown = true;
    EXPECT_EQ(r.RunUntilHidden(60000), -1);
  }
  {
    // A moving pointer never hides.
    TickRig r;
    for (int i = 0; i < 200; ++i) {
      r.x += 1;
      r.now += 200;
      r.tick.Tick();
    }
    EXPECT_TRUE(r.tick.PointerVisible);
  }
}

TEST(TimerTick, AHeldZoneRepeatsAfterOneSecondFiveTimesASecond) {
  TickRig r;
  r.tick.AutoReading = true;
  r.tick.ZonesShown = true;
  r.tick.Gauge = XELLayoutGauge(228, 30, 12, 12);
  r.x = 220;
  r.y = 5;  // in the faster zone (the gauge at the screen's origin)
  r.tick.LastX = r.x;
  r.tick.LastY = r.y;
  // Pressed just before a tick.
  r.now -= 1;
  r.tick.ZonePressed();
  r.now += 1;
  std::vector<int> perTick;
  for (int i = 0; i < 15; ++i) {
    r.now += 200;
    r.tick.Tick();
    perTick.push_back(r.faster);
  }
  // Nothing in the first second, then one on every tick.
  EXPECT_EQ(perTick, (std::vector<int>{0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  // The pointer stays visible while the zone is held, though it rests.
  EXPECT_TRUE(r.tick.PointerVisible);
  // Leaving the zone ends the repeat.
  r.x = 100;
  r.now += 200;
  r.tick.Tick();
  EXPECT_FALSE(r.tick.ZoneHeld);
  EXPECT_EQ(r.faster, 11);
  // The slower zone the same way.
  r.y = 20;
  r.x = 220;
  r.now -= 1;
  r.tick.ZonePressed();
  r.now += 1;
  for (int i = 0; i < 10; ++i) {
    r.now += 200;
    r.tick.Tick();
  }
  EXPECT_EQ(r.slower, 6);
  EXPECT_EQ(r.faster, 11);
  // Without automatic reading no repeat.
  r.tick.AutoReading = false;
  r.now += 200;
  r.tick.Tick();
  EXPECT_EQ(r.slower, 6);
}

TEST(TimerTick, TheAlarmFiresOnceInItsMinute) {
  TempDir dir;
  std::ofstream(dir.File("bell.wav")) << "RIFF";
  TickRig r;
  r.tick.AutoReading = true;
  r.tick.AlarmEnabled = true;
  r.tick.AlarmHour = 7;
  r.tick.AlarmMinute = 30;
  r.tick.AlarmSoundFile = u"";
  const std::string path = dir.File("bell.wav");
  r.tick.AlarmSoundFile.assign(path.begin(), path.end());
  r.hour = 7;
  r.minute = 29;
  for (int i = 0; i < 300; ++i) r.tick.Tick();
  EXPECT_TRUE(r.messages.empty());
  // The whole minute lasts 300 ticks; the alarm fires once.
  r.minute = 30;
  for (int i = 0; i < 300; ++i) r.tick.Tick();
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_EQ(r.messages[0], u"Alarm - 07:30");
  EXPECT_FALSE(r.tick.AlarmEnabled);
  EXPECT_EQ(r.stops, 1);
  EXPECT_EQ(r.played, 1);
  EXPECT_EQ(r.stopped, 1);
  // A missing sound file only skips the sound.
  r.tick.AlarmEnabled = true;
  r.tick.AlarmSoundFile = u"/nonexistent/bell.wav";
  r.tick.AutoReading = false;
  r.tick.Tick();
  EXPECT_EQ(r.messages.size(), 2u);
  EXPECT_EQ(r.played, 1);
  EXPECT_EQ(r.stops, 1);
  // With the options open (the user set the alarm there) it rings all the
  // same; the battery alarm waits for the panel to close.
  r.tick.AlarmEnabled = true;
  r.tick.OptionsShown = true;
  r.tick.BatteryAlarm = true;
  r.battery = 1;
  r.tick.Tick();
  EXPECT_EQ(r.messages.size(), 3u);
  EXPECT_FALSE(r.tick.AlarmEnabled);
}

TEST(TimerTick, AnAlarmWhoseMinuteCameBetweenTwoChecksFiresOnce) {
  // Local minutes: day 10 at 07:29 and so on.
  auto at = [](std::int64_t d, int h, int m) { return d * 1440 + h * 60 + m; };
  const struct {
    const char* name;
    std::int64_t checked, now;
    int alarm;
    bool due;
  } cases[] = {
      {"first check, its minute", -1, at(10, 7, 30), 7 * 60 + 30, true},
      {"first check, a minute later", -1, at(10, 7, 31), 7 * 60 + 30, false},
      {"first check, a minute earlier", -1, at(10, 7, 29), 7 * 60 + 30, false},
      {"ticks in its minute", at(10, 7, 30), at(10, 7, 30), 7 * 60 + 30, true},
      {"missed by a busy minute", at(10, 7, 29), at(10, 7, 32), 7 * 60 + 30, true},
      {"the minute before", at(10, 7, 28), at(10, 7, 29), 7 * 60 + 30, false},
      {"passed before the last check", at(10, 7, 31), at(10, 7, 40), 7 * 60 + 30, false},
      {"over midnight", at(10, 23, 58), at(11, 0, 3), 1, true},
      {"over midnight, later", at(10, 23, 58), at(11, 0, 3), 5, false},
      {"asleep for a day and more", at(10, 8, 0), at(11, 9, 0), 7 * 60 + 30, true},
      {"asleep, woken before it", at(10, 8, 0), at(11, 7, 0), 7 * 60 + 30, false},
      {"asleep, woken after it", at(10, 8, 0), at(11, 7, 45), 7 * 60 + 30, true},
      {"clock put back", at(10, 8, 0), at(10, 7, 0), 7 * 60 + 30, false},
      {"clock put back onto it", at(10, 8, 0), at(10, 7, 30), 7 * 60 + 30, true},
  };
  for (const auto& c : cases) EXPECT_EQ(XELAlarmDue(c.checked, c.now, c.alarm), c.due) << c.name;

  // Through the tick: the timer missed 07:30 (the machine was busy until
  // 07:32); the alarm fires at the next tick, once.
  TickRig r;
  r.tick.AlarmEnabled = true;
  r.tick.AlarmHour = 7;
  r.tick.AlarmMinute = 30;
  r.hour = 7;
  r.minute = 29;
  r.tick.Tick();
  r.minute = 32;
  r.tick.Tick();
  r.tick.Tick();
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_EQ(r.messages[0], u"Alarm - 07:30");
  EXPECT_FALSE(r.tick.AlarmEnabled);
  // Armed again for the same time after it passed: not before it comes
  // round the next day.
  r.tick.AlarmEnabled = true;
  r.minute = 33;
  r.tick.Tick();
  r.hour = 23;
  r.minute = 59;
  r.tick.Tick();
  EXPECT_EQ(r.messages.size(), 1u);
  ++r.day;
  r.hour = 7;
  r.minute = 31;  // asleep over the night: 07:30 came while it slept
  r.tick.Tick();
  EXPECT_EQ(r.messages.size(), 2u);
  // Disarmed in between, the checks start afresh: an alarm armed after
  // its minute passed waits for the next day.
  r.tick.AlarmEnabled = false;
  r.minute = 35;
  r.tick.Tick();
  ++r.day;
  r.hour = 8;
  r.minute = 0;
  r.tick.Tick();
  r.tick.AlarmEnabled = true;
  r.tick.Tick();
  EXPECT_EQ(r.messages.size(), 2u);
}

TEST(TimerTick, TheBatteryAlarmReportsEachNewLowLevelOnce) {
  TickRig r;
  r.tick.BatteryAlarm = true;
  r.tick.BatteryLevel = 10;
  for (int level : {-1, 10, 11, 9, 9, 8, 8}) {
    r.battery = level;
    r.tick.Tick();
  }
  EXPECT_EQ(r.messages, (std::vector<std::u16string>{u"Alarm - 9%", u"Alarm - 8%"}));
  // The option off: nothing.
  r.tick.BatteryAlarm = false;
  r.battery = 5;
  r.tick.Tick();
  EXPECT_EQ(r.messages.size(), 2u);
}
