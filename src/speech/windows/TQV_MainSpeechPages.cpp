// The two speech pages ("Speech Module", "Voice Engine Options") and the
// page of the pronunciation dictionaries: the controls added to the options
// panel, their handlers, how the pages show the settings and the drivers'
// voices, the scan of the dictionary folder, the order of the dictionaries
// in use, the import of dictionary files and the editor on Ctrl+D.
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>

#include "TQV_Main.h"
#include "TQV_Options.h"
#include "XEL_DictFiles.h"
#include "XEL_DictOrder.h"
#include "XEL_FilesSystem.h"
#include "XEL_StartUp.h"
#include "platform/vcl/vcl_widget_texts.h"
#include "platform/win/win_text.h"
#include "speech/windows/TQV_SpchDictEdit.h"
#include "speech/windows/TQV_SpeechPages.h"

namespace {

// Reading mode that TntComboBoxSAPIEngineChange switches to once a voice has been picked.
constexpr std::int32_t kModeSpeech = 3;

// BindSpeechPages registers these texts in siLang1 under the number 1. Lang finds a text by its
// key, so a key changed here must be changed in the matching Lang call too.
const struct {
  const char* key;
  const char16_t* text;
} kSpeechPagesEnglish[] = {
    {"DictListA_Caption", u"Available"},
    {"DictListB_Caption", u"Active"},
    {"Ask02", u"Are you sure, what you want to delete selected dictionaries?"},
    {"CopyDictTitle", u"Copy Speech Dictionaries"},
    {"CopyDictFilter", u"Speech dictionaries|*.*"},
    {"CopyColorTitle", u"Copy Colorizing Dictionaries"},
    {"CopyColorFilter", u"Colorizing dictionaries|*.*"},
};

QString Lang(const vcl::TsiLang& lang, const char* key) {
  return QString::fromStdU16String(lang.GetText(key));
}

// Lets the shared dictionary list functions work on XELReplaceDict. The order comes back as a
// reference, so those functions can renumber the dictionaries in place, while the selection is
// handed over as a plain value.
XELDictAccess<XELReplaceDict> SpeechAccess() {
  return {[](XELReplaceDict& d) -> std::int32_t& { return d.order; },
          [](const XELReplaceDict& d) { return d.selected; }};
}

// A snapshot of the linked list, in list order. The pointers are borrowed: the vector must not be
// kept across a delete or Replace.ClearDicts, which is why the callers build a new one for each
// step.
std::vector<XELReplaceDict*> SpeechDicts(XELReplace& r) {
  std::vector<XELReplaceDict*> out;
  for (XELReplaceDict* d = r.dicts.first; d != nullptr; d = d->next) out.push_back(d);
  return out;
}

// The files of a folder with the extension (any case), in name order: the
// order of the folder walk decides the order of "Available".
std::vector<std::u16string> FolderFiles(const std::u16string& folder, std::u16string_view extension) {
  std::vector<std::u16string> names;
  std::error_code ec;
  // With the error code passed in, a folder that cannot be opened yields an empty range instead of
  // an exception, so the result is simply empty.
  for (const auto& e : std::filesystem::directory_iterator(win::Utf16ToUtf8(folder), ec)) {
    // Leaves out subfolders, and also entries whose type cannot be read, because is_regular_file
    // then returns false.
    if (!e.is_regular_file(ec)) continue;
    const std::u16string name = win::Utf8ToUtf16(e.path().filename().string());
    // The name must be longer than the extension. This keeps the subtraction below from wrapping
    // around and also skips a file called just ".dic".
    if (name.size() <= extension.size()) continue;
    std::u16string tail = name.substr(name.size() - extension.size());
    // Lowers ASCII letters only, and only in the tail: "Names.DIC" has 9 characters, so the tail
    // starts at 5 and becomes ".dic". The extension passed in must therefore be in lower case
    // itself.
    std::transform(tail.begin(), tail.end(), tail.begin(),
                   [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; });
    if (tail == extension) names.push_back(name);
  }
  // The directory iterator promises no order, so the names are sorted here. The comparison is by
  // UTF-16 code unit, which puts "Zeta.dic" before "alpha.dic".
  std::sort(names.begin(), names.end());
  return names;
}

// The page owns the slider. Its range is left at Qt's default here; BindSpeechPages sets it for
// the volume, and ShowSpeechPages sets it for speed and pitch, because those depend on the voice.
QSlider* TrackBar(QWidget* page, const char* name, int y) {
  auto* t = new QSlider(Qt::Horizontal, page);
  t->setObjectName(QString::fromLatin1(name));
  t->setGeometry(100, y, 260, 24);
  return t;
}

QLabel* PageLabel(QWidget* page, const char* name, const QString& text, int x, int y, int w) {
  auto* l = new QLabel(text, page);
  l->setObjectName(QString::fromLatin1(name));
  l->setGeometry(x, y, w, 20);
  return l;
}

}  // namespace

// --- The dictionary lists shared by both pages -------------------------------------

