/*
 * Runs the dialog that exports marked library books to text, HTML, word-processor or e-book files,
 * and the batch loop behind it. Control changes go through small handlers into Text.settings, and
 * handlers that change the layout rebuild the preview from the book held in Text. A batch filters
 * the rows, shows the window on the first book, saves the options, then prepares, writes and
 * releases each book in turn through Writer, which works on the same Text object. PrepareBook
 * returns true on failure, and ReleaseBook follows each use of a book. One window instance is kept
 * between runs, so state such as the chosen code page outlives a showing.
 */
#include "TQV_Export.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <charconv>

#include "TQV_Main.h"
#include "TQV_Progress.h"
#include "XEL_FilesSystem.h"
#include "XEL_Library.h"
#include "XEL_LibraryFile.h"
#include "XEL_Options.h"
#include "XEL_StartUp.h"
#include "import/XEL_Language.h"
#include "import/windows/TQV_Password.h"
#include "library_ui/windows/XEL_MainLibraryOptions.h"
#include "platform/vcl/vcl_widget_texts.h"

// Set by the constructor and cleared by the destructor; Instance() creates the window on first
// use.
TQV_Export* QV_Export = nullptr;

namespace {

// One interface text: the key is the name looked up through siLang1, and the English string is
// registered as language 1 by the constructor.
struct LocalText {
  const char* key;
  const char16_t* english;
};

// English here; the other interface languages come from the localisation files.
const LocalText kTexts[] = {
    {"TextCaption", u"Export the Book"},
    {"TextExport", u"Export"},
    {"TextSelectDir", u"Select the destination directory"},
    {"TextNotWritten", u"These books were not written:"},
    {"TextNoConverter", u"No office suite converted these books; their text files stay in the folder:"},
    {"TextNoEBook",
     u"No e-book compiler is installed here (install pandoc, or calibre for its ebook-convert); the text files were "
     u"written:"},
    {"TextEBookFailed", u"The e-book compiler made no e-book of these books; their text files stay in the folder:"},
    {"TextCharsReplaced",
     u"The chosen code page cannot hold some characters of these books; they were written as \"?\":"},
    {"RadioGroupBookmark", u"Export Mode"},
    {"RadioGroupDest", u"File Format"},
    {"RadioGroupFormat", u"Text Formating"},
    {"RadioGroupSpaces", u"Spaces"},
    {"RadioGroupHyphen", u"Hyphenations"},
    {"RadioGroupAlign", u"Alingment"},
    {"RadioGroupAddCR", u"Add empty lines"},
    {"GroupBoxMaxWidth", u"Maximum Line Width"},
    {"RadioButtonUnlim", u"Unlimited"},
    {"RadioButtonLimited", u"Limited"},
    {"LabelIndent", u"First Line Indent"},
    {"LabelNumOfPreview", u"Number of Preview Lines"},
    {"LabelPath", u"Export Directory"},
    {"ButtonBrowse", u"Browse"},
    {"LabelCodepage", u"Codepage"},
    {"LabelWordWrap", u"Word Wrapped preview"},
    {"ButtonExport", u"Export"},
    {"ButtonCancel", u"Cancel"},
};

// A decimal number as the window accepts it; `invalid` for any other text.
std::int32_t Decimal(const QString& text, std::int32_t invalid) {
  // The whole trimmed text must be one number: " 70 " gives 70, while "70x", an empty field or a
  // value beyond 32 bits gives `invalid`. from_chars does not take a leading plus sign, so it is
  // stepped over first.
  const std::string s = text.trimmed().toStdString();
  std::int32_t value = 0;
  const char* begin = s.data();
  if (!s.empty() && s[0] == '+') ++begin;
  const auto [end, ec] = std::from_chars(begin, s.data() + s.size(), value);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return invalid;
  return value;
}

}  // namespace

// ---------------------------------------------------------------------------

XELRadioGroup::XELRadioGroup(QWidget* parent, const QString& caption, const std::vector<QString>& items) {
  // The box and its buttons belong to the Qt parent, but the group object itself does not. The
  // click lambdas hold `this`, so the group has to live as long as its buttons can be clicked.
  box = new QGroupBox(caption, parent);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(6, 2, 6, 2);
  layout->setSpacing(0);
  for (const QString& item : items) {
    auto* b = new QRadioButton(item, box);
    layout->addWidget(b);
    // `clicked` comes from the user only, not from setChecked(), which is why SetItemIndex calls
    // OnClick itself.
    QObject::connect(b, &QRadioButton::clicked, box, [this] {
      if (OnClick) OnClick();
    });
    buttons.push_back(b);
  }
}

// Returns -1 when no button is checked, so callers that compare with 0 then see false.
std::int32_t XELRadioGroup::ItemIndex() const {
  for (std::size_t i = 0; i < buttons.size(); ++i)
    if (buttons[i]->isChecked()) return static_cast<std::int32_t>(i);
  return -1;
}

