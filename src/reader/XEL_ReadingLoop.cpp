#include "XEL_ReadingLoop.h"

#include <algorithm>
#include <cmath>

XELFrameRate XELFramesForRate(long double rate, std::int32_t cap, std::int64_t frequency) {
  XELFrameRate out;
  long double frameRate = rate;
  // A cap below 1 would divide by zero; it means every frame may move.
  const long double f = std::max<std::int32_t>(cap, 1);
  if (rate >= f) {
    out.PixelsPerFrame = static_cast<std::int32_t>(std::floor(rate / f)) + 1;
    frameRate = rate / out.PixelsPerFrame;
  }
  // A rate of 0 or less (from characters on an empty screen) would give an
  // endless period; one frame a second is the slowest the loop keeps.
  if (!(frameRate > 0)) frameRate = 1;
  out.FramePeriod =
      std::max<std::int64_t>(static_cast<std::int64_t>(static_cast<long double>(frequency) / frameRate), 1);
  return out;
}

void XELReadingLoop::SetRate(long double rate, std::int32_t cap) {
  const XELFrameRate r = XELFramesForRate(rate, cap, Frequency);
  PixelsPerFrame = r.PixelsPerFrame;
  Frame.FramePeriod = r.FramePeriod;
}

void XELReadingLoop::SetPixelRate(std::int32_t rate, std::int32_t cap) {
  SetRate(std::max<std::int32_t>(rate, 1), cap);
}

void XELReadingLoop::Start() {
  PumpInterval = std::max<std::int64_t>(Frequency / 16, 1);
  LateFrames = 0;
  Frame.FrameClock = Now();
  LastPump = Frame.FrameClock;
  StepNow = false;
  Running = true;
}

void XELReadingLoop::SetAutoReading(bool on) {
  AutoReading = on;
  if (on) Frame.FrameClock = Now();
  LateFrames = PixelsMoved = 0;
  PixelsPerSecondShown = LateFramesPerSecondShown = 0;
  StatisticsTicks = 0;
}

void XELReadingLoop::Pump() {
  if (hooks.Pump) hooks.Pump();
  LastPump = Now();
}

void XELReadingLoop::PumpWhenDue() {
  if (Now() > LastPump + PumpInterval) Pump();
}

void XELReadingLoop::StopSpeech() {
  if (hooks.Speaking && hooks.Speaking() && hooks.StopSpeaking) hooks.StopSpeaking();
}

void XELReadingLoop::Run() {
  while (Running) Pass();
}

void XELReadingLoop::Pass() {
  if (hooks.PaintPositionBar) hooks.PaintPositionBar();
  if (ReadingMode == 0 || ReadingMode == 2)
    ContinuousPass();
  else if (AutoReading)
    PagePass();
  else
    IdlePass();
}

void XELReadingLoop::ContinuousPass() {
  StopSpeech();
  PageTime = 0;
  if (!AutoReading) {
    if (RenderUntil(LastPump + PumpInterval)) {
      Pump();
      SleepUntilMessage();
    } else {
      PumpWhenDue();
    }
    return;
  }
  const std::int64_t period = std::max<std::int64_t>(Frame.FramePeriod, 1);
  const std::int64_t now = Now();
  if (StepNow || Frame.FrameClock + period <= now) {
    StepNow = false;
    if (now < Frame.FrameClock + 2 * period) {
      Frame.FrameClock += period;
      if (hooks.ScrollStep) hooks.ScrollStep(PixelsPerFrame);
    } else {
      // Late by a period or more: the clock jumps by whole periods, so the
      // next frames keep the rhythm instead of coming in a burst.
      ++LateFrames;
      const auto n = static_cast<std::int32_t>((now - Frame.FrameClock) / period);
      Frame.FrameClock += static_cast<std::int64_t>(n) * period;
      if (hooks.ScrollStep) hooks.ScrollStep(SkipFrames ? n : PixelsPerFrame);
    }
  }
  const std::int64_t next = Frame.FrameClock + Frame.FramePeriod;
  if (RenderUntil(next)) {
    Pump();
    if (next - WaitMargin > Now())
      Wait();
    else if (TimerMode == 1)
      StepNow = true;  // economy: the frame is made now rather than spun for
  } else {
    PumpWhenDue();
  }
}

void XELReadingLoop::PagePass() {
  const bool speech = ReadingMode == 3 || ReadingMode == 4;
  if (!speech) {
    auto step = [&](bool move) {
      if (hooks.PaintCursorBar) hooks.PaintCursorBar();
      if (ReadingMode == 5 || ReadingMode == 6) {
        if (hooks.JumpStep) hooks.JumpStep(move);
      } else if (hooks.PageStep) {
        hooks.PageStep(move);
      }
    };
    if (!(PageTime > 0)) step(false);
    if (PageStopwatch.Elapsed(Now()) > PageTime) step(true);
  }
  if (RenderUntil(LastPump + PumpInterval)) {
    if (hooks.PaintCursorBar) hooks.PaintCursorBar();
    Pump();
    if (speech && SpeechIdle && hooks.PumpBlocking)
      hooks.PumpBlocking();
    else
      Wait();
  } else if (Now() > LastPump + PumpInterval) {
    if (hooks.PaintCursorBar) hooks.PaintCursorBar();
    Pump();
  }
}

void XELReadingLoop::IdlePass() {
  StopSpeech();
  PageTime = 0;
  Pump();
  if (RenderUntil(LastPump + PumpInterval)) {
    Pump();
    SleepUntilMessage();
  } else {
    PumpWhenDue();
  }
}

void XELReadingLoop::SleepUntilMessage() {
  // The text stands and every word is drawn: nothing is due before the
  // user or a timer sends a message, so the loop sleeps until one comes
  // instead of waking a thousand times a second to find nothing to do.
  if (!hooks.PumpBlocking) {
    Wait();
    return;
  }
  hooks.PumpBlocking();
  LastPump = Now();
}

void XELReadingLoop::StatisticsTick() {
  if (++StatisticsTicks < 5) return;
  PixelsPerSecondShown = PixelsMoved;
  LateFramesPerSecondShown = LateFrames;
  PixelsMoved = LateFrames = StatisticsTicks = 0;
}

XELBounds XELPlaceMainWindow(const XELBounds& saved, const XELBounds& workArea) {
  return XELFitBounds(saved, workArea, 640, 480);
}
