// The archive member chooser: one row per member of the archive being
// imported, with a check box, the size and the name, a tri-state "Select
// All" box and four answers. The import fills the member list during its
// listing pass, shows the window when the archive holds more than one
// member, and extracts the members left checked after OK. "Import All"
// answers OK and stops the window from being shown again for the rest of
// the program's run.
#pragma once
#include <QCheckBox>
#include <cstdint>
#include <vector>

#include "XELListItem.h"
#include "XELWideString.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/vcl/vcl_localize.h"

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class XELImportPipeline;

// A check box that a click takes from "grayed" to checked, and otherwise
// from one state to the other: the gray state is only ever set by code.
class TQV_FilesCheckBox : public QCheckBox {
 public:
  using QCheckBox::QCheckBox;

 protected:
  void nextCheckState() override;
};

class TQV_Files : public vcl::TForm {
  Q_OBJECT
 public:
  enum ModalResultValue : std::int32_t { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3 };

  explicit TQV_Files(QWidget* parent = nullptr);
  ~TQV_Files() override;
  // The program's chooser, made (hidden) on first use.
  static TQV_Files& Instance();

  // The member list of the archive being imported; the window changes only
  // the records' Extract flags.
  XELArchive Files;
  // The members' names as their archive gave them, by list position; the
  // rows show these when there is one per record (the records' ANSI names
  // may have lost characters), else the records' names.
  std::vector<XELWideString> WideNames;
  // Set at program start; "Import All" clears it. While it is clear the
  // import never shows the window.
  bool AskForMembers = true;
  std::int32_t ModalResult = mrNone;

  // Shows the window modally over the list until an answer is given.
  std::int32_t ShowModal();
  // What the import asks: true when the members marked are to be extracted
  // (without asking once "Import All" was used).
  bool Choose();

  // --- Event handlers ---------------------------------------------------------------
  void FormShowHandler();
  void ListView1Change(QTreeWidgetItem* row);
  void CheckBox1Click();
  void Label1Click();
  void ListView1DblClick();
  void Button3Click();
  void FormClose();

  vcl::TsiLang siLang1{"TQV_Files"};
  QTreeWidget* TntListView1 = nullptr;
  QWidget* Panel1 = nullptr;
  TQV_FilesCheckBox* CheckBox1 = nullptr;
  QLabel* Label1 = nullptr;
  QWidget* Panel2 = nullptr;
  QPushButton* BitBtn1 = nullptr;
  QPushButton* BitBtn2 = nullptr;
  QPushButton* BitBtn3 = nullptr;
  QPushButton* BitBtn4 = nullptr;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ApplyTexts();
  // The record a row stands for; null for none.
  XELArchiveFile* RecordOf(QTreeWidgetItem* row);
  // Checked, unchecked or grayed as the records' flags agree or differ.
  void ShowSelectAllState();
  bool updating_ = false;
};

// The program's chooser, or null before it is made.
extern TQV_Files* QV_Files;

// Points the pipeline's member list at the chooser's and installs the
// import's archive handlers: the chooser, the password window, the RAR
// error message and the next-volume question.
void XELInstallArchiveWindows(XELImportPipeline& pipeline);
