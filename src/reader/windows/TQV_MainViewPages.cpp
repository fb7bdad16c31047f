// The option pages of the view: building the skin, bar and alarm pages into
// the options panel, showing their settings, and the skin lists with their
// choice, additions and deletions.
#include <QFileDialog>
#include <QMessageBox>
#include <QPainter>

#include "TQV_Main.h"
#include "TQV_ViewPages.h"
#include "TXELScroll.h"
#include "XELChars.h"
#include "XEL_Bars.h"
#include "XEL_FilesSystem.h"
#include "XEL_OptionPages.h"
#include "XEL_SkinList.h"

namespace {

// Fallback texts, looked up later by key through siLang1. BindViewPages loads them before the
// pages are built. CopySkinFilter keeps the "description|pattern" form with a bar, so AddSkins
// passes it through vcl::FileDialogFilter before Qt sees it.
const struct {
  const char* key;
  const char16_t* text;
} kViewPagesEnglish[] = {
    {"CopySkinTitle", u"Copy Skins"},
    {"CopySkinFilter", u"ZIP files (*.zip)|*.zip"},
    {"Ask01", u"Are you sure, what you want to delete skin?"},
    {"AlarmClock", u"Alarm - "},
    {"AlarmTitle", u"Browse for Alarm sound"},
    {"AlarmFilter", u"WAV files (*.wav)|*.wav"},
};

constexpr int kRow = 18, kCaption = 18;

// Returns the pointer it was given, so a widget can be created, named, placed and stored in one
// expression. The position is relative to the widget's parent.
template <class W>
W* Named(W* w, const char* name, int x, int y, int width, int height) {
  w->setObjectName(QString::fromLatin1(name));
  w->setGeometry(x, y, width, height);
  return w;
}

// The TRadioGroup constructor has already worked out the height, so g->height() is read back and
// only place and width are new. With two items the group is 18 + 2 * 18 + 4 = 58 high, and its
// buttons start at 18 and 36.
TQV_ViewPages::TRadioGroup* Group(QWidget* page, const char* name, const QString& caption,
                                  const std::vector<QString>& items, int x, int y, int w) {
  auto* g = new TQV_ViewPages::TRadioGroup(caption, items, page);
  Named(g, name, x, y, w, g->height());
  for (int i = 0; i < g->Count(); ++i) g->Button(i)->setGeometry(8, kCaption + kRow * i, w - 12, kRow);
  return g;
}

// Without a focus policy of its own the button leaves the keyboard focus where it was when it is
// clicked.
QPushButton* Button(QWidget* page, const char* name, const QString& text, int x, int y, int w, int h = 22) {
  auto* b = new QPushButton(text, page);
  b->setFocusPolicy(Qt::NoFocus);
  return Named(b, name, x, y, w, h);
}

// Only moved, not resized: TSpeedButton adds 6 pixels to its glyph, so a 100 by 18 swatch takes up
// 106 by 24. Rows 28 apart therefore leave a gap of 4.
TQV_ViewPages::TSpeedButton* Swatch(QWidget* page, const char* name, int x, int y) {
  auto* s = new TQV_ViewPages::TSpeedButton(100, 18, page);
  s->setObjectName(QString::fromLatin1(name));
  s->move(x, y);
  return s;
}

QString Text(const vcl::TsiLang& lang, const char* key) {
  return QString::fromStdU16String(lang.GetText(key));
}

}  // namespace

