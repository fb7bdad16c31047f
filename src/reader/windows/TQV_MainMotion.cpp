// The motion steps of the main window: how far the text moves in a frame,
// a page or a jump, and the surface moves that show it.
#include <QSize>
#include <algorithm>

#include "TQV_Main.h"
#include "XEL_Timing.h"

void TQV_Main::ApplySpeedSettings() {
  rateCap_ = Options.GetMultiScrollSpeed();
  // Surface scrolls at frame periods at or above this show the super-scroll
  // sub-pixel pictures.
  const std::int32_t fastest = Options.GetMaxScrollSpeed();
  if (XELTimerNeedsCalibration.load()) XELTimerCalibrate();
  ReaderLoop.Frequency = XELPerfFrequency.load();
  Engine.Frame.SuperScrollThreshold = ReaderLoop.Frequency / (fastest < 2 ? 1 : fastest);
  const QSize a = TextBitmap.Canvas().TextExtent(u"A");
  Motion.WidthA = std::max(a.width(), 1);
  Motion.HeightA = std::max(a.height(), 1);
  if (Options.GetConstantSpeed() != 0)
    SetPixelRate(Options.GetLinesPerSecond());
  else
    UpdateScrollRate();
}

void TQV_Main::SetPixelRate(std::int32_t rate) {
  Motion.SetPixelRate(rate);
}

void TQV_Main::UpdateScrollRate() {
  Motion.UpdateScrollRate();
}

void TQV_Main::ScrollStep(std::int32_t n) {
  Motion.ScrollStep(n);
}

void TQV_Main::PageStep(bool move) {
  Motion.PageStep(move);
}

void TQV_Main::JumpStep(bool move) {
  Motion.JumpStep(move);
}

void TQV_Main::ScrollSurfaceBy(std::int32_t dy) {
  if (SettingsApplying || Engine.Paragraphs.first == nullptr) return;
  View.ScrollSurfaceBy(dy, 0, QRect(), true, true);
  ShowPrimaryPicture();
}

void TQV_Main::AnimateTextMove(std::int32_t dy, double seconds) {
  if (SettingsApplying || Engine.Paragraphs.first == nullptr) return;
  View.AnimateTextMove(dy, seconds);
}

std::int32_t TQV_Main::MeasureVisibleText(std::int32_t count, std::int32_t* distance) {
  // "Image speed" 0..100 weighs pictures from 20 times as many letters as
  // their area holds down to a twentieth; outside that range they count as
  // their area in letters.
  const std::int32_t imageSpeed = Options.GetCharsPerSecondImage();
  const double factor =
      imageSpeed >= 0 && imageSpeed <= 100 ? SpeedVariation[static_cast<std::size_t>(imageSpeed)] : 1.0;
  return XELMeasureVisibleText(Engine, TextHeight > 0 ? TextHeight : Engine.WindowHeight, count, distance,
                               factor * SpeedMeasureFactor);
}
