/*
 * Shows one line of the open book as tagged text in a modal dialog and writes the edited text back
 * to the engine as a patch. TQV_Main::EditSelectedText hands over the engine, the selected span
 * and the line range, then opens the dialog. Line changes pass through the number field:
 * EnableControls(true) puts LineNumber there, EditParagNumChange checks it, and LoadLine fills the
 * memo and check boxes. ParseAndStore goes the other way, then reloads the line and calls
 * OnBookChanged so that the reader is laid out again. Patches are keyed by line and marks by
 * paragraph, which are two different indexes.
 */
#include "TQV_TextEdit.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "TQV_Main.h"
#include "XEL_BookStreams.h"
#include "XEL_Options.h"
#include "XEL_RenderParag.h"
#include "XEL_StartUp.h"
#include "XEL_TaggedLine.h"
#include "XEL_TextAtom.h"
#include "import/windows/TQV_PicturesEdit.h"
#include "settings/windows/XEL_Desktop.h"

// Set by the constructor and cleared by the destructor, so a plain "new" is enough to fill it;
// EditSelectedText relies on that.
TQV_TextEdit* QV_TextEdit = nullptr;

namespace {

// The keys must match those ApplyLanguage asks for; the texts are registered as language 1.
const struct {
  const char* key;
  const char16_t* text;
} kTexts[] = {
    {"TextCaption", u"Edit"},    {"Label4", u"Line Number"},  {"LabelIndent", u"Paragraph"}, {"LabelMarked", u"Marked"},
    {"ButtonImages", u"Images"}, {"ButtonRemove", u"Remove"}, {"ButtonApply", u"Apply"},     {"ButtonClose", u"Close"},
};

const char* const kTagButtons[] = {"<b>",  "</b>", "<i>",      "</i>",    "<u>",     "</u>",   "<s>",       "</s>",
                                   "<lt>", "<gt>", "<stanza>", "<split>", "<url=0>", "</url>", "<image=0>", "<p>"};

// The record of marked paragraphs (child 2306 of the book's options).
constexpr std::uint32_t kMarkedParagraphs = 2306;

}  // namespace

