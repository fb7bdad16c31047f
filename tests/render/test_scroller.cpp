// The pixel scroller against full renders: a picture moved by n pixels with
// the uncovered strip rendered must equal the view rendered afresh at the
// new position, and a step renders only the rows it uncovered.
#include "reading_view_host.h"

using view_host::Bytes;
using view_host::Host;

namespace {

// Covers the whole picture, so each comparison made with it checks every pixel of the view and not
// just the strip that a step drew.
const QRect kAll(0, 0, Host::W, Host::H);

// Rows that differ from the sentinel colour.
std::vector<int> ChangedRows(const QImage& image, QRgb sentinel) {
  std::vector<int> rows;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) != sentinel) {
        rows.push_back(y);
        break;
      }
  return rows;
}

}  // namespace

// Steps on one host build on each other: rows drawn by one step are moved by the next, so an error
// in a strip would stay in the picture and show up in the later comparisons as well.
TEST(Scroller, HardwareStepsEqualAFullRenderAtTheNewPosition) {
  struct Case {
    const char* name;
    bool skin, selection, mirror, correction;
  } cases[] = {
      {"plain", false, false, false, false},
      {"skin", true, false, false, false},
      {"selection on skin", true, true, false, false},
      {"mirrored, corrected", false, true, true, true},
  };
  for (const Case& c : cases) {
    Host h;
    if (c.skin) {
      // The skin is lower than the view, so it has to repeat within one picture. Its rows are
      // greys from 100 to 208 in steps of 3, no two alike, which makes a repeat that starts one
      // row off visible in the bytes.
      h.view.ScrollSkin.SetSize(Host::W, 37);
      for (int y = 0; y < 37; ++y) XELFillRow24(h.view.ScrollSkin.ScanLine(y), Host::W, 0x010101u * (100 + y * 3));
    }
    if (c.selection) {
      XELRenderWordObject* w = h.e.Paragraphs.first->first->first;
      // The selection runs from the third word of the first line to the last word of the fourth,
      // so it begins inside a line and crosses whole lines. The first paragraph must have at least
      // four lines for this chain of pointers to hold.
      h.e.SelectionStart = w->next->next;
      h.e.SelectionEnd = h.e.Paragraphs.first->first->next->next->next->last;
    }
    h.view.MainMonitor = c.mirror ? 1 : 0;
    if (c.correction) {
      h.view.ColorCorrectionScope = 2;
      // The table inverts each channel, 0 to 255 and 100 to 155, so correcting a moved row a
      // second time, or leaving a new one uncorrected, would change the bytes.
      for (int i = 0; i < 256; ++i) h.view.ColorTable[i] = static_cast<std::uint8_t>(255 - i);
    }
    h.view.PaintReadingSurface();
    // The words are there: most rows show more than the background.
    EXPECT_GT(ChangedRows(h.surface, h.surface.pixel(Host::W - 1, 0)).size(), Host::H / 2u) << c.name;
    // Single rows, larger strips and changes of direction are mixed, and the steps add up to -80.
    // The skin offset runs against the step, so with 37 skin rows it ends at 80 % 37 = 6.
    for (int dy : {-1, -1, -3, -7, 2, -1, 5, -13, -60, 1, -2}) {
      h.view.ScrollSurfaceBy(dy, 0, QRect(), true, true);
      ASSERT_EQ(Bytes(h.surface, kAll), Bytes(h.FullRender(), kAll)) << c.name << " after " << dy;
    }
    EXPECT_EQ(h.moved, -80) << c.name;
    if (c.skin) {
      EXPECT_EQ(h.e.SkinOffset, 80 % 37) << c.name;
    }
  }
}

