// The books-folder scan on real folders: unchanged books from their cached
// records, changed and new ones from their files, old-format books
// converted, working copies restored; the records-only and index modes; the
// progress lines; and the saved library view.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <map>
#include <memory>

#include "../container/oldbook_maker.h"
#include "XEL_FilesSystem.h"
#include "XEL_OptionsShared.h"
#include "XEL_Progress.h"
#include "library_test_util.h"

using namespace librarytest;

namespace {

// Runs ScanBooksFolder on temporary folders and checks where each record came from. The trick
// throughout is the title: a book file says "own" while its cached record says "cached", so the
// title in the library tells whether the scan opened the file. Folder keeps the directory, the
// library and the configuration together, and Cache() must be called after the file is written
// because it copies the file's present size and time. Later tests save the library into a
// configuration and start a second library from it. Times are in units of 100 ns, of which kSecond
// holds ten million.
constexpr std::int64_t kSecond = 10000000;
constexpr std::int64_t kWhen = 1700000000;  // 2023-11-14, any fixed second will do

// Sets the access and the last-write time alike. The ASSERT leaves only this helper on failure, so
// the calling test would go on with the old time.
void SetWriteTime(const std::string& path, std::int64_t seconds, long nanoseconds) {
  timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// A book whose own "PubInfo" record carries the title.
void TitledBook(const std::string& path, const std::u16string& title) {
  // The title is stored in the book itself, so a scan that reads the file finds it without any
  // configuration. The filler text just gives the book some content.
  XELOpt record;
  record.SetText(kPubInfoTitle, XELWideString(title));
  MakeBook(path, {{u"PubInfo", TreeBytes(record)}, {u"Text", Text(std::string(200, 'x'))}});
}

// An old-format book of one line.
void OldBook(const std::string& path) {
  oldbook::Book old;
  old.lines = {oldbook::TextRun(u"An old book")};
  XELOpt options;
  old.options = oldbook::Compact(options);
  oldbook::Write(path, old);
}

// Records the calls of the window side.
struct Window : XELLibraryScanObserver {
  // SetProgress is left out of this list and keeps its last values only, so the whole sequence of
  // the other calls can be compared exactly, however often the progress moves.
  std::vector<std::string> calls;
  std::int32_t lastMaximum = 0, lastPosition = 0;
  void ShowProgress(const XELWideString& caption, std::int32_t maximum) override {
    calls.push_back("show " + win::Utf16ToUtf8(caption.View()) + " " + std::to_string(maximum));
  }
  void SetProgress(std::int32_t position, std::int32_t maximum, const XELWideString&, const XELWideString&) override {
    lastPosition = position;
    lastMaximum = maximum;
  }
  void HideProgress() override { calls.push_back("hide"); }
  void LockTrees(bool locked) override { calls.push_back(locked ? "lock" : "unlock"); }
  void RefreshCurrentNode() override { calls.push_back("refresh"); }
};

struct Folder {
  TempDir dir;
  XELLibrary library;
  XELOpt config;
  // Relies on the members' order: dir must be declared first, since its path is used here. The
  // text ends in a separator, which the records-only test cuts off to get the bare folder.
  std::string folder = dir.File("");

  Folder() { library.booksFolder = dir.Wide(""); }

  // A cached record for the file as it is now (or as given), with a title
  // that the book itself does not carry, so a record built from the cache
  // shows where it came from.
  XELOpt* Cache(const std::string& name, std::int64_t sizeDelta = 0, std::int64_t timeDelta = 0) {
    // AddChild makes a new record on each call, so two records whose names differ only in case can
    // stand side by side.
    XELOpt* record = config.FindOrAdd(kConfigBookRecords)->AddChild();
    record->SetTextValue(XELWideString(win::Utf8ToUtf16(name)));
    std::uint32_t sl = 0, sh = 0, cl = 0, ch = 0, wl = 0, wh = 0;
    XELGetFileInfo(dir.Wide(name), sl, sh, cl, ch, wl, wh);
    // The two halves are joined before the delta is added, so a carry or borrow crosses the 32-bit
    // border correctly: a low half of 0xFFFFFFFF plus 1 raises the high half. A negative delta
    // works too, as unsigned addition wraps around. The sum is split into halves again below.
    std::uint64_t size = (static_cast<std::uint64_t>(sh) << 32 | sl) + static_cast<std::uint64_t>(sizeDelta);
    std::uint64_t written = (static_cast<std::uint64_t>(wh) << 32 | wl) + static_cast<std::uint64_t>(timeDelta);
    record->SetUInt(kPubInfoSizeLow, static_cast<std::uint32_t>(size));
    record->SetUInt(kPubInfoSizeHigh, static_cast<std::uint32_t>(size >> 32));
    record->SetUInt(kPubInfoWrittenLow, static_cast<std::uint32_t>(written));
    record->SetUInt(kPubInfoWrittenHigh, static_cast<std::uint32_t>(written >> 32));
    record->SetText(kPubInfoTitle, XELWideString(u"cached"));
    return record;
  }

  // With no collection given, the scan puts the books into the library's main collection and makes
  // one if there is none; the first test finds it under the name "MAIN".
  std::int32_t Scan(XELLibraryCollection* collection = nullptr, XELLibraryScanOptions options = {}) {
    return library.ScanBooksFolder(dir.Wide(""), config, collection, options);
  }
  // Takes the folder as text, so a test can pass it without the final separator.
  std::int32_t Scan(const std::string& folderText, XELLibraryCollection* collection, XELLibraryScanOptions options) {
    return library.ScanBooksFolder(XELWideString(win::Utf8ToUtf16(folderText)), config, collection, options);
  }

  XELLibraryFile* Find(const std::string& name) {
    // The comparison is exact, case included, which the test with Case.qlb, case.qlb and CASE.qlb
    // depends on. If two records had the same file name, the first in the list would be returned.
    for (XELLibraryFile* b = library.firstBook; b != nullptr; b = b->nextBook)
      if (XELExtractFileName(b->path).View() == win::Utf8ToUtf16(name)) return b;
    return nullptr;
  }
  std::string Title(const std::string& name) {
    XELLibraryFile* b = Find(name);
    return b == nullptr ? "(none)" : win::Utf16ToUtf8(b->title.View());
  }
};

}  // namespace

TEST(LibraryScan, UnchangedChangedNewOldAndVanishedBooks) {
  Folder f;
  TitledBook(f.dir.File("same.qlb"), u"own");
  TitledBook(f.dir.File("grown.qlb"), u"own");
  TitledBook(f.dir.File("new.qlb"), u"own");
  TitledBook(f.dir.File("LOUD.QLB"), u"own");
  WriteFile(f.dir.File("broken.qlb"), Text("not a book at all"));
  WriteFile(f.dir.File("notes.txt"), Text("skipped"));
  std::filesystem::create_directory(f.dir.File("sub"));
  TitledBook(f.dir.File("sub/deep.qlb"), u"own");
  OldBook(f.dir.File("old.book"));
  // The version must be 720 or higher here. An older configuration would have its cached records
  // written back into the books, as a later test shows.
  f.config.SetInt(kConfigVersion, 965);
  f.Cache("same.qlb");
  // One byte more than the real size is enough to make the cached record stale.
  f.Cache("grown.qlb", 1);
  f.Cache("gone.qlb", 0);  // its book has vanished

  Window window;
  XELLibraryScanOptions options;
  options.observer = &window;
  // Six records from nine entries: notes.txt, the sub-folder and gone.qlb add none. The broken
  // file does count, since it gets a record that is marked missing.
  EXPECT_EQ(f.Scan(nullptr, options), 6) << "same, grown, new, LOUD, broken and the converted book";
  ASSERT_NE(f.library.firstCollection, nullptr);
  EXPECT_EQ(f.library.firstCollection->name.View(), u"MAIN");
  EXPECT_EQ(f.Title("same.qlb"), "cached") << "an unchanged book is its cached record";
  EXPECT_EQ(f.Title("grown.qlb"), "own") << "a changed size sends the scan to the file";
  EXPECT_EQ(f.Title("new.qlb"), "own");
  EXPECT_EQ(f.Title("LOUD.QLB"), "own") << "the extension's case does not matter";
  EXPECT_EQ(f.Title("deep.qlb"), "(none)") << "sub-folders are not entered";
  EXPECT_EQ(f.Title("gone.qlb"), "(none)");
  ASSERT_NE(f.Find("broken.qlb"), nullptr);
  EXPECT_TRUE(f.Find("broken.qlb")->missing);
  for (const char* name : {"same.qlb", "grown.qlb", "new.qlb", "old.qlb"}) {
    ASSERT_NE(f.Find(name), nullptr) << name;
    EXPECT_FALSE(f.Find(name)->missing) << name;
    // An open count of 0 shows that the scan closed each book it had opened.
    EXPECT_EQ(f.Find(name)->openCount, 0) << name;
  }
  // The old file goes once its conversion has succeeded; the new book is found above as old.qlb.
  EXPECT_FALSE(Exists(f.dir.File("old.book"))) << "converted and removed";
  EXPECT_EQ(f.Find("same.qlb")->path.View(), f.dir.Wide("same.qlb").View());
  EXPECT_EQ(f.Find("new.qlb")->bookSizeText, std::to_string(ReadFile(f.dir.File("new.qlb")).size()));
  // Three records at the start; grown, new, LOUD, broken and the old book
  // each add one, and the vanished record is still counted.
  EXPECT_EQ(window.lastMaximum, 8);
  // The position ends below the maximum because grown.qlb is counted twice, as a record and as a
  // file to read, and gone.qlb is counted but has no file: 8 - 2 = 6.
  EXPECT_EQ(window.lastPosition, 6);
  // The order matters: the trees are locked before the window shows anything and unlocked after it
  // is hidden, and the current node is refreshed last, when the trees are usable again.
  std::vector<std::string> expected = {"lock", "show Loading ... 3", "hide", "unlock", "refresh"};
  EXPECT_EQ(window.calls, expected);
  EXPECT_EQ(f.library.busy, 0);
}

// Both times are cut to whole seconds and then compared; their distance does not count. For
// back.qlb 0.9 s and 0.1 s are the same second, while for next.qlb 0.9 s and 1.1 s are not, though
// only 0.2 s apart. A difference of a full hour is a change like any other.
TEST(LibraryScan, LastWriteTimeCountsToTheSecondAndNamesIgnoreCase) {
  struct Case {
    const char* name;
    long nanoseconds;      // of the file's last-write time
    std::int64_t delta;    // cached time minus the file's, in 100 ns
    const char* recorded;  // the name in the cached record
    bool unchanged;
  } cases[] = {
      {"ms.qlb", 100'000'000, 5'000'000, "ms.qlb", true},  // 0.1 s against 0.6 s
      {"back.qlb", 900'000'000, -8'000'000, "back.qlb", true},
      {"next.qlb", 900'000'000, 2'000'000, "next.qlb", false},  // 0.9 s against 1.1 s
      {"hour.qlb", 0, 3600 * kSecond, "hour.qlb", false},
      {"upper.qlb", 0, 0, "UPPER.qlb", true},
  };
  Folder f;
  for (const Case& c : cases) {
    TitledBook(f.dir.File(c.name), u"own");
    // The time is set before Cache() runs, because Cache() reads it from the file and adds the
    // delta to it.
    SetWriteTime(f.dir.File(c.name), kWhen, c.nanoseconds);
    XELOpt* record = f.Cache(c.name, 0, c.delta);
    record->SetTextValue(XELWideString(win::Utf8ToUtf16(c.recorded)));
  }
  // Records of old programs hold a DOS date (local time, even seconds).
  std::time_t when = kWhen;
  std::tm local{};
  localtime_r(&when, &local);
  // Packs the date as DOS does: years from 1980 in the top bits, then month, day, hour, minute and
  // seconds halved. For 2023 tm_year is 123, so 43 is stored, and a second of 20 becomes 10.
  auto dosDate = [&](int minuteDelta) {
    return static_cast<std::uint32_t>((local.tm_year - 80) << 25 | (local.tm_mon + 1) << 21 | local.tm_mday << 16 |
                                      local.tm_hour << 11 | (local.tm_min + minuteDelta) << 5 | local.tm_sec / 2);
  };
  for (auto [name, minuteDelta] : {std::pair{"dos.qlb", 0}, std::pair{"dos-late.qlb", 1}}) {
    TitledBook(f.dir.File(name), u"own");
    SetWriteTime(f.dir.File(name), kWhen, 0);
    XELOpt* record = f.Cache(name);
    record->SetUInt(kPubInfoWrittenLow, dosDate(minuteDelta));
    // The packed date fills the low half alone. The high half must be zero, as a DOS date has 32
    // bits and the rest would otherwise still hold the file's real time.
    record->SetUInt(kPubInfoWrittenHigh, 0);
  }
  f.config.SetInt(kConfigVersion, 965);
  f.Scan();
  for (const Case& c : cases) EXPECT_EQ(f.Title(c.name), c.unchanged ? "cached" : "own") << c.name;
  // The packed value depends on the local time zone. An odd second would be lost by the halving,
  // and minute 59 plus 1 would give a minute of 60, so in such a zone these two checks are
  // skipped.
  if (local.tm_sec % 2 == 0 && local.tm_min < 59) {
    EXPECT_EQ(f.Title("dos.qlb"), "cached");
    EXPECT_EQ(f.Title("dos-late.qlb"), "own");
  }
}

TEST(LibraryScan, NamesThatDifferOnlyInCaseKeepTheirOwnRecords) {
  // Both files can stand in one folder here; each takes the record written
  // in its own case, and a name without one takes a record of another case.
  Folder f;
  TitledBook(f.dir.File("Case.qlb"), u"own");
  // This book and CASE.qlb get the same length and below the same write time, so the one cached
  // record for case.qlb fits both. Case.qlb has other contents and its own record.
  MakeBook(f.dir.File("case.qlb"), {{u"Text", Text(std::string(999, 'y'))}});
  MakeBook(f.dir.File("CASE.qlb"), {{u"Text", Text(std::string(999, 'y'))}});
  // One write time for both, whatever second each was made in.
  for (const char* name : {"case.qlb", "CASE.qlb"}) SetWriteTime(f.dir.File(name), kWhen, 0);
  // The order of these two records counts: CASE.qlb has no record in its own case and takes the
  // first one that matches without regard to case, which is this one.
  f.Cache("case.qlb")->SetText(kPubInfoTitle, XELWideString(u"lower"));
  f.Cache("Case.qlb")->SetText(kPubInfoTitle, XELWideString(u"capital"));
  f.config.SetInt(kConfigVersion, 965);
  EXPECT_EQ(f.Scan(), 3);
  EXPECT_EQ(f.Title("Case.qlb"), "capital");
  EXPECT_EQ(f.Title("case.qlb"), "lower");
  EXPECT_EQ(f.Title("CASE.qlb"), "lower") << "the first record equal without case, same size and time";
}

TEST(LibraryScan, OldConfigurationsWriteTheirRecordsBackOnce) {
  // The border lies between the two versions: below 720 the cached title is written into the book
  // file, from 720 on the file keeps its own. The record in memory is unmodified either way.
  for (std::int32_t version : {719, 720}) {
    SCOPED_TRACE(version);
    Folder f;
    TitledBook(f.dir.File("a.qlb"), u"own");
    f.Cache("a.qlb");
    f.config.SetInt(kConfigVersion, version);
    EXPECT_EQ(f.Scan(), 1);
    XELLibraryFile* book = f.Find("a.qlb");
    ASSERT_NE(book, nullptr);
    EXPECT_FALSE(book->modified) << "written back at the end of the scan";
    // Reads the file itself, because the library's title would say "cached" for both versions and
    // prove nothing about the write.
    std::unique_ptr<XELOpt> stored = ReadPubInfo(f.dir.File("a.qlb"));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->GetText(kPubInfoTitle, XELWideString()).View(), version < 720 ? u"cached" : u"own");
  }
  // Outside libraries keep their records as they are.
  Folder f;
  TitledBook(f.dir.File("a.qlb"), u"own");
  f.Cache("a.qlb");
  auto* outside = new XELLibraryCollection(f.library, XELLibraryCollection::kOutsideFolder, XELWideString(u"Out"));
  EXPECT_EQ(f.Scan(outside), 1);
  EXPECT_FALSE(f.Find("a.qlb")->modified);
}

