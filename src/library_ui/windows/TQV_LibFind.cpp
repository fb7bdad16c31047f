/*
 * Turns the controls of two search dialogs into search criteria. In the full dialog each edit's
 * change handler reads the text, stores value and validity in Criteria, colours the edit and ticks
 * the row's Active box, so Criteria follows the typing; closing only decides whether it is in
 * force. Header and row boxes drive each other, with the shared flag Updating stopping the echo.
 * The simple dialog keeps only a history: its OK resets the full dialog through QV_LibFind, fills
 * the "Any field" row there and accepts it, so the full dialog must exist for a simple search to
 * take effect.
 */
#include "TQV_LibFind.h"

#include <QAbstractButton>
#include <QCollator>
#include <QComboBox>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "TQV_Jump.h"
#include "XEL_LibFindRules.h"
#include "XEL_StartUp.h"
#include "platform/vcl/vcl_widget_texts.h"

TQV_LibFind* QV_LibFind = nullptr;
TQV_LibFindSimple* QV_LibFindSimple = nullptr;

// Backgrounds for a text that counts as a criterion and for one that cannot be read; an empty edit
// gets the dialog's normal colour from Paint.
const QColor TQV_LibFind::kAccepted(166, 202, 240);
const QColor TQV_LibFind::kRefused(255, 0, 0);

namespace {

// English texts, stored as language 1. Most keys double as the name of the label or button that
// shows them, and BuildRangeSheet forms the LabelD_ keys from the row number.
const struct {
  const char* key;
  const char16_t* text;
} kEnglish[] = {
    {"TextCaption", u"Find Books"},
    {"Sheet_1", u"Textual search"},
    {"Sheet_2", u"Non-textual search"},
    {"LabelA_00", u"FileName"},
    {"LabelA_01", u"Book FileName"},
    {"LabelA_02", u"Author"},
    {"LabelA_03", u"Title"},
    {"LabelA_04", u"Category"},
    {"LabelA_05", u"Language"},
    {"LabelA_06", u"Comments"},
    {"LabelA_07", u"Book created by"},
    {"LabelA_09", u"Series"},
    {"LabelA_10", u"Collection"},
    {"LabelA_08", u"Book content (slow)"},
    {"LabelA_11", u"Any field"},
    {"LabelA", u"Active"},
    {"LabelB", u"Exact phrase"},
    {"LabelC", u"Fuzzy search"},
    {"LabelD", u"Case sensitive"},
    {"LabelExample2", u"Example:"},
    {"LabelExampleText", u"TEXT    *TEXT    TEXT*    *TEXT*"},
    {"LabelFuzzy_1", u"Fuzzy level"},
    {"LabelFuzzy_2", u"Precisely"},
    {"LabelFuzzy_3", u"Roughly"},
    {"LabelD_00", u"Source file date"},
    {"LabelD_01", u"Date of import"},
    {"LabelD_02", u"Last Access"},
    {"LabelD_03", u"Last Read"},
    {"LabelD_11", u"Last Modified"},
    {"LabelD_12", u"Read Time"},
    {"LabelD_04", u"Book Size"},
    {"LabelD_05", u"File Size"},
    {"LabelD_06", u"Number of letters"},
    {"LabelD_07", u"Percent"},
    {"LabelD_08", u"Compression"},
    {"LabelD_09", u"NegativeTime"},
    {"LabelD_10", u"State"},
    {"LabelE", u"From"},
    {"LabelF", u"To"},
    {"LabelExample", u"Example"},
    {"LabelG", u"Active"},
    {"FileCorrupted", u"Corrupted"},
    {"FileNotBook", u"Not text"},
    {"LabelMarked", u"Search among marked"},
    {"BitBtnReset", u"Reset"},
    {"BitBtnCancel", u"Cancel"},
    {"BitBtnOK", u"OK"},
};

QString Q(std::u16string_view text) {
  return QString::fromStdU16String(std::u16string(text));
}

// Pads to the two digits used in keys and object names: 4 gives "04" and 12 gives "12".
std::string Two(std::int32_t n) {
  return (n < 10 ? "0" : "") + std::to_string(n);
}

// The text rows in screen order, with the key of their label.
const struct {
  // Index into Criteria.text and the arrays of row controls. It cannot be worked out from the
  // label's key: row 8 carries LabelA_09 and row 9 carries LabelA_08.
  std::int32_t row;
  const char* label;
} kTextRows[] = {{0, "LabelA_00"}, {1, "LabelA_01"},  {2, "LabelA_02"}, {3, "LabelA_03"},
                 {4, "LabelA_04"}, {5, "LabelA_05"},  {6, "LabelA_06"}, {7, "LabelA_07"},
                 {8, "LabelA_09"}, {11, "LabelA_10"}, {9, "LabelA_08"}, {10, "LabelA_11"}};

// The date rows in the order of their values.
constexpr std::int32_t kDateRows[kSearchDateRows] = {0, 1, 2, 3, 11};
// The range rows in screen order, with the example of the non-date rows.
const struct {
  // Number used in the LabelD_ keys and the control arrays. A null example stands for a date row,
  // which FormShow fills in the user's format, or for the state row, which has a list instead of
  // edits.
  std::int32_t row;
  const char16_t* example;
} kRangeRows[] = {{0, nullptr},     {1, nullptr},  {2, nullptr},  {3, nullptr},  {11, nullptr},
                  {12, u"1:30:00"}, {4, u"12345"}, {5, u"12345"}, {6, u"12345"}, {7, u"45"},
                  {8, u"1"},        {9, u"0:45"},  {10, nullptr}};

}  // namespace

