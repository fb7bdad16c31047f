// Automatic reading in the main window at 1920 x 1080: the reading loop
// scrolls a real text (the GPL 3 licence text of the system) for three
// seconds at 60 pixels a second in each scroll technique, one pixel a frame,
// late frames catching up. Reported as ratios:
//   fps_of_target   frames made / 60 a second (1.0 = every frame on time)
//   late_per_min    frames that had to catch up, per minute
//   step_of_budget  mean time of one frame step / the 60 Hz frame (1/60 s)
//   cpu_cores       process CPU time / wall time while reading
//   idle_cpu_cores  the same for the loop idling with the book open (the
//                   1 ms waits must not spin a core)
// Run under Xvfb (xvfb-run -a -s "-screen 0 1920x1200x24" env
// QT_QPA_PLATFORM=xcb ...) or on Qt's offscreen platform.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QElapsedTimer>
#include <fstream>
#include <sstream>
#include <string>

#include "../tests/library/library_test_util.h"
#include "TQV_Main.h"
#include "XEL_BookStreams.h"
#include "platform/win/win_sync.h"

namespace {

using namespace librarytest;

vcl::TApplication& App() {
  static int argc = 1;
  static char name[] = "bench_reading_loop";
  static char* argv[] = {name, nullptr};
  static auto* app = new vcl::TApplication(argc, argv);
  return *app;
}

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A real English text, paragraphs at blank lines.
std::vector<std::vector<std::u16string>> RealText() {
  std::ifstream in("/usr/share/common-licenses/GPL-3");
  std::vector<std::vector<std::u16string>> paragraphs(1);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string w;
    bool any = false;
    while (words >> w) {
      paragraphs.back().push_back(std::u16string(w.begin(), w.end()));
      any = true;
    }
    if (!any && !paragraphs.back().empty()) paragraphs.emplace_back();
  }
  if (paragraphs.size() < 10) {
    // No licence text on this system: a made-up one of the same size.
    paragraphs.assign(200, {});
    for (int p = 0; p < 200; ++p)
      for (int i = 0; i < 28; ++i) paragraphs[p].push_back(i % 3 ? u"reading" : u"loop");
  }
  return paragraphs;
}

struct Window {
  TQV_Main main;
  TempDir dir;
  XELLibrary library;
  std::int64_t frames = 0, late = 0, stepTicks = 0;

  Window(std::uint8_t technique) {
    main.resize(1920, 1080);
    main.show();
    QElapsedTimer waited;
    waited.start();
    while (main.StartMessagesHandled() == 0 && waited.elapsed() < 10000) vcl::ProcessMessages();
    XELOptions& o = main.Options;
    ++o.UpdateLock;
    o.SetQualityPriority(1);
    o.SetScrollFontWidth(1);
    o.SetPropFontName("Liberation Serif");
    o.SetPropFontSize(22);
    o.SetSkipScrollFrames(1);
    o.SetConstantSpeed(1);
    o.SetScrollMode(technique);
    --o.UpdateLock;
    o.FlushChanges();
    auto* collection = new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"Main"));
    TextBuilder t;
    for (const auto& words : RealText()) {
      for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) t.Space();
        t.Word(words[i]);
      }
      t.End();
    }
    XELOpt options;
    MakeBook(dir.File("gpl.qlb"),
             {{u"Text", t.Bytes_()}, {u"Index", t.lines}, {u"IndexRaw", t.lines}, {u"Options", TreeBytes(options)}});
    main.OpenLibraryBook(new XELLibraryFile(library, nullptr, collection, "0", dir.Wide("gpl.qlb")));
    // After the opening, which lays the book's own speed over the settings.
    o.SetLinesPerSecond(60);
    auto step = main.ReaderLoop.hooks.ScrollStep;
    main.ReaderLoop.hooks.ScrollStep = [this, step](std::int32_t n) {
      const std::int64_t start = win::QueryPerformanceCounter();
      step(n);
      stepTicks += win::QueryPerformanceCounter() - start;
      ++frames;
      late += n > 1 ? 1 : 0;  // one pixel a frame: more is a catch-up
    };
    main.StartReaderLoop();
    // Every word image drawn before the clock starts.
    Run(300);
  }
  ~Window() {
    main.Options.SetAutoScroll(0);
    main.CloseBook();
  }
  void Run(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) main.ReaderLoopPass();
  }
};

void BM_ReadingLoop(benchmark::State& state) {
  App();
  const auto technique = static_cast<std::uint8_t>(state.range(0));
  Window w(technique);
  double idleCpu = 0, cpu = 0, wall = 0;
  for (auto _ : state) {
    double c0 = CpuSeconds();
    QElapsedTimer idle;
    idle.start();
    w.Run(1000);
    idleCpu = (CpuSeconds() - c0) / (idle.elapsed() / 1000.0);

    w.frames = w.late = w.stepTicks = 0;
    w.main.Options.SetAutoScroll(1);
    c0 = CpuSeconds();
    QElapsedTimer ran;
    ran.start();
    w.Run(3000);
    wall = ran.elapsed() / 1000.0;
    cpu = CpuSeconds() - c0;
    w.main.Options.SetAutoScroll(0);
  }
  state.counters["fps_of_target"] = static_cast<double>(w.frames) / wall / 60.0;
  state.counters["late_per_min"] = static_cast<double>(w.late) * 60.0 / wall;
  state.counters["step_of_budget"] =
      w.frames > 0 ? static_cast<double>(w.stepTicks) / static_cast<double>(w.frames) / 1e9 * 60.0 : 0;
  state.counters["cpu_cores"] = cpu / wall;
  state.counters["idle_cpu_cores"] = idleCpu;
  state.SetLabel(technique == 0   ? "Software"
                 : technique == 1 ? "Hardware"
                 : technique == 2 ? "Direct X"
                                  : "Direct X - Fast");
}

BENCHMARK(BM_ReadingLoop)->DenseRange(0, 3)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
