#include "TQV_LibFindDiff.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "XEL_Library.h"
#include "XEL_StartUp.h"

TQV_LibFindDiff* QV_LibFindDiff = nullptr;

namespace {

const struct {
  const char* key;
  const char16_t* text;
} kTexts[] = {
    {"TextCaption", u"Compare the Main Library with External Collection"},
    {"LabelName", u"External Collection Name"},
    {"LabelA", u"Case sensitive"},
    {"LabelB", u"Active"},
    {"LabelC", u"Active"},
    {"LabelAll", u"Select All"},
    {"LabelMarked", u"Compare among marked"},
    {"BitBtnCancel", u"Cancel"},
    {"BitBtnOK", u"OK"},
};

// The compared fields in pair order: label key, English label, column id.
const struct {
  const char* key;
  const char16_t* text;
  std::int32_t column;
} kFields[TQV_LibFindDiff::PairCount] = {
    {"LabelA_00", u"FileName", 1},
    {"LabelA_01", u"Author", 3},
    {"LabelA_02", u"Title", 4},
    {"LabelA_03", u"Category", 5},
    {"LabelA_04", u"Language", 6},
    {"LabelA_05", u"Comments", 7},
    {"LabelA_06", u"Book created by", 8},
    {"LabelA_07", u"Series", 9},
    {"LabelC_00", u"Source file date", 10},
    {"LabelC_01", u"Date of import", 11},
    {"LabelC_02", u"Last Access", 12},
    {"LabelC_03", u"Last Read", 14},
    {"LabelC_04", u"Last Modified", 15},
    {"LabelC_05", u"Number of letters", 22},
    {"LabelC_06", u"Percent", 23},
    {"LabelC_07", u"State", 25},
};

QString Text(const vcl::TsiLang& lang, const char* key) {
  return QString::fromStdU16String(lang.GetText(key));
}

}  // namespace

