/*
 * Builds and runs the library options dialog: a page tree beside a stack of sheets that edit the
 * option tree WorkOptions. Each showing goes through FormShow, which loads the controls from
 * WorkOptions and rebuilds the page tree; choosing a node points CurrentList at that page's list
 * and fills its views. List, font and colour buttons change WorkOptions at once, while the
 * remaining controls are gathered by FormCloseQuery when done() runs, after Cancel as well as OK.
 * Text and CompressionLevelItems also work before the dialog exists, from the same English table.
 */
#include "TQV_Columns.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <map>
#include <string>

#include "TQV_Main.h"
#include "XEL_FilesSystem.h"
#include "XEL_Language.h"
#include "XEL_LibraryGrid.h"
#include "XEL_StartUp.h"
#include "XEL_Timing.h"
#include "export/windows/TQV_Export.h"
#include "platform/vcl/vcl_widget_texts.h"
#include "platform/win/win_folders.h"
#include "platform/win/win_text.h"

TQV_Columns* QV_Columns = nullptr;

namespace {

// The English texts of the dialog; other languages come from the language
// files.
const struct {
  // T() and Text() look the text up by this key, and ApplyTexts spells the keys out again, so a
  // renamed key has to change in both places.
  const char* key;
  const char16_t* text;
} kEnglish[] = {
    {"TextCaption", u"Library Options"},
    {"TreeSet1", u"Set 1"},
    {"TreeSet2", u"Set 2"},
    {"TreeSet3", u"Set 3"},
    {"TreeExport", u"File Options"},
    {"TreeSetColumns", u"Columns"},
    {"TreeSetSort", u"Sort"},
    {"TreeVisual", u"Visual Options"},
    {"TreeOptions", u"Options"},
    {"TreeLang", u"Languages"},
    {"TreeImportOpt", u"Import Options"},
    {"TreeDub", u"Duplicate custom"},
    {"TreeSetFilter", u"Filter"},
    {"ListA_Caption", u"Available columns"},
    {"ListB_Caption", u"Selected columns"},
    {"Reverse", u"Reverse"},
    {"TextYes", u"Yes"},
    {"ListC_Caption", u"Available languages"},
    {"ListD_Caption", u"Selected languages"},
    {"CopyLangTitle", u"Copy Languages"},
    {"CopyLangFilter", u"Language files (*.lng)|*.lng"},
    {"Ask00", u"Are you sure, what you want to delete selected languages?"},
    {"GroupBoxBook", u"Book Filename"},
    {"GroupBoxExport", u"Export Filename"},
    {"LabelFormat", u"Format"},
    {"LabelLength", u"Maximum Length"},
    {"LabelTranslit", u"Transliterate file names"},
    {"LabelSpace", u"Instead space use _"},
    {"GroupBoxFont", u"Library font"},
    {"GroupBoxColors", u"Tree Colors"},
    {"LabelCat", u"Categories"},
    {"LabelAuthor", u"Authors"},
    {"LabelOther", u"Others"},
    {"Button2", u"Default"},
    {"FontColor", u"Font color"},
    {"GroupBoxTransactions", u"Transactions"},
    {"RadioFull", u"Full transactions"},
    {"RadioDisabled", u"Disabled transactions"},
    {"ShortCuts", u"ShortCuts"},
    {"LabelDetect", u"Number of characters for language detecting"},
    {"LabelParagraph", u"Maximum paragraph size"},
    {"LabelImageWidth", u"Minimum image width"},
    {"LabelImageHeight", u"Minimum image height"},
    {"LabelCompression", u"Default compression"},
    {"CheckSaveOriginal", u"Save the original book inside .QLB file"},
    {"CheckSkipDuplicates", u"Skip importing the duplicate books"},
    {"ButtonOk", u"OK"},
    {"ButtonCancel", u"Cancel"},
};

// The names of the compression levels, apart from the rest: the reader's
// Book page lists them too, and takes them without making this dialog.
const struct {
  // The number at the end is the compression level itself, because CompressionLevelItems builds
  // the key from the level. Levels 2, 4, 6 and 8 have no English name here.
  const char* key;
  const char16_t* text;
} kCompressionEnglish[] = {
    {"CompressionLevel_0", u"Uncompressed"}, {"CompressionLevel_1", u"Fastest"}, {"CompressionLevel_3", u"Fast"},
    {"CompressionLevel_5", u"Normal"},       {"CompressionLevel_7", u"Good"},    {"CompressionLevel_9", u"Best"},
};

// Every English text of the dialog by key.
const std::map<std::string, std::u16string>& EnglishTexts() {
  // Built at the first call and kept for the life of the program, so the returned reference stays
  // valid and later calls cost nothing. Both the constructor and Text() read it, which keeps the
  // English texts the same with and without the dialog.
  static const std::map<std::string, std::u16string> texts = [] {
    std::map<std::string, std::u16string> all;
    for (const auto& t : kEnglish) all[t.key] = t.text;
    for (const auto& t : kCompressionEnglish) all[t.key] = t.text;
    // Grid columns take their captions from XELColumnCaption under keys such as "Column_5". An id
    // without a caption gets no entry, and FillListPair then makes up a caption from the number.
    for (std::int32_t id = 1; id <= kGridColumnLast; ++id)
      if (const char16_t* caption = XELColumnCaption(id)) all["Column_" + std::to_string(id)] = caption;
    return all;
  }();
  return texts;
}

// The length is passed on, so the view needs no terminating zero, and the QString holds its own
// copy of the characters.
QString Q(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// Colours are stored with red in the lowest byte, as in a Windows COLORREF: 0xFFE0E0 gives red
// 224, green 224 and blue 255, a light blue. Bits above the lower 24 are ignored.
QColor Rgb(std::uint32_t bgr) {
  return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                static_cast<int>((bgr >> 16) & 0xFF));
}

// The reverse of Rgb; alpha is dropped and the top byte stays 0, so a colour of 24 bits comes back
// unchanged from a trip through both.
std::uint32_t Bgr(const QColor& c) {
  return static_cast<std::uint32_t>(c.red()) | static_cast<std::uint32_t>(c.green()) << 8 |
         static_cast<std::uint32_t>(c.blue()) << 16;
}

// Column 0 of a picture in a colour that the rest of it does not use, so
// that the button's picture has no transparent colour of its own.
void PaintUnusedColumn(QImage& picture) {
  std::uint32_t unused = 0;
  // The search begins at column 1, because column 0 is about to be overwritten and its old colour
  // does not matter. When no free colour is found the picture stays as it was painted.
  if (!XELFindUnusedColor(picture.constBits(), picture.bytesPerLine(), unused, 1, 0, picture.width() - 1,
                          picture.height()))
    return;
  QPainter p(&picture);
  p.setPen(Rgb(unused));
  p.drawLine(0, 0, 0, picture.height() - 1);
}

// A radio group whose stored value has no item shows none chosen.
void ShowItemIndex(XELRadioGroup* group, std::int32_t index) {
  // The index comes from stored options and may lie outside the group, for instance -1 or a number
  // past the last button; the range test keeps it away from SetItemIndex.
  if (index >= 0 && index < static_cast<std::int32_t>(group->buttons.size())) {
    group->SetItemIndex(index);
    return;
  }
  // Qt does not let the checked button of an exclusive group be unchecked, so exclusiveness is
  // lifted around the change and restored for the user's next click.
  for (QRadioButton* b : group->buttons) {
    b->setAutoExclusive(false);
    b->setChecked(false);
    b->setAutoExclusive(true);
  }
}

// Takes a snapshot of a column or sort list for the list functions: the column id from the user
// data, the selection, and the reverse mark. The mark is read back from whether the second cell
// has text, so the "TextYes" text that FillListPair puts there must not be empty.
XELListViewItems ItemsOf(const QTreeWidget* list) {
  XELListViewItems items;
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = list->topLevelItem(i);
    items.push_back({item->data(0, Qt::UserRole).toInt(), item->isSelected(), !item->text(1).isEmpty()});
  }
  return items;
}

// The user data holds the number of the language's entry in the option list, which later calls use
// to find it; the caption goes along with it.
XELLanguageViewItems LanguageItemsOf(const QTreeWidget* list) {
  XELLanguageViewItems items;
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = list->topLevelItem(i);
    items.push_back({item->data(0, Qt::UserRole).toUInt(), item->text(0).toStdU16String(), item->isSelected()});
  }
  return items;
}

