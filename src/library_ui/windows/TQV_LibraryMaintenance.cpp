// "Delete the Books" and "Repack the Books" of the library window: the
// selected books' files are taken away (to the trash or for good) or
// rewritten at the library's compression level.
#include <QApplication>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <memory>

#include "TQV_Delete.h"
#include "TQV_Library.h"
#include "TQV_Main.h"
#include "TQV_Progress.h"
#include "XEL_FilesSystem.h"
#include "XEL_LibraryResave.h"
#include "XEL_StartUp.h"
#include "XEL_Timing.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/win/win_sync.h"

namespace {

QString Q(const std::u16string& text) {
  return QString::fromStdU16String(text);
}

const struct {
  const char* key;
  const char16_t* text;
} kMaintenanceTexts[] = {
    {"Repacking", u"Repacking"},
    // The first progress line's label has no text in any language.
    {"Repack01", u""},
    {"DeleteFailed", u"These files could not be deleted; their books stay in the library:"},
};

}  // namespace

QToolButton* TQV_Library::BuildMaintenanceCommands() {
  for (const auto& t : kMaintenanceTexts) siLang1.SetText(t.key, 1, t.text);
  // Beside the window's other tool buttons.
  auto* toolBar = qobject_cast<QToolBar*>(ToolButtonOpen->parentWidget());
  auto* button = new QToolButton(toolBar != nullptr ? static_cast<QWidget*>(toolBar) : this);
  button->setObjectName(QStringLiteral("ToolButtonDelete"));
  button->setText(QStringLiteral("Delete"));
  button->setToolTip(QStringLiteral("Delete the Books"));
  if (toolBar != nullptr) toolBar->addWidget(button);
  // The tool button acts for the grid: it must not take the grid's focus.
  button->setFocusPolicy(Qt::NoFocus);
  connect(button, &QToolButton::clicked, this, [this] {
    if (!RefusedWhileBusy("ToolButtonDelete")) ToolButtonDeleteClick();
  });
  ResaveBookFile = [](XELLibraryFile* book, std::int32_t level) {
    if (QV_Main != nullptr) {
      QV_Main->ResaveBook(book, level, false);
      return;
    }
    try {
      XELWriteBookContainer(*book, static_cast<std::uint8_t>(level));
    } catch (const std::exception&) {
      // As in the reader's rewrite: the book file is as it was.
    }
  };
  return button;
}

TQV_Delete& TQV_Library::DeleteDialog() {
  if (QV_Delete == nullptr) new TQV_Delete(this);
  return *QV_Delete;
}

bool TQV_Library::ConfirmationsOn() const {
  return QV_Main == nullptr || QV_Main->Options.GetConfirmations() != 0;
}

void TQV_Library::ToolButtonDeleteClick() {
  // The Del key of a text field deletes text, never books.
  if (!DrawGrid1->hasFocus()) return;
  if (ConfirmationsOn()) {
    TQV_Delete& dialog = DeleteDialog();
    dialog.RecycleChoice = &DeleteToTrash;
    if (dialog.ShowModal() != TQV_Delete::mrYes) return;
  }
  LastImportedBook = nullptr;
  TntControlExit();
  if (Library.rows.empty()) RefreshGridRows();
  std::int32_t firstRow = -1;
  for (std::size_t r = 0; r < Library.rows.size(); ++r) {
    XELLibraryFile* book = Library.rows[r];
    if (!book->selected) continue;
    book->deleteMark = true;
    if (firstRow < 0) firstRow = static_cast<std::int32_t>(r);
  }
  // The reader lets go of the book (saving its position) before the
  // record it holds goes away.
  if (QV_Main != nullptr && QV_Main->OpenBook.record != nullptr && QV_Main->OpenBook.record->deleteMark)
    QV_Main->CloseBook();
  std::u16string failed;
  std::int32_t deleted = 0;
  // A trash that asks or a slow disk may let messages run: nothing else
  // may free or walk these records until the last one is gone.
  auto job = std::make_unique<XELLibraryBusy>(&Library);
  for (XELLibraryFile* book = Library.firstBook; book != nullptr;) {
    XELLibraryFile* following = book->nextBook;
    if (book->deleteMark) {
      book->deleteMark = false;
      const XELWideString path = book->path;
      const bool mainBook = book->collection != nullptr && book->collection->kind == XELLibraryCollection::kMain;
      bool gone = true;
      // The file goes first: a file that stays must keep its record, or the
      // book would come back at the next scan without a word.
      if (mainBook && XELFileExists(path)) {
        gone = DeleteToTrash ? XELDeleteToRecycleBin(path) : XELDeleteFile(path);
        if (!gone) gone = !XELFileExists(path);
      }
      if (gone) {
        if (Library.current == book) Library.current = nullptr;
        delete book;
        ++deleted;
      } else {
        failed += u"\r\n" + std::u16string(path.View());
      }
    }
    book = following;
  }
  job.reset();
  RefreshCurrentNode();
  PaintBoxPreview->update();
  if (firstRow >= 0 && firstRow < static_cast<std::int32_t>(Library.rows.size())) {
    XELLibraryFile* book = Library.rows[static_cast<std::size_t>(firstRow)];
    Library.DeselectAll();
    Library.current = book;
    if (book->listed) book->selected = true;
    Selection.Recount();
    ScrollToRow(firstRow);
  }
  ShowCurrentBook();
  XELStartTrace("library delete " + std::to_string(deleted) + " deleted " + std::to_string(Library.rows.size()) +
                " listed");
  if (!failed.empty()) vcl::ShowErrorMessage(siLang1.GetText("DeleteFailed") + failed);
}

