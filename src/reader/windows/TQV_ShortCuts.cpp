/*
 * Edits keyboard shortcuts in two grids, one for reader commands and profiles and one for library
 * commands, and enables OK while no key repeats within a grid. The values live in Reader,
 * ProfileKeys and Library; the cells are a picture of them, refreshed by Repaint. A key press or
 * right click reaches eventFilter, which stores through SetCellValue, repaints the page and runs
 * CheckDuplicates. The tables and profile names must be filled before the window shows, since
 * showEvent paints from them. Rows map to commands through ReaderOrder and LibraryOrder, so
 * display order and command numbers stay independent.
 */
#include "TQV_ShortCuts.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>

#include "XELWideString.h"
#include "XEL_LibraryCommands.h"
#include "XEL_StartUp.h"
#include "platform/vcl/vcl_keys.h"
#include "platform/vcl/vcl_widget_texts.h"

TQV_ShortCuts* QV_ShortCuts = nullptr;

namespace {

constexpr std::int32_t kReaderPage = 0;
constexpr std::int32_t kLibraryPage = 1;
constexpr int kRowHeight = 18;

// Library commands in display order: row 3 of the grid shows command 50, whose keys stay in
// Library[50]. The numbers serve as indexes into Library, so they must be below
// kXELLibraryCommands and appear once. Of 0 to 50, 46 is not listed, and BuildLibraryOrder puts it
// after these.
const std::int32_t kLibraryOrder[] = {0,  1,  50, 2,  29, 30, 31, 3,  32, 4,  5,  6,  7,  8,  9,  10, 11,
                                      12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 23, 42, 38, 43, 44, 45, 22,
                                      24, 33, 49, 34, 35, 39, 36, 37, 40, 41, 25, 26, 27, 47, 48, 28};

// Gives the text of a key cell, first by the menu names, then by Qt's key names. A virtual key
// without a Qt key shows as its decimal number and without modifiers, so 232 would read #232.
QString KeyText(win::TShortCut value) {
  std::u16string text = XELShortCutToText(value);
  if (!text.empty()) return QString::fromStdU16String(text);
  // Keys the menus have no name for (a lone modifier, punctuation).
  std::uint16_t vk;
  win::TShiftState shift;
  win::ShortCutToKey(value, vk, shift);
  int key = vcl::QtKeyFromVirtualKey(vk);
  if (key == 0) return QStringLiteral("#%1").arg(vk);
  // The keypad flag is removed because QKeySequence would otherwise write it into the name as
  // Num+.
  QString name = QKeySequence(key & ~Qt::KeypadModifier).toString();
  QString prefix;
  if (shift & win::ssShift) prefix += QStringLiteral("Shift+");
  if (shift & win::ssCtrl) prefix += QStringLiteral("Ctrl+");
  if (shift & win::ssAlt) prefix += QStringLiteral("Alt+");
  return prefix + name;
}

// Repaint looks up Col_0 to Col_3 by column number, so the suffixes must follow the grid's column
// order. The library grid has three columns and does not use Col_3.
const struct {
  const char* key;
  const char16_t* text;
} kEnglish[] = {
    {"TextCaption", u"Keyboard ShortCuts"},
    {"TextProfile", u"Profile - "},
    {"Col_0", u"Function"},
    {"Col_1", u"Set 1"},
    {"Col_2", u"Set 2"},
    {"Col_3", u"Global"},
};

}  // namespace