TEST(LibraryScan, RecordsOnlyAndIndexModesOpenNothing) {
  Folder f;
  // No file is made for any of these records, so whatever the scan returns can come from the
  // configuration alone.
  XELOpt* plain = f.Cache("plain.qlb");
  // Size halves of 5 and 1 mean 4294967296 + 5 = 4294967301, which checks that the upper half is
  // used when the size text is made.
  plain->SetUInt(kPubInfoSizeLow, 5);
  plain->SetUInt(kPubInfoSizeHigh, 1);
  f.Cache("../escape.qlb");
  f.Cache("sub/inner.qlb");
  f.Cache("/etc/passwd");

  XELLibraryScanOptions noScan;
  noScan.noScan = true;
  // The folder is passed without its final separator, and the expected path "/plain.qlb" behind it
  // shows that the scan adds one.
  std::string bare = f.folder.substr(0, f.folder.size() - 1);
  EXPECT_EQ(f.Scan(bare, nullptr, noScan), 1) << "only a plain file name becomes a path";
  XELLibraryFile* book = f.library.firstBook;
  ASSERT_NE(book, nullptr);
  EXPECT_EQ(win::Utf16ToUtf8(book->path.View()), bare + "/plain.qlb");
  EXPECT_EQ(book->bookSizeText, "4294967301");
  EXPECT_EQ(book->title.View(), u"cached");
  // The file does not exist, yet the record is not marked missing: in this mode nothing looks at
  // the disk.
  EXPECT_FALSE(book->missing);

  Folder g;
  g.Cache("one.qlb");
  g.Cache("/elsewhere/two.qlb");
  // The kind of collection alone selects the index mode; no option is passed. Names with folders
  // are accepted here, unlike above, since they are kept as plain texts and not joined to a
  // folder.
  auto* index = new XELLibraryCollection(g.library, XELLibraryCollection::kOutsideIndex, XELWideString(u"Index"));
  EXPECT_EQ(g.Scan(index), 2);
  EXPECT_EQ(g.library.firstBook->path.View(), u"one.qlb") << "an index keeps the names as they are";
  EXPECT_FALSE(g.library.firstBook->IsWritable());

  Folder none;
  TitledBook(none.dir.File("a.qlb"), u"own");
  // The same folder holds one book, so 0 shows that the walk really is left out. The next scan,
  // without the option, finds it.
  EXPECT_EQ(none.Scan(none.folder, nullptr, noScan), 0) << "without cached records";
  EXPECT_EQ(none.Scan(), 1) << "the walk reads every book from its file";
  EXPECT_EQ(none.Title("a.qlb"), "own");
  XELLibrary empty;
  XELOpt config;
  // A folder that does not exist gives 0 books and no failure.
  EXPECT_EQ(empty.ScanBooksFolder(none.dir.Wide("no-such-folder"), config, nullptr), 0);
}

