/*
 * Shows a book's bookmarks or its chapters as rows in one list, with a memo below for editing the
 * text of a bookmark. ListMode decides how the data stored in a row is read, so the rows are
 * emptied before the mode changes. Memo edits reach a bookmark only through StoreMemoText, which
 * has to run before the memo, the rows or the bookmark itself are replaced. Commands that choose a
 * place put it in TargetPosition and set ModalResult; the caller reads both once the window has
 * closed.
 */
#include "TQV_Bookmarks.h"

#include <QFileDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>

#include "TQV_GoTo.h"
#include "TQV_Jump.h"
#include "TQV_Main.h"
#include "XELStringUtils.h"
#include "XEL_Bookmarks.h"
#include "XEL_FilesSystem.h"
#include "XEL_Library.h"
#include "platform/vcl/vcl_forms.h"

TQV_Bookmarks* QV_Bookmarks = nullptr;

namespace {

// Column 0 of a row carries its data here: a bookmark's address in bookmark mode, a paragraph
// number plus 1 in chapter mode.
constexpr int kDataRole = Qt::UserRole;

QString Q(const XELWideString& text) {
  return QString::fromStdU16String(std::u16string(text.View()));
}

XELWideString X(const QString& text) {
  return XELWideString(text.toStdU16String());
}

// The class library's colours are 0x00BBGGRR.
QColor Bgr(std::uint32_t c) {
  // The low byte is red, so 0x404020 gives red 0x20, green 0x40 and blue 0x40, which Qt names
  // #204040.
  return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

}  // namespace

// Builds the window in order: texts first, since the buttons fetch their hints through Text, then
// the toolbar, the list and memo, and last the signal connections. Nothing is read from a book
// here; the rows and fonts come with FormShowHandler.
TQV_Bookmarks::TQV_Bookmarks(QWidget* parent) : vcl::TForm(parent) {
  // The first window created becomes the global one; later ones leave it alone.
  if (QV_Bookmarks == nullptr) QV_Bookmarks = this;
  setObjectName(QStringLiteral("QV_Bookmarks"));
  static const struct {
    const char* key;
    const char16_t* text;
  } kEnglish[] = {
      {"TextCaption", u"Bookmarks"},
      {"Col_0", u"Position"},
      {"Col_1", u"Text"},
      {"Text00", u"Are you sure, what you want to delete all bookmarks ?"},
      {"ToolButtonBookmark", u"Bookmarks"},
      {"ToolButtonChapters", u"Chapters"},
      {"ToolButtonAdd", u"Set Bookmark"},
      {"ToolButtonGoto", u"Go to Bookmark"},
      {"ToolButtonPos", u"Go to to the Custom Position"},
      {"ToolButtonDel", u"Delete Bookmark"},
      {"ToolButtonDelAll", u"Deleta All Bookmarks"},
      {"ToolButtonLarge", u"Books Font"},
      {"ToolButtonSmall", u"System Font"},
      {"ToolButtonExport", u"Save Position"},
      {"ToolButtonImport", u"Import Position"},
      {"ToolButtonClose", u"Close"},
  };
  for (const auto& t : kEnglish) siLang1.SetText(t.key, 1, t.text);
  SetCaption(Text("TextCaption"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                 Qt::WindowCloseButtonHint);
  resize(640, 460);
  setMinimumSize(480, 240);

  ToolBar1 = new QToolBar(this);
  ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
  ToolBar1->setMovable(false);
  ToolBar1->setIconSize(QSize(23, 23));
  ToolBar1->setStyleSheet(QStringLiteral("QToolBar { background: %1; border: 0; spacing: 0; }"
                                         "QToolButton { min-width: 31px; min-height: 30px; color: white; }"
                                         "QToolButton:checked { background: #6a7a7a; }")
                              .arg(Bgr(0x404020).name()));
  addToolBar(Qt::TopToolBarArea, ToolBar1);
  // The key is both the object name and the text key of the button. The language change handler
  // below relies on that to find the new hint by name.
  const auto button = [this](QToolButton*& b, const char* key, QStyle::StandardPixmap icon, bool check) {
    b = new QToolButton(ToolBar1);
    b->setObjectName(QString::fromLatin1(key));
    b->setToolTip(Text(key));
    b->setIcon(style()->standardIcon(icon));
    b->setCheckable(check);
    b->setAutoRaise(true);
    ToolBar1->addWidget(b);
  };
  const auto spacer = [this](int width) {
    auto* w = new QWidget(ToolBar1);
    w->setFixedWidth(width);
    ToolBar1->addWidget(w);
    return w;
  };
  // The checkable buttons work as two pairs, but Qt does not group them; SyncToolButtons keeps one
  // of each pair down.
  button(ToolButtonBookmark, "ToolButtonBookmark", QStyle::SP_FileDialogListView, true);
  button(ToolButtonChapters, "ToolButtonChapters", QStyle::SP_FileDialogDetailedView, true);
  spacer(8);
  button(ToolButtonAdd, "ToolButtonAdd", QStyle::SP_FileDialogNewFolder, false);
  button(ToolButtonGoto, "ToolButtonGoto", QStyle::SP_ArrowRight, false);
  button(ToolButtonPos, "ToolButtonPos", QStyle::SP_ArrowForward, false);
  spacer(8);
  button(ToolButtonDel, "ToolButtonDel", QStyle::SP_DialogDiscardButton, false);
  button(ToolButtonDelAll, "ToolButtonDelAll", QStyle::SP_TrashIcon, false);
  spacer(8);
  button(ToolButtonLarge, "ToolButtonLarge", QStyle::SP_FileDialogContentsView, true);
  button(ToolButtonSmall, "ToolButtonSmall", QStyle::SP_FileDialogInfoView, true);
  spacer(8);
  button(ToolButtonExport, "ToolButtonExport", QStyle::SP_DialogSaveButton, false);
  button(ToolButtonImport, "ToolButtonImport", QStyle::SP_DialogOpenButton, false);
  // The expanding widget takes up the free width and so pushes the Close button to the far end of
  // the bar.
  PaintBox1 = new QWidget(ToolBar1);
  PaintBox1->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  ToolBar1->addWidget(PaintBox1);
  button(ToolButtonClose, "ToolButtonClose", QStyle::SP_DialogCloseButton, false);

  Splitter1 = new QSplitter(Qt::Vertical, this);
  TntListView1 = new QTreeWidget(Splitter1);
  TntListView1->setObjectName(QStringLiteral("TntListView1"));
  TntListView1->setColumnCount(2);
  TntListView1->setRootIsDecorated(false);
  TntListView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
  TntListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
  TntListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  TntListView1->setColumnWidth(0, 80);
  TntListView1->setColumnWidth(1, 1280);
  TntListView1->setStyleSheet(QStringLiteral("QTreeWidget { background: %1; }").arg(Bgr(0xC5D3D1).name()));
  TntMemo1 = new QPlainTextEdit(Splitter1);
  TntMemo1->setObjectName(QStringLiteral("TntMemo1"));
  TntMemo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // The memo's loss of focus is caught in eventFilter, which stores the edit.
  TntMemo1->installEventFilter(this);
  // When the window grows, the extra height goes to the list and the memo keeps its own.
  Splitter1->setStretchFactor(0, 1);
  Splitter1->setStretchFactor(1, 0);
  Splitter1->setSizes({290, 150});
  setCentralWidget(Splitter1);

  connect(ToolButtonBookmark, &QToolButton::clicked, this, [this] { ToolButtonBookmarkClick(); });
  connect(ToolButtonChapters, &QToolButton::clicked, this, [this] { ToolButtonChaptersClick(); });
  connect(ToolButtonAdd, &QToolButton::clicked, this, [this] { AddBookmarkClick(); });
  // The button and a double click share one handler, which works from the selected rows and not
  // from the clicked one.
  connect(ToolButtonGoto, &QToolButton::clicked, this, [this] { TntListView1DblClick(); });
  connect(ToolButtonPos, &QToolButton::clicked, this, [this] { ToolButtonPosClick(); });
  connect(ToolButtonDel, &QToolButton::clicked, this, [this] { Button3Click(); });
  connect(ToolButtonDelAll, &QToolButton::clicked, this, [this] { ToolButtonDelAllClick(); });
  connect(ToolButtonLarge, &QToolButton::clicked, this, [this] { ToolButtonLargeClick(); });
  connect(ToolButtonSmall, &QToolButton::clicked, this, [this] { ToolButtonSmallClick(); });
  connect(ToolButtonExport, &QToolButton::clicked, this, [this] { ToolButtonExportClick(); });
  connect(ToolButtonImport, &QToolButton::clicked, this, [this] { ToolButtonImportClick(); });
  connect(ToolButtonClose, &QToolButton::clicked, this, [this] { ModalResult = mrCancel; });
  connect(TntListView1, &QTreeWidget::itemDoubleClicked, this, [this] { TntListView1DblClick(); });
  // One signal does both halves of a row change. The edit belonging to the previous row must be
  // stored first, because showing the current row replaces the memo text and clears its modified
  // flag.
  connect(TntListView1, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* current, QTreeWidgetItem* previous) {
            if (filling_) return;
            TntListView1Changing(previous);
            TntListView1Change(current);
          });
  // Refilling the list would otherwise mark bookmarks unselected while their rows are being
  // removed; FillBookmarks brings the marks up to date afterwards.
  connect(TntListView1, &QTreeWidget::itemSelectionChanged, this, [this] {
    if (!filling_) TntListView1SelectItem();
  });

  // With DontConfirmOverwrite the dialog returns the name of an existing file without asking.
  ChooseSaveFile = [this](const QString& title, const QString& proposed) {
    return QFileDialog::getSaveFileName(this, title, proposed, QStringLiteral("*.pos"), nullptr,
                                        QFileDialog::DontConfirmOverwrite);
  };
  ChooseOpenFile = [this](const QString& title) {
    return QFileDialog::getOpenFileName(this, title, QString(), QStringLiteral("*.pos"));
  };
  Confirm = [this](const QString& question) {
    return QMessageBox::question(this, windowTitle(), question, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  };
  // Another interface language: the caption and the tool buttons' hints,
  // whose keys are the buttons' names.
  siLang1.OnLanguageChanged = [this] {
    SetCaption(Text("TextCaption"));
    // A button whose name has no text in siLang1 keeps the hint it has.
    for (QToolButton* b : ToolBar1->findChildren<QToolButton*>())
      if (!b->objectName().isEmpty() && !siLang1.GetText(b->objectName().toStdString()).empty())
        b->setToolTip(Text(b->objectName().toStdString().c_str()));
  };
}

// Clears the global pointer only if it points to this window, so closing a second window does not
// hide the first.
TQV_Bookmarks::~TQV_Bookmarks() {
  if (QV_Bookmarks == this) QV_Bookmarks = nullptr;
}

QString TQV_Bookmarks::Text(const char* key) const {
  return QString::fromStdU16String(siLang1.GetText(key));
}

// An explicitly set Main wins over the global QV_Main. Both may be null, so the callers test the
// result before using it.
TQV_Main* TQV_Bookmarks::MainWindow() const {
  return Main != nullptr ? Main : QV_Main;
}

// Passes on two callbacks, one that fills the window and one that writes a pending memo edit to
// its bookmark. The handlers end the showing by setting ModalResult.
std::int32_t TQV_Bookmarks::ShowModal() {
  return XELShowDialogModal(
      *this, ModalResult, [this] { FormShowHandler(); }, [this] { StoreMemoText(); });
}

// Brings a window that is kept between showings up to date with the current book, language and
// options. The list font goes before the memo font, because the memo's system font is derived from
// the list's.
void TQV_Bookmarks::FormShowHandler() {
  SyncToolButtons();
  if (ListMode == 1)
    FillChapters(true);
  else
    FillBookmarks(true);
  // The headings are fetched at each showing, so they follow a language change made since the last
  // one.
  TntListView1->setHeaderLabels({Text("Col_0"), Text("Col_1")});
  ApplyListFont();
  ApplyMemoFont();
}

// Walks the book's list and compares addresses only. The entry is never dereferenced, so a pointer
// to a bookmark that has since been deleted can be passed in.
bool TQV_Bookmarks::IsBookmark(const XELBookmarkObject* entry) const {
  const TQV_Main* m = MainWindow();
  if (entry == nullptr || m == nullptr) return false;
  for (const XELBookmarkObject* b = m->Engine.Bookmarks.first; b != nullptr; b = b->next)
    if (b == entry) return true;
  return false;
}

// Gives null in chapter mode, where the row holds a paragraph number that must not be turned into
// a pointer. The result may be out of date, so check it with IsBookmark before reading from it.
XELBookmarkObject* TQV_Bookmarks::EntryOf(const QTreeWidgetItem* row) const {
  if (row == nullptr || ListMode != 0) return nullptr;
  return reinterpret_cast<XELBookmarkObject*>(row->data(0, kDataRole).value<quintptr>());
}

// Pass a real entry: in chapter mode EntryOf gives null for every row, so a null entry would match
// the first one.
QTreeWidgetItem* TQV_Bookmarks::RowOf(const XELBookmarkObject* entry) const {
  for (int i = 0; i < TntListView1->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = TntListView1->topLevelItem(i);
    if (EntryOf(row) == entry) return row;
  }
  return nullptr;
}

// Replaces all rows while filling_ keeps the list's signals from touching the memo or the
// bookmarks. The main window is used without a test, which holds because both callers add rows
// only when there is one.
void TQV_Bookmarks::FillRows(const std::vector<ListRow>& rows, bool select) {
  const TQV_Main* m = MainWindow();
  filling_ = true;
  TntListView1->setUpdatesEnabled(false);
  TntListView1->clear();
  // Kept in row order, so the index that XELSelectRow returns is also the row number.
  std::vector<std::int64_t> positions;
  for (const ListRow& r : rows) {
    auto* row = new QTreeWidgetItem(TntListView1);
    row->setText(0, Q(XELPercentCaption(XELBookmarkPercent(r.position, m->OpenBook.textStart, m->OpenBook.textEnd))));
    row->setText(1, Q(r.text));
    row->setData(0, kDataRole, r.data);
    positions.push_back(r.position);
  }
  // A negative index means no row is selected, either because the caller did not ask or because
  // the rule found none.
  const std::int32_t selected = select ? XELSelectRow(positions, TargetPosition) : -1;
  if (selected >= 0) {
    QTreeWidgetItem* item = TntListView1->topLevelItem(selected);
    item->setSelected(true);
    TntListView1->scrollToItem(item);
  }
  TntListView1->setUpdatesEnabled(true);
  filling_ = false;
}

// Rebuilds the bookmark rows from the linked list. In chapter mode it hands over to FillChapters,
// so a caller may use it without checking the mode.
void TQV_Bookmarks::FillBookmarks(bool select) {
  if (ListMode == 1) {
    FillChapters(select);
    return;
  }
  // An edit still in the memo goes to its bookmark before the rows go.
  StoreMemoText();
  std::vector<ListRow> rows;
  if (TQV_Main* m = MainWindow())
    for (XELBookmarkObject* b = m->Engine.Bookmarks.first; b != nullptr; b = b->next)
      rows.push_back(
          {b->position, XELBookmarkDisplayText(b->text), QVariant::fromValue(reinterpret_cast<quintptr>(b))});
  FillRows(rows, select);
  // The selection signals were ignored during the fill, so the selected marks are copied from the
  // new rows here. Without this, Button3Click could delete bookmarks that were marked before the
  // refill but are no longer highlighted.
  TntListView1SelectItem();
}

// Stores the paragraph number plus 1, so paragraph 0 becomes 1 and a row without data, which reads
// as 0, can be told apart.
void TQV_Bookmarks::FillChapters(bool select) {
  std::vector<ListRow> rows;
  if (TQV_Main* m = MainWindow())
    for (XELChapter& c : XELReadChapters(m->Engine))
      rows.push_back({c.start, std::move(c.text), QVariant::fromValue(static_cast<qint64>(c.paragraph) + 1)});
  FillRows(rows, select);
}

// Turns the stored line ends into the single line feeds used by the editor.
void TQV_Bookmarks::ShowMemo(const XELWideString& text) {
  QString shown = Q(text);
  // The pairs go first; replacing lone carriage returns first would turn each CR LF into two line
  // breaks.
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  TntMemo1->setPlainText(shown);
  // From here on the flag means that the user has edited this text, which is what StoreMemoText
  // tests.
  TntMemo1->document()->setModified(false);
}

// Writes an edited memo back to MemoEntry and refreshes its row. It does nothing without an entry
// or an edit, so calling it repeatedly costs little, and text typed while no bookmark is shown is
// not stored.
void TQV_Bookmarks::StoreMemoText() {
  if (MemoEntry == nullptr || !TntMemo1->document()->isModified()) return;
  // The bookmark has left the book's list, so its edit is dropped and the memo emptied instead of
  // writing through an old pointer.
  if (!IsBookmark(MemoEntry)) {
    MemoEntry = nullptr;
    ShowMemo({});
    return;
  }
  QString text = TntMemo1->toPlainText();
  // Bookmarks keep CR LF line ends: "a", LF, "b" is stored as "a", CR, LF, "b". ShowMemo does the
  // reverse.
  text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  const qsizetype nul = text.indexOf(QChar(0));
  // The text is cut at the first null character, so nothing after it is stored.
  if (nul >= 0) text.truncate(nul);
  MemoEntry->text = X(text);
  TntMemo1->document()->setModified(false);
  // In chapter mode RowOf finds no row, and only the bookmark itself is updated.
  if (QTreeWidgetItem* row = RowOf(MemoEntry)) row->setText(1, Q(XELBookmarkDisplayText(MemoEntry->text)));
}

// Handles the row being left. Its entry is made the memo's entry again so that the edit goes to
// that bookmark and not to the one being entered.
void TQV_Bookmarks::TntListView1Changing(QTreeWidgetItem* item) {
  if (ListMode != 0 || item == nullptr) return;
  MemoEntry = EntryOf(item);
  StoreMemoText();
}

// Handles the row being entered. A null row, a chapter or a bookmark no longer in the list leaves
// the memo empty and without an entry.
void TQV_Bookmarks::TntListView1Change(QTreeWidgetItem* item) {
  XELBookmarkObject* entry = EntryOf(item);
  if (ListMode == 0 && IsBookmark(entry)) {
    MemoEntry = entry;
    ShowMemo(entry->text);
  } else {
    MemoEntry = nullptr;
    ShowMemo({});
  }
}

// Copies the highlighting of each row into the bookmark's own selected field, which Button3Click
// goes by when deleting. Rows whose bookmark has left the list are skipped.
void TQV_Bookmarks::TntListView1SelectItem() {
  if (ListMode != 0) return;
  for (int i = 0; i < TntListView1->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = TntListView1->topLevelItem(i);
    XELBookmarkObject* entry = EntryOf(row);
    if (IsBookmark(entry)) entry->selected = row->isSelected() ? 1 : 0;
  }
}

void TQV_Bookmarks::TntMemo1Exit() {
  StoreMemoText();
}

bool TQV_Bookmarks::eventFilter(QObject* watched, QEvent* event) {
  if (watched == TntMemo1 && event->type() == QEvent::FocusOut) TntMemo1Exit();
  // The event is still passed on, so the memo handles its focus change as usual.
  return vcl::TForm::eventFilter(watched, event);
}

void TQV_Bookmarks::AddBookmarkClick() {
  if (ListMode != 0 || MainWindow() == nullptr) return;
  MainWindow()->AddBookmark();
  // The list is rebuilt from the book, so the new bookmark appears in the book's order; no row is
  // selected.
  FillBookmarks(false);
}

// Deletes by the selected field of the bookmarks, not by the rows. The pending edit is stored
// first, as it may belong to a bookmark that stays.
void TQV_Bookmarks::Button3Click() {
  TQV_Main* m = MainWindow();
  if (ListMode != 0 || m == nullptr) return;
  StoreMemoText();
  // The entry may be among those deleted below, and FillBookmarks calls StoreMemoText again.
  MemoEntry = nullptr;
  XELBookmarkObject* b = m->Engine.Bookmarks.first;
  while (b != nullptr) {
    // Read before the delete, since b can no longer be used after it.
    XELBookmarkObject* next = b->next;
    if (b->selected != 0) delete b;
    b = next;
  }
  FillBookmarks(false);
}

void TQV_Bookmarks::ToolButtonDelAllClick() {
  TQV_Main* m = MainWindow();
  if (ListMode != 0 || m == nullptr) return;
  // Without a Confirm function nothing is deleted, just as when the answer is no.
  if (!Confirm || !Confirm(Text("Text00"))) return;
  // Cleared before the bookmarks go, so the refill does not try to store into one of them.
  MemoEntry = nullptr;
  m->Engine.Bookmarks.Clear();
  FillBookmarks(false);
}

// Jumps to the first of the selected rows and closes with OK. With nothing selected the window
// stays open.
void TQV_Bookmarks::TntListView1DblClick() {
  TQV_Main* m = MainWindow();
  const QList<QTreeWidgetItem*> selected = TntListView1->selectedItems();
  if (m == nullptr || selected.isEmpty()) return;
  QTreeWidgetItem* row = selected.front();
  if (ListMode == 1) {
    const qint64 d = row->data(0, kDataRole).toLongLong();
    XELParagInfo& index = m->Engine.ParagraphIndex;
    // Undoes the plus 1 of FillChapters: data 13 looks up paragraph 12. A number outside the index
    // leaves TargetPosition at the value the caller gave.
    if (d >= 1 && d - 1 < index.count)
      TargetPosition = static_cast<std::int32_t>(index.PositionAt(static_cast<std::int32_t>(d - 1)));
  } else {
    XELBookmarkObject* entry = EntryOf(row);
    // A bookmark that has left the list has no position to read, so the window stays open.
    if (!IsBookmark(entry)) return;
    TargetPosition = entry->position;
  }
  ModalResult = mrOk;
}

// Asks for a percent and turns it into a text position. Cancelling, or a negative result from the
// conversion, leaves both this window and TargetPosition as they were.
void TQV_Bookmarks::ToolButtonPosClick() {
  TQV_Main* m = MainWindow();
  if (m == nullptr) return;
  TQV_Percent& percent = m->PercentDialog();
  if (percent.ShowModal() != TQV_Percent::mrOk) return;
  const std::int64_t target = XELPercentToPosition(m->OpenBook.textStart, m->OpenBook.textEnd, percent.Percent);
  if (target < 0) return;
  TargetPosition = static_cast<std::int32_t>(target);
  ModalResult = mrOk;
}

// The order matters: the edit is stored, the old rows go, and only then does the mode change.
// Chapter rows read in bookmark mode would have their paragraph numbers taken for addresses.
void TQV_Bookmarks::ToolButtonBookmarkClick() {
  StoreMemoText();
  TntListView1->clear();
  ListMode = 0;
  SyncToolButtons();
  FillBookmarks(true);
}

void TQV_Bookmarks::ToolButtonChaptersClick() {
  // FillChapters does not store the memo itself, so a pending edit is saved here.
  StoreMemoText();
  TntListView1->clear();
  ListMode = 1;
  SyncToolButtons();
  FillChapters(true);
}

void TQV_Bookmarks::ToolButtonLargeClick() {
  MemoFontMode = 0;
  SyncToolButtons();
  ApplyMemoFont();
}

void TQV_Bookmarks::ToolButtonSmallClick() {
  MemoFontMode = 1;
  SyncToolButtons();
  ApplyMemoFont();
}

// Sets the buttons from the two mode fields. A click on a button that is already down releases it,
// so the handlers call this even when the mode stays the same. Setting the state does not emit
// clicked, so no handler runs again.
void TQV_Bookmarks::SyncToolButtons() {
  ToolButtonBookmark->setChecked(ListMode == 0);
  ToolButtonChapters->setChecked(ListMode == 1);
  ToolButtonLarge->setChecked(MemoFontMode == 0);
  ToolButtonSmall->setChecked(MemoFontMode == 1);
}

void TQV_Bookmarks::ApplyListFont() {
  // The library options hold the list's font.
  const TQV_Main* m = MainWindow();
  const XELOpt* o = m != nullptr && m->Library != nullptr ? &m->Library->options : nullptr;
  const auto text = [o](std::uint32_t id, const char16_t* def) {
    return o != nullptr ? QString::fromStdU16String(o->GetWideString(id, def)) : QString::fromStdU16String(def);
  };
  QFont font(text(265, u"Arial"));
  // QFont needs a point size above zero, so a stored 0 or less becomes 1.
  font.setPointSize(std::max(o != nullptr ? o->GetInt(266, 8) : 8, 1));
  font.setBold(o != nullptr && o->GetBool(268, false));
  font.setItalic(o != nullptr && o->GetBool(269, false));
  TntListView1->setFont(font);
  const std::uint32_t color = o != nullptr ? o->GetUInt(271, 0x80000008u) : 0x80000008u;
  QPalette p = TntListView1->palette();
  // With the top bit set the value is not a BGR colour, and the window's text colour is used. The
  // default 0x80000008 takes this way; 0x000000FF would give red.
  p.setColor(QPalette::Text, (color & 0x80000000u) != 0 ? palette().color(QPalette::WindowText) : Bgr(color));
  TntListView1->setPalette(p);
}

// The system font is a copy of the list's font with its family set to Arial, so size, bold and
// italic follow the list. It is also used when there is no main window to supply the books font.
void TQV_Bookmarks::ApplyMemoFont() {
  QFont font;
  if (MemoFontMode == 1 || MainWindow() == nullptr) {
    font = TntListView1->font();
    font.setFamily(QStringLiteral("Arial"));
  } else {
    font = MainWindow()->CreateTextFont(-1).ToQFont();
  }
  TntMemo1->setFont(font);
  QPalette p = TntMemo1->palette();
  p.setColor(QPalette::Text, palette().color(QPalette::WindowText));
  TntMemo1->setPalette(p);
}

void TQV_Bookmarks::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    ModalResult = mrCancel;
    // Escape ends here and is not passed to the base class.
    return;
  }
  vcl::TForm::keyPressEvent(event);
}

