// The reading loop of the main window: the text is moved by a loop on the
// main thread that runs from the start message until the window closes,
// not by a timer, so that frames follow the performance counter.
#include <QCoreApplication>
#include <QEventLoop>

#include "TQV_Main.h"
#include "TXELScroll.h"
#include "XEL_Library.h"
#include "XEL_Timing.h"
#include "platform/shell/shell_inhibit.h"
#include "platform/win/win_sync.h"

namespace {

// Whether a full paint of the view leaves out the text lines the surface
// cuts at its top and foot (the row renderer's rule): with text crop on,
// while the text stands still or moves by pages (Page Down, Speech, Cursor).
bool CropsLines(const XELReadingView& view) {
  const std::int32_t mode = view.Engine.ReadingMode;
  return view.Engine.TextCrop && (!view.AutoScroll || mode == 1 || mode == 3 || mode == 4);
}

// Automatic reading starts or stops. The still page leaves out the lines it
// cuts and the moving text shows them: a picture painted under the other
// rule is painted anew, or the first shifts would carry a left-out line up
// the screen as a blank band where the text belongs.
void SetAutoScroll(XELReadingView& view, bool on) {
  const bool cropped = CropsLines(view);
  view.AutoScroll = on;
  if (CropsLines(view) != cropped && view.InvalidateView) view.InvalidateView();
}

}  // namespace

void TQV_Main::BindReadingLoop() {
  XELReadingLoop::Hooks& h = ReaderLoop.hooks;
  h.Now = [] { return win::QueryPerformanceCounter(); };
  h.Wait = [] { XELTimerWait(1); };
  h.Pump = [] { vcl::ProcessMessages(); };
  h.PumpBlocking = [] { QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents); };
  h.RenderUntil = [this](std::int64_t deadline) {
    return Engine.RenderPendingWords(static_cast<std::uint64_t>(std::max<std::int64_t>(deadline, 1)));
  };
  h.ScrollStep = [this](std::int32_t n) { ScrollStep(n); };
  h.PageStep = [this](bool move) { PageStep(move); };
  h.JumpStep = [this](bool move) { JumpStep(move); };
  // Speech, the cursor bar and the position bar come with their own windows
  // parts; until then nothing is spoken and the bars paint with the surface.

  XELMotion::Hooks& m = Motion.hooks;
  m.ScrollSurfaceBy = [this](std::int32_t dy) { ScrollSurfaceBy(dy); };
  m.AnimateTextMove = [this](std::int32_t dy, double seconds) { AnimateTextMove(dy, seconds); };
  m.ProcessMessages = [] { vcl::ProcessMessages(); };
  m.PageDown = [this] { PageDown(true); };
  m.MeasureVisibleText = [this](std::int32_t count, std::int32_t* distance) {
    return MeasureVisibleText(count, distance);
  };

  Options.OnSpeedChange = [this] { ApplySpeedSettings(); };
  Options.OnAutoScrollChange = [this](bool on) { AutoReadingChanged(on); };
  inhibitor_ = std::make_unique<shell::ReadingInhibitor>();
  statisticsTimer_ = std::make_unique<XELTimer>(2, [this] { TimerThreadTick(); });
  statisticsTimer_->SetRate(5);
  // Statistics need no precision: the thread sleeps between its ticks.
  statisticsTimer_->SetPrecise(false);
}

void TQV_Main::SyncReaderLoopSettings() {
  ReaderLoop.ReadingMode = Engine.ReadingMode;
  ReaderLoop.TimerMode = Options.GetTimerMode();
  ReaderLoop.SkipFrames = Options.GetSkipScrollFrames() != 0;
  ReaderLoop.SpeechIdle = Options.GetIdleMode() != 0;
  View.TimerMode = ReaderLoop.TimerMode;
  SetAutoScroll(View, ReaderLoop.AutoReading);
  // A new frame cap changes the frames of the speed in force.
  if (rateCap_ != Options.GetMultiScrollSpeed()) ApplySpeedSettings();
}

void TQV_Main::StartReaderLoop() {
  if (XELTimerNeedsCalibration.load()) XELTimerCalibrate();
  ReaderLoop.Frequency = XELPerfFrequency.load();
  ReaderLoop.WaitMargin = XELPerfWaitStep.load();
  ReaderLoop.PageStopwatch.SecondsPerTick = 1.0L / static_cast<long double>(ReaderLoop.Frequency);
  // The rate of the settings in force (not a placeholder): automatic
  // reading may already have been started by the stored settings.
  ApplySpeedSettings();
  SyncReaderLoopSettings();
  ReaderLoop.Start();
}

void TQV_Main::ReaderLoopPass() {
  SyncReaderLoopSettings();
  ReaderLoop.Pass();
}

void TQV_Main::WMReaderLoop() {
  vcl::ProcessMessages();
  // The close may have come with those messages: it ended the loop before
  // it began, and a loop started now would never end.
  if (ClosedDown) return;
  StartReaderLoop();
  while (ReaderLoop.Running) ReaderLoopPass();
}

void TQV_Main::PopMenuScrollChange1Click() {
  Options.SetAutoScroll(Options.GetAutoScroll() != 0 ? 0 : 1);
}

void TQV_Main::AutoReadingChanged(bool on) {
  if (on) OpenBook.autoReadUsed = OpenBook.IsOpen();
  if (on) ApplySpeedSettings();
  ReaderLoop.SetAutoReading(on);
  ReaderLoop.PageTime = 0;
  SetAutoScroll(View, on);
  if (statisticsTimer_ != nullptr) statisticsTimer_->SetEnabled(on);
  // The screen stays on and the computer awake only while the text moves,
  // or all the time with the screensaver disabled "Always".
  if (inhibitor_ != nullptr) inhibitor_->Hold(on || Options.GetDisableScreensaver() == 1);
}

void TQV_Main::TimerThreadTick() {
  ReaderLoop.StatisticsTick();
}

bool TQV_Main::FormCloseQuery() {
  // A second close (the window manager's or an impatient user's, queued
  // behind the first) finds the work done: saving again would make this
  // run's file the old one, and its progress window, shown after the first
  // close, would cancel the program's end.
  if (ClosedDown) return true;
  // A busy library may be rewriting the open book: the close waits.
  if (Library != nullptr && Library->busy > 0) return false;
  // Nor while the reader reads aloud: the speech would be cut mid-sentence.
  if (SpeechSpeaking) return false;
  // The loop ends at its next test; the position is saved while the book
  // is still laid out as the reader left it.
  if (Options.GetAutoScroll() != 0) Options.SetAutoScroll(0);
  ReaderLoop.AutoReading = false;
  ReaderLoop.Running = false;
  SaveReadingPosition();
  CloseDown();
  return true;
}