TEST(LibraryScan, WorkingCopiesAndOldBooksNeverCostABook) {
  Folder f;
  // An edit cut off after the book file went: the copy is the book.
  TitledBook(f.dir.File("lost.ql~"), u"restored");
  // A copy beside its book is left for the user.
  TitledBook(f.dir.File("kept.qlb"), u"book");
  // Unlike lost.ql~, this copy has its book beside it. The scan must neither restore it over the
  // book nor delete it, and it adds no record of its own.
  TitledBook(f.dir.File("kept.ql~"), u"copy");
  // An old book whose new name is taken by another book.
  TitledBook(f.dir.File("taken.qlb"), u"other");
  OldBook(f.dir.File("taken.book"));

  // Four records: the restored book, kept.qlb, taken.qlb and the converted old book, which cannot
  // be named taken.qlb and becomes taken-01.qlb.
  EXPECT_EQ(f.Scan(), 4);
  EXPECT_EQ(f.Title("lost.qlb"), "restored");
  EXPECT_FALSE(Exists(f.dir.File("lost.ql~")));
  EXPECT_EQ(f.Title("kept.qlb"), "book");
  EXPECT_TRUE(Exists(f.dir.File("kept.ql~")));
  EXPECT_EQ(f.Title("taken.qlb"), "other") << "the conversion took another name";
  ASSERT_NE(f.Find("taken-01.qlb"), nullptr);
  EXPECT_FALSE(f.Find("taken-01.qlb")->missing);

  // In a mounted outside folder old books stay as they are.
  Folder g;
  OldBook(g.dir.File("x.book"));
  auto* outside = new XELLibraryCollection(g.library, XELLibraryCollection::kOutsideFolder, XELWideString(u"Out"));
  // The old book is neither converted nor listed, so the mounted folder gives no records and its
  // file stays.
  EXPECT_EQ(g.Scan(outside), 0);
  EXPECT_TRUE(Exists(g.dir.File("x.book")));
}

