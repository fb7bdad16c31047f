/*
 * Edits the entries of one colouring dictionary in memory and previews them on a sample text. The
 * tree rows stand in the same order as the dictionary's linked list, so a row number is also an
 * entry number, and EntryAt turns it into the entry. Handlers write a change straight into the
 * entry, set Modified and redraw the row. The Updating flag keeps the signals caused by the
 * program's own widget changes from being taken for user edits. Each repaint of the preview box
 * matches the masks again, turns the sample into print-engine text and draws it into a bitmap.
 * Closing writes the file only when Modified is set.
 */
#include "TQV_ColorDictEdit.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>

#include "XEL_DictFiles.h"
#include "XEL_StartUp.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/vcl/vcl_widget_texts.h"
#include "speech/windows/TQV_SpeechPages.h"

TQV_ColorDictEdit* QV_ColorDictEdit = nullptr;

namespace {

// Built-in English texts, looked up by key through Text(). The constructor stores them as language
// 1.
const struct {
  const char* key;
  const char16_t* text;
} kEnglish[] = {
    {"TextCaption", u"Edit Colorizing Dictionary"},
    {"Text01", u"Dictionary: "},
    {"Column_1", u"Mask"},
    {"Column_2", u"Comment"},
};

QString Q(const XELWideString& w) {
  return QString::fromStdU16String(std::u16string(w.View()));
}

// Colours here are 0x00BBGGRR, with red in the lowest byte, while QColor takes red first. 0x00C0FF
// thus becomes red 255, green 192, blue 0, an orange.
QColor ToColor(std::uint32_t c) {
  return QColor(static_cast<int>(c & 0xFF), static_cast<int>(c >> 8 & 0xFF), static_cast<int>(c >> 16 & 0xFF));
}

bool IsHex(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Writes six upper-case hex digits in the same blue-green-red order, so pure red, 0x0000FF, gives
// "0000FF". The mask cuts off higher bits, which keeps the result at six digits and within the
// buffer together with its closing zero.
std::u16string Hex6(std::uint32_t v) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%06X", v & 0xFFFFFFu);
  return std::u16string(buffer, buffer + 6);
}

}  // namespace

void TQV_ColorPreviewBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (OnPaint) OnPaint(painter);
}

void TQV_ColorPreviewBox::mousePressEvent(QMouseEvent* e) {
  if (OnMouseDown) OnMouseDown(static_cast<int>(e->position().x()), static_cast<int>(e->position().y()));
}

