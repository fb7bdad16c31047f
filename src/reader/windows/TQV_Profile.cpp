/*
 * Runs the dialog in which a profile is named and the settings it covers are ticked, for creating,
 * modifying or deleting one. Build turns the Groups table into tick boxes, and BoxIds gives the
 * setting numbers behind a box. FormShow prepares a showing from mode, so the caller sets mode,
 * profiles and editedRecord first. Ticks travel up from an item through ItemClick to UpdateAll,
 * and down from "All Properties" through CheckBoxAllClick and GroupClick, with two guard flags
 * against re-entry. Both directions feed somethingTicked_, which EnableOk combines with nameValid_
 * from Edit1Change to switch the OK button.
 */
#include "TQV_Profile.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdlib>

#include "XEL_Options.h"
#include "XEL_Profiles.h"
#include "XEL_StartUp.h"
#include "platform/vcl/vcl_widget_texts.h"

TQV_Profile* QV_Profile = nullptr;

namespace {

// One item box. An entry carries either a tag or an attributes base and leaves the other 0, and
// BoxIds relies on that to tell the two kinds apart.
struct ItemDef {
  const char* name;
  const char* caption;
  std::uint32_t tag;
  std::uint32_t attributes;  // "Font Attributes" of the font set with this base
};

// A heading box with the items under it. A heading with tag 0 stands for no setting of its own and
// only mirrors its items.
struct GroupDef {
  const char* name;
  const char* caption;
  std::uint32_t tag;  // the view-mode box is a setting itself
  std::vector<ItemDef> items;
  // Index into the five columns made in Build, so it must stay within 0 to 4. Groups sharing a
  // column stack in table order.
  int column;
};

// The table is built on the first call and shared afterwards. "View Mode" must stay first: Build,
// FormShow and UpdateAll treat index 0 as the one group without items. Items appear in the order
// listed, not by name, so CBD_10 is shown between CBD_04 and CBD_05.
const std::vector<GroupDef>& Groups() {
  static const std::vector<GroupDef> groups = {
      {"CBI_00", "View Mode", 284, {}, 0},
      {"CBA",
       "Proportional Font",
       0,
       {{"CBA_00", "Font Name", 512, 0},
        {"CBA_01", "Font Size", 517, 0},
        {"CBA_02", "Font Attributes", 0, 512},
        {"CBA_03", "Background Color", 515, 0},
        {"CBA_04", "Font Color", 516, 0},
        {"CBA_05", "Color of Heading", 544, 0},
        {"CBA_06", "Color of the First Letter", 545, 0},
        {"CBA_07", "Color of Selected Background", 546, 0},
        {"CBA_08", "Kerning", 529, 0},
        {"CBA_09", "Interval Between Lines", 514, 0},
        {"CBA_10", "Page Margins", 513, 0},
        {"CBA_11", "Interval Between Paragraphs", 530, 0},
        {"CBA_12", "First Line Indent", 532, 0}},
       0},
      {"CBB",
       "Monospaced Font",
       0,
       {{"CBB_00", "Font Name", 768, 0},
        {"CBB_01", "Font Size", 773, 0},
        {"CBB_02", "Font Attributes", 0, 768},
        {"CBB_03", "Background Color", 771, 0},
        {"CBB_04", "Font Color", 772, 0},
        {"CBB_05", "Color of Heading", 800, 0},
        {"CBB_06", "Color of the First Letter", 801, 0},
        {"CBB_07", "Color of Selected Background", 802, 0},
        {"CBB_08", "Kerning", 785, 0},
        {"CBB_09", "Interval Between Lines", 770, 0},
        {"CBB_10", "Page Margins", 769, 0},
        {"CBB_11", "First Line Indent", 788, 0},
        {"CBB_12", "All Fonts are Allowed", 786, 0}},
       1},
      {"CBC",
       "Book View Font",
       0,
       {{"CBC_00", "Font Name", 1536, 0},
        {"CBC_01", "Font Size", 1541, 0},
        {"CBC_02", "Font Attributes", 0, 1536},
        {"CBC_03", "Font Color", 1540, 0},
        {"CBC_04", "Color of Heading", 1568, 0},
        {"CBC_05", "Color of the First Letter", 1569, 0},
        {"CBC_06", "Color of Selected Background", 1570, 0},
        {"CBC_07", "Kerning", 1553, 0},
        {"CBC_08", "Interval Between Lines", 1538, 0},
        {"CBC_09", "Interval Between Paragraphs", 1554, 0},
        {"CBC_10", "First Line Indent", 1556, 0}},
       2},
      {"CBD",
       "Scroll",
       0,
       {{"CBD_00", "Text Formating", 263, 0},
        {"CBD_01", "Font Width", 264, 0},
        {"CBD_02", "Spaces", 285, 0},
        {"CBD_03", "Hyphenations", 287, 0},
        {"CBD_04", "Scroll Mode", 271, 0},
        {"CBD_10", "Skin", 299, 0},
        {"CBD_05", "Alingment", 274, 0},
        {"CBD_06", "Antialiasing", 259, 0},
        {"CBD_07", "Anti Flicker", 266, 0},
        {"CBD_08", "Scroll Mode", 265, 0},
        {"CBD_09", "Super Scroll", 267, 0}},
       3},
      {"CBE",
       "Book View",
       0,
       {{"CBE_00", "Text Formating", 1287, 0},
        {"CBE_01", "Font Width", 1288, 0},
        {"CBE_02", "Spaces", 286, 0},
        {"CBE_03", "Hyphenations", 288, 0},
        {"CBE_04", "Skin", 23, 0},
        {"CBE_05", "Alingment", 1298, 0},
        {"CBE_06", "Antialiasing", 1283, 0}},
       2},
      {"CBF",
       "Speed",
       0,
       {{"CBF_00", "Constant / Variable Speed", 258, 0},
        {"CBF_01", "Constant Speed", 256, 0},
        {"CBF_02", "Variable Speed", 257, 0},
        {"CBF_03", "Disable Super scroll", 268, 0},
        {"CBF_04", "Skip Frames", 302, 0},
        {"CBF_05", "Skip Frames if Faster", 270, 0}},
       3},
      {"CBG",
       "Setup",
       0,
       {{"CBG_01", "Cache Pages", 273, 0},
        {"CBG_02", "Disk Cache", 29, 0},
        {"CBG_04", "Shortcuts", 283, 0},
        {"CBG_05", "Color correction", 64, 0},
        {"CBG_06", "Alarm clock", 96, 0}},
       0},
      {"CBH",
       "Options",
       0,
       {{"CBH_00", "Text Crop", 269, 0},
        {"CBH_01", "Priority", 272, 0},
        {"CBH_02", "Scroll the Title", 279, 0},
        {"CBH_03", "Text Movement", 294, 0},
        {"CBH_04", "Teleprompter", 300, 0},
        {"CBH_05", "Text Selection", 289, 0},
        {"CBH_06", "Hide ToolBar", 277, 0},
        {"CBH_07", "Clock", 290, 0},
        {"CBH_08", "Confirmations", 282, 0},
        {"CBH_09", "Mouse Wheel", 291, 0},
        {"CBH_10", "BiDirectional mode", 292, 0},
        {"CBH_11", "Watch the Focus", 295, 0},
        {"CBH_12", "Disable Styles", 297, 0},
        {"CBH_14", "Upscale, %", 298, 0},
        {"CBH_15", "24 hours", 303, 0},
        {"CBH_16", "Toolbar Colors", 352, 0}},
       4},
      {"CBJ",
       "Progress Bar",
       0,
       {{"CBJ_00", "State", 80, 0}, {"CBJ_01", "Width", 81, 0}, {"CBJ_02", "Colors", 82, 0}},
       1},
      {"CBK",
       "Navigation Bar",
       0,
       {{"CBK_00", "State", 84, 0}, {"CBK_01", "Width", 85, 0}, {"CBK_02", "Colors", 86, 0}},
       4},
      {"CBL",
       "Speech",
       0,
       {{"CBL_00", "Speech Engine", 112, 0},
        {"CBL_01", "Volume, Speed, Pitch", 115, 0},
        {"CBL_02", "Active dictionaries", 128, 0}},
       3},
  };
  return groups;
}

// Texts stored as language 1 by the constructor. ApplyTexts looks them up by these keys, so a key
// renamed here must be renamed there too.
const struct {
  const char* key;
  const char16_t* text;
} kEnglish[] = {
    {"ButCreate", u"Create Profile"},
    {"ButDelete", u"Delete Profile"},
    {"ButEdit", u"Modify Profile"},
    {"EditHint", u"For edit use ShortCuts from Options"},
};

}  // namespace

