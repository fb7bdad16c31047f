/*
 * Shows one row per archive member and turns the user's marks into the records' Extract flags. The
 * member list is the data; rows find their record by position and are removed when the window
 * closes. FormShowHandler builds the rows, ListView1Change and CheckBox1Click write marks back,
 * and FormClose clears them. Code changes rows too, so updating_ tells the handlers to ignore such
 * changes. The import reaches the window through the hooks set by XELInstallArchiveWindows.
 */
#include "TQV_Files.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "TQV_Password.h"  // XELLocalisedText
#include "XEL_ImportDispatch.h"

TQV_Files* QV_Files = nullptr;

namespace {

// One text per language in a fixed order: English, Russian, German, French, Spanish. ApplyTexts
// looks them up by key.
const XELLocalisedText kTexts[] = {
    {"BitBtn1", {u"OK", u"OK", u"&OK", u"&OK", u"&Ya"}},
    {"BitBtn2", {u"Do Not Import", u"Пропустить", u"Überspringen", u"N'importez pas", u"No importe"}},
    {"BitBtn3", {u"Abort", u"Прервать", u"Abbruch", u"Arret", u"Interrupción"}},
    {"BitBtn4", {u"Import All", u"Добавить все", u"Alle importieren", u"Importez tous", u"Importe todos"}},
    {"Label1", {u"Select All", u"Выделить все", u"Alles markieren", u"Choisissez tous", u"Seleccione todos"}},
    {"Col_0", {u"Extract", u"Распаковать", u"Extrakt", u"Extrait", u"Extracto"}},
    {"Col_1", {u"Size", u"Размер", u"Größe", u"Taille", u"Tamano"}},
    {"Col_2", {u"Filename", u"Файл", u"Dateiname", u"Nom de fichier", u"Nombre de fichero"}},
};

}  // namespace

// Qt's own step for a tri-state box passes through the gray state. A click landing there would
// reach CheckBox1Click as not checked and clear every mark.
void TQV_FilesCheckBox::nextCheckState() {
  setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

TQV_Files::TQV_Files(QWidget* parent) : vcl::TForm(parent) {
  QV_Files = this;
  XELSetLocalisedTexts(siLang1, kTexts, std::size(kTexts));
  siLang1.OnLanguageChanged = [this] { ApplyTexts(); };

  resize(640, 400);
  setMinimumSize(640, 400);
  setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
  auto* client = new QWidget(this);
  setCentralWidget(client);
  auto* column = new QVBoxLayout(client);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  TntListView1 = new QTreeWidget(client);
  TntListView1->setColumnCount(3);
  TntListView1->setRootIsDecorated(false);
  TntListView1->setItemsExpandable(false);
  TntListView1->setUniformRowHeights(true);
  TntListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
  TntListView1->setSelectionMode(QAbstractItemView::SingleSelection);
  TntListView1->setExpandsOnDoubleClick(false);
  TntListView1->header()->setStretchLastSection(false);
  TntListView1->setColumnWidth(0, 80);
  TntListView1->setColumnWidth(1, 100);
  TntListView1->setColumnWidth(2, 430);
  column->addWidget(TntListView1, 1);

  Panel1 = new QWidget(client);
  Panel1->setFixedHeight(44);
  auto* bottom = new QHBoxLayout(Panel1);
  bottom->setContentsMargins(8, 0, 0, 0);
  CheckBox1 = new TQV_FilesCheckBox(Panel1);
  CheckBox1->setTristate(true);
  Label1 = new QLabel(Panel1);
  // A QLabel has no click signal, so eventFilter waits for the mouse release instead.
  Label1->installEventFilter(this);
  bottom->addWidget(CheckBox1);
  bottom->addWidget(Label1);
  bottom->addStretch(1);
  Panel2 = new QWidget(Panel1);
  // 353 pixels hold the English buttons; longer German and French captions
  // widen the panel (the layout takes the buttons' own widths) rather than
  // being cut.
  Panel2->setMinimumWidth(353);
  auto* buttons = new QHBoxLayout(Panel2);
  buttons->setContentsMargins(0, 0, 8, 0);
  BitBtn1 = new QPushButton(Panel2);
  BitBtn2 = new QPushButton(Panel2);
  BitBtn3 = new QPushButton(Panel2);
  BitBtn4 = new QPushButton(Panel2);
  for (QPushButton* b : {BitBtn1, BitBtn2, BitBtn3, BitBtn4}) buttons->addWidget(b);
  bottom->addWidget(Panel2);
  column->addWidget(Panel1);

  connect(BitBtn1, &QPushButton::clicked, this, [this] { ModalResult = mrOk; });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { ModalResult = mrCancel; });
  connect(BitBtn3, &QPushButton::clicked, this, [this] { ModalResult = mrAbort; });
  connect(BitBtn4, &QPushButton::clicked, this, [this] { Button3Click(); });
  connect(TntListView1, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* row) { ListView1Change(row); });
  connect(TntListView1, &QTreeWidget::itemDoubleClicked, this, [this] { ListView1DblClick(); });
  // The clicked signal comes from the user or from click(), not from setCheckState, so
  // ShowSelectAllState can set the box without marking every row.
  connect(CheckBox1, &QCheckBox::clicked, this, [this] { CheckBox1Click(); });
  ApplyTexts();
}

