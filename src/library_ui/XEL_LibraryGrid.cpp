/*
 * Turns library books into the rows, cells and selection of the grid that shows them. An
 * XELSortRequest is resolved to a list of keys, and XELSortRows walks the library's shown list,
 * orders the books by those keys, fills `library.rows` and numbers each book through its `row`
 * field. XELPlaceShownBook keeps a finished array in step when one book is shown or hidden, which
 * needs the same keys the array was sorted by. XELGridSelection changes the flags stored in the
 * books and keeps running totals, so flags set elsewhere need a Recount. The rest supplies column
 * lists and widths, cell texts, scroll positions, the preview delay, the storing of edited fields
 * and the paths of files to add.
 */
#include "XEL_LibraryGrid.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "XELChars.h"
#include "XEL_Files.h"
#include "XEL_FilesSystem.h"
#include "XEL_Library.h"
#include "XEL_LibraryFile.h"
#include "XEL_LibraryView.h"
#include "XEL_Options.h"
#include "XEL_RowParts.h"
#include "XEL_SortKeys.h"
#include "XEL_Timing.h"

namespace {

// Indexed by column id; ids outside the table fall back to 40 in XELColumnDefaultWidth. The
// entries are bytes, so a default above 255 would need a wider type.
constexpr std::uint8_t kDefaultWidths[32] = {40, 80, 80, 150, 150, 100, 60, 60, 60, 100, 80, 80, 80, 40, 80, 80,
                                             80, 40, 40, 40,  60,  60,  60, 50, 50, 80,  60, 80, 80, 40, 40, 40};

// Indexed by column id, and its length must match the bound in XELColumnCaption. A null entry (0,
// 13, 17, 18, 19) is an id without a caption, which XELGetColumnValue reports as free text.
const char16_t* const kCaptions[29] = {nullptr,
                                       u"FileName",
                                       u"Book FileName",
                                       u"Author",
                                       u"Title",
                                       u"Category",
                                       u"Language",
                                       u"Comments",
                                       u"Book created by",
                                       u"Series",
                                       u"Source file date",
                                       u"Date of import",
                                       u"Last Access",
                                       nullptr,
                                       u"Last Read",
                                       u"Last Modified",
                                       u"Read Time",
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       u"Book Size",
                                       u"File Size",
                                       u"Number of letters",
                                       u"Percent",
                                       u"Compression",
                                       u"State",
                                       u"NegativeTime",
                                       u"Collection",
                                       u"Original"};

int Sign(int v) {
  return v < 0 ? -1 : v > 0 ? 1 : 0;
}

// Compares instead of subtracting, since the difference of two 64-bit values can overflow or lose
// its sign when narrowed to int.
int CompareInt(std::int64_t a, std::int64_t b) {
  return a < b ? -1 : a > b ? 1 : 0;
}

// The result is brought down to -1, 0 or 1, so callers can negate it for a reversed key without
// risk of overflow.
int NaturalText(const XELWideString& a, const XELWideString& b, bool caseSensitive) {
  return Sign(caseSensitive ? XELCompareNatural(a.CStr(), a.Length(), b.CStr(), b.Length())
                            : XELCompareNaturalNoCase(a.CStr(), a.Length(), b.CStr(), b.Length()));
}

// An 8-bit text as UTF-16 without going to the heap for the short texts the
// dates, sizes and times are.
class Widened {
 public:
  explicit Widened(std::string_view text) : n_(static_cast<std::int32_t>(text.size())) {
    char16_t* out = buffer_;
    if (text.size() > sizeof(buffer_) / sizeof(buffer_[0])) {
      heap_.resize(text.size());
      out = heap_.data();
    }
    // Each byte becomes one code unit. The step through unsigned char matters where char is
    // signed: byte 0xE9 must become U+00E9, not 0xFFE9.
    for (std::size_t i = 0; i < text.size(); ++i) out[i] = static_cast<unsigned char>(text[i]);
    data_ = out;
  }
  const char16_t* data() const { return data_; }
  std::int32_t size() const { return n_; }

 private:
  char16_t buffer_[64];
  std::u16string heap_;
  // Points either into `heap_` or into this object's own `buffer_`, so a copied object would still
  // refer to the buffer of the first. Keep these as locals, as NaturalAnsi does.
  const char16_t* data_ = nullptr;
  std::int32_t n_;
};

int NaturalAnsi(std::string_view a, std::string_view b) {
  Widened wa(a), wb(b);
  return Sign(XELCompareNatural(wa.data(), wa.size(), wb.data(), wb.size()));
}

// The order of column 25: ordinary books, then missing ones, then those with `noAuthorTitle`. A
// book that is both counts as missing, the same precedence XELCellText uses for the text.
int StateRank(const XELLibraryFile& book) {
  return book.missing ? 1 : book.noAuthorTitle ? 2 : 0;
}

// A book without a collection counts as one of the main collection.
std::int32_t CollectionKind(const XELLibraryFile& book) {
  return book.collection != nullptr ? book.collection->kind : XELLibraryCollection::kMain;
}

// Adds a '/' only when the folder does not already end in either kind of slash; an empty folder
// gives the bare name, without a leading slash.
XELWideString JoinPath(const XELWideString& folder, std::u16string_view name) {
  std::u16string path(folder.View());
  if (!path.empty() && path.back() != u'/' && path.back() != u'\\') path += u'/';
  path += name;
  return XELWideString(path);
}

// Compares two books by the keys; `negative` holds the precomputed "h:mm"
// texts of column 26 when a key needs them.
int CompareByKeys(const std::vector<XELSortKey>& keys, const XELLibraryFile& a, const XELLibraryFile& b,
                  const std::string* negativeA, const std::string* negativeB) {
  // The first key that tells the books apart decides, and `reverse` turns only its own key. With
  // keys 3 and reversed 23, equal authors are ordered by falling percent while the authors
  // themselves still rise. No keys, or none that differs, gives 0.
  for (const XELSortKey& key : keys) {
    int r = 0;
    switch (key.column) {
      case XELSortKey::kPlainAuthor:
        r = Sign(XELCompareNoCase(a.authorDisplay.CStr(), a.authorDisplay.Length(), b.authorDisplay.CStr(),
                                  b.authorDisplay.Length()));
        break;
      case XELSortKey::kPlainTitle:
        r = Sign(XELCompareNoCase(a.title.CStr(), a.title.Length(), b.title.CStr(), b.title.Length()));
        break;
      case 26:
        if (negativeA != nullptr && negativeB != nullptr) {
          r = XELCompareNumberTexts(*negativeA, *negativeB);
          break;
        }
        [[fallthrough]];
      default:
        r = XELCompareColumn(a, b, key.caseSensitive, key.column);
        break;
    }
    if (key.reverse) r = -r;
    if (r != 0) return r;
  }
  return 0;
}

}  // namespace

// --- Column table -------------------------------------------------------------------

std::int32_t XELColumnDefaultWidth(std::int32_t id) {
  return id >= 0 && id < 32 ? kDefaultWidths[id] : 40;
}

const char16_t* XELColumnCaption(std::int32_t id) {
  return id >= 0 && id < 29 ? kCaptions[id] : nullptr;
}

XELWideString XELGetColumnValue(const XELLibraryFile& book, std::int32_t id, bool& freeText) {
  // Set on every call, whatever the caller passed in. True for the text columns 1 to 9, the
  // collection name (27) and ids without a caption; false for dates, sizes, times and the like.
  freeText = (id >= 1 && id <= 9) || id == 27 || XELColumnCaption(id) == nullptr;
  switch (id) {
    case 5:
      return book.category;  // with its line breaks
    case 7:
      return book.comments;
    default:
      return book.GetColumnText(id);
  }
}

