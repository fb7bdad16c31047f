#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "XEL_DDraw.h"

namespace {

class DDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ddraw::DeviceSettings s;
    s.screen = QSize(64, 48);
    ddraw::SetDeviceSettings(s);
  }
  void TearDown() override { ddraw::SetDeviceSettings({}); }
};

QRgb At(ddraw::Surface& s, int x, int y) {
  return s.Image().pixel(x, y);
}

}  // namespace

TEST_F(DDrawTest, CreateMakesWhatTheDeviceAllowsAndOnlyOnce) {
  ddraw::DeviceSettings s = ddraw::GetDeviceSettings();
  s.maxOffscreenSurfaces = 2;
  ddraw::SetDeviceSettings(s);
  XEL_DDraw dd;
  EXPECT_EQ(dd.Create(4), 2);
  EXPECT_EQ(dd.SurfaceCount(), 2);
  EXPECT_EQ(dd.SurfaceAt(1)->Surface->Size(), QSize(64, 48));
  EXPECT_EQ(dd.Create(4), 1);  // already created: nothing changes
  EXPECT_EQ(dd.SurfaceCount(), 2);
  dd.ReleaseAll();
  EXPECT_EQ(dd.SurfaceCount(), 0);
  EXPECT_EQ(dd.Primary, nullptr);

  s.failCreate = true;
  ddraw::SetDeviceSettings(s);
  EXPECT_EQ(dd.Create(4), 0);
  EXPECT_EQ(dd.DirectDraw, nullptr);
}

TEST_F(DDrawTest, NestedLocksShareOneCanvas) {
  XEL_DDraw dd;
  ASSERT_EQ(dd.Create(1), 1);
  XEL_DDraw_Surface& s = *dd.SurfaceAt(0);
  s.LockCanvas();
  vcl::TCanvas* canvas = s.Canvas.get();
  s.LockCanvas();
  EXPECT_EQ(s.Canvas.get(), canvas);
  EXPECT_EQ(dd.BusyCount, 1);
  s.UnlockCanvas();
  EXPECT_NE(s.Canvas, nullptr);
  s.UnlockCanvas();
  EXPECT_EQ(s.Canvas, nullptr);
  EXPECT_EQ(dd.BusyCount, 0);
  s.UnlockCanvas();  // one too many does nothing
  EXPECT_EQ(s.LockCount, 0);

  // A lost surface is restored when its context is asked for.
  s.Surface->MarkLost();
  s.LockCanvas();
  EXPECT_NE(s.DeviceContext, nullptr);
  s.UnlockCanvas();
}

// A surface that cannot be restored reports its blits as failed, and the
// wait for the blit to finish ends on that error status.
TEST_F(DDrawTest, ABlitOnASurfaceThatStaysLostFailsAndReturns) {
  XEL_DDraw dd;
  ASSERT_EQ(dd.Create(1), 1);
  XEL_DDraw_Surface& s = *dd.SurfaceAt(0);
  ddraw::DeviceSettings settings = ddraw::GetDeviceSettings();
  settings.failRestore = true;
  ddraw::SetDeviceSettings(settings);
  s.Surface->MarkLost();
  EXPECT_TRUE(s.ScrollContent(3, QRect(0, 10, 64, 20)));
  EXPECT_TRUE(s.Surface->IsLost());
  EXPECT_EQ(dd.BusyCount, 0);
  settings.failRestore = false;
  ddraw::SetDeviceSettings(settings);
  EXPECT_FALSE(s.ScrollContent(3, QRect(0, 10, 64, 20)));  // restored: blits again
}

// Blits of a surface onto itself in every overlap (up, down, sideways, part
// of the width) give what a copy of the old picture would give.
TEST_F(DDrawTest, SelfBlitsReadTheOldPicture) {
  struct Case {
    QRect source;
    QPoint to;
  } cases[] = {{{0, 10, 64, 20}, {0, 13}}, {{0, 10, 64, 20}, {0, 7}},  {{5, 3, 30, 40}, {9, 1}},
               {{5, 3, 30, 40}, {1, 6}},   {{20, 0, 10, 48}, {18, 0}}, {{0, 0, 64, 48}, {0, 0}}};
  for (const Case& c : cases) {
    ddraw::Surface s(QSize(64, 48), false);
    QImage& img = s.Image();
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) img.setPixel(x, y, qRgb(x * 3, y * 5, (x + y) & 0xFF));
    QImage expected = img.copy();
    const QImage old = img.copy(c.source);
    for (int y = 0; y < c.source.height(); ++y)
      for (int x = 0; x < c.source.width(); ++x) expected.setPixel(c.to.x() + x, c.to.y() + y, old.pixel(x, y));
    ASSERT_EQ(s.BltFast(c.to.x(), c.to.y(), s, c.source), ddraw::DD_OK);
    EXPECT_EQ(img, expected) << c.source.x() << "," << c.source.y() << " to " << c.to.x() << "," << c.to.y();
  }
}