void XELRadioGroup::SetItemIndex(std::int32_t index) {
  // An index out of range, such as one from a damaged configuration, leaves the selection alone
  // and runs no handler.
  if (index < 0 || index >= static_cast<std::int32_t>(buttons.size())) return;
  buttons[static_cast<std::size_t>(index)]->setChecked(true);
  // Runs even if the button was already checked, so loading options brings the settings into line
  // with the controls.
  if (OnClick) OnClick();
}

// ---------------------------------------------------------------------------

TQV_Export::TQV_Export(QWidget* parent) : vcl::TForm(parent), Writer(Text) {
  // Builds the controls with their defaults first and connects the handlers only near the end, so
  // that setting a default here triggers no handler and no preview.
  QV_Export = this;
  // The English texts have to be registered before LocaliseWidgetTexts and ApplyTexts look them up
  // below.
  for (const LocalText& t : kTexts) siLang1.SetText(t.key, 1, t.english);
  siLang1.OnLanguageChanged = [this] { ApplyTexts(); };
  setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
  setWindowModality(Qt::ApplicationModal);
  resize(640, 459);
  const double dpi =
      QGuiApplication::primaryScreen() != nullptr ? QGuiApplication::primaryScreen()->logicalDotsPerInch() : 96.0;
  // The minimum width follows the screen's resolution: 640 pixels at 96 dpi become 800 at 120 dpi.
  setMinimumWidth(static_cast<int>(640 * dpi / 96));

  auto* central = new QWidget(this);
  setCentralWidget(central);
  auto* top = new QVBoxLayout(central);
  auto* grid = new QGridLayout();
  top->addLayout(grid);

  RadioGroupBookmark =
      new XELRadioGroup(central, {}, {"Only text", "Only bookmarks", "Text and bookmarks", "Text mixed by bookmarks"});
  RadioGroupDest = new XELRadioGroup(central, {}, {"TXT", "HTML", "MS Word", "E-Book"});
  RadioGroupFormat = new XELRadioGroup(central, {}, {"DOS - Reformat", "WIN - Original"});
  RadioGroupSpaces = new XELRadioGroup(central, {}, {"Reformat", "Original"});
  RadioGroupHyphen = new XELRadioGroup(central, {}, {"Remove", "Do not remove"});
  RadioGroupAlign = new XELRadioGroup(central, {}, {"Full", "Left"});
  RadioGroupAddCR = new XELRadioGroup(central, {}, {"Enabled", "Disabled"});
  // Checks the buttons directly rather than through SetItemIndex, since these are only starting
  // defaults.
  for (XELRadioGroup* g : {RadioGroupBookmark, RadioGroupDest, RadioGroupFormat, RadioGroupSpaces, RadioGroupHyphen,
                           RadioGroupAlign, RadioGroupAddCR})
    g->buttons[0]->setChecked(true);
  // The groups' items take their texts by name; the format names read the
  // same in every language.
  const std::pair<XELRadioGroup*, const char*> named[] = {
      {RadioGroupBookmark, "RadioGroupBookmark"}, {RadioGroupDest, "RadioGroupDest"},
      {RadioGroupFormat, "RadioGroupFormat"},     {RadioGroupSpaces, "RadioGroupSpaces"},
      {RadioGroupHyphen, "RadioGroupHyphen"},     {RadioGroupAlign, "RadioGroupAlign"},
      {RadioGroupAddCR, "RadioGroupAddCR"}};
  // Object names are the keys by which the items find their translations, so they must be set
  // before LocaliseWidgetTexts. For the file formats the loop starts at 3: "TXT", "HTML" and "MS
  // Word" stay unnamed and only "E-Book" becomes "Item3".
  for (const auto& [group, name] : named) {
    group->box->setObjectName(QString::fromLatin1(name));
    for (std::size_t i = group == RadioGroupDest ? 3 : 0; i < group->buttons.size(); ++i)
      group->buttons[i]->setObjectName(QStringLiteral("Item%1").arg(i));
  }
  vcl::LocaliseWidgetTexts(central, siLang1);
  // Overrides the first-item default set above: empty lines start as "Disabled".
  RadioGroupAddCR->buttons[1]->setChecked(true);
  grid->addWidget(RadioGroupBookmark->box, 0, 0, 2, 1);
  grid->addWidget(RadioGroupDest->box, 0, 1, 2, 1);
  grid->addWidget(RadioGroupFormat->box, 0, 2);
  grid->addWidget(RadioGroupSpaces->box, 1, 2);
  grid->addWidget(RadioGroupHyphen->box, 0, 3);
  grid->addWidget(RadioGroupAlign->box, 1, 3);
  // Five columns of groups do not fit 640 pixels with their texts whole:
  // the empty lines and the width go below the others.
  grid->addWidget(RadioGroupAddCR->box, 2, 0);

  GroupBoxMaxWidth = new QGroupBox(central);
  auto* widthLayout = new QHBoxLayout(GroupBoxMaxWidth);
  RadioButtonUnlim = new QRadioButton(GroupBoxMaxWidth);
  RadioButtonLimited = new QRadioButton(GroupBoxMaxWidth);
  RadioButtonLimited->setChecked(true);
  EditLineWidth = new QLineEdit(QStringLiteral("70"), GroupBoxMaxWidth);
  EditLineWidth->setMaximumWidth(48);
  widthLayout->addWidget(RadioButtonUnlim);
  widthLayout->addWidget(RadioButtonLimited);
  widthLayout->addWidget(EditLineWidth);
  grid->addWidget(GroupBoxMaxWidth, 2, 1, 1, 3);

  auto* row = new QHBoxLayout();
  LabelIndent = new QLabel(central);
  EditIndent = new QLineEdit(QStringLiteral("4"), central);
  EditIndent->setMaximumWidth(40);
  LabelNumOfPreview = new QLabel(central);
  EditNumOfPreview = new QLineEdit(QStringLiteral("100"), central);
  EditNumOfPreview->setMaximumWidth(48);
  LabelCodepage = new QLabel(central);
  ComboBoxCodepage = new QComboBox(central);
  ComboBoxCodepage->setMinimumWidth(200);
  // The signal also fires when the program fills the list or selects an entry. settingCodepage_
  // marks those changes, so that only a user's pick sets codepageChosen_.
  connect(ComboBoxCodepage, &QComboBox::currentIndexChanged, this, [this] {
    if (!settingCodepage_) codepageChosen_ = true;
  });
  for (QWidget* w : std::initializer_list<QWidget*>{LabelIndent, EditIndent, LabelNumOfPreview, EditNumOfPreview,
                                                    LabelCodepage, ComboBoxCodepage})
    row->addWidget(w);
  row->addStretch();
  top->addLayout(row);

  auto* pathRow = new QHBoxLayout();
  LabelPath = new QLabel(central);
  TntEditPath = new QLineEdit(central);
  ButtonBrowse = new QPushButton(central);
  ButtonExport = new QPushButton(central);
  ButtonExport->setDefault(true);
  ButtonCancel = new QPushButton(central);
  for (QWidget* w : std::initializer_list<QWidget*>{LabelPath, TntEditPath, ButtonBrowse, ButtonExport, ButtonCancel})
    pathRow->addWidget(w);
  top->addLayout(pathRow);

  auto* wrapRow = new QHBoxLayout();
  CheckBoxWordWrap = new QCheckBox(central);
  CheckBoxWordWrap->setChecked(true);
  LabelWordWrap = new QLabel(central);
  // A QLabel has no click signal; eventFilter catches the mouse release and toggles the check box.
  LabelWordWrap->installEventFilter(this);
  wrapRow->addWidget(CheckBoxWordWrap);
  wrapRow->addWidget(LabelWordWrap);
  wrapRow->addStretch();
  top->addLayout(wrapRow);

  TntMemo1 = new QPlainTextEdit(central);
  TntMemo1->setReadOnly(true);
  TntMemo1->setMinimumHeight(50);
  TntMemo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  TntMemo1->setFont(QFont(QStringLiteral("Courier New"), 10));
  top->addWidget(TntMemo1, 1);

  RadioGroupBookmark->OnClick = [this] { RadioGroupBookmarkClick(); };
  RadioGroupDest->OnClick = [this] { RadioGroupDestClick(); };
  RadioGroupFormat->OnClick = [this] { RadioGroupFormatClick(); };
  RadioGroupSpaces->OnClick = [this] { RadioGroupSpacesClick(); };
  RadioGroupHyphen->OnClick = [this] { RadioGroupHyphenClick(); };
  RadioGroupAlign->OnClick = [this] { RadioGroupAlignClick(); };
  RadioGroupAddCR->OnClick = [this] { RadioGroupAddCRClick(); };
  // The two width buttons exclude each other, so the toggled signal of this one covers a change in
  // either direction.
  connect(RadioButtonUnlim, &QRadioButton::toggled, this, [this] { RadioButtonUnlimClick(); });
  connect(EditLineWidth, &QLineEdit::textChanged, this, [this] { EditLineWidthClick(); });
  connect(EditIndent, &QLineEdit::textChanged, this, [this] { EditIndentChange(); });
  connect(EditNumOfPreview, &QLineEdit::textChanged, this, [this] { EditNumOfPreviewChange(); });
  connect(CheckBoxWordWrap, &QCheckBox::toggled, this, [this] { CheckBoxWordWrapClick(); });
  connect(ButtonBrowse, &QPushButton::clicked, this, [this] { ButtonBrowseClick(); });
  connect(ButtonExport, &QPushButton::clicked, this, [this] { ButtonExportClick(); });
  connect(ButtonCancel, &QPushButton::clicked, this, [this] { ModalResult = mrCancel; });

  // The folder question is a replaceable function, so a caller can supply an answer without a
  // dialog.
  PickFolder = [this](const QString& title) { return QFileDialog::getExistingDirectory(nullptr, title); };
  (void)this;
  ApplyTexts();
}