// Build has to come before ApplyTexts, which uses the shortcut boxes and the OK button directly.
TQV_Profile::TQV_Profile(QWidget* parent) : vcl::TModalForm(parent) {
  QV_Profile = this;
  setObjectName(QStringLiteral("QV_Profile"));
  for (const auto& t : kEnglish) siLang1.SetText(t.key, 1, t.text);
  Build();
  vcl::RegisterWidgetTexts(this, siLang1);
  siLang1.OnLanguageChanged = [this] { ApplyTexts(); };
  ApplyTexts();
}

// The global is cleared only while it still points here, so destroying an older form leaves a
// newer one reachable.
TQV_Profile::~TQV_Profile() {
  if (QV_Profile == this) QV_Profile = nullptr;
}

void TQV_Profile::Build() {
  QFont f = font();
  f.setPixelSize(11);
  setFont(f);
  auto* outer = new QVBoxLayout(this);
  auto* top = new QHBoxLayout();
  auto* label1 = new QLabel(QStringLiteral("Profile Name"), this);
  label1->setObjectName(QStringLiteral("Label1"));
  top->addWidget(label1);
  Edit1 = new QLineEdit(this);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Edit1->setMinimumWidth(220);
  // No text may be set on this box during Build: Edit1Change ends in EnableOk, which needs
  // BitBtnOK, and that button is created near the end.
  connect(Edit1, &QLineEdit::textChanged, this, [this] { Edit1Change(); });
  top->addWidget(Edit1);
  auto* label2 = new QLabel(QStringLiteral("ShortCuts"), this);
  label2->setObjectName(QStringLiteral("Label2"));
  top->addSpacing(20);
  top->addWidget(label2);
  // The loop goes over the addresses of the members, so that each new box is stored in Edit2,
  // Edit3 or Edit4 and can be named below.
  for (QLineEdit** e : {&Edit2, &Edit3, &Edit4}) {
    *e = new QLineEdit(this);
    (*e)->setReadOnly(true);
    (*e)->setFixedWidth(110);
    top->addWidget(*e);
  }
  Edit2->setObjectName(QStringLiteral("Edit2"));
  Edit3->setObjectName(QStringLiteral("Edit3"));
  Edit4->setObjectName(QStringLiteral("Edit4"));
  top->addStretch(1);
  outer->addLayout(top);

  auto* area = new QScrollArea(this);
  area->setWidgetResizable(true);
  auto* inner = new QWidget(area);
  auto* grid = new QHBoxLayout(inner);
  std::vector<QVBoxLayout*> columns;
  for (int i = 0; i < 5; ++i) {
    columns.push_back(new QVBoxLayout());
    grid->addLayout(columns.back());
  }
  auto makeBox = [&](const char* name, const char* caption, bool bold) {
    auto* b = new vcl::TCheckBox(QString::fromLatin1(caption), inner);
    // The object name is the key Find searches by, so names in the table have to be unique.
    b->setObjectName(QString::fromLatin1(name));
    if (bold) {
      QFont bf = b->font();
      bf.setBold(true);
      b->setFont(bf);
    }
    return b;
  };
  const auto& defs = Groups();
  for (std::size_t g = 0; g < defs.size(); ++g) {
    const GroupDef& d = defs[g];
    Group group;
    group.box = makeBox(d.name, d.caption, true);
    QVBoxLayout* column = columns[static_cast<std::size_t>(d.column)];
    column->addWidget(group.box);
    // Heading boxes are listed as well, so FormShow resets and enables them with the rest. Apart
    // from "View Mode" with 284 they have tag 0, and BoxIds returns nothing for them.
    boxes.push_back({group.box, d.tag, 0, static_cast<std::int32_t>(g)});
    for (const ItemDef& item : d.items) {
      vcl::TCheckBox* b = makeBox(item.name, item.caption, false);
      b->setContentsMargins(16, 0, 0, 0);
      b->setStyleSheet(QStringLiteral("margin-left: 14px"));
      column->addWidget(b);
      group.items.push_back(b);
      boxes.push_back({b, item.tag, item.attributes, static_cast<std::int32_t>(g)});
      // The index is captured by value and stays valid because each pass appends exactly one entry
      // to groups, making groups[g] the group built from defs[g].
      b->OnClick = [this, g] { ItemClick(g); };
    }
    // "View Mode" has no items to pass its tick to, so a click on it only refreshes the overall
    // state.
    if (g == 0)
      group.box->OnClick = [this] { UpdateAll(); };
    else
      group.box->OnClick = [this, g] { GroupClick(g); };
    column->addSpacing(6);
    groups.push_back(std::move(group));
  }
  for (QVBoxLayout* c : columns) c->addStretch(1);
  area->setWidget(inner);
  outer->addWidget(area, 1);

  auto* bottom = new QHBoxLayout();
  CheckBoxAll = new vcl::TCheckBox(QStringLiteral("All Properties"), this);
  CheckBoxAll->setObjectName(QStringLiteral("CheckBoxAll"));
  CheckBoxAll->OnClick = [this] { CheckBoxAllClick(); };
  bottom->addWidget(CheckBoxAll);
  // The colourising boxes belong to no group and count for nothing.
  for (const auto& [name, caption, tag] :
       {std::tuple{"CBM_1", "Colorizing Enabled", 132u}, std::tuple{"CBM_2", "Colorizing Dictionaries", 131u}}) {
    auto* b = new vcl::TCheckBox(QString::fromLatin1(caption), this);
    b->setObjectName(QString::fromLatin1(name));
    bottom->addWidget(b);
    // Group -1 and the absence of an OnClick keep these two out of UpdateAll: ticking them alone
    // does not enable OK. Being in boxes, they are still cleared and enabled by FormShow.
    boxes.push_back({b, tag, 0, -1});
  }
  bottom->addStretch(1);
  BitBtnOK = new QPushButton(QStringLiteral("OK"), this);
  BitBtnOK->setObjectName(QStringLiteral("BitBtnOK"));
  BitBtnOK->setDefault(true);
  BitBtnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  BitBtnCancel->setObjectName(QStringLiteral("BitBtnCancel"));
  bottom->addWidget(BitBtnOK);
  bottom->addWidget(BitBtnCancel);
  outer->addLayout(bottom);
  connect(BitBtnOK, &QPushButton::clicked, this, [this] {
    if (BitBtnOK->isEnabled()) SetModalResult(vcl::mrOk);
  });
  connect(BitBtnCancel, &QPushButton::clicked, this, [this] { SetModalResult(vcl::mrCancel); });
  resize(980, 560);
}

