/*
 * Builds and runs the settings window for exporting books as numbered or filmed pages: folder,
 * sizes, margins, header, font, and JPEG, BMP or AVI output. Each showing reloads the controls
 * from the library's options, and EditChange turns them into the numeric members, marks wrong
 * edits red and decides whether Export is enabled. Export checks once more, settles the folder,
 * stores the settings and closes with mrOk; no image is written here. The codec window is a side
 * path that supplies the frame rate and time scale, which have no edit of their own.
 */
#include "TQV_Video.h"

#include <QButtonGroup>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include "TQV_Main.h"
#include "TQV_Options.h"
#include "TQV_Video_Codec.h"
#include "XEL_FilesSystem.h"
#include "XEL_Library.h"
#include "XEL_OptionPages.h"
#include "XEL_Options.h"
#include "XEL_StartUp.h"
#include "export/XEL_ExportWriters.h"
#include "import/windows/TQV_Password.h"
#include "library_ui/windows/XEL_MainLibraryOptions.h"
#include "platform/vcl/vcl_widget_texts.h"

// Set by the constructor and cleared by the destructor, so it is null whenever no window exists;
// Instance relies on both.
TQV_Video* QV_Video = nullptr;

namespace {

// "TextSelectDir" is not among the texts the window was first given; ours
// carries it so that the folder picker has a title in every language.
const XELLocalisedText kTexts[] = {
    {"TextCaption", {u"Export Image Sequence", nullptr, nullptr, nullptr, nullptr}},
    {"LabelPath", {u"Export Directory", nullptr, nullptr, nullptr, nullptr}},
    {"ButtonBrowse", {u"Browse", nullptr, nullptr, nullptr, nullptr}},
    {"RadioGroupViewMode", {u"View Mode", nullptr, nullptr, nullptr, nullptr}},
    {"ScrollMode", {u"Scroll mode", nullptr, nullptr, nullptr, nullptr}},
    {"BookMode", {u"Book mode", nullptr, nullptr, nullptr, nullptr}},
    {"LabelFont", {u"Font:", nullptr, nullptr, nullptr, nullptr}},
    {"GroupBoxBlank", {u"Insert Blank Images", nullptr, nullptr, nullptr, nullptr}},
    {"LabelBefore", {u"Before", nullptr, nullptr, nullptr, nullptr}},
    {"LabelAfter", {u"After", nullptr, nullptr, nullptr, nullptr}},
    {"GroupBoxSize", {u"Image Size", nullptr, nullptr, nullptr, nullptr}},
    {"LabelWidth", {u"Width", nullptr, nullptr, nullptr, nullptr}},
    {"LabelX", {u"X", nullptr, nullptr, nullptr, nullptr}},
    {"LabelHeight", {u"Height", nullptr, nullptr, nullptr, nullptr}},
    {"RadioGroupMode", {u"Page Header", nullptr, nullptr, nullptr, nullptr}},
    {"ModeDisabled", {u"Disabled", nullptr, nullptr, nullptr, nullptr}},
    {"ModeTop", {u"Top", nullptr, nullptr, nullptr, nullptr}},
    {"ModeBottom", {u"Bottom", nullptr, nullptr, nullptr, nullptr}},
    {"RadioGroupHeader", {u"Header", nullptr, nullptr, nullptr, nullptr}},
    {"HeaderPage", {u"Page Number", nullptr, nullptr, nullptr, nullptr}},
    {"HeaderFull", {u"Full Info", nullptr, nullptr, nullptr, nullptr}},
    {"GroupBoxMargins", {u"Image Margins", nullptr, nullptr, nullptr, nullptr}},
    {"LabelLeft", {u"Left", nullptr, nullptr, nullptr, nullptr}},
    {"LabelTop", {u"Top", nullptr, nullptr, nullptr, nullptr}},
    {"LabelRight", {u"Right", nullptr, nullptr, nullptr, nullptr}},
    {"LabelBottom", {u"Bottom", nullptr, nullptr, nullptr, nullptr}},
    {"GroupBoxFormat", {u"Image Format", nullptr, nullptr, nullptr, nullptr}},
    {"LabelQuality", {u"JPEG Quality", nullptr, nullptr, nullptr, nullptr}},
    {"LabelMaxFiles", {u"Max Files", nullptr, nullptr, nullptr, nullptr}},
    {"ButtonCancel", {u"Cancel", nullptr, nullptr, nullptr, nullptr}},
    {"ButtonExport", {u"Start Export", nullptr, nullptr, nullptr, nullptr}},
    {"TextSelectDir", {u"Select the destination directory", nullptr, nullptr, nullptr, nullptr}},
};

// The edits' defaults, also when nothing is stored.
struct EditDefault {
  // A pointer to member, so that one table serves whichever window object the loops run on.
  QLineEdit* TQV_Video::*edit;
  std::uint32_t option;
  const char* value;
};
// The constructor, FormShowHandler and ButtonExportClick walk this table, so a new row is filled,
// connected, loaded and saved without more code. Its range check and numeric member must still be
// added to EditChange by hand.
const EditDefault kEdits[] = {
    {&TQV_Video::EditBefore, kLibOptVideoBefore, "100"},  {&TQV_Video::EditAfter, kLibOptVideoAfter, "50"},
    {&TQV_Video::EditWidth, kLibOptVideoWidth, "720"},    {&TQV_Video::EditHeight, kLibOptVideoHeight, "568"},
    {&TQV_Video::EditLeft, kLibOptVideoLeft, "20"},       {&TQV_Video::EditTop, kLibOptVideoTop, "20"},
    {&TQV_Video::EditRight, kLibOptVideoRight, "20"},     {&TQV_Video::EditBottom, kLibOptVideoBottom, "20"},
    {&TQV_Video::EditQuality, kLibOptVideoQuality, "90"}, {&TQV_Video::EditMaxFiles, kLibOptVideoMaxFiles, "200"},
};

// The number of an edit; -1 when it holds none.
std::int32_t NumberOf(const QLineEdit* edit) {
  // Spaces around the number are accepted, but an empty text, trailing letters or a value too
  // large for an int give -1. A typed "-1" looks the same, which does no harm as long as the
  // lowest value a caller accepts is 0 or more.
  bool ok = false;
  const int value = edit->text().trimmed().toInt(&ok);
  return ok ? value : -1;
}

// Same rule as NumberOf, for a text that is already at hand; -1 fails the "at least 1" tests made
// on the results.
std::int32_t NumberOrMinus(const QString& text) {
  bool ok = false;
  const int value = text.trimmed().toInt(&ok);
  return ok ? value : -1;
}

// Red (0x0000FF) for a wrong value, white otherwise.
void Mark(QLineEdit* edit, bool valid) {
  // Setting a style sheet makes Qt restyle the widget, so nothing is done when the state has not
  // changed. An edit never marked reads as not invalid, and its empty style sheet is what lets the
  // first white mark through.
  if (edit->property("invalid").toBool() == !valid && !edit->styleSheet().isEmpty()) return;
  // IsRed reads this property, not the colour, so the two must be set together.
  edit->setProperty("invalid", !valid);
  edit->setStyleSheet(valid ? QStringLiteral("QLineEdit { background-color: #ffffff; }")
                            : QStringLiteral("QLineEdit { background-color: #ff0000; }"));
}

// A group box of radio items, each named by its text's key, so that they
// follow a language change.
QGroupBox* RadioGroup(const vcl::TsiLang& lang, const char* key, std::initializer_list<const char*> items, int columns,
                      QButtonGroup*& group, QWidget* parent) {
  auto* box = vcl::Named(new QGroupBox(XELLocalisedString(lang, key), parent), key);
  auto* grid = new QGridLayout(box);
  // The box owns the group, so the caller's pointer is good only as long as the box lives.
  group = new QButtonGroup(box);
  int i = 0;
  for (const char* item : items) {
    auto* b = vcl::Named(new QRadioButton(XELLocalisedString(lang, item), box), item);
    // The id is the item's place in the list. These ids are stored in the options and compared
    // with numbers elsewhere, so reordering the items changes what saved settings mean.
    group->addButton(b, i);
    // Fills row by row: with two columns items 0 and 1 share row 0, with one column item 2 lands
    // in row 2.
    grid->addWidget(b, i / columns, i % columns);
    ++i;
  }
  return box;
}

void SetItem(QButtonGroup* group, int index) {
  // An id outside the group gives null and the present choice stays, so a bad stored number is
  // harmless. Checking a button from code does not send idClicked, so callers must run the click
  // handler themselves where its effect is needed.
  if (QAbstractButton* b = group->button(index)) b->setChecked(true);
}

}  // namespace

