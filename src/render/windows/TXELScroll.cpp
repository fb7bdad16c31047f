#include "TXELScroll.h"

#include <sys/mman.h>

#include <QContextMenuEvent>
#include <QCursor>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// From this size on a white picture has a mapping of its own.
constexpr std::size_t kMappedPictureBytes = std::size_t{1} << 20;

TXELScroll::TShiftState ShiftOf(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons) {
  TXELScroll::TShiftState s = 0;
  if (mods & Qt::ShiftModifier) s |= 1;
  if (mods & Qt::AltModifier) s |= 2;
  if (mods & Qt::ControlModifier) s |= 4;
  if (buttons & Qt::LeftButton) s |= 8;
  if (buttons & Qt::RightButton) s |= 16;
  if (buttons & Qt::MiddleButton) s |= 32;
  return s;
}

TXELScroll::TMouseButton ButtonOf(Qt::MouseButton b) {
  return b == Qt::RightButton ? TXELScroll::mbRight
                              : (b == Qt::MiddleButton ? TXELScroll::mbMiddle : TXELScroll::mbLeft);
}

std::vector<std::u16string> HintLines(const std::u16string& hint) {
  std::vector<std::u16string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t p = hint.find(u"\r\n", start);
    lines.push_back(hint.substr(start, p == std::u16string::npos ? std::u16string::npos : p - start));
    if (p == std::u16string::npos) break;
    start = p + 2;
  }
  return lines;
}

// A picture of the surface's format all white. Every byte of a white pixel
// is 0xFF, so the whole block is set at once: Qt fills three-byte pixels one
// by one, which cost the start of a large window tens of milliseconds.
// A window-sized picture is mapped with its pages made present in one call:
// filling freshly allocated memory takes a page fault for every 4 KB, which
// cost the start of a full-screen window several milliseconds more.
QImage WhitePicture(QSize size) {
  const qsizetype line = (static_cast<qsizetype>(std::max(size.width(), 0)) * 3 + 3) & ~qsizetype{3};
  const auto bytes = static_cast<std::size_t>(line) * static_cast<std::size_t>(std::max(size.height(), 0));
  if (bytes >= kMappedPictureBytes) {
    void* at = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (at != MAP_FAILED) {
      std::memset(at, 0xFF, bytes);
      struct Mapping {
        void* at;
        std::size_t bytes;
      };
      return QImage(
          static_cast<uchar*>(at), size.width(), size.height(), line, QImage::Format_BGR888,
          [](void* info) {
            const std::unique_ptr<Mapping> mapping(static_cast<Mapping*>(info));
            munmap(mapping->at, mapping->bytes);
          },
          new Mapping{at, bytes});
    }
  }
  QImage picture(size, QImage::Format_BGR888);
  if (!picture.isNull()) std::memset(picture.bits(), 0xFF, static_cast<std::size_t>(picture.sizeInBytes()));
  return picture;
}

}  // namespace

TXELScroll::TXELScroll(QWidget* owner) : QWidget(owner), picture_(WhitePicture(QSize(256, 256))) {
  canvas_ = std::make_unique<vcl::TCanvas>(&picture_);
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  // The picture covers every pixel: nothing is erased before painting.
  setAttribute(Qt::WA_OpaquePaintEvent);
  resize(256, 256);
}

TXELScroll::~TXELScroll() = default;

void TXELScroll::ShowPicture(const QRect& rect) {
  shown_ += rect;
  update(rect);
}

void TXELScroll::Invalidate() {
  stale_ = true;
  update();
}

void TXELScroll::RepaintAll() {
  stale_ = true;
  repaint();
}

void TXELScroll::paintEvent(QPaintEvent* e) {
  if (BeforePaint) BeforePaint();
  // Only a paint that nothing but ShowPicture asked for skips the callback;
  // an exposed or invalidated part is drawn anew.
  const bool onlyShown = !stale_ && !shown_.isEmpty() && (e->region() - shown_).isEmpty();
  shown_ = QRegion();
  stale_ = false;
  if (!onlyShown && isVisible() && OnPaint) OnPaint(this);
  QPainter p(this);
  DrawPicture(p, e->rect());
}