TQV_Export::~TQV_Export() {
  // Frees the book first, then the radio groups, which have no Qt parent to delete them; their
  // boxes go with the window.
  Text.ReleaseBook();
  for (XELRadioGroup* g : {RadioGroupBookmark, RadioGroupDest, RadioGroupFormat, RadioGroupSpaces, RadioGroupHyphen,
                           RadioGroupAlign, RadioGroupAddCR})
    delete g;
  if (QV_Export == this) QV_Export = nullptr;
}

TQV_Export& TQV_Export::Instance() {
  // The constructor stores the new object in QV_Export, so the result of `new` is not kept here.
  // The saved options are read only at this creation; later calls return the window as the last
  // run left it.
  if (QV_Export == nullptr) {
    new TQV_Export(QV_Main);
    // The options kept in the configuration since the last run.
    if (QV_Main != nullptr)
      if (const XELOpt* tree = QV_Main->CarriedConfig.Find(kExportConfigId)) QV_Export->LoadOptions(*tree);
  }
  return *QV_Export;
}

QString TQV_Export::Localised(const char* key) const {
  return QString::fromStdU16String(siLang1.GetText(key));
}

// Sets the captions for the current language; runs once from the constructor and again on each
// language change. Control names serve as the text keys.
void TQV_Export::ApplyTexts() {
  SetCaption(Localised("TextCaption"));
  RadioGroupBookmark->box->setTitle(Localised("RadioGroupBookmark"));
  RadioGroupDest->box->setTitle(Localised("RadioGroupDest"));
  RadioGroupFormat->box->setTitle(Localised("RadioGroupFormat"));
  RadioGroupSpaces->box->setTitle(Localised("RadioGroupSpaces"));
  RadioGroupHyphen->box->setTitle(Localised("RadioGroupHyphen"));
  RadioGroupAlign->box->setTitle(Localised("RadioGroupAlign"));
  RadioGroupAddCR->box->setTitle(Localised("RadioGroupAddCR"));
  GroupBoxMaxWidth->setTitle(Localised("GroupBoxMaxWidth"));
  RadioButtonUnlim->setText(Localised("RadioButtonUnlim"));
  RadioButtonLimited->setText(Localised("RadioButtonLimited"));
  LabelIndent->setText(Localised("LabelIndent"));
  LabelNumOfPreview->setText(Localised("LabelNumOfPreview"));
  LabelPath->setText(Localised("LabelPath"));
  ButtonBrowse->setText(Localised("ButtonBrowse"));
  LabelCodepage->setText(Localised("LabelCodepage"));
  LabelWordWrap->setText(Localised("LabelWordWrap"));
  ButtonExport->setText(Localised("ButtonExport"));
  ButtonCancel->setText(Localised("ButtonCancel"));
}