TQV_LibFind::TQV_LibFind(QWidget* parent) : vcl::TModalForm(parent) {
  // The first instance made keeps the global pointer; later ones leave it alone.
  if (QV_LibFind == nullptr) QV_LibFind = this;
  setObjectName(QStringLiteral("QV_LibFind"));
  for (const auto& t : kEnglish) siLang1.SetText(t.key, 1, t.text);
  setWindowTitle(Text("TextCaption"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFixedSize(634, 453);

  auto* column = new QVBoxLayout(this);
  PageControl1 = new QTabWidget(this);
  auto* textPage = vcl::Named(new QWidget, "Sheet_1");
  auto* rangePage = vcl::Named(new QWidget, "Sheet_2");
  PageControl1->addTab(textPage, Text("Sheet_1"));
  PageControl1->addTab(rangePage, Text("Sheet_2"));
  column->addWidget(PageControl1, 1);
  BuildTextSheet(textPage);
  BuildRangeSheet(rangePage);

  auto* bottom = new QHBoxLayout;
  CheckBoxMarked = new vcl::TCheckBox(QString(), this);
  LabelMarked = vcl::Named(new QLabel(Text("LabelMarked"), this), "LabelMarked");
  BitBtnReset = vcl::Named(new QPushButton(Text("BitBtnReset"), this), "BitBtnReset");
  BitBtnCancel = vcl::Named(new QPushButton(Text("BitBtnCancel"), this), "BitBtnCancel");
  BitBtnOK = vcl::Named(new QPushButton(Text("BitBtnOK"), this), "BitBtnOK");
  bottom->addWidget(CheckBoxMarked);
  bottom->addWidget(LabelMarked);
  bottom->addStretch(1);
  bottom->addWidget(BitBtnReset);
  bottom->addWidget(BitBtnOK);
  bottom->addWidget(BitBtnCancel);
  column->addLayout(bottom);
  // Enter belongs to the criteria controls (OK), never to a default button.
  for (QPushButton* b : {BitBtnReset, BitBtnCancel, BitBtnOK}) {
    b->setAutoDefault(false);
    b->setDefault(false);
    b->installEventFilter(this);
  }
  connect(BitBtnReset, &QPushButton::clicked, this, [this] { BitBtnResetClick(); });
  connect(BitBtnCancel, &QPushButton::clicked, this, [this] { SetModalResultValue(vcl::mrCancel); });
  connect(BitBtnOK, &QPushButton::clicked, this, [this] { SetModalResultValue(vcl::mrOk); });
  // SetChecked takes this route too, so when FormShow unticks a hidden box the criterion is
  // cleared with it.
  connect(CheckBoxMarked, &QCheckBox::stateChanged, this, [this](int) {
    Criteria.markedOnly = CheckBoxMarked->Checked();
    Changed();
  });
  CheckBoxMarked->installEventFilter(this);
  // Lets the criteria compare date texts without knowing Qt's collation. The collator is built at
  // the first call and shared from then on, so a later change of the default locale does not reach
  // it.
  Criteria.compareDates = [](std::string_view a, std::string_view b) {
    // The user's collation, case ignored.
    static QCollator collator = [] {
      QCollator c{QLocale()};
      c.setCaseSensitivity(Qt::CaseInsensitive);
      return c;
    }();
    return collator.compare(QString::fromLatin1(a.data(), static_cast<int>(a.size())),
                            QString::fromLatin1(b.data(), static_cast<int>(b.size())));
  };
  siLang1.OnLanguageChanged = [this] {
    setWindowTitle(Text("TextCaption"));
    // Changing the item texts in place keeps the chosen index, so a language switch does not touch
    // the state criterion. Item 0 is blank and needs no text.
    if (ComboBoxState != nullptr && ComboBoxState->count() == 3) {
      ComboBoxState->setItemText(1, Text("FileCorrupted"));
      ComboBoxState->setItemText(2, Text("FileNotBook"));
    }
  };
  vcl::LocaliseWidgetTexts(this, siLang1);
}

TQV_LibFind::~TQV_LibFind() {
  if (QV_LibFind == this) QV_LibFind = nullptr;
}

QString TQV_LibFind::Text(const char* key) const {
  return QString::fromStdU16String(siLang1.GetText(key));
}

void TQV_LibFind::BuildTextSheet(QWidget* page) {
  auto* grid = new QGridLayout(page);
  grid->setVerticalSpacing(2);
  const char* headers[4] = {"LabelA", "LabelB", "LabelC", "LabelD"};
  // Addresses of the members, so that the loop can set CBA to CBD themselves.
  vcl::TCheckBox** headerBoxes[4] = {&CBA, &CBB, &CBC, &CBD};
  for (std::int32_t c = 0; c < 4; ++c) {
    grid->addWidget(vcl::Named(new QLabel(Text(headers[c]), page), headers[c]), 0, 2 + c, Qt::AlignHCenter);
    *headerBoxes[c] = new vcl::TCheckBox(QString(), page);
    grid->addWidget(*headerBoxes[c], 1, 2 + c, Qt::AlignHCenter);
    (*headerBoxes[c])->OnClick = [this, c] { HeaderClick(c); };
    (*headerBoxes[c])->installEventFilter(this);
  }
  std::int32_t line = 2;
  for (const auto& r : kTextRows) {
    const std::int32_t row = r.row;
    grid->addWidget(vcl::Named(new QLabel(Text(r.label), page), r.label), line, 0);
    QWidget* edit = nullptr;
    if (row == kSearchCollection) {
      TntComboBoxA_11 = new QComboBox(page);
      TntComboBoxA_11->setEditable(true);
      // Typed text must not become a list item on Enter; the list holds only what CollectionNames
      // supplies.
      TntComboBoxA_11->setInsertPolicy(QComboBox::NoInsert);
      TntComboBoxA_11->setProperty("Tag", row + 1);
      // Fires for typing and for picking a name from the list, so both reach the same handler as
      // the plain edits.
      connect(TntComboBoxA_11, &QComboBox::editTextChanged, this,
              [this, row](const QString&) { TntEditA_00Change(row); });
      edit = TntComboBoxA_11;
    } else {
      TntEditA[row] = new QLineEdit(page);
      TntEditA[row]->setObjectName(QStringLiteral("TntEditA_%1").arg(row, 2, 10, QLatin1Char('0')));
      TntEditA[row]->setProperty("Tag", row + 1);
      TntEditA[row]->installEventFilter(this);
      connect(TntEditA[row], &QLineEdit::textChanged, this, [this, row](const QString&) { TntEditA_00Change(row); });
      // This list is what BitBtnResetClick clears, so an edit left out of it keeps its text on
      // Reset.
      taggedEdits_.push_back(TntEditA[row]);
      edit = TntEditA[row];
    }
    edit->setAutoFillBackground(true);
    grid->addWidget(edit, line, 1);
    vcl::TCheckBox** columns[4] = {CBA_, CBB_, CBC_, CBD_};
    for (std::int32_t c = 0; c < 4; ++c) {
      // The book-content row has no Active box, so its CBA_ entry stays null and code using that
      // array has to check for it.
      if (c == 0 && row == kSearchContent) continue;
      auto* box = new vcl::TCheckBox(QString(), page);
      columns[c][row] = box;
      grid->addWidget(box, line, 2 + c, Qt::AlignHCenter);
      box->OnClick = [this, c] { RowBoxClick(c); };
      box->installEventFilter(this);
      // The lambda below keeps a pointer into this row, so the storage of Criteria.text must not
      // move or be replaced while the dialog lives.
      XELSearchCriteria::TextRow& t = Criteria.text[row];
      bool* target = c == 0 ? &t.active : c == 1 ? &t.exact : c == 2 ? &t.fuzzy : &t.caseSensitive;
      connect(box, &QCheckBox::stateChanged, this, [this, box, target](int) {
        *target = box->Checked();
        Changed();
      });
    }
    ++line;
  }
  grid->addWidget(vcl::Named(new QLabel(Text("LabelExample2"), page), "LabelExample2"), line, 0);
  grid->addWidget(vcl::Named(new QLabel(Text("LabelExampleText"), page), "LabelExampleText"), line, 1, 1, 5);
  ++line;
  auto* fuzzy = new QHBoxLayout;
  fuzzy->setSpacing(8);
  fuzzy->addWidget(vcl::Named(new QLabel(Text("LabelFuzzy_1"), page), "LabelFuzzy_1"));
  // "Roughly" stands at the low end of the bar and "Precisely" at the high end, so a larger level
  // asks for a closer match.
  fuzzy->addWidget(vcl::Named(new QLabel(Text("LabelFuzzy_3"), page), "LabelFuzzy_3"));
  ScrollBar1 = new QScrollBar(Qt::Horizontal, page);
  ScrollBar1->setRange(0, 100);
  // Set before the signal is connected, so it does not reach Criteria; the value has to agree with
  // the initial fuzzyLevel there. Reset uses the same 50.
  ScrollBar1->setValue(50);
  // Scroll bars take no keyboard focus by default; with it the level can be set with the arrow
  // keys, and Enter reaches eventFilter.
  ScrollBar1->setFocusPolicy(Qt::StrongFocus);
  ScrollBar1->installEventFilter(this);
  fuzzy->addWidget(ScrollBar1, 1);
  fuzzy->addWidget(vcl::Named(new QLabel(Text("LabelFuzzy_2"), page), "LabelFuzzy_2"));
  EditFuzzy = new QLineEdit(QStringLiteral("50"), page);
  EditFuzzy->setMaximumWidth(40);
  EditFuzzy->installEventFilter(this);
  fuzzy->addWidget(EditFuzzy);
  grid->addLayout(fuzzy, line, 0, 1, 6);
  grid->setRowStretch(line + 1, 1);
  // The level is stored before the edit is brought in line, so the criterion is right whether the
  // change came from the bar or from EditFuzzy.
  connect(ScrollBar1, &QScrollBar::valueChanged, this, [this](int value) {
    Criteria.fuzzyLevel = value;
    Changed();
    ScrollBar1Change();
  });
  connect(EditFuzzy, &QLineEdit::textChanged, this, [this](const QString&) { EditFuzzyChange(); });
}

// Builds one line per range row: label, From edit, To edit, example and, for most rows, an Active
// box. The state row has a list in place of the two edits. Each edit is connected to the change
// handler of its kind with the index that handler expects.
void TQV_LibFind::BuildRangeSheet(QWidget* page) {
  auto* grid = new QGridLayout(page);
  grid->setVerticalSpacing(2);
  grid->addWidget(vcl::Named(new QLabel(Text("LabelE"), page), "LabelE"), 0, 1);
  grid->addWidget(vcl::Named(new QLabel(Text("LabelF"), page), "LabelF"), 0, 2);
  grid->addWidget(vcl::Named(new QLabel(Text("LabelExample"), page), "LabelExample"), 0, 3);
  grid->addWidget(vcl::Named(new QLabel(Text("LabelG"), page), "LabelG"), 0, 4, Qt::AlignHCenter);
  CBE = new vcl::TCheckBox(QString(), page);
  CBE->OnClick = [this] { HeaderClick(4); };
  CBE->installEventFilter(this);
  grid->addWidget(CBE, 1, 4, Qt::AlignHCenter);
  std::int32_t line = 2;
  for (const auto& r : kRangeRows) {
    const std::int32_t row = r.row;
    const std::string number = Two(row);
    grid->addWidget(vcl::Named(new QLabel(Text(("LabelD_" + number).c_str()), page), ("LabelD_" + number).c_str()),
                    line, 0);
    LabelE_[row] = new QLabel(r.example != nullptr ? Q(r.example) : QString(), page);
    grid->addWidget(LabelE_[row], line, 3);
    // The state row makes no edits, so EditE_[10] and EditF_[10] are not set and must not be used.
    if (row == 10) {
      ComboBoxState = new QComboBox(page);
      ComboBoxState->addItems({QString(), Text("FileCorrupted"), Text("FileNotBook")});
      ComboBoxState->installEventFilter(this);
      grid->addWidget(ComboBoxState, line, 1);
      connect(ComboBoxState, &QComboBox::currentIndexChanged, this, [this](int) { ComboBoxStateChange(); });
    } else {
      // Side 0 is the lower bound in the From column, side 1 the upper bound in the To column.
      for (std::int32_t side = 0; side < 2; ++side) {
        auto* edit = new QLineEdit(page);
        edit->setObjectName(
            QStringLiteral("Edit%1_%2").arg(QChar(side == 0 ? u'E' : u'F')).arg(QString::fromStdString(number)));
        edit->setAutoFillBackground(true);
        edit->installEventFilter(this);
        (side == 0 ? EditE_ : EditF_)[row] = edit;
        grid->addWidget(edit, line, 1 + side);
        taggedEdits_.push_back(edit);
        // Tags as the handlers number their copies: the date rows 1-10, the
        // size rows 1-6, every other pair 1 and 2.
        std::int32_t index = side;
        // The index is twice the place in kDateRows plus the side: row 11 is at place 4, so its
        // From edit gets 8 and Tag 9.
        for (std::int32_t k = 0; k < kSearchDateRows; ++k)
          if (kDateRows[k] == row) index = 2 * k + side;
        // The To edit of row 6 gets 2 * (6 - 4) + 1 = 5 and Tag 6.
        if (row >= 4 && row <= 6) index = 2 * (row - 4) + side;
        edit->setProperty("Tag", index + 1);
        // The row picks the handler and the index tells it which edit changed. The same index
        // occurs in several groups, so both are captured. The last branch takes the date rows 0 to
        // 3 and 11.
        connect(edit, &QLineEdit::textChanged, this, [this, row, index](const QString&) {
          if (row == 4 || row == 5 || row == 6) {
            EditE_04Change(index);
          } else if (row == 7) {
            EditE_07Change(index);
          } else if (row == 8) {
            EditE_08Change(index);
          } else if (row == 9) {
            EditE_09Change(index);
          } else if (row == 12) {
            EditE_12Change(index);
          } else {
            EditE_00Change(index);
          }
        });
      }
    }
    // Percent and compression have no Active box; their handlers pass a null box and Column skips
    // their entries.
    if (row != 7 && row != 8) {
      auto* box = new vcl::TCheckBox(QString(), page);
      CBE_[row] = box;
      grid->addWidget(box, line, 4, Qt::AlignHCenter);
      box->OnClick = [this] { RowBoxClick(4); };
      box->installEventFilter(this);
      bool* target = RangeActive(row);
      connect(box, &QCheckBox::stateChanged, this, [this, box, target](int) {
        *target = box->Checked();
        Changed();
      });
    }
    ++line;
  }
  grid->setRowStretch(line, 1);
}

// Finds the flag that a row's Active box controls. The pointer is kept by the box's signal
// handler, so the members of Criteria must stay in place. To be called only for rows that have a
// box.
bool* TQV_LibFind::RangeActive(std::int32_t row) {
  switch (row) {
    case 4:
    case 5:
    case 6:
      return &Criteria.sizes[row - 4].active;
    case 9:
      return &Criteria.negativeTime.active;
    case 10:
      return &Criteria.stateActive;
    case 11:
      // Row 11 is the fifth entry of kDateRows, hence index 4.
      return &Criteria.dates[4].active;
    case 12:
      return &Criteria.readTime.active;
    default:
      // The mask leaves 0 to 3 as they are but would fold other rows onto a date as well, 7 onto 3
      // and 8 onto 0, so a new row needs its own case.
      return &Criteria.dates[row & 3].active;  // rows 0-3
  }
}

bool TQV_LibFind::eventFilter(QObject* watched, QEvent* e) {
  // Enter in a criterion control closes with OK (the collection box is not
  // one of them: it keeps its Enter); the Enter character goes nowhere.
  // Only the criteria controls themselves: an Enter the collection box let
  // pass on to its parents is not one of theirs.
  const bool collection = watched == TntComboBoxA_11 || watched == TntComboBoxA_11->lineEdit();
  const bool control = qobject_cast<QLineEdit*>(watched) != nullptr ||
                       qobject_cast<QAbstractButton*>(watched) != nullptr ||
                       qobject_cast<QScrollBar*>(watched) != nullptr || watched == ComboBoxState;
  if (e->type() == QEvent::KeyPress && control && !collection && static_cast<QWidget*>(watched)->window() == this) {
    const int key = static_cast<QKeyEvent*>(e)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      // On a button Enter presses that button.
      if (auto* button = qobject_cast<QPushButton*>(watched)) {
        // Enter on Cancel or Reset therefore does what the button says and does not accept the
        // search.
        button->click();
      } else {
        SetModalResultValue(vcl::mrOk);
      }
      // Swallows the key, so it does not travel on to the dialog after the form has already been
      // answered.
      return true;
    }
  }
  return vcl::TModalForm::eventFilter(watched, e);
}

// FormShow runs first because it decides which controls are visible and refills the lists. The
// zero timer then sets focus and writes the trace once the modal loop is running.
int TQV_LibFind::ShowModal() {
  FormShow();
  QTimer::singleShot(0, this, [this] {
    // Without a window manager nobody else gives the new window the keys.
    activateWindow();
    BitBtnOK->setFocus();
    // Where the book-content row is, for drivers of the running program.
    QLineEdit* content = TntEditA[kSearchContent];
    const QPoint at = content->mapToGlobal(QPoint(0, 0));
    XELStartTrace("libfind content " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " " +
                  std::to_string(content->width()) + " " + std::to_string(content->height()));
  });
  const int result = vcl::TModalForm::ShowModal();
  // Repeats what SetModalResultValue does for the closings that do not pass through it, such as
  // Esc or the close box, so a dismissed dialog leaves no search in force.
  Criteria.inForce = result == vcl::mrOk;
  Changed();
  return result;
}

// Also works on a hidden form: the simple search calls it without the full dialog being shown, and
// then the result is only stored, as there is nothing to close.
void TQV_LibFind::SetModalResultValue(int result) {
  Criteria.inForce = result == vcl::mrOk;
  Changed();
  if (isVisible()) {
    done(result);
  } else {
    setResult(result);
  }
}

void TQV_LibFind::FormShow() {
  // Day 31, month 12 and hour 23 make the order of the parts plain whatever the locale. The format
  // is the one ReadLocaleDate reads.
  const QString example = QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59)).toString(LocaleDateTimeFormat());
  for (std::int32_t row : kDateRows) LabelE_[row]->setText(example);
  // Without the callback, or when it says no, the marked-only option is hidden. It is also
  // unticked, because a hidden tick would go on narrowing the search unseen.
  const bool persistent = PersistentSelection && PersistentSelection();
  CheckBoxMarked->setVisible(persistent);
  LabelMarked->setVisible(persistent);
  if (!persistent) CheckBoxMarked->SetChecked(false);
  const QString kept = TntComboBoxA_11->currentText();
  {
    // Clearing and refilling the list changes the edit text for a moment. With signals on,
    // TntEditA_00Change would run and tick Active again on a row where the user had switched it
    // off.
    const QSignalBlocker quiet(TntComboBoxA_11);
    TntComboBoxA_11->clear();
    if (CollectionNames)
      for (const QString& name : CollectionNames()) TntComboBoxA_11->addItem(name);
    TntComboBoxA_11->setEditText(kept);
  }
}

