// Duplicates, deleting and comparing with another collection in the real
// program, on an X server as a user does it: two books of one author and
// title imported a second apart and a third book; "Duplicated titles"
// lists the pair, "Select Old Duplicates" selects the older, Del asks, Yes
// puts its file into the trash (read back with `gio list trash://`); then a
// books folder is connected and "Find Differences" lists the books that one
// side lacks. Pictures of both dialogs are taken and compared by what they
// show; after closing, the saved configuration holds the two books left.
//
// Where the nodes, menu items and grid are, and what the commands did, comes
// from the program's start-up trace.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "XEL_Config.h"
#include "XEL_Options.h"
// After gtest: the X11 headers define macros gtest uses as names.
#include "e2e_real_program.h"
#include "platform/win/win_text.h"

namespace {

namespace fs = std::filesystem;
using e2e::RunProgram;
using e2e::Sleep;

// What a command prints (its standard output).
std::string Output(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

class DuplicatesReal : public e2e::RealProgram {
 protected:
  const char* FolderTag() const override { return "duplicates"; }

  bool WaitForTrace(const std::string& text, std::size_t from = 0, int seconds = 60) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < deadline) {
      if (Trace().find(text, from) != std::string::npos) return true;
      Sleep(100);
    }
    return false;
  }
  // The last trace line "<words...> x y w h" that starts with `head`.
  bool Place(const std::string& head, int& x, int& y, int& w, int& h, std::size_t from = 0) {
    std::istringstream lines(Trace().substr(from));
    bool found = false;
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind(head + " ", 0) != 0) continue;
      std::istringstream in(line.substr(head.size()));
      found = static_cast<bool>(in >> x >> y >> w >> h);
    }
    return found;
  }
  // A click on the "Others" page's tab, then on the node.
  void ClickNode(int kind) {
    int x = 0, y = 0, w = 0, h = 0;
    ASSERT_TRUE(Place("library page 2", x, y, w, h)) << Trace();
    Click(x + w / 2, y + h / 2);
    ASSERT_TRUE(Place("library node " + std::to_string(kind), x, y, w, h)) << Trace();
    ASSERT_GT(h, 0);
    Click(x + 20, y + h / 2);
  }
  // A click on the grid's first book row ("library grid x y rowHeight columns ...").
  void ClickGridFirstRow() {
    int x = 0, y = 0, row = 0;
    std::istringstream lines(Trace());
    for (std::string line; std::getline(lines, line);) {
      std::istringstream in(line);
      std::string a, b;
      in >> a >> b;
      if (a == "library" && b == "grid") in >> x >> y >> row;
    }
    ASSERT_GT(row, 0);
    Click(x + 20, y + row + row / 2);
  }
  // Opens a menu with its Alt key and clicks the item of that name.
  void MenuItem(KeySym menuKey, const std::string& name) {
    int x = 0, y = 0, w = 0, h = 0;
    for (int attempt = 0; attempt < 3 && w == 0; ++attempt) {
      const std::size_t before = Trace().size();
      Key(menuKey, Mod1Mask);
      if (WaitForTrace("library menu " + name + " ", before, 10)) Place("library menu " + name, x, y, w, h, before);
      if (w == 0) Key(XK_Escape);
    }
    ASSERT_GT(w, 0) << "the menu shows " << name;
    Click(x + w / 2, y + h / 2);
  }
  void Shot(Window w, const std::string& name, e2e::Shot& shot) {
    shot = e2e::Grab(display_, w);
    e2e::WritePpm(shot, std::string(XEL_SHOT_DIR) + "/" + name);
  }
  // A FictionBook file: its author and title come into the book's record.
  void Fb2(const std::string& name, const std::string& first, const std::string& last, const std::string& title,
           const std::string& text) {
    std::ofstream(dir_ + "/" + name)
        << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        << "<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\"><description><title-info>"
        << "<author><first-name>" << first << "</first-name><last-name>" << last << "</last-name></author>"
        << "<book-title>" << title << "</book-title></title-info></description>"
        << "<body><section><p>" << text << "</p></section></body></FictionBook>\n";
  }
  void Import(const std::string& text, const std::string& to) {
    ASSERT_EQ(RunProgram({XEL_XELBOOK, "import", text, "--to", to, "--languages", XEL_LANGUAGES}), 0);
  }

  // A library of `count` plain-text books of about 2 MB each, so that a
  // rewrite takes long enough for a key to come between two books, and
  // library option 36 (the repack level) set to 9: the books are imported
  // at another level, so a repacked file differs from its old bytes.
  void MakeRepackLibrary(int count, std::string& books) {
    Start();
    ASSERT_NE(WaitForWindow("Library"), 0u);
    ASSERT_TRUE(WaitForTrace("library import "));
    // This start only makes the books folder and its configuration. Now and
    // then the process stays after both windows closed and the
    // configuration was written; it is stopped then, since its end is not
    // what these tests are about (the other tests check a clean end).
    if (const Window library = WaitForWindow("Library", 5)) e2e::CloseWindow(display_, library);
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (pid_ > 0 && Clock::now() < deadline) {
      if (Window main = e2e::FindWindow(display_, DefaultRootWindow(display_), "Velloquintarium Professional"))
        e2e::CloseWindow(display_, main);
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;
      Sleep(300);
    }
    if (pid_ > 0) {
      std::cerr << "the setup start stayed after its windows closed; stopped\n";
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    books = BooksFolder();
    ASSERT_FALSE(books.empty());
    static const char* const kWords[] = {"lantern", "harbour", "keeper", "winter", "copper", "river", "valley",
                                         "stairs",  "night",   "ships",  "fog",    "dawn",   "atlas", "snow"};
    std::uint32_t seed = 68;
    for (int b = 0; b < count; ++b) {
      const std::string name = dir_ + "/book" + std::to_string(b) + ".txt";
      std::ofstream out(name);
      std::size_t size = 0;
      for (int w = 0; size < 2000000; ++w) {
        seed = seed * 1103515245u + 12345u;
        const std::string word = kWords[(seed >> 16) % 14];
        out << word << (w % 12 == 11 ? ".\n" : " ");
        size += word.size() + 1;
      }
      out.close();
      Import(name, books);
    }
    XELOpt config;
    const XELWideString folder(win::Utf8ToUtf16(books));
    ASSERT_EQ(XELLoadGlobalConfig(folder, config), XELConfigSource::Current);
    config.FindOrAdd(1795)->SetInt(36, 9);
    ASSERT_TRUE(XELSaveGlobalConfig(folder, config));
  }
  std::map<std::string, std::string> BookFiles(const std::string& books) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(books))
      if (e.path().extension() == ".qlb") files[e.path().stem().string()] = e2e::Slurp(e.path().string());
    return files;
  }
  // What the tool reads from a book (fields, streams, text), without its
  // file size.
  static std::string Contents(const std::string& book) {
    std::istringstream lines(Output(std::string(XEL_XELBOOK) + " dump '" + book + "'"));
    std::string kept;
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("Size: ", 0) != 0) kept += line + "\n";
    return kept;
  }
  // The books the repack began, in order ("library repack i / n name"), and
  // how many it rewrote ("library repack done k of n").
  void RepackTrace(std::vector<std::string>& begun, int& repacked) {
    std::istringstream lines(Trace());
    repacked = -1;
    for (std::string line; std::getline(lines, line);) {
      std::istringstream in(line);
      std::string a, b, c, slash, count, name;
      in >> a >> b >> c;
      if (a != "library" || b != "repack") continue;
      if (c == "done")
        in >> repacked;
      else if (in >> slash >> count >> name)
        begun.push_back(name);
    }
  }
  struct RepackScene {
    std::string books;
    std::map<std::string, std::string> before, contents;
  };
  // The ten books made, their bytes and what they hold noted, the program
  // started and the grid's first row clicked.
  void StartRepackScene(RepackScene& scene) {
    ASSERT_NO_FATAL_FAILURE(MakeRepackLibrary(10, scene.books));
    scene.before = BookFiles(scene.books);
    ASSERT_EQ(scene.before.size(), 10u);
    for (const auto& [name, bytes] : scene.before) scene.contents[name] = Contents(scene.books + name + ".qlb");
    Start();
    ASSERT_NE(WaitForWindow("Library"), 0u);
    ASSERT_TRUE(WaitForTrace("library grid ")) << Trace();
    // The first rows drawn with their books before they are clicked.
    int x = 0, y = 0, row = 0;
    GridOrigin(x, y, row);
    GridInkWhen([painted = 500 * row * 3 / 2](int ink) { return ink > 300 && ink < painted; });
    ClickGridFirstRow();
  }
  // The run of `chosen` books ended early: at least the two books begun
  // before the stop were rewritten, and not all.
  void ExpectStopped(const RepackScene& scene, int chosen) {
    ASSERT_TRUE(WaitForTrace("library repack done ")) << Trace();
    std::vector<std::string> begun;
    int repacked = -1;
    RepackTrace(begun, repacked);
    std::cerr << "repacked " << repacked << " of " << chosen << " chosen books\n";
    EXPECT_GE(repacked, 2) << "the books begun before the stop are finished";
    EXPECT_LT(repacked, chosen) << "the run stops";
    ASSERT_LE(repacked, static_cast<int>(begun.size()));
    ExpectRepacked(scene.books, scene.before, scene.contents, begun, repacked);
  }
  // The first `repacked` books begun were rewritten at the new level with
  // all they held; every other book keeps its bytes.
  void ExpectRepacked(const std::string& books, const std::map<std::string, std::string>& before,
                      const std::map<std::string, std::string>& contents, const std::vector<std::string>& begun,
                      int repacked) {
    const std::map<std::string, std::string> after = BookFiles(books);
    ASSERT_EQ(after.size(), before.size());
    std::set<std::string> rewritten(begun.begin(), begun.begin() + repacked);
    for (const auto& [name, bytes] : before) {
      if (rewritten.count(name) != 0) {
        EXPECT_NE(after.at(name), bytes) << name << " was repacked";
        EXPECT_EQ(Contents(books + name + ".qlb"), contents.at(name)) << name << " keeps its text and fields";
      } else {
        EXPECT_EQ(after.at(name), bytes) << name << " is untouched";
      }
    }
  }
};

