// The library window's Export menu: "Export the Books" (the export window,
// then each book with a progress display and the time left), the audio and
// picture exporters (handed the books through XELAudioExportWindows and
// XELVideoExportWindows, with the shutdown after a completed audio run),
// "Export the Original Book" (each book's imported file into a folder) and
// the four index exports (a collection database or an HTML page of the
// chosen books, also of one collection).
#include "TQV_LibraryExport.h"

#include <QApplication>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QTimer>
#include <chrono>
#include <cmath>

#include "TQV_ExportIndex.h"
#include "TQV_Library.h"
#include "TQV_Main.h"
#include "TQV_Mount.h"
#include "TQV_Progress.h"
#include "XEL_DocConverter.h"
#include "XEL_FilesSystem.h"
#include "XEL_LibraryCollections.h"
#include "XEL_LibraryExport.h"
#include "XEL_StartUp.h"
#include "XEL_Timing.h"
#include "export/windows/TQV_Export.h"
#include "export/windows/TQV_VideoDo.h"
#include "export/windows/XEL_VideoExport.h"
#include "platform/vcl/vcl_localize.h"
#include "speech/windows/XEL_AudioExport.h"

XELExporterWindows XELAudioExportWindows;
XELExporterWindows XELVideoExportWindows;

namespace {

QString Q(std::u16string_view text) {
  return QString::fromStdU16String(std::u16string(text));
}

const struct {
  const char* key;
  const char16_t* text;
} kTexts[] = {
    {"Export", u"Export"},
    {"Text06", u"Select the destination directory"},
    {"TextOriginalFailed", u"These original files could not be written:"},
    {"TextShutdownFailed", u"The computer could not be turned off."},
};

// The office suite the Word export may start; let go at the end of every
// command that may have used it.
XELOpenDocConverter& ExportConverter() {
  static XELOpenDocConverter converter;
  return converter;
}

// The books with the done mark, in the library's order.
std::vector<XELLibraryFile*> DoneBooks(XELLibrary& library) {
  std::vector<XELLibraryFile*> books;
  for (XELLibraryFile* b = library.firstBook; b != nullptr; b = b->nextBook)
    if (b->workMark) books.push_back(b);
  return books;
}

// The progress of a batch that the library runs itself: "File - k / n" and,
// from the third book, the time left, with Esc armed for the run.
class BatchProgress {
 public:
  BatchProgress(TQV_Library& window, const std::vector<XELLibraryFile*>& books, bool originals)
      : busy_(&window.Library), window_(window), books_(books), originals_(originals) {
    for (XELLibraryFile* b : books) total_ += XELExportAmount(*b, originals);
    QWidget* parent = QV_Main != nullptr ? static_cast<QWidget*>(QV_Main) : static_cast<QWidget*>(&window);
    window.ProgressLineHeight = parent->fontMetrics().boundingRect(QStringLiteral("A1")).height();
    window.ProgressLine1.clear();
    window.ProgressLine2.clear();
    TQV_Library* w = &window;
    display_ =
        std::make_unique<XELProgress>(parent, static_cast<std::int32_t>(books.size()),
                                      Q(window.siLang1.GetText("Export")), 2 * window.ProgressLineHeight,
                                      [w](QWidget& box, QPainter& painter) { w->PaintTwoProgressLines(box, painter); });
    if (QV_Main != nullptr) QV_Main->EscCancelArmed = true;
  }
  ~BatchProgress() {
    if (QV_Main != nullptr) {
      QV_Main->EscCancelArmed = false;
      QV_Main->EscCancelRequested = false;
    }
    window_.ProgressLine1.clear();
    window_.ProgressLine2.clear();
  }
  BatchProgress(const BatchProgress&) = delete;
  BatchProgress& operator=(const BatchProgress&) = delete;

  // Before book k (k from 0), and with k = n after the last: the time of
  // the book before goes into the estimate. False once Esc was pressed.
  bool Between(std::size_t k) {
    if (stopped_) return false;
    const auto now = std::chrono::steady_clock::now();
    if (k > 0) {
      const double spent = std::chrono::duration<double>(now - started_).count();
      estimate_.Add(XELExportAmount(*books_[k - 1], originals_), spent);
      vcl::ProcessMessages();
      if (QV_Main != nullptr && QV_Main->EscCancelRequested) stopped_ = true;
      if (window_.StopRequested) stopped_ = true;
    }
    if (stopped_ || k >= books_.size()) return false;
    const auto n = static_cast<std::int32_t>(books_.size());
    window_.ProgressLine1 =
        Q(window_.siLang1.GetText("Find01")) + QString::number(k + 1) + QStringLiteral(" / ") + QString::number(n);
    window_.ProgressLine2.clear();
    double left = 0;
    if (estimate_.Estimate(n, total_, left))
      window_.ProgressLine2 = Q(window_.siLang1.GetText("Find02")) + Q(XELSecondsText(left));
    XELStartTrace("library export " + window_.ProgressLine1.toStdString() + " | " +
                  window_.ProgressLine2.toStdString());
    display_->SetPosition(static_cast<std::int32_t>(k));
    started_ = std::chrono::steady_clock::now();
    return true;
  }

