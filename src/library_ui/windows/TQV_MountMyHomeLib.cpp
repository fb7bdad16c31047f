/*
 * Builds and runs the modal dialog that collects a catalogue file, a library folder and a
 * collection name for a MyHomeLib library. The caller sets Library, then ShowModal empties the
 * fields and blocks in exec. A change in one of the edits, typed or picked, runs one handler that
 * refreshes the three public members and decides OK's state. The two Browse handlers share one
 * flag, so one open picker holds off the other. The buttons and the modal results come from the
 * base class.
 */
#include "TQV_MountMyHomeLib.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "XEL_Library.h"
#include "XEL_LibraryCollections.h"
#include "platform/vcl/vcl_forms.h"

TQV_MountMyHomeLib* QV_MountMyHomeLib = nullptr;

namespace {

QString Q(const std::u16string& text) {
  return QString::fromStdU16String(text);
}

XELWideString FieldText(const QLineEdit* edit) {
  return XELMountFieldText(edit->text().toStdU16String());
}

// These must be registered before ApplyLanguage looks them up. The two Browse buttons have
// separate keys, so each can be given its own wording.
const struct {
  const char* key;
  const char16_t* text;
} kTexts[] = {
    {"TextCaption", u"Connect MyHomeLib Library"},
    {"TextSelectDataBase", u"Select MyHomeLib Database"},
    {"TextSelectPath", u"Select MyHomeLib Library Path"},
    {"Label1", u"MyHomeLib Database File"},
    {"Label3", u"MyHomeLib Library Path"},
    {"Label2", u"Collection Name"},
    {"Button1", u"Browse"},
    {"Button2", u"Browse"},
    {"BitBtnOK", u"OK"},
    {"BitBtnCancel", u"Cancel"},
};

}  // namespace

TQV_MountMyHomeLib::TQV_MountMyHomeLib(QWidget* parent) : TXELCollectionDialog(parent) {
  QV_MountMyHomeLib = this;
  setObjectName(QStringLiteral("QV_MountMyHomeLib"));
  for (const auto& t : kTexts) siLang1.SetText(t.key, 1, t.text);
  siLang1.OnLanguageChanged = [this] { ApplyLanguage(); };
  auto* grid = new QGridLayout(this);
  // Each edit is connected as it is made, but the handler reads all three edits and BitBtnOK,
  // which are null until created. No text may therefore be set before the layout is complete.
  auto edit = [this](const char* name, int width) {
    auto* e = new QLineEdit(this);
    e->setObjectName(QString::fromLatin1(name));
    e->setMinimumWidth(width);
    connect(e, &QLineEdit::textChanged, this, [this] { TntEditFileChange(); });
    return e;
  };
  // With auto-default off, Enter stays with OK even when a Browse button has the focus.
  auto button = [this] {
    auto* b = new QPushButton(this);
    b->setAutoDefault(false);
    return b;
  };
  Label1 = new QLabel(this);
  TntEditFile = edit("TntEditFile", 366);
  Button1 = button();
  Label3 = new QLabel(this);
  TntEditPath = edit("TntEditPath", 366);
  Button2 = button();
  Label2 = new QLabel(this);
  TntEditName = edit("TntEditName", 273);
  // Three rows: the file, the folder, then the name beside Cancel and OK.
  grid->addWidget(Label1, 0, 0, 1, 2);
  grid->addWidget(TntEditFile, 1, 0);
  grid->addWidget(Button1, 1, 1);
  grid->addWidget(Label3, 2, 0, 1, 2);
  grid->addWidget(TntEditPath, 3, 0);
  grid->addWidget(Button2, 3, 1);
  grid->addWidget(Label2, 4, 0, 1, 2);
  auto* last = new QHBoxLayout();
  last->addWidget(TntEditName);
  // AddButtons also creates OK and Cancel and sets both pointers, which ApplyLanguage needs below.
  last->addLayout(AddButtons(BitBtnOK, BitBtnCancel));
  grid->addLayout(last, 5, 0, 1, 2);
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  // Both pickers return an empty string when cancelled, and the Browse handlers then leave the
  // edit as it was.
  PickFile = [](const QString& title) {
    return QFileDialog::getOpenFileName(nullptr, title, QString(), QStringLiteral("*.inpx"), nullptr,
                                        QFileDialog::ReadOnly);
  };
  PickFolder = [](const QString& title) { return QFileDialog::getExistingDirectory(nullptr, title); };
  ApplyLanguage();
}

