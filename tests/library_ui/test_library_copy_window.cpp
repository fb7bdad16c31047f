// "Copy the Books" in the library window (offscreen): run from its menu item
// with the grid focused, the chosen books land in the picked folder with a
// Global.cfg, and connecting that folder shows the same books.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <memory>

#include "../import/import_test_util.h"
#include "../windows/windows_test_app.h"
#include "XEL_CollectionDatabase.h"
#include "XEL_LibraryCollections.h"
#include "library_ui/windows/TQV_Library.h"
#include "library_ui/windows/TQV_Mount.h"
#include "platform/win/win_text.h"

namespace {

// A fresh directory under the system's temporary path, deleted with everything in it when the
// object goes. Keep it as one object: a copy would share the path, and whichever went first would
// delete the directory under the other.
struct Folder {
  std::string path;
  Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "xelcopywinXXXXXX").string();
    // mkdtemp overwrites the six X in place with a unique ending and creates the directory, hence
    // the writable buffer.
    path = mkdtemp(pattern.data());
    // The closing slash lets the tests append relative names directly, as in path +
    // "books/Alpha.qlb".
    path += "/";
  }
  ~Folder() { std::filesystem::remove_all(path); }
};

XELWideString W(const std::string& s) {
  return XELWideString(win::Utf8ToUtf16(s));
}

