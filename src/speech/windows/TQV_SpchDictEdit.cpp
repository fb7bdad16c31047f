/*
 * Shows one pronunciation dictionary as a two-column list, lets the user change, test, speak and
 * search its entries, and writes it back to disk. The form works directly on the entries of the
 * dictionary it is given, so every edit is live before it is saved. RefreshList flattens the four
 * replacement lists into rows_, and the row helpers resolve rows through that table for as long as
 * CountsMatch finds the lists unchanged since. Code that adds or deletes an entry must therefore
 * call RefreshList before it uses rows again. ShowModal resets the state through FormShowHandler
 * and settles unsaved changes through CloseQuery.
 */
#include "TQV_SpchDictEdit.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <set>

#include "TQV_Main.h"
#include "XELSAPI4.h"
#include "XELSAPI5.h"
#include "XEL_DictFiles.h"
#include "XEL_StartUp.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/vcl/vcl_widget_texts.h"
#include "speech/windows/TQV_SpeechPages.h"

// Points at the form constructed last; the constructor sets it and the destructor resets it.
TQV_SpchDictEdit* QV_SpchDictEdit = nullptr;

namespace {

// Default texts, stored under language number 1 when the form is built and looked up by key
// through Text(). "Text01" and "Text03" are beginnings of sentences, to which the dictionary's
// name is appended.
const struct {
  const char* key;
  const char16_t* text;
} kEnglish[] = {
    {"TextCaption", u"Edit pronunciation dictionary"},
    {"Text01", u"Dictionary: "},
    {"Text02", u"Are you sure, what you want to delete this is records ?"},
    {"Text03", u"Save changes to "},
    {"ListA_Caption", u"Text"},
    {"ListB_Caption", u"Pronunciation"},
};

// The explicit std::u16string is needed because QString::fromStdU16String takes a string object,
// not a view.
QString Q(const XELWideString& w) {
  return QString::fromStdU16String(std::u16string(w.View()));
}

}  // namespace