// The renderer composes rows in bands, word by word, in place on a 24-bit
// picture or in rows of its own that are copied to any other: either way
// each pixel must be what composing the rows one by one with the portable
// blend gives, at every text position.
TEST(Scroller, BandsGiveWhatRowByRowCompositionGives) {
  Host h(400);
  // Composes the expected picture at the current text position straight from the layout, one row
  // and one word at a time, without calling the view's renderer.
  auto reference = [&] {
    QImage out(Host::W, Host::H, QImage::Format_BGR888);
    for (int r = 0; r < Host::H; ++r) {
      std::uint8_t* row = out.scanLine(r);
      XELFillRow24(row, Host::W, h.surfaceCanvas.Brush.Color);
      for (XELRenderParagObject* p = h.e.Paragraphs.first; p != nullptr; p = p->next)
        for (XELRenderLineObject* l = p->first; l != nullptr; l = l->next) {
          // A row takes ink from a line only between TextTop and TextBottom, both counted from the
          // line's Y, and never from above Y itself.
          if (l->Y > r || r < l->Y + l->TextTop || r >= l->Y + l->TextBottom) continue;
          for (XELRenderWordObject* w = l->first; w != nullptr; w = w->next) {
            // Word images are made on demand, so a word that has not been drawn yet needs its
            // image before the mask rows can be read.
            if (!w->ImageReady) Host::MakeImage(*w);
            const XELMatrix& m = w->Images[0];
            // A word that sticks out on the left is clipped, and its mask must start equally far
            // in. With PixelX -4 and an image 10 wide, x0 is 0, the mask is read from its column 4
            // and 6 pixels are blended.
            const int i = r - l->Y - l->TextTop, x0 = std::max(w->PixelX, 0);
            const int x1 = std::min(w->PixelX + m.Width, Host::W);
            if (i < m.Height && x0 < x1)
              XELBlendRow24MaskedOn(XELBlendPath::Portable, row, Host::W, x0, m.Rows[i] + (x0 - w->PixelX), x1 - x0,
                                    w->Color);
          }
        }
    }
    return out;
  };
  for (int step = 0; step < 40; ++step) {
    QImage own(Host::W, Host::H, QImage::Format_RGB32);  // not 24-bit: composed apart and copied
    vcl::TCanvas c(&own);
    c.Brush = h.surfaceCanvas.Brush;
    c.Font = h.surfaceCanvas.Font;
    // Called directly for all rows on a canvas of the test's own, which is why the brush and font
    // had to be copied from the surface canvas first.
    h.view.RenderScrollRows(0, c, true, 0, Host::H, 0, 0, kAll);
    const QImage want = reference();
    ASSERT_EQ(Bytes(h.FullRender(), kAll), Bytes(want, kAll)) << "step " << step;
    ASSERT_EQ(Bytes(own.convertToFormat(QImage::Format_BGR888), kAll), Bytes(want, kAll)) << "step " << step;
    // The move comes after the comparison, so the forty positions checked lie 0 to 273 rows up
    // from the start, 7 apart.
    h.view.ScrollSurfaceBy(-7, 0, QRect(), true, true);
  }
}

TEST(Scroller, AStepRendersOnlyTheUncoveredRows) {
  struct Case {
    int dy;
    std::vector<int> rows;
  } cases[] = {{-1, {Host::H - 1}}, {3, {0, 1, 2}}, {-2, {Host::H - 2, Host::H - 1}}};
  for (const Case& c : cases) {
    Host h;
    // The fill stands in for the old picture. Rows that are merely moved keep this colour, so what
    // differs afterwards is exactly what the step rendered.
    h.surface.fill(QColor(1, 2, 3));
    h.view.ScrollSurfaceBy(c.dy, 0, QRect(), true, true);
    EXPECT_EQ(ChangedRows(h.surface, qRgb(1, 2, 3)), c.rows) << c.dy;
  }
  // The teleprompter picture moves and is rendered the same way.
  Host h;
  h.view.TelePrompterShown = true;
  h.tele.fill(QColor(1, 2, 3));
  h.view.ScrollSurfaceBy(-1, 0, QRect(), true, true);
  EXPECT_EQ(ChangedRows(h.tele, qRgb(1, 2, 3)), std::vector<int>{Host::H - 1});
}

// The new offset is the old one minus the step, brought into 0 to 99 for a skin 100 high: 0 - 1
// wraps to 99, and 5 + 250 = 255 gives 55.
TEST(Scroller, SkinOffsetWrapsWithTheStep) {
  struct Case {
    int from, dy, expected;
  } cases[] = {{0, -1, 1}, {0, 1, 99}, {99, -1, 0}, {5, -250, 55}};
  for (const Case& c : cases) {
    Host h;
    h.view.ScrollSkin.SetSize(Host::W, 100);
    h.e.SkinOffset = c.from;
    h.view.ScrollSurfaceBy(c.dy, 0, QRect(), true, true);
    EXPECT_EQ(h.e.SkinOffset, c.expected) << c.from << " " << c.dy;
  }
}