TQV_ShortCuts::TQV_ShortCuts(QWidget* parent) : vcl::TModalForm(parent) {
  QV_ShortCuts = this;
  setObjectName(QStringLiteral("QV_ShortCuts"));
  for (const auto& t : kEnglish) siLang1.SetText(t.key, 1, t.text);
  // Texts are keyed by command number, not by row, so a change of the display order leaves each
  // translation with its command.
  for (int c = 0; c < kXELReaderCommands; ++c) siLang1.SetText("TA_" + std::to_string(c), 1, XELReaderCommandText(c));
  for (int c = 0; c < kXELLibraryCommands; ++c) siLang1.SetText("TB_" + std::to_string(c), 1, XELLibraryCommandText(c));
  // Reader commands are shown in number order: row r holds command r - 1.
  for (int c = 0; c < kXELReaderCommands; ++c) ReaderOrder.push_back(c);
  LibraryOrder = BuildLibraryOrder();

  auto* outer = new QVBoxLayout(this);
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  for (int page = 0; page < 2; ++page) {
    auto* sheet = new QWidget(PageControl1);
    sheet->setObjectName(page == 0 ? QStringLiteral("TabSheet1") : QStringLiteral("TabSheet2"));
    auto* layout = new QVBoxLayout(sheet);
    auto* grid = new QTableWidget(sheet);
    grid->setObjectName(page == 0 ? QStringLiteral("DrawGrid1") : QStringLiteral("DrawGrid2"));
    grid->setColumnCount(page == 0 ? 4 : 3);
    grid->verticalHeader()->hide();
    grid->verticalHeader()->setDefaultSectionSize(kRowHeight);
    // No cell editor may open: a typed key is a shortcut to record, not text for the cell.
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setSelectionBehavior(QAbstractItemView::SelectItems);
    grid->setColumnWidth(0, 275);
    for (int c = 1; c < grid->columnCount(); ++c) grid->setColumnWidth(c, 100);
    grid->setFixedWidth(600);
    // Key presses arrive at the grid and mouse presses at its viewport, so both are watched.
    grid->installEventFilter(this);
    grid->viewport()->installEventFilter(this);
    layout->addWidget(grid);
    PageControl1->addTab(sheet, page == 0 ? QStringLiteral("Reader") : QStringLiteral("Library"));
    (page == 0 ? DrawGrid1 : DrawGrid2) = grid;
  }
  outer->addWidget(PageControl1, 1);
  auto* bottom = new QHBoxLayout();
  auto* label1 = new QLabel(QStringLiteral("Left Mouse Button select the cell"), this);
  label1->setObjectName(QStringLiteral("Label1"));
  auto* label2 = new QLabel(QStringLiteral("Right Mouse Button clear the cell"), this);
  label2->setObjectName(QStringLiteral("Label2"));
  auto* labels = new QVBoxLayout();
  labels->addWidget(label1);
  labels->addWidget(label2);
  bottom->addLayout(labels);
  bottom->addStretch(1);
  Button1 = new QPushButton(QStringLiteral("OK"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button2 = new QPushButton(QStringLiteral("Cancel"), this);
  Button2->setObjectName(QStringLiteral("Button2"));
  // With auto-default off, neither button becomes the window's target for Enter, a key that can
  // itself be recorded.
  Button1->setAutoDefault(false);
  Button2->setAutoDefault(false);
  bottom->addWidget(Button1);
  bottom->addWidget(Button2);
  outer->addLayout(bottom);
  connect(Button1, &QPushButton::clicked, this, [this] {
    if (Button1->isEnabled()) SetModalResult(vcl::mrOk);
  });
  connect(Button2, &QPushButton::clicked, this, [this] { SetModalResult(vcl::mrCancel); });
  if (std::getenv("XEL_TRACE_FILE") != nullptr)
    connect(DrawGrid1->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { TraceGeometry(); });
  vcl::RegisterWidgetTexts(this, siLang1);
  siLang1.SetText("TabSheet1", 1, u"Reader");
  siLang1.SetText("TabSheet2", 1, u"Library");
  siLang1.OnLanguageChanged = [this] { ApplyTexts(); };
  ApplyTexts();
  resize(660, 560);
}

TQV_ShortCuts::~TQV_ShortCuts() {
  if (QV_ShortCuts == this) QV_ShortCuts = nullptr;
}

std::vector<std::int32_t> TQV_ShortCuts::BuildLibraryOrder() {
  std::vector<std::int32_t> order(std::begin(kLibraryOrder), std::end(kLibraryOrder));
  // The numbers the fixed list leaves out come last.
  for (std::int32_t c = 0; c < kXELLibraryCommands; ++c)
    if (std::find(order.begin(), order.end(), c) == order.end()) order.push_back(c);
  return order;
}

void TQV_ShortCuts::ApplyTexts() {
  vcl::ApplyWidgetTexts(this, siLang1);
  setWindowTitle(QString::fromStdU16String(siLang1.GetText("TextCaption")));
  PageControl1->setTabText(0, QString::fromStdU16String(siLang1.GetText("TabSheet1")));
  PageControl1->setTabText(1, QString::fromStdU16String(siLang1.GetText("TabSheet2")));
  // Cells keep the text they were painted with, so a language change must repaint a visible
  // window; a hidden one is painted by FormShow when it next shows.
  if (isVisible()) {
    Repaint(kReaderPage);
    Repaint(kLibraryPage);
  }
}

// True for a cell that holds a shortcut; row 0 is the header and column 0 the names. The reader
// page has three key columns, and its rows run on past the commands into the profiles: with 2
// profiles the last key row is kXELReaderCommands + 2. A grid without a current cell reports -1,
// which fails the first test.
bool TQV_ShortCuts::IsKeyCell(std::int32_t page, std::int32_t row, std::int32_t column) const {
  if (row < 1 || column < 1) return false;
  if (page == kReaderPage)
    return column <= 3 && row <= kXELReaderCommands + static_cast<std::int32_t>(ProfileKeys.size());
  return column <= 2 && row <= kXELLibraryCommands;
}

// The IsKeyCell test guards the indexing below, and a cell outside yields 0, the same as an empty
// one. Row kXELReaderCommands + 1 is ProfileKeys[0]. SetCellValue uses the same mapping, and the
// two must change together.
win::TShortCut TQV_ShortCuts::CellValue(std::int32_t page, std::int32_t row, std::int32_t column) const {
  if (!IsKeyCell(page, row, column)) return 0;
  const auto c = static_cast<std::size_t>(column - 1);
  if (page == kLibraryPage)
    return Library[static_cast<std::size_t>(LibraryOrder[static_cast<std::size_t>(row - 1)])][c];
  if (row - 1 < kXELReaderCommands)
    return Reader[static_cast<std::size_t>(ReaderOrder[static_cast<std::size_t>(row - 1)])][c];
  return ProfileKeys[static_cast<std::size_t>(row - 1 - kXELReaderCommands)][c];
}

// Stores without looking for repeats, which is left to the caller's CheckDuplicates. A position
// outside the key cells is ignored.
void TQV_ShortCuts::SetCellValue(std::int32_t page, std::int32_t row, std::int32_t column, win::TShortCut value) {
  if (!IsKeyCell(page, row, column)) return;
  const auto c = static_cast<std::size_t>(column - 1);
  if (page == kLibraryPage)
    Library[static_cast<std::size_t>(LibraryOrder[static_cast<std::size_t>(row - 1)])][c] = value;
  else if (row - 1 < kXELReaderCommands)
    Reader[static_cast<std::size_t>(ReaderOrder[static_cast<std::size_t>(row - 1)])][c] = value;
  else
    ProfileKeys[static_cast<std::size_t>(row - 1 - kXELReaderCommands)][c] = value;
}

// Counts over the tables of the page, the cell itself included, so 1 is normal and 2 marks a
// repeat, also when both are in the same row. The groups must match those of CheckDuplicates, or
// the red cells and the OK button would disagree.
bool TQV_ShortCuts::Repeated(std::int32_t page, win::TShortCut value) const {
  if (value == 0) return false;
  int n = 0;
  if (page == kLibraryPage) {
    for (const auto& e : Library) n += static_cast<int>(std::count(e.begin(), e.end(), value));
  } else {
    for (const auto& e : Reader) n += static_cast<int>(std::count(e.begin(), e.end(), value));
    for (const auto& e : ProfileKeys) n += static_cast<int>(std::count(e.begin(), e.end(), value));
  }
  return n > 1;
}

// Returns true when no key repeats, and sets the OK button to match.
bool TQV_ShortCuts::CheckDuplicates() {
  // The reader group (reader table and profile keys), then the library
  // table; a key may be in both groups.
  auto repeats = [](std::vector<win::TShortCut> values) {
    // Empty cells are dropped first, or two blanks would count as a repeat. Sorting puts equal
    // keys side by side: {0, 65, 66, 65, 0} becomes {65, 65, 66}, and the pair is found. The
    // vector is a copy, so the caller's values keep their order.
    std::erase(values, win::TShortCut{0});
    std::sort(values.begin(), values.end());
    return std::adjacent_find(values.begin(), values.end()) != values.end();
  };
  std::vector<win::TShortCut> reader;
  for (const auto& e : Reader) reader.insert(reader.end(), e.begin(), e.end());
  for (const auto& e : ProfileKeys) reader.insert(reader.end(), e.begin(), e.end());
  bool bad = repeats(reader);
  if (!bad) {
    std::vector<win::TShortCut> library;
    for (const auto& e : Library) library.insert(library.end(), e.begin(), e.end());
    bad = repeats(library);
  }
  Button1->setEnabled(!bad);
  return !bad;
}

// Refreshes the whole page, because one changed key can turn a cell elsewhere red or make it white
// again.
void TQV_ShortCuts::Repaint(std::int32_t page) {
  QTableWidget* grid = page == kReaderPage ? DrawGrid1 : DrawGrid2;
  const int columns = grid->columnCount();
  const int rows =
      page == kReaderPage ? 1 + kXELReaderCommands + static_cast<int>(ProfileKeys.size()) : 1 + kXELLibraryCommands;
  // Shrinking deletes the surplus items. Growing leaves new cells without one, and the lambda
  // below creates them on demand and hands them to the table, which owns them.
  grid->setRowCount(rows);
  grid->horizontalHeader()->hide();
  auto cell = [grid](int r, int c) {
    QTableWidgetItem* item = grid->item(r, c);
    if (item == nullptr) {
      item = new QTableWidgetItem();
      grid->setItem(r, c, item);
    }
    return item;
  };
  const QColor face = palette().color(QPalette::Button);
  const QColor text = palette().color(QPalette::WindowText);
  for (int c = 0; c < columns; ++c) {
    // The header is row 0 of the table itself, with Qt's own header hidden, which is why key rows
    // start at 1.
    QTableWidgetItem* h = cell(0, c);
    h->setText(QString::fromStdU16String(siLang1.GetText("Col_" + std::to_string(c))));
    h->setBackground(face);
    h->setForeground(text);
    h->setTextAlignment(c == 0 ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignCenter);
    h->setFlags(Qt::ItemIsEnabled);
  }
  for (int r = 1; r < rows; ++r) {
    QTableWidgetItem* name = cell(r, 0);
    name->setBackground(face);
    name->setForeground(text);
    name->setFlags(Qt::ItemIsEnabled);
    if (page == kLibraryPage) {
      name->setText(QString::fromStdU16String(
          siLang1.GetText("TB_" + std::to_string(LibraryOrder[static_cast<std::size_t>(r - 1)]))));
      name->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    } else if (r - 1 < kXELReaderCommands) {
      name->setText(QString::fromStdU16String(
          siLang1.GetText("TA_" + std::to_string(ReaderOrder[static_cast<std::size_t>(r - 1)]))));
      name->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    } else {
      // The number of rows comes from ProfileKeys, so ProfileNames must hold at least as many
      // entries, in the same order.
      name->setText(
          QString::fromStdU16String(siLang1.GetText("TextProfile")) +
          QString::fromStdU16String(std::u16string(
              XELWideString::FromAnsiChars(ProfileNames[static_cast<std::size_t>(r - 1 - kXELReaderCommands)].c_str())
                  .View())));
      name->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
    for (int c = 1; c < columns; ++c) {
      QTableWidgetItem* k = cell(r, c);
      const win::TShortCut v = CellValue(page, r, c);
      k->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      k->setTextAlignment(Qt::AlignCenter);
      // Grey marks an empty cell, red a repeat, white a single use. Both filled cases set the text
      // colour, since reused items keep their former one: white text left from a red cell would
      // vanish on white.
      if (v == 0) {
        k->setText(QString());
        k->setBackground(QColor(0x80, 0x80, 0x80));
      } else if (Repeated(page, v)) {
        k->setText(KeyText(v));
        k->setBackground(QColor(0xFF, 0, 0));
        k->setForeground(Qt::white);
      } else {
        k->setText(KeyText(v));
        k->setBackground(Qt::white);
        k->setForeground(Qt::black);
      }
      k->setData(Qt::UserRole, static_cast<int>(v));
    }
  }
}

void TQV_ShortCuts::FormShow() {
  Repaint(kReaderPage);
  Repaint(kLibraryPage);
  CheckDuplicates();
  // Deferred to the event loop, so that the show event has finished before positions are read.
  if (std::getenv("XEL_TRACE_FILE") != nullptr) QTimer::singleShot(0, this, [this] { TraceGeometry(); });
}

void TQV_ShortCuts::TraceGeometry() {
  // Where the cells and buttons are, for the end-to-end tests (again after
  // each scroll).
  auto line = [](const std::string& what, QWidget* w, const QRect& r) {
    const QPoint at = w->mapToGlobal(r.topLeft());
    XELStartTrace("shortcuts " + what + " " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " " +
                  std::to_string(r.width()) + " " + std::to_string(r.height()));
  };
  line("button OK", Button1, Button1->rect());
  line("button Cancel", Button2, Button2->rect());
  for (int r = 0; r < DrawGrid1->rowCount(); ++r)
    for (int c = 1; c < DrawGrid1->columnCount(); ++c) {
      const QRect cell = DrawGrid1->visualRect(DrawGrid1->model()->index(r, c));
      // A cell counts as visible when its centre lies in the viewport, so rows scrolled out of
      // sight are not traced.
      if (cell.isValid() && DrawGrid1->viewport()->rect().contains(cell.center()))
        line("cell " + std::to_string(r) + " " + std::to_string(c), DrawGrid1->viewport(), cell);
    }
}

void TQV_ShortCuts::showEvent(QShowEvent* e) {
  vcl::TModalForm::showEvent(e);
  FormShow();
}

bool TQV_ShortCuts::eventFilter(QObject* watched, QEvent* e) {
  // The grids are made one after the other: the first gets events before the second exists.
  auto on = [watched](QTableWidget* grid) {
    return grid != nullptr && (watched == grid || watched == grid->viewport());
  };
  const std::int32_t page = on(DrawGrid1) ? kReaderPage : on(DrawGrid2) ? kLibraryPage : -1;
  if (page >= 0 && e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    QTableWidget* grid = page == kReaderPage ? DrawGrid1 : DrawGrid2;
    const Qt::KeyboardModifiers m = k->modifiers();
    // Keypad digits share their Qt codes with the main keys, so the modifier is passed along to
    // tell them apart.
    const std::uint16_t vk = vcl::VirtualKeyFromQtKey(k->key(), (m & Qt::KeypadModifier) != 0);
    // Esc stays the window's Cancel.
    if (vk != 0 && k->key() != Qt::Key_Escape && IsKeyCell(page, grid->currentRow(), grid->currentColumn())) {
      // Pressing Ctrl and then S records twice: first the lone Ctrl, which the next press replaces
      // with Ctrl+S.
      std::uint8_t shift = 0;
      if (m & Qt::ShiftModifier) shift |= vcl::ssShift;
      if (m & Qt::ControlModifier) shift |= vcl::ssCtrl;
      if (m & Qt::AltModifier) shift |= vcl::ssAlt;
      // A modifier pressed is held: a lone Shift is Shift+Shift, as the
      // keyboard state reports it while the key is down.
      if (vk == 0x10) shift |= vcl::ssShift;
      if (vk == 0x11) shift |= vcl::ssCtrl;
      if (vk == 0x12) shift |= vcl::ssAlt;
      SetCellValue(page, grid->currentRow(), grid->currentColumn(), vcl::ShortCut(vk, shift));
      // Painting and checking both read the tables, so they must follow the store.
      Repaint(page);
      CheckDuplicates();
    }
    // Navigation keys move as in any grid; others are taken.
    switch (k->key()) {
      case Qt::Key_Up:
      case Qt::Key_Down:
      case Qt::Key_Left:
      case Qt::Key_Right:
      case Qt::Key_PageUp:
      case Qt::Key_PageDown:
      case Qt::Key_Home:
      case Qt::Key_End:
      case Qt::Key_Tab:
      case Qt::Key_Backtab:
      case Qt::Key_Escape:
        return false;
      default:
        // A key taken here does not reach the table, whose keyboard search could otherwise move
        // the selection on a letter.
        return true;
    }
  }
  if (page >= 0 && e->type() == QEvent::MouseButtonPress) {
    auto* m = static_cast<QMouseEvent*>(e);
    QTableWidget* grid = page == kReaderPage ? DrawGrid1 : DrawGrid2;
    if (m->button() == Qt::RightButton) {
      const QModelIndex index = grid->indexAt(m->position().toPoint());
      if (index.isValid() && IsKeyCell(page, index.row(), index.column())) {
        SetCellValue(page, index.row(), index.column(), 0);
        Repaint(page);
        CheckDuplicates();
      }
      // A right press ends here even off a key cell, so it does not move the current cell; a left
      // press goes on to the grid and selects.
      return true;
    }
  }
  return vcl::TModalForm::eventFilter(watched, e);
}
