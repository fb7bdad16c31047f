// Outside collections: the recent lists and their captions, the connect and
// disconnect dialogs' checks, and the Collections menu of the library
// window driven through its own menu items and dialog buttons (offscreen).
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <memory>

#include "../windows/windows_test_app.h"
#include "XEL_CollectionDatabase.h"
#include "XEL_LibraryCollections.h"
#include "library_ui/windows/TQV_Library.h"
#include "library_ui/windows/TQV_Mount.h"
#include "library_ui_test_util.h"
#include "platform/win/win_text.h"

namespace {

XELWideString W(const std::string& s) {
  return XELWideString(win::Utf8ToUtf16(s));
}

// A new folder for one test, removed with all its contents when the object goes. The path ends in
// "/", so the tests can append a file name directly.
struct TempFolder {
  std::string path;
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "xelcollXXXXXX").string();
    // mkdtemp writes the final letters over the X's, so it needs a buffer it may change. It
    // returns a pointer into that buffer, and the assignment copies the text before the buffer is
    // gone.
    path = mkdtemp(pattern.data());
    path += "/";
  }
  ~TempFolder() { std::filesystem::remove_all(path); }
};

// Lists the ids in their stored order, which is what the tests compare. A list that does not exist
// gives an empty vector.
std::vector<std::uint32_t> Ids(const XELOpt& options, std::uint32_t list) {
  std::vector<std::uint32_t> ids;
  const XELOpt* l = options.Find(list);
  for (XELOpt* e = l != nullptr ? l->FirstChild() : nullptr; e != nullptr; e = l->NextChild(e)) ids.push_back(e->Id());
  return ids;
}

// An index database of `titles.size()` books, written by the writer.
void WriteIndex(const std::string& path, const std::vector<std::u16string>& titles) {
  // The books live in a library of their own, so nothing reaches the library under test except
  // through the written file.
  XELLibrary scratch;
  auto* c = new XELLibraryCollection(scratch, XELLibraryCollection::kMain, XELWideString(u"MAIN"));
  XELCollectionDatabaseWriter writer;
  for (std::size_t i = 0; i < titles.size(); ++i) {
    XELOpt record;
    record.SetText(kPubInfoTitle, XELWideString(titles[i]));
    // No file stands behind these paths; the writer needs only the records. Book i gets the name
    // book0.qlb, book1.qlb and so on, which a connected index later shows as its path.
    auto* book = new XELLibraryFile(scratch, &record, c, "10", W("/far/book" + std::to_string(i) + ".qlb"));
    writer.Add(*book);
  }
  writer.Write(W(path));
}

std::vector<std::u16string> Titles(const XELLibrary& library, const XELLibraryCollection* c) {
  std::vector<std::u16string> out;
  // The library keeps one chain for the books of all its collections, so they are filtered here;
  // the order is that of the chain.
  for (XELLibraryFile* b = library.firstBook; b != nullptr; b = b->nextBook)
    if (b->collection == c) out.emplace_back(b->title.View());
  return out;
}

std::vector<QString> Captions(QMenu* menu) {
  std::vector<QString> out;
  for (QAction* a : menu->actions()) out.push_back(a->text());
  return out;
}

}  // namespace

TEST(RecentLists, SixteenEntriesIdsOnlyGrowOldestGoesFirst) {
  XELOpt options;
  // Nineteen entries get the ids 0 to 18. Only sixteen may stay, so 0, 1 and 2 are pushed out and
  // 3 to 18 remain: ids are not renumbered when the oldest goes.
  for (int i = 0; i < 19; ++i)
    XELAddRecentEntry(options, kRecentLibraries, XELRecentEntryText(u"/f/", u"n" + std::u16string(1, u'a' + i)));
  std::vector<std::uint32_t> expected;
  for (std::uint32_t id = 3; id <= 18; ++id) expected.push_back(id);
  EXPECT_EQ(Ids(options, kRecentLibraries), expected);
  // No duplicate check: the same value twice is two entries.
  XELAddRecentEntry(options, kRecentDatabases, XELRecentEntryText(u"/x.cfg", u"X"));
  XELAddRecentEntry(options, kRecentDatabases, XELRecentEntryText(u"/x.cfg", u"X"));
  EXPECT_EQ(Ids(options, kRecentDatabases), (std::vector<std::uint32_t>{0, 1}));
  // Removing, also what is not there.
  EXPECT_TRUE(XELRemoveRecentEntry(options, kRecentDatabases, 0));
  // The entry went with the line before, and the list of the next check was never made. Both
  // answer false instead of failing.
  EXPECT_FALSE(XELRemoveRecentEntry(options, kRecentDatabases, 0));
  EXPECT_FALSE(XELRemoveRecentEntry(options, kRecentMyHomeLib, 0));
  // After removing the newest the next id is the highest left + 1.
  EXPECT_TRUE(XELRemoveRecentEntry(options, kRecentLibraries, 18));
  // The ids left run from 3 to 17, so 18 is handed out a second time. An id names an entry only as
  // long as the entry exists.
  EXPECT_EQ(XELAddRecentEntry(options, kRecentLibraries, XELRecentEntryText(u"/g/", u"G")), 18u);
}

