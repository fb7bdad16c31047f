// Word images drawn in time slices with a real font: the result never
// depends on where the deadlines cut the work, and the box filters and
// shifted copies average exactly the oversampled rows they should.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "XEL_CanvasText.h"
#include "XEL_ReadingView.h"
#include "XEL_RenderParag.h"
#include "render_book.h"
#include "render_gui.h"

namespace {

// A counter that moves one tick per read, so that a deadline n ticks ahead
// lets a call do about n passes.
std::int64_t g_ticks = 0;
std::int64_t FakeCounter() {
  return ++g_ticks;
}

struct Settings {
  int f = 1;
  int directDraw = 0;
  int superScroll = 0;
  int antiFlicker = 0;
  bool rtl = false;
};

struct FontEngine {
  vcl::TBitmap textBitmap{8, 8};
  std::unique_ptr<XELCanvasMeasure> measure;
  XELRenderParag e;
  TextBook book;

  FontEngine(const Settings& s, const std::vector<std::u16string>& text) {
    Gui();
    vcl::TCanvas& canvas = textBitmap.Canvas();
    canvas.Font.Name = QStringLiteral("Liberation Sans");
    canvas.Font.Height = -18 * s.f;
    canvas.Font.Antialiased = false;
    measure = std::make_unique<XELCanvasMeasure>(canvas);
    e.Measure = measure.get();
    e.Counter = &FakeCounter;
    e.Proportional = true;
    e.ReformatText = true;
    e.Oversampling = s.f;
    e.DirectDrawLevel = s.directDraw;
    e.SuperScroll = s.superScroll;
    e.AntiFlicker = s.antiFlicker;
    e.RightToLeft = s.rtl;
    e.WindowWidth = 300;
    e.WindowHeight = 200;
    book.Set(e, text);
    e.Relayout();
  }

  // Calls the renderer until it is idle; the number of calls.
  int RenderAll(std::mt19937* random, int maxSlice) {
    int calls = 0;
    std::uniform_int_distribution<int> ahead(0, maxSlice);
    while (!e.RenderPendingWords(random != nullptr ? static_cast<std::uint64_t>(g_ticks + ahead(*random)) : 0)) {
      if (++calls > 200000) ADD_FAILURE() << "the renderer makes no progress";
      if (calls > 200000) break;
    }
    return calls;
  }

  std::vector<const XELRenderWordObject*> Words() const {
    std::vector<const XELRenderWordObject*> out;
    for (XELRenderParagObject* p = e.Paragraphs.first; p != nullptr; p = p->next)
      for (XELRenderLineObject* l = p->first; l != nullptr; l = l->next)
        for (XELRenderWordObject* w = l->first; w != nullptr; w = w->next) out.push_back(w);
    return out;
  }
};

using Image = std::vector<std::vector<std::uint8_t>>;

Image Copy(const XELMatrix& m) {
  Image out;
  for (int r = 0; r < m.Height; ++r) out.emplace_back(m.Rows[r], m.Rows[r] + m.Width);
  return out;
}

struct WordImages {
  std::vector<std::array<Image, 4>> images;
  std::vector<std::array<bool, 4>> valid;
  std::vector<int> pixelX;
};

WordImages Snapshot(const FontEngine& t) {
  WordImages s;
  for (const XELRenderWordObject* w : t.Words()) {
    EXPECT_TRUE(w->ImageReady);
    s.images.push_back({Copy(w->Images[0]), Copy(w->Images[1]), Copy(w->Images[2]), Copy(w->Images[3])});
    s.valid.push_back({w->ImageValid[0], w->ImageValid[1], w->ImageValid[2], w->ImageValid[3]});
    s.pixelX.push_back(w->PixelX);
  }
  return s;
}

bool Inked(const Image& image) {
  for (const auto& row : image)
    for (std::uint8_t v : row)
      if (v != 0) return true;
  return false;
}

const std::vector<std::u16string> kText = {
    u"Quick brown /foxes/ jump over 1234 lazy dogs, again and again.",
    u"",
    u"Wavering glyphs: gjpqy ÄÖÜ ß /italic/",
};

}  // namespace

