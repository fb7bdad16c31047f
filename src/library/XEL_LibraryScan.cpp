// The books-folder scan at start-up and the restore of the library view.
#include "XEL_LibraryScan.h"

#include <array>
#include <chrono>
#include <unordered_map>

#include "XELChars.h"
#include "XEL_FilesSystem.h"
#include "XEL_FilesWalk.h"
#include "XEL_Library.h"
#include "XEL_LibraryFile.h"
#include "XEL_OldBookConvert.h"
#include "XEL_Options.h"
#include "XEL_OptionsShared.h"
#include "XEL_Progress.h"
#include "XEL_StoredText.h"
#include "XEL_Timing.h"

namespace {

constexpr std::int64_t kTicksPerSecond = 10000000;

// The UTF-16LE value of a record as units; short values stay on the stack.
class ValueUnits {
 public:
  explicit ValueUnits(const XELOpt& record) {
    std::uint32_t n = record.ValueLength() / 2;
    char16_t* out = n <= small_.size() ? small_.data() : (large_.resize(n), large_.data());
    const std::uint8_t* bytes = record.Value();
    for (std::uint32_t i = 0; i < n; ++i)
      out[i] = static_cast<char16_t>(bytes[2 * i] | static_cast<unsigned>(bytes[2 * i + 1]) << 8);
    units_ = out;
    length_ = static_cast<std::int32_t>(n);
  }
  const char16_t* Data() const { return units_; }
  std::int32_t Length() const { return length_; }
  std::u16string_view View() const { return {units_, static_cast<std::size_t>(length_)}; }

 private:
  std::array<char16_t, 260> small_;
  std::u16string large_;
  const char16_t* units_ = nullptr;
  std::int32_t length_ = 0;
};

bool SameNoCase(std::u16string_view a, std::u16string_view b) {
  return XELCompareNoCase(a.data(), static_cast<std::int32_t>(a.size()), b.data(),
                          static_cast<std::int32_t>(b.size())) == 0;
}

std::uint64_t Join(std::uint32_t low, std::uint32_t high) {
  return static_cast<std::uint64_t>(high) << 32 | low;
}

// Whole local seconds of FILETIME values. The offset from UTC changes only on
// quarter-hour boundaries, so it is looked up once per quarter hour met.
class LocalSeconds {
 public:
  // -1 when the time has no local form (it then equals only other such times,
  // as two empty dates do).
  std::int64_t Of(std::uint64_t fileTime) {
    if (fileTime > static_cast<std::uint64_t>(INT64_MAX)) return -1;
    std::int64_t seconds = static_cast<std::int64_t>(fileTime) / kTicksPerSecond;
    std::int64_t quarter = seconds / 900;
    auto found = offsets_.find(quarter);
    if (found == offsets_.end()) {
      std::int64_t local = 0;
      std::int64_t start = quarter * 900 * kTicksPerSecond;
      std::int64_t offset = win::FileTimeToLocalFileTime(start, &local) ? (local - start) / kTicksPerSecond : INT64_MIN;
      found = offsets_.emplace(quarter, offset).first;
    }
    if (found->second == INT64_MIN || seconds + found->second < 0) return -1;
    return seconds + found->second;
  }

 private:
  std::unordered_map<std::int64_t, std::int64_t> offsets_;
};

struct Scan {
  Scan(XELLibrary& owner, XELLibraryCollection* target, const XELLibraryScanOptions& scanOptions,
       XELLibraryScanObserver& observer)
      : library(owner), collection(target), options(scanOptions), ui(observer) {}

  XELLibrary& library;
  XELLibraryCollection* collection;
  const XELLibraryScanOptions& options;
  XELLibraryScanObserver& ui;
  XELOpt* records = nullptr;  // the cached records, or null
  std::int32_t version = 0;
  std::int32_t created = 0;
  std::int32_t done = 0;
  std::int32_t total = 0;
  std::chrono::steady_clock::time_point start{};
  LocalSeconds localSeconds;
  XELOpt searchKey;
  static constexpr std::chrono::milliseconds kProgressInterval{40};
  std::chrono::steady_clock::time_point lastShown{};
  bool shown = false;
  bool unshown = false;
  bool estimate = true;

  void ShowProgress() {
    ui.ShowProgress(options.texts.loading, total);
    start = std::chrono::steady_clock::now();
  }

  // One more book handled (and one more expected when `grows`). The window
  // repaints its lines at every move, which cost more than filing a cached
  // record, so the moves are passed on at most every kProgressInterval; the
  // last one always is (see HideProgress).
  void Step(bool grows, bool withEstimate = true) {
    if (grows) ++total;
    ++done;
    if (options.observer == nullptr) return;
    estimate = withEstimate;
    const auto now = std::chrono::steady_clock::now();
    if (shown && now - lastShown < kProgressInterval) {
      unshown = true;
      return;
    }
    Report(now);
  }