// Extended selection lets the arrow buttons act on several rows at once. The headers can be
// neither clicked nor moved, since the order of the rows is the stored order and the columns are
// addressed by position.
QTreeWidget* MakeListView(QWidget* parent) {
  auto* list = new QTreeWidget(parent);
  list->setRootIsDecorated(false);
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->setUniformRowHeights(true);
  list->header()->setSectionsClickable(false);
  list->header()->setSectionsMovable(false);
  list->header()->setStretchLastSection(false);
  list->setFont(QFont(QStringLiteral("Arial"), 8));
  return list;
}

// A style's icon at the sizes a push button draws it (16 pixels, 32 at a
// doubled pixel ratio). The style's own icon holds each picture up to 128
// pixels: the dialog's ten buttons kept most of a megabyte, and the dialog
// is made with the library window, before its first use.
QIcon ButtonIcon(QStyle* style, QStyle::StandardPixmap icon) {
  const QIcon full = style->standardIcon(icon);
  QIcon small;
  for (int side : {16, 32}) small.addPixmap(full.pixmap(QSize(side, side)));
  return small;
}

// The object name is more than a label: TraceGeometry writes the names of the column buttons into
// the trace, so renaming one changes what its readers see.
QPushButton* ArrowButton(QWidget* parent, QStyle::StandardPixmap icon, const char* name) {
  auto* b = new QPushButton(parent);
  b->setIcon(ButtonIcon(parent->style(), icon));
  b->setObjectName(QString::fromLatin1(name));
  b->setFixedWidth(40);
  return b;
}

}  // namespace

// The order of the steps matters. QV_Columns and the texts of siLang1 are set first, because
// BuildImportSheet already asks for the compression names, and Text() answers through QV_Columns
// once that is set. Controls come next, then their texts, then the object names that
// LocaliseWidgetTexts works with.
TQV_Columns::TQV_Columns(QWidget* parent) : vcl::TModalForm(parent) {
  QV_Columns = this;
  for (const auto& [key, text] : EnglishTexts()) siLang1.SetText(key, 1, text);
  // The list headers are not part of ApplyTexts and are renewed apart, for the sheet now in front.
  // The handler uses PageControl, so it must not run before BuildForm has made it.
  siLang1.OnLanguageChanged = [this] {
    ApplyTexts();
    SetListHeaders(PageControl->currentIndex() == static_cast<int>(XELOptionsSheet::Sort));
  };
  BuildForm();
  ApplyTexts();
  // The option groups and the legend take their texts by name.
  const std::pair<XELRadioGroup*, const char*> groups[] = {{RadioGroupShorten, "RadioGroupShorten"},
                                                           {RadioGroupPreview, "RadioGroupPreview"},
                                                           {RadioGroupAuthorTree, "RadioGroupAuthorTree"},
                                                           {RadioGroupComboSort, "RadioGroupComboSort"},
                                                           {RadioGroupAuthorFormat, "RadioGroupAuthorFormat"},
                                                           {RadioGroupRight, "RadioGroupRight"},
                                                           {RadioGroupMiddle, "RadioGroupMiddle"},
                                                           {RadioGroupStorePreview, "RadioGroupStorePreview"},
                                                           {RadioGroupImportWith, "RadioGroupImportWith"},
                                                           {RadioGroupClipboard, "RadioGroupClipboard"}};
  for (const auto& [group, name] : groups) {
    if (group == nullptr) continue;
    group->box->setObjectName(QString::fromLatin1(name));
    // The office suites' names read the same in every language.
    if (group == RadioGroupImportWith) continue;
    // Buttons are named by position, "Item0", "Item1" and so on, so a new choice in the middle of
    // a group shifts the names, and with them the texts, of those after it.
    for (std::size_t i = 0; i < group->buttons.size(); ++i)
      group->buttons[i]->setObjectName(QStringLiteral("Item%1").arg(i));
  }
  for (int i = 0; i < 8; ++i)
    if (LegendLabels[i] != nullptr) LegendLabels[i]->setObjectName(QStringLiteral("LabelLegend%1").arg(i + 1));
  // Comes after the naming above, since a control's object name is what ties it to its translated
  // text.
  vcl::LocaliseWidgetTexts(this, siLang1);

  // The prompts are function members, so they can be replaced without touching the click handlers.
  // Those handlers treat an empty ChooseFont, ChooseColor or ChooseLanguageFiles as a cancelled
  // prompt and an empty Confirm as a "No". On cancel the font or colour passed in is left
  // unchanged.
  ChooseFont = [this](QFont& font) {
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, font, this);
    if (ok) font = chosen;
    return ok;
  };
  ChooseColor = [this](std::uint32_t& colour) {
    const QColor chosen = QColorDialog::getColor(Rgb(colour), this);
    if (!chosen.isValid()) return false;
    colour = Bgr(chosen);
    return true;
  };
  ChooseLanguageFiles = [this](const QString& title, const QString& filter) {
    // The class library's filter "description|mask" in Qt's form.
    const qsizetype bar = filter.indexOf(u'|');
    const QString qtFilter = bar < 0 ? filter : filter.left(bar) + QStringLiteral(";;") + filter.mid(bar + 1);
    std::vector<XELWideString> files;
    for (const QString& f : QFileDialog::getOpenFileNames(this, title, QString(), qtFilter))
      files.emplace_back(f.toStdU16String());
    return files;
  };
  Confirm = [this](const QString& question) {
    return QMessageBox::question(this, windowTitle(), question, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  };
  // Without a main window there are no options to ask, and the answer is yes, so deletions are
  // then confirmed.
  ConfirmationsOn = [] { return QV_Main == nullptr || QV_Main->Options.GetConfirmations() != 0; };
  // LanguagesFolder is read when the function is called, not here, so it may be set afterwards, as
  // the next statement does.
  ReloadLanguageModules = [this](XELOpt& list) { XELLoadLanguageModuleList(list, LanguagesFolder); };
  LanguagesFolder = QV_Main != nullptr ? XELWideString(QV_Main->Folders.LanguagesFolder)
                                       : XELWideString(win::Utf8ToUtf16(win::ProgramFolder() + "/Languages/"));
}

// groups_ owns the XELRadioGroup objects, which Qt would not delete as children, so each group
// that is made has to be added there. They go before the base class destroys the sheets, while
// their boxes still exist.
TQV_Columns::~TQV_Columns() {
  for (XELRadioGroup* g : groups_) delete g;
  if (QV_Columns == this) QV_Columns = nullptr;
}

std::u16string TQV_Columns::Text(const std::string& key) {
  if (QV_Columns != nullptr) return QV_Columns->siLang1.GetText(key);
  // Before the dialog is first opened its texts come from the same places
  // its component would take them: the language files' texts for the
  // dialog, with English from the program. The reader's tool bar and Book
  // page take a few of them at the start, and making the whole dialog for
  // them held up every start and kept it in memory.
  vcl::TsiLangDispatcher& d = vcl::TsiLangDispatcher::Instance();
  // Language 1 is English and is looked up in the program's own table first. LoadedText answers
  // for the other languages and for English keys that the table lacks.
  const auto in = [&](int language) {
    if (language == 1) {
      const auto& english = EnglishTexts();
      if (const auto it = english.find(key); it != english.end()) return it->second;
    }
    return d.LoadedText("TQV_Columns", key, language);
  };
  // An empty text counts as missing: a key that is not translated in the active language falls
  // back to English.
  std::u16string text = in(d.ActiveLanguage());
  return text.empty() ? in(1) : text;
}

// Ten entries in level order, so that an item's index is the level itself, which FormShow and
// FormCloseQuery rely on. Level 1 reads "1 - Fastest" in English, while level 2, which has no name
// there, is just "2".
QStringList TQV_Columns::CompressionLevelItems() {
  QStringList items;
  for (int level = 0; level <= 9; ++level) {
    const std::u16string name = Text("CompressionLevel_" + std::to_string(level));
    items << (name.empty() ? QString::number(level) : QString::number(level) + QStringLiteral(" - ") + Q(name));
  }
  return items;
}

// Rewrites the texts in place instead of refilling the box, so the chosen index survives a change
// of language. Items beyond the shorter of the two lists are left alone.
void TQV_Columns::SetItemTexts(QComboBox* box, const QStringList& items) {
  for (int i = 0; i < box->count() && i < items.size(); ++i)
    if (box->itemText(i) != items[i]) box->setItemText(i, items[i]);
}

// The result of new is not kept, because the constructor stores itself in QV_Columns. The main
// window is handed over as the parent.
TQV_Columns& TQV_Columns::Instance() {
  if (QV_Columns == nullptr) new TQV_Columns(QV_Main);
  return *QV_Columns;
}

