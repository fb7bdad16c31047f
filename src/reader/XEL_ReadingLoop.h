// The reading loop of the main window: the frame clock that decides when the
// text moves, the catch-up of late frames by whole periods, the slices of
// word-image drawing bounded by the next frame or the next pump, and the
// frame statistics the tool bar shows.
//
// The loop knows nothing of windows: the clock, the 1 ms wait, the message
// pump, the renderer and the motion steps are hooks, so that tests drive it
// on a made-up clock and the main window on the performance counter.
#pragma once
#include <cstdint>
#include <functional>

#include "XEL_Commands.h"
#include "XEL_RenderParag.h"

// Start and last reading of the performance counter and the seconds one
// counter tick lasts.
struct XELStopwatch {
  std::int64_t Start = 0;
  std::int64_t Last = 0;
  long double SecondsPerTick = 1e-9L;
  void Restart(std::int64_t now) { Start = Last = now; }
  // Reads the counter into Last and returns the seconds since Start.
  long double Elapsed(std::int64_t now) {
    Last = now;
    return static_cast<long double>(Last - Start) * SecondsPerTick;
  }
};

// Frames of a pixel rate: the fixed step k in pixels and the frame period in
// counter ticks. Rates at or above the cap f take k = floor(r / f) + 1 pixels
// a frame, so the frame rate r / k stays below the cap.
struct XELFrameRate {
  std::int32_t PixelsPerFrame = 1;
  std::int64_t FramePeriod = 1;
};
XELFrameRate XELFramesForRate(long double rate, std::int32_t cap, std::int64_t frequency);

class XELReadingLoop {
 public:
  // The loop's view of the program; every hook may stay unset (it is then
  // not called, a missing renderer counts as idle).
  struct Hooks {
    std::function<std::int64_t()> Now;
    // One 1 ms wait.
    std::function<void()> Wait;
    // Every pending message handled; the loop notes the time afterwards.
    std::function<void()> Pump;
    // Waits for the next message and handles it.
    std::function<void()> PumpBlocking;
    // Draws word images until the deadline; true when none is left.
    std::function<bool(std::int64_t deadline)> RenderUntil;
    // The motion steps: pixels of a continuous mode, a page or a jump.
    std::function<void(std::int32_t pixels)> ScrollStep;
    std::function<void(bool move)> PageStep;
    std::function<void(bool move)> JumpStep;
    std::function<bool()> Speaking;
    std::function<void()> StopSpeaking;
    std::function<void()> PaintPositionBar;
    std::function<void()> PaintCursorBar;
  };

  // The frame clock is the engine's, so that the surface scroll times its
  // sub-pixel pictures by the same frames.
  explicit XELReadingLoop(XELFrameTiming& frame) : Frame(frame) {}

  Hooks hooks;
  XELFrameTiming& Frame;

  // --- Settings copies, set by the owner.
  // Counter ticks per second, and the measured length of one 1 ms wait.
  std::int64_t Frequency = 1'000'000'000;
  std::int64_t WaitMargin = 0;
  // 0 Scroll, 1 Page Down, 2 Wave, 3 Speech, 4 Cursor, 5 Jump, 6 Wave Jump.
  std::uint8_t ReadingMode = 0;
  // 0 "High Precision", 1 "Economy Mode".
  std::int32_t TimerMode = 0;
  // A late frame moves by the periods it missed.
  bool SkipFrames = false;
  // In the Speech and Cursor modes an idle loop sleeps until a message.
  bool SpeechIdle = false;

  // --- State.
  bool Running = false;
  bool AutoReading = false;
  bool StepNow = false;
  std::int32_t PixelsPerFrame = 1;
  std::int32_t LateFrames = 0;
  std::int32_t PixelsMoved = 0;
  std::int32_t PixelsPerSecondShown = 0;
  std::int32_t LateFramesPerSecondShown = 0;
  std::int32_t StatisticsTicks = 0;
  // Seconds the current page stays; 0 until a page step computed it.
  long double PageTime = 0;
  XELStopwatch PageStopwatch;
  std::int64_t PumpInterval = 1;
  std::int64_t LastPump = 0;

  // Sets the frame period and the pixels a frame from a rate in pixels per
  // second; rates below 1 count as 1.
  void SetPixelRate(std::int32_t rate, std::int32_t cap);
  // The same without the lower bound, for a rate derived from characters.
  void SetRate(long double rate, std::int32_t cap);
  // Set-up before the first pass: pump every 1/16 s, the frame clock at now.
  void Start();
  // Automatic reading starts or stops: a start takes the frame clock to now,
  // either resets the statistics.
  void SetAutoReading(bool on);
  // One pass of the loop.
  void Pass();
  // Runs passes until Running is cleared.
  void Run();
  // The statistics thread's tick, five times a second: every fifth call
  // publishes the last second's pixels and late frames.
  void StatisticsTick();

 private:
  std::int64_t Now() const { return hooks.Now ? hooks.Now() : 0; }
  bool RenderUntil(std::int64_t deadline) { return !hooks.RenderUntil || hooks.RenderUntil(deadline); }
  void Pump();
  void PumpWhenDue();
  void Wait() {
    if (hooks.Wait) hooks.Wait();
  }
  // Sleeps until the next window message (a 1 ms wait without the hook).
  void SleepUntilMessage();
  void StopSpeech();
  void ContinuousPass();
  void PagePass();
  void IdlePass();
};

// The main window's rectangle at the start from the one saved at exit: at
// least 640 x 480, no larger than the screen's work area (unless that is
// below the minimum), and moved wholly onto it: a window saved on a monitor
// that is gone starts where it can be seen.
XELBounds XELPlaceMainWindow(const XELBounds& saved, const XELBounds& workArea);