void XELHeaderCheckBox::nextCheckState() {
  setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

TQV_LibFindDiff::TQV_LibFindDiff(QWidget* parent) : QDialog(parent) {
  QV_LibFindDiff = this;
  setModal(true);
  setObjectName(QStringLiteral("QV_LibFindDiff"));
  for (const auto& t : kTexts) siLang1.SetText(t.key, 1, t.text);
  for (const auto& f : kFields) siLang1.SetText(f.key, 1, f.text);
  Updating = true;
  auto* column = new QVBoxLayout(this);
  auto* nameRow = new QHBoxLayout();
  LabelName = new QLabel(this);
  TntComboBoxName = new QComboBox(this);
  TntComboBoxName->setObjectName(QStringLiteral("TntComboBoxName"));
  nameRow->addWidget(LabelName);
  nameRow->addWidget(TntComboBoxName, 1);
  column->addLayout(nameRow);
  auto* grid = new QGridLayout();
  const char* headerNames[3] = {"CBA", "CBB", "CBC"};
  XELHeaderCheckBox** headers[3] = {&CBA, &CBB, &CBC};
  for (std::int32_t c = 0; c < 3; ++c) {
    *headers[c] = new XELHeaderCheckBox(this);
    (*headers[c])->setObjectName(QString::fromLatin1(headerNames[c]));
    (*headers[c])->setTristate(true);
    headerLabels_[c] = new QLabel(this);
    // Text fields: case box, active box, label; then the date fields' active box and label.
    const int gridColumn = c == 0 ? 0 : c == 1 ? 2 : 5;
    grid->addWidget(*headers[c], 0, gridColumn);
    grid->addWidget(headerLabels_[c], 0, gridColumn + 1);
    for (std::int32_t r = 0; r < 8; ++r) {
      auto* box = new QCheckBox(this);
      box->setObjectName(QStringLiteral("%1_%2").arg(QString::fromLatin1(headerNames[c])).arg(r, 2, 10, QChar(u'0')));
      grid->addWidget(box, r + 1, gridColumn);
      Items[c][r] = box;
      connect(box, &QCheckBox::stateChanged, this, [this, c] { ItemClick(c); });
    }
    connect(*headers[c], &QCheckBox::stateChanged, this, [this, c] { HeaderClick(c); });
  }
  for (std::int32_t i = 0; i < PairCount; ++i) {
    ItemLabels[i] = new QLabel(this);
    ItemLabels[i]->setObjectName(QString::fromLatin1(kFields[i].key));
    grid->addWidget(ItemLabels[i], i % 8 + 1, i < 8 ? 3 : 6);
    CheckPairs[i].active = i < 8 ? Items[1][i] : Items[2][i - 8];
    CheckPairs[i].caseBox = i < 8 ? Items[0][i] : nullptr;
    CheckPairs[i].active->setProperty("tag", kFields[i].column);
  }
  grid->setColumnMinimumWidth(4, 24);
  column->addLayout(grid);
  auto* flags = new QGridLayout();
  CheckBoxAll = new QCheckBox(this);
  CheckBoxAll->setObjectName(QStringLiteral("CheckBoxAll"));
  CheckBoxAll->setTristate(true);
  headerLabels_[3] = new QLabel(this);
  CheckBoxMarked = new QCheckBox(this);
  CheckBoxMarked->setObjectName(QStringLiteral("CheckBoxMarked"));
  labelMarked_ = new QLabel(this);
  flags->addWidget(CheckBoxAll, 0, 0);
  flags->addWidget(headerLabels_[3], 0, 1);
  flags->addWidget(CheckBoxMarked, 1, 0);
  flags->addWidget(labelMarked_, 1, 1);
  flags->setColumnStretch(1, 1);
  column->addLayout(flags);
  auto* buttons = new QHBoxLayout();
  BitBtnCancel = new QPushButton(this);
  BitBtnOK = new QPushButton(this);
  BitBtnOK->setObjectName(QStringLiteral("BitBtnOK"));
  BitBtnOK->setDefault(true);
  buttons->addStretch(1);
  buttons->addWidget(BitBtnCancel);
  buttons->addWidget(BitBtnOK);
  column->addLayout(buttons);
  connect(BitBtnCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
  connect(BitBtnOK, &QPushButton::clicked, this, [this] {
    BitBtnOKClick();
    done(mrOk);
  });
  connect(TntComboBoxName, &QComboBox::currentIndexChanged, this, [this] { UpdateControls(); });
  // Author and title are compared, case-sensitively, until the user says otherwise.
  for (std::int32_t i : {1, 2}) {
    CheckPairs[i].active->setChecked(true);
    CheckPairs[i].caseBox->setChecked(true);
  }
  CBA->setCheckState(Qt::PartiallyChecked);
  CBB->setCheckState(Qt::PartiallyChecked);
  CBC->setCheckState(Qt::Unchecked);
  CheckBoxAll->setCheckState(Qt::PartiallyChecked);
  Updating = false;
  siLang1.OnLanguageChanged = [this] { ApplyLanguage(); };
  ApplyLanguage();
}

TQV_LibFindDiff::~TQV_LibFindDiff() {
  if (QV_LibFindDiff == this) QV_LibFindDiff = nullptr;
}

void TQV_LibFindDiff::ApplyLanguage() {
  setWindowTitle(Text(siLang1, "TextCaption"));
  LabelName->setText(Text(siLang1, "LabelName"));
  const char* keys[4] = {"LabelA", "LabelB", "LabelC", "LabelAll"};
  for (int i = 0; i < 4; ++i) headerLabels_[i]->setText(Text(siLang1, keys[i]));
  labelMarked_->setText(Text(siLang1, "LabelMarked"));
  for (std::int32_t i = 0; i < PairCount; ++i) ItemLabels[i]->setText(Text(siLang1, kFields[i].key));
  BitBtnCancel->setText(Text(siLang1, "BitBtnCancel"));
  BitBtnOK->setText(Text(siLang1, "BitBtnOK"));
}

XELHeaderCheckBox* TQV_LibFindDiff::Header(std::int32_t column) const {
  return column == 0 ? CBA : column == 1 ? CBB : CBC;
}

void TQV_LibFindDiff::ItemClick(std::int32_t column) {
  // Setting a box in code runs its handler too: the guard keeps the item
  // and header handlers from calling each other.
  if (Updating) return;
  Updating = true;
  bool all = true, any = false;
  for (QCheckBox* box : Items[column]) {
    all = all && box->isChecked();
    any = any || box->isChecked();
  }
  Header(column)->setCheckState(all != any ? Qt::PartiallyChecked : all ? Qt::Checked : Qt::Unchecked);
  UpdateControls();
  Updating = false;
}

void TQV_LibFindDiff::HeaderClick(std::int32_t column) {
  if (Updating) return;
  Updating = true;
  const bool checked = Header(column)->checkState() == Qt::Checked;
  for (QCheckBox* box : Items[column]) box->setChecked(checked);
  UpdateControls();
  Updating = false;
}

void TQV_LibFindDiff::UpdateControls() {
  if (UpdatingSummary) return;
  UpdatingSummary = true;
  const Qt::CheckState a = CBA->checkState(), b = CBB->checkState(), c = CBC->checkState();
  const bool grayed = b == Qt::PartiallyChecked || a != b || c == Qt::PartiallyChecked || a != c;
  const Qt::CheckState summary = grayed ? Qt::PartiallyChecked : a;
  CheckBoxAll->setCheckState(summary);
  BitBtnOK->setEnabled(summary != Qt::Unchecked && TntComboBoxName->currentIndex() >= 0);
  UpdatingSummary = false;
}

void TQV_LibFindDiff::FormShow() {
  TntComboBoxName->blockSignals(true);
  TntComboBoxName->clear();
  if (Library != nullptr)
    for (XELLibraryCollection* c = Library->firstCollection; c != nullptr; c = c->next)
      if (c->kind != XELLibraryCollection::kMain)
        TntComboBoxName->addItem(QString::fromStdU16String(std::u16string(c->name.View())));
  TntComboBoxName->setCurrentIndex(TntComboBoxName->count() > 0 ? 0 : -1);
  TntComboBoxName->blockSignals(false);
  BitBtnOK->setEnabled(false);
  UpdateControls();
}

void TQV_LibFindDiff::BitBtnOKClick() {
  if (TntComboBoxName->currentIndex() >= 0)
    CollectionName = XELWideString(TntComboBoxName->currentText().toStdU16String());
}

void TQV_LibFindDiff::SaveChecks() {
  for (std::int32_t i = 0; i < PairCount; ++i) {
    CheckStates[2 * i] = CheckPairs[i].active->isChecked() ? 1 : 0;
    if (CheckPairs[i].caseBox != nullptr) CheckStates[2 * i + 1] = CheckPairs[i].caseBox->isChecked() ? 1 : 0;
  }
}

void TQV_LibFindDiff::LoadChecks() {
  for (std::int32_t i = 0; i < PairCount; ++i) {
    CheckPairs[i].active->setChecked(CheckStates[2 * i] != 0);
    if (CheckPairs[i].caseBox != nullptr) CheckPairs[i].caseBox->setChecked(CheckStates[2 * i + 1] != 0);
  }
}

std::vector<XELDiffPair> TQV_LibFindDiff::DiffPairs() const {
  std::vector<XELDiffPair> pairs;
  for (const CheckPair& p : CheckPairs)
    pairs.push_back(
        {p.active->property("tag").toInt(), p.active->isChecked(), p.caseBox != nullptr && p.caseBox->isChecked()});
  return pairs;
}

int TQV_LibFindDiff::ShowModal() {
  FormShow();
  // Where the controls are on the screen, for drivers of the running program.
  QTimer::singleShot(300, this, [this] {
    auto trace = [](const std::string& name, QWidget* w) {
      const QPoint p = w->mapToGlobal(QPoint(0, 0));
      XELStartTrace("finddiff " + name + " " + std::to_string(p.x()) + " " + std::to_string(p.y()) + " " +
                    std::to_string(w->width()) + " " + std::to_string(w->height()));
    };
    trace("ok", BitBtnOK);
    trace("cancel", BitBtnCancel);
  });
  return exec() == mrOk ? mrOk : mrCancel;
}
