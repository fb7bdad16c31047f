// The library window's book grid and what hangs on it: columns and sort
// order, drawing, selection, the status bar, the preview pane, the edit
// panel, adding books and reading one.
#include <QAction>
#include <QApplication>
#include <QDebug>
#include <QFileInfo>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <ctime>
#include <exception>

#include "TQV_Columns.h"
#include "TQV_Library.h"
#include "TQV_Main.h"
#include "XELStringUtils.h"
#include "XEL_CanvasText.h"
#include "XEL_Clipboard.h"
#include "XEL_ErrorLog.h"
#include "XEL_FilesSystem.h"
#include "XEL_LibraryFile.h"
#include "XEL_Options.h"
#include "XEL_ReaderBook.h"
#include "XEL_StartUp.h"
#include "XEL_Timing.h"
#include "platform/win/win_text.h"
#include "windows/TQV_Import.h"
#include "windows/TQV_OpenFile.h"

namespace {

// The Windows virtual-key codes that GridMoveKey switches on. The left and right arrows, 0x25 and
// 0x27, are absent, so those keys pass on to DispatchCommandKey.
constexpr std::uint16_t kVkPrior = 0x21, kVkNext = 0x22, kVkEnd = 0x23, kVkHome = 0x24, kVkUp = 0x26, kVkDown = 0x28;

QString Q(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// Takes red from the high byte (0xRRGGBB), unlike the stored option colours in ApplyLibraryFont,
// which have red in the low byte. Passing one kind to the other's converter swaps red and blue.
QColor Rgb(std::uint32_t rgb) {
  return QColor(static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                static_cast<int>(rgb & 0xFF));
}

// Keeps the text before the first NUL, or the whole text when there is none. A text that starts
// with NUL comes out empty, which AddImportedBook then treats as a field that was not given.
XELWideString CutAtNul(const XELWideString& text) {
  std::u16string_view v = text.View();
  std::size_t nul = v.find(u'\0');
  return nul == std::u16string_view::npos ? text : XELWideString(v.substr(0, nul));
}

// The pane under the edit panel: its painting is the window's.
class PreviewBox : public QWidget {
 public:
  PreviewBox(TQV_Library* owner, QWidget* parent) : QWidget(parent), owner_(owner) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    owner_->PaintPreview(painter);
  }

 private:
  TQV_Library* owner_;
};

}  // namespace

// Creates the grid, the preview pane and the six status panels, and routes the grid's events to
// this window. The hooks capture this window, so the grid must not outlive it. UpdateStatusBar
// does nothing until the panels made here exist.
void TQV_Library::BuildGrid(QWidget* parent) {
  DrawGrid1 = new TXELDrawGrid(parent);
  DrawGrid1->OnDrawCell = [this](QPainter& p, std::int32_t c, std::int32_t r, const QRect& rect) {
    DrawGrid1DrawCell(p, c, r, rect);
  };
  DrawGrid1->OnMouseDown = [this](Qt::MouseButton b, Qt::KeyboardModifiers m, int x, int y) {
    DrawGrid1MouseDown(b, m, x, y);
  };
  DrawGrid1->OnMouseUp = [this](Qt::MouseButton b, int x, int y) { DrawGrid1MouseUp(b, x, y); };
  // Row 0 is the header and -1 a press outside the cells, so a double click there opens nothing.
  // The row below the header that stands in for an empty list does pass this test;
  // ToolButtonOpenClick then turns it away by its own range check.
  DrawGrid1->OnDblClick = [this] {
    if (MouseDownRow > 0) ToolButtonOpenClick();
  };
  DrawGrid1->OnMouseWheel = [this](bool down) { DrawGrid1MouseWheel(down); };
  DrawGrid1->OnColumnMoved = [this](std::int32_t from, std::int32_t to) { DrawGrid1ColumnMoved(from, to); };
  // The new width goes into Columns at once, but reaches the library options only through
  // SaveColumnWidths.
  DrawGrid1->OnColumnResized = [this](std::int32_t c, std::int32_t w) {
    if (c >= 0 && c < static_cast<std::int32_t>(Columns.size())) Columns[static_cast<std::size_t>(c)].width = w;
  };
  DrawGrid1->OnKeyDown = [this](std::uint16_t key, vcl::TShiftState shift) { return DrawGrid1KeyDown(key, shift); };
  PaintBoxPreview = new PreviewBox(this, parent);
  PaintBoxPreview->setMinimumHeight(40);
  PaintBoxPreview->setFixedHeight(120);
  TntStatusBar1 = statusBar();
  for (QLabel*& panel : StatusPanels) {
    panel = new QLabel(TntStatusBar1);
    TntStatusBar1->addWidget(panel);
  }
  LoadBookPreview = [](XELLibraryFile* book) { return book->LoadPreview(); };
  // The result is an error code: 0 means the reader took the book. Without a main window the
  // answer is 1, which OpenBook handles as a failed read.
  OpenInReader = [](XELLibraryFile* book) { return QV_Main != nullptr ? QV_Main->OpenLibraryBook(book) : 1; };
}

// ---------------------------------------------------------------------------
// Columns and sort order.

void TQV_Library::BuildGridColumns() {
  Columns = XELBuildColumnList(Library.options, SortModeIndex, PersistentSelection, DrawGrid1->DefaultRowHeight(),
                               [](std::int32_t id) {
                                 // The captions are the options dialog's texts, in its language.
                                 return XELWideString(TQV_Columns::Text("Column_" + std::to_string(id)));
                               });
  LayoutGridColumns();
}

// Hands the widths in Columns to the grid by position, so Columns must already be in display
// order. The rows are refreshed as well, which makes this the one call needed after columns were
// added, removed, moved or resized in code.
void TQV_Library::LayoutGridColumns() {
  std::vector<std::int32_t> widths;
  for (const XELGridColumn& c : Columns) widths.push_back(c.width);
  DrawGrid1->SetColumnWidths(widths);
  RefreshGridRows();
  TraceGeometry();
}

void TQV_Library::SaveColumnWidths() {
  XELSaveColumnWidths(Library.options, SortModeIndex, Columns);
}

void TQV_Library::ApplySortMode(std::int32_t mode) {
  // Must come before SortModeIndex changes: the widths are saved under the current index, and
  // would otherwise overwrite those of the mode being switched to.
  SaveColumnWidths();
  Library.sortColumn = 0;
  SortModeIndex = mode;
  for (std::int32_t m = 0; m < 3; ++m)
    if (ToolButtonSort[m] != nullptr) ToolButtonSort[m]->setChecked(m == mode);
  BuildGridColumns();
  // XELSortRows fills an emptied list anew, so clearing here makes the refresh build the rows from
  // scratch in the new order.
  Library.rows.clear();
  RefreshGridRows();
}