TEST_F(DDrawTest, ScrollAndBlitToThePrimary) {
  XEL_DDraw dd;
  ASSERT_EQ(dd.Create(1), 1);
  XEL_DDraw_Surface& s = *dd.SurfaceAt(0);
  QImage& img = s.Surface->Image();
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) img.setPixel(x, y, qRgb(y, y, y));
  const QRect rect(0, 10, 64, 20);  // rows 10..29
  EXPECT_FALSE(s.ScrollContent(0, rect));
  EXPECT_FALSE(s.ScrollContent(3, rect));  // down by 3: row 13 shows old row 10
  EXPECT_EQ(qRed(At(*s.Surface, 5, 13)), 10);
  EXPECT_EQ(qRed(At(*s.Surface, 5, 29)), 26);
  EXPECT_EQ(qRed(At(*s.Surface, 5, 30)), 30);  // outside the rectangle: untouched
  EXPECT_FALSE(s.ScrollContent(-2, rect));     // up by 2: row 10 shows row 12, row 11 row 13
  EXPECT_EQ(qRed(At(*s.Surface, 5, 10)), 12);
  EXPECT_EQ(qRed(At(*s.Surface, 5, 11)), 10);

  EXPECT_FALSE(s.BltToPrimaryAt(4, 5, QRect(0, 40, 10, 2)));
  EXPECT_EQ(qRed(At(*dd.Primary, 4, 5)), 40);
  EXPECT_EQ(qRed(At(*dd.Primary, 13, 6)), 41);
  EXPECT_TRUE(s.BltToPrimaryAt(60, 0, QRect(0, 0, 10, 2)));  // would reach past the screen

  // A lost surface: restored, the blit reports success but is not repeated.
  s.Surface->MarkLost();
  EXPECT_FALSE(s.BltToPrimary(QRect(0, 0, 8, 8)));
  EXPECT_FALSE(s.Surface->IsLost());
  EXPECT_EQ(dd.BusyCount, 0);
}

// Blits to the primary surface are carried out late and whole-row scrolls
// move where a picture starts in its store; neither may change what any
// surface shows. A long run of random operations (blits to the screen, blits
// between and within surfaces, scrolls over the full width that pass the
// spare rows in both directions, drawing, releasing a surface whose blit is
// still noted) is checked against plain picture copies after every step.
TEST_F(DDrawTest, LateBlitsAndSlidingRowsShowWhatCopiesShow) {
  const QSize size(40, 30);
  ddraw::Surface primary(size, true);
  std::vector<std::unique_ptr<ddraw::Surface>> surfaces;
  std::vector<QImage> model(4, QImage(size, QImage::Format_BGR888));
  model[0].fill(Qt::black);
  for (int i = 0; i < 3; ++i) {
    surfaces.push_back(std::make_unique<ddraw::Surface>(size, false));
    model[i + 1].fill(Qt::black);
  }
  auto surface = [&](int k) -> ddraw::Surface& { return k == 0 ? primary : *surfaces[k - 1]; };
  auto copy = [&](int from, const QRect& r, int toSurface, QPoint to) {
    const QImage old = model[from].copy(r);
    for (int y = 0; y < r.height(); ++y)
      std::memcpy(model[toSurface].scanLine(to.y() + y) + 3 * to.x(), old.constScanLine(y), 3 * r.width());
  };
  std::uint32_t seed = 12345;
  auto next = [&](int n) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(n));
  };
  constexpr int kSteps = 12000;
  int drift[4] = {};  // one-row moves up so far: the first 400 go up, the rest down
  for (int step = 0; step < kSteps; ++step) {
    const int op = next(10);
    if (op < 3) {  // draw a few pixels on a surface (the screen too)
      const int k = next(4);
      QImage& img = surface(k).Image();
      for (int n = 0; n < 6; ++n) {
        const int x = next(size.width()), y = next(size.height());
        const QRgb c = qRgb(next(256), next(256), next(256));
        img.setPixel(x, y, c);
        model[k].setPixel(x, y, c);
      }
    } else if (op < 6) {  // a blit of part or all of an off-screen surface to the screen
      const int k = 1 + next(3);
      const QRect r = next(2) ? QRect(QPoint(0, 0), size) : QRect(next(20), next(15), 1 + next(20), 1 + next(15));
      const QPoint to(next(size.width() - r.width() + 1), next(size.height() - r.height() + 1));
      ASSERT_EQ(primary.BltFast(to.x(), to.y(), surface(k), r), ddraw::DD_OK);
      copy(k, r, 0, to);
    } else if (op < 9) {  // a scroll of whole rows, mostly by one row up, so the start drifts far
      const int k = 1 + next(3);
      const int dy = next(5) == 0 ? 3 - next(7) : (drift[k] < 400 ? -1 : 1);
      drift[k] += dy == -1 ? 1 : 0;
      const int top = next(3) == 0 ? next(4) : 0;
      const int bottom = size.height() - (next(3) == 0 ? next(4) : 0);
      const QRect r =
          dy < 0 ? QRect(0, top - dy, size.width(), bottom - top + dy) : QRect(0, top, size.width(), bottom - top - dy);
      if (r.height() < 1) continue;
      ASSERT_EQ(surface(k).BltFast(0, r.top() + dy, surface(k), r), ddraw::DD_OK);
      copy(k, r, k, QPoint(0, r.top() + dy));
    } else {  // a blit between off-screen surfaces, or a released and remade one
      const int a = 1 + next(3), b = 1 + next(3);
      if (a == b) {
        if (step > 500) continue;  // later, the long drifts run undisturbed
        surfaces[a - 1] = std::make_unique<ddraw::Surface>(size, false);
        model[a].fill(Qt::black);
      } else {
        const QRect r(next(20), next(15), 1 + next(20), 1 + next(15));
        ASSERT_EQ(surface(b).BltFast(r.left(), r.top(), surface(a), r), ddraw::DD_OK);
        copy(a, r, b, r.topLeft());
      }
    }
    // Checked now and then through the pictures' pixels (which carries out
    // the noted blits), so that notes pile up in between.
    if (next(8) != 0 && step != kSteps - 1) continue;
    for (int k = 0; k < 4; ++k) ASSERT_EQ(surface(k).Image(), model[k]) << "step " << step << " surface " << k;
  }
}
