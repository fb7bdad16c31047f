/*
 * Builds and runs two modal dialogs: one collects the name and path of a collection to connect,
 * the other picks a connected collection by name. The caller sets Library and the mode members,
 * then ShowModal resets the fields through FormShow and blocks in exec. Each edit or choice runs a
 * change handler that copies the text into the public members and sets OK's state. The base class
 * turns the buttons into modal results and swallows a plain Esc. Each constructor registers its
 * texts before ApplyLanguage reads them.
 */
#include "TQV_Mount.h"

#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "XEL_Library.h"
#include "XEL_LibraryCollections.h"
#include "platform/vcl/vcl_forms.h"

TQV_Mount* QV_Mount = nullptr;
TQV_UnMount* QV_UnMount = nullptr;

namespace {

QString Q(const std::u16string& text) {
  return QString::fromStdU16String(text);
}

XELWideString FieldText(const QLineEdit* edit) {
  return XELMountFieldText(edit->text().toStdU16String());
}

// The keys must match the strings passed to GetText in ApplyLanguage and Button1Click. FolderMode
// picks between the two captions and between the two picker titles.
const struct {
  const char* key;
  const char16_t* text;
} kMountTexts[] = {
    {"TextCaptionLib", u"Connect External Library"},
    {"TextCaptionIndex", u"Connect External Database"},
    {"TextSelectIndex", u"Select the Database File"},
    {"TextSelectLib", u"Select the library directory"},
    {"Label1", u"Collection Path"},
    {"Button1", u"Browse"},
    {"Label2", u"Collection Name"},
    {"BitBtnOK", u"OK"},
    {"BitBtnCancel", u"Cancel"},
};

// The digit after "TextCaption" is CaptionNumber, so a new caption needs the next number here.
const struct {
  const char* key;
  const char16_t* text;
} kUnMountTexts[] = {
    {"TextCaption0", u"Disconnect External Library"},
    {"TextCaption1", u"Disconnect External Database"},
    {"TextCaption2", u"Select External Library"},
    {"TextCaption3", u"Select Collection"},
    {"Label2", u"Collection Name"},
    {"BitBtnOK", u"OK"},
    {"BitBtnCancel", u"Cancel"},
};

}  // namespace

TXELCollectionDialog::TXELCollectionDialog(QWidget* parent) : QDialog(parent) {
  setModal(true);
}

// Creates both buttons and sets the caller's pointers, so it has to run before ApplyLanguage or a
// change handler uses them. The returned layout has no parent until the caller adds it to its own.
QLayout* TXELCollectionDialog::AddButtons(QPushButton*& ok, QPushButton*& cancel) {
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  ok = new QPushButton(this);
  ok->setDefault(true);
  cancel = new QPushButton(this);
  // A push button in a QDialog is auto-default unless told otherwise and would take Enter while
  // focused; with this off, Enter stays with OK.
  cancel->setAutoDefault(false);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  // The code given to done is what exec returns. mrOk equals QDialog::Accepted (1), but mrCancel
  // is 2, not QDialog::Rejected (0), so compare results with the mr names.
  connect(ok, &QPushButton::clicked, this, [this] { done(mrOk); });
  connect(cancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
  return buttons;
}

void TXELCollectionDialog::keyPressEvent(QKeyEvent* e) {
  // These dialogs have no key handlers of their own: Esc closes nothing.
  if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
    // QDialog would answer this key with reject, which ends the dialog with mrCancel. Accepting
    // the event also keeps it from going on to a parent widget.
    e->accept();
    return;
  }
  QDialog::keyPressEvent(e);
}

// ---------------------------------------------------------------------------
// TQV_Mount

TQV_Mount::TQV_Mount(QWidget* parent) : TXELCollectionDialog(parent) {
  QV_Mount = this;
  setObjectName(QStringLiteral("QV_Mount"));
  for (const auto& t : kMountTexts) siLang1.SetText(t.key, 1, t.text);
  siLang1.OnLanguageChanged = [this] { ApplyLanguage(); };
  auto* grid = new QGridLayout(this);
  Label1 = new QLabel(this);
  TntEditPath = new QLineEdit(this);
  TntEditPath->setObjectName(QStringLiteral("TntEditPath"));
  TntEditPath->setMinimumWidth(360);
  Button1 = new QPushButton(this);
  Button1->setAutoDefault(false);
  Label2 = new QLabel(this);
  TntEditName = new QLineEdit(this);
  TntEditName->setObjectName(QStringLiteral("TntEditName"));
  grid->addWidget(Label1, 0, 0, 1, 2);
  grid->addWidget(TntEditPath, 1, 0);
  grid->addWidget(Button1, 1, 1);
  grid->addWidget(Label2, 2, 0, 1, 2);
  grid->addWidget(TntEditName, 3, 0, 1, 2);
  grid->addLayout(AddButtons(BitBtnOK, BitBtnCancel), 4, 0, 1, 2);
  // OK depends on both texts together, so both edits share one handler. textChanged also fires for
  // setText and clear, so a browsed path is checked just like a typed one.
  connect(TntEditPath, &QLineEdit::textChanged, this, [this] { TntEditPathChange(); });
  connect(TntEditName, &QLineEdit::textChanged, this, [this] { TntEditPathChange(); });
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  // A cancelled picker gives an empty string, which Button1Click takes as "no change".
  PickPath = [](bool folder, const QString& title) {
    if (folder) return QFileDialog::getExistingDirectory(nullptr, title);
    return QFileDialog::getOpenFileName(nullptr, title, QString(), QStringLiteral("*.cfg"), nullptr,
                                        QFileDialog::ReadOnly);
  };
  ApplyLanguage();
}

