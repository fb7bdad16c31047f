// The main window's way into the library window, and the library at start:
// the books folder scanned into the library window's library, the saved view
// restored, and the library's state written with the configuration.
#include <exception>
#include <string>

#include "TQV_Main.h"
#include "XEL_ErrorLog.h"
#include "XEL_StartUp.h"
#include "library_ui/windows/TQV_Library.h"
#include "platform/win/win_text.h"

void TQV_Main::ToolButtonLibraryClick() {
  // The library window belongs to the main window and lives as long as it.
  if (QV_Library == nullptr) new TQV_Library(this);
  QV_Library->show();
  QV_Library->raise();
  QV_Library->activateWindow();
}

void TQV_Main::StartLibrary() {
  if (QV_Library == nullptr) new TQV_Library(this);
  TQV_Library& window = *QV_Library;
  XELLibrary& library = window.Library;
  window.BooksFolder = BooksFolder;
  library.booksFolder = BooksFolder;
  // A book whose last save was cut short opens at its last complete state:
  // that is written down before anything is saved into it.
  library.onBookRecovered = [](XELLibraryFile* book) {
    XELErrorLog::Write(XELWideString(u"Book opened at its last complete save - " + std::u16string(book->path.View())));
  };
  window.LoadLibraryOptions(GlobalConfig, XELWideString(Folders.LanguagesFolder));
  try {
    XELLibraryScanOptions options;
    options.noScan = NoScanLibrary;
    options.observer = window.ScanObserver();
    const std::int32_t books = library.ScanBooksFolder(BooksFolder, GlobalConfig, nullptr, options);
    XELStartTrace("library " + std::to_string(books) + " books");
    window.RestoreLibraryView(GlobalConfig);
  } catch (const std::exception& e) {
    // A library that cannot be read is no reason not to start: the window
    // shows what was read, and the failure is logged.
    XELErrorLog::Write(XELWideString(u"Library scan failed - " + std::u16string(win::Utf8ToUtf16(e.what()))));
  }
  auto saveBefore = OnSaveConfig;
  OnSaveConfig = [this, saveBefore](XELOpt& config) {
    if (saveBefore) saveBefore(config);
    if (QV_Library != nullptr) QV_Library->SaveLibraryState(config);
  };
}
