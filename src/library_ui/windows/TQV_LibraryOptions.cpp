// The library window's "Options" command: the options dialog edits a copy
// of the library options, and only OK gives it back to the library, which
// then applies what hangs on it (stored preview lines, font and tree
// colours, the author tree, the columns of the sort mode).
#include <QToolButton>
#include <string>

#include "TQV_Columns.h"
#include "TQV_Library.h"
#include "TQV_Main.h"
#include "XEL_StartUp.h"

void TQV_Library::ToolButtonColumnsClick() {
  SaveColumnWidths();
  TQV_Columns& dialog = TQV_Columns::Instance();
  if (QV_Main != nullptr) dialog.LanguagesFolder = XELWideString(QV_Main->Folders.LanguagesFolder);
  dialog.WorkOptions.Assign(Library.options);
  ToolButtonColumns->setChecked(true);
  if (dialog.ShowModal() == vcl::mrOk) {
    Library.options.Assign(dialog.WorkOptions);
    Library.storePreviewLines = Library.options.GetInt(XELLibrary::kOptionStorePreview, 1) == 1;
    ApplyLibraryFont();
    BeginTreesUpdate();
    Library.SetAuthorTreeOptions(Library.options.GetInt(XELLibrary::kOptionAuthorHierarchy, 0),
                                 Library.options.GetInt(XELLibrary::kOptionAuthorFormat, 0));
    EndTreesUpdate();
    BuildGridColumns();
    Library.rows.clear();
    RefreshGridRows();
  }
  ToolButtonColumns->setChecked(false);
  PaintBoxPreview->update();
}

void TQV_Library::TraceOptionsButton() {
  const QPoint at = ToolButtonColumns->mapToGlobal(QPoint(0, 0));
  XELStartTrace("library options " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " " +
                std::to_string(ToolButtonColumns->width()) + " " + std::to_string(ToolButtonColumns->height()));
}