// Reads this dialog's own siLang1, whereas Text() also works without a dialog.
QString TQV_Columns::T(const char* key) const {
  return Q(siLang1.GetText(key));
}

// ---------------------------------------------------------------------------
// Building the form.

void TQV_Columns::BuildForm() {
  setObjectName(QStringLiteral("QV_Columns"));
  auto* outer = new QVBoxLayout(this);
  auto* body = new QHBoxLayout();
  outer->addLayout(body, 1);
  TreeView = new QTreeWidget(this);
  TreeView->setHeaderHidden(true);
  TreeView->setFixedWidth(200);
  TreeView->setSelectionMode(QAbstractItemView::SingleSelection);
  // This connection is what opens a page: BuildPageTree merely sets the current item, and
  // TreeViewChange then shows the sheet and fills its lists.
  connect(TreeView, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* current, QTreeWidgetItem*) { TreeViewChange(current); });
  body->addWidget(TreeView);
  PageControl = new QStackedWidget(this);
  body->addWidget(PageControl, 1);
  // Sheets are made before they are added to the stack, and the loop below fixes their indexes.
  // ShowSheet casts an XELOptionsSheet value straight to such an index, so a sheet added in
  // another place would open the wrong page.
  QV_TabSheetColumns = BuildListSheet(false);
  QV_TabSheetSort = BuildListSheet(true);
  QV_TabSheetExport = BuildExportSheet();
  QV_TabSheetVisual = BuildVisualSheet();
  QV_TabSheetOptions = BuildOptionsSheet();
  QV_TabSheetLang = BuildLangSheet();
  QV_TabSheetImportOpt = BuildImportSheet();
  // In the order of XELOptionsSheet.
  for (QWidget* sheet : {QV_TabSheetColumns, QV_TabSheetSort, QV_TabSheetExport, QV_TabSheetVisual, QV_TabSheetOptions,
                         QV_TabSheetLang, QV_TabSheetImportOpt})
    PageControl->addWidget(sheet);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  ButtonOk = new QPushButton(this);
  ButtonCancel = new QPushButton(this);
  ButtonOk->setDefault(true);
  connect(ButtonOk, &QPushButton::clicked, this, [this] { done(vcl::mrOk); });
  connect(ButtonCancel, &QPushButton::clicked, this, [this] { done(vcl::mrCancel); });
  buttons->addWidget(ButtonOk);
  buttons->addWidget(ButtonCancel);
  outer->addLayout(buttons);
  // Sizes are given for 96 dots per inch and scaled: at 120 the window becomes 760 * 120 / 96 =
  // 950 by 675. A display that reports no resolution counts as 96.
  const int ppi = logicalDpiX() > 0 ? logicalDpiX() : 96;
  resize(760 * ppi / 96, 540 * ppi / 96);
}

