/*
 * Keeps one shared window that long work reuses, from layout through position updates to hiding.
 * Display sizes and places the window, shows it and stores or drops the strip handler; SetPosition
 * then repaints bar, strip and window by hand, measured against two time stamps. Engine work
 * enters through Begin and End, other code through an XELProgress on the stack, and both lead to
 * Display and HideDisplay. XELProgress checks the global pointer after construction, so its calls
 * do nothing once the window is destroyed.
 */
#include "TQV_Progress.h"

#include <QGuiApplication>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>

#include "TQV_Main.h"
#include "XEL_Timing.h"
#include "platform/win/win_sync.h"

TQV_Progress* QV_Progress = nullptr;

// The strip above the bar: the caller's painting, or the window's own fill.
class TQV_ProgressStrip : public QWidget {
 public:
  TQV_ProgressStrip(TQV_Progress& window, QWidget* parent) : QWidget(parent), window_(window) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    window_.PaintStrip(painter);
  }

 private:
  TQV_Progress& window_;
};

namespace {

constexpr int kBarWidth = 256;
constexpr int kBarHeight = 16;
constexpr int kClientWidth = 274;
constexpr int kClientHeight = 31;

}  // namespace

TQV_Progress::TQV_Progress(QWidget* parent) : vcl::TForm(parent) {
  // Custom hints with a title alone leave out the system menu and the close button.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  auto* client = new QWidget(this);
  setCentralWidget(client);
  PaintBox1 = new TQV_ProgressStrip(*this, client);
  PaintBox1->setGeometry(8, 0, kBarWidth, 8);
  PaintBox1->setVisible(false);
  ProgressBar1 = new QProgressBar(client);
  ProgressBar1->setGeometry(8, 8, kBarWidth, kBarHeight);
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setTextVisible(false);
  setFixedSize(kClientWidth, kClientHeight);
  // Calibration comes before the frequency is read. A frequency of 0 or less falls back to the
  // system's, which keeps the division valid; at 10,000,000 ticks a second, 0.1 s is 1,000,000
  // ticks.
  if (XELTimerNeedsCalibration.load()) XELTimerCalibrate();
  const std::int64_t frequency = XELPerfFrequency.load();
  SecondsPerTick = 1.0 / static_cast<double>(frequency > 0 ? frequency : win::QueryPerformanceFrequency());
  Counter = [] { return win::QueryPerformanceCounter(); };
  LastRepaint = LastFront = Counter();
}

TQV_Progress::~TQV_Progress() {
  if (XELGetProgressDisplay() == this) XELSetProgressDisplay(nullptr);
  if (QV_Progress == this) QV_Progress = nullptr;
}

TQV_Progress& TQV_Progress::Instance() {
  if (QV_Progress == nullptr) {
    QV_Progress = new TQV_Progress;
    XELSetProgressDisplay(QV_Progress);
  }
  return *QV_Progress;
}

void TQV_Progress::PaintStrip(QPainter& painter) {
  if (stripPaint_)
    stripPaint_(*PaintBox1, painter);
  else
    painter.fillRect(PaintBox1->rect(), palette().window());
}

void TQV_Progress::Display(QWidget* owner, std::int32_t maximum, const QString& caption, std::int32_t stripHeight,
                           PaintHandler paint) {
  const bool strip = stripHeight > 0 && paint;
  // The strip lies between 8 and h + 8, the bar below it with the plain
  // display's margins.
  const int height = strip ? stripHeight + 16 + kBarHeight + 7 : kClientHeight;
  // The size is set before frameGeometry is read, so the centring uses the new height. A strip of
  // 40 gives 40 + 16 + 16 + 7 = 79: strip from 8 to 48, bar from 56 to 72, 7 below.
  setFixedSize(kClientWidth, height);
  // Centred over the main window (the floor of the half, also when the
  // progress window is the larger).
  QWidget* over = QV_Main != nullptr ? static_cast<QWidget*>(QV_Main) : owner;
  if (over != nullptr) {
    const QRect outer = frameGeometry();
    // The shift rounds down for negative differences too: 201 - 274 = -73 gives -37, where
    // dividing by 2 would give -36.
    move(over->x() + ((over->width() - outer.width()) >> 1), over->y() + ((over->height() - outer.height()) >> 1));
  }
  CaptionText = caption;
  SetCaption(caption);
  ProgressBar1->setValue(0);
  ProgressBar1->setMaximum(maximum);
  // The owner's stay-on-top choice, set before the window shows.
  const bool onTop = owner != nullptr && owner->window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
  // Changing a window flag hides a visible window in Qt, so this comes before show and is skipped
  // when the choice is unchanged.
  if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) != onTop) setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
  show();
  repaint();
  if (strip) {
    stripPaint_ = std::move(paint);
    PaintBox1->setGeometry(8, 8, kBarWidth, stripHeight);
    ProgressBar1->move(8, stripHeight + 16);
    PaintBox1->setVisible(true);
  } else {
    PaintBox1->setVisible(false);
    PaintBox1->setGeometry(8, 0, kBarWidth, 8);
    stripPaint_ = {};
    ProgressBar1->move(8, 8);
  }
}

void TQV_Progress::SetPosition(std::int32_t position) {
  // QProgressBar ignores a value outside its range; clamping makes 120 of 100 show a full bar
  // instead of leaving the old value.
  ProgressBar1->setValue(std::clamp(position, ProgressBar1->minimum(), ProgressBar1->maximum()));
  std::int64_t now = Counter();
  if (static_cast<double>(now - LastRepaint) * SecondsPerTick > 0.1) {
    ProgressBar1->repaint();
    ++BarRepaints;
    // Read again after painting, so the time the repaint took does not count towards the next 0.1
    // s.
    LastRepaint = Counter();
  }
  // The strip is not throttled: its handler runs on each call, so a slow one slows the caller's
  // loop.
  if (stripPaint_) PaintBox1->repaint();
  now = Counter();
  if (static_cast<double>(now - LastFront) * SecondsPerTick > 1.0) {
    if (isVisible()) {
      raise();
      repaint();
    }
    ++FrontRaises;
    LastFront = Counter();
  }
}

void TQV_Progress::SetMaxAndPosition(std::int32_t position, std::int32_t maximum) {
  // The maximum goes first because SetPosition clamps to it: going from 100 to 500 with position
  // 300, the other order would stop at 100.
  ProgressBar1->setMaximum(maximum);
  SetPosition(position);
}

void TQV_Progress::HideDisplay() {
  hide();
}

void TQV_Progress::Begin(std::int32_t maximum, const XELWideString& caption) {
  Display(QV_Main, maximum, QString::fromStdU16String(std::u16string(caption.View())));
}

void TQV_Progress::End() {
  HideDisplay();
}

XELProgress::XELProgress(QWidget* owner, std::int32_t maximum, const QString& caption) {
  TQV_Progress::Instance().Display(owner, maximum, caption);
}

XELProgress::XELProgress(QWidget* owner, std::int32_t maximum, const QString& caption, std::int32_t stripHeight,
                         TQV_Progress::PaintHandler paint) {
  TQV_Progress::Instance().Display(owner, maximum, caption, stripHeight, std::move(paint));
}

XELProgress::~XELProgress() {
  if (QV_Progress != nullptr) QV_Progress->HideDisplay();
}

void XELProgress::SetPosition(std::int32_t position) {
  if (QV_Progress != nullptr) QV_Progress->SetPosition(position);
}

void XELProgress::SetMaxAndPosition(std::int32_t position, std::int32_t maximum) {
  if (QV_Progress != nullptr) QV_Progress->SetMaxAndPosition(position, maximum);
}
