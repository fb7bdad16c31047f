// Laying out a book's text with a real font (Liberation Serif, oversampled
// twice): the first screen of a 10 MB book right after it is opened, and the
// whole layout window (the window and one window height above and below)
// again after a change of the font size. Each is timed against merely
// reading the atoms of the same paragraphs in the same run (counter `ratio`;
// `ms` is one layout). Then the first screen of a book as it is opened (its
// paragraph indexes read, the window laid out) at 1, 10 and 50 MB, each
// against the same for the 1 MB book: a flat cost gives ratios near 1. The
// books are generated here, in a private temporary folder, never committed.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <map>
#include <memory>
#include <string>

#include "XEL_BookStream.h"
#include "XEL_Compress.h"
#include "XEL_RenderParag.h"
#include "XEL_TextAtom.h"
#include "bench_compare.h"
#include "platform/win/win_folders.h"
#include "win_text.h"

namespace {

constexpr std::uint64_t kTextBytes = 10u << 20;
constexpr int kWindowWidth = 800, kWindowHeight = 600;

void Gui() {
  static int argc = 1;
  static char name[] = "bench_layout";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static auto* app = new QGuiApplication(argc, argv);  // never destroyed: Qt's globals go first
  (void)app;
}

// A novel-like text: paragraphs of 15 to 150 words with some italics, a
// dialogue line now and then, and a header every 200 paragraphs.
struct Novel {
  win::TempFolder tmp{"xel-bench-layout"};
  XELContainer c;
  XELContainerOpenedFile* text = nullptr;
  XELContainerOpenedFile* index = nullptr;  // "Index" and "IndexRaw": one
  XELContainerOpenedFile* raw = nullptr;    // paragraph length after another
  std::vector<std::int64_t> starts;

  explicit Novel(std::uint64_t textBytes = kTextBytes) {
    const std::string path = tmp.Path() + "/novel.qlb";
    win::FileHandle h = win::Files().Open(path, win::FileAccess::ReadWrite, win::FileDisposition::CreateAlways);
    win::Files().Write(h, "XELContainer 1.0", 16);
    c.Create(h, win::Utf8ToUtf16(path), 64u << 20, nullptr, 1, 16, 8, 0.25L);
    text = c.CreateFile(u"Text", u"", 1, nullptr);
    XELTextAtomWrite w;
    w.stream = text;
    const std::u16string vocabulary[] = {u"She",     u"looked",   u"at",       u"the",  u"harbour", u"where",
                                         u"boats",   u"rocked",   u"quietly,", u"and",  u"nobody",  u"spoke.",
                                         u"Perhaps", u"tomorrow", u"evening",  u"light"};
    std::uint32_t x = 7;
    for (std::uint32_t n = 0; w.position < textBytes; ++n) {
      starts.push_back(static_cast<std::int64_t>(w.position));
      if (n % 200 == 0) w.Put(kAtomStyle, 8, 0, nullptr);
      if (n % 9 == 4) w.Put(kAtomText, 0, 2, u"\t-");
      const std::int32_t count = 15 + static_cast<std::int32_t>((x >> 8) % 136);
      for (std::int32_t i = 0; i < count; ++i) {
        x = x * 1664525u + 1013904223u;
        const std::u16string& word = vocabulary[(x >> 24) % 16];
        if (i == 6) w.Put(kAtomStyle, 2, 0, nullptr);
        w.Put(kAtomText, 0, static_cast<std::int32_t>(word.size()), word.data());
        if (i == 9) w.Put(kAtomStyle, 3, 0, nullptr);
        if (i + 1 < count) w.Put(kAtomSpaces, 0, 1, nullptr);
      }
      w.Put(kAtomParagraphEnd, 0, 0, nullptr);
    }
    starts.push_back(static_cast<std::int64_t>(w.position));
    std::vector<std::uint8_t> lengths;
    for (std::size_t i = 1; i < starts.size(); ++i) {
      const auto length = static_cast<std::uint32_t>(starts[i] - starts[i - 1]);
      for (int k = 0; k < 4; ++k) lengths.push_back(static_cast<std::uint8_t>(length >> (8 * k)));
    }
    index = c.CreateFile(u"Index", u"", 1, nullptr);
    raw = c.CreateFile(u"IndexRaw", u"", 1, nullptr);
    index->Write(lengths.data(), static_cast<std::int32_t>(lengths.size()), 0);
    raw->Write(lengths.data(), static_cast<std::int32_t>(lengths.size()), 0);
  }
};

Novel& N() {
  static Novel n;
  return n;
}

// The novels of the opening benchmark, by size in MB.
Novel& Sized(int megabytes) {
  static std::map<int, std::unique_ptr<Novel>> novels;
  std::unique_ptr<Novel>& n = novels[megabytes];
  if (!n) n = std::make_unique<Novel>(static_cast<std::uint64_t>(megabytes) << 20);
  return *n;
}

struct Reader {
  vcl::TBitmap canvasBitmap{8, 8};
  XELCanvasMeasure measure{canvasBitmap.Canvas()};
  XELRenderParag engine;

  explicit Reader(Novel& novel = N()) {
    Gui();
    vcl::TCanvas& canvas = canvasBitmap.Canvas();
    canvas.Font.Name = QStringLiteral("Liberation Serif");
    canvas.Font.Height = -36;  // an 18-pixel font, twice
    canvas.Font.Antialiased = false;
    engine.Measure = &measure;
    engine.Oversampling = 2;
    engine.Proportional = true;
    engine.ReformatText = true;
    engine.RemoveHyphenation = true;
    engine.WindowWidth = kWindowWidth;
    engine.WindowHeight = kWindowHeight;
    engine.MarginSetting = 20;
    engine.ParagraphInterval = 6;
    engine.TextStream = novel.text;
    for (std::int64_t s : novel.starts) {
      engine.ParagraphIndex.Add(s);
      engine.LineIndex.Add(s);
    }
  }

