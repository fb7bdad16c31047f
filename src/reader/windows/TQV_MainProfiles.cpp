// Profiles, keyboard shortcuts, system-wide hot keys and the interface
// language of the main window: the profile list with its buttons and the
// "ShortCuts" and "Language" controls on the options panel's "Setup" page,
// the profile and shortcut windows they open, the menu shortcuts and hot
// keys taken from the key tables, and the switch of every window's texts.
#include <QAction>
#include <QComboBox>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolBar>
#include <QToolButton>
#include <cstdlib>

#include "TQV_Main.h"
#include "TQV_Options.h"
#include "TQV_Profile.h"
#include "TQV_ShortCuts.h"
#include "XEL_Profiles.h"
#include "XEL_StartUp.h"
#include "platform/vcl/vcl_keys.h"
#include "platform/vcl/vcl_widget_texts.h"
#include "platform/win/win_text.h"

namespace {

// Builds the profile and language controls in code and keeps them in step with shared state: the
// profile tree, the options and the two key tables. Choosing a profile writes its record over the
// options and key tables, while adding or modifying one copies the values in force into a record.
// Key table changes reach the popup menu and the desktop hot keys through ApplyShortCuts, which
// the profile hooks, the factory reset and the shortcut editor call. BindProfiles has to run
// before the handlers here that use the two boxes, since it creates them.
const struct {
  const char* key;
  const char16_t* text;
} kProfileTexts[] = {
    {"ResetDefault", u"Reset All Settings by Default"},
    {"Ask00", u"Are you sure, what you want to delete all profiles ?"},
};

// The interface languages by item of the language box: English, German,
// French, Spanish (language 2, Russian, is never chosen).
constexpr std::int32_t kLanguageOfItem[] = {1, 3, 4, 5};

// The popup-menu items that show the Set 1 key of a reader command.
const struct {
  // Compared with the object name of each popup action in ApplyShortCuts, so renaming the action
  // without this entry leaves it without its key text.
  const char* item;
  // Row of ReaderShortCuts whose column 0 is shown: PopMenuSearch1 takes ReaderShortCuts[16][0].
  std::int32_t command;
} kMenuCommands[] = {
    {"PopMenuScrollChange1", 0},
    {"PopMenuConstantVariableSpeed1", 1},
    {"PopMenuFasterScroll", 2},
    {"PopMenuSlowerScroll", 3},
    {"PopMenuFullscreen1", 4},
    {"PopMenuOptions1", 5},
    {"PopMenuSearch1", 16},
    {"PopMenuFindNext1", 17},
    {"PopMenuEdit1", 19},
    {"SavetheBook1", 20},
    {"HideToolBar1", 24},
    {"PopMenuCopy1", 25},
    {"CloseApplication1", 26},
    {"MinimizeApplication1", 27},
    {"MinimizeApplicationtoTray1", 28},
    {"SpeechDictionary1", 31},
    {"Back1", 32},
    {"PopMenuAppend1", 33},
    {"SavePosition1", 34},
};

// Splits the stored key into a virtual key and shift state, then rebuilds it in Qt's terms. Zero,
// or a virtual key with no Qt counterpart, gives an empty sequence, which also clears a shortcut
// set earlier on an action.
QKeySequence KeySequence(win::TShortCut value) {
  std::uint16_t vk;
  win::TShiftState shift;
  win::ShortCutToKey(value, vk, shift);
  const int key = vcl::QtKeyFromVirtualKey(vk);
  if (value == 0 || key == 0) return {};
  // The converted key may carry the keypad flag in the same integer. It has to move to the
  // modifiers: 0x20000035 becomes the keypad modifier plus key 0x35, the digit 5.
  int m = key & Qt::KeypadModifier;
  if (shift & win::ssShift) m |= Qt::ShiftModifier;
  if (shift & win::ssCtrl) m |= Qt::ControlModifier;
  if (shift & win::ssAlt) m |= Qt::AltModifier;
  return QKeySequence(QKeyCombination(Qt::KeyboardModifiers(m), Qt::Key(key & ~Qt::KeypadModifier)));
}

QString ShortCutText(win::TShortCut value) {
  return value == 0 ? QString() : KeySequence(value).toString(QKeySequence::NativeText);
}

}  // namespace