TQV_Video::TQV_Video(QWidget* parent) : vcl::TForm(parent) {
  QV_Video = this;
  // Must come before the first Text call, because the captions are looked up while the controls
  // are being made.
  XELSetLocalisedTexts(siLang1, kTexts, std::size(kTexts));
  setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setObjectName(QStringLiteral("QV_Video"));
  auto* client = new QWidget(this);
  setCentralWidget(client);
  // The design size is the least; a language with longer captions widens
  // the window rather than lay the columns over each other.
  client->setMinimumHeight(377);
  auto* column = new QVBoxLayout(client);
  // In a vertical layout the strut sets the least width, here 544 pixels.
  column->addStrut(544);

  auto* pathRow = new QHBoxLayout;
  pathRow->addWidget(vcl::Named(new QLabel(Text("LabelPath"), client), "LabelPath"));
  TntEditPath = new QLineEdit(client);
  TntEditPath->setObjectName(QStringLiteral("TntEditPath"));
  ButtonBrowse = vcl::Named(new QPushButton(Text("ButtonBrowse"), client), "ButtonBrowse");
  pathRow->addWidget(TntEditPath, 1);
  pathRow->addWidget(ButtonBrowse);
  column->addLayout(pathRow);

  auto* columns = new QHBoxLayout;
  auto* left = new QVBoxLayout;
  auto* right = new QVBoxLayout;
  columns->addLayout(left);
  columns->addLayout(right);
  column->addLayout(columns);

  RadioGroupViewMode =
      RadioGroup(siLang1, "RadioGroupViewMode", {"ScrollMode", "BookMode"}, 2, ViewModeButtons, client);
  // A starting choice only; FormShowHandler replaces it with the stored one.
  SetItem(ViewModeButtons, 0);
  left->addWidget(RadioGroupViewMode);
  auto* fontRow = new QHBoxLayout;
  fontRow->addWidget(vcl::Named(new QLabel(Text("LabelFont"), client), "LabelFont"), 0, Qt::AlignTop);
  // The glyph is the button less 2 pixels on each side.
  SpeedButtonFont = new optpanel::TSpeedButton(264 - 4, 82 - 4, client);
  SpeedButtonFont->setFixedSize(264, 82);
  fontRow->addWidget(SpeedButtonFont);
  fontRow->addStretch(1);
  left->addLayout(fontRow);

  // Makes an edit, puts it into the member given by reference and returns it, so that it can be
  // placed in the same expression. Its parent is first the client widget; adding it to a group
  // box's layout moves it into that box.
  auto edit = [client](const char* name, QLineEdit*& e) {
    e = new QLineEdit(client);
    e->setObjectName(QString::fromLatin1(name));
    e->setMaximumWidth(60);
    return e;
  };
  auto* blank = vcl::Named(new QGroupBox(Text("GroupBoxBlank"), client), "GroupBoxBlank");
  auto* blankRow = new QHBoxLayout(blank);
  blankRow->addWidget(vcl::Named(new QLabel(Text("LabelBefore"), blank), "LabelBefore"));
  blankRow->addWidget(edit("EditBefore", EditBefore));
  blankRow->addWidget(vcl::Named(new QLabel(Text("LabelAfter"), blank), "LabelAfter"));
  blankRow->addWidget(edit("EditAfter", EditAfter));
  left->addWidget(blank);

  auto* size = vcl::Named(new QGroupBox(Text("GroupBoxSize"), client), "GroupBoxSize");
  auto* sizeRow = new QHBoxLayout(size);
  sizeRow->addWidget(vcl::Named(new QLabel(Text("LabelWidth"), size), "LabelWidth"));
  sizeRow->addWidget(edit("EditWidth", EditWidth));
  sizeRow->addWidget(vcl::Named(new QLabel(Text("LabelX"), size), "LabelX"));
  sizeRow->addWidget(vcl::Named(new QLabel(Text("LabelHeight"), size), "LabelHeight"));
  sizeRow->addWidget(edit("EditHeight", EditHeight));
  left->addWidget(size);

  auto* headers = new QHBoxLayout;
  RadioGroupMode =
      RadioGroup(siLang1, "RadioGroupMode", {"ModeDisabled", "ModeTop", "ModeBottom"}, 1, ModeButtons, client);
  SetItem(ModeButtons, 1);
  RadioGroupHeader = RadioGroup(siLang1, "RadioGroupHeader", {"HeaderPage", "HeaderFull"}, 1, HeaderButtons, client);
  SetItem(HeaderButtons, 1);
  headers->addWidget(RadioGroupMode);
  headers->addWidget(RadioGroupHeader);
  left->addLayout(headers);

  auto* margins = vcl::Named(new QGroupBox(Text("GroupBoxMargins"), client), "GroupBoxMargins");
  auto* marginGrid = new QGridLayout(margins);
  marginGrid->addWidget(vcl::Named(new QLabel(Text("LabelLeft"), margins), "LabelLeft"), 0, 0);
  marginGrid->addWidget(edit("EditLeft", EditLeft), 0, 1);
  marginGrid->addWidget(vcl::Named(new QLabel(Text("LabelTop"), margins), "LabelTop"), 0, 2);
  marginGrid->addWidget(edit("EditTop", EditTop), 0, 3);
  marginGrid->addWidget(vcl::Named(new QLabel(Text("LabelRight"), margins), "LabelRight"), 1, 0);
  marginGrid->addWidget(edit("EditRight", EditRight), 1, 1);
  marginGrid->addWidget(vcl::Named(new QLabel(Text("LabelBottom"), margins), "LabelBottom"), 1, 2);
  marginGrid->addWidget(edit("EditBottom", EditBottom), 1, 3);
  right->addWidget(margins);

  auto* format = vcl::Named(new QGroupBox(Text("GroupBoxFormat"), client), "GroupBoxFormat");
  auto* formatGrid = new QGridLayout(format);
  // The three buttons share one parent, so Qt keeps them exclusive without a button group.
  RadioButtonJPEG = new QRadioButton(QStringLiteral("JPEG"), format);
  RadioButtonBMP = new QRadioButton(QStringLiteral("BMP"), format);
  RadioButtonAVI = new QRadioButton(QStringLiteral("AVI"), format);
  RadioButtonAVI->setObjectName(QStringLiteral("RadioButtonAVI"));
  RadioButtonJPEG->setChecked(true);
  formatGrid->addWidget(RadioButtonJPEG, 0, 0);
  formatGrid->addWidget(vcl::Named(new QLabel(Text("LabelQuality"), format), "LabelQuality"), 0, 1);
  formatGrid->addWidget(edit("EditQuality", EditQuality), 0, 2);
  formatGrid->addWidget(RadioButtonBMP, 1, 0);
  formatGrid->addWidget(vcl::Named(new QLabel(Text("LabelMaxFiles"), format), "LabelMaxFiles"), 1, 1);
  formatGrid->addWidget(edit("EditMaxFiles", EditMaxFiles), 1, 2);
  formatGrid->addWidget(RadioButtonAVI, 2, 0);
  TntEditCodec = new QLineEdit(format);
  TntEditCodec->setObjectName(QStringLiteral("TntEditCodec"));
  // The name cannot be typed; it comes from the stored options or from the codec window.
  TntEditCodec->setReadOnly(true);
  TntEditCodec->setStyleSheet(QStringLiteral("QLineEdit { background-color: palette(button); }"));
  BitBtnCodec = new QPushButton(QStringLiteral("..."), format);
  BitBtnCodec->setObjectName(QStringLiteral("BitBtnCodec"));
  formatGrid->addWidget(TntEditCodec, 2, 1);
  formatGrid->addWidget(BitBtnCodec, 2, 2);
  right->addWidget(format);
  right->addStretch(1);

  auto* buttons = new QHBoxLayout;
  ButtonExport = vcl::Named(new QPushButton(Text("ButtonExport"), client), "ButtonExport");
  ButtonExport->setObjectName(QStringLiteral("ButtonExport"));
  ButtonCancel = vcl::Named(new QPushButton(Text("ButtonCancel"), client), "ButtonCancel");
  buttons->addStretch(1);
  buttons->addWidget(ButtonExport);
  buttons->addWidget(ButtonCancel);
  column->addLayout(buttons);
  SetCaption(Text("TextCaption"));
  // Every captioned control is named by its text's key: all follow a language change.
  siLang1.OnLanguageChanged = [this] { SetCaption(Text("TextCaption")); };
  vcl::LocaliseWidgetTexts(this, siLang1);

  // Each edit gets its default before its signal is connected, so filling the edits here does not
  // run EditChange on a half-connected window.
  for (const EditDefault& d : kEdits) {
    (this->*d.edit)->setText(QString::fromLatin1(d.value));
    connect(this->*d.edit, &QLineEdit::textChanged, this, [this] { EditChange(); });
  }
  // The clicked signal comes from the user only. A button checked by code is picked up by the next
  // EditChange, at the latest the one that starts ButtonExportClick.
  for (QRadioButton* b : {RadioButtonJPEG, RadioButtonBMP, RadioButtonAVI})
    connect(b, &QRadioButton::clicked, this, [this] { EditChange(); });
  connect(ButtonBrowse, &QPushButton::clicked, this, [this] { ButtonBrowseClick(); });
  connect(ButtonExport, &QPushButton::clicked, this, [this] { ButtonExportClick(); });
  connect(ButtonCancel, &QPushButton::clicked, this, [this] { ModalResult = mrCancel; });
  connect(BitBtnCodec, &QPushButton::clicked, this, [this] { BitBtnCodecClick(); });
  connect(ViewModeButtons, &QButtonGroup::idClicked, this, [this] { RadioGroupViewModeClick(); });
  // This handler only enables or disables the header group. HeaderMode and HeaderKind themselves
  // are read by EditChange, which Export runs before it uses them.
  connect(ModeButtons, &QButtonGroup::idClicked, this, [this] { RadioGroupModeClick(); });
  SpeedButtonFont->OnClick = [this] { SpeedButtonFontClick(); };
  // EditChange refuses anything below 1 for these two, so they need valid values before the codec
  // window has ever been used.
  FrameRate = 25;
  TimeScale = 1;
}