void TQV_Library::DrawGrid1MouseUp(Qt::MouseButton, int x, int y) {
  // A press clears ColumnsSettled and a column move sets it again. A release that ends a column
  // drag therefore stops here and is not taken for a header click that sorts.
  if (ColumnsSettled) return;
  ColumnsSettled = true;
  std::int32_t column = -1, row = -1;
  if (!DrawGrid1->MouseToCell(x, y, column, row) || row != 0) return;
  if (column < 0 || column >= static_cast<std::int32_t>(Columns.size())) return;
  if (RefusedWhileBusy("header")) return;
  for (QToolButton* b : ToolButtonSort)
    if (b != nullptr) b->setChecked(false);
  const std::int32_t id = Columns[static_cast<std::size_t>(column)].id;
  if (Library.sortMode != 0) {
    // A header click leaves a duplicates or recent-books view for all books.
    Library.sortMode = 0;
    ForcedSort = 0;
    // The sort column is set before the node is selected, so that the list the node brings up can
    // already use it. The first click after leaving such a view gives the unreversed order.
    Library.sortColumn = id;
    Library.sortReversed = false;
    TntPageControl->SetActivePageIndex(kTreeOthers);
    // Dropping the selection first makes the next call a real change even when the "all books"
    // node was selected already.
    TntTreeViewOther->SetSelected(nullptr);
    TntTreeViewOther->SetSelected(FixedNode(kNodeAllBooks));
    XELStartTrace("library header sort " + std::to_string(id));
    return;
  }
  // Clicks on one header alternate: the first sorts forward, the second reversed, the third
  // forward again. Another header starts forward, whatever the direction of the one before.
  if (Library.sortColumn == id) {
    Library.sortReversed = !Library.sortReversed;
  } else {
    Library.sortColumn = id;
    Library.sortReversed = false;
  }
  Library.rows.clear();
  RefreshGridRows();
  // For drivers of the running program: the rows are in the new order.
  XELStartTrace("library header sort " + std::to_string(id));
}

void TQV_Library::DrawGrid1ColumnMoved(std::int32_t from, std::int32_t to) {
  // Tells the mouse release that follows the drag that it is no header click. Columns then gets
  // the same move as the grid, because cells, widths and header clicks look their column up by
  // position.
  ColumnsSettled = true;
  XELMoveColumn(Columns, from, to);
  LayoutGridColumns();
}

// ---------------------------------------------------------------------------
// Rows and selection.

void TQV_Library::RefreshGridRows(bool recountSelection) {
  // The keys are kept in a member because they outlive this call: the comparer reads them whenever
  // it runs, and BindImport's BookDescribed places books by them. Resolving them again here keeps
  // later insertions in the same order as the rows shown.
  sortKeys_ = XELResolveSortKeys(XELSortRequestOf(Library, SortModeIndex));
  Library.comparer = [this](XELLibraryFile* a, XELLibraryFile* b) { return XELCompareBooks(sortKeys_, *a, *b); };
  XELSortRows(Library, sortKeys_);
  if (recountSelection) Selection.Recount();
  // One header row plus one row for each book, but at least two in all: 0 books give 2 rows, 1
  // book gives 2, and 5 books give 6. With an empty list DrawGrid1DrawCell paints the spare row
  // white.
  DrawGrid1->SetRowCount(std::max<std::int32_t>(2, static_cast<std::int32_t>(Library.rows.size()) + 1));
  // A current book with a negative row is not in the list shown. The grid then goes to its first
  // data row instead of scrolling.
  if (Library.current != nullptr && Library.current->row >= 0) {
    ScrollToRow(Library.current->row);
  } else {
    DrawGrid1->SetSelectedRow(1);
    DrawGrid1->Repaint();
  }
  ShowCurrentBook();
}

void TQV_Library::ScrollToRow(std::int32_t row) {
  // The parameter is an index into Library.rows, counted from 0, while the grid counts its header
  // as row 0, hence the + 1. With 5 books and a row count of 6, index 4 selects grid row 5; index
  // 5 or -1 moves nothing and just repaints.
  if (row >= 0 && row + 1 < DrawGrid1->RowCount()) {
    DrawGrid1->SetTopRow(XELTopRowFor(row, DrawGrid1->TopRow(), DrawGrid1->VisibleRowCount()));
    DrawGrid1->SetSelectedRow(row + 1);
  }
  DrawGrid1->Repaint();
}

bool TQV_Library::DrawGrid1KeyDown(std::uint16_t key, vcl::TShiftState shift) {
  if (key == 'A' && shift == vcl::ssCtrl) {
    // While this flag is set ShowCurrentBook returns at once, so calls made during SelectAll do
    // not refill the panel and recount the status bar. The flag has to be cleared before the one
    // call below, or that call would do nothing either.
    SelectingAll = true;
    Selection.SelectAll();
    DrawGrid1->Repaint();
    SelectingAll = false;
    ShowCurrentBook();
    return true;
  }
  if (GridMoveKey(key, shift)) return true;
  return DispatchCommandKey(key, shift);
}

bool TQV_Library::GridMoveKey(std::uint16_t key, vcl::TShiftState shift) {
  // False hands the key on to DispatchCommandKey, so combinations with Ctrl or Alt stay free for
  // command shortcuts. The test for an empty list also guarantees count - 1 >= 0, which the clamp
  // below needs for valid bounds.
  if ((shift & (vcl::ssCtrl | vcl::ssAlt)) != 0 || Library.rows.empty()) return false;
  const auto count = static_cast<std::int32_t>(Library.rows.size());
  const std::int32_t page = DrawGrid1->VisibleRowCount();
  // Without a current row the move counts from row 0.
  const std::int32_t current = Library.current != nullptr && Library.current->row >= 0 ? Library.current->row : 0;
  std::int32_t target;
  switch (key) {
    case kVkUp:
      target = current - 1;
      break;
    case kVkDown:
      target = current + 1;
      break;
    case kVkPrior:
      target = current - page;
      break;
    case kVkNext:
      target = current + page;
      break;
    case kVkHome:
      target = 0;
      break;
    case kVkEnd:
      target = count - 1;
      break;
    default:
      return false;
  }
  // Keeps the move inside the list. With 50 rows and a page of 20, Page Down from row 40 aims at
  // 60 and lands on 49; Up from row 0 aims at -1 and stays on 0.
  target = std::clamp(target, 0, count - 1);
  // Shift spans the rows from the current one, as the grid's own range
  // selection does; the selection model then decides what is selected.
  const bool range = (shift & vcl::ssShift) != 0 && target != current;
  // GridMoved takes the lower row first, whichever way the user moves: Shift+Down from row 4
  // passes 4 and 5, Shift+Up passes 3 and 4. Without Shift both ends are the target. A negative
  // result means there is no row to go to.
  const std::int32_t moved = range ? Selection.GridMoved(std::min(current, target), std::max(current, target))
                                   : Selection.GridMoved(target, target);
  if (moved >= 0) {
    ScrollToRow(moved);
    ShowCurrentBook();
  }
  // The key counts as handled even when the selection did not move, so an arrow key at the end of
  // the list is not looked up as a command.
  return true;
}

