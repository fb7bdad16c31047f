// Page and line steps shown by scroll, fade, jump and wipe, each ending on
// the full view; and the end mark after the last line.
#include <algorithm>

#include "XEL_Timing.h"
#include "reading_view_host.h"

using view_host::Bytes;
using view_host::Host;

namespace {

const QRect kAll(0, 0, Host::W, Host::H);

struct MoveHost : Host {
  std::vector<int> steps;      // the moves of the animation
  std::vector<QImage> frames;  // the picture at every change shown
  std::vector<QRect> changed;
  std::int64_t ticks = 0;
  MoveHost() {
    // A clock that moves one millisecond per reading, so the animation's
    // steps do not depend on how fast the machine runs.
    view.Counter = [this] { return ticks += std::max<std::int64_t>(XELPerfFrequency.load() / 1000, 1); };
    view.MoveText = [this, mover = view.MoveText](std::int32_t dy, bool drop) {
      if (dy != 0) steps.push_back(dy);
      mover(dy, drop);
    };
    view.SurfaceChanged = [this](const QRect& r) {
      changed.push_back(r);
      frames.push_back(surface.copy());
    };
    view.InvalidateView = [this] { ++invalidated; };
  }
  // What the surface shows once the invalidated view has been painted.
  std::vector<std::uint8_t> Settled() {
    view.PaintReadingSurface();
    return Bytes(surface, kAll);
  }
};

}  // namespace

TEST(TextMove, ScrollMovesInGrowingStepsThatAddUpToThePage) {
  MoveHost h;
  h.view.PaintReadingSurface();
  h.view.AnimateTextMove(-40, 0.05);
  EXPECT_EQ(h.moved, -40);
  EXPECT_GT(h.steps.size(), 1u);
  for (int s : h.steps) EXPECT_LT(s, 0);
  EXPECT_EQ(Bytes(h.surface, kAll), Bytes(h.FullRender(), kAll));
  // Towards the start the steps stop once the first line has left the window.
  MoveHost top;
  top.view.AnimateTextMove(100, 0.05);
  EXPECT_GE(top.moved, Host::H);
  EXPECT_LT(top.moved, 100);
}

TEST(TextMove, TextCropRepaintsTheBandBeforeAndAfter) {
  MoveHost h;
  h.e.TextCrop = true;
  h.view.PaintReadingSurface();
  h.surface.fill(QColor(1, 2, 3));
  h.view.AnimateTextMove(-3, 0.01);
  const int band = h.e.LineHeight + 2 * h.e.LineInterval + h.e.LineHeight20;
  ASSERT_FALSE(h.changed.empty());
  EXPECT_EQ(h.changed.front(), QRect(0, Host::H - band, Host::W, band));
  EXPECT_EQ(h.invalidated, 1);  // the closing pass repaints the whole view
}

TEST(TextMove, FadeJumpAndWipeEndOnTheFullNewView) {
  struct Case {
    const char* name;
    int movement, dy;
    bool book;
  } cases[] = {{"fade", 2, -30, false},
               {"jump", 1, -30, false},
               {"book view scroll jumps", 0, -30, true},
               {"wipe down", 3, 30, false},
               {"wipe up", 3, -30, false}};
  for (const Case& c : cases) {
    MoveHost h;
    h.e.Paragraphs.first->first->MoveTo(-50, true);
    h.view.TextMovement = c.movement;
    h.e.BookMode = c.book;
    h.view.ComposeFrame = [&](std::int32_t target, vcl::TCanvas& canvas) {
      h.view.RenderScrollRows(target, canvas, true, 0, Host::H, 0, 0, kAll);
    };
    h.view.PaintReadingSurface();
    const QImage before = h.surface.copy();
    h.view.AnimateTextMove(c.dy, 0.04);
    EXPECT_EQ(h.moved, c.dy) << c.name;
    EXPECT_EQ(h.invalidated, 1) << c.name;
    const std::vector<std::uint8_t> after = h.Settled();
    EXPECT_EQ(after, Bytes(h.FullRender(), kAll)) << c.name;
    if (c.movement == 1 || c.book) {
      EXPECT_TRUE(h.frames.empty()) << c.name;  // no picture in between
      continue;
    }
    ASSERT_FALSE(h.frames.empty()) << c.name;
    const bool between = std::any_of(h.frames.begin(), h.frames.end(), [&](const QImage& f) {
      return Bytes(f, kAll) != Bytes(before, kAll) && Bytes(f, kAll) != after;
    });
    EXPECT_TRUE(between) << c.name;
    if (c.movement == 3) {
      // The moving line in the text colour runs along the edge.
      bool line = false;
      for (std::size_t i = 0; i < h.frames.size(); ++i) {
        const QRect& r = h.changed[i];
        const int y = c.dy > 0 ? r.top() - 1 : r.top() + r.height();
        if (y >= 0 && y < Host::H) line = line || h.frames[i].pixel(5, y) == vcl::ToQColor(0x102030).rgb();
      }
      EXPECT_TRUE(line) << c.name;
    }
  }
}

// Every way of showing a move ends with no time to take (0 or less): the
// wipe used to wait for an edge that never got past the far side.
TEST(TextMove, NoTimeToTakeEndsEveryMovement) {
  for (int movement : {0, 1, 2, 3}) {
    for (double duration : {0.0, -1.0}) {
      for (int dy : {30, -30}) {
        MoveHost h;
        h.e.Paragraphs.first->first->MoveTo(-50, true);
        h.view.TextMovement = movement;
        h.view.ComposeFrame = [&](std::int32_t target, vcl::TCanvas& canvas) {
          h.view.RenderScrollRows(target, canvas, true, 0, Host::H, 0, 0, kAll);
        };
        h.view.PaintReadingSurface();
        h.view.AnimateTextMove(dy, duration);
        EXPECT_EQ(h.moved, dy) << movement << " " << duration;
        EXPECT_EQ(h.Settled(), Bytes(h.FullRender(), kAll)) << movement << " " << duration << " " << dy;
      }
    }
  }
  // A surface of no height: the wipe has no rows to show and still ends.
  for (int dy : {30, -30}) {
    MoveHost h;
    h.e.Paragraphs.first->first->MoveTo(-50, true);
    h.view.TextMovement = 3;
    h.view.PaintReadingSurface();
    h.e.SurfaceHeight = 0;
    h.view.AnimateTextMove(dy, 0.01);
    EXPECT_EQ(h.moved, dy);
  }
}

TEST(TextMove, TheEndStandsAfterTheLastLineOnTheSurfaceOnly) {
  Host h(20);
  XELRenderLineObject* last = h.e.Paragraphs.last->last;
  last->MoveTo(-20, true);
  const int centre = last->Y + last->Height + Host::H / 2;
  const QImage surface = h.FullRender(0, 0), tele = h.FullRender(0, 1);
  auto inked = [](const QImage& image, int y) {
    int n = 0;
    for (int x = 0; x < Host::W; ++x) n += image.pixel(x, y) != image.pixel(0, y);
    return n;
  };
  EXPECT_GT(inked(surface, centre), 5);
  EXPECT_EQ(inked(tele, centre), 0);
  // Scrolling onto the mark row by row draws the same picture.
  h.view.PaintReadingSurface();
  for (int i = 0; i < 25; ++i) h.view.ScrollSurfaceBy(-1, 0, QRect(), true, true);
  EXPECT_EQ(Bytes(h.surface, kAll), Bytes(h.FullRender(), kAll));
}
