// Word images and navigation.
//
// BM_WordImages/f: every word image of a laid-out page drawn at
// oversampling f with an 18-pixel font; `words_per_ms` is the rate, and
// `ratio` our time against drawing the same words straight onto a 24-bit
// bitmap with the toolkit's antialiased text (what drawing at display time
// would cost).
// BM_NavigationStep: one frame's move of the text by one pixel with 64 cache
// pages laid out above and below; `ratio` against placing the same lines
// without keeping the cache window or the visible-line list.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <chrono>
#include <string>
#include <vector>

#include "XEL_RenderParag.h"

namespace {

// The platform variable has to be set before the application object is built, because Qt reads it
// while choosing its platform plugin. The static pointer makes repeated calls harmless: only the
// first one constructs the application.
void Gui() {
  static int argc = 1;
  static char name[] = "bench_wordimages";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static auto* app = new QGuiApplication(argc, argv);
  (void)app;
}

// Lays the text out as consecutive half-open ranges, with pos running across paragraphs. Paragraph
// 0 starts with "Velvet" at 0 to 6, a space at 6 to 7 and "morning" at 7 to 14. The paragraph end
// takes one position too, so no two atoms overlap and their starts strictly rise, which the search
// in Source relies on.
void SetBook(XELRenderParag& e, int paragraphs, std::vector<XELRenderAtom>& atoms) {
  static const char16_t* words[] = {u"Velvet",  u"morning", u"quietly", u"gathered", u"over", u"the",
                                    u"harbour", u"while",   u"ships",   u"jumped",   u"1874", u"lazy"};
  std::int64_t pos = 0;
  e.ParagraphIndex.Clear();
  e.LineIndex.Clear();
  for (int p = 0; p < paragraphs; ++p) {
    e.ParagraphIndex.Add(pos);
    e.LineIndex.Add(pos);
    for (int k = 0; k < 24; ++k) {
      XELRenderAtom a;
      if (k > 0) {
        a.kind = XELRenderAtom::Spaces;
        a.count = 1;
        a.start = pos;
        a.end = ++pos;
        atoms.push_back(a);
      }
      // Since 24 words run through the list of 12 exactly twice, paragraphs differ in word order
      // but not in length: 132 letters, 23 spaces and one end, so paragraph p starts at 156 * p.
      // Paragraph 1 begins with entry 7, "while".
      const std::u16string w = words[(p * 7 + k) % 12];
      a.kind = XELRenderAtom::Text;
      a.text = XELWideString(w);
      a.start = pos;
      pos += static_cast<std::int64_t>(w.size());
      a.end = pos;
      atoms.push_back(a);
    }
    XELRenderAtom end;
    end.kind = XELRenderAtom::ParagraphEnd;
    end.start = pos;
    end.end = ++pos;
    atoms.push_back(end);
  }
  // The closing entry is the end of the text, so each index holds one entry more than there are
  // paragraphs.
  e.ParagraphIndex.Add(pos);
  e.LineIndex.Add(pos);
}

class Source : public XELRenderAtomSource {
 public:
  // Selects atoms by their start alone: one that begins before s is left out even if it reaches
  // past s, and one that begins before e is delivered whole. With s = 3 the first atom is the
  // space at 6. The list keeps pointers into the vector, which must not grow or go away while a
  // Source is in use.
  Source(const std::vector<XELRenderAtom>& atoms, std::int64_t s, std::int64_t e) {
    auto it = std::lower_bound(atoms.begin(), atoms.end(), s,
                               [](const XELRenderAtom& a, std::int64_t v) { return a.start < v; });
    for (; it != atoms.end() && it->start < e; ++it) list_.push_back(&*it);
  }
  bool Next(XELRenderAtom& atom) override {
    if (i_ >= list_.size()) return false;
    atom = *list_[i_++];
    return true;
  }

 private:
  std::vector<const XELRenderAtom*> list_;
  std::size_t i_ = 0;
};

struct Book {
  vcl::TBitmap textBitmap{8, 8};
  std::unique_ptr<XELCanvasMeasure> measure;
  XELRenderParag e;
  std::vector<XELRenderAtom> atoms;

