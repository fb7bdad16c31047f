// The export window: how the library's books are exported (mode, file
// format, code page, folder and the reflow settings) with a live preview of
// the first lines of the first book. The window itself writes nothing: after
// it closes with Export, the library's batch exports every chosen book with
// ExportBook and names the books that were not written in one message.
#pragma once
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "XEL_ExportText.h"
#include "XEL_ExportWriters.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/vcl/vcl_localize.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class XELLibraryFile;
class XELOpt;

// The window's subtree of the global configuration.
inline constexpr std::uint32_t kExportConfigId = 2316;

// A group of radio buttons with an item index; choosing an item, by the user
// or by SetItemIndex, runs OnClick.
class XELRadioGroup {
 public:
  XELRadioGroup(QWidget* parent, const QString& caption, const std::vector<QString>& items);
  std::int32_t ItemIndex() const;
  void SetItemIndex(std::int32_t index);
  QGroupBox* box = nullptr;
  std::vector<QRadioButton*> buttons;
  std::function<void()> OnClick;
};

class TQV_Export : public vcl::TForm {
  Q_OBJECT
 public:
  enum ModalResultValue : std::int32_t { mrNone = 0, mrOk = 1, mrCancel = 2 };

  explicit TQV_Export(QWidget* parent = nullptr);
  ~TQV_Export() override;
  // The program's export window, made on first use with the saved options.
  static TQV_Export& Instance();

  // The library's "Export the Books": the selected books that are not
  // missing, the window shown with the first, then every book exported.
  static void ExporttheBooks1Click(const std::vector<XELLibraryFile*>& rows);
  // The books after the window closed with Export; the message naming the
  // books not written (empty when every one was). `between` is told the
  // index of each book before it is exported and the count after the last;
  // false stops the batch.
  QString ExportBooks(const std::vector<XELLibraryFile*>& books,
                      const std::function<bool(std::size_t index)>& between = {});

  std::int32_t ShowModal();
  std::int32_t ModalResult = mrNone;

  // One library record into ExportFolder with the current settings.
  XELExportOutcome ExportBook(XELLibraryFile* record);
  void UpdatePreview();
  void LoadOptions(const XELOpt& tree);
  void SaveOptions(XELOpt& tree);

  // --- Event handlers ------------------------------------------------------------
  void FormShowHandler();
  void ButtonExportClick();
  void ButtonBrowseClick();
  void LabelWordWrapClick();
  void CheckBoxWordWrapClick();
  void RadioGroupBookmarkClick();
  void RadioGroupDestClick();
  void RadioGroupFormatClick();
  void RadioGroupSpacesClick();
  void RadioGroupHyphenClick();
  void RadioGroupAlignClick();
  void RadioGroupAddCRClick();
  void RadioButtonUnlimClick();
  void EditLineWidthClick();
  void EditIndentChange();
  void EditNumOfPreviewChange();

  // --- State ---------------------------------------------------------------------
  XELExportText Text;      // the settings, the book and its walk
  XELExportWriter Writer;  // the writers; ExportFolder lives here
  XELWideString& ExportFolder = Writer.ExportFolder;
  bool FirstShow = true;
  // The library's options tree (ids 5, 12-14, 270); null: the main window's library.
  XELOpt* LibraryOptions = nullptr;
  // The shell's folder picker: the chosen folder, empty when cancelled.
  std::function<QString(const QString& title)> PickFolder;
  // Where the language modules are, whose code pages are a book's own;
  // empty: the main window's folder.
  XELWideString LanguagesFolder;

  vcl::TsiLang siLang1{"TQV_Export"};
  XELRadioGroup* RadioGroupBookmark = nullptr;
  XELRadioGroup* RadioGroupDest = nullptr;
  XELRadioGroup* RadioGroupFormat = nullptr;
  XELRadioGroup* RadioGroupSpaces = nullptr;
  XELRadioGroup* RadioGroupHyphen = nullptr;
  XELRadioGroup* RadioGroupAlign = nullptr;
  XELRadioGroup* RadioGroupAddCR = nullptr;
  QGroupBox* GroupBoxMaxWidth = nullptr;
  QRadioButton* RadioButtonUnlim = nullptr;
  QRadioButton* RadioButtonLimited = nullptr;
  QLineEdit* EditLineWidth = nullptr;
  QLabel* LabelIndent = nullptr;
  QLineEdit* EditIndent = nullptr;
  QLabel* LabelNumOfPreview = nullptr;
  QLineEdit* EditNumOfPreview = nullptr;
  QLabel* LabelPath = nullptr;
  QLineEdit* TntEditPath = nullptr;
  QPushButton* ButtonBrowse = nullptr;
  QLabel* LabelCodepage = nullptr;
  QComboBox* ComboBoxCodepage = nullptr;
  QPlainTextEdit* TntMemo1 = nullptr;
  QCheckBox* CheckBoxWordWrap = nullptr;
  QLabel* LabelWordWrap = nullptr;
  QPushButton* ButtonExport = nullptr;
  QPushButton* ButtonCancel = nullptr;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  XELOpt* Options();
  void ApplyTexts();
  QString Localised(const char* key) const;
  // The code page of the combo box's selection; UTF-8 with none.
  std::int32_t SelectedCodepage() const;
  void FillCodepages();
  void TraceGeometry();
  // Until the user picks a code page (or one was saved from such a pick),
  // each book is written in the first code page of its language that holds
  // every character of it, else in UTF-8.
  std::int32_t BookCodepage();
  void SelectCodepage(std::int32_t number);
  QString savedCodepage_;  // id 44 as loaded, until the list is filled
  bool codepageChosen_ = false;
  bool settingCodepage_ = false;  // the window's own change of the selection
  std::map<std::u16string, std::vector<std::int32_t>> languageCodepages_;
};

extern TQV_Export* QV_Export;