// Reads back the background that Paint sets.
QColor TQV_LibFind::EditColor(const QWidget* edit) {
  return edit->palette().color(QPalette::Base);
}

void TQV_LibFind::Paint(QWidget* edit, const QColor* color) {
  QPalette p = edit->palette();
  // A null colour restores the dialog's own background, which keeps the edits in step with the
  // system palette.
  p.setColor(QPalette::Base, color != nullptr ? *color : palette().color(QPalette::Base));
  edit->setPalette(p);
  // An editable combo box draws its text in an inner line edit, which needs the palette as well.
  if (auto* combo = qobject_cast<QComboBox*>(edit); combo != nullptr && combo->lineEdit() != nullptr)
    combo->lineEdit()->setPalette(p);
}

void TQV_LibFind::SetRangeBox(vcl::TCheckBox* box, bool checked) {
  // Rows without an Active box pass null here.
  if (box != nullptr) box->SetChecked(checked);
}

// Stores the cleaned text of one row and marks it as set when something is left after cleaning.
// The colour and the Active box follow that flag: typing a name turns the edit blue and ticks the
// row, clearing it undoes both. The user can still untick a filled row afterwards, since only a
// change of the text runs this again.
void TQV_LibFind::TntEditA_00Change(std::int32_t row) {
  if (row < 0 || row >= kSearchTextRows) return;
  QWidget* control = row == kSearchCollection ? static_cast<QWidget*>(TntComboBoxA_11) : TntEditA[row];
  const QString raw = row == kSearchCollection ? TntComboBoxA_11->currentText() : TntEditA[row]->text();
  const std::u16string text = XELCleanSearchText(raw.toStdU16String());
  XELSearchCriteria::TextRow& t = Criteria.text[row];
  t.value = XELWideString(text);
  t.set = !text.empty();
  Changed();
  Paint(control, t.set ? &kAccepted : nullptr);
  // Comes last, as ticking the box writes the row's active flag through its own signal. The check
  // for null covers the book-content row.
  if (CBA_[row] != nullptr) CBA_[row]->SetChecked(t.set);
}

