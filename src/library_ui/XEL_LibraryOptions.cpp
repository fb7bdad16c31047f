/*
 * Holds the rules behind the library options dialog as plain functions over an option tree, with
 * no drawing. The page functions turn tree-node data into rows of one static table. Load copies
 * options into the text and indexes that controls show, and Store writes them back field by field,
 * skipping values that fail their check. The list functions work in a cycle: a view built from the
 * stored entries carries the user's selection, an edit function changes the entries by that
 * selection, and the views are then filled again, since the edits leave the views untouched.
 */
#include "XEL_LibraryOptions.h"

#include <algorithm>
#include <limits>

#include "XEL_Options.h"

namespace {

using S = XELOptionsSheet;

// The row index is the page number, so the parent column, the tree order and kOptionsPageLanguages
// (12, the TreeLang row) all depend on the row order. A parent and its child can edit the same
// list: pages 0 and 4 both use 256, pages 14 and 15 both use 323.
const XELOptionsPage kPages[kOptionsPageCount] = {
    {"TreeSet1", -1, S::Columns, 256, "TreeSet1", "TreeSetColumns"},
    {"TreeSet2", -1, S::Columns, 257, "TreeSet2", "TreeSetColumns"},
    {"TreeSet3", -1, S::Columns, 258, "TreeSet3", "TreeSetColumns"},
    {"TreeExport", -1, S::Export, -1, nullptr, nullptr},
    {"TreeSetColumns", 0, S::Columns, 256, "TreeSet1", "TreeSetColumns"},
    {"TreeSetSort", 0, S::Sort, 259, "TreeSet1", "TreeSetSort"},
    {"TreeSetColumns", 1, S::Columns, 257, "TreeSet2", "TreeSetColumns"},
    {"TreeSetSort", 1, S::Sort, 260, "TreeSet2", "TreeSetSort"},
    {"TreeSetColumns", 2, S::Columns, 258, "TreeSet3", "TreeSetColumns"},
    {"TreeSetSort", 2, S::Sort, 261, "TreeSet3", "TreeSetSort"},
    {"TreeVisual", -1, S::Visual, -1, nullptr, nullptr},
    {"TreeOptions", -1, S::Options, -1, nullptr, nullptr},
    {"TreeLang", -1, S::Lang, 20, nullptr, nullptr},
    {"TreeImportOpt", -1, S::ImportOpt, -1, nullptr, nullptr},
    {"TreeDub", -1, S::Sort, 323, "TreeDub", "TreeSetSort"},
    {"TreeSetSort", 14, S::Sort, 323, "TreeDub", "TreeSetSort"},
    {"TreeSetFilter", 14, S::Columns, 322, "TreeDub", "TreeSetFilter"},
};

const std::u16string kDefaultFormat = u"%A - %T - %F";

// The entry's column id (option 2); -1 when absent.
std::int32_t ColumnOf(const XELOpt* entry) {
  return entry->GetInt(2, -1);
}

// A column may be stored more than once; the entry found is the first in list order, and null
// means there is none.
XELOpt* FirstEntryOf(XELOpt& list, std::int32_t column) {
  for (XELOpt* e = list.FirstChild(); e != nullptr; e = list.NextChild(e))
    if (ColumnOf(e) == column) return e;
  return nullptr;
}

// The entry's own value serves as a temporary flag during a move: one byte long means marked,
// empty means not marked.
bool Marked(const XELOpt* entry) {
  return entry->ValueLength() != 0;
}

void Mark(XELOpt* entry, bool on) {
  const std::uint8_t one = 1;
  // Length 0 empties the value, which is what Marked reads as off.
  entry->SetBlobValue(&one, on ? 1 : 0);
}

// Walks from the start and remembers the entry before the wanted one. Null means the entry is the
// first; an entry not in the list would give the last one.
XELOpt* PreviousEntry(XELOpt& list, const XELOpt* entry) {
  XELOpt* before = nullptr;
  for (XELOpt* e = list.FirstChild(); e != nullptr && e != entry; e = list.NextChild(e)) before = e;
  return before;
}

// Swaps the column and reverse flag between two entries while the entries keep their ids and
// places. The marks are not swapped, so the caller has to move them itself.
void ExchangeEntries(XELOpt* a, XELOpt* b) {
  const std::int32_t column = ColumnOf(a);
  const bool reverse = a->GetBool(3, false);
  a->SetInt(2, ColumnOf(b));
  a->SetBool(3, b->GetBool(3, false));
  b->SetInt(2, column);
  b->SetBool(3, reverse);
}

// Takes out the first item of that column; whether it was selected.
bool TakeItem(XELListViewItems& items, std::int32_t column) {
  auto it = std::find_if(items.begin(), items.end(), [&](const XELListViewItem& i) { return i.column == column; });
  if (it == items.end()) return false;
  // The flag is read before the erase, which invalidates the iterator.
  const bool selected = it->selected;
  items.erase(it);
  return selected;
}

}  // namespace

