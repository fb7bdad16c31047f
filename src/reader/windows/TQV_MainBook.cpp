// Opening and closing books in the main window.
#include <QWidget>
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
    OpenBook.ApplyGoToValues(Options);
    OpenBook.GoToSavedPosition();
    InvalidateView();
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
  ++Options.UpdateLock;
  Options.SetCurrentAuthor(XELWideString());
  Options.SetCurrentTitle(XELWideString());
  Options.SetCurrentSeries(XELWideString());
  Options.SetCurrentFileName(XELWideString());
  Options.SetCurrentFileSize(std::string());
  Options.SetCurrentBookFileName(XELWideString());
  Options.SetCurrentBookSize(std::string());
  Options.SetCurrentCompression(-1);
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
  std::int32_t y = 0;
  std::int64_t top = Engine.TopPosition(y);
  if (top != -1 && Engine.SurfaceHeight > 0) {
    // The line's top as a 16.16 fraction of the surface height.
    position = top;
    subPosition = static_cast<std::int32_t>((static_cast<std::int64_t>(y) << 16) / Engine.SurfaceHeight);
  }
  OpenBook.SavePosition(position, subPosition, Options, XELReaderBook::NowText());
}

void TQV_Main::InvalidateView() {
  if (QWidget* surface = centralWidget()) surface->update();
}

void TQV_Main::MarkSessionStart() {
  if (SessionStart != 0) return;
  // Local days since 30 December 1899, as the class library keeps date-times.
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  SessionStart = static_cast<double>(now + local.tm_gmtoff) / 86400.0 + 25569.0;
}
