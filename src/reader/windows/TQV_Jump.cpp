/*
 * Compares the open book with an imported position, field by field, and records what the user
 * decides. LoadPosition has to come before ShowModal, because the colours are worked out in
 * FormShowHandler, the show callback, from the texts then in the fields. The buttons and Esc only
 * set ModalResult. The widgets are the sole store of the imported values, and NewPosition reads
 * them back from there.
 */
#include "TQV_Jump.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "TQV_Main.h"
#include "XELStringUtils.h"
#include "XEL_FilesSystem.h"
#include "XEL_PosFile.h"
#include "platform/vcl/vcl_english_texts.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/vcl/vcl_widget_texts.h"

TQV_JumpPos* QV_JumpPos = nullptr;

namespace {

QString Q(const XELWideString& text) {
  return QString::fromStdU16String(std::u16string(text.View()));
}

}  // namespace

TQV_JumpPos::TQV_JumpPos(QWidget* parent) : vcl::TForm(parent) {
  // A later instance leaves the pointer alone, and the destructor clears it only when it points to
  // the dialog being destroyed.
  if (QV_JumpPos == nullptr) QV_JumpPos = this;
  setObjectName(QStringLiteral("QV_JumpPos"));
  static constexpr vcl::EnglishText kEnglish[] = {
      {"TextCaption", u"Import Position"},
      {"GroupCurrent", u"Current State"},
      {"GroupNew", u"New Position"},
      {"LabelFile", u"Book FileName"},
      {"LabelPosition", u"Position"},
      {"LabelAuthor", u"Author"},
      {"LabelTitle", u"Title"},
      {"LabelText", u"Text"},
      {"ButtonSearch", u"Search"},
      {"ButtonGo", u"Jump"},
      {"ButtonClose", u"Close"},
  };
  vcl::SetEnglishTexts(siLang1, kEnglish);
  SetCaption(Text("TextCaption"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  resize(585, 401);

  auto* client = new QWidget(this);
  setCentralWidget(client);
  auto* column = new QVBoxLayout(client);
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(11);
  // Adds one row, a label and a read-only edit, and returns the edit. Both start as children of
  // client, but adding them to the grid moves them under the group box that holds it.
  const auto field = [&](QGridLayout* grid, int row, const char* label) {
    auto* edit = new QLineEdit(client);
    edit->setReadOnly(true);
    edit->setFont(font);
    edit->setAutoFillBackground(true);
    grid->addWidget(vcl::Named(new QLabel(Text(label), client), label), row, 0);
    grid->addWidget(edit, row, 1);
    return edit;
  };
  auto* current = vcl::Named(new QGroupBox(Text("GroupCurrent"), client), "GroupCurrent");
  auto* currentGrid = new QGridLayout(current);
  TntEditBookFileName = field(currentGrid, 0, "LabelFile");
  TntEditPosition = field(currentGrid, 1, "LabelPosition");
  TntEditAuthor = field(currentGrid, 2, "LabelAuthor");
  TntEditTitle = field(currentGrid, 3, "LabelTitle");
  column->addWidget(current);
  auto* imported = vcl::Named(new QGroupBox(Text("GroupNew"), client), "GroupNew");
  auto* newGrid = new QGridLayout(imported);
  TntEditBookFileNameImport = field(newGrid, 0, "LabelFile");
  TntEditPositionImport = field(newGrid, 1, "LabelPosition");
  TntEditAuthorImport = field(newGrid, 2, "LabelAuthor");
  TntEditTitleImport = field(newGrid, 3, "LabelTitle");
  TntMemoFragment = new QPlainTextEdit(imported);
  TntMemoFragment->setReadOnly(true);
  TntMemoFragment->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  newGrid->addWidget(vcl::Named(new QLabel(Text("LabelText"), imported), "LabelText"), 4, 0);
  newGrid->addWidget(TntMemoFragment, 4, 1);
  // The stretch of 1 gives spare height to this group, so the text fragment grows with the window
  // while the upper group does not.
  column->addWidget(imported, 1);
  auto* buttons = new QHBoxLayout;
  ButtonSearch = vcl::Named(new QPushButton(Text("ButtonSearch"), client), "ButtonSearch");
  ButtonGo = vcl::Named(new QPushButton(Text("ButtonGo"), client), "ButtonGo");
  ButtonClose = vcl::Named(new QPushButton(Text("ButtonClose"), client), "ButtonClose");
  buttons->addWidget(ButtonSearch);
  buttons->addStretch(1);
  buttons->addWidget(ButtonGo);
  buttons->addWidget(ButtonClose);
  column->addLayout(buttons);
  // The three handlers neither hide nor close the window; they only leave a result in ModalResult,
  // which ShowModal hands to XELShowDialogModal.
  connect(ButtonSearch, &QPushButton::clicked, this, [this] { ModalResult = mrRetry; });
  connect(ButtonGo, &QPushButton::clicked, this, [this] { ModalResult = mrOk; });
  connect(ButtonClose, &QPushButton::clicked, this, [this] { ModalResult = mrCancel; });
  siLang1.OnLanguageChanged = [this] { SetCaption(Text("TextCaption")); };
  vcl::LocaliseWidgetTexts(this, siLang1);
}

TQV_JumpPos::~TQV_JumpPos() {
  if (QV_JumpPos == this) QV_JumpPos = nullptr;
}

QString TQV_JumpPos::Text(const char* key) const {
  return QString::fromStdU16String(siLang1.GetText(key));
}

// Overwrites all the imported fields even when the record names no book, so the result tells the
// caller whether they are worth showing. The colours stay as they were until FormShowHandler runs.
bool TQV_JumpPos::LoadPosition(const XELXMLData& record) {
  XELPosFileFields f;
  const bool named = XELInterpretPosFile(record, f);
  TntEditBookFileNameImport->setText(Q(f.fileName));
  TntEditPositionImport->setText(Q(f.percent));
  TntEditAuthorImport->setText(Q(f.author));
  TntEditTitleImport->setText(Q(f.title));
  QString fragment = Q(f.fragment);
  // The memo holds plain line feeds, and NewPosition turns them back: "a\r\nb" is shown as "a\nb"
  // and returned as "a\r\nb". A lone "\n" in the file would also come back as "\r\n".
  fragment.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  TntMemoFragment->setPlainText(fragment);
  return named;
}

// Rebuilds the record from the widgets, so it is meaningful only after LoadPosition. The percent
// stays text here and is not checked for range.
XELPosFileFields TQV_JumpPos::NewPosition() const {
  const auto text = [](const QLineEdit* e) { return XELWideString(e->text().toStdU16String()); };
  XELPosFileFields f;
  f.fileName = text(TntEditBookFileNameImport);
  f.author = text(TntEditAuthorImport);
  f.title = text(TntEditTitleImport);
  f.percent = text(TntEditPositionImport);
  f.fragment = XELWideString(
      TntMemoFragment->toPlainText().replace(QStringLiteral("\n"), QStringLiteral("\r\n")).toStdU16String());
  return f;
}

std::int32_t TQV_JumpPos::ShowModal() {
  return XELShowDialogModal(
      *this, ModalResult, [this] { FormShowHandler(); }, [] {});
}

// Reads the same palette role that Mark and MarkPlain write.
QColor TQV_JumpPos::FieldColor(const QLineEdit* edit) {
  return edit->palette().color(QPalette::Base);
}

// Red is in the lowest byte, so kDifferent, 0x0000FF, splits into 255, 0, 0 and kUsable, 0x00FF00,
// into 0, 255, 0. Passing an RGB value in the usual order would swap red and blue.
void TQV_JumpPos::Mark(QLineEdit* edit, std::uint32_t bgr) {
  QPalette p = edit->palette();
  p.setColor(QPalette::Base, QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF));
  edit->setPalette(p);
}

// Takes the dialog's own button colour, which removes a mark left by an earlier showing.
void TQV_JumpPos::MarkPlain(QLineEdit* edit) {
  QPalette p = edit->palette();
  p.setColor(QPalette::Base, palette().color(QPalette::Button));
  edit->setPalette(p);
}

void TQV_JumpPos::FormShowHandler() {
  // What saving a position file would write now: an unchanged book and
  // position give equal texts.
  const TQV_Main* m = Main != nullptr ? Main : QV_Main;
  XELWideString fragment;
  // The cast is needed because m is a const pointer and GetPositionFragment is not a const method.
  // Only the position is used and the fragment is dropped; -1 leaves the position field empty.
  const std::int32_t position = m != nullptr ? const_cast<TQV_Main*>(m)->GetPositionFragment(fragment) : -1;
  if (m != nullptr) {
    TntEditBookFileName->setText(Q(XELPosFileName(XELExtractFileNameNoExt(m->Options.GetCurrentBookFileName()))));
    TntEditAuthor->setText(Q(XELPosFileText(m->Options.GetCurrentAuthor())));
    TntEditTitle->setText(Q(XELPosFileText(m->Options.GetCurrentTitle())));
  }
  TntEditPosition->setText(position < 0 ? QString() : QString::fromStdString(XELPosPercentText(position)));

  const std::pair<QLineEdit*, QLineEdit*> texts[] = {{TntEditBookFileName, TntEditBookFileNameImport},
                                                     {TntEditAuthor, TntEditAuthorImport},
                                                     {TntEditTitle, TntEditTitleImport}};
  // The match is exact and case-sensitive on the displayed texts, and two empty fields count as
  // equal.
  for (const auto& [own, imported] : texts) {
    if (own->text() == imported->text())
      MarkPlain(imported);
    else
      Mark(imported, kDifferent);
  }
  MarkPlain(TntEditPosition);
  // Equal texts mean there is nowhere to jump, so the mark is cleared and the focus is left where
  // it is.
  if (TntEditPosition->text() == TntEditPositionImport->text()) {
    MarkPlain(TntEditPositionImport);
    return;
  }
  // Both ends are allowed: 0 and 100 are marked usable and move the focus to Jump, while 100.5 or
  // -1 is marked different and moves it to Close.
  const double p = XELPosPercentValue(XELWideString(TntEditPositionImport->text().toStdU16String()));
  if (p >= 0 && p <= 100) {
    Mark(TntEditPositionImport, kUsable);
    ButtonGo->setFocus();
  } else {
    Mark(TntEditPositionImport, kDifferent);
    ButtonClose->setFocus();
  }
}

void TQV_JumpPos::keyPressEvent(QKeyEvent* event) {
  // Esc gives the same result as Close, whatever modifiers are held, and does not reach the base
  // class.
  if (event->key() == Qt::Key_Escape) {
    ModalResult = mrCancel;
    return;
  }
  vcl::TForm::keyPressEvent(event);
}
