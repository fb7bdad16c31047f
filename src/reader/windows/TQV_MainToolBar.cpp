// The tool bar of the main window: its buttons, the speed gauge with its
// click zones, and the dot-matrix digits that the gauge, the status bar and
// the options page's clocks share.
#include <QApplication>
#include <QEvent>
#include <QHelpEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTime>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QWheelEvent>
#include <cmath>

#include "TQV_Main.h"
#include "TQV_Options.h"
#include "TXELScroll.h"
#include "platform/win/win_sync.h"

namespace {

// The tool bar's colour and the glyphs' key colour (0x00BBGGRR).
constexpr vcl::TColor kToolBarColor = 0x404020;  // red 32, green 64, blue 64
// All three bytes are 200, so the value reads the same in either byte order. IsKey tests for 200
// directly, so a new colour here has to be matched there or the recolouring of digits stops
// working.
constexpr vcl::TColor kKeyColor = 0xC8C8C8;
// Also the height ShowToolBar assumes when the bar reports none.
constexpr int kToolBarHeight = 37;
constexpr int kArrowSize = 12;

QColor Q(vcl::TColor c) {
  return vcl::ToQColor(c);
}

// A paint box of the tool bar: the window paints it and takes its clicks.
class ToolBarPaintBox : public QWidget {
 public:
  using QWidget::QWidget;
  // The window fills in these callbacks after construction. Each may stay empty: the handlers
  // below test before calling.
  std::function<void(QPainter&)> OnPaint;
  std::function<void(QMouseEvent*)> OnMouseDown;
  std::function<void()> OnMouseUp;
  std::function<void(int delta)> OnWheel;
  std::function<QString()> OnHint;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    if (OnPaint) OnPaint(painter);
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (OnMouseDown) OnMouseDown(e);
  }
  void mouseReleaseEvent(QMouseEvent*) override {
    if (OnMouseUp) OnMouseUp();
  }
  void wheelEvent(QWheelEvent* e) override {
    // Without a handler the base class gets the event and leaves it unaccepted, so it travels on
    // to the parent widget. The gauge relies on this, as it sets no OnWheel.
    if (!OnWheel) return QWidget::wheelEvent(e);
    OnWheel(e->angleDelta().y());
    e->accept();
  }
  bool event(QEvent* e) override {
    // The hint is asked for when the tip is due, so it shows the state of that moment. An empty
    // answer takes down a tip still showing.
    if (e->type() == QEvent::ToolTip && OnHint) {
      const QString hint = OnHint();
      if (hint.isEmpty())
        QToolTip::hideText();
      else  // shown for up to 20 s
        QToolTip::showText(static_cast<QHelpEvent*>(e)->globalPos(), hint, this, rect(), 20000);
      return true;
    }
    return QWidget::event(e);
  }
};

// The dot patterns of the glyphs: 5 x 7 cells for the digits and the
// percent sign, narrower ones for the rest; '#' is a dot.
struct GlyphPattern {
  char c;
  // The full advance, gap included: a digit has 2 pixels of inset, five columns of 4 pixels and 2
  // more pixels, which makes 24.
  int width;    // pixels
  int originX;  // where the first column of dots starts
  // Counted in dots, not pixels: the point's 6 puts its dot at pixel row 4 * 6 + 1 = 25.
  int firstRow;
  // Rows not listed in the table are null pointers, and GetDigitGlyph stops at the first of them.
  const char* rows[7];
};

