/*
 * Takes one audio export from the library's books to a result: books are filtered, the settings
 * window edits the run window's job, and the run window then works through the books, with
 * failures gathered into one message.
 */
#include "XEL_AudioExport.h"

#include <QMessageBox>

#include "TQV_Audio.h"
#include "TQV_AudioDo.h"
#include "XEL_LibraryFile.h"
#include "library_ui/windows/TQV_Library.h"

namespace {

// The one message of a run that did not write everything; tests replace it.
void ShowSummary(QWidget* parent, const QString& caption, const QString& text) {
  // open() returns at once, so the box must live on the heap and delete itself on closing.
  auto* box = new QMessageBox(QMessageBox::Warning, caption, text, QMessageBox::Ok, parent);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setObjectName(QStringLiteral("AudioExportSummary"));
  box->open();
}

}  // namespace

bool XELRunAudioExport(TQV_Library& library, const std::vector<XELLibraryFile*>& books) {
  std::vector<XELLibraryFile*> marked;
  for (XELLibraryFile* b : books)
    if (b != nullptr && !b->missing) marked.push_back(b);
  if (marked.empty()) return false;
  TQV_Audio& settings = TQV_Audio::Instance();
  TQV_Audio_Do& run = TQV_Audio_Do::Instance();
  // Both windows share this one job, so OutputMP3 below reflects what the settings window left
  // there.
  settings.Job = &run.Job;
  if (settings.ShowModal() != TQV_Audio::mrOk) return false;
  const QString caption = settings.windowTitle();
  if (run.Job.OutputMP3 && !run.LoadEncoder()) {
    // Speaking every book only to throw the audio away helps no one.
    ShowSummary(&library, caption,
                QStringLiteral("MP3 files cannot be made: the MP3 encoder library (libmp3lame) is not installed."));
    return false;
  }
  run.Books = marked;
  run.ShowModal();
  // The pointers are borrowed from the caller; the shared run window must not keep them.
  run.Books.clear();
  if (!run.Failures.empty()) {
    QString text = QStringLiteral("Not everything was written:");
    for (const std::string& f : run.Failures) text += "\n" + QString::fromStdString(f);
    ShowSummary(&library, caption, text);
  }
  return run.Completed;
}

std::vector<XELLibraryFile*> XELAudioExportChosenBooks(const std::vector<XELLibraryFile*>& rows) {
  std::vector<XELLibraryFile*> books;
  // Rows must not be null here, unlike in XELRunAudioExport.
  for (XELLibraryFile* b : rows)
    if (b->selected && !b->missing) books.push_back(b);
  return books;
}

bool XELAudioExportTurnOffChecked() {
  // A null QV_Audio counts as unchecked.
  return QV_Audio != nullptr && QV_Audio->TurnOffChecked();
}
