// The main window's slow timer (every 200 ms), apart from the window: hides
// the mouse pointer (and the tool bar, when the options say so) after the
// pointer rested 15 s, or 3 s while the text moves by itself; repeats a
// speed change while the user holds a zone of the speed gauge; keeps the
// tool bar's gauge and clock fresh; fires the alarm clock once when its
// minute comes (or has come since the last check: a tick can miss it); and
// raises the battery alarm once for each new low level.
//
// Everything the tick reads or does is a field or a hook, so that tests
// drive it on a made-up clock. Main thread only.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "XEL_Clock.h"
#include "XEL_ReadingLoop.h"

class XELTimerTick {
 public:
  // Seconds of rest before the pointer hides, and the delay before a held
  // zone repeats.
  static constexpr long double kIdleSeconds = 15;
  static constexpr long double kIdleSecondsReading = 3;
  static constexpr long double kRepeatDelay = 1;

  struct Hooks {
    std::function<std::int64_t()> Now;  // the performance counter
    // The pointer's screen position, and the same point in the gauge's
    // coordinates.
    std::function<void(std::int32_t& x, std::int32_t& y)> PointerPos;
    std::function<void(std::int32_t& x, std::int32_t& y)> ToGauge;
    std::function<void(bool hidden)> SetPointerHidden;
    std::function<void(bool visible)> ShowToolBar;
    std::function<void()> Faster;
    std::function<void()> Slower;
    // Repaints the gauge and the status bar (only while the tool bar shows).
    std::function<void()> RepaintToolBar;
    // Repaints the clock and alarm boxes of the options panel.
    std::function<void()> RepaintOptionsClock;
    std::function<void()> StopAutoReading;
    // The local hour and minute, and the local date as a count of days
    // (any count that grows by one each day).
    std::function<void(std::int32_t& hour, std::int32_t& minute, std::int64_t& day)> LocalTime;
    // Starts the sound without waiting for it (looping when asked); false
    // when it could not start. StopSound ends it.
    std::function<bool(const std::u16string& file, bool loop)> PlaySound;
    std::function<void()> StopSound;
    // Shows the alarm message and returns when the user closed it.
    std::function<void(const std::u16string& text)> ShowAlarm;
    // The battery charge in percent, -1 when unknown.
    std::function<std::int32_t()> BatteryPercent;
  };
  Hooks hooks;

  // --- What the window tells the tick each time (or keeps up to date).
  bool WindowVisible = true;
  bool LibraryShown = false;  // the Library button is down
  bool AutoReading = false;   // the text moves by itself
  bool ToolBarVisible = true;
  bool OptionsShown = false;  // the Options button is down
  bool HideToolBarOption = false;
  bool ToolBarHiddenByUser = false;
  // The alarm clock: on, and its hour and minute.
  bool AlarmEnabled = false;
  std::int32_t AlarmHour = 0, AlarmMinute = 0;
  // The battery alarm below a level.
  bool BatteryAlarm = false;
  std::int32_t BatteryLevel = 10;
  std::u16string AlarmSoundFile;
  bool AlarmSoundContinuous = false;
  // The text of key "AlarmClock".
  std::u16string AlarmText = u"Alarm - ";

  // --- The gauge's zones (set by its painting and its mouse handling).
  bool ZonesShown = false;
  bool ZoneHeld = false;
  XELGaugeGeometry Gauge;
  XELStopwatch GaugeClickStopwatch;

  // --- State of the tick.
  bool PointerVisible = true;
  std::int32_t LastX = 0, LastY = 0;
  XELStopwatch PointerIdleStopwatch;
  std::int32_t LastBatteryReported = -1;
  // The local minute (days * 1440 + minutes of the day) of the last alarm
  // check while the alarm was armed; -1 while it is not armed.
  std::int64_t AlarmCheckedMinute = -1;

  // One tick.
  void Tick();
  // A press on a zone of the gauge: the repeat starts counting.
  void ZonePressed();

 private:
  std::int64_t Now() const { return hooks.Now ? hooks.Now() : 0; }
  void PointerAndToolBar(std::int32_t x, std::int32_t y);
  void ZoneRepeat(std::int32_t x, std::int32_t y);
  void Alarm();
  void Battery();
  // Plays the alarm sound (when its file exists), shows the text, then stops
  // the sound.
  void RaiseAlarm(const std::u16string& text);
};

// Whether an alarm at that minute of the day came in the local minutes
// from `checked` (the last check, -1 for none) to `now`, both ends counted;
// a whole day or more between the checks always saw it.
bool XELAlarmDue(std::int64_t checked, std::int64_t now, std::int32_t alarmMinuteOfDay);

class XELOpt;

// An armed alarm outlives the run: the configuration keeps its time, and the
// next start arms it again (a disarmed alarm leaves nothing behind).
void XELStoreAlarm(const XELTimerTick& tick, XELOpt& config);
// The stored alarm's hour and minute; false when none is armed (or the
// stored value is no time of day).
bool XELLoadAlarm(const XELOpt& config, std::int32_t& hour, std::int32_t& minute);