TQV_Video::~TQV_Video() {
  // Clears the pointer only if it is still this window's, so that a newer window is not lost when
  // an older one goes.
  if (QV_Video == this) QV_Video = nullptr;
}

TQV_Video& TQV_Video::Instance() {
  // The result is not kept because the constructor stores itself in QV_Video. The window has no
  // parent, so no other widget deletes it.
  if (QV_Video == nullptr) new TQV_Video(nullptr);
  return *QV_Video;
}

QString TQV_Video::Text(const char* key) const {
  return XELLocalisedString(siLang1, key);
}

XELOpt* TQV_Video::Options() {
  // The result can be null; the callers here test for it and then fall back to defaults or leave
  // the settings unsaved.
  return XELMainLibraryOptions(LibraryOptions);
}

bool TQV_Video::IsRed(const QLineEdit* edit) {
  return edit->property("invalid").toBool();
}

std::int32_t TQV_Video::ViewMode() const {
  // With no button checked the id is -1, which counts as scroll mode.
  return ViewModeButtons->checkedId() == 1 ? 1 : 0;
}

std::int32_t TQV_Video::ShowModal() {
  // The window is reused, so the answer of the last showing must be cleared or it would still
  // stand.
  ModalResult = mrNone;
  return XELShowCentredModal(*this, ModalResult, [this] { FormShowHandler(); });
}