TQV_TextEdit::TQV_TextEdit(QWidget* parent) : QDialog(parent) {
  QV_TextEdit = this;
  setModal(true);
  for (const auto& t : kTexts) siLang1.SetText(t.key, 1, t.text);
  auto* column = new QVBoxLayout(this);
  // The tag buttons in two rows, the short style tags first: one row would
  // squeeze the longer tags below their text at the window's width.
  QHBoxLayout* tags = nullptr;
  for (const char* caption : kTagButtons) {
    // "<stanza>" is the eleventh caption, so the rows hold ten and six buttons. Renaming that tag
    // in kTagButtons without changing it here would leave one row.
    if (tags == nullptr || QString::fromLatin1(caption) == QStringLiteral("<stanza>")) {
      if (tags != nullptr) tags->addStretch(1);
      tags = new QHBoxLayout();
      tags->setSpacing(1);
      column->addLayout(tags);
    }
    auto* b = new QToolButton(this);
    b->setText(QString::fromLatin1(caption));
    // Without focus of its own a button leaves the memo's caret and selection active while it is
    // clicked.
    b->setFocusPolicy(Qt::NoFocus);
    connect(b, &QToolButton::clicked, this, [this, caption] { SpeedButton_Click(QString::fromLatin1(caption)); });
    tags->addWidget(b);
  }
  tags->addStretch(1);
  TntMemo1 = new QPlainTextEdit(this);
  column->addWidget(TntMemo1, 1);
  auto* bottom = new QHBoxLayout();
  Label4 = new QLabel(this);
  EditParagNum = new QLineEdit(QStringLiteral("0"), this);
  EditParagNum->setMaximumWidth(90);
  SpeedButton1 = new QToolButton(this);
  SpeedButton1->setArrowType(Qt::UpArrow);
  SpeedButton2 = new QToolButton(this);
  SpeedButton2->setArrowType(Qt::DownArrow);
  CheckBoxIndent = new QCheckBox(this);
  LabelIndent = new QLabel(this);
  CheckBoxMarked = new QCheckBox(this);
  LabelMarked = new QLabel(this);
  ButtonImages = new QPushButton(this);
  ButtonRemove = new QPushButton(this);
  ButtonApply = new QPushButton(this);
  ButtonClose = new QPushButton(this);
  for (QWidget* w : std::initializer_list<QWidget*>{Label4, EditParagNum, SpeedButton1, SpeedButton2, CheckBoxIndent,
                                                    LabelIndent, CheckBoxMarked, LabelMarked})
    bottom->addWidget(w);
  bottom->addStretch(1);
  column->addLayout(bottom);
  // The buttons on a row of their own, so that the longer German and French
  // captions of the row above keep their width.
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  for (QPushButton* b : {ButtonImages, ButtonRemove, ButtonApply, ButtonClose}) {
    // In a QDialog an auto-default button is pressed by Enter, so Enter in the number field would
    // otherwise trigger one of these.
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  column->addLayout(buttons);
  // Connected after the field got its "0", so construction loads no line. From here on typing and
  // setText both run EditParagNumChange.
  connect(EditParagNum, &QLineEdit::textChanged, this, [this] { EditParagNumChange(); });
  connect(SpeedButton1, &QToolButton::clicked, this, [this] {
    if (LineNumber > 0) {
      --LineNumber;
      EnableControls(true);
    }
  });
  connect(SpeedButton2, &QToolButton::clicked, this, [this] {
    if (LineNumber < LastLine) {
      ++LineNumber;
      EnableControls(true);
    }
  });
  // "clicked" is not emitted by setChecked, so LoadLine can set the box without marking the text
  // as modified.
  connect(CheckBoxIndent, &QCheckBox::clicked, this, [this] { TntMemo1->document()->setModified(true); });
  connect(CheckBoxMarked, &QCheckBox::clicked, this, [this] { CheckBoxMarkedClick(); });
  connect(ButtonApply, &QPushButton::clicked, this, [this] { ButtonApplyClick(); });
  connect(ButtonRemove, &QPushButton::clicked, this, [this] { ButtonRemoveClick(); });
  connect(ButtonImages, &QPushButton::clicked, this, [this] { ButtonImagesClick(); });
  connect(ButtonClose, &QPushButton::clicked, this, [this] { done(mrCancel); });
  // Labels have no click signal; eventFilter turns a press on these two into a toggle of the box
  // beside them. On the memo and the number field it catches Escape and F2 before they do.
  LabelIndent->installEventFilter(this);
  LabelMarked->installEventFilter(this);
  TntMemo1->installEventFilter(this);
  EditParagNum->installEventFilter(this);
  siLang1.OnLanguageChanged = [this] { ApplyLanguage(); };
  ApplyLanguage();
  // Sizes are given for 96 dpi and scaled: at 144 dpi the 640 by 365 window becomes 960 by 547.
  const int ppi = logicalDpiX() > 0 ? logicalDpiX() : 96;
  setMinimumSize(640 * ppi / 96, 160 * ppi / 96);
  resize(640 * ppi / 96, 365 * ppi / 96);
}

TQV_TextEdit::~TQV_TextEdit() {
  if (QV_TextEdit == this) QV_TextEdit = nullptr;
}

void TQV_TextEdit::ApplyLanguage() {
  auto t = [this](const char* key) { return QString::fromStdU16String(siLang1.GetText(key)); };
  setWindowTitle(t("TextCaption"));
  Label4->setText(t("Label4"));
  LabelIndent->setText(t("LabelIndent"));
  LabelMarked->setText(t("LabelMarked"));
  ButtonImages->setText(t("ButtonImages"));
  ButtonRemove->setText(t("ButtonRemove"));
  ButtonApply->setText(t("ButtonApply"));
  ButtonClose->setText(t("ButtonClose"));
}

int TQV_TextEdit::ShowModal() {
  // The line is loaded before exec shows the window, so EditParagNumChange does not trace it yet;
  // the timer does so once the event loop runs and the widgets have their places.
  FormShow();
  QTimer::singleShot(300, this, [this] {
    const QPoint p = TntMemo1->mapToGlobal(QPoint(0, 0));
    XELStartTrace("textedit memo " + std::to_string(p.x()) + " " + std::to_string(p.y()) + " " +
                  std::to_string(TntMemo1->width()) + " " + std::to_string(TntMemo1->height()));
    const QPoint n = SpeedButton2->mapToGlobal(QPoint(0, 0));
    XELStartTrace("textedit next " + std::to_string(n.x()) + " " + std::to_string(n.y()) + " " +
                  std::to_string(SpeedButton2->width()) + " " + std::to_string(SpeedButton2->height()));
    TraceLine();
  });
  return exec() == mrOk ? mrOk : mrCancel;
}

void TQV_TextEdit::TraceLine() {
  // The line shown, for drivers of the running program.
  QString text = TntMemo1->toPlainText();
  text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  XELStartTrace("textedit line " + std::to_string(LineNumber) + (LineHasPatch() ? " patched " : " original ") +
                text.toStdString());
}

void TQV_TextEdit::FormShow() {
  EditParagNumChange();
  TntMemo1->setFocus();
}

// The colour is 0x00BBGGRR, red in the lowest byte: 0x8080FF gives red 255, green 128, blue 128.
// 0xFFFFFFFF is no colour but restores the field's default style.
void TQV_TextEdit::SetNumberColour(std::uint32_t bgr) {
  if (bgr == 0xFFFFFFFF) {
    EditParagNum->setStyleSheet(QString());
    return;
  }
  const QColor c(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF), static_cast<int>(bgr >> 16));
  EditParagNum->setStyleSheet(QStringLiteral("background-color: %1;").arg(c.name()));
}