// A null list gives no entries. An entry without item 2 comes back as column -1, which
// XELBuildColumnList drops, and one without item 3 is not reversed.
std::vector<XELListEntry> XELReadListOption(const XELOpt* list) {
  std::vector<XELListEntry> entries;
  if (list == nullptr) return entries;
  for (XELOpt* entry = list->FirstChild(); entry != nullptr; entry = list->NextChild(entry))
    entries.push_back({entry->GetInt(2, -1), entry->GetInt(3, 0) != 0});
  return entries;
}

void XELWriteListOption(XELOpt& list, const std::vector<XELListEntry>& entries) {
  // The old children go first, or a list that became shorter would keep its former tail. The
  // entries then get ids 0, 1, 2 and so on in list order, with items 2 and 3 as XELReadListOption
  // expects them.
  list.ClearChildren();
  std::uint32_t id = 0;
  for (const XELListEntry& e : entries) {
    XELOpt* entry = list.FindOrAdd(id++);
    entry->SetInt(2, e.column);
    entry->SetInt(3, e.reverse ? 1 : 0);
  }
}

// --- Column list ----------------------------------------------------------------------

XELGridColumns XELBuildColumnList(XELOpt& options, std::int32_t mode, bool checkColumn, std::int32_t rowHeight,
                                  const std::function<XELWideString(std::int32_t id)>& caption) {
  XELGridColumns columns;
  if (checkColumn) columns.push_back({kGridColumnCheck, rowHeight + 4, {}});
  // Every mode has its own column set and its own widths, found by adding the mode to the base
  // option number.
  XELOpt* set = options.FindOrAdd(kOptionColumnSet + static_cast<std::uint32_t>(mode));
  XELOpt* widths = options.FindOrAdd(kOptionColumnWidth + static_cast<std::uint32_t>(mode));
  // Widths are stored under the column id. A missing or non-positive one gives the fallback, so no
  // column is built with a width of nothing.
  auto widthOf = [&](std::int32_t id, std::int32_t fallback) {
    std::int32_t w = widths->GetInt(static_cast<std::uint32_t>(id), 0);
    return w >= 1 ? w : fallback;
  };
  const std::size_t before = columns.size();
  for (const XELListEntry& e : XELReadListOption(set)) {
    // Ids outside the range of data columns are dropped, so a damaged or foreign option list
    // cannot bring in a column the grid does not know.
    if (e.column < 1 || e.column > kGridColumnLast) continue;
    columns.push_back({e.column, widthOf(e.column, XELColumnDefaultWidth(e.column)), caption(e.column)});
  }
  // `before` leaves the check column out of the count: if no stored entry was usable, column 1 is
  // added, so the list has at least one data column.
  if (columns.size() == before) columns.push_back({1, widthOf(1, 80), caption(1)});
  return columns;
}

// Writes only the columns that are in the list; hidden ones keep their stored width and get it
// back when shown again. The check column has no stored width, as XELBuildColumnList derives it
// from the row height.
void XELSaveColumnWidths(XELOpt& options, std::int32_t mode, const XELGridColumns& columns) {
  XELOpt* widths = options.FindOrAdd(kOptionColumnWidth + static_cast<std::uint32_t>(mode));
  for (const XELGridColumn& item : columns)
    if (item.id > 0) widths->SetInt(static_cast<std::uint32_t>(item.id), item.width);
}

bool XELMoveColumn(XELGridColumns& columns, std::int32_t from, std::int32_t to) {
  const auto count = static_cast<std::int32_t>(columns.size());
  if (from == to || from < 0 || from >= count || columns[static_cast<std::size_t>(from)].id == kGridColumnCheck)
    return false;
  if (to < 0 || to >= count) return false;
  // Refuses to move a column left onto the check column's place, so the check column stays in
  // front of those it precedes.
  if (to < from && columns[static_cast<std::size_t>(to)].id == kGridColumnCheck) return false;
  XELGridColumn item = std::move(columns[static_cast<std::size_t>(from)]);
  // For A B C D, moving 0 to 2 leaves B C D after the erase and gives B C A D; moving 3 to 1 gives
  // A D B C. `to` stays a valid insert position even for the last place, since the erased list has
  // exactly count - 1 items.
  columns.erase(columns.begin() + from);
  // Moving right, the item at `to` has slid one place left: inserting at
  // `to` puts the moved item after it.
  columns.insert(columns.begin() + to, std::move(item));
  return true;
}

// --- Order ------------------------------------------------------------------------------

int XELCompareNumberTexts(std::string_view a, std::string_view b) {
  // Sizes and times are compared as texts, with the digits left to the natural order. They must be
  // the plain stored texts, not the grouped ones that XELCellText shows.
  return NaturalAnsi(a, b);
}

// Must order books exactly as KindOf, KeyText, KeyAnsi and KeyNumber do for the full sort.
// XELPlaceShownBook searches an array sorted by those with this comparison, and a difference
// between the two would put a book on the wrong row. `caseSensitive` matters only to columns 1 to
// 9 and 27; an unknown id gives 0 and so decides nothing.
int XELCompareColumn(const XELLibraryFile& a, const XELLibraryFile& b, bool caseSensitive, std::int32_t id) {
  switch (id) {
    case 1:
      return NaturalText(a.fileName, b.fileName, caseSensitive);
    case 2:
      return NaturalText(a.path, b.path, caseSensitive);
    case 3:
      return NaturalText(a.authorDisplay, b.authorDisplay, caseSensitive);
    case 4:
      return NaturalText(a.title, b.title, caseSensitive);
    case 5:
      return NaturalText(a.category, b.category, caseSensitive);
    case 6:
      return NaturalText(a.language, b.language, caseSensitive);
    case 7:
      return NaturalText(a.comments, b.comments, caseSensitive);
    case 8:
      return NaturalText(a.createdBy, b.createdBy, caseSensitive);
    case 9:
      return NaturalText(a.series, b.series, caseSensitive);
    case 27: {
      // Stands in for the name of a book without a collection, so such books compare as having an
      // empty name.
      static const XELWideString kNone;
      const XELWideString& na = a.collection != nullptr ? a.collection->name : kNone;
      const XELWideString& nb = b.collection != nullptr ? b.collection->name : kNone;
      return NaturalText(na, nb, caseSensitive);
    }
    case 10:
      return NaturalAnsi(a.sourceDateText, b.sourceDateText);
    case 11:
      return NaturalAnsi(a.importDateText, b.importDateText);
    case 12:
      return NaturalAnsi(a.lastAccessText, b.lastAccessText);
    case 14:
      return NaturalAnsi(a.lastReadText, b.lastReadText);
    case 15:
      return NaturalAnsi(a.lastModifiedText, b.lastModifiedText);
    case 16:
      return NaturalAnsi(a.readTimeText, b.readTimeText);
    case 20:
      return XELCompareNumberTexts(a.bookSizeText, b.bookSizeText);
    case 21:
      return XELCompareNumberTexts(a.fileSizeText, b.fileSizeText);
    case 22:
      return XELCompareNumberTexts(a.letterCountText, b.letterCountText);
    case 26:
      // Both texts are made anew for every comparison. That is fine for placing one book; the full
      // sort makes them once per book in ResolvedKeys.
      return XELCompareNumberTexts(a.GetNegativeTimeText(), b.GetNegativeTimeText());
    case 23:
      return CompareInt(a.percent, b.percent);
    case 24:
      return CompareInt(a.compression, b.compression);
    case 28:
      return CompareInt(a.hasOriginal, b.hasOriginal);
    case 25:
      return CompareInt(StateRank(a), StateRank(b));
    default:
      return 0;
  }
}