  void Report(std::chrono::steady_clock::time_point now) {
    shown = true;
    unshown = false;
    lastShown = now;
    double elapsed = std::chrono::duration<double>(now - start).count();
    XELWideString line1, line2;
    XELLibraryScanProgressLines(done, total, estimate ? elapsed : 0.0, options.texts, line1, line2);
    ui.SetProgress(done, total, line1, line2);
  }

  void HideProgress() {
    if (unshown) Report(std::chrono::steady_clock::now());
    ui.HideProgress();
  }

  XELLibraryFile* NewRecord(const XELOpt* record, std::uint64_t size, XELWideString path) {
    auto* book = new XELLibraryFile(library, record, collection, std::to_string(size), std::move(path));
    ++created;
    return book;
  }

  // The cached record of a file name: the one written in the same case when
  // there is one (names that differ only in case are different files here),
  // else the first one equal to it with case ignored.
  XELOpt* FindRecord(std::u16string_view name) {
    if (records == nullptr || records->SecondIndex() == nullptr) return nullptr;
    TBTree& index = *records->SecondIndex();
    searchKey.SetWideValue(std::u16string(name));
    XELOpt* first = nullptr;
    for (TBTreeItem* item = index.Find(&searchKey); item != nullptr; item = index.Next(item)) {
      auto* record = static_cast<XELOpt*>(item);
      ValueUnits units(*record);
      if (!SameNoCase(units.View(), name)) break;
      if (units.View() == name) return record;
      if (first == nullptr) first = record;
    }
    return first;
  }

  bool Unchanged(const XELOpt& record, std::uint64_t size, std::uint64_t writeTime) {
    if (record.GetUInt(kPubInfoSizeLow, 0) != static_cast<std::uint32_t>(size) ||
        record.GetUInt(kPubInfoSizeHigh, 0) != static_cast<std::uint32_t>(size >> 32))
      return false;
    std::uint32_t low = record.GetUInt(kPubInfoWrittenLow, 0);
    std::uint32_t high = record.GetUInt(kPubInfoWrittenHigh, 0);
    if (high != 0) return localSeconds.Of(Join(low, high)) == localSeconds.Of(writeTime);
    // Records of old programs hold a DOS date.
    win::SYSTEMTIME stored, actual;
    XELFileDateToSystemTime(stored, low, high);
    XELFileTimeToSystemTime(actual, static_cast<std::uint32_t>(writeTime), static_cast<std::uint32_t>(writeTime >> 32));
    return XELCompareSystemTime(stored, actual) == 0;
  }

  // Records-only and index modes: every cached record becomes a book record;
  // no file is opened.
  void FromRecords(const XELWideString& folder, bool indexMode) {
    if (records == nullptr) return;
    ShowProgress();
    // Records alone are filed here (no book is read, nothing looks at the
    // index trees), so the new nodes join them sorted at the end.
    XELLibraryBulkFiling bulk(library);
    std::u16string name, joined;
    // Global.cfg leaves the records as its bytes: each is read here once,
    // and the configuration never makes the nodes of all of them.
    XELOptForEachChild(*records, [&](const XELOpt& record) {
      Step(false);
      XELReadStoredUnits(record, name);
      // Names come from someone else's settings file: only a plain file name
      // is joined to the folder, so no record can point outside it.
      if (!indexMode && !XELStoredNamePath(folder.View(), name, joined)) return;
      XELWideString path(indexMode ? name : joined);
      if (path.IsEmpty()) return;
      NewRecord(&record, Join(record.GetUInt(kPubInfoSizeLow, 0), record.GetUInt(kPubInfoSizeHigh, 0)),
                std::move(path));
    });
    HideProgress();
  }

  void NewBook(std::uint64_t size, XELWideString path) {
    XELLibraryFile* book = NewRecord(nullptr, size, std::move(path));
    library.LoadRecordFromBook(*book);
  }

  void Book(const XELWideString& folder, const XELWideString& name, std::uint64_t size, std::uint64_t writeTime) {
    XELWideString path(std::u16string(folder.View()) + std::u16string(name.View()));
    XELOpt* record = FindRecord(name.View());
    if (record != nullptr && Unchanged(*record, size, writeTime)) {
      Step(false);
      XELLibraryFile* book = NewRecord(record, size, std::move(path));
      // Records of programs before the current record form are written back
      // into their books once.
      if (version < kConfigVersionCurrentRecords && collection->kind == XELLibraryCollection::kMain)
        book->modified = true;
      return;
    }
    Step(true);
    NewBook(size, std::move(path));
  }

