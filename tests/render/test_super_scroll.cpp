// The DirectDraw presentation: the screen picture after every step equals a
// full render of the view, with the ring offset of "Direct X - Fast" in
// range, the sub-pixel surfaces kept up to date by the super scroll, and the
// options panel never painted over.
#include <algorithm>
#include <cstring>

#include "reading_view_host.h"

using view_host::Bytes;
using view_host::Host;

namespace {

const QRect kAll(0, 0, Host::W, Host::H);

struct DirectHost : Host {
  XEL_DDraw dd;
  QRect screen{30, 40, W, H};
  std::int64_t clock = 0;
  explicit DirectHost(int level, std::int32_t f = 1) : Host(160, f) {
    ddraw::DeviceSettings device;
    device.screen = QSize(300, 200);
    ddraw::SetDeviceSettings(device);
    EXPECT_EQ(dd.Create(4), 4);
    view.DirectDraw = &dd;
    view.ScrollTechnique = level + 1;
    e.DirectDrawLevel = level;
    view.SurfaceScreenRect = [this] { return screen; };
    view.Counter = [this] { return ++clock; };
  }
  ~DirectHost() { ddraw::SetDeviceSettings({}); }

  // The view as a surface holds it, with the ring offset undone.
  QImage Unrotated(QImage& image) const {
    QImage out(W, H, QImage::Format_BGR888);
    for (int r = 0; r < H; ++r)
      std::memcpy(out.scanLine(r), image.constScanLine(screen.top() + (r + view.RingOffset) % H) + 3 * screen.left(),
                  3 * W);
    return out;
  }
  std::vector<std::uint8_t> OnScreen() { return Bytes(*dd.Primary->GetDC(), screen); }
  void Step(int dy = -1) { view.ScrollSurfaceBy(dy, 0, QRect(), true, true); }
};

}  // namespace

TEST(SuperScroll, FastRingOffsetStaysInRangeAndTheScreenEqualsAFullRender) {
  DirectHost h(2);
  for (int i = 1; i <= 200; ++i) {
    h.Step();
    ASSERT_GE(h.view.RingOffset, 0);
    ASSERT_LE(h.view.RingOffset, Host::H);
    ASSERT_EQ(h.OnScreen(), Bytes(h.FullRender(), kAll)) << "step " << i;
  }
  EXPECT_EQ(h.view.RingOffset, 19);  // the first step renders whole, 199 more on 60 rows
  for (int dy : {3, -7, 1}) {
    h.Step(dy);
    EXPECT_EQ(h.OnScreen(), Bytes(h.FullRender(), kAll)) << dy;
  }
  // A paint of the window itself (an expose) shows the page as it stands,
  // not rolled round by the surfaces' ring offset.
  ASSERT_NE(h.view.RingOffset, 0);
  h.view.PaintReadingSurface();
  EXPECT_EQ(Bytes(h.surface, kAll), Bytes(h.FullRender(), kAll));
  EXPECT_NE(h.view.RingOffset, 0) << "the surfaces keep their rotation";
}

// Wave steps with a DirectDraw technique draw the wave band on surface 0
// also at level 0 (a second monitor in use), never a full repaint.
TEST(SuperScroll, WaveStepsAtLevelZeroDrawTheBandOnSurfaceZero) {
  DirectHost h(1);
  h.e.DirectDrawLevel = 0;
  h.e.ReadingMode = 2;
  h.e.Paragraphs.first->first->MoveTo(0, true);
  h.Step(-1);  // the first step draws the whole surface
  ASSERT_TRUE(h.e.SurfaceValid[0]);
  const int invalidatedBefore = h.invalidated;
  QImage wave(Host::W, Host::H, QImage::Format_BGR888);
  for (int i = 0; i < 20; ++i) {
    h.Step(-1);
    vcl::TCanvas c(&wave);
    c.Brush = h.surfaceCanvas.Brush;
    c.Font = h.surfaceCanvas.Font;
    h.view.RenderWaveRows(0, c, true, 0, 0, kAll);
    ASSERT_EQ(h.OnScreen(), Bytes(wave, kAll)) << "step " << i;
  }
  EXPECT_EQ(h.invalidated, invalidatedBefore) << "no full repaint";
}

