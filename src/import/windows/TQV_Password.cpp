/*
 * Asks for an archive password in a reusable modal window and hands it back as an ANSI string.
 * AskArchivePassword fills the two name panels, runs ShowModal and reads the box only when the
 * answer is mrOk. Buttons and keys merely write ModalResult, which the modal loop gets by
 * reference. The box is wiped after each prompt and again in the destructor. The functions for
 * texts, centring and wiping stand outside the class and need nothing from it.
 */
#include "TQV_Password.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <cstring>

#include "platform/vcl/vcl_forms.h"

TQV_Password* QV_Password = nullptr;

namespace {

// ApplyTexts looks these keys up by name, so a key renamed here must be renamed there too. The
// column order follows the language numbers 1 to 5 used by XELSetLocalisedTexts.
const XELLocalisedText kTexts[] = {
    {"BitBtn1", {u"OK", u"OK", u"OK", u"OK", u"Ya"}},
    {"BitBtn2", {u"Cancel", u"Отменить", u"Abbrechen", u"Annuler", u"Cancelar"}},
    {"Label1",
     {u"Enter Password:", u"Введите пароль:", u"Geben Sie das Passwort ein:", u"Introduisez le mot de passe:",
      u"Escriba la contraseña:"}},
    {"Label2", {u"Archive:", u"Архив:", u"Archiv:", u"L'archive:", u"Archivo:"}},
    {"Label3", {u"Filename:", u"Файл:", u"Dateiname:", u"Nom de fichier:", u"Nombre de fichero:"}},
    {"Label4",
     {u"Show Password", u"Показывать пароль", u"Passwort anzeigen", u"Montrer le mot de passe", u"Ver contraseña"}},
    {"TextCaption",
     {u"Enter Archive Password", u"Введите пароль для распаковки архива", u"Geben Sie das Passwort ein",
      u"Introduis le mot de passe pour l'archive", u"Escriba contraseña de archivo"}},
};

// A name as the ANSI code page shows it: characters it lacks become its
// default character.
QString AnsiShown(const XELWideString& name) {
  return QString::fromStdU16String(
      std::u16string(XELWideString::FromAnsiString(XELWideString::ToAnsiString(name)).View()));
}

// Hands out the same pointer twice, through label and as the result, so that one expression can
// both store the panel in a member and add it to the layout.
QLabel* NamePanel(QWidget* parent, QLabel*& label) {
  auto* panel = new QLabel(parent);
  panel->setFixedSize(360, 21);
  panel->setFrameShape(QFrame::StyledPanel);
  panel->setFrameShadow(QFrame::Sunken);
  label = panel;
  return panel;
}

}  // namespace

// Language numbers start at 1 and the array at 0: language 4 takes text[3], the French entry.
void XELSetLocalisedTexts(vcl::TsiLang& lang, const XELLocalisedText* texts, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    for (int language = 1; language <= 5; ++language)
      // A language without its text shows the English one.
      if (texts[i].text[language - 1] != nullptr) lang.SetText(texts[i].key, language, texts[i].text[language - 1]);
}

QString XELLocalisedString(const vcl::TsiLang& lang, const char* key) {
  return QString::fromStdU16String(lang.GetText(key));
}

// Subtracting the form's own centre from the screen's gives its top left corner: a 392 by 188 form
// on an available area of 1920 by 1040 at 0,0 moves to 959 - 195 = 764 and 519 - 93 = 426. The
// form must have its final size by now. Without a primary screen it is not moved.
std::int32_t XELShowCentredModal(vcl::TForm& form, std::int32_t& modalResult, const std::function<void()>& onShow) {
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    form.move(screen->availableGeometry().center() - form.rect().center());
  return XELShowDialogModal(form, modalResult, onShow, [] {});
}

void XELWipeSecret(void* data, std::size_t size) {
  if (data == nullptr || size == 0) return;
  // Volatile writes count as observable behaviour, so the loop is kept even when nothing reads the
  // buffer again.
  volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) p[i] = 0;
}

TQV_Password::TQV_Password(QWidget* parent) : vcl::TForm(parent) {
  QV_Password = this;
  XELSetLocalisedTexts(siLang1, kTexts, std::size(kTexts));
  // The callback uses labels and buttons that do not exist yet, so the constructor calls
  // ApplyTexts itself only at its end.
  siLang1.OnLanguageChanged = [this] { ApplyTexts(); };

  setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  auto* client = new QWidget(this);
  setCentralWidget(client);
  // The width is the 360 of the panels and the box plus a margin of 16 on either side.
  client->setFixedSize(392, 188);
  auto* column = new QVBoxLayout(client);
  column->setContentsMargins(16, 8, 16, 8);
  column->setSpacing(2);
  Label2 = new QLabel(client);
  column->addWidget(Label2);
  column->addWidget(NamePanel(client, LabelArchive));
  Label3 = new QLabel(client);
  column->addWidget(Label3);
  column->addWidget(NamePanel(client, LabelFileName));
  Label1 = new QLabel(client);
  column->addWidget(Label1);
  Edit1 = new QLineEdit(client);
  Edit1->setFixedWidth(360);
  Edit1->setEchoMode(QLineEdit::Password);
  // The password character is '*', as the user knows it from other programs.
  Edit1->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
  column->addWidget(Edit1);
  auto* row = new QHBoxLayout;
  CheckBox1 = new QCheckBox(client);
  Label4 = new QLabel(client);
  // A QLabel has no click signal; eventFilter watches for the mouse release instead.
  Label4->installEventFilter(this);
  BitBtn1 = new QPushButton(client);
  BitBtn2 = new QPushButton(client);
  row->addWidget(CheckBox1);
  row->addWidget(Label4);
  row->addStretch(1);
  row->addWidget(BitBtn1);
  row->addWidget(BitBtn2);
  column->addLayout(row);
  adjustSize();
  setFixedSize(sizeHint());

  connect(BitBtn1, &QPushButton::clicked, this, [this] { ModalResult = mrOk; });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { ModalResult = mrCancel; });
  connect(CheckBox1, &QCheckBox::toggled, this, [this] { CheckBox1Click(); });
  // Keys typed in the box reach the window first.
  Edit1->installEventFilter(this);
  ApplyTexts();
}

