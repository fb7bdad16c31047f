#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QResizeEvent>

#include "TXELScroll.h"
#include "XEL_ScaleTask.h"
#include "platform/vcl/vcl_forms.h"

namespace {
void App() {
  static int argc = 1;
  static char name[] = "test_windows";
  static char* argv[] = {name, nullptr};
  static auto* app = new vcl::TApplication(argc, argv);  // never destroyed: Qt's globals go first
  (void)app;
}

void Send(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::NoButton) {
  QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), button,
                type == QEvent::MouseButtonPress ? button : Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}
}  // namespace

TEST(ReadingSurface, PaintsOnlyThroughItsCallback) {
  App();
  TXELScroll s;
  EXPECT_EQ(s.size(), QSize(256, 256));
  EXPECT_EQ(s.CursorBarPainted, -1);
  EXPECT_EQ(s.PositionBarPainted, -1);
  s.show();
  s.grab();  // paints: no callback, nothing happens, nothing fails
  int painted = 0;
  s.OnPaint = [&](TXELScroll* sender) {
    EXPECT_EQ(sender, &s);
    ++painted;
    sender->Canvas().Brush.Color = 0x0000FF;
    sender->Canvas().FillRect(QRect(0, 0, 10, 10));
  };
  const QImage shown = s.grab().toImage();
  EXPECT_EQ(painted, 1);
  EXPECT_EQ(shown.pixelColor(5, 5), QColor(255, 0, 0));  // the picture reaches the screen
  s.hide();
  s.grab();
  EXPECT_EQ(painted, 1);  // hidden: the callback is not asked
}

TEST(ReadingSurface, MouseDownTakesFocusFirstAndLeaveTrackingArmsOncePerEntry) {
  App();
  QWidget host;
  auto* s = new TXELScroll(&host);
  host.show();
  bool hadFocus = false;
  TXELScroll* from = nullptr;
  s->OnMouseDown = [&](TXELScroll* sender, TXELScroll::TMouseButton b, TXELScroll::TShiftState, int x, int y) {
    // The focus is given before the handler runs (on a window that is not
    // active it becomes the window's focus widget).
    hadFocus = sender->window()->focusWidget() == sender;
    from = sender;
    EXPECT_EQ(b, TXELScroll::mbLeft);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);
  };
  host.activateWindow();
  Send(s, QEvent::MouseButtonPress, {10, 20}, Qt::LeftButton);
  EXPECT_TRUE(hadFocus);
  EXPECT_EQ(from, s);

  int moves = 0, leaves = 0;
  s->OnMouseMove = [&](TXELScroll*, TXELScroll::TShiftState, int, int) { ++moves; };
  s->OnMouseLeave = [&](TXELScroll*) { ++leaves; };
  Send(s, QEvent::MouseMove, {1, 1});
  Send(s, QEvent::MouseMove, {2, 2});
  EXPECT_EQ(s->LeaveTrackingArmed(), 1);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(s, &leave);
  Send(s, QEvent::MouseMove, {3, 3});
  EXPECT_EQ(s->LeaveTrackingArmed(), 2);
  EXPECT_EQ(moves, 3);
  EXPECT_EQ(leaves, 1);
}

TEST(HintWindow, SizeAndLines) {
  App();
  TXELHintWindow hint;
  EXPECT_EQ(hint.CalcHintRect(0, u""), QRect(0, 0, 16, 10));
  vcl::TBitmap scratch(1, 1);
  scratch.Canvas().Font.Name = QStringLiteral("Arial");
  scratch.Canvas().Font.Color = vcl::clBlack;
  const QSize one = scratch.Canvas().TextExtent(u"Page 12");
  EXPECT_EQ(hint.CalcHintRect(0, u"Page 12"), QRect(0, 0, one.width() + 16, one.height() + 10));
  const QRect two = hint.CalcHintRect(0, u"Page 12\r\nof a very long book");
  EXPECT_EQ(two.height(), 2 * one.height() + 10);
  hint.ActivateHint(QPoint(0, 0), u"Page 12\r\nof a very long book");
  QImage img = hint.Render();
  EXPECT_EQ(img.size(), two.size());
  EXPECT_EQ(img.pixelColor(0, 0), QColor(0, 0, 0));                       // black border
  EXPECT_EQ(img.pixelColor(4, img.height() / 2), QColor(187, 205, 180));  // the hint colour
}

TEST(HintWindow, ScalePayloadOwnsItsPicture) {
  App();
  std::unique_ptr<XELMultiThreadTaskVarData> payload = std::make_unique<ThreadData_Scale>();
  auto* scale = static_cast<ThreadData_Scale*>(payload.get());
  EXPECT_EQ(scale->TargetWidth, 0);
  scale->Picture.SetSize(20, 10);
  payload.reset();  // the virtual destructor frees the picture
}

