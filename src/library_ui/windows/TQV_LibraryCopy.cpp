// Copy the Books: the chosen books of the main collection and of outside
// library folders copied into a folder that can later be connected. A book
// that cannot be copied leaves nothing behind and is named in a message.
#include <QFileDialog>
#include <QString>
#include <vector>

#include "TQV_Library.h"
#include "XEL_FilesSystem.h"
#include "XEL_LibraryCopy.h"
#include "XEL_StartUp.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/vcl/vcl_localize.h"
#include "platform/win/win_text.h"

void TQV_Library::ToolButtonCopyClick() {
  if (!DrawGrid1->hasFocus()) return;
  std::vector<XELLibraryFile*> books;
  auto take = [&](XELLibraryFile* b, bool chosen) {
    if (!chosen || b->missing || b->collection == nullptr) return;
    const std::int32_t kind = b->collection->kind;
    if (kind == XELLibraryCollection::kMain || kind == XELLibraryCollection::kOutsideFolder) books.push_back(b);
  };
  // The copy walks the library's own order, whichever list is shown.
  for (XELLibraryFile* b = Library.firstBook; b != nullptr; b = b->nextBook)
    take(b, PersistentSelection ? b->marked : b->listed && b->selected);
  if (books.empty()) return;
  siLang1.SetText("Text06", 1, u"Select the destination directory");
  siLang1.SetText("Copying", 1, u"Copying the books");
  siLang1.SetText("TextCopyFailed", 1, u"These books could not be copied:");
  const QString title = QString::fromStdU16String(siLang1.GetText("Text06"));
  const QString chosen = PickCopyFolder ? PickCopyFolder(title) : QFileDialog::getExistingDirectory(this, title);
  if (chosen.isEmpty()) return;
  const XELWideString folder(chosen.toStdU16String());
  if (!XELDirectoryExists(folder)) return;
  XELLibraryScanObserver* progress = ScanObserver();
  const auto count = static_cast<std::int32_t>(books.size());
  progress->ShowProgress(XELWideString(siLang1.GetText("Copying")), count);
  const XELCopyBooksResult result = XELCopyBooksToFolder(Library, books, folder, {}, [&](std::int32_t done) {
    progress->SetProgress(done, count, XELWideString(), XELWideString());
  });
  progress->HideProgress();
  XELStartTrace("library copy " + std::to_string(result.copied) + " books");
  if (result.failed.empty() && !result.databaseError) return;
  std::u16string text = siLang1.GetText("TextCopyFailed");
  for (XELLibraryFile* b : result.failed) text += u"\r\n" + std::u16string(b->path.View());
  if (result.databaseError) text += u"\r\nGlobal.cfg";
  vcl::ShowErrorMessage(text);
}