TQV_ColorDictEdit::TQV_ColorDictEdit(QWidget* parent) : vcl::TForm(parent) {
  QV_ColorDictEdit = this;
  setWindowFlag(Qt::Dialog);
  setObjectName(QStringLiteral("QV_ColorDictEdit"));
  // The texts must be stored before the first call of Text(), which the caption just below makes.
  for (const auto& t : kEnglish) siLang1.SetText(t.key, 1, t.text);
  SetCaption(Text("TextCaption"));
  resize(660, 520);
  setMinimumSize(320, 240);
  auto* c = new QWidget(this);
  setCentralWidget(c);
  TntLabelDictName = new QLabel(c);
  TntLabelDictName->setObjectName(QStringLiteral("TntLabelDictName"));
  TntLabelDictName->setGeometry(8, 4, 400, 20);
  TntListView1 = new QTreeWidget(c);
  TntListView1->setObjectName(QStringLiteral("TntListView1"));
  TntListView1->setGeometry(8, 26, 644, 200);
  TntListView1->setRootIsDecorated(false);
  TntListView1->setColumnCount(3);
  TntListView1->setHeaderLabels({QString(), Text("Column_1"), Text("Column_2")});
  TntListView1->setColumnWidth(0, 30);
  TntListView1->setColumnWidth(1, 350);
  TntListView1->setColumnWidth(2, 250);
  TntListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The helper takes the member pointer by reference, so it both creates the edit and fills the
  // member that the handlers use later.
  auto edit = [&](QLineEdit*& e, const char* name, int x, int y, int w) {
    e = new QLineEdit(c);
    e->setObjectName(QString::fromLatin1(name));
    e->setGeometry(x, y, w, 24);
  };
  edit(TntEditMask, "TntEditMask", 8, 232, 360);
  edit(TntEditComment, "TntEditComment", 376, 232, 276);
  edit(EditColor, "EditColor", 8, 262, 80);
  // The mask and comment edits stay disabled until a row is chosen, as without one there is no
  // entry to take the text.
  TntEditMask->setEnabled(false);
  TntEditComment->setEnabled(false);
  SpeedButtonSelectColor = new QToolButton(c);
  SpeedButtonSelectColor->setObjectName(QStringLiteral("SpeedButtonSelectColor"));
  SpeedButtonSelectColor->setGeometry(92, 262, 40, 24);
  SpeedButtonInsert = new QToolButton(c);
  SpeedButtonInsert->setObjectName(QStringLiteral("SpeedButtonInsert"));
  SpeedButtonInsert->setText(QStringLiteral("Insert"));
  SpeedButtonInsert->setGeometry(136, 262, 60, 24);
  CheckBoxPreview = new vcl::TCheckBox(QStringLiteral("Only the current mask"), c);
  CheckBoxPreview->setObjectName(QStringLiteral("CheckBoxPreview"));
  CheckBoxPreview->setGeometry(206, 262, 180, 24);
  CheckBoxHide = new vcl::TCheckBox(QStringLiteral("Hide selection mask"), c);
  CheckBoxHide->setObjectName(QStringLiteral("CheckBoxHide"));
  CheckBoxHide->setGeometry(390, 262, 170, 24);
  auto button = [&](QPushButton*& b, const char* name, const QString& text, int x, int w) {
    b = new QPushButton(text, c);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(x, 292, w, 26);
    b->setAutoDefault(false);
  };
  button(SpeedButtonNew, "SpeedButtonNew", QStringLiteral("Add"), 8, 70);
  button(SpeedButtonDelete, "SpeedButtonDelete", QStringLiteral("Delete"), 82, 70);
  button(SpeedButtonUp, "SpeedButtonUp", QStringLiteral("Move Up"), 156, 80);
  button(SpeedButtonDown, "SpeedButtonDown", QStringLiteral("Move Down"), 240, 90);
  button(Button1, "Button1", QStringLiteral("Close"), 572, 80);
  PaintBox1 = new TQV_ColorPreviewBox(c);
  PaintBox1->setObjectName(QStringLiteral("PaintBox1"));
  PaintBox1->setGeometry(8, 324, 644, 168);
  // Qt does not erase the background of an opaque widget, so PaintBox1Paint has to fill the whole
  // box itself before any early return.
  PaintBox1->setAttribute(Qt::WA_OpaquePaintEvent);

  QMenu* file = menuBar()->addMenu(QStringLiteral("File"));
  file->setObjectName(QStringLiteral("File1"));
  file->addAction(QStringLiteral("Save As..."), this, [this] { SaveAs1Click(); })
      ->setObjectName(QStringLiteral("SaveAs1"));
  file->addAction(QStringLiteral("Close"), this, [this] { ModalResult = mrOk; })
      ->setObjectName(QStringLiteral("MenuClose"));
  QMenu* editMenu = menuBar()->addMenu(QStringLiteral("Edit"));
  editMenu->setObjectName(QStringLiteral("Edit1"));
  editMenu
      ->addAction(QStringLiteral("Add"), QKeySequence(Qt::CTRL | Qt::Key_A), this, [this] { SpeedButtonNewClick(); })
      ->setObjectName(QStringLiteral("MenuNew"));
  editMenu
      ->addAction(QStringLiteral("Delete"), QKeySequence(Qt::CTRL | Qt::Key_E), this,
                  [this] { SpeedButtonDeleteClick(); })
      ->setObjectName(QStringLiteral("MenuDelete"));
  editMenu
      ->addAction(QStringLiteral("Move Up"), QKeySequence(Qt::CTRL | Qt::Key_U), this, [this] { SpeedButtonUpClick(); })
      ->setObjectName(QStringLiteral("MenuUp"));
  editMenu
      ->addAction(QStringLiteral("Move Down"), QKeySequence(Qt::CTRL | Qt::Key_D), this,
                  [this] { SpeedButtonDownClick(); })
      ->setObjectName(QStringLiteral("MenuDown"));

  // itemChanged also fires when the program sets a text, flag or background, and textChanged when
  // it sets an edit's text. The handlers that write to entries therefore test Updating first.
  connect(TntListView1, &QTreeWidget::currentItemChanged, this, [this] { TntListView1Change(); });
  connect(TntListView1, &QTreeWidget::itemChanged, this, [this] { TntListView1Click(); });
  connect(TntEditMask, &QLineEdit::textChanged, this, [this] { TntEditMaskChange(); });
  connect(TntEditComment, &QLineEdit::textChanged, this, [this] { TntEditCommentChange(); });
  connect(EditColor, &QLineEdit::textChanged, this, [this] { EditColorChange(); });
  connect(SpeedButtonSelectColor, &QToolButton::clicked, this, [this] { SpeedButtonSelectColorClick(); });
  connect(SpeedButtonInsert, &QToolButton::clicked, this, [this] { SpeedButtonInsertClick(); });
  connect(SpeedButtonNew, &QPushButton::clicked, this, [this] { SpeedButtonNewClick(); });
  connect(SpeedButtonDelete, &QPushButton::clicked, this, [this] { SpeedButtonDeleteClick(); });
  connect(SpeedButtonUp, &QPushButton::clicked, this, [this] { SpeedButtonUpClick(); });
  connect(SpeedButtonDown, &QPushButton::clicked, this, [this] { SpeedButtonDownClick(); });
  connect(Button1, &QPushButton::clicked, this, [this] { ModalResult = mrOk; });
  CheckBoxPreview->OnClick = [this] { CheckBoxPreviewClick(); };
  // Both check boxes only alter how the preview is built, so they share the handler that asks for
  // a repaint.
  CheckBoxHide->OnClick = [this] { CheckBoxPreviewClick(); };
  PaintBox1->OnPaint = [this](QPainter& p) { PaintBox1Paint(p); };
  PaintBox1->OnMouseDown = [this](int x, int y) { PaintBox1MouseDown(x, y); };
  TntEditMask->installEventFilter(this);

  // Default for the replaceable save dialog. It returns an empty string when the user cancels,
  // which SaveAs1Click takes as "do nothing". PickColor gets no default here, and the colour
  // button does nothing while it is unset.
  PickSavePath = [this](const QString& proposed) {
    return QFileDialog::getSaveFileName(this, QString(), proposed, QStringLiteral("*.clr"), nullptr,
                                        QFileDialog::DontUseNativeDialog);
  };
  siLang1.OnLanguageChanged = [this] {
    SetCaption(Text("TextCaption"));
    TntListView1->setHeaderLabels({QString(), Text("Column_1"), Text("Column_2")});
  };
  vcl::LocaliseWidgetTexts(this, siLang1);
  // The colour edit is still empty and has sent no textChanged, so the button's first glyph is
  // drawn by this direct call. It needs the button's geometry, which is set above.
  EditColorChange();
}

