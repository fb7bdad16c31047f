// The confirmation of "Delete the Books": Yes deletes, No and Esc keep the
// books. Its check box is where the user chooses between the trash and
// deleting for good; the choice is stored whenever the dialog closes,
// whatever the answer.
#pragma once
#include <QDialog>

#include "platform/vcl/vcl_localize.h"

class QCheckBox;
class QLabel;
class QPushButton;

class TQV_Delete : public QDialog {
  Q_OBJECT
 public:
  enum ModalResultValue : int { mrCancel = 2, mrYes = 6, mrNo = 7 };
  explicit TQV_Delete(QWidget* parent = nullptr);
  ~TQV_Delete() override;

  // The trash choice the check box starts from and is written back to.
  bool* RecycleChoice = nullptr;
  // mrYes, mrNo or mrCancel (Esc, the close box).
  int ShowModal();
  // The width from the widest row, the rows centred in it.
  void FormShow();
  void LabelCheckClick();

  vcl::TsiLang siLang1{"TQV_Delete"};
  QLabel* LabelText = nullptr;
  QCheckBox* CheckBox1 = nullptr;
  QLabel* LabelCheck = nullptr;
  QPushButton* Button1 = nullptr;  // "Yes"
  QPushButton* Button2 = nullptr;  // "No"

  void done(int result) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;
  // Every showing lays the rows out for the texts of the language now chosen.
  void showEvent(QShowEvent* e) override;

 private:
  void ApplyLanguage();
};

extern TQV_Delete* QV_Delete;