// Turns a date typed in the user's format into the fixed form the criteria hold, with two blanks
// before the time: the last second of 1999 gives "1999-12-31  23:59:59" and the date alone
// "1999-12-31  00:00:00". An empty result means the text could not be read.
std::string TQV_LibFind::ReadLocaleDate(const QString& text) {
  const QLocale locale;
  QDateTime read = locale.toDateTime(text, LocaleDateTimeFormat());
  if (!read.isValid()) {
    // A date alone means midnight.
    QString dateFormat = LocaleDateTimeFormat().section(QLatin1Char(' '), 0, 0);
    const QDate date = locale.toDate(text, dateFormat);
    if (date.isValid()) read = QDateTime(date, QTime(0, 0));
  }
  if (!read.isValid()) return {};
  const QDate d = read.date();
  const QTime t = read.time();
  // Keeps the year within the four digits of the format below; the zero-padded fixed widths are
  // what make the texts comparable part by part.
  if (d.year() < 0 || d.year() > 9999) return {};
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d  %02d:%02d:%02d", d.year(), d.month(), d.day(), t.hour(),
                t.minute(), t.second());
  return buffer;
}

QString TQV_LibFind::LocaleDateTimeFormat() {
  // The user's short date with the full year (a two-digit year would put
  // every date into one century), and the time with seconds.
  const QLocale locale;
  QString date = locale.dateFormat(QLocale::ShortFormat);
  // The check for "yyyy" matters: replacing "yy" inside it would double it to eight letters.
  // "dd.MM.yy" becomes "dd.MM.yyyy".
  if (!date.contains(QStringLiteral("yyyy"))) date.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
  // ReadLocaleDate cuts the date part off at the first blank, so the date format itself must
  // contain none.
  date.remove(QLatin1Char(' '));
  QString time = locale.timeFormat(QLocale::LongFormat);
  // Without the zone, which dates of the library never carry.
  time.remove(QLatin1Char('t')).remove(QStringLiteral("(")).remove(QStringLiteral(")"));
  // Taking the zone out leaves a blank at the end: "HH:mm:ss t" becomes "HH:mm:ss ", and a typed
  // time would have to match that blank.
  time = time.trimmed();
  // A locale format without two-digit seconds is replaced as a whole.
  if (!time.contains(QStringLiteral("ss"))) time = QStringLiteral("HH:mm:ss");
  return date + QLatin1Char(' ') + time;
}

