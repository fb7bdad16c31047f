// The start's early page: while the import window writes the book of the
// command line's file, the main window already shows that book's first
// page, from a book of its beginning that the start's thread wrote into the
// temporary folder. It is a picture of the book to come and nothing more:
// opened from a library of its own (the user's never hears of it), never
// saved as the last book or a reading position, and gone with its file
// once the import has ended, whatever became of it.
#include "TQV_MainEarlyPage.h"

#include <QCoreApplication>
#include <memory>

#include "TQV_Main.h"
#include "XEL_FilesSystem.h"
#include "XEL_ImportFrontEnds.h"
#include "XEL_Library.h"
#include "XEL_LibraryFile.h"
#include "XEL_StartUp.h"
#include "import/windows/TQV_Import.h"

namespace {

struct EarlyPageBook {
  XELLibrary library;
  XELWideString path;
  XELLibraryFile* record = nullptr;
  // What the window would keep as the last book had the page never shown.
  XELWideString lastBookName;
  bool savesBlocked = false;
};

// One start, one window: the page of the window that wanted it.
struct EarlyPageState {
  TQV_Main* window = nullptr;
  std::unique_ptr<EarlyPageBook> page;
};

EarlyPageState& State() {
  static EarlyPageState state;
  return state;
}

void Show(TQV_Main& window, const XELWideString& path) {
  EarlyPageState& state = State();
  // Only in place of nothing: a book the reader has open stays.
  if (window.OpenBook.record != nullptr || state.page != nullptr) {
    XELDeleteFile(path);
    return;
  }
  state.page = std::make_unique<EarlyPageBook>();
  EarlyPageBook& page = *state.page;
  page.path = path;
  page.lastBookName = window.OpenBook.lastBookName;
  new XELLibraryCollection(page.library, XELLibraryCollection::kMain, XELWideString(u"Main"));
  page.record = page.library.AddBookFile(path);
  // Nothing of the page is saved: the place in it is not the reader's.
  page.savesBlocked = !window.ProgramStarting;
  window.ProgramStarting = true;
  if (page.record == nullptr || page.record->missing || window.OpenLibraryBook(page.record) != 0) {
    XELMainDropEarlyPage(window);
    return;
  }
  // Painted now: the import window's next wait may be a while off.
  window.repaint();
  XELStartTrace("early page shown");
}

// The page the thread has made, taken by the window that still wants it.
void TakeReadyPage() {
  TQV_Main* window = State().window;
  if (window == nullptr) return;
  const XELWideString path = XELTakeEarlyPage();
  if (path.IsEmpty()) return;  // withdrawn, or taken already
  Show(*window, path);
}

}  // namespace

void XELMainWantEarlyPage(TQV_Main& window) {
  EarlyPageState& state = State();
  if (state.window != &window) {
    state.window = &window;
    // The window's destructor drops the page first (XELMainDropEarlyPage):
    // a message already posted then finds nothing to take.
    QObject::connect(&window, &QObject::destroyed, [] { State() = EarlyPageState(); });
  }
  // The thread posts the news to the application (which outlives every
  // window; the message finds out whether a window still wants the page)
  // and has the import window's waits take it at once: the page shows from
  // inside the import as soon as it is written.
  XELWantEarlyPage(window.TempFolder, [] {
    QMetaObject::invokeMethod(QCoreApplication::instance(), &TakeReadyPage, Qt::QueuedConnection);
    TQV_Import::TakeMessagesSoon();
  });
  // A page the thread made before the window was there is shown now, before
  // the import window opens (the message posted for it then finds nothing).
  TakeReadyPage();
}

void XELMainDropEarlyPage(TQV_Main& window) {
  EarlyPageState& state = State();
  // Another window's want stays (only one wants a page at a time).
  if (state.window != nullptr && state.window != &window) return;
  // No folder named: a page the thread made and the window did not take
  // goes, and one it finishes later too.
  XELWantEarlyPage(XELWideString());
  if (state.window != &window) return;
  const std::unique_ptr<EarlyPageBook> page = std::move(state.page);
  if (page == nullptr) return;
  if (page->record != nullptr && window.OpenBook.record == page->record) {
    window.ReleaseBook();
    window.SessionStart = 0;
    // The page's book values leave the settings block as the start made it
    // (the next book applies its own over those, as after any start).
    window.SetDefaultOptions(true);
    window.InvalidateView();
  }
  window.OpenBook.lastBookName = page->lastBookName;
  if (page->savesBlocked) window.ProgramStarting = false;
  page->library.Clear();
  XELDeleteFile(page->path);
  XELStartTrace("early page dropped");
}

bool XELMainShowsEarlyPage(const TQV_Main& window) {
  const EarlyPageState& state = State();
  return state.window == &window && state.page != nullptr && state.page->record != nullptr &&
         window.OpenBook.record == state.page->record;
}

void XELMainReadingSurfacePainted(const TQV_Main& window) {
  if (XELMainShowsEarlyPage(window)) XELEarlyPagePainted();
}
