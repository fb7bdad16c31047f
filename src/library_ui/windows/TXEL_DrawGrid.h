// An owner-drawn grid: one header row, then rows that the owner draws cell
// by cell. It keeps no data of its own, only the column widths, the top row
// and the row count, so half a million rows scroll as fast as twenty: a
// paint visits only the rows in view.
#pragma once
#include <QAbstractScrollArea>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/vcl/vcl_keys.h"

class TXELDrawGrid : public QAbstractScrollArea {
  Q_OBJECT
 public:
  explicit TXELDrawGrid(QWidget* parent = nullptr);

  // --- Geometry ---------------------------------------------------------------
  void SetRowCount(std::int32_t count);  // header included, at least 1
  std::int32_t RowCount() const { return rowCount_; }
  void SetColumnWidths(const std::vector<std::int32_t>& widths);
  const std::vector<std::int32_t>& ColumnWidths() const { return widths_; }
  std::int32_t DefaultRowHeight() const { return rowHeight_; }
  void SetDefaultRowHeight(std::int32_t height);
  // The first data row in view (1-based grid row).
  std::int32_t TopRow() const { return topRow_; }
  void SetTopRow(std::int32_t row);
  // Whole data rows that fit below the header.
  std::int32_t VisibleRowCount() const;
  // The grid cell under a point of the viewport; false outside the columns.
  bool MouseToCell(int x, int y, std::int32_t& column, std::int32_t& row) const;
  QRect CellRect(std::int32_t column, std::int32_t row) const;
  // The grid's selected row (1-based grid row; whole rows only).
  std::int32_t SelectedRow() const { return selectedRow_; }
  void SetSelectedRow(std::int32_t row) { selectedRow_ = row; }
  void Repaint() { viewport()->update(); }

  // --- Events the owner handles ---------------------------------------------------
  std::function<void(QPainter& painter, std::int32_t column, std::int32_t row, const QRect& rect)> OnDrawCell;
  std::function<void(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int x, int y)> OnMouseDown;
  std::function<void(Qt::MouseButton button, int x, int y)> OnMouseUp;
  std::function<void()> OnDblClick;
  std::function<void(bool down)> OnMouseWheel;
  // A column dragged by its header from one index to another.
  std::function<void(std::int32_t from, std::int32_t to)> OnColumnMoved;
  std::function<void(std::int32_t column, std::int32_t width)> OnColumnResized;
  // Keys; true when handled.
  std::function<bool(std::uint16_t key, vcl::TShiftState shift)> OnKeyDown;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void scrollContentsBy(int dx, int dy) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;

 private:
  void UpdateScrollBars();
  std::int32_t ColumnAt(int x) const;
  std::int32_t TotalWidth() const;
  std::int32_t rowCount_ = 2;
  std::int32_t rowHeight_ = 16;
  std::int32_t topRow_ = 1;
  std::int32_t selectedRow_ = 1;
  std::vector<std::int32_t> widths_;
  // Header drags: a column being moved or resized.
  std::int32_t dragColumn_ = -1;
  std::int32_t resizeColumn_ = -1;
  int resizeStartX_ = 0;
  int resizeStartWidth_ = 0;
  bool updatingBars_ = false;
};