// --- Pages ----------------------------------------------------------------------------

const XELOptionsPage& XELOptionsPageAt(std::int32_t page) {
  // The index is not checked here; the caller keeps it within the range given in the header.
  return kPages[page];
}

const std::vector<std::int32_t>& XELOptionsTreeOrder() {
  // Each parent stands before its children, so its node exists when they are added: 0 is followed
  // by 4 and 5, and 14 by 15 and 16.
  static const std::vector<std::int32_t> order = {12, 0, 4, 5, 1, 6, 7, 2, 8, 9, 14, 15, 16, 3, 10, 11, 13};
  return order;
}

std::int32_t XELOptionsPageOfNode(bool hasNode, std::int64_t data) {
  // The range is tested on the 64-bit value before narrowing, so large node data cannot wrap into
  // a page number. Data 260 gives page 4, data 273 gives page 0.
  if (!hasNode || data < kOptionsNodeDataBase || data >= kOptionsNodeDataBase + kOptionsPageCount) return 0;
  return static_cast<std::int32_t>(data - kOptionsNodeDataBase);
}

std::int32_t XELOptionsPageToSelect(bool hasNode, std::int64_t data, std::int32_t& pageToOpen) {
  std::int32_t page = hasNode && data >= kOptionsNodeDataBase && data < kOptionsNodeDataBase + kOptionsPageCount
                          ? static_cast<std::int32_t>(data - kOptionsNodeDataBase)
                          : kOptionsPageLanguages;
  // A pending page outside the range is ignored and left as it is; a valid one is used up here, so
  // the next rebuild follows the selected node again.
  if (pageToOpen >= 0 && pageToOpen < kOptionsPageCount) {
    page = pageToOpen;
    pageToOpen = -1;
  }
  return page;
}

// --- Option values --------------------------------------------------------------------

std::u16string XELTrimControls(std::u16string_view text) {
  // The two ends close in on each other; a text of nothing but blanks ends with first equal to
  // last and gives an empty string.
  std::size_t first = 0, last = text.size();
  while (first < last && text[first] <= u' ') ++first;
  while (last > first && text[last - 1] <= u' ') --last;
  return std::u16string(text.substr(first, last - first));
}

std::int32_t XELOptionNumber(std::u16string_view text, std::int32_t otherwise) {
  const std::u16string t = XELTrimControls(text);
  std::size_t i = 0;
  bool negative = false;
  // One leading sign is accepted; a sign with no digits after it, like an empty text, gives the
  // fallback.
  if (i < t.size() && (t[i] == u'-' || t[i] == u'+')) negative = t[i++] == u'-';
  if (i == t.size()) return otherwise;
  std::int64_t value = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < u'0' || t[i] > u'9') return otherwise;
    value = value * 10 + (t[i] - u'0');
    // Testing after each digit keeps the 64-bit value far from overflow. The test is on the
    // magnitude, so 2147483647 passes and -2147483648 gives the fallback.
    if (value > std::numeric_limits<std::int32_t>::max()) return otherwise;
  }
  return static_cast<std::int32_t>(negative ? -value : value);
}

void XELLibraryOptionValues::Load(const XELOpt& o) {
  // Number fields are held as text because the user edits them as text; Store parses them again
  // with XELOptionNumber.
  const auto number = [&](std::uint32_t id, std::int32_t def) {
    const std::string digits = std::to_string(o.GetInt(id, def));
    return std::u16string(digits.begin(), digits.end());
  };
  bookFormat = o.GetWideString(4, kDefaultFormat);
  exportFormat = o.GetWideString(5, kDefaultFormat);
  bookMaxLength = number(9, 128);
  exportMaxLength = number(12, 64);
  bookTranslit = o.GetBool(10, false);
  bookSpace = o.GetBool(11, false);
  exportTranslit = o.GetBool(13, false);
  exportSpace = o.GetBool(14, false);
  saveOriginal = o.GetBool(39, true);
  skipDuplicates = o.GetBool(43, true);
  previewDelay = o.GetInt(6, 2);
  authorTree = o.GetInt(7, 0);
  comboSorting = o.GetInt(8, 0);
  authorFormat = o.GetInt(15, 0);
  shortenAuthor = o.GetInt(42, 0);
  rightButton = o.GetInt(16, 0);
  middleButton = o.GetInt(17, 1);
  storePreview = o.GetInt(18, 1);
  // The stored sense is inverted: 0 means full transactions, and an absent option reads as 1, so
  // the box is clear. Store inverts it back.
  fullTransactions = o.GetInt(1, 1) == 0;
  detectChars = number(32, 32768);
  paragraphSize = number(33, 16384);
  imageWidth = number(34, 64);
  imageHeight = number(35, 64);
  compression = o.GetInt(36, 1);
  importWith = o.GetInt(37, 0);
  // The high bytes of the clipboard monitor carry nothing the page shows.
  clipboardMonitor = o.GetInt(38, 0) & 0xFF;
}