  Book(int f, int paragraphs, int cachePages, int height) {
    Gui();
    vcl::TCanvas& canvas = textBitmap.Canvas();
    canvas.Font.Name = QStringLiteral("Liberation Sans");
    // The font grows with the oversampling, so f = 4 asks for a height of -72, and antialiasing
    // stays on only at f = 1.
    canvas.Font.Height = -18 * f;
    canvas.Font.Antialiased = f == 1;
    measure = std::make_unique<XELCanvasMeasure>(canvas);
    // The engine gets a bare pointer while the book keeps ownership. Members are destroyed in
    // reverse order, so e goes before measure.
    e.Measure = measure.get();
    e.Proportional = true;
    e.ReformatText = true;
    e.Oversampling = f;
    e.CachePages = cachePages;
    e.WindowWidth = 800;
    e.WindowHeight = height;
    SetBook(e, paragraphs, atoms);
    e.AtomSource = [this](std::int64_t s, std::int64_t t) { return std::make_unique<Source>(atoms, s, t); };
  }
};

double Since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_WordImages(benchmark::State& state) {
  const int f = static_cast<int>(state.range(0));
  Book book(f, 12, 0, 600);
  double ours = 0;
  std::int64_t drawn = 0;
  for (auto _ : state) {
    state.PauseTiming();
    book.e.Relayout();
    std::int64_t words = 0;
    for (XELRenderParagObject* p = book.e.Paragraphs.first; p != nullptr; p = p->next)
      for (XELRenderLineObject* l = p->first; l != nullptr; l = l->next) words += l->count;
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    // Repeats until the call reports that nothing is left; the work happens in the condition.
    while (!book.e.RenderPendingWords(0)) {
    }
    ours += Since(t0);
    drawn += words;
  }
  // The same words drawn by the toolkit at screen size.
  vcl::TBitmap target(800, 40);
  vcl::TCanvas& canvas = target.Canvas();
  canvas.Font.Name = QStringLiteral("Liberation Sans");
  canvas.Font.Height = -18;
  canvas.Brush.Style = vcl::bsClear;
  std::vector<std::u16string> texts;
  // The texts are copied out of the last layout before the clock starts, so walking the lists
  // isn't charged to the baseline.
  for (XELRenderParagObject* p = book.e.Paragraphs.first; p != nullptr; p = p->next)
    for (XELRenderLineObject* l = p->first; l != nullptr; l = l->next)
      for (XELRenderWordObject* w = l->first; w != nullptr; w = w->next)
        texts.emplace_back(w->Text.View().begin(), w->Text.View().end());
  const auto t0 = std::chrono::steady_clock::now();
  std::int64_t baseWords = 0;
  for (int round = 0; round < 20; ++round)
    for (const std::u16string& t : texts) {
      canvas.TextOut(10, 5, t);
      ++baseWords;
    }
  const double base = Since(t0);
  state.counters["words_per_ms"] = ours > 0 ? drawn / ours / 1000 : 0;
  // Compares time per word, because the two sides draw different numbers of words: 2 ms for 1000
  // words against 20 ms for 20000 gives 2 us / 1 us = 2.
  state.counters["ratio"] = base > 0 && drawn > 0 ? (ours / drawn) / (base / baseWords) : 0;
}
BENCHMARK(BM_WordImages)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_NavigationStep(benchmark::State& state) {
  Book book(1, 6000, 64, 300);
  book.e.Relayout();
  // Looked up afresh for every step, since a move can change which line is the first visible one.
  // With no visible line it falls back to the first laid-out line, so a layout must exist before
  // the first call.
  auto line = [&] {
    return book.e.ScreenLines.first != nullptr ? book.e.ScreenLines.first->Line : book.e.Paragraphs.first->first;
  };
  int laidOut = book.e.Paragraphs.count;
  for (auto _ : state) {
    XELRenderLineObject* l = line();
    l->MoveTo(l->Y - 1, true);
    if (!book.e.CanScroll(false)) break;
  }
  laidOut = book.e.Paragraphs.count;
  // The baseline: the same lines given their new places, nothing else.
  const int rounds = 2000;
  const auto b0 = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) {
    XELRenderLineObject* l = line();
    book.e.PlaceLines(l, l->Y - 1);
  }
  const double base = Since(b0);
  // Continues from where the baseline left the text. Both loops run the same number of rounds, so
  // the ratio of the totals is also the ratio per step.
  const auto o0 = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) {
    XELRenderLineObject* l = line();
    l->MoveTo(l->Y - 1, true);
  }
  const double ours = Since(o0);
  state.counters["paragraphs"] = laidOut;
  state.counters["ratio"] = base > 0 ? ours / base : 0;
}
BENCHMARK(BM_NavigationStep)->Unit(benchmark::kMicrosecond);

}  // namespace
