// The options panel's cost while the user turns the wheel: 100 wheel speed
// steps through the main window (the wheel handler, the settings block's
// callbacks and the repaints they ask for, pending events processed after
// each step, as the reading loop does) with the panel open on its "Speed"
// page, against the same steps with the panel closed, measured in the same
// run. Run with QT_QPA_PLATFORM=offscreen.
//
//   BM_WheelSpeedSteps   counters: `closed_us` and `shown_us` (per 100
//                        steps), `ratio` (shown / closed).
#include <benchmark/benchmark.h>

#include <QToolButton>
#include <chrono>

#include "TQV_Main.h"
#include "TQV_Options.h"
#include "XEL_Commands.h"
#include "platform/vcl/vcl_forms.h"

namespace {

vcl::TApplication& App() {
  static int argc = 1;
  static char name[] = "bench_options_panel";
  static char* argv[] = {name, nullptr};
  static auto* app = new vcl::TApplication(argc, argv);
  return *app;
}

// 100 steps, faster and slower in turn, so the speed stays where it was.
double HundredSteps(TQV_Main& main) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 100; ++i) {
    main.SurfaceMouseWheel(0, i % 2 == 0 ? -120 : 120, 10, 10);
    vcl::ProcessMessages();
  }
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

void ShowSpeedPage(TQV_Main& main, bool shown) {
  if (main.ToolButton3->isChecked() != shown) main.PopMenuOptions1Click();
  if (!shown) return;
  vcl::TTreeView& tree = *main.PanelOptions->TreeView;
  vcl::TTreeNode* speed = tree.Items().Item(2)->Item(0)->Item(1);  // Mode > Scroll mode > Speed
  tree.SetSelected(speed);
  vcl::ProcessMessages();
}

void BM_WheelSpeedSteps(benchmark::State& state) {
  App();
  TQV_Main main;
  main.resize(1280, 900);
  main.show();
  vcl::ProcessMessages();
  main.SetDefaultOptions(true);
  main.Options.SetMouseWheelAction(kWheelSpeed);
  main.Options.SetConstantSpeed(1);
  main.Options.SetLinesPerSecond(50);
  vcl::ProcessMessages();
  double closed = 0, shown = 0;
  std::int64_t rounds = 0;
  for (auto _ : state) {
    ShowSpeedPage(main, false);
    closed += HundredSteps(main);
    ShowSpeedPage(main, true);
    shown += HundredSteps(main);
    ++rounds;
  }
  state.counters["closed_us"] = closed / static_cast<double>(rounds);
  state.counters["shown_us"] = shown / static_cast<double>(rounds);
  state.counters["ratio"] = closed > 0 ? shown / closed : 0;
}
BENCHMARK(BM_WheelSpeedSteps)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