// The blank must stay the last entry, because PatternOf returns the last one for characters it
// does not find.
const GlyphPattern kGlyphs[] = {
    {'0', 24, 2, 0, {" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "}},
    {'1', 24, 2, 0, {"  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'2', 24, 2, 0, {" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"}},
    {'3', 24, 2, 0, {"#####", "   # ", "  #  ", "   # ", "    #", "#   #", " ### "}},
    {'4', 24, 2, 0, {"   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "}},
    {'5', 24, 2, 0, {"#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "}},
    {'6', 24, 2, 0, {"  ## ", " #   ", "#    ", "#### ", "#   #", "#   #", " ### "}},
    {'7', 24, 2, 0, {"#####", "    #", "   # ", "  #  ", " #   ", " #   ", " #   "}},
    {'8', 24, 2, 0, {" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "}},
    {'9', 24, 2, 0, {" ### ", "#   #", "#   #", " ####", "    #", "   # ", " ##  "}},
    {'%', 24, 2, 0, {"##   ", "##  #", "   # ", "  #  ", " #   ", "#  ##", "   ##"}},
    {'.', 12, 4, 6, {"#"}},
    {':', 8, 2, 2, {"#", " ", "#"}},
    {'S', 8, 2, 0, {"#", "#", "#", "#", "#", "#", "#"}},
    {'A', 16, 2, 2, {" # ", "# #", "###", "# #", "# #"}},
    {'P', 16, 2, 2, {"## ", "# #", "## ", "#  ", "#  "}},
    {' ', 6, 0, 0, {}},
};

const GlyphPattern& PatternOf(char c) {
  for (const GlyphPattern& g : kGlyphs)
    if (g.c == c) return g;
  return kGlyphs[sizeof kGlyphs / sizeof kGlyphs[0] - 1];  // any other: blank
}

void SetPixel(std::uint8_t* row, int x, vcl::TColor c) {
  // A TColor holds blue in its high byte while the 24-bit row stores blue first, hence the shifts:
  // 0x404020 is written as the bytes 0x40, 0x40, 0x20.
  row[3 * x] = static_cast<std::uint8_t>(c >> 16);
  row[3 * x + 1] = static_cast<std::uint8_t>(c >> 8);
  row[3 * x + 2] = static_cast<std::uint8_t>(c);
}

bool IsKey(const std::uint8_t* row, int x) {
  return row[3 * x] == 200 && row[3 * x + 1] == 200 && row[3 * x + 2] == 200;
}

// The zone arrows: a plus or a minus in a box, on transparent ground.
QImage ZoneArrow(bool plus) {
  QImage image(kArrowSize, kArrowSize, QImage::Format_ARGB32);
  // The ground is transparent so that the grey flash painted under the arrow shows through.
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setPen(Q(kKeyColor));
  // A one-pixel outline covers one pixel more than the given size, so 11 fills the image's columns
  // 0 to 11.
  p.drawRect(0, 0, kArrowSize - 1, kArrowSize - 1);
  // The bar covers columns 3 to 8 and rows 5 to 6; the plus adds the same bar turned upright, and
  // both sit in the middle of the 12 pixels.
  p.fillRect(3, 5, 6, 2, Q(kKeyColor));
  if (plus) p.fillRect(5, 3, 2, 6, Q(kKeyColor));
  return image;
}

// The buttons' pictures (23 x 23), drawn in the key colour.
QIcon ButtonIcon(const char* name) {
  QPixmap pixmap(23, 23);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor ink = Q(kKeyColor);
  p.setPen(QPen(ink, 2));
  // As a std::string the name is compared by its text; comparing the char pointers would compare
  // addresses.
  const std::string n = name;
  if (n == "Library") {
    for (int i = 0; i < 3; ++i) p.drawRect(3 + 6 * i, 4, 4, 15);
  } else if (n == "Scroll") {
    p.setBrush(ink);
    p.drawPolygon(QPolygon({QPoint(5, 6), QPoint(18, 6), QPoint(11, 18)}));
  } else if (n == "Options") {
    p.drawEllipse(QPoint(11, 11), 7, 7);
    p.drawEllipse(QPoint(11, 11), 2, 2);
  } else if (n == "AddBookmark") {
    p.drawPolyline(
        QPolygon({QPoint(6, 3), QPoint(6, 20), QPoint(11, 15), QPoint(16, 20), QPoint(16, 3), QPoint(6, 3)}));
  } else if (n == "Bookmarks") {
    for (int i = 0; i < 4; ++i) p.drawLine(4, 5 + 4 * i, 19, 5 + 4 * i);
  } else if (n == "TextMode") {
    QFont f(QStringLiteral("Liberation Sans"));
    f.setPixelSize(15);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(0, 0, 23, 23), Qt::AlignCenter, QStringLiteral("A"));
  } else if (n == "Minimize") {
    p.drawLine(5, 17, 18, 17);
  } else if (n == "FullScreen") {
    p.drawRect(4, 5, 15, 13);
  } else {
    // Any name not listed above gets a cross; "Exit" depends on this.
    p.drawLine(5, 5, 18, 18);
    p.drawLine(18, 5, 5, 18);
  }
  return QIcon(pixmap);
}

}  // namespace