// The preview page was given a raw pointer to canvas_. Members are destroyed in reverse order of
// declaration, so canvas_ and bitmap_ go before Preview; clearing the pages here removes them
// while their canvas still exists.
TQV_ColorDictEdit::~TQV_ColorDictEdit() {
  Preview.Clear();
  // The global pointer is cleared only if it still names this window, so an editor created later
  // keeps its own entry.
  if (QV_ColorDictEdit == this) QV_ColorDictEdit = nullptr;
}

QString TQV_ColorDictEdit::Text(const char* key) const {
  return QString::fromStdU16String(siLang1.GetText(key));
}

// Centres the window on the primary screen's free area, then runs it modally. FormShowHandler and
// CloseQuery are passed as callbacks, and ModalResult, which the Close button and menu item set,
// is passed along with them.
std::int32_t TQV_ColorDictEdit::ShowModal() {
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
  const std::int32_t result = XELShowDialogModal(
      *this, ModalResult, [this] { FormShowHandler(); }, [this] { CloseQuery(); });
  XELStartTrace("colordict closed");
  return result;
}

// Gaining focus arms the colour pick and the next mouse release in the mask edit uses it up. The
// click that enters the field can so select a whole colour code, while further clicks just place
// the cursor. The event is passed on to the base class in either case.
bool TQV_ColorDictEdit::eventFilter(QObject* watched, QEvent* event) {
  if (watched == TntEditMask) {
    if (event->type() == QEvent::FocusIn) PickColorOnClick = true;
    if (event->type() == QEvent::MouseButtonRelease && PickColorOnClick) {
      PickColorOnClick = false;
      TntEditMaskClick();
    }
  }
  return vcl::TForm::eventFilter(watched, event);
}

// Walks the list from its head, so the cost grows with the index. Returns null for no dictionary,
// a negative index or one past the end; callers rely on this and pass CurrentIndex even when it is
// -1.
XELColorizeItem* TQV_ColorDictEdit::EntryAt(std::int32_t index) const {
  if (Dictionary == nullptr || index < 0) return nullptr;
  XELColorizeItem* e = Dictionary->first;
  for (std::int32_t i = 0; e != nullptr && i < index; ++i) e = e->next;
  return e;
}