// The parts are separated by LF with the name last in the value, but a menu shows the most telling
// part first. With two parts that is the name, with three the middle part. Only the first two LFs
// separate; a later one stays in the text.
TEST(RecentLists, CaptionsAndMenuOrder) {
  const struct {
    std::u16string value;
    bool item;
    std::u16string caption;
  } cases[] = {
      {u"/books/\nShelf", true, u"Shelf - /books/"},
      {u"/lib/\n/cat/a.inpx\nHome", true, u"/cat/a.inpx - /lib/ - Home"},
      {u"no separator", false, u""},
      {u"\n", true, u" - "},
      {u"/p/\nname\nwith\nmore", true, u"name - /p/ - with\nmore"},
      {u"/p/\nКнига", true, u"Книга - /p/"},  // shown in Unicode, no code-page loss
  };
  for (const auto& c : cases) {
    std::u16string caption;
    EXPECT_EQ(XELRecentCaption(c.value, caption), c.item);
    // The caption is compared only for values that give an item.
    if (c.item) {
      EXPECT_EQ(caption, c.caption);
    }
  }
  XELOpt options;
  XELAddRecentEntry(options, kRecentLibraries, XELWideString(u"/a/\nA"));
  // This entry has no LF. It uses up id 1 but is left out of the menu, so position and id drift
  // apart: the two items carry the ids 2 and 0, newest first. A click must therefore go by the id
  // of the item.
  XELAddRecentEntry(options, kRecentLibraries, XELWideString(u"broken"));
  XELAddRecentEntry(options, kRecentLibraries, XELWideString(u"/c/\nC"));
  std::vector<XELRecentItem> items = XELRecentMenuItems(options, kRecentLibraries);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].id, 2u);
  EXPECT_EQ(items[0].caption, u"C - /c/");
  EXPECT_EQ(items[1].id, 0u);
  // A list that was never written gives no items rather than an error.
  EXPECT_TRUE(XELRecentMenuItems(options, kRecentDatabases).empty());
}

