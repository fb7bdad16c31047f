/*
 * Scrolls and paints a header row and data rows, and leaves the content of the cells to the
 * owner's callbacks. Scrolling, painting and hit tests share topRow_, which the vertical scroll
 * bar mirrors in rows, not pixels. SetTopRow and UpdateScrollBars push it to the bar under
 * updatingBars_; scrollContentsBy takes it back when the user scrolls. A press on the header
 * starts a column drag or resize, which the release reports to the owner.
 */
#include "TXEL_DrawGrid.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

namespace {
constexpr int kResizeGrip = 3;
}

TXELDrawGrid::TXELDrawGrid(QWidget* parent) : QAbstractScrollArea(parent) {
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setMouseTracking(true);
  viewport()->setAutoFillBackground(false);
  verticalScrollBar()->setSingleStep(1);
  horizontalScrollBar()->setSingleStep(16);
  UpdateScrollBars();
}

void TXELDrawGrid::SetRowCount(std::int32_t count) {
  rowCount_ = std::max<std::int32_t>(1, count);
  // Row 0 is the header, so the selection stays within 1 and the last row: with 10 rows, 15
  // becomes 9. With the header alone it becomes 0.
  selectedRow_ = std::clamp(selectedRow_, std::min<std::int32_t>(1, rowCount_ - 1), rowCount_ - 1);
  UpdateScrollBars();
  SetTopRow(topRow_);
  Repaint();
}

void TXELDrawGrid::SetColumnWidths(const std::vector<std::int32_t>& widths) {
  // A scroll offset means nothing for another set of columns; with an equal count the view stays
  // where it was.
  if (widths.size() != widths_.size()) horizontalScrollBar()->setValue(0);
  widths_ = widths;
  UpdateScrollBars();
  Repaint();
}

void TXELDrawGrid::SetDefaultRowHeight(std::int32_t height) {
  // The lower limit also keeps the divisions by rowHeight_ from dividing by zero.
  rowHeight_ = std::max<std::int32_t>(4, height);
  UpdateScrollBars();
  Repaint();
}

std::int32_t TXELDrawGrid::VisibleRowCount() const {
  // The header takes one row height off first: 100 pixels at height 16 hold (100 - 16) / 16 = 5
  // whole rows.
  return std::max<std::int32_t>(1, (viewport()->height() - rowHeight_) / rowHeight_);
}

void TXELDrawGrid::SetTopRow(std::int32_t row) {
  // The last page is full: 101 rows with 5 visible stop at 96, showing 96 to 100.
  const std::int32_t maxTop = std::max<std::int32_t>(1, rowCount_ - VisibleRowCount());
  row = std::clamp(row, 1, maxTop);
  if (row == topRow_ && verticalScrollBar()->value() == row) return;
  topRow_ = row;
  updatingBars_ = true;
  verticalScrollBar()->setValue(row);
  updatingBars_ = false;
  Repaint();
}

std::int32_t TXELDrawGrid::TotalWidth() const {
  std::int32_t w = 0;
  for (std::int32_t c : widths_) w += c + 1;
  return w;
}

void TXELDrawGrid::UpdateScrollBars() {
  // Changing range or value calls scrollContentsBy at once; the flag keeps a value clamped by the
  // bar out of topRow_. SetRowCount and resizeEvent therefore call SetTopRow afterwards to clamp
  // topRow_ itself.
  updatingBars_ = true;
  const std::int32_t maxTop = std::max<std::int32_t>(1, rowCount_ - VisibleRowCount());
  verticalScrollBar()->setRange(1, maxTop);
  verticalScrollBar()->setPageStep(VisibleRowCount());
  verticalScrollBar()->setValue(topRow_);
  horizontalScrollBar()->setRange(0, std::max(0, TotalWidth() - viewport()->width()));
  horizontalScrollBar()->setPageStep(viewport()->width());
  updatingBars_ = false;
}

void TXELDrawGrid::scrollContentsBy(int, int) {
  if (updatingBars_) return;
  topRow_ = verticalScrollBar()->value();
  Repaint();
}

void TXELDrawGrid::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  UpdateScrollBars();
  SetTopRow(topRow_);
}

// Each column owns one extra pixel on its right, as in TotalWidth, CellRect and paintEvent: widths
// 50 and 30, unscrolled, cover x 0 to 50 and 51 to 81.
std::int32_t TXELDrawGrid::ColumnAt(int x) const {
  int left = -horizontalScrollBar()->value();
  for (std::size_t i = 0; i < widths_.size(); ++i) {
    if (x >= left && x < left + widths_[i] + 1) return static_cast<std::int32_t>(i);
    left += widths_[i] + 1;
  }
  return -1;
}

bool TXELDrawGrid::MouseToCell(int x, int y, std::int32_t& column, std::int32_t& row) const {
  column = ColumnAt(x);
  if (y < 0) return false;
  // With height 16 and top row 7, y = 40 gives 7 + 24 / 16 = 8.
  row = y < rowHeight_ ? 0 : topRow_ + (y - rowHeight_) / rowHeight_;
  return column >= 0 && row < rowCount_;
}

QRect TXELDrawGrid::CellRect(std::int32_t column, std::int32_t row) const {
  int left = -horizontalScrollBar()->value();
  for (std::int32_t i = 0; i < column && i < static_cast<std::int32_t>(widths_.size()); ++i)
    left += widths_[static_cast<std::size_t>(i)] + 1;
  const int width =
      column >= 0 && column < static_cast<std::int32_t>(widths_.size()) ? widths_[static_cast<std::size_t>(column)] : 0;
  const int top = row == 0 ? 0 : rowHeight_ + (row - topRow_) * rowHeight_;
  return QRect(left, top, width, rowHeight_ - 1);
}