bool TQV_TextEdit::LineHasPatch() const {
  return Engine != nullptr && LineNumber >= 0 &&
         Engine->EditedParagraphs.Find(static_cast<std::uint32_t>(LineNumber)) != nullptr;
}

// Text that is no number counts as -1 and is refused like a number beyond LastLine: the field
// changes colour, while LineNumber and the memo stay on the last valid line. A valid number loads
// its line, which replaces whatever the memo held.
void TQV_TextEdit::EditParagNumChange() {
  bool ok = false;
  const int n = EditParagNum->text().trimmed().toInt(&ok);
  const int number = ok ? n : -1;
  if (number < 0 || number > LastLine) {
    SetNumberColour(0x8080FF);
  } else {
    LineNumber = number;
    ButtonRemove->setEnabled(LineHasPatch());
    LoadLine();
    SetNumberColour(LineHasPatch() ? 0x80FF80 : 0xFFFFFFFF);
    if (isVisible()) TraceLine();
  }
  // Must pass false: with true, EnableControls would find the text unchanged and call this method
  // again without end.
  EnableControls(false);
}

void TQV_TextEdit::EnableControls(bool setText) {
  if (setText) {
    const QString text = QString::number(LineNumber);
    // setText emits textChanged only when the text differs. Reopening the dialog on the line it
    // last showed would therefore load nothing without the direct call below.
    if (EditParagNum->text() != text)
      EditParagNum->setText(text);  // runs EditParagNumChange
    else
      EditParagNumChange();
    return;
  }
  SpeedButton1->setEnabled(LineNumber > 0);
  SpeedButton2->setEnabled(LineNumber < LastLine);
}

void TQV_TextEdit::LoadLine() {
  CheckBoxIndent->setChecked(false);
  if (Engine == nullptr || LineNumber < 0 || LineNumber > LastLine || LineNumber + 1 >= Engine->LineIndex.count) {
    TntMemo1->setPlainText(QString());
    TntMemo1->document()->setModified(false);
    return;
  }
  const std::int64_t start = Engine->LineIndex.PositionAt(LineNumber);
  const std::int64_t end = Engine->LineIndex.PositionAt(LineNumber + 1);
  ParagraphNumber = Engine->ParagraphIndex.Locate(start);
  // Indent and mark belong to a whole paragraph. They are offered only when the line starts
  // exactly where its paragraph does; a line further inside one gets disabled boxes.
  const bool startsParagraph = ParagraphNumber >= 0 && Engine->ParagraphIndex.PositionAt(ParagraphNumber) == start;
  CheckBoxIndent->setEnabled(startsParagraph);
  LabelIndent->setEnabled(startsParagraph);

  // The reader also gets the edited paragraphs, so a line with a patch shows its patched text.
  XELTextAtomRead reader(Engine->TextStream, start, end, &Engine->LineIndex, &Engine->EditedParagraphs);
  const XELTaggedText tagged = XELLoadTaggedLine(reader, SelectionStart, SelectionEnd);
  CheckBoxIndent->setChecked(tagged.indent);
  TntMemo1->setPlainText(QString::fromStdU16String(tagged.text));
  if (tagged.selectionStart >= 0) {
    QTextCursor c = TntMemo1->textCursor();
    // The memo counts a CR LF as one line break.
    auto memoOffset = [&tagged](std::int32_t at) {
      // Takes one off for each CR LF pair that lies wholly before the offset. In "ab", CR, LF,
      // "cd" the "c" is at 4 in the tagged text and at 3 in the memo.
      std::int32_t n = at;
      for (std::int32_t i = 0; i + 1 < at && i + 1 < static_cast<std::int32_t>(tagged.text.size()); ++i)
        if (tagged.text[static_cast<std::size_t>(i)] == u'\r' && tagged.text[static_cast<std::size_t>(i) + 1] == u'\n')
          --n;
      return n;
    };
    c.setPosition(memoOffset(tagged.selectionStart));
    // An end before the start means that no usable end was found in this line; the selection then
    // runs to the end of the text.
    const std::int32_t stop = tagged.selectionEnd >= tagged.selectionStart
                                  ? tagged.selectionEnd
                                  : static_cast<std::int32_t>(tagged.text.size());
    // characterCount includes the document's closing separator, so the last valid cursor position
    // is one less. KeepAnchor turns the move into a selection from the position set above.
    c.setPosition(std::min(memoOffset(stop), static_cast<int>(TntMemo1->document()->characterCount() - 1)),
                  QTextCursor::KeepAnchor);
    TntMemo1->setTextCursor(c);
  }
  // From here the flag stands for the user's own changes, which ButtonApplyClick tests.
  TntMemo1->document()->setModified(false);

  // While this is set, CheckBoxMarkedClick does not go on to ParseAndStore.
  settingMark_ = true;
  const XELOpt* marks = Engine->BookOptions.Find(kMarkedParagraphs);
  // Marks are looked up by ParagraphNumber, not by LineNumber as the patches are.
  const XELOpt* mark =
      startsParagraph && marks != nullptr ? marks->Find(static_cast<std::uint32_t>(ParagraphNumber)) : nullptr;
  if (mark != nullptr) {
    MarkValue = mark->AsInt();
    CheckBoxMarked->setChecked(true);
  } else {
    // -1 stands for "no mark". On a line inside a paragraph MarkValue keeps its earlier value,
    // which ParseAndStore ignores because the box is disabled there.
    if (startsParagraph) MarkValue = -1;
    CheckBoxMarked->setChecked(false);
  }
  CheckBoxMarked->setEnabled(startsParagraph);
  LabelMarked->setEnabled(startsParagraph);
  settingMark_ = false;
}

