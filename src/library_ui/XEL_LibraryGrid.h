// The book grid of the library window, without the window: the column table
// (ids 1-31), the column list of a sort mode, the comparer of the shown
// books with the key list it resolves once per sort, the selection rules of
// mouse, keyboard range and wheel, the texts of the cells fitted to a width
// (ellipsis, shortened authors), the status-bar figures kept as counters,
// the preview timer's decision, storing the edit panel's fields and the
// helpers of adding books (folder walk by extension, clipboard formats,
// numbered copies). The window (TQV_Library) draws and wires them.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "XELWideString.h"
#include "XEL_RowParts.h"

class XELLibrary;
class XELLibraryFile;
class XELOpt;

// --- Column table ---------------------------------------------------------------
inline constexpr std::int32_t kGridColumnCheck = -1;  // the check column of persistent selection
inline constexpr std::int32_t kGridColumnLast = 31;
// Default width of a column id (0-31); 40 for any other.
std::int32_t XELColumnDefaultWidth(std::int32_t id);
// The English caption of a column id (its localisation key is "Column_" + id);
// the ids without a field have none.
const char16_t* XELColumnCaption(std::int32_t id);
// The book's value of a column and whether it is free text; unknown ids give
// the empty text and free text.
XELWideString XELGetColumnValue(const XELLibraryFile& book, std::int32_t id, bool& freeText);

// Library options of the column sets, per sort mode m (0-2).
inline constexpr std::uint32_t kOptionColumnSet = 256;    // + m: the column list
inline constexpr std::uint32_t kOptionSortKeys = 259;     // + m: the sort keys
inline constexpr std::uint32_t kOptionColumnWidth = 262;  // + m: width per column id
inline constexpr std::uint32_t kOptionCustomDuplicateKeys = 323;
inline constexpr std::uint32_t kOptionPreviewDelay = 6;
inline constexpr std::uint32_t kOptionShortenAuthor = 42;

// One entry of a list option (column list or sort keys): entry option 2 the
// column id, 3 the reverse flag; entries in list order.
struct XELListEntry {
  std::int32_t column = -1;
  bool reverse = false;
};
std::vector<XELListEntry> XELReadListOption(const XELOpt* list);
void XELWriteListOption(XELOpt& list, const std::vector<XELListEntry>& entries);

// --- Column list ------------------------------------------------------------------
struct XELGridColumn {
  std::int32_t id = 0;
  std::int32_t width = 0;
  XELWideString caption;
};
using XELGridColumns = std::vector<XELGridColumn>;

// The column list of a sort mode from the library options (both subtrees are
// created when absent): the check column first when `checkColumn` (width
// rowHeight + 4), then the mode's columns with their stored or default
// widths; column 1 alone when the set yields none. `caption` gives the
// localised caption of an id.
XELGridColumns XELBuildColumnList(XELOpt& options, std::int32_t mode, bool checkColumn, std::int32_t rowHeight,
                                  const std::function<XELWideString(std::int32_t id)>& caption);
// Stores the width of every column with an id above 0 into the mode's widths.
void XELSaveColumnWidths(XELOpt& options, std::int32_t mode, const XELGridColumns& columns);
// The column drag; false when it was refused (nothing moved).
bool XELMoveColumn(XELGridColumns& columns, std::int32_t from, std::int32_t to);

// --- Order --------------------------------------------------------------------------
int XELCompareNumberTexts(std::string_view a, std::string_view b);
// -1, 0 or 1 by the column's rule.
int XELCompareColumn(const XELLibraryFile& a, const XELLibraryFile& b, bool caseSensitive, std::int32_t id);