XELSortRequest XELSortRequestOf(XELLibrary& library, std::int32_t mode) {
  XELSortRequest request;
  request.specialMode = library.sortMode;
  request.sortColumn = library.sortColumn;
  request.sortReversed = library.sortReversed;
  request.modeKeys = XELReadListOption(library.options.FindOrAdd(kOptionSortKeys + static_cast<std::uint32_t>(mode)));
  // The custom keys are read only for the mode that uses them. `diffPairs`, which mode 102 takes
  // its keys from, is not filled here.
  if (request.specialMode == 103)
    request.customKeys = XELReadListOption(library.options.FindOrAdd(kOptionCustomDuplicateKeys));
  return request;
}

// Turns the request into one flat key list, most important key first. Mode 0 puts the chosen
// column before the mode's own list: column 4 reversed with a list holding 3 gives 4 reversed,
// then 3. If the chosen column is also in the list, the second entry changes nothing, because rows
// that reach it are already equal in it.
std::vector<XELSortKey> XELResolveSortKeys(const XELSortRequest& request) {
  std::vector<XELSortKey> keys;
  auto addList = [&](const std::vector<XELListEntry>& list) {
    for (const XELListEntry& e : list) keys.push_back({e.column, e.reverse, false});
  };
  switch (request.specialMode) {
    case 0:
      if (request.sortColumn != 0) keys.push_back({request.sortColumn, request.sortReversed, false});
      addList(request.modeKeys);
      break;
    case 100:
      keys.push_back({XELSortKey::kPlainAuthor, false, false});
      keys.push_back({XELSortKey::kPlainTitle, false, false});
      break;
    case 101:
      keys.push_back({XELSortKey::kPlainTitle, false, false});
      keys.push_back({XELSortKey::kPlainAuthor, false, false});
      break;
    case 102:
      // Only active pairs take part, and this is the one mode whose keys can be case-sensitive.
      for (const XELDiffPair& p : request.diffPairs)
        if (p.active) keys.push_back({p.column, false, p.caseSensitive});
      break;
    case 103:
      addList(request.customKeys);
      break;
    default:
      // The mode number is itself the column id here: mode 11 sorts by column 11, reversed.
      keys.push_back({request.specialMode, true, false});  // newest first
      break;
  }
  return keys;
}

int XELCompareBooks(const std::vector<XELSortKey>& keys, const XELLibraryFile& a, const XELLibraryFile& b) {
  return CompareByKeys(keys, a, b, nullptr, nullptr);
}

namespace {

// How a resolved key compares its values.
enum class KeyKind : std::uint8_t { kNone, kPlain, kNatural, kNaturalCase, kWidened, kNumber };

// One key's value of one row, made once per sort: the text's sort key (an
// offset and a length in the sort's arena) or a number.
struct KeyValue {
  // Counts code units, first within the arena of the row's part and, once the arenas are joined,
  // within the whole. Being 32 bits wide, it limits the joined arena to 2^32 units.
  std::uint32_t offset = 0;
  std::int32_t length = 0;
  std::int64_t number = 0;
};

// The text a key compares, for the keys that compare one stored text.
const XELWideString* KeyText(const XELLibraryFile& book, std::int32_t column) {
  // Returns the address of a field in the record without reading the record, which PrefetchRecord
  // relies on. The two plain keys share the fields of columns 3 and 4; only KindOf tells them
  // apart. Column 27 gives null because its text lies in the collection.
  switch (column) {
    case 1:
      return &book.fileName;
    case 2:
      return &book.path;
    case XELSortKey::kPlainAuthor:
    case 3:
      return &book.authorDisplay;
    case XELSortKey::kPlainTitle:
    case 4:
      return &book.title;
    case 5:
      return &book.category;
    case 6:
      return &book.language;
    case 7:
      return &book.comments;
    case 8:
      return &book.createdBy;
    case 9:
      return &book.series;
    default:
      return nullptr;
  }
}

// The 8-bit text a key compares (dates, times, sizes); null for others.
const XELAnsiText* KeyAnsi(const XELLibraryFile& book, std::int32_t column) {
  // Column 26 gives null although KindOf calls it kWidened: its text is not stored in the book,
  // and MakeKeys takes the null as the sign to make it.
  switch (column) {
    case 10:
      return &book.sourceDateText;
    case 11:
      return &book.importDateText;
    case 12:
      return &book.lastAccessText;
    case 14:
      return &book.lastReadText;
    case 15:
      return &book.lastModifiedText;
    case 16:
      return &book.readTimeText;
    case 20:
      return &book.bookSizeText;
    case 21:
      return &book.fileSizeText;
    case 22:
      return &book.letterCountText;
    default:
      return nullptr;
  }
}

// Chooses which part of a KeyValue is filled and how it is compared. A new column needs a case
// here as well as in XELCompareColumn and in the getter for its value; without one it is kNone and
// takes no part in the sort. `caseSensitive` has no effect on plain, widened and number keys.
KeyKind KindOf(const XELSortKey& key) {
  switch (key.column) {
    case XELSortKey::kPlainAuthor:
    case XELSortKey::kPlainTitle:
      return KeyKind::kPlain;
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 27:
      return key.caseSensitive ? KeyKind::kNaturalCase : KeyKind::kNatural;
    case 10:
    case 11:
    case 12:
    case 14:
    case 15:
    case 16:
    case 20:
    case 21:
    case 22:
    case 26:
      return KeyKind::kWidened;
    case 23:
    case 24:
    case 25:
    case 28:
      return KeyKind::kNumber;
    default:
      return KeyKind::kNone;
  }
}

std::int64_t KeyNumber(const XELLibraryFile& book, std::int32_t column) {
  switch (column) {
    case 23:
      return book.percent;
    case 24:
      return book.compression;
    case 28:
      return book.hasOriginal;
    case 25:
      return StateRank(book);
    default:
      return 0;
  }
}

// Widened texts share the case-sensitive natural rule with kNaturalCase, in line with NaturalAnsi,
// which compares them by XELCompareNatural.
XELSortKeyRule RuleOf(KeyKind kind) {
  switch (kind) {
    case KeyKind::kPlain:
      return XELSortKeyRule::kNoCase;
    case KeyKind::kNatural:
      return XELSortKeyRule::kNaturalNoCase;
    default:
      return XELSortKeyRule::kNatural;
  }
}

bool IsText(KeyKind kind) {
  return kind != KeyKind::kNone && kind != KeyKind::kNumber;
}

// Every key of every shown book, resolved once: the sort then compares
// values in flat arrays and never goes back to the records (nor widens a
// date text per comparison).
class ResolvedKeys {
 public:
  ResolvedKeys(const std::vector<XELSortKey>& keys, const std::vector<XELLibraryFile*>& books)
      : count_(keys.size()), books_(books.size()) {
    for (const XELSortKey& k : keys) {
      kinds_.push_back(KindOf(k));
      reverse_.push_back(k.reverse);
    }
    // Laid out row by row: key k of row i is at i * count_ + k. Sized before the parts start, so
    // that they can write their own rows side by side without the array moving.
    values_.resize(count_ * books_);
    // Each part of the rows makes its keys into an arena of its own; the
    // arenas are then joined in row order.
    const std::size_t parts = XELRowPartCount(books_);
    std::vector<XELLargeVector<char16_t>> arenas(parts);
    XELForRowParts(books_, parts, [&](std::size_t part, std::size_t begin, std::size_t end) {
      MakeKeys(keys, books, begin, end, arenas[part]);
    });
    std::size_t total = 0;
    for (const XELLargeVector<char16_t>& a : arenas) total += a.size();
    // With the full size reserved, joining the arenas never has to copy what was already joined.
    arena_.reserve(total);
    for (std::size_t p = 0; p < parts; ++p) {
      // The number of units already joined is what this part's offsets must be moved by. For the
      // first part it is 0 and the offsets are right as they are.
      const auto base = static_cast<std::uint32_t>(arena_.size());
      arena_.insert(arena_.end(), arenas[p].begin(), arenas[p].end());
      // Swapping with an empty vector gives the part's memory back at once, where clear() would
      // keep it until all parts are joined.
      XELLargeVector<char16_t>().swap(arenas[p]);
      if (base == 0) continue;
      // The range must be the very split XELForRowParts used. For 10 rows in 3 parts the bounds
      // are 0, 3, 6 and 10, so with 2 keys part 1 owns values 6 to 11. The division has to come
      // before the multiplication by count_, or the range could start in the middle of a row.
      for (std::size_t i = books_ * p / parts * count_, e = books_ * (p + 1) / parts * count_; i < e; ++i)
        values_[i].offset += base;
    }
  }
  // Negative when row a goes before row b, by the keys from `first` on.
  int Compare(std::size_t a, std::size_t b, std::size_t first = 0) const {
    const KeyValue* x = &values_[a * count_];
    const KeyValue* y = &values_[b * count_];
    // XELSortRows passes 1 as `first` when the units held in its entries have already shown the
    // first key to be equal.
    for (std::size_t k = first; k < count_; ++k) {
      int r = 0;
      if (kinds_[k] == KeyKind::kNumber)
        r = CompareInt(x[k].number, y[k].number);
      else if (kinds_[k] != KeyKind::kNone)
        r = XELCompareSortKeys(Key(x[k]), x[k].length, Key(y[k]), y[k].length);
      if (r != 0) return reverse_[k] ? -r : r;
    }
    return 0;
  }
  static void PrefetchRecord(const XELLibraryFile& book, const std::vector<XELSortKey>& keys) {
    for (const XELSortKey& k : keys)
      if (const XELWideString* text = KeyText(book, k.column)) __builtin_prefetch(text);
  }
  // Data() reads the record, so this is worth calling only once the record asked for by
  // PrefetchRecord has had time to arrive.
  static void PrefetchTexts(const XELLibraryFile& book, const std::vector<XELSortKey>& keys) {
    for (const XELSortKey& k : keys)
      if (const XELWideString* text = KeyText(book, k.column); text != nullptr && text->Data() != nullptr)
        __builtin_prefetch(text->Data());
  }
  // Gives the arena away; the keys are read through the offsets only.
  XELLargeVector<char16_t> TakeArena() { return std::move(arena_); }
  const KeyValue& Value(std::size_t book, std::size_t key) const { return values_[book * count_ + key]; }
  bool FirstReversed() const { return count_ > 0 && reverse_[0]; }
  KeyKind FirstKind() const { return count_ > 0 ? kinds_[0] : KeyKind::kNone; }
  const KeyValue& First(std::size_t i) const { return values_[i * count_]; }
  // Valid only until TakeArena has moved the arena out.
  const char16_t* Key(const KeyValue& v) const { return arena_.data() + v.offset; }

