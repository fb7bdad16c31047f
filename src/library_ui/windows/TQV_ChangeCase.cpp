/*
 * Builds six group boxes of six radio buttons, one box per field, and turns the checked buttons
 * into the numbers in CaseStyles. Field and style travel in each button's tag property, set in the
 * constructor and taken apart again in BitBtnOKClick, so the two must agree on its form. ShowModal
 * runs the dialog and tells the caller by mrOk whether CaseStyles was just rewritten.
 */
#include "TQV_ChangeCase.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include "XEL_StartUp.h"

TQV_LibChangeCase* QV_LibChangeCase = nullptr;

namespace {

const struct {
  const char* key;
  const char16_t* text;
} kTexts[] = {
    {"TextCaption", u"Change Case"}, {"GroupBox1", u"Author"},      {"GroupBox2", u"Title"},
    {"GroupBox3", u"Category"},      {"GroupBox4", u"Series"},      {"GroupBox5", u"Number"},
    {"GroupBox6", u"Comments"},      {"Label_0", u"Do not change"}, {"BitBtn1", u"Reset"},
    {"BitBtnCancel", u"Cancel"},     {"BitBtnOK", u"&OK"},
};

// The samples beside the styles 1-5.
const char* const kSamples[6] = {nullptr, "ABC ABC ABC", "abc abc abc", "Abc Abc Abc", "Abc abc abc", "Abc Abc ABC"};

}  // namespace

TQV_LibChangeCase::TQV_LibChangeCase(QWidget* parent) : QDialog(parent) {
  QV_LibChangeCase = this;
  setModal(true);
  for (const auto& t : kTexts) siLang1.SetText(t.key, 1, t.text);
  auto* column = new QVBoxLayout(this);
  auto* grid = new QGridLayout();
  for (int f = 0; f < 6; ++f) {
    GroupBoxes[f] = new QGroupBox(this);
    GroupBoxes[f]->setObjectName(QStringLiteral("GroupBox%1").arg(f + 1));
    auto* box = new QVBoxLayout(GroupBoxes[f]);
    auto* group = new QButtonGroup(GroupBoxes[f]);
    for (int s = 0; s < 6; ++s) {
      auto* b = new QRadioButton(GroupBoxes[f]);
      b->setObjectName(QStringLiteral("RadioButton%1_%2").arg(QChar(u'A' + f)).arg(s));
      // For field 2 and style 3 the tag is (2 + 1) * 100 + 3 = 303; BitBtnOKClick gets back 303 /
      // 100 - 1 = 2 and 303 % 100 = 3.
      b->setProperty("tag", (f + 1) * 100 + s);
      if (s > 0) b->setText(QString::fromLatin1(kSamples[s]));
      group->addButton(b);
      box->addWidget(b);
      RadioButtons[f][s] = b;
    }
    // One button is checked from the start, so each exclusive group has a choice when OK is
    // pressed.
    RadioButtons[f][0]->setChecked(true);
    grid->addWidget(GroupBoxes[f], f / 3, f % 3);
  }
  column->addLayout(grid);
  auto* buttons = new QHBoxLayout();
  BitBtn1 = new QPushButton(this);
  BitBtnCancel = new QPushButton(this);
  BitBtnOK = new QPushButton(this);
  BitBtn1->setToolTip(QStringLiteral("Esc"));
  BitBtnCancel->setToolTip(QStringLiteral("Esc"));
  BitBtnOK->setToolTip(QStringLiteral("Ctrl+Enter"));
  buttons->addWidget(BitBtn1);
  buttons->addStretch(1);
  buttons->addWidget(BitBtnCancel);
  buttons->addWidget(BitBtnOK);
  column->addLayout(buttons);
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(BitBtnCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
  // CaseStyles has to be filled before done() ends exec(), because the caller reads it as soon as
  // ShowModal returns.
  connect(BitBtnOK, &QPushButton::clicked, this, [this] {
    BitBtnOKClick();
    done(mrOk);
  });
  siLang1.OnLanguageChanged = [this] { ApplyLanguage(); };
  ApplyLanguage();
}

TQV_LibChangeCase::~TQV_LibChangeCase() {
  // A newer instance may have taken over the pointer, which then stays as it is.
  if (QV_LibChangeCase == this) QV_LibChangeCase = nullptr;
}

void TQV_LibChangeCase::ApplyLanguage() {
  setWindowTitle(QString::fromStdU16String(siLang1.GetText("TextCaption")));
  for (int f = 0; f < 6; ++f) {
    GroupBoxes[f]->setTitle(QString::fromStdU16String(siLang1.GetText("GroupBox" + std::to_string(f + 1))));
    RadioButtons[f][0]->setText(QString::fromStdU16String(siLang1.GetText("Label_0")));
  }
  BitBtn1->setText(QString::fromStdU16String(siLang1.GetText("BitBtn1")));
  BitBtnCancel->setText(QString::fromStdU16String(siLang1.GetText("BitBtnCancel")));
  BitBtnOK->setText(QString::fromStdU16String(siLang1.GetText("BitBtnOK")));
}

// An exec() result other than mrOk, such as that of Esc, is returned as mrCancel. The timer fires
// inside exec()'s event loop, after the first showing, so the traced positions are those of the
// laid out window.
int TQV_LibChangeCase::ShowModal() {
  // Where the buttons are on the screen, for drivers of the running program.
  QTimer::singleShot(300, this, [this] {
    auto trace = [](const std::string& name, QWidget* w) {
      const QPoint p = w->mapToGlobal(QPoint(0, 0));
      XELStartTrace("changecase " + name + " " + std::to_string(p.x()) + " " + std::to_string(p.y()) + " " +
                    std::to_string(w->width()) + " " + std::to_string(w->height()));
    };
    for (int f = 0; f < 6; ++f)
      for (int s = 0; s < 6; ++s) trace(std::to_string(f) + "_" + std::to_string(s), RadioButtons[f][s]);
    trace("ok", BitBtnOK);
  });
  return exec() == mrOk ? mrOk : mrCancel;
}

// Zeroing first leaves a field at "Do not change" if none of its buttons is checked. A radio
// button without a tag reads as 0, which gives field -1 and is skipped by the range test.
void TQV_LibChangeCase::BitBtnOKClick() {
  for (std::int32_t& s : CaseStyles) s = 0;
  for (QRadioButton* b : findChildren<QRadioButton*>()) {
    if (!b->isChecked()) continue;
    const int tag = b->property("tag").toInt();
    const int field = tag / 100 - 1, style = tag % 100;
    if (field >= 0 && field <= 5 && style >= 0 && style <= 5) CaseStyles[field] = style;
  }
}

// Checking style 0 unchecks the others through the exclusive group. CaseStyles keeps its old
// values until OK.
void TQV_LibChangeCase::BitBtn1Click() {
  for (auto& field : RadioButtons) field[0]->setChecked(true);
}