// Runs at construction, on a language change and at each FormShow, since the title and the OK
// caption depend on mode as well as on the language. The caption is set after ApplyWidgetTexts so
// that the wording for the mode is the one that stays.
void TQV_Profile::ApplyTexts() {
  vcl::ApplyWidgetTexts(this, siLang1);
  const QString hint = QString::fromStdU16String(siLang1.GetText("EditHint"));
  for (QLineEdit* e : {Edit2, Edit3, Edit4}) e->setToolTip(hint);
  const char* key = mode == Delete ? "ButDelete" : mode == Modify ? "ButEdit" : "ButCreate";
  const QString caption = QString::fromStdU16String(siLang1.GetText(key));
  setWindowTitle(caption);
  BitBtnOK->setText(caption);
}

// Gives the setting numbers a box stands for. A "Font Attributes" box covers four at once: base
// 512 gives 519, 520, 521 and 528. An ordinary box gives its tag alone, and a plain heading gives
// an empty list.
std::vector<std::uint32_t> TQV_Profile::BoxIds(const Box& b) {
  if (b.attributesBase != 0) {
    const std::uint32_t base = b.attributesBase;
    return {base + 7, base + 8, base + 9, base + 16};
  }
  if (b.tag != 0) return {b.tag};
  return {};
}