// Four records are marked, three in the main collection and one in an index collection. The
// command must copy only the three, and the folder it filled must connect as a collection of its
// own with the same titles.
TEST(CopyTheBooksWindow, CopiesTheSelectedBooksAndTheFolderConnects) {
  WindowsTestApp();
  // Declared before the window, so the window is destroyed first and the files go after it.
  Folder dir;
  auto window = std::make_unique<TQV_Library>();
  auto* main = new XELLibraryCollection(window->Library, XELLibraryCollection::kMain, XELWideString(u"MAIN"));
  std::filesystem::create_directories(dir.path + "books");
  std::filesystem::create_directories(dir.path + "out");
  for (const char* title : {"Alpha", "Beta", "Gamma"}) {
    // The stream is a temporary, closed at the end of the statement, so the content is on disk
    // before the record that names the file is made.
    std::ofstream(dir.path + "books/" + title + ".qlb") << "content of " << title;
    XELOpt record;
    record.SetText(kPubInfoTitle, W(title));
    // The test keeps no pointer to the record; it is reached below through the library's firstBook
    // and nextBook chain.
    new XELLibraryFile(window->Library, &record, main, "10", W(dir.path + "books/" + title + ".qlb"));
  }
  // A book of an index database is never copied.
  auto* index = new XELLibraryCollection(window->Library, XELLibraryCollection::kOutsideIndex, XELWideString(u"Idx"));
  XELOpt other;
  other.SetText(kPubInfoTitle, W("Indexed"));
  // The record points at Alpha's file, which exists, so a count of three copies below cannot be
  // put down to a missing source.
  new XELLibraryFile(window->Library, &other, index, "10", W(dir.path + "books/Alpha.qlb"));
  window->show();
  vcl::ProcessMessages();
  window->RefreshCurrentNode();
  vcl::ProcessMessages();
  // With persistent selection on, the marked flag chooses the books and not the selected rows, so
  // the loop below marks all four, the index book included.
  window->SetPersistentSelection(true);
  std::int32_t marked = 0;
  for (XELLibraryFile* b = window->Library.firstBook; b != nullptr; b = b->nextBook) {
    b->marked = true;
    ++marked;
  }
  ASSERT_EQ(marked, 4);
  FileDialogs folders;
  folders.answers = {{dir.path + "out"}};
  // A reference and not a copy, so it shows the titles of dialogs asked for later on.
  const auto& picks = folders.titles;
  // With the focus elsewhere the command does nothing.
  window->TntPageControl->setFocus();
  window->MenuItems[kCmdCopyBooks]->trigger();
  EXPECT_TRUE(picks.empty());
  window->DrawGrid1->setFocus();
  vcl::ProcessMessages();
  // Checked first because the command depends on the focus: without it, a focus that never arrived
  // would look like a copy that failed.
  ASSERT_TRUE(window->DrawGrid1->hasFocus());
  window->MenuItems[kCmdCopyBooks]->trigger();
  vcl::ProcessMessages();
  // Exactly one title: the run without the focus added none.
  EXPECT_EQ(picks, std::vector<QString>{QStringLiteral("Select the destination directory")});

  std::size_t copies = 0;
  // Global.cfg lies in the same folder, so only the .qlb files are counted; each comparison adds 0
  // or 1.
  for (const auto& e : std::filesystem::directory_iterator(dir.path + "out")) copies += e.path().extension() == ".qlb";
  EXPECT_EQ(copies, 3u);
  // Connecting the folder shows the same three books, records found by name.
  XELLibraryScanOptions options;
  const std::int32_t books = XELConnectCollection(window->Library, XELLibraryCollection::kOutsideFolder, W("Copied"),
                                                  W(dir.path + "out"), options);
  EXPECT_EQ(books, 3);
  std::vector<std::string> titles;
  XELLibraryCollection* copied = XELFindCollectionNamed(window->Library, u"Copied");
  // The first records carry the same titles, so the books are filtered by collection, then sorted
  // because their order in the chain is not what is tested.
  for (XELLibraryFile* b = window->Library.firstBook; b != nullptr; b = b->nextBook)
    if (b->collection == copied) titles.push_back(win::Utf16ToUtf8(b->title.View()));
  std::sort(titles.begin(), titles.end());
  EXPECT_EQ(titles, (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
  window->hide();
}

// A main collection, an outside library folder "Shelf" and an index
// database, each with books whose files hold distinct bytes.
class CopyCommands : public ::testing::Test {
 protected:
  // Idx and Home get no books. They are there for the collection dialog, whose list must leave out
  // or offer them according to their kind.
  void SetUp() override {
    WindowsTestApp();
    window = std::make_unique<TQV_Library>();
    XELLibrary& library = window->Library;
    main = new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"MAIN"));
    shelf = new XELLibraryCollection(library, XELLibraryCollection::kOutsideFolder, XELWideString(u"Shelf"));
    new XELLibraryCollection(library, XELLibraryCollection::kOutsideIndex, XELWideString(u"Idx"));
    home = new XELLibraryCollection(library, XELLibraryCollection::kMyHomeLib, XELWideString(u"Home"));
    for (const char* d : {"books", "shelf", "out"}) std::filesystem::create_directories(dir.path + d);
    window->BooksFolder = W(dir.path + "books/");
    // The word lists differ in text and length, so a comparison of file contents tells the books
    // apart. The first word also becomes the record's title.
    Make("books/Alpha.qlb", main, {u"Alpha", u"text"});
    Make("shelf/Gamma.qlb", shelf, {u"Gamma", u"words", u"here"});
    Make("shelf/Delta.qlb", shelf, {u"Delta", u"other", u"words", u"again"});
    window->show();
    vcl::ProcessMessages();
    window->RefreshCurrentNode();
    vcl::ProcessMessages();
    // Every folder dialog is answered with the out folder.
    folders.answers.assign(8, {dir.path + "out"});
  }
  // The window is destroyed here and not with the members: folders is declared after it and would
  // otherwise go first. The collection pointers must not be used after this.
  void TearDown() override {
    window->hide();
    window.reset();
  }
  // Writes a book file and adds a record with the same path. The words must not be empty, as the
  // first one is taken for the title.
  XELLibraryFile* Make(const std::string& name, XELLibraryCollection* collection,
                       const std::vector<std::u16string>& words) {
    importtest::MakeQlb(dir.path + name, words);
    XELOpt record;
    record.SetText(kPubInfoTitle, XELWideString(words[0]));
    return new XELLibraryFile(window->Library, &record, collection, "10", W(dir.path + name));
  }
  // Runs the menu item; `answer` acts in the collection dialog when it shows
  // (it is cancelled when `answer` leaves it open).
  void Run(std::int32_t entry, const std::function<void()>& answer) {
    shown = 0;
    // Queued before the trigger so that it can fire while the dialog is open. With no dialog it
    // fires at the latest in ProcessMessages, returns early and leaves shown at 0. It holds
    // references to Run's arguments, so it has to run before Run returns.
    QTimer::singleShot(0, [&] {
      if (QV_UnMount == nullptr || !QV_UnMount->isVisible()) return;
      ++shown;
      // The title and the names are taken before the answer, which may close the dialog.
      title = QV_UnMount->windowTitle().toStdString();
      offered.clear();
      for (int i = 0; i < QV_UnMount->TntComboBoxName->count(); ++i)
        offered.push_back(QV_UnMount->TntComboBoxName->itemText(i).toStdString());
      answer();
      if (QV_UnMount->isVisible()) QV_UnMount->BitBtnCancel->click();
    });
    window->MenuItems[entry]->trigger();
    vcl::ProcessMessages();
  }
  // On a combo box that cannot be edited, setCurrentText with an unknown name changes nothing, so
  // OK would then take the entry that was current.
  void Choose(const char* name) {
    QV_UnMount->TntComboBoxName->setCurrentText(QString::fromUtf8(name));
    QV_UnMount->BitBtnOK->click();
  }
  // Read in binary to get the bytes as stored; a file that cannot be opened gives an empty string.
  static std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Contents and not names, sorted, so the result does not depend on how the copies are named or
  // on the directory's order. Sources sorts the same way, which lets the two be compared directly.
  std::vector<std::string> Out() const {
    std::vector<std::string> contents;
    for (const auto& e : std::filesystem::directory_iterator(dir.path + "out"))
      if (e.path().extension() == ".qlb") contents.push_back(Bytes(e.path().string()));
    std::sort(contents.begin(), contents.end());
    return contents;
  }
  std::vector<std::string> Sources(std::initializer_list<const char*> names) const {
    std::vector<std::string> contents;
    for (const char* n : names) contents.push_back(Bytes(dir.path + n));
    std::sort(contents.begin(), contents.end());
    return contents;
  }
  Folder dir;
  std::unique_ptr<TQV_Library> window;
  XELLibraryCollection *main = nullptr, *shelf = nullptr, *home = nullptr;
  // How many folder dialogs showed.
  std::size_t Picks() const { return folders.titles.size(); }
  FileDialogs folders;
  int shown = 0;
  std::string title;
  std::vector<std::string> offered;
};

