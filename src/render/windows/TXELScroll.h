// The reading surface: the one control on which the open book is shown. It
// paints nothing of its own: paint, mouse and focus events go to the main
// window, which draws the text into the surface's picture through the
// renderers. The picture is kept in a backing image (the surface canvas
// draws into it at any time) and put on the screen when the control paints.
// The control also keeps the bar widths and painter caches that the main
// window's bar painters and the display settings share.
//
// TXELHintWindow draws the program's tool tips.
#pragma once
#include <QImage>
#include <QRegion>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

#include "vcl_graphics.h"

class QMenu;

class QPainter;

class TXELScroll : public QWidget {
  Q_OBJECT
 public:
  // Shift state of the class library: 1 Shift, 2 Alt, 4 Ctrl, 8 left,
  // 16 right, 32 middle button.
  using TShiftState = std::uint8_t;
  enum TMouseButton { mbLeft, mbRight, mbMiddle };

  explicit TXELScroll(QWidget* owner = nullptr);
  ~TXELScroll() override;

  std::function<void(TXELScroll* sender)> OnPaint;
  // Called first in every paint, before OnPaint: brings in picture parts
  // that were shown but not yet copied.
  std::function<void()> BeforePaint;
  std::function<void(TXELScroll* sender, TMouseButton button, TShiftState shift, int x, int y)> OnMouseDown;
  std::function<void(TXELScroll* sender, TShiftState shift, int x, int y)> OnMouseMove;
  std::function<void(TXELScroll* sender)> OnMouseLeave;
  std::function<void(TXELScroll* sender, TMouseButton button, TShiftState shift, int x, int y)> OnMouseUp;
  std::function<void(TXELScroll* sender, TShiftState shift, int wheelDelta, int x, int y)> OnMouseWheel;
  // A double click: after the second button-down, before its button-up.
  std::function<void(TXELScroll* sender)> OnDblClick;
  std::function<void(TXELScroll* sender)> OnResize;
  // The menu a right click opens; none while null.
  QMenu* PopupMenu = nullptr;

  bool Focused() const { return focusFlag_ != 0; }
  // How often leave tracking was armed (the first move after creation and
  // after every leave arms it once).
  int LeaveTrackingArmed() const { return leaveTrackingArmed_; }

  // The surface canvas: draws into the picture the control shows.
  vcl::TCanvas& Canvas() { return *canvas_; }
  QImage& Picture() { return picture_; }
  // Puts a part of the picture that the program has already brought up to
  // date (a shifted picture and its new rows, a DirectDraw present) on the
  // screen. Such a paint does not call OnPaint: a screen-to-screen shift or a
  // blit to the primary surface asks for no repaint of the view, and a
  // repaint would draw every row again and forget the off-screen pictures.
  void ShowPicture(const QRect& rect);
  // The view changed: the next paint calls OnPaint for the whole control
  // (RepaintAll: at once).
  void Invalidate();
  void RepaintAll();

  std::int32_t SideBarsWidth = 0;
  std::int32_t CursorBarWidth = 0;
  std::int32_t PositionBarWidth = 0;
  std::int32_t TouchPanelWidth = 0;
  std::int32_t CursorBarPainted = -1;
  std::int32_t PositionBarPainted = -1;
  QRect CursorBarRect;
  QRect PositionBarRect;
  std::shared_ptr<void> TouchPanelState;  // owned by the touch-button painter

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  // Arrow keys and characters belong to the reading view, not to the focus
  // chain.
  bool focusNextPrevChild(bool) override { return false; }

 private:
  std::uint8_t focusFlag_ = 0;
  std::uint8_t leaveTracking_ = 1;
  int leaveTrackingArmed_ = 0;
  // Puts the picture's part in `area` on the window.
  void DrawPicture(QPainter& painter, const QRect& area);

  QImage picture_;
  QImage band_;  // a few rows of the picture in the window system's pixel format
  std::unique_ptr<vcl::TCanvas> canvas_;
  QRegion shown_;       // parts changed by ShowPicture since the last paint
  bool stale_ = false;  // Invalidate since the last paint
};

class TXELHintWindow : public QWidget {
  Q_OBJECT
 public:
  explicit TXELHintWindow(QWidget* parent = nullptr);
  // The size the hint needs: widest line + 16 by the sum of line heights + 10.
  QRect CalcHintRect(int maxWidth, const std::u16string& hint) const;
  // Shows the hint with its top-left corner at the screen point.
  void ActivateHint(const QPoint& at, const std::u16string& hint);
  const std::u16string& Hint() const { return hint_; }
  // Draws the hint into an image of the hint's size (what paint shows).
  QImage Render() const;

  // The program-wide character set of interface texts (1 until the
  // interface language is first changed).
  static std::uint8_t InterfaceCharset;

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  vcl::TFont HintFont() const;
  std::u16string hint_;
};
