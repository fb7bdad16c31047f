// Book-mode frames: one 1280 x 720 page (three columns of 30 lines of ten
// 40 x 16 words, full-coverage glyph masks with soft edges) composed with
// XELComposeFrame: background copy, optional correction and every word
// blended through the one-row buffer. Baseline: the same frame made with Qt
// (the background drawn, then every word drawn as a premultiplied ARGB
// picture of its glyphs in its colour), in the same run; counter `ratio`
// below 1 means faster.
#include <QImage>
#include <QPainter>
#include <vector>

#include "XEL_Frame.h"
#include "bench_compare.h"

namespace {

constexpr int kW = 1280, kH = 720, kColumns = 3, kLines = 30, kWords = 10, kWordW = 40, kLineH = 16;

struct Page {
  XELRenderParag e;
  vcl::TBitmap background{kW, kH};
  vcl::TBitmap frame{kW, kH};
  std::uint8_t table[256];
  std::vector<QImage> qtWords;
  std::vector<QPoint> qtPlaces;

  Page() {
    XELColorCorrectionMemo memo;
    XELBuildColorCorrectionTable(10, 10, table, 1.2, memo);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) background.Image().setPixel(x, y, qRgb(200 + x % 40, 190, 170 + y % 50));
    e.BookMode = true;
    e.SurfaceWidth = kW;
    e.SurfaceHeight = kH;
    e.Skin.PictureWidth = kW;
    e.Skin.PictureHeight = kH;
    e.Skin.TextWidth = kW / kColumns - 40;
    for (int c = 0; c < kColumns; ++c) e.Skin.AddColumn(20 + c * kW / kColumns, 0, kH);
    e.Skin.Scale(kW, kH);
    e.WindowWidth = e.Skin.ScaledTextWidthValue;
    XELRenderParagObject& p = e.Paragraphs.Append(std::make_unique<XELRenderParagObject>(&e));
    XELSkinColumnObject* column = e.Skin.first;
    QImage glyphs(kWordW, kLineH, QImage::Format_ARGB32_Premultiplied);
    for (int i = 0; i < kColumns * kLines; ++i) {
      if (i > 0 && i % kLines == 0) column = column->next;
      XELRenderLineObject& line = p.AddLine(i);
      line.Y = i * (kLineH + 8);
      line.TextBottom = kLineH;
      auto screen = std::make_unique<XELRenderScreenLine>();
      screen->Engine = &e;
      screen->Line = &line;
      screen->Column = column;
      screen->ColumnLeft = column->ScaledLeftValue;
      screen->ColumnY = (i % kLines) * (kLineH + 8);
      for (int k = 0; k < kWords; ++k) {
        XELRenderWordObject& w = line.Append();
        w.ImageReady = true;
        w.PixelX = k * (kWordW + 2);
        w.Color = 0x202020 + k;
        XELMatrix::XELMatrixSized(w.Images[0], kXELByte, kLineH, kWordW);
        for (int y = 0; y < kLineH; ++y)
          for (int x = 0; x < kWordW; ++x) {
            const std::uint8_t m = static_cast<std::uint8_t>((x * 37 + y * 11) % 5 == 0 ? 128 : (x + y) % 3 ? 255 : 0);
            w.Images[0].Row(y)[x] = m;
            glyphs.setPixel(x, y, qPremultiply(qRgba(0x20 + k, 0x20, 0x20, m)));
          }
        qtWords.push_back(glyphs.copy());
        qtPlaces.emplace_back(screen->ColumnLeft + w.PixelX, screen->ColumnY);
      }
      line.ScreenLine = &e.ScreenLines.Append(std::move(screen));
    }
  }
};

void BM_ComposeFrame(benchmark::State& state) {
  Page page;
  XELFrameSettings settings;
  settings.correctionScope = static_cast<std::int32_t>(state.range(0));
  settings.table = page.table;
  QImage qtFrame(kW, kH, QImage::Format_RGB32);
  bench::Compare(
      state, [&] { XELComposeFrame(page.e, page.background, page.frame, settings, {}); },
      [&] {
        QPainter p(&qtFrame);
        p.drawImage(0, 0, page.background.Image());
        for (std::size_t i = 0; i < page.qtWords.size(); ++i) p.drawImage(page.qtPlaces[i], page.qtWords[i]);
      },
      50);
}
// Argument: the correction scope (0 none, 2 the whole frame, which the
// baseline does not do).
BENCHMARK(BM_ComposeFrame)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
