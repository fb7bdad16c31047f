#include "XEL_TimerTick.h"

#include <sys/stat.h>

#include "platform/win/win_text.h"

void XELTimerTick::Tick() {
  std::int32_t x = LastX, y = LastY;
  if (hooks.PointerPos) hooks.PointerPos(x, y);
  if (WindowVisible) PointerAndToolBar(x, y);
  if (AutoReading && ZonesShown && ZoneHeld) ZoneRepeat(x, y);
  if (ToolBarVisible && hooks.RepaintToolBar) hooks.RepaintToolBar();
  if (OptionsShown) {
    // No alarm is tested while the options are open.
    if (hooks.RepaintOptionsClock) hooks.RepaintOptionsClock();
    return;
  }
  if (AlarmEnabled) Alarm();
  if (BatteryAlarm) Battery();
}

void XELTimerTick::ZonePressed() {
  GaugeClickStopwatch.Restart(Now());
  ZoneHeld = true;
}

void XELTimerTick::PointerAndToolBar(std::int32_t x, std::int32_t y) {
  const bool moved = x != LastX || y != LastY;
  if (PointerVisible) {
    if (moved) {
      PointerIdleStopwatch.Restart(Now());
      LastX = x;
      LastY = y;
      return;
    }
    if (LibraryShown) return;
    const long double idle = PointerIdleStopwatch.Elapsed(Now());
    if (idle > kIdleSeconds || (AutoReading && idle > kIdleSecondsReading)) {
      PointerVisible = false;
      if (hooks.SetPointerHidden) hooks.SetPointerHidden(true);
      if (HideToolBarOption && hooks.ShowToolBar) hooks.ShowToolBar(false);
    }
  } else if (moved) {
    PointerVisible = true;
    if (hooks.SetPointerHidden) hooks.SetPointerHidden(false);
    if (!ToolBarHiddenByUser && hooks.ShowToolBar) hooks.ShowToolBar(true);
    PointerIdleStopwatch.Restart(Now());
    LastX = x;
    LastY = y;
  }
}

void XELTimerTick::ZoneRepeat(std::int32_t x, std::int32_t y) {
  // The pointer stays visible while a zone is held.
  PointerIdleStopwatch.Restart(Now());
  std::int32_t gx = x, gy = y;
  if (hooks.ToGauge) hooks.ToGauge(gx, gy);
  // The stopwatch is not restarted by a repeat: after the first second the
  // command runs on every tick.
  if (Gauge.Faster.Contains(gx, gy)) {
    if (GaugeClickStopwatch.Elapsed(Now()) >= kRepeatDelay && hooks.Faster) hooks.Faster();
  } else if (Gauge.Slower.Contains(gx, gy)) {
    if (GaugeClickStopwatch.Elapsed(Now()) >= kRepeatDelay && hooks.Slower) hooks.Slower();
  } else {
    ZoneHeld = false;
  }
}

void XELTimerTick::Alarm() {
  std::int32_t hour = -1, minute = -1;
  if (hooks.LocalTime) hooks.LocalTime(hour, minute);
  if (hour != AlarmHour || minute != AlarmMinute) return;
  // Switched off first, so that it fires once in its minute, also when
  // further ticks arrive while the message is open.
  AlarmEnabled = false;
  if (AutoReading && hooks.StopAutoReading) hooks.StopAutoReading();
  auto two = [](std::int32_t v) {
    std::string s = std::to_string(v);
    if (s.size() < 2) s = "0" + s;
    return std::u16string(s.begin(), s.end());
  };
  RaiseAlarm(AlarmText + two(AlarmHour) + u":" + two(AlarmMinute));
}

void XELTimerTick::Battery() {
  const std::int32_t percent = hooks.BatteryPercent ? hooks.BatteryPercent() : -1;
  if (percent < 0 || percent > 100) return;
  if (percent >= BatteryLevel || percent == LastBatteryReported) return;
  LastBatteryReported = percent;
  const std::string digits = std::to_string(percent) + "%";
  RaiseAlarm(AlarmText + std::u16string(digits.begin(), digits.end()));
}

void XELTimerTick::RaiseAlarm(const std::u16string& text) {
  bool playing = false;
  if (!AlarmSoundFile.empty() && hooks.PlaySound) {
    struct stat st {};
    const std::string path = win::Utf16ToUtf8(AlarmSoundFile);
    // A missing sound file only skips the sound.
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
      playing = hooks.PlaySound(AlarmSoundFile, AlarmSoundContinuous);
  }
  if (hooks.ShowAlarm) hooks.ShowAlarm(text);
  if (playing && hooks.StopSound) hooks.StopSound();
}
