// The reading surface of the main window: the control, the view that draws
// the engine's lines into it, and the surface's layout.
#include <QAction>
#include <QComboBox>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "TQV_Main.h"
#include "TQV_MainEarlyPage.h"
#include "TQV_Options.h"
#include "TQV_TelePrompter.h"
#include "TXELScroll.h"
#include "XEL_StartUp.h"

void TQV_Main::BindReadingSurface() {
  Scroll = new TXELScroll(this);
  Scroll->setObjectName(QStringLiteral("ReadingSurface"));
  Scroll->Canvas().Brush.Color = vcl::TColor(0xF0FFFF);
  Scroll->Canvas().FillRect(Scroll->Picture().rect());
  setCentralWidget(Scroll);
  Scroll->OnPaint = [this](TXELScroll*) { ScrollPaint(); };
  Scroll->BeforePaint = [this] { ShowPrimaryPicture(); };
  Scroll->OnResize = [this](TXELScroll*) {
    // The control's canvas is made anew with its picture.
    View.SurfaceCanvas = &Scroll->Canvas();
    View.FormCanvas = &Scroll->Canvas();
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

  // The teleprompter window exists from the start, hidden.
  telePrompter_ = std::make_unique<TQV_TelePrompter>();
  telePrompter_->OnPaint = [this](TQV_TelePrompter*) { TelePrompterPaint(); };
  telePrompter_->OnResize = [this](TQV_TelePrompter* t) { View.TelePrompterCanvas = &t->Canvas(); };
  View.TelePrompterCanvas = &telePrompter_->Canvas();

  View.SurfaceCanvas = &Scroll->Canvas();
  View.FormCanvas = &Scroll->Canvas();
  View.DirectDraw = &DirectDraw;
  View.FormPaintLock = false;
  View.InvalidateView = [this] { InvalidateView(); };
  View.UpdateSurface = [this] { Scroll->RepaintAll(); };
  View.SurfaceChanged = [this](const QRect& rows) { Scroll->ShowPicture(rows); };
  View.SurfaceScreenRect = [this] { return GetSurfaceScreenRect(); };
  // The "Direct X" techniques put their picture straight on the screen:
  // they leave out the part the open options panel covers.
  View.OptionsPanelScreenRect = [this] {
    if (PanelOptions == nullptr || !PanelOptions->isVisible()) return QRect();
    return QRect(PanelOptions->mapToGlobal(QPoint(0, 0)), PanelOptions->size());
  };
  // A change of the screens (size, depth, one added or removed) makes the
  // screen surfaces anew by switching the technique away and back.
  View.SetScrollMode = [this](std::int32_t technique) { Options.SetScrollMode(static_cast<std::uint8_t>(technique)); };
  auto watchScreen = [this](QScreen* screen) {
    connect(screen, &QScreen::geometryChanged, this, [this] { View.WMDisplayChange(); });
  };
  for (QScreen* screen : QGuiApplication::screens()) watchScreen(screen);
  connect(qApp, &QGuiApplication::screenAdded, this, [this, watchScreen](QScreen* screen) {
    watchScreen(screen);
    View.WMDisplayChange();
  });
  connect(qApp, &QGuiApplication::screenRemoved, this, [this] { View.WMDisplayChange(); });
  View.BookOpen = [this] { return OpenBook.IsOpen(); };
  // The menu's items follow what can run now, each time it is shown.
  View.ApplyMenuState = [this](const XELReadingMenuState& m) { ApplyMenuState(m); };
  connect(PopupMenu1, &QMenu::aboutToShow, this, [this] {
    View.RefreshMenuState();
    if (std::getenv("XEL_TRACE_FILE") == nullptr) return;
    // What the menu offers, for the end-to-end tests.
    std::string greyed;
    for (QAction* a : PopupMenu1->actions())
      if (!a->isSeparator() && !a->isEnabled()) greyed += " " + a->objectName().toStdString();
    XELStartTrace("menu shown at " + std::to_string(QCursor::pos().x()) + " " + std::to_string(QCursor::pos().y()) +
                  " greyed" + greyed);
  });
}

void TQV_Main::ApplyMenuState(const XELReadingMenuState& m) {
  if (PopupMenu1 == nullptr) return;
  const std::pair<const char*, bool> items[] = {
      {"SpeechDictionary1", m.SpeechDictionary1},
      {"SavetheBook1", m.SavetheBook1},
      {"PopMenuClosetheBook1", m.PopMenuClosetheBook1},
      {"PopMenuSearch1", m.PopMenuSearch1},
      {"PopMenuFindNext1", m.PopMenuFindNext1},
      {"PopMenuCopy1", m.PopMenuCopy1},
      {"PopMenuAppend1", m.PopMenuAppend1},
      {"PopMenuEdit1", m.PopMenuEdit1},
  };
  for (QAction* a : PopupMenu1->actions())
    for (const auto& [name, enabled] : items)
      if (a->objectName() == QLatin1String(name) && a->isEnabled() != enabled) a->setEnabled(enabled);
}

void TQV_Main::ScrollPaint() {
  if (SettingsApplying) return;
  if (Engine.PendingBackground != 0) {
    Engine.PendingBackground = 0;
    for (bool& valid : Engine.SurfaceValid) valid = false;
  }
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
  XELMainReadingSurfacePainted(*this);
  if (!bookPainted_) {
    bookPainted_ = true;
    XELStartTrace("book painted");
    MakeLibraryWindowLater();
  }
}

void TQV_Main::LayoutReadingSurface(std::int32_t heightChange) {
  if (Scroll == nullptr) return;
  const std::int32_t bars = SideBars.total;
  std::int32_t W = Scroll->width() - bars;
  std::int32_t H = Scroll->height() + heightChange;
  ViewWidth = W;
  ViewHeight = H;
  SurfaceWidth = Scroll->width();
  TeleprompterShown = false;
  Scroll->SideBarsWidth = bars;
  Scroll->CursorBarWidth = View.CursorBarWidth = SideBars.cursorBar;
  Scroll->PositionBarWidth = View.PositionBarWidth = SideBars.positionBar;
  Scroll->TouchPanelWidth = View.TouchPanelWidth = SideBars.touchPanel;

  // A teleprompter picture goes to the other monitor and limits the text
  // area to that monitor's size.
  std::vector<QRect> monitors;
  for (const QScreen* screen : QGuiApplication::screens()) monitors.push_back(screen->geometry());
  const int other = TeleSecondMode >= 1 ? XELTelePrompterMonitor(monitors, frameGeometry().topLeft()) : -1;
  if (other >= 0) {
    const QRect m = monitors[static_cast<std::size_t>(other)];
    ViewWidth = W = std::min(W, m.width() - bars);
    ViewHeight = H = std::min(H, m.height());
    SurfaceWidth = std::min(SurfaceWidth, m.width());
    TeleprompterShown = true;
    telePrompter_->setGeometry(m);
    telePrompter_->show();
  } else if (telePrompter_ != nullptr) {
    telePrompter_->hide();
  }
  View.TelePrompterShown = TeleprompterShown;
  View.ControlWidth = SurfaceWidth;

  W = std::max(W, 1);
  H = std::max(H, 1);
  if (Options.GetBookMode() != 0) {
    XELSkinColumn& page = Engine.Skin;
    if (page.count == 0) {
      // Without a skin the page is one column inset by the margin.
      const std::int32_t m = Options.GetPropMargins();
      page.PictureWidth = W;
      page.PictureHeight = H;
      page.TextWidth = W - 2 * m;
      page.AddColumn(m, m, H - 2 * m);
    }
    page.Scale(W, H);
    TextWidth = page.ScaledTextWidthValue;
    TextHeight = 0;
    for (XELSkinColumnObject* c = page.first; c != nullptr; c = c->next) TextHeight += c->ScaledHeightValue;
  } else {
    TextWidth = W;
    TextHeight = H;
  }
  Engine.SurfaceWidth = W;
  Engine.SurfaceHeight = H;
  Engine.WindowWidth = std::max(TextWidth, 1);
  Engine.WindowHeight = std::max(TextHeight, 1);
  PrepareSkinImagesIfNeeded();
}

void TQV_Main::TelePrompterPaint() {
  if (SettingsApplying || !TeleprompterShown) return;
  View.PaintTelePrompter();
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
  if (Scroll != nullptr) Scroll->Invalidate();
  if (TeleprompterShown && telePrompter_ != nullptr) telePrompter_->update();
}

void TQV_Main::ShowPrimaryChange(const QRect& screen) {
  // The DirectDraw primary surface stands for the screen: the part of it
  // under the reading surface goes into the surface's picture.
  if (Scroll == nullptr || !DirectDraw.Primary) return;
  const QRect surface = GetSurfaceScreenRect();
  const QRect part = screen.intersected(surface);
  if (part.isEmpty()) return;
  if (primaryShownAt_ != surface.topLeft()) ShowPrimaryPicture();
  primaryShownAt_ = surface.topLeft();
  primaryShown_ += part;
  Scroll->ShowPicture(part.translated(-surface.topLeft()));
}

void TQV_Main::ShowPrimaryPicture() {
  if (primaryShown_.isEmpty()) return;
  const QRegion parts = std::exchange(primaryShown_, QRegion());
  if (Scroll == nullptr || !DirectDraw.Primary) return;
  QPainter p(&Scroll->Picture());
  p.setCompositionMode(QPainter::CompositionMode_Source);
  for (const QRect& part : parts) p.drawImage(part.topLeft() - primaryShownAt_, DirectDraw.Primary->Image(), part);
}