// Fills four pages that TQV_OptionsPanel::BuildPages left empty, so the panel has to be complete
// first. The widgets are children of those pages and Qt deletes them with their parents; the
// members are plain pointers to them and own nothing.
TQV_ViewPages::TQV_ViewPages(TQV_OptionsPanel& P) {
  // The last four parameters are references to members, so one layout fills either the book set or
  // the scroll set of pointers.
  auto skinPage = [](QWidget* page, const char* box, const char* combo, const char* add, const char* del, TPaintBox*& b,
                     QComboBox*& c, QPushButton*& a, QPushButton*& d) {
    b = Named(new TPaintBox(page), box, 8, 8, 250, 167);
    c = Named(new QComboBox(page), combo, 8, 182, 250, 22);
    c->setMaxVisibleItems(16);
    a = Button(page, add, QStringLiteral("+"), 264, 182, 24);
    d = Button(page, del, QStringLiteral("-"), 292, 182, 24);
  };
  skinPage(P.QV_TabSheetBookSkin, "PaintBoxSkin", "TntComboBoxSkins", "BitBtnBookSkinAdd", "BitBtnBookSkinDel",
           PaintBoxSkin, TntComboBoxSkins, BitBtnBookSkinAdd, BitBtnBookSkinDel);
  skinPage(P.QV_TabSheetScrollSkin, "PaintBoxScrollSkin", "TntComboBoxScrollSkins", "BitBtnScrSkinAdd",
           "BitBtnScrSkinDel", PaintBoxScrollSkin, TntComboBoxScrollSkins, BitBtnScrSkinAdd, BitBtnScrSkinDel);

  // The bars: "Progress Bar" left, "Navigation Bar" right.
  QWidget* bars = P.QV_TabSheetCursor;
  auto barBox = [&](const char* name, const QString& caption, int x, int h) {
    auto* g = new QGroupBox(caption, bars);
    return Named(g, name, x, 4, 216, h);
  };
  QGroupBox* page = barBox("GroupBoxCursorPage", QStringLiteral("Progress Bar"), 8, 200);
  QGroupBox* pos = barBox("GroupBoxCursorPos", QStringLiteral("Navigation Bar"), 232, 226);
  // The order matters: ShowViewPageValues selects item 0 for a setting that is not zero and item 1
  // for zero.
  const std::vector<QString> onOff{QStringLiteral("Enabled"), QStringLiteral("Disabled")};
  RadioGroupCursorPage = Group(page, "RadioGroupCursorPage", QString(), onOff, 8, kCaption, 200);
  RadioGroupCursorPos = Group(pos, "RadioGroupCursorPos", QString(), onOff, 8, kCaption, 200);
  // The edit must have its geometry before the TUpDown is made, because the TUpDown constructor
  // reads it to place itself. Here the edit covers 90 to 139, so the arrows start at 140. Both
  // need the same parent for these coordinates to agree.
  auto width = [&](QGroupBox* box, const char* label, const char* edit, TEdit*& e, TUpDown*& u, const char* upDown) {
    Named(new QLabel(QStringLiteral("Width"), box), label, 8, 84, 80, 20);
    e = Named(new TEdit(box), edit, 90, 84, 50, 20);
    u = new TUpDown(e, 1, 32, box);
    u->setObjectName(QString::fromLatin1(upDown));
  };
  width(page, "LabelCursorPageWidth", "EditCursorPageWidth", EditCursorPageWidth, UpDownCursorPageWidth,
        "UpDownCursorPageWidth");
  width(pos, "LabelCursorPosWidth", "EditCursorPosWidth", EditCursorPosWidth, UpDownCursorPosWidth,
        "UpDownCursorPosWidth");
  SpeedButtonPageBack = Swatch(page, "SpeedButtonPageBack", 8, 112);
  SpeedButtonPageCursor = Swatch(page, "SpeedButtonPageCursor", 8, 140);
  SpeedButtonPosBack = Swatch(pos, "SpeedButtonPosBack", 8, 112);
  SpeedButtonPosCursor = Swatch(pos, "SpeedButtonPosCursor", 8, 140);
  SpeedButtonPosBookmark = Swatch(pos, "SpeedButtonPosBookmark", 8, 168);

  // The alarm clock.
  QWidget* alarm = P.QV_TabSheetAlarm;
  PaintBoxTime = Named(new TPaintBox(alarm), "PaintBoxTime", 8, 8, 200, 40);
  PaintBoxAlarm = Named(new TPaintBox(alarm), "PaintBoxAlarm", 8, 56, 200, 40);
  CheckBoxAlarm = Named(new vcl::TCheckBox(QStringLiteral("Alarm"), alarm), "CheckBoxAlarm", 220, 66, 90, 20);
  DateTimePickerAlarm = Named(new QTimeEdit(alarm), "DateTimePickerAlarm", 312, 64, 80, 22);
  DateTimePickerAlarm->setDisplayFormat(QStringLiteral("HH:mm"));
  // Each field steps round as the native picker does: an hour before 00 is 23.
  DateTimePickerAlarm->setWrapping(true);
  DateTimePickerAlarm->setEnabled(false);
  Named(new QLabel(QStringLiteral("Sound"), alarm), "LabelSound", 8, 106, 60, 20);
  TntEditSound = Named(new TEdit(alarm), "TntEditSound", 70, 106, 300, 20);
  BitBtnBrowse = Button(alarm, "BitBtnBrowse", QStringLiteral("..."), 376, 105, 30);
  // Here item 1 is the setting that is not zero (continuous), the reverse of the Enabled/Disabled
  // groups of the bars.
  RadioGroupSoundMode = Group(alarm, "RadioGroupSoundMode", QString(),
                              {QStringLiteral("Play single time"), QStringLiteral("Continuous play")}, 8, 132, 200);
  // Wide enough for "Reproducir" and "Arrêter", up to the browse button's edge.
  BitBtnPlay = Button(alarm, "BitBtnPlay", QStringLiteral("Play"), 220, 140, 90);
  BitBtnStop = Button(alarm, "BitBtnStop", QStringLiteral("Stop"), 316, 140, 90);
  CheckBoxAlarmBattery =
      Named(new vcl::TCheckBox(QStringLiteral("Battery Alarm, %"), alarm), "CheckBoxAlarmBattery", 8, 196, 150, 20);
  EditBatteryLevel = Named(new TEdit(alarm), "EditBatteryLevel", 160, 196, 50, 20);
  // No member keeps this pointer; the alarm page owns the arrows, and the object name is the
  // handle left to find them by. The limits 1 to 100 apply when an arrow is pressed, not to typed
  // text.
  auto* level = new TUpDown(EditBatteryLevel, 1, 100, alarm);
  level->setObjectName(QStringLiteral("UpDownBatteryLevel"));
}