void TQV_DictListControls::Build(QWidget* page, const char* prefix, std::int32_t y) {
  // The prefix goes into the object names, so that several pages can carry the same set of
  // controls: "Dict" gives "TntListViewDictA" and "BitBtnDictUp".
  const std::string p(prefix);
  auto list = [&](const std::string& name, int x) {
    auto* l = new QTreeWidget(page);
    l->setObjectName(QString::fromStdString(name));
    l->setGeometry(x, y, 160, 200);
    l->setColumnCount(1);
    l->setRootIsDecorated(false);
    // Several rows can be selected for the move and delete buttons. The current row is a separate
    // thing in Qt, and it is the one FocusedActive reports.
    l->setSelectionMode(QAbstractItemView::ExtendedSelection);
    return l;
  };
  auto button = [&](const std::string& name, const QString& text, int x, int by, int w = 36) {
    auto* b = new QPushButton(text, page);
    b->setObjectName(QString::fromStdString(name));
    b->setGeometry(x, by, w, 26);
    return b;
  };
  // The columns fit side by side: the left list ends at 8 + 160 = 168, the arrow buttons span 174
  // to 210, the right list 220 to 380, and the remaining buttons start at 386. A wider list means
  // moving everything to its right.
  ListA = list("TntListView" + p + "A", 8);
  ListB = list("TntListView" + p + "B", 220);
  BitBtnA = button("BitBtn" + p + "A", QStringLiteral(">"), 174, y + 40);
  BitBtnB = button("BitBtn" + p + "B", QStringLiteral("<"), 174, y + 80);
  BitBtnUp = button("BitBtn" + p + "Up", QStringLiteral("Up"), 386, y + 20, 60);
  BitBtnDown = button("BitBtn" + p + "Down", QStringLiteral("Down"), 386, y + 52, 60);
  BitBtnEdit = button("BitBtn" + p + "Edit", QStringLiteral("Edit"), 386, y + 100, 60);
  BitBtnAdd = button("BitBtn" + p + "Add", QStringLiteral("Add"), 8, y + 206, 80);
  BitBtnDel = button("BitBtn" + p + "Del", QStringLiteral("Delete"), 96, y + 206, 70);
}

void TQV_DictListControls::Fill(const std::vector<std::pair<QString, void*>>& available,
                                const std::vector<bool>& availableSelected,
                                const std::vector<std::pair<QString, void*>>& active,
                                const std::vector<bool>& activeSelected, const QString& captionA,
                                const QString& captionB, std::int32_t pixelsPerInch) {
  // Has to be read before the lists are filled, because clear() drops the current row. Only the
  // focus of the list of active dictionaries is carried over.
  void* focused = FocusedActive();
  auto fill = [&](QTreeWidget* list, const QString& caption, const std::vector<std::pair<QString, void*>>& rows,
                  const std::vector<bool>& selected) {
    // Painting is off while the rows are replaced, so the half-filled list is not drawn. The
    // selection vector runs parallel to the rows and must have at least as many entries, as it is
    // indexed without a check.
    list->setUpdatesEnabled(false);
    list->clear();
    list->setHeaderLabels({caption});
    // Scales a width of 125 pixels at 96 dpi; at 120 dpi it becomes 120 * 125 / 96 = 156 after
    // integer division.
    list->setColumnWidth(0, pixelsPerInch * 125 / 96);
    QTreeWidgetItem* current = nullptr;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      auto* item = new QTreeWidgetItem(list, QStringList{rows[i].first});
      // The row carries the address of its dictionary as a number; RowData and FocusedActive turn
      // it back into a pointer. The list does not own the dictionary, so it must be filled again
      // after dictionaries are deleted.
      item->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(rows[i].second)));
      // The remembered address is only compared here, not followed. If the dictionary has left the
      // active list, no row matches and none is made current.
      if (list == ListB && rows[i].second == focused) current = item;
    }
    // NoUpdate moves the focus without touching the selection. The default behaviour would select
    // the row as well, even where the selection flags say otherwise.
    if (current != nullptr) list->setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
    for (std::size_t i = 0; i < rows.size(); ++i) list->topLevelItem(static_cast<int>(i))->setSelected(selected[i]);
    list->setUpdatesEnabled(true);
  };
  fill(ListA, captionA, available, availableSelected);
  fill(ListB, captionB, active, activeSelected);
}

// A row number outside the list gives a null pointer, because topLevelItem returns null for it.
void* TQV_DictListControls::RowData(QTreeWidget* list, std::int32_t row) {
  QTreeWidgetItem* item = list->topLevelItem(row);
  return item != nullptr ? reinterpret_cast<void*>(item->data(0, Qt::UserRole).value<quintptr>()) : nullptr;
}

// Returns the dictionary of the focused row, which need not be selected, or null when there is no
// focus or the list has not been built. The pointer is untyped, so callers cast it to the kind of
// dictionary their page shows.
void* TQV_DictListControls::FocusedActive() const {
  QTreeWidgetItem* item = ListB != nullptr ? ListB->currentItem() : nullptr;
  return item != nullptr ? reinterpret_cast<void*>(item->data(0, Qt::UserRole).value<quintptr>()) : nullptr;
}

bool TQV_DictListControls::RowSelected(QTreeWidget* list, std::int32_t row) {
  QTreeWidgetItem* item = list->topLevelItem(row);
  return item != nullptr && item->isSelected();
}

void TQV_DictListControls::TraceRows() const {
  // Rows are not widgets, so XELTraceWindowControls cannot find them by walking the child widgets.
  // Their positions are written here, and only when the trace variable is set.
  if (std::getenv("XEL_TRACE_FILE") == nullptr) return;
  for (QTreeWidget* list : {ListA, ListB}) {
    if (!list->isVisible()) continue;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
      // The rectangle is relative to the viewport, not to the list with its header, so the
      // viewport has to do the mapping to screen coordinates.
      const QRect r = list->visualItemRect(list->topLevelItem(i));
      const QPoint at = list->viewport()->mapToGlobal(r.topLeft());
      XELStartTrace("options row " + list->objectName().toStdString() + "." + std::to_string(i) + " " +
                    std::to_string(at.x()) + " " + std::to_string(at.y()) + " " + std::to_string(r.width()) + " " +
                    std::to_string(r.height()) + " " + list->topLevelItem(i)->text(0).toStdString());
    }
  }
}