void TQV_LibFind::RangeEditChanged(QLineEdit* edit, bool& valid, vcl::TCheckBox* box,
                                   const std::function<bool(const std::u16string& text)>& read) {
  // An empty edit is no bound; a text that does not read turns red. The
  // row's box follows the edit that changed last.
  const std::u16string text = XELTrimRangeText(edit->text().toStdU16String());
  // The reader runs only on text that is not empty and stores the value itself. After a refused or
  // emptied text an old value may remain in Criteria, so valid must be checked before the value is
  // used.
  const bool accepted = !text.empty() && read(text);
  valid = accepted;
  Changed();
  Paint(edit, text.empty() ? nullptr : accepted ? &kAccepted : &kRefused);
  SetRangeBox(box, accepted);
}

// Serves the ten date edits. Index 9 is the To edit of the fifth date row: kDateRows[4] gives row
// 11, and the bound goes to dates[4], side 1.
void TQV_LibFind::EditE_00Change(std::int32_t index) {
  if (index < 0 || index >= 2 * kSearchDateRows) return;
  const std::int32_t row = kDateRows[index / 2];
  XELSearchCriteria::Range& range = Criteria.dates[index / 2];
  RangeEditChanged(index % 2 == 0 ? EditE_[row] : EditF_[row], range.valid[index % 2], CBE_[row],
                   [&](const std::u16string& text) {
                     const std::string value = ReadLocaleDate(Q(text));
                     // Written only after a successful read, so a half-typed date does not
                     // overwrite the last good one with an empty text.
                     if (!value.empty()) range.value[index % 2] = value;
                     return !value.empty();
                   });
}

