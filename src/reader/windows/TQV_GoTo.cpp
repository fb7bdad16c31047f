/*
 * Asks for a position in the text as a percent and shows which page that would be. The percent
 * field drives the rest: each change is parsed into Percent, decides whether OK is available and
 * recalculates the page fields. Pages are counted either from a given total or from a given page
 * size together with TextLength, depending on the radio buttons. The caller reads Percent after
 * ShowModal has returned mrOk.
 */
#include "TQV_GoTo.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "XELStringUtils.h"
#include "XEL_PosFile.h"
#include "platform/vcl/vcl_english_texts.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/vcl/vcl_widget_texts.h"

TQV_Percent* QV_Percent = nullptr;

namespace {

// Formats with one decimal, so 100 becomes "100.0". QString::number writes a point whatever the
// locale, and XELFixDecimalSeparator then settles the separator.
QString Fixed1(double value) {
  return QString::fromStdU16String(std::u16string(
      XELFixDecimalSeparator(false, XELWideString(QString::number(value, 'f', 1).toStdU16String())).View()));
}

}  // namespace

// Sets the texts before the widgets that show them, and connects the signals only after the
// starting values are in place, so no handler runs while some of the fields do not exist yet.
TQV_Percent::TQV_Percent(QWidget* parent) : vcl::TForm(parent) {
  if (QV_Percent == nullptr) QV_Percent = this;
  setObjectName(QStringLiteral("QV_Percent"));
  static constexpr vcl::EnglishText kEnglish[] = {
      {"TextCaption", u"Enter New Text Position"},
      {"Label1", u"Percent"},
      {"Label2", u"Total Pages"},
      {"Label3", u"Current Page"},
      {"GroupBox1", u"Show"},
      {"RadioButton1", u"Percent"},
      {"RadioButton2", u"Page Number - Total pages"},
      {"RadioButton3", u"Page Number - Page Size"},
      {"BitBtn1", u"OK"},
      {"BitBtn2", u"Cancel"},
  };
  vcl::SetEnglishTexts(siLang1, kEnglish);
  SetCaption(Text("TextCaption"));

  auto* client = new QWidget(this);
  setCentralWidget(client);
  auto* grid = new QGridLayout(client);
  Label1 = vcl::Named(new QLabel(Text("Label1"), client), "Label1");
  Edit1 = new QLineEdit(QStringLiteral("0"), client);
  Label2 = vcl::Named(new QLabel(Text("Label2"), client), "Label2");
  Edit2 = new QLineEdit(client);
  Edit2->setReadOnly(true);
  Label3 = vcl::Named(new QLabel(Text("Label3"), client), "Label3");
  Edit3 = new QLineEdit(client);
  LabelPercent = new QLabel(client);
  grid->addWidget(Label1, 0, 0);
  grid->addWidget(Edit1, 1, 0);
  grid->addWidget(LabelPercent, 2, 0);
  grid->addWidget(Label2, 0, 1);
  grid->addWidget(Edit2, 1, 1);
  grid->addWidget(Label3, 0, 2);
  grid->addWidget(Edit3, 1, 2);

  GroupBox1 = vcl::Named(new QGroupBox(Text("GroupBox1"), client), "GroupBox1");
  auto* group = new QGridLayout(GroupBox1);
  RadioButton1 = vcl::Named(new QRadioButton(Text("RadioButton1"), GroupBox1), "RadioButton1");
  RadioButton2 = vcl::Named(new QRadioButton(Text("RadioButton2"), GroupBox1), "RadioButton2");
  RadioButton3 = vcl::Named(new QRadioButton(Text("RadioButton3"), GroupBox1), "RadioButton3");
  EditTotal = new QLineEdit(QStringLiteral("100"), GroupBox1);
  EditSize = new QLineEdit(QStringLiteral("2500"), GroupBox1);
  // Both fields start disabled to match the percent button checked below; RadioButton1Click
  // enables the one that belongs to the chosen button.
  EditTotal->setEnabled(false);
  EditSize->setEnabled(false);
  RadioButton1->setChecked(true);
  group->addWidget(RadioButton1, 0, 0);
  group->addWidget(RadioButton2, 1, 0);
  group->addWidget(EditTotal, 1, 1);
  group->addWidget(RadioButton3, 2, 0);
  group->addWidget(EditSize, 2, 1);
  grid->addWidget(GroupBox1, 3, 0, 1, 3);

  auto* buttons = new QHBoxLayout;
  BitBtn1 = vcl::Named(new QPushButton(Text("BitBtn1"), client), "BitBtn1");
  BitBtn2 = vcl::Named(new QPushButton(Text("BitBtn2"), client), "BitBtn2");
  buttons->addStretch(1);
  buttons->addWidget(BitBtn1);
  buttons->addWidget(BitBtn2);
  grid->addLayout(buttons, 4, 0, 1, 3);
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint | Qt::WindowTitleHint);

  // textChanged also fires when the program sets the text, so filling Edit1 from code updates
  // Percent as typing does.
  connect(Edit1, &QLineEdit::textChanged, this, [this] { Edit1Change(); });
  connect(EditTotal, &QLineEdit::textChanged, this, [this] { EditTotalChange(); });
  connect(EditSize, &QLineEdit::textChanged, this, [this] { EditSizeChange(); });
  // Switching emits toggled twice, once for the button going off and once for the one going on;
  // only the latter is acted on.
  connect(RadioButton1, &QRadioButton::toggled, this, [this](bool on) {
    if (on) RadioButton1Click();
  });
  connect(RadioButton2, &QRadioButton::toggled, this, [this](bool on) {
    if (on) RadioButton2Click();
  });
  connect(RadioButton3, &QRadioButton::toggled, this, [this](bool on) {
    if (on) RadioButton3Click();
  });
  for (QLineEdit* e : {Edit1, Edit2, Edit3, EditTotal, EditSize})
    connect(e, &QLineEdit::returnPressed, this, [this] { EditEnter(); });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { ModalResult = mrOk; });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { ModalResult = mrCancel; });
  siLang1.OnLanguageChanged = [this] { SetCaption(Text("TextCaption")); };
  vcl::LocaliseWidgetTexts(this, siLang1);
}