TEST(RecentLists, ReconnectMovesTheEntryAndAConnectedNameStops) {
  TempFolder dir;
  WriteIndex(dir.path + "one.cfg", {u"A", u"B"});
  XELLibrary library;
  // The constructor links the collection into the library, where firstCollection finds it, so the
  // pointer is not kept here.
  new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"MAIN"));
  // The four entries get the ids 0 to 3 in this order: a good index, a file that is gone, a name
  // already connected and a value without a separator.
  XELAddRecentEntry(library.options, kRecentDatabases,
                    XELRecentEntryText(win::Utf8ToUtf16(dir.path + "one.cfg"), u"One"));
  XELAddRecentEntry(library.options, kRecentDatabases, XELRecentEntryText(u"/gone.cfg", u"Gone"));
  XELAddRecentEntry(library.options, kRecentDatabases, XELRecentEntryText(u"/x.cfg", u"MAIN"));
  XELAddRecentEntry(library.options, kRecentDatabases, XELWideString(u"no separator"));

  // Counts the calls of the function that runs just before a connection is tried, which tells a
  // refused entry from one that was tried and failed.
  int before = 0;
  auto count = [&] { ++before; };
  // A name that is connected (the main collection's too), an entry without
  // LF, a missing entry: nothing happens, not even the pause before.
  EXPECT_EQ(XELConnectRecentEntry(library, kRecentDatabases, 2, {}, count), -1);
  EXPECT_EQ(XELConnectRecentEntry(library, kRecentDatabases, 3, {}, count), -1);
  EXPECT_EQ(XELConnectRecentEntry(library, kRecentDatabases, 9, {}, count), -1);
  EXPECT_EQ(before, 0);
  // A file that is gone connects nothing and the entry stays where it was.
  EXPECT_EQ(XELConnectRecentEntry(library, kRecentDatabases, 1, {}, count), 0);
  EXPECT_EQ(before, 1);
  // The main collection is still the last one, so the failed try left no empty collection behind.
  EXPECT_EQ(library.firstCollection->next, nullptr);
  EXPECT_EQ(Ids(library.options, kRecentDatabases), (std::vector<std::uint32_t>{0, 1, 2, 3}));

  // Entry 0 is the file written above with two books, hence 2.
  EXPECT_EQ(XELConnectRecentEntry(library, kRecentDatabases, 0, {}, count), 2);
  XELLibraryCollection* one = library.firstCollection->next;
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->kind, XELLibraryCollection::kOutsideIndex);
  EXPECT_EQ(one->name.View(), u"One");
  EXPECT_EQ(Titles(library, one), (std::vector<std::u16string>{u"A", u"B"}));
  // The index's books are its records' keys.
  EXPECT_EQ(library.lastBook->path.View(), u"book1.qlb");
  // The entry is now the newest.
  EXPECT_EQ(Ids(library.options, kRecentDatabases), (std::vector<std::uint32_t>{1, 2, 3, 4}));
  XELWideString value;
  ASSERT_TRUE(XELFindRecentEntry(library.options, kRecentDatabases, 4, value));
  EXPECT_EQ(value.View(), win::Utf8ToUtf16(dir.path + "one.cfg") + u"\nOne");
  // Connected now: a second click does nothing.
  EXPECT_EQ(XELConnectRecentEntry(library, kRecentDatabases, 4, {}, count), -1);
  // Disconnected, it connects again.
  EXPECT_TRUE(XELDisconnectCollection(library, XELLibraryCollection::kOutsideIndex, u"One"));
  // The main collection has no books here, so the count falls from 2 to 0.
  EXPECT_EQ(library.bookCount, 0);
  EXPECT_EQ(XELConnectRecentEntry(library, kRecentDatabases, 4, {}, count), 2);
  // The newest entry goes before the new one is numbered: it keeps its id.
  EXPECT_EQ(Ids(library.options, kRecentDatabases), (std::vector<std::uint32_t>{1, 2, 3, 4}));
}

TEST(Collections, AnotherInstallationsConfigurationGivesOnlyItsRecords) {
  TempFolder dir;
  XELOpt config;
  // Settings beside the record list, one of them nested two levels deep. They are there to show
  // that connecting reads only the records.
  config.SetInt(517, 3);
  config.SetText(18, XELWideString(u"last.qlb"));
  config.FindOrAdd(1795)->FindOrAdd(288)->SetText(0, XELWideString(u"/x/\nY"));
  XELOpt* records = config.FindOrAdd(kCollectionRecordList);
  // The ids are given out of order on purpose. The titles take the last digit of the id, so 3, 7
  // and 12 come back as T3, T7 and T2.
  for (std::uint32_t id : {7u, 3u, 12u}) {
    // The value of a record is the book's file name; its other data, such as the title, hang below
    // it as children.
    XELOpt* r =
        records->SetText(id, XELWideString(u"b" + std::u16string(1, u'0' + static_cast<char16_t>(id % 10)) + u".qlb"));
    r->SetText(kPubInfoTitle, XELWideString(u"T" + std::u16string(1, u'0' + static_cast<char16_t>(id % 10))));
  }
  XELWriteCollectionDatabase(W(dir.path + "Global.cfg"), config);
  XELLibrary library;
  XELLibraryCollection* made = nullptr;
  // The last argument receives the new collection, and the return value is the number of books,
  // one for each of the three records.
  EXPECT_EQ(XELConnectCollection(library, XELLibraryCollection::kOutsideIndex, XELWideString(u"Other"),
                                 W(dir.path + "Global.cfg"), {}, &made),
            3);
  ASSERT_NE(made, nullptr);
  // In id order, and nothing else of that configuration reaches the library.
  EXPECT_EQ(Titles(library, made), (std::vector<std::u16string>{u"T3", u"T7", u"T2"}));
  // The library's own options are still empty, so none of the settings above was carried over.
  EXPECT_EQ(library.options.ChildCount(), 0);
  // A folder without books connects nothing and leaves no collection.
  TempFolder empty;
  EXPECT_EQ(XELConnectCollection(library, XELLibraryCollection::kOutsideFolder, XELWideString(u"E"), W(empty.path), {}),
            0);
  // The collection made for the empty folder is gone again, so the earlier one is still the last
  // in the chain.
  EXPECT_EQ(made->next, nullptr);
}

