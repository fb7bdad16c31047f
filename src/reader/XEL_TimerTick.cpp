#include "XEL_TimerTick.h"

#include <sys/stat.h>

#include "XEL_Config.h"
#include "XEL_Options.h"
#include "platform/win/win_text.h"

void XELTimerTick::Tick() {
  std::int32_t x = LastX, y = LastY;
  if (hooks.PointerPos) hooks.PointerPos(x, y);
  if (WindowVisible) PointerAndToolBar(x, y);
  if (AutoReading && ZonesShown && ZoneHeld) ZoneRepeat(x, y);
  if (ToolBarVisible && hooks.RepaintToolBar) hooks.RepaintToolBar();
  // The alarm clock rings at its minute also while the options are open: a
  // user who set it on the panel and left the panel open must not miss it.
  if (AlarmEnabled)
    Alarm();
  else
    AlarmCheckedMinute = -1;
  if (OptionsShown) {
    if (hooks.RepaintOptionsClock) hooks.RepaintOptionsClock();
    return;
  }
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

bool XELAlarmDue(std::int64_t checked, std::int64_t now, std::int32_t alarmMinuteOfDay) {
  constexpr std::int64_t kDay = 24 * 60;
  // A clock put back (or a first check) looks at this minute only.
  if (checked < 0 || now < checked) checked = now;
  if (now - checked >= kDay) return true;
  // The alarm's first minute at or after the last check.
  std::int64_t due = checked - checked % kDay + alarmMinuteOfDay;
  if (due < checked) due += kDay;
  return due <= now;
}

void XELTimerTick::Alarm() {
  std::int32_t hour = -1, minute = -1;
  std::int64_t day = 0;
  if (hooks.LocalTime) hooks.LocalTime(hour, minute, day);
  if (hour < 0 || minute < 0) return;
  const std::int64_t now = day * 24 * 60 + hour * 60 + minute;
  // The minute can pass between two checks (a busy machine, a modal loop
  // that held the timer, a machine asleep): an alarm whose minute came
  // since the last check fires now, once.
  const bool due = XELAlarmDue(AlarmCheckedMinute, now, AlarmHour * 60 + AlarmMinute);
  AlarmCheckedMinute = now;
  if (!due) return;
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

void XELStoreAlarm(const XELTimerTick& tick, XELOpt& config) {
  if (!tick.AlarmEnabled) {
    if (XELOpt* stored = config.Find(kCfgAlarm)) delete stored;
    return;
  }
  config.SetInt(kCfgAlarm, tick.AlarmHour * 60 + tick.AlarmMinute);
}

bool XELLoadAlarm(const XELOpt& config, std::int32_t& hour, std::int32_t& minute) {
  const std::int32_t value = config.GetInt(kCfgAlarm, -1);
  if (value < 0 || value >= 24 * 60) return false;
  hour = value / 60;
  minute = value % 60;
  return true;
}