 private:
  // The run walks records it holds by address while messages run between
  // books: no command may free them meanwhile.
  XELLibraryBusy busy_;
  TQV_Library& window_;
  const std::vector<XELLibraryFile*>& books_;
  bool originals_;
  std::int64_t total_ = 0;
  XELTimeLeftEstimate estimate_;
  std::unique_ptr<XELProgress> display_;
  std::chrono::steady_clock::time_point started_;
  bool stopped_ = false;
};

TQV_UnMount& CollectionDialog(TQV_Library& window) {
  if (QV_UnMount == nullptr) new TQV_UnMount(&window);
  QV_UnMount->Library = &window.Library;
  return *QV_UnMount;
}

}  // namespace

void TQV_Library::BuildExportCommands() {
  for (const auto& t : kTexts) siLang1.SetText(t.key, 1, t.text);
  // The audio export's windows: the settings, then the run over the books
  // the command marked. Only a run that wrote everything counts as
  // completed, so only that one may turn the computer off.
  if (!XELAudioExportWindows)
    XELAudioExportWindows = [] {
      XELExporterRun run;
      if (QV_Library == nullptr) return run;
      run.completed = XELRunAudioExport(*QV_Library, DoneBooks(QV_Library->Library));
      run.accepted = run.completed;
      run.turnOff = XELAudioExportTurnOffChecked();
      return run;
    };
  // The picture and video export: its settings window, then its run.
  if (!XELVideoExportRun) XELVideoExportRun = XELVideoRunWindow;
  if (!XELVideoExportWindows)
    XELVideoExportWindows = [] {
      XELExporterRun run;
      if (QV_Library == nullptr) return run;
      run.completed = XELRunVideoExport(DoneBooks(QV_Library->Library));
      run.accepted = run.completed;
      return run;
    };
  PickExportFolder = [this](const QString& title) { return QFileDialog::getExistingDirectory(this, title); };
  // Where the Export menu's items are, for drivers of the running program.
  if (MenuItems[kCmdExportBooks] != nullptr)
    TraceMenuPlaces(qobject_cast<QMenu*>(MenuItems[kCmdExportBooks]->parent()));
}

void TQV_Library::TraceMenuPlaces(QMenu* menu) {
  if (menu == nullptr) return;
  connect(menu, &QMenu::aboutToShow, this, [menu] {
    QTimer::singleShot(200, menu, [menu] {
      for (QAction* action : menu->actions()) {
        const QRect r = menu->actionGeometry(action);
        const QPoint at = menu->mapToGlobal(r.topLeft());
        XELStartTrace("library menu " + action->objectName().toStdString() + " " + std::to_string(at.x()) + " " +
                      std::to_string(at.y()) + " " + std::to_string(r.width()) + " " + std::to_string(r.height()));
      }
    });
  });
}

void TQV_Library::UpdateExportCommands() {
  if (MenuItems[kCmdExportAudio] != nullptr) MenuItems[kCmdExportAudio]->setEnabled(bool(XELAudioExportWindows));
  if (MenuItems[kCmdExportImages] != nullptr) MenuItems[kCmdExportImages]->setEnabled(bool(XELVideoExportWindows));
}

void TQV_Library::EndExportCommand(bool releaseConverters) {
  if (releaseConverters) ExportConverter().Terminate();
  ShowCurrentBook();
}

void TQV_Library::ToolButtonExportClick() {
  if (!DrawGrid1->hasFocus()) return;
  if (XELMarkExportBooks(Library, XELExportChoice::kBooks, PersistentSelection) > 0) {
    const std::vector<XELLibraryFile*> books = DoneBooks(Library);
    TQV_Export& window = TQV_Export::Instance();
    window.Writer.DocConverter = &ExportConverter();
    window.Text.ExportBookFile = books.front();
    const std::int32_t result = window.ShowModal();
    window.Text.ReleaseBook();
    if (QV_Main != nullptr) window.SaveOptions(*QV_Main->CarriedConfig.FindOrAdd(kExportConfigId));
    PaintBoxPreview->update();
    vcl::ProcessMessages();
    if (result == TQV_Export::mrOk) {
      QString message;
      {
        BatchProgress progress(*this, books, false);
        message = window.ExportBooks(books, [&](std::size_t k) { return progress.Between(k); });
      }
      if (!message.isEmpty()) QMessageBox::warning(QApplication::activeWindow(), Q(siLang1.GetText("Export")), message);
    }
  }
  EndExportCommand(true);
}

// The exporters that run in windows of their own.
XELExporterRun TQV_Library::RunExporterWindows(const XELExporterWindows& windows) {
  XELExporterRun run;
  if (!DrawGrid1->hasFocus() || !windows) return run;
  if (XELMarkExportBooks(Library, XELExportChoice::kBooks, PersistentSelection) > 0) {
    {
      XELLibraryBusy job(&Library);
      run = windows();
    }
    PaintBoxPreview->update();
    vcl::ProcessMessages();
  }
  EndExportCommand(true);
  return run;
}