TEST(Collections, DisconnectRemovesOnlyTheChosenCollectionsBooks) {
  XELLibrary library;
  auto* main = new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"MAIN"));
  auto* a = new XELLibraryCollection(library, XELLibraryCollection::kOutsideFolder, XELWideString(u"Shelf"));
  auto* b = new XELLibraryCollection(library, XELLibraryCollection::kOutsideFolder, XELWideString(u"Other"));
  // The books are filed in turns, M, A1, B1, A2, so the ones to remove do not lie side by side in
  // the chain and it has to be mended in two places.
  libuitest::Book(library, main, u"M");
  libuitest::Book(library, a, u"A1");
  libuitest::Book(library, b, u"B1");
  libuitest::Book(library, a, u"A2");
  std::vector<std::int32_t> positions;
  // Same name, other kind: nothing.
  EXPECT_FALSE(XELDisconnectCollection(library, XELLibraryCollection::kOutsideIndex, u"Shelf"));
  EXPECT_FALSE(XELDisconnectCollection(library, XELLibraryCollection::kOutsideFolder, u"shelf"));
  // The callback gets positions 0 to 3, one for each of the four books the library held, so it
  // reports progress through the whole chain and not just the two removals.
  EXPECT_TRUE(XELDisconnectCollection(library, XELLibraryCollection::kOutsideFolder, u"Shelf",
                                      [&](std::int32_t p) { positions.push_back(p); }));
  EXPECT_EQ(positions, (std::vector<std::int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(library.bookCount, 2);
  EXPECT_EQ(library.firstCollection, main);
  // The chain now leads from the main collection directly to the one behind the removed one.
  EXPECT_EQ(main->next, b);
  EXPECT_EQ(Titles(library, b).size(), 1u);
  // The mask has one bit for a kind, and bit 1 stands for outside folders. Of the two there were,
  // one is left.
  EXPECT_EQ(XELCollectionNamesByMask(library, 1 << 1).size(), 1u);
}

// ---------------------------------------------------------------------------
// The dialogs.

class CollectionDialogs : public ::testing::Test {
 protected:
  // One collection of each of three kinds is connected, so a name can clash with any of them and
  // the masks have something to choose from.
  void SetUp() override {
    WindowsTestApp();
    new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"MAIN"));
    new XELLibraryCollection(library, XELLibraryCollection::kOutsideIndex, XELWideString(u"Index"));
    new XELLibraryCollection(library, XELLibraryCollection::kOutsideFolder, XELWideString(u"Shelf"));
    mount = std::make_unique<TQV_Mount>();
    mount->Library = &library;
    unmount = std::make_unique<TQV_UnMount>();
    unmount->Library = &library;
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // a test looks at it.
    std::ofstream(dir.path + "list.txt") << "x";
  }
  // The library is declared before the dialogs and so destroyed after them, because they hold a
  // plain pointer to it.
  XELLibrary library;
  TempFolder dir;
  std::unique_ptr<TQV_Mount> mount;
  std::unique_ptr<TQV_UnMount> unmount;
};

