// The main window's way into the library window.
#include "TQV_Main.h"
#include "library_ui/windows/TQV_Library.h"

void TQV_Main::ToolButtonLibraryClick() {
  // The library window belongs to the main window and lives as long as it.
  if (QV_Library == nullptr) new TQV_Library(this);
  QV_Library->show();
  QV_Library->raise();
  QV_Library->activateWindow();
}
