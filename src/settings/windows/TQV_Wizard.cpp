/*
 * Builds and runs a modal window of four question pages from one table. The constructor registers
 * the texts, makes one stacked page per table row and wires its two buttons. ShowModal places the
 * window and starts the modal run, handing over FormShowHandler to reset the page and the choices.
 * Previous and Next switch pages or, at either end, set ModalResult. Answers then reads the
 * checked button ids, which equal the item indexes of the table.
 */
#include "TQV_Wizard.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <string>

#include "platform/vcl/vcl_forms.h"

TQV_Wizard* QV_Wizard = nullptr;

namespace {

// One row describes one page. Slots of items past count are null, so loops must run to count and
// not to the array size.
struct Question {
  const char* name;
  const char16_t* caption;
  const char16_t* items[3];
  int count;
};

// Row order is page order and also the index into Choices, which FormShowHandler and Answers take
// as cpu, video, monitor, scrolling. Moving a row or a label therefore changes what an answer
// means.
const Question kQuestions[4] = {
    {"RadioGroupWizCPU", u"CPU Speed", {u"Slower 500 MHz", u"Slower 1 GHz", u"Faster 1 GHz"}, 3},
    {"RadioGroupWizVideo", u"Video Card", {u"Any video card", u"GeForce 2 or better", u"GeForce 3 or better"}, 3},
    {"RadioGroupWizMonitor", u"Monitor", {u"CRT / Fast LCD", u"LCD", nullptr}, 2},
    {"RadioGroupWizScrolling", u"Scrolling", {u"I love scrolling", u"I hate scrolling", nullptr}, 2},
};

}  // namespace

TQV_Wizard::TQV_Wizard(QWidget* parent) : vcl::TForm(parent) {
  // The first live window claims the global; another one made meanwhile leaves it alone, and the
  // destructor clears it only for the window that holds it.
  if (QV_Wizard == nullptr) QV_Wizard = this;
  setObjectName(QStringLiteral("QV_Wizard"));
  // The texts go in before the widgets are made, because those take their captions through Text.
  // Item keys count from 0 and button keys from 1: the first page has "RadioGroupWizCPU.Item0" and
  // "ButtonP_1".
  siLang1.SetText("TextCaption", 1, u"Wizard");
  for (int p = 0; p < 4; ++p) {
    const Question& q = kQuestions[p];
    siLang1.SetText(q.name, 1, q.caption);
    for (int i = 0; i < q.count; ++i) siLang1.SetText(std::string(q.name) + ".Item" + std::to_string(i), 1, q.items[i]);
    siLang1.SetText("ButtonP_" + std::to_string(p + 1), 1, u"Previous");
    siLang1.SetText("ButtonN_" + std::to_string(p + 1), 1, u"Next");
  }
  SetCaption(Text("TextCaption"));

  QV_PageControl = new QStackedWidget(this);
  QV_PageControl->setObjectName(QStringLiteral("QV_PageControl"));
  setCentralWidget(QV_PageControl);
  for (int p = 0; p < 4; ++p) {
    const Question& q = kQuestions[p];
    auto* page = new QWidget(QV_PageControl);
    auto* column = new QVBoxLayout(page);
    auto* group = new QGroupBox(Text(q.name), page);
    group->setObjectName(QString::fromLatin1(q.name));
    auto* items = new QVBoxLayout(group);
    auto* choice = new QButtonGroup(group);
    for (int i = 0; i < q.count; ++i) {
      auto* r = new QRadioButton(Text((std::string(q.name) + ".Item" + std::to_string(i)).c_str()), group);
      r->setObjectName(QStringLiteral("%1_%2").arg(QString::fromLatin1(q.name)).arg(i));
      // The id is the item index, so Answers gets it straight from checkedId and Select finds the
      // button by it.
      choice->addButton(r, i);
      items->addWidget(r);
    }
    column->addWidget(group);
    // Created without a parent; addLayout below hands it to column.
    auto* row = new QHBoxLayout;
    const std::string n = std::to_string(p + 1);
    ButtonP[static_cast<std::size_t>(p)] = new QPushButton(Text(("ButtonP_" + n).c_str()), page);
    ButtonP[static_cast<std::size_t>(p)]->setObjectName(QString::fromStdString("ButtonP_" + n));
    ButtonN[static_cast<std::size_t>(p)] = new QPushButton(Text(("ButtonN_" + n).c_str()), page);
    ButtonN[static_cast<std::size_t>(p)]->setObjectName(QString::fromStdString("ButtonN_" + n));
    row->addStretch(1);
    row->addWidget(ButtonP[static_cast<std::size_t>(p)]);
    row->addWidget(ButtonN[static_cast<std::size_t>(p)]);
    column->addLayout(row);
    QV_PageControl->addWidget(page);
    RadioGroups[static_cast<std::size_t>(p)] = group;
    Choices[static_cast<std::size_t>(p)] = choice;
    // p is captured by value, so each button keeps its own page number after the loop.
    connect(ButtonP[static_cast<std::size_t>(p)], &QPushButton::clicked, this, [this, p] { Previous(p); });
    connect(ButtonN[static_cast<std::size_t>(p)], &QPushButton::clicked, this, [this, p] { Next(p); });
  }
  // Qt::Dialog keeps this a window of its own even when it has a parent.
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  // The texts follow a language change while the window exists.
  siLang1.OnLanguageChanged = [this] {
    SetCaption(Text("TextCaption"));
    for (int p = 0; p < 4; ++p) {
      const Question& q = kQuestions[p];
      const std::size_t at = static_cast<std::size_t>(p);
      RadioGroups[at]->setTitle(Text(q.name));
      for (int i = 0; i < q.count; ++i)
        Choices[at]->button(i)->setText(Text((std::string(q.name) + ".Item" + std::to_string(i)).c_str()));
      const std::string n = std::to_string(p + 1);
      ButtonP[at]->setText(Text(("ButtonP_" + n).c_str()));
      ButtonN[at]->setText(Text(("ButtonN_" + n).c_str()));
    }
  };
}