// With store the memo becomes the line's patch and the mark is brought up to date; without it only
// the mark is written, from a parse of the memo's present text.
void TQV_TextEdit::ParseAndStore(bool store) {
  if (Engine == nullptr || LineNumber < 0) return;
  // The memo writes line breaks as LF; the parse reads them as paragraph ends.
  const XELParsedLine parsed =
      XELParseTaggedText(TntMemo1->toPlainText().toStdU16String(), CheckBoxIndent->isChecked());
  if (store)
    Engine->EditedParagraphs.SetBlob(static_cast<std::uint32_t>(LineNumber), parsed.atoms.data(),
                                     static_cast<std::uint32_t>(parsed.atoms.size()));
  if (CheckBoxMarked->isEnabled() && ParagraphNumber >= 0) {
    // The mark holds the parse's "words" value and is written only when that changed: with
    // MarkValue 12, a parse giving 15 writes 15 and one giving 12 writes nothing.
    if (CheckBoxMarked->isChecked() && MarkValue != parsed.words) {
      Engine->BookOptions.FindOrAdd(kMarkedParagraphs)
          ->SetInt(static_cast<std::uint32_t>(ParagraphNumber), parsed.words);
      if (store) MarkValue = parsed.words;
    } else if (!CheckBoxMarked->isChecked() && MarkValue != -1) {
      // A mark is removed by deleting its record; deleting a null result of Find does nothing.
      if (XELOpt* marks = Engine->BookOptions.Find(kMarkedParagraphs))
        delete marks->Find(static_cast<std::uint32_t>(ParagraphNumber));
      MarkValue = -1;
    }
  }
  // Loads the line again from the book, which also renews MarkValue, the field's colour and the
  // Remove button. OnBookChanged comes last because its layout must see the finished change.
  EditParagNumChange();
  if (OnBookChanged) OnBookChanged();
}

void TQV_TextEdit::ButtonApplyClick() {
  // The indent box sets the modified flag by hand, so a change of indent alone can be applied too.
  if (LineNumber >= 0 && TntMemo1->document()->isModified()) ParseAndStore(true);
}

void TQV_TextEdit::CheckBoxMarkedClick() {
  if (!settingMark_) ParseAndStore(false);
}

// Drops the line's patch and shows the text read without it; the paragraph's mark is left alone.
// LoadLine is called directly, not through EditParagNumChange, so the colour and the button are
// reset here.
void TQV_TextEdit::ButtonRemoveClick() {
  if (Engine != nullptr && LineNumber >= 0) {
    delete Engine->EditedParagraphs.Find(static_cast<std::uint32_t>(LineNumber));
    LoadLine();
  }
  SetNumberColour(0xFFFFFFFF);
  ButtonRemove->setEnabled(false);
  if (OnBookChanged) OnBookChanged();
}