TEST_F(CollectionDialogs, MountChecksNameAndPathByMode) {
  const std::string folder = dir.path, file = dir.path + "list.txt";
  // The folder and file paths are real, so a refusal comes from the rule a case is about. Name
  // checks ignore outer blanks but respect case, and the path has to be of the sort the mode asks
  // for.
  const struct {
    bool folderMode;
    std::string name, path;
    bool ok;
  } cases[] = {
      {true, "Shelf", folder, false},   // exactly a connected name
      {true, "shelf", folder, true},    // other case
      {true, "MAIN", folder, false},    // the main collection counts
      {true, "  New  ", folder, true},  // trimmed
      {true, "   ", folder, false},     // blanks only
      {true, "New", "   ", false},      // blank path
      {true, "New", folder, true},      // with its trailing "/"
      {true, "New", folder.substr(0, folder.size() - 1), true},
      {true, "New", file, false},  // a file is no folder
      {true, "New", folder + "none/", false},
      {false, "New", file, true},     // any extension typed by hand
      {false, "New", folder, false},  // a folder is no file
      {false, "New", "\t" + file + " ", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " | " + c.path);
    // The mode must be set before FormShow, which takes the window title from it.
    mount->FolderMode = c.folderMode;
    mount->FormShow();
    // FormShow empties both fields, so what the case before typed cannot carry over and OK starts
    // disabled.
    EXPECT_FALSE(mount->BitBtnOK->isEnabled());
    EXPECT_EQ(mount->windowTitle(), c.folderMode ? "Connect External Library" : "Connect External Database");
    // Setting the text runs the same change handler as typing does, and that handler decides about
    // OK, so no further event is needed.
    mount->TntEditName->setText(QString::fromStdString(c.name));
    mount->TntEditPath->setText(QString::fromStdString(c.path));
    EXPECT_EQ(mount->BitBtnOK->isEnabled(), c.ok);
  }
  // What the caller reads: the trimmed texts, cut at a NUL.
  mount->TntEditName->setText(QString::fromStdU16String(std::u16string(u" Shelf 2\0rest", 13)));
  EXPECT_EQ(mount->CollectionName.View(), u"Shelf 2");
}

TEST_F(CollectionDialogs, MountBrowseEscAndResults) {
  mount->FolderMode = true;
  int picks = 0;
  QString answer;
  // Stands in for the system's picker. It returns the current value of `answer`, and an empty
  // answer means that the picker was cancelled.
  mount->PickPath = [&](bool folder, const QString& title) {
    ++picks;
    EXPECT_TRUE(folder);
    EXPECT_EQ(title, "Select the library directory");
    EXPECT_TRUE(mount->Browsing);
    // This click comes from inside the picker. Browsing is set by then, and the click must be
    // ignored, or the picker would call itself without end.
    mount->Button1Click();  // a second click while the picker is open
    return answer;
  };
  mount->FormShow();
  mount->TntEditName->setText("Typed");
  mount->TntEditPath->setText("kept");
  mount->Button1Click();  // cancelled
  EXPECT_EQ(picks, 1);
  EXPECT_EQ(mount->TntEditPath->text(), "kept");
  // The flag has to be cleared after a cancelled pick too, or the button would stay dead.
  EXPECT_FALSE(mount->Browsing);
  answer = QString::fromStdString(dir.path);
  mount->Button1Click();
  EXPECT_EQ(picks, 2);
  // The picked folder goes into the path field and runs its check; with the name typed before, OK
  // becomes available without another key.
  EXPECT_EQ(mount->TntEditPath->text(), answer);
  EXPECT_TRUE(mount->BitBtnOK->isEnabled());

  // Shown modally: Esc does not close it, OK does; the members stay.
  int result = -1;
  // Queued first, because ShowModal returns only after the dialog has closed; the callback runs
  // inside its event loop.
  QTimer::singleShot(0, [&] {
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(mount->TntEditName, &esc);
    // Had Esc closed the dialog, the fields set next would belong to a closed window and the
    // result would not be mrOk.
    EXPECT_TRUE(mount->isVisible());
    mount->TntEditName->setText("Shelf B");
    mount->TntEditPath->setText(QString::fromStdString(dir.path));
    mount->BitBtnOK->click();
  });
  result = mount->ShowModal();
  EXPECT_EQ(result, TQV_Mount::mrOk);
  EXPECT_EQ(mount->CollectionName.View(), u"Shelf B");
  EXPECT_EQ(mount->TntEditPath->text().toStdString(), dir.path);
  // The next showing starts empty.
  QTimer::singleShot(0, [&] {
    EXPECT_TRUE(mount->TntEditPath->text().isEmpty());
    EXPECT_FALSE(mount->BitBtnOK->isEnabled());
    mount->BitBtnCancel->click();
  });
  EXPECT_EQ(mount->ShowModal(), TQV_Mount::mrCancel);
  // Emptying the edits at the showing ran their change handler.
  EXPECT_TRUE(mount->CollectionName.IsEmpty());
}

