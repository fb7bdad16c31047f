// Copying books out of one collection: "Copy the Books" and "Copy the Books
// from the Collection" into a folder that can later be connected, and "Copy
// the Books from the External Library to Main Library". A book that cannot
// be copied leaves nothing behind and is named in a message.
#include <QFileDialog>
#include <QString>
#include <vector>

#include "TQV_Library.h"
#include "TQV_Main.h"
#include "TQV_Mount.h"
#include "XEL_Compress.h"
#include "XEL_FilesSystem.h"
#include "XEL_ImportQueue.h"
#include "XEL_LibraryCopy.h"
#include "XEL_LibraryView.h"
#include "XEL_ReaderBook.h"
#include "XEL_StartUp.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/vcl/vcl_localize.h"
#include "platform/win/win_text.h"
#include "windows/TQV_Import.h"

namespace {

constexpr std::int32_t kCopyBufferBits = 18;

// Kind masks of the collection dialog: bit n offers kind n.
constexpr std::int32_t kMainAndFolders = 1 << XELLibraryCollection::kMain | 1 << XELLibraryCollection::kOutsideFolder;
constexpr std::int32_t kFoldersAndMyHomeLib =
    1 << XELLibraryCollection::kOutsideFolder | 1 << XELLibraryCollection::kMyHomeLib;

bool KindIn(const XELLibraryCollection* c, std::int32_t mask) {
  return c != nullptr && c->kind >= 0 && c->kind < 31 && (mask & (1 << c->kind)) != 0;
}

// The book open in the reader is copied from the reader's own open file, so
// that the copy is the book as the reader holds it, even while the reader
// is in the middle of writing its working copy.
std::int32_t CopyBookFile(XELLibraryFile& book, const XELWideString& target) {
  XELContainer* open = QV_Main != nullptr && QV_Main->OpenBook.record == &book ? QV_Main->OpenBook.container : nullptr;
  if (open == nullptr || !open->IsOpen()) return XELCopyFile(book.path, target, kCopyBufferBits);
  win::FileHandle out = XELFileCreate(target);
  if (out == win::INVALID_HANDLE_VALUE) return 2;
  std::int32_t code = XELCopyFileData(open->Host(), out, kCopyBufferBits);
  if (!win::Files().Close(out) && code == 0) code = 4;
  return code;
}

}  // namespace

XELLibraryCollection* TQV_Library::PickCollection(std::int32_t captionNumber, std::int32_t kindMask) {
  if (QV_UnMount == nullptr) new TQV_UnMount(this);
  QV_UnMount->Library = &Library;
  QV_UnMount->CaptionNumber = captionNumber;
  QV_UnMount->KindMask = kindMask;
  if (QV_UnMount->ShowModal() != TQV_UnMount::mrOk) return nullptr;
  vcl::ProcessMessages();
  for (XELLibraryCollection* c = Library.firstCollection; c != nullptr; c = c->next)
    if (KindIn(c, kindMask) && c->name == QV_UnMount->CollectionName) return c;
  return nullptr;
}

std::int32_t TQV_Library::MarkBooksToCopy(std::int32_t kindMask, const XELLibraryCollection* only) {
  Library.ClearProcessedMarks();
  std::int32_t count = 0;
  auto take = [&](XELLibraryFile* b) {
    if (b->missing || !KindIn(b->collection, kindMask) || (only != nullptr && b->collection != only)) return;
    b->workMark = true;
    ++count;
  };
  // With persistent selection the marked books of the whole library count,
  // whatever list is shown.
  if (PersistentSelection) {
    for (XELLibraryFile* b = Library.firstBook; b != nullptr; b = b->nextBook)
      if (b->marked) take(b);
  } else {
    for (XELLibraryFile* b = Library.firstShown; b != nullptr; b = b->nextShown)
      if (b->selected) take(b);
  }
  return count;
}

void TQV_Library::ToolButtonCopyClick() {
  if (!DrawGrid1->hasFocus()) return;
  CopyBooksToFolder(MarkBooksToCopy(kMainAndFolders, nullptr));
}

void TQV_Library::CopytheBooksCollect1Click() {
  if (!DrawGrid1->hasFocus()) return;
  const XELLibraryCollection* collection = PickCollection(3, kMainAndFolders);
  if (collection == nullptr) return;
  CopyBooksToFolder(MarkBooksToCopy(kMainAndFolders, collection));
}

