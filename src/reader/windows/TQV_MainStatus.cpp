// The floating status bar of the tool bar: at the right a clock with the
// reading time left or the battery charge, in the dot-matrix digits; at the
// left up to four fields of the open book, values too wide for their column
// scrolling sideways. A click turns pages or starts and stops reading.
#include <QDateTime>
#include <QFontMetrics>
#include <QPainter>

#include "TQV_Main.h"
#include "XEL_FilesSystem.h"
#include "XEL_LibraryFile.h"
#include "XEL_StatusBar.h"
#include "XEL_Timing.h"
#include "library_ui/XEL_LibraryGrid.h"
#include "library_ui/windows/TQV_Columns.h"
#include "platform/win/win_sync.h"

namespace {

// Shared by the bar's fill, the strip beside a second glyph group and the field image, so the
// separately painted pieces join without a seam.
constexpr vcl::TColor kToolBarColor = 0x404020;

QString Q16(std::u16string_view s) {
  return QString::fromStdU16String(std::u16string(s));
}

// The value a field shows for the open book's record.
QString FieldValue(const XELLibraryFile& r, std::int32_t column) {
  auto grouped = [](const std::string& s) { return QString::fromStdString(XELGroupDigits(s)); };
  switch (column) {
    case 1:
      return Q16(r.fileName.View());
    case 2:
      return Q16(XELExtractFileName(r.path).View());
    // Line breaks are flattened here and for the category and comments, because each field has a
    // single row.
    case 3:
      return Q16(XELFlattenLines(r.ShownAuthor().View()));
    case 4:
      return Q16(r.title.View());
    case 5:
      return Q16(XELFlattenLines(r.category.View()));
    case 9:
      return Q16(r.series.View());
    case 27:
      return Q16(r.GetCollectionName().View());
    case 21:
      return grouped(r.fileSizeText);
    case 20:
      return grouped(r.bookSizeText);
    case 22:
      return grouped(r.letterCountText);
    case 24:
      return QString::number(r.compression);
    case 6:
      return Q16(r.language.View());
    case 8:
      return Q16(r.createdBy.View());
    case 7:
      return Q16(XELFlattenLines(r.comments.View()));
    // A column without a case gives an empty value; its label is still drawn.
    default:
      return QString();
  }
}

void MirrorImage(QImage& image) {
  image = image.mirrored(true, false);
}

}  // namespace

// The in-out count "used" holds the pixels taken from the right edge, so successive calls build
// leftwards. With width 300, a first group 60 wide lands at x 230 and makes used 70; a second, 50
// wide, lands at x 154 and makes it 146.
void TQV_Main::DrawStatusGlyphs(QPainter& painter, const std::string& text, std::int32_t& used, std::int32_t width) {
  const QRect r = DrawDigitString(text);
  // The copy is separate from DigitWork, so mirroring it leaves the work picture alone.
  QImage glyphs = DigitWork.Image().copy(r);
  if (TeleMainMode == 1) MirrorImage(glyphs);
  const int w = r.width(), h = r.height();
  if (used == 0) {
    // At the right edge.
    if (width - w - 10 >= 0) painter.drawImage(width - w - 10, 1, glyphs);
    // Counted even when the group was too wide to draw; the space check below then turns the next
    // group away as well.
    used = w + 10;
    return;
  }
  // To the left of what is there, 16 pixels apart.
  const int B = w + 26;
  // A group that does not fit leaves used unchanged, so its space stays free for the fields.
  if (width - used - 20 < B) return;
  painter.fillRect(QRect(width - used - 26, 1, 16, h), vcl::ToQColor(kToolBarColor));
  if (width - used - w - 26 >= 0) painter.drawImage(width - used - w - 26, 1, glyphs);
  used += B;
}