// A bit is 1 shifted by the kind: 1 is the main collection, 2 an outside folder, 4 an outside
// index. A mask of 3 therefore gives MAIN and Shelf.
TEST_F(CollectionDialogs, UnMountOffersTheKindsOfTheMask) {
  const struct {
    std::int32_t mask;
    std::vector<QString> names;
  } cases[] = {
      {1 << 1, {"Shelf"}},    {1 << 2, {"Index"}},
      {1 << 3, {}},           {0, {}},
      {3, {"MAIN", "Shelf"}}, {7, {"MAIN", "Index", "Shelf"}},
  };
  // With 7 the names come in the order of the library's chain, Index before Shelf, and not in the
  // order of the bits. If no kind fits, the list has no current entry and OK stays disabled.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mask);
    unmount->KindMask = c.mask;
    unmount->FormShow();
    std::vector<QString> names;
    for (int i = 0; i < unmount->TntComboBoxName->count(); ++i) names.push_back(unmount->TntComboBoxName->itemText(i));
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(unmount->BitBtnOK->isEnabled(), !c.names.empty());
    EXPECT_EQ(unmount->TntComboBoxName->currentIndex(), c.names.empty() ? -1 : 0);
    // The first name counts as chosen without a click, so OK can be pressed at once and the caller
    // reads a valid name.
    if (!c.names.empty()) {
      EXPECT_EQ(unmount->CollectionName.View(), c.names[0].toStdU16String());
    }
  }
  const char* captions[] = {"Disconnect External Library", "Disconnect External Database", "Select External Library",
                            "Select Collection"};
  // The caption follows its own number and not the mask, which still holds 7 from the loop above.
  for (int n = 0; n < 4; ++n) {
    unmount->CaptionNumber = n;
    unmount->FormShow();
    EXPECT_EQ(unmount->windowTitle(), captions[n]);
  }
  EXPECT_EQ(unmount->TntComboBoxName->width(), 300);
}

// ---------------------------------------------------------------------------
// The window's Collections menu.

class CollectionMenus : public ::testing::Test {
 protected:
  // The main collection is made before the window is shown, so the window's tree starts with it.
  // The index file has three books, and the counts below are multiples of that.
  void SetUp() override {
    WindowsTestApp();
    window = std::make_unique<TQV_Library>();
    new XELLibraryCollection(window->Library, XELLibraryCollection::kMain, XELWideString(u"MAIN"));
    WriteIndex(dir.path + "index.cfg", {u"First", u"Second", u"Third"});
    window->show();
    vcl::ProcessMessages();
  }
  void TearDown() override {
    window->hide();
    window.reset();
  }
  // Runs the action while the dialog it opens is filled and closed.
  void WithDialog(QAction* action, const std::function<void()>& fill) {
    // The fill is queued before the trigger, since the trigger blocks until the dialog is closed.
    // The messages run afterwards let the window finish what the command has left in the queue.
    QTimer::singleShot(0, fill);
    action->trigger();
    vcl::ProcessMessages();
  }
  // Connects the same index file under the given name through the menu item and the dialog, as a
  // user would. Calling it twice with different names gives two collections over one file.
  void ConnectIndex(const std::string& name) {
    WithDialog(window->MenuItems[kCmdMountExternalIndex], [&] {
      ASSERT_NE(QV_Mount, nullptr);
      EXPECT_EQ(QV_Mount->windowTitle(), "Connect External Database");
      QV_Mount->TntEditPath->setText(QString::fromStdString(dir.path + "index.cfg"));
      QV_Mount->TntEditName->setText(QString::fromStdString(name));
      QV_Mount->BitBtnOK->click();
    });
  }
  XELLibraryCollection* Named(const std::u16string& name) { return XELFindCollectionNamed(window->Library, name); }
  TempFolder dir;
  std::unique_ptr<TQV_Library> window;
};