// Serves the six size edits: index 3 is the To edit of row 5 and fills sizes[1], side 1.
void TQV_LibFind::EditE_04Change(std::int32_t index) {
  if (index < 0 || index >= 2 * kSearchSizeRows) return;
  const std::int32_t row = 4 + index / 2;
  XELSearchCriteria::Range& range = Criteria.sizes[index / 2];
  RangeEditChanged(index % 2 == 0 ? EditE_[row] : EditF_[row], range.valid[index % 2], CBE_[row],
                   [&](const std::u16string& text) { return XELReadSizeBound(text, range.value[index % 2]); });
}

// Percent bounds are read with the limits 0 and 100. The row has no Active box, so only
// percentValid tells whether a bound is there.
void TQV_LibFind::EditE_07Change(std::int32_t index) {
  if (index < 0 || index > 1) return;
  RangeEditChanged(
      index == 0 ? EditE_[7] : EditF_[7], Criteria.percentValid[index], nullptr,
      [&](const std::u16string& text) { return XELReadBoundedInt(text, 0, 100, Criteria.percent[index]); });
}

// Works like EditE_07Change, with the limits 0 and 9 for the compression level.
void TQV_LibFind::EditE_08Change(std::int32_t index) {
  if (index < 0 || index > 1) return;
  RangeEditChanged(
      index == 0 ? EditE_[8] : EditF_[8], Criteria.compressionValid[index], nullptr,
      [&](const std::u16string& text) { return XELReadBoundedInt(text, 0, 9, Criteria.compression[index]); });
}

// Index 0 is the From edit and 1 the To edit; XELReadNegativeTime decides which texts are
// accepted.
void TQV_LibFind::EditE_09Change(std::int32_t index) {
  if (index < 0 || index > 1) return;
  RangeEditChanged(
      index == 0 ? EditE_[9] : EditF_[9], Criteria.negativeTime.valid[index], CBE_[9],
      [&](const std::u16string& text) { return XELReadNegativeTime(text, Criteria.negativeTime.value[index]); });
}

// Same scheme as EditE_09Change, but read time has a reader of its own.
void TQV_LibFind::EditE_12Change(std::int32_t index) {
  if (index < 0 || index > 1) return;
  RangeEditChanged(index == 0 ? EditE_[12] : EditF_[12], Criteria.readTime.valid[index], CBE_[12],
                   [&](const std::u16string& text) { return XELReadReadTime(text, Criteria.readTime.value[index]); });
}

void TQV_LibFind::ComboBoxStateChange() {
  // A combo box without a current item reports -1, which counts as the blank item 0.
  Criteria.state = ComboBoxState->currentIndex() < 0 ? 0 : ComboBoxState->currentIndex();
  Changed();
  // Picking "Corrupted" or "Not text" ticks the row, going back to the blank item unticks it.
  CBE_[10]->SetChecked(Criteria.state == 1 || Criteria.state == 2);
}