// PanelOptions and its setup page must exist already. The texts are registered first because the
// closing FillProfileList reads "ResetDefault", and the controls get their object names before
// RegisterWidgetTexts looks at the panel.
void TQV_Main::BindProfiles() {
  for (const auto& t : kProfileTexts) siLang1.SetText(t.key, 1, t.text);
  TQV_OptionsPanel& P = *PanelOptions;
  QWidget* setup = P.QV_TabSheetSetup;
  auto* labelProfiles = new QLabel(QStringLiteral("Profiles"), setup);
  labelProfiles->setObjectName(QStringLiteral("LabelProfiles"));
  labelProfiles->setGeometry(8, 166, 80, 20);
  ComboBoxProfile = new QComboBox(setup);
  ComboBoxProfile->setObjectName(QStringLiteral("ComboBoxProfile"));
  ComboBoxProfile->setGeometry(90, 164, 220, 22);
  // Each button is a child of the setup page, which deletes it. The x positions step by 26 for a
  // width of 24, leaving 2 pixels between neighbours.
  auto button = [setup](const char* name, const char* text, const char* hint, int x) {
    auto* b = new QToolButton(setup);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(QString::fromLatin1(text));
    b->setToolTip(QString::fromLatin1(hint));
    b->setGeometry(x, 164, 24, 22);
    return b;
  };
  BitBtnProfileAdd = button("BitBtnProfileAdd", "+", "Add", 314);
  BitBtnProfileDel = button("BitBtnProfileDel", "-", "Delete", 340);
  BitBtnProfileDelAll = button("BitBtnProfileDelAll", "x", "Delete All", 366);
  BitBtnProfileEdit = button("BitBtnProfileEdit", "...", "Modify", 392);
  auto* labelLanguage = new QLabel(QStringLiteral("Language"), setup);
  labelLanguage->setObjectName(QStringLiteral("LabelLanguage"));
  labelLanguage->setGeometry(8, 196, 80, 20);
  ComboBoxLanguage = new QComboBox(setup);
  ComboBoxLanguage->setObjectName(QStringLiteral("ComboBoxLanguage"));
  ComboBoxLanguage->setGeometry(90, 194, 160, 22);
  // The order must match kLanguageOfItem, which is indexed by the item number: item 2, French,
  // becomes language 4.
  for (const char16_t* name : {u"English", u"German", u"French", u"Spanish"})
    ComboBoxLanguage->addItem(QString::fromStdU16String(name));
  ComboBoxLanguage->setCurrentIndex(0);
  SpeedButtonShortCuts = new QPushButton(QStringLiteral("ShortCuts"), setup);
  SpeedButtonShortCuts->setObjectName(QStringLiteral("SpeedButtonShortCuts"));
  SpeedButtonShortCuts->setGeometry(8, 226, 120, 24);

  // The activated signal comes from the user's choice and not from setCurrentIndex, so refilling
  // the box applies no profile. It also comes when the current item is picked again, which applies
  // that profile afresh.
  connect(ComboBoxProfile, &QComboBox::activated, this, [this](int) { ComboBoxProfileChange(); });
  connect(BitBtnProfileAdd, &QToolButton::clicked, this, [this] { BitBtnProfileAddClick(); });
  connect(BitBtnProfileDel, &QToolButton::clicked, this, [this] { BitBtnProfileDelClick(); });
  connect(BitBtnProfileDelAll, &QToolButton::clicked, this, [this] { BitBtnProfileDelAllClick(); });
  connect(BitBtnProfileEdit, &QToolButton::clicked, this, [this] { BitBtnProfileEditClick(); });
  connect(SpeedButtonShortCuts, &QPushButton::clicked, this, [this] { SpeedButtonShortCutsClick(); });
  // The index is stored first because ComboBoxLanguageChange takes its choice from LanguageIndex
  // and sets the box from it.
  connect(ComboBoxLanguage, &QComboBox::activated, this, [this](int index) {
    LanguageIndex = index;
    ComboBoxLanguageChange();
  });

  // The panel's controls are translated by their names.
  vcl::RegisterWidgetTexts(PanelOptions, siLang1);
  // The handler already installed is copied and called after the panel's own texts are applied.
  // Assigning the new one alone would cut off whatever it did.
  auto languageChanged = siLang1.OnLanguageChanged;
  siLang1.OnLanguageChanged = [this, languageChanged] {
    vcl::ApplyWidgetTexts(PanelOptions, siLang1);
    if (languageChanged) languageChanged();
  };
  FillProfileList({});
}

