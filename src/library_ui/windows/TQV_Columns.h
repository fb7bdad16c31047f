// The library options dialog: a tree of pages on the left switches the
// sheets on the right (column and sort-key sets of the three sort modes and
// of the custom duplicate search, file-name formats, font and tree colours,
// general and import options, language modules). It edits WorkOptions, a
// copy of the library option tree that the caller fills before showing it
// and takes back only after OK; the list, font and colour controls write
// into it as they change, the other controls at every closing. Only the
// language page acts on the disk at once (copying and deleting modules).
#pragma once
#include <QImage>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <vector>

#include "XELWideString.h"
#include "XEL_LibraryOptions.h"
#include "XEL_Options.h"
#include "platform/vcl/vcl_controls.h"
#include "platform/vcl/vcl_localize.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class XELRadioGroup;

class TQV_Columns : public vcl::TModalForm {
  Q_OBJECT
 public:
  explicit TQV_Columns(QWidget* parent = nullptr);
  ~TQV_Columns() override;
  // The program's options dialog, made on first use and kept.
  static TQV_Columns& Instance();
  // The compression levels 0-9 as the level boxes list them ("1 - Fastest"),
  // in the interface language; the reader's Book page shows the same list.
  static QStringList CompressionLevelItems();
  // A text of the dialog by key in the interface language, whether the
  // dialog was made or not.
  static std::u16string Text(const std::string& key);
  // Gives the box's items new texts, keeping its choice.
  static void SetItemTexts(QComboBox* box, const QStringList& items);

  vcl::TsiLang siLang1{"TQV_Columns"};
  XELOpt WorkOptions;
  XELOpt* CurrentList = nullptr;
  XELOpt* LanguageList = nullptr;
  std::int32_t PageToOpen = -1;
  // The folder of the language modules (with its trailing separator).
  XELWideString LanguagesFolder;

  // The standard dialogs the buttons open; tests put their own answers in.
  std::function<bool(QFont& font)> ChooseFont;
  std::function<bool(std::uint32_t& colour)> ChooseColor;
  std::function<std::vector<XELWideString>(const QString& title, const QString& filter)> ChooseLanguageFiles;
  std::function<bool(const QString& question)> Confirm;
  // Whether deleting modules asks first (the reader's confirmations setting).
  std::function<bool()> ConfirmationsOn;
  // Has the import reload the modules into the list.
  std::function<void(XELOpt& list)> ReloadLanguageModules;

  // --- Handlers -----------------------------------------------------------------------
  void FormShow();
  void BuildPageTree();
  void TreeViewChange(QTreeWidgetItem* node);
  void FormCloseQuery();
  void FillColumnLists();
  void FillSortLists();
  void FillLanguageLists();
  void BitBtnColumnsAClick();
  void BitBtnColumnsBClick();
  void BitBtnColumnsUpClick();
  void BitBtnColumnsDownClick();
  void BitBtnSortAClick();
  void BitBtnSortBClick();
  void BitBtnSortUpClick();
  void BitBtnSortDownClick();
  void BitBtn1Click();
  void SpeedButtonFontClick();
  void SpeedButtonFontColorClick();
  void SpeedButtonColorClick(std::int32_t which);  // 0 categories, 1 authors, 2 others
  void Button2Click();
  void BitBtnLangAClick();
  void BitBtnLangBClick();
  void BitBtnLangPlusClick();
  void BitBtnLangMinusClick();
  // The library font of options 265-269, in black.
  QFont MakeLibraryFont() const;
  void PaintFontSample();
  void PaintColorSwatch(std::int32_t which, std::uint32_t colour);

  // The page shown (0-16).
  std::int32_t CurrentPage() const { return currentPage_; }
  // The page's tree node.
  QTreeWidgetItem* PageNode(std::int32_t page) const { return pageNodes_[page]; }