TEST(WordImages, SlicingNeverChangesTheImages) {
  const Settings cases[] = {
      {1, 0, 0, 0, false}, {2, 0, 0, 0, false}, {4, 0, 0, 0, false}, {3, 0, 0, 0, true},
      {1, 1, 0, 0, false}, {2, 1, 1, 1, false}, {3, 2, 2, 2, false}, {4, 1, 3, 1, false},
  };
  std::mt19937 random(20261214);
  for (const Settings& s : cases) {
    SCOPED_TRACE(testing::Message() << "f " << s.f << " dd " << s.directDraw << " level " << s.superScroll);
    FontEngine whole(s, kText);
    whole.RenderAll(nullptr, 0);
    const WordImages reference = Snapshot(whole);
    ASSERT_GT(reference.images.size(), 10u);
    int inked = 0;
    for (const auto& im : reference.images) inked += Inked(im[0]) ? 1 : 0;
    EXPECT_GT(inked, 10);

    // Random slices, down to deadlines that have already passed when the
    // call starts: every call still moves on.
    for (int maxSlice : {0, 3, 40}) {
      FontEngine sliced(s, kText);
      const int calls = sliced.RenderAll(&random, maxSlice);
      EXPECT_GT(calls, 0);
      const WordImages got = Snapshot(sliced);
      ASSERT_EQ(got.images.size(), reference.images.size());
      for (std::size_t i = 0; i < got.images.size(); ++i) {
        EXPECT_EQ(got.images[i], reference.images[i]) << "word " << i << " slice " << maxSlice;
        EXPECT_EQ(got.valid[i], reference.valid[i]) << "word " << i;
        EXPECT_EQ(got.pixelX[i], reference.pixelX[i]) << "word " << i;
      }
    }
  }
}

// After the last word the work bitmap still holds its grey oversampled rows,
// so the filters can be checked against a direct average.
TEST(WordImages, FiltersAverageTheOversampledRows) {
  struct Case {
    Settings s;
    std::array<bool, 4> valid;
  } cases[] = {
      {{2, 0, 0, 0}, {true, false, false, false}}, {{3, 0, 0, 0}, {true, false, false, false}},
      {{2, 1, 1, 0}, {true, true, false, false}},  {{2, 1, 0, 1}, {true, false, false, false}},
      {{3, 1, 1, 0}, {true, false, false, false}}, {{3, 1, 2, 1}, {true, true, true, false}},
      {{4, 1, 2, 0}, {true, false, true, false}},  {{4, 1, 3, 2}, {true, true, true, true}},
      {{4, 2, 1, 1}, {true, false, true, false}},
  };
  for (const Case& c : cases) {
    const Settings& s = c.s;
    SCOPED_TRACE(testing::Message() << "f " << s.f << " level " << s.superScroll << " flicker " << s.antiFlicker);
    FontEngine t(s, {u"Wgj"});
    t.RenderAll(nullptr, 0);
    // The first letter is a word of its own (its colour); the rest is drawn
    // last.
    const auto words = t.Words();
    ASSERT_EQ(words.size(), 2u);
    const XELRenderWordObject& w = *words[1];
    const int f = s.f;
    const int width = w.Images[0].Width, rows = w.Images[0].Height;
    ASSERT_GT(width, 0);
    ASSERT_EQ(rows, t.e.LineHeight);
    const int R = rows * f;
    const int a = s.directDraw > 0 ? s.antiFlicker : 0;
    for (int copy = 0; copy < 4; ++copy) {
      EXPECT_EQ(w.ImageValid[copy], c.valid[copy]) << "copy " << copy;
      if (!c.valid[copy]) continue;
      ASSERT_EQ(w.Images[copy].Width, width);
      for (int r = 0; r < rows; ++r)
        for (int x = 0; x < width; ++x) {
          std::uint32_t sum = 0, n = 0;
          for (int i = r * f - a + copy; i <= r * f + f + a - 1 + copy; ++i) {
            if (i < 0 || i >= R) continue;
            ++n;
            for (int k = 0; k < f; ++k) sum += t.e.GlyphBitmap.ScanLine(i)[x * f + k];
          }
          const std::uint8_t expected = n > 0 ? static_cast<std::uint8_t>(sum / (n * f)) : 0;
          ASSERT_EQ(w.Images[copy].Rows[r][x], expected) << "copy " << copy << " row " << r << " x " << x;
        }
    }
    EXPECT_TRUE(Inked(Copy(w.Images[0])));
  }
}

TEST(WordImages, ItalicLastLetterWidensTheImage) {
  FontEngine plain({2}, {u"word"});
  FontEngine italic({2}, {u"/word/"});
  plain.RenderAll(nullptr, 0);
  italic.RenderAll(nullptr, 0);
  const XELRenderWordObject& p = *plain.Words()[0];
  const XELRenderWordObject& i = *italic.Words()[0];
  const int R = plain.e.LineHeight * 2;
  // Room for the slant: a third of the oversampled rows, in output pixels.
  EXPECT_GE(i.Images[0].Width * 2 - i.Width, R * 2 / 3);
  EXPECT_LT(p.Images[0].Width * 2 - p.Width, 4);
}

