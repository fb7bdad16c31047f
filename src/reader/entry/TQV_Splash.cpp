/*
 * Paints a small splash window from constants alone, so each repaint draws the whole of it again.
 */
#include "TQV_Splash.h"

#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include "XEL_Config.h"

TQV_Splash* QV_Splash = nullptr;

namespace {

constexpr int kWidth = 264;
constexpr int kHeight = 136;

}  // namespace

TQV_Splash::TQV_Splash(QWidget* parent) : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint) {
  setFixedSize(kWidth, kHeight);
  setWindowTitle(QStringLiteral("Velloquintarium Professional"));
  // On a 1920 x 1080 screen at the origin, (959, 539) minus (131, 67) puts the top left corner at
  // (828, 472).
  if (const QScreen* screen = QGuiApplication::primaryScreen()) move(screen->geometry().center() - rect().center());
}

void TQV_Splash::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(0x00, 0x3F, 0x53));
  p.setPen(Qt::white);
  QFont title = font();
  title.setPointSize(14);
  title.setBold(true);
  p.setFont(title);
  p.drawText(QRect(0, 12, kWidth, 40), Qt::AlignHCenter, QStringLiteral("Velloquintarium"));
  QFont small = font();
  small.setPointSize(8);
  p.setFont(small);
  // The point given is the text's baseline; adding the ascent makes 57 its top.
  p.drawText(177, 57 + p.fontMetrics().ascent(), QString::fromLatin1(kXELVersionText));
}