TEST_F(DuplicatesReal, SelectOldDuplicatesDeleteToTrashAndFindDifferences) {
  // A first start makes the books folder.
  Start();
  ASSERT_NE(WaitForWindow("Library"), 0u);
  ASSERT_TRUE(WaitForTrace("library import "));
  CloseAll();
  const std::string books = BooksFolder();
  ASSERT_FALSE(books.empty());
  Fb2("one.fb2", "Harold", "Whitcombe", "The Lantern Keeper", "The lantern burned all night.");
  Fb2("two.fb2", "Harold", "Whitcombe", "The Lantern Keeper", "The keeper climbed the stairs.");
  Fb2("three.fb2", "Clara", "Ostrova", "An Atlas of Winter", "Snow covered the valley.");
  Import(dir_ + "/one.fb2", books);
  // The second copy is imported in a later second.
  for (const std::time_t first = std::time(nullptr); std::time(nullptr) == first;) Sleep(50);
  Import(dir_ + "/two.fb2", books);
  Import(dir_ + "/three.fb2", books);
  ASSERT_TRUE(fs::exists(books + "one.qlb") && fs::exists(books + "two.qlb"));

  Start();
  ASSERT_NE(WaitForWindow("Library"), 0u);
  ASSERT_TRUE(WaitForTrace("library node 14 ")) << Trace();
  ASSERT_TRUE(TakesKeys("Library"));
  ClickNode(14);  // "Duplicated titles"
  ASSERT_TRUE(WaitForTrace("library duplicates mode 1 2 linked")) << Trace();
  ClickGridFirstRow();
  MenuItem(XK_s, "SelectOldDup");
  ASSERT_TRUE(WaitForTrace("library duplicates 1 selected")) << Trace();

  // Del in the grid: the confirmation, its check box toggled and back.
  Key(XK_Delete);
  const Window confirm = WaitForWindow("Confirm", 30);
  ASSERT_NE(confirm, 0u) << "the delete confirmation";
  ASSERT_TRUE(WaitForFocus(confirm));
  e2e::Shot asked, toggled, compare;
  ShotWhen(confirm, "duplicates_delete_confirm.ppm", asked, [](const e2e::Shot& s) { return Dark(s) > 300; });
  EXPECT_GT(Dark(asked), 300) << "the question, the label and the buttons show";
  EXPECT_GE(asked.width, 300);
  Key(XK_space);  // the check box has the focus
  ShotWhen(confirm, "duplicates_delete_unchecked.ppm", toggled,
           [&](const e2e::Shot& s) { return e2e::Difference(asked, s) > 0.0002; });
  const double changed = e2e::Difference(asked, toggled);
  EXPECT_GT(changed, 0.0002) << "the check box changed";
  EXPECT_LT(changed, 0.05) << "nothing else did";
  Key(XK_space);
  Key(XK_Return);  // Yes, after the space that comes first
  ASSERT_TRUE(WaitForNoWindow("Confirm", 30));
  ASSERT_TRUE(WaitForTrace("library delete 1 deleted")) << Trace();
  EXPECT_FALSE(fs::exists(books + "one.qlb")) << "the older copy went";
  EXPECT_TRUE(fs::exists(books + "two.qlb"));
  const std::string trash = Output("cd '" + dir_ + "' && HOME='" + dir_ + "' XDG_DATA_HOME='" + dir_ +
                                   "' dbus-run-session -- gio list trash:// 2>/dev/null");
  EXPECT_NE(trash.find("one.qlb"), std::string::npos) << trash;
  EXPECT_EQ(trash.find("two.qlb"), std::string::npos) << trash;

  // A books folder with the remaining title and one of its own, connected.
  const std::string shelf = dir_ + "/shelf/";
  fs::create_directories(shelf);
  Fb2("four.fb2", "Alice", "Brennan", "Copper Rivers", "The river ran copper red at dawn.");
  Import(dir_ + "/two.fb2", shelf);
  Import(dir_ + "/four.fb2", shelf);
  ClickNode(1);  // "All books": the grid takes the keys again
  ClickGridFirstRow();
  MenuItem(XK_c, "MountExternalLibrary1");
  ASSERT_TRUE(TakesKeys("Connect External Library", 30));
  Type(shelf);
  Key(XK_Tab);
  Key(XK_Tab);
  Type("Shelf");
  Key(XK_Return);
  ASSERT_TRUE(WaitForTrace("library collection Shelf 2 books")) << Trace();
  ASSERT_TRUE(TakesKeys("Library"));
  ClickGridFirstRow();
  MenuItem(XK_c, "FindDiffColl1");
  const Window differences = WaitForWindow("Compare the Main Library with External Collection", 30);
  ASSERT_NE(differences, 0u) << "the differences dialog";
  ASSERT_TRUE(WaitForFocus(differences));
  e2e::Shot fields;
  Shot(differences, "duplicates_find_differences.ppm", fields);
  EXPECT_GT(Dark(fields), Dark(asked)) << "sixteen field labels and the collection's name";
  EXPECT_GT(fields.height, asked.height);
  Key(XK_Return);  // OK: author and title, with case
  ASSERT_TRUE(WaitForNoWindow("Compare the Main Library with External Collection", 30));
  // The atlas lacks in the folder, the rivers in the library.
  ASSERT_TRUE(WaitForTrace("library compare 2 listed")) << Trace();
  SaveScreen(std::string(XEL_SHOT_DIR) + "/duplicates_differences_listed.ppm");
  CloseAll();

  XELOpt saved;
  ASSERT_EQ(XELLoadGlobalConfig(XELWideString(win::Utf8ToUtf16(books)), saved), XELConfigSource::Current);
  const XELOpt* cached = saved.Find(2311);
  ASSERT_NE(cached, nullptr);
  EXPECT_EQ(cached->ChildCount(), 2) << "two books of the library are left";
}