// The time left is the time per finished file multiplied by the files that remain: 1 of 4 done in
// 10 s leaves 3 * 10 = 30 s. Nothing done, nothing left or no time elapsed gives no estimate,
// which also avoids a division by zero for the first row.
TEST(LibraryScan, ProgressLines) {
  struct Case {
    std::int32_t done, total;
    double elapsed;
    std::u16string line1, line2;
  } cases[] = {
      {0, 5, 3.0, u"File - 0 / 5", u""},
      {5, 5, 9.0, u"File - 5 / 5", u""},  // nothing left
      {1, 4, 10.0, u"File - 1 / 4", u"Time left - 0:00:30"},
      {3, 4, 179.97, u"File - 3 / 4", u"Time left - 0:00:59"},  // 59.99 s: the fraction goes
      {1, 2, 3725.5, u"File - 1 / 2", u"Time left - 1:02:05"},
      {2, 9, 0.0, u"File - 2 / 9", u""},
  };
  XELLibraryScanTexts texts;
  for (const Case& c : cases) {
    // The second line starts with old text, so the rows without an estimate check that it is
    // emptied and not just left alone.
    XELWideString line1, line2(u"stale");
    XELLibraryScanProgressLines(c.done, c.total, c.elapsed, texts, line1, line2);
    EXPECT_EQ(line1.View(), c.line1);
    EXPECT_EQ(line2.View(), c.line2) << c.done << "/" << c.total;
  }
}

