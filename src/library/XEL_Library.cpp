// The library and its collections: lists, rows, look-ups and the batch save
// of modified records.
#include "XEL_Library.h"

#include <algorithm>

#include "XELChars.h"
#include "XELStringUtils.h"
#include "XEL_FilesSystem.h"
#include "XEL_StoredText.h"

// ---------------------------------------------------------------------------
// Collections.

XELLibraryCollection::XELLibraryCollection(XELLibrary& owner, std::int32_t collectionKind, XELWideString collectionName)
    : kind(collectionKind), name(std::move(collectionName)), library(&owner) {
  node.Init();
  node.owner = this;
  // The number comes from the last collection before this one is linked, since afterwards
  // lastCollection would be this object. Numbers therefore rise along the list: 4096, 4097, 4098.
  // Removing 4097 leaves a gap, while removing 4098 lets the next collection take 4098 again.
  node.number = library->lastCollection != nullptr ? library->lastCollection->node.number + 1 : 4096;
  XELListLinkBefore<&XELLibraryCollection::next, &XELLibraryCollection::prev>(this, nullptr, library->firstCollection,
                                                                              library->lastCollection);
  // The callback sees a collection that is already linked and numbered, but whose location fields
  // are still empty.
  if (library->onCollectionAdded) library->onCollectionAdded(this);
}

XELLibraryCollection::~XELLibraryCollection() {
  // Records of all collections share one list, so the owner is compared for each. The successor is
  // read before the delete, because the record's own link is gone after it.
  for (XELLibraryFile* book = library->firstBook; book != nullptr;) {
    XELLibraryFile* following = book->nextBook;
    if (book->collection == this) delete book;
    book = following;
  }
  // Called while the collection is still linked and its node intact, but after its records have
  // gone.
  if (library->onCollectionRemoved) library->onCollectionRemoved(this);
  XELListUnlink<&XELLibraryCollection::next, &XELLibraryCollection::prev>(this, library->firstCollection,
                                                                          library->lastCollection);
  node.DetachUndo();
}

// ---------------------------------------------------------------------------
// The library.

XELLibrary::XELLibrary()
    : previewIndex(0, &XELLibraryFullItem::CompareLines, nullptr), lookAlikeTable(XELBuildLookAlikeTable()) {
  searchKey.Init();
}

XELLibrary::~XELLibrary() {
  Clear();
  treeUndo.Clear();
  for (XELLibraryIndex* index :
       {&nameWordIndex, &markedNameWordIndex, &surnameIndex, &authorNameIndex, &authorIndex, &categoryIndex})
    index->Clear();
  cache.Clear();
}

// Both loops end only because a destructor unlinks its object and so moves the last pointer back.
// Records go before collections, so each collection's destructor finds no records left to walk.
void XELLibrary::Clear() {
  treeUndo.Clear();
  cache.Clear();
  while (lastBook != nullptr) delete lastBook;
  while (lastCollection != nullptr) delete lastCollection;
}

bool XELLibrary::SaveModifiedFiles(const std::function<void(std::int32_t done, std::int32_t total)>& progress) {
  auto due = [](const XELLibraryFile* book) {
    return !book->missing && book->modified && book->openCount <= 0 && book->collection != nullptr &&
           book->collection->kind == XELLibraryCollection::kMain;
  };
  std::int32_t total = 0;
  for (XELLibraryFile* book = firstBook; book != nullptr; book = book->nextBook)
    if (due(book)) ++total;
  // With nothing due, progress is never called; otherwise three due records report (0,3), (1,3),
  // (2,3) and (3,3).
  if (total == 0) return false;
  std::int32_t done = 0;
  if (progress) progress(done, total);
  for (XELLibraryFile* book = firstBook; book != nullptr; book = book->nextBook) {
    // The condition is tested again at each record's turn, so one that stopped being due since the
    // count is passed over.
    if (!due(book)) continue;
    book->BeginUpdate(false);
    book->SavePubInfo();
    book->EndUpdate();
    if (progress) progress(++done, total);
  }
  return true;
}

// Folder parts are dropped on both sides and case is ignored, so records in different folders can
// match the same name; the first in list order wins.
XELLibraryFile* XELLibrary::FindFileByName(const XELWideString& pathOrName) const {
  XELWideString name = XELExtractFileName(pathOrName);
  for (XELLibraryFile* book = firstBook; book != nullptr; book = book->nextBook) {
    XELWideString own = XELExtractFileName(book->path);
    if (XELCompareNoCase(own.CStr(), own.Length(), name.CStr(), name.Length()) == 0) return book;
  }
  return nullptr;
}

