/*
 * Asks for a search phrase in a modal window and keeps the phrases typed so far as the items of an
 * editable combo box. The buttons and the Enter and Escape keys only write ModalResult; ShowModal
 * hands that field to XELShowDialogModal together with the callbacks for showing and closing.
 * FormCloseQuery files the phrase in the list, while Phrase and History read the same combo box,
 * so the caller fetches the text after ShowModal has returned. The history lasts as long as the
 * window object does.
 */
#include "TQV_Find.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/vcl/vcl_english_texts.h"
#include "platform/vcl/vcl_forms.h"

TQV_Find* QV_Find = nullptr;

TQV_Find::TQV_Find(QWidget* parent) : vcl::TForm(parent) {
  // The first window registers itself; a second one leaves the global pointing to the first.
  if (QV_Find == nullptr) QV_Find = this;
  setObjectName(QStringLiteral("QV_Find"));
  static constexpr vcl::EnglishText kEnglish[] = {
      {"TextCaption", u"Search the Text"},
      {"Label1", u"Search the Text"},
      {"BitBtn1", u"OK"},
      {"BitBtn2", u"Cancel"},
  };
  // The texts must be in siLang1 before the first Text call, which looks them up by these keys.
  vcl::SetEnglishTexts(siLang1, kEnglish);
  SetCaption(Text("TextCaption"));

  auto* client = new QWidget(this);
  setCentralWidget(client);
  auto* column = new QVBoxLayout(client);
  Label1 = new QLabel(Text("Label1"), client);
  TntComboBox1 = new QComboBox(client);
  TntComboBox1->setObjectName(QStringLiteral("TntComboBox1"));
  TntComboBox1->setEditable(true);
  // The history grows only when the window closes, never on Enter.
  TntComboBox1->setInsertPolicy(QComboBox::NoInsert);
  TntComboBox1->setFont(QFont(QStringLiteral("Arial")));
  TntComboBox1->lineEdit()->setObjectName(QStringLiteral("TntComboBox1Edit"));
  column->addWidget(Label1);
  column->addWidget(TntComboBox1);
  auto* buttons = new QHBoxLayout;
  BitBtn1 = new QPushButton(Text("BitBtn1"), client);
  BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
  BitBtn2 = new QPushButton(Text("BitBtn2"), client);
  BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
  // Enter belongs to the combo box, which ends the window with OK itself.
  BitBtn1->setAutoDefault(false);
  BitBtn2->setAutoDefault(false);
  buttons->addStretch(1);
  buttons->addWidget(BitBtn1);
  buttons->addWidget(BitBtn2);
  column->addLayout(buttons);
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  resize(368, 95);

  // A key press may arrive at the combo box or at its inner edit, so both are filtered.
  TntComboBox1->installEventFilter(this);
  TntComboBox1->lineEdit()->installEventFilter(this);
  connect(BitBtn1, &QPushButton::clicked, this, [this] { ModalResult = mrOk; });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { ModalResult = mrCancel; });
  // The texts follow a language change while the window exists.
  siLang1.OnLanguageChanged = [this] {
    SetCaption(Text("TextCaption"));
    Label1->setText(Text("Label1"));
    BitBtn1->setText(Text("BitBtn1"));
    BitBtn2->setText(Text("BitBtn2"));
  };
}

TQV_Find::~TQV_Find() {
  // A window that never registered must not clear the pointer to another one.
  if (QV_Find == this) QV_Find = nullptr;
}

QString TQV_Find::Text(const char* key) const {
  return QString::fromStdU16String(siLang1.GetText(key));
}

QString TQV_Find::Phrase() const {
  return TntComboBox1->currentText();
}

QStringList TQV_Find::History() const {
  QStringList items;
  for (int i = 0; i < TntComboBox1->count(); ++i) items << TntComboBox1->itemText(i);
  return items;
}

std::int32_t TQV_Find::ShowModal() {
  // Run by hand, so that each showing starts with its texts in the language then in force.
  siLang1.OnLanguageChanged();
  if (QWidget* owner = parentWidget()) {
    const QRect over = owner->frameGeometry();
    // An owner frame at (100, 100) of 800 x 600 has its centre at (499, 399); a window of 368 x 95
    // then goes to (315, 352).
    move(over.center() - QPoint(width() / 2, height() / 2));
  }
  return XELShowDialogModal(
      *this, ModalResult, [this] { FormShowHandler(); },
      [this] {
        // The close button has asked already.
        if (isVisible()) FormCloseQuery();
      });
}

void TQV_Find::FormShowHandler() {
  activateWindow();
  TntComboBox1->setFocus();
  // The last phrase stays in the box between showings; with all of it selected, the first key
  // typed replaces it.
  TntComboBox1->lineEdit()->selectAll();
}

bool TQV_Find::FormCloseQuery() {
  // Only blanks and control characters are trimmed: other white space is
  // part of the phrase.
  const QString text = TntComboBox1->currentText();
  // For a blank, a tab, "cat dog" and a line feed, `from` ends at 2 and `to` at 9, which leaves
  // "cat dog". A text of blanks alone makes the two meet, and nothing is added.
  qsizetype from = 0, to = text.size();
  while (from < to && text.at(from).unicode() <= 32) ++from;
  while (to > from && text.at(to - 1).unicode() <= 32) --to;
  if (to > from) {
    // Adding an item must not change the text the caller reads.
    TntComboBox1->addItem(text.mid(from, to - from));
    // Qt makes the first item of an empty combo box the current one, which would put the trimmed
    // phrase into the edit.
    TntComboBox1->setEditText(text);
  }
  return true;
}

bool TQV_Find::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      ModalResult = mrOk;
      return true;
    }
    if (key == Qt::Key_Escape) {
      ModalResult = mrCancel;
      return true;
    }
  }
  return vcl::TForm::eventFilter(watched, event);
}

void TQV_Find::keyPressEvent(QKeyEvent* event) {
  // Escape comes here when the focus is on a control without the event filter, such as a button.
  if (event->key() == Qt::Key_Escape) {
    ModalResult = mrCancel;
    return;
  }
  vcl::TForm::keyPressEvent(event);
}