TEST(Scroller, PlainRepaintPathsRepaintTheWholeView) {
  struct Case {
    const char* name;
    int technique, pass;
    bool book;
  } cases[] = {{"software", 0, 0, false}, {"closing pass", 1, 2, false}, {"book view", 1, 0, true}};
  for (const Case& c : cases) {
    Host h;
    h.view.ScrollTechnique = c.technique;
    h.e.BookMode = c.book;
    int composed = 0;
    h.view.ComposeFrame = [&](std::int32_t, vcl::TCanvas&) { ++composed; };
    // Ring offset and valid flag start at values a repaint has to reset; left at 0 and false they
    // would prove nothing.
    h.view.RingOffset = 7;
    h.e.SurfaceValid[0] = true;
    h.view.ScrollSurfaceBy(-4, c.pass, QRect(), true, true);
    EXPECT_EQ(h.invalidated, 1) << c.name;
    EXPECT_EQ(h.view.RingOffset, 0) << c.name;
    EXPECT_FALSE(h.e.SurfaceValid[0]) << c.name;
    EXPECT_EQ(h.moved, -4) << c.name;
    if (c.book) {
      EXPECT_EQ(composed, 1);
    } else {
      EXPECT_EQ(Bytes(h.surface, kAll), Bytes(h.FullRender(), kAll)) << c.name;
    }
  }
}

TEST(Scroller, PaintsWaitForTheSettingsAndRefreshTheMenu) {
  Host h;
  h.surface.fill(QColor(1, 2, 3));
  h.view.SettingsApplying = true;
  XELReadingMenuState menu;
  // Starts as true so that finding it false later shows the whole menu state was replaced, even
  // though the paint itself was held back.
  menu.PopMenuCopy1 = true;
  h.view.ApplyMenuState = [&](const XELReadingMenuState& m) { menu = m; };
  XELReplaceDict* current = nullptr;
  auto* focused = reinterpret_cast<XELReplaceDict*>(&h);  // any non-null dictionary
  h.view.SpeechDictEditCurrent = &current;
  h.view.FocusedSpeechDictionary = [&] { return focused; };
  h.view.BookOpen = [] { return true; };
  // The flag tells a paint held back from one carried out: it stays true while the settings are
  // being applied and drops with the first real paint.
  h.e.SurfaceValid[2] = true;
  h.view.PaintReadingSurface();
  EXPECT_EQ(ChangedRows(h.surface, qRgb(1, 2, 3)), std::vector<int>{});
  EXPECT_TRUE(h.e.SurfaceValid[2]);
  EXPECT_TRUE(menu.SpeechDictionary1 && menu.SavetheBook1 && menu.PopMenuFindNext1);
  EXPECT_FALSE(menu.PopMenuCopy1);
  EXPECT_EQ(current, focused);

  h.view.SettingsApplying = false;
  h.view.PaintReadingSurface();
  EXPECT_FALSE(h.e.SurfaceValid[2]);
  EXPECT_EQ(Bytes(h.surface, kAll), Bytes(h.FullRender(), kAll));
  // The main window's own paint draws only while its lock is open.
  h.surface.fill(QColor(1, 2, 3));
  h.view.FormPaint();
  EXPECT_EQ(ChangedRows(h.surface, qRgb(1, 2, 3)), std::vector<int>{});
  h.view.FormPaintLock = false;
  h.view.FormPaint();
  EXPECT_EQ(Bytes(h.surface, kAll), Bytes(h.FullRender(), kAll));
}

TEST(Scroller, DisplayChangeReappliesOnlyADirectDrawTechnique) {
  for (int level : {0, 1}) {
    Host h;
    std::vector<int> set;
    h.view.SetScrollMode = [&](std::int32_t t) { set.push_back(t); };
    h.view.ScrollTechnique = 3;
    h.e.DirectDrawLevel = level;
    // With DirectDraw in use the mode is set to 1 first and then to 3 again, in that order; at
    // level 0 no mode is set at all.
    h.view.WMDisplayChange();
    EXPECT_EQ(set, level ? std::vector<int>({1, 3}) : std::vector<int>{});
  }
}

