// The teleprompter window: a borderless window that shows the moving text a
// second time, normal or mirrored, on another monitor. It draws nothing of
// its own: paint requests go to the callback the main window installs, which
// draws into the window's picture. The reading-surface layout decides
// whether it is shown, where and how large.
#pragma once
#include <QImage>
#include <QWidget>
#include <functional>
#include <memory>

#include "vcl_graphics.h"

class TQV_TelePrompter : public QWidget {
  Q_OBJECT
 public:
  explicit TQV_TelePrompter(QWidget* parent = nullptr);
  ~TQV_TelePrompter() override;

  // Empty after creation: the window then shows its background colour.
  std::function<void(TQV_TelePrompter* sender)> OnPaint;
  // The canvas the callback draws on (made anew when the size changes).
  vcl::TCanvas& Canvas() { return *canvas_; }
  QImage& Picture() { return picture_; }
  // Called after a resize has made the picture and its canvas anew.
  std::function<void(TQV_TelePrompter* sender)> OnResize;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  QImage picture_;
  std::unique_ptr<vcl::TCanvas> canvas_;
};

// The one teleprompter window of the process (null before it is made).
extern TQV_TelePrompter* QV_TelePrompter;

// The monitor the teleprompter uses: with fewer than two monitors none (-1);
// otherwise monitor 1 when the main window's monitor is monitor 0, else
// monitor 0. The main window's monitor is the last one whose rectangle holds
// the window's top-left corner, or monitor 0 when none does.
int XELTelePrompterMonitor(const std::vector<QRect>& monitors, const QPoint& windowTopLeft);