TQV_Wizard::~TQV_Wizard() {
  if (QV_Wizard == this) QV_Wizard = nullptr;
}

QString TQV_Wizard::Text(const char* key) const {
  return QString::fromStdU16String(siLang1.GetText(key));
}

// adjustSize comes before the move because centring needs the final size: an owner centred at
// (500, 400) and a 300 by 200 window give (350, 300). Without a parent the position is left alone.
std::int32_t TQV_Wizard::ShowModal() {
  SetCaption(Text("TextCaption"));
  adjustSize();
  if (QWidget* owner = parentWidget()) {
    const QRect over = owner->frameGeometry();
    move(over.center() - QPoint(width() / 2, height() / 2));
  }
  return XELShowDialogModal(
      *this, ModalResult, [this] { FormShowHandler(); }, [] {});
}

// A default XELWizardAnswers supplies the presets 2, 2, 0, 0, which replace the choices of an
// earlier showing.
void TQV_Wizard::FormShowHandler() {
  QV_PageControl->setCurrentIndex(0);
  const XELWizardAnswers preset;
  Select(0, preset.cpu);
  Select(1, preset.video);
  Select(2, preset.monitor);
  Select(3, preset.scrolling);
  activateWindow();
  ButtonN[0]->setFocus();
}

// group must be 0..3. An item without a button is ignored, and the group keeps its present choice.
void TQV_Wizard::Select(std::int32_t group, std::int32_t item) {
  if (QAbstractButton* b = Choices[static_cast<std::size_t>(group)]->button(item)) b->setChecked(true);
}

std::int32_t TQV_Wizard::PageIndex() const {
  return QV_PageControl->currentIndex();
}

// checkedId gives -1 for a group with nothing checked, which is the state before FormShowHandler
// has first run.
XELWizardAnswers TQV_Wizard::Answers() const {
  XELWizardAnswers a;
  a.cpu = Choices[0]->checkedId();
  a.video = Choices[1]->checkedId();
  a.monitor = Choices[2]->checkedId();
  a.scrolling = Choices[3]->checkedId();
  return a;
}

void TQV_Wizard::Previous(std::int32_t page) {
  if (page == 0) {
    ModalResult = mrCancel;
    return;
  }
  QV_PageControl->setCurrentIndex(page - 1);
  // The keyboard stays on "Next", so that Space walks on.
  ButtonN[static_cast<std::size_t>(page - 1)]->setFocus();
}

// Next(0) shows page 1 and focuses ButtonN[1]. The test for page 3 also keeps page + 1 inside the
// four-element array.
void TQV_Wizard::Next(std::int32_t page) {
  if (page == 3) {
    ModalResult = mrOk;
    return;
  }
  QV_PageControl->setCurrentIndex(page + 1);
  ButtonN[static_cast<std::size_t>(page + 1)]->setFocus();
}