TEST(Scroller, WaveStepsRenderTheBandAndEqualAFullWaveRender) {
  Host h;
  h.e.ReadingMode = 2;
  h.e.Paragraphs.first->first->MoveTo(0, true);
  // Renders every row in wave mode into a fresh picture, following the wave offsets the engine
  // holds at the time of the call, so it must run after the step it is compared with.
  auto fullWave = [&] {
    QImage out(Host::W, Host::H, QImage::Format_BGR888);
    vcl::TCanvas c(&out);
    c.Brush = h.surfaceCanvas.Brush;
    c.Font = h.surfaceCanvas.Font;
    h.view.RenderWaveRows(0, c, true, 0, 0, kAll);
    return out;
  };
  h.view.PaintReadingSurface();
  EXPECT_EQ(Bytes(h.surface, kAll), Bytes(fullWave(), kAll));
  int twoParts = 0;
  std::vector<QRect> parts;
  // Hooked up only after the first paint, so the list holds the rectangles of one step at a time.
  h.view.SurfaceChanged = [&](const QRect& r) { parts.push_back(r); };
  for (int i = 0; i < 150; ++i) {
    parts.clear();
    const int o = h.e.WaveOffset;
    h.view.ScrollSurfaceBy(i % 9 == 4 ? -3 : -1, 0, QRect(), true, true);
    // The wave offset grows as the text moves up, so a smaller value after a step means the wave
    // passed the bottom and began again at the top. The band then lies in two places. The count
    // must end above 0, or the loop never reached this case.
    if (h.e.WaveOffset < o) twoParts += parts.size() >= 4;  // two band parts and the wave line
    ASSERT_EQ(Bytes(h.surface, kAll), Bytes(fullWave(), kAll)) << "step " << i << " wave " << h.e.WaveOffset;
  }
  EXPECT_GT(twoParts, 0);
}

TEST(Scroller, APictureThatCannotBeShownIsACrossedBoxWithItsSizeKindAndName) {
  Host h;
  // The line is reduced to its first word, which then becomes the picture. The loop ends because
  // deleting a word unlinks it, so next points to the following one.
  XELRenderLineObject* line = h.e.Paragraphs.first->first;
  while (line->first->next != nullptr) delete line->first->next;
  line->first->PictureIndex = 0;
  line->PictureWidth = 100;
  line->PictureHeight = 60;
  line->TextBottom = line->TextTop + 60;
  line->Height = line->TextBottom + 2;
  // Moving the line after its height has changed places the lines below it under the picture.
  line->MoveTo(0, true);
  int loads = 0;
  // Loads nothing into the bitmap, which is what brings up the box. The size asked for is the
  // line's 100 by 60, while the label shows the 200 by 100 that PictureInfo reports.
  h.view.LoadBookImage = [&](vcl::TBitmap&, std::int32_t height, std::int32_t width, std::int32_t index) {
    ++loads;
    EXPECT_EQ(height, 60);
    EXPECT_EQ(width, 100);
    EXPECT_EQ(index, 0);
  };
  h.view.PictureInfo = [](std::int32_t, std::u16string& name, std::u16string& kind, std::int32_t& w, std::int32_t& ht) {
    name = u"cover.jpg";
    kind = u"JPEG";
    w = 200;
    ht = 100;
    return true;
  };
  const QImage shown = h.FullRender();
  ASSERT_NE(line->LineImage, nullptr);
  const QImage& box = line->LineImage->Image();
  EXPECT_EQ(box.pixel(50, 30), qRgb(255, 0, 0));  // where the diagonals cross
  EXPECT_EQ(box.pixel(97, 30), qRgb(0, 0, 0));
  int white = 0;
  // Green alone tells the label apart: the red diagonal and the black ground both have none, so
  // only the white letters pass 160.
  for (int y = 0; y < 14; ++y)
    for (int x = 0; x < 60; ++x) white += qGreen(box.pixel(x, y)) > 160;
  EXPECT_GT(white, 10);  // "200x100=JPEG" in white at the top left
  // Narrower than the view: centred.
  const int y = line->Y + line->TextTop + 30;
  EXPECT_EQ(shown.pixel((Host::W - 100) / 2 + 50, y), qRgb(255, 0, 0));
  EXPECT_EQ(shown.pixel((Host::W - 100) / 2 - 1, y), shown.pixel(Host::W - 1, y));
  h.FullRender();
  EXPECT_EQ(loads, 1);  // made once, then kept with the line
}
