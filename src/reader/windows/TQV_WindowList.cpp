/*
 * Builds the table that pairs each window name with a function returning that window. A caller
 * passes the main window to an entry's function and gets a QWidget back. Windows kept elsewhere
 * come from the main window's accessors, from a global pointer or from a class's Instance, and the
 * rest are constructed on the spot. The flag in each entry must agree with its function, since it
 * tells the caller whether to delete the result.
 */
#include "TQV_WindowList.h"

#include "TQV_Bookmarks.h"
#include "TQV_GoTo.h"
#include "TQV_Help.h"
#include "TQV_Jump.h"
#include "TQV_Main.h"
#include "TQV_Profile.h"
#include "TQV_ShortCuts.h"
#include "export/windows/TQV_Export.h"
#include "export/windows/TQV_Video.h"
#include "export/windows/TQV_VideoDo.h"
#include "export/windows/TQV_Video_Codec.h"
#include "import/windows/TQV_Files.h"
#include "import/windows/TQV_Import.h"
#include "import/windows/TQV_OpenFile.h"
#include "import/windows/TQV_Password.h"
#include "import/windows/TQV_PicturesEdit.h"
#include "library_ui/windows/TQV_BookEdit.h"
#include "library_ui/windows/TQV_ChangeCase.h"
#include "library_ui/windows/TQV_Columns.h"
#include "library_ui/windows/TQV_Delete.h"
#include "library_ui/windows/TQV_ExportIndex.h"
#include "library_ui/windows/TQV_LibFind.h"
#include "library_ui/windows/TQV_LibFindDiff.h"
#include "library_ui/windows/TQV_Library.h"
#include "library_ui/windows/TQV_Mount.h"
#include "library_ui/windows/TQV_MountMyHomeLib.h"
#include "library_ui/windows/TQV_TextEdit.h"
#include "settings/windows/TQV_ColorDictEdit.h"
#include "settings/windows/TQV_Find.h"
#include "settings/windows/TQV_Wizard.h"
#include "speech/windows/TQV_Audio.h"
#include "speech/windows/TQV_AudioDo.h"
#include "speech/windows/TQV_SpchDictEdit.h"

namespace {

// Each call constructs another T without a parent, so nothing else deletes it and its entry must
// carry true. The main window is not used; the parameter is there so that the function fits the
// pointer type of the table.
template <class T>
QWidget* Made(TQV_Main&) {
  return new T();
}

// Hands out the address of the shared instance. The caller must not delete it, so its entry
// carries false.
template <class T>
QWidget* Single(TQV_Main&) {
  return &T::Instance();
}

}  // namespace

const std::vector<TQV_WindowEntry>& TQV_WindowList() {
  // Filled on the first call and kept until the program ends, so the returned reference stays
  // valid. The lambdas capture nothing, which is what lets them convert to plain function
  // pointers.
  static const std::vector<TQV_WindowEntry> list = {
      // The main window with its options panel and the windows it keeps.
      {"TQV_Main", [](TQV_Main& m) -> QWidget* { return &m; }, false},
      {"TQV_Library",
       [](TQV_Main& m) -> QWidget* {
         auto* library = new TQV_Library(&m);
         // A QWidget with a parent is otherwise embedded in that parent; the flag makes it a
         // window of its own while the main window stays its parent.
         library->setWindowFlag(Qt::Window);
         return library;
       },
       true},
      {"TQV_Bookmarks", [](TQV_Main& m) -> QWidget* { return &m.BookmarksWindow(); }, false},
      {"TQV_Percent", [](TQV_Main& m) -> QWidget* { return &m.PercentDialog(); }, false},
      {"TQV_JumpPos", [](TQV_Main& m) -> QWidget* { return &m.JumpDialog(); }, false},
      {"TQV_Profile", [](TQV_Main& m) -> QWidget* { return &m.ProfileWindow(); }, false},
      {"TQV_ShortCuts", [](TQV_Main& m) -> QWidget* { return &m.ShortCutsWindow(); }, false},
      {"TQV_Find", [](TQV_Main& m) -> QWidget* { return &m.FindWindow(); }, false},
      {"TQV_Wizard", [](TQV_Main& m) -> QWidget* { return &m.WizardWindow(); }, false},
      {"TQV_Help",
       [](TQV_Main& m) -> QWidget* {
         // The result of new is not kept: the next line reads QV_Help, so the constructor has to
         // set that pointer. Later calls find it set and return the same window.
         if (QV_Help == nullptr) new TQV_Help(&m);
         return QV_Help;
       },
       false},
      // Windows of one instance for the run.
      {"TQV_Import", Single<TQV_Import>, false},
      {"TQV_Export", Single<TQV_Export>, false},
      {"TQV_Video", Single<TQV_Video>, false},
      {"TQV_Video_Codec", Single<TQV_Video_Codec>, false},
      {"TQV_Video_Do", Single<TQV_Video_Do>, false},
      {"TQV_Audio", Single<TQV_Audio>, false},
      {"TQV_Audio_Do", Single<TQV_Audio_Do>, false},
      {"TQV_Files", Single<TQV_Files>, false},
      {"TQV_Password", Single<TQV_Password>, false},
      {"TQV_Columns", Single<TQV_Columns>, false},
      // Windows made for each use.
      {"TQV_SpchDictEdit", Made<TQV_SpchDictEdit>, true},
      {"TQV_ColorDictEdit", Made<TQV_ColorDictEdit>, true},
      {"TQV_ImagesEdit", Made<TQV_ImagesEdit>, true},
      {"TQV_OpenFile", Made<TQV_OpenFile>, true},
      {"TQV_LibEdit", Made<TQV_LibEdit>, true},
      {"TQV_Mount", Made<TQV_Mount>, true},
      {"TQV_UnMount", Made<TQV_UnMount>, true},
      {"TQV_MountMyHomeLib", Made<TQV_MountMyHomeLib>, true},
      {"TQV_LibFind", Made<TQV_LibFind>, true},
      {"TQV_LibFindSimple", Made<TQV_LibFindSimple>, true},
      {"TQV_LibChangeCase", Made<TQV_LibChangeCase>, true},
      {"TQV_TextEdit", Made<TQV_TextEdit>, true},
      {"TQV_ExportIndex", Made<TQV_ExportIndex>, true},
      {"TQV_ExportIndex_Do", Made<TQV_ExportIndex_Do>, true},
      {"TQV_Delete", Made<TQV_Delete>, true},
      {"TQV_LibFindDiff", Made<TQV_LibFindDiff>, true},
  };
  return list;
}