  // --- Controls -----------------------------------------------------------------------
  QTreeWidget* TreeView = nullptr;
  QStackedWidget* PageControl = nullptr;
  QWidget* QV_TabSheetColumns = nullptr;
  QWidget* QV_TabSheetSort = nullptr;
  QWidget* QV_TabSheetExport = nullptr;
  QWidget* QV_TabSheetVisual = nullptr;
  QWidget* QV_TabSheetOptions = nullptr;
  QWidget* QV_TabSheetLang = nullptr;
  QWidget* QV_TabSheetImportOpt = nullptr;
  QGroupBox* GroupBoxColumns = nullptr;
  QGroupBox* GroupBoxSort = nullptr;
  QTreeWidget* TntListViewColumnsA = nullptr;
  QTreeWidget* TntListViewColumnsB = nullptr;
  QTreeWidget* TntListViewSortA = nullptr;
  QTreeWidget* TntListViewSortB = nullptr;
  QTreeWidget* TntListViewLangA = nullptr;
  QTreeWidget* TntListViewLangB = nullptr;
  QPushButton* BitBtnColumnsA = nullptr;
  QPushButton* BitBtnColumnsB = nullptr;
  QPushButton* BitBtnColumnsUp = nullptr;
  QPushButton* BitBtnColumnsDown = nullptr;
  QPushButton* BitBtnSortA = nullptr;
  QPushButton* BitBtnSortB = nullptr;
  QPushButton* BitBtnSortUp = nullptr;
  QPushButton* BitBtnSortDown = nullptr;
  QPushButton* BitBtn1 = nullptr;
  QPushButton* BitBtnLangA = nullptr;
  QPushButton* BitBtnLangB = nullptr;
  QPushButton* BitBtnLangPlus = nullptr;
  QPushButton* BitBtnLangMinus = nullptr;
  QLineEdit* EditBookFormat = nullptr;
  QLineEdit* EditBookLength = nullptr;
  QCheckBox* CheckBoxBookTranslit = nullptr;
  QCheckBox* CheckBoxBookSpace = nullptr;
  QLineEdit* EditExportFormat = nullptr;
  QLineEdit* EditExportLength = nullptr;
  QCheckBox* CheckBoxExportTranslit = nullptr;
  QCheckBox* CheckBoxExportSpace = nullptr;
  QLabel* LegendLabels[8] = {};
  QToolButton* SpeedButtonFont = nullptr;
  QToolButton* SpeedButtonFontColor = nullptr;
  QToolButton* SpeedButtonColor[3] = {};
  QPushButton* Button2 = nullptr;
  XELRadioGroup* RadioGroupShorten = nullptr;       // 42
  XELRadioGroup* RadioGroupPreview = nullptr;       // 6
  XELRadioGroup* RadioGroupAuthorTree = nullptr;    // 7
  XELRadioGroup* RadioGroupComboSort = nullptr;     // 8
  XELRadioGroup* RadioGroupAuthorFormat = nullptr;  // 15
  XELRadioGroup* RadioGroupRight = nullptr;         // 16
  XELRadioGroup* RadioGroupMiddle = nullptr;        // 17
  XELRadioGroup* RadioGroupStorePreview = nullptr;  // 18
  QRadioButton* RadioButtonFull = nullptr;
  QRadioButton* RadioButtonDisabled = nullptr;
  QPushButton* BitBtnShortCuts = nullptr;
  QLineEdit* EditDetectChars = nullptr;
  QLineEdit* EditParagraphSize = nullptr;
  QLineEdit* EditImageWidth = nullptr;
  QLineEdit* EditImageHeight = nullptr;
  QComboBox* ComboBoxCompression = nullptr;
  XELRadioGroup* RadioGroupImportWith = nullptr;  // 37
  XELRadioGroup* RadioGroupClipboard = nullptr;   // 38
  QCheckBox* CheckBoxSaveOriginal = nullptr;
  QCheckBox* CheckBoxSkipDuplicates = nullptr;
  QPushButton* ButtonOk = nullptr;
  QPushButton* ButtonCancel = nullptr;
  QImage FontPicture;
  QImage SwatchPicture[3];

 protected:
  void showEvent(QShowEvent* e) override;
  void done(int result) override;

 private:
  void BuildForm();
  QWidget* BuildListSheet(bool sort);
  QWidget* BuildExportSheet();
  QWidget* BuildVisualSheet();
  QWidget* BuildOptionsSheet();
  QWidget* BuildLangSheet();
  QWidget* BuildImportSheet();
  void ApplyTexts();
  void LayoutLegend();
  void SetListHeaders(bool sort);
  void ShowSheet(XELOptionsSheet sheet);
  void FillListPair(QTreeWidget* a, QTreeWidget* b, bool sort);
  void TraceGeometry();
  QString T(const char* key) const;
  std::int32_t currentPage_ = 0;
  QTreeWidgetItem* pageNodes_[kOptionsPageCount] = {};
  std::vector<XELRadioGroup*> groups_;
};

extern TQV_Columns* QV_Columns;