TQV_Mount::~TQV_Mount() {
  // The last dialog built owns the global pointer; destroying an earlier one must not clear it.
  if (QV_Mount == this) QV_Mount = nullptr;
}

// The caption depends on FolderMode, which the caller sets after construction, so FormShow calls
// this again.
void TQV_Mount::ApplyLanguage() {
  setWindowTitle(Q(siLang1.GetText(FolderMode ? "TextCaptionLib" : "TextCaptionIndex")));
  Label1->setText(Q(siLang1.GetText("Label1")));
  Button1->setText(Q(siLang1.GetText("Button1")));
  Label2->setText(Q(siLang1.GetText("Label2")));
  BitBtnOK->setText(Q(siLang1.GetText("BitBtnOK")));
  BitBtnCancel->setText(Q(siLang1.GetText("BitBtnCancel")));
}

int TQV_Mount::ShowModal() {
  FormShow();
  return exec();
}

void TQV_Mount::FormShow() {
  ApplyLanguage();
  // Clearing a non-empty edit runs TntEditPathChange, so the members from the last showing are
  // emptied too: first the path goes, then the name.
  TntEditPath->clear();
  TntEditName->clear();
  // On a first showing the edits are already empty and no signal comes, so OK is switched off here
  // explicitly.
  BitBtnOK->setEnabled(false);
  TntEditPath->setFocus();
}

void TQV_Mount::TntEditPathChange() {
  CollectionName = FieldText(TntEditName);
  CollectionPath = FieldText(TntEditPath);
  // The null test must come first, since the check dereferences Library; without a library OK
  // stays off.
  BitBtnOK->setEnabled(Library != nullptr && XELMountAllowed(*Library, CollectionName, CollectionPath, FolderMode));
}

void TQV_Mount::Button1Click() {
  // The picker may run its own event loop, in which a second click can arrive; the flag turns it
  // away.
  if (Browsing) return;
  Browsing = true;
  const QString title = Q(siLang1.GetText(FolderMode ? "TextSelectLib" : "TextSelectIndex"));
  const QString chosen = PickPath ? PickPath(FolderMode, title) : QString();
  Browsing = false;
  vcl::ProcessMessages();
  if (chosen.isEmpty()) return;
  // Setting the text runs the change handler, which updates CollectionPath and OK; the focus then
  // moves on to the name.
  TntEditPath->setText(chosen);
  TntEditName->setFocus();
}

// ---------------------------------------------------------------------------
// TQV_UnMount

TQV_UnMount::TQV_UnMount(QWidget* parent) : TXELCollectionDialog(parent) {
  QV_UnMount = this;
  setObjectName(QStringLiteral("QV_UnMount"));
  for (const auto& t : kUnMountTexts) siLang1.SetText(t.key, 1, t.text);
  siLang1.OnLanguageChanged = [this] { ApplyLanguage(); };
  auto* column = new QVBoxLayout(this);
  Label2 = new QLabel(this);
  TntComboBoxName = new QComboBox(this);
  TntComboBoxName->setEditable(false);
  TntComboBoxName->setFixedWidth(300);
  TntComboBoxName->setMaxVisibleItems(32);
  column->addWidget(Label2);
  column->addWidget(TntComboBoxName);
  column->addLayout(AddButtons(BitBtnOK, BitBtnCancel));
  connect(TntComboBoxName, &QComboBox::currentIndexChanged, this, [this] { TntComboBoxNameChange(); });
  ApplyLanguage();
}

TQV_UnMount::~TQV_UnMount() {
  if (QV_UnMount == this) QV_UnMount = nullptr;
}

void TQV_UnMount::ApplyLanguage() {
  // For example, CaptionNumber 1 reads "TextCaption1", "Disconnect External Database". The table
  // has texts for 0 to 3.
  setWindowTitle(Q(siLang1.GetText("TextCaption" + std::to_string(CaptionNumber))));
  Label2->setText(Q(siLang1.GetText("Label2")));
  BitBtnOK->setText(Q(siLang1.GetText("BitBtnOK")));
  BitBtnCancel->setText(Q(siLang1.GetText("BitBtnCancel")));
}

int TQV_UnMount::ShowModal() {
  FormShow();
  return exec();
}

void TQV_UnMount::FormShow() {
  ApplyLanguage();
  // Filling the list changes the current index, the first added item included. Signals stay
  // blocked until this method returns, so the handler runs just once, by the direct call at the
  // end.
  const QSignalBlocker quiet(TntComboBoxName);
  TntComboBoxName->clear();
  // The names are read afresh at each showing. By the mask's rule, 6 (binary 110) asks for kinds 1
  // and 2.
  if (Library != nullptr)
    for (const XELWideString& name : XELCollectionNamesByMask(*Library, KindMask))
      TntComboBoxName->addItem(Q(std::u16string(name.View())));
  TntComboBoxName->setCurrentIndex(TntComboBoxName->count() > 0 ? 0 : -1);
  // The change handler only switches OK on, so it must be off beforehand; with an empty list the
  // index is -1 and OK stays off.
  BitBtnOK->setEnabled(false);
  TntComboBoxNameChange();
}

void TQV_UnMount::TntComboBoxNameChange() {
  if (TntComboBoxName->currentIndex() >= 0) {
    // The name is taken as listed, without the trimming that typed texts get.
    CollectionName = XELWideString(TntComboBoxName->currentText().toStdU16String());
    BitBtnOK->setEnabled(true);
  }
}
