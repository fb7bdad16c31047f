// The dialog of "Connect MyHomeLib Library": the catalogue file (".inpx"),
// the library folder holding the book archives and the name under which the
// collection shows. OK is offered only for a name that no collection bears
// (exact compare, the main collection too), an existing file and an
// existing folder; the texts are trimmed. Every showing starts empty. Esc
// does not close it (Cancel or the title bar's close button do).
#pragma once
#include <QString>
#include <functional>

#include "TQV_Mount.h"

class TQV_MountMyHomeLib : public TXELCollectionDialog {
  Q_OBJECT
 public:
  explicit TQV_MountMyHomeLib(QWidget* parent = nullptr);
  ~TQV_MountMyHomeLib() override;

  int ShowModal();
  void FormShow();
  // The change handler of the three edits: the trimmed texts and OK's state.
  void TntEditFileChange();
  // "Browse" of the catalogue file and of the library folder; one picker at a time.
  void Button1Click();
  void Button2Click();

  XELWideString CollectionName;
  XELWideString DatabaseFile;
  XELWideString LibraryPath;
  bool Browsing = false;
  const XELLibrary* Library = nullptr;
  // The pickers; each returns the chosen path or an empty text. Replaced by tests.
  std::function<QString(const QString& title)> PickFile;
  std::function<QString(const QString& title)> PickFolder;

  vcl::TsiLang siLang1{"TQV_MountMyHomeLib"};
  QLabel* Label1 = nullptr;
  QLineEdit* TntEditFile = nullptr;
  QPushButton* Button1 = nullptr;
  QLabel* Label3 = nullptr;
  QLineEdit* TntEditPath = nullptr;
  QPushButton* Button2 = nullptr;
  QLabel* Label2 = nullptr;
  QLineEdit* TntEditName = nullptr;
  QPushButton* BitBtnOK = nullptr;
  QPushButton* BitBtnCancel = nullptr;

 private:
  void ApplyLanguage();
};

extern TQV_MountMyHomeLib* QV_MountMyHomeLib;