TEST(LibraryScan, ViewStateRoundTripsAndRestores) {
  XELOpt empty;
  // Reading an empty configuration gives the defaults. The saved state below differs from each
  // default checked here, so a value that was not written would show.
  XELLibraryViewState defaults = XELLibraryViewState::Read(empty);
  EXPECT_EQ(defaults.selectedNode, -1);
  EXPECT_TRUE(defaults.deleteToTrash);
  EXPECT_EQ(defaults.sortMode, 0);

  XELLibraryViewState saved;
  saved.selectedNode = 4097;
  saved.selectedKey = XELWideString(u"Fiction\tSea");
  saved.currentBook = XELWideString(u"a.qlb");
  saved.sortMode = 2;
  saved.sortColumn = 4;
  saved.sortReversed = true;
  saved.deleteToTrash = false;
  XELOpt config;
  saved.Write(config);
  config.FindOrAdd(kConfigMarkedCategories)->SetText(0, XELWideString(u"Fiction"));

  XELLibrary library;
  auto* main = new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"Main"));
  auto* book = new XELLibraryFile(library, nullptr, main, "0", XELWideString(u"/b/a.qlb"));
  // The book has two categories but only one is in the marked list, so the callback must report
  // "Fiction" and leave "Poetry" out.
  book->SetCategory(XELWideString(u"Fiction\r\nPoetry"));
  std::vector<std::u16string> marked;
  // The callback is set before the restore, because the marks are reported while
  // RestoreLibraryState runs. The book must be in the library by then too, as it is what puts the
  // category into the index.
  library.categoryIndex.onMark = [&](XELLibraryIndexItem* node) { marked.emplace_back(node->key.View()); };
  XELLibraryViewState view = library.RestoreLibraryState(config);
  EXPECT_EQ(marked, std::vector<std::u16string>{u"Fiction"});
  EXPECT_EQ(view.selectedNode, 4097);
  EXPECT_EQ(view.selectedKey.View(), u"Fiction\tSea");
  EXPECT_EQ(view.currentBook.View(), u"a.qlb");
  EXPECT_FALSE(view.deleteToTrash);
  EXPECT_EQ(view.sortMode, 2);
  EXPECT_EQ(library.sortMode, 0) << "the button index is no special sort mode";
  EXPECT_EQ(library.sortColumn, 4);
  EXPECT_TRUE(library.sortReversed);

  // Modes 0 to 2 are known and each presses its own button. Mode 2 does so only for column 0 here:
  // with column 7 it is still known but no button is down. An unknown mode returns false and
  // presses nothing.
  struct Buttons {
    std::int32_t mode, column;
    bool known;
    bool a, b, c;
  } buttons[] = {{0, 0, true, true, false, false},
                 {1, 0, true, false, true, false},
                 {2, 0, true, false, false, true},
                 {2, 7, true, false, false, false},
                 {5, 0, false, false, false, false}};
  for (const Buttons& b : buttons) {
    XELLibraryViewState state;
    state.sortMode = b.mode;
    state.sortColumn = b.column;
    bool down[3] = {false, false, false};
    EXPECT_EQ(state.SortButtons(down), b.known);
    EXPECT_EQ(down[0], b.a);
    EXPECT_EQ(down[1], b.b);
    EXPECT_EQ(down[2], b.c);
  }
}

