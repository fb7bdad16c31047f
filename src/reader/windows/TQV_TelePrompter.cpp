/*
 * Shows a picture kept in memory: the paint callback draws into it through the canvas and the
 * exposed part is then copied to the window, while a resize replaces picture and canvas together.
 */
#include "TQV_TelePrompter.h"

#include <QPaintEvent>
#include <QPainter>

TQV_TelePrompter* QV_TelePrompter = nullptr;

TQV_TelePrompter::TQV_TelePrompter(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), picture_(312, 206, QImage::Format_BGR888) {
  picture_.fill(palette().color(QPalette::Button));
  canvas_ = std::make_unique<vcl::TCanvas>(&picture_);
  setAttribute(Qt::WA_OpaquePaintEvent);
  resize(312, 206);
  if (QV_TelePrompter == nullptr) QV_TelePrompter = this;
}

TQV_TelePrompter::~TQV_TelePrompter() {
  if (QV_TelePrompter == this) QV_TelePrompter = nullptr;
}

void TQV_TelePrompter::paintEvent(QPaintEvent* e) {
  if (OnPaint) OnPaint(this);
  QPainter p(this);
  p.drawImage(e->rect(), picture_, e->rect());
}

void TQV_TelePrompter::resizeEvent(QResizeEvent*) {
  // An empty size keeps the old picture, because an empty QImage cannot be painted on. OnResize
  // runs in either case.
  if (picture_.size() != size() && !size().isEmpty()) {
    picture_ = QImage(size(), QImage::Format_BGR888);
    picture_.fill(palette().color(QPalette::Button));
    canvas_ = std::make_unique<vcl::TCanvas>(&picture_);
  }
  if (OnResize) OnResize(this);
}

int XELTelePrompterMonitor(const std::vector<QRect>& monitors, const QPoint& at) {
  if (monitors.size() < 2) return -1;
  int own = 0;
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const QRect& m = monitors[i];
    // Right and bottom edges are exclusive: with monitors at x 0 and 1920, each 1920 wide, x =
    // 1920 belongs to monitor 1, so 0 is returned.
    if (m.left() <= at.x() && at.x() < m.left() + m.width() && m.top() <= at.y() && at.y() < m.top() + m.height())
      own = static_cast<int>(i);
  }
  return own == 0 ? 1 : 0;
}
