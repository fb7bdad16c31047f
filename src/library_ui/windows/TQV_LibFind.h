// The library's search dialogs: "Find Books" with the criteria of the
// advanced search on two sheets (text rows; dates, times, sizes, percent,
// compression and state), and the small simple search that turns one text
// into the "Any field" criterion. Both are made once and kept; what they
// hold stays between showings. The criteria the matcher reads are kept
// current by the controls' handlers (XELSearchCriteria).
#pragma once
#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "XEL_LibraryMatch.h"
#include "platform/vcl/vcl_controls.h"
#include "platform/vcl/vcl_localize.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;
class QTabWidget;

class TQV_LibFind : public vcl::TModalForm {
  Q_OBJECT
 public:
  explicit TQV_LibFind(QWidget* parent = nullptr);
  ~TQV_LibFind() override;

  vcl::TsiLang siLang1{"TQV_LibFind"};
  // What the matcher reads; `inForce` follows the modal result.
  XELSearchCriteria Criteria;

  // Shows the dialog; mrOk puts the criteria in force, anything else not.
  int ShowModal();
  // The modal result as the matcher sees it (the simple search sets mrOk
  // without showing this dialog).
  void SetModalResultValue(int result);
  // The names of the library's collections, for the collection box.
  std::function<std::vector<QString>()> CollectionNames;
  // Whether the library window's persistent selection is on.
  std::function<bool()> PersistentSelection;

  // Handlers.
  void FormShow();
  void BitBtnResetClick();
  // Resets and fills the Book FileName, Author and Title rows from the
  // jump-position dialog's "New Position" fields.
  void PresetFromReadPosition();
  void TntEditA_00Change(std::int32_t row);
  void EditE_00Change(std::int32_t index);
  void EditE_04Change(std::int32_t index);
  void EditE_07Change(std::int32_t index);
  void EditE_08Change(std::int32_t index);
  void EditE_09Change(std::int32_t index);
  void EditE_12Change(std::int32_t index);
  void ComboBoxStateChange();
  void ScrollBar1Change();
  void EditFuzzyChange();
  // Header boxes: column 0-3 the text sheet's A-D, 4 the range sheet's E.
  void HeaderClick(std::int32_t column);
  void RowBoxClick(std::int32_t column);

  // The date form the date edits read and the example labels show.
  static QString LocaleDateTimeFormat();
  // A date edit's text as "yyyy-mm-dd  hh:nn:ss"; empty when it does not read.
  static std::string ReadLocaleDate(const QString& text);

  // The light blue of an accepted value and the red of a refused one.
  static const QColor kAccepted;
  static const QColor kRefused;

  // Controls. Text rows by number (row 11 is the collection combo box,
  // row 9 has no active box).
  QTabWidget* PageControl1 = nullptr;
  QLineEdit* TntEditA[11] = {};
  QComboBox* TntComboBoxA_11 = nullptr;
  vcl::TCheckBox* CBA_[12] = {};
  vcl::TCheckBox* CBB_[12] = {};
  vcl::TCheckBox* CBC_[12] = {};
  vcl::TCheckBox* CBD_[12] = {};
  vcl::TCheckBox* CBA = nullptr;
  vcl::TCheckBox* CBB = nullptr;
  vcl::TCheckBox* CBC = nullptr;
  vcl::TCheckBox* CBD = nullptr;
  vcl::TCheckBox* CBE = nullptr;
  QScrollBar* ScrollBar1 = nullptr;
  QLineEdit* EditFuzzy = nullptr;
  // Range rows by number 0-12 (row 10 is the state list).
  QLineEdit* EditE_[13] = {};
  QLineEdit* EditF_[13] = {};
  QLabel* LabelE_[13] = {};
  vcl::TCheckBox* CBE_[13] = {};
  QComboBox* ComboBoxState = nullptr;
  vcl::TCheckBox* CheckBoxMarked = nullptr;
  QLabel* LabelMarked = nullptr;
  QPushButton* BitBtnReset = nullptr;
  QPushButton* BitBtnCancel = nullptr;
  QPushButton* BitBtnOK = nullptr;
  // True while a handler changes boxes or the fuzzy pair.
  bool Updating = false;

  // The colour an edit shows now.
  static QColor EditColor(const QWidget* edit);

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void BuildTextSheet(QWidget* page);
  void BuildRangeSheet(QWidget* page);
  // The row boxes of a header's column.
  std::vector<vcl::TCheckBox*> Column(std::int32_t column) const;
  void Paint(QWidget* edit, const QColor* color);
  void Changed() { ++Criteria.version; }
  // A range edit: the pair's row box (null for percent and compression).
  void SetRangeBox(vcl::TCheckBox* box, bool checked);
  // A range edit changed: `read` takes its trimmed, non-empty text and
  // stores the accepted value.
  void RangeEditChanged(QLineEdit* edit, bool& valid, vcl::TCheckBox* box,
                        const std::function<bool(const std::u16string& text)>& read);
  // The criterion that a range row's box puts in force.
  bool* RangeActive(std::int32_t row);
  QString Text(const char* key) const;
  std::vector<QLineEdit*> taggedEdits_;
};

extern TQV_LibFind* QV_LibFind;

class TQV_LibFindSimple : public vcl::TModalForm {
  Q_OBJECT
 public:
  explicit TQV_LibFindSimple(QWidget* parent = nullptr);
  ~TQV_LibFindSimple() override;

  vcl::TsiLang siLang1{"TQV_LibFindSimple"};
  int ShowModal();
  void FormShow();
  void TntComboBoxTextChange();
  void BitBtnOKClick();
  // The history items, in order.
  std::vector<std::u16string> History() const;
  void SetHistory(const std::vector<std::u16string>& lines);

  QLabel* Label1 = nullptr;
  QComboBox* TntComboBoxText = nullptr;
  QPushButton* BitBtnCancel = nullptr;
  QPushButton* BitBtnOK = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;
};

extern TQV_LibFindSimple* QV_LibFindSimple;