// The settings save shows a bar of 256 steps; writing the cached records
// moves it with the books of the list, to the end at the last one.
TEST(LibraryScan, SavingTheRecordsMovesTheProgressBarToItsEnd) {
  struct Display : XELProgressDisplay {
    std::vector<std::int32_t> positions;
    void Begin(std::int32_t, const XELWideString&) override {}
    void SetPosition(std::int32_t position) override { positions.push_back(position); }
    void SetMaxAndPosition(std::int32_t, std::int32_t) override {}
    void End() override {}
  } display;
  Folder f;
  TitledBook(f.dir.File("a.qlb"), u"first");
  TitledBook(f.dir.File("b.qlb"), u"second");
  TitledBook(f.dir.File("c.qlb"), u"third");
  ASSERT_EQ(f.Scan(), 3);
  // Installed after the scan, so only the positions sent while saving are collected. It is taken
  // out again straight after the save because the display is a local object and the pointer to it
  // must not outlive the test.
  XELSetProgressDisplay(&display);
  XELOpt saved;
  f.library.SaveLibraryState(saved, XELLibraryViewState());
  XELSetProgressDisplay(nullptr);
  // Each position is 256 * done / 3 without its fraction: 85.33 gives 85, 170.67 gives 170, and
  // the third book gives exactly 256.
  EXPECT_EQ(display.positions, (std::vector<std::int32_t>{85, 170, 256}));
}

