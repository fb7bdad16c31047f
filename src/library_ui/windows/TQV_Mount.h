// The two small dialogs of the library's Collections menu:
// - TQV_Mount asks for the name and path of an outside collection: a
//   library folder, or an index database file. OK is offered only for a
//   name that no connected collection bears (exact compare) and a path that
//   exists as a folder or as a file, by mode.
// - TQV_UnMount offers the names of the connected collections whose kinds
//   the caller asks for (bit k of the mask: kind k) and returns the chosen one.
// The caller sets the mode (or caption number and mask), shows the dialog
// and reads the members on mrOk; they keep their values afterwards. Neither
// dialog closes with Esc (only Cancel or the title bar's close button).
#pragma once
#include <QDialog>
#include <QString>
#include <cstdint>
#include <functional>

#include "XELWideString.h"
#include "platform/vcl/vcl_localize.h"

class QComboBox;
class QLabel;
class QLayout;
class QLineEdit;
class QPushButton;
class XELLibrary;

// A dialog with modal results whose Esc does nothing.
class TXELCollectionDialog : public QDialog {
  Q_OBJECT
 public:
  enum ModalResultValue : int { mrNone = 0, mrOk = 1, mrCancel = 2 };
  explicit TXELCollectionDialog(QWidget* parent);
  int ModalResult() const { return result(); }
  void reject() override { done(mrCancel); }

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  // OK (the default button, mrOk) and Cancel (mrCancel) at the right.
  QLayout* AddButtons(QPushButton*& ok, QPushButton*& cancel);
};

class TQV_Mount : public TXELCollectionDialog {
  Q_OBJECT
 public:
  explicit TQV_Mount(QWidget* parent = nullptr);
  ~TQV_Mount() override;

  // Shows the dialog modally (FormShow first); the modal result.
  int ShowModal();
  void FormShow();
  // Both edits' change handler: the trimmed texts and OK's state.
  void TntEditPathChange();
  // "Browse": the folder or file picker, once at a time.
  void Button1Click();

  bool FolderMode = true;
  XELWideString CollectionName;
  XELWideString CollectionPath;
  bool Browsing = false;
  // The library whose collections' names are taken.
  const XELLibrary* Library = nullptr;
  // The picker; returns the chosen path or an empty text. Replaced by tests.
  std::function<QString(bool folder, const QString& title)> PickPath;

  vcl::TsiLang siLang1{"TQV_Mount"};
  QLabel* Label1 = nullptr;
  QLineEdit* TntEditPath = nullptr;
  QPushButton* Button1 = nullptr;
  QLabel* Label2 = nullptr;
  QLineEdit* TntEditName = nullptr;
  QPushButton* BitBtnOK = nullptr;
  QPushButton* BitBtnCancel = nullptr;

 private:
  void ApplyLanguage();
};

class TQV_UnMount : public TXELCollectionDialog {
  Q_OBJECT
 public:
  explicit TQV_UnMount(QWidget* parent = nullptr);
  ~TQV_UnMount() override;

  int ShowModal();
  void FormShow();
  void TntComboBoxNameChange();

  std::int32_t CaptionNumber = 0;
  std::int32_t KindMask = 0;
  XELWideString CollectionName;
  const XELLibrary* Library = nullptr;

  vcl::TsiLang siLang1{"TQV_UnMount"};
  QLabel* Label2 = nullptr;
  QComboBox* TntComboBoxName = nullptr;
  QPushButton* BitBtnOK = nullptr;
  QPushButton* BitBtnCancel = nullptr;

 private:
  void ApplyLanguage();
};

extern TQV_Mount* QV_Mount;
extern TQV_UnMount* QV_UnMount;
