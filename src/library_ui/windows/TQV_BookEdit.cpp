/*
 * Runs the modal dialog that edits a book's author, title, series, number, category and comments
 * beside a list of the book's text lines. ShowModal calls FormShow, which points InfoLines at the
 * lines and fills the combos, and then runs the event loop. A click in the view, or Ctrl or Alt
 * with a digit, hands a line to PickLine, which puts it into the field numbered by ActiveField.
 * Focus changes move ActiveField through eventFilter, and the small lettered buttons rework text
 * through SpeedButtonClick. BookRecord and Library may both be null and are read when the dialog
 * is shown, so they have to be set before ShowModal.
 */
#include "TQV_BookEdit.h"

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <chrono>

#include "XELStringUtils.h"
#include "XEL_BookEdit.h"
#include "XEL_Library.h"
#include "XEL_LibrarySimilar.h"
#include "XEL_MarkupTables.h"
#include "XEL_Options.h"
#include "XEL_StartUp.h"

TQV_LibEdit* QV_LibEdit = nullptr;

namespace {

QString Q(const std::u16string& text) {
  return QString::fromStdU16String(text);
}
std::u16string U(const QString& text) {
  return text.toStdU16String();
}

// Default texts, looked up by key. There is no "Label6", which matches the index that BuildForm
// skips when it creates the labels.
const struct {
  const char* key;
  const char16_t* text;
} kTexts[] = {
    {"TextCaption", u"Edit book info"},
    {"Label1", u"Series"},
    {"Label2", u"Number"},
    {"Label3", u"Author"},
    {"Label4", u"Title"},
    {"Label5", u"Category"},
    {"Label7", u"Comments"},
    {"BitBtnCancelNext", u"Cancel+Next"},
    {"BitBtnOKNext", u"&OK+Next"},
    {"BitBtnCancel", u"Cancel"},
    {"BitBtnOK", u"&OK"},
    {"Filename", u"Filename: "},
    {"FileSize", u"File Size: "},
};

// The view's background: red 209, green 211, blue 197.
const QColor kViewBackground(209, 211, 197);
// The same green as the #00FF00 in SetActiveField's style sheet; change the two together to keep
// the hovered line and the active field alike.
const QColor kHighlight(0, 255, 0);

// A memo's or edit's selection, or its whole text.
struct Source {
  std::u16string text;
  bool selection = false;
  // Counted in document positions, not in characters of `text`: a line break is one position but
  // two characters here. Two selected lines "a" and "b" give the text "a\r\nb" of 4 characters and
  // a length of 3.
  int start = 0, length = 0;
};

Source SourceOf(QPlainTextEdit* memo) {
  Source s;
  QTextCursor c = memo->textCursor();
  if (c.hasSelection()) {
    s.selection = true;
    s.start = c.selectionStart();
    // Qt returns a selection's line breaks as U+2029, which is replaced so that the case functions
    // see ordinary line ends.
    s.text = U(c.selectedText().replace(QChar(0x2029), QStringLiteral("\r\n")));
    s.length = c.selectionEnd() - c.selectionStart();
  } else {
    s.text = U(memo->toPlainText());
  }
  return s;
}

// Inserting over a selection replaces it and leaves nothing selected, so the span is selected
// again from the stored positions and a further button press acts on it. textCursor() returns a
// copy, which is why the changed cursor has to be handed back with setTextCursor.
void WriteBack(QPlainTextEdit* memo, const Source& s, const std::u16string& result) {
  if (s.selection) {
    QTextCursor c = memo->textCursor();
    c.insertText(Q(result));
    c.setPosition(s.start);
    c.setPosition(s.start + s.length, QTextCursor::KeepAnchor);
    memo->setTextCursor(c);
  } else {
    memo->setPlainText(Q(result));
  }
  memo->document()->setModified(true);
}

// setText drops the selection and clears the modified mark of a QLineEdit, so both are set again
// afterwards. Without a selection, `start` and `length` are ignored.
void WriteBack(QLineEdit* edit, bool selection, int start, int length, const std::u16string& result) {
  if (selection) {
    QString t = edit->text();
    t.replace(start, length, Q(result));
    edit->setText(t);
    edit->setSelection(start, length);
  } else {
    edit->setText(Q(result));
  }
  edit->setModified(true);
}

// Actions 0 to 4 are the buttons A to E of a row; another number returns the text unchanged.
// Action 0 toggles: "Abc" is not all upper case and becomes "ABC", and the next press gives "abc".
std::u16string CaseAction(std::int32_t action, const std::u16string& s) {
  switch (action) {
    case 0:
      return XELUpperCaseW(s) == s ? XELLowerCaseW(s) : XELUpperCaseW(s);
    case 1:
      return XELCapitaliseWordsW(s);
    case 2:
      return XELCapitaliseLinesW(s);
    case 3:
      return XELCapitaliseWordsLastUpperW(s);
    case 4:
      return XELMoveLastWordFirst(s);
    default:
      return s;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// The book view.

TXELBookView::TXELBookView(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  // Without tracking, Qt reports moves only while a button is held, and the line under the pointer
  // would not be highlighted.
  setMouseTracking(true);
  resize(256, 256);
}

void TXELBookView::paintEvent(QPaintEvent*) {
  if (!isVisible() || !OnPaint) return;
  QPainter painter(this);
  OnPaint(painter);
}

void TXELBookView::mousePressEvent(QMouseEvent* e) {
  setFocus(Qt::MouseFocusReason);
  if (OnMouseDown) OnMouseDown(e->button(), e->position().toPoint().x(), e->position().toPoint().y());
}

void TXELBookView::mouseMoveEvent(QMouseEvent* e) {
  if (OnMouseMove) OnMouseMove(e->position().toPoint().x(), e->position().toPoint().y());
}

void TXELBookView::wheelEvent(QWheelEvent* e) {
  if (OnMouseWheel) OnMouseWheel(e->angleDelta().y());
  // Accepted even without a handler, so that the wheel event does not travel on to the parent.
  e->accept();
}

void TXELBookView::leaveEvent(QEvent*) {
  if (OnLeave) OnLeave();
}

void TXELBookView::focusInEvent(QFocusEvent* e) {
  FocusFlag = true;
  QWidget::focusInEvent(e);
}

void TXELBookView::focusOutEvent(QFocusEvent* e) {
  FocusFlag = false;
  QWidget::focusOutEvent(e);
}

// ---------------------------------------------------------------------------
// The editor.

TQV_LibEdit::TQV_LibEdit(QWidget* parent) : QDialog(parent) {
  QV_LibEdit = this;
  setModal(true);
  setWindowFlag(Qt::WindowMaximizeButtonHint, true);
  // The texts have to be in place before ApplyLanguage reads them below, and BuildForm has to come
  // before it too, because ApplyLanguage writes to the buttons without testing them for null.
  for (const auto& t : kTexts) siLang1.SetText(t.key, 1, t.text);
  BuildForm();
  siLang1.OnLanguageChanged = [this] { ApplyLanguage(); };
  ApplyLanguage();
  // Scales the minimum size with the screen: 96 dpi gives 640 x 400, 120 dpi gives 800 x 500. The
  // starting size is at least 760 x 560, so at 120 dpi it is 800 x 560.
  const int ppi = logicalDpiX() > 0 ? logicalDpiX() : 96;
  setMinimumSize(640 * ppi / 96, 400 * ppi / 96);
  resize(minimumSize().expandedTo(QSize(760, 560)));
}

TQV_LibEdit::~TQV_LibEdit() {
  // Cleared only while it still points here, since a dialog created later has put its own address
  // there.
  if (QV_LibEdit == this) QV_LibEdit = nullptr;
}

void TQV_LibEdit::BuildForm() {
  auto* column = new QVBoxLayout(this);
  LabelFileName = new QLabel(this);
  column->addWidget(LabelFileName);
  auto* middle = new QHBoxLayout();
  BookView = new TXELBookView(this);
  QFont viewFont(QStringLiteral("Courier New"));
  viewFont.setPointSize(12);
  BookView->setFont(viewFont);
  const QFontMetrics metrics(viewFont);
  // The height of one row in pixels. Painting, hit testing and scrolling all divide or multiply by
  // it, so they agree on where a row lies.
  LineHeight = std::max(metrics.boundingRect(QStringLiteral("A1")).height(), metrics.height());
  NumberColumnWidth = metrics.horizontalAdvance(QStringLiteral("0 ")) + 4;
  ScrollBoxInfo = new QScrollBar(Qt::Vertical, this);
  ScrollBoxInfo->setSingleStep(LineHeight);
  middle->addWidget(BookView, 1);
  middle->addWidget(ScrollBoxInfo);
  column->addLayout(middle, 1);
  BookView->OnPaint = [this](QPainter& p) { PaintBookView(p); };
  BookView->OnMouseDown = [this](Qt::MouseButton b, int, int y) { BookViewMouseDown(b, y); };
  // The view takes the focus on a mere move, yet the active field stays as it is: the view has no
  // "field" property, so eventFilter leaves ActiveField alone. A following click therefore still
  // fills the field chosen before.
  BookView->OnMouseMove = [this](int, int y) {
    HoverY = y;
    Hovering = true;
    BookView->setFocus();
    BookView->update();
  };
  BookView->OnLeave = [this] {
    Hovering = false;
    BookView->update();
  };
  // One wheel event moves by one row whatever the size of its delta; the scroll bar itself keeps
  // the value within its range.
  BookView->OnMouseWheel = [this](int delta) {
    if (delta == 0) return;
    ScrollBoxInfo->setValue(ScrollBoxInfo->value() + (delta < 0 ? LineHeight : -LineHeight));
    BookView->update();
  };
  connect(ScrollBoxInfo, &QScrollBar::valueChanged, this, [this] { BookView->update(); });

  auto* main = new QWidget(this);
  main->setFixedHeight(200);
  auto* grid = new QGridLayout(main);
  grid->setContentsMargins(0, 0, 0, 0);
  for (int i = 0; i < 7; ++i) {
    // Index 5 has no label, so ApplyLanguage tests each entry for null before use.
    if (i == 5) continue;
    FieldLabels[i] = new QLabel(main);
    FieldLabels[i]->setObjectName(QStringLiteral("Label%1").arg(i + 1));
    FieldLabels[i]->installEventFilter(this);
  }
  TntMemoAuthor = new QPlainTextEdit(main);
  TntEditTitle = new QLineEdit(main);
  TntEditSeries = new QLineEdit(main);
  TntEditNumber = new QLineEdit(main);
  TntMemoCategory = new QPlainTextEdit(main);
  TntMemoComments = new QPlainTextEdit(main);
  TntComboBoxAuthor = new QComboBox(main);
  TntComboBoxCategory = new QComboBox(main);
  for (QComboBox* c : {TntComboBoxAuthor, TntComboBoxCategory}) {
    c->setMaxVisibleItems(32);
    c->setFont(QFont(QStringLiteral("Arial")));
  }
  // Builds a row of buttons lettered from A. The tag holds both numbers, so the third button of
  // group 3 is 3 * 100 + 2 = 302, and SpeedButtonClick takes it apart again.
  auto speedRow = [&](int group, int count) {
    auto* row = new QHBoxLayout();
    row->setSpacing(1);
    for (int a = 0; a < count; ++a) {
      auto* b = new QToolButton(main);
      b->setText(QString(QChar(u'A' + a)));
      b->setProperty("tag", group * 100 + a);
      // A press must not take the focus from the text field, because SpeedButtonClick asks which
      // series edit has the focus.
      b->setFocusPolicy(Qt::NoFocus);
      b->setAutoRaise(true);
      connect(b, &QToolButton::clicked, this, [this, tag = group * 100 + a] { SpeedButtonClick(tag); });
      SpeedButtons.push_back(b);
      row->addWidget(b);
    }
    row->addStretch(1);
    return row;
  };
  // Each group of three gets a parent widget of its own: Qt makes radio buttons exclusive among
  // siblings, so with a shared parent the author and category choices would switch each other off.
  auto radios = [&](QRadioButton*(&group)[3]) {
    auto* box = new QWidget(main);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    const char16_t* captions[3] = {u"=", u"+", u"-"};
    for (int i = 0; i < 3; ++i) {
      group[i] = new QRadioButton(Q(captions[i]), box);
      row->addWidget(group[i]);
    }
    group[0]->setChecked(true);
    return box;
  };
  // Left: category and comments; right: author, title, series, number.
  grid->addWidget(FieldLabels[4], 0, 0);
  grid->addLayout(speedRow(3, 5), 0, 1);
  grid->addWidget(radios(RadioGroupCategory), 0, 2);
  grid->addWidget(TntMemoCategory, 1, 0, 1, 3);
  grid->addWidget(TntComboBoxCategory, 2, 0, 1, 3);
  grid->addWidget(FieldLabels[6], 3, 0);
  grid->addLayout(speedRow(4, 6), 3, 1, 1, 2);
  grid->addWidget(TntMemoComments, 4, 0, 2, 3);
  grid->addWidget(FieldLabels[2], 0, 3);
  grid->addLayout(speedRow(0, 6), 0, 4);
  grid->addWidget(radios(RadioGroupAuthor), 0, 5);
  grid->addWidget(TntMemoAuthor, 1, 3, 1, 3);
  grid->addWidget(TntComboBoxAuthor, 2, 3, 1, 3);
  grid->addWidget(FieldLabels[3], 3, 3);
  grid->addLayout(speedRow(1, 6), 3, 4, 1, 2);
  grid->addWidget(TntEditTitle, 4, 3, 1, 3);
  auto* seriesRow = new QHBoxLayout();
  seriesRow->addWidget(FieldLabels[0]);
  seriesRow->addWidget(TntEditSeries, 3);
  seriesRow->addWidget(FieldLabels[1]);
  seriesRow->addWidget(TntEditNumber, 1);
  seriesRow->addLayout(speedRow(2, 5));
  grid->addLayout(seriesRow, 5, 3, 1, 3);
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(3, 1);
  column->addWidget(main);

  auto* buttons = new QHBoxLayout();
  BitBtnCancelNext = new QPushButton(this);
  BitBtnOKNext = new QPushButton(this);
  BitBtnCancel = new QPushButton(this);
  BitBtnOK = new QPushButton(this);
  BitBtnOKNext->setToolTip(QStringLiteral("Ctrl+Shift+Enter"));
  BitBtnCancel->setToolTip(QStringLiteral("Esc"));
  BitBtnOK->setToolTip(QStringLiteral("Ctrl+Enter"));
  buttons->addWidget(BitBtnCancelNext);
  buttons->addWidget(BitBtnOKNext);
  buttons->addStretch(1);
  buttons->addWidget(BitBtnCancel);
  buttons->addWidget(BitBtnOK);
  for (QPushButton* b : {BitBtnCancelNext, BitBtnOKNext, BitBtnCancel, BitBtnOK}) {
    // Buttons in a QDialog are auto-default unless told otherwise, and a plain Enter in an edit
    // would then press one and close the dialog.
    b->setAutoDefault(false);
    b->installEventFilter(this);
  }
  column->addLayout(buttons);
  // NextRequested is set before done() ends the event loop, because the result code only tells OK
  // from Cancel. The two plain buttons leave it at the false that FormShow stored.
  connect(BitBtnOKNext, &QPushButton::clicked, this, [this] {
    NextRequested = true;
    done(mrOk);
  });
  connect(BitBtnCancelNext, &QPushButton::clicked, this, [this] {
    NextRequested = true;
    done(mrCancel);
  });
  connect(BitBtnOK, &QPushButton::clicked, this, [this] { done(mrOk); });
  connect(BitBtnCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
  // Adds the chosen name on a line of its own: "A" with "B" chosen becomes "A\nB", and an empty
  // memo gets just "B". The signal comes only from a choice by the user, so resetting the index to
  // -1 at the end does not call this again.
  connect(TntComboBoxAuthor, &QComboBox::activated, this, [this](int index) {
    if (index < 0) return;
    QString text = TntMemoAuthor->toPlainText();
    const QString item = TntComboBoxAuthor->itemText(index);
    TntMemoAuthor->setPlainText(text.isEmpty() ? item : text + QStringLiteral("\n") + item);
    // Has to follow setPlainText, which clears the modified mark.
    TntMemoAuthor->document()->setModified(true);
    TntComboBoxAuthor->setCurrentIndex(-1);
  });
  connect(TntComboBoxCategory, &QComboBox::activated, this, [this](int index) {
    if (index < 0) return;
    QString text = TntMemoCategory->toPlainText();
    const QString item = TntComboBoxCategory->itemText(index);
    TntMemoCategory->setPlainText(text.isEmpty() ? item : text + QStringLiteral("\n") + item);
    TntMemoCategory->document()->setModified(true);
    TntComboBoxCategory->setCurrentIndex(-1);
  });
  // The fields' focus makes them the active field; the dialog sees every
  // key before the control that has the focus.
  const std::pair<QWidget*, int> fields[] = {{TntMemoAuthor, 0},       {TntComboBoxAuthor, 0}, {TntEditTitle, 1},
                                             {TntEditSeries, 2},       {TntEditNumber, 2},     {TntMemoCategory, 3},
                                             {TntComboBoxCategory, 3}, {TntMemoComments, 4}};
  // Several controls share one number: a combo has that of its memo, and series and number are
  // both 2. SetActiveField, eventFilter and BookViewMouseDown read it back from the property.
  for (const auto& [w, field] : fields) {
    w->setProperty("field", field);
    w->installEventFilter(this);
  }
  // These two are watched for keys only. They carry no "field" property, so giving them the focus
  // does not change the active field.
  BookView->installEventFilter(this);
  ScrollBoxInfo->installEventFilter(this);
}

// Also runs when the language changes while the dialog exists. The file name line is not touched
// here; FormShow composes it from the texts current at that moment.
void TQV_LibEdit::ApplyLanguage() {
  setWindowTitle(Q(siLang1.GetText("TextCaption")));
  for (int i = 0; i < 7; ++i)
    if (FieldLabels[i] != nullptr) FieldLabels[i]->setText(Q(siLang1.GetText("Label" + std::to_string(i + 1))));
  BitBtnCancelNext->setText(Q(siLang1.GetText("BitBtnCancelNext")));
  BitBtnOKNext->setText(Q(siLang1.GetText("BitBtnOKNext")));
  BitBtnCancel->setText(Q(siLang1.GetText("BitBtnCancel")));
  BitBtnOK->setText(Q(siLang1.GetText("BitBtnOK")));
}

// The index of the checked button: 0 for "=", 1 for "+", 2 for "-".
std::int32_t TQV_LibEdit::AuthorMode() const {
  for (int i = 0; i < 3; ++i)
    if (RadioGroupAuthor[i]->isChecked()) return i;
  return 0;
}

std::int32_t TQV_LibEdit::CategoryMode() const {
  for (int i = 0; i < 3; ++i)
    if (RadioGroupCategory[i]->isChecked()) return i;
  return 0;
}

// Values out of range are pulled to the nearest button, so -1 selects "=" and 7 selects "-".
void TQV_LibEdit::SetModes(std::int32_t author, std::int32_t category) {
  RadioGroupAuthor[std::clamp(author, 0, 2)]->setChecked(true);
  RadioGroupCategory[std::clamp(category, 0, 2)]->setChecked(true);
}

int TQV_LibEdit::ShowModal() {
  FormShow();
  // Fires inside exec(), once the window has been laid out, so the traced positions are those on
  // the screen. The timer is tied to this object and does not fire after its destruction.
  QTimer::singleShot(300, this, [this] { TraceControls(); });
  const int result = exec();
  // Closing: the lines the dialog built go with it.
  OwnedInfoLines.reset();
  // InfoLines may point into OwnedInfoLines, which has just been freed, or into the book's cached
  // preview, which the dialog does not own. Clearing it lets Lines() return an empty list from
  // here on.
  InfoLines = nullptr;
  // Any result other than mrOk counts as Cancel.
  return result == mrOk ? mrOk : mrCancel;
}

// Resets the dialog for the current book. The lines have to be chosen first, since the scroll
// range and the author candidates are both worked out from them.
void TQV_LibEdit::FormShow() {
  OwnedInfoLines.reset();
  InfoLines = nullptr;
  if (BookRecord != nullptr) {
    LabelFileName->setText(Q(siLang1.GetText("Filename")) + Q(std::u16string(BookRecord->fileName.View())) +
                           QStringLiteral("        ") + Q(siLang1.GetText("FileSize")) +
                           QString::fromStdString(BookRecord->fileSizeText));
    // A cached preview is only borrowed. Otherwise the dialog builds its own set from the record's
    // preview lines and owns it until it closes or is shown again.
    if (BookRecord->cacheEntry != nullptr && BookRecord->cacheEntry->preview != nullptr) {
      InfoLines = BookRecord->cacheEntry->preview.get();
    } else {
      OwnedInfoLines = std::make_unique<XELOpt>();
      // Counts only the lines that are kept, so the numbering has no gaps: "a", an empty line and
      // "b" are stored under 0 and 1.
      std::uint32_t id = 0;
      for (const auto& item : BookRecord->previewLines)
        if (item != nullptr && !item->text.IsEmpty())
          OwnedInfoLines->SetWideString(id++, std::u16string(item->text.View()));
      InfoLines = OwnedInfoLines.get();
    }
  }
  UpdateScrollRange();
  ScrollBoxInfo->setValue(0);
  ScrollBoxInfo->setEnabled(InfoLines != nullptr);
  // A number no field or button uses. It gets SetActiveField past its early return, so the colours
  // are redone even if field 0 was active when the dialog last closed.
  ActiveField = -2;
  SetActiveField(0);
  FillAuthorCandidates();
  FillCategories();
  TntComboBoxAuthor->setCurrentIndex(-1);
  TntComboBoxCategory->setCurrentIndex(-1);
  TntComboBoxAuthor->setFocus();
  NextRequested = false;
  BookView->update();
}

// The scroll range is in pixels. With 40 lines of 20 pixels and a view of 300, the largest value
// is 800 - 300 = 500 and the bar shows; with 10 lines the content fits, the range is 0 to 0 and
// the bar is hidden.
void TQV_LibEdit::UpdateScrollRange() {
  const int range = static_cast<int>(Lines().size()) * LineHeight;
  const int page = std::max(BookView->height(), 1);
  ScrollBoxInfo->setPageStep(page);
  ScrollBoxInfo->setRange(0, std::max(range - page, 0));
  ScrollBoxInfo->setVisible(range > page);
}

void TQV_LibEdit::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  // Must follow the base class call; the page size is taken from the view's height and changes
  // with the window.
  UpdateScrollRange();
}

// Builds a fresh copy on each call, in the order of InfoLines' children. The position in this list
// is the line number used by painting, clicks and digit keys.
std::vector<std::u16string> TQV_LibEdit::Lines() const {
  std::vector<std::u16string> lines;
  if (InfoLines == nullptr) return lines;
  for (XELOpt* p = InfoLines->FirstChild(); p != nullptr; p = InfoLines->NextChild(p))
    lines.push_back(p->AsWideString());
  return lines;
}

// Offers names from the library's author index that fit the book's lines. Short lines are passed
// as empty strings rather than left out, so the others keep their positions.
void TQV_LibEdit::FillAuthorCandidates() {
  TntComboBoxAuthor->clear();
  if (InfoLines == nullptr || Library == nullptr) return;
  std::vector<std::u16string> lines;
  for (XELOpt* p = InfoLines->FirstChild(); p != nullptr; p = InfoLines->NextChild(p))
    // Values of 5 bytes or fewer hold fewer than three characters.
    lines.push_back(p->ValueLength() > 5 ? p->AsWideString() : std::u16string());
  std::vector<XELAuthorName> authors;
  TBTree& tree = Library->authorNameIndex.tree;
  for (TBTreeItem* item = tree.First(); item != nullptr; item = tree.Next(item)) {
    auto* node = static_cast<XELLibraryIndexItem*>(item);
    authors.push_back({std::u16string(node->key.View()), node->number});
  }
  // One buffer serves every comparison instead of a new one for each pair. The lambda below holds
  // it by reference, so it has to live until XELAuthorCandidates returns.
  std::vector<std::uint8_t> table(65536, 0);
  // A steady clock, so a change of the system time during the scan cannot distort the elapsed
  // seconds.
  const auto start = std::chrono::steady_clock::now();
  // Seconds since the candidate scan began.
  const std::function<double()> clock = [start] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  const std::vector<std::u16string> offered = XELAuthorCandidates(
      lines, authors, clock,
      [&table](const std::u16string& v, const std::u16string& w) {
        return XELTextSimilarity::SharedUnitPercent(table.data(), XELWideString(v), XELWideString(w));
      },
      [](const std::u16string& v, const std::u16string& w) {
        return XELTextSimilarity::Score(nullptr, XELWideString(v), XELWideString(w));
      });
  for (const std::u16string& name : offered) TntComboBoxAuthor->addItem(Q(name));
}

void TQV_LibEdit::FillCategories() {
  TntComboBoxCategory->clear();
  if (Library == nullptr) return;
  // Only an option value of exactly 1 selects sort mode 1; anything else, or no value, gives 0.
  XELCategorySort list(Library->options.GetInt(8, 0) == 1 ? 1 : 0);
  TBTree& tree = Library->categoryIndex.tree;
  for (TBTreeItem* item = tree.First(); item != nullptr; item = tree.Next(item))
    list.Add(std::u16string(static_cast<XELLibraryIndexItem*>(item)->key.View()));
  for (const auto* item : list.Sort()) TntComboBoxCategory->addItem(Q(item->DisplayName()));
}

std::vector<std::u16string> TQV_LibEdit::AuthorItems() const {
  std::vector<std::u16string> items;
  for (int i = 0; i < TntComboBoxAuthor->count(); ++i) items.push_back(U(TntComboBoxAuthor->itemText(i)));
  return items;
}

std::vector<std::u16string> TQV_LibEdit::CategoryItems() const {
  std::vector<std::u16string> items;
  for (int i = 0; i < TntComboBoxCategory->count(); ++i) items.push_back(U(TntComboBoxCategory->itemText(i)));
  return items;
}

// Colours every control that has this field number, after resetting all eight. Field 2 colours
// both series and number; -1, used while a button has the focus, matches none and leaves them all
// plain.
void TQV_LibEdit::SetActiveField(std::int32_t field) {
  if (field == ActiveField) return;
  QWidget* all[] = {TntMemoAuthor, TntComboBoxAuthor, TntEditTitle,        TntEditSeries,
                    TntEditNumber, TntMemoCategory,   TntComboBoxCategory, TntMemoComments};
  for (QWidget* w : all) w->setStyleSheet(QString());
  ActiveField = field;
  for (QWidget* w : all)
    if (w->property("field").toInt() == field)
      w->setStyleSheet(QStringLiteral("background-color: #00FF00; color: black;"));
}

// Overwrites both edits with the parts of `text`. The modified marks are set last because setText
// clears them.
void TQV_LibEdit::SetSeriesFromText(const std::u16string& text) {
  std::u16string series, number;
  XELSplitSeriesText(text, series, number);
  TntEditSeries->setText(Q(series));
  TntEditNumber->setText(Q(number));
  TntEditSeries->setModified(true);
  TntEditNumber->setModified(true);
}

// Puts one line into the active field. Mode 0 (left button or Ctrl+digit) sets `add`; mode 2
// (middle button or Alt+digit) does not. With ActiveField at -1 no field changes, though the trace
// is still written.
void TQV_LibEdit::PickLine(std::int32_t mode, const std::u16string& raw) {
  // Built on the first pick and kept for all later ones.
  static const XELHTML_Check_Entities entities;
  const std::u16string line(entities.Decode(XELWideString(raw)).View());
  const bool add = mode == 0;
  switch (ActiveField) {
    case 0:
      TntMemoAuthor->setPlainText(Q(XELPickLineText(0, add, U(TntMemoAuthor->toPlainText()), line)));
      TntMemoAuthor->document()->setModified(true);
      break;
    case 1:
      TntEditTitle->setText(Q(XELPickLineText(1, add, U(TntEditTitle->text()), line)));
      TntEditTitle->setModified(true);
      break;
    case 2: {
      std::u16string text;
      // When this returns false, series and number both stay as they were.
      if (XELPickSeriesText(add, U(TntEditSeries->text()), U(TntEditNumber->text()), line, text))
        SetSeriesFromText(text);
      break;
    }
    case 3:
      TntMemoCategory->setPlainText(Q(XELPickLineText(3, add, U(TntMemoCategory->toPlainText()), line)));
      TntMemoCategory->document()->setModified(true);
      break;
    case 4:
      TntMemoComments->setPlainText(Q(XELPickLineText(4, add, U(TntMemoComments->toPlainText()), line)));
      TntMemoComments->document()->setModified(true);
      break;
    default:
      break;
  }
  // For drivers of the running program: which field took the line.
  XELStartTrace("bookedit picked " + std::to_string(ActiveField) + " " + Q(line).toStdString());
}

void TQV_LibEdit::SpeedButtonClick(std::int32_t tag) {
  // Tag 302 gives group 3 and action 2. Groups 0 to 4 use the same numbers as the fields.
  const std::int32_t group = tag / 100, action = tag % 100;
  if (group == 2) {
    // Series: the focused edit's selection, else both texts as a pair.
    for (QLineEdit* e : {TntEditSeries, TntEditNumber}) {
      // At most one of the two can have the focus, so a selection left in the other is ignored.
      if (e->hasFocus() && e->hasSelectedText()) {
        const int start = e->selectionStart(), length = static_cast<int>(e->selectedText().size());
        WriteBack(e, true, start, length, CaseAction(action, U(e->selectedText())));
        return;
      }
    }
    const std::u16string series = U(TntEditSeries->text()), number = U(TntEditNumber->text());
    std::u16string newSeries, newNumber;
    // Upper or lower case is decided for the pair, not for each text. "ABC" with "xy" is not all
    // upper case, so both become upper case, and the next press makes both lower; toggling each
    // alone would give "abc" with "XY".
    if (action == 0) {
      const bool upper = XELUpperCaseW(series) == series && XELUpperCaseW(number) == number;
      newSeries = upper ? XELLowerCaseW(series) : XELUpperCaseW(series);
      newNumber = upper ? XELLowerCaseW(number) : XELUpperCaseW(number);
    } else if (action == 2) {
      // The two texts are treated as one line: the number gets its capital only if the series is
      // empty, and is put in lower case otherwise.
      newSeries = XELCapitaliseLinesW(series);
      newNumber = newSeries.empty() ? XELCapitaliseLinesW(number) : XELLowerCaseW(number);
    } else {
      newSeries = CaseAction(action, series);
      newNumber = CaseAction(action, number);
    }
    WriteBack(TntEditSeries, false, 0, 0, newSeries);
    WriteBack(TntEditNumber, false, 0, 0, newNumber);
    return;
  }
  if (group == 1) {
    const bool selection = TntEditTitle->hasSelectedText();
    const int start = selection ? TntEditTitle->selectionStart() : 0;
    const QString selected = TntEditTitle->selectedText();
    const std::u16string source = selection ? U(selected) : U(TntEditTitle->text());
    std::u16string result;
    // Action 5 is the sixth button, present in groups 0, 1 and 4. It has to be caught here, as
    // CaseAction would return the text unchanged.
    if (action == 5)
      result = selection ? U(LabelFileName->text()) : source + U(LabelFileName->text());
    else
      result = CaseAction(action, source);
    WriteBack(TntEditTitle, selection, start, static_cast<int>(selected.size()), result);
    return;
  }
  QPlainTextEdit* memo = group == 0   ? TntMemoAuthor
                         : group == 3 ? TntMemoCategory
                         : group == 4 ? TntMemoComments
                                      : nullptr;
  // A tag outside the known groups does nothing.
  if (memo == nullptr) return;
  const Source s = SourceOf(memo);
  std::u16string result;
  if (action == 5)
    result = s.selection ? U(LabelFileName->text()) : s.text + u"\r\n" + U(LabelFileName->text());
  else
    result = CaseAction(action, s.text);
  WriteBack(memo, s, result);
}

// Draws whole rows from the top edge, starting with the line at the scroll position. Without a
// book nothing is drawn, not even the background.
void TQV_LibEdit::PaintBookView(QPainter& painter) {
  if (BookRecord == nullptr) return;
  painter.fillRect(BookView->rect(), kViewBackground);
  painter.setFont(BookView->font());
  painter.setPen(Qt::black);
  const std::vector<std::u16string> lines = Lines();
  if (lines.empty()) return;
  const int scroll = ScrollBoxInfo->value();
  const int first = scroll / LineHeight;
  const int hover = Hovering ? scroll / LineHeight + HoverY / LineHeight : -1;
  const int width = BookView->width(), height = BookView->height();
  int y = 0;
  for (int i = first; i < static_cast<int>(lines.size()) && y < height; ++i) {
    const QRect number(0, y, NumberColumnWidth, LineHeight);
    const QRect text(NumberColumnWidth, y, width - NumberColumnWidth, LineHeight);
    if (i == hover) painter.fillRect(text, kHighlight);
    // Only the first ten lines have a digit key. They are numbered 1 to 9 and then 0, as (9 + 1) %
    // 10 is 0, which matches FormKeyDown.
    if (i < 10) {
      painter.setClipRect(number);
      painter.drawText(number.adjusted(4, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop, QString::number((i + 1) % 10));
    }
    painter.setClipRect(text);
    if (BookRecord->rightToLeft)
      painter.drawText(text.adjusted(0, 0, -4, 0), Qt::AlignRight | Qt::AlignTop, Q(lines[i]));
    else
      painter.drawText(text.adjusted(4, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop, Q(lines[i]));
    // The next row's highlight is filled before its own clip is set, so this row's clip would cut
    // it off.
    painter.setClipping(false);
    y += LineHeight;
  }
}

void TQV_LibEdit::BookViewMouseDown(Qt::MouseButton button, int y) {
  if (button == Qt::LeftButton || button == Qt::MiddleButton) {
    // Has to stay the same calculation as `hover` in PaintBookView. A click below the last line
    // gives a row beyond the list and is ignored by the test that follows.
    const int row = ScrollBoxInfo->value() / LineHeight + y / LineHeight;
    const std::vector<std::u16string> lines = Lines();
    if (row >= 0 && row < static_cast<int>(lines.size()))
      PickLine(button == Qt::LeftButton ? 0 : 2, lines[static_cast<std::size_t>(row)]);
  } else if (button == Qt::RightButton) {
    // The right button steps through the fields in the order 0, 1, 2, 3, 4 and back to 0. From -1,
    // after a button had the focus, it also goes to the author.
    QWidget* next = ActiveField == 0   ? static_cast<QWidget*>(TntEditTitle)
                    : ActiveField == 1 ? static_cast<QWidget*>(TntEditSeries)
                    : ActiveField == 2 ? static_cast<QWidget*>(TntMemoCategory)
                    : ActiveField == 3 ? static_cast<QWidget*>(TntMemoComments)
                                       : static_cast<QWidget*>(TntComboBoxAuthor);
    next->setFocus(Qt::OtherFocusReason);
    SetActiveField(next->property("field").toInt());
  }
}

// Handles the dialog's own keys and returns true if the key is used up. It is called from
// eventFilter, before the focused control sees the key, and from keyPressEvent.
bool TQV_LibEdit::FormKeyDown(QKeyEvent* e) {
  const Qt::KeyboardModifiers m = e->modifiers();
  const int key = e->key();
  if (key == Qt::Key_Escape) {
    done(mrCancel);
    return true;
  }
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) && (m & Qt::ControlModifier)) {
    // Assigned in both cases, so Ctrl+Enter without Shift clears the request.
    NextRequested = (m & Qt::ShiftModifier) != 0;
    done(mrOk);
    return true;
  }
  if (key >= Qt::Key_0 && key <= Qt::Key_9 && (m & (Qt::ControlModifier | Qt::AltModifier))) {
    // Ctrl+1 is index 0, Ctrl+9 is index 8 and Ctrl+0 is index 9. With fewer lines nothing is
    // picked, but the key is still used up and does not reach the text field.
    const int line = key == Qt::Key_0 ? 9 : key - Qt::Key_1;
    const std::vector<std::u16string> lines = Lines();
    if (line < static_cast<int>(lines.size()))
      PickLine((m & Qt::ControlModifier) ? 0 : 2, lines[static_cast<std::size_t>(line)]);
    return true;
  }
  return false;
}

void TQV_LibEdit::keyPressEvent(QKeyEvent* e) {
  if (!FormKeyDown(e)) QDialog::keyPressEvent(e);
}

bool TQV_LibEdit::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::KeyPress || e->type() == QEvent::ShortcutOverride) {
    auto* k = static_cast<QKeyEvent*>(e);
    // Qt sends this event ahead of the KeyPress for the same key; passing both to FormKeyDown
    // would pick a line twice.
    if (e->type() == QEvent::ShortcutOverride) {
      // Ctrl and Alt digits and Ctrl+Enter belong to the dialog, not to a
      // shortcut of the control.
      return false;
    }
    if (FormKeyDown(k)) return true;
  }
  if (e->type() == QEvent::FocusIn) {
    auto* w = qobject_cast<QWidget*>(watched);
    // Buttons set -1, while widgets without a field number that are not buttons, such as the view,
    // leave the active field as it is.
    if (w != nullptr && w->property("field").isValid())
      SetActiveField(w->property("field").toInt());
    else if (qobject_cast<QPushButton*>(w) != nullptr)
      SetActiveField(-1);
  }
  if (e->type() == QEvent::MouseButtonPress) {
    // A click on a field's label empties the field; replacing the whole
    // text leaves its modified mark cleared.
    for (int i = 0; i < 7; ++i) {
      if (watched != FieldLabels[i] || FieldLabels[i] == nullptr) continue;
      // These are label indexes, not field numbers: index 0 is the series, which belongs to field
      // 2, and index 2 is the author, field 0.
      switch (i) {
        case 0:
          TntEditSeries->setText(QString());
          break;
        case 1:
          TntEditNumber->setText(QString());
          break;
        case 2:
          TntMemoAuthor->setPlainText(QString());
          TntMemoAuthor->document()->setModified(false);
          break;
        case 3:
          TntEditTitle->setText(QString());
          break;
        case 4:
          TntMemoCategory->setPlainText(QString());
          TntMemoCategory->document()->setModified(false);
          break;
        case 6:
          TntMemoComments->setPlainText(QString());
          TntMemoComments->document()->setModified(false);
          break;
        default:
          break;
      }
      return true;
    }
  }
  return QDialog::eventFilter(watched, e);
}

// Writes screen positions in the form name, x, y, width, height, followed by the row height and at
// most ten lines. "bookedit shown" comes last, so whoever reads it knows that the rest has been
// written.
void TQV_LibEdit::TraceControls() {
  // Where the view and the fields are on the screen, for drivers of the
  // running program.
  auto trace = [](const char* name, QWidget* w) {
    const QPoint p = w->mapToGlobal(QPoint(0, 0));
    XELStartTrace(std::string("bookedit ") + name + " " + std::to_string(p.x()) + " " + std::to_string(p.y()) + " " +
                  std::to_string(w->width()) + " " + std::to_string(w->height()));
  };
  trace("view", BookView);
  trace("title", TntEditTitle);
  trace("author", TntMemoAuthor);
  XELStartTrace("bookedit lineheight " + std::to_string(LineHeight));
  const std::vector<std::u16string> lines = Lines();
  for (std::size_t i = 0; i < lines.size() && i < 10; ++i)
    XELStartTrace("bookedit line " + std::to_string(i + 1) + " " + QString::fromStdU16String(lines[i]).toStdString());
  XELStartTrace("bookedit shown");
}