// Builds all controls in code, then the menus, then the connections. The localisation call comes
// last, when the controls and menus already exist. Child widgets belong to their Qt parents, so
// the destructor does not delete them.
TQV_SpchDictEdit::TQV_SpchDictEdit(QWidget* parent) : vcl::TForm(parent) {
  QV_SpchDictEdit = this;
  setWindowFlag(Qt::Dialog);
  for (const auto& t : kEnglish) siLang1.SetText(t.key, 1, t.text);
  SetCaption(Text("TextCaption"));
  setObjectName(QStringLiteral("QV_SpchDictEdit"));
  resize(640, 460);
  setMinimumSize(320, 240);
  auto* central = new QWidget(this);
  setCentralWidget(central);
  auto* layout = new QVBoxLayout(central);
  TntLabelDictName = new QLabel(central);
  TntLabelDictName->setObjectName(QStringLiteral("TntLabelDictName"));
  layout->addWidget(TntLabelDictName);
  TntListView1 = new QTreeWidget(central);
  TntListView1->setObjectName(QStringLiteral("TntListView1"));
  TntListView1->setRootIsDecorated(false);
  TntListView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
  TntListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
  TntListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  TntListView1->setUniformRowHeights(true);
  layout->addWidget(TntListView1, 1);
  auto* bottom = new QWidget(central);
  bottom->setFixedHeight(96);
  layout->addWidget(bottom);
  auto* labelA = new QLabel(QStringLiteral("Text"), bottom);
  labelA->setObjectName(QStringLiteral("TntLabelA"));
  labelA->setGeometry(4, 0, 200, 18);
  TntEditA = new QLineEdit(bottom);
  TntEditA->setObjectName(QStringLiteral("TntEditA"));
  TntEditA->setGeometry(4, 18, 220, 24);
  SpeedButton1 = new QToolButton(bottom);
  SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
  SpeedButton1->setText(QStringLiteral(">"));
  SpeedButton1->setToolTip(QStringLiteral("Speak"));
  SpeedButton1->setGeometry(226, 18, 24, 24);
  auto* labelB = new QLabel(QStringLiteral("Pronunciation"), bottom);
  labelB->setObjectName(QStringLiteral("TntLabelB"));
  labelB->setGeometry(256, 0, 200, 18);
  TntEditB = new QLineEdit(bottom);
  TntEditB->setObjectName(QStringLiteral("TntEditB"));
  TntEditB->setGeometry(256, 18, 300, 24);
  SpeedButton2 = new QToolButton(bottom);
  SpeedButton2->setObjectName(QStringLiteral("SpeedButton2"));
  SpeedButton2->setText(QStringLiteral(">"));
  SpeedButton2->setToolTip(QStringLiteral("Speak"));
  SpeedButton2->setGeometry(558, 18, 24, 24);
  // Takes the pointer by reference, so that the member itself receives the new button. All buttons
  // of this row share the top edge 52 and the height 28; only left edge and width differ.
  auto button = [&](QPushButton*& b, const char* name, const QString& text, int x, int w) {
    b = new QPushButton(text, bottom);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(x, 52, w, 28);
    b->setAutoDefault(false);
  };
  button(SpeedButtonNew, "SpeedButtonNew", QStringLiteral("New"), 4, 70);
  button(SpeedButtonApply, "SpeedButtonApply", QStringLiteral("Apply"), 78, 70);
  button(SpeedButtonDelete, "SpeedButtonDelete", QStringLiteral("Delete"), 152, 70);
  button(SpeedButtonTest, "SpeedButtonTest", QStringLiteral("Test"), 226, 70);
  // The doubled ampersand shows as a single one; Qt would read a lone "&" as the mark of a
  // shortcut letter.
  button(SpeedButtonSpeak, "SpeedButtonSpeak", QStringLiteral("Test && Speak"), 300, 110);
  button(Button1, "Button1", QStringLiteral("Close"), 520, 80);

  QMenu* file = menuBar()->addMenu(QStringLiteral("File"));
  file->setObjectName(QStringLiteral("File1"));
  file->addAction(QStringLiteral("Save"), QKeySequence(Qt::CTRL | Qt::Key_S), this, [this] { MenuSaveClick(); })
      ->setObjectName(QStringLiteral("MenuSave"));
  file->addAction(QStringLiteral("Save As..."), this, [this] { Saveas1Click(); })
      ->setObjectName(QStringLiteral("Saveas1"));
  file->addAction(QStringLiteral("Close"), this, [this] { MenuCloseClick(); })
      ->setObjectName(QStringLiteral("MenuClose"));
  QMenu* edit = menuBar()->addMenu(QStringLiteral("Edit"));
  edit->setObjectName(QStringLiteral("Edit1"));
  edit->addAction(QStringLiteral("New"), QKeySequence(Qt::CTRL | Qt::Key_A), this, [this] { SpeedButtonNewClick(); })
      ->setObjectName(QStringLiteral("MenuNew"));
  edit->addAction(QStringLiteral("Apply"), QKeySequence(Qt::CTRL | Qt::Key_E), this,
                  [this] { SpeedButtonApplyClick(); })
      ->setObjectName(QStringLiteral("MenuApply"));
  edit->addAction(QStringLiteral("Test"), QKeySequence(Qt::CTRL | Qt::Key_T), this, [this] { SpeedButtonTestClick(); })
      ->setObjectName(QStringLiteral("MenuTest"));
  edit->addAction(QStringLiteral("Test && Speak"), QKeySequence(Qt::CTRL | Qt::Key_P), this,
                  [this] { SpeedButtonSpeakClick(); })
      ->setObjectName(QStringLiteral("MenuSpeak"));
  edit->addAction(QStringLiteral("Delete"), QKeySequence(Qt::CTRL | Qt::Key_Delete), this,
                  [this] { SpeedButtonDeleteClick(); })
      ->setObjectName(QStringLiteral("MenuDelete"));
  QMenu* tools = menuBar()->addMenu(QStringLiteral("Tools"));
  tools->setObjectName(QStringLiteral("Tools1"));
  tools
      ->addAction(QStringLiteral("Find Dublicate"), QKeySequence(Qt::CTRL | Qt::Key_F), this,
                  [this] { MenuFindClick(); })
      ->setObjectName(QStringLiteral("MenuFind"));

  // Follows the current row, not the selection, so extending a selection loads the row that was
  // reached last into the edit fields.
  connect(TntListView1, &QTreeWidget::currentItemChanged, this, [this] { TntListView1Change(); });
  connect(SpeedButtonNew, &QPushButton::clicked, this, [this] { SpeedButtonNewClick(); });
  connect(SpeedButtonApply, &QPushButton::clicked, this, [this] { SpeedButtonApplyClick(); });
  connect(SpeedButtonDelete, &QPushButton::clicked, this, [this] { SpeedButtonDeleteClick(); });
  connect(SpeedButtonTest, &QPushButton::clicked, this, [this] { SpeedButtonTestClick(); });
  connect(SpeedButtonSpeak, &QPushButton::clicked, this, [this] { SpeedButtonSpeakClick(); });
  connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
  connect(SpeedButton2, &QToolButton::clicked, this, [this] { SpeedButton2Click(); });
  connect(Button1, &QPushButton::clicked, this, [this] { MenuCloseClick(); });

  // Anything but Yes, including closing the box with Escape, counts as a refusal.
  Confirm = [this](const QString& question) {
    return QMessageBox::question(this, windowTitle(), question, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  };
  // Gives an empty string when the user cancels, which Saveas1Click takes as "do not save".
  PickSavePath = [this](const QString& proposed) {
    return QFileDialog::getSaveFileName(this, QString(), proposed, QStringLiteral("*.dic"), nullptr,
                                        QFileDialog::DontUseNativeDialog);
  };
  // The column headings are not set by the constructor directly, so they have to be renewed here
  // as well as at each showing. Row texts come from the dictionary and do not depend on the
  // language.
  siLang1.OnLanguageChanged = [this] {
    SetCaption(Text("TextCaption"));
    TntListView1->setHeaderLabels({Text("ListA_Caption"), Text("ListB_Caption")});
  };
  vcl::LocaliseWidgetTexts(this, siLang1);
}

TQV_SpchDictEdit::~TQV_SpchDictEdit() {
  // A newer form may have taken over the global pointer; it must not be cleared by the end of an
  // older one.
  if (QV_SpchDictEdit == this) QV_SpchDictEdit = nullptr;
}

QString TQV_SpchDictEdit::Text(const char* key) const {
  return QString::fromStdU16String(siLang1.GetText(key));
}

// Called from SpeakText, so the speech drivers are created at the first request to speak and then
// kept for later ones. Opening the editor just to change entries does not start them.
void TQV_SpchDictEdit::InitDrivers() {
  if (driversReady_) return;
  driversReady_ = true;
  // The SAPI 4 voices are copied from the main window's driver, which alone
  // discovers engines; the SAPI 5 driver lists its voices itself.
  SAPI4 = std::make_unique<XELSAPI4>();
  SAPI4->Init(QV_Main != nullptr ? QV_Main->SAPI4.get() : nullptr, false);
  SAPI5 = std::make_unique<XELSAPI5>();
  SAPI5->Init(this);
}

// Centres the form on the usable area of the primary screen: with the centre at (960, 520) and a
// size of 640 x 460 the corner goes to (640, 290). The two callbacks fill the form when it is
// shown and handle unsaved changes when it closes.
std::int32_t TQV_SpchDictEdit::ShowModal() {
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
  closing_ = false;
  const std::int32_t result = XELShowDialogModal(
      *this, ModalResult, [this] { FormShowHandler(); }, [this] { CloseQuery(); });
  XELStartTrace("spchdict closed");
  return result;
}

// Closing is not refused here. The question about saving is put by CloseQuery, whose answer
// decides about the file and not about the closing.
bool TQV_SpchDictEdit::FormCloseQuery() {
  return true;
}

// Escape gives mrCancel where the Close button gives mrOk. Neither takes back edits, because these
// were made in the dictionary itself.
void TQV_SpchDictEdit::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    ModalResult = mrCancel;
    e->accept();
    return;
  }
  vcl::TForm::keyPressEvent(e);
}

