// "Set Percent at 0%" / "at 100%" and "Reset Read Time" of the library
// window: the selected books of the main collection are written one by
// one; the book open in the reader is changed through the reader, which
// writes it when the book is closed.
#include <algorithm>
#include <cmath>

#include "TQV_Library.h"
#include "TQV_Main.h"
#include "XEL_LibraryReadState.h"

namespace {

bool IsReaderBook(const XELLibraryFile* book) {
  return QV_Main != nullptr && book != nullptr && QV_Main->OpenBook.record == book;
}

}  // namespace

void TQV_Library::ForSelectedMainBooks(const std::function<void(XELLibraryFile* book)>& process) {
  TntControlExit();
  Library.ClearProcessedMarks();
  for (XELLibraryFile* book = Library.firstShown; book != nullptr; book = book->nextShown)
    if (book->selected && !book->missing && book->collection != nullptr &&
        book->collection->kind == XELLibraryCollection::kMain)
      book->workMark = true;
  for (XELLibraryFile* book = Library.firstBook; book != nullptr; book = book->nextBook)
    if (book->workMark) process(book);
  RefreshCurrentNode();
}

void TQV_Library::SetPercentOfSelection(std::int32_t percent) {
  percent = std::clamp(percent, 0, 100);
  ForSelectedMainBooks([this, percent](XELLibraryFile* book) { SetBookPercent(book, percent); });
}

void TQV_Library::SetBookPercent(XELLibraryFile* book, double percent) {
  if (book == nullptr || book->collection == nullptr || book->collection->kind != XELLibraryCollection::kMain) return;
  if (!IsReaderBook(book)) {
    XELSetStoredPercent(*book, percent);
    return;
  }
  percent = std::clamp(percent, 0.0, 100.0);
  const std::int64_t position = XELPositionAtPercent(QV_Main->Engine.TextSize, percent);
  QV_Main->Engine.GoToPosition(0, position);
  book->SetPercent(static_cast<std::int32_t>(std::floor(percent + 0.5)));
  QV_Main->InvalidateView();
}

void TQV_Library::ResetReadTime1Click() {
  ForSelectedMainBooks([this](XELLibraryFile* book) { ResetBookReadTime(book); });
}

void TQV_Library::ResetBookReadTime(XELLibraryFile* book) {
  if (book == nullptr || book->collection == nullptr || book->collection->kind != XELLibraryCollection::kMain) return;
  if (!IsReaderBook(book)) {
    XELResetStoredReadTime(*book);
    return;
  }
  book->SetReadTime(std::string());
  // The session counts from now: the time before the reset is not added.
  QV_Main->SessionStart = 0;
  QV_Main->MarkSessionStart();
  QV_Main->InvalidateView();
}