// Repack from the Edit menu on eight of ten books, stopped by Esc once the
// second book has begun: the books rewritten are the first ones begun, the
// rest (chosen or not) keep their bytes.
TEST_F(DuplicatesReal, RepackChosenBooksStoppedByEsc) {
  RepackScene scene;
  ASSERT_NO_FATAL_FAILURE(StartRepackScene(scene));
  // Shift+Down seven times: the first eight rows.
  XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, XK_Shift_L), True, CurrentTime);
  for (int k = 0; k < 7; ++k) Key(XK_Down);
  XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, XK_Shift_L), False, CurrentTime);
  XSync(display_, False);
  MenuItem(XK_e, "RepacktheBooks1");
  ASSERT_NE(WaitForWindow("Repacking", 30), 0u) << "the progress window";
  ASSERT_TRUE(WaitForTrace("library repack 2 / 8 ")) << Trace();
  Key(XK_Escape);
  ASSERT_NO_FATAL_FAILURE(ExpectStopped(scene, 8));
  EXPECT_TRUE(WaitForNoWindow("Repacking", 30));
  EXPECT_NE(WaitForWindow("Library", 5), 0u) << "Esc stops the repack, not the library window";
  CloseAll();
}

// A return to the reading window during a repack of every book stops it
// after the book being rewritten.
TEST_F(DuplicatesReal, RepackStoppedByActivatingTheReader) {
  RepackScene scene;
  ASSERT_NO_FATAL_FAILURE(StartRepackScene(scene));
  Key(XK_a, ControlMask);  // every book
  MenuItem(XK_e, "RepacktheBooks1");
  ASSERT_TRUE(WaitForTrace("library repack 2 / 10 ")) << Trace();
  const Window reader = WaitForWindow("Velloquintarium Professional", 10);
  ASSERT_NE(reader, 0u);
  XSetInputFocus(display_, reader, RevertToParent, CurrentTime);
  XSync(display_, False);
  ASSERT_NO_FATAL_FAILURE(ExpectStopped(scene, 10));
  CloseAll();
}

}  // namespace