TEST_F(CopyCommands, FromTheCollectionCopiesTheChosenBooksOfThatCollectionOnly) {
  ASSERT_TRUE(window->MenuItems[kCmdCopyBooksCollection]->isEnabled());
  window->SetPersistentSelection(true);
  // Alpha of the main collection is marked too, so its absence from the out folder is due to the
  // collection chosen in the dialog.
  for (XELLibraryFile* b = window->Library.firstBook; b != nullptr; b = b->nextBook) b->marked = true;

  // Focus in a tree: no dialog, nothing copied.
  window->TntPageControl->setFocus();
  Run(kCmdCopyBooksCollection, [] {});
  EXPECT_EQ(shown, 0);
  EXPECT_EQ(Picks(), 0u);

  window->DrawGrid1->setFocus();
  vcl::ProcessMessages();
  // Cancelled: no folder asked for.
  Run(kCmdCopyBooksCollection, [] {});
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(title, "Select Collection");
  EXPECT_EQ(offered, (std::vector<std::string>{"MAIN", "Shelf"})) << "kinds 0 and 1 only";
  EXPECT_EQ(Picks(), 0u);

  // The window is active again once the dialog has gone.
  window->activateWindow();
  window->DrawGrid1->setFocus();
  vcl::ProcessMessages();
  ASSERT_TRUE(window->DrawGrid1->hasFocus());
  Run(kCmdCopyBooksCollection, [this] { Choose("Shelf"); });
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(Picks(), 1u);
  EXPECT_EQ(Out(), Sources({"shelf/Gamma.qlb", "shelf/Delta.qlb"})) << "the shelf's two books, byte for byte";
  EXPECT_TRUE(std::filesystem::exists(dir.path + "out/Global.cfg"));
}

TEST_F(CopyCommands, FromTheExternalLibraryFolderBringsTheSelectedBooksIntoTheMainCollection) {
  ASSERT_TRUE(window->MenuItems[kCmdCopyFromExtLibrary]->isEnabled());
  // Without persistent selection: the selected rows; Alpha (main) and
  // Delta (shelf) are selected, so only Delta is brought in.
  for (XELLibraryFile* b : window->Library.rows)
    b->selected = b->title.View() == u"Alpha" || b->title.View() == u"Delta";
  // Read before the command runs, to show afterwards that the source file was not touched.
  const std::string delta = Bytes(dir.path + "shelf/Delta.qlb");
  // No focus condition: the focus stays in the trees.
  window->TntPageControl->setFocus();
  Run(kCmdCopyFromExtLibrary, [this] { Choose("Shelf"); });
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(title, "Select External Library");
  EXPECT_EQ(offered, (std::vector<std::string>{"Shelf", "Home"})) << "kinds 1 and 3 only";

  std::vector<XELLibraryFile*> added;
  std::int32_t shelfBooks = 0;
  for (XELLibraryFile* b = window->Library.firstBook; b != nullptr; b = b->nextBook) {
    // The new record is recognised as a book of the main collection other than Alpha, the only one
    // it held before.
    if (b->collection == main && b->title.View() != u"Alpha") added.push_back(b);
    shelfBooks += b->collection == shelf;
  }
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(shelfBooks, 2) << "the outside collection keeps its books";
  const std::string copy = win::Utf16ToUtf8(added[0]->path.View());
  // rfind limited to position 0 tests whether the path starts with the books folder.
  EXPECT_EQ(copy.rfind(dir.path + "books/", 0), 0u) << copy;
  EXPECT_EQ(Bytes(dir.path + "shelf/Delta.qlb"), delta) << "the outside book is left as it was";
  // The copy is the book (its record then written into it): its text stays.
  const std::string copied = Bytes(copy);
  // Writing the record changes the file, so equal bytes cannot be asked for; half the source's
  // size is a loose lower bound that an emptied file would miss.
  EXPECT_GE(copied.size(), delta.size() / 2);
  EXPECT_EQ(copied.compare(0, 16, "XELContainer 1.0"), 0);
  EXPECT_FALSE(added[0]->modified) << "saved once the copies are in";

  // Cancelled: nothing more.
  Run(kCmdCopyFromExtLibrary, [] {});
  std::int32_t books = 0;
  for (XELLibraryFile* b = window->Library.firstBook; b != nullptr; b = b->nextBook) ++books;
  // Three books from SetUp and the one brought in; the cancelled run adds none.
  EXPECT_EQ(books, 4);
}

}  // namespace