 private:
  // The keys of rows begin..end, their texts appended to `arena` (offsets
  // into it).
  void MakeKeys(const std::vector<XELSortKey>& keys, const std::vector<XELLibraryFile*>& books, std::size_t begin,
                std::size_t end, XELLargeVector<char16_t>& arena) {
    // An estimate of 24 units per key, 48,000 for 1,000 rows and 2 keys. Longer texts merely make
    // the arena grow.
    arena.reserve((end - begin) * count_ * 24);
    XELAnsiText made;  // column 26, made per book
    // A key is made in a small buffer and then copied to the arena.
    std::vector<char16_t> key;
    // Takes 8-bit and 16-bit texts alike and returns the length of the finished key, which need
    // not be the length of the text.
    auto append = [&](const auto* text, std::int32_t length, KeyKind kind) {
      key.clear();
      const std::int32_t units = XELAppendSortKey(key, text, length, RuleOf(kind));
      arena.insert(arena.end(), key.begin(), key.end());
      return units;
    };
    // The records and their texts lie all over the heap: ask for the record
    // of a book some rows ahead, and for the texts of a book whose record
    // has had time to arrive, so that the misses overlap.
    constexpr std::size_t kRecordAhead = 16;
    constexpr std::size_t kTextAhead = 8;
    for (std::size_t i = begin; i < end; ++i) {
      // At row 8 this asks for the record of row 24 and for the texts of row 16, whose record was
      // asked for at row 0. The checks against `end` keep both inside the part.
      if (i + kRecordAhead < end) PrefetchRecord(*books[i + kRecordAhead], keys);
      if (i + kTextAhead < end) PrefetchTexts(*books[i + kTextAhead], keys);
      const XELLibraryFile& book = *books[i];
      for (std::size_t k = 0; k < count_; ++k) {
        KeyValue& v = values_[i * count_ + k];
        const std::int32_t column = keys[k].column;
        const KeyKind kind = kinds_[k];
        if (kind == KeyKind::kNumber) {
          v.number = KeyNumber(book, column);
          continue;
        }
        if (kind == KeyKind::kNone) continue;
        // Taken before the text is appended, so it marks the key's start. A book without a
        // collection appends nothing for column 27 and keeps length 0, an empty key.
        v.offset = static_cast<std::uint32_t>(arena.size());
        if (kind == KeyKind::kWidened) {
          const XELAnsiText* ansi = KeyAnsi(book, column);
          // Null can only mean column 26 here. `made` is overwritten by the next book, which does
          // no harm because the key is copied to the arena straight away.
          if (ansi == nullptr) ansi = &(made = book.GetNegativeTimeText());
          v.length = append(ansi->data(), static_cast<std::int32_t>(ansi->size()), kind);
        } else if (column == 27) {
          if (book.collection != nullptr)
            v.length = append(book.collection->name.CStr(), book.collection->name.Length(), kind);
        } else if (const XELWideString* text = KeyText(book, column)) {
          v.length = append(text->CStr(), text->Length(), kind);
        }
      }
    }
  }

  std::size_t count_;
  std::size_t books_;
  std::vector<KeyKind> kinds_;
  std::vector<bool> reverse_;
  XELLargeVector<KeyValue> values_;
  XELLargeVector<char16_t> arena_;
};

// Sets each book's `row` to its place in the array, from `from` on; GridMoved and Press read it
// back. The parts count from 0, so `from` is added: with 100 rows and `from` 90 they cover 0 to 9
// and write rows 90 to 99. Each book stands in the array once, so no two parts write the same
// record.
void NumberRows(XELLibrary& library, std::size_t from) {
  // The records of sorted rows lie all over the heap: ask for some ahead.
  constexpr std::size_t kAhead = 16;
  const std::size_t n = library.rows.size();
  if (from >= n) return;
  XELForRowParts(n - from, [&](std::size_t, std::size_t begin, std::size_t end) {
    for (std::size_t i = from + begin; i < from + end; ++i) {
      if (i + kAhead < from + end) __builtin_prefetch(library.rows[i + kAhead], 1);
      library.rows[i]->row = static_cast<std::int32_t>(i);
    }
  });
}

}  // namespace

// The place of a column among the kept keys, to be used with the row for finding its key; -1 when
// the sort had no such key. If a column was given twice, the first counts.
std::int32_t XELSortedKeys::KeyOf(std::int32_t column) const {
  for (std::size_t k = 0; k < columns_.size(); ++k)
    if (columns_[k] == column) return static_cast<std::int32_t>(k);
  return -1;
}

