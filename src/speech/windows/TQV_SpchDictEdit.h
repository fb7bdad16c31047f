// The pronunciation dictionary editor: one dictionary of the main window's
// replacer, edited in place (every change is used by reading aloud at once),
// tried on a sample text, spoken with the voice of the settings, searched
// for duplicate entries and written back as a ".dic" file. The file is
// written only when the dictionary was changed, as a new file moved over
// the old one.
#pragma once
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "XELReplace.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/vcl/vcl_localize.h"

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QToolButton;
class XELSAPI4;
class XELSAPI5;

class TQV_SpchDictEdit : public vcl::TForm {
  Q_OBJECT
 public:
  enum ModalResultValue : std::int32_t { mrNone = 0, mrOk = 1, mrCancel = 2 };

  explicit TQV_SpchDictEdit(QWidget* parent = nullptr);
  ~TQV_SpchDictEdit() override;

  std::int32_t ShowModal();
  std::int32_t ModalResult = mrNone;

  // Set by the opener before each showing; not owned.
  XELReplaceDict* Dictionary = nullptr;
  // The entries of the dollar-star, dollar, star and plain lists when the
  // list was last filled.
  std::int32_t Counts[4] = {0, 0, 0, 0};
  bool Modified = false;

  // --- Handlers ----------------------------------------------------------------
  void FormShowHandler();
  void TntListView1Change();
  void SpeedButtonNewClick();
  void SpeedButtonApplyClick();
  void SpeedButtonDeleteClick();
  void SpeedButtonTestClick();
  void SpeedButtonSpeakClick();
  void SpeedButton1Click();
  void SpeedButton2Click();
  void MenuSaveClick();
  void Saveas1Click();
  void MenuCloseClick();
  void MenuFindClick();
  // Asked when the window closes by any means: writes a changed dictionary
  // (after "Text03" when confirmations are on).
  void CloseQuery();

  // --- Own operations ------------------------------------------------------------
  // A row's first column: the flag prefix and the escaped text.
  QString RowText(std::int32_t row) const;
  XELReplaceListItem* EntryOfRow(std::int32_t row) const;
  std::int32_t RowOfEntry(const XELReplaceListItem* entry) const;
  void RefreshList();
  void ShowEntry(std::int32_t row);
  void SelectRow(std::int32_t row);
  void SpeakText(const QString& text);
  // Writes the dictionary to the path unless the file already holds it;
  // false when writing failed or the rows no longer match the lists.
  bool SaveToFile(const std::u16string& path);
  bool CountsMatch() const;
  std::int32_t RowCount() const { return static_cast<std::int32_t>(rows_.size()); }
  // The row background as the list draws it (0x00BBGGRR): amber for a
  // row equal to a neighbour, else light grey for odd and white for even rows.
  std::uint32_t RowColor(std::int32_t row) const;

  // The desktop's dialogs; tests replace them.
  std::function<bool(const QString& question)> Confirm;
  std::function<QString(const QString& proposed)> PickSavePath;

  vcl::TsiLang siLang1{"TQV_SpchDictEdit"};
  QLabel* TntLabelDictName = nullptr;
  QTreeWidget* TntListView1 = nullptr;
  QLineEdit* TntEditA = nullptr;
  QLineEdit* TntEditB = nullptr;
  QToolButton *SpeedButton1 = nullptr, *SpeedButton2 = nullptr;
  QPushButton *SpeedButtonNew = nullptr, *SpeedButtonApply = nullptr, *SpeedButtonDelete = nullptr,
              *SpeedButtonTest = nullptr, *SpeedButtonSpeak = nullptr, *Button1 = nullptr;
  std::unique_ptr<XELSAPI4> SAPI4;
  std::unique_ptr<XELSAPI5> SAPI5;

 protected:
  bool FormCloseQuery() override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  QString Text(const char* key) const;
  void InitDrivers();
  void TraceControls();
  std::vector<std::pair<std::int32_t, XELReplaceListItem*>> rows_;  // list kind and entry
  bool driversReady_ = false;
  bool closing_ = false;
};

extern TQV_SpchDictEdit* QV_SpchDictEdit;
