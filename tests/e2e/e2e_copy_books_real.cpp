// Copying books between collections in the real program, driven from the
// keyboard and mouse on an X server:
// - "Copy the Books" of a connected library folder's two books into an
//   empty folder typed into the folder picker; connecting that folder shows
//   the same two books, and the copies equal their sources byte for byte.
// - A three-line MyHomeLib catalogue connected through its dialog; its first
//   book brought in by "Copy the Books from the External Library to Main
//   Library" is imported, listed first under "Last books", and opens in the
//   reader with Enter.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

// After gtest: the X11 headers define macros gtest uses as names.
#include "e2e_real_program.h"

namespace {

namespace fs = std::filesystem;
using e2e::Slurp;

using e2e::RunProgram;

class CopyBooksReal : public e2e::RealProgram {
 protected:
  const char* FolderTag() const override { return "copybooks"; }

  // The value after `prefix` on the trace's last line that starts with it.
  std::string TraceValue(const std::string& prefix) {
    std::istringstream lines(Trace());
    std::string value;
    for (std::string line; std::getline(lines, line);) {
      const std::size_t at = line.find(prefix);
      if (at != std::string::npos) value = line.substr(at + prefix.size());
    }
    return value;
  }
  // A click on the first book row: the grid takes the focus and that row.
  void ClickFirstRow() {
    int x = 0, y = 0, row = 0;
    GridOrigin(x, y, row);
    Click(x + 40, y + row + row / 2);
    EXPECT_TRUE(LibraryTakesKeys()) << "the click gives the library the keys";
  }
  // Waits until the library window takes the keys (after a click, or when
  // a dialog of it has gone).
  bool LibraryTakesKeys() { return TakesKeys("Library"); }
  // A menu of the menu bar from the keyboard (Alt and its letter), `down`
  // enabled items further.
  void Menu(KeySym letter, int down) {
    const int before = PopupsShown();
    Key(letter, Mod1Mask);
    ASSERT_TRUE(WaitForPopup(before, 30)) << "the menu opens";
    for (int i = 0; i < down; ++i) Key(XK_Down);
    Key(XK_Return);
  }
  void CollectionsMenu(int down) { Menu(XK_c, down); }
  void ConnectFolder(const std::string& folder, const std::string& name) {
    CollectionsMenu(0);
    const Window dialog = WaitForWindow("Connect External Library", 30);
    ASSERT_NE(dialog, 0u);
    ASSERT_TRUE(WaitForFocus(dialog));
    Type(folder);
    Key(XK_Tab);
    Key(XK_Tab);
    Type(name);
    Key(XK_Return);
    ASSERT_TRUE(WaitForNoWindow("Connect External Library", 30));
  }
  static std::multiset<std::string> Contents(const std::string& folder, const std::string& extension) {
    std::multiset<std::string> out;
    for (const auto& e : fs::directory_iterator(folder))
      if (e.path().extension() == extension) out.insert(Slurp(e.path().string()));
    return out;
  }
};

TEST_F(CopyBooksReal, CopyTheBooksIntoAnEmptyFolderThenConnectIt) {
  const std::string shelf = dir_ + "/shelf/", out = dir_ + "/out";
  fs::create_directories(shelf);
  fs::create_directories(out);
  std::ofstream(dir_ + "/one.txt") << "Harold Whitcombe\n\nThe Lantern Keeper\n\nThe lantern burned all night.\n";
  std::ofstream(dir_ + "/two.txt") << "Alice Brennan\n\nCopper Rivers\n\nThe river ran copper red at dawn.\n";
  ASSERT_EQ(RunProgram({XEL_XELBOOK, "import", dir_ + "/one.txt", dir_ + "/two.txt", "--to", shelf, "--languages",
                        XEL_LANGUAGES}),
            0);

  Start();
  ASSERT_NE(WaitForWindow("Library"), 0u);
  ASSERT_TRUE(WaitForTrace("library import", 30));
  ASSERT_TRUE(LibraryTakesKeys());
  ConnectFolder(shelf, "Shelf");
  ASSERT_TRUE(WaitForTrace("library collection Shelf 2 books"));
  ASSERT_TRUE(LibraryTakesKeys());

  // Both rows selected in the grid, then Export > Copy the Books (the items
  // before it: Export the Books, the audio and picture exports, Export the
  // Original Book).
  ClickFirstRow();
  // The keys reach the grid in the order they are typed: Ctrl+A is taken
  // before the menu's key.
  Key(XK_a, ControlMask);
  Menu(XK_p, 4);
  const Window picker = WaitForWindow("Select the destination directory", 30);
  ASSERT_NE(picker, 0u) << "the folder picker";
  ASSERT_TRUE(WaitForFocus(picker));
  Type(out);
  Key(XK_Return);
  // The picker's completion may take the first Return.
  if (!WaitForNoWindow("Select the destination directory", 3)) Key(XK_Return);
  ASSERT_TRUE(WaitForNoWindow("Select the destination directory", 30));
  ASSERT_TRUE(WaitForTrace("library copy 2 books")) << Trace();
  EXPECT_TRUE(fs::exists(out + "/Global.cfg"));
  EXPECT_EQ(Contents(out, ".qlb"), Contents(shelf, ".qlb")) << "two copies equal to their sources";

  ClickFirstRow();
  ConnectFolder(out, "Copied");
  ASSERT_TRUE(WaitForTrace("library collection Copied 2 books")) << "the copied folder connects with both books";
  ASSERT_TRUE(LibraryTakesKeys());
  SaveScreen(std::string(XEL_SHOT_DIR) + "/copy_books_connected.ppm");
  CloseAll();
}

TEST_F(CopyBooksReal, AMyHomeLibBookCopiedIntoTheMainLibraryOpensInTheReader) {
  // Three FB2 books in one archive and a catalogue of three lines.
  const std::string home = dir_ + "/mhl/", staging = dir_ + "/staging/";
  fs::create_directories(home + "lib");
  fs::create_directories(staging);
  const struct {
    const char *id, *first, *last, *title, *text;
  } books[] = {
      {"501", "Harold", "Whitcombe", "The Lantern Keeper", "The lantern burned all night above the harbour."},
      {"502", "Alice", "Brennan", "Copper Rivers", "The river ran copper red at dawn below the mill."},
      {"503", "Clara", "Ostrova", "An Atlas of Winter", "Snow covered the valley and the roads were gone."},
  };
  std::ofstream list(staging + "shelf-001.inp", std::ios::binary);
  std::vector<std::string> zipArgs{"/usr/bin/zip", "-X", "-q", "-j", home + "lib/shelf-001.zip"};
  for (const auto& b : books) {
    std::ofstream(staging + b.id + ".fb2")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FictionBook><description><title-info><author><first-name>"
        << b.first << "</first-name><last-name>" << b.last << "</last-name></author><book-title>" << b.title
        << "</book-title></title-info></description><body><section><p>" << b.text << "</p><p>" << b.text
        << "</p></section></body></FictionBook>\n";
    const char s = '\x04';
    list << b.last << ',' << b.first << ':' << s << "prose" << s << b.title << s << s << s << b.id << s << "400" << s
         << b.id << s << '0' << s << "fb2" << s << "2010-05-06" << s << "en" << s << "\r\n";
    zipArgs.push_back(staging + b.id + ".fb2");
  }
  list.close();
  ASSERT_EQ(RunProgram(zipArgs), 0);
  ASSERT_EQ(RunProgram({"/usr/bin/zip", "-X", "-q", "-j", home + "catalogue.inpx", staging + "shelf-001.inp"}), 0);

  Start();
  ASSERT_NE(WaitForWindow("Library"), 0u);
  ASSERT_TRUE(WaitForTrace("library import", 30));
  ASSERT_TRUE(LibraryTakesKeys());
  // Collections > Connect MyHomeLib Library.
  CollectionsMenu(2);
  const Window connect = WaitForWindow("Connect MyHomeLib Library", 30);
  ASSERT_NE(connect, 0u);
  ASSERT_TRUE(WaitForFocus(connect));
  Type(home + "catalogue.inpx");
  Key(XK_Tab);
  Key(XK_Tab);
  Type(home + "lib");
  Key(XK_Tab);
  Key(XK_Tab);
  Type("Home Shelf");
  Key(XK_Return);
  ASSERT_TRUE(WaitForNoWindow("Connect MyHomeLib Library", 30));
  ASSERT_TRUE(WaitForTrace("library collection Home Shelf 3 books"));
  ASSERT_TRUE(LibraryTakesKeys());

  // The first row chosen, then Collections > Copy the Books from the
  // External Library to Main Library (after the connect items, the
  // MyHomeLib disconnect and its two recent submenus).
  ClickFirstRow();
  CollectionsMenu(6);
  const Window chooser = WaitForWindow("Select External Library", 30);
  ASSERT_NE(chooser, 0u) << "the collection dialog";
  ASSERT_TRUE(WaitForFocus(chooser));
  Key(XK_Return);
  ASSERT_TRUE(WaitForTrace("library import from collection 1 books", 120)) << Trace();
  ASSERT_TRUE(LibraryTakesKeys());
  SaveScreen(std::string(XEL_SHOT_DIR) + "/copy_books_imported.ppm");
  int imported = 0;
  for (const auto& e : fs::directory_iterator(BooksFolder())) imported += e.path().extension() == ".qlb";
  EXPECT_EQ(imported, 1) << "one book came into the books folder";

  // "Last books" lists the new book first: Enter reads it.
  ClickFirstRow();
  Key(XK_Return);
  const bool read = WaitForTrace("library read ", 30);
  SaveScreen(std::string(XEL_SHOT_DIR) + "/copy_books_after_enter.ppm");
  ASSERT_TRUE(read) << Trace();
  const std::string path = TraceValue("library read ");
  EXPECT_EQ(path.rfind(BooksFolder(), 0), 0u) << path << " is a book of the main library";
  ASSERT_TRUE(WaitForNoWindow("Library", 30)) << "the library closes for reading";
  ASSERT_TRUE(WaitForTrace("book painted", 60)) << "the reader shows the book";
  SaveScreen(std::string(XEL_SHOT_DIR) + "/copy_books_reading.ppm");
  CloseAll();
}

}  // namespace