void XELSortRows(XELLibrary& library, const std::vector<XELSortKey>& keys, XELSortedKeys* kept) {
  // Builds the array only when there is none. A caller that wants another order has to empty
  // `library.rows` first; otherwise the call changes nothing, `kept` included.
  if (!library.rows.empty() || library.rowCount <= 0) return;
  std::vector<XELLibraryFile*> books;
  books.reserve(static_cast<std::size_t>(library.rowCount));
  for (XELLibraryFile* book = library.firstShown;
       book != nullptr && static_cast<std::int32_t>(books.size()) < library.rowCount; book = book->nextShown)
    books.push_back(book);
  if (!keys.empty()) {
    ResolvedKeys resolved(keys, books);
    // Twelve units of the first key are held in the sorted array itself, so
    // that most comparisons touch nothing else: the twelve after the start
    // that every row's key shares (authors that all begin alike, dates of
    // one century), where the order is decided.
    struct Entry {
      std::uint64_t prefix[3];
      std::uint32_t index;
      std::int32_t length;  // of the first key
    };
    XELLargeVector<Entry> order(books.size());
    const KeyKind firstKind = resolved.FirstKind();
    // Starts as the whole first key and shrinks to what each further key has in common with it; at
    // 0 the loop can stop. If all first keys share 5 units, the three prefixes hold units 5 to 8,
    // 9 to 12 and 13 to 16, counted from 0.
    std::int32_t shared = 0;
    if (IsText(firstKind) && !books.empty()) {
      const KeyValue& v0 = resolved.First(0);
      shared = v0.length;
      for (std::size_t i = 1; i < books.size() && shared > 0; ++i) {
        const KeyValue& v = resolved.First(i);
        shared = XELSortKeyCommonLength(resolved.Key(v0), shared, resolved.Key(v), v.length);
      }
    }
    XELForRowParts(order.size(), [&](std::size_t, std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) {
        const KeyValue& v = resolved.First(i);
        Entry& e = order[i];
        e = {{0, 0, 0}, static_cast<std::uint32_t>(i), v.length};
        if (firstKind == KeyKind::kNumber) {
          // Flipping the top bit makes unsigned comparison give the signed order: -1 becomes
          // 0x7FFF... and 0 becomes 0x8000..., so -1 still goes first.
          e.prefix[0] = static_cast<std::uint64_t>(v.number) ^ (std::uint64_t{1} << 63);
        } else if (IsText(firstKind)) {
          for (std::int32_t p = 0; p < 3; ++p)
            e.prefix[p] = XELSortKeyPrefix(resolved.Key(v), v.length, shared + 4 * p);
        }
      }
    });
    const bool reversed = resolved.FirstReversed();
    // Keys that end within the held units are equal when those are.
    const std::int32_t held = IsText(firstKind) ? shared + 12 : 0;
    // Rows that compare equal keep their list order through the index, the
    // last key: the order of a stable sort, at the cost of an unstable one
    // (and the same order however many parts sort side by side).
    XELSortInParts(order, [&](const Entry& a, const Entry& b) {
      for (std::int32_t p = 0; p < 3; ++p) {
        if (a.prefix[p] != b.prefix[p]) return (a.prefix[p] < b.prefix[p]) != reversed;
      }
      // Equal prefixes settle the first key only if both keys have the same length and end within
      // the held units; then the comparison goes on with the second key. A longer key, or a
      // different length, needs the full comparison. A number is held whole in the first prefix,
      // so it also goes on with the second key.
      const int r = a.length == b.length && a.length <= held ? resolved.Compare(a.index, b.index, 1)
                                                             : resolved.Compare(a.index, b.index);
      // The index is never reversed, so equal rows keep their list order even under a reversed
      // key. It also makes the order total, as no two entries share an index.
      return r != 0 ? r < 0 : a.index < b.index;
    });
    library.rows.resize(books.size());
    XELForRowParts(order.size(), [&](std::size_t, std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) library.rows[i] = books[order[i].index];
    });
    // The keys are kept in sorted order: key k of row r is at r * count + k, no longer at the
    // book's place in the list. Number keys have length 0 here, as their value is not kept.
    if (kept != nullptr) {
      const std::size_t count = keys.size();
      kept->rows_ = order.size();
      kept->columns_.clear();
      for (const XELSortKey& k : keys) kept->columns_.push_back(k.column);
      kept->offset_.resize(order.size() * count);
      kept->length_.resize(order.size() * count);
      XELForRowParts(order.size(), [&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t r = begin; r < end; ++r)
          for (std::size_t k = 0; k < count; ++k) {
            const KeyValue& v = resolved.Value(order[r].index, k);
            kept->offset_[r * count + k] = v.offset;
            kept->length_[r * count + k] = v.length;
          }
      });
      // Has to come after everything that reads key texts, since `resolved` no longer owns them.
      // The offsets copied above stay right because the arena is moved as a whole.
      kept->arena_ = resolved.TakeArena();
    }
  } else {
    // Without keys the rows take the order of the shown list, and `kept` is left as it was.
    library.rows = std::move(books);
  }
  NumberRows(library, 0);
  // An existing current book is left alone. The first row becomes current only if there is none,
  // and its flag is set directly, so an XELGridSelection counts it only after Recount.
  if (library.current == nullptr && !library.rows.empty()) {
    library.current = library.rows[0];
    if (library.current->listed) library.current->selected = true;
  }
}

void XELPlaceShownBook(XELLibrary& library, XELLibraryFile* book, bool listed, const std::vector<XELSortKey>& keys) {
  if (book == nullptr || book->listed == listed) return;
  std::vector<XELLibraryFile*> rows = std::move(library.rows);
  // Compares with the row count from before the change, so it has to stand ahead of XELSetShown.
  // When the array was not complete it is dropped, and a later XELSortRows builds it again.
  const bool built = !rows.empty() && static_cast<std::int32_t>(rows.size()) == library.rowCount;
  XELSetShown(library, book, listed);  // frees the row array
  if (!built) return;
  if (listed) {
    // The stable sort of the list with the book appended last puts it after
    // every row that compares equal to it.
    auto at = std::upper_bound(rows.begin(), rows.end(), book,
                               [&](XELLibraryFile* a, XELLibraryFile* b) { return XELCompareBooks(keys, *a, *b) < 0; });
    at = rows.insert(at, book);
    library.rows = std::move(rows);
    NumberRows(library, static_cast<std::size_t>(at - library.rows.begin()));
  } else {
    auto at = std::find(rows.begin(), rows.end(), book);
    if (at == rows.end()) return;  // not in the array: it is built again when needed
    at = rows.erase(at);
    library.rows = std::move(rows);
    NumberRows(library, static_cast<std::size_t>(at - library.rows.begin()));
  }
}

// --- Cell texts ----------------------------------------------------------------------------

std::u16string XELFlattenLines(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (char16_t c : text) {
    if (c == u'\r')
      out += u';';
    else if (c != u'\n')
      out += c;
  }
  return out;
}

// Returns the text unchanged when it fits, else its longest fitting beginning with three dots.
std::u16string XELFitCellText(std::u16string_view text, std::int32_t room, const XELTextMeasure& measure) {
  if (text.empty() || measure(text) <= room) return std::u16string(text);
  auto withDots = [&](std::size_t n) {
    std::u16string t(text.substr(0, n));
    t += u"...";
    return t;
  };
  // The widths grow with the prefix, so the longest prefix that fits is
  // found by bisection; one character stays however narrow the cell.
  std::size_t lo = 1, hi = text.size();
  while (lo < hi) {
    // Rounded up, or the loop would never end once `hi` is `lo` + 1 and `mid` fits. With 10
    // characters of which 4 fit beside the dots, it tries 6, 3, 4 and 5 and ends at 4. `lo` starts
    // at 1 untested, which is why one character stays even where it does not fit.
    std::size_t mid = (lo + hi + 1) / 2;
    if (measure(withDots(mid)) <= room)
      lo = mid;
    else
      hi = mid - 1;
  }
  return withDots(lo);
}