  void Walk(const XELWideString& folder) {
    XELFileSearchW walker;
    // An outside library may keep its books in sub-folders; the books
    // folder of the main collection is one level.
    const bool nested = collection->kind == XELLibraryCollection::kOutsideFolder;
    if (!walker.Start(folder, XELWideString(u"*.*"), nested)) return;
    ShowProgress();
    const bool main = collection->kind == XELLibraryCollection::kMain;
    const bool walked = main || collection->kind == XELLibraryCollection::kOutsideFolder;
    do {
      if (walker.IsFolder()) continue;
      const XELWideString& name = walker.currentName;
      if (name.View() == u"." || name.View() == u"..") continue;
      XELWideString extension = XELExtractFileExt(name);
      if (SameNoCase(extension.View(), u".qlb")) {
        Book(walker.currentFolder, name, static_cast<std::uint64_t>(walker.findData.size),
             static_cast<std::uint64_t>(walker.findData.lastWriteTime));
      } else if (walked && SameNoCase(extension.View(), u".ql~")) {
        RestoreWorkingCopy(walker.currentFolder, name);
      } else if (main && SameNoCase(extension.View(), u".book")) {
        ConvertOldBook(XELWideString(std::u16string(walker.currentFolder.View()) + std::u16string(name.View())));
      }
    } while (walker.Next());
    HideProgress();
  }

  // A working copy whose book file is gone is what an edit cut off between
  // removing the book and renaming the copy leaves: it becomes the book.
  void RestoreWorkingCopy(const XELWideString& folder, const XELWideString& copyName) {
    XELWideString bookName = XELChangeFileExt(copyName, XELWideString(u".qlb"));
    XELWideString bookPath(std::u16string(folder.View()) + std::u16string(bookName.View()));
    if (XELFileExists(bookPath) || !XELLibraryFile::RecoverWorkingCopy(bookPath)) return;
    std::uint32_t sizeLow = 0, sizeHigh = 0, createdLow = 0, createdHigh = 0, writtenLow = 0, writtenHigh = 0;
    if (XELGetFileInfo(bookPath, sizeLow, sizeHigh, createdLow, createdHigh, writtenLow, writtenHigh) == 0) return;
    Book(folder, bookName, Join(sizeLow, sizeHigh), Join(writtenLow, writtenHigh));
  }

  void ConvertOldBook(const XELWideString& oldPath) {
    XELWideString newPath;
    std::int64_t size = XELConvertOldBook(oldPath, newPath, static_cast<std::uint8_t>(library.CompressionLevel()),
                                          static_cast<std::uint32_t>(library.diskCacheBytes));
    if (size <= 0 || !XELFileExists(newPath)) return;
    Step(true, false);
    NewBook(static_cast<std::uint64_t>(size), std::move(newPath));
  }
};

}  // namespace

void XELLibraryScanProgressLines(std::int32_t done, std::int32_t total, double elapsedSeconds,
                                 const XELLibraryScanTexts& texts, XELWideString& line1, XELWideString& line2) {
  std::string counts = std::to_string(done) + " / " + std::to_string(total);
  line1 = XELWideString(std::u16string(texts.fileCount.View()) + std::u16string(counts.begin(), counts.end()));
  line2.Clear();
  if (done < 1) return;
  double remaining = elapsedSeconds * (total - done) / done;
  if (!(remaining > 0)) return;
  std::string left = XELSecondsToText(remaining);
  line2 = XELWideString(std::u16string(texts.timeLeft.View()) + std::u16string(left.begin(), left.end()));
}

int XELCompareRecordKeys(void*, TBTreeItem* a, TBTreeItem* b) {
  ValueUnits x(*static_cast<XELOpt*>(a));
  ValueUnits y(*static_cast<XELOpt*>(b));
  return XELCompareNoCase(x.Data(), x.Length(), y.Data(), y.Length());
}