void TQV_Video::keyPressEvent(QKeyEvent* event) {
  // Escape counts as Cancel: only the result is set and no setting is stored.
  if (event->key() == Qt::Key_Escape) {
    ModalResult = mrCancel;
    event->accept();
    return;
  }
  vcl::TForm::keyPressEvent(event);
}

void TQV_Video::FormShowHandler() {
  // The codec list is built first, because EditChange at the end asks it for the selected codec.
  Codecs.Build();
  // Keeps a codec that is already selected; otherwise the first one is taken.
  if (Codecs.Selected() == nullptr) Codecs.SetSelected(Codecs.First());
  XELOpt* options = Options();
  QString folder;
  if (options != nullptr) folder = QString::fromStdU16String(options->GetWideString(kLibOptExportFolder, u""));
  // A stored folder that no longer exists is shown as empty, so that Export asks for a new one.
  if (!folder.isEmpty() && !XELDirectoryExists(XELWideString(folder.toStdU16String()))) folder.clear();
  TntEditPath->setText(folder);
  // Each text that changes runs EditChange while other edits still hold old values; those results
  // are provisional until the call at the end.
  for (const EditDefault& d : kEdits) {
    const std::string stored = options != nullptr ? options->GetAnsiString(d.option, d.value) : d.value;
    (this->*d.edit)->setText(QString::fromLatin1(stored.data(), static_cast<qsizetype>(stored.size())));
  }
  SetItem(ModeButtons, options != nullptr ? options->GetInt(kLibOptVideoHeaderMode, 1) : 1);
  SetItem(HeaderButtons, options != nullptr ? options->GetInt(kLibOptVideoHeaderKind, 1) : 1);
  SetItem(ViewModeButtons, options != nullptr ? options->GetInt(kLibOptVideoViewMode, 0) : 0);
  // The choice above was made by code, which sends no click, so the header group's enabled state
  // is brought into line here.
  RadioGroupModeClick();
  TntEditCodec->setText(
      options != nullptr ? QString::fromStdU16String(options->GetWideString(kLibOptVideoCodecName, u"")) : QString());
  // 0 is JPEG, 1 is BMP and any other number selects AVI.
  const std::int32_t kind = options != nullptr ? options->GetInt(kLibOptVideoFormat, 0) : 0;
  (kind == 0 ? RadioButtonJPEG : kind == 1 ? RadioButtonBMP : RadioButtonAVI)->setChecked(true);
  UpdateFontPreview();
  // Needed even after the edits were filled: an edit given the text it already had sends no
  // signal, and neither do the buttons set by code.
  EditChange();
  // Delayed until the event loop runs again, so that the layout has placed the controls before
  // their positions are read.
  QTimer::singleShot(0, this, [this] { TraceGeometry(); });
}