// Handles a press in three steps: a hit on a check box toggles the mark and ends there; otherwise
// the button and modifiers choose an action, which is turned into a kind of click for the
// selection model; last, actions 0 and 1 also jump to one of the book's tree nodes.
void TQV_Library::DrawGrid1MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int x, int y) {
  ColumnsSettled = false;
  std::int32_t column = -1, row = -1;
  if (!DrawGrid1->MouseToCell(x, y, column, row)) {
    MouseDownRow = MouseDownCol = -1;
    return;
  }
  MouseDownRow = row;
  MouseDownCol = column;
  // Skips the header and the spare row of an empty list. Past this line row - 1 is a valid index
  // into Library.rows.
  if (row <= 0 || row > static_cast<std::int32_t>(Library.rows.size())) return;
  XELLibraryFile* book = Library.rows[static_cast<std::size_t>(row - 1)];
  // A column past the end of Columns gets id 0 rather than an out-of-range read; the press then
  // still selects the row.
  const std::int32_t id =
      column < static_cast<std::int32_t>(Columns.size()) ? Columns[static_cast<std::size_t>(column)].id : 0;
  if (id == kGridColumnCheck && button == Qt::LeftButton) {
    const QRect cell = DrawGrid1->CellRect(column, row);
    const int s = cell.height() - 4;
    // The side s and margin m repeat the geometry in DrawGrid1DrawCell, so both must change
    // together. In a cell 20 wide and 16 high s is 12 and m is 4, and the box answers from 3 to 16
    // pixels right of the cell's left edge. A press beside the box falls through and selects the
    // row like any other column.
    const int m = std::max(3, (cell.width() - s) / 2);
    if (x >= cell.left() + m - 1 && x <= cell.left() + m + s && y >= cell.top() + 1 && y <= cell.bottom() - 2) {
      book->marked = !book->marked;
      DrawGrid1->Repaint();
      UpdateStatusBar();
      return;
    }
  }
  // Actions: 0 selects and goes to an author node, 1 selects and goes to a category node, 2 acts
  // as Ctrl+click, 3 as Shift+click and 4 as a plain click. Shift wins when Ctrl is held too. The
  // right and middle buttons take theirs from options 16 and 17; a value outside 0 to 4, or
  // another button, does nothing.
  std::int32_t action = -1;
  if (button == Qt::LeftButton)
    action = (modifiers & Qt::ShiftModifier) ? 3 : (modifiers & Qt::ControlModifier) ? 2 : 4;
  else if (button == Qt::RightButton)
    action = Library.options.GetInt(16, 0);
  else if (button == Qt::MiddleButton)
    action = Library.options.GetInt(17, 1);
  XELGridSelection::Click click;
  switch (action) {
    case 2:
      click = XELGridSelection::kCtrl;
      break;
    case 3:
      click = XELGridSelection::kShift;
      break;
    case 0:
    case 1:
    case 4:
      click = XELGridSelection::kPlain;
      break;
    default:
      return;
  }
  if (!Selection.Press(row - 1, click)) return;
  ScrollToRow(row - 1);
  if (action == 0 || action == 1) {
    // Repeated clicks step through the book's author (or category) nodes.
    vcl::TTreeView* tree = GetActiveTreeView();
    // The search continues after the node selected now, which is what makes repeated clicks
    // advance. When it finds no further node, the search from nullptr below starts over: for a
    // book with authors A and B, a click while A is selected goes to B, and the next one back to
    // A.
    const void* after = tree != nullptr && tree->Selected() != nullptr ? tree->Selected() : nullptr;
    XELLibraryIndexItem* node = action == 0 ? book->FindNextAuthorNode(after) : book->FindNextCategoryNode(after);
    if (node == nullptr) node = action == 0 ? book->FindNextAuthorNode(nullptr) : book->FindNextCategoryNode(nullptr);
    if (node != nullptr && node->view != nullptr && node->viewNode != nullptr) {
      auto* target = static_cast<vcl::TTreeView*>(node->view);
      // A tree's Tag is the index of its page, so the page that holds the node is brought up
      // before the node is selected.
      TntPageControl->SetActivePageIndex(target->Tag);
      target->SetSelected(nullptr);
      target->SetSelected(static_cast<vcl::TTreeNode*>(node->viewNode));
    }
    // Selecting a node can change the list, so the row is read again from the current book; the
    // row number of the press may be stale by now.
    if (Library.current != nullptr) ScrollToRow(Library.current->row);
  }
  ShowCurrentBook();
}

void TQV_Library::DrawGrid1MouseWheel(bool down) {
  // The wheel moves the view alone: the current book and the selection stay as they are, even when
  // they scroll out of sight.
  DrawGrid1->SetTopRow(XELWheelTopRow(DrawGrid1->TopRow(), down, DrawGrid1->RowCount(), DrawGrid1->VisibleRowCount()));
}

// Switches the mode in which books carry a check mark of their own, apart from the selection. The
// toolbar button, the menu items, the check column and the last two status panels change together
// here. The marks themselves are not touched, so they are back when the mode is turned on again.
void TQV_Library::SetPersistentSelection(bool on) {
  if (on == PersistentSelection) return;
  PersistentSelection = on;
  ToolButtonCheck->setChecked(on);
  for (std::int32_t entry : {kCmdPersistentSelection, kCmdSelect, kCmdDeselect, kCmdInvert}) {
    if (MenuItems[entry] == nullptr) continue;
    if (entry == kCmdPersistentSelection) {
      MenuItems[entry]->setCheckable(true);
      MenuItems[entry]->setChecked(on);
    } else {
      MenuItems[entry]->setEnabled(on);
    }
  }
  if (on) {
    // The width follows the row height, with 4 pixels added, so that the square box fits.
    // ApplyLibraryFont uses the same sum when the row height changes.
    Columns.insert(Columns.begin(), XELGridColumn{kGridColumnCheck, DrawGrid1->DefaultRowHeight() + 4, {}});
    LayoutGridColumns();
  } else if (!Columns.empty() && Columns.front().id == kGridColumnCheck) {
    Columns.erase(Columns.begin());
    LayoutGridColumns();
  }
  UpdateStatusBar();
}

// ---------------------------------------------------------------------------
// Drawing.