TEST(WordImages, RightToLeftKeepsNumbersInOrder) {
  // At f = 1 the image is one pixel of padding wider than the word; right
  // to left the same digits end at the right edge instead of starting at
  // the left, so the picture is the same moved one pixel right.
  FontEngine ltr({1}, {u"2024"});
  Settings s{1};
  s.rtl = true;
  FontEngine rtl(s, {u"2024"});
  ltr.RenderAll(nullptr, 0);
  rtl.RenderAll(nullptr, 0);
  const Image a = Copy(ltr.Words()[0]->Images[0]);
  const Image b = Copy(rtl.Words()[0]->Images[0]);
  ASSERT_EQ(a.size(), b.size());
  ASSERT_TRUE(Inked(a));
  for (std::size_t r = 0; r < a.size(); ++r)
    for (std::size_t x = 0; x + 1 < a[r].size(); ++x) ASSERT_EQ(a[r][x], b[r][x + 1]) << r << "," << x;
}

TEST(WordImages, NothingToDrawIsIdleAtOnce) {
  FontEngine t({1}, {});
  EXPECT_EQ(t.e.Paragraphs.first, nullptr);
  EXPECT_TRUE(t.e.RenderPendingWords(0));
  EXPECT_TRUE(t.e.RendererIdle);
  // A move wakes the renderer; it then draws the text and turns idle again.
  FontEngine u({1}, {u"one two"});
  EXPECT_FALSE(u.e.RenderPendingWords(0));
  u.RenderAll(nullptr, 0);
  EXPECT_TRUE(u.e.RenderPendingWords(0));
  XELRenderLineObject* line = u.e.Paragraphs.first->first;
  line->MoveTo(line->Y + 5, true);
  EXPECT_FALSE(u.e.RendererIdle);
  EXPECT_TRUE(u.e.RenderPendingWords(0));  // one search finds every word drawn
}

// A word asked for at once is drawn even while the time-sliced renderer is
// idle (it found nothing to do: a line above a window shorter than a line).
TEST(WordImages, AWordAskedForAtOnceIsDrawnWhileTheRendererIsIdle) {
  FontEngine t({1}, {u"one two"});
  XELReadingView view(t.e);
  view.RenderPendingWords = [&](std::uint64_t deadline) { return t.e.RenderPendingWords(deadline); };
  XELRenderWordObject* word = t.e.Paragraphs.first->first->first;
  ASSERT_FALSE(word->ImageReady);
  t.e.RendererIdle = true;
  view.RenderWordImageNow(*word);
  EXPECT_TRUE(word->ImageReady);
  EXPECT_TRUE(t.e.RendererIdle);
  EXPECT_EQ(t.e.RenderWord, nullptr);
  FontEngine drawn({1}, {u"one two"});
  drawn.RenderAll(nullptr, 0);
  EXPECT_EQ(Copy(word->Images[0]), Copy(drawn.e.Paragraphs.first->first->first->Images[0]));
}

TEST(WordImages, TheBottomVisibleLineIsDrawnFirst) {
  // Text that runs past the window: the line the text moves towards comes
  // first, then the top of the window.
  std::vector<std::u16string> text;
  for (int i = 0; i < 30; ++i) text.push_back(u"alpha beta gamma delta epsilon zeta eta theta iota kappa lambda");
  FontEngine t({1}, text);
  ASSERT_NE(t.e.ScreenLines.last, nullptr);
  XELRenderLineObject* bottom = t.e.ScreenLines.last->Line;
  XELRenderLineObject* top = t.e.ScreenLines.first->Line;
  ASSERT_NE(bottom, top);
  int calls = 0;
  while (bottom->ReadyWords < bottom->count && calls < 10000) {
    t.e.RenderPendingWords(0);
    ++calls;
  }
  EXPECT_EQ(top->ReadyWords, 0);
  while (top->ReadyWords == 0 && calls < 20000) {
    t.e.RenderPendingWords(0);
    ++calls;
  }
  // Between them only lines below the bottom one (up to two windows down).
  for (XELRenderLineObject* l = top->Next(); l != bottom; l = l->Next()) EXPECT_EQ(l->ReadyWords, 0);
  t.RenderAll(nullptr, 0);
  for (XELRenderLineObject* l = t.e.Paragraphs.first->first; l != nullptr; l = l->Next())
    if (l->Y >= t.e.LayoutTop && l->Y < t.e.LayoutBottom) {
      EXPECT_EQ(l->ReadyWords, l->count);
    }
}