TEST_F(CollectionMenus, MenuOrderAndFirstState) {
  // The menu is reached through one of its submenus, whose parent it is.
  auto* menu = qobject_cast<QMenu*>(window->RecentLib1->parent());
  ASSERT_NE(menu, nullptr);
  std::vector<QString> items;
  // Separators have no text of their own, so a dash stands for them in the comparison.
  for (QAction* a : menu->actions()) items.push_back(a->isSeparator() ? QString("-") : a->text());
  const std::vector<QString> expected = {"Connect External Library",
                                         "Disconnect External Library",
                                         "Recent External Libraries",
                                         "Remove from Recent External Libraries",
                                         "-",
                                         "Connect External Database",
                                         "Disconnect External Database",
                                         "Recent External Databases",
                                         "Remove from Recent External Databases",
                                         "-",
                                         "Connect MyHomeLib Library",
                                         "Disconnect MyHomeLib Library",
                                         "Recent MyHomeLib Libraries",
                                         "Remove from Recent MyHomeLib Libraries",
                                         "-"};
  // The menu may go on after the listed items. This check comes first because the next line takes
  // as many items as are expected and must not run past the end.
  ASSERT_GE(items.size(), expected.size());
  EXPECT_EQ(std::vector<QString>(items.begin(), items.begin() + static_cast<long>(expected.size())), expected);
  // Connecting is possible from the start. Disconnecting needs a collection of the kind in
  // question, and the main collection does not count as one.
  EXPECT_TRUE(window->MenuItems[kCmdMountExternalLibrary]->isEnabled());
  EXPECT_TRUE(window->MenuItems[kCmdMountExternalIndex]->isEnabled());
  EXPECT_FALSE(window->MenuItems[kCmdUnMountExternalLibrary]->isEnabled());
  EXPECT_FALSE(window->MenuItems[kCmdUnMountExternalIndex]->isEnabled());
  EXPECT_FALSE(window->DisconnectaListofBooks1->isEnabled());
  EXPECT_TRUE(window->ConnectaListofBooks->isEnabled());
  // A submenu is disabled through the action that opens it, so an empty recent list cannot be
  // opened at all.
  for (QMenu* m : {window->RecentLib1, window->RemoveRecentLib1, window->RecentIndex1, window->RemoveRecentIndex1,
                   window->Recentbooklists1, window->RemovefromRecentbooklists1})
    EXPECT_FALSE(m->menuAction()->isEnabled());
}