// --- Profiles -------------------------------------------------------------------

TQV_Profile& TQV_Main::ProfileWindow() {
  // Made on first use and then reused, so mode, profiles and editedRecord still hold the last
  // call's values until the caller sets them again before ShowModal.
  if (profileWindow_ == nullptr) profileWindow_ = new TQV_Profile(this);
  return *profileWindow_;
}

// One window serves every call. EditShortCuts fills its tables and lists anew each time, so
// nothing from a cancelled edit is carried on.
TQV_ShortCuts& TQV_Main::ShortCutsWindow() {
  if (shortCutsWindow_ == nullptr) shortCutsWindow_ = new TQV_ShortCuts(this);
  return *shortCutsWindow_;
}

// Rebuilds the whole box from the tree and selects the profile called name. An empty or unknown
// name leaves the index at -1, which the handlers take as no profile chosen.
void TQV_Main::FillProfileList(const std::string& name) {
  const QSignalBlocker block(ComboBoxProfile);
  ComboBoxProfile->clear();
  // The reset entry must stay at item 0: ComboBoxProfileChange resets on that index, and the
  // delete and modify buttons refuse any index below 1.
  ComboBoxProfile->addItem(QString::fromStdU16String(siLang1.GetText("ResetDefault")));
  std::int32_t selected = -1;
  for (const std::string& n : XELProfileListNames(ProfileTree)) {
    ComboBoxProfile->addItem(QString::fromStdU16String(std::u16string(XELWideString::FromAnsiChars(n.c_str()).View())));
    // The item has just been added, so its index is the count less one: the second profile makes
    // the count 3 and is selected as 2. With equal names the last one is selected.
    if (!name.empty() && n == name) selected = ComboBoxProfile->count() - 1;
  }
  ComboBoxProfile->setCurrentIndex(selected);
  if (std::getenv("XEL_TRACE_FILE") != nullptr) {
    std::string line = "profiles";
    for (int i = 0; i < ComboBoxProfile->count(); ++i) line += "|" + ComboBoxProfile->itemText(i).toStdString();
    XELStartTrace(line);
  }
}

// The hooks let the record be applied without knowledge of the window: each is handed over as the
// way to refresh what depends on the changed part. They must be set before XELApplyProfileRecord
// is called.
void TQV_Main::ApplyProfile(const XELOpt& record) {
  XELProfileHooks hooks;
  hooks.reader = &ReaderShortCuts;
  hooks.library = &LibraryShortCuts;
  hooks.shortCutsChanged = [this] { ApplyShortCuts(); };
  // The option pages list the dictionaries in use from the active lists, so a
  // profile that changes those lists rebuilds the pages' lists too.
  hooks.speechDictionariesChanged = [this] { ShowSpeechDictionaries(false); };
  hooks.colorDictionariesChanged = [this] { ShowColorDictionaries(false); };
  XELApplyProfileRecord(record, Options, hooks);
  if (std::getenv("XEL_TRACE_FILE") != nullptr) XELStartTrace("applied profile " + record.AsAnsiString());
}

// ApplyShortCuts goes along as the callback, so the menu and the desktop hot keys can follow the
// key tables.
void TQV_Main::ResetToFactorySettings() {
  XELResetFactorySettings(Options, ReaderShortCuts, LibraryShortCuts, [this] { ApplyShortCuts(); });
}

// Stores the present options and keys, not values typed for the profile. The ticked boxes of the
// profile window decide which settings are taken, so its boxes must still stand as the user left
// them.
void TQV_Main::CaptureProfile(std::uint32_t id, const std::string& name) {
  // Finds the child just added by the add button, or makes one again under the old id after the
  // modify button deleted its record.
  XELOpt* record = ProfileTree.FindOrAdd(id);
  record->SetAnsiValue(name);
  for (const TQV_Profile::Box& b : ProfileWindow().boxes)
    if (b.box->Checked())
      for (std::uint32_t setting : TQV_Profile::BoxIds(b))
        XELCaptureProfileSetting(setting, Options, ReaderShortCuts, LibraryShortCuts, *record);
  // The list is rebuilt last, when the record has its name, so that the new or changed profile can
  // be selected.
  FillProfileList(name);
}