TEST(LibraryScan, SavedStateRestartsWithoutOpeningABook) {
  Folder f;
  TitledBook(f.dir.File("a.qlb"), u"first");
  TitledBook(f.dir.File("b.qlb"), u"second");
  WriteFile(f.dir.File("c.qlb"), Text("not a book"));
  EXPECT_EQ(f.Scan(), 3);
  f.Find("a.qlb")->SetCategory(XELWideString(u"Sea"));
  // The mark is set on the index node and not on the book, so the node must exist first;
  // SetCategory in the line above makes it.
  f.library.categoryIndex.Find(u"Sea")->marked = true;
  XELLibraryViewState view;
  view.sortMode = 1;
  view.currentBook = XELWideString(u"b.qlb");
  XELOpt saved;
  f.library.SaveLibraryState(saved, view);
  const XELOpt* records = saved.Find(kConfigBookRecords);
  ASSERT_NE(records, nullptr);
  EXPECT_EQ(records->ChildCount(), 2) << "the missing book is not cached";
  EXPECT_EQ(saved.GetInt(kConfigVersion, 0), kConfigVersionThis);

  // The next start: the cached records alone, marked to show where they
  // came from, and the view as it was.
  for (XELOpt* record = records->FirstChild(); record != nullptr; record = records->NextChild(record))
    record->SetText(kPubInfoComments, XELWideString(u"from the cache"));
  XELLibrary next;
  next.booksFolder = f.dir.Wide("");
  std::vector<std::u16string> marked;
  next.categoryIndex.onMark = [&](XELLibraryIndexItem* node) { marked.emplace_back(node->key.View()); };
  // The scan has to come before the restore: the category nodes to be marked arise from the books
  // it adds. The third book has no cached record and is opened again.
  EXPECT_EQ(next.ScanBooksFolder(f.dir.Wide(""), saved, nullptr), 3);
  XELLibraryViewState restored = next.RestoreLibraryState(saved);
  std::map<std::u16string, std::u16string> comments;
  for (XELLibraryFile* b = next.firstBook; b != nullptr; b = b->nextBook)
    comments[std::u16string(XELExtractFileName(b->path).View())] = std::u16string(b->comments.View());
  EXPECT_EQ(comments[u"a.qlb"], u"from the cache");
  EXPECT_EQ(comments[u"b.qlb"], u"from the cache");
  EXPECT_EQ(comments[u"c.qlb"], u"") << "read again, and still missing";
  EXPECT_EQ(marked, std::vector<std::u16string>{u"Sea"});
  EXPECT_EQ(restored.sortMode, 1);
  EXPECT_EQ(restored.currentBook.View(), u"b.qlb");
}