void TQV_Library::ExporttheBookstoWAVMP31Click() {
  const XELExporterRun run = RunExporterWindows(XELAudioExportWindows);
  XELStartTrace(std::string("library audio export ") + (run.completed ? "completed" : "not completed"));
  // Only a run that wrote every book turns the computer off: a cancelled
  // or failed run leaves the user something to look at.
  if (!run.accepted || !run.completed || !run.turnOff) return;
  close();
  if (QV_Main != nullptr) {
    QV_Main->SaveReadingPosition();
    QV_Main->SaveAllSettings();
  }
  if (XELShutdownWindows()) vcl::ShowErrorMessage(siLang1.GetText("TextShutdownFailed"));
}

void TQV_Library::ExportImageSequence1Click() {
  RunExporterWindows(XELVideoExportWindows);
}

// ---------------------------------------------------------------------------
// Original files.

XELOriginalResult TQV_Library::ExportOriginalFile(XELLibraryFile* book, const XELWideString& folder) {
  return XELExportOriginalFile(*book, folder, XELOriginalNameSettings::FromLibraryOptions(Library.options));
}

void TQV_Library::ExportOriginalBook1Click() {
  if (!DrawGrid1->hasFocus()) return;
  if (XELMarkExportBooks(Library, XELExportChoice::kOriginals, PersistentSelection) == 0) return;
  const QString chosen = PickExportFolder ? PickExportFolder(Q(siLang1.GetText("Text06"))) : QString();
  if (chosen.isEmpty() || chosen.size() > 4096) return;
  const XELWideString folder(chosen.toStdU16String());
  if (!XELDirectoryExists(folder)) return;
  const XELWideString target = XELIncludeTrailingBackslash(folder);
  const std::vector<XELLibraryFile*> books = DoneBooks(Library);
  QStringList failed;
  std::int32_t written = 0;
  {
    BatchProgress progress(*this, books, true);
    for (std::size_t k = 0; progress.Between(k); ++k) {
      switch (ExportOriginalFile(books[k], target)) {
        case XELOriginalResult::kWritten:
          ++written;
          break;
        case XELOriginalResult::kFailed:
          failed << Q(books[k]->path.View());
          break;
        default:
          break;
      }
    }
  }
  XELStartTrace("library originals " + std::to_string(written) + " written");
  EndExportCommand(false);
  // A file that could not be written is named rather than passed over.
  if (!failed.isEmpty())
    vcl::ShowErrorMessage(siLang1.GetText("TextOriginalFailed") + u"\r\n" + failed.join("\r\n").toStdU16String());
}

// ---------------------------------------------------------------------------
// Index exports.

XELHtmlIndexLayout TQV_Library::HtmlIndexLayout(bool withPreview) {
  XELHtmlIndexLayout layout;
  layout.columns = Columns;
  const QFont font = DrawGrid1->font();
  // The class library's font height: negative em pixels.
  layout.fontHeight =
      font.pixelSize() > 0
          ? -font.pixelSize()
          : -static_cast<std::int32_t>(std::lround(font.pointSizeF() * DrawGrid1->logicalDpiY() / 72.0));
  if (layout.fontHeight == 0) layout.fontHeight = -11;
  layout.previewWidth = withPreview ? PaintBoxPreview->width() : -1;
  layout.localized = [this](const char* key) { return siLang1.GetText(key); };
  if (Library.rows.empty()) RefreshGridRows(false);
  return layout;
}

void TQV_Library::RunIndexExport(std::int32_t mode, bool fromCollection) {
  if (!DrawGrid1->hasFocus()) return;
  const XELLibraryCollection* collection = nullptr;
  if (fromCollection) {
    TQV_UnMount& dialog = CollectionDialog(*this);
    dialog.CaptionNumber = 3;
    dialog.KindMask = 7;
    if (dialog.ShowModal() != TQV_UnMount::mrOk) return;
    vcl::ProcessMessages();
    collection = XELFindCollectionNamed(Library, dialog.CollectionName.View());
    if (collection == nullptr) return;
  }
  if (XELMarkExportBooks(Library, fromCollection ? XELExportChoice::kCollection : XELExportChoice::kIndex,
                         PersistentSelection, collection) > 0) {
    if (QV_ExportIndex == nullptr) new TQV_ExportIndex(this);
    if (QV_ExportIndex_Do == nullptr) new TQV_ExportIndex_Do(this);
    QV_ExportIndex->ExportMode = mode;
    const int result = QV_ExportIndex->ShowModal();
    PaintBoxPreview->update();
    vcl::ProcessMessages();
    if (result == TQV_ExportIndex::mrOk) {
      QV_ExportIndex_Do->ExportMode = mode;
      QV_ExportIndex_Do->Library = this;
      XELLibraryBusy job(&Library);
      QV_ExportIndex_Do->ShowModal();
    }
  }
  EndExportCommand(true);
}