// Resets the state left from an earlier showing. Dictionary must be set before this runs, as the
// name label and the rows are read from it here. Clearing Modified makes sure that only edits of
// this showing lead to a write.
void TQV_ColorDictEdit::FormShowHandler() {
  TntEditMask->setEnabled(false);
  TntEditComment->setEnabled(false);
  CheckBoxPreview->SetChecked(false);
  TntLabelDictName->clear();
  Modified = false;
  CurrentIndex = -1;
  if (Dictionary != nullptr) TntLabelDictName->setText(Text("Text01") + Q(Dictionary->Name));
  RefillList();
  CurrentIndex = -1;
  TraceControls();
}

// Rebuilds all rows from the list; without a dictionary the tree ends up empty. Updating is on
// throughout, since clearing, setting flags and filling rows all send signals. It is switched off
// at the end whatever it was before, so this must not be called from inside a guarded section. The
// current row is lost, and the move handlers select it again afterwards.
void TQV_ColorDictEdit::RefillList() {
  Updating = true;
  TntListView1->setUpdatesEnabled(false);
  TntListView1->clear();
  std::int32_t i = 0;
  for (XELColorizeItem* e = Dictionary != nullptr ? Dictionary->first : nullptr; e != nullptr; e = e->next, ++i) {
    auto* item = new QTreeWidgetItem(TntListView1);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    (void)item;
    // ShowEntry looks the entry up by index from the head again, so a refill takes time that grows
    // with the square of the entry count.
    ShowEntry(i);
  }
  TntListView1->setUpdatesEnabled(true);
  Updating = false;
  PaintBox1->update();
}

// Maps the matcher's check result to a background: 0 gives white, a negative value yellow, a
// positive one orange.
std::uint32_t TQV_ColorDictEdit::MaskStateColor(const XELWideString& mask) {
  const std::int32_t check = Matcher.CheckPattern(mask);
  return check == 0 ? 0xFFFFFF : check < 0 ? 0x00FFFF : 0x00C0FF;
}

// Copies one entry into its row, and does nothing if either is missing. A mask that is not valid
// colours the whole row; otherwise odd rows get a light grey, so a valid entry at index 3 is shown
// on 0xF0F0F0 and one at index 2 on white.
void TQV_ColorDictEdit::ShowEntry(std::int32_t index) {
  XELColorizeItem* e = EntryAt(index);
  QTreeWidgetItem* item = TntListView1->topLevelItem(index);
  if (e == nullptr || item == nullptr) return;
  const bool was = Updating;
  Updating = true;
  item->setCheckState(0, e->State == 1 ? Qt::Checked : Qt::Unchecked);
  item->setText(1, Q(e->Mask));
  item->setText(2, Q(e->Comment));
  const std::uint32_t state = MaskStateColor(e->Mask);
  const std::uint32_t back = state != 0xFFFFFF ? state : index % 2 != 0 ? 0xF0F0F0 : 0xFFFFFF;
  for (int column = 0; column < 3; ++column) item->setBackground(column, ToColor(back));
  // Restores the caller's value instead of setting false: callers such as TntEditMaskChange are
  // still inside their own guarded section when this returns.
  Updating = was;
  PaintBox1->update();
}

// Checks the text in the edit, not the stored mask, and only recolours the edit's base.
void TQV_ColorDictEdit::ShowMaskState() {
  const std::uint32_t c = MaskStateColor(XELWideString(TntEditMask->text().toStdU16String()));
  QPalette palette = TntEditMask->palette();
  palette.setColor(QPalette::Base, ToColor(c));
  TntEditMask->setPalette(palette);
}

// Loads the chosen row into the edits. They are disabled even when Updating makes the rest be
// skipped, so code that changes the current row under the guard, as SpeedButtonNewClick does, has
// to enable them again itself.
void TQV_ColorDictEdit::TntListView1Change() {
  TntEditMask->setEnabled(false);
  TntEditComment->setEnabled(false);
  if (Updating) return;
  // Without the guard, setting the two texts would run their change handlers, write the trimmed
  // text back to the entry and mark the dictionary as modified by a mere selection.
  Updating = true;
  QTreeWidgetItem* item = TntListView1->currentItem();
  CurrentIndex = item != nullptr ? TntListView1->indexOfTopLevelItem(item) : -1;
  if (XELColorizeItem* e = EntryAt(CurrentIndex)) {
    TntEditMask->setText(Q(e->Mask));
    TntEditComment->setText(Q(e->Comment));
    ShowMaskState();
    TntEditMask->setEnabled(true);
    TntEditComment->setEnabled(true);
  }
  PaintBox1->update();
  Updating = false;
}

