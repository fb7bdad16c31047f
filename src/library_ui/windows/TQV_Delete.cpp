/*
 * Asks the user to confirm a deletion and carries a check box's choice in and out through the
 * caller's RecycleChoice pointer. Showing the dialog refreshes the texts, measures the controls
 * and places them by hand, without a layout manager. Both buttons, and Qt's own Esc and close
 * handling, end in done, which stores the box before the dialog closes. RecycleChoice has to be
 * set before showing, because the box is loaded from it at that moment.
 */
#include "TQV_Delete.h"

#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <algorithm>

#include "XEL_StartUp.h"

TQV_Delete* QV_Delete = nullptr;

namespace {

const struct {
  const char* key;
  const char16_t* text;
} kTexts[] = {
    {"TextCaption", u"Confirm"},
    {"LabelText", u"Are you sure, what you want to delete this is books ?"},
    {"LabelCheck", u"Delete to Recycle Bin"},
    {"Button1", u"Yes"},
    {"Button2", u"No"},
};

// The rows' heights as designed; only their horizontal places follow the texts.
constexpr int kQuestionTop = 16;
constexpr int kCheckTop = 40;
constexpr int kButtonsTop = 72;
constexpr int kClientHeight = 104;

QString Text(const vcl::TsiLang& lang, const char* key) {
  return QString::fromStdU16String(lang.GetText(key));
}

}  // namespace

TQV_Delete::TQV_Delete(QWidget* parent) : QDialog(parent) {
  // The pointer names the dialog made last. The destructor clears it only if it still points at
  // this one, so an older dialog going away does not drop a newer one.
  QV_Delete = this;
  setModal(true);
  setObjectName(QStringLiteral("QV_Delete"));
  for (const auto& t : kTexts) siLang1.SetText(t.key, 1, t.text);
  LabelText = new QLabel(this);
  CheckBox1 = new QCheckBox(this);
  LabelCheck = new QLabel(this);
  Button1 = new QPushButton(this);
  Button2 = new QPushButton(this);
  LabelText->setObjectName(QStringLiteral("LabelText"));
  CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
  LabelCheck->setObjectName(QStringLiteral("LabelCheck"));
  Button1->setObjectName(QStringLiteral("Button1"));
  Button2->setObjectName(QStringLiteral("Button2"));
  // A QLabel has no click signal, so the caption's mouse releases are caught in eventFilter and
  // passed to LabelCheckClick.
  LabelCheck->installEventFilter(this);
  Button1->setDefault(true);
  connect(Button1, &QPushButton::clicked, this, [this] { done(mrYes); });
  connect(Button2, &QPushButton::clicked, this, [this] { done(mrNo); });
  siLang1.OnLanguageChanged = [this] { ApplyLanguage(); };
  ApplyLanguage();
}

TQV_Delete::~TQV_Delete() {
  if (QV_Delete == this) QV_Delete = nullptr;
}

void TQV_Delete::ApplyLanguage() {
  setWindowTitle(Text(siLang1, "TextCaption"));
  LabelText->setText(Text(siLang1, "LabelText"));
  LabelCheck->setText(Text(siLang1, "LabelCheck"));
  Button1->setText(Text(siLang1, "Button1"));
  Button2->setText(Text(siLang1, "Button2"));
}

void TQV_Delete::FormShow() {
  ApplyLanguage();
  for (QWidget* w : std::initializer_list<QWidget*>{LabelText, CheckBox1, LabelCheck, Button1, Button2})
    w->adjustSize();
  // A check box without a caption is as wide as its indicator.
  CheckBox1->resize(CheckBox1->sizeHint().width(), CheckBox1->sizeHint().height());
  // With a question 300 wide, check row 150 and two buttons of 75, c is 162 and w is 300 + 80 =
  // 380. The question then starts at 40, the check row at 115 and Yes at 109; No starts at 380 -
  // 109 - 75 = 196, 12 after Yes ends.
  const int a = LabelText->width();
  const int b = CheckBox1->width() + LabelCheck->width();
  const int c = Button1->width() + Button2->width() + 12;
  const int w = std::max({a, b, c}) + 80;
  setFixedSize(w, kClientHeight);
  LabelText->move((w - a) / 2, kQuestionTop);
  CheckBox1->move((w - b) / 2, kCheckTop);
  LabelCheck->move(CheckBox1->x() + CheckBox1->width(), kCheckTop);
  Button1->move((w - c) / 2, kButtonsTop);
  Button2->move(w - (w - c) / 2 - Button2->width(), kButtonsTop);
  // With no RecycleChoice the box keeps the state of the previous showing.
  if (RecycleChoice != nullptr) CheckBox1->setChecked(*RecycleChoice);
}

void TQV_Delete::LabelCheckClick() {
  CheckBox1->toggle();
}

bool TQV_Delete::eventFilter(QObject* watched, QEvent* e) {
  if (watched == LabelCheck && e->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
    LabelCheckClick();
    return true;
  }
  return QDialog::eventFilter(watched, e);
}

void TQV_Delete::done(int result) {
  // Every way out keeps the check box's choice, No and Esc included.
  if (RecycleChoice != nullptr) *RecycleChoice = CheckBox1->isChecked();
  QDialog::done(result);
}

void TQV_Delete::showEvent(QShowEvent* e) {
  // Spontaneous show events come from the window system, for example on restoring a minimised
  // window. Running FormShow for them would reset a box the user has already changed.
  if (!e->spontaneous()) FormShow();
  QDialog::showEvent(e);
}

int TQV_Delete::ShowModal() {
  // Where the controls are on the screen, for drivers of the running program.
  QTimer::singleShot(300, this, [this] {
    auto trace = [](const std::string& name, QWidget* w) {
      const QPoint p = w->mapToGlobal(QPoint(0, 0));
      XELStartTrace("delete " + name + " " + std::to_string(p.x()) + " " + std::to_string(p.y()) + " " +
                    std::to_string(w->width()) + " " + std::to_string(w->height()));
    };
    trace("check", CheckBox1);
    trace("yes", Button1);
    trace("no", Button2);
  });
  // The check box is first in the tab order: it takes the keys first.
  CheckBox1->setFocus();
  const int r = exec();
  // Esc and the close box give QDialog::Rejected, which is 0, so anything but Yes or No is turned
  // into mrCancel.
  return r == mrYes || r == mrNo ? r : mrCancel;
}