void TQV_Library::CopyBooksToFolder(std::int32_t count) {
  if (count < 1) return;
  // The copy walks the library's own order, whichever list is shown.
  std::vector<XELLibraryFile*> books;
  for (XELLibraryFile* b = Library.firstBook; b != nullptr; b = b->nextBook)
    if (b->workMark) books.push_back(b);
  siLang1.SetText("Text06", 1, u"Select the destination directory");
  siLang1.SetText("Copying", 1, u"Copying the books");
  siLang1.SetText("TextCopyFailed", 1, u"These books could not be copied:");
  const QString title = QString::fromStdU16String(siLang1.GetText("Text06"));
  const QString chosen = QFileDialog::getExistingDirectory(this, title);
  if (chosen.isEmpty()) return;
  const XELWideString folder(chosen.toStdU16String());
  if (!XELDirectoryExists(folder)) return;
  XELLibraryScanObserver* progress = ScanObserver();
  const auto total = static_cast<std::int32_t>(books.size());
  progress->ShowProgress(XELWideString(siLang1.GetText("Copying")), total);
  XELLibraryBusy job(&Library);
  const XELCopyBooksResult result = XELCopyBooksToFolder(Library, books, folder, CopyBookFile, [&](std::int32_t done) {
    progress->SetProgress(done, total, XELWideString(), XELWideString());
  });
  progress->HideProgress();
  XELStartTrace("library copy " + std::to_string(result.copied) + " books");
  if (result.failed.empty() && !result.databaseError) return;
  std::u16string text = siLang1.GetText("TextCopyFailed");
  for (XELLibraryFile* b : result.failed) text += u"\r\n" + std::u16string(b->path.View());
  if (result.databaseError) text += u"\r\nGlobal.cfg";
  vcl::ShowErrorMessage(text);
}

void TQV_Library::QueueCatalogueBook(TQV_Import& import, const XELLibraryFile& book) {
  const std::u16string_view source = book.fileName.View();
  const std::size_t bar = source.find(u" | ");
  XELImportFileQueueItem* job = import.Pipeline.Queue.Append();
  job->Path = XELWideString(source.substr(0, bar));
  if (bar != std::u16string_view::npos) job->Member = XELWideString(source.substr(bar + 3));
  // The catalogue is what the user chose the book by: its author, title and
  // series with number stay; the file's own fill only what it leaves empty
  // (a converter's name in the file's author field would replace the
  // writer's otherwise).
  job->Author = book.author;
  job->Title = book.title;
  job->Series = book.series;
  job->Flags = kImportKeepAuthor | kImportKeepTitle | kImportKeepSeries;
  job->Kind = kImportJobFile;
}

void TQV_Library::CopyfromExtLibrary1Click() {
  XELLibraryCollection* collection = PickCollection(2, kFoldersAndMyHomeLib);
  if (collection == nullptr) return;
  const std::int32_t count = MarkBooksToCopy(kFoldersAndMyHomeLib, collection);
  if (collection->kind == XELLibraryCollection::kOutsideFolder) {
    siLang1.SetText("Copying", 1, u"Copying the books");
    siLang1.SetText("TextCopyFailed", 1, u"These books could not be copied:");
    std::int32_t copied = 0;
    std::vector<XELLibraryFile*> failed;
    BeginTreesUpdate();
    if (count > 0) {
      XELLibraryBusy job(&Library);
      XELLibraryScanObserver* progress = ScanObserver();
      progress->ShowProgress(XELWideString(siLang1.GetText("Copying")), count);
      std::int32_t done = 0;
      // The new main-collection records carry no done flag: the walk passes
      // over them wherever they join the list.
      for (XELLibraryFile* b = Library.firstBook; b != nullptr; b = b->nextBook) {
        if (!b->workMark) continue;
        if (CopyBookToMainLibrary(b->path, false) != nullptr)
          ++copied;
        else
          failed.push_back(b);
        progress->SetProgress(++done, count, XELWideString(), XELWideString());
      }
      progress->HideProgress();
    }
    EndTreesUpdate();
    // Saves the new records and lists the books again.
    SaveBatchEdits();
    PaintBoxPreview->update();
    ShowCurrentBook();
    XELStartTrace("library copy to main " + std::to_string(copied) + " books");
    if (failed.empty()) return;
    std::u16string text = siLang1.GetText("TextCopyFailed");
    for (XELLibraryFile* b : failed) text += u"\r\n" + std::u16string(b->path.View());
    vcl::ShowErrorMessage(text);
    return;
  }
  if (count <= 0) return;
  // A MyHomeLib book is imported from its archive member, one import run
  // per book, with the catalogue's author, title and series.
  std::vector<XELLibraryFile*> books;
  for (XELLibraryFile* b = Library.firstBook; b != nullptr; b = b->nextBook)
    if (b->workMark && !b->fileName.IsEmpty()) books.push_back(b);
  TQV_Import& import = TQV_Import::Instance();
  BindImport(import);
  std::int32_t runs = 0;
  for (XELLibraryFile* b : books) {
    QueueCatalogueBook(import, *b);
    if (import.Pipeline.Queue.Empty()) continue;
    import.Execute();
    ++runs;
    TntPageControl->SetActivePageIndex(kTreeOthers);
    ReselectNode(FixedNode(kNodeLastBooks));
    ScrollToRow(0);
  }
  XELStartTrace("library import from collection " + std::to_string(runs) + " books");
}