std::u16string XELShortenAuthor(std::u16string_view author, std::string_view mask, std::int32_t width,
                                const XELTextMeasure& measure) {
  // Tries the full text first, then cuts runs marked '0' to an initial one by one, and at last
  // keeps only the characters marked '1'. Names are therefore shortened no further than the width
  // asks.
  std::u16string flat = XELFlattenLines(author);
  if (measure(flat) <= width) return flat;
  std::u16string text(author);
  const auto n = static_cast<std::int32_t>(std::min(mask.size(), author.size()));
  // Goes from right to left because the mask counts places in the uncut text: a cut moves only
  // what lies to its right, and that part is already done.
  for (std::int32_t e = n - 1; e >= 0; --e) {
    if (mask[static_cast<std::size_t>(e)] != '0') continue;
    std::int32_t s = e;
    while (s > 0 && mask[static_cast<std::size_t>(s - 1)] == '0') --s;
    // A run of one character is left alone. For "Ivan Petrov" with mask "0000 111111" the run is 0
    // to 3: place 1 becomes a dot, two characters are erased at place 2, and "I. Petrov" remains.
    if (e - s + 1 >= 2) {
      text[static_cast<std::size_t>(s + 1)] = u'.';
      text.erase(static_cast<std::size_t>(s + 2), static_cast<std::size_t>(e - s - 1));
      flat = XELFlattenLines(text);
      if (measure(flat) <= width) return flat;
    }
    e = s;
  }
  // The last resort, returned without measuring, so it can still be wider than `width`. Control
  // characters are kept because the line breaks among them separate the authors, and
  // XELFlattenLines needs them for its ';'.
  std::u16string surnames;
  bool blank = false;
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(author.size()); ++i) {
    char16_t c = author[static_cast<std::size_t>(i)];
    // Characters beyond the end of the mask count as unmarked and are left out.
    char m = i < n ? mask[static_cast<std::size_t>(i)] : ' ';
    if (c < 0x20) {
      surnames += c;
      blank = false;
    } else if (m == '1') {
      // A blank is held back until another marked character follows on the same line, so dropped
      // names leave none at the start or end: "Ivan Petrov" gives "Petrov", not " Petrov".
      if (blank && !surnames.empty() && surnames.back() >= 0x20) surnames += u' ';
      surnames += c;
      blank = false;
    } else if (c == u' ') {
      blank = true;
    }
  }
  return XELFlattenLines(surnames);
}

// Shown and sorted values differ on purpose in places: column 2 shows the file name but sorts by
// the whole path, and sizes are shown with grouped digits but sorted by the plain text.
// `localized` is called only for columns 25 and 28, and only when the book has such a state; an
// unknown id gives an empty text.
std::u16string XELCellText(const XELLibraryFile& book, std::int32_t id,
                           const std::function<std::u16string(const char* key)>& localized) {
  auto ansi = [](const std::string& t) { return std::u16string(XELWideString::FromAnsiString(t).View()); };
  switch (id) {
    case 1:
      return std::u16string(book.fileName.View());
    case 2:
      return std::u16string(XELExtractFileName(book.path).View());
    case 3:
      return XELFlattenLines(book.authorDisplay.View());
    case 4:
      return std::u16string(book.title.View());
    case 5:
      return XELFlattenLines(book.category.View());
    case 6:
      return std::u16string(book.language.View());
    case 7:
      return XELFlattenLines(book.comments.View());
    case 8:
      return std::u16string(book.createdBy.View());
    case 9:
      return std::u16string(book.series.View());
    case 10:
      return ansi(book.sourceDateText);
    case 11:
      return ansi(book.importDateText);
    case 12:
      return ansi(book.lastAccessText);
    case 14:
      return ansi(book.lastReadText);
    case 15:
      return ansi(book.lastModifiedText);
    case 16:
      return ansi(book.readTimeText);
    case 20:
      return ansi(XELGroupDigits(book.bookSizeText));
    case 21:
      return ansi(XELGroupDigits(book.fileSizeText));
    case 22:
      return ansi(XELGroupDigits(book.letterCountText));
    case 23:
      return ansi(std::to_string(book.percent) + "%");
    case 24:
      return ansi(std::to_string(book.compression));
    case 25:
      return book.missing ? localized("FileCorrupted") : book.noAuthorTitle ? localized("FileNotBook") : u"";
    case 26:
      return ansi(book.GetNegativeTimeText());
    case 27:
      return std::u16string(book.GetCollectionName().View());
    case 28:
      return book.hasOriginal >= 1 ? localized("FileOriginal") : u"";
    default:
      return {};
  }
}

bool XELCellRightAligned(std::int32_t id) {
  return id == 16 || (id >= 20 && id <= 24) || id == 26;
}

void XELAutosizeColumns(XELGridColumns& columns, const std::vector<XELLibraryFile*>& rows, std::int32_t gridWidth,
                        const XELTextMeasure& measure,
                        const std::function<std::u16string(const char* key)>& localized) {
  // The caption sets the least width. Cells can only widen a column, each up to the grid's width
  // less 24: in a grid of 300 a cell of 400 asks for 276. Every cell of every row is measured, so
  // the cost grows with rows times columns.
  for (XELGridColumn& c : columns) c.width = measure(c.caption.View()) + 8;
  for (const XELLibraryFile* book : rows)
    for (XELGridColumn& c : columns) {
      if (c.id == kGridColumnCheck) continue;
      const std::int32_t w = std::min(measure(XELCellText(*book, c.id, localized)) + 8, gridWidth - 24);
      c.width = std::max(c.width, w);
    }
}

// The colour depends on the grid row's parity, not on the book, so a book's shade changes when it
// moves by one row. Kinds without a case of their own get white and light grey.
std::uint32_t XELRowColour(std::int32_t collectionKind, std::int32_t gridRow) {
  const bool odd = (gridRow & 1) != 0;
  switch (collectionKind) {
    case XELLibraryCollection::kOutsideFolder:
      return odd ? 0xFFFFC3 : 0xF4F4B6;
    case XELLibraryCollection::kOutsideIndex:
      return odd ? 0xFFE0E0 : 0xEFD0D0;
    case XELLibraryCollection::kMyHomeLib:
      return odd ? 0xDDFFE7 : 0xD0FEDB;
    default:
      return odd ? 0xFFFFFF : 0xF0F0F0;
  }
}

// --- Selection ------------------------------------------------------------------------------

std::int64_t XELBookSizeOf(const XELLibraryFile& book) {
  const std::string& t = book.bookSizeText;
  // At most 18 digits are taken, since 18 nines still fit into 64 bits and the sum below cannot
  // overflow. An empty or longer text, or one with anything but digits, counts as 0.
  if (t.empty() || t.size() > 18) return 0;
  std::int64_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + (c - '0');
  }
  return v;
}

void XELGridSelection::Recount() {
  // Starts from nothing and trusts only the flags in the books. Missing books count as selected
  // but add no size.
  selected_ = 0;
  selectedSize_ = 0;
  auto count = [this](const XELLibraryFile* book) {
    if (book->selected) {
      ++selected_;
      if (!book->missing) selectedSize_ += XELBookSizeOf(*book);
    }
  };
  const std::vector<XELLibraryFile*>& rows = library_.rows;
  // The array can stand in for the list only when it is complete; an empty or partial one would
  // leave books uncounted.
  if (!rows.empty() && static_cast<std::int32_t>(rows.size()) == library_.rowCount) {
    // The row array holds the same books: read from it, records asked for
    // ahead, instead of chasing the list's links one miss after another.
    constexpr std::size_t kAhead = 16;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (i + kAhead < rows.size()) __builtin_prefetch(&rows[i + kAhead]->selected);
      count(rows[i]);
    }
    return;
  }
  for (XELLibraryFile* book = library_.firstShown; book != nullptr; book = book->nextShown) count(book);
}