// Makes the columns sheet and the sort sheet from one layout: available items on the left, chosen
// ones on the right, add and remove between them, up and down at the edge. The flag decides which
// members receive the controls and which handlers the buttons call, so a change to the layout
// affects both sheets.
QWidget* TQV_Columns::BuildListSheet(bool sort) {
  auto* sheet = new QWidget(PageControl);
  auto* layout = new QVBoxLayout(sheet);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* box = new QGroupBox(sheet);
  layout->addWidget(box);
  auto* row = new QHBoxLayout(box);
  QTreeWidget* a = MakeListView(box);
  QTreeWidget* b = MakeListView(box);
  auto* middle = new QVBoxLayout();
  QPushButton* add = ArrowButton(box, QStyle::SP_ArrowRight, sort ? "BitBtnSortA" : "BitBtnColumnsA");
  QPushButton* remove = ArrowButton(box, QStyle::SP_ArrowLeft, sort ? "BitBtnSortB" : "BitBtnColumnsB");
  middle->addStretch(1);
  middle->addWidget(add);
  middle->addWidget(remove);
  middle->addStretch(1);
  auto* right = new QVBoxLayout();
  QPushButton* up = ArrowButton(box, QStyle::SP_ArrowUp, sort ? "BitBtnSortUp" : "BitBtnColumnsUp");
  QPushButton* down = ArrowButton(box, QStyle::SP_ArrowDown, sort ? "BitBtnSortDown" : "BitBtnColumnsDown");
  right->addStretch(1);
  right->addWidget(up);
  right->addWidget(down);
  row->addWidget(a, 1);
  row->addLayout(middle);
  row->addWidget(b, 1);
  row->addLayout(right);
  if (sort) {
    GroupBoxSort = box;
    TntListViewSortA = a;
    TntListViewSortB = b;
    BitBtnSortA = add;
    BitBtnSortB = remove;
    BitBtnSortUp = up;
    BitBtnSortDown = down;
    // Reversing the order has a meaning for sort keys alone, so the columns sheet has no such
    // button and BitBtn1 is set just in this branch.
    BitBtn1 = new QPushButton(box);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setIcon(ButtonIcon(style(), QStyle::SP_BrowserReload));
    BitBtn1->setFixedWidth(40);
    right->addWidget(BitBtn1);
    connect(add, &QPushButton::clicked, this, [this] { BitBtnSortAClick(); });
    connect(remove, &QPushButton::clicked, this, [this] { BitBtnSortBClick(); });
    connect(up, &QPushButton::clicked, this, [this] { BitBtnSortUpClick(); });
    connect(down, &QPushButton::clicked, this, [this] { BitBtnSortDownClick(); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  } else {
    GroupBoxColumns = box;
    TntListViewColumnsA = a;
    TntListViewColumnsB = b;
    BitBtnColumnsA = add;
    BitBtnColumnsB = remove;
    BitBtnColumnsUp = up;
    BitBtnColumnsDown = down;
    connect(add, &QPushButton::clicked, this, [this] { BitBtnColumnsAClick(); });
    connect(remove, &QPushButton::clicked, this, [this] { BitBtnColumnsBClick(); });
    connect(up, &QPushButton::clicked, this, [this] { BitBtnColumnsUpClick(); });
    connect(down, &QPushButton::clicked, this, [this] { BitBtnColumnsDownClick(); });
  }
  right->addStretch(1);
  return sheet;
}

QWidget* TQV_Columns::BuildExportSheet() {
  auto* sheet = new QWidget(PageControl);
  auto* layout = new QVBoxLayout(sheet);
  // Makes one box of file name options and hands the controls back through the references. The two
  // labels stay empty here; ApplyTexts finds them by the order in which they were created, format
  // before length, and expects exactly two in each box.
  auto fileBox = [&](QLineEdit*& format, QLineEdit*& length, QCheckBox*& translit, QCheckBox*& space) {
    auto* box = new QGroupBox(sheet);
    auto* grid = new QGridLayout(box);
    format = new QLineEdit(box);
    length = new QLineEdit(box);
    length->setFixedWidth(60);
    translit = new QCheckBox(box);
    space = new QCheckBox(box);
    grid->addWidget(new QLabel(box), 0, 0);
    grid->addWidget(format, 0, 1, 1, 3);
    grid->addWidget(new QLabel(box), 1, 0);
    grid->addWidget(length, 1, 1);
    grid->addWidget(translit, 1, 2);
    grid->addWidget(space, 1, 3);
    layout->addWidget(box);
    return box;
  };
  // The object name doubles as the text key of the box's title in ApplyTexts.
  fileBox(EditBookFormat, EditBookLength, CheckBoxBookTranslit, CheckBoxBookSpace)->setObjectName("GroupBoxBook");
  fileBox(EditExportFormat, EditExportLength, CheckBoxExportTranslit, CheckBoxExportSpace)
      ->setObjectName("GroupBoxExport");
  // The legend of the name formats: four columns of two field letters,
  // spread over 431 pixels by FormShow.
  auto* legend = new QWidget(sheet);
  legend->setMinimumHeight(40);
  static const char16_t* kFields[8] = {
      u"%A - Author",      u"%T - Title",      u"%C - Category", u"%O - Original filename",
      u"%F - Full Series", u"%S - Sub Series", u"%N - Number",   u"%L - Language"};
  // Labels go in pairs, 2 * c above 2 * c + 1 for legend column c, so "%A" stands over "%T". They
  // have no layout and stay unplaced until LayoutLegend moves them.
  for (int i = 0; i < 8; ++i) LegendLabels[i] = new QLabel(Q(kFields[i]), legend);
  layout->addWidget(legend);
  QString lines;
  const struct {
    char letter;
    const char* name;
  } kIgnore[] = {{'A', " Author"},      {'C', " Category"},   {'T', "Title"},   {'O', " Original filename"},
                 {'F', " Full Series"}, {'S', " Sub Series"}, {'N', " Number"}, {'L', " Language"}};
  for (const auto& l : kIgnore)
    lines += QStringLiteral("*%1\"\" - Ignore text inside inverted commas if%2 is empty\n")
                 .arg(QChar(l.letter))
                 .arg(QString::fromLatin1(l.name));
  lines += QStringLiteral("\\ -      Make directory\n");
  // Appended as it stands and not passed through arg(), so the percent signs of the example reach
  // the label unchanged.
  lines += QStringLiteral("Example: %A - %T - %F     %A - %T*F\" - %F\"     %A\\%A - %T - %F");
  auto* rest = new QLabel(lines, sheet);
  // Named, so that its text is keyed and follows the interface language.
  rest->setObjectName(QStringLiteral("LabelLegendRules"));
  rest->setTextFormat(Qt::PlainText);
  layout->addWidget(rest);
  layout->addStretch(1);
  return sheet;
}

// Builds the font and colour buttons, whose icons are pictures painted by PaintFontSample and
// PaintColorSwatch. The pictures are created at the end, because their sizes are taken from the
// buttons' fixed sizes.
QWidget* TQV_Columns::BuildVisualSheet() {
  auto* sheet = new QWidget(PageControl);
  auto* layout = new QVBoxLayout(sheet);
  auto* fontBox = new QGroupBox(sheet);
  fontBox->setObjectName(QStringLiteral("GroupBoxFont"));
  auto* fontRow = new QHBoxLayout(fontBox);
  SpeedButtonFont = new QToolButton(fontBox);
  SpeedButtonFont->setFixedSize(304, 40);
  SpeedButtonFontColor = new QToolButton(fontBox);
  fontRow->addWidget(SpeedButtonFont);
  fontRow->addWidget(SpeedButtonFontColor);
  fontRow->addStretch(1);
  connect(SpeedButtonFont, &QToolButton::clicked, this, [this] { SpeedButtonFontClick(); });
  connect(SpeedButtonFontColor, &QToolButton::clicked, this, [this] { SpeedButtonFontColorClick(); });
  layout->addWidget(fontBox);
  auto* colourBox = new QGroupBox(sheet);
  colourBox->setObjectName(QStringLiteral("GroupBoxColors"));
  auto* grid = new QGridLayout(colourBox);
  // The index ties a row together: label "LabelColor0" takes its text in ApplyTexts, button 0
  // paints SwatchPicture[0], and its colour is stored under option 272 + 0.
  for (int i = 0; i < 3; ++i) {
    auto* label = new QLabel(colourBox);
    label->setObjectName(QStringLiteral("LabelColor%1").arg(i));
    SpeedButtonColor[i] = new QToolButton(colourBox);
    SpeedButtonColor[i]->setObjectName(QStringLiteral("SpeedButtonColor%1").arg(i));
    SpeedButtonColor[i]->setFixedSize(64, 28);
    connect(SpeedButtonColor[i], &QToolButton::clicked, this, [this, i] { SpeedButtonColorClick(i); });
    grid->addWidget(label, i, 0);
    grid->addWidget(SpeedButtonColor[i], i, 1);
  }
  Button2 = new QPushButton(colourBox);
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  grid->addWidget(Button2, 3, 1);
  grid->setColumnStretch(2, 1);
  layout->addWidget(colourBox);
  RadioGroupShorten = new XELRadioGroup(
      sheet, QStringLiteral("Shorten the Author Name for Column Width"),
      {QStringLiteral("Show Original"), QStringLiteral("Shorten the Name if Column Width is Not Enough")});
  groups_.push_back(RadioGroupShorten);
  layout->addWidget(RadioGroupShorten->box);
  layout->addStretch(1);
  // The pictures: the font button's less 4 each way, a colour button's
  // less 4 across and 6 down; filled with the face colour until painted.
  FontPicture = QImage(SpeedButtonFont->width() - 4, SpeedButtonFont->height() - 4, QImage::Format_BGR888);
  // With the fixed sizes above, the font picture is 300 by 36 pixels and each swatch 60 by 22.
  // PaintUnusedColumn hands the raw bytes to the colour search, so the pixel format is part of
  // that call's input and cannot be changed here alone.
  FontPicture.fill(palette().color(QPalette::Button));
  for (int i = 0; i < 3; ++i) {
    SwatchPicture[i] =
        QImage(SpeedButtonColor[i]->width() - 4, SpeedButtonColor[i]->height() - 6, QImage::Format_BGR888);
    SwatchPicture[i].fill(palette().color(QPalette::Button));
  }
  return sheet;
}

QWidget* TQV_Columns::BuildOptionsSheet() {
  auto* sheet = new QWidget(PageControl);
  auto* grid = new QGridLayout(sheet);
  // Makes a group, places it in the grid and hands it to groups_ for deletion. The position of a
  // text in the items is the number that FormShow and FormCloseQuery exchange with the stored
  // options, so reordering the texts would give saved choices a new meaning.
  auto group = [&](XELRadioGroup*& g, const char* caption, std::vector<QString> items, int row, int column) {
    g = new XELRadioGroup(sheet, QString::fromLatin1(caption), items);
    groups_.push_back(g);
    grid->addWidget(g->box, row, column);
  };
  // Shared by the right and the middle mouse button, which therefore offer the same choices under
  // the same numbers.
  const std::vector<QString> clicks = {QStringLiteral("Move to Author"), QStringLiteral("Move to Category"),
                                       QStringLiteral("Ctrl + Left Mouse Button"),
                                       QStringLiteral("Shift + Left Mouse Button")};
  group(RadioGroupPreview, "Delay before book preview",
        {QStringLiteral("Instant"), QStringLiteral("0.5 Second"), QStringLiteral("1 Second"),
         QStringLiteral("2 Second"), QStringLiteral("5 Sec"), QStringLiteral("Never")},
        0, 0);
  group(RadioGroupAuthorFormat, "Format of the Author with Surname",
        {QStringLiteral("SURNAME Name"), QStringLiteral("SURNAME, Name"), QStringLiteral("Surname Name"),
         QStringLiteral("Surname, Name"), QStringLiteral("Capitalize"), QStringLiteral("Do not change")},
        0, 1);
  group(RadioGroupAuthorTree, "Hierarchy of a tree of authors",
        {QStringLiteral("Author - Series"), QStringLiteral("Alphabet - Author - Series")}, 1, 0);
  group(RadioGroupComboSort, "ComboBox list sorting", {QStringLiteral("Alphabet"), QStringLiteral("Hierarchy")}, 1, 1);
  group(RadioGroupRight, "Right Mouse Button Clicks Do", clicks, 2, 0);
  group(RadioGroupMiddle, "Middle Mouse Button Clicks Do", clicks, 2, 1);
  group(RadioGroupStorePreview, "Store Book Preview in Index", {QStringLiteral("No"), QStringLiteral("16 Lines")}, 3,
        0);
  auto* transactions = new QGroupBox(sheet);
  transactions->setObjectName(QStringLiteral("GroupBoxTransactions"));
  auto* tl = new QVBoxLayout(transactions);
  // The two buttons exclude each other because they have the same parent. FormCloseQuery reads
  // just this one and takes "not checked" as disabled.
  RadioButtonFull = new QRadioButton(transactions);
  RadioButtonDisabled = new QRadioButton(transactions);
  tl->addWidget(RadioButtonFull);
  tl->addWidget(RadioButtonDisabled);
  grid->addWidget(transactions, 3, 1);
  BitBtnShortCuts = new QPushButton(sheet);
  // The keyboard shortcut editor, on its "Library" page.
  connect(BitBtnShortCuts, &QPushButton::clicked, this, [] {
    if (QV_Main != nullptr) QV_Main->EditShortCuts(1);
  });
  grid->addWidget(BitBtnShortCuts, 4, 0, Qt::AlignLeft);
  grid->setRowStretch(5, 1);
  return sheet;
}

// The left list holds the languages to choose from and the right one those in use. The first two
// buttons move entries between the lists; the other two add and remove language files on disk.
QWidget* TQV_Columns::BuildLangSheet() {
  auto* sheet = new QWidget(PageControl);
  auto* row = new QHBoxLayout(sheet);
  TntListViewLangA = MakeListView(sheet);
  TntListViewLangB = MakeListView(sheet);
  BitBtnLangA = ArrowButton(sheet, QStyle::SP_ArrowRight, "BitBtnLangA");
  BitBtnLangB = ArrowButton(sheet, QStyle::SP_ArrowLeft, "BitBtnLangB");
  BitBtnLangPlus = ArrowButton(sheet, QStyle::SP_FileDialogNewFolder, "BitBtnLangPlus");
  BitBtnLangMinus = ArrowButton(sheet, QStyle::SP_TrashIcon, "BitBtnLangMinus");
  auto* middle = new QVBoxLayout();
  middle->addStretch(1);
  for (QPushButton* b : {BitBtnLangA, BitBtnLangB, BitBtnLangPlus, BitBtnLangMinus}) middle->addWidget(b);
  middle->addStretch(1);
  row->addWidget(TntListViewLangA, 1);
  row->addLayout(middle);
  row->addWidget(TntListViewLangB, 1);
  connect(BitBtnLangA, &QPushButton::clicked, this, [this] { BitBtnLangAClick(); });
  connect(BitBtnLangB, &QPushButton::clicked, this, [this] { BitBtnLangBClick(); });
  connect(BitBtnLangPlus, &QPushButton::clicked, this, [this] { BitBtnLangPlusClick(); });
  connect(BitBtnLangMinus, &QPushButton::clicked, this, [this] { BitBtnLangMinusClick(); });
  return sheet;
}

QWidget* TQV_Columns::BuildImportSheet() {
  auto* sheet = new QWidget(PageControl);
  auto* grid = new QGridLayout(sheet);
  // Pointers to the members let one loop create the four edits. The row of each must match the
  // order of importLabels in ApplyTexts, which finds the empty labels by their place in the grid.
  QLineEdit** edits[4] = {&EditDetectChars, &EditParagraphSize, &EditImageWidth, &EditImageHeight};
  for (int i = 0; i < 4; ++i) {
    grid->addWidget(new QLabel(sheet), i, 0);
    *edits[i] = new QLineEdit(sheet);
    (*edits[i])->setFixedWidth(90);
    grid->addWidget(*edits[i], i, 1);
  }
  grid->addWidget(new QLabel(sheet), 4, 0);
  ComboBoxCompression = new QComboBox(sheet);
  ComboBoxCompression->addItems(CompressionLevelItems());
  grid->addWidget(ComboBoxCompression, 4, 1);
  RadioGroupImportWith =
      new XELRadioGroup(sheet, QStringLiteral("Prefer to use for import"),
                        {QStringLiteral("Microsoft Office"), QStringLiteral("Open Office / Libre Office")});
  RadioGroupClipboard = new XELRadioGroup(
      sheet, QStringLiteral("Monitor Clipboard"),
      {QStringLiteral("Disable"), QStringLiteral("Automatical Import"), QStringLiteral("Automatical Import+Activate")});
  groups_.push_back(RadioGroupImportWith);
  groups_.push_back(RadioGroupClipboard);
  grid->addWidget(RadioGroupImportWith->box, 5, 0, 1, 2);
  grid->addWidget(RadioGroupClipboard->box, 6, 0, 1, 2);
  CheckBoxSaveOriginal = new QCheckBox(sheet);
  CheckBoxSkipDuplicates = new QCheckBox(sheet);
  grid->addWidget(CheckBoxSaveOriginal, 7, 0, 1, 2);
  grid->addWidget(CheckBoxSkipDuplicates, 8, 0, 1, 2);
  grid->setRowStretch(9, 1);
  grid->setColumnStretch(2, 1);
  return sheet;
}

// Sets the texts that are keyed by name here, and runs again after each change of language. It
// looks several controls up by object name or grid position without testing for null, so BuildForm
// has to be complete and the names have to match.
void TQV_Columns::ApplyTexts() {
  setWindowTitle(T("TextCaption"));
  ButtonOk->setText(T("ButtonOk"));
  ButtonCancel->setText(T("ButtonCancel"));
  for (auto* box : QV_TabSheetExport->findChildren<QGroupBox*>()) {
    box->setTitle(T(box->objectName().toLatin1().constData()));
    auto labels = box->findChildren<QLabel*>();
    // Children come back in the order of their creation, which puts the format label first. A box
    // with another number of labels is passed over.
    if (labels.size() == 2) {
      labels[0]->setText(T("LabelFormat"));
      labels[1]->setText(T("LabelLength"));
    }
  }
  for (QCheckBox* c : {CheckBoxBookTranslit, CheckBoxExportTranslit}) c->setText(T("LabelTranslit"));
  for (QCheckBox* c : {CheckBoxBookSpace, CheckBoxExportSpace}) c->setText(T("LabelSpace"));
  QV_TabSheetVisual->findChild<QGroupBox*>(QStringLiteral("GroupBoxFont"))->setTitle(T("GroupBoxFont"));
  QV_TabSheetVisual->findChild<QGroupBox*>(QStringLiteral("GroupBoxColors"))->setTitle(T("GroupBoxColors"));
  const char* colourLabels[3] = {"LabelCat", "LabelAuthor", "LabelOther"};
  for (int i = 0; i < 3; ++i)
    QV_TabSheetVisual->findChild<QLabel*>(QStringLiteral("LabelColor%1").arg(i))->setText(T(colourLabels[i]));
  Button2->setText(T("Button2"));
  SpeedButtonFontColor->setText(T("FontColor"));
  QV_TabSheetOptions->findChild<QGroupBox*>(QStringLiteral("GroupBoxTransactions"))
      ->setTitle(T("GroupBoxTransactions"));
  RadioButtonFull->setText(T("RadioFull"));
  RadioButtonDisabled->setText(T("RadioDisabled"));
  BitBtnShortCuts->setText(T("ShortCuts"));
  const char* importLabels[5] = {"LabelDetect", "LabelParagraph", "LabelImageWidth", "LabelImageHeight",
                                 "LabelCompression"};
  // Works as long as column 0 of rows 0 to 4 holds plain labels; a different widget there would
  // make the cast invalid.
  auto* importGrid = static_cast<QGridLayout*>(QV_TabSheetImportOpt->layout());
  for (int i = 0; i < 5; ++i)
    static_cast<QLabel*>(importGrid->itemAtPosition(i, 0)->widget())->setText(T(importLabels[i]));
  CheckBoxSaveOriginal->setText(T("CheckSaveOriginal"));
  CheckBoxSkipDuplicates->setText(T("CheckSkipDuplicates"));
  SetItemTexts(ComboBoxCompression, CompressionLevelItems());
  // The nodes do not exist until the first BuildPageTree, hence the test. After that a new
  // language renames them in place and the current page stays open.
  for (std::int32_t page = 0; page < kOptionsPageCount; ++page)
    if (pageNodes_[page] != nullptr) pageNodes_[page]->setText(0, T(XELOptionsPageAt(page).nodeKey));
}

// ---------------------------------------------------------------------------
// Showing, pages and closing.

void TQV_Columns::showEvent(QShowEvent* e) {
  vcl::TModalForm::showEvent(e);
  // A spontaneous show comes from the window system, for example when a minimised window is
  // restored. Loading then would overwrite what the user has typed since the dialog opened.
  if (!e->spontaneous()) FormShow();
}

void TQV_Columns::done(int result) {
  // Stores the controls before the base class ends the dialog, whatever the result. After Cancel
  // WorkOptions therefore holds the edited values too, and the caller has to go by the result.
  FormCloseQuery();
  vcl::TModalForm::done(result);
}

// Spreads the four legend columns so that the last one ends at 431 pixels. It measures the labels
// at each showing, because translated texts have other widths.
void TQV_Columns::LayoutLegend() {
  int widths[4];
  for (int c = 0; c < 4; ++c) {
    const QFontMetrics m(LegendLabels[2 * c]->font());
    widths[c] = std::max(m.horizontalAdvance(LegendLabels[2 * c]->text()),
                         m.horizontalAdvance(LegendLabels[2 * c + 1]->text()));
  }
  // With widths 80, 90, 100 and 70 the gap is 431 - 340 = 91 and the columns start at 0, 110, 230
  // and 361, the last ending at 361 + 70 = 431. Texts wider than 431 together make the gap
  // negative, and the columns then overlap.
  const int gap = 431 - widths[0] - widths[1] - widths[2] - widths[3];
  const int lefts[4] = {0, widths[0] + gap / 3, widths[0] + widths[1] + (2 * gap) / 3,
                        widths[0] + widths[1] + widths[2] + gap};
  const int line = QFontMetrics(LegendLabels[0]->font()).height() + 2;
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 2; ++r) {
      // adjustSize is needed because no layout manages these labels; without it a longer
      // translation would be cut off at the old size.
      QLabel* label = LegendLabels[2 * c + r];
      label->adjustSize();
      label->move(lefts[c], r * line);
    }
}

// Loads the controls from WorkOptions, so the caller must have filled that before showing the
// dialog. FormCloseQuery is the counterpart: an option shown here has to be gathered there as
// well. The page tree comes last, since setting its current node fills the lists of the page that
// opens.
void TQV_Columns::FormShow() {
  LayoutLegend();
  XELLibraryOptionValues v;
  v.Load(WorkOptions);
  EditBookFormat->setText(Q(v.bookFormat));
  EditExportFormat->setText(Q(v.exportFormat));
  EditBookLength->setText(Q(v.bookMaxLength));
  EditExportLength->setText(Q(v.exportMaxLength));
  CheckBoxBookTranslit->setChecked(v.bookTranslit);
  CheckBoxBookSpace->setChecked(v.bookSpace);
  CheckBoxExportTranslit->setChecked(v.exportTranslit);
  CheckBoxExportSpace->setChecked(v.exportSpace);
  CheckBoxSaveOriginal->setChecked(v.saveOriginal);
  CheckBoxSkipDuplicates->setChecked(v.skipDuplicates);
  ShowItemIndex(RadioGroupPreview, v.previewDelay);
  ShowItemIndex(RadioGroupAuthorTree, v.authorTree);
  ShowItemIndex(RadioGroupComboSort, v.comboSorting);
  ShowItemIndex(RadioGroupAuthorFormat, v.authorFormat);
  ShowItemIndex(RadioGroupShorten, v.shortenAuthor);
  ShowItemIndex(RadioGroupRight, v.rightButton);
  ShowItemIndex(RadioGroupMiddle, v.middleButton);
  ShowItemIndex(RadioGroupStorePreview, v.storePreview);
  (v.fullTransactions ? RadioButtonFull : RadioButtonDisabled)->setChecked(true);
  EditDetectChars->setText(Q(v.detectChars));
  EditParagraphSize->setText(Q(v.paragraphSize));
  EditImageWidth->setText(Q(v.imageWidth));
  EditImageHeight->setText(Q(v.imageHeight));
  // The index equals the level, 0 to 9. A stored value outside that range shows an empty box, and
  // FormCloseQuery then passes -1 on.
  ComboBoxCompression->setCurrentIndex(v.compression >= 0 && v.compression < 10 ? v.compression : -1);
  ShowItemIndex(RadioGroupImportWith, v.importWith);
  ShowItemIndex(RadioGroupClipboard, v.clipboardMonitor);
  // The same defaults stand in Button2Click and must stay equal, or "Default" would give other
  // colours than a fresh set of options. They are in the byte order that Rgb expects.
  const std::uint32_t defaults[3] = {0xE0FFE0, 0xFFE0E0, 0xFFFFFF};
  for (int i = 0; i < 3; ++i)
    PaintColorSwatch(i, WorkOptions.GetUInt(272 + static_cast<std::uint32_t>(i), defaults[i]));
  PaintFontSample();
  BuildPageTree();
}

// Rebuilds the tree at each showing and opens a page picked by XELOptionsPageToSelect from the
// node that was current and from PageToOpen.
void TQV_Columns::BuildPageTree() {
  QTreeWidgetItem* selected = TreeView->currentItem();
  // The old node's data has to be read before clear(), which deletes the item that selected points
  // to.
  const std::int32_t page = XELOptionsPageToSelect(
      selected != nullptr, selected != nullptr ? selected->data(0, Qt::UserRole).toLongLong() : 0, PageToOpen);
  TreeView->clear();
  // The old items are gone, so their pointers are dropped before anything, such as ApplyTexts, can
  // reach for them.
  for (QTreeWidgetItem*& node : pageNodes_) node = nullptr;
  // A child is created under pageNodes_[info.parent], so the order must name a parent before its
  // children; otherwise the child would get a null parent and not appear in the tree. A negative
  // parent marks a top node.
  for (std::int32_t p : XELOptionsTreeOrder()) {
    const XELOptionsPage& info = XELOptionsPageAt(p);
    auto* node = info.parent < 0 ? new QTreeWidgetItem(TreeView) : new QTreeWidgetItem(pageNodes_[info.parent]);
    node->setText(0, T(info.nodeKey));
    // The page number is stored with an offset, and TreeViewChange gives the value to
    // XELOptionsPageOfNode to turn it back into a page.
    node->setData(0, Qt::UserRole, static_cast<qlonglong>(kOptionsNodeDataBase + p));
    pageNodes_[p] = node;
  }
  TreeView->expandAll();
  // Setting the current item runs TreeViewChange, which shows the sheet and fills its lists, so
  // all nodes have to be in place by now.
  TreeView->setCurrentItem(pageNodes_[page]);
}

// Opens the page of a node. A null node is accepted, as it can arrive while the tree is being
// cleared, and XELOptionsPageOfNode decides which page stands for it.
void TQV_Columns::TreeViewChange(QTreeWidgetItem* node) {
  const std::int32_t page =
      XELOptionsPageOfNode(node != nullptr, node != nullptr ? node->data(0, Qt::UserRole).toLongLong() : 0);
  const XELOptionsPage& info = XELOptionsPageAt(page);
  currentPage_ = page;
  ShowSheet(info.sheet);
  // Stays null on pages without a list, and the column and sort buttons do nothing then. Clearing
  // it first keeps the buttons from changing the list of the page just left.
  CurrentList = nullptr;
  if (info.list >= 0) {
    if (info.captionSet != nullptr) {
      // The same sheet serves several sets, so its title names the set: with "TreeSet1" and
      // "TreeSetSort" it reads "Set 1 - Sort" in English.
      const QString caption = T(info.captionSet) + QStringLiteral(" - ") + T(info.captionPart);
      (info.sheet == XELOptionsSheet::Sort ? GroupBoxSort : GroupBoxColumns)->setTitle(caption);
    }
    // A missing list is created, so just opening a page can add an empty node to WorkOptions. The
    // pointer leads into WorkOptions and is of use only while that node exists.
    CurrentList = WorkOptions.FindOrAdd(static_cast<std::uint32_t>(info.list));
    if (info.sheet == XELOptionsSheet::Columns) FillColumnLists();
    if (info.sheet == XELOptionsSheet::Sort) FillSortLists();
    if (info.sheet == XELOptionsSheet::Lang) FillLanguageLists();
  }
  // Set on each page change, so that the language buttons have their list whichever page is open.
  LanguageList = WorkOptions.FindOrAdd(kLangListNode);
  // Waits for the event loop, so that the sheet just shown has been laid out before its positions
  // are read. With this as the context, the call is dropped if the dialog is destroyed first.
  QTimer::singleShot(0, this, [this] { TraceGeometry(); });
}

void TQV_Columns::ShowSheet(XELOptionsSheet sheet) {
  PageControl->setCurrentIndex(static_cast<int>(sheet));
  SetListHeaders(sheet == XELOptionsSheet::Sort);
}

// Sets columns, captions and widths of the lists. The pair on the sheet that is not in front is
// left as it is, because ShowSheet calls this again when that sheet opens; the language lists are
// done each time.
void TQV_Columns::SetListHeaders(bool sort) {
  const int ppi = logicalDpiX() > 0 ? logicalDpiX() : 96;
  const auto scaled = [ppi](int pixels) { return pixels * ppi / 96; };
  const auto header = [&](QTreeWidget* list, const QStringList& labels, std::initializer_list<int> widths) {
    // The column count goes first, since resizeSection needs the sections to exist.
    list->setColumnCount(static_cast<int>(labels.size()));
    list->setHeaderLabels(labels);
    int c = 0;
    for (int w : widths) list->header()->resizeSection(c++, scaled(w));
  };
  if (sort) {
    header(TntListViewSortA, {T("ListA_Caption")}, {180});
    // The second column holds the "Yes" of reversed keys, which ItemsOf reads back. At 120 dots
    // per inch the widths become 182, 62 and 0.
    header(TntListViewSortB, {T("ListB_Caption"), T("Reverse"), QString()}, {146, 50, 0});
  } else {
    header(TntListViewColumnsA, {T("ListA_Caption")}, {180});
    header(TntListViewColumnsB, {T("ListB_Caption")}, {180});
  }
  header(TntListViewLangA, {T("ListC_Caption")}, {180});
  header(TntListViewLangB, {T("ListD_Caption")}, {180});
}

// Gathers the plain controls into a fresh value set and stores it. The set is not loaded from
// WorkOptions first, so a field that is left out here would be stored with its initial value and
// lose the user's setting. Fonts, colours and lists are absent because their buttons have already
// written them.
void TQV_Columns::FormCloseQuery() {
  XELLibraryOptionValues v;
  v.bookFormat = EditBookFormat->text().toStdU16String();
  v.exportFormat = EditExportFormat->text().toStdU16String();
  v.bookMaxLength = EditBookLength->text().toStdU16String();
  v.exportMaxLength = EditExportLength->text().toStdU16String();
  v.bookTranslit = CheckBoxBookTranslit->isChecked();
  v.bookSpace = CheckBoxBookSpace->isChecked();
  v.exportTranslit = CheckBoxExportTranslit->isChecked();
  v.exportSpace = CheckBoxExportSpace->isChecked();
  v.saveOriginal = CheckBoxSaveOriginal->isChecked();
  v.skipDuplicates = CheckBoxSkipDuplicates->isChecked();
  v.previewDelay = RadioGroupPreview->ItemIndex();
  v.authorTree = RadioGroupAuthorTree->ItemIndex();
  v.comboSorting = RadioGroupComboSort->ItemIndex();
  v.authorFormat = RadioGroupAuthorFormat->ItemIndex();
  v.shortenAuthor = RadioGroupShorten->ItemIndex();
  v.rightButton = RadioGroupRight->ItemIndex();
  v.middleButton = RadioGroupMiddle->ItemIndex();
  v.storePreview = RadioGroupStorePreview->ItemIndex();
  v.fullTransactions = RadioButtonFull->isChecked();
  v.detectChars = EditDetectChars->text().toStdU16String();
  v.paragraphSize = EditParagraphSize->text().toStdU16String();
  v.imageWidth = EditImageWidth->text().toStdU16String();
  v.imageHeight = EditImageHeight->text().toStdU16String();
  v.compression = ComboBoxCompression->currentIndex();
  v.importWith = RadioGroupImportWith->ItemIndex();
  v.clipboardMonitor = RadioGroupClipboard->ItemIndex();
  v.Store(WorkOptions);
}

void TQV_Columns::TraceGeometry() {
  // Where the page nodes and the column sheet's controls are on the screen,
  // for the start-up trace that drivers of the running program read.
  if (!isVisible()) return;
  // One line per node, giving page number, left, top, width and height in screen pixels. Nodes not
  // yet built are skipped.
  for (std::int32_t p = 0; p < kOptionsPageCount; ++p) {
    if (pageNodes_[p] == nullptr) continue;
    const QRect r = TreeView->visualItemRect(pageNodes_[p]);
    const QPoint at = TreeView->viewport()->mapToGlobal(r.topLeft());
    XELStartTrace("options node " + std::to_string(p) + " " + std::to_string(at.x()) + " " + std::to_string(at.y()) +
                  " " + std::to_string(r.width()) + " " + std::to_string(r.height()));
  }
  for (QWidget* w : std::initializer_list<QWidget*>{BitBtnColumnsA, BitBtnColumnsB, BitBtnColumnsUp, BitBtnColumnsDown,
                                                    SpeedButtonColor[0], SpeedButtonColor[1], SpeedButtonColor[2],
                                                    ButtonOk, ButtonCancel}) {
    const QPoint at = w->mapToGlobal(QPoint(0, 0));
    // The two closing buttons have no object name, so they get fixed names in the trace.
    const std::string name = w == ButtonOk ? "OK" : w == ButtonCancel ? "Cancel" : w->objectName().toStdString();
    XELStartTrace("options button " + name + " " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " " +
                  std::to_string(w->width()) + " " + std::to_string(w->height()));
  }
  for (QTreeWidget* list : {TntListViewColumnsA, TntListViewColumnsB}) {
    const QPoint at = list->viewport()->mapToGlobal(QPoint(0, 0));
    // The first row stands for the others, as the lists use uniform row heights; 0 tells the
    // reader that the list is empty.
    const int row = list->topLevelItemCount() > 0 ? list->visualItemRect(list->topLevelItem(0)).height() : 0;
    XELStartTrace(std::string("options list ") + (list == TntListViewColumnsA ? "A " : "B ") + std::to_string(at.x()) +
                  " " + std::to_string(at.y()) + " " + std::to_string(list->viewport()->width()) + " " +
                  std::to_string(row));
  }
}

// ---------------------------------------------------------------------------
// Column and sort-key lists.

void TQV_Columns::FillListPair(QTreeWidget* a, QTreeWidget* b, bool sort) {
  // Pages without a list leave both views as they are.
  if (CurrentList == nullptr) return;
  // The old rows are read before the views are cleared, because they carry the user's selection.
  // XELFillListViews gets them together with the option list, and what it leaves in the two
  // variables is then shown.
  XELListViewItems available = ItemsOf(a), selected = ItemsOf(b);
  XELFillListViews(CurrentList, sort, available, selected);
  const auto put = [this](QTreeWidget* list, const XELListViewItems& items) {
    // Holds back repainting while the rows are replaced; it has to be switched on again at the end
    // or the list would stay frozen.
    list->setUpdatesEnabled(false);
    list->clear();
    for (const XELListViewItem& i : items) {
      auto* item = new QTreeWidgetItem(list);
      const QString caption = T(("Column_" + std::to_string(i.column)).c_str());
      // A column without any caption still gets a readable row, such as "Column 5", so it can be
      // told apart and removed.
      item->setText(0, caption.isEmpty() ? QStringLiteral("Column %1").arg(i.column) : caption);
      if (i.reverse) item->setText(1, T("TextYes"));
      item->setData(0, Qt::UserRole, i.column);
      // The selection can be set because the item already belongs to the list. Keeping it lets the
      // user press an arrow button several times for the same rows.
      item->setSelected(i.selected);
    }
    list->setUpdatesEnabled(true);
  };
  put(a, available);
  put(b, selected);
}

void TQV_Columns::FillColumnLists() {
  FillListPair(TntListViewColumnsA, TntListViewColumnsB, false);
}

void TQV_Columns::FillSortLists() {
  FillListPair(TntListViewSortA, TntListViewSortB, true);
}

// Like the handlers that follow, it changes the option list and never the views: it hands over the
// rows with their selection, then fills both views again from the list, so that what is shown is
// what is stored.
void TQV_Columns::BitBtnColumnsAClick() {
  if (CurrentList == nullptr) return;
  XELListAddSelected(CurrentList, ItemsOf(TntListViewColumnsA));
  FillColumnLists();
}

// Reads the right list, since just chosen columns can be taken out; the refill moves them back
// among the available ones.
void TQV_Columns::BitBtnColumnsBClick() {
  if (CurrentList == nullptr) return;
  XELListRemoveSelected(CurrentList, ItemsOf(TntListViewColumnsB));
  FillColumnLists();
}

// The last argument is the direction, true for up and false for down. The order of the right list
// is the stored order, so a move changes the option list directly.
void TQV_Columns::BitBtnColumnsUpClick() {
  if (CurrentList == nullptr) return;
  XELListMoveSelected(CurrentList, ItemsOf(TntListViewColumnsB), true);
  FillColumnLists();
}

void TQV_Columns::BitBtnColumnsDownClick() {
  if (CurrentList == nullptr) return;
  XELListMoveSelected(CurrentList, ItemsOf(TntListViewColumnsB), false);
  FillColumnLists();
}

// The sort handlers mirror the column handlers on their own pair of views. CurrentList is the same
// member for both, and TreeViewChange has pointed it at the sort list when this sheet is open.
void TQV_Columns::BitBtnSortAClick() {
  if (CurrentList == nullptr) return;
  XELListAddSelected(CurrentList, ItemsOf(TntListViewSortA));
  FillSortLists();
}

void TQV_Columns::BitBtnSortBClick() {
  if (CurrentList == nullptr) return;
  XELListRemoveSelected(CurrentList, ItemsOf(TntListViewSortB));
  FillSortLists();
}

void TQV_Columns::BitBtnSortUpClick() {
  if (CurrentList == nullptr) return;
  XELListMoveSelected(CurrentList, ItemsOf(TntListViewSortB), true);
  FillSortLists();
}

void TQV_Columns::BitBtnSortDownClick() {
  if (CurrentList == nullptr) return;
  XELListMoveSelected(CurrentList, ItemsOf(TntListViewSortB), false);
  FillSortLists();
}

// Switches the selected sort keys between normal and reversed order; the refill shows the change
// as "Yes" in the second column.
void TQV_Columns::BitBtn1Click() {
  if (CurrentList == nullptr) return;
  XELListToggleReverse(CurrentList, ItemsOf(TntListViewSortB));
  FillSortLists();
}

// ---------------------------------------------------------------------------
// Font and colours.

QFont TQV_Columns::MakeLibraryFont() const {
  // Options 265, 266, 268 and 269 hold family, point size, bold and italic. The fallbacks, Arial
  // at 8 points, plain, match what Button2Click stores.
  QFont font(QString::fromStdString(WorkOptions.GetAnsiString(265, "Arial")));
  // Qt rejects a point size of 0 or less, so a damaged or zero value is raised to 1.
  font.setPointSize(std::max(1, WorkOptions.GetInt(266, 8)));
  font.setBold(WorkOptions.GetBool(268, false));
  font.setItalic(WorkOptions.GetBool(269, false));
  return font;
}

void TQV_Columns::PaintFontSample() {
  // Paints the sample alphabet in the chosen font onto the button's picture. The painter lives in
  // its own block because it must be finished before PaintUnusedColumn reads the pixels and opens
  // a second painter on the same image.
  QImage& picture = FontPicture;
  {
    QPainter p(&picture);
    p.setFont(MakeLibraryFont());
    // Starts at column 1 and leaves column 0 to PaintUnusedColumn.
    p.fillRect(QRect(1, 0, picture.width() - 2, picture.height()), Qt::white);
    static const QString kSample = QStringLiteral("AaBbCcDdEeFfGgHhIiJjKkLlMmNnOoPpQqRrSsTtUuVvWwXxYyZz");
    const QFontMetrics m(p.font());
    const int h = m.height();
    // Centres the text: with a picture 36 high and a font 16 high, y is (34 - 16) / 2 + 1 = 10. A
    // font taller than the picture starts at 1 and is cut off at the bottom. drawText wants the
    // baseline, hence the added ascent.
    const int y = std::max(0, (picture.height() - 2 - h) / 2) + 1;
    p.setPen(Qt::black);
    p.drawText(2, y + m.ascent(), kSample);
  }
  PaintUnusedColumn(picture);
  SpeedButtonFont->setIconSize(picture.size());
  SpeedButtonFont->setIcon(QPixmap::fromImage(picture));
  SpeedButtonFont->update();
}

// Paints the colour into the button's kept picture and shows it as the icon. The picture is also
// the source from which SpeedButtonColorClick reads the current colour, so the two methods belong
// together.
void TQV_Columns::PaintColorSwatch(std::int32_t which, std::uint32_t colour) {
  QImage& picture = SwatchPicture[which];
  {
    QPainter p(&picture);
    p.fillRect(QRect(1, 0, picture.width() - 2, picture.height()), Rgb(colour));
  }
  PaintUnusedColumn(picture);
  SpeedButtonColor[which]->setIconSize(picture.size());
  SpeedButtonColor[which]->setIcon(QPixmap::fromImage(picture));
  SpeedButtonColor[which]->update();
}

// The font dialog opens with the stored font, and a cancelled choice leaves options and sample
// untouched. The sample is painted after the options are written, because PaintFontSample reads
// the font from them.
void TQV_Columns::SpeedButtonFontClick() {
  QFont font = MakeLibraryFont();
  if (!ChooseFont || !ChooseFont(font)) return;
  WorkOptions.SetAnsiString(265, font.family().toStdString());
  // pointSize() is -1 for a font whose size was set in pixels; 8, the default size, is stored
  // instead.
  WorkOptions.SetInt(266, font.pointSize() > 0 ? font.pointSize() : 8);
  // Fonts carry no character set here; the default one is kept.
  WorkOptions.SetInt(267, 1);
  WorkOptions.SetBool(268, font.bold());
  WorkOptions.SetBool(269, font.italic());
  PaintFontSample();
}

// Black, 0, is the starting colour when none is stored. Nothing is repainted, since this button
// shows a text and not its colour.
void TQV_Columns::SpeedButtonFontColorClick() {
  std::uint32_t colour = WorkOptions.GetUInt(271, 0);
  if (!ChooseColor || !ChooseColor(colour)) return;
  WorkOptions.SetUInt(271, colour);
}

void TQV_Columns::SpeedButtonColorClick(std::int32_t which) {
  // Pixel (1, 1) lies inside the swatch. Column 0 would give the unused colour that
  // PaintUnusedColumn put there.
  const QColor shown = SwatchPicture[which].pixelColor(1, 1);
  std::uint32_t colour = Bgr(shown);
  if (!ChooseColor || !ChooseColor(colour)) return;
  WorkOptions.SetUInt(272 + static_cast<std::uint32_t>(which), colour);
  PaintColorSwatch(which, colour);
}

// Writes the default font and tree colours into WorkOptions at once and paints them again. The
// font colour under 271 is not reset.
void TQV_Columns::Button2Click() {
  WorkOptions.SetAnsiString(265, "Arial");
  WorkOptions.SetInt(266, 8);
  WorkOptions.SetInt(267, 1);
  WorkOptions.SetBool(268, false);
  WorkOptions.SetBool(269, false);
  PaintFontSample();
  const std::uint32_t defaults[3] = {0xE0FFE0, 0xFFE0E0, 0xFFFFFF};
  for (int i = 0; i < 3; ++i) {
    WorkOptions.SetUInt(272 + static_cast<std::uint32_t>(i), defaults[i]);
    PaintColorSwatch(i, defaults[i]);
  }
}

// ---------------------------------------------------------------------------
// Language modules.

void TQV_Columns::FillLanguageLists() {
  XELLanguageViewItems available, selected;
  // Reads through CurrentList, while the buttons below change LanguageList; a refill shows their
  // changes as long as both point to the same node, as they must on the languages page.
  XELFillLanguageViews(CurrentList, available, selected);
  const auto put = [](QTreeWidget* list, const XELLanguageViewItems& items) {
    list->setUpdatesEnabled(false);
    list->clear();
    // Unlike the column lists, the rows come back without a selection, so the user selects anew
    // after each step.
    for (const XELLanguageViewItem& i : items) {
      auto* item = new QTreeWidgetItem(list);
      item->setText(0, Q(i.caption));
      item->setData(0, Qt::UserRole, i.entry);
    }
    list->setUpdatesEnabled(true);
  };
  put(TntListViewLangA, available);
  put(TntListViewLangB, selected);
}

// Marks the languages selected on the left as enabled; the next method clears the mark for those
// selected on the right. The lists are then refilled from the option list.
void TQV_Columns::BitBtnLangAClick() {
  if (LanguageList == nullptr) return;
  XELLanguageEnableSelected(LanguageList, LanguageItemsOf(TntListViewLangA), true);
  FillLanguageLists();
}

void TQV_Columns::BitBtnLangBClick() {
  if (LanguageList == nullptr) return;
  XELLanguageEnableSelected(LanguageList, LanguageItemsOf(TntListViewLangB), false);
  FillLanguageLists();
}

// Copies chosen language files into the languages folder, reads the folder's list again and shows
// it.
void TQV_Columns::BitBtnLangPlusClick() {
  if (LanguageList == nullptr) return;
  // Goes on if either call reports success, so a folder that already exists is enough. Without a
  // folder the user is not asked for files.
  if (!XELForceDirectories(LanguagesFolder) && !XELDirectoryExists(LanguagesFolder)) return;
  const std::vector<XELWideString> files =
      ChooseLanguageFiles ? ChooseLanguageFiles(T("CopyLangTitle"), T("CopyLangFilter")) : std::vector<XELWideString>();
  // A cancelled dialog gives no files and leaves the list as it was.
  if (files.empty()) return;
  // Failed copies are skipped; the list shows what the folder holds.
  XELAddLanguageModuleFiles(files, LanguagesFolder, *LanguageList);
  if (ReloadLanguageModules) ReloadLanguageModules(*LanguageList);
  FillLanguageLists();
}

// Deletes the files of the languages selected in the left list. One that stands in the right list
// has to be moved over before it can be deleted.
void TQV_Columns::BitBtnLangMinusClick() {
  if (LanguageList == nullptr) return;
  // The question is skipped when confirmations are off. When they are on, anything but a clear
  // "Yes" stops here, before a file is touched.
  if (ConfirmationsOn && ConfirmationsOn() && !(Confirm && Confirm(T("Ask00")))) return;
  // Names first: every deletion reloads the list and renumbers it.
  std::vector<XELWideString> names;
  for (const XELLanguageViewItem& item : LanguageItemsOf(TntListViewLangA))
    if (item.selected)
      if (const XELOpt* entry = LanguageList->Find(item.entry))
        names.emplace_back(entry->GetWideString(kLangListFileName, {}));
  for (const XELWideString& name : names) XELRemoveLanguageModuleFile(name, LanguagesFolder, *LanguageList);
  // A last reload after the deletions brings the option list in line with the folder before it is
  // shown.
  if (ReloadLanguageModules) ReloadLanguageModules(*LanguageList);
  FillLanguageLists();
}