// Sets the boxes and key fields from what the record contains. A setting counts as chosen when its
// entry exists, whatever its value. A box with neither a tag nor an attributes base keeps its
// state.
void TQV_Main::ShowProfileInEditor(const XELOpt& record) {
  TQV_Profile& w = ProfileWindow();
  for (const TQV_Profile::Box& b : w.boxes) {
    if (b.tag != 0) {
      b.box->SetChecked(record.Find(b.tag) != nullptr);
    } else if (b.attributesBase != 0) {
      // One box stands for several entries here, and a single one is enough to tick it. If the
      // edit is then accepted, CaptureProfile goes through all the ids of that box.
      bool any = false;
      for (std::uint32_t id : TQV_Profile::BoxIds(b)) any = any || record.Find(id) != nullptr;
      b.box->SetChecked(any);
    }
  }
  w.Edit1->setText(
      QString::fromStdU16String(std::u16string(XELWideString::FromAnsiChars(record.AsAnsiString().c_str()).View())));
  QLineEdit* edits[] = {w.Edit2, w.Edit3, w.Edit4};
  // Paired by position with the edit fields above, so both arrays must keep the same order.
  const std::uint32_t ids[] = {kProfileShortCut1, kProfileShortCut2, kProfileHotKey};
  for (int i = 0; i < 3; ++i) {
    edits[i]->clear();
    edits[i]->setText(ShortCutText(XELProfileShortCut(record, ids[i])));
  }
}

// Item 0 resets the settings, -1 does nothing, and any other item is looked up by name. The shown
// text is turned back into the ANSI form first, because the tree holds its names that way.
void TQV_Main::ComboBoxProfileChange() {
  const int index = ComboBoxProfile->currentIndex();
  if (index == 0) {
    ResetToFactorySettings();
    return;
  }
  if (index < 0) return;
  const std::string name = XELWideString::ToAnsiString(XELWideString(ComboBoxProfile->currentText().toStdU16String()));
  if (const XELOpt* record = XELFindProfile(ProfileTree, name)) ApplyProfile(*record);
}

// Nothing enters the tree until the window is accepted, so cancelling leaves no empty profile
// behind.
void TQV_Main::BitBtnProfileAddClick() {
  TQV_Profile& w = ProfileWindow();
  w.mode = TQV_Profile::Create;
  w.profiles = &ProfileTree;
  w.editedRecord = nullptr;
  if (w.ShowModal() != vcl::mrOk) return;
  const std::string name = w.ProfileName();
  XELOpt* record = ProfileTree.AddChild();
  CaptureProfile(record->Id(), name);
}

// The profile window, opened in Delete mode with the record's contents, serves as the
// confirmation. The index test turns away both the reset entry and an empty selection.
void TQV_Main::BitBtnProfileDelClick() {
  if (ComboBoxProfile->currentIndex() < 1) return;
  const std::string name = XELWideString::ToAnsiString(XELWideString(ComboBoxProfile->currentText().toStdU16String()));
  XELOpt* record = XELFindProfile(ProfileTree, name);
  if (record == nullptr) return;
  TQV_Profile& w = ProfileWindow();
  w.mode = TQV_Profile::Delete;
  w.profiles = &ProfileTree;
  w.editedRecord = nullptr;
  ShowProfileInEditor(*record);
  if (w.ShowModal() != vcl::mrOk) return;
  delete record;
  FillProfileList({});
}

// The question appears only while confirmations are on; otherwise the profiles go at once. No is
// the default button, so pressing Enter straight away keeps them.
void TQV_Main::BitBtnProfileDelAllClick() {
  if (Options.GetConfirmations() != 0) {
    const QMessageBox::StandardButton answer =
        QMessageBox::question(this, windowTitle(), QString::fromStdU16String(siLang1.GetText("Ask00")),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) return;
  }
  ProfileTree.ClearChildren();
  FillProfileList({});
}

// Replaces the record rather than changing it in place: the window supplies the choice of settings
// and the name, and CaptureProfile fills a record under the same id.
void TQV_Main::BitBtnProfileEditClick() {
  if (ComboBoxProfile->currentIndex() < 1) return;
  const std::string name = XELWideString::ToAnsiString(XELWideString(ComboBoxProfile->currentText().toStdU16String()));
  XELOpt* record = XELFindProfile(ProfileTree, name);
  if (record == nullptr) return;
  TQV_Profile& w = ProfileWindow();
  w.mode = TQV_Profile::Modify;
  w.profiles = &ProfileTree;
  w.editedRecord = record;
  ShowProfileInEditor(*record);
  if (w.ShowModal() != vcl::mrOk) return;
  // The profile takes the values in force now, under its own id.
  const std::uint32_t id = record->Id();
  // The name and the id are both taken before the delete, since the record cannot be read
  // afterwards. Starting from a new record keeps settings whose boxes were unticked from
  // lingering.
  const std::string newName = w.ProfileName();
  delete record;
  CaptureProfile(id, newName);
}

