// The main window's way into the library window, and the library at start:
// the books folder scanned into the library window's library, the saved view
// restored, and the library's state written with the configuration.
#include <QToolButton>
#include <exception>
#include <string>

#include "TQV_Main.h"
#include "XELChars.h"
#include "XEL_ErrorLog.h"
#include "XEL_FilesSystem.h"
#include "XEL_PosFile.h"
#include "XEL_StartUp.h"
#include "library_ui/windows/TQV_Library.h"
#include "platform/win/win_text.h"

void TQV_Main::ToolButtonLibraryClick() {
  // The library window belongs to the main window and lives as long as it.
  if (QV_Library == nullptr) new TQV_Library(this);
  // A window already shown runs a newly set deferred action all the same.
  if (QV_Library->isVisible() && QV_Library->DeferredAction != 0) QV_Library->PostMessage(WM_QV_LIBRARY_DEFERRED);
  QV_Library->show();
  QV_Library->raise();
  QV_Library->activateWindow();
}

void TQV_Main::PressLibraryButton() {
  if (ToolButtonLibrary != nullptr) ToolButtonLibrary->setChecked(true);
  OpenFileClick();
}

void TQV_Main::SearchLibraryForPosition() {
  if (PositionSearch == nullptr || QV_Library == nullptr) return;
  const XELPosFileFields fields = *PositionSearch;
  PositionSearch.reset();
  // The book whose file name, without its extension, the position file
  // names; the library's advanced search comes with its own window.
  const std::u16string_view wanted = fields.fileName.View();
  if (wanted.empty()) return;
  for (XELLibraryFile* book = QV_Library->Library.firstBook; book != nullptr; book = book->nextBook) {
    const XELWideString name = XELExtractFileNameNoExt(book->path);
    if (XELCompareNoCase(name.CStr(), name.Length(), wanted.data(), static_cast<std::int32_t>(wanted.size())) != 0)
      continue;
    QV_Library->RestoreSelection(kNodeAllBooks, XELWideString(), XELBookFileName(book->path));
    XELStartTrace("position search found " + win::Utf16ToUtf8(book->path.View()));
    return;
  }
  XELStartTrace("position search found nothing");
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
    {
      // The trees take the scan's nodes as one change each: filed in order
      // when the bracket ends, not node by node.
      struct TreesUpdate {
        TQV_Library& w;
        explicit TreesUpdate(TQV_Library& window) : w(window) { w.BeginTreesUpdate(); }
        ~TreesUpdate() { w.EndTreesUpdate(); }
      } trees(window);
      const std::int32_t books = library.ScanBooksFolder(BooksFolder, GlobalConfig, nullptr, options);
      XELStartTrace("library " + std::to_string(books) + " books");
    }
    window.RestoreLibraryView(GlobalConfig);
  } catch (const std::exception& e) {
    // A library that cannot be read is no reason not to start: the window
    // shows what was read, and the failure is logged.
    XELErrorLog::Write(XELWideString(u"Library scan failed - " + std::u16string(win::Utf8ToUtf16(e.what()))));
  }
  // Position files from the library window (its deferred action 2, a
  // hand-over or the command line) and searches for a position's book
  // (Search in the jump dialog, Retry in the bookmarks window) are the
  // library window's own (ImportReadPositionFile, OnDeferredSearch).
  window.PendingPositionFile = &PendingPosFile;
  OnPositionSearch = [this](const XELPosFileFields& fields) {
    PositionSearch = std::make_unique<XELPosFileFields>(fields);
    if (QV_Library != nullptr) QV_Library->DeferredAction = 1;
    PressLibraryButton();
  };
  // Everything of the configuration has been taken over: the library holds
  // its records, the settings block and the carried subtrees the rest. The
  // settings save builds the tree again, so the loaded one (most of it the
  // cached records of a large library) is not kept for the whole run.
  GlobalConfig.ClearChildren();
  auto saveBefore = OnSaveConfig;
  OnSaveConfig = [this, saveBefore](XELOpt& config) {
    if (saveBefore) saveBefore(config);
    if (QV_Library != nullptr) QV_Library->SaveLibraryState(config);
  };
}