void TQV_Library::DrawGrid1DrawCell(QPainter& painter, std::int32_t column, std::int32_t row, const QRect& rect) {
  const bool focus = DrawGrid1->hasFocus();
  if (focus != GridHadFocus) GridHadFocus = focus;
  if (column < 0 || column >= static_cast<std::int32_t>(Columns.size())) return;
  const XELGridColumn& item = Columns[static_cast<std::size_t>(column)];
  const QFontMetrics metrics(painter.font());
  const XELTextMeasure measure = [&](std::u16string_view t) {
    return static_cast<std::int32_t>(metrics.horizontalAdvance(Q(t)));
  };
  // The cell is filled before anything else, so an empty text still erases what was there. Example
  // for a cell 100 wide: room is 92, and a right-aligned text of 60 starts at left + 28 and ends
  // at left + 88.
  auto drawText = [&](const std::u16string& text, bool right, const QColor& background, const QColor& colour) {
    painter.fillRect(rect, background);
    if (text.empty()) return;
    const std::int32_t room = std::max(0, rect.width() - 8);
    const std::int32_t w = measure(text);
    painter.setPen(colour);
    const int baseline = rect.top() + metrics.ascent();
    if (w <= room) {
      painter.drawText(right ? rect.left() + room - 4 - w : rect.left() + 4, baseline, Q(text));
    } else {
      // A text that had to be shortened starts at the left edge even in a right-aligned column.
      painter.drawText(rect.left() + 4, baseline, Q(XELFitCellText(text, room, measure)));
    }
  };
  const QPalette& pal = DrawGrid1->palette();
  if (row == 0) {
    drawText(std::u16string(item.caption.View()), false, pal.color(QPalette::Button), pal.color(QPalette::ButtonText));
    return;
  }
  if (row > static_cast<std::int32_t>(Library.rows.size())) {
    painter.fillRect(rect, Qt::white);
    return;
  }
  const XELLibraryFile& book = *Library.rows[static_cast<std::size_t>(row - 1)];
  const std::int32_t kind = book.collection != nullptr ? book.collection->kind : 0;
  QColor background = Rgb(XELRowColour(kind, row));
  QColor colour = pal.color(QPalette::WindowText);
  if (book.selected) {
    // Selected rows use the inactive highlight while the grid lacks the focus, which shows the
    // user where the keys go.
    background = pal.color(focus ? QPalette::Active : QPalette::Inactive, QPalette::Highlight);
    colour = pal.color(QPalette::HighlightedText);
  }
  if (item.id == kGridColumnCheck) {
    painter.fillRect(rect, background);
    const int s = rect.height() - 4;
    const int m = std::max(3, (rect.width() - s) / 2);
    const QRect box(rect.left() + m, rect.top() + 2, s, s);
    painter.setPen(colour);
    painter.drawRect(box);
    painter.drawRect(box.adjusted(-1, -1, 1, 1));
    if (book.marked) {
      // The tick is a long stroke down to the left and a short one up to the left, drawn three
      // times, each one pixel lower, for thickness. For s = 12: e = 45 / 8 = 5, d = 4 and y0 = 3.
      // Measured from the box's corner, the long stroke runs from (9, 3) to (5, 7) and the short
      // one on to (1, 3).
      const int e = (5 * s - 15) / 8, d = s - 3 - e, y0 = (s - 1 - e) / 2;
      const int right = box.left() + s;
      for (int i = 0; i < 3; ++i) {
        painter.drawLine(right - 3, box.top() + y0 + i, right - e - 2, box.top() + y0 + e - 1 + i);
        painter.drawLine(right - e - 2, box.top() + y0 + e - 1 + i, right - e - 2 - d, box.top() + y0 + e - 1 - d + i);
      }
    }
    return;
  }
  std::u16string text;
  // Authors are shortened to the cell's width here, unless the option is turned off. The width
  // passed is the same room that drawText allows, so a name that was made to fit is not cut a
  // second time.
  if (item.id == 3 && Library.options.GetInt(kOptionShortenAuthor, 1) == 1)
    text = XELShortenAuthor(book.authorDisplay.View(), book.authorMask, rect.width() - 8, measure);
  else
    text = XELCellText(book, item.id, [this](const char* key) { return siLang1.GetText(key); });
  drawText(text, XELCellRightAligned(item.id), background, colour);
}

void TQV_Library::AutosizeVisibleColumnsWidth1Click() {
  const QFontMetrics metrics(DrawGrid1->font());
  // The new widths are written into Columns, from the texts of the rows listed now and the width
  // in view. They reach the grid only through LayoutGridColumns below.
  XELAutosizeColumns(
      Columns, Library.rows, DrawGrid1->viewport()->width(),
      [&](std::u16string_view t) { return static_cast<std::int32_t>(metrics.horizontalAdvance(Q(t))); },
      [this](const char* key) { return siLang1.GetText(key); });
  LayoutGridColumns();
}

void TQV_Library::ApplyLibraryFont() {
  const XELOpt& o = Library.options;
  auto colour = [](std::int32_t bgr) {
    // Red is in the low byte: the author tree's default 0xFFE0E0 gives red E0, green E0 and blue
    // FF, a light blue.
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);  // stored as 0x00BBGGRR
  };
  const std::pair<vcl::TTreeView*, std::int32_t> trees[3] = {{TntTreeViewCategory, o.GetInt(272, 0xE0FFE0)},
                                                             {TntTreeViewAuthor, o.GetInt(273, 0xFFE0E0)},
                                                             {TntTreeViewOther, o.GetInt(274, 0xFFFFFF)}};
  // The font name is an 8-bit option (UTF-8 here, so any family name fits).
  QFont font(QString::fromStdString(o.GetAnsiString(265, "Arial")), o.GetInt(266, 8));
  font.setBold(o.GetInt(268, 0) != 0);
  font.setItalic(o.GetInt(269, 0) != 0);
  // The font colour exists once a font was chosen; until then the system's.
  const QColor text = o.Find(271) != nullptr ? colour(o.GetInt(271, 0)) : palette().color(QPalette::Text);
  for (const auto& [tree, background] : trees) {
    QPalette p = tree->palette();
    p.setColor(QPalette::Base, colour(background));
    p.setColor(QPalette::Text, text);
    tree->setPalette(p);
    tree->setFont(font);
  }
  for (QWidget* w : std::initializer_list<QWidget*>{TntMemoAuthor, TntMemoCategory, TntMemoComments, TntEditTitle,
                                                    TntEditSeries, TntEditNumber, PaintBoxPreview, DrawGrid1})
    w->setFont(font);
  // The preview pane and the grid got the font above but are left out here, so the chosen text
  // colour does not reach them; both draw with their own palette.
  for (QWidget* w : std::initializer_list<QWidget*>{TntMemoAuthor, TntMemoCategory, TntMemoComments, TntEditTitle,
                                                    TntEditSeries, TntEditNumber}) {
    QPalette p = w->palette();
    p.setColor(QPalette::Text, text);
    w->setPalette(p);
  }
  LayoutEditPanel();
  const std::int32_t height = QFontMetrics(font).boundingRect(QStringLiteral("A1")).height() + 2;
  // Row height is that of "A1" in the new font plus 2, so 14 pixels give rows of 16 and a check
  // column of 20. An unchanged height skips the new layout, which would sort and refresh all rows
  // for nothing.
  if (height != DrawGrid1->DefaultRowHeight()) {
    DrawGrid1->SetDefaultRowHeight(height);
    for (XELGridColumn& c : Columns)
      if (c.id == kGridColumnCheck) c.width = height + 4;
    LayoutGridColumns();
  }
}

// ---------------------------------------------------------------------------
// Status bar.

std::u16string TQV_Library::StatusText(std::int32_t panel) const {
  if (panel < 0 || panel >= 6 || StatusPanels[panel] == nullptr) return {};
  return StatusPanels[panel]->text().toStdU16String();
}