// Glyph groups go first, from the right edge leftwards, and add up their width in d; the book's
// fields are then composed off screen for the remaining W - d pixels.
void TQV_Main::PaintBoxToolBarFloatPaint(QPainter& painter) {
  if (DirectDraw.BusyCount != 0) return;
  const int W = PaintBoxToolBarFloat->width(), H = PaintBoxToolBarFloat->height();
  painter.fillRect(0, 0, W, H, vcl::ToQColor(kToolBarColor));
  const QTime clockNow = QTime::currentTime();
  // Read once, so the time-left estimate and both scrolling columns work from the same moment.
  const std::int64_t now = win::QueryPerformanceCounter();
  const XELRenderParagObject* laidOut = Engine.Paragraphs.first;
  // The code below follows laidOut->first and OpenBook.record without further checks and relies on
  // this test.
  const bool layout = laidOut != nullptr && laidOut->first != nullptr && OpenBook.IsOpen();
  XELSpeedControl& tracker = Engine.Speed;
  if (!(tracker.SecondsPerTick > 0)) tracker.SecondsPerTick = 1.0L / win::QueryPerformanceFrequency();
  std::int32_t d = 0;
  const std::string clock = "a" + FormatClockTime(false, clockNow);
  // Whatever is drawn first gets the right edge: in mode 2 the clock stands left of the time left,
  // or takes the edge itself when that text is empty.
  switch (Options.GetClockMode()) {
    case 1:
    case 2:
      if (!layout) {
        tracker.Reset();
      } else {
        std::int32_t u = OpenBook.textStart;
        if (Engine.ScreenLines.first != nullptr && Engine.ScreenLines.first->Line != nullptr)
          // A line without a position of its own (a picture, a paragraph
          // reference) counts at its paragraph's position, not as a
          // negative one that would stretch the estimate.
          u = GetTextPosition();
        else if (laidOut->first->Y < 1)
          u = OpenBook.textEnd;
        const std::string left = XELTimeLeftText(XELUpdateTimeLeft(tracker, u, OpenBook.textEnd, now));
        if (!left.empty()) DrawStatusGlyphs(painter, "b" + left, d, W);
      }
      if (Options.GetClockMode() == 2) DrawStatusGlyphs(painter, clock, d, W);
      break;
    case 3: {
      const std::int32_t percent = XELReadBatteryPercent(PowerSupplyFolder);
      // A negative percentage draws nothing, and the clock moves to the right edge.
      if (percent >= 0) DrawStatusGlyphs(painter, "c" + std::to_string(percent) + "%", d, W);
      DrawStatusGlyphs(painter, clock, d, W);
      break;
    }
    default:
      tracker.Reset();
      DrawStatusGlyphs(painter, clock, d, W);
      break;
  }

  if (!layout) return;
  const std::vector<std::int32_t> columns = XELStatusFieldColumns(Options);
  if (columns.empty()) return;
  QFont font(QStringLiteral("Liberation Sans"));
  font.setPixelSize(11);
  const QFontMetrics m(font);
  std::vector<QString> labels, values;
  std::vector<std::int32_t> labelWidths, valueWidths;
  std::int32_t cell = 0;
  for (std::int32_t column : columns) {
    // The labels are the columns dialog's texts, so they follow the interface language.
    const std::u16string caption = TQV_Columns::Text("Column_" + std::to_string(column));
    labels.push_back(QString::fromStdU16String(caption) + QStringLiteral(": "));
    values.push_back(FieldValue(*OpenBook.record, column));
    labelWidths.push_back(m.horizontalAdvance(labels.back()));
    // Two extra pixels, because the value is drawn one pixel inside its box.
    valueWidths.push_back(m.horizontalAdvance(values.back()) + 2);
    cell = std::max(cell, m.height());
  }
  const XELStatusFieldLayout l = XELLayoutStatusFields(labelWidths, valueWidths, W, d, H, cell);
  if (!l.shown) return;
  // At least one pixel wide, since the glyphs may take the whole width and a null image cannot be
  // painted on.
  QImage area(std::max(W - d, 1), H, QImage::Format_RGB32);
  area.fill(vcl::ToQColor(kToolBarColor));
  {
    // This painter must end with its block, before area is replaced by its mirror image and drawn.
    QPainter p(&area);
    p.setFont(font);
    p.setPen(vcl::ToQColor(static_cast<vcl::TColor>(Options.GetToolBarTextColor())));
    const bool scroll = Options.GetScrollTitle() != 0;
    auto text = [&](const QRect& box, int x, const QString& s) {
      p.save();
      p.setClipRect(box);
      // drawText expects the baseline, hence the ascent added to the top of the box.
      p.drawText(x, box.top() + m.ascent(), s);
      p.restore();
    };
    // The second column starts where the first value box ends: a label of 40 and a value box of
    // 100 give 150, and the second label's text starts at 158.
    const int endA = 10 + l.labelA + l.widthA;
    const struct {
      int labelLeft, labelWidth, labelIndent, valueLeft, valueWidth, widest;
    } place[2] = {{10, l.labelA, 0, 10 + l.labelA, l.widthA, l.valueA},
                  {endA, l.labelB, 8, endA + l.labelB, l.widthB, l.valueB}};
    for (int c = 0; c < (l.twoColumns ? 2 : 1); ++c) {
      // One offset per column, taken from its widest value, keeps both rows on the same stopwatch.
      const int offset = XELMarqueeOffset(MarqueeStopwatch[c], now, place[c].valueWidth, place[c].widest, scroll);
      for (int row = 0; row < 2; ++row) {
        // Fields fill the columns downwards: 0 and 1 left, 2 and 3 right. With three fields, index
        // 3 ends the loop.
        const std::size_t i = static_cast<std::size_t>(2 * c + row);
        if (i >= labels.size()) break;
        const int top = l.rowTop[row];
        text(QRect(place[c].labelLeft, top, place[c].labelWidth, cell), place[c].labelLeft + place[c].labelIndent,
             labels[i]);
        const int shift = XELMarqueeValueShift(offset, place[c].valueWidth, valueWidths[i]);
        text(QRect(place[c].valueLeft, top, place[c].valueWidth, cell), place[c].valueLeft + 1 + shift, values[i]);
      }
    }
  }
  // Only the field image is flipped; the glyph groups were mirrored one by one and keep their
  // places.
  if (TeleMainMode == 1) MirrorImage(area);
  painter.drawImage(0, 0, area);
}

// The middle button runs the same command that stops automatic reading before a handed-over file
// opens. Other buttons do nothing.
void TQV_Main::PaintBoxToolBarFloatMouseDown(Qt::MouseButton button) {
  if (button == Qt::LeftButton)
    PageDown(true);
  else if (button == Qt::RightButton)
    PageUp(true);
  else if (button == Qt::MiddleButton)
    PopMenuScrollChange1Click();
}