TQV_Files::~TQV_Files() {
  Files.Clear();
  if (QV_Files == this) QV_Files = nullptr;
}

TQV_Files& TQV_Files::Instance() {
  // The constructor stores the new window in QV_Files, so the result of new is not lost.
  if (QV_Files == nullptr) new TQV_Files;
  return *QV_Files;
}

void TQV_Files::ApplyTexts() {
  BitBtn1->setText(XELLocalisedString(siLang1, "BitBtn1"));
  BitBtn2->setText(XELLocalisedString(siLang1, "BitBtn2"));
  BitBtn3->setText(XELLocalisedString(siLang1, "BitBtn3"));
  BitBtn4->setText(XELLocalisedString(siLang1, "BitBtn4"));
  Label1->setText(XELLocalisedString(siLang1, "Label1"));
  TntListView1->setHeaderLabels({XELLocalisedString(siLang1, "Col_0"), XELLocalisedString(siLang1, "Col_1"),
                                 XELLocalisedString(siLang1, "Col_2")});
}

// The callback makes the rows for this showing and FormClose removes them after the answer, so
// none is left with a position that would mean another archive's record.
std::int32_t TQV_Files::ShowModal() {
  const std::int32_t result = XELShowCentredModal(*this, ModalResult, [this] { FormShowHandler(); });
  FormClose();
  return result;
}

// Once Import All has cleared AskForMembers this is true without a window, and the Extract flags
// stay as they are. Of the answers only mrOk gives true; mrCancel and mrAbort both give false.
bool TQV_Files::Choose() {
  return !AskForMembers || ShowModal() == mrOk;
}

// FormShowHandler stores the list position in column 0 under Qt::UserRole. The list must therefore
// keep its order and length while rows exist.
XELArchiveFile* TQV_Files::RecordOf(QTreeWidgetItem* row) {
  if (row == nullptr) return nullptr;
  const QVariant position = row->data(0, Qt::UserRole);
  return position.isValid() ? Files.At(position.toInt()) : nullptr;
}

// Flags 1, 0, 1 give gray, 0, 0 unchecked and 1, 1 checked. An empty list raises neither variable
// and shows checked.
void TQV_Files::ShowSelectAllState() {
  bool anyOn = false, anyOff = false;
  for (const XELArchiveFile* r = Files.first; r != nullptr; r = r->next) (r->Extract != 0 ? anyOn : anyOff) = true;
  CheckBox1->setCheckState(anyOn && anyOff ? Qt::PartiallyChecked : anyOff ? Qt::Unchecked : Qt::Checked);
}

void TQV_Files::FormShowHandler() {
  BitBtn1->setFocus();
  // Storing a row's position already raises itemChanged, while the row still has no check mark.
  // Without the guard ListView1Change would set Extract to 0 before the mark is taken from it.
  updating_ = true;
  TntListView1->setUpdatesEnabled(false);
  TntListView1->clear();
  std::int32_t position = 0;
  for (const XELArchiveFile* r = Files.first; r != nullptr; r = r->next, ++position) {
    auto* row = new QTreeWidgetItem(TntListView1);
    row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    row->setData(0, Qt::UserRole, position);
    row->setCheckState(0, r->Extract != 0 ? Qt::Checked : Qt::Unchecked);
    row->setText(1, QString::number(r->Size));
    // Wide names are matched by position, so they are used only when there is one per record;
    // otherwise a name could land on the wrong row.
    const XELWideString name = WideNames.size() == static_cast<std::size_t>(Files.count)
                                   ? WideNames[static_cast<std::size_t>(position)]
                                   : XELWideString::FromAnsiString(r->Name);
    row->setText(2, QString::fromStdU16String(std::u16string(name.View())));
  }
  TntListView1->setUpdatesEnabled(true);
  ApplyTexts();
  ShowSelectAllState();
  updating_ = false;
}