// Needs PanelOptions to exist. The order is texts, then widgets, then handlers: the handlers below
// capture this and reach the widgets through ViewPages, which is null until the make_unique line
// has run.
void TQV_Main::BindViewPages() {
  for (const auto& t : kViewPagesEnglish) siLang1.SetText(t.key, 1, t.text);
  ViewPages = std::make_unique<TQV_ViewPages>(*PanelOptions);
  TQV_ViewPages& V = *ViewPages;
  // PaintBoxSkinPaint draws on a bitmap rather than on a QPainter, so each repaint makes one at
  // the box's present size and copies it to the top left corner.
  V.PaintBoxSkin->OnPaint = [this](QPainter& p) {
    vcl::TBitmap box(ViewPages->PaintBoxSkin->width(), ViewPages->PaintBoxSkin->height(), vcl::pf24bit);
    PaintBoxSkinPaint(box);
    p.drawImage(0, 0, box.Image());
  };
  V.PaintBoxScrollSkin->OnPaint = [this](QPainter& p) {
    vcl::TBitmap box(ViewPages->PaintBoxScrollSkin->width(), ViewPages->PaintBoxScrollSkin->height(), vcl::pf24bit);
    PaintBoxScrollSkinPaint(box);
    p.drawImage(0, 0, box.Image());
  };
  // currentIndexChanged also fires when code clears, fills or sets the box, not just for the user.
  // SkinListChange tells the two apart by Options.ControlsUpdating. QOverload picks the int form,
  // as Qt 5 has a second signal of this name.
  connect(V.TntComboBoxSkins, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          [this] { TntComboBoxSkinsChange(); });
  connect(V.TntComboBoxScrollSkins, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          [this] { TntComboBoxScrollSkinsChange(); });
  connect(V.BitBtnBookSkinAdd, &QPushButton::clicked, this, [this] { BitBtnBookSkinAddClick(); });
  connect(V.BitBtnScrSkinAdd, &QPushButton::clicked, this, [this] { BitBtnScrSkinAddClick(); });
  connect(V.BitBtnBookSkinDel, &QPushButton::clicked, this, [this] { BitBtnBookSkinDelClick(); });
  connect(V.BitBtnScrSkinDel, &QPushButton::clicked, this, [this] { BitBtnScrSkinDelClick(); });
  // A callable member, so AddSkins does not depend on the dialog itself. A cancelled dialog gives
  // an empty list, which AddSkins takes as nothing to do.
  ChooseSkinFiles = [this](const QString& title, const QString& filter) {
    std::vector<XELWideString> files;
    for (const QString& f : QFileDialog::getOpenFileNames(this, title, QString(), filter))
      files.emplace_back(f.toStdU16String());
    return files;
  };
  // Any answer other than Yes counts as a refusal, and DeleteSkin then leaves the file alone.
  AskConfirmation = [this](const QString& question) {
    return QMessageBox::question(this, windowTitle(), question, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  };
  // The double click just records a target in PendingJump; the text moves when TakePendingJump
  // runs.
  Scroll->OnDblClick = [this](TXELScroll*) { SurfaceDblClick(); };
  BindBars();
  BindAlarmPage();
}

// Copies the settings into the controls of the page in front, and leaves the other pages until
// they are shown. Controls that already hold the value are skipped, so their change handlers stay
// quiet and a caret in an edit is not moved. PanelOptions and ViewPages must both exist.
void TQV_Main::ShowViewPageValues() {
  TQV_OptionsPanel& P = *PanelOptions;
  TQV_ViewPages& V = *ViewPages;
  QWidget* page = P.ActivePage();
  auto item = [](TQV_ViewPages::TRadioGroup* g, std::int32_t i) {
    if (g->ItemIndex() != i) g->SetItemIndex(i);
  };
  if (page == P.QV_TabSheetCursor) {
    item(V.RadioGroupCursorPage, Options.GetCursorPageEnabled() != 0 ? 0 : 1);
    item(V.RadioGroupCursorPos, Options.GetCursorPosEnabled() != 0 ? 0 : 1);
    V.EditCursorPageWidth->SetTextIfDiffers(QString::number(Options.GetCursorPageWidth()));
    V.EditCursorPosWidth->SetTextIfDiffers(QString::number(Options.GetCursorPosWidth()));
    // The cast keeps the bits of a signed setting: -1 becomes 0xFFFFFFFF.
    auto colour = [](std::int32_t c) { return static_cast<std::uint32_t>(c); };
    DrawColorSwatch(V.SpeedButtonPageBack, colour(Options.GetPageBackColor()), "Color_0");
    DrawColorSwatch(V.SpeedButtonPageCursor, colour(Options.GetPageCursorColor()), "Color_4");
    DrawColorSwatch(V.SpeedButtonPosBack, colour(Options.GetPosBackColor()), "Color_0");
    DrawColorSwatch(V.SpeedButtonPosCursor, colour(Options.GetPosCursorColor()), "Color_4");
    DrawColorSwatch(V.SpeedButtonPosBookmark, colour(Options.GetPosBookmarkColor()), "Color_5");
  } else if (page == P.QV_TabSheetAlarm) {
    V.TntEditSound->SetTextIfDiffers(QString::fromStdU16String(std::u16string(Options.GetAlarmSoundFile().View())));
    item(V.RadioGroupSoundMode, Options.GetAlarmSoundContinuous() != 0 ? 1 : 0);
    // Both sides are reduced to true or false first, since any value other than zero means on.
    if (V.CheckBoxAlarmBattery->Checked() != (Options.GetAlarmBattery() != 0))
      V.CheckBoxAlarmBattery->SetChecked(Options.GetAlarmBattery() != 0);
    V.EditBatteryLevel->SetTextIfDiffers(QString::number(Options.GetBatteryLevel()));
  }
  // Whatever the page: the skin lists as they are, without a rescan.
  FillBookSkinList(false);
  FillScrollSkinList(false);
}

// --- Skin lists ---------------------------------------------------------------------

void TQV_Main::FillSkinList(bool book, bool force) {
  // Before the start has set the folders there is nothing to list.
  const XELWideString& folder = book ? BookSkinFolder : ScrollSkinFolder;
  if (folder.IsEmpty()) return;
  QComboBox* box = book ? ViewPages->TntComboBoxSkins : ViewPages->TntComboBoxScrollSkins;
  const XELWideString& chosen = book ? Options.GetBookSkin() : Options.GetScrollSkin();
  // The old value is put back on both ways out, not simply zeroed: DeleteSkin calls this with the
  // flag already at 1 and relies on it staying so.
  const std::uint8_t was = Options.ControlsUpdating;
  Options.ControlsUpdating = 1;
  // An empty box is built even without force, so the first display of the options fills it. After
  // that the folder is read again only when forced.
  if (!force && box->count() > 0) {
    // Built before: only the chosen entry follows the settings.
    std::vector<std::u16string> entries;
    for (int i = 0; i < box->count(); ++i) entries.push_back(box->itemText(i).toStdU16String());
    // A name that is not in the list shows as entry 0, no skin. On this path the setting itself is
    // kept; it is cleared only after a real rescan below.
    const std::int32_t at = XELFindSkinEntry(entries, chosen);
    if (box->currentIndex() != at) box->setCurrentIndex(at);
    Options.ControlsUpdating = was;
    return;
  }
  const std::vector<std::u16string> entries = XELSkinListEntries(XELListSkinNames(folder));
  const std::int32_t at = XELFindSkinEntry(entries, chosen);
  // Clearing the box and adding the first entry both change the current index. Without the flag
  // set above, SkinListChange would take that as the user choosing no skin and would wipe the
  // setting.
  box->clear();
  for (const std::u16string& e : entries) box->addItem(QString::fromStdU16String(e));
  box->setCurrentIndex(at);
  // A chosen skin whose file has gone is forgotten.
  if (at == 0 && !chosen.IsEmpty()) {
    if (book)
      Options.SetBookSkin(XELWideString());
    else
      Options.SetScrollSkin(XELWideString());
  }
  Options.ControlsUpdating = was;
}

void TQV_Main::FillBookSkinList(bool force) {
  FillSkinList(true, force);
}

void TQV_Main::FillScrollSkinList(bool force) {
  FillSkinList(false, force);
}

// May be called before BindViewPages has made the pages; it then does nothing.
void TQV_Main::RefillSkinLists() {
  if (ViewPages == nullptr) return;
  FillBookSkinList(true);
  FillScrollSkinList(true);
}

// Handles a choice made by the user: stores the skin name, then switches the mode to suit it.
// Changes that come from FillSkinList or DeleteSkin are turned away by the first test.
void TQV_Main::SkinListChange(bool book) {
  if (Options.ControlsUpdating != 0) return;
  Options.ControlsUpdating = 1;
  QComboBox* box = book ? ViewPages->TntComboBoxSkins : ViewPages->TntComboBoxScrollSkins;
  (book ? ApplyBookSkinFonts : ApplyScrollSkinFonts) = true;
  // Entry 0, and an index of -1, stand for no skin and give an empty name.
  const XELWideString name(box->currentIndex() > 0 ? box->currentText().toStdU16String() : std::u16string());
  const XELWideString& chosen = book ? Options.GetBookSkin() : Options.GetScrollSkin();
  const std::u16string_view a = name.View(), b = chosen.View();
  // The comparison ignores case, so going from "Paper" to "paper" does not write the setting
  // again.
  if (XELCompareNoCase(a.data(), static_cast<std::int32_t>(a.size()), b.data(), static_cast<std::int32_t>(b.size())) !=
      0) {
    if (book)
      Options.SetBookSkin(name);
    else
      Options.SetScrollSkin(name);
  }
  // Plain zero is right here because the function returned at the top for any other value. The
  // mode changes below run with the flag already down.
  Options.ControlsUpdating = 0;
  // A book skin turns book mode on and choosing none turns it off. A scroll skin turns book mode
  // off, but choosing none there resets ScrollSkinState and leaves the mode as it is.
  if (book)
    Options.SetBookMode(name.IsEmpty() ? 0 : 1);
  else if (name.IsEmpty())
    ScrollSkinState = 0;
  else
    Options.SetBookMode(0);
  (book ? ViewPages->PaintBoxSkin : ViewPages->PaintBoxScrollSkin)->update();
}

void TQV_Main::TntComboBoxSkinsChange() {
  SkinListChange(true);
}

void TQV_Main::TntComboBoxScrollSkinsChange() {
  SkinListChange(false);
}

void TQV_Main::AddSkins(bool book) {
  const XELWideString& folder = book ? BookSkinFolder : ScrollSkinFolder;
  // The folder is made before the dialog opens, so a failure ends the matter before the user has
  // picked files.
  if (!XELForceDirectories(folder)) return;
  const std::vector<XELWideString> files =
      ChooseSkinFiles(Text(siLang1, "CopySkinTitle"),
                      vcl::FileDialogFilter(QString::fromStdU16String(siLang1.GetText("CopySkinFilter"))));
  if (files.empty()) return;
  // Book skins replace a file of the same name; scroll skins keep it.
  XELCopySkinFiles(files, folder, book);
  // Forced, because the box is normally built by now and would otherwise not show the new files.
  // The chosen skin stays the same.
  FillSkinList(book, true);
}

void TQV_Main::BitBtnBookSkinAddClick() {
  AddSkins(true);
}

void TQV_Main::BitBtnScrSkinAddClick() {
  AddSkins(false);
}

// Deletes the file of the selected entry and moves the choice to a neighbour. Nothing is touched
// until the entry, the file, the user's answer and the flag have all been checked.
void TQV_Main::DeleteSkin(bool book) {
  QComboBox* box = book ? ViewPages->TntComboBoxSkins : ViewPages->TntComboBoxScrollSkins;
  const std::int32_t at = box->currentIndex();
  if (at < 1) return;
  const XELWideString& folder = book ? BookSkinFolder : ScrollSkinFolder;
  // The parts are joined as they are, so the folder must already end in a separator. The entries
  // carry no extension.
  const XELWideString file(std::u16string(folder.View()) + box->itemText(at).toStdU16String() + u".zip");
  if (!XELFileExists(file)) return;
  if (Options.GetConfirmations() != 0 && !AskConfirmation(Text(siLang1, "Ask01"))) return;
  // Tested after the question, because a message box runs an event loop of its own and other
  // handlers may run meanwhile.
  if (Options.ControlsUpdating != 0) return;
  Options.ControlsUpdating = 1;
  (book ? ApplyBookSkinFonts : ApplyScrollSkinFonts) = true;
  XELDeleteFile(file);
  // Both the neighbour's index and its text come from the old list, in which the deleted entry
  // still stands. FillSkinList below empties the box, so neither could be read afterwards.
  const std::int32_t next = XELSkinNeighbour(box->count(), at);
  const XELWideString neighbour(next > 0 ? box->itemText(next).toStdU16String() : std::u16string());
  // The setting must change before the refill. Otherwise FillSkinList would look for the deleted
  // name, find nothing and clear the choice instead of selecting the neighbour.
  if (book)
    Options.SetBookSkin(neighbour);
  else
    Options.SetScrollSkin(neighbour);
  FillSkinList(book, true);
  (book ? ViewPages->PaintBoxSkin : ViewPages->PaintBoxScrollSkin)->update();
  Options.ControlsUpdating = 0;
}

void TQV_Main::BitBtnBookSkinDelClick() {
  DeleteSkin(true);
}

void TQV_Main::BitBtnScrSkinDelClick() {
  DeleteSkin(false);
}