// Runs on itemChanged, which the connection passes on without the row, so every row's check box is
// compared with its entry. Only a real difference is stored: an entry whose State is neither 0 nor
// 1 counts as off and keeps its value while its box stays unchecked.
void TQV_ColorDictEdit::TntListView1Click() {
  if (Updating || Dictionary == nullptr) return;
  std::int32_t i = 0;
  for (XELColorizeItem* e = Dictionary->first; e != nullptr; e = e->next, ++i) {
    QTreeWidgetItem* item = TntListView1->topLevelItem(i);
    if (item == nullptr) break;
    const std::int32_t state = item->checkState(0) == Qt::Checked ? 1 : 0;
    if ((e->State == 1) != (state == 1)) {
      e->State = state;
      Modified = true;
    }
  }
  PaintBox1->update();
}

// Stores the typed mask. With no entry chosen, or while the program itself fills the edit, nothing
// happens.
void TQV_ColorDictEdit::TntEditMaskChange() {
  XELColorizeItem* e = EntryAt(CurrentIndex);
  if (e == nullptr || Updating) return;
  Updating = true;
  ShowMaskState();
  // The entry gets the trimmed text while the edit keeps what was typed, so a space at the end
  // does not vanish under the user's cursor.
  e->Mask = XELWideString(TntEditMask->text().trimmed().toStdU16String());
  Modified = true;
  ShowEntry(CurrentIndex);
  Updating = false;
}

void TQV_ColorDictEdit::TntEditCommentChange() {
  XELColorizeItem* e = EntryAt(CurrentIndex);
  if (e == nullptr || Updating) return;
  Updating = true;
  e->Comment = XELWideString(TntEditComment->text().trimmed().toStdU16String());
  Modified = true;
  ShowEntry(CurrentIndex);
  Updating = false;
}

// Selects the colour code around the cursor and copies it to the colour edit. In "(#ff8040 x)"
// with the cursor at 4, the character is '8'; start moves back to 2, where '#' precedes it, and
// end moves on to 8, so "ff8040" is selected. SpeedButtonInsertClick can then replace just that
// part.
void TQV_ColorDictEdit::TntEditMaskClick() {
  const std::u16string t = TntEditMask->text().toStdU16String();
  const std::int32_t a = TntEditMask->cursorPosition();
  const auto n = static_cast<std::int32_t>(t.size());
  // A cursor behind the last character has no character to look at, so a click there picks
  // nothing.
  if (a < 0 || a >= n) return;
  std::int32_t start = 0, end = 0;
  if (IsHex(t[a])) {
    start = a;
    end = a + 1;
  } else if (t[a] == u'#') {
    if (a + 1 >= n) return;
    // On the '#' itself the search starts with the character after it.
    start = a + 1;
    end = a + 2;
  } else if (a > 0 && IsHex(t[a - 1])) {
    // The cursor stands just behind a digit, as after a click at the right edge of a code; the
    // search starts from that digit.
    start = a - 1;
    end = a;
  } else {
    return;
  }
  while (start > 0 && IsHex(t[start - 1])) --start;
  // A run of hex digits counts as a colour only directly after '#'; this keeps ordinary words such
  // as "bad" from being picked.
  if (start == 0 || t[start - 1] != u'#') return;
  while (end < n && IsHex(t[end])) ++end;
  // Takes six digits at most, counted from the '#', even if the cursor was further to the right in
  // a longer run.
  end = std::min(end, start + 6);
  TntEditMask->setSelection(start, end - start);
  // If this alters the colour edit's text, its textChanged runs EditColorChange, which updates
  // CurrentColor and the glyph.
  EditColor->setText(TntEditMask->selectedText());
}

// Parses the edit as hexadecimal. Text that is no number, empty text included, gives 0, and a
// value out of range is clamped, so "1FFFFFF" becomes 0xFFFFFF and "-1" becomes 0.
void TQV_ColorDictEdit::EditColorChange() {
  bool ok = false;
  const qlonglong v = EditColor->text().trimmed().toLongLong(&ok, 16);
  CurrentColor = ok ? static_cast<std::uint32_t>(std::clamp<qlonglong>(v, 0, 0xFFFFFF)) : 0;
  // The glyph: the colour with a contrasting edge at both sides.
  const int w = std::max(8, SpeedButtonSelectColor->width() - 4), h = std::max(6, SpeedButtonSelectColor->height() - 6);
  QImage glyph(w, h, QImage::Format_RGB32);
  // The edge is red (0x0000FF), or green when the colour itself is exactly that red and the edge
  // would not show.
  glyph.fill(ToColor(CurrentColor == 0x0000FF ? 0x00FF00 : 0x0000FF));
  QPainter p(&glyph);
  // Leaves one pixel column of the edge colour on the left and on the right.
  p.fillRect(1, 0, w - 2, h, ToColor(CurrentColor));
  p.end();
  SpeedButtonSelectColor->setIconSize(glyph.size());
  SpeedButtonSelectColor->setIcon(QIcon(QPixmap::fromImage(glyph)));
}

