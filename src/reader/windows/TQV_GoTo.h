// The go-to-position dialog: a new place in the open book as a percent, as
// a page of a chosen total, or as a page of a chosen size in text
// positions. The three inputs are converted into each other while the user
// types; the main window fills it before showing and moves the text on OK.
#pragma once
#include <QString>
#include <cstdint>

#include "platform/vcl/vcl_forms.h"
#include "platform/vcl/vcl_localize.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TQV_Percent : public vcl::TForm {
  Q_OBJECT
 public:
  enum ModalResultValue : std::int32_t { mrNone = 0, mrOk = 1, mrCancel = 2 };

  explicit TQV_Percent(QWidget* parent = nullptr);
  ~TQV_Percent() override;

  std::int32_t ShowModal();
  std::int32_t ModalResult = mrNone;

  // End minus first position of the open book, set before each showing.
  std::int64_t TextLength = 0;
  // The value of Edit1 as last read (0 for text that is no number).
  long double Percent = 0;

  // --- Event handlers -----------------------------------------------------------
  void FormShowHandler();
  void Edit1Change();
  void EditTotalChange();
  void EditSizeChange();
  void RadioButton1Click();
  void RadioButton2Click();
  void RadioButton3Click();
  // Enter in any of the edits: OK while OK is enabled.
  void EditEnter();

  // The mode the radio buttons show: 0, 1 or 2 (-1 when none is checked).
  std::int32_t Mode() const;
  // An edit's integer, 0 for text that is no number.
  static std::int32_t IntOf(const QLineEdit* edit);

  vcl::TsiLang siLang1{"TQV_Percent"};
  QLabel* Label1 = nullptr;
  QLineEdit* Edit1 = nullptr;
  QLabel* Label2 = nullptr;
  QLineEdit* Edit2 = nullptr;
  QLabel* Label3 = nullptr;
  QLineEdit* Edit3 = nullptr;
  QLabel* LabelPercent = nullptr;
  QGroupBox* GroupBox1 = nullptr;
  QRadioButton* RadioButton1 = nullptr;
  QRadioButton* RadioButton2 = nullptr;
  QRadioButton* RadioButton3 = nullptr;
  QLineEdit* EditTotal = nullptr;
  QLineEdit* EditSize = nullptr;
  QPushButton* BitBtn1 = nullptr;
  QPushButton* BitBtn2 = nullptr;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QString Text(const char* key) const;
};

extern TQV_Percent* QV_Percent;