void TQV_Video::TraceGeometry() {
  // Where the controls are on the screen, for the start-up trace that
  // drivers of the running program read.
  if (!isVisible()) return;
  const auto trace = [](const char* name, const QWidget* w) {
    const QPoint at = w->mapToGlobal(QPoint(0, 0));
    // One line for each control: name, left, top, width and height, the position in screen
    // coordinates, for example "video path 100 80 300 22".
    XELStartTrace(std::string("video ") + name + " " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " " +
                  std::to_string(w->width()) + " " + std::to_string(w->height()));
  };
  trace("path", TntEditPath);
  trace("before", EditBefore);
  trace("width", EditWidth);
  trace("left", EditLeft);
  trace("right", EditRight);
  trace("codec", TntEditCodec);
  trace("codec-button", BitBtnCodec);
  trace("export", ButtonExport);
  trace("cancel", ButtonCancel);
}

// Reads all the settings anew on every change. It does not stop at the first wrong edit, so that
// every wrong one is marked in the same pass.
void TQV_Video::EditChange() {
  bool ok = true;
  auto check = [&ok](QLineEdit* e, std::int32_t& value, bool valid) {
    // The member is written even when the value is wrong and may then hold -1, so the numbers are
    // meaningful only while allValid_ is true.
    value = NumberOf(e);
    (void)value;
    Mark(e, valid);
    // Once false, ok stays false for the rest of the pass.
    ok = ok && valid;
  };
  auto atLeast = [&check](QLineEdit* e, std::int32_t& value, std::int32_t low) {
    const std::int32_t v = NumberOf(e);
    check(e, value, v >= low);
  };
  atLeast(EditBefore, BlankBefore, 0);
  atLeast(EditAfter, BlankAfter, 0);
  HeaderMode = ModeButtons->checkedId();
  HeaderKind = HeaderButtons->checkedId();
  // 0 is JPEG, 1 BMP and 2 AVI. AVI needs a selected codec; without one the kind is 1.
  OutputKind = RadioButtonJPEG->isChecked() ? 0 : (RadioButtonAVI->isChecked() && Codecs.Selected() != nullptr) ? 2 : 1;
  const std::int32_t quality = NumberOf(EditQuality);
  // Checked whatever the format, so a wrong quality also blocks a BMP or AVI export.
  check(EditQuality, JpegQuality, quality >= 0 && quality <= 100);
  atLeast(EditMaxFiles, MaxFiles, 0);
  atLeast(EditWidth, ImageWidth, 160);
  atLeast(EditHeight, ImageHeight, 120);
  atLeast(EditLeft, MarginLeft, 0);
  atLeast(EditRight, MarginRight, 0);
  // The picture inside the margins must keep 160 pixels: 720 - 20 - 20 leaves 680 and passes, 190
  // - 20 - 20 leaves 150 and turns both margins red. It is tested only when all values so far are
  // valid. The checks above whiten the margins on each pass, so the red goes once the width
  // suffices.
  if (ok && ImageWidth - MarginLeft - MarginRight < 160) {
    Mark(EditLeft, false);
    Mark(EditRight, false);
    ok = false;
  }
  atLeast(EditTop, MarginTop, 0);
  atLeast(EditBottom, MarginBottom, 0);
  // These two come from the codec window, so a wrong value disables Export without marking an edit
  // here.
  ok = ok && FrameRate >= 1 && TimeScale >= 1;
  // The same rule for the height, with 120 pixels as the least: 568 - 20 - 20 leaves 528. It is
  // skipped while anything earlier is wrong.
  if (ok && ImageHeight - MarginTop - MarginBottom < 120) {
    Mark(EditTop, false);
    Mark(EditBottom, false);
    ok = false;
  }
  allValid_ = ok;
  ButtonExport->setEnabled(ok);
}