void XELGridSelection::Select(XELLibraryFile* book, bool on) {
  // Leaving when the flag already has the wanted state keeps the totals right, as a book selected
  // twice would otherwise count twice. Books that are not listed cannot be selected this way.
  if (book == nullptr || !book->listed || book->selected == on) return;
  book->selected = on;
  // Must follow the same rule as Recount, or deselecting would take away a different size than
  // selecting had added.
  const std::int64_t size = book->missing ? 0 : XELBookSizeOf(*book);
  selected_ += on ? 1 : -1;
  selectedSize_ += on ? size : -size;
}

void XELGridSelection::DeselectAll() {
  // With a handful selected, only their rows are visited; otherwise one pass.
  if (selected_ == 0) return;
  for (XELLibraryFile* book : library_.rows)
    if (book->selected) book->selected = false;
  // Without a row array the loop above visits nothing, so the library has to clear the flags
  // itself.
  if (library_.rows.empty()) library_.DeselectAll();
  selected_ = 0;
  selectedSize_ = 0;
}

void XELGridSelection::SelectAll() {
  // Goes by the list, not the rows, because it must also work before the row array has been built;
  // Recount then sets both totals.
  for (XELLibraryFile* book = library_.firstShown; book != nullptr; book = book->nextShown) book->selected = true;
  Recount();
}

void XELGridSelection::MakeCurrent(XELLibraryFile* book) {
  library_.current = book;
}

XELLibraryFile* XELGridSelection::BookAt(std::int32_t row) const {
  if (row < 0 || row >= static_cast<std::int32_t>(library_.rows.size())) return nullptr;
  return library_.rows[static_cast<std::size_t>(row)];
}

void XELGridSelection::SelectRange(std::int32_t first, std::int32_t last, bool on) {
  // Only the lower end is limited here. Rows past the last give a null book, which Select ignores,
  // and a `last` below `first` selects nothing.
  for (std::int32_t r = std::max(first, 0); r <= last; ++r) Select(BookAt(r), on);
}

std::int32_t XELGridSelection::GridMoved(std::int32_t top, std::int32_t bottom) {
  // Takes the grid's new selection from `top` to `bottom` and brings the flags, the anchor and the
  // current book into line with it. Returns the row that became current, or -1 when nothing was
  // done. Row 0 stands in when there is no current row.
  const std::int32_t c = library_.current != nullptr && library_.current->row >= 0 ? library_.current->row : 0;
  const auto count = static_cast<std::int32_t>(library_.rows.size());
  if (top == bottom) {
    // A report of the row that is current already must not touch the selection, or it would undo a
    // choice of several books.
    if (top == c && library_.current != nullptr) return -1;
    XELLibraryFile* book = BookAt(top);
    if (book == nullptr) return -1;
    DeselectAll();
    MakeCurrent(book);
    Select(book, true);
    anchorRow = rangeEndRow = top;
    return top;
  }
  if (top < 0 || bottom >= count) return -1;
  const std::int32_t f = std::clamp(top, 0, count - 1);
  const std::int32_t l = std::clamp(bottom, 0, count - 1);
  const std::int32_t a = anchorRow;
  // A reference, so each assignment to `e` below moves the stored end of the range. The end's
  // place against the anchor tells whether the range reaches down, up or not at all.
  std::int32_t& e = rangeEndRow;
  if (e == a) {
    if (l > a) e = l;
    if (f < a) e = f;
    SelectRange(f, l, true);
  } else if (e > a) {
    // With anchor 5 and end 7, a move to rows 7 to 8 passes the end: both are selected and the end
    // becomes 8. A move to rows 6 to 7 does not, so row 7 is deselected and the end goes back to
    // 6. The branch for a range above the anchor mirrors this.
    if (l > e) {
      e = l;
      SelectRange(f, l, true);
    } else {
      SelectRange(l, e, false);
      e = f;
    }
  } else {
    if (f < e) {
      e = f;
      SelectRange(f, l, true);
    } else {
      SelectRange(f, e, false);
      e = l;
    }
  }
  // The current row follows the side that moved: up to the top row if that lies above the current
  // one, else down to the bottom row. In the examples for anchor 5, with row 7 current, this gives
  // 8 and 6.
  const std::int32_t target = f < c ? f : l;
  MakeCurrent(BookAt(target));
  return target;
}

bool XELGridSelection::Press(std::int32_t row, Click click) {
  XELLibraryFile* book = BookAt(row);
  if (book == nullptr) return false;
  switch (click) {
    case kShift: {
      if (library_.current == nullptr || library_.current->row < 0) return false;
      const std::int32_t c = library_.current->row;
      // The range runs from the current book, not from `anchorRow`, and adds to what is selected
      // already. Neither this click nor the Ctrl click moves the anchor; only the plain one does.
      SelectRange(std::min(c, row), std::max(c, row), true);
      MakeCurrent(book);
      return true;
    }
    case kCtrl:
      MakeCurrent(book);
      Select(book, !book->selected);
      return true;
    case kPlain:
    default:
      anchorRow = rangeEndRow = row;
      // The old selection has to go before the book is selected, or the new choice would be
      // cleared with it.
      DeselectAll();
      MakeCurrent(book);
      Select(book, true);
      return true;
  }
}

// Grid row 0 is the heading, so the top row never scrolls below 1. With 21 grid rows and 10
// visible it stops at 11, where rows 11 to 20 fill the view.
std::int32_t XELWheelTopRow(std::int32_t topRow, bool down, std::int32_t gridRowCount, std::int32_t visibleRows) {
  if (down) return topRow < gridRowCount - visibleRows ? topRow + 1 : topRow;
  return topRow > 1 ? topRow - 1 : topRow;
}

std::int32_t XELTopRowFor(std::int32_t row, std::int32_t topRow, std::int32_t visibleRows) {
  // Turns a row index into a grid row by stepping over the heading. A row in view leaves the
  // scroll position alone; any other is brought to the middle: row 50 with 20 visible is grid row
  // 51 and gives top row 41.
  const std::int32_t g = row + 1;
  if (g < topRow || g >= topRow + visibleRows) return std::max(1, g - visibleRows / 2);
  return topRow;
}

// --- Preview timer ---------------------------------------------------------------------------

std::int32_t XELPreviewDelayTicks(std::int32_t delayIndex) {
  // Counts timer ticks; -1 means that the preview is never loaded by itself. An index outside the
  // table is treated as 2, which is 20 ticks.
  static constexpr std::int32_t kTicks[6] = {0, 10, 20, 40, 100, -1};
  if (delayIndex < 0 || delayIndex > 5) delayIndex = 2;
  return kTicks[delayIndex];
}

XELPreviewAction XELPreviewTick(XELPreviewState& state, XELLibraryFile* current, std::int32_t selectedCount,
                                std::int32_t delayIndex) {
  if (selectedCount >= 2) {
    // Reports kCleared only on the first tick with several books selected. Forgetting the book
    // also makes it new again, with a fresh delay, once the selection shrinks.
    const bool had = state.book != nullptr;
    state.book = nullptr;
    return had ? XELPreviewAction::kCleared : XELPreviewAction::kNone;
  }
  if (current == nullptr || current->missing) return XELPreviewAction::kNone;
  if (current != state.book) {
    state.book = current;
    state.counter = 0;
    return XELPreviewAction::kNewBook;
  }
  const std::int32_t n = XELPreviewDelayTicks(delayIndex);
  if (n < 0) return XELPreviewAction::kNone;
  // With index 1 the first tick gives kNewBook, the next nine kNone and the tenth after it kLoad.
  // The counter stops at the delay, so kLoad is repeated on each further tick until the book has a
  // cache entry.
  if (state.counter < n) ++state.counter;
  if (state.counter < n || current->cacheEntry != nullptr) return XELPreviewAction::kNone;
  const std::int32_t kind = CollectionKind(*current);
  // Only books of the main collection, or without one, and of outside folders are loaded; for
  // other kinds the delay runs out without effect.
  if (kind != XELLibraryCollection::kMain && kind != XELLibraryCollection::kOutsideFolder)
    return XELPreviewAction::kNone;
  return XELPreviewAction::kLoad;
}