void TXELScroll::DrawPicture(QPainter& painter, const QRect& area) {
  // The picture has three-byte pixels, which the window's own picture (four
  // bytes a pixel) cannot take as they are. Given them, Qt converted each
  // painted area whole into a new picture on its pool of threads while the
  // painting thread waited: on the first page alone that was milliseconds of
  // waiting for threads to start, and more on a busy machine. Here the
  // area is converted a band of rows at a time into one small reused
  // buffer, and each band is copied as it is.
  const QRect r = area & picture_.rect();
  if (picture_.format() != QImage::Format_BGR888 || r.isEmpty()) {
    painter.drawImage(area, picture_, area);
    return;
  }
  constexpr int kBandRows = 32;
  if (band_.width() < r.width() || band_.height() < kBandRows)
    band_ = QImage(std::max(band_.width(), r.width()), kBandRows, QImage::Format_RGB32);
  if (band_.isNull()) {
    painter.drawImage(area, picture_, area);
    return;
  }
  for (int y = r.top(); y <= r.bottom(); y += kBandRows) {
    const int rows = std::min(kBandRows, r.bottom() + 1 - y);
    for (int k = 0; k < rows; ++k) {
      // Bytes blue, green, red in; 0xFFRRGGBB out.
      const uchar* from = picture_.constScanLine(y + k) + 3 * static_cast<qsizetype>(r.x());
      auto* to = reinterpret_cast<quint32*>(band_.scanLine(k));
      for (int x = 0; x < r.width(); ++x, from += 3)
        to[x] = 0xFF000000u | static_cast<quint32>(from[2]) << 16 | static_cast<quint32>(from[1]) << 8 | from[0];
    }
    painter.drawImage(QRect(r.x(), y, r.width(), rows), band_, QRect(0, 0, r.width(), rows));
  }
}

void TXELScroll::mousePressEvent(QMouseEvent* e) {
  setFocus(Qt::MouseFocusReason);
  if (OnMouseDown)
    OnMouseDown(this, ButtonOf(e->button()), ShiftOf(e->modifiers(), e->buttons()), e->position().toPoint().x(),
                e->position().toPoint().y());
}

void TXELScroll::mouseDoubleClickEvent(QMouseEvent* e) {
  // The second press is a press as well, as the class library reports it.
  mousePressEvent(e);
  if (e->button() == Qt::LeftButton && OnDblClick) OnDblClick(this);
}

void TXELScroll::mouseReleaseEvent(QMouseEvent* e) {
  if (OnMouseUp)
    OnMouseUp(this, ButtonOf(e->button()), ShiftOf(e->modifiers(), e->buttons()), e->position().toPoint().x(),
              e->position().toPoint().y());
}

void TXELScroll::mouseMoveEvent(QMouseEvent* e) {
  if (leaveTracking_) {
    leaveTracking_ = 0;
    ++leaveTrackingArmed_;  // Qt reports every leave; this keeps the count the callers expect
  }
  if (OnMouseMove)
    OnMouseMove(this, ShiftOf(e->modifiers(), e->buttons()), e->position().toPoint().x(), e->position().toPoint().y());
}

void TXELScroll::wheelEvent(QWheelEvent* e) {
  if (OnMouseWheel)
    OnMouseWheel(this, ShiftOf(e->modifiers(), e->buttons()), e->angleDelta().y(), e->position().toPoint().x(),
                 e->position().toPoint().y());
}

void TXELScroll::leaveEvent(QEvent*) {
  leaveTracking_ = 1;
  if (OnMouseLeave) OnMouseLeave(this);
}

void TXELScroll::contextMenuEvent(QContextMenuEvent* e) {
  if (PopupMenu == nullptr) return;
  // The surface is a native window of its own: on X its event's global
  // position can miss the window's place on the screen, while the pointer's
  // own position is where the user clicked.
  PopupMenu->popup(e->reason() == QContextMenuEvent::Mouse ? QCursor::pos() : mapToGlobal(e->pos()));
}

