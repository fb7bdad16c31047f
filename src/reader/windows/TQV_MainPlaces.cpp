// Where the library and open-file windows stand: taken from the
// configuration when each window is made, written back by the settings save.
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QSplitter>
#include <QTreeView>
#include <algorithm>

#include "TQV_Main.h"
#include "library_ui/windows/TQV_Library.h"
#include "windows/TQV_OpenFile.h"

namespace {

QSize ScreenSize() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->geometry().size() : QSize(1024, 768);
}

QSplitter* SplitterOf(QWidget* w) {
  return w != nullptr ? qobject_cast<QSplitter*>(w->parentWidget()) : nullptr;
}

// The first pane of a splitter made the given width, the rest taking what
// is left.
void SetFirstPaneWidth(QSplitter* splitter, std::int32_t width) {
  if (splitter == nullptr || splitter->count() < 2 || width <= 0) return;
  // A splitter not shown yet has no width to share: it gets the window's,
  // which the first layout then divides in the same proportion.
  if (!splitter->isVisible() && splitter->window() != nullptr)
    splitter->resize(splitter->window()->width(), std::max(splitter->height(), 1));
  QList<int> sizes = splitter->sizes();
  std::int32_t total = 0;
  for (int s : sizes) total += s;
  if (total <= 0) total = splitter->width();
  sizes[0] = width;
  sizes[1] = std::max(total - width, 1);
  for (qsizetype i = 2; i < sizes.size(); ++i) sizes[i] = 0;
  splitter->setSizes(sizes);
}

QRect Normal(const QWidget& w) {
  return w.isMaximized() || w.isFullScreen() ? w.normalGeometry() : w.geometry();
}

}  // namespace

void TQV_Main::PlaceLibraryWindow(TQV_Library& window) {
  const XELOpt& c = CarriedConfig;
  const QSize screen = ScreenSize();
  XELWindowRect r;
  if (XELReadWindowRect(c, kCfgLibraryRect, r)) {
    r = XELFitWindowRect(r, window.minimumWidth(), window.minimumHeight(), screen.width(), screen.height());
  } else {
    // Without a stored place: the design size in the middle of the screen.
    const QSize size = window.size();
    r = {std::max(0, (screen.width() - size.width()) / 2), std::max(0, (screen.height() - size.height()) / 2),
         size.width(), size.height()};
  }
  window.setGeometry(r.left, r.top, r.width, r.height);
  SetFirstPaneWidth(SplitterOf(window.TntPageControl), c.GetInt(kCfgLibraryPanelWidth, 200));
  const std::int32_t preview = c.GetInt(kCfgLibraryPreviewHeight, 120);
  if (window.PaintBoxPreview != nullptr && preview >= window.PaintBoxPreview->minimumHeight() &&
      preview <= screen.height())
    window.PaintBoxPreview->setFixedHeight(preview);
  // 2 is maximized; every other state comes back as a normal window.
  if (c.GetInt(kCfgLibraryWindowState, 0) == 2) window.setWindowState(window.windowState() | Qt::WindowMaximized);
}

void TQV_Main::PlaceOpenFileWindow(TQV_OpenFile& window) {
  const XELOpt& c = CarriedConfig;
  const QSize screen = ScreenSize();
  XELWindowRect r;
  if (XELReadWindowRect(c, kCfgOpenFileRect, r)) {
    r = XELFitWindowRect(r, window.minimumWidth(), window.minimumHeight(), screen.width(), screen.height());
    window.setGeometry(r.left, r.top, r.width, r.height);
  }
  SetFirstPaneWidth(SplitterOf(window.JamShellTree1), c.GetInt(kCfgOpenFileTreeWidth, 200));
  if (c.Find(kCfgOpenFileColumns) != nullptr) window.SavedColumnWidths = XELReadFourWords(c, kCfgOpenFileColumns);
}

void TQV_Main::StoreWindowPlaces(XELOpt& config) {
  // The go-to dialog's values of the book last shown.
  config.SetInt(kCfgGotoPosition, Options.PageNumberMode);
  config.SetInt(kCfgGotoPercent, Options.TotalPages);
  config.SetInt(kCfgGotoMode, Options.PageSize);
  // The windows that were never made keep the places the last run left.
  if (QV_Library != nullptr) {
    TQV_Library& w = *QV_Library;
    const QRect r = Normal(w);
    XELStoreWindowRect(config, kCfgLibraryRect, {r.left(), r.top(), r.width(), r.height()});
    if (const QSplitter* s = SplitterOf(w.TntPageControl); s != nullptr && s->count() > 0 && s->sizes()[0] > 0)
      config.SetInt(kCfgLibraryPanelWidth, s->sizes()[0]);
    if (w.PaintBoxPreview != nullptr) config.SetInt(kCfgLibraryPreviewHeight, w.PaintBoxPreview->height());
    config.SetInt(kCfgLibraryWindowState, w.isMaximized() ? 2 : 0);
  }
  if (QV_OpenFile != nullptr) {
    TQV_OpenFile& w = *QV_OpenFile;
    const QRect r = Normal(w);
    XELStoreWindowRect(config, kCfgOpenFileRect, {r.left(), r.top(), r.width(), r.height()});
    if (const QSplitter* s = SplitterOf(w.JamShellTree1); s != nullptr && s->count() > 0 && s->sizes()[0] > 0)
      config.SetInt(kCfgOpenFileTreeWidth, s->sizes()[0]);
    std::array<std::uint16_t, 4> widths{};
    const int columns = w.JamShellList1->header() != nullptr ? w.JamShellList1->header()->count() : 0;
    for (int i = 0; i < 4 && i < columns; ++i)
      widths[static_cast<std::size_t>(i)] =
          static_cast<std::uint16_t>(std::clamp(w.JamShellList1->columnWidth(i), 0, 65535));
    XELStoreFourWords(config, kCfgOpenFileColumns, widths);
  }
}
