// Opening and closing books in the main window.
#include <QComboBox>
#include <QWidget>
#include <algorithm>
#include <ctime>

#include "TQV_Main.h"
#include "XEL_Library.h"
#include "XEL_LibraryFile.h"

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
  if (ProgramStarting || record == nullptr) return;
  if (record->library != nullptr && record->library->busy > 0) return;
  std::int64_t position = 0;
  std::int32_t subPosition = 0;
  OpenBook.SavedPosition(position, subPosition);
  std::int32_t percent = -1;
  std::int32_t y = 0;
  std::int64_t top = Engine.TopPosition(y);
  XELRenderParagObject* laidOut = Engine.Paragraphs.first;
  while (laidOut != nullptr && laidOut->first == nullptr) laidOut = laidOut->next;
  if (top != -1 && Engine.SurfaceHeight > 0) {
    // The line's top as a 16.16 fraction of the surface height.
    position = top;
    subPosition = static_cast<std::int32_t>((static_cast<std::int64_t>(y) << 16) / Engine.SurfaceHeight);
  } else if (laidOut != nullptr && laidOut->first->Y < 0) {
    // Every line lies above the window: the reader moved past the end.
    position = static_cast<std::int64_t>(OpenBook.textEnd) - 1;
    subPosition = 0xC000;
    percent = 100;
  } else if (laidOut != nullptr) {
    position = OpenBook.textStart;
    subPosition = 0;
    percent = 0;
  }
  // With nothing laid out (the book was never shown) the stored position
  // stays: storing the text start would lose the reader's place.
  OpenBook.SavePosition(position, subPosition, Options, XELReaderBook::NowText(), percent);
}

void TQV_Main::MarkSessionStart() {
  if (SessionStart != 0) return;
  // Local days since 30 December 1899, as the class library keeps date-times.
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  SessionStart = static_cast<double>(now + local.tm_gmtoff) / 86400.0 + 25569.0;
}