// The box is a child widget, deleted later by the base class, so it can still be wiped here. The
// global pointer is reset only if it still names this window, because each constructor call
// overwrites it.
TQV_Password::~TQV_Password() {
  WipeEdit();
  if (QV_Password == this) QV_Password = nullptr;
}

// The constructor stores the new window in QV_Password, so the result of new need not be kept.
// After the window is destroyed the pointer is null again and the next call builds another.
TQV_Password& TQV_Password::Instance() {
  if (QV_Password == nullptr) new TQV_Password;
  return *QV_Password;
}

void TQV_Password::ApplyTexts() {
  SetCaption(XELLocalisedString(siLang1, "TextCaption"));
  BitBtn1->setText(XELLocalisedString(siLang1, "BitBtn1"));
  BitBtn2->setText(XELLocalisedString(siLang1, "BitBtn2"));
  Label1->setText(XELLocalisedString(siLang1, "Label1"));
  Label2->setText(XELLocalisedString(siLang1, "Label2"));
  Label3->setText(XELLocalisedString(siLang1, "Label3"));
  Label4->setText(XELLocalisedString(siLang1, "Label4"));
}

void TQV_Password::CheckBox1Click() {
  Edit1->setEchoMode(CheckBox1->isChecked() ? QLineEdit::Normal : QLineEdit::Password);
}

// Toggling the check box emits toggled, which runs CheckBox1Click and so changes the echo mode.
void TQV_Password::Label4Click() {
  CheckBox1->toggle();
}

// The overwrite bypasses QString's copy on write: any other string still sharing the buffer turns
// to zeros as well. Copy the text out before calling this, as AskArchivePassword does.
void TQV_Password::WipeEdit() {
  // The text the box returns shares the box's own buffer: overwrite it in
  // place (constData does not make a copy), then empty the box, which also
  // drops its undo history.
  // Text set from a literal lives in read-only data and is left alone.
  const QString text = Edit1->text();
  if (text.data_ptr().isMutable())
    XELWipeSecret(const_cast<QChar*>(text.constData()), static_cast<std::size_t>(text.size()) * sizeof(QChar));
  Edit1->setText(QString());
  Edit1->setModified(false);
}

std::int32_t TQV_Password::ShowModal() {
  return XELShowCentredModal(*this, ModalResult, [this] { Edit1->setFocus(); });
}

// The result is empty after a cancel, but also after OK with an empty box, so the caller cannot
// tell the two apart.
std::string TQV_Password::AskArchivePassword(const XELWideString& member, const XELWideString& archive) {
  LabelArchive->setText(AnsiShown(archive));
  LabelFileName->setText(AnsiShown(member));
  std::string password;
  if (ShowModal() == mrOk) {
    const QString typed = Edit1->text();
    std::u16string units = typed.toStdU16String();
    const XELWideString wide(units);
    password = XELWideString::ToAnsiString(wide);
    // Every copy made on the way is overwritten before it is freed.
    XELWipeSecret(units.data(), units.size() * sizeof(char16_t));
    XELWipeSecret(const_cast<char16_t*>(wide.View().data()), wide.View().size() * sizeof(char16_t));
  }
  // Also after Cancel, Esc and the close box: nothing typed waits for the
  // next prompt.
  WipeEdit();
  return password;
}

void TQV_Password::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    ModalResult = mrCancel;
    event->accept();
    return;
  }
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // With OK disabled, Enter is swallowed and the window stays unanswered.
    if (BitBtn1->isEnabled()) ModalResult = mrOk;
    event->accept();  // no beep, no default button of its own
    return;
  }
  vcl::TForm::keyPressEvent(event);
}

bool TQV_Password::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Label4 && event->type() == QEvent::MouseButtonRelease) Label4Click();
  if (watched == Edit1 && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) {
      keyPressEvent(static_cast<QKeyEvent*>(event));
      // Returning true keeps the key from the box, so it is handled once, by the form.
      return true;
    }
  }
  return vcl::TForm::eventFilter(watched, event);
}