void TQV_LibFind::ScrollBar1Change() {
  // When the bar moves because of typing in EditFuzzy, the text must stay as typed: after "07" the
  // bar stands at 7, and writing that back would change the edit under the cursor.
  if (Updating) return;
  Updating = true;
  EditFuzzy->setText(QString::number(ScrollBar1->value()));
  Updating = false;
}

void TQV_LibFind::EditFuzzyChange() {
  if (Updating) return;
  Updating = true;
  bool ok = false;
  const int value = EditFuzzy->text().toInt(&ok);
  // Text that is no number, or a number such as 150, leaves the bar and the level where they were;
  // the edit is not corrected.
  if (ok && value >= 0 && value <= 100) ScrollBar1->setValue(value);
  Updating = false;
}

// Collects the boxes a header stands for, columns 0 to 3 being the text sheet and 4 the range
// sheet. Missing boxes are left out, which matters for the count in RowBoxClick: the two Active
// columns have 11 boxes each, from 12 and 13 rows.
std::vector<vcl::TCheckBox*> TQV_LibFind::Column(std::int32_t column) const {
  std::vector<vcl::TCheckBox*> boxes;
  vcl::TCheckBox* const* rows = column == 0   ? CBA_
                                : column == 1 ? CBB_
                                : column == 2 ? CBC_
                                : column == 3 ? CBD_
                                              : CBE_;
  // Row counts of the two sheets; they have to grow with kTextRows and kRangeRows, or a new row
  // would not follow its header.
  const std::int32_t n = column == 4 ? 13 : 12;
  for (std::int32_t i = 0; i < n; ++i)
    if (rows[i] != nullptr) boxes.push_back(rows[i]);
  return boxes;
}

void TQV_LibFind::HeaderClick(std::int32_t column) {
  if (Updating) return;
  vcl::TCheckBox* header = column == 0 ? CBA : column == 1 ? CBB : column == 2 ? CBC : column == 3 ? CBD : CBE;
  // Keeps RowBoxClick from recomputing the header after each row while the column is only partly
  // changed.
  Updating = true;
  const bool checked = header->Checked();
  for (vcl::TCheckBox* box : Column(column)) box->SetChecked(checked);
  Updating = false;
}

// The reverse of HeaderClick: after a row box changes, the header is set from the number of ticked
// boxes and the size of the column. Updating keeps the header's own change from spreading back
// over the rows.
void TQV_LibFind::RowBoxClick(std::int32_t column) {
  if (Updating) return;
  vcl::TCheckBox* header = column == 0 ? CBA : column == 1 ? CBB : column == 2 ? CBC : column == 3 ? CBD : CBE;
  Updating = true;
  const std::vector<vcl::TCheckBox*> boxes = Column(column);
  std::int32_t checked = 0;
  for (vcl::TCheckBox* box : boxes) checked += box->Checked() ? 1 : 0;
  switch (XELHeaderStateOf(checked, static_cast<std::int32_t>(boxes.size()))) {
    case kHeaderChecked:
      header->SetState(vcl::cbChecked);
      break;
    case kHeaderGrayed:
      header->SetState(vcl::cbGrayed);
      break;
    default:
      header->SetState(vcl::cbUnchecked);
  }
  Updating = false;
}

void TQV_LibFind::BitBtnResetClick() {
  CheckBoxMarked->SetChecked(false);
  // Clearing a checked or grayed header clears its column.
  for (vcl::TCheckBox* header : {CBA, CBB, CBC, CBD, CBE}) header->SetChecked(false);
  // Unticking boxes does not remove typed text. Clearing an edit runs its change handler, which
  // drops the set or valid flag in Criteria and the colour.
  for (QLineEdit* edit : taggedEdits_) edit->clear();
  // Moving the bar also updates the level and the text of EditFuzzy through its signal.
  ScrollBar1->setValue(50);
  ComboBoxState->setCurrentIndex(0);
}

// Prepares a search for the book named in the QV_JumpPos window. The reset comes first so that no
// earlier criterion narrows it.
void TQV_LibFind::PresetFromReadPosition() {
  BitBtnResetClick();
  const auto text = [](const QLineEdit* e) { return e != nullptr ? e->text() : QString(); };
  const TQV_JumpPos* jump = QV_JumpPos;
  // The stars go around the file name, so "dune" is searched as "*dune*"; author and title are
  // taken as they stand. If the window or an edit is missing, its text counts as empty.
  TntEditA[kSearchBookFileName]->setText(QLatin1Char('*') + text(jump ? jump->TntEditBookFileNameImport : nullptr) +
                                         QLatin1Char('*'));
  TntEditA[kSearchAuthor]->setText(text(jump ? jump->TntEditAuthorImport : nullptr));
  TntEditA[kSearchTitle]->setText(text(jump ? jump->TntEditTitleImport : nullptr));
  // The change handlers untick a row whose text is empty; this makes all three rows active
  // whatever their texts are.
  for (std::int32_t row : {kSearchBookFileName, kSearchAuthor, kSearchTitle}) CBA_[row]->SetChecked(true);
}

// ---------------------------------------------------------------------------
// The simple search.