TEST_F(CollectionMenus, ConnectDisconnectAndReconnectThroughTheMenus) {
  XELLibrary& lib = window->Library;
  ConnectIndex("Catalogue");
  XELLibraryCollection* c = Named(u"Catalogue");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(Titles(lib, c), (std::vector<std::u16string>{u"First", u"Second", u"Third"}));
  // "All books" is selected: the grid lists them.
  EXPECT_EQ(window->DrawGrid1->RowCount() - 1, 3);
  vcl::TTreeNode* collections = window->FixedNode(kNodeCollectionsRoot);
  // The main collection is item 0 and the new one follows as item 1.
  ASSERT_EQ(collections->Count(), 2);
  EXPECT_EQ(collections->Item(1)->Text, "Catalogue");
  const QString entry = QString::fromStdString("Catalogue - " + dir.path + "index.cfg");
  EXPECT_EQ(Captions(window->RecentIndex1), (std::vector<QString>{entry}));
  EXPECT_EQ(Captions(window->RemoveRecentIndex1), (std::vector<QString>{entry}));
  EXPECT_TRUE(window->MenuItems[kCmdUnMountExternalIndex]->isEnabled());
  // Only an index is connected, so the item for outside folders stays disabled.
  EXPECT_FALSE(window->MenuItems[kCmdUnMountExternalLibrary]->isEnabled());

  // The same file a second time under another name: two collections, two
  // entries, newest first.
  ConnectIndex("Copy");
  ASSERT_NE(Named(u"Copy"), nullptr);
  // The books of the second connection are added although they come from the same file: 3 + 3 = 6.
  EXPECT_EQ(lib.bookCount, 6);
  EXPECT_EQ(Captions(window->RecentIndex1).size(), 2u);
  // Only the start of the caption is compared, because the path behind it is the same for both
  // entries.
  EXPECT_EQ(Captions(window->RecentIndex1)[0].left(5), "Copy ");

  // Cancelling the disconnect dialog changes nothing but still refreshes.
  window->MenuItems[kCmdUnMountExternalIndex]->setEnabled(true);
  window->MenuItems[kCmdUnMountExternalLibrary]->setEnabled(true);
  WithDialog(window->MenuItems[kCmdUnMountExternalIndex], [&] { QV_UnMount->BitBtnCancel->click(); });
  EXPECT_EQ(lib.bookCount, 6);
  EXPECT_FALSE(window->MenuItems[kCmdUnMountExternalLibrary]->isEnabled());

  // Disconnect the first: its books and node go.
  WithDialog(window->MenuItems[kCmdUnMountExternalIndex], [&] {
    EXPECT_EQ(QV_UnMount->windowTitle(), "Disconnect External Database");
    ASSERT_EQ(QV_UnMount->TntComboBoxName->count(), 2);
    // The first collection connected is offered first and is already chosen, so OK alone
    // disconnects "Catalogue".
    EXPECT_EQ(QV_UnMount->TntComboBoxName->itemText(0), "Catalogue");
    QV_UnMount->BitBtnOK->click();
  });
  EXPECT_EQ(Named(u"Catalogue"), nullptr);
  EXPECT_EQ(lib.bookCount, 3);
  // The count is 2 once more: the main collection and "Copy", which has moved up to item 1.
  EXPECT_EQ(collections->Count(), 2);
  EXPECT_EQ(collections->Item(1)->Text, "Copy");
  EXPECT_TRUE(window->MenuItems[kCmdUnMountExternalIndex]->isEnabled());
  // Disconnecting keeps the recent lists.
  EXPECT_EQ(Captions(window->RecentIndex1).size(), 2u);

  // Clicking the entry of the connected "Copy" does nothing; the older
  // entry connects "Catalogue" again and becomes the newest.
  window->RecentIndex1->actions()[0]->trigger();
  vcl::ProcessMessages();
  EXPECT_EQ(lib.bookCount, 3);
  window->RecentIndex1->actions()[1]->trigger();  // the item is rebuilt only after the click
  vcl::ProcessMessages();
  ASSERT_NE(Named(u"Catalogue"), nullptr);
  // The three books of "Copy" and the three of the index connected again; the grid has to show
  // them without a new selection in the tree.
  EXPECT_EQ(lib.bookCount, 6);
  EXPECT_EQ(window->DrawGrid1->RowCount() - 1, 6);
  EXPECT_EQ(Captions(window->RecentIndex1)[0], entry);
  EXPECT_EQ(Captions(window->RemoveRecentIndex1)[0], entry);

  // Removing an entry through the remove submenu.
  window->RemoveRecentIndex1->actions()[0]->trigger();
  vcl::ProcessMessages();
  EXPECT_EQ(Captions(window->RecentIndex1).size(), 1u);
  EXPECT_EQ(Captions(window->RecentIndex1)[0].left(5), "Copy ");
  window->RemoveRecentIndex1->actions()[0]->trigger();
  vcl::ProcessMessages();
  // The last entry is gone, and both submenus are disabled again as in the first state.
  EXPECT_FALSE(window->RecentIndex1->menuAction()->isEnabled());
  EXPECT_FALSE(window->RemoveRecentIndex1->menuAction()->isEnabled());
  // The connections stay.
  EXPECT_EQ(lib.bookCount, 6);
}

TEST_F(CollectionMenus, MyHomeLibEntriesShowAndRemove) {
  // The entry is written straight into the options, so the menus know nothing of it until they are
  // updated by the call below.
  XELAddRecentEntry(window->Library.options, kRecentMyHomeLib, XELWideString(u"/lib/\n/cat/a.inpx\nHome"));
  window->UpdateCollectionMenus();
  // A value of three parts shows the middle one first, then the folder and the name.
  ASSERT_EQ(Captions(window->Recentbooklists1), (std::vector<QString>{"/cat/a.inpx - /lib/ - Home"}));
  EXPECT_TRUE(window->Recentbooklists1->menuAction()->isEnabled());
  EXPECT_TRUE(window->Recentbooklists1->actions()[0]->isEnabled());
  window->RemovefromRecentbooklists1->actions()[0]->trigger();
  vcl::ProcessMessages();
  EXPECT_FALSE(window->Recentbooklists1->menuAction()->isEnabled());
  // The emptied list itself stays in the options with no children, so looking it up still finds
  // something.
  EXPECT_EQ(window->Library.options.Find(kRecentMyHomeLib)->ChildCount(), 0);
}