// The name check works on this converted and trimmed form, not on the raw text of the edit box.
std::string TQV_Profile::ProfileName() const {
  return XELTrimProfileName(XELWideString::ToAnsiString(XELWideString(Edit1->text().toStdU16String())));
}

// Searches the whole widget tree below the form, so boxes inside the scroll area are found too. An
// unknown name gives null.
vcl::TCheckBox* TQV_Profile::Find(const char* name) const {
  return findChild<vcl::TCheckBox*>(QString::fromLatin1(name));
}

void TQV_Profile::showEvent(QShowEvent* e) {
  vcl::TModalForm::showEvent(e);
  FormShow();
}

// The pointer lasts for one showing, whatever the result, so it has to be set again before the
// next one.
void TQV_Profile::done(int r) {
  // Closing forgets the edited record.
  editedRecord = nullptr;
  vcl::TModalForm::done(r);
}

// Create starts from an empty name and no ticks. The other modes keep the name and ticks already
// in the controls, and Delete also locks them so they can only be looked at.
void TQV_Profile::FormShow() {
  ApplyTexts();
  if (mode == Create) {
    for (const Box& b : boxes) {
      b.box->SetChecked(false);
      b.box->setEnabled(true);
    }
    CheckBoxAll->SetChecked(false);
    Edit1->clear();
  } else {
    for (const Box& b : boxes) b.box->setEnabled(mode == Modify);
  }
  CheckBoxAll->setEnabled(mode != Delete);
  Edit1->setEnabled(mode != Delete);
  // The group and "All Properties" states follow the ticks.
  for (std::size_t g = 1; g < groups.size(); ++g) ItemClick(g);
  UpdateAll();
  // Called directly because textChanged is not emitted when the text stays the same, while mode,
  // profiles or editedRecord may differ from the last showing.
  Edit1Change();
  EnableOk();
  // Where the name, the boxes and OK are, for the end-to-end tests.
  if (std::getenv("XEL_TRACE_FILE") != nullptr)
    QTimer::singleShot(0, this, [this] {
      // The zero timer delays this until control is back in the event loop, after the show event
      // has been handled. Widgets without a name and those with Qt's internal "qt_" names are left
      // out.
      for (QWidget* w : findChildren<QWidget*>())
        if (w->isVisible() && !w->objectName().isEmpty() && !w->objectName().startsWith(QStringLiteral("qt_"))) {
          // Position is in screen coordinates; the traced line holds name, left, top, width and
          // height in that order.
          const QPoint at = w->mapToGlobal(QPoint(0, 0));
          XELStartTrace("profile control " + w->objectName().toStdString() + " " + std::to_string(at.x()) + " " +
                        std::to_string(at.y()) + " " + std::to_string(w->width()) + " " + std::to_string(w->height()));
        }
    });
}