void TXELDrawGrid::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  painter.fillRect(viewport()->rect(), palette().base());
  const int height = viewport()->height();
  // One row more than fits whole, so that a row cut off by the bottom edge is drawn too.
  const std::int32_t lastRow = std::min<std::int32_t>(rowCount_ - 1, topRow_ + VisibleRowCount());
  // Goes from the header straight to the top row: 0, 7, 8 and so on when topRow_ is 7.
  for (std::int32_t row = 0; row <= lastRow; row = row == 0 ? topRow_ : row + 1) {
    int left = -horizontalScrollBar()->value();
    const int top = row == 0 ? 0 : rowHeight_ + (row - topRow_) * rowHeight_;
    if (top >= height) break;
    for (std::size_t c = 0; c < widths_.size(); ++c) {
      const int w = widths_[c];
      if (left + w >= 0 && left < viewport()->width()) {
        QRect rect(left, top, w, rowHeight_ - 1);
        // Keeps the clip and any pen or font the owner sets from reaching the next cell.
        painter.save();
        painter.setClipRect(rect);
        if (OnDrawCell) OnDrawCell(painter, static_cast<std::int32_t>(c), row, rect);
        painter.restore();
      }
      left += w + 1;
    }
    if (rowCount_ <= 1) break;
  }
}

void TXELDrawGrid::mousePressEvent(QMouseEvent* e) {
  setFocus();
  const int x = e->position().toPoint().x();
  const int y = e->position().toPoint().y();
  dragColumn_ = resizeColumn_ = -1;
  if (e->button() == Qt::LeftButton && y < rowHeight_) {
    // On a column's right edge the header resizes it, elsewhere it drags it.
    int left = -horizontalScrollBar()->value();
    for (std::size_t i = 0; i < widths_.size(); ++i) {
      left += widths_[i] + 1;
      // The search goes on after a match, so the rightmost edge within reach wins; a column of
      // width 0 can thus be pulled open again.
      if (std::abs(x - left) <= kResizeGrip) {
        resizeColumn_ = static_cast<std::int32_t>(i);
        resizeStartX_ = x;
        resizeStartWidth_ = widths_[i];
      }
    }
    if (resizeColumn_ < 0) dragColumn_ = ColumnAt(x);
  }
  if (OnMouseDown) OnMouseDown(e->button(), e->modifiers(), x, y);
}

void TXELDrawGrid::mouseMoveEvent(QMouseEvent* e) {
  const int x = e->position().toPoint().x();
  if (resizeColumn_ >= 0 && (e->buttons() & Qt::LeftButton)) {
    // Measured from the press, not the last move: width 50 pressed at x = 51 is 70 at x = 71.
    widths_[static_cast<std::size_t>(resizeColumn_)] = std::max(4, resizeStartWidth_ + x - resizeStartX_);
    UpdateScrollBars();
    Repaint();
  }
}

void TXELDrawGrid::mouseReleaseEvent(QMouseEvent* e) {
  const int x = e->position().toPoint().x();
  const int y = e->position().toPoint().y();
  if (resizeColumn_ >= 0) {
    const std::int32_t column = resizeColumn_;
    resizeColumn_ = -1;
    if (OnColumnResized) OnColumnResized(column, widths_[static_cast<std::size_t>(column)]);
  } else if (dragColumn_ >= 0) {
    const std::int32_t from = dragColumn_;
    // A release on the same column or outside the columns is no move and goes on to OnMouseUp. The
    // grid does not reorder widths_ itself; that is left to the owner.
    const std::int32_t to = ColumnAt(x);
    dragColumn_ = -1;
    if (to >= 0 && to != from && OnColumnMoved) {
      OnColumnMoved(from, to);
      return;  // the release that ends a drag does not sort
    }
  }
  if (OnMouseUp) OnMouseUp(e->button(), x, y);
}

void TXELDrawGrid::mouseDoubleClickEvent(QMouseEvent* e) {
  // Qt sends this event in place of the second press, which the owner would otherwise miss.
  mousePressEvent(e);
  if (e->button() == Qt::LeftButton && OnDblClick) OnDblClick();
}

void TXELDrawGrid::wheelEvent(QWheelEvent* e) {
  const int dy = e->angleDelta().y();
  // The grid does not scroll here; the owner gets only the direction and decides.
  if (dy != 0 && OnMouseWheel) OnMouseWheel(dy < 0);
  e->accept();
}

void TXELDrawGrid::keyPressEvent(QKeyEvent* e) {
  std::uint16_t vk = vcl::VirtualKeyFromQtKey(e->key(), (e->modifiers() & Qt::KeypadModifier) != 0);
  vcl::TShiftState shift = 0;
  if (e->modifiers() & Qt::ShiftModifier) shift |= vcl::ssShift;
  if (e->modifiers() & Qt::ControlModifier) shift |= vcl::ssCtrl;
  if (e->modifiers() & Qt::AltModifier) shift |= vcl::ssAlt;
  // Keys without a virtual key code, or not handled by the owner, fall through to the scroll area.
  if (vk != 0 && OnKeyDown && OnKeyDown(vk, shift)) {
    e->accept();
    return;
  }
  QAbstractScrollArea::keyPressEvent(e);
}

void TXELDrawGrid::focusInEvent(QFocusEvent* e) {
  QAbstractScrollArea::focusInEvent(e);
  Repaint();
}

void TXELDrawGrid::focusOutEvent(QFocusEvent* e) {
  QAbstractScrollArea::focusOutEvent(e);
  Repaint();
}