// The same form can be shown again for another dictionary, so counts, rows, name and the Modified
// flag are reset before anything is read from the new one.
void TQV_SpchDictEdit::FormShowHandler() {
  TntListView1->setHeaderLabels({Text("ListA_Caption"), Text("ListB_Caption")});
  const int dpi = logicalDpiX();
  // Widths are meant for 96 dpi and scaled to the screen: at 144 dpi the first column gets 200 *
  // 144 / 96 = 300 pixels. Multiplying first avoids losing the fraction in the integer division.
  TntListView1->setColumnWidth(0, 200 * dpi / 96);
  TntListView1->setColumnWidth(1, 400 * dpi / 96);
  for (std::int32_t& c : Counts) c = 0;
  TntLabelDictName->clear();
  Modified = false;
  rows_.clear();
  if (Dictionary != nullptr) {
    TntLabelDictName->setText(Text("Text01") + Q(Dictionary->name));
    // Has to come before RefreshList, since the rows hold pointers to the entries that are in the
    // lists at that moment.
    if (Dictionary->indexesStale) Dictionary->LoadFile();
  }
  RefreshList();
  TntEditA->setFocus();
  TraceControls();
}

// Guards the raw entry pointers in rows_. Both the length of each list and that of its sorted
// index must equal the number noted at the last fill; with Counts {1, 0, 2, 5}, a plain list grown
// to 6 gives false. Numbers are compared, not pointers, so code that exchanges entries must
// refresh the rows itself. A missing dictionary also gives false, which lets callers use
// Dictionary after a true result.
bool TQV_SpchDictEdit::CountsMatch() const {
  if (Dictionary == nullptr) return false;
  for (int i = 0; i < 4; ++i) {
    const XELReplaceList& list = Dictionary->lists[kXELDictRowOrder[i]];
    if (list.count != Counts[i] || list.sorted.Count() != Counts[i]) return false;
  }
  return true;
}

