// The main window's way into the library window, and the library at start:
// the books folder scanned into the library, the saved view read, and the
// library's state written with the configuration. The library window takes
// the library over when it is made: at the first idle moment after the start
// book's first paint, or earlier when something needs it.
#include <QTimer>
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
  TQV_Library& window = LibraryWindow();
  // A window already shown runs a newly set deferred action all the same.
  if (window.isVisible() && window.DeferredAction != 0) window.PostMessage(WM_QV_LIBRARY_DEFERRED);
  window.show();
  window.raise();
  window.activateWindow();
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

// The library of the start until its window is made, and the view read
// for it.
struct XELLibraryAtStart {
  std::unique_ptr<XELLibrary> library;
  XELLibraryViewState view;
};

TQV_Library& TQV_Main::LibraryWindow() {
  if (QV_Library != nullptr) return *QV_Library;
  if (LibraryAtStart == nullptr) {
    auto* window = new TQV_Library(this);
    PlaceLibraryWindow(*window);
    return *window;
  }
  // The window takes the library over, the library's place in the main
  // window stays the same.
  const std::shared_ptr<XELLibraryAtStart> started = std::move(LibraryAtStart);
  auto* window = new TQV_Library(this, std::move(started->library));
  PlaceLibraryWindow(*window);
  window->BooksFolder = BooksFolder;
  window->PendingPositionFile = &PendingPosFile;
  try {
    window->ApplyLibraryView(started->view);
  } catch (const std::exception& e) {
    XELErrorLog::Write(XELWideString(u"Library view failed - " + std::u16string(win::Utf8ToUtf16(e.what()))));
  }
  return *window;
}

void TQV_Main::MakeLibraryWindowLater() {
  if (QV_Library != nullptr || LibraryAtStart == nullptr) return;
  QTimer::singleShot(0, this, [this] {
    if (!ClosedDown) LibraryWindow();
  });
}

void TQV_Main::StartLibrary() {
  // A library window made before the start (by a test's driver) starts its
  // own library as it is; otherwise the library starts alone and the window
  // comes later.
  TQV_Library* window = QV_Library;
  auto started = std::make_shared<XELLibraryAtStart>();
  if (window == nullptr) {
    started->library = std::make_unique<XELLibrary>();
    Library = started->library.get();
  }
  XELLibrary& library = window != nullptr ? window->Library : *started->library;
  if (window != nullptr) window->BooksFolder = BooksFolder;
  library.booksFolder = BooksFolder;
  // The books' cluster buffers follow "Cache - Disk".
  library.diskCacheBytes = static_cast<std::int32_t>(Options.GetDiskCacheBytes());
  // A book whose last save was cut short opens at its last complete state:
  // that is written down before anything is saved into it.
  library.onBookRecovered = [](XELLibraryFile* book) {
    XELErrorLog::Write(XELWideString(u"Book opened at its last complete save - " + std::u16string(book->path.View())));
  };
  const XELWideString languages(Folders.LanguagesFolder);
  if (window != nullptr)
    window->LoadLibraryOptions(GlobalConfig, languages);
  else
    TQV_Library::LoadLibraryOptions(library, GlobalConfig, languages);
  try {
    XELLibraryScanOptions options;
    options.noScan = NoScanLibrary;
    options.texts = TQV_Library::ScanTexts();
    std::unique_ptr<XELLibraryScanObserver> progress;
    if (window == nullptr) progress = TQV_Library::ProgressObserver();
    options.observer = window != nullptr ? window->ScanObserver() : progress.get();
    {
      // The trees take the scan's nodes as one change each: filed in order
      // when the bracket ends, not node by node.
      struct TreesUpdate {
        TQV_Library* w;
        explicit TreesUpdate(TQV_Library* window) : w(window) {
          if (w != nullptr) w->BeginTreesUpdate();
        }
        ~TreesUpdate() {
          if (w != nullptr) w->EndTreesUpdate();
        }
      } trees(window);
      const std::int32_t books = library.ScanBooksFolder(BooksFolder, GlobalConfig, nullptr, options);
      XELStartTrace("library " + std::to_string(books) + " books");
    }
    started->view = library.RestoreLibraryState(GlobalConfig);
    if (window != nullptr) window->ApplyLibraryView(started->view);
  } catch (const std::exception& e) {
    // A library that cannot be read is no reason not to start: the window
    // shows what was read, and the failure is logged.
    XELErrorLog::Write(XELWideString(u"Library scan failed - " + std::u16string(win::Utf8ToUtf16(e.what()))));
  }
  if (window == nullptr) LibraryAtStart = std::move(started);
  // Position files from the library window (its deferred action 2, a
  // hand-over or the command line) and searches for a position's book
  // (Search in the jump dialog, Retry in the bookmarks window) are the
  // library window's own (ImportReadPositionFile, OnDeferredSearch).
  if (window != nullptr) window->PendingPositionFile = &PendingPosFile;
  OnPositionSearch = [this](const XELPosFileFields& fields) {
    PositionSearch = std::make_unique<XELPosFileFields>(fields);
    LibraryWindow().DeferredAction = 1;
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
    if (QV_Library != nullptr)
      QV_Library->SaveLibraryState(config);
    else if (LibraryAtStart != nullptr)
      TQV_Library::SaveLibraryState(*LibraryAtStart->library, config, LibraryAtStart->view);
  };
}
