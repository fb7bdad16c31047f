// The page bar's 10 ms tick while the page's fill has not changed (the
// usual case: a page lasts seconds, the bar is a few hundred rows high), as
// the main window gets it: the timer's event dispatched to the window's
// TimerPosition, against the same dispatch to a timer whose handler does
// nothing, measured in the same run. Run with QT_QPA_PLATFORM=offscreen.
//
//   BM_PageBarTick   counters: `empty_ns` and `tick_ns` (per tick, the fastest of
//                    20 rounds of 20,000), `ratio`.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTimer>
#include <QTimerEvent>
#include <algorithm>
#include <chrono>

#include "TQV_Main.h"
#include "TXELScroll.h"
#include "platform/vcl/vcl_forms.h"

namespace {

vcl::TApplication& App() {
  static int argc = 1;
  static char name[] = "bench_page_bar";
  static char* argv[] = {name, nullptr};
  static auto* app = new vcl::TApplication(argc, argv);
  return *app;
}

// Nanoseconds a tick: n timer events sent to the timer.
double Ticks(QTimer& timer, int n) {
  QTimerEvent event(timer.timerId());
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) QCoreApplication::sendEvent(&timer, &event);
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / n;
}

void BM_PageBarTick(benchmark::State& state) {
  App();
  TQV_Main main;
  main.resize(1280, 900);
  main.show();
  vcl::ProcessMessages();
  main.SetDefaultOptions(true);
  main.Options.SetCursorPageEnabled(1);
  main.Options.SetReadingMode(1);  // Page Down: the page bar is laid out
  vcl::ProcessMessages();
  // A page that lasts long: the fill stays where it is.
  main.ReaderLoop.PageTime = 1e9;
  main.TimerPositionTimer();
  if (main.View.CursorBarWidth <= 0 || main.Scroll->CursorBarPainted < 0) {
    state.SkipWithError("the page bar is not painted");
    return;
  }
  main.TimerPosition->stop();
  main.TimerPosition->start();
  QTimer empty;
  QObject::connect(&empty, &QTimer::timeout, &empty, [] {});
  empty.start(10);
  constexpr int kTicks = 20000;
  // The fastest round of each: a loaded machine only ever adds time.
  double emptyNs = 1e18, tickNs = 1e18;
  for (auto _ : state) {
    emptyNs = std::min(emptyNs, Ticks(empty, kTicks));
    tickNs = std::min(tickNs, Ticks(*main.TimerPosition, kTicks));
  }
  state.counters["empty_ns"] = emptyNs;
  state.counters["tick_ns"] = tickNs;
  state.counters["ratio"] = tickNs / emptyNs;
}
BENCHMARK(BM_PageBarTick)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