// Rows follow kXELDictRowOrder and, within a list, its sorted index, which is why the indexes are
// built first. Counts must be noted before the items are made, because RowText returns an empty
// text while CountsMatch fails.
void TQV_SpchDictEdit::RefreshList() {
  rows_.clear();
  if (Dictionary != nullptr) {
    Dictionary->BuildIndexes();
    for (int i = 0; i < 4; ++i) {
      const std::int32_t kind = kXELDictRowOrder[i];
      const XELReplaceList& list = Dictionary->lists[kind];
      Counts[i] = list.count;
      for (void* p : list.sorted.items) rows_.emplace_back(kind, static_cast<XELReplaceListItem*>(p));
    }
  }
  TntListView1->setUpdatesEnabled(false);
  // Keeps the clearing and refilling from reaching TntListView1Change, so the edit fields keep
  // what the user typed. It lasts until the end of the method; a later SelectRow raises the signal
  // again.
  const QSignalBlocker block(TntListView1);
  TntListView1->clear();
  QList<QTreeWidgetItem*> items;
  items.reserve(static_cast<qsizetype>(rows_.size()));
  for (std::int32_t r = 0; r < RowCount(); ++r)
    items << new QTreeWidgetItem(QStringList{RowText(r), Q(rows_[static_cast<std::size_t>(r)].second->pronunciation)});
  TntListView1->addTopLevelItems(items);
  // The tree owns the items by now, but the local list still points at them in row order, which
  // saves looking each one up.
  for (std::int32_t r = 0; r < RowCount(); ++r) {
    const std::uint32_t c = RowColor(r);
    // Red is in the lowest byte: 0x00C0FF gives red 0xFF = 255, green 0xC0 = 192 and blue 0.
    const QBrush brush(QColor(static_cast<int>(c & 0xFF), static_cast<int>(c >> 8 & 0xFF), static_cast<int>(c >> 16)));
    for (int column = 0; column < 2; ++column) items[r]->setBackground(column, brush);
  }
  TntListView1->setUpdatesEnabled(true);
}

// The text has the form that is used in a dictionary line, with the prefix telling the list.
// ShowEntry puts it into TntEditA, and Apply passes it back to ParseLine from there. A row out of
// range or outdated rows give an empty string.
QString TQV_SpchDictEdit::RowText(std::int32_t row) const {
  if (row < 0 || row >= RowCount() || !CountsMatch()) return QString();
  const auto& [kind, entry] = rows_[static_cast<std::size_t>(row)];
  return QString::fromStdU16String(std::u16string(XELDictListPrefix(kind)) +
                                   XELEscapeDictText(entry->text.View(), kind));
}

// Gives nullptr instead of a possibly deleted entry once the lists differ from the last fill. The
// entry remains the dictionary's.
XELReplaceListItem* TQV_SpchDictEdit::EntryOfRow(std::int32_t row) const {
  if (row < 0 || row >= RowCount() || !CountsMatch()) return nullptr;
  return rows_[static_cast<std::size_t>(row)].second;
}