void TQV_TextEdit::ButtonImagesClick() {
  // The result of "new" is not kept: the next line counts on the constructor to set QV_ImagesEdit,
  // as this dialog's own constructor does for QV_TextEdit.
  if (QV_ImagesEdit == nullptr) new TQV_ImagesEdit(this);
  if (QV_Main != nullptr && QV_ImagesEdit->Book == nullptr) QV_ImagesEdit->Book = &QV_Main->OpenBook;
  QV_ImagesEdit->ShowModal();
}

void TQV_TextEdit::SpeedButton_Click(const QString& tag) {
  // One undoable edit in place of the selection.
  TntMemo1->textCursor().insertText(tag);
  TntMemo1->setFocus();
}

// Shared by keyPressEvent and eventFilter; true means the key is used up. Escape closes without
// applying.
bool TQV_TextEdit::FormKeyDown(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    done(mrCancel);
    return true;
  }
  if (e->key() == Qt::Key_F2 && (e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) == 0) {
    ButtonApplyClick();
    return true;
  }
  return false;
}

void TQV_TextEdit::keyPressEvent(QKeyEvent* e) {
  if (!FormKeyDown(e)) QDialog::keyPressEvent(e);
}

bool TQV_TextEdit::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::KeyPress && FormKeyDown(static_cast<QKeyEvent*>(e))) return true;
  if (e->type() == QEvent::MouseButtonPress) {
    if (watched == LabelIndent && CheckBoxIndent->isEnabled()) {
      // setChecked emits no "clicked", so what the box's own handler would do is done here by
      // hand, and likewise for the mark below.
      CheckBoxIndent->setChecked(!CheckBoxIndent->isChecked());
      TntMemo1->document()->setModified(true);
      return true;
    }
    if (watched == LabelMarked && CheckBoxMarked->isEnabled()) {
      CheckBoxMarked->setChecked(!CheckBoxMarked->isChecked());
      CheckBoxMarkedClick();
      return true;
    }
  }
  return QDialog::eventFilter(watched, e);
}

// ---------------------------------------------------------------------------
// "Edit Selected Text" of the reading window.

void TQV_Main::EditSelectedText() {
  if (Engine.SelectionStart == nullptr || Engine.TextStream == nullptr) return;
  // Pictures carry no text position: the first and last words that do
  // give the paragraph and the span.
  std::vector<std::int64_t> positions;
  // The walk includes SelectionEnd itself and stops after it, or at the end of the list.
  for (const XELRenderWordObject* w = Engine.SelectionStart; w != nullptr;
       w = w == Engine.SelectionEnd ? nullptr : w->Next())
    positions.push_back(w->StartPos);
  const XELSelectedParagraph selected = XELFindSelectedParagraph(positions, Engine.LineIndex);
  if (!selected.found) return;
  const std::int64_t first = selected.start;
  const std::int64_t last = selected.end;
  const std::int32_t line = selected.paragraph;
  // Made once, as a child of the main window that also deletes it, and reused by later calls. The
  // fields below are therefore set anew on each opening.
  if (QV_TextEdit == nullptr) new TQV_TextEdit(this);
  TQV_TextEdit& dialog = *QV_TextEdit;
  dialog.Engine = &Engine;
  dialog.OnBookChanged = [this] {
    if (Engine.Measure != nullptr) Engine.Relayout();
    InvalidateView();
  };
  // The text as the reader shows it now: the font of the current text type.
  const std::int32_t textType = Options.GetBookMode() != 0 ? 2 : Options.GetScrollFontWidth() == 1 ? 0 : 1;
  dialog.TntMemo1->setFont(CreateTextFont(textType).ToQFont());
  QPalette palette = dialog.TntMemo1->palette();
  palette.setColor(QPalette::Text, palette.color(QPalette::WindowText));
  dialog.TntMemo1->setPalette(palette);
  dialog.SelectionStart = first;
  dialog.SelectionEnd = last;
  // The last index entry only ends the last line: 10 entries give 8, and an index of none or one
  // gives 0.
  dialog.LastLine = std::max(Engine.LineIndex.count - 2, 0);
  dialog.LineNumber = line;
  // Loads the line, so the engine, the span, LastLine and LineNumber must all be set before it.
  dialog.EnableControls(true);
  dialog.ShowModal();
  // Lays out and repaints once more after closing, whether or not anything was applied.
  dialog.OnBookChanged();
}