void XELLibrary::BuildRows() {
  // Filled rows count as current, so whatever changes the shown list must empty them to get a
  // rebuild.
  if (!rows.empty() || rowCount <= 0) return;
  std::vector<XELLibraryFile*> sorted;
  sorted.reserve(static_cast<std::size_t>(rowCount));
  for (XELLibraryFile* book = firstShown; book != nullptr && static_cast<std::int32_t>(sorted.size()) < rowCount;
       book = book->nextShown)
    sorted.push_back(book);
  // The stable sort keeps records that compare equal in shown-list order; without a comparer that
  // order is used as it is.
  if (comparer)
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](XELLibraryFile* a, XELLibraryFile* b) { return comparer(a, b) < 0; });
  rows = std::move(sorted);
  // Each record keeps its own index in rows, so the numbering must follow the sort.
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i]->row = static_cast<std::int32_t>(i);
  if (current == nullptr && !rows.empty()) {
    current = rows[0];
    if (current->listed) current->selected = true;
  }
}

void XELLibrary::AddShown(XELLibraryFile* book) {
  if (book->listed) return;
  book->listed = true;
  XELListLinkBefore<&XELLibraryFile::nextShown, &XELLibraryFile::prevShown>(book, nullptr, firstShown, lastShown);
  // The sorted order no longer covers the list; BuildRows makes it anew and renumbers the records.
  rows.clear();
  ++rowCount;
}

void XELLibrary::ClearShownList() {
  while (lastShown != nullptr) {
    XELLibraryFile* book = lastShown;
    book->selected = false;
    book->listed = false;
    book->row = -1;
    XELListUnlink<&XELLibraryFile::nextShown, &XELLibraryFile::prevShown>(book, firstShown, lastShown);
    // The current record must not outlast its place in the list; once this is null, BuildRows
    // chooses the first row again.
    if (current == book) current = nullptr;
    rows.clear();
    --rowCount;
  }
}

void XELLibrary::DeselectAll() {
  for (XELLibraryFile* book = firstShown; book != nullptr; book = book->nextShown) book->selected = false;
}

void XELLibrary::ClearProcessedMarks() {
  for (XELLibraryFile* book = firstBook; book != nullptr; book = book->nextBook) book->workMark = false;
}

void XELLibrary::ClearFoundMarks() {
  for (XELLibraryFile* book = firstBook; book != nullptr; book = book->nextBook) book->found = 0;
}

std::int32_t XELLibrary::TransactionsOption() const {
  return options.GetInt(kOptionTransactions, 1);
}

std::int32_t XELLibrary::CompressionLevel() const {
  // Stored values outside 0 to 9 are pulled to the nearer end: 12 becomes 9 and -1 becomes 0.
  return std::clamp(options.GetInt(kOptionCompression, 1), 0, 9);
}

// The lines are views into the text, which must outlive them.
std::vector<std::u16string_view> XELLibrary::SplitLines(std::u16string_view text) {
  // As a string list takes a text: a line break at the very end opens no
  // further line, and an empty text has no lines.
  std::vector<std::u16string_view> lines;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t start = i;
    while (i < text.size() && text[i] != u'\r' && text[i] != u'\n') ++i;
    lines.push_back(text.substr(start, i - start));
    // CR LF is taken as one break, while LF CR counts as two. "a", CR LF, LF, "b", LF gives "a",
    // an empty line and "b".
    if (i < text.size() && text[i] == u'\r') ++i;
    if (i < text.size() && text[i] == u'\n') ++i;
  }
  return lines;
}

void XELReadStoredUnits(const XELOpt& node, std::u16string& units) {
  const std::uint32_t bytes = node.ValueLength();
  // Rounded up so that an odd last byte gets a unit: 5 bytes make 3 units.
  units.resize((bytes + 1) / 2);
  const std::uint8_t* value = node.Value();
  for (std::uint32_t i = 0; i < bytes / 2; ++i)
    units[i] = static_cast<char16_t>(value[2 * i] | static_cast<unsigned>(value[2 * i + 1]) << 8);
  // The odd byte becomes the low half of the last unit, with a high half of zero.
  if (bytes % 2 != 0) units.back() = value[bytes - 1];
}

// The path is emptied before the arguments are read, so folder and name must not be views of it.
// On false it stays empty.
bool XELStoredNamePath(std::u16string_view folder, std::u16string_view name, std::u16string& path) {
  path.clear();
  // Both kinds of slash are refused, so the name cannot lead out of the folder, and so is a NUL,
  // which would end the path early for calls that take C strings.
  if (name.empty() || name == u"." || name == u".." || name.find_first_of(u"/\\", 0) != std::u16string_view::npos ||
      name.find(u'\0') != std::u16string_view::npos)
    return false;
  path = folder;
  // "/books" and "/books/" both give "/books/name"; an empty folder leaves the bare name instead
  // of turning it into a path from the root.
  if (!path.empty() && path.back() != u'/') path += u'/';
  path += name;
  return true;
}

XELWideString XELLibrary::BookPathFromStoredName(const XELWideString& folder, const XELWideString& storedName) {
  std::u16string path;
  if (!XELStoredNamePath(folder.View(), storedName.View(), path)) return {};
  return XELWideString(path);
}