// --- Position files -------------------------------------------------------------

std::int32_t TQV_Bookmarks::WritePositionFile(const XELWideString& path) {
  // Without a main window a file is still written, with empty names and position -1.
  TQV_Main* m = MainWindow();
  XELWideString fragment;
  const std::int32_t position = m != nullptr ? m->GetPositionFragment(fragment) : -1;
  const XELOptions* o = m != nullptr ? &m->Options : nullptr;
  const std::string bytes = o != nullptr
                                ? XELPosFileBytes(XELExtractFileNameNoExt(o->GetCurrentBookFileName()),
                                                  o->GetCurrentAuthor(), o->GetCurrentTitle(), position, fragment)
                                : XELPosFileBytes({}, {}, {}, -1, {});
  return XELWritePosFile(path, bytes) ? 0 : 1;
}

// Proposes the book's file name without its extension. An empty path means the user cancelled. The
// suffix test ignores case, so "a.POS" stays as it is, while "a.txt" becomes "a.txt.pos".
void TQV_Bookmarks::SavePositionFileAs() {
  TQV_Main* m = MainWindow();
  if (m == nullptr || !ChooseSaveFile) return;
  const QString proposed = Q(XELExtractFileNameNoExt(m->Options.GetCurrentBookFileName()));
  QString path = ChooseSaveFile(QString::fromStdU16String(m->siLang1.GetText("TextPosTitleSave")), proposed);
  if (path.isEmpty()) return;
  // The name the user typed gets the suffix the program opens position
  // files by.
  if (!path.endsWith(QStringLiteral(".pos"), Qt::CaseInsensitive)) path += QStringLiteral(".pos");
  // A write that fails half-way (a full disk) is reported the same way.
  if (WritePositionFile(X(path)) != 0) m->ShowError("Err03");
}