void TQV_Library::UpdateStatusBar() {
  // The panels are made in BuildGrid, and a call before that has nothing to fill.
  if (StatusPanels[0] == nullptr) return;
  auto number = [](std::int64_t n) { return QString::number(n); };
  // Shows the exact size and the size in KB rounded up: 1 and 1024 bytes both give 1KB, 1025 gives
  // 2KB, and 0 stays 0KB.
  auto size = [&](std::int64_t s) { return number(s) + QStringLiteral("  (") + number((s + 1023) / 1024) + "KB)"; };
  QString texts[6];
  texts[0] = QStringLiteral(" ") + Q(siLang1.GetText("Status_1")) + number(Library.bookCount);
  texts[1] = Q(siLang1.GetText("Status_6")) + number(static_cast<std::int64_t>(Library.rows.size()));
  texts[2] = Q(siLang1.GetText("Status_2")) + number(Selection.SelectedCount());
  texts[3] = Q(siLang1.GetText("Status_3")) + size(Selection.SelectedSize());
  if (PersistentSelection) {
    // Marks span the whole library; counted only while they are shown.
    std::int64_t marked = 0, markedSize = 0;
    for (XELLibraryFile* b = Library.firstBook; b != nullptr; b = b->nextBook)
      if (b->marked && !b->missing) {
        ++marked;
        markedSize += XELBookSizeOf(*b);
      }
    texts[4] = Q(siLang1.GetText("Status_4")) + number(marked);
    texts[5] = Q(siLang1.GetText("Status_5")) + size(markedSize);
  }
  for (int i = 0; i < 6; ++i) {
    StatusPanels[i]->setText(texts[i]);
    // The last two texts stay empty without persistent selection, which hides their panels.
    StatusPanels[i]->setVisible(!texts[i].isEmpty());
  }
}

// ---------------------------------------------------------------------------
// Edit panel.

void TQV_Library::ShowCurrentBook() {
  if (SelectingAll) return;
  UpdateStatusBar();
  CurrentRow = Library.current != nullptr ? Library.current->row : -1;
  vcl::TTreeView* tree = GetActiveTreeView();
  vcl::TTreeNode* node = tree != nullptr ? tree->Selected() : nullptr;
  if (node != nullptr && node->Data != nullptr)
    XELHistoryShowRow(Library, *static_cast<XELLibraryIndexItem*>(node->Data), CurrentRow);
  const bool several = Selection.SelectedCount() >= 2;
  XELLibraryFile* book = several ? nullptr : Library.current;
  if (book != nullptr && book->missing) book = nullptr;
  if (book != nullptr) {
    TntEditTitle->setText(Q(book->title.View()));
    TntEditSeries->setText(Q(book->seriesName.View()));
    TntEditNumber->setText(Q(book->seriesNumberText.View()));
    TntMemoAuthor->setPlainText(Q(book->EditedAuthor().View()));
    TntMemoCategory->setPlainText(Q(book->category.View()));
    TntMemoComments->setPlainText(Q(book->comments.View()));
    for (QPlainTextEdit* m : {TntMemoAuthor, TntMemoCategory, TntMemoComments}) {
      // Filling the boxes must not count as typing. StoreEditPanel passes these flags on as the
      // user's changes, so one left set would mark a field as edited that nobody touched.
      // ShowNoBook clears them for the same reason.
      m->document()->setModified(false);
      m->setEnabled(true);
    }
    for (QLineEdit* e : {TntEditTitle, TntEditSeries, TntEditNumber}) {
      e->setModified(false);
      e->setEnabled(true);
    }
    for (QLabel* l : {LabelAuthor, LabelCategory, LabelComments, LabelTitle, LabelSeries, LabelNumber})
      l->setEnabled(true);
  } else {
    ShowNoBook(several);
  }
  if (book != Preview.book && Preview.book != nullptr) {
    // The selection left the previewed book: its edits go to its file now.
    SetPreviewBook(nullptr);
    PaintBoxPreview->update();
    SaveModifiedBooks();
  }
  UpdateStoreButton();
}

// Empties and disables the edit panel. With several books selected the boxes show a text instead,
// followed by the shortcut of the command that edits them together, if that command has one.
void TQV_Library::ShowNoBook(bool several) {
  SetPreviewBook(nullptr);
  std::u16string text;
  if (several) {
    text = siLang1.GetText("TextEditA");
    win::TShortCut shortcut = Shortcuts->primary[kCmdEditBooks];
    if (shortcut != 0) {
      std::u16string hint = siLang1.GetText("TextEditB");
      std::u16string key = XELShortCutToText(shortcut);
      // The search resumes behind the inserted key text. Were it to resume at the same place, a
      // shortcut whose own text contains % would be found again and the loop would not end.
      for (std::size_t at = hint.find(u'%'); at != std::u16string::npos; at = hint.find(u'%', at + key.size()))
        hint.replace(at, 1, key);
      text += hint;
    }
  }
  for (QPlainTextEdit* m : {TntMemoAuthor, TntMemoCategory, TntMemoComments}) {
    m->setPlainText(Q(text));
    m->document()->setModified(false);
    m->setEnabled(false);
  }
  for (QLineEdit* e : {TntEditTitle, TntEditSeries, TntEditNumber}) {
    e->setText(Q(text));
    e->setModified(false);
    e->setEnabled(false);
  }
  for (QLabel* l : {LabelAuthor, LabelCategory, LabelComments, LabelTitle, LabelSeries, LabelNumber})
    l->setEnabled(false);
  UpdateStoreButton();
  PaintBoxPreview->update();
}

void TQV_Library::TntControlExit() {
  StoreEditPanel();
  // The grid takes the focus from the panel, so that the commands on the
  // grid's books run at once; elsewhere (a tree the user walks with the
  // keys) the focus stays.
  QWidget* focus = QApplication::focusWidget();
  if (focus == nullptr || PanelEdit->isAncestorOf(focus)) DrawGrid1->setFocus(Qt::OtherFocusReason);
}

// Stores into the previewed book, not into Library.current; without a previewed book, or with a
// missing one, the texts are not read at all. ShowCurrentBook lets the previewed book go whenever
// it is not the one shown, which keeps the boxes and Preview.book together.
void TQV_Library::StoreEditPanel() {
  XELLibraryFile* book = Preview.book;
  if (book != nullptr && !book->missing) {
    auto text = [](const QString& s) { return XELWideString(s.toStdU16String()); };
    XELEditFields f;
    // The texts are put into their stored form before the comparison with the book: the title and
    // number trimmed, the series, authors and categories normalised. Comments go in as typed.
    f.text[XELEditFields::kTitle] = XELWideString(XELTrimW(TntEditTitle->text().toStdU16String()));
    f.text[XELEditFields::kSeries] = XELNormaliseHierarchyName(false, text(TntEditSeries->text()));
    f.text[XELEditFields::kNumber] = XELTrimFieldText(text(TntEditNumber->text()));
    // The box was filled from EditedAuthor, not from the stored author, so the text goes through
    // RemarkAuthor on its way back.
    f.text[XELEditFields::kAuthor] = book->RemarkAuthor(XELNormaliseNameList(text(TntMemoAuthor->toPlainText())));
    f.text[XELEditFields::kCategory] = XELNormaliseHierarchyList(text(TntMemoCategory->toPlainText()));
    f.text[XELEditFields::kComments] = text(TntMemoComments->toPlainText());
    f.modified[XELEditFields::kTitle] = TntEditTitle->isModified();
    f.modified[XELEditFields::kSeries] = TntEditSeries->isModified();
    f.modified[XELEditFields::kNumber] = TntEditNumber->isModified();
    f.modified[XELEditFields::kAuthor] = TntMemoAuthor->document()->isModified();
    f.modified[XELEditFields::kCategory] = TntMemoCategory->document()->isModified();
    f.modified[XELEditFields::kComments] = TntMemoComments->document()->isModified();
    // Renamed by the template only when a setter stored a change.
    XELStoreEditFields(*book, f, u'\\', [](XELLibraryFile& b) { b.RenameIfModified(); });
    // Cleared before the save and the refresh, so that a second store, such as the one from
    // TntControlExit, does not take the same edits as new.
    for (QPlainTextEdit* m : {TntMemoAuthor, TntMemoCategory, TntMemoComments}) m->document()->setModified(false);
    for (QLineEdit* e : {TntEditTitle, TntEditSeries, TntEditNumber}) e->setModified(false);
    // The list is rebuilt only when the save reports true. The order matters: GoToEditedBook
    // relies on the book's listed flag and row, which the refresh may change.
    if (SaveModifiedBooks()) {
      RefreshCurrentNode();
      GoToEditedBook(book);
    }
  }
  UpdateStoreButton();
  ApplyMenuShortcuts();
}

