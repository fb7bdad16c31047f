// The choice of an outside collection and of the book fields by which the
// main library's books are compared with it: sixteen fields, the eight text
// fields each with a case box, under three header boxes that show whether
// all, some or none of their column is checked. The check states, the
// chosen name and "Compare among marked" live while the program runs.
#pragma once
#include <QCheckBox>
#include <QDialog>
#include <cstdint>
#include <vector>

#include "XELWideString.h"
#include "XEL_LibraryGrid.h"
#include "platform/vcl/vcl_localize.h"

class QComboBox;
class QLabel;
class QPushButton;
class XELLibrary;

// A header box: a click on it checks it unless it is checked (grayed too).
class XELHeaderCheckBox : public QCheckBox {
  Q_OBJECT
 public:
  using QCheckBox::QCheckBox;

 protected:
  void nextCheckState() override;
};

class TQV_LibFindDiff : public QDialog {
  Q_OBJECT
 public:
  enum ModalResultValue : int { mrNone = 0, mrOk = 1, mrCancel = 2 };
  explicit TQV_LibFindDiff(QWidget* parent = nullptr);
  ~TQV_LibFindDiff() override;

  static constexpr std::int32_t PairCount = 16;
  struct CheckPair {
    QCheckBox* active = nullptr;
    QCheckBox* caseBox = nullptr;  // none for the date and number fields
  };
  CheckPair CheckPairs[PairCount];
  // Byte 2i: pair i's active box, 2i + 1 its case box (1 checked).
  std::uint8_t CheckStates[2 * PairCount] = {};
  XELWideString CollectionName;
  // The library whose outside collections the list offers.
  XELLibrary* Library = nullptr;

  int ShowModal();
  void FormShow();
  void SaveChecks();
  void LoadChecks();
  void UpdateControls();
  void BitBtnOKClick();
  // The compared fields in pair order, for the comparer.
  std::vector<XELDiffPair> DiffPairs() const;
  // The column of a header box: 0 case, 1 active text fields, 2 dates and numbers.
  void ItemClick(std::int32_t column);
  void HeaderClick(std::int32_t column);

  vcl::TsiLang siLang1{"TQV_LibFindDiff"};
  QLabel* LabelName = nullptr;
  QComboBox* TntComboBoxName = nullptr;
  XELHeaderCheckBox* CBA = nullptr;
  XELHeaderCheckBox* CBB = nullptr;
  XELHeaderCheckBox* CBC = nullptr;
  QCheckBox* Items[3][8] = {};  // CBA_0x, CBB_0x, CBC_0x
  QLabel* ItemLabels[16] = {};
  QCheckBox* CheckBoxAll = nullptr;
  QCheckBox* CheckBoxMarked = nullptr;
  QPushButton* BitBtnCancel = nullptr;
  QPushButton* BitBtnOK = nullptr;

 private:
  XELHeaderCheckBox* Header(std::int32_t column) const;
  void ApplyLanguage();
  bool Updating = false;
  bool UpdatingSummary = false;
  QLabel* headerLabels_[4] = {};
  QLabel* labelMarked_ = nullptr;
};

extern TQV_LibFindDiff* QV_LibFindDiff;