// Returns true only when a profile owns the key, so the caller can tell whether it was used up
// here.
bool TQV_Main::ApplyProfileByShortCut(win::TShortCut shortCut) {
  const XELOpt* record = XELProfileByShortCut(ProfileTree, shortCut);
  if (record == nullptr) return false;
  ApplyProfile(*record);
  return true;
}

// --- Shortcuts and hot keys -----------------------------------------------------

void TQV_Main::ApplyShortCuts() {
  if (PopupMenu1 != nullptr)
    for (QAction* a : PopupMenu1->actions())
      for (const auto& m : kMenuCommands)
        if (a->objectName() == QLatin1String(m.item)) {
          // Column 0 is the first key set. An unassigned command gives an empty sequence, which
          // removes the text of a key it had before.
          a->setShortcut(KeySequence(ReaderShortCuts[static_cast<std::size_t>(m.command)][0]));
          // Shown, never taken: the key goes to the keyboard command table.
          a->setShortcutContext(Qt::WidgetShortcut);
        }
  if (GlobalShortCuts.OwnerWindow == 0) GlobalShortCuts.OwnerWindow = static_cast<std::intptr_t>(winId());
  // The hot keys are updated by marking: all marks are cleared, each key still in use is marked,
  // and the unmarked rest is removed. If 5 and 7 were held and 7 and 9 are wanted, 7 stays
  // registered throughout, 9 is added and 5 is dropped.
  GlobalShortCuts.ClearMarks();
  // The keys held for the whole desktop, for the drivers that check them.
  std::string held = "hot keys";
  // Zero means no key. A key wanted twice, say by a command and a profile, finds the item made the
  // first time and marks it again. When Add yields no item, the key is passed over and left out of
  // the trace line.
  auto use = [this, &held](win::TShortCut key) {
    if (key == 0) return;
    XELGlobalShortCutItem* item = GlobalShortCuts.FindShortCut(key);
    if (item == nullptr) item = GlobalShortCuts.Add(key);
    if (item != nullptr) {
      item->Mark = 1;
      held += " " + std::to_string(key);
    }
  };
  // Column 2 holds the desktop-wide key of each command; column 0 is the one shown in the menu.
  for (const auto& entry : ReaderShortCuts) use(entry[2]);
  for (const XELOpt* p = ProfileTree.FirstChild(); p != nullptr; p = ProfileTree.NextChild(p))
    if (p->Find(kProfileHotKey) != nullptr) use(XELProfileShortCut(*p, kProfileHotKey));
  // Must follow both loops, or keys that are still wanted but not yet marked would be removed.
  GlobalShortCuts.RemoveUnmarked(0);
  if (std::getenv("XEL_TRACE_FILE") != nullptr) XELStartTrace(held);
}

// The low word of lParam holds the modifiers and the next word the virtual key. Ctrl+Alt+Q arrives
// as 0x00510003: modifiers 3, Alt 1 plus Control 2, and key 0x51. The modifiers are converted to a
// shift state, and the key goes on to ReaderKeyDown.
void TQV_Main::WMHotKey(std::intptr_t lParam) {
  const auto modifiers = static_cast<std::uint32_t>(lParam & 0xFFFF);
  const auto key = static_cast<std::uint16_t>((lParam >> 16) & 0xFFFF);
  ReaderKeyDown(key, XELGlobalShortCut::ShiftFromModifiers(modifiers));
}