// The result can be null, so each caller tests it before reading or storing an option.
XELOpt* TQV_Export::Options() {
  return XELMainLibraryOptions(LibraryOptions);
}

// ---------------------------------------------------------------------------
// Showing and closing.

void TQV_Export::FillCodepages() {
  // Clearing and filling the list changes the current index; the flag keeps those signals from
  // counting as the user's choice.
  settingCodepage_ = true;
  ComboBoxCodepage->clear();
  // Prefers the main window's list and builds one only when there is no main window or its list is
  // empty.
  const bool fromMain = QV_Main != nullptr && !QV_Main->CodePageList.empty();
  const std::vector<XELCodePageEntry> list = fromMain ? QV_Main->CodePageList : XELBuildCodePageList();
  for (const XELCodePageEntry& e : list) ComboBoxCodepage->addItem(QString::fromStdU16String(e.name), e.number);
  // UTF-8 holds every book's characters: the reader's 8-bit page (Latin-1
  // on most systems) would turn a Russian or Greek book into question marks.
  // A book's own code page takes its place when the book is known.
  std::int32_t index = -1;
  // A code page saved with the window wins.
  if (!savedCodepage_.isEmpty()) {
    // The saved page is matched by its displayed name. If the list no longer has that name,
    // codepageChosen_ becomes false and each book's own page is used again.
    const int saved = ComboBoxCodepage->findText(savedCodepage_, Qt::MatchExactly);
    if (saved >= 0) index = saved;
    codepageChosen_ = saved >= 0;
  }
  // -3 is the number under which the default entry is listed; the other functions here fall back
  // to the same value.
  if (index < 0 || index >= ComboBoxCodepage->count()) index = ComboBoxCodepage->findData(-3);
  ComboBoxCodepage->setCurrentIndex(index);
  settingCodepage_ = false;
}

void TQV_Export::SelectCodepage(std::int32_t number) {
  // Selects a page on the program's behalf: codepageChosen_ stays as it was, so a later book can
  // still bring its own page. A number that is not listed changes nothing.
  const int index = ComboBoxCodepage->findData(number);
  if (index < 0) return;
  settingCodepage_ = true;
  ComboBoxCodepage->setCurrentIndex(index);
  settingCodepage_ = false;
}

