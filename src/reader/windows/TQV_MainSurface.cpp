// The reading surface of the main window: the control, the view that draws
// the engine's lines into it, and the surface's layout.
#include <QComboBox>
#include <QMenu>
#include <QPainter>
#include <algorithm>

#include "TQV_Main.h"
#include "TXELScroll.h"

void TQV_Main::BindReadingSurface() {
  Scroll = new TXELScroll(this);
  Scroll->setObjectName(QStringLiteral("ReadingSurface"));
  Scroll->Canvas().Brush.Color = vcl::TColor(0xF0FFFF);
  Scroll->Canvas().FillRect(Scroll->Picture().rect());
  setCentralWidget(Scroll);
  Scroll->OnPaint = [this](TXELScroll*) { ScrollPaint(); };
  Scroll->OnResize = [this](TXELScroll*) {
    // The control's canvas is made anew with its picture.
    View.SurfaceCanvas = &Scroll->Canvas();
    // Until the display settings are first applied there is nothing to lay out.
    if (SettingsApplying || Engine.Measure == nullptr) return;
    const std::uint8_t running = Options.GetAutoScroll();
    if (running != 0) Options.SetAutoScroll(0);
    LayoutReadingSurface(0);
    Engine.Relayout();
    InvalidateView();
    if (running != 0) Options.SetAutoScroll(running);
  };
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  Scroll->PopupMenu = PopupMenu1;
  ComboBoxCompressionCurrent = new QComboBox(this);
  ComboBoxCompressionCurrent->setObjectName(QStringLiteral("ComboBoxCompressionCurrent"));
  for (int level = 0; level <= 9; ++level) ComboBoxCompressionCurrent->addItem(QString::number(level));
  ComboBoxCompressionCurrent->setEnabled(false);
  ComboBoxCompressionCurrent->hide();  // it lives on the book page of the options panel

  View.SurfaceCanvas = &Scroll->Canvas();
  View.FormCanvas = &Scroll->Canvas();
  View.DirectDraw = &DirectDraw;
  View.FormPaintLock = false;
  View.InvalidateView = [this] { InvalidateView(); };
  View.UpdateSurface = [this] { Scroll->repaint(); };
  View.SurfaceChanged = [this](const QRect& rows) { Scroll->update(rows); };
  View.SurfaceScreenRect = [this] { return GetSurfaceScreenRect(); };
  View.BookOpen = [this] { return OpenBook.IsOpen(); };
}

void TQV_Main::ScrollPaint() {
  if (SettingsApplying) return;
  View.SettingsApplying = SettingsApplying;
  if (View.SurfaceCanvas != nullptr && Engine.Paragraphs.first == nullptr) {
    // Without a book the surface shows the background of the current text type.
    vcl::TCanvas& c = *View.SurfaceCanvas;
    c.Brush.Style = vcl::bsSolid;
    c.Brush.Color = TextBitmap.Canvas().Brush.Color;
    c.FillRect(Scroll->Picture().rect());
    return;
  }
  if (View.SurfaceCanvas != nullptr) {
    View.SurfaceCanvas->Brush = TextBitmap.Canvas().Brush;
    View.SurfaceCanvas->Font = TextBitmap.Canvas().Font;
  }
  View.PaintReadingSurface();
}

void TQV_Main::LayoutReadingSurface(std::int32_t heightChange) {
  if (Scroll == nullptr) return;
  const std::int32_t width = std::max(Scroll->width(), 1);
  const std::int32_t height = std::max(Scroll->height() + heightChange, 1);
  Scroll->SideBarsWidth = SideBars.total;
  Scroll->CursorBarWidth = View.CursorBarWidth = SideBars.cursorBar;
  Scroll->PositionBarWidth = View.PositionBarWidth = SideBars.positionBar;
  Scroll->TouchPanelWidth = View.TouchPanelWidth = SideBars.touchPanel;
  View.ControlWidth = width;
  // The text area is the surface less the bars on its right.
  Engine.SurfaceWidth = Engine.WindowWidth = std::max(width - SideBars.total, 1);
  Engine.SurfaceHeight = Engine.WindowHeight = height;
  if (Engine.BookMode && Engine.Skin.count > 0) {
    // A page skin spreads one strip of text over its columns.
    Engine.Skin.Scale(Engine.SurfaceWidth, Engine.SurfaceHeight);
    std::int32_t columnsHeight = 0;
    for (XELSkinColumnObject* c = Engine.Skin.first; c != nullptr; c = c->next) columnsHeight += c->ScaledHeightValue;
    Engine.WindowWidth = std::max(Engine.Skin.ScaledTextWidthValue, 1);
    Engine.WindowHeight = std::max(columnsHeight, 1);
  }
}

QRect TQV_Main::GetSurfaceScreenRect() {
  if (Scroll == nullptr) return QRect();
  const QRect r(Scroll->mapToGlobal(QPoint(0, 0)), Scroll->size());
  if (r != lastSurfaceScreenRect_) {
    lastSurfaceScreenRect_ = r;
    for (bool& valid : Engine.SurfaceValid) valid = false;
  }
  return r;
}

void TQV_Main::InvalidateView() {
  if (Scroll != nullptr) Scroll->update();
}

void TQV_Main::ShowPrimaryChange(const QRect& screen) {
  // The DirectDraw primary surface stands for the screen: the part of it
  // under the reading surface goes into the surface's picture.
  if (Scroll == nullptr || !DirectDraw.Primary) return;
  const QRect surface = GetSurfaceScreenRect();
  const QRect part = screen.intersected(surface);
  if (part.isEmpty()) return;
  const QPoint at = part.topLeft() - surface.topLeft();
  {
    QPainter p(&Scroll->Picture());
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(at, DirectDraw.Primary->Image(), part);
  }
  Scroll->update(QRect(at, part.size()));
}