void TQV_Video::ButtonExportClick() {
  // Run again because the header buttons and buttons checked by code do not trigger it.
  EditChange();
  if (!allValid_) return;
  // A cancelled picker leaves the typed path in the edit, and the export goes on with it.
  if (!XELDirectoryExists(XELWideString(TntEditPath->text().toStdU16String()))) ButtonBrowseClick();
  QString folder = TntEditPath->text();
  // Anything after a null character is dropped before the path is tested and stored.
  if (const int nul = folder.indexOf(QChar(0)); nul >= 0) folder.truncate(nul);
  // A typed folder that does not exist yet is made by the run; with no
  // folder at all the books would land in the root folder, so the window
  // stays open.
  if (folder.trimmed().isEmpty()) return;
  ExportFolder = XELWideString(folder.toStdU16String());
  // Without an options tree the export still goes ahead; the settings are just not remembered.
  if (XELOpt* options = Options()) {
    options->SetWideString(kLibOptExportFolder, folder.toStdU16String());
    // The edits are stored as typed text, not as numbers, and FormShowHandler puts the same text
    // back.
    for (const EditDefault& d : kEdits)
      options->SetAnsiString(d.option, (this->*d.edit)->text().toLatin1().toStdString());
    options->SetInt(kLibOptVideoHeaderMode, ModeButtons->checkedId());
    options->SetInt(kLibOptVideoHeaderKind, HeaderButtons->checkedId());
    options->SetInt(kLibOptVideoViewMode, ViewMode());
    options->SetWideString(kLibOptVideoCodecName, TntEditCodec->text().toStdU16String());
    // The button is stored, not OutputKind: AVI without a codec is remembered as 2 although this
    // run's kind is 1.
    options->SetInt(kLibOptVideoFormat, RadioButtonJPEG->isChecked() ? 0 : RadioButtonBMP->isChecked() ? 1 : 2);
  }
  XELStartTrace("video settings ok " + std::to_string(OutputKind));
  // Set last, once ExportFolder and the options hold the settings that the caller goes on with.
  ModalResult = mrOk;
}