void TQV_Library::RepacktheBooks1Click() {
  TntControlExit();
  Library.ClearProcessedMarks();
  std::int32_t n = 0;
  for (XELLibraryFile* book = Library.firstShown; book != nullptr; book = book->nextShown)
    if (book->selected && !book->missing && book->collection != nullptr &&
        book->collection->kind == XELLibraryCollection::kMain) {
      book->workMark = true;
      ++n;
    }
  ProgressLineHeight = fontMetrics().boundingRect(QStringLiteral("A1")).height();
  ProgressLine1.clear();
  ProgressLine2.clear();
  ProgressLine3.clear();
  auto display =
      std::make_unique<XELProgress>(this, n, Q(siLang1.GetText("Repacking")), 3 * ProgressLineHeight,
                                    [this](QWidget& box, QPainter& painter) { PaintThreeProgressLines(box, painter); });
  if (XELTimerNeedsCalibration.load()) XELTimerCalibrate();
  const std::int64_t f = XELPerfFrequency.load() > 0 ? XELPerfFrequency.load() : win::QueryPerformanceFrequency();
  const std::int64_t t0 = win::QueryPerformanceCounter();
  bool localArmed = false, localRequested = false;
  bool& armed = QV_Main != nullptr ? QV_Main->EscCancelArmed : localArmed;
  bool& requested = QV_Main != nullptr ? QV_Main->EscCancelRequested : localRequested;
  EscRequested = &requested;
  armed = true;
  StopRequested = false;
  const std::int32_t level = Library.CompressionLevel();
  std::int32_t i = 0, repacked = 0;
  // The open book's position is stored now: a busy library keeps the
  // reader from storing it when the rewrite closes and reopens the book.
  if (QV_Main != nullptr) QV_Main->SaveReadingPosition();
  // Messages run between books: the walk's records must outlive them.
  auto job = std::make_unique<XELLibraryBusy>(&Library);
  for (XELLibraryFile* book = Library.firstBook; book != nullptr && !StopRequested; book = book->nextBook) {
    if (!book->workMark) continue;
    ProgressLine1 =
        Q(siLang1.GetText("Repack01")) + QString::number(i + 1) + QStringLiteral(" / ") + QString::number(n);
    ProgressLine3 = Q(std::u16string(XELExtractFileNameNoExt(book->path).View()));
    ProgressLine2.clear();
    if (i > 0) {
      const long double elapsed =
          static_cast<long double>(win::QueryPerformanceCounter() - t0) / static_cast<long double>(f);
      const long double left = elapsed * (n - i) / i;
      if (left > 0) ProgressLine2 = Q(siLang1.GetText("Find02")) + QString::fromStdString(XELSecondsToText(left));
    }
    ++i;
    display->SetPosition(i);
    XELStartTrace("library repack " + std::to_string(i) + " / " + std::to_string(n) + " " +
                  ProgressLine3.toStdString());
    if (requested) break;
    ResaveBookFile(book, level);
    ++repacked;
    QApplication::processEvents();
    if (requested) break;
  }
  XELStartTrace("library repack done " + std::to_string(repacked) + " of " + std::to_string(n));
  job.reset();
  armed = false;
  requested = false;
  EscRequested = nullptr;
  RefreshCurrentNode();
  display.reset();
}