void TXELScroll::focusInEvent(QFocusEvent*) {
  focusFlag_ = 1;
}
void TXELScroll::focusOutEvent(QFocusEvent*) {
  focusFlag_ = 0;
}

void TXELScroll::resizeEvent(QResizeEvent*) {
  if (picture_.size() != size() && !size().isEmpty()) {
    // Keep what is drawn; the new parts are drawn by the next full render.
    QImage next = WhitePicture(size());
    if (picture_.format() == next.format()) {
      // Rows of the same format are copied as bytes, without a painter.
      const int rows = std::min(next.height(), picture_.height());
      const auto bytes = static_cast<std::size_t>(std::min(next.width(), picture_.width())) * 3;
      for (int y = 0; y < rows; ++y) std::memcpy(next.scanLine(y), picture_.constScanLine(y), bytes);
    } else {
      QPainter(&next).drawImage(0, 0, picture_);
    }
    picture_ = std::move(next);
    canvas_ = std::make_unique<vcl::TCanvas>(&picture_);
  }
  if (OnResize) OnResize(this);
}

// ---------------------------------------------------------------------------

std::uint8_t TXELHintWindow::InterfaceCharset = 1;

TXELHintWindow::TXELHintWindow(QWidget* parent) : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint) {}

vcl::TFont TXELHintWindow::HintFont() const {
  vcl::TFont f;
  f.Name = QStringLiteral("Arial");
  f.Color = vcl::clBlack;
  f.Charset = InterfaceCharset;
  return f;
}

QRect TXELHintWindow::CalcHintRect(int, const std::u16string& hint) const {
  QImage scratch(1, 1, QImage::Format_BGR888);
  vcl::TCanvas c(&scratch);
  c.Font = HintFont();
  int widest = 0, height = 0;
  for (const auto& line : HintLines(hint)) {
    const QSize s = c.TextExtent(line);
    widest = std::max(widest, line.empty() ? 0 : s.width());
    height += line.empty() && hint.empty() ? 0 : s.height();
  }
  return QRect(0, 0, widest + 16, height + 10);
}

QImage TXELHintWindow::Render() const {
  const QRect r = CalcHintRect(0, hint_);
  QImage img(r.size(), QImage::Format_BGR888);
  vcl::TCanvas c(&img);
  c.Brush.Color = vcl::clBlack;
  QRect area(0, 0, r.width(), r.height());
  c.FillRect(area);
  area.adjust(2, 2, -2, -2);
  // A 3-D frame of width 1: shadow at the top and left, highlight at the
  // bottom and right.
  c.Pen.Color = 0x80000010;  // clBtnShadow
  c.MoveTo(area.left(), area.bottom());
  c.LineTo(area.left(), area.top());
  c.LineTo(area.right(), area.top());
  c.Pen.Color = 0x80000014;  // clBtnHighlight
  c.MoveTo(area.right(), area.top());
  c.LineTo(area.right(), area.bottom());
  c.LineTo(area.left(), area.bottom());
  area.adjust(1, 1, -1, -1);
  c.Brush.Color = 0xB4CDBB;
  c.FillRect(area);
  area.adjust(1, 1, -1, -1);
  c.Font = HintFont();
  c.Brush.Style = vcl::bsClear;
  int sum = 0;
  for (const auto& line : HintLines(hint_)) {
    const int h = c.TextHeight(line);
    const QRect clip(area.left(), area.top() + sum, area.width(), h);
    c.ExtTextOut(area.left() + 5, area.top() + sum + 2, vcl::ETO_CLIPPED, &clip, line);
    sum += h;
  }
  return img;
}

void TXELHintWindow::ActivateHint(const QPoint& at, const std::u16string& hint) {
  hint_ = hint;
  const QRect r = CalcHintRect(0, hint);
  setGeometry(QRect(at, r.size()));
  show();
  update();
}

void TXELHintWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, Render());
}