void TQV_Video::ButtonBrowseClick() {
  const QString title = Text("TextSelectDir");
  // A picker that was set replaces Qt's own dialog; an empty answer means cancelled and changes
  // nothing.
  const QString folder =
      PickFolder ? PickFolder(title) : QFileDialog::getExistingDirectory(this, title, TntEditPath->text());
  if (folder.isEmpty()) return;
  TntEditPath->setText(folder);
  // Stored at once, so the picked folder is remembered even if the window is then cancelled.
  if (XELOpt* options = Options()) options->SetWideString(kLibOptExportFolder, folder.toStdU16String());
}

// Picks which of the main window's fonts applies: 2 for book mode, 0 for the proportional scroll
// font, 1 for the fixed one. Without a main window scroll mode gives 1.
std::int32_t TQV_Video::TextType() const {
  if (ViewMode() == 1) return 2;
  return QV_Main != nullptr && QV_Main->Options.GetScrollFontWidth() == 1 ? 0 : 1;
}

void TQV_Video::UpdateFontPreview() {
  if (QV_Main == nullptr) return;
  const XELOptions& o = QV_Main->Options;
  // The options hand out colours as signed numbers while the preview takes unsigned ones; the bits
  // stay the same.
  auto c = [](std::int32_t v) { return static_cast<std::uint32_t>(v); };
  switch (TextType()) {
    case 2:
      QV_Main->DrawFontPreview(SpeedButtonFont, 2, c(o.GetBookFontColorFirstLetter()), c(o.GetBookFontColorHeader()),
                               c(o.GetBookFontColor()), c(o.GetBookBackColorSelected()));
      break;
    case 0:
      QV_Main->DrawFontPreview(SpeedButtonFont, 0, c(o.GetPropFontColorFirstLetter()), c(o.GetPropFontColorHeader()),
                               c(o.GetPropFontColor()), c(o.GetPropBackColor()));
      break;
    default:
      QV_Main->DrawFontPreview(SpeedButtonFont, 1, c(o.GetFixFontColorFirstLetter()), c(o.GetFixFontColorHeader()),
                               c(o.GetFixFontColor()), c(o.GetFixBackColor()));
  }
}