// The picker gets the current colour as its starting value and changes it in place; false leaves
// everything as it was. Setting the edit's text then redraws the glyph through EditColorChange.
void TQV_ColorDictEdit::SpeedButtonSelectColorClick() {
  std::uint32_t color = CurrentColor;
  if (!PickColor || !PickColor(color)) return;
  CurrentColor = color & 0xFFFFFF;
  EditColor->setText(QString::fromStdU16String(Hex6(CurrentColor)));
}

// Goes through the clipboard, so its former content is replaced. The paste overwrites the
// selection in the mask edit, or inserts at the cursor if there is none, and the edit's
// textChanged then stores the new mask.
void TQV_ColorDictEdit::SpeedButtonInsertClick() {
  QApplication::clipboard()->setText(QString::fromStdU16String(Hex6(CurrentColor)));
  TntEditMask->paste();
}

// Appends an empty entry that is switched on, adds its row at the end and puts the cursor in the
// mask edit.
void TQV_ColorDictEdit::SpeedButtonNewClick() {
  TntEditMask->setEnabled(false);
  TntEditComment->setEnabled(false);
  if (Dictionary == nullptr) return;
  auto e = std::make_unique<XELColorizeItem>();
  e->State = 1;
  // The list takes over the entry, and e is empty from here on.
  Dictionary->Append(std::move(e));
  Modified = true;
  Updating = true;
  auto* item = new QTreeWidgetItem(TntListView1);
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  const std::int32_t index = TntListView1->topLevelItemCount() - 1;
  ShowEntry(index);
  TntListView1->setCurrentItem(item);
  // Set by hand, because TntListView1Change returns early under the guard and does not update it.
  CurrentIndex = index;
  TntEditMask->clear();
  TntEditComment->clear();
  Updating = false;
  // Must follow setCurrentItem, whose signal disables both edits again.
  TntEditMask->setEnabled(true);
  TntEditComment->setEnabled(true);
  TntEditMask->setFocus();
}

// Removes the current entry and its row together, so that rows and entries keep matching.
void TQV_ColorDictEdit::SpeedButtonDeleteClick() {
  TntEditMask->setEnabled(false);
  TntEditComment->setEnabled(false);
  QTreeWidgetItem* item = TntListView1->currentItem();
  CurrentIndex = item != nullptr ? TntListView1->indexOfTopLevelItem(item) : -1;
  if (XELColorizeItem* e = EntryAt(CurrentIndex)) {
    delete e;
    Modified = true;
    // Deleting the row can make a neighbour current. The guard keeps that from loading it, so the
    // edits stay disabled and CurrentIndex stays -1 until the user chooses a row.
    Updating = true;
    delete item;
    Updating = false;
    CurrentIndex = -1;
  }
  PaintBox1->update();
}

namespace {

// Moves an entry by exchanging the contents of two neighbours; the nodes and their links stay
// where they are.
void SwapEntries(XELColorizeItem& a, XELColorizeItem& b) {
  std::swap(a.State, b.State);
  std::swap(a.Mask, b.Mask);
  std::swap(a.Comment, b.Comment);
}

}  // namespace

// Swaps the entry with the one before it; the first entry stays put. The row is selected again
// after RefillList has switched Updating off, so TntListView1Change runs and sets CurrentIndex and
// the edits to the entry's new place, for example from row 3 to row 2.
void TQV_ColorDictEdit::SpeedButtonUpClick() {
  QTreeWidgetItem* item = TntListView1->currentItem();
  const std::int32_t index = item != nullptr ? TntListView1->indexOfTopLevelItem(item) : -1;
  XELColorizeItem* e = EntryAt(index);
  if (e == nullptr || Updating || e->prev == nullptr) return;
  SwapEntries(*e, *e->prev);
  Modified = true;
  RefillList();
  TntListView1->setCurrentItem(TntListView1->topLevelItem(index - 1));
}