  // Lays out paragraphs after the last one until `height` pixels of lines
  // lie below the window's top; the number of the last paragraph.
  std::int32_t FillDown(std::int32_t height) {
    std::int32_t bottom = 0;
    for (XELRenderParagObject* p = engine.Paragraphs.first; p != nullptr; p = p->next)
      for (XELRenderLineObject* l = p->first; l != nullptr; l = l->next) bottom = l->Y + l->Height;
    std::int32_t number = engine.Paragraphs.last->Number;
    while (bottom < height && number + 2 < engine.ParagraphIndex.count) {
      XELRenderParagObject& p = XELRenderParagObject::Create(&engine, ++number);
      for (XELRenderLineObject* l = p.first; l != nullptr; l = l->next) {
        l->Y = bottom;
        bottom += l->Height;
      }
    }
    return number;
  }
  // Lays out paragraphs before the first one until `height` pixels of lines
  // lie above the window's top.
  void FillUp(std::int32_t height) {
    std::int32_t top = engine.Paragraphs.first->first->Y;
    std::int32_t number = engine.Paragraphs.first->Number;
    while (top > -height && number > 0) {
      XELRenderParagObject& p = XELRenderParagObject::Create(&engine, --number);
      for (XELRenderLineObject* l = p.last; l != nullptr; l = l->prev) {
        top -= l->Height;
        l->Y = top;
      }
    }
  }
};

// The atoms of paragraphs [first, last], read as the layout reads them.
std::uint64_t ReadAtoms(XELRenderParag& e, std::int32_t first, std::int32_t last) {
  XELRenderBookAtoms atoms(e.TextStream, e.ParagraphIndex.PositionAt(first), e.ParagraphIndex.PositionAt(last + 1),
                           &e.LineIndex, &e.EditedParagraphs);
  XELRenderAtom atom;
  std::uint64_t units = 0;
  while (atoms.Next(atom)) units += static_cast<std::uint64_t>(atom.text.Length());
  return units;
}

void Report(benchmark::State& state, double seconds, int rounds) {
  state.counters["ms"] = seconds * 1000.0 / rounds;
}

void BM_FirstScreenAfterOpenVsReadingItsAtoms(benchmark::State& state) {
  Reader r;
  std::int32_t last = 0;
  // A book just opened at its start: nothing laid out or measured yet.
  auto layout = [&] {
    r.measure.Reset();
    r.engine.FreeParagraphs();
    r.engine.Relayout();
    last = r.FillDown(kWindowHeight);
  };
  layout();
  const std::int32_t first = r.engine.Paragraphs.first->Number;
  const int rounds = 50;
  bench::Compare(
      state, layout, [&] { benchmark::DoNotOptimize(ReadAtoms(r.engine, first, last)); }, rounds);
  Report(state, bench::Seconds(rounds, layout), rounds);
  state.counters["paragraphs"] = last - first + 1;
}
BENCHMARK(BM_FirstScreenAfterOpenVsReadingItsAtoms)->Unit(benchmark::kMillisecond);

void BM_RelayoutWindowAfterFontChangeVsReadingItsAtoms(benchmark::State& state) {
  Reader r;
  r.engine.GoToPosition(0, r.engine.ParagraphIndex.PositionAt(r.engine.ParagraphIndex.count / 3));
  std::int32_t last = 0;
  bool bigger = false;
  auto relayout = [&] {
    bigger = !bigger;
    r.measure.Canvas().Font.Height = bigger ? -38 : -36;
    r.engine.Relayout();
    r.FillUp(kWindowHeight);
    last = r.FillDown(2 * kWindowHeight);
  };
  relayout();
  const std::int32_t first = r.engine.Paragraphs.first->Number;
  const int rounds = 20;
  bench::Compare(
      state, relayout, [&] { benchmark::DoNotOptimize(ReadAtoms(r.engine, first, last)); }, rounds);
  Report(state, bench::Seconds(rounds, relayout), rounds);
  state.counters["paragraphs"] = last - first + 1;
}
BENCHMARK(BM_RelayoutWindowAfterFontChangeVsReadingItsAtoms)->Unit(benchmark::kMillisecond);

// Opening at the start: both paragraph indexes read from their streams,
// then the first screen laid out.
double OpenFirstScreen(Novel& novel, int rounds) {
  Reader r(novel);
  return bench::Seconds(rounds, [&] {
    r.engine.FreeParagraphs();
    XELLoadIndex(*novel.index, r.engine.ParagraphIndex);
    XELLoadIndex(*novel.raw, r.engine.LineIndex);
    r.measure.Reset();
    r.engine.Relayout();
    benchmark::DoNotOptimize(r.FillDown(kWindowHeight));
  });
}

void BM_OpenFirstScreenVs1MB(benchmark::State& state) {
  const int megabytes = static_cast<int>(state.range(0));
  Novel& book = Sized(megabytes);
  Novel& small = Sized(1);
  const int rounds = 20;
  for (auto _ : state) OpenFirstScreen(book, 1);
  const double base = OpenFirstScreen(small, rounds);
  const double ours = OpenFirstScreen(book, rounds);
  state.counters["ratio"] = base > 0 ? ours / base : 0;
  Report(state, ours, rounds);
  state.counters["paragraphs"] = static_cast<double>(book.starts.size() - 1);
}
BENCHMARK(BM_OpenFirstScreenVs1MB)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);

}  // namespace