// A resolved key: a column compare, negated when reversed. The two plain
// keys of the duplicate orders compare without natural digits.
struct XELSortKey {
  static constexpr std::int32_t kPlainAuthor = -100;
  static constexpr std::int32_t kPlainTitle = -101;
  std::int32_t column = 0;
  bool reverse = false;
  bool caseSensitive = false;
};
// A pair of the collection-differences dialog: counted while its active box
// is checked.
struct XELDiffPair {
  std::int32_t column = 0;
  bool active = false;
  bool caseSensitive = false;
};
// Everything the order depends on, taken once before a sort.
struct XELSortRequest {
  std::int32_t specialMode = 0;  // 0, 100-103, or a column id (descending)
  std::int32_t sortColumn = 0;
  bool sortReversed = false;
  std::vector<XELListEntry> modeKeys;    // the current mode's sort keys
  std::vector<XELListEntry> customKeys;  // the custom-duplicates keys (103)
  std::vector<XELDiffPair> diffPairs;    // mode 102
};
// What a sort asks for: the library's sort state and the options of the sort mode.
XELSortRequest XELSortRequestOf(XELLibrary& library, std::int32_t mode);
// The key list the request resolves to, in the order they are tried.
std::vector<XELSortKey> XELResolveSortKeys(const XELSortRequest& request);
// The list's comparer: negative when a sorts before b.
int XELCompareBooks(const std::vector<XELSortKey>& keys, const XELLibraryFile& a, const XELLibraryFile& b);
// The texts a sort compared, kept for its caller in row order, so that work
// on the sorted rows reads them from one array instead of from the books'
// records: the plain author and title keys are the texts in upper case.
class XELSortedKeys {
 public:
  std::size_t RowCount() const { return rows_; }
  // The index of the key that compared the column, or -1.
  std::int32_t KeyOf(std::int32_t column) const;
  std::u16string_view Text(std::size_t row, std::int32_t key) const {
    const std::size_t at = row * columns_.size() + static_cast<std::size_t>(key);
    return {arena_.data() + offset_[at], static_cast<std::size_t>(length_[at])};
  }

 private:
  friend void XELSortRows(XELLibrary&, const std::vector<XELSortKey>&, XELSortedKeys*);
  std::size_t rows_ = 0;
  std::vector<std::int32_t> columns_;
  XELLargeVector<char16_t> arena_;
  XELLargeVector<std::uint32_t> offset_;
  XELLargeVector<std::int32_t> length_;
};
// Builds the library's row array from its shown list, sorted (stably) by the
// keys; nothing when the array is already there. When `kept` is given and
// the rows were sorted here, it receives the texts of the keys.
void XELSortRows(XELLibrary& library, const std::vector<XELSortKey>& keys, XELSortedKeys* kept = nullptr);
// Puts a book into the shown list or takes it out (as XELSetShown does) and,
// when the row array is built, keeps it: a new book goes to its place by a
// binary search with the keys, a book taken out leaves its row, and the rows
// after the change are renumbered. So one imported book costs log n
// comparisons instead of a sort of the whole list.
void XELPlaceShownBook(XELLibrary& library, XELLibraryFile* book, bool listed, const std::vector<XELSortKey>& keys);

// --- Cell texts ---------------------------------------------------------------------
// Widths of texts on the grid's canvas.
using XELTextMeasure = std::function<std::int32_t(std::u16string_view text)>;
// CR becomes ';', LF is dropped.
std::u16string XELFlattenLines(std::u16string_view text);
// What a cell shows for a text when `room` pixels are free: the text, or its
// longest prefix that fits followed by "..." (at least one character).
std::u16string XELFitCellText(std::u16string_view text, std::int32_t room, const XELTextMeasure& measure);
// The author made to fit: given names become initials from the right, then
// only the surnames are kept. `mask`: '1' surname, '0' other, blank.
std::u16string XELShortenAuthor(std::u16string_view author, std::string_view mask, std::int32_t width,
                                const XELTextMeasure& measure);
// The drawn text of a data cell (no shortening of authors); `localized`
// gives the texts of "FileCorrupted", "FileNotBook" and "FileOriginal".
std::u16string XELCellText(const XELLibraryFile& book, std::int32_t id,
                           const std::function<std::u16string(const char* key)>& localized);
bool XELCellRightAligned(std::int32_t id);
// "Autosize": every column as wide as its caption, then as its widest text
// over all rows (authors unshortened), at most gridWidth - 24; + 8 each.
void XELAutosizeColumns(XELGridColumns& columns, const std::vector<XELLibraryFile*>& rows, std::int32_t gridWidth,
                        const XELTextMeasure& measure, const std::function<std::u16string(const char* key)>& localized);
// Background #RRGGBB of an unselected data row (1-based grid row).
std::uint32_t XELRowColour(std::int32_t collectionKind, std::int32_t gridRow);

// --- Selection ------------------------------------------------------------------------
// The selection state of the grid: the library's flags plus the keyboard
// range ends and the counters the status bar reads, so that no change walks
// the whole list.
class XELGridSelection {
 public:
  explicit XELGridSelection(XELLibrary& library) : library_(library) {}
  std::int32_t anchorRow = 0;
  std::int32_t rangeEndRow = 0;