// Compares addresses, so entries with equal text are told apart. The -1 for "not found" can go
// straight to SelectRow, which ignores it.
std::int32_t TQV_SpchDictEdit::RowOfEntry(const XELReplaceListItem* entry) const {
  if (!CountsMatch()) return -1;
  for (std::int32_t r = 0; r < RowCount(); ++r)
    if (rows_[static_cast<std::size_t>(r)].second == entry) return r;
  return -1;
}

// Looks at the direct neighbours only, with the first and last row having just one. For the texts
// a, b, b, c, rows 1 and 2 are amber, row 0 is white and row 3 is light grey.
std::uint32_t TQV_SpchDictEdit::RowColor(std::int32_t row) const {
  const QString text = RowText(row);
  if ((row > 0 && RowText(row - 1) == text) || (row + 1 < RowCount() && RowText(row + 1) == text))
    return 0x00C0FF;  // amber: red 255, green 192
  return row % 2 != 0 ? 0xF0F0F0 : 0xFFFFFF;
}

void TQV_SpchDictEdit::ShowEntry(std::int32_t row) {
  XELReplaceListItem* e = EntryOfRow(row);
  if (e == nullptr) return;
  TntEditA->setText(RowText(row));
  TntEditB->setText(Q(e->pronunciation));
}

// There is no current item after "New"; the edit fields are then left alone.
void TQV_SpchDictEdit::TntListView1Change() {
  QTreeWidgetItem* item = TntListView1->currentItem();
  if (item != nullptr) ShowEntry(TntListView1->indexOfTopLevelItem(item));
}

// Making the item current raises currentItemChanged if it was not current before, and that loads
// the entry into the edit fields. The old selection is cleared first, so that a following Delete
// affects just this row.
void TQV_SpchDictEdit::SelectRow(std::int32_t row) {
  if (row < 0 || row >= TntListView1->topLevelItemCount()) return;
  QTreeWidgetItem* item = TntListView1->topLevelItem(row);
  TntListView1->clearSelection();
  TntListView1->setCurrentItem(item);
  item->setSelected(true);
  TntListView1->scrollToItem(item, QAbstractItemView::PositionAtCenter);
}

// Removing the current item is what makes the next Apply add an entry instead of replacing one.
void TQV_SpchDictEdit::SpeedButtonNewClick() {
  TntListView1->setCurrentItem(nullptr);
  TntListView1->clearSelection();
  TntEditA->clear();
  TntEditB->clear();
}

// Replaces the current entry, or adds one when no row is current. There is no editing in place:
// the old entry is deleted and the fields are parsed as a new line, so a changed prefix can move
// the entry to another list.
void TQV_SpchDictEdit::SpeedButtonApplyClick() {
  if (Dictionary == nullptr) return;
  Modified = true;
  QTreeWidgetItem* item = TntListView1->currentItem();
  if (item != nullptr) {
    if (XELReplaceListItem* e = EntryOfRow(TntListView1->indexOfTopLevelItem(item))) {
      // The owner has to be read before the entry is deleted. The list's index is then dropped, as
      // it may still hold the address of the deleted entry.
      auto* list = static_cast<XELReplaceList*>(e->owner);
      delete e;
      list->FreeIndex();
      Dictionary->indexesStale = true;
    }
  }
  // The fields "cat" and "kat" become the line "cat=kat". The result is nullptr if the line yields
  // no entry, and then no row is selected afterwards.
  XELReplaceListItem* added = Dictionary->ParseLine(
      XELWideString(TntEditA->text().toStdU16String() + u"=" + TntEditB->text().toStdU16String()));
  RefreshList();
  // The row is looked up only after the refresh, because the new entry can land anywhere in the
  // sorted order.
  if (added != nullptr) SelectRow(RowOfEntry(added));
}

