#include <gtest/gtest.h>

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