TQV_LibFindSimple::TQV_LibFindSimple(QWidget* parent) : vcl::TModalForm(parent) {
  if (QV_LibFindSimple == nullptr) QV_LibFindSimple = this;
  setObjectName(QStringLiteral("QV_LibFindSimple"));
  siLang1.SetText("TextCaption", 1, u"Find Books");
  siLang1.SetText("Label1", 1, u"Find Text:");
  siLang1.SetText("BitBtnCancel", 1, u"Cancel");
  siLang1.SetText("BitBtnOK", 1, u"OK");
  const auto text = [this](const char* key) { return QString::fromStdU16String(siLang1.GetText(key)); };
  setWindowTitle(text("TextCaption"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFixedSize(385, 90);
  auto* column = new QVBoxLayout(this);
  auto* line = new QHBoxLayout;
  Label1 = vcl::Named(new QLabel(text("Label1"), this), "Label1");
  TntComboBoxText = new QComboBox(this);
  TntComboBoxText->setEditable(true);
  // Enter must not add the raw text to the list; BitBtnOKClick decides what enters the history.
  TntComboBoxText->setInsertPolicy(QComboBox::NoInsert);
  TntComboBoxText->installEventFilter(this);
  // Typing goes to the inner line edit, so its keys have to be watched as well as those of the
  // combo box.
  TntComboBoxText->lineEdit()->installEventFilter(this);
  line->addWidget(Label1);
  line->addWidget(TntComboBoxText, 1);
  column->addLayout(line);
  auto* buttons = new QHBoxLayout;
  BitBtnOK = vcl::Named(new QPushButton(text("BitBtnOK"), this), "BitBtnOK");
  BitBtnCancel = vcl::Named(new QPushButton(text("BitBtnCancel"), this), "BitBtnCancel");
  for (QPushButton* b : {BitBtnOK, BitBtnCancel}) {
    b->setAutoDefault(false);
    b->setDefault(false);
    b->installEventFilter(this);
  }
  buttons->addStretch(1);
  buttons->addWidget(BitBtnOK);
  buttons->addWidget(BitBtnCancel);
  column->addLayout(buttons);
  connect(BitBtnOK, &QPushButton::clicked, this, [this] { BitBtnOKClick(); });
  connect(BitBtnCancel, &QPushButton::clicked, this, [this] { done(vcl::mrCancel); });
  connect(TntComboBoxText, &QComboBox::editTextChanged, this, [this](const QString&) { TntComboBoxTextChange(); });
  siLang1.OnLanguageChanged = [this] { setWindowTitle(QString::fromStdU16String(siLang1.GetText("TextCaption"))); };
  vcl::LocaliseWidgetTexts(this, siLang1);
}

TQV_LibFindSimple::~TQV_LibFindSimple() {
  if (QV_LibFindSimple == this) QV_LibFindSimple = nullptr;
}

int TQV_LibFindSimple::ShowModal() {
  FormShow();
  QTimer::singleShot(0, this, [this] {
    activateWindow();
    TntComboBoxText->setFocus();
    XELStartTrace("simple search shown");
  });
  return vcl::TModalForm::ShowModal();
}

void TQV_LibFindSimple::FormShow() {
  TntComboBoxText->setFocus();
  // The text of the last search may still be there and sends no signal on showing, so the OK
  // button is brought in line by hand.
  TntComboBoxTextChange();
}

void TQV_LibFindSimple::TntComboBoxTextChange() {
  // Blanks count as text here; OK then does nothing with them.
  BitBtnOK->setEnabled(!TntComboBoxText->currentText().isEmpty());
}

bool TQV_LibFindSimple::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(e)->key();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (enter && (watched == TntComboBoxText || watched == TntComboBoxText->lineEdit())) {
      if (!TntComboBoxText->currentText().isEmpty()) BitBtnOKClick();
      // Enter is swallowed even when the field is empty; it then does nothing, matching the
      // disabled OK button.
      return true;
    }
    // Enter on a focused button presses that button, since none of them is a default button.
    if (auto* button = qobject_cast<QPushButton*>(watched); enter && button != nullptr) {
      button->click();
      return true;
    }
  }
  return vcl::TModalForm::eventFilter(watched, e);
}

// Accepts the typed text in three steps: it joins the history if it is new there, becomes the only
// criterion of the full dialog, and both dialogs end with OK.
void TQV_LibFindSimple::BitBtnOKClick() {
  const std::u16string text = XELSimpleSearchText(TntComboBoxText->currentText().toStdU16String());
  // Returns without closing, so the user can go on typing.
  if (text.empty()) return;
  std::vector<std::u16string> history = History();
  if (XELAddToSearchHistory(history, text)) {
    // Adding the first item to an empty combo box selects it and replaces the edit text. The typed
    // text is put back, and the blocked signals hide the change from the OK button's handler.
    const QSignalBlocker quiet(TntComboBoxText);
    const QString typed = TntComboBoxText->currentText();
    TntComboBoxText->addItem(QString::fromStdU16String(text));
    TntComboBoxText->setEditText(typed);
  }
  if (QV_LibFind != nullptr) {
    TQV_LibFind& find = *QV_LibFind;
    // Has to come before the text is set, because it clears that edit too.
    find.BitBtnResetClick();
    find.TntEditA[kSearchAnyField]->setText(QString::fromStdU16String(XELSimpleSearchPattern(text)));
    find.CBA_[kSearchAnyField]->SetChecked(true);
    // The call puts the criteria in force; the full dialog is normally hidden here, so only its
    // result is stored.
    find.SetModalResultValue(vcl::mrOk);
  }
  done(vcl::mrOk);
}

// The combo box's items are the history itself; nothing else holds a copy, so saving it means
// reading them here.
std::vector<std::u16string> TQV_LibFindSimple::History() const {
  std::vector<std::u16string> items;
  for (int i = 0; i < TntComboBoxText->count(); ++i) items.push_back(TntComboBoxText->itemText(i).toStdU16String());
  return items;
}

// Replaces the whole list but leaves what the user has typed, which clear would otherwise remove.
void TQV_LibFindSimple::SetHistory(const std::vector<std::u16string>& lines) {
  const QSignalBlocker quiet(TntComboBoxText);
  const QString typed = TntComboBoxText->currentText();
  TntComboBoxText->clear();
  for (const std::u16string& line : lines) TntComboBoxText->addItem(QString::fromStdU16String(line));
  TntComboBoxText->setEditText(typed);
}