TEST(LibraryScan, RecordsLeftAsTheFilesBytesGiveTheSameBooksAndStayBytes) {
  // Cached records as a saved configuration holds them; read back as the
  // start-up reads it (the records left as bytes) and as a tree made whole.
  XELOpt written;
  XELOpt* records = written.FindOrAdd(kConfigBookRecords);
  const char16_t* const names[] = {u"b.qlb", u"a.qlb", u"../outside.qlb", u"", u"c.qlb"};
  for (std::uint32_t i = 0; i < 5; ++i) {
    // The ids are 0, 2, 4, 6 and 8, so a reader that took the id for the record's position would
    // go wrong here.
    XELOpt* record = records->FindOrAdd(i * 2);
    record->SetTextValue(XELWideString(names[i]));
    record->SetUInt(kPubInfoSizeLow, 1000 + i);
    record->SetText(kPubInfoTitle, XELWideString(u"Title " + std::u16string(1, static_cast<char16_t>(u'A' + i))));
    record->SetText(kPubInfoAuthor, XELWideString(u"Surname Given"));
  }
  written.SetInt(kConfigVersion, kConfigVersionThis);
  std::vector<std::uint8_t> bytes;
  // The writer may hand over its output in several pieces, so each call appends to the vector.
  // Returning 0 lets the writing go on.
  written.Write(
      [](void* context, const void* data, std::uint32_t count) {
        auto* out = static_cast<std::vector<std::uint8_t>*>(context);
        out->insert(out->end(), static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + count);
        return 0;
      },
      &bytes);
  auto shared = std::make_shared<std::uint8_t[]>(bytes.size());
  std::memcpy(shared.get(), bytes.data(), bytes.size());

  // Runs the same scan twice over the same bytes; the flag only decides whether the records are
  // parsed on loading. Both runs must return the same list of books in the same order.
  const auto books = [&](bool leftAsBytes) {
    XELOpt config;
    XELOptSharedBlock block(std::shared_ptr<const std::uint8_t[]>(shared), bytes.size());
    // Must come before ReadFrom, which does the parsing. The check after the load makes sure that
    // the two runs really differ, as otherwise comparing them would show nothing.
    if (leftAsBytes) block.LeaveUnparsed(kConfigBookRecords);
    XELOpt::ReadFrom(config, block, 0, kXELOptLineMemory, false);
    EXPECT_EQ(XELOptChildrenUnparsed(*config.Find(kConfigBookRecords)), leftAsBytes);
    XELLibrary library;
    library.booksFolder = XELWideString(u"/books/");
    XELLibraryScanOptions noScan;
    noScan.noScan = true;
    Window window;
    noScan.observer = &window;
    // Two of the five names are refused, the one that leads out of the folder and the empty one.
    // They give no book but still count towards the progress maximum of 5.
    EXPECT_EQ(library.ScanBooksFolder(XELWideString(u"/books/"), config, nullptr, noScan), 3);
    EXPECT_EQ(window.lastMaximum, 5) << "the progress counts every record";
    // Read one at a time, never made.
    EXPECT_EQ(XELOptChildrenUnparsed(*config.Find(kConfigBookRecords)), leftAsBytes);
    std::vector<std::string> seen;
    for (XELLibraryFile* b = library.firstBook; b != nullptr; b = b->nextBook)
      seen.push_back(win::Utf16ToUtf8(b->path.View()) + " " + win::Utf16ToUtf8(b->title.View()) + " " +
                     std::to_string(b->fileSize) + " " + win::Utf16ToUtf8(b->author.View()));
    return seen;
  };
  const std::vector<std::string> lazy = books(true);
  EXPECT_EQ(lazy, books(false));
  // The titles A, B and E and the sizes 1000, 1001 and 1004 belong to the records at positions 0,
  // 1 and 4. This shows that skipping the two refused records did not shift the fields of the one
  // after them.
  EXPECT_EQ(lazy, (std::vector<std::string>{"/books/b.qlb Title A 1000 Surname Given",
                                            "/books/a.qlb Title B 1001 Surname Given",
                                            "/books/c.qlb Title E 1004 Surname Given"}));
}