std::int32_t TQV_Export::BookCodepage() {
  // Finds the page for the current book from the code pages of its language. Both callers get here
  // only after PrepareBook succeeded. Without a book the answer is the default, -3.
  if (Text.ExportBookFile == nullptr) return -3;
  // A folder set on this window takes precedence over the main window's.
  XELWideString folder = LanguagesFolder;
  if (folder.IsEmpty() && QV_Main != nullptr) folder = XELWideString(QV_Main->Folders.LanguagesFolder);
  // A batch reads each language's module once.
  const std::u16string language(Text.ExportBookFile->language.View());
  // The cache is keyed by the language string and lives as long as the window, so a language
  // module changed on disk meanwhile is not read again.
  auto known = languageCodepages_.find(language);
  if (known == languageCodepages_.end())
    known = languageCodepages_.emplace(language, XELLanguageCodepages(folder, Text.ExportBookFile->language)).first;
  // Only a positive number counts as a page: a result of 1251 is returned as it is, while 0 or
  // less becomes -3.
  const std::int32_t page = Writer.FirstCodepageHoldingBook(known->second);
  return page > 0 ? page : -3;
}

std::int32_t TQV_Export::SelectedCodepage() const {
  // With nothing selected, for example before the list is filled, the default -3 is returned.
  const int index = ComboBoxCodepage->currentIndex();
  return index < 0 ? -3 : ComboBoxCodepage->itemData(index).toInt();
}

void TQV_Export::FormShowHandler() {
  // Prepares each showing. The code page list is filled only the first time, and before
  // SelectCodepage below needs it.
  if (FirstShow) {
    FirstShow = false;
    FillCodepages();
  }
  QString folder;
  if (XELOpt* options = Options()) folder = QString::fromStdU16String(options->GetWideString(kLibOptExportFolder, u""));
  // A stored folder that no longer exists is shown as an empty field, so Export will ask for one.
  // This also replaces the path LoadOptions put there.
  if (!folder.isEmpty() && !XELDirectoryExistsW(folder.toStdU16String())) folder.clear();
  TntEditPath->setText(folder);
  // True means the book could not be prepared: it is marked missing and released at once. On
  // success it stays loaded, because the preview reads it until the caller releases it after the
  // window closes.
  if (Text.ExportBookFile != nullptr && Text.PrepareBook()) {
    Text.ExportBookFile->SetMissing(true);
    Text.ReleaseBook();
  } else if (Text.ExportBookFile != nullptr && !codepageChosen_) {
    // Reached only when the user has not picked a page; otherwise the pick stands for this book as
    // well.
    SelectCodepage(BookCodepage());
  }
  UpdatePreview();
  // Deferred to the event loop, so that the positions are read after this handler has returned.
  QTimer::singleShot(0, this, [this] { TraceGeometry(); });
}

void TQV_Export::TraceGeometry() {
  // Where the controls are on the screen, for the start-up trace that
  // drivers of the running program read.
  if (!isVisible()) return;
  // Writes one line per control with its screen position and size, for example "export path 120
  // 300 200 24" for x, y, width and height.
  const auto trace = [](const char* name, const QWidget* w) {
    const QPoint at = w->mapToGlobal(QPoint(0, 0));
    XELStartTrace(std::string("export ") + name + " " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " " +
                  std::to_string(w->width()) + " " + std::to_string(w->height()));
  };
  trace("html", RadioGroupDest->buttons[1]);
  trace("ebook", RadioGroupDest->buttons[3]);
  trace("codepage", ComboBoxCodepage);
  trace("width", EditLineWidth);
  trace("path", TntEditPath);
  trace("export", ButtonExport);
  trace("preview", TntMemo1->viewport());
}

std::int32_t TQV_Export::ShowModal() {
  // The window is reused, so the result of the previous showing has to be cleared before it is
  // shown again.
  ModalResult = mrNone;
  return XELShowCentredModal(*this, ModalResult, [this] { FormShowHandler(); });
}

void TQV_Export::keyPressEvent(QKeyEvent* event) {
  // Escape gives the same result as the Cancel button; other keys go to the base class.
  if (event->key() == Qt::Key_Escape) {
    ModalResult = mrCancel;
    event->accept();
    return;
  }
  vcl::TForm::keyPressEvent(event);
}