void XELLibraryOptionValues::Store(XELOpt& o) const {
  std::u16string book;
  // Backslashes are dropped from the book format before trimming; the export format below keeps
  // them.
  for (char16_t c : bookFormat)
    if (c != u'\\') book += c;
  o.SetWideString(4, XELTrimControls(book));
  o.SetWideString(5, XELTrimControls(exportFormat));
  // The fallback -1 lies below the minimum of 8, so unreadable text and too small a number are
  // refused by one test: "5" and "abc" both leave the stored length alone.
  if (const std::int32_t n = XELOptionNumber(bookMaxLength, -1); n >= 8) o.SetInt(9, n);
  if (const std::int32_t n = XELOptionNumber(exportMaxLength, -1); n >= 8) o.SetInt(12, n);
  o.SetBool(10, bookTranslit);
  o.SetBool(11, bookSpace);
  o.SetBool(13, exportTranslit);
  o.SetBool(14, exportSpace);
  o.SetBool(39, saveOriginal);
  o.SetBool(43, skipDuplicates);
  // A radio group with no item chosen (a stored value beyond its items)
  // keeps the stored value rather than writing -1.
  const std::pair<std::uint32_t, std::int32_t> groups[] = {{6, previewDelay},  {7, authorTree},     {8, comboSorting},
                                                           {15, authorFormat}, {42, shortenAuthor}, {16, rightButton},
                                                           {17, middleButton}, {18, storePreview}};
  for (const auto& [id, index] : groups)
    if (index >= 0) o.SetInt(id, index);
  o.SetInt(1, fullTransactions ? 0 : 1);
  // The upper bound is exclusive: 128 and 1048575 are stored, 1048576 is not. The fallback 0 fails
  // the lower bound here and in the next three fields.
  if (const std::int32_t n = XELOptionNumber(detectChars, 0); n >= 128 && n < 1048576) o.SetInt(32, n);
  if (const std::int32_t n = XELOptionNumber(paragraphSize, 0); n >= 32 && n < 1048576) o.SetInt(33, n);
  if (const std::int32_t n = XELOptionNumber(imageWidth, 0); n > 0) o.SetInt(34, n);
  if (const std::int32_t n = XELOptionNumber(imageHeight, 0); n > 0) o.SetInt(35, n);
  if (compression >= 0) o.SetInt(36, compression);
  if (importWith >= 0) o.SetInt(37, importWith);
  if (clipboardMonitor >= 0) o.SetInt(38, clipboardMonitor);
}

// --- Column and sort-key lists --------------------------------------------------------

const std::vector<std::int32_t>& XELOfferedColumns() {
  static const std::vector<std::int32_t> columns = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                                    14, 15, 16, 20, 21, 22, 23, 24, 25, 26, 27, 28};
  return columns;
}

// Updates both views in place so that selections survive. Each stored column is taken out of its
// view and appended again, which leaves the view in stored order: with entries 3, 1 and an old
// view 1, 3, the steps give 1, 3 and then 3, 1.
void XELFillListViews(const XELOpt* list, bool sortKeys, XELListViewItems& available, XELListViewItems& selected) {
  if (list == nullptr) return;
  std::vector<std::int32_t> listed;
  for (XELOpt* e = list->FirstChild(); e != nullptr; e = list->NextChild(e)) {
    const std::int32_t c = ColumnOf(e);
    // An entry without a column id is not shown and not counted as listed.
    if (c < 0) continue;
    listed.push_back(c);
    TakeItem(available, c);
    // Taking the old item out first also keeps one row per column when the list stores a column
    // twice. The selection comes from this view alone, so an item that arrives from the other list
    // starts unselected.
    const bool wasSelected = TakeItem(selected, c);
    selected.push_back({c, wasSelected, sortKeys && e->GetBool(3, false)});
  }
  for (std::int32_t c : XELOfferedColumns()) {
    if (std::find(listed.begin(), listed.end(), c) != listed.end()) continue;
    TakeItem(selected, c);
    const bool wasSelected = TakeItem(available, c);
    available.push_back({c, wasSelected, false});
  }
  // A removed column that is not offered has no place in Available; it
  // must not stay behind in Selected either.
  std::erase_if(selected, [&](const XELListViewItem& i) {
    return std::find(listed.begin(), listed.end(), i.column) == listed.end();
  });
}

