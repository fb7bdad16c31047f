// Opening and closing books in the main window.
#include <QComboBox>
#include <QWidget>
#include <algorithm>
#include <ctime>

#include "TQV_Main.h"
#include "XEL_ErrorLog.h"
#include "XEL_Library.h"
#include "XEL_LibraryFile.h"
#include "XEL_Navigate.h"
#include "settings/windows/XEL_Desktop.h"

std::int32_t TQV_Main::OpenLibraryBook(XELLibraryFile* record) {
  CloseBook();
  if (record == nullptr) return 1;
  switch (OpenBook.Open(*record, [this] { OnBookRelease(); })) {
    case XELOpenBookResult::Opened:
      break;
    case XELOpenBookResult::NotABook:
      ShowError("Err00");
      return 1;
    case XELOpenBookResult::Corrupt:
      ShowError("Err01");
      return 1;
    case XELOpenBookResult::NoSecurity:
    case XELOpenBookResult::LoadFailed:
      return 1;
  }
  try {
    OpenBook.PlaceFirstLayout();
    SetDefaultOptions(false);
    OpenBook.ApplyGoToValues(Options);
    OpenBook.GoToSavedPosition();
    InvalidateView();
    if (ComboBoxCompressionCurrent != nullptr) {
      // The guard keeps the combo's change handler from re-saving the book.
      ComboBoxCompressionCurrent->setEnabled(true);
      ++Options.ControlsUpdating;
      ComboBoxCompressionCurrent->setCurrentIndex(std::clamp(OpenBook.CompressionLevel(), 0, 9));
      --Options.ControlsUpdating;
    }
  } catch (...) {
    // A book that cannot be laid out is not left half open.
    ReleaseBook();
    return 1;
  }
  record->SetLastRead(XELReaderBook::NowText());
  MarkSessionStart();
  return 0;
}

void TQV_Main::CloseBook() {
  OpenBook.speedMeasuring = false;
  SaveReadingPosition();
  ReleaseBook();
}

void TQV_Main::ReleaseBook() {
  UndoPos.Clear();
  OpenBook.Release();
  // The search positions belong to the book that went.
  FindText.Clear();
  ++Options.UpdateLock;
  if (ComboBoxCompressionCurrent != nullptr) ComboBoxCompressionCurrent->setEnabled(false);
  XELCopyBookInfo(nullptr, Options);
  if (Options.UpdateLock > 0) --Options.UpdateLock;
  Options.FlushChanges();
  // The caption shows the book's name.
  update();
}

void TQV_Main::OnBookRelease() {
  CloseBook();
  InvalidateView();
}

void TQV_Main::SaveReadingPosition() {
  XELLibraryFile* record = OpenBook.record;
  if (ProgramStarting || XELSaveBlocked().load() || record == nullptr) return;
  if (record->library != nullptr && record->library->busy > 0) return;
  EndReadingSession();
  XELSavedPosition at;
  // With nothing laid out (the book was never shown) the stored position
  // stays: storing the text start would lose the reader's place. The
  // fraction is of the surface height, as opening the book reads it.
  if (!XELReadingPositionToSave(Engine, OpenBook.textStart, OpenBook.textEnd, Engine.SurfaceHeight, at)) {
    OpenBook.SavedPosition(at.position, at.subPosition);
    at.percent = -1;
  }
  const std::int32_t level = Library != nullptr ? Library->CompressionLevel() : 1;
  OpenBook.SavePosition(at.position, at.subPosition, Options, XELReaderBook::NowText(), at.percent, level);
  MarkSessionStart();
}

namespace {

// Local days since 30 December 1899, as the class library keeps date-times.
double NowInDays() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return static_cast<double>(now + local.tm_gmtoff) / 86400.0 + 25569.0;
}

}  // namespace

void TQV_Main::EndReadingSession() {
  if (SessionStart == 0) return;
  // Rounded to whole seconds; a clock set back gives nothing.
  const std::int32_t seconds = XELReadingSeconds(NowInDays() - SessionStart);
  SessionStart = 0;
  if (OpenBook.record != nullptr && seconds > 0) OpenBook.record->AddReadTime(seconds);
}

void TQV_Main::MarkSessionStart() {
  if (SessionStart != 0) return;
  SessionStart = NowInDays();
}