void XELTraceWindowControls(QWidget* window, const std::string& prefix) {
  if (std::getenv("XEL_TRACE_FILE") == nullptr) return;
  for (QWidget* w : window->findChildren<QWidget*>()) {
    // Skips hidden and unnamed widgets, and those with the "qt_" names that Qt gives to its own
    // inner parts, such as the viewport of a scroll area.
    if (!w->isVisible() || w->objectName().isEmpty() || w->objectName().startsWith(QStringLiteral("qt_"))) continue;
    const QPoint at = w->mapToGlobal(QPoint(0, 0));
    XELStartTrace(prefix + " control " + w->objectName().toStdString() + " " + std::to_string(at.x()) + " " +
                  std::to_string(at.y()) + " " + std::to_string(w->width()) + " " + std::to_string(w->height()));
  }
}

// --- Building and binding ---------------------------------------------------------------

void TQV_Main::BindSpeechPages() {
  // The texts go in first, before a handler or ShowSpeechPages can ask for them through Lang.
  for (const auto& t : kSpeechPagesEnglish) siLang1.SetText(t.key, 1, t.text);
  TQV_OptionsPanel& P = *PanelOptions;
  SpeechPages = new TQV_SpeechPages(&P);
  TQV_SpeechPages& S = *SpeechPages;
  // BitBtnDictDelClick asks through this function. Anything but Yes, including closing the box,
  // counts as a refusal.
  S.Confirm = [this](const QString& question) {
    return QMessageBox::question(this, windowTitle(), question, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  };
  // Gives an empty list when the dialog is cancelled, which BitBtnDictAddClick takes as nothing to
  // do.
  S.PickFiles = [this](const QString& title, const QString& filter) {
    return QFileDialog::getOpenFileNames(this, title, QString(), vcl::FileDialogFilter(filter), nullptr,
                                         QFileDialog::DontUseNativeDialog);
  };

  // "Speech Module".
  QWidget* page = P.QV_TabSheetSpeech;
  PageLabel(page, "LabelSAPIInterface", QStringLiteral("Interface"), 8, 8, 90);
  S.ComboBoxSAPIInterface = new QComboBox(page);
  S.ComboBoxSAPIInterface->setObjectName(QStringLiteral("ComboBoxSAPIInterface"));
  S.ComboBoxSAPIInterface->setGeometry(100, 6, 180, 22);
  // Row i stands for the setting i + 1, read as bits: 1 is SAPI 4, 2 is SAPI 5 and 3 is both.
  // Adding the first item to an empty box changes its index, so the items must go in before the
  // handler is connected below, or building the page would store a setting.
  S.ComboBoxSAPIInterface->addItems(
      {QStringLiteral("SAPI4"), QStringLiteral("SAPI5"), QStringLiteral("SAPI4 and SAPI5")});
  vcl::LocaliseComboItem(S.ComboBoxSAPIInterface, 2, "SAPIBoth", siLang1);
  PageLabel(page, "LabelSAPIEngine", QStringLiteral("Voice"), 8, 36, 90);
  S.TntComboBoxSAPIEngine = new QComboBox(page);
  S.TntComboBoxSAPIEngine->setObjectName(QStringLiteral("TntComboBoxSAPIEngine"));
  S.TntComboBoxSAPIEngine->setGeometry(100, 34, 340, 22);
  S.TntComboBoxSAPIEngine->setMaxVisibleItems(12);
  // Pairs the address of each edit field's pointer with its object name, so the loop can create
  // the fields and store them. The captions below must stay in the same order.
  const std::pair<optpanel::TEdit**, const char*> details[] = {{&S.TntEditSAPIVoice, "TntEditSAPIVoice"},
                                                               {&S.TntEditSAPILanguage, "TntEditSAPILanguage"},
                                                               {&S.TntEditSAPIGender, "TntEditSAPIGender"}};
  const char* detailCaptions[] = {"Name", "Language", "Gender"};
  // The running top edge: the fields sit at 62, 86 and 110, the output box at 134, and after
  // another 28 the two groups start at 162.
  int y = 62;
  for (std::size_t i = 0; i < 3; ++i, y += 24) {
    // Adding 7 skips "TntEdit", so "TntEditSAPIVoice" gives the label the name "LabelSAPIVoice". A
    // field name with a prefix of another length would break this.
    PageLabel(page, (std::string("Label") + (details[i].second + 7)).c_str(), QString::fromLatin1(detailCaptions[i]), 8,
              y, 90);
    auto* e = new optpanel::TEdit(page);
    e->setObjectName(QString::fromLatin1(details[i].second));
    e->setGeometry(100, y, 220, 20);
    e->setReadOnly(true);
    *details[i].first = e;
  }
  S.LabelSAPIOutput = PageLabel(page, "LabelSAPIOutput", QStringLiteral("Output"), 8, y, 90);
  S.TntComboBoxSAPIOutput = new QComboBox(page);
  S.TntComboBoxSAPIOutput->setObjectName(QStringLiteral("TntComboBoxSAPIOutput"));
  S.TntComboBoxSAPIOutput->setGeometry(100, y, 220, 22);
  y += 28;
  auto group = [&](const char* name, const QString& caption, const std::vector<QString>& items, int x, int w) {
    auto* g = new optpanel::TRadioGroup(caption, items, page);
    g->setObjectName(QString::fromLatin1(name));
    g->setGeometry(x, y, w, g->height());
    // Stacks the buttons 20 pixels apart below the caption, at 18 and 38 for a group of two.
    for (int i = 0; i < g->Count(); ++i) g->Button(i)->setGeometry(8, 18 + 20 * i, w - 12, 20);
    return g;
  };
  S.RadioGroupXML =
      group("RadioGroupXML", QStringLiteral("Text mode"), {QStringLiteral("XML"), QStringLiteral("Text")}, 8, 140);
  S.RadioGroupSentence = group("RadioGroupSentence", QStringLiteral("Show "),
                               {QStringLiteral("Word"), QStringLiteral("Sentence")}, 156, 140);
  S.CheckBoxIdle = new vcl::TCheckBox(QStringLiteral("Idle Mode"), page);
  S.CheckBoxIdle->setObjectName(QStringLiteral("CheckBoxIdle"));
  S.CheckBoxIdle->setGeometry(306, y + 18, 140, 20);

  // "Voice Engine Options".
  page = P.QV_TabSheetSpeechSpeed;
  S.LabelVolumeCaption = PageLabel(page, "LabelVolumeCaption", QStringLiteral("Volume:"), 8, 10, 90);
  S.TrackBarVolume = TrackBar(page, "TrackBarVolume", 8);
  S.LabelVolume = PageLabel(page, "LabelVolume", QString(), 370, 10, 60);
  S.LabelSpeedCaption = PageLabel(page, "LabelSpeedCaption", QStringLiteral("Speed:"), 8, 42, 90);
  S.TrackBarSpeed = TrackBar(page, "TrackBarSpeed", 40);
  S.LabelSpeed = PageLabel(page, "LabelSpeed", QString(), 370, 42, 60);
  S.LabelPitchCaption = PageLabel(page, "LabelPitchCaption", QStringLiteral("Pitch:"), 8, 74, 90);
  S.TrackBarPitch = TrackBar(page, "TrackBarPitch", 72);
  S.LabelPitch = PageLabel(page, "LabelPitch", QString(), 370, 74, 60);
  S.ButtonSpeechDefault = new QPushButton(QStringLiteral("Default"), page);
  S.ButtonSpeechDefault->setObjectName(QStringLiteral("ButtonSpeechDefault"));
  S.ButtonSpeechDefault->setGeometry(100, 108, 116, 26);
  // Qt's default range ends at 99, so 100 could not be reached without this.
  S.TrackBarVolume->setRange(0, 100);

  // "Pronunciation Dictionary".
  S.Dict.Build(P.QV_TabSheetSpeechDict, "Dict", 8);

  // Handlers.
  connect(S.ComboBoxSAPIInterface, qOverload<int>(&QComboBox::currentIndexChanged), this,
          [this] { ComboBoxSAPIInterfaceChange(); });
  connect(S.TntComboBoxSAPIEngine, qOverload<int>(&QComboBox::currentIndexChanged), this,
          [this] { TntComboBoxSAPIEngineChange(); });
  connect(S.TntComboBoxSAPIOutput, qOverload<int>(&QComboBox::currentIndexChanged), this,
          [this] { TntComboBoxSAPIOutputChange(); });
  S.RadioGroupXML->OnClick = [this] {
    // The list shows XML first, so the index is turned round: item 0 stores 1 and item 1 stores 0.
    // ShowSpeechPages makes the opposite conversion and has to change together with this one.
    XELGuardedStore(Options, [&] { Options.SetSpeechXML(SpeechPages->RadioGroupXML->ItemIndex() == 0 ? 1 : 0); });
  };
  S.RadioGroupSentence->OnClick = [this] {
    XELGuardedStore(Options,
                    [&] { Options.SetShowSentence(SpeechPages->RadioGroupSentence->ItemIndex() == 1 ? 1 : 0); });
  };
  S.CheckBoxIdle->OnClick = [this] {
    XELGuardedStore(Options, [&] { Options.SetIdleMode(SpeechPages->CheckBoxIdle->Checked() ? 1 : 0); });
  };
  // This signal also comes when ShowSpeechPages moves a slider from code; TrackBarChange tells the
  // two apart by Options.ControlsUpdating.
  connect(S.TrackBarVolume, &QSlider::valueChanged, this, [this] { TrackBarVolumeChange(); });
  connect(S.TrackBarSpeed, &QSlider::valueChanged, this, [this] { TrackBarSpeedChange(); });
  connect(S.TrackBarPitch, &QSlider::valueChanged, this, [this] { TrackBarPitchChange(); });
  connect(S.ButtonSpeechDefault, &QPushButton::clicked, this, [this] { ButtonSpeechDefaultClick(); });
  connect(S.Dict.BitBtnA, &QPushButton::clicked, this, [this] { BitBtnDictAClick(); });
  connect(S.Dict.BitBtnB, &QPushButton::clicked, this, [this] { BitBtnDictBClick(); });
  connect(S.Dict.BitBtnUp, &QPushButton::clicked, this, [this] { BitBtnDictUpClick(); });
  connect(S.Dict.BitBtnDown, &QPushButton::clicked, this, [this] { BitBtnDictDownClick(); });
  connect(S.Dict.BitBtnEdit, &QPushButton::clicked, this, [this] { BitBtnDictEditClick(); });
  connect(S.Dict.BitBtnAdd, &QPushButton::clicked, this, [this] { BitBtnDictAddClick(); });
  connect(S.Dict.BitBtnDel, &QPushButton::clicked, this, [this] { BitBtnDictDelClick(); });

  // The pages follow the settings whenever they are applied, after the
  // voice has been chosen again.
  auto general = Options.OnGeneralChange;
  // The earlier handler is captured by value and called first, so this one extends it instead of
  // replacing it. Whatever has to run before the pages are shown must be installed before this
  // point.
  Options.OnGeneralChange = [this, general](bool value) {
    if (general) general(value);
    ShowSpeechPages();
  };
  // The reading menu's "Speech Dictionary" edits the dictionary focused in
  // the list of those in use; without one it is greyed.
  View.FocusedSpeechDictionary = [this]() -> XELReplaceDict* {
    if (SpeechPages == nullptr) return nullptr;
    auto* dict = static_cast<XELReplaceDict*>(SpeechPages->Dict.FocusedActive());
    // The row holds an untyped pointer, so a dictionary is handed out only if its owner is the
    // list of speech dictionaries.
    return dict != nullptr && dict->owner == &Replace.dicts ? dict : nullptr;
  };
  // Until the editor exists, the reading menu's choice goes into this member. SpeechDictEditor
  // later copies the value into the editor and redirects the pointer.
  View.SpeechDictEditCurrent = &SpeechDictMenuTarget;
  BindColorPages();
}

// --- Showing the settings -------------------------------------------------------------------

void TQV_Main::ShowSpeechPages() {
  // Setting a control below fires its change handler. The counter marks those changes as coming
  // from code, and this test also stops the function from entering itself. There must be no return
  // between raising the counter and lowering it at the end, or the pages would stay frozen.
  if (SpeechPages == nullptr || Options.ControlsUpdating != 0) return;
  TQV_OptionsPanel& P = *PanelOptions;
  TQV_SpeechPages& S = *SpeechPages;
  ++Options.ControlsUpdating;
  // Pages that are not shown are left alone. The argument false means that the lists follow the
  // setting and nothing is written back to it.
  if (P.PageShown(P.QV_TabSheetSpeechDict)) ShowSpeechDictionaries(false);
  if (P.PageShown(P.QV_TabSheetTextColor)) ShowColorDictionaries(false);
  if (P.PageShown(P.QV_TabSheetSpeech) || P.PageShown(P.QV_TabSheetSpeechSpeed)) {
    const std::int32_t interfaces = Options.GetSAPIInterface();
    if (S.ComboBoxSAPIInterface->currentIndex() != interfaces - 1)
      S.ComboBoxSAPIInterface->setCurrentIndex(interfaces - 1);
    // A SAPI 4 voice whose ranges are not known yet is opened once to read them.
    XELSAPI4_Voice* v4 = nullptr;
    // Looks the voice up by its index field, not by its place in the list. A SAPI 4 voice goes
    // first; SAPI 5 is searched only if none is found.
    if (SAPI4VoiceIndex >= 0 && SAPI4 != nullptr)
      for (XELSAPI4_Voice* v = SAPI4->voices.first; v != nullptr; v = v->next)
        if (v->index == SAPI4VoiceIndex) v4 = v;
    // A minimum speed of -1 marks ranges that are not known yet. The engine is not opened for this
    // while it is speaking.
    if (v4 != nullptr && v4->speedMin == -1 && !SAPI4->speaking) {
      if (SAPI4->OpenVoice(v4->modeName) == 0) SAPI4->CloseEngine();
      // If the ranges are still unknown, the voice is treated as not chosen. Without this the
      // sliders would be given -1 as the lower limit of the speed.
      if (v4->speedMin == -1) v4 = nullptr;
    }
    const XELSAPI5_Voice* v5 = nullptr;
    if (v4 == nullptr && SAPI5VoiceIndex >= 0 && SAPI5 != nullptr)
      for (const XELSAPI5_Voice* v = SAPI5->voices.first; v != nullptr; v = v->next)
        if (v->index == SAPI5VoiceIndex) v5 = v;
    // The prefix is part of the stored setting: TntComboBoxSAPIEngineChange saves the whole row
    // text, and the search below compares the whole text. Changing the wording here would stop
    // saved voices from being found.
    QStringList engines;
    if ((interfaces & 1) != 0 && SAPI4 != nullptr)
      for (const XELSAPI4_Voice* v = SAPI4->voices.first; v != nullptr; v = v->next)
        engines << QStringLiteral("SAPI4 - ") + QString::fromStdU16String(std::u16string(v->modeName.View()));
    if ((interfaces & 2) != 0 && SAPI5 != nullptr)
      for (const XELSAPI5_Voice* v = SAPI5->voices.first; v != nullptr; v = v->next)
        engines << QStringLiteral("SAPI5 - ") + QString::fromStdU16String(std::u16string(v->description.View()));
    QStringList shown;
    for (int i = 0; i < S.TntComboBoxSAPIEngine->count(); ++i) shown << S.TntComboBoxSAPIEngine->itemText(i);
    // The box is filled again only when its rows differ, which spares an unchanged list from
    // losing its choice and scroll position.
    if (shown != engines) {
      S.TntComboBoxSAPIEngine->clear();
      S.TntComboBoxSAPIEngine->addItems(engines);
    }
    // A stored voice that is not in the list gives -1, which leaves the box without a choice.
    const int engineItem =
        static_cast<int>(engines.indexOf(QString::fromStdU16String(std::u16string(Options.GetSAPIEngine().View()))));
    if (S.TntComboBoxSAPIEngine->currentIndex() != engineItem) S.TntComboBoxSAPIEngine->setCurrentIndex(engineItem);
    auto text = [](const XELWideString& w) { return QString::fromStdU16String(std::u16string(w.View())); };
    // The range has to be set before the value, because the slider clamps to it. The label reads
    // the slider back and so shows the clamped number: with a range of -10 to 10, a stored 15 is
    // shown as 10.
    auto bar = [](QSlider* t, QLabel* label, int min, int max, int position) {
      t->setRange(min, max);
      if (t->value() != position) t->setValue(position);
      label->setText(QString::number(t->value()));
    };
    const bool voice = v4 != nullptr || v5 != nullptr;
    if (v4 != nullptr) {
      S.TntEditSAPIVoice->SetTextIfDiffers(text(v4->speakerName));
      S.TntEditSAPILanguage->SetTextIfDiffers(text(v4->language));
      S.TntEditSAPIGender->SetTextIfDiffers(text(v4->gender));
      bar(S.TrackBarVolume, S.LabelVolume, 0, 100, Options.GetSAPI4Volume());
      bar(S.TrackBarSpeed, S.LabelSpeed, v4->speedMin, v4->speedMax, Options.GetSAPI4Speed());
      bar(S.TrackBarPitch, S.LabelPitch, v4->pitchMin, v4->pitchMax, Options.GetSAPI4Pitch());
    } else if (v5 != nullptr) {
      S.TntEditSAPIVoice->SetTextIfDiffers(text(v5->name));
      S.TntEditSAPILanguage->SetTextIfDiffers(text(v5->language));
      S.TntEditSAPIGender->SetTextIfDiffers(text(v5->gender));
      bar(S.TrackBarVolume, S.LabelVolume, 0, 100, Options.GetSAPI5Volume());
      bar(S.TrackBarSpeed, S.LabelSpeed, -10, 10, Options.GetSAPI5Speed());
      bar(S.TrackBarPitch, S.LabelPitch, -10, 10, Options.GetSAPI5Pitch());
    } else {
      S.TntEditSAPIVoice->SetTextIfDiffers(QString());
      S.TntEditSAPILanguage->SetTextIfDiffers(QString());
      S.TntEditSAPIGender->SetTextIfDiffers(QString());
    }
    if (std::getenv("XEL_TRACE_FILE") != nullptr && voice)
      XELStartTrace("speech voice " + S.TntEditSAPIVoice->text().toStdString() + "|" +
                    S.TntEditSAPILanguage->text().toStdString() + "|" + S.TntEditSAPIGender->text().toStdString());
    QStringList outputs;
    // Outputs are listed for a SAPI 5 voice only; for other voices the list stays empty and the
    // box and its label are hidden below.
    if (v5 != nullptr)
      for (const XELSAPI5_Output* o = SAPI5->outputs.first; o != nullptr; o = o->next) outputs << text(o->description);
    if (S.TntComboBoxSAPIOutput->count() != outputs.size()) {
      S.TntComboBoxSAPIOutput->clear();
      S.TntComboBoxSAPIOutput->addItems(outputs);
    }
    S.TntComboBoxSAPIOutput->setCurrentIndex(static_cast<int>(outputs.indexOf(text(Options.GetSAPIOutput()))));
    S.TntComboBoxSAPIOutput->setVisible(v5 != nullptr);
    S.LabelSAPIOutput->setVisible(v5 != nullptr);
    // Without a voice there are no ranges to show, so the sliders disappear together with their
    // captions and numbers.
    for (QWidget* w : std::initializer_list<QWidget*>{S.TrackBarVolume, S.TrackBarSpeed, S.TrackBarPitch, S.LabelVolume,
                                                      S.LabelSpeed, S.LabelPitch, S.LabelVolumeCaption,
                                                      S.LabelSpeedCaption, S.LabelPitchCaption})
      w->setVisible(voice);
    S.TrackBarVolume->setRange(0, 100);
    S.CheckBoxIdle->SetChecked(Options.GetIdleMode() != 0);
    S.RadioGroupSentence->SetItemIndex(Options.GetShowSentence() != 0 ? 1 : 0);
    S.RadioGroupXML->SetItemIndex(Options.GetSpeechXML() != 0 ? 0 : 1);
  }
  --Options.ControlsUpdating;
}

// --- Handlers of the speech pages -------------------------------------------------------------

void TQV_Main::ComboBoxSAPIInterfaceChange() {
  // The reverse of the step in ShowSpeechPages: index 2, both interfaces, is stored as 3.
  XELGuardedStore(Options, [&] { Options.SetSAPIInterface(SpeechPages->ComboBoxSAPIInterface->currentIndex() + 1); });
}

void TQV_Main::TntComboBoxSAPIEngineChange() {
  // The default values and the reading mode below are set outside XELGuardedStore, so the test is
  // needed here as well. Otherwise merely showing the pages could switch the reading mode.
  if (Options.ControlsUpdating != 0) return;
  QComboBox* box = SpeechPages->TntComboBoxSAPIEngine;
  if (box->currentIndex() < 0) {
    XELGuardedStore(Options, [&] { Options.SetSAPIEngine(XELWideString()); });
    return;
  }
  // Taken before the new name is stored, so that picking the same voice again can be recognised
  // and leaves its speed and pitch as they are.
  const XELWideString old = Options.GetSAPIEngine();
  const XELWideString chosen(box->currentText().toStdU16String());
  XELGuardedStore(Options, [&] { Options.SetSAPIEngine(chosen); });
  // The speed and pitch ranges belong to the individual SAPI 4 voice, so values set for the old
  // one may mean nothing to the new one and its defaults are taken. SAPI 5 voices share the range
  // -10 to 10 and keep their values. The index is tested after the store, when the new voice is to
  // be judged.
  if (!(chosen == old) && SAPI4VoiceIndex >= 0) ButtonSpeechDefaultClick();
  if (Options.GetReadingMode() != kModeSpeech) Options.SetReadingMode(kModeSpeech);
}

void TQV_Main::TntComboBoxSAPIOutputChange() {
  QComboBox* box = SpeechPages->TntComboBoxSAPIOutput;
  // No choice in the box is stored as an empty name.
  XELGuardedStore(Options, [&] {
    Options.SetSAPIOutput(box->currentIndex() < 0 ? XELWideString()
                                                  : XELWideString(box->currentText().toStdU16String()));
  });
}

namespace {

// One track bar: its label, then the setting of the chosen voice's
// interface and the engine's parameters at once, also while it speaks.
void TrackBarChange(TQV_Main& w, QSlider* bar, QLabel* label, void (XELOptions::*set4)(std::int32_t),
                    void (XELOptions::*set5)(std::int32_t)) {
  XELOptions& o = w.Options;
  if (o.ControlsUpdating != 0) return;
  // Raised during the setter, so that a ShowSpeechPages set off by the new value returns at once
  // and does not touch the slider while it is being dragged.
  ++o.ControlsUpdating;
  label->setText(QString::number(bar->value()));
  if (w.SAPI4VoiceIndex >= 0 && w.SAPI4 != nullptr) {
    (o.*set4)(bar->value());
    // The engine takes the three values together. They are read back from the options, so the two
    // that were not moved keep their stored settings.
    w.SAPI4->SetVoiceParams(o.GetSAPI4Volume(), o.GetSAPI4Speed(), o.GetSAPI4Pitch(), 1);
  } else if (w.SAPI5VoiceIndex >= 0 && w.SAPI5 != nullptr) {
    (o.*set5)(bar->value());
    w.SAPI5->SetVoiceParams(o.GetSAPI5Volume(), o.GetSAPI5Speed(), o.GetSAPI5Pitch());
  }
  --o.ControlsUpdating;
}

}  // namespace

// This handler and the two below pass the setters of both interfaces; TrackBarChange calls the one
// that belongs to the chosen voice.
void TQV_Main::TrackBarVolumeChange() {
  TrackBarChange(*this, SpeechPages->TrackBarVolume, SpeechPages->LabelVolume, &XELOptions::SetSAPI4Volume,
                 &XELOptions::SetSAPI5Volume);
}

void TQV_Main::TrackBarSpeedChange() {
  TrackBarChange(*this, SpeechPages->TrackBarSpeed, SpeechPages->LabelSpeed, &XELOptions::SetSAPI4Speed,
                 &XELOptions::SetSAPI5Speed);
}

void TQV_Main::TrackBarPitchChange() {
  TrackBarChange(*this, SpeechPages->TrackBarPitch, SpeechPages->LabelPitch, &XELOptions::SetSAPI4Pitch,
                 &XELOptions::SetSAPI5Pitch);
}

void TQV_Main::ButtonSpeechDefaultClick() {
  if (SAPI4VoiceIndex >= 0 && SAPI4 != nullptr) {
    for (const XELSAPI4_Voice* v = SAPI4->voices.first; v != nullptr; v = v->next)
      if (v->index == SAPI4VoiceIndex) {
        // The lock is held over the three setters, and FlushChanges follows once it is lowered, so
        // that the three values go through as one change. Raising and lowering must stay paired.
        ++Options.UpdateLock;
        Options.SetSAPI4Volume(v->volume);
        Options.SetSAPI4Speed(v->defaultSpeed);
        Options.SetSAPI4Pitch(v->defaultPitch);
        --Options.UpdateLock;
        Options.FlushChanges();
      }
  } else if (SAPI5VoiceIndex >= 0) {
    ++Options.UpdateLock;
    // Full volume, with speed and pitch at the middle of their range from -10 to 10.
    Options.SetSAPI5Volume(100);
    Options.SetSAPI5Speed(0);
    Options.SetSAPI5Pitch(0);
    --Options.UpdateLock;
    Options.FlushChanges();
  }
}

// --- The pronunciation dictionaries -------------------------------------------------------------

void TQV_Main::LoadSpeechDictionaries() {
  const std::u16string folder = Folders.SpeechDictFolder;
  // The folder is made at the start, so that the first import has a place.
  if (!folder.empty()) XELForceDirectories(XELWideString(folder));
  // The file name is appended to the folder directly, so the folder text must already end with a
  // separator.
  if (!folder.empty())
    for (const std::u16string& name : FolderFiles(folder, u".dic")) AddSpeechDictionary(XELWideString(folder + name));
  // Comes after the loop, because the stored names can only be matched with dictionaries that have
  // been added.
  Replace.SetDictOrder(Options.GetSpeechDictionaries());
}

void TQV_Main::AddSpeechDictionary(const XELWideString& path) {
  const win::FileHandle h =
      win::Files().Open(win::Utf16ToUtf8(path.View()), win::FileAccess::Read, win::FileDisposition::OpenExisting);
  // A file that cannot be opened is passed over without a message, and the scan goes on with the
  // next one.
  if (h == win::INVALID_HANDLE_VALUE) return;
  unsigned char mark[2] = {0, 0};
  // A dictionary must begin with the bytes FF FE, the byte order mark of little-endian UTF-16. A
  // file shorter than two bytes fails the count and is left out.
  const bool dictionary = win::Files().Read(h, mark, 2) == 2 && mark[0] == 0xFF && mark[1] == 0xFE;
  win::Files().Close(h);
  if (dictionary) Replace.AddDict(XELExtractFileNameNoExt(path), path);
}

void TQV_Main::ShowSpeechDictionaries(bool store) {
  // True after the user has changed the lists: the names in use go into the setting first. The
  // order matters, because SetDictOrder below reads the setting back and would otherwise undo the
  // change. False shows the setting as it stands.
  if (store) {
    const XELWideString names = Replace.GetDictNames();
    if (!(names == Options.GetSpeechDictionaries())) Options.SetSpeechDictionaries(names);
  }
  // The stored text numbers the dictionaries in use again, without gaps.
  Replace.SetDictOrder(Options.GetSpeechDictionaries());
  if (SpeechPages == nullptr) return;
  XELFillDictLists(
      SpeechPages->Dict, SpeechDicts(Replace), SpeechAccess(),
      [](const XELReplaceDict& d) { return QString::fromStdU16String(std::u16string(d.name.View())); },
      Lang(siLang1, "DictListA_Caption"), Lang(siLang1, "DictListB_Caption"), logicalDpiX());
}

void TQV_Main::ReadSpeechDictSelection() {
  if (SpeechPages == nullptr) return;
  // Copies the selected rows into the dictionaries' own flags. The move functions and the delete
  // loop look at these flags, not at the lists, so this has to run before them.
  XELReadDictSelection(SpeechPages->Dict, SpeechDicts(Replace), SpeechAccess(),
                       [](XELReplaceDict& d, bool selected) { d.selected = selected; });
}

// The four move buttons share one pattern: read the selection from the lists, change the order
// numbers, then store the names and fill the lists again. Skipping the first step would act on an
// old selection.
void TQV_Main::BitBtnDictAClick() {
  ReadSpeechDictSelection();
  XELDictPutInUse(SpeechDicts(Replace), SpeechAccess());
  ShowSpeechDictionaries(true);
}

void TQV_Main::BitBtnDictBClick() {
  ReadSpeechDictSelection();
  XELDictTakeOutOfUse(SpeechDicts(Replace), SpeechAccess());
  ShowSpeechDictionaries(true);
}

void TQV_Main::BitBtnDictUpClick() {
  ReadSpeechDictSelection();
  XELDictMoveUp(SpeechDicts(Replace), SpeechAccess());
  ShowSpeechDictionaries(true);
}

void TQV_Main::BitBtnDictDownClick() {
  ReadSpeechDictSelection();
  XELDictMoveDown(SpeechDicts(Replace), SpeechAccess());
  ShowSpeechDictionaries(true);
}

void TQV_Main::BitBtnDictEditClick() {
  if (SpeechPages == nullptr) return;
  auto* dict = static_cast<XELReplaceDict*>(SpeechPages->Dict.FocusedActive());
  // Edits the focused row of the active list, whatever is selected; without a focused row nothing
  // opens.
  if (dict == nullptr || dict->owner != &Replace.dicts) return;
  TQV_SpchDictEdit& editor = SpeechDictEditor();
  editor.Dictionary = dict;
  editor.ShowModal();
}

TQV_SpchDictEdit& TQV_Main::SpeechDictEditor() {
  // The editor is made on first use and belongs to the main window. Nothing here assigns
  // QV_SpchDictEdit, so the editor's constructor has to set it before the return below follows it.
  if (QV_SpchDictEdit == nullptr) {
    auto* editor = new TQV_SpchDictEdit(this);
    // From now on the reading menu names its dictionary to the editor itself.
    editor->Dictionary = SpeechDictMenuTarget;
    // The view now holds an address inside the editor, so the editor must live as long as the view
    // uses it.
    View.SpeechDictEditCurrent = &editor->Dictionary;
  }
  return *QV_SpchDictEdit;
}

// Goes through the Edit button's handler, so both open the same dictionary and do nothing when
// none is focused.
void TQV_Main::ShowSpeechDictionary() {
  BitBtnDictEditClick();
}

void TQV_Main::BitBtnDictDelClick() {
  if (SpeechPages == nullptr) return;
  // The question is skipped when confirmations are switched off. It comes before the selection is
  // read, so a refusal changes nothing.
  if (Options.GetConfirmations() != 0 && !SpeechPages->Confirm(Lang(siLang1, "Ask02"))) return;
  ReadSpeechDictSelection();
  for (XELReplaceDict* d = Replace.dicts.first; d != nullptr;) {
    // Fetched before the delete, since d can no longer be read afterwards.
    XELReplaceDict* next = d->next;
    // An order of -1 means not in use. A dictionary selected in the active list is kept and must
    // be taken out of use before it can be deleted.
    if (d->selected && d->order == -1) {
      // The file goes first, because its path is stored in the object that is about to be deleted.
      XELDeleteFile(d->path);
      delete d;
    }
    d = next;
  }
  // The rows still hold the addresses of the deleted dictionaries, so the lists must be filled
  // again straight away.
  ShowSpeechDictionaries(true);
}

void TQV_Main::BitBtnDictAddClick() {
  const std::u16string folder = Folders.SpeechDictFolder;
  // The copies need a target, so without an existing dictionary folder the dialog is not even
  // opened.
  if (SpeechPages == nullptr || folder.empty() || !XELDirectoryExistsW(folder)) return;
  // The localised texts are wide already: nothing to widen.
  const QStringList files = SpeechPages->PickFiles(Lang(siLang1, "CopyDictTitle"), Lang(siLang1, "CopyDictFilter"));
  if (files.isEmpty()) return;
  for (const QString& file : files) XELImportDictionaryFile(file.toStdU16String(), folder, u".dic", true);
  // LoadSpeechDictionaries adds the whole folder, not just the new files, so the old entries are
  // cleared first. Reading everything again also puts the imported files into name order and picks
  // up a file that was replaced.
  Replace.ClearDicts();
  LoadSpeechDictionaries();
  ShowSpeechDictionaries(true);
}