// Deletes all selected rows, not just the current one. The first check also covers a missing
// dictionary, so Dictionary can be used below without another test.
void TQV_SpchDictEdit::SpeedButtonDeleteClick() {
  if (!CountsMatch()) return;
  if (QV_Main != nullptr && QV_Main->Options.GetConfirmations() != 0 && !Confirm(Text("Text02"))) return;
  Modified = true;
  // Entries are collected before the first deletion, because EntryOfRow relies on lists that still
  // match the rows.
  std::set<XELReplaceListItem*> queued;
  for (std::int32_t r = 0; r < TntListView1->topLevelItemCount(); ++r)
    if (TntListView1->topLevelItem(r)->isSelected())
      if (XELReplaceListItem* e = EntryOfRow(r)) queued.insert(e);
  // Finds the nearest row above the current one that survives, to select it afterwards. With rows
  // 3 to 5 selected and row 5 current, rows 4 and 3 are passed over and row 2 is kept. If no such
  // row exists, nothing is selected.
  XELReplaceListItem* remembered = nullptr;
  if (QTreeWidgetItem* focused = TntListView1->currentItem())
    for (std::int32_t r = TntListView1->indexOfTopLevelItem(focused) - 1; r >= 0 && remembered == nullptr; --r)
      if (XELReplaceListItem* e = EntryOfRow(r); e != nullptr && queued.count(e) == 0) remembered = e;
  for (XELReplaceListItem* e : queued) {
    auto* list = static_cast<XELReplaceList*>(e->owner);
    delete e;
    list->FreeIndex();
  }
  Dictionary->indexesStale = true;
  RefreshList();
  if (remembered != nullptr) SelectRow(RowOfEntry(remembered));
}

// Runs the first field through this dictionary alone and puts the result into the second. It
// borrows the replacer the dictionary belongs to, so its characters are cleared before the sample
// goes in and again once the result has been copied out. Unsaved edits take part in the test.
void TQV_SpchDictEdit::SpeedButtonTestClick() {
  if (Dictionary == nullptr || Dictionary->replace == nullptr) return;
  XELReplace& r = *Dictionary->replace;
  if (Dictionary->indexesStale) Dictionary->BuildIndexes();
  r.ClearChars();
  r.AppendText(XELWideString(TntEditA->text().toStdU16String()), 0);
  Dictionary->Apply();
  std::u16string joined;
  XELWideString run;
  std::int64_t position = 0;
  // Each ReadRun call fills run and position and returns where the next call continues; the
  // separator position marks the end. Runs are joined by one space, so "ab" and "cd" give "ab cd".
  for (XELReplaceSymb* n = r.ReadRun(r.first, run, position); position != kXELReplaceSeparator;
       n = r.ReadRun(n, run, position)) {
    if (!joined.empty()) joined += u' ';
    joined += run.View();
  }
  r.ClearChars();
  TntEditB->setText(QString::fromStdU16String(joined));
}

void TQV_SpchDictEdit::SpeedButtonSpeakClick() {
  SpeedButtonTestClick();
  // Paints the new text at once; a plain update would wait for the event loop, which cannot run
  // before SpeakText returns.
  TntEditB->repaint();
  SpeakText(TntEditB->text());
}

void TQV_SpchDictEdit::SpeedButton1Click() {
  SpeakText(TntEditA->text());
}

void TQV_SpchDictEdit::SpeedButton2Click() {
  SpeakText(TntEditB->text());
}

// Speaks with the engine chosen in the main window's settings, and so does nothing without a main
// window. A SAPI 4 voice is looked for first and SAPI 5 only if none matched.
void TQV_SpchDictEdit::SpeakText(const QString& text) {
  if (QV_Main == nullptr) return;
  InitDrivers();
  const XELOptions& o = QV_Main->Options;
  const std::u16string engine(o.GetSAPIEngine().View());
  const std::int32_t interfaces = o.GetSAPIInterface();
  std::u16string spoken = text.toStdU16String();
  // Cuts the text at the first null character, so "ab", a null and "cd" are spoken as "ab".
  if (const std::size_t nul = spoken.find(u'\0'); nul != std::u16string::npos) spoken.resize(nul);
  const XELSAPI4_Voice* v4 = nullptr;
  // Bit 1 of the interface setting admits SAPI 4 voices and bit 2 SAPI 5 voices; the value 3
  // admits both. The stored engine name carries the interface as a prefix, so equal voice names of
  // the two do not clash.
  if ((interfaces & 1) != 0)
    for (const XELSAPI4_Voice* v = SAPI4->voices.first; v != nullptr && v4 == nullptr; v = v->next)
      if (engine == u"SAPI4 - " + std::u16string(v->modeName.View())) v4 = v;
  std::int32_t voice5 = -1, output5 = -1;
  if (v4 == nullptr && (interfaces & 2) != 0) {
    // Voices are named by their description, as the speech page stores them.
    for (const XELSAPI5_Voice* v = SAPI5->voices.first; v != nullptr && voice5 < 0; v = v->next)
      if (engine == u"SAPI5 - " + std::u16string(v->description.View())) voice5 = v->index;
    for (const XELSAPI5_Output* out = SAPI5->outputs.first; out != nullptr && output5 < 0; out = out->next)
      if (out->description == o.GetSAPIOutput()) output5 = out->index;
    // A SAPI 5 voice needs its output too. If the stored output is not in the list, the voice is
    // given up and nothing is spoken.
    if (output5 < 0) voice5 = -1;
  }
  // The number traced is the interface used: 4, 5, or 0 when no voice matched.
  XELStartTrace("spchdict speak " + std::to_string(v4 != nullptr ? 4 : voice5 >= 0 ? 5 : 0) + " " + text.toStdString());
  if (v4 != nullptr) {
    // A result of 0 means the voice is open. The whole text is queued as a single word at position
    // 0, after removing what an earlier call may have left. Closing and clearing follow even if
    // opening failed.
    if (SAPI4->OpenVoice(v4->modeName) == 0) {
      SAPI4->ClearQueue();
      SAPI4->AddWord(XELWideString(spoken), 0);
      SAPI4->Speak();
    }
    SAPI4->CloseEngine();
    SAPI4->ClearQueue();
  } else if (voice5 >= 0) {
    if (SAPI5->OpenVoice(voice5, output5) == 0) {
      SAPI5->ClearQueue();
      SAPI5->AddWord(XELWideString(spoken), 0);
      SAPI5->Speak();
    }
    SAPI5->FinishFileOutput();
    SAPI5->ClearQueue();
  }
  XELStartTrace("spchdict spoken");
}

