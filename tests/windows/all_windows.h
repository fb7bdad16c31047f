// Every window of the program, made once for the language tests: the main
// window with its dialogs and the library, import, export, speech and
// dictionary windows. Windows of a single instance are taken from their
// Instance(); the others are made here and owned by the set.
#pragma once
#include <QComboBox>
#include <QCoreApplication>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "TQV_Bookmarks.h"
#include "TQV_GoTo.h"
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

struct AllWindows {
  struct Window {
    std::string component;  // the window name its texts are filed under
    QWidget* widget;
  };

  AllWindows() {
    main.BookmarksWindow();
    main.PercentDialog();
    main.JumpDialog();
    library = std::make_unique<TQV_Library>(&main);
    library->setWindowFlag(Qt::Window);
    list = {{"TQV_Main", &main},
            {"TQV_Library", library.get()},
            {"TQV_Bookmarks", &main.BookmarksWindow()},
            {"TQV_Percent", &main.PercentDialog()},
            {"TQV_JumpPos", &main.JumpDialog()},
            {"TQV_Import", &TQV_Import::Instance()},
            {"TQV_Export", &TQV_Export::Instance()},
            {"TQV_Video", &TQV_Video::Instance()},
            {"TQV_Video_Codec", &TQV_Video_Codec::Instance()},
            {"TQV_Video_Do", &TQV_Video_Do::Instance()},
            {"TQV_Audio", &TQV_Audio::Instance()},
            {"TQV_Audio_Do", &TQV_Audio_Do::Instance()},
            {"TQV_Files", &TQV_Files::Instance()},
            {"TQV_Password", &TQV_Password::Instance()},
            {"TQV_Columns", &TQV_Columns::Instance()},
            {"TQV_Profile", &main.ProfileWindow()},
            {"TQV_ShortCuts", &main.ShortCutsWindow()},
            {"TQV_Find", main.findChild<TQV_Find*>()},
            {"TQV_Wizard", main.findChild<TQV_Wizard*>()},
            {"TQV_SpchDictEdit", Own(new TQV_SpchDictEdit())},
            {"TQV_ColorDictEdit", Own(new TQV_ColorDictEdit())},
            {"TQV_ImagesEdit", Own(new TQV_ImagesEdit())},
            {"TQV_OpenFile", Own(new TQV_OpenFile())},
            {"TQV_LibEdit", Own(new TQV_LibEdit())},
            {"TQV_Mount", Own(new TQV_Mount())},
            {"TQV_UnMount", Own(new TQV_UnMount())},
            {"TQV_MountMyHomeLib", Own(new TQV_MountMyHomeLib())},
            {"TQV_LibFind", Own(new TQV_LibFind())},
            {"TQV_LibFindSimple", Own(new TQV_LibFindSimple())},
            {"TQV_LibChangeCase", Own(new TQV_LibChangeCase())},
            {"TQV_TextEdit", Own(new TQV_TextEdit())},
            {"TQV_ExportIndex", Own(new TQV_ExportIndex())},
            {"TQV_ExportIndex_Do", Own(new TQV_ExportIndex_Do())},
            {"TQV_Delete", Own(new TQV_Delete())},
            {"TQV_LibFindDiff", Own(new TQV_LibFindDiff())}};
  }
  ~AllWindows() {
    owned.clear();
    library.reset();
  }

  QWidget* Own(QWidget* w) {
    owned.emplace_back(w);
    return w;
  }

  TQV_Main main;
  std::unique_ptr<TQV_Library> library;
  std::vector<std::unique_ptr<QWidget>> owned;
  std::vector<Window> list;
};

// Loads the German, French and Spanish texts from the source tree.
inline void LoadInterfaceLanguageFiles() {
  static bool loaded = false;
  if (loaded) return;
  loaded = true;
  for (int language : {3, 4, 5})
    vcl::TsiLangDispatcher::Instance().LoadLanguageFile(
        std::string(XEL_TEST_DATA) + "/../data/interface/" + vcl::TsiLangDispatcher::LanguageName(language) + ".txt",
        language);
}

// Chooses a language in the "Language" box as the user does: 0 English,
// 1 German, 2 French, 3 Spanish.
inline void ChooseInterfaceLanguage(TQV_Main& main, int index) {
  main.ComboBoxLanguage->setCurrentIndex(index);
  emit main.ComboBoxLanguage->activated(index);
  QCoreApplication::processEvents();
}