void XELListAddSelected(XELOpt* list, const XELListViewItems& available) {
  if (list == nullptr) return;
  for (const XELListViewItem& item : available) {
    if (!item.selected) continue;
    XELOpt* last = nullptr;
    for (XELOpt* e = list->FirstChild(); e != nullptr; e = list->NextChild(e)) last = e;
    // The list is walked again for each item, so every new entry takes the id after the one just
    // added: after a last id of 4, two items get 5 and 6. An empty list starts at 0.
    XELOpt* entry = list->FindOrAdd(last != nullptr ? last->Id() + 1 : 0);
    entry->SetInt(2, item.column);
  }
}

void XELListRemoveSelected(XELOpt* list, const XELListViewItems& selected) {
  if (list == nullptr) return;
  // Each item is looked up afresh by column, so no pointer to a deleted entry is used. If a column
  // is stored twice, its later entry stays.
  for (auto it = selected.rbegin(); it != selected.rend(); ++it)
    if (it->selected)
      if (XELOpt* entry = FirstEntryOf(*list, it->column)) delete entry;
}

// Moves by swapping contents of neighbouring entries, with marks showing which places hold
// selected items already dealt with. Moving B and C up in A, B, C gives B, A, C and then B, C, A.
void XELListMoveSelected(XELOpt* list, const XELListViewItems& selected, bool up) {
  if (list == nullptr) return;
  const std::int32_t count = static_cast<std::int32_t>(selected.size());
  for (std::int32_t k = 0; k < count; ++k) {
    // The item nearest the target end goes first, so a block moves as a whole; in the other order
    // its members would block or overtake each other.
    const std::int32_t i = up ? k : count - 1 - k;
    const XELListViewItem& item = selected[static_cast<std::size_t>(i)];
    if (!item.selected) continue;
    XELOpt* q = FirstEntryOf(*list, item.column);
    if (q == nullptr) continue;
    Mark(q, true);
    XELOpt* p = up ? PreviousEntry(*list, q) : list->NextChild(q);
    // The edge is judged by the view, so its end item stays even if the stored list has another
    // entry beyond it, such as one without a column.
    const bool atEnd = up ? i == 0 : i + 1 == count;
    // A marked neighbour is a selected item that has already taken its place. With A and B
    // selected in A, B, C, moving up leaves A at the top and B then stops behind it.
    if (p == nullptr || atEnd || Marked(p)) continue;
    Mark(q, false);
    // The mark goes to the place the selected column is about to take, because the exchange moves
    // contents and not marks.
    Mark(p, true);
    ExchangeEntries(p, q);
  }
  // Clears the marks so that they do not stay in the option tree as entry values.
  for (XELOpt* e = list->FirstChild(); e != nullptr; e = list->NextChild(e)) Mark(e, false);
}

// Changes all entries of a column, unlike remove and move, which act on the first.
void XELListToggleReverse(XELOpt* list, const XELListViewItems& selected) {
  if (list == nullptr) return;
  for (const XELListViewItem& item : selected) {
    if (!item.selected) continue;
    for (XELOpt* e = list->FirstChild(); e != nullptr; e = list->NextChild(e))
      if (ColumnOf(e) == item.column) e->SetBool(3, !e->GetBool(3, false));
  }
}

// --- Language lists --------------------------------------------------------------------

void XELFillLanguageViews(const XELOpt* list, XELLanguageViewItems& available, XELLanguageViewItems& selected) {
  // The views are rebuilt from nothing, so selections are not carried over, unlike in
  // XELFillListViews.
  available.clear();
  selected.clear();
  if (list == nullptr) return;
  for (XELOpt* e = list->FirstChild(); e != nullptr; e = list->NextChild(e)) {
    std::u16string name = e->GetWideString(304, {});
    const std::size_t nul = name.find(u'\0');
    // The text is cut at an embedded terminator first, so that the search for the extension does
    // not look at what follows it.
    if (nul != std::u16string::npos) name.resize(nul);
    // The last dot counts: "a.b.dll" is shown as "a.b", and a name without a dot stays whole.
    const std::size_t dot = name.rfind(u'.');
    if (dot != std::u16string::npos) name.resize(dot);
    (e->GetBool(305, false) ? selected : available).push_back({e->Id(), name, false});
  }
}

// Entries are found by the id kept in the view item; an id no longer in the list is skipped.
void XELLanguageEnableSelected(XELOpt* list, const XELLanguageViewItems& items, bool enabled) {
  if (list == nullptr) return;
  for (const XELLanguageViewItem& item : items)
    if (item.selected)
      if (XELOpt* e = list->Find(item.entry)) e->SetBool(305, enabled);
}