// --- Edit panel --------------------------------------------------------------------------------

bool XELStoreEditFields(XELLibraryFile& book, const XELEditFields& fields, char16_t unit,
                        const std::function<void(XELLibraryFile&)>& rename) {
  using F = XELEditFields;
  // Covers title, author and series only, the fields after which the book is renamed. Changes to
  // category or comments are stored but not reported in the result.
  bool changed = false;
  // Joins name and number with `unit` between them. Without a name the number stands alone, with
  // no `unit` before it.
  auto joinSeries = [unit](const XELWideString& name, const XELWideString& number) {
    if (name.IsEmpty()) return number;
    std::u16string full(name.View());
    full += unit;
    full += number.View();
    return XELWideString(full);
  };
  if (fields.modified[F::kTitle]) {
    changed = true;
    book.SetTitle(fields.text[F::kTitle]);
  }
  if (fields.modified[F::kAuthor]) {
    changed = true;
    book.SetAuthor(fields.text[F::kAuthor]);
    // Books whose first lines begin with the new author take it too.
    book.PropagateAuthor();
  }
  if (fields.modified[F::kSeries]) {
    changed = true;
    // SetSeries takes name and number in one text, so the half the user did not edit has to be
    // supplied from the book, or it would be lost. The branch below does the same for the name.
    const XELWideString& number = fields.modified[F::kNumber] ? fields.text[F::kNumber] : book.seriesNumberText;
    book.SetSeries(joinSeries(fields.text[F::kSeries], number));
  } else if (fields.modified[F::kNumber]) {
    changed = true;
    book.SetSeries(joinSeries(book.seriesName, fields.text[F::kNumber]));
  }
  // Runs after title, author and series are stored, so that `rename` sees their new values. An
  // empty function is allowed and skips the step.
  if (changed && rename) rename(book);
  if (fields.modified[F::kCategory]) book.SetCategory(fields.text[F::kCategory]);
  if (fields.modified[F::kComments]) book.SetComments(fields.text[F::kComments]);
  return changed;
}

// --- Adding books ---------------------------------------------------------------------------------

std::vector<XELWideString> XELFolderFilesByExtension(const XELWideString& folder,
                                                     const std::vector<std::u16string>& extensions) {
  namespace fs = std::filesystem;
  // Brings the wanted extensions to the form the files' own get below, without the dot and in
  // upper case, so ".fb2" and "FB2" mean the same. An empty list takes every regular file.
  std::vector<std::u16string> upper;
  for (const std::u16string& e : extensions) {
    std::u16string u = e;
    if (!u.empty() && u.front() == u'.') u.erase(0, 1);
    for (char16_t& c : u) c = static_cast<char16_t>(XELUpperMap[c]);
    upper.push_back(u);
  }
  std::vector<std::u16string> found;
  std::error_code ec;
  // Errors go to `ec` instead of being thrown: a folder that cannot be opened gives an empty list,
  // and an error while stepping on ends the walk with what was found so far.
  fs::recursive_directory_iterator it(fs::path(std::u16string(folder.View())), ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    if (it->is_symlink(ec) && it->is_directory(ec)) {
      // Linked folders are neither entered nor listed, which keeps a link to a parent folder from
      // sending the walk round in circles.
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file(ec)) continue;
    std::u16string ext = it->path().extension().u16string();
    if (!ext.empty()) ext.erase(0, 1);
    for (char16_t& c : ext) c = static_cast<char16_t>(XELUpperMap[c]);
    if (upper.empty() || std::find(upper.begin(), upper.end(), ext) != upper.end())
      found.push_back(it->path().u16string());
  }
  // The file system hands out entries in no fixed order; sorting by code units makes the result
  // the same on each run.
  std::sort(found.begin(), found.end());
  std::vector<XELWideString> paths;
  paths.reserve(found.size());
  for (const auto& p : found) paths.emplace_back(p);
  return paths;
}

// The order of the table is the order of preference, since XELPickClipboardFormat takes the first
// entry with content. An index outside the table gives the nearest entry instead of reading past
// the end.
const XELClipboardFormat& XELClipboardFormatAt(std::int32_t i) {
  static const XELClipboardFormat kFormats[kClipboardFormatCount] = {
      {u"Rich Text Format", 3, false},
      {u"Rich Text Format Without Objects", 3, false},
      {u"RTF with NCRs for nonASCII", 3, false},
      {u"HTML Format", 2, true},
      {u"text/html", 2, false},
      {u"HTML (HyperText Markup Language)", 2, true},
  };
  return kFormats[std::clamp(i, 0, kClipboardFormatCount - 1)];
}

std::int32_t XELPickClipboardFormat(const std::function<bool(const char16_t* name)>& hasContent) {
  for (std::int32_t i = 0; i < kClipboardFormatCount; ++i)
    if (hasContent(XELClipboardFormatAt(i).name)) return i;
  return -1;
}

std::u16string XELClipboardJobName(std::int32_t year, std::int32_t month, std::int32_t day, std::int32_t hour,
                                   std::int32_t minute) {
  char text[64];
  // For 7 March 2024, 9:05, this gives "ClipBoard - 2024.03.07 09-05". The zero padding keeps
  // names with four-digit years in time order when they are sorted as text.
  std::snprintf(text, sizeof text, "ClipBoard - %04d.%02d.%02d %02d-%02d", static_cast<int>(year),
                static_cast<int>(month), static_cast<int>(day), static_cast<int>(hour), static_cast<int>(minute));
  return std::u16string(XELWideString::FromAnsiChars(text).View());
}

// Finds a path in the folder that names no existing file; it creates nothing, so the answer holds
// only until someone else takes the name. An empty path means the source's name was refused.
XELWideString XELNumberedCopyPath(const XELWideString& folder, const XELWideString& source) {
  XELWideString name = XELExtractFileName(source);
  // Only a plain file name may be joined to the folder.
  if (XELLibrary::BookPathFromStoredName(folder, name).IsEmpty()) return {};
  XELWideString path = JoinPath(folder, name.View());
  if (!XELFileExists(path)) return path;
  const std::u16string base(XELExtractFileNameNoExt(name).View());
  for (std::int32_t n = 1;; ++n) {
    // If "Book.qlb" is taken, the next tries are "Book - 01.qlb", "Book - 02.qlb" and, from 10 on,
    // "Book - 10.qlb". The numbered names end in ".qlb" whatever extension the source has.
    std::string number = (n < 10 ? " - 0" : " - ") + std::to_string(n) + ".qlb";
    path = JoinPath(folder, base + std::u16string(number.begin(), number.end()));
    if (!XELFileExists(path)) return path;
  }
}

XELWideString XELCopyBookFile(const XELWideString& folder, const XELWideString& source) {
  XELWideString target = XELNumberedCopyPath(folder, source);
  if (target.IsEmpty()) return {};
  if (XELCopyFile(source, target, 18) != 0) {
    // The path named no file when it was chosen, so what is deleted here is the failed copy and
    // not an older book.
    XELDeleteFile(target);  // no half copy stays behind
    return {};
  }
  return target;
}