TEST(SuperScroll, DirectXMovesThePixelsAndKeepsNoRing) {
  DirectHost h(1);
  for (int dy : {-1, -1, -5, 2, -30, -1}) {
    h.Step(dy);
    EXPECT_EQ(h.view.RingOffset, 0);
    EXPECT_EQ(h.OnScreen(), Bytes(h.FullRender(), kAll)) << dy;
  }
  EXPECT_TRUE(h.e.SurfaceValid[0]);
  EXPECT_FALSE(h.e.SurfaceValid[1]);
}

TEST(SuperScroll, SubPixelSurfacesStayFullRendersOfTheirPhase) {
  struct Case {
    int level, f;
    std::vector<int> surfaces;  // kept valid
    bool subFrames;
  } cases[] = {{3, 4, {0, 1, 2, 3}, true},
               {2, 3, {0, 1, 2}, true},
               {1, 4, {0, 2}, true},
               {1, 2, {0, 1}, true},
               {3, 4, {0, 1, 2, 3}, false}};
  for (const Case& c : cases) {
    for (int ddLevel : {1, 2}) {
      DirectHost h(ddLevel, c.f);
      h.e.SuperScroll = c.level;
      h.view.FramePeriod = 40;
      h.view.SubFrameThreshold = c.subFrames ? 40 : 41;
      for (int i = 0; i < 70; ++i) {
        h.view.FrameStart = h.clock;
        h.Step();
      }
      for (int k = 0; k < 4; ++k) {
        const bool kept = std::find(c.surfaces.begin(), c.surfaces.end(), k) != c.surfaces.end();
        EXPECT_EQ(h.e.SurfaceValid[k], kept) << c.level << " " << k;
        if (kept) {
          EXPECT_EQ(Bytes(h.Unrotated(*h.dd.SurfaceAt(k)->Surface->GetDC()), kAll), Bytes(h.FullRender(k), kAll))
              << "level " << c.level << " surface " << k << " technique " << ddLevel;
        }
      }
      // The frame ends on the new position.
      EXPECT_EQ(h.OnScreen(), Bytes(h.FullRender(), kAll)) << c.level;
      EXPECT_EQ(h.moved, -70);
    }
  }
}

TEST(SuperScroll, AMovedWindowGetsFullRendersAtItsNewPlace) {
  DirectHost h(2);
  h.e.SuperScroll = 3;
  h.view.FramePeriod = 40;
  for (int i = 0; i < 5; ++i) h.Step();
  h.screen.moveTo(70, 10);
  h.view.FrameStart = h.clock;
  h.Step();
  EXPECT_EQ(h.OnScreen(), Bytes(h.FullRender(), kAll));
  for (int k = 0; k < 4; ++k) EXPECT_TRUE(h.e.SurfaceValid[k]);
}

TEST(SuperScroll, TheOptionsPanelIsNeverPaintedOver) {
  for (int level : {1, 2}) {
    DirectHost h(level);
    const QRect panel(h.screen.left(), h.screen.top() + 25, 50, 35);
    h.view.OptionsPanelScreenRect = [&] { return panel; };
    for (int i = 0; i < 80; ++i) {
      h.dd.Primary->GetDC()->fill(QColor(1, 2, 3));
      h.Step(i % 7 == 3 ? 2 : -1);
      const QImage full = h.FullRender();
      QImage& shown = *h.dd.Primary->GetDC();
      for (int y = 0; y < Host::H; ++y)
        for (int x = 0; x < Host::W; ++x) {
          const QPoint p(h.screen.left() + x, h.screen.top() + y);
          const bool under = p.y() >= panel.top() && p.x() < panel.left() + panel.width();
          ASSERT_EQ(shown.pixel(p), under ? qRgb(1, 2, 3) : full.pixel(x, y))
              << level << " " << i << " " << x << "," << y;
        }
    }
  }
}