// Refreshes nameValid_ after each change of the name. An empty name is refused, and without a
// profile list the check for a taken name is skipped. Delete leaves the flag alone, as EnableOk
// ignores it in that mode.
void TQV_Profile::Edit1Change() {
  if (mode == Delete) return;
  const std::string name = ProfileName();
  nameValid_ = !name.empty() && (profiles == nullptr || !XELProfileNameTaken(*profiles, name, editedRecord));
  EnableOk();
}

void TQV_Profile::EnableOk() {
  // Creating and modifying need both a tick and a usable name; deleting needs neither.
  BitBtnOK->setEnabled((somethingTicked_ && nameValid_) || mode == Delete);
}

// Derives a heading's state from its items. Must not be called for group 0: with no items, 0
// ticked equals 0 in total and "View Mode" would come out checked.
void TQV_Profile::ItemClick(std::size_t g) {
  if (groupGuard_) return;
  // While this is set, a click event raised by changing the heading below returns at once from
  // GroupClick instead of rewriting the items.
  groupGuard_ = true;
  Group& group = groups[g];
  std::size_t ticked = 0;
  for (vcl::TCheckBox* b : group.items) ticked += b->Checked() ? 1 : 0;
  // For "Speed" with its 6 items, 6 ticks give checked, 0 give unchecked and 1 to 5 give grayed.
  group.box->SetState(ticked == group.items.size() ? vcl::cbChecked : ticked == 0 ? vcl::cbUnchecked : vcl::cbGrayed);
  UpdateAll();
  groupGuard_ = false;
}