void TQV_Files::ListView1Change(QTreeWidgetItem* row) {
  if (updating_) return;
  XELArchiveFile* record = RecordOf(row);
  if (record == nullptr) return;
  record->Extract = row->checkState(0) == Qt::Checked ? 1 : 0;
  updating_ = true;
  ShowSelectAllState();
  updating_ = false;
}

// By the time clicked arrives nextCheckState has run, so a gray box has become checked and sets
// every record to 1.
void TQV_Files::CheckBox1Click() {
  if (updating_) return;
  const std::int32_t on = CheckBox1->checkState() == Qt::Checked ? 1 : 0;
  // The guard silences ListView1Change, which would turn the box gray halfway through the loop;
  // the records are therefore written here.
  updating_ = true;
  TntListView1->setUpdatesEnabled(false);
  for (int i = 0; i < TntListView1->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = TntListView1->topLevelItem(i);
    row->setCheckState(0, on != 0 ? Qt::Checked : Qt::Unchecked);
    if (XELArchiveFile* record = RecordOf(row)) record->Extract = on;
  }
  // Records without a row (none while showing) take the state too.
  for (XELArchiveFile* r = Files.first; r != nullptr; r = r->next) r->Extract = on;
  TntListView1->setUpdatesEnabled(true);
  updating_ = false;
}

void TQV_Files::Label1Click() {
  // Going through click() runs nextCheckState and emits clicked, so the caption acts like the box
  // itself.
  CheckBox1->click();
}

void TQV_Files::ListView1DblClick() {
  QTreeWidgetItem* row = TntListView1->currentItem();
  if (RecordOf(row) == nullptr) return;
  // The change handler copies the new mark into the record.
  row->setCheckState(0, row->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

void TQV_Files::Button3Click() {
  AskForMembers = false;
  ModalResult = mrOk;
}

void TQV_Files::FormClose() {
  const bool was = updating_;
  // Clearing is guarded like filling, and the earlier value is put back in case a caller had
  // already set it.
  updating_ = true;
  TntListView1->clear();
  updating_ = was;
}

void TQV_Files::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    ModalResult = mrCancel;
    event->accept();  // the Escape character goes no further
    return;
  }
  vcl::TForm::keyPressEvent(event);
}

bool TQV_Files::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Label1 && event->type() == QEvent::MouseButtonRelease) Label1Click();
  return vcl::TForm::eventFilter(watched, event);
}

void XELInstallArchiveWindows(XELImportPipeline& pipeline) {
  TQV_Files& chooser = TQV_Files::Instance();
  // The pipeline keeps a pointer into the window, so the window is made now and must live as long
  // as the pipeline uses the list.
  pipeline.Members = &chooser.Files;
  pipeline.Hooks.chooseMembers = [](XELArchive&, const std::vector<XELWideString>& names) {
    TQV_Files& window = TQV_Files::Instance();
    // The names must be in place before Choose, because FormShowHandler reads them. They are
    // dropped afterwards so that they are not matched with another archive's records.
    window.WideNames = names;
    const bool proceed = window.Choose();
    window.WideNames.clear();
    return proceed;
  };
  pipeline.Hooks.reportArchiveError = [](const XELWideString& member, const XELWideString& message) {
    QMessageBox::critical(
        QApplication::activeWindow(), QString(),
        QString::fromStdU16String(std::u16string(message.View()) + u"\r\n" + std::u16string(member.View())),
        QMessageBox::Ok);
  };
  // The hook refers to the pipeline it is stored in, for the log's texts, so that object must stay
  // at its address.
  pipeline.Hooks.askNextVolume = [&pipeline](const XELWideString& volume) {
    const QString text = QString::fromStdU16String(pipeline.Log.Text("Text04") + std::u16string(volume.View()));
    const auto answer =
        QMessageBox::warning(QApplication::activeWindow(), QString(), text, QMessageBox::Ok | QMessageBox::Cancel);
    // An empty string stands for Cancel; OK returns the volume name that was asked for, converted
    // to ANSI.
    return answer == QMessageBox::Ok ? XELWideString::ToAnsiString(volume) : std::string();
  };
}