// Selects the second row of a pair of equal neighbours, searching below the current row first and
// then from the top down to it. With the texts a, a, b, b and row 1 current, it selects row 3;
// called again, it wraps round to row 1.
void TQV_SpchDictEdit::MenuFindClick() {
  if (!CountsMatch()) return;
  QTreeWidgetItem* item = TntListView1->currentItem();
  std::int32_t f = item != nullptr ? TntListView1->indexOfTopLevelItem(item) : -1;
  const bool focused = f >= 0;
  if (f < 0) f = 0;
  auto walk = [&](std::int32_t from, std::int32_t to) {
    QString before;
    for (std::int32_t r = from; r <= to && r < RowCount(); ++r) {
      const QString text = RowText(r);
      // The first row of a range has no predecessor there and just supplies the text to compare
      // with.
      if (r > from && text == before) {
        SelectRow(r);
        return true;
      }
      before = text;
    }
    return false;
  };
  if (!focused) {
    walk(0, RowCount() - 1);
    return;
  }
  if (walk(f + 1, RowCount() - 1)) return;
  walk(0, f);
}

// Outdated rows or a missing dictionary stop the save before the file is touched.
bool TQV_SpchDictEdit::SaveToFile(const std::u16string& path) {
  if (!CountsMatch()) return false;
  return XELWriteDictionaryFile(path, XELSpeechDictFileText(*Dictionary));
}

void TQV_SpchDictEdit::MenuSaveClick() {
  if (Dictionary != nullptr) SaveToFile(std::u16string(Dictionary->path.View()));
}

// Writes a copy: the dictionary keeps its own path, so later saves and the one on closing still go
// to the original file.
void TQV_SpchDictEdit::Saveas1Click() {
  if (Dictionary == nullptr) return;
  const QString path = PickSavePath(Q(Dictionary->name));
  if (!path.isEmpty()) SaveToFile(path.toStdU16String());
}

// Just sets the result that ends the modal showing; unsaved changes are dealt with by CloseQuery.
void TQV_SpchDictEdit::MenuCloseClick() {
  ModalResult = mrOk;
}

void TQV_SpchDictEdit::CloseQuery() {
  // An unchanged dictionary is left as it is on the disk, byte for byte.
  if (Dictionary == nullptr || !Modified) return;
  // With confirmations off, or without a main window, changes are written unasked. For a
  // dictionary named "names" the question ends in "names.dic ?". After a No the file stays as it
  // was, while the edits remain in the dictionary in memory.
  if (QV_Main != nullptr && QV_Main->Options.GetConfirmations() != 0 &&
      !Confirm(Text("Text03") + Q(Dictionary->name) + QStringLiteral(".dic ?")))
    return;
  SaveToFile(std::u16string(Dictionary->path.View()));
}

void TQV_SpchDictEdit::TraceControls() {
  XELTraceWindowControls(this, "spchdict");
}