// The mirror image of SpeedButtonUpClick: the last entry stays put, and the selection follows the
// entry to index + 1.
void TQV_ColorDictEdit::SpeedButtonDownClick() {
  QTreeWidgetItem* item = TntListView1->currentItem();
  const std::int32_t index = item != nullptr ? TntListView1->indexOfTopLevelItem(item) : -1;
  XELColorizeItem* e = EntryAt(index);
  if (e == nullptr || Updating || e->next == nullptr) return;
  SwapEntries(*e, *e->next);
  Modified = true;
  RefillList();
  TntListView1->setCurrentItem(TntListView1->topLevelItem(index + 1));
}

void TQV_ColorDictEdit::CheckBoxPreviewClick() {
  PaintBox1->update();
}

bool TQV_ColorDictEdit::WriteDictionary(const std::u16string& path) {
  if (Dictionary == nullptr) return false;
  return XELWriteDictionaryFile(path, XELColorDictFileText(*Dictionary));
}

// Writes a copy under the chosen path, with the dictionary's name as the proposal. Modified is
// left alone, so the dictionary's own file is still written on closing.
void TQV_ColorDictEdit::SaveAs1Click() {
  if (Dictionary == nullptr) return;
  const QString path = PickSavePath(Q(Dictionary->Name));
  if (!path.isEmpty()) WriteDictionary(path.toStdU16String());
}

void TQV_ColorDictEdit::CloseQuery() {
  // An unchanged dictionary stays on the disk as it is, byte for byte.
  if (Dictionary != nullptr && Modified) WriteDictionary(std::u16string(Dictionary->File.View()));
}

// Builds the sample with colour codes in two passes: first each character gets a colour and a
// mark, then a code is put in wherever one of them changes. For "ab cd" with "cd" matched and
// coloured 0x0000FF, default colours and '~' as escape, the result is "ab ~C808080~c0000FFcd".
std::u16string TQV_ColorDictEdit::PreviewText(char16_t& escape) {
  const std::u16string_view sample = SampleText.View();
  const auto n = static_cast<std::int32_t>(sample.size());
  // Here -1 means that no group coloured the character, and it is later written as TextColor.
  // Black is 0 and so stays a colour of its own.
  std::vector<std::int32_t> color(sample.size(), -1);
  std::vector<std::uint8_t> mark(sample.size(), 0);
  std::vector<XELColorizeItem*> entries;
  if (CheckBoxPreview->Checked()) {
    // After a showing or a deletion no index is set, though the tree may have a current row; it is
    // taken from there.
    if (CurrentIndex < 0) {
      QTreeWidgetItem* item = TntListView1->currentItem();
      CurrentIndex = item != nullptr ? TntListView1->indexOfTopLevelItem(item) : -1;
    }
    if (XELColorizeItem* e = EntryAt(CurrentIndex)) entries.push_back(e);
  } else if (Dictionary != nullptr) {
    for (XELColorizeItem* e = Dictionary->first; e != nullptr; e = e->next) entries.push_back(e);
  }
  Matcher.ClearMatches();
  // The styles are used only if there is exactly one per character; otherwise the matcher gets
  // null.
  const bool styles = SampleStyles.size() == sample.size();
  for (XELColorizeItem* e : entries) {
    // An entry that is switched off adds nothing, even when only the current mask is previewed.
    if (e->State != 1) continue;
    Matcher.FindAll(e->Mask, sample.data(), n, styles ? SampleStyles.data() : nullptr,
                    XELRegExpColor::kModeGroups | XELRegExpColor::kModeNextWord);
    for (const XELRegExpColorItem* m = Matcher.Matches.first; m != nullptr; m = m->next) {
      // The mark covers the whole match, whereas colours cover just the groups. Both ranges are
      // cut to the sample before indexing.
      for (std::int32_t i = std::max(0, m->start); i < std::min(n, m->end); ++i) mark[static_cast<std::size_t>(i)] = 1;
      // Runs from the last group to the first, so where groups overlap the one with the lower
      // number is written last and wins. In the same way a later entry paints over an earlier one.
      for (std::int32_t g = m->groupCount - 1; g >= 0; --g) {
        const XELRegExpColorGroup& group = m->groups[g];
        if (group.color < 0) continue;
        for (std::int32_t i = std::max(0, group.start); i < std::min(n, group.end); ++i)
          color[static_cast<std::size_t>(i)] = group.color;
      }
    }
  }
  Matcher.ClearMatches();
  // The escape character is picked to suit this sample and returned to the caller, which must give
  // the same one to the text block.
  escape = XEL_PrintEngine::FreeEscapeChar(sample);
  const bool hide = CheckBoxHide->Checked();
  std::u16string out;
  std::int32_t from = 0, lastColor = -1;
  std::uint8_t lastMark = 0;
  for (std::int32_t i = 0; i < n; ++i) {
    const bool markChange = !hide && mark[static_cast<std::size_t>(i)] != lastMark;
    const bool colorChange = color[static_cast<std::size_t>(i)] != lastColor;
    if (!markChange && !colorChange) continue;
    // Copies the unchanged stretch up to here before the codes, so that they apply from character
    // i on.
    out.append(sample.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(i - from)));
    from = i;
    if (markChange) {
      lastMark = mark[static_cast<std::size_t>(i)];
      out += escape;
      out += u'C';
      out += Hex6(lastMark != 0 ? SelectColor : BackColor);
    }
    if (colorChange) {
      lastColor = color[static_cast<std::size_t>(i)];
      out += escape;
      out += u'c';
      out += Hex6(lastColor >= 0 ? static_cast<std::uint32_t>(lastColor) : TextColor);
    }
  }
  // The loop copies text only at a change, so the stretch after the last one is still due; without
  // any change this is the whole sample.
  out.append(sample.substr(static_cast<std::size_t>(from)));
  return out;
}