  // Recounts from the flags (after the list was rebuilt).
  void Recount();
  void Select(XELLibraryFile* book, bool on);
  void DeselectAll();
  void SelectAll();
  void MakeCurrent(XELLibraryFile* book);
  std::int32_t SelectedCount() const { return selected_; }
  // Book Size sum of the selected books that are not missing.
  std::int64_t SelectedSize() const { return selectedSize_; }

  // The grid moved its selection to rows top..bottom (0-based book rows) on
  // its own (keys); returns the row to scroll to (the new current row), or
  // -1 when nothing changed.
  std::int32_t GridMoved(std::int32_t top, std::int32_t bottom);
  // A left press on a book row.
  enum Click { kPlain, kCtrl, kShift };
  // false when nothing happened (Shift without a current book).
  bool Press(std::int32_t row, Click click);

 private:
  XELLibraryFile* BookAt(std::int32_t row) const;
  void SelectRange(std::int32_t first, std::int32_t last, bool on);
  XELLibrary& library_;
  std::int32_t selected_ = 0;
  std::int64_t selectedSize_ = 0;
};
// The top row after a wheel step (grid rows, 1 the first book row).
std::int32_t XELWheelTopRow(std::int32_t topRow, bool down, std::int32_t gridRowCount, std::int32_t visibleRows);
// The top row that makes a 0-based book row visible, or topRow when it is.
std::int32_t XELTopRowFor(std::int32_t row, std::int32_t topRow, std::int32_t visibleRows);
// Book Size as a number (0 when it is not one).
std::int64_t XELBookSizeOf(const XELLibraryFile& book);

// --- Preview timer ------------------------------------------------------------------
// Ticks of 50 ms before a book's file is read, by delay index; -1 never.
std::int32_t XELPreviewDelayTicks(std::int32_t delayIndex);
struct XELPreviewState {
  XELLibraryFile* book = nullptr;  // the preview book
  std::int32_t counter = 0;
};
enum class XELPreviewAction { kNone, kCleared, kNewBook, kLoad };
// One tick's decision; kLoad asks the caller to read the book's first
// paragraphs (books of kind 0 and 1 without a cache entry only).
XELPreviewAction XELPreviewTick(XELPreviewState& state, XELLibraryFile* current, std::int32_t selectedCount,
                                std::int32_t delayIndex);

// --- Edit panel -------------------------------------------------------------------------
struct XELEditFields {
  enum Field { kTitle, kAuthor, kSeries, kNumber, kCategory, kComments, kCount };
  XELWideString text[kCount];  // normalised, the comments as typed
  bool modified[kCount] = {};
};
// Stores the modified fields into the book in the panel's order (title,
// author, series, renaming, categories, comments); true when a name field
// changed. `unit` separates series name and number.
bool XELStoreEditFields(XELLibraryFile& book, const XELEditFields& fields, char16_t unit,
                        const std::function<void(XELLibraryFile&)>& rename);

// --- Adding books ---------------------------------------------------------------------------
// Every file below the folder (sub-folders too, links to folders not
// followed) whose extension (no dot, any case) is in the list; every file
// when the list is empty. Sorted by path.
std::vector<XELWideString> XELFolderFilesByExtension(const XELWideString& folder,
                                                     const std::vector<std::u16string>& extensions);
// The clipboard formats by preference; kind 3 RTF, 2 HTML.
struct XELClipboardFormat {
  const char16_t* name;
  std::int32_t kind;
  bool utf8Text;
};
inline constexpr std::int32_t kClipboardFormatCount = 6;
const XELClipboardFormat& XELClipboardFormatAt(std::int32_t i);
// The first format of the table that `present` finds with content; -1 none.
std::int32_t XELPickClipboardFormat(const std::function<bool(const char16_t* name)>& hasContent);
// The job name of a clipboard import at the time: "ClipBoard - yyyy.mm.dd hh-nn".
std::u16string XELClipboardJobName(std::int32_t year, std::int32_t month, std::int32_t day, std::int32_t hour,
                                   std::int32_t minute);
// The path a copy of the book file takes in the folder: its own name, else
// name - 01.qlb ... - 09.qlb, - 10.qlb ...; empty when the source has no
// plain file name.
XELWideString XELNumberedCopyPath(const XELWideString& folder, const XELWideString& source);
// Copies the book file there; the new path, or empty when the copy failed
// (a partial copy is deleted).
XELWideString XELCopyBookFile(const XELWideString& folder, const XELWideString& source);
