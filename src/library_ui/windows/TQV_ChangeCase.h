// The change-case dialog: for each of six fields of the book records
// (author, title, category, series, number, comments) the letter case to
// give it, from "Do not change" to the five styles. The choices stay as the
// user left them between showings; CaseStyles is written only by OK.
#pragma once
#include <QDialog>
#include <cstdint>

#include "platform/vcl/vcl_localize.h"

class QGroupBox;
class QPushButton;
class QRadioButton;

class TQV_LibChangeCase : public QDialog {
  Q_OBJECT
 public:
  enum ModalResultValue : int { mrNone = 0, mrOk = 1, mrCancel = 2 };
  explicit TQV_LibChangeCase(QWidget* parent = nullptr);
  ~TQV_LibChangeCase() override;

  int ShowModal();
  // OK: the checked button of each field into CaseStyles, by its tag
  // ((field + 1) x 100 + style).
  void BitBtnOKClick();
  // "Reset": every field back at "Do not change"; the dialog stays open.
  void BitBtn1Click();

  std::int32_t CaseStyles[6] = {};
  vcl::TsiLang siLang1{"TQV_LibChangeCase"};
  QGroupBox* GroupBoxes[6] = {};
  QRadioButton* RadioButtons[6][6] = {};  // [field][style]
  QPushButton* BitBtn1 = nullptr;
  QPushButton* BitBtnCancel = nullptr;
  QPushButton* BitBtnOK = nullptr;

 private:
  void ApplyLanguage();
};

extern TQV_LibChangeCase* QV_LibChangeCase;