// Lays the preview out anew on each paint and leaves block_ in place for PaintBox1MouseDown.
void TQV_ColorDictEdit::PaintBox1Paint(QPainter& painter) {
  const int w = PaintBox1->width(), h = PaintBox1->height();
  painter.fillRect(0, 0, w, h, ToColor(BackColor));
  // The old page refers to canvas_, which is replaced below, so it has to go first. block_ is
  // reset with it, so that an early return leaves no pointer to a block of the old page.
  Preview.Clear();
  block_ = nullptr;
  // The text keeps 5 pixels free on each side, so a box of 10 or less has no room for it.
  if (Dictionary == nullptr || w <= 10 || h <= 10) return;
  if (CheckBoxPreview->Checked() && CurrentIndex < 0 && TntListView1->currentItem() == nullptr) return;
  char16_t escape = u'/';
  const std::u16string text = PreviewText(escape);
  bitmap_ = std::make_unique<vcl::TBitmap>(w, h, vcl::pf24bit);
  bitmap_->Canvas().Brush.Color = BackColor;
  bitmap_->Canvas().FillRect(QRect(0, 0, w, h));
  canvas_ = std::make_unique<XEL_PrintVclCanvas>(bitmap_->Canvas());
  const int dpi = logicalDpiY();
  Preview.SetPageSize(w, h, dpi);
  block_ = new XEL_PrintEngine_Page_Text(Preview.AddPage(canvas_.get()));
  block_->State.EscapeChar = escape;
  block_->State.Font.Name = FontName.toStdString();
  // Points to pixels: size 12 at 96 dpi gives 12 * 96 / 72 = 16. The lower limit of 1 keeps a tiny
  // size from rounding to 0.
  block_->State.Font.Height = std::max(1, FontSize * dpi / 72);
  block_->State.Font.Color = TextColor;
  block_->State.Font.BackColor = BackColor;
  block_->State.Font.Style = kPrintBackFill;
  block_->State.LayoutFlags = kPrintParagraphs;
  block_->State.ParagraphSpacing = 0.4;
  block_->State.Alignment = 3;
  block_->State.VerticalAlignment = 0;
  block_->TextRect = {5, 5, w - 5, h - 5};
  const std::int32_t m = block_->State.Margin;
  // The frame is the text rectangle widened by the block's margin on all four sides.
  block_->FrameRect = {5 - m, 5 - m, w - 5 + m, h - 5 + m};
  block_->SetText(text);
  block_->Draw();
  canvas_->EndDraw();
  painter.drawImage(0, 0, bitmap_->Image());
}

// Appends the clicked word of the sample to whichever of the two edits has the focus. The preview
// box has Qt's default policy of taking no focus, so the click leaves it in the edit. Setting the
// text runs the edit's change handler, which stores it in the entry.
void TQV_ColorDictEdit::PaintBox1MouseDown(int x, int y) {
  if (block_ == nullptr) return;
  const XEL_PrintEngine_Page_Text::Word* word = block_->WordAt(x, y);
  if (word == nullptr || !word->HasText) return;
  const QString text = QString::fromStdU16String(word->Text);
  if (TntEditMask->hasFocus())
    TntEditMask->setText(TntEditMask->text() + text);
  else if (TntEditComment->hasFocus())
    TntEditComment->setText(TntEditComment->text() + text);
}

void TQV_ColorDictEdit::TraceControls() {
  XELTraceWindowControls(this, "colordict");
}