// Parts the program has already changed in the picture (a shift, a present)
// reach the screen without the paint callback, which would draw every row
// again; an exposed part or an invalidated surface still gets the callback.
TEST(ReadingSurface, ShownPartsReachTheScreenWithoutTheCallback) {
  App();
  TXELScroll s;
  s.show();
  int painted = 0, before = 0;
  s.OnPaint = [&](TXELScroll*) { ++painted; };
  s.BeforePaint = [&] { ++before; };
  s.Canvas().Brush.Color = 0x00FF00;
  s.Canvas().FillRect(QRect(0, 0, 256, 256));
  s.ShowPicture(QRect(0, 0, 256, 256));
  const QImage shown = s.grab().toImage();
  EXPECT_EQ(painted, 0);
  EXPECT_EQ(before, 1);
  EXPECT_EQ(shown.pixelColor(100, 100), QColor(0, 255, 0));
  s.ShowPicture(QRect(0, 0, 20, 20));
  s.grab(QRect(0, 0, 40, 40));  // paints more than was shown
  EXPECT_EQ(painted, 1);
  s.ShowPicture(QRect(0, 0, 256, 256));
  s.Invalidate();
  s.grab();
  EXPECT_EQ(painted, 2);
  EXPECT_EQ(before, 3);
}

// What reaches the window is the picture, pixel for pixel and channel for
// channel: a picture whose every pixel differs in each of its three bytes,
// an odd width (padded rows), and areas that start off the left edge, cross
// several bands of rows or end past the picture.
TEST(ReadingSurface, EveryPaintedPixelIsThePicturesOwn) {
  App();
  TXELScroll s;
  const QSize size(301, 203);
  s.resize(size);
  QResizeEvent e(size, QSize(256, 256));
  QApplication::sendEvent(&s, &e);
  QImage& picture = s.Picture();
  ASSERT_EQ(picture.size(), size);
  for (int y = 0; y < size.height(); ++y) {
    uchar* row = picture.scanLine(y);
    for (int x = 0; x < size.width(); ++x) {
      row[3 * x] = static_cast<uchar>(x);
      row[3 * x + 1] = static_cast<uchar>(y);
      row[3 * x + 2] = static_cast<uchar>(x * 7 + y * 3);
    }
  }
  s.show();
  s.ShowPicture(QRect(QPoint(0, 0), size));
  for (const QRect area :
       {QRect(QPoint(0, 0), size), QRect(7, 5, 250, 90), QRect(299, 1, 2, 202), QRect(0, 31, 1, 3)}) {
    SCOPED_TRACE(testing::Message() << area.x() << "," << area.y() << " " << area.width() << "x" << area.height());
    const QImage shown = s.grab(area).toImage();
    ASSERT_EQ(shown.size(), area.size());
    for (int y = 0; y < area.height(); ++y)
      for (int x = 0; x < area.width(); ++x)
        ASSERT_EQ(shown.pixelColor(x, y), picture.pixelColor(area.x() + x, area.y() + y)) << x << "," << y;
  }
}

// A resize keeps what was drawn where both pictures overlap and gives the
// new parts white; widths whose rows are padded (three bytes a pixel) and
// both growing and shrinking, each way.
TEST(ReadingSurface, ResizeKeepsTheDrawnPartAndWhitensTheRest) {
  App();
  TXELScroll s;
  EXPECT_EQ(s.Picture().pixelColor(255, 255), QColor(Qt::white));
  s.Canvas().Brush.Color = 0x0000FF;  // red
  s.Canvas().FillRect(QRect(0, 0, 256, 256));
  s.Canvas().Brush.Color = 0xFF0000;  // blue, the last column and row
  s.Canvas().FillRect(QRect(255, 0, 1, 256));
  s.Canvas().FillRect(QRect(0, 255, 256, 1));
  for (const QSize size : {QSize(301, 203), QSize(203, 301), QSize(257, 257)}) {
    TXELScroll t;
    t.Picture() = s.Picture().copy();
    // A hidden widget only notes its resize: the event is sent as a shown
    // one receives it.
    t.resize(size);
    QResizeEvent e(size, QSize(256, 256));
    QApplication::sendEvent(&t, &e);
    const QImage& p = t.Picture();
    ASSERT_EQ(p.size(), size);
    ASSERT_EQ(p.format(), QImage::Format_BGR888);
    for (int y = 0; y < size.height(); ++y)
      for (int x = 0; x < size.width(); ++x) {
        const QColor want = x < 256 && y < 256 ? s.Picture().pixelColor(x, y) : QColor(Qt::white);
        ASSERT_EQ(p.pixelColor(x, y), want) << x << "," << y << " in " << size.width() << "x" << size.height();
      }
  }
}