// The order of the addWidget calls is the order on the screen: six buttons, the status box, the
// gauge, then three window buttons. The widgets are children of the bar, which deletes them with
// itself.
void TQV_Main::BuildToolBar() {
  ToolBar1 = new QToolBar(QStringLiteral("ToolBar1"), this);
  ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
  ToolBar1->setMovable(false);
  ToolBar1->setFloatable(false);
  ToolBar1->setFixedHeight(kToolBarHeight);
  ToolBar1->setIconSize(QSize(23, 23));
  // Otherwise a right click would open QMainWindow's own menu for hiding tool bars, which would
  // bypass ShowToolBar and ToolBarHiddenByUser.
  ToolBar1->setContextMenuPolicy(Qt::PreventContextMenu);
  ToolBar1->setAutoFillBackground(true);
  ToolBar1->setStyleSheet(
      QStringLiteral("QToolBar { background: %1; border: 1px solid %1; spacing: 0px; padding: 0px; }")
          .arg(Q(kToolBarColor).name()));
  addToolBar(Qt::TopToolBarArea, ToolBar1);

  auto button = [this](const char* objectName, const char* icon, bool check, ChromeCommand command) {
    auto* b = new QToolButton(ToolBar1);
    b->setObjectName(QString::fromLatin1(objectName));
    b->setIcon(ButtonIcon(icon));
    b->setFixedSize(31, 30);
    b->setAutoRaise(true);  // flat
    b->setCheckable(check);
    // A click must not take the keyboard from the text.
    b->setFocusPolicy(Qt::NoFocus);
    // The signal is clicked, not toggled: the timer calls setChecked to make the buttons follow
    // the state, and that must not run the command again.
    connect(b, &QToolButton::clicked, this, [this, command] { RunChromeCommand(command); });
    ToolBar1->addWidget(b);
    return b;
  };
  ToolButtonLibrary = button("ToolButtonLibrary", "Library", true, ChromeCommand::Library);
  ToolButtonScroll = button("ToolButtonScroll", "Scroll", true, ChromeCommand::AutoScroll);
  ToolButton3 = button("ToolButton3", "Options", true, ChromeCommand::Options);
  ToolButton2 = button("ToolButton2", "AddBookmark", false, ChromeCommand::AddBookmark);
  ToolButton4 = button("ToolButton4", "Bookmarks", false, ChromeCommand::Bookmarks);
  ToolButtonDosWin = button("ToolButtonDosWin", "TextMode", false, ChromeCommand::TextMode);

  auto* status = new ToolBarPaintBox(ToolBar1);
  status->setObjectName(QStringLiteral("PaintBoxToolBarFloat"));
  // The status bar takes what the buttons and the gauge leave.
  status->setMinimumSize(0, 30);
  status->setMaximumHeight(30);
  status->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  status->OnPaint = [this](QPainter& p) { PaintBoxToolBarFloatPaint(p); };
  status->OnMouseDown = [this](QMouseEvent* e) { PaintBoxToolBarFloatMouseDown(e->button()); };
  // The wheel over the status bar turns pages, whatever the wheel does over the text.
  status->OnWheel = [this](int delta) { StatusBarMouseWheel(delta); };
  PaintBoxToolBarFloat = status;
  ToolBar1->addWidget(status);

  auto* gauge = new ToolBarPaintBox(ToolBar1);
  gauge->setObjectName(QStringLiteral("PaintBoxToolBarGauge"));
  gauge->setFixedSize(228, 30);
  gauge->OnPaint = [this](QPainter& p) { PaintBoxToolBarGaugePaint(p); };
  gauge->OnMouseDown = [this](QMouseEvent* e) {
    // The position is relative to the gauge box, the same coordinates in which the zones are laid
    // out.
    const QPoint at = e->position().toPoint();
    PaintBoxToolBarGaugeMouseDown(e->button(), at.x(), at.y());
  };
  gauge->OnMouseUp = [this] { PaintBoxToolBarGaugeMouseUp(); };
  gauge->OnHint = [this] { return GaugeHint(); };
  PaintBoxToolBarGauge = gauge;
  ToolBar1->addWidget(gauge);

  ToolButton6 = button("ToolButton6", "Minimize", false, ChromeCommand::Minimize);
  ToolButton5 = button("ToolButton5", "FullScreen", false, ChromeCommand::FullScreen);
  ToolButtonExit = button("ToolButtonExit", "Exit", false, ChromeCommand::CloseApplication);

  // The zones do not flash when they first show.
  const std::int64_t now = win::QueryPerformanceCounter();
  FasterStopwatch.Restart(now - 10'000'000'000LL);
  SlowerStopwatch.Restart(now - 10'000'000'000LL);
  // Likewise the set speed does not show at the start: the gauge displays it while this watch
  // reads under two seconds.
  SpeedStopwatch.Restart(now - 10'000'000'000LL);
}

void TQV_Main::RepaintToolBar() {
  // BuildToolBar makes both boxes together with the bar, so testing the bar is enough.
  if (ToolBar1 == nullptr || !ToolBar1->isVisible()) return;
  // Paints at once: the reading loop may not return to the event loop soon.
  PaintBoxToolBarGauge->repaint();
  PaintBoxToolBarFloat->repaint();
}

void TQV_Main::ShowToolBar(bool visible) {
  // isHidden tells the bar's own state, whereas isVisible would also be false when just the window
  // is hidden. Nothing happens if the bar is already as asked or the window is not showing.
  if (ToolBar1 == nullptr || !ToolBar1->isHidden() == visible || !isVisible()) return;
  const std::int32_t h = ToolBar1->height() > 0 ? ToolBar1->height() : kToolBarHeight;
  // This runs before the bar changes, while the control still has its old height, so the
  // difference is passed in. With a 37-pixel bar and a surface of 800, showing the bar lays out
  // 763.
  LayoutReadingSurface(visible ? -h : h);
  // The text keeps its place on the screen while the surface moves.
  if (Options.GetBookMode() == 0) {
    // Null when no paragraph is loaded, and its first line is null before layout; in both cases
    // there is nothing to move.
    XELRenderParagObject* p = Engine.Paragraphs.first;
    if (p != nullptr && p->first != nullptr) {
      // When the bar appears the surface's top edge drops by h, so the line goes up by h within
      // it: a line at Y 100 goes to 63 and stays put on the screen. The other lines are laid out
      // again after it.
      p->first->MoveTo(p->first->Y + (visible ? -h : h), true);
      Engine.Relayout();
    }
  }
  ToolBar1->setVisible(visible);
  PrepareSkinImagesIfNeeded();
  if (Scroll != nullptr) {
    Scroll->RepaintAll();
    // The keys come back to the text, unless the user types into the
    // options panel (the bar shows again when the pointer moves).
    QWidget* focus = QApplication::focusWidget();
    if (focus == nullptr || PanelOptions == nullptr || !PanelOptions->isAncestorOf(focus)) Scroll->setFocus();
  }
}

void TQV_Main::HideToolBar1Click() {
  // The timer hands this flag to its tick, so it has to change along with the bar. It flips even
  // when ShowToolBar finds nothing to do.
  ToolBarHiddenByUser = !ToolBarHiddenByUser;
  ShowToolBar(!ToolBarHiddenByUser);
}

// --- Dot-matrix digits ----------------------------------------------------------

const vcl::TBitmap& TQV_Main::GetDigitGlyph(char c) {
  const GlyphPattern& g = PatternOf(c);
  // Glyphs are drawn on first use and kept. The key is the pattern's own character, so all unknown
  // characters share the blank's bitmap.
  std::unique_ptr<vcl::TBitmap>& slot = digitGlyphs_[g.c];
  if (slot == nullptr) {
    slot = std::make_unique<vcl::TBitmap>(g.width, 28, vcl::pf24bit);
    vcl::TBitmap& b = *slot;
    for (int y = 0; y < 28; ++y)
      for (int x = 0; x < g.width; ++x) SetPixel(b.ScanLine(y), x, kToolBarColor);
    // The blank has no rows at all and stays plain ground colour.
    for (int row = 0; row < 7 && g.rows[row] != nullptr; ++row) {
      for (int col = 0; g.rows[row][col] != 0; ++col) {
        if (g.rows[row][col] != '#') continue;
        // A 2 x 2 dot on a 4-pixel pitch.
        const int x0 = g.originX + 4 * col + 1, y0 = 4 * (g.firstRow + row) + 1;
        // For the last dot of a digit's bottom row, column 4 and row 6, the corner is x 2 + 16 + 1
        // = 19 and y 25, so the dot ends at 20 and 26, inside the 24 x 28 cell.
        for (int dy = 0; dy < 2; ++dy)
          for (int dx = 0; dx < 2; ++dx) SetPixel(b.ScanLine(y0 + dy), x0 + dx, kKeyColor);
      }
    }
  }
  return *slot;
}

// Draws into the shared DigitWork from its top left corner and returns the part used, which the
// caller must copy out before the next call. The letters a, b and c switch the colour of what
// follows and take no width: "c12%" gives a rectangle of 72 x 28.
QRect TQV_Main::DrawDigitString(const std::string& text) {
  const int height = GetDigitGlyph('0').Height();
  int width = 0;
  for (char c : text)
    if (c != 'a' && c != 'b' && c != 'c') width += GetDigitGlyph(c).Width();
  // The bitmap grows but does not shrink, so older digits may remain to the right of the returned
  // rectangle.
  if (DigitWork.Width() < width || DigitWork.Height() < height)
    DigitWork.SetSize(std::max(DigitWork.Width(), width), std::max(DigitWork.Height(), height));
  vcl::TColor colour = kKeyColor;
  int x = 0;
  for (char c : text) {
    if (c == 'a' || c == 'b' || c == 'c') {
      colour = static_cast<vcl::TColor>(c == 'a'   ? Options.GetToolBarTimeColor()
                                        : c == 'b' ? Options.GetToolBarTimeNegColor()
                                                   : Options.GetToolBarPercColor());
      continue;
    }
    const vcl::TBitmap& glyph = GetDigitGlyph(c);
    for (int y = 0; y < glyph.Height(); ++y) {
      const std::uint8_t* from = glyph.Image().constScanLine(y);
      std::uint8_t* to = DigitWork.ScanLine(y) + 3 * x;
      // Glyphs are stored in the key colour, so without a colour change whole rows can be copied.
      if (colour == kKeyColor) {
        std::copy(from, from + 3 * glyph.Width(), to);
        continue;
      }
      for (int gx = 0; gx < glyph.Width(); ++gx) {
        // Dots take the new colour; the ground around them is copied as it is.
        if (IsKey(from, gx))
          SetPixel(to, gx, colour);
        else
          std::copy(from + 3 * gx, from + 3 * gx + 3, to + 3 * gx);
      }
    }
    x += glyph.Width();
  }
  return QRect(0, 0, width, height);
}

std::string TQV_Main::FormatClockTime(bool withSeconds, const QTime& time) const {
  // The leading :: is needed: without it the name would find this member, not the free function.
  return ::FormatClockTime(withSeconds, time.hour(), time.minute(), time.second(), Options.GetClock24() != 0);
}

namespace {

// Reverses each row of the used width of the work bitmap (the teleprompter
// picture seen in a mirror).
void MirrorRows(vcl::TBitmap& work, const QRect& used) {
  for (int y = used.height() - 1; y >= 0; --y) {
    std::uint8_t* row = work.ScanLine(y);
    // Whole three-byte pixels are swapped so that the colours stay intact. With a width of 5,
    // pixels 0 and 4 and then 1 and 3 change places, and the middle one stays.
    for (int a = 0, b = used.width() - 1; a < b; ++a, --b) std::swap_ranges(row + 3 * a, row + 3 * a + 3, row + 3 * b);
  }
}

}  // namespace

// --- The speed gauge ------------------------------------------------------------

XELGaugePosition TQV_Main::GaugePositionNow() {
  // The painted position and the tool tip both start from this snapshot, so they follow the same
  // rules.
  XELGaugePosition p;
  const XELRenderParagObject* laidOut = Engine.Paragraphs.first;
  p.laidOut = laidOut != nullptr && laidOut->first != nullptr && OpenBook.IsOpen();
  p.first = OpenBook.textStart;
  p.end = OpenBook.textEnd;
  p.goToMode = Options.PageNumberMode;
  p.totalPages = Options.TotalPages;
  p.pageSize = Options.PageSize;
  // The reads below go through the first line, which exists only when laidOut is true.
  if (!p.laidOut) return p;
  // With a line on the screen the position comes from the text itself; without one, pastTop
  // records whether the first line lies above Y 1.
  p.screenLine = Engine.ScreenLines.first != nullptr;
  if (p.screenLine)
    p.position = GetTextPosition();
  else
    p.pastTop = laidOut->first->Y < 1;
  return p;
}

void TQV_Main::PaintBoxToolBarGaugePaint(QPainter& painter) {
  // Nothing is drawn while DirectDraw is busy, and the zones and geometry of the previous paint
  // stay in force for clicks.
  if (DirectDraw.BusyCount != 0) return;
  const int W = PaintBoxToolBarGauge->width(), H = PaintBoxToolBarGauge->height();
  // Set again only once the arrows are drawn, so a click cannot hit a zone that is not on view.
  TimeTick.ZonesShown = false;
  painter.fillRect(0, 0, W, H, Q(kToolBarColor));
  const std::int64_t now = win::QueryPerformanceCounter();
  const XELGaugeGeometry g = XELLayoutGauge(W, H, kArrowSize, kArrowSize);
  // Kept for the mouse handler, which tests clicks against the layout last painted.
  TimeTick.Gauge = g;
  // The text column ends here and extends to the left; the position digits stand left of the
  // column.
  const int f = g.ZoneLeft;
  // The timer brings the button in line with the auto scroll option, so it can trail the option by
  // one tick.
  const bool scrolling = ToolButtonScroll->isChecked();
  if (scrolling && Engine.ReadingMode != 3 && Engine.ReadingMode != 4) {
    const std::pair<const XELZoneRect*, XELStopwatch*> zones[] = {{&g.Faster, &FasterStopwatch},
                                                                  {&g.Slower, &SlowerStopwatch}};
    for (const auto& [zone, watch] : zones) {
      // A negative grey means that the flash is over or was never started.
      const std::int32_t grey = XELZoneFlashGrey(watch->Elapsed(now));
      if (grey >= 0)
        painter.fillRect(QRect(zone->left, zone->top, zone->right - zone->left, zone->bottom - zone->top),
                         QColor(grey, grey, grey));
    }
    static const QImage faster = ZoneArrow(true), slower = ZoneArrow(false);
    painter.drawImage(g.Faster.left, g.Faster.top, faster);
    painter.drawImage(g.Slower.left, g.Slower.top, slower);
    TimeTick.ZonesShown = true;
  } else {
    // No flash when the zones come back.
    FasterStopwatch.Restart(now - 10'000'000'000LL);
    SlowerStopwatch.Restart(now - 10'000'000'000LL);
  }

  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(11);
  painter.setFont(font);
  painter.setPen(Q(static_cast<vcl::TColor>(Options.GetToolBarTextColor())));
  const QFontMetrics m(font);
  auto text = [this](const char* key) { return QString::fromStdU16String(siLang1.GetText(key)); };
  const QString L1 = text("SpeedConst"), L2 = text("SpeedVar"), L3 = text("SpeedReal");
  // The width covers the three captions and a sample pair of numbers, so the digits beside the
  // column do not shift with each new value.
  int o = std::max({m.horizontalAdvance(L1), m.horizontalAdvance(L2), m.horizontalAdvance(L3),
                    m.horizontalAdvance(QStringLiteral("000 - 000"))});
  int k = o;  // the column's width in force
  const int th = m.height();
  // Centres a string in the column, with y as its top edge. With f 150, k 60 and a text 40 wide, x
  // is 90 + 10 = 100. A text wider than the column starts at its left edge and is clipped. k is
  // captured by reference, so widening it before a call takes effect.
  auto centred = [&](const QString& s, int y) {
    const int w = m.horizontalAdvance(s);
    const int x = w < k ? f - k + ((k - w) >> 1) : f - k;
    painter.save();
    painter.setClipRect(QRect(f - k, 0, k, H));
    painter.drawText(x, y + m.ascent(), s);
    painter.restore();
  };
  if (Options.GetQualityPriority() != 0) {
    const std::uint8_t mode = Options.GetReadingMode();
    // The branches run in order of precedence: a speed just set, the time left on the page, the
    // measured speed, then the rates of a page step. If none applies the column stays empty.
    if (SpeedStopwatch.Elapsed(now) < 2.0L) {
      const bool constant = Options.GetConstantSpeed() != 0;
      centred(constant ? L1 : L2, 0);
      centred(QString::number(constant ? Options.GetLinesPerSecond() : Options.GetCharsPerSecond()), H - th);
    } else if (scrolling && (Options.GetBookMode() != 0 || mode == 1 || mode == 3 || mode == 4) &&
               ReaderLoop.PageTime > 0) {
      // A page time of 30 with 12.5 seconds elapsed leaves 17.5; the value drops below zero if the
      // page overruns.
      const long double left = ReaderLoop.PageTime - ReaderLoop.PageStopwatch.Elapsed(now);
      centred(QString::fromStdString(XELPageTimeLeftText(left)), th < H ? (H - th) / 2 : 0);
    } else if (ReaderLoop.PixelsPerSecondShown > 0) {
      QString s = QString::number(ReaderLoop.PixelsPerSecondShown);
      // Late frames are added only when there are some, as in "120 - 3". The longer text may widen
      // the column, which moves the position digits left.
      if (ReaderLoop.LateFramesPerSecondShown > 0)
        s += QStringLiteral(" - ") + QString::number(ReaderLoop.LateFramesPerSecondShown);
      k = std::max(o, m.horizontalAdvance(s));
      centred(L3, 0);
      centred(s, H - th);
    } else if (OpenBook.speedMeasuring) {
      // Painting ends the measuring display itself: once PageStepFlag is zero the flag is cleared,
      // and this paint already leaves the column empty.
      OpenBook.speedMeasuring = Engine.PageStepFlag != 0;
      if (OpenBook.speedMeasuring) {
        const QString t1 = QStringLiteral("LPS = ") + QString::number(PagePixelRate);
        const QString t2 = QStringLiteral("CPS = ") + QString::number(PageCharRate);
        k = std::max({o, m.horizontalAdvance(t1), m.horizontalAdvance(t2)});
        painter.save();
        painter.setClipRect(QRect(f - k, 0, k, H));
        painter.drawText(f - k, m.ascent(), t1);
        painter.drawText(f - k, H - th + m.ascent(), t2);
        painter.restore();
      }
    }
  } else {
    // Under the Speed priority the word blinks: one second on, one off.
    const long double t = static_cast<long double>(now) * ReaderLoop.PageStopwatch.SecondsPerTick * 0.5L;
    // t counts two-second periods, so its fraction passes one half in the second half of each: at
    // 2.5 s t is 1.25 and the word is off, at 3.5 s it is 1.75 and the word shows.
    if (t - std::floor(t) > 0.5L) {
      painter.save();
      painter.setClipRect(QRect(f - o, 0, o, H));
      painter.drawText(f - o + (o - m.horizontalAdvance(L3)) / 2, std::max((H - th) / 2, 0) + m.ascent(), L3);
      painter.restore();
    }
  }

  const std::string position = XELGaugePositionText(GaugePositionNow());
  if (!position.empty()) {
    // The leading "c" selects the percentage colour and adds no width.
    const QRect used = DrawDigitString("c" + position);
    // Mirroring has to come between drawing and copying out. The digits are drawn afresh at each
    // paint, so the flip does not undo itself.
    if (TeleMainMode == 1) MirrorRows(DigitWork, used);
    // The digits end 10 pixels left of the column. With f 150, k 60 and a picture 72 wide they
    // cover x 8 to 80.
    const int x0 = f - k - 10;
    painter.drawImage(QRect(x0 - used.width(), 1, used.width(), used.height()), DigitWork.Image(), used);
  }
}

void TQV_Main::PaintBoxToolBarGaugeMouseDown(Qt::MouseButton, std::int32_t x, std::int32_t y) {
  // The mouse button is not looked at, so any of them works the zones. A result without a case
  // below does nothing.
  switch (XELGaugeMouseDown(TimeTick.Gauge, Options.GetAutoScroll() != 0, TimeTick.ZonesShown, x, y)) {
    case XELGaugeClick::Faster:
      // Noted before the command runs, so that the timer can repeat the command while the zone is
      // held.
      TimeTick.ZonePressed();
      RunChromeCommand(ChromeCommand::Faster);
      break;
    case XELGaugeClick::Slower:
      TimeTick.ZonePressed();
      RunChromeCommand(ChromeCommand::Slower);
      break;
    case XELGaugeClick::GoToPosition:
      // A jump to a position must not repeat, so an earlier hold is dropped first.
      TimeTick.ZoneHeld = false;
      RunChromeCommand(ChromeCommand::GoToPosition);
      break;
  }
}

void TQV_Main::PaintBoxToolBarGaugeMouseUp() {
  // Qt sends the release to the widget that took the press, so the repeat ends even if the pointer
  // has left the gauge.
  TimeTick.ZoneHeld = false;
}

QString TQV_Main::GaugeHint() {
  // An empty hint makes the paint box hide its tip: there is none while the pointer is hidden,
  // while the text scrolls by itself, or before a book is laid out.
  if (!TimeTick.PointerVisible || Options.GetAutoScroll() != 0) return QString();
  const XELGaugePosition p = GaugePositionNow();
  if (!p.laidOut) return QString();
  // The locale gives a string, of which the first character is used; a full stop stands in if it
  // is empty.
  const QString point = QLocale().decimalPoint();
  return QString::fromStdU16String(XELGaugeHintText(p, point.isEmpty() ? u'.' : point.at(0).unicode()));
}