void TQV_Library::GoToEditedBook(XELLibraryFile* book) {
  // The edited book is brought into view: its node when the list lost it,
  // or always under the alphabet hierarchy of authors (whose letter nodes
  // the new name may have moved it out of).
  const std::int32_t page = TntPageControl->ActivePageIndex();
  // The "others" page has no node of the book's own to go to, so there the tree's selection stays
  // and only the row is brought back below.
  if (page != kTreeOthers && (!book->listed || Library.options.GetInt(XELLibrary::kOptionAuthorHierarchy, 0) == 1)) {
    XELLibraryIndexItem* node =
        page == kTreeCategories ? book->FindNextCategoryNode(nullptr) : book->FindNextAuthorNode(nullptr);
    vcl::TTreeNode* target = nullptr;
    // A book without an author or category node in the tree goes to the fixed "unknown" node of
    // that page, for example after its author was deleted.
    if (node != nullptr && node->viewNode != nullptr)
      target = static_cast<vcl::TTreeNode*>(node->viewNode);
    else
      target = FixedNode(page == kTreeCategories ? kNodeUnknownCategory : kNodeUnknownAuthor);
    if (vcl::TTreeView* tree = TreeOfPage(page); tree != nullptr && target != nullptr) {
      tree->SetSelected(nullptr);
      tree->SetSelected(target);
    }
  }
  // The book becomes the current (and only selected) one again, at its row.
  if (book->listed && book != Preview.book && book->row >= 0 && Selection.Press(book->row, XELGridSelection::kPlain)) {
    ScrollToRow(book->row);
    ShowCurrentBook();
  }
}

void TQV_Library::EditControlLeft(QObject* control, QFocusEvent* e) {
  // The focus is on its way elsewhere: where it lands is known only after
  // this event, so the store leaves it alone and the check below follows.
  const Qt::FocusReason reason = e->reason();
  StoreEditPanel();
  // When the whole window loses the focus to another program, the edits are stored but no focus is
  // moved, so the user comes back to the same box.
  if (reason == Qt::ActiveWindowFocusReason) return;
  // The grid takes the focus back, so that the commands that work on the
  // grid's books (Delete, Export, Copy) run at once, also from the menu
  // whose opening took the focus; a click or a Tab into another box of the
  // panel keeps it there.
  QPointer<QObject> left(control);
  // The zero delay runs the check once the focus has arrived. After a menu opened the grid takes
  // the focus in any case. Otherwise a different box of the panel keeps it, and so does a widget
  // in another window, such as a dialog; in the remaining cases it goes to the grid.
  QTimer::singleShot(0, this, [this, left, reason] {
    QWidget* now = QApplication::focusWidget();
    const bool menu = reason == Qt::PopupFocusReason || reason == Qt::MenuBarFocusReason;
    if (!menu) {
      if (now != nullptr && now != left && PanelEdit->isAncestorOf(now)) return;
      if (now != nullptr && now->window() != this) return;
    }
    DrawGrid1->setFocus(Qt::OtherFocusReason);
  });
}

// ---------------------------------------------------------------------------
// Preview.

void TQV_Library::PreviewTimerTick() {
  // Work done in a tick can let messages run, and with them the next tick. That one returns here
  // instead of starting a second load. Both handlers below swallow the exception, so the flag is
  // cleared on every way out.
  if (PreviewBusy) return;
  PreviewBusy = true;
  try {
    // A requested close waits for the next tick instead of happening inside the code that asked
    // for it.
    if (CloseRequested) {
      CloseRequested = false;
      close();
    }
    XELLibraryFile* before = Preview.book;
    XELPreviewAction action = XELPreviewTick(Preview, Library.current, Selection.SelectedCount(),
                                             Library.options.GetInt(kOptionPreviewDelay, 2));
    SetPreviewBook(Preview.book);
    // A change of book permits a new attempt. While the same book stays, previewSkipped_ holds
    // back the load, so a book that cannot be read is not tried again at every tick.
    if (Preview.book != before) previewSkipped_ = nullptr;
    if (action == XELPreviewAction::kLoad && Preview.book != previewSkipped_) {
      XELLibraryFile* book = Preview.book;
      previewSkipped_ = book;  // one attempt per showing
      // The read reports failure with true: the pane shows the paragraphs
      // only when it succeeded.
      if (LoadBookPreview && !LoadBookPreview(book)) PaintBoxPreview->update();
      // The load can find the file gone. StoreEditPanel skips a missing book, so this call saves
      // no edits for it; it sets the buttons and the focus right before the list is rebuilt.
      if (book->missing) {
        TntControlExit();
        RefreshCurrentNode();
      }
    } else if (action != XELPreviewAction::kNone) {
      PaintBoxPreview->update();
    }
  } catch (const std::exception& e) {
    // A book that cannot be previewed is skipped; the program goes on, and
    // the failure is written down where the program's errors go.
    XELErrorLog::Write(XELWideString(u"Exception in Preview - " + win::Utf8ToUtf16(e.what())));
  } catch (...) {
    XELErrorLog::Write(XELWideString(u"Exception in Preview"));
  }
  PreviewBusy = false;
}