// Edits copies of both key tables and of the profiles' keys, so a cancelled window changes
// nothing. Returns whether the edit was accepted.
bool TQV_Main::EditShortCuts(std::int32_t page) {
  TQV_ShortCuts& w = ShortCutsWindow();
  w.Reader = ReaderShortCuts;
  w.Library = LibraryShortCuts;
  // Runs parallel to ProfileNames and ProfileKeys: entry i of all three belongs to the same
  // profile. The write-back relies on this, so the window must keep the number and order of the
  // keys.
  std::vector<XELOpt*> records;
  w.ProfileNames.clear();
  w.ProfileKeys.clear();
  for (XELOpt* p = ProfileTree.FirstChild(); p != nullptr; p = ProfileTree.NextChild(p)) {
    records.push_back(p);
    w.ProfileNames.push_back(p->AsAnsiString());
    w.ProfileKeys.push_back({XELProfileShortCut(*p, kProfileShortCut1), XELProfileShortCut(*p, kProfileShortCut2),
                             XELProfileShortCut(*p, kProfileHotKey)});
  }
  w.PageControl1->setCurrentIndex(page);
  const bool ok = w.ShowModal() == vcl::mrOk;
  if (ok) {
    ReaderShortCuts = w.Reader;
    LibraryShortCuts = w.Library;
    // The same order as the three keys pushed above; a different one would store a hot key as an
    // ordinary shortcut.
    const std::uint32_t ids[] = {kProfileShortCut1, kProfileShortCut2, kProfileHotKey};
    for (std::size_t i = 0; i < records.size(); ++i)
      for (std::size_t k = 0; k < 3; ++k) {
        if (w.ProfileKeys[i][k] != 0) {
          records[i]->SetUInt(ids[k], w.ProfileKeys[i][k]);
        } else {
          // A cleared key loses its entry instead of being stored as zero. Find gives null when
          // there was none, and deleting null does nothing.
          delete records[i]->Find(ids[k]);
        }
      }
    // Called once after the tables and every record are written, because it reads the profiles'
    // hot keys from the tree.
    ApplyShortCuts();
  }
  w.ProfileNames.clear();
  w.ProfileKeys.clear();
  return ok;
}

void TQV_Main::SpeedButtonShortCutsClick() {
  EditShortCuts(0);
}

// --- Interface language ---------------------------------------------------------

void TQV_Main::LoadInterfaceLanguages() {
  // "German.txt", "French.txt" and "Spanish.txt" of the "Languages" folder
  // beside the program; a missing file leaves its language in English.
  // Each is read when its language is first chosen (most readers keep one
  // language: the others' texts would be held for nothing).
  vcl::TsiLangDispatcher& d = vcl::TsiLangDispatcher::Instance();
  // The same numbers as in kLanguageOfItem without English, whose texts are set in the code. No
  // separator is put after ProgramFolder, so that string has to end with one.
  for (std::int32_t language : {3, 4, 5}) {
    const std::string path = win::Utf16ToUtf8(Folders.ProgramFolder) + "Languages/" +
                             vcl::TsiLangDispatcher::LanguageName(language) + ".txt";
    d.LoadLanguageFileLater(path, language);
  }
}

void TQV_Main::ComboBoxLanguageChange() {
  // Every interface font takes the character set; fontconfig finds the
  // glyphs of any language, so it is only kept for the painted texts.
  InterfaceCharset = 238;
  {
    // A LanguageIndex outside the list leaves the box on its present item, and the language is
    // then taken from that item.
    const QSignalBlocker block(ComboBoxLanguage);
    if (LanguageIndex >= 0 && LanguageIndex < ComboBoxLanguage->count())
      ComboBoxLanguage->setCurrentIndex(LanguageIndex);
  }
  const int i = ComboBoxLanguage->currentIndex();
  // Item 3 gives language 5, while item 0 or an empty selection, -1, gives 1, English.
  const std::int32_t language = i >= 1 && i < 4 ? kLanguageOfItem[i] : 1;
  // Every window takes its texts (the options tree is rebuilt on its page).
  vcl::TsiLangDispatcher::Instance().SetActiveLanguage(language);
  // The reset entry is translated text, so the list is refilled after the language is switched.
  // This also clears the profile selection.
  FillProfileList({});
  if (PaintBoxToolBarFloat != nullptr && ToolBar1 != nullptr && ToolBar1->isVisible()) PaintBoxToolBarFloat->update();
  Options.NotifyAll();
  // The notifications above give the chrome its texts again; its hints and
  // menus follow the new language after them.
  RetranslateChrome();
  if (std::getenv("XEL_TRACE_FILE") != nullptr)
    XELStartTrace("language " + std::to_string(language) + " " + win::Utf16ToUtf8(siLang1.GetText("Menu_00")));
}