std::int32_t TQV_Bookmarks::ReadPositionFile(const XELWideString& path) {
  return XELReadPosFile(path, PositionRecord) ? 0 : 1;
}

void TQV_Bookmarks::ToolButtonExportClick() {
  SavePositionFileAs();
}

// Lets the main window look up the imported position. OK with a position of 0 or more closes this
// window with that target, Retry is passed on to the caller, and any other result leaves the
// window open.
void TQV_Bookmarks::ToolButtonImportClick() {
  TQV_Main* m = MainWindow();
  if (m == nullptr || !ChooseOpenFile) return;
  const QString path = ChooseOpenFile(QString::fromStdU16String(m->siLang1.GetText("TextPosTitleLoad")));
  if (!path.isEmpty()) {
    std::int64_t target = -1;
    const std::int32_t result = m->ImportPositionFile(X(path), PositionRecord, target);
    if (result == TQV_JumpPos::mrOk && target >= 0) {
      TargetPosition = static_cast<std::int32_t>(target);
      ModalResult = mrOk;
    } else if (result == TQV_JumpPos::mrRetry) {
      ModalResult = mrRetry;
    }
  }
  // The record is needed only during the import, so it is emptied even when no file was chosen or
  // the import failed.
  XELXMLData::Clear(&PositionRecord);
}