// Draws the paragraphs one per line from the top until the pane is full: from the cached preview
// record if there is one, otherwise from the book's own preview lines. Nothing is loaded here;
// PreviewTimerTick does that and asks for a repaint.
void TQV_Library::PaintPreview(QPainter& painter) {
  const QFontMetrics metrics(PaintBoxPreview->font());
  const int h = metrics.height();
  const int width = PaintBoxPreview->width(), height = PaintBoxPreview->height();
  painter.fillRect(PaintBoxPreview->rect(), PaintBoxPreview->palette().base());
  if (Selection.SelectedCount() >= 2) return;
  XELLibraryFile* r = Preview.book;
  if (r == nullptr || r->missing) return;
  painter.setPen(PaintBoxPreview->palette().color(QPalette::Text));
  int y = 0;
  // An empty text still moves down by one line, so null or empty entries of previewLines show as
  // blank lines. No word wrap is asked for, so a long paragraph stays on its line.
  auto line = [&](const XELWideString& text) {
    if (!text.IsEmpty()) {
      QRect box(4, y, width - 8, h);
      painter.drawText(box, (r->rightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop, Q(text.View()));
    }
    y += h;
  };
  if (r->cacheEntry != nullptr && r->cacheEntry->preview != nullptr) {
    // Painting counts as use of the entry, which goes to the front of the cache.
    r->cacheEntry->MoveToFront();
    const XELOpt& record = *r->cacheEntry->preview;
    for (XELOpt* p = record.FirstChild(); p != nullptr && y < height; p = record.NextChild(p)) {
      XELWideString text = XELWideString::FromWideString(p->AsWideString());
      if (!text.IsEmpty()) line(text);  // empty paragraphs take no line
    }
    return;
  }
  for (const auto& item : r->previewLines) {
    if (y >= height) break;
    line(item != nullptr ? item->text : XELWideString());
  }
}

// ---------------------------------------------------------------------------
// Adding books and reading one.

XELLibraryFile* TQV_Library::AddImportedBook(bool stampLastAccess, bool keepAmpersands, const XELWideString& path,
                                             const XELWideString& author, const XELWideString& title,
                                             const XELWideString& comments, const XELWideString& language,
                                             const XELWideString& series, bool save) {
  XELLibraryFile* book = nullptr;
  // A file that cannot be added is written to the error log and answered with nullptr, so an
  // import of many books can go on with the next one.
  try {
    book = Library.AddBookFile(path);
  } catch (const std::exception& e) {
    XELErrorLog::Write(XELWideString(win::Utf8ToUtf16(e.what())));
    book = nullptr;
  }
  // Set on failure too: OpenLastImported then opens nothing instead of an earlier book.
  LastImportedBook = book;
  if (book == nullptr) return nullptr;
  if (stampLastAccess) book->SetLastAccess(XELReaderBook::NowText());
  XELWideString a = keepAmpersands ? author : XELRemoveChar(author, u'&');
  a = CutAtNul(XELNormaliseNameList(XELCollapseSpaces(a)));
  XELWideString t = CutAtNul(XELWideString(XELTrimW(std::u16string(XELCollapseSpaces(title).View()))));
  // An empty value means "not given": it leaves what the record already has, so this cannot be
  // used to clear a field.
  if (!a.IsEmpty()) book->SetAuthor(a);
  if (!t.IsEmpty()) book->SetTitle(t);
  if (!comments.IsEmpty()) book->SetComments(comments);
  if (!language.IsEmpty()) book->SetLanguage(language);
  if (!series.IsEmpty()) book->SetSeries(XELWideString(XELTrimW(std::u16string(series.View()))));
  // Comes after the setters, because whether the selected node lists the book can depend on the
  // author, title or series just stored.
  KeepBookListed(book);
  if (save) SaveModifiedBooks();
  SetPreviewBook(nullptr);
  CurrentRow = 0;
  DrawGrid1->Repaint();
  PaintBoxPreview->update();
  return book;
}

XELLibraryFile* TQV_Library::CopyBookToMainLibrary(const XELWideString& source, bool saveNow) {
  // A copy that failed leaves no file and gets no record.
  XELWideString target = XELCopyBookFile(BooksFolder.IsEmpty() ? Library.booksFolder : BooksFolder, source);
  if (target.IsEmpty()) return nullptr;
  XELLibraryFile* book = AddImportedBook(true, false, target, {}, {}, {}, {}, {}, saveNow);
  if (saveNow) QApplication::processEvents();
  return book;
}

void TQV_Library::BindImport(TQV_Import& import) {
  // The library is bound once, but the two callbacks below are replaced at every call. They
  // capture this window, so each command binds the import before it queues or runs anything.
  if (import.Pipeline.Library == nullptr) import.Pipeline.Library = &Library;
  // Each book the import writes gets its record here, where the shown list
  // can take it in.
  import.Pipeline.AddImportedBook = [this](const XELWideString& path) {
    // The arguments mean: no time of last access, "&" removed from the author, the texts left to
    // BookDescribed's caller, and the record saved at once.
    return AddImportedBook(false, false, path, {}, {}, {}, {}, {}, true);
};
// The record above is made before the import gives it the author and
// title it found; the selected node decides again once they are there,
// so a book of the selected author is listed under that author.
import.Pipeline.BookDescribed = [this](XELLibraryFile * book) {
  // A book already listed moves to the row its author and title give it.
  // (A listed book was taken by this same node, so it is decided again.)
  if (book != nullptr && book->listed && !book->selected) XELPlaceShownBook(Library, book, false, sortKeys_);
// Follows the move, so that the node decides with the book already in its right place. A null book
// reaches this call as well.
KeepBookListed(book);
}
;
}

void TQV_Library::AddFilesAndFolders(const std::vector<XELWideString>& paths,
                                     const std::vector<std::u16string>& extensions) {
  std::vector<XELWideString> files;
  for (const XELWideString& path : paths) {
    if (XELFileExists(path) && !XELDirectoryExists(path)) {
      files.push_back(path);  // a file chosen by itself is taken whatever its type
    } else if (XELDirectoryExists(path)) {
      for (XELWideString& f : XELFolderFilesByExtension(path, extensions)) files.push_back(std::move(f));
    }
  }
  // Without a file the import window is not touched, and the selected node stays as it was.
  if (files.empty()) return;
  TQV_Import& import = TQV_Import::Instance();
  BindImport(import);
  for (const XELWideString& f : files) import.AddFile(f);
  // The node is selected before the import runs, because every new book is offered to the node
  // selected at that moment. With the recent-books node the books appear as they arrive; the
  // refresh after the run then settles the list.
  TntPageControl->SetActivePageIndex(kTreeOthers);
  ReselectNode(FixedNode(kNodeLastBooks));
  import.Execute();
  RefreshCurrentNode();
  if (Library.rows.empty()) return;
  XELLibraryFile* first = Library.rows[0];
  // The first row becomes current unless it is already, which saves a needless change of
  // selection.
  if (first != Library.current) {
    Selection.Press(0, XELGridSelection::kPlain);
    ScrollToRow(0);
    DrawGrid1->Repaint();
    ShowCurrentBook();
  }
}

void TQV_Library::ToolButtonAddFileClick() {
  // Owned by this window, so that closing the dialog brings this window back.
  TQV_OpenFile* made = QV_OpenFile != nullptr ? nullptr : new TQV_OpenFile(this);
  TQV_OpenFile& dialog = made != nullptr ? *made : *QV_OpenFile;
  // A new dialog comes back where the last run left it.
  if (made != nullptr && QV_Main != nullptr) QV_Main->PlaceOpenFileWindow(dialog);
  // The import folder is the main window's, kept in the configuration
  // (its last folder, id 20) so that it survives a restart.
  XELWideString& importFolder = QV_Main != nullptr ? QV_Main->StartValues.lastFolder : ImportFolder;
  // The dialog starts at the import folder, or at its nearest ancestor that
  // still exists; with none it starts where it starts by itself.
  QString start = QString::fromStdU16String(std::u16string(importFolder.View()));
  // Walks up one folder at a time. A missing "/home/a/gone/" loses its slash, then its last part,
  // and "/home/a" is tried next. For "/gone" the slash is at 0 and max keeps one character, giving
  // "/" rather than an empty path. A name without a slash ends as an empty text.
  while (!start.isEmpty() && !QFileInfo(start).isDir()) {
    while (start.size() > 1 && start.endsWith(QLatin1Char('/'))) start.chop(1);
    const qsizetype slash = start.lastIndexOf(QLatin1Char('/'));
    start = slash < 0 ? QString() : start.left(std::max<qsizetype>(slash, 1));
  }
  dialog.StartingFolder = start;
  if (dialog.ShowModal() != TQV_OpenFile::mrOk) return;
  QString shown = dialog.CurrentFolder();
  // The folder is remembered only after OK. The reference points at the main window's value when
  // there is one, so this assignment is what carries it into the configuration.
  if (!shown.isEmpty()) importFolder = XELWideString(shown.toStdU16String());
  while (shown.size() > 1 && shown.endsWith(QLatin1Char('/'))) shown.chop(1);
  std::vector<QString> chosen;
  for (const QString& path : dialog.SelectedPaths()) {
    QString bare = path;
    while (bare.size() > 1 && bare.endsWith(QLatin1Char('/'))) bare.chop(1);
    // The folder being shown can turn up among the selected paths and would add all its books, so
    // it is dropped. Trailing slashes and letter case are ignored: "/home/a/Books/" equals
    // "/home/a/books". The path is kept as it was given, only the comparison uses the bare form.
    if (bare.compare(shown, Qt::CaseInsensitive) != 0) chosen.push_back(path);
  }
  // A folder's path typed into the name field and confirmed, with nothing
  // chosen in the list, means the books of that folder.
  if (chosen.empty() && !dialog.TypedFolder().isEmpty()) chosen.push_back(dialog.TypedFolder());
  std::vector<XELWideString> files;
  for (const QString& path : chosen) {
    const QFileInfo info(path);
    if (info.isFile()) {
      // A file chosen by itself is taken whatever its type.
      files.push_back(XELWideString(path.toStdU16String()));
    } else if (info.isDir()) {
      // From a folder only the files of the chosen type: photos, programs
      // and the like are no books.
      for (XELWideString& f : XELFolderFilesByExtension(XELWideString(path.toStdU16String()), {}))
        if (TQV_OpenFile::MatchesFilter(f, dialog.Filter)) files.push_back(std::move(f));
    }
  }
  // The folders are already expanded and filtered here, so the list holds files alone and no
  // extensions are needed.
  AddFilesAndFolders(files, {});
}

void TQV_Library::ToolButtonAddClipClick() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // std::tm counts years from 1900 and months from 0, hence the two sums.
  const std::u16string name =
      XELClipboardJobName(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min);
  XELClipboard clipboard;
  clipboard.Read();
  TQV_Import& import = TQV_Import::Instance();
  BindImport(import);
  XELWideString text;
  XELMem data;
  // The richest format that has content wins: RTF, then HTML.
  const std::int32_t format = XELPickClipboardFormat([&](const char16_t* formatName) {
    XELClipboardItem* item = clipboard.FindFormatName(XELWideString(formatName));
    if (item == nullptr) return false;
    for (std::int32_t i = 0; i < kClipboardFormatCount; ++i) {
      const XELClipboardFormat& f = XELClipboardFormatAt(i);
      if (std::u16string_view(f.name) != formatName) continue;
      if (f.utf8Text) {
        text = item->ReadUtf8Text();
        return !text.IsEmpty();
      }
      item->ReadData(data);
      return data.Size() > 0;
    }
    return false;
  });
  XELImportFileQueueItem* job = nullptr;
  if (format >= 0) {
    job = import.Pipeline.Queue.Append();
    job->Path = XELWideString(name);
    if (XELClipboardFormatAt(format).utf8Text)
      job->Text = text;
    else {
      // The size is read before the move, since data no longer holds the content afterwards.
      job->DataSize = data.Size();
      job->Data = std::move(data);
    }
    job->Kind = XELClipboardFormatAt(format).kind;
  } else {
    // None of the known formats had content, so the clipboard's plain text is tried last. If that
    // is empty too, job stays null and no import runs.
    text = clipboard.GetText();
    if (!text.IsEmpty()) {
      job = import.Pipeline.Queue.Append();
      job->Path = XELWideString(name);
      job->Text = text;
      job->Kind = kImportJobText;
    }
  }
  clipboard.Clear();
  // A clipboard text rarely names itself: the job's name is its title
  // unless the import finds one in the text.
  if (job != nullptr) job->Title = XELWideString(name);
  if (job != nullptr) import.Execute();
}