TQV_MountMyHomeLib::~TQV_MountMyHomeLib() {
  // Clears the global only if it still points here, as a later dialog may have taken it over.
  if (QV_MountMyHomeLib == this) QV_MountMyHomeLib = nullptr;
}

// No text here depends on a mode, so FormShow need not call this again; a language change does,
// through the callback.
void TQV_MountMyHomeLib::ApplyLanguage() {
  setWindowTitle(Q(siLang1.GetText("TextCaption")));
  Label1->setText(Q(siLang1.GetText("Label1")));
  Label3->setText(Q(siLang1.GetText("Label3")));
  Label2->setText(Q(siLang1.GetText("Label2")));
  Button1->setText(Q(siLang1.GetText("Button1")));
  Button2->setText(Q(siLang1.GetText("Button2")));
  BitBtnOK->setText(Q(siLang1.GetText("BitBtnOK")));
  BitBtnCancel->setText(Q(siLang1.GetText("BitBtnCancel")));
}

int TQV_MountMyHomeLib::ShowModal() {
  FormShow();
  return exec();
}

void TQV_MountMyHomeLib::FormShow() {
  // Each clear of a non-empty edit runs the change handler, so after the third one the members are
  // empty too. Edits that are already empty send no signal, hence the explicit switching off of
  // OK.
  TntEditFile->clear();
  TntEditPath->clear();
  TntEditName->clear();
  BitBtnOK->setEnabled(false);
  TntEditFile->setFocus();
}

// Reads all three edits whichever one changed, so the members always match the fields. The last
// argument of the check asks for a file (false) or a folder (true). With a free name and an
// existing catalogue but a folder that does not exist, the first check passes, the second fails
// and OK stays off.
void TQV_MountMyHomeLib::TntEditFileChange() {
  CollectionName = FieldText(TntEditName);
  DatabaseFile = FieldText(TntEditFile);
  LibraryPath = FieldText(TntEditPath);
  // The name and the file, then the folder (a trailing "/" allowed).
  BitBtnOK->setEnabled(Library != nullptr && XELMountAllowed(*Library, CollectionName, DatabaseFile, false) &&
                       XELMountAllowed(*Library, CollectionName, LibraryPath, true));
}

void TQV_MountMyHomeLib::Button1Click() {
  // Button2Click tests the same flag, so a click on either Browse button is ignored while a picker
  // is open.
  if (Browsing) return;
  Browsing = true;
  const QString chosen = PickFile ? PickFile(Q(siLang1.GetText("TextSelectDataBase"))) : QString();
  if (!chosen.isEmpty()) {
    // The change handler runs within this call, so DatabaseFile and OK are up to date before the
    // waiting messages are processed.
    TntEditFile->setText(chosen);
    TntEditFile->setFocus();
  }
  Browsing = false;
  vcl::ProcessMessages();
}

void TQV_MountMyHomeLib::Button2Click() {
  if (Browsing) return;
  Browsing = true;
  const QString chosen = PickFolder ? PickFolder(Q(siLang1.GetText("TextSelectPath"))) : QString();
  Browsing = false;
  // Here the waiting messages are processed before the chosen folder is written to its edit.
  vcl::ProcessMessages();
  if (chosen.isEmpty()) return;
  // Runs the change handler, which updates LibraryPath and checks the name, file and folder again.
  TntEditPath->setText(chosen);
  TntEditPath->setFocus();
}