std::int32_t XELLibrary::ScanBooksFolder(const XELWideString& folder, XELOpt& configuration,
                                         XELLibraryCollection* collection, const XELLibraryScanOptions& options) {
  XELLibraryScanObserver quiet;
  XELLibraryScanObserver& ui = options.observer != nullptr ? *options.observer : quiet;
  if (collection == nullptr) collection = firstCollection;
  if (collection == nullptr)
    collection = new XELLibraryCollection(*this, XELLibraryCollection::kMain, options.texts.collectionMain);
  XELLibraryBusy busyScope(this);
  Scan scan(*this, collection, options, ui);
  scan.version = configuration.GetInt(kConfigVersion, 0);
  scan.records = configuration.Find(kConfigBookRecords);
  const bool recordsOnly = collection->kind == XELLibraryCollection::kOutsideIndex || options.noScan;
  if (scan.records != nullptr) {
    // Only the folder walk looks records up by file name; the records-only
    // modes take them in order and need no second index over them.
    if (!recordsOnly) scan.records->SetSecondIndex(&XELCompareRecordKeys, nullptr);
    scan.total = scan.records->ChildCount();
  }
  ui.LockTrees(true);
  if (collection->kind == XELLibraryCollection::kOutsideIndex)
    scan.FromRecords(XELWideString(), true);
  else if (options.noScan)
    scan.FromRecords(folder, false);
  else
    scan.Walk(folder);

  bool saving = false;
  SaveModifiedFiles([&](std::int32_t done, std::int32_t total) {
    if (!saving) ui.ShowProgress(options.texts.saving, total);
    saving = true;
    ui.SetProgress(done, total, XELWideString(), XELWideString());
  });
  if (saving) ui.HideProgress();
  ui.LockTrees(false);
  ui.RefreshCurrentNode();
  return scan.created;
}

// ---------------------------------------------------------------------------
// The saved view.

XELLibraryViewState XELLibraryViewState::Read(const XELOpt& configuration) {
  XELLibraryViewState view;
  view.selectedNode = configuration.GetInt(kConfigSelectedNode, -1);
  view.selectedKey = configuration.GetText(kConfigSelectedKey, XELWideString());
  view.currentBook = configuration.GetText(kConfigCurrentBook, XELWideString());
  view.sortMode = configuration.GetInt(kConfigSortMode, 0);
  view.sortColumn = configuration.GetInt(kConfigSortColumn, 0);
  view.sortReversed = configuration.GetBool(kConfigSortReversed, false);
  view.deleteToTrash = configuration.GetBool(kConfigDeleteToTrash, true);
  return view;
}

void XELLibraryViewState::Write(XELOpt& configuration) const {
  configuration.SetInt(kConfigSelectedNode, selectedNode);
  configuration.SetText(kConfigSelectedKey, selectedKey);
  configuration.SetText(kConfigCurrentBook, currentBook);
  configuration.SetInt(kConfigSortMode, sortMode);
  configuration.SetInt(kConfigSortColumn, sortColumn);
  configuration.SetBool(kConfigSortReversed, sortReversed);
  configuration.SetBool(kConfigDeleteToTrash, deleteToTrash);
}

bool XELLibraryViewState::SortButtons(bool (&down)[3]) const {
  if (sortColumn == 0 && (sortMode < 0 || sortMode > 2)) return false;
  for (int i = 0; i < 3; ++i) down[i] = sortColumn == 0 && sortMode == i;
  return true;
}

XELLibraryViewState XELLibrary::RestoreLibraryState(const XELOpt& configuration) {
  if (const XELOpt* marked = configuration.Find(kConfigMarkedCategories)) categoryIndex.LoadMarkedNames(*marked);
  XELLibraryViewState view = XELLibraryViewState::Read(configuration);
  // The saved sort mode is the window's button index; the library's own
  // special sort mode belongs to the node views and is never restored.
  sortColumn = view.sortColumn;
  sortReversed = view.sortReversed;
  return view;
}

void XELLibrary::SaveLibraryState(XELOpt& configuration, const XELLibraryViewState& view) {
  if (XELOpt* old = configuration.Find(kConfigBookRecords)) delete old;
  XELOpt* records = configuration.FindOrAdd(kConfigBookRecords);
  std::uint32_t id = 0;
  // A large library takes a while: the save's progress bar (0..256, shown
  // by the settings save around this) moves with the books written.
  std::int64_t books = 0, i = 0;
  for (XELLibraryFile* book = firstBook; book != nullptr; book = book->nextBook) ++books;
  XELProgressDisplay* progress = XELGetProgressDisplay();
  std::int32_t shown = -1;
  for (XELLibraryFile* book = firstBook; book != nullptr; book = book->nextBook) {
    ++i;
    if (book->missing || book->collection == nullptr || book->collection->kind != XELLibraryCollection::kMain) continue;
    if (progress != nullptr) {
      const auto at = static_cast<std::int32_t>(i * 256 / books);
      if (at != shown) progress->SetPosition(shown = at);
    }
    XELOpt* record = records->FindOrAdd(id++);
    record->SetTextValue(XELExtractFileName(book->path));
    book->ToPubInfo(*record, storePreviewLines);
  }
  if (XELOpt* old = configuration.Find(kConfigMarkedCategories)) delete old;
  XELOpt marked;
  categoryIndex.SaveMarkedNames(marked);
  if (marked.ChildCount() > 0) configuration.FindOrAdd(kConfigMarkedCategories)->Assign(marked);
  view.Write(configuration);
  configuration.SetInt(kConfigVersion, kConfigVersionThis);
}