TQV_Percent::~TQV_Percent() {
  if (QV_Percent == this) QV_Percent = nullptr;
}

QString TQV_Percent::Text(const char* key) const {
  return QString::fromStdU16String(siLang1.GetText(key));
}

// The closing callback is empty, because Percent is already up to date after each change of the
// field.
std::int32_t TQV_Percent::ShowModal() {
  return XELShowDialogModal(
      *this, ModalResult, [this] { FormShowHandler(); }, [] {});
}

// Text that is not a whole number, or is too large for an int, gives 0. Both callers reject that
// as below their minimum.
std::int32_t TQV_Percent::IntOf(const QLineEdit* edit) {
  bool ok = false;
  const int value = edit->text().trimmed().toInt(&ok);
  return ok ? value : 0;
}

// Numbers the radio buttons from 0 in their order on the form; -1 means none is checked.
std::int32_t TQV_Percent::Mode() const {
  if (RadioButton1->isChecked()) return 0;
  if (RadioButton2->isChecked()) return 1;
  if (RadioButton3->isChecked()) return 2;
  return -1;
}

// Writes the allowed range, sets the enabled fields for the choice kept from the last showing, and
// puts the cursor in the percent field or, in a page mode, in the current page field.
void TQV_Percent::FormShowHandler() {
  LabelPercent->setText(QStringLiteral("(") + Fixed1(0) + QStringLiteral("% - ") + Fixed1(100) + QStringLiteral("%)"));
  RadioButton1Click();
  QLineEdit* focus = RadioButton1->isChecked() ? Edit1 : Edit3;
  focus->setFocus();
  focus->selectAll();
}

// Serves all three buttons, not just the first: it reads which one is checked and enables the
// fields to match. The page fields are available in both page modes.
void TQV_Percent::RadioButton1Click() {
  EditTotal->setEnabled(RadioButton2->isChecked());
  EditSize->setEnabled(RadioButton3->isChecked());
  const bool pages = !RadioButton1->isChecked();
  for (QWidget* w : {static_cast<QWidget*>(Label2), static_cast<QWidget*>(Edit2), static_cast<QWidget*>(Label3),
                     static_cast<QWidget*>(Edit3)})
    w->setEnabled(pages);
}

void TQV_Percent::RadioButton2Click() {
  RadioButton1Click();
  // The total replaces whatever the page size mode last wrote to the page fields.
  EditTotalChange();
}

void TQV_Percent::RadioButton3Click() {
  RadioButton1Click();
  EditSizeChange();
}

// Text that cannot be parsed counts as 0, so an empty field means the start of the text and OK
// stays available. A value such as 150 is kept in Percent but disables OK.
void TQV_Percent::Edit1Change() {
  double value = 0;
  if (!XELParseNumber(XELWideString(Edit1->text().toStdU16String()), value)) value = 0;
  Percent = value;
  BitBtn1->setEnabled(Percent >= 0 && Percent <= 100);
  if (RadioButton3->isChecked())
    EditSizeChange();
  else
    EditTotalChange();
}

// Leaves the page fields at their last values when the total is below 1 or the percent is out of
// range.
void TQV_Percent::EditTotalChange() {
  const std::int32_t n = IntOf(EditTotal);
  if (n < 1 || !(Percent >= 0 && Percent <= 100)) return;
  Edit2->setText(QString::number(n));
  // Pages count from 1: with 100 pages, 12.5 percent gives 12.5, rounded down to 12, plus 1, so
  // page 13.
  const auto page = static_cast<std::int64_t>(std::floor(n * Percent * 0.01L)) + 1;
  // At 100 percent the sum would be one past the end, 101 of 100, so the page is held at the
  // total.
  Edit3->setText(QString::number(std::min<std::int64_t>(page, n)));
}

void TQV_Percent::EditSizeChange() {
  const std::int32_t s = IntOf(EditSize);
  // Page sizes below 100 are ignored, which also keeps zero out of the divisions below.
  if (s < 100 || !(Percent >= 0 && Percent <= 100)) return;
  Edit2->setText(QString::number(TextLength / s));
  // With a TextLength of 10000 and pages of 2500 the total is 4, and 60 percent is 6000 / 2500 + 1
  // = 3.4, so page 3.
  Edit3->setText(QString::number(static_cast<std::int64_t>(std::floor(TextLength * Percent * 0.01L / s + 1))));
}

// Enter in a field acts like the OK button, and so does nothing while the percent is out of range.
void TQV_Percent::EditEnter() {
  if (BitBtn1->isEnabled()) ModalResult = mrOk;
}

void TQV_Percent::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    ModalResult = mrCancel;
    return;
  }
  vcl::TForm::keyPressEvent(event);
}
