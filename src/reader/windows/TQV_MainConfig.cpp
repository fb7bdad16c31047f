// The global configuration of the main window: taken over at start, the
// window placed from it, and written back at close.
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <algorithm>

#include "TQV_Main.h"
#include "XEL_ErrorLog.h"
#include "XEL_FilesSystem.h"
#include "XEL_Keyboard.h"
#include "XEL_Library.h"
#include "XEL_Progress.h"
#include "XEL_StartUp.h"
#include "platform/win/win_text.h"

namespace {

QSize ScreenSize() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->geometry().size() : QSize(1024, 768);
}

// A Global.cfg that could not be read was set aside: Error.log names it and,
// once the start reaches its first pass of the event loop, a note says so.
// Not modal: the start goes on (a book to open, a file to import) while the
// note waits to be read.
void ReportRejectedConfig(TQV_Main& main, const XELWideString& kept) {
  XELErrorLog::Write(XELWideString(u"Global.cfg could not be read; it is kept as " + std::u16string(kept.View())));
  XELStartTrace("config rejected " + win::Utf16ToUtf8(kept.View()));
  // The text is taken when the note shows, in the language the start set.
  QTimer::singleShot(0, &main, [&main, kept] {
    const QString text =
        QString::fromStdU16String(main.siLang1.GetText("TextConfigRejected") + u"\n" + std::u16string(kept.View()));
    // Titled by the kept file, not by the program: the note is not taken
    // for the main window by whoever looks for that by its title.
    const QString title = QString::fromStdU16String(std::u16string(XELExtractFileName(kept).View()));
    auto* box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, &main);
    box->setObjectName(QStringLiteral("ConfigRejectedBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
  });
}

}  // namespace

void TQV_Main::LoadGlobalConfig() {
  XELWideString rejected;
  GlobalConfigSource = XELLoadGlobalConfig(BooksFolder, GlobalConfig, &rejected);
  if (!rejected.IsEmpty()) ReportRejectedConfig(*this, rejected);
  const QSize screen = ScreenSize();
  StartValues = XELReadStartWindowValues(GlobalConfig, screen.width(), screen.height());
  if (GlobalConfigSource == XELConfigSource::None) return;
  DefaultSettings.LoadFromConfig(GlobalConfig);
  XELLoadShortCuts(GlobalConfig.Find(kXELConfigShortCuts), ReaderShortCuts, LibraryShortCuts);
  if (const XELOpt* profiles = GlobalConfig.Find(kCfgProfiles)) ProfileTree.Assign(*profiles);
  if (StartValues.language >= 0 && StartValues.language < static_cast<std::int32_t>(LanguageNames.size()))
    LanguageIndex = StartValues.language;
  CarriedConfig.ClearChildren();
  XELCopyCarriedConfig(GlobalConfig, CarriedConfig);
  LoadTouchButtons(GlobalConfig);
  RestoreAlarm();
}

void TQV_Main::ApplyStartPlacement() {
  const XELStartWindowValues& v = StartValues;
  // The monitor that held the saved corner, else the primary one; the
  // bounds are moved onto its work area, so that a window saved on a
  // monitor that is gone comes back where it can be seen.
  QScreen* screen = QGuiApplication::screenAt(QPoint(v.left, v.top));
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  XELBounds area{0, 0, ScreenSize().width(), ScreenSize().height()};
  if (screen != nullptr) {
    const QRect a = screen->availableGeometry();
    area = {a.left(), a.top(), a.width(), a.height()};
  }
  const XELBounds b = XELPlaceMainWindow({v.left, v.top, v.width, v.height}, area);
  setGeometry(b.left, b.top, b.width, b.height);
  if (v.windowState == 0) {
    // Through the command, so that the window knows it is in full screen
    // and the first toggle leaves it for the placed bounds. The window is
    // not shown at those bounds first: it would be painted there and again
    // at the screen's size, each size a window-sized picture on the display
    // server.
    PopMenuFullscreen1Click();
  } else if (v.windowState == 1) {
    showMaximized();
  } else {
    showNormal();
  }
}

bool TQV_Main::SaveAllowed() const {
  // Nothing is saved before the first loop run, after an unexpected
  // failure, or while the library works. A window that was never created (FormCreate) has no books folder.
  return !XELSaveBlocked().load() && StartMessagesHandled() > 0 && !(Library != nullptr && Library->busy > 0) &&
         !BooksFolder.IsEmpty();
}

void TQV_Main::SaveAllSettings() {
  if (!SaveAllowed()) return;
  XELProgressScope progress(256, XELWideString(siLang1.GetText("Saving")));
  // The library writes the cached book records (the start-up empties the
  // loaded tree once the library holds them); a window whose library never
  // started keeps the records it loaded.
  XELOpt unreadBooks;
  if (const XELOpt* books = GlobalConfig.Find(kCfgBooks)) unreadBooks.Assign(*books);
  GlobalConfig.ClearChildren();
  XELDefaultSettings::StoreToConfig(Options, GlobalConfig);
  XELStartWindowValues v = StartValues;
  v.windowState = FullScreen() || isFullScreen() ? 0 : isMaximized() ? 1 : 2;
  // In full screen the bounds it will come back to.
  QRect bounds = isFullScreen() || isMaximized() ? normalGeometry() : geometry();
  if (FullScreen())
    bounds = QRect(WindowedBounds.left, WindowedBounds.top, WindowedBounds.width, WindowedBounds.height);
  if (bounds.isValid()) {
    v.left = bounds.left();
    v.top = bounds.top();
    v.width = bounds.width();
    v.height = bounds.height();
  }
  v.language = LanguageIndex;
  // The book to open at the next start, by its name now: the library
  // renames the open book's file when its author or title is edited.
  if (OpenBook.record != nullptr && !OpenBook.record->path.IsEmpty())
    OpenBook.lastBookName = XELBookFileName(OpenBook.record->path);
  v.lastBookName = OpenBook.lastBookName;
  XELStoreStartWindowValues(v, GlobalConfig);
  XELStoreAlarm(TimeTick, GlobalConfig);
  GlobalConfig.FindOrAdd(kCfgProfiles)->Assign(ProfileTree);
  XELStoreShortCuts(ReaderShortCuts, LibraryShortCuts, GlobalConfig);
  StoreWindowPlaces(CarriedConfig);
  XELCopyCarriedConfig(CarriedConfig, GlobalConfig);
  SaveTouchButtons(GlobalConfig);
  if (unreadBooks.ChildCount() > 0) GlobalConfig.FindOrAdd(kCfgBooks)->Assign(unreadBooks);
  if (OnSaveConfig) OnSaveConfig(GlobalConfig);
  try {
    XELSaveGlobalConfig(BooksFolder, GlobalConfig);
  } catch (const std::exception&) {
    // Global.cfg is the old or the new file; the process ends here.
    XELSaveBlocked().store(true);
    vcl::ShowErrorMessage(u"Error - save config");
    XELEndProcessAtOnce();
  }
}