void TQV_Video::SpeedButtonFontClick() {
  if (QV_Main == nullptr) return;
  const std::int32_t type = TextType();
  // The picker works on a local font, and nothing is stored unless it reports a choice.
  vcl::TFont font = QV_Main->CreateTextFont(type);
  // The fixed font is limited to fixed-width faces unless the box in the options panel is ticked;
  // with no panel the limit holds.
  const bool fixedOnly =
      type == 1 && !(QV_Main->PanelOptions != nullptr && QV_Main->PanelOptions->CheckBoxFixAnyFonts->Checked());
  if (!QV_Main->PickFont || !QV_Main->PickFont(font, fixedOnly)) return;
  QV_Main->StoreTextFont(font, type);
  // The paragraph spacing follows the new size for the proportional and book fonts; the fixed font
  // has no such step.
  if (type == 0) QV_Main->Options.SetPropParagInterval(XELParagIntervalForSize(font.Size));
  if (type == 2) QV_Main->Options.SetBookParagInterval(XELParagIntervalForSize(font.Size));
  UpdateFontPreview();
}

void TQV_Video::RadioGroupViewModeClick() {
  // The view mode decides TextType, so the preview must switch to the other font and colours.
  UpdateFontPreview();
}

void TQV_Video::RadioGroupModeClick() {
  const int mode = ModeButtons->checkedId();
  // Header contents matter only with a header at the top or bottom; 0, or no choice at all,
  // disables the group.
  RadioGroupHeader->setEnabled(mode == 1 || mode == 2);
}

void TQV_Video::BitBtnCodecClick() {
  // Done before the codec window opens, so AVI stays chosen even if that window is cancelled.
  RadioButtonAVI->setChecked(true);
  TQV_Video_Codec& chooser = TQV_Video_Codec::Instance();
  // The chooser works on this window's own list through the pointer, so it must be set before each
  // showing.
  chooser.Codecs = &Codecs;
  if (chooser.ShowModal() != TQV_Video_Codec::mrOk) return;
  Codecs.SetSelected(chooser.Selected);
  // With no codec chosen the name, frame rate and time scale keep their earlier values.
  if (XELAVICodec* c = chooser.Selected) {
    TntEditCodec->setText(QString::fromStdU16String(c->Name));
    // The settings are written into the codec object itself, so they stay with that codec in the
    // list.
    c->Quality = chooser.TrackBarQuality->value();
    // The rate is typed in kilobytes per second; the writer counts bytes.
    const std::int32_t rate = NumberOrMinus(chooser.EditDataRate->text());
    // The limit applies only if the box is ticked and the rate is a number of at least 1.
    c->DataRateFlag = chooser.CheckBoxDataRate->isChecked() && rate >= 1;
    // 500 becomes 512000. The largest rate that can be multiplied is 2097151; a higher one is set
    // to 0x7FFFFFFF instead of overflowing. A rate below 1 is kept as it is, with the flag off.
    c->DataRate = rate >= 1 && rate <= 0x7FFFFFFF / 1024 ? rate * 1024 : (rate >= 1 ? 0x7FFFFFFF : rate);
    const std::int32_t every = NumberOrMinus(chooser.EditKeyFrame->text());
    c->KeyFramesFlag = chooser.CheckBoxKeyFrame->isChecked() && every >= 1;
    c->KeyFrameEvery = every;
    // A text that is no number becomes -1, which makes EditChange disable Export until a proper
    // rate is given.
    FrameRate = NumberOrMinus(chooser.EditFrameRate->text());
    TimeScale = NumberOrMinus(chooser.EditTimeScale->text());
  }
  // The codec, frame rate and time scale are not in this window's edits, so no signal would bring
  // the new values into the check.
  EditChange();
}
