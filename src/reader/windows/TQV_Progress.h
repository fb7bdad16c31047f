// The shared progress window and its scoped display. Long work declares an
// XELProgress on its stack: construction lays out, centres and shows the one
// window with a caption and a bar; SetPosition moves the bar; destruction
// hides it. The caller's loop does not process messages, so every repaint is
// synchronous and throttled by the performance counter: the bar at most ten
// times a second, the bring-to-front with a full repaint at most once a
// second. Engine code reaches the same window through XELProgressScope
// (XEL_Progress.h), for which the window is the installed display.
#pragma once
#include <QWidget>
#include <cstdint>
#include <functional>

#include "XEL_Progress.h"
#include "platform/vcl/vcl_forms.h"

class QPainter;
class QProgressBar;

class TQV_Progress : public vcl::TForm, public XELProgressDisplay {
  Q_OBJECT
 public:
  // Draws a strip above the bar: the paint box and a painter on it.
  using PaintHandler = std::function<void(QWidget& box, QPainter& painter)>;

  explicit TQV_Progress(QWidget* parent = nullptr);
  ~TQV_Progress() override;

  // The program's one progress window, made (hidden) on first use and
  // installed as the engine's progress display.
  static TQV_Progress& Instance();

  // A display begins: plain, or with a strip of `stripHeight` pixels painted
  // by the handler.
  void Display(QWidget* owner, std::int32_t maximum, const QString& caption, std::int32_t stripHeight = 0,
               PaintHandler paint = {});
  void SetPosition(std::int32_t position) override;
  void SetMaxAndPosition(std::int32_t position, std::int32_t maximum) override;
  // Hides the window; caption, bar, strip and stamps stay.
  void HideDisplay();

  // XELProgressDisplay: engine work, owned by the main window.
  void Begin(std::int32_t maximum, const XELWideString& caption) override;
  void End() override;

  QProgressBar* ProgressBar1 = nullptr;
  QWidget* PaintBox1 = nullptr;
  // The caption text of the current display.
  QString CaptionText;
  // The performance counter and seconds per tick; tests install a fake clock.
  std::function<std::int64_t()> Counter;
  double SecondsPerTick = 1e-9;
  // Stamps of the last immediate repaint of the bar and of the last
  // bring-to-front.
  std::int64_t LastRepaint = 0;
  std::int64_t LastFront = 0;
  // How often the bar was repainted at once and the window brought to the
  // front (the throttles' effect, for tests and diagnostics).
  std::int32_t BarRepaints = 0;
  std::int32_t FrontRaises = 0;

 private:
  friend class TQV_ProgressStrip;
  void PaintStrip(QPainter& painter);
  PaintHandler stripPaint_;
};

// The program's progress window, or null before it is made.
extern TQV_Progress* QV_Progress;

// The scoped display on QV_Progress.
class XELProgress {
 public:
  XELProgress(QWidget* owner, std::int32_t maximum, const QString& caption);
  // With a strip of height h above the bar, painted by the handler on every
  // SetPosition.
  XELProgress(QWidget* owner, std::int32_t maximum, const QString& caption, std::int32_t stripHeight,
              TQV_Progress::PaintHandler paint);
  ~XELProgress();
  XELProgress(const XELProgress&) = delete;
  XELProgress& operator=(const XELProgress&) = delete;

  void SetPosition(std::int32_t position);
  void SetMaxAndPosition(std::int32_t position, std::int32_t maximum);
};