// Copies a heading's tick to all its items. The guard keeps ItemClick from recomputing the heading
// after each item, when the group is only half changed.
void TQV_Profile::GroupClick(std::size_t g) {
  if (groupGuard_) return;
  groupGuard_ = true;
  Group& group = groups[g];
  const bool on = group.box->State() == vcl::cbChecked;
  // A grayed heading means a mixed selection, so the items keep their ticks.
  if (group.box->State() != vcl::cbGrayed)
    for (vcl::TCheckBox* b : group.items) b->SetChecked(on);
  UpdateAll();
  groupGuard_ = false;
}

// Sets "All Properties" from the headings. The guard stops CheckBoxAllClick from answering the
// SetState below and overwriting every group.
void TQV_Profile::UpdateAll() {
  if (allGuard_) return;
  allGuard_ = true;
  // "View Mode" serves as the yardstick: the result keeps its state only if every other heading
  // matches it. With it unchecked and one heading grayed or checked, the result is grayed.
  const vcl::TCheckBoxState reference = groups[0].box->State();
  vcl::TCheckBoxState state = reference;
  for (std::size_t g = 1; g < groups.size(); ++g) {
    const vcl::TCheckBoxState s = groups[g].box->State();
    if (s == vcl::cbGrayed || s != reference) state = vcl::cbGrayed;
  }
  CheckBoxAll->SetState(state);
  // Grayed counts as ticked, so a single item in any group is enough.
  somethingTicked_ = state != vcl::cbUnchecked;
  EnableOk();
  allGuard_ = false;
}

// Passes the overall tick down to the headings; a grayed state counts as off. The guard makes
// UpdateAll return at once meanwhile, as it would otherwise see some headings changed and others
// not, and turn this box gray.
void TQV_Profile::CheckBoxAllClick() {
  if (allGuard_) return;
  allGuard_ = true;
  const bool on = CheckBoxAll->State() == vcl::cbChecked;
  // Set here because UpdateAll, which normally does it, is blocked until the loop is done.
  somethingTicked_ = on;
  EnableOk();
  // Only headings are set here; the items follow through each heading's OnClick, where GroupClick
  // copies the tick. groupGuard_ must therefore be clear at this point.
  for (Group& g : groups) g.box->SetChecked(on);
  allGuard_ = false;
}