void TQV_Library::ToolButtonOpenClick() {
  // Turns the grid's row into an index into Library.rows. The range check covers the header and
  // the spare row of an empty list.
  const std::int32_t row = DrawGrid1->SelectedRow() - 1;
  if (row < 0 || row >= static_cast<std::int32_t>(Library.rows.size())) return;
  XELLibraryFile* book = Library.rows[static_cast<std::size_t>(row)];
  if (book == nullptr || Library.busy != 0) return;
  const std::int32_t kind = book->collection != nullptr ? book->collection->kind : XELLibraryCollection::kMain;
  switch (kind) {
    case XELLibraryCollection::kMain:
      break;
    case XELLibraryCollection::kOutsideFolder:
      // From here on book is the copy in the main library; the record in the outside folder is not
      // the one that is opened.
      book = CopyBookToMainLibrary(book->path, true);
      break;
    case XELLibraryCollection::kMyHomeLib: {
      if (book->fileName.IsEmpty()) return;
      TQV_Import& import = TQV_Import::Instance();
      // A catalogue entry has to go through the import first. The book to open is then the record
      // the import made, which is null when it made none; the check below covers that.
      QueueCatalogueBook(import, *book);
      import.Execute();
      book = import.LastImportedBook();
      break;
    }
    default:
      return;
  }
  // Whatever way the book came here, the reader gets it only as a record of the main library. A
  // failed copy or import ends here with the window still open.
  if (book == nullptr || book->collection == nullptr || book->collection->kind != XELLibraryCollection::kMain) return;
  OpenBook(book);
}

void TQV_Library::OpenLastImported() {
  if (LastImportedBook != nullptr) OpenBook(LastImportedBook);
}

// Closes the library window first, then hands the book to the reader. A book that is already open
// there needs no second read, so its record is left unchanged.
void TQV_Library::OpenBook(XELLibraryFile* book) {
  close();
  if (QV_Main != nullptr && QV_Main->OpenBook.record == book) return;
  // A reader function that is not set counts as a failure, like a result other than 0.
  const bool failed = !OpenInReader || OpenInReader(book) != 0;
  // Works both ways: a failed read marks the book as missing, and a successful one clears an
  // earlier mark.
  book->SetMissing(failed);
  if (!failed) book->SetLastRead(XELReaderBook::NowText());
  // For drivers of the running program: which book the reader took.
  if (!failed) XELStartTrace("library read " + win::Utf16ToUtf8(book->path.View()));
}
