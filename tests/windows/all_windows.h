// Every window of the program, made once for the language tests from the
// program's own list of windows: the main window with its dialogs and the
// library, import, export, speech and dictionary windows. Windows of a
// single instance are the program's; the others are made here and owned by
// the set.
#pragma once
#include <QComboBox>
#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "TQV_Bookmarks.h"
#include "TQV_GoTo.h"
#include "TQV_Jump.h"
#include "TQV_Main.h"
#include "TQV_Options.h"
#include "TQV_Profile.h"
#include "TQV_ShortCuts.h"
#include "TQV_WindowList.h"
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
    for (const TQV_WindowEntry& entry : TQV_WindowList()) {
      QWidget* w = entry.make(main);
      if (entry.made) owned.emplace_back(w);
      list.push_back({entry.component, w});
    }
  }
  ~AllWindows() {
    // Windows made over the main window go before it does.
    while (!owned.empty()) owned.pop_back();
  }

  TQV_Main main;
  std::vector<std::unique_ptr<QWidget>> owned;
  std::vector<Window> list;
};

// Texts each language writes as English does: names of formats, programs
// and the interface languages (the language box lists them in English),
// and the few words a language spells the same.
inline bool SameInLanguage(const QString& english, int language) {
  static const QStringList kEvery = {"OK",
                                     "JPEG",
                                     "BMP",
                                     "AVI",
                                     "HTML",
                                     "TXT",
                                     "XML",
                                     "LCD",
                                     "WAV",
                                     "MP3",
                                     "SAPI4",
                                     "SAPI5",
                                     "FOURCC",
                                     "MS Word",
                                     "Microsoft Office",
                                     "Open Office / Libre Office",
                                     "English",
                                     "German",
                                     "French",
                                     "Spanish",
                                     "Velloquintarium Professional"};
  static const std::map<int, QStringList> kLanguage = {
      {3, {"Text", "Normal"}},
      {4, {}},
      {5, {"No", "Normal"}},
  };
  QString bare = english;
  bare.remove(QLatin1Char('&'));
  bare = bare.trimmed();
  while (bare.endsWith(QLatin1Char(':'))) bare.chop(1);
  // A numbered choice ("5 - Normal") reads as its word.
  bare.remove(QRegularExpression(QStringLiteral("^\\d+ - ")));
  // Texts without a word: numbers, marks, sizes ("16MB"), key names
  // ("Ctrl+Enter", "Esc"), the book's tags ("<stanza>") and the samples of
  // letter cases ("Abc abc ABC").
  static const QRegularExpression kNoWord(
      QStringLiteral("^(\\d+ ?[KMG]B|((Ctrl|Shift|Alt|Esc|Enter|Del|Ins|F\\d+)\\+?)+|<[^>]*>|((abc|ABC|Abc) ?)+)$"));
  if (!bare.contains(QRegularExpression(QStringLiteral("[A-Za-z]{2,}"))) || kNoWord.match(bare).hasMatch()) return true;
  if (kEvery.contains(bare)) return true;
  const auto it = kLanguage.find(language);
  return it != kLanguage.end() && it->second.contains(bare);
}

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

// Shows every page of the options panel as the user reaches it, by choosing
// each node of its tree in turn (a page fills its controls when chosen),
// and calls `visit` with the page shown.
inline void ForEachOptionsPage(TQV_Main& main, const std::function<void(QWidget* page)>& visit) {
  TQV_OptionsPanel& P = *main.PanelOptions;
  std::vector<vcl::TTreeNode*> nodes, stack{&P.TreeView->Items()};
  while (!stack.empty()) {
    vcl::TTreeNode* n = stack.back();
    stack.pop_back();
    if (n != &P.TreeView->Items()) nodes.push_back(n);
    for (int k = n->Count() - 1; k >= 0; --k) stack.push_back(n->Item(k));
  }
  vcl::TTreeNode* was = P.TreeView->Selected();
  // The Help node opens the help, whose pages the test program has not
  // beside it: its error box would wait for a click, so it is only noted.
  vcl::SetErrorMessageHandler([](const std::u16string&) {});
  for (vcl::TTreeNode* n : nodes) {
    P.TreeView->SetSelected(n);
    QCoreApplication::processEvents();
    visit(P.QV_PageControl->currentWidget());
  }
  if (was != nullptr) P.TreeView->SetSelected(was);
  QCoreApplication::processEvents();
}

// Chooses a language in the "Language" box as the user does: 0 English,
// 1 German, 2 French, 3 Spanish.
inline void ChooseInterfaceLanguage(TQV_Main& main, int index) {
  main.ComboBoxLanguage->setCurrentIndex(index);
  emit main.ComboBoxLanguage->activated(index);
  QCoreApplication::processEvents();
}