bool TQV_Export::eventFilter(QObject* watched, QEvent* event) {
  if (watched == LabelWordWrap && event->type() == QEvent::MouseButtonRelease) {
    LabelWordWrapClick();
    // Returning true ends the handling of this release; all other events take the normal way.
    return true;
  }
  return vcl::TForm::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// The preview and the option handlers.

void TQV_Export::UpdatePreview() {
  // Reflows the loaded book piece by piece with the current settings and shows the text so far
  // once enough lines exist. With no text stream the memo is simply emptied.
  std::u16string text;
  try {
    std::int32_t lines = 0;
    if (Text.ExportTextStream != nullptr) {
      // Each pass begins again at the first piece, so the bookmark position left by an earlier
      // pass is dropped.
      Text.BookmarkCursor = nullptr;
      const std::int32_t pieces = Text.PieceCount();
      for (std::int32_t piece = 0; piece < pieces; ++piece) {
        Text.ReflowPiece(piece);
        Text.AppendParagraphText(text, lines);
        // The limit is tested after whole pieces, so the preview can run over it: with 40 lines
        // per piece and a limit of 100, three pieces or 120 lines are shown.
        if (lines >= Text.settings.ExportPreviewLines) break;
      }
    }
  } catch (...) {
    // An exception keeps the text gathered so far and marks where it ended, instead of leaving the
    // handler that asked for the preview.
    text += u"\r\nError";
  }
  // The memo shows LF line ends; the file's CR LF would double every break.
  QString shown = QString::fromStdU16String(text);
  shown.remove(QLatin1Char('\r'));
  TntMemo1->setPlainText(shown);
  // For drivers of the running program: the width the preview was built for
  // (0: unlimited).
  XELStartTrace("export preview width " +
                std::to_string(Text.settings.ExportUnlimited ? 0 : Text.settings.ExportLineWidth));
}

void TQV_Export::RadioGroupBookmarkClick() {
  // Only stores the mode; unlike the layout options it does not rebuild the preview.
  Text.settings.ExportMode = RadioGroupBookmark->ItemIndex();
}

void TQV_Export::RadioGroupDestClick() {
  Text.settings.ExportFileFormat = RadioGroupDest->ItemIndex();
  // Formats 0 and 1 (TXT and HTML) let the user choose a code page; for MS Word and E-Book the
  // choice is greyed out.
  const bool text = Text.settings.ExportFileFormat < 2;
  LabelCodepage->setEnabled(text);
  ComboBoxCodepage->setEnabled(text);
}

namespace {
// Stores the value and tells whether it differed. The handlers use this to skip a costly preview
// when nothing changed, as when SetItemIndex repeats the current choice.
template <typename T>
bool Change(T& setting, T value) {
  if (setting == value) return false;
  setting = value;
  return true;
}
}  // namespace

void TQV_Export::RadioGroupFormatClick() {
  // In the two-way groups the first item means "yes", so index 0 is stored as true; here that is
  // "DOS - Reformat".
  if (Change(Text.settings.ExportReformatText, RadioGroupFormat->ItemIndex() == 0)) UpdatePreview();
}
void TQV_Export::RadioGroupSpacesClick() {
  if (Change(Text.settings.ExportReformatSpaces, RadioGroupSpaces->ItemIndex() == 0)) UpdatePreview();
}
void TQV_Export::RadioGroupHyphenClick() {
  if (Change(Text.settings.ExportRemoveHyphens, RadioGroupHyphen->ItemIndex() == 0)) UpdatePreview();
}
void TQV_Export::RadioGroupAlignClick() {
  // Stored as the index itself: 0 for "Full", 1 for "Left".
  if (Change(Text.settings.ExportAlignment, RadioGroupAlign->ItemIndex())) UpdatePreview();
}
void TQV_Export::RadioGroupAddCRClick() {
  if (Change(Text.settings.ExportAddEmptyLines, RadioGroupAddCR->ItemIndex() == 0)) UpdatePreview();
}
void TQV_Export::RadioButtonUnlimClick() {
  if (Change(Text.settings.ExportUnlimited, RadioButtonUnlim->isChecked())) UpdatePreview();
}
void TQV_Export::EditLineWidthClick() {
  // Runs on each keystroke. While "120" is typed, "1" and "12" are below 16 and ignored, so the
  // old width stays in force until the third digit.
  const std::int32_t value = Decimal(EditLineWidth->text(), 0);
  if (value < 16) return;
  // Change comes first in the condition so that the width is stored even in unlimited mode, where
  // it does not affect the preview.
  if (Change(Text.settings.ExportLineWidth, value) && !Text.settings.ExportUnlimited) UpdatePreview();
}
void TQV_Export::EditIndentChange() {
  // Zero is a valid indent, so -1 stands for unreadable text; an emptied field keeps the last
  // indent.
  const std::int32_t value = Decimal(EditIndent->text(), -1);
  if (value >= 0 && Change(Text.settings.ExportIndent, value)) UpdatePreview();
}
void TQV_Export::EditNumOfPreviewChange() {
  // At least one line is required; 0, which also stands for unreadable text, leaves the setting
  // unchanged.
  const std::int32_t value = Decimal(EditNumOfPreview->text(), 0);
  if (value >= 1 && Change(Text.settings.ExportPreviewLines, value)) UpdatePreview();
}
void TQV_Export::CheckBoxWordWrapClick() {
  // Affects only how the memo wraps on screen, not the text that is written.
  TntMemo1->setLineWrapMode(CheckBoxWordWrap->isChecked() ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}
void TQV_Export::LabelWordWrapClick() {
  // Changing the box emits its toggled signal, which applies the wrap mode.
  CheckBoxWordWrap->setChecked(!CheckBoxWordWrap->isChecked());
}

// ---------------------------------------------------------------------------
// Folder and confirmation.

void TQV_Export::ButtonBrowseClick() {
  // A cancelled dialog or an unset PickFolder gives an empty string and changes nothing.
  QString folder = PickFolder ? PickFolder(Localised("TextSelectDir")) : QString();
  if (folder.isEmpty()) return;
  folder.truncate(260);
  TntEditPath->setText(folder);
  // Stored at once, so the folder is remembered even if the window is then cancelled.
  if (XELOpt* options = Options()) options->SetWideString(kLibOptExportFolder, folder.toStdU16String());
}

void TQV_Export::ButtonExportClick() {
  // Only an existing absolute folder reaches the writers: anything else is
  // asked for again, and a cancelled question leaves the window open.
  auto usable = [this] {
    const std::u16string path = TntEditPath->text().toStdU16String();
    return !path.empty() && path[0] == u'/' && XELDirectoryExistsW(path);
  };
  if (!usable()) ButtonBrowseClick();
  // Tested again because the question may have been cancelled or answered with an unusable folder.
  if (!usable()) return;
  ExportFolder = XELWideString(TntEditPath->text().toStdU16String());
  if (XELOpt* options = Options()) options->SetWideString(kLibOptExportFolder, TntEditPath->text().toStdU16String());
  ModalResult = mrOk;
}

// ---------------------------------------------------------------------------
// Books.

XELExportOutcome TQV_Export::ExportBook(XELLibraryFile* record) {
  // Does one book from preparation to release and returns the outcome. If PrepareBook fails,
  // nothing is written and the outcome stays NotPrepared.
  Text.ExportBookFile = record;
  XELExportOutcome outcome = XELExportOutcome::NotPrepared;
  if (!Text.PrepareBook()) {
    // Read anew for each book; if no library options are available, Writer keeps the names it had.
    if (XELOpt* options = Options()) Writer.names = XELExportNameSettings::FromLibraryOptions(*options);
    // A page the user picked applies to the whole batch; otherwise each book gets its own.
    Writer.SelectedCodepage = codepageChosen_ ? SelectedCodepage() : BookCodepage();
    std::unique_ptr<XELProgress> progress;
    Writer.progressStart = [&](std::int32_t maximum) {
      progress = std::make_unique<XELProgress>(this, maximum, Localised("TextExport"));
    };
    Writer.progressStep = [&](std::int32_t done) {
      // Moves the bar only at multiples of 256, so that updating the window does not slow down the
      // writing.
      if (progress && done % 256 == 0) progress->SetPosition(done);
    };
    Writer.progressEnd = [&] { progress.reset(); };
    outcome = Writer.WriteBook();
    // The callbacks refer to local variables of this call, so they must not stay in Writer after
    // it returns.
    Writer.progressStart = nullptr;
    Writer.progressStep = nullptr;
    Writer.progressEnd = nullptr;
  }
  // Releases the book on both paths, whether or not it could be prepared.
  Text.ReleaseBook();
  return outcome;
}

QString TQV_Export::ExportBooks(const std::vector<XELLibraryFile*>& books,
                                const std::function<bool(std::size_t index)>& between) {
  // Sorts the books by outcome into lists of names and joins the non-empty lists into one message;
  // an empty result means there is nothing to report.
  QStringList failed, unconverted, noEBook, replaced, ebookFailed;
  for (std::size_t k = 0; k < books.size(); ++k) {
    // Called before each book with its index; returning false ends the batch, and the books not
    // reached appear in no list.
    if (between && !between(k)) break;
    XELLibraryFile* book = books[k];
    const QString name = QString::fromStdU16String(XELExportBookName(*book, true));
    switch (ExportBook(book)) {
      case XELExportOutcome::Written:
        // The book was written, but it is still reported if characters had to be replaced.
        if (Writer.charactersReplaced) replaced << name;
        break;
      case XELExportOutcome::ConversionFailed:
        unconverted << name;
        break;
      case XELExportOutcome::NoEBookCompiler:
        noEBook << name;
        break;
      case XELExportOutcome::EBookFailed:
        ebookFailed << name;
        break;
      // Takes the remaining outcomes, NotPrepared among them.
      default:
        failed << name;
        break;
    }
  }
  // A last call with the number of books signals the end, also after the batch was stopped early.
  if (between) between(books.size());
  QString message;
  if (!failed.isEmpty()) message += Localised("TextNotWritten") + "\n" + failed.join('\n') + "\n";
  if (!unconverted.isEmpty()) message += Localised("TextNoConverter") + "\n" + unconverted.join('\n') + "\n";
  if (!noEBook.isEmpty()) message += Localised("TextNoEBook") + "\n" + noEBook.join('\n') + "\n";
  if (!replaced.isEmpty()) message += Localised("TextCharsReplaced") + "\n" + replaced.join('\n') + "\n";
  if (!ebookFailed.isEmpty()) message += Localised("TextEBookFailed") + "\n" + ebookFailed.join('\n') + "\n";
  return message;
}

void TQV_Export::ExporttheBooks1Click(const std::vector<XELLibraryFile*>& rows) {
  std::vector<XELLibraryFile*> books;
  // Only rows that are selected and not marked missing take part; if none are left, the window is
  // not shown.
  for (XELLibraryFile* b : rows)
    if (b->selected && !b->missing) books.push_back(b);
  if (books.empty()) return;
  TQV_Export& window = Instance();
  // The first book supplies the preview and the suggested code page for the window.
  window.Text.ExportBookFile = books.front();
  const std::int32_t result = window.ShowModal();
  // Releases the preview's book before the batch, which prepares this same book again from the
  // start.
  window.Text.ReleaseBook();
  // Saved before the result is tested, so choices made in a cancelled window are kept too.
  if (QV_Main != nullptr) window.SaveOptions(*QV_Main->CarriedConfig.FindOrAdd(kExportConfigId));
  if (result != mrOk) return;
  const QString message = window.ExportBooks(books);
  if (!message.isEmpty()) QMessageBox::warning(QApplication::activeWindow(), window.Localised("TextExport"), message);
}

// ---------------------------------------------------------------------------
// Options.

void TQV_Export::SaveOptions(XELOpt& tree) {
  // Starts from an empty node, so an entry not written this time, such as the code page 44, does
  // not survive from an earlier save.
  tree.ClearChildren();
  tree.SetInt(1, x());
  tree.SetInt(2, y());
  tree.SetInt(3, width());
  tree.SetInt(4, height());
  tree.SetWideString(32, TntEditPath->text().toStdU16String());
  const XELRadioGroup* groups[] = {RadioGroupBookmark, RadioGroupDest,  RadioGroupFormat, RadioGroupSpaces,
                                   RadioGroupHyphen,   RadioGroupAlign, RadioGroupAddCR};
  // The groups take entries 33 to 39 in array order: RadioGroupHyphen, at k = 4, is entry 37.
  // LoadOptions must list them in the same order.
  for (std::uint32_t k = 0; k < 7; ++k) tree.SetInt(33 + k, groups[k]->ItemIndex());
  tree.SetInt(16, RadioButtonLimited->isChecked() ? 1 : 0);
  // The fields are saved as typed, even if the handlers rejected the text; on loading they are
  // checked again in the same way.
  tree.SetAnsiString(40, EditLineWidth->text().toStdString());
  tree.SetAnsiString(41, EditIndent->text().toStdString());
  tree.SetAnsiString(42, EditNumOfPreview->text().toStdString());
  tree.SetBool(43, CheckBoxWordWrap->isChecked());
  // Only a code page the user picked is kept: the one each book brings is
  // chosen again for the next book.
  if (codepageChosen_ && ComboBoxCodepage->currentIndex() >= 0)
    tree.SetAnsiString(44, ComboBoxCodepage->currentText().toStdString());
  else if (!savedCodepage_.isEmpty())
    tree.SetAnsiString(44, savedCodepage_.toStdString());
}

void TQV_Export::LoadOptions(const XELOpt& tree) {
  // Applies saved values through the controls, so that the connected handlers check them and carry
  // them into the settings.
  const QRect screen = QGuiApplication::primaryScreen() != nullptr ? QGuiApplication::primaryScreen()->geometry()
                                                                   : QRect(0, 0, 1024, 768);
  const std::int32_t left = tree.GetInt(1, -1), topEdge = tree.GetInt(2, -1);
  const std::int32_t w = tree.GetInt(3, 0), h = tree.GetInt(4, 0);
  // A position is used only if it lies within the primary screen's size, so the window does not
  // open out of reach; a missing entry reads as -1 and moves nothing.
  if (left >= 0 && left < screen.width()) move(left, y());
  if (topEdge >= 0 && topEdge < screen.height()) move(x(), topEdge);
  // Sizes below 640 by 200 are ignored, which covers missing entries, read as 0.
  if (w >= 640) resize(w, height());
  if (h >= 200) resize(width(), h);
  if (tree.Find(32) != nullptr) TntEditPath->setText(QString::fromStdU16String(tree.GetWideString(32, u"")));
  XELRadioGroup* groups[] = {RadioGroupBookmark, RadioGroupDest,  RadioGroupFormat, RadioGroupSpaces,
                             RadioGroupHyphen,   RadioGroupAlign, RadioGroupAddCR};
  for (std::uint32_t k = 0; k < 7; ++k) groups[k]->SetItemIndex(tree.GetInt(33 + k, 0));
  // A missing entry reads as 1, so the width stays limited.
  if (tree.GetInt(16, 1) == 0)
    RadioButtonUnlim->setChecked(true);
  else
    RadioButtonLimited->setChecked(true);
  if (tree.Find(40) != nullptr) EditLineWidth->setText(QString::fromStdString(tree.GetAnsiString(40, "")));
  if (tree.Find(41) != nullptr) EditIndent->setText(QString::fromStdString(tree.GetAnsiString(41, "")));
  if (tree.Find(42) != nullptr) EditNumOfPreview->setText(QString::fromStdString(tree.GetAnsiString(42, "")));
  CheckBoxWordWrap->setChecked(tree.GetBool(43, true));
  // Called directly because setChecked emits nothing when the box already has that state, and the
  // wrap mode would then not be applied.
  CheckBoxWordWrapClick();
  if (tree.Find(44) != nullptr) {
    // Kept until the list is filled at the first showing, where it wins.
    savedCodepage_ = QString::fromStdString(tree.GetAnsiString(44, ""));
    const int index = ComboBoxCodepage->findText(savedCodepage_, Qt::MatchExactly);
    // Before the first showing the list is still empty and nothing is found; FillCodepages then
    // looks for the saved name itself.
    if (index >= 0) {
      ComboBoxCodepage->setCurrentIndex(index);
      codepageChosen_ = true;
    }
  }
}
