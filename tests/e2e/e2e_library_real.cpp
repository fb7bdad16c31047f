// The library window of the real program, driven as a user drives it on an
// X server: a first start in a fresh home shows the library with the
// default columns; the tool bar's "Import the Book from the File" opens the
// program's open-file dialog, where two books typed by name are imported,
// then a folder holding a picture and a text, of which only the text is
// taken; Ctrl+2 and a click on the title's header sort the list; after a
// restart the same sort and column widths are in force, and the current
// book's first lines fill the preview pane.
//
// A second run imports two books, selects both, and runs "Export the Books"
// from the Export menu: HTML and code page 1251 clicked, a width typed into
// the export window (its preview narrows), a folder typed, Export; html5lib
// reads both pages.
//
// The executable is copied into a fresh folder that is also its home, data,
// runtime and temporary folder. Where the grid and the pane are on the
// screen comes from the program's start-up trace.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "XEL_Config.h"
#include "XEL_LibraryScan.h"
#include "XEL_Options.h"
// After gtest: the X11 headers define macros gtest uses as names.
#include "e2e_real_program.h"
#include "platform/win/win_text.h"

namespace {

namespace fs = std::filesystem;
using e2e::Sleep;
using e2e::Slurp;

// Where the running program says its grid and preview pane are.
struct Geometry {
  int gridX = 0, gridY = 0, header = 0;
  std::vector<int> widths;
  int paneX = 0, paneY = 0, paneW = 0, paneH = 0;
  int importX = 0, importY = 0, importW = 0, importH = 0;
  bool known = false;
};

Geometry LastGeometry(const std::string& trace) {
  Geometry g;
  std::istringstream lines(trace);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    std::string a, b;
    in >> a >> b;
    if (a != "library") continue;
    if (b == "grid") {
      std::string word;
      in >> g.gridX >> g.gridY >> g.header >> word;
      g.widths.clear();
      for (int w; in >> w;) g.widths.push_back(w);
      g.known = true;
    } else if (b == "import") {
      in >> g.importX >> g.importY >> g.importW >> g.importH;
    } else if (b == "preview") {
      in >> g.paneX >> g.paneY >> g.paneW >> g.paneH;
    }
  }
  return g;
}

class LibraryReal : public e2e::RealProgram {
 protected:
  const char* FolderTag() const override { return "library"; }

  // Waits until the trace holds a grid line with that many columns.
  Geometry WaitForGrid(std::size_t columns, int seconds = 30) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    Geometry g;
    while (Clock::now() < deadline) {
      g = LastGeometry(Slurp(dir_ + "/trace.txt"));
      if (g.known && g.widths.size() == columns) return g;
      Sleep(100);
    }
    return g;
  }

  // Runs "Import the Book from the File" from the tool bar and chooses the
  // items typed into the dialog's name field.
  void ImportThroughTheDialog(const std::string& folder, const std::string& names) {
    // The tool bar's Import button: no key can be lost to a menu that is
    // still opening on a loaded machine.
    const Geometry g = LastGeometry(Slurp(dir_ + "/trace.txt"));
    ASSERT_GT(g.importW, 0);
    Click(g.importX + g.importW / 2, g.importY + g.importH / 2);
    const Window open = WaitForWindow("Open", 30);
    ASSERT_NE(open, 0u) << "the open-file dialog";
    ASSERT_TRUE(WaitForFocus(open)) << "the dialog takes the keys";
    ASSERT_NO_FATAL_FAILURE(TypeFolderAndNames(folder, names));
    Key(XK_Return);
    ASSERT_TRUE(WaitForNoWindow("Open", 30));
    // The import window comes and goes by itself when nothing failed.
    ASSERT_TRUE(WaitForNoWindow("Importing...", 120));
    ASSERT_TRUE(TakesKeys("Library")) << "the library is the active window again";
  }
  // A region of the screen once it stopped changing: two looks in a row
  // show the same picture.
  std::vector<unsigned long> SettledGrab(int x, int y, int w, int h) {
    std::vector<unsigned long> last = Grab(x, y, w, h), now;
    e2e::WaitUntil(
        [&] {
          now = Grab(x, y, w, h);
          const bool same = now == last;
          last = now;
          return same;
        },
        30);
    return last;
  }
  // Whether a window shows a picture: before its first paint its place is black.
  bool WaitForPainted(Window w) {
    return e2e::WaitUntil([&] {
      const e2e::Shot shot = e2e::Grab(display_, w);
      return !shot.pixels.empty() && Dark(shot) < static_cast<int>(shot.pixels.size() / 2);
    });
  }
  // A click on the grid's first row makes the library the window that
  // takes the keys (there is no window manager to do it).
  // Keys typed before the program has handled the click would go to the
  // window that had the focus: the click counts once the library has it.
  void FocusGrid() {
    const Geometry g = LastGeometry(Slurp(dir_ + "/trace.txt"));
    ASSERT_TRUE(g.known);
    Click(g.gridX + 20, g.gridY + g.header + g.header / 2);
    ASSERT_TRUE(TakesKeys("Library")) << "the click gives the library the keys";
  }
  // Where a window's control `name` last was ("<window> <name> x y w h").
  bool Control(const std::string& window, const std::string& name, int& x, int& y, int& w, int& h) {
    std::istringstream lines(Slurp(dir_ + "/trace.txt"));
    bool found = false;
    for (std::string line; std::getline(lines, line);) {
      std::istringstream in(line);
      std::string a, b;
      in >> a >> b;
      if (a == window && b == name) found = static_cast<bool>(in >> x >> y >> w >> h);
    }
    return found;
  }
  // A first start, the books of pick/ imported through the dialog, and all
  // of them selected in the grid.
  void StartImportAndSelectAll(const std::string& names) {
    Start();
    ASSERT_NE(WaitForWindow("Library"), 0u);
    ASSERT_EQ(WaitForGrid(24).widths.size(), 24u);
    ASSERT_TRUE(TakesKeys("Library"));
    ImportThroughTheDialog("pick/", names);
    FocusGrid();
    Key(XK_a, ControlMask);  // taken before any key that follows
  }
  // Runs a command of the Export menu (Alt+P, then `downs` entries down)
  // until the window of that caption shows; 0 when it never does.
  Window RunExportMenuCommand(int downs, const std::string& caption) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      const int before = PopupsShown();
      Key(XK_p, Mod1Mask);
      // The menu opens with its first command active.
      if (!WaitForPopup(before, 15)) continue;
      for (int k = 0; k < downs; ++k) Key(XK_Down);
      Key(XK_Return);
      if (const Window w = WaitForWindow(caption, 15)) return w;
      Key(XK_Escape);
    }
    return 0;
  }
  bool ExportControl(const std::string& name, int& x, int& y, int& w, int& h) {
    return Control("export", name, x, y, w, h);
  }
  // Where a window is on the screen.
  struct Box {
    int x = 0, y = 0, w = 0, h = 0;
  };
  Box WindowBox(Window window) {
    Box b;
    XWindowAttributes a;
    if (!XGetWindowAttributes(display_, window, &a)) return b;
    Window child;
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &b.x, &b.y, &child);
    b.w = a.width;
    b.h = a.height;
    return b;
  }
  // Gives the library window the keyboard, as a window manager does for
  // the window the user clicked.
  void ActivateLibrary() {
    const Window library = WaitForWindow("Library", 5);
    ASSERT_NE(library, 0u);
    ASSERT_TRUE(Focus(library));
  }
  // Waits until the start-up trace satisfies `ready`.
  bool WaitForTrace(const std::function<bool(const std::string&)>& ready, int seconds = 60) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < deadline) {
      if (ready(Slurp(dir_ + "/trace.txt"))) return true;
      Sleep(100);
    }
    return false;
  }
};

void Write(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST_F(LibraryReal, ImportSortRestartAndPreviewAsAUserDoes) {
  fs::create_directories(dir_ + "/pick");
  fs::create_directories(dir_ + "/mixed");
  Write(dir_ + "/pick/one.txt",
        "Harold Whitcombe\n\nThe Lantern Keeper\n\nThe lantern burned all night above the harbour, and the keeper "
        "watched the ships come home one by one through the fog.\n");
  Write(dir_ + "/pick/two.fb2",
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<FictionBook "
        "xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\"><description><title-info><author><first-name>Alice"
        "</first-name><last-name>Brennan</last-name></author><book-title>Copper Rivers</book-title><lang>en</lang>"
        "</title-info></description><body><section><p>The river ran copper red at dawn, and the village woke to "
        "the sound of the mill.</p></section></body></FictionBook>\n");
  Write(dir_ + "/mixed/three.txt",
        "Clara Ostrova\n\nAn Atlas of Winter\n\nSnow covered the valley for a hundred days, and the maps of the "
        "old surveyors showed roads that no one had walked for years.\n");
  // A picture is no book: not a byte of it may become one.
  Write(dir_ + "/mixed/photo.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(200, '\x7f'));

  Start();
  ASSERT_NE(WaitForWindow("Library"), 0u) << "a first start shows the library";
  Geometry g = WaitForGrid(24);
  ASSERT_EQ(g.widths.size(), 24u) << "the default column set of sort mode 1";
  ASSERT_TRUE(TakesKeys("Library"));
  ASSERT_NE(WaitForWindow("Library", 1), 0u) << "the library stays open";
  SaveScreen(std::string(XEL_SHOT_DIR) + "/library_real_first_start.ppm");
  EXPECT_EQ((std::vector<int>(g.widths.begin(), g.widths.begin() + 4)), (std::vector<int>{80, 80, 150, 150}));

  ImportThroughTheDialog("pick/", "\"one.txt\" \"two.fb2\"");
  ImportThroughTheDialog("./", "\"mixed\"");
  const std::string books = BooksFolder();
  ASSERT_FALSE(books.empty());
  std::vector<std::string> made;
  for (const auto& e : fs::directory_iterator(books))
    if (e.path().extension() == ".qlb") made.push_back(e.path().filename().string());
  std::sort(made.begin(), made.end());
  EXPECT_EQ(made, (std::vector<std::string>{"one.qlb", "three.qlb", "two.qlb"})) << "the picture is not imported";

  // Ctrl+2: sort mode 2 with its seven columns; a click on the title's
  // header (the fifth column) sorts by title.
  FocusGrid();
  Key(XK_2, ControlMask);
  g = WaitForGrid(7);
  ASSERT_EQ(g.widths.size(), 7u) << "sort mode 2 shows its columns";
  int left = g.gridX;
  for (int c = 0; c < 4; ++c) left += g.widths[static_cast<std::size_t>(c)] + 1;
  const std::size_t clicked = TraceMark();
  Click(left + g.widths[4] / 2, g.gridY + g.header / 2);
  EXPECT_TRUE(WaitForTraceAfter(clicked, "library header sort ", 30)) << "the click on the header sorts the list";
  const std::vector<unsigned long> before = SettledGrab(g.gridX, g.gridY, 560, g.header * 4);
  SaveScreen(std::string(XEL_SHOT_DIR) + "/library_real_sorted.ppm");
  CloseAll();

  XELOpt saved;
  ASSERT_EQ(XELLoadGlobalConfig(XELWideString(win::Utf8ToUtf16(books)), saved), XELConfigSource::Current);
  EXPECT_EQ(saved.GetInt(kConfigSortMode, -1), 1);
  EXPECT_EQ(saved.GetInt(kConfigSortColumn, -1), 4) << "the title's header sort";
  ASSERT_NE(saved.Find(1795), nullptr) << "the library options";
  EXPECT_NE(saved.Find(1795)->Find(256), nullptr);
  // The folder the open-file dialog showed last is where it starts next time.
  EXPECT_EQ(win::Utf16ToUtf8(std::u16string(saved.GetText(kCfgLastFolder, XELWideString()).View())),
            fs::canonical(dir_).string());

  // The next start: the same columns with the same widths, in the same order.
  Start();
  ASSERT_NE(WaitForWindow("Library"), 0u);
  g = WaitForGrid(7);
  ASSERT_EQ(g.widths.size(), 7u) << "sort mode 2 again";
  // The grid is drawn as it was (before its first paint its place is black).
  std::vector<unsigned long> after;
  std::size_t differing = 0;
  e2e::WaitUntil([&] {
    after = Grab(g.gridX, g.gridY, 560, g.header * 4);
    differing = 0;
    for (std::size_t i = 0; i < std::min(before.size(), after.size()); ++i) differing += before[i] != after[i] ? 1 : 0;
    return differing < before.size() / 50;
  });
  EXPECT_EQ(before.size(), after.size());
  EXPECT_LT(differing, before.size() / 50) << "the header and first rows look as they did";
  SaveScreen(std::string(XEL_SHOT_DIR) + "/library_real_restarted.ppm");
  // The current book's first lines are in the preview pane (the preview
  // waits a second before it reads the book).
  ASSERT_GT(g.paneW, 0);
  const auto previewInk = [&] { return Dark(Grab(g.paneX, g.paneY, g.paneW, std::min(g.paneH, 60))); };
  e2e::WaitUntil([&] { return previewInk() > 40; });
  EXPECT_GT(previewInk(), 40) << "the preview shows text";
  CloseAll();
}

// The Options button of the tool bar opens the library options dialog,
// where "FileName" is taken out of Set 1, put back (it comes last) and moved
// up to the third place, and the "Others" tree gets a colour from the colour
// dialog; after OK the grid of sort mode A and the tree show them, and so
// does the next start.
//
// Where the running program says the options dialog's controls are:
// "options node <page> x y w h", "options button <name> x y w h" and
// "options list <A|B> x y width rowHeight", the last of each.
struct OptionsGeometry {
  std::map<std::string, std::array<int, 4>> places;
  bool Has(const std::string& name) const { return places.count(name) != 0; }
  int X(const std::string& name) const { return places.at(name)[0] + places.at(name)[2] / 2; }
  int Y(const std::string& name) const { return places.at(name)[1] + places.at(name)[3] / 2; }
};

OptionsGeometry LastOptionsGeometry(const std::string& trace) {
  OptionsGeometry g;
  std::istringstream lines(trace);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    std::string a, b, name;
    in >> a >> b;
    if (a == "library" && b == "options") {
      name = "toolbar";
    } else if (a == "options") {
      in >> name;
      name = b + " " + name;
    } else {
      continue;
    }
    std::array<int, 4> v{};
    in >> v[0] >> v[1] >> v[2] >> v[3];
    g.places[name] = v;
  }
  return g;
}

TEST_F(LibraryReal, OptionsButtonEditsTheColumnsOfSortModeAAsAUserDoes) {
  Start();
  ASSERT_NE(WaitForWindow("Library"), 0u) << "a first start shows the library";
  Geometry g = WaitForGrid(24);
  ASSERT_EQ(g.widths.size(), 24u);
  ASSERT_TRUE(TakesKeys("Library"));
  // The header of "FileName" as the first column shows it, once the grid
  // is drawn (before that the window's place is black).
  std::vector<unsigned long> fileNameHeader, authorHeader;
  for (const auto deadline = Clock::now() + std::chrono::seconds(60); Clock::now() < deadline; Sleep(100)) {
    fileNameHeader = Grab(g.gridX + 1, g.gridY, 78, g.header);
    authorHeader = Grab(g.gridX + 81 + 81 + 1, g.gridY, 78, g.header);
    if (fileNameHeader != authorHeader) break;
  }
  ASSERT_NE(fileNameHeader, authorHeader) << "two captions look different";

  OptionsGeometry o = LastOptionsGeometry(Slurp(dir_ + "/trace.txt"));
  ASSERT_TRUE(o.Has("toolbar")) << "the library's Options button";
  Click(o.X("toolbar"), o.Y("toolbar"));
  const Window optionsWindow = WaitForWindow("Library Options", 30);
  ASSERT_NE(optionsWindow, 0u) << "the Options button opens the dialog";
  const auto waitFor = [&](const std::string& name) {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < deadline) {
      o = LastOptionsGeometry(Slurp(dir_ + "/trace.txt"));
      if (o.Has(name) && o.places.at(name)[3] > 0) return true;
      Sleep(100);
    }
    return false;
  };
  ASSERT_TRUE(waitFor("node 4"));
  EXPECT_TRUE(WaitForPainted(optionsWindow));
  SaveScreen(std::string(XEL_SHOT_DIR) + "/library_options_first.ppm");
  Click(o.X("node 4"), o.Y("node 4"));  // Set 1 > Columns
  ASSERT_TRUE(waitFor("list B")) << "the selected columns are listed";
  const int row = o.places.at("list B")[3];
  const int listBx = o.places.at("list B")[0] + 20, listBy = o.places.at("list B")[1];
  const int listAx = o.places.at("list A")[0] + 20, listAy = o.places.at("list A")[1];
  // "FileName" out of Set 1 and back in: it comes last.
  Click(listBx, listBy + row / 2);
  Click(o.X("button BitBtnColumnsB"), o.Y("button BitBtnColumnsB"));
  Click(listAx, listAy + row / 2);
  Click(o.X("button BitBtnColumnsA"), o.Y("button BitBtnColumnsA"));
  // The last item chosen with the keyboard, then moved up 21 places.
  Click(listBx, listBy + row / 2);
  Key(XK_End);
  for (int i = 0; i < 21; ++i) Click(o.X("button BitBtnColumnsUp"), o.Y("button BitBtnColumnsUp"));
  SaveScreen(std::string(XEL_SHOT_DIR) + "/library_options_moved.ppm");
  Click(o.X("button OK"), o.Y("button OK"));
  ASSERT_TRUE(WaitForNoWindow("Library Options", 30));

  // Book FileName, Author, FileName, Title, ...: the grid of sort mode A.
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < deadline) {
    g = LastGeometry(Slurp(dir_ + "/trace.txt"));
    if (g.widths.size() == 24 && g.widths[1] == 150 && g.widths[2] == 80) break;
    Sleep(100);
  }
  ASSERT_EQ(g.widths.size(), 24u);
  EXPECT_EQ((std::vector<int>(g.widths.begin(), g.widths.begin() + 4)), (std::vector<int>{80, 150, 80, 150}));
  const int third = g.gridX + (g.widths[0] + 1) + (g.widths[1] + 1);
  e2e::WaitUntil([&] { return Grab(third + 1, g.gridY, 78, g.header) == fileNameHeader; }, 30);
  SaveScreen(std::string(XEL_SHOT_DIR) + "/library_options_applied.ppm");
  EXPECT_EQ(Grab(third + 1, g.gridY, 78, g.header), fileNameHeader) << "\"FileName\" is the third column";
  EXPECT_NE(Grab(g.gridX + 1, g.gridY, 78, g.header), fileNameHeader) << "and no longer the first";

  // A new colour of the "Others" tree, chosen in the colour dialog with
  // the keyboard.
  const int treeX = g.gridX - 100, treeY = g.gridY + 300;
  ASSERT_EQ(Grab(treeX, treeY, 1, 1), std::vector<unsigned long>{0xFFFFFF}) << "a white tree at first";
  Click(o.X("toolbar"), o.Y("toolbar"));
  ASSERT_TRUE(TakesKeys("Library Options", 30));
  o = LastOptionsGeometry(Slurp(dir_ + "/trace.txt"));
  Click(o.X("node 10"), o.Y("node 10"));  // Visual Options
  ASSERT_TRUE(waitFor("button SpeedButtonColor2"));
  Click(o.X("button SpeedButtonColor2"), o.Y("button SpeedButtonColor2"));
  ASSERT_TRUE(TakesKeys("Select Color", 30)) << "the colour dialog";
  const Window colourDialog = WaitForWindow("Select Color", 5);
  ASSERT_TRUE(WaitForPainted(colourDialog));
  const e2e::Shot white = e2e::Grab(display_, colourDialog);
  // From white, the last basic colour, to the second of the first row.
  for (int i = 0; i < 5; ++i) Key(XK_Up);
  for (int i = 0; i < 6; ++i) Key(XK_Left);
  Key(XK_space);
  e2e::WaitUntil([&] { return e2e::Grab(display_, colourDialog).pixels != white.pixels; }, 30);
  SaveScreen(std::string(XEL_SHOT_DIR) + "/library_options_colour_dialog.ppm");
  Key(XK_Return);
  ASSERT_TRUE(WaitForNoWindow("Select Color", 30));
  ASSERT_TRUE(TakesKeys("Library Options", 30));
  Click(o.X("button OK"), o.Y("button OK"));
  ASSERT_TRUE(WaitForNoWindow("Library Options", 30));
  e2e::WaitUntil([&] { return Grab(treeX, treeY, 1, 1) == std::vector<unsigned long>{0xAA0000}; }, 30);
  SaveScreen(std::string(XEL_SHOT_DIR) + "/library_options_colour.ppm");
  EXPECT_EQ(Grab(treeX, treeY, 1, 1), std::vector<unsigned long>{0xAA0000}) << "the tree in its new colour";
  CloseAll();

  // The next start shows the same columns.
  Start();
  ASSERT_NE(WaitForWindow("Library"), 0u);
  g = WaitForGrid(24);
  ASSERT_EQ(g.widths.size(), 24u);
  EXPECT_EQ((std::vector<int>(g.widths.begin(), g.widths.begin() + 4)), (std::vector<int>{80, 150, 80, 150}));
  e2e::WaitUntil([&] { return Grab(treeX, treeY, 1, 1) == std::vector<unsigned long>{0xAA0000}; }, 30);
  EXPECT_EQ(Grab(treeX, treeY, 1, 1), std::vector<unsigned long>{0xAA0000}) << "and its tree colour";
  CloseAll();
}

// The rightmost column of the picture that holds a dark pixel; -1 for none.
int RightmostDark(const std::vector<unsigned long>& pixels, int width) {
  int right = -1;
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const unsigned long p = pixels[i];
    if (((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF)) < 3 * 110)
      right = std::max(right, static_cast<int>(i % static_cast<std::size_t>(width)));
  }
  return right;
}

TEST_F(LibraryReal, ExportTheBooksAsAUserDoes) {
  fs::create_directories(dir_ + "/pick");
  fs::create_directories(dir_ + "/pages");
  // A text whose header names its author and title, and a FictionBook.
  Write(dir_ + "/pick/one.txt",
        "_###VELLOQUINTARIUM#PROFESSIONAL#HEADER#START###_\r\nAUTHOR: Whitcombe Harold\r\n"
        "TITLE: The Lantern Keeper\r\n_###VELLOQUINTARIUM#PROFESSIONAL#HEADER#FINISH###_\r\n"
        "The lantern burned all night above the harbour, and the keeper watched the ships come home one by one "
        "through the fog, counting their lights and writing their names into the harbour book before the tide "
        "turned again.\r\n");
  Write(dir_ + "/pick/two.fb2",
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<FictionBook "
        "xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\"><description><title-info><author><first-name>Alice"
        "</first-name><last-name>Brennan</last-name></author><book-title>Copper Rivers</book-title><lang>en</lang>"
        "</title-info></description><body><section><p>The river ran copper red at dawn, and the village woke to "
        "the sound of the mill, while the surveyors packed their maps.</p></section></body></FictionBook>\n");
  // Both books selected, then the Export menu's first command.
  ASSERT_NO_FATAL_FAILURE(StartImportAndSelectAll("\"one.txt\" \"two.fb2\""));
  const Window exportWindow = RunExportMenuCommand(0, "Export the Book");
  ASSERT_NE(exportWindow, 0u) << "Export the Books opens the export window";
  ASSERT_TRUE(WaitForFocus(exportWindow));
  int x = 0, y = 0, w = 0, h = 0;
  int px = 0, py = 0, pw = 0, ph = 0;
  ASSERT_TRUE(ExportControl("preview", px, py, pw, ph));
  const std::vector<unsigned long> wide = Grab(px, py, pw, std::min(ph, 80));
  SaveScreen(std::string(XEL_SHOT_DIR) + "/export_real_shown.ppm");

  ASSERT_TRUE(ExportControl("html", x, y, w, h));
  Click(x + 8, y + h / 2);
  ASSERT_TRUE(ExportControl("codepage", x, y, w, h));
  const int popups = PopupsShown();
  Click(x + w / 2, y + h / 2);
  ASSERT_TRUE(WaitForPopup(popups, 30)) << "the list opens";
  Type("ANSI - Cyrillic");  // code page 1251
  Key(XK_Return);
  ASSERT_TRUE(WaitForPopupsGone(popups, 30)) << "the list closes";
  ASSERT_TRUE(ExportControl("width", x, y, w, h));
  Click(x + w / 2, y + h / 2);
  Key(XK_a, ControlMask);
  const std::size_t typed = TraceMark();
  Type("50");
  ASSERT_TRUE(WaitForTraceAfter(typed, "export preview width 50\n", 30)) << "the preview is built again";
  // Drawn: narrower than it was, and not the few letters of width 5 typed on the way.
  const int wideRight = RightmostDark(wide, pw);
  e2e::WaitUntil(
      [&] {
        const int right = RightmostDark(Grab(px, py, pw, std::min(ph, 80)), pw);
        return right > wideRight * 40 / 100 && right < wideRight * 95 / 100;
      },
      30);
  const std::vector<unsigned long> narrow = SettledGrab(px, py, pw, std::min(ph, 80));
  SaveScreen(std::string(XEL_SHOT_DIR) + "/export_real_width50.ppm");
  // The same first lines, reflowed to 50 characters instead of 70: the
  // text ends at about five sevenths of where it ended.
  const int before = RightmostDark(wide, pw), after = RightmostDark(narrow, pw);
  ASSERT_GT(before, 100) << "the preview shows the book's first lines";
  EXPECT_GT(after, before * 55 / 100);
  EXPECT_LT(after, before * 85 / 100);
  EXPECT_GT(Dark(narrow), Dark(wide) / 2) << "still the same text";

  ASSERT_TRUE(ExportControl("path", x, y, w, h));
  Click(x + w / 2, y + h / 2);
  Key(XK_a, ControlMask);
  Type(fs::canonical(dir_).string() + "/pages");
  ASSERT_TRUE(ExportControl("export", x, y, w, h));
  Click(x + w / 2, y + h / 2);
  ASSERT_TRUE(WaitForNoWindow("Export the Book", 60));
  // The export wrote both pages.
  const auto written = [&] {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir_ + "/pages")) n += e.is_regular_file() && e.file_size() > 0 ? 1 : 0;
    return n;
  };
  e2e::WaitUntil([&] { return written() >= 2; }, 30);

  std::vector<std::string> pages;
  for (const auto& e : fs::directory_iterator(dir_ + "/pages")) pages.push_back(e.path().string());
  std::sort(pages.begin(), pages.end());
  ASSERT_EQ(pages.size(), 2u) << "one page per book";
  // html5lib reads each page: its title and, in <pre>, the text in 1251.
  const std::string script = dir_ + "/read_page.py";
  Write(script,
        "import sys, html5lib\n"
        "doc = html5lib.parse(open(sys.argv[1], 'rb'), namespaceHTMLElements=False)\n"
        "print(doc.find('.//title').text)\n"
        "print(''.join(doc.find('.//pre').itertext()))\n");
  std::string shown;
  for (const std::string& page : pages) {
    // Debian's python, which python3-html5lib serves.
    FILE* p = popen(("/usr/bin/python3 " + script + " '" + page + "'").c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buffer[4096];
    std::string out;
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    EXPECT_EQ(pclose(p), 0) << page;
    EXPECT_NE(out.find("CODEPAGE: 1251"), std::string::npos) << out;
    shown += out;
  }
  EXPECT_NE(shown.find("The Lantern Keeper"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Copper Rivers"), std::string::npos) << shown;
  EXPECT_NE(shown.find("harbour"), std::string::npos) << shown;
  EXPECT_NE(shown.find("surveyors"), std::string::npos) << shown;
  CloseAll();
}

std::string Output(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

// A folder's path typed into the open-file dialog's name field and Enter
// imports the books of that folder; both are then exported as "E-Book":
// with pandoc installed an ePub stands beside each text file.
TEST_F(LibraryReal, ATypedFolderImportsItsBooksAndTheyExportAsEpub) {
  fs::create_directories(dir_ + "/shelf");
  fs::create_directories(dir_ + "/ebooks");
  Write(dir_ + "/shelf/first.txt",
        "Chapter One\r\n\r\nThe orchard keeper counted the apple trees every spring and wrote the number on the "
        "barn door with a piece of chalk.\r\n");
  Write(dir_ + "/shelf/second.txt",
        "The night train to the coast was late again, and the station master read the timetable aloud to the "
        "sleepy travellers on the platform.\r\n");
  Start();
  ASSERT_NE(WaitForWindow("Library"), 0u);
  ASSERT_EQ(WaitForGrid(24).widths.size(), 24u);
  ASSERT_TRUE(TakesKeys("Library"));
  const Geometry g = LastGeometry(Slurp(dir_ + "/trace.txt"));
  ASSERT_GT(g.importW, 0);
  Click(g.importX + g.importW / 2, g.importY + g.importH / 2);
  ASSERT_TRUE(TakesKeys("Open", 30)) << "the open-file dialog";
  Key(XK_a, ControlMask);
  const std::size_t mark = TraceMark();
  Type(fs::canonical(dir_).string() + "/shelf");
  ASSERT_TRUE(WaitForOpenFolder(mark, fs::canonical(dir_).string() + "/shelf")) << "the dialog shows the typed folder";
  Key(XK_Return);
  ASSERT_TRUE(WaitForNoWindow("Open", 30));
  ASSERT_TRUE(WaitForNoWindow("Importing...", 120));
  std::size_t books = 0;
  for (const auto& e : fs::directory_iterator(BooksFolder()))
    if (e.path().extension() == ".qlb") ++books;
  EXPECT_EQ(books, 2u) << "both books of the typed folder";
  SaveScreen(std::string(XEL_SHOT_DIR) + "/library_typed_folder.ppm");

  if (std::system("command -v pandoc >/dev/null 2>&1") != 0) {
    CloseAll();
    GTEST_SKIP() << "pandoc is not installed";
  }
  FocusGrid();
  Key(XK_a, ControlMask);  // taken before the menu's key
  const std::size_t shown = TraceMark();
  const Window exportWindow = RunExportMenuCommand(0, "Export the Book");
  ASSERT_NE(exportWindow, 0u);
  ASSERT_TRUE(WaitForFocus(exportWindow));
  ASSERT_TRUE(WaitForTraceAfter(shown, "export ebook ", 30)) << "the export window's controls are placed";
  int x = 0, y = 0, w = 0, h = 0;
  ASSERT_TRUE(ExportControl("ebook", x, y, w, h));
  Click(x + 8, y + h / 2);
  ASSERT_TRUE(ExportControl("path", x, y, w, h));
  Click(x + w / 2, y + h / 2);
  Key(XK_a, ControlMask);
  Type(fs::canonical(dir_).string() + "/ebooks");
  ASSERT_TRUE(ExportControl("export", x, y, w, h));
  Click(x + w / 2, y + h / 2);
  ASSERT_TRUE(WaitForNoWindow("Export the Book", 120));
  std::vector<std::string> made;
  const auto deadline = Clock::now() + std::chrono::seconds(120);
  while (made.size() < 4 && Clock::now() < deadline) {
    made.clear();
    for (const auto& e : fs::directory_iterator(dir_ + "/ebooks")) made.push_back(e.path().filename().string());
    Sleep(200);
  }
  std::sort(made.begin(), made.end());
  ASSERT_EQ(made.size(), 4u) << "a text file and an ePub per book";
  std::string titles;
  for (const std::string& name : made)
    if (name.size() > 5 && name.substr(name.size() - 5) == ".epub")
      titles += Output("unzip -p '" + dir_ + "/ebooks/" + name + "' '*.xhtml'");
  EXPECT_NE(titles.find("orchard keeper counted"), std::string::npos) << titles;
  EXPECT_NE(titles.find("station master read"), std::string::npos) << titles;
  CloseAll();
}

// Books in the code pages of other languages, with no declaration of their
// code page: the program's own language modules pick the code page, and the
// book reads as the text was written.
TEST_F(LibraryReal, TextsOfOtherLanguagesImportInTheirCodePages) {
  struct Sample {
    const char* fixture;  // in tests/fixtures/languages
    const char* source;   // the same text in UTF-8 (none: the line is given below)
    const char* book;
    const char* language;
  };
  const Sample samples[] = {
      {"czech.cp1250.txt", nullptr, "czech", "Czech"},
      {"german.latin1.txt", "german.utf8.txt", "german", "German"},
      {"japanese.sjis.txt", "japanese.utf8.txt", "japanese", "Japanese"},
      {"chinese-traditional.big5.txt", "chinese-traditional.utf8.txt", "chinese", "Chinese (Traditional)"},
  };
  const std::string fixtures = std::string(XEL_TEST_DATA) + "/fixtures/languages/";
  fs::create_directories(dir_ + "/pick");
  std::string names;
  for (const Sample& s : samples) {
    fs::copy_file(fixtures + s.fixture, dir_ + "/pick/" + s.book + ".txt");
    names += std::string("\"") + s.book + ".txt\" ";
  }
  Start();
  ASSERT_NE(WaitForWindow("Library"), 0u);
  WaitForGrid(24);
  ImportThroughTheDialog("pick/", names);
  const std::string books = BooksFolder();
  CloseAll();
  ASSERT_FALSE(books.empty());
  for (const Sample& s : samples) {
    const std::string book = books + "/" + s.book + ".qlb";
    ASSERT_TRUE(fs::exists(book)) << book;
    const std::string out = dir_ + "/" + s.book + ".out";
    const std::string command =
        std::string("'") + XEL_XELBOOK + "' export-text '" + book + "' --unlimited > '" + out + "'";
    ASSERT_EQ(system(command.c_str()), 0) << command;
    const std::string text = Slurp(out);
    // The sample's first line, as UTF-8, is in the book.
    std::string line;
    if (s.source) {
      std::istringstream in(Slurp(fixtures + s.source));
      std::getline(in, line);
      line = line.substr(0, 60);
    } else {
      line = reinterpret_cast<const char*>(u8"Byl jsem velmi nemocen a byl mi předepsán pobyt v lázních");
    }
    EXPECT_NE(text.find(line), std::string::npos) << s.book << ": " << text.substr(0, 300);
    // The book records the language that was detected.
    ASSERT_EQ(system((std::string("'") + XEL_XELBOOK + "' dump '" + book + "' > '" + out + "'").c_str()), 0);
    EXPECT_NE(Slurp(out).find(std::string("\nLanguage: ") + s.language + "\n"), std::string::npos) << s.book;
  }
}

}  // namespace

namespace {

// An FB2 book with its author, title and one paragraph.
std::string Fb2(const std::string& first, const std::string& last, const std::string& title, const std::string& text) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<FictionBook "
         "xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\"><description><title-info><author><first-name>" +
         first + "</first-name><last-name>" + last + "</last-name></author><book-title>" + title +
         "</book-title><lang>en</lang></title-info></description><body><section><p>" + text +
         "</p></section></body></FictionBook>\n";
}

// The book files of the last "library found" line of the trace, sorted.
std::vector<std::string> LastFound(const std::string& trace, std::size_t& lines) {
  std::istringstream in(trace);
  std::string line;
  std::vector<std::string> found;
  lines = 0;
  while (std::getline(in, line)) {
    if (line.rfind("library found ", 0) != 0) continue;
    ++lines;
    std::istringstream words(line.substr(14));
    int count = 0;
    words >> count;
    found.clear();
    for (std::string w; words >> w;) found.push_back(w);
  }
  std::sort(found.begin(), found.end());
  return found;
}

// The last "<prefix> x y w h" of the trace.
bool LastPlace(const std::string& trace, const std::string& prefix, int& x, int& y, int& w, int& h) {
  std::istringstream in(trace);
  std::string line;
  bool known = false;
  while (std::getline(in, line))
    if (line.rfind(prefix + " ", 0) == 0) {
      std::istringstream(line.substr(prefix.size() + 1)) >> x >> y >> w >> h;
      known = true;
    }
  return known;
}

}  // namespace

// F3, Ctrl+F and the edit panel's "A" of the real program: the simple
// search for "tolstoy" lists only Tolstoy's books; a Book content phrase
// lists the one book holding it; "A" on a book lists the books of its
// author and title. The search history is there after a restart.
TEST_F(LibraryReal, SimpleCriteriaAndAuthorSearchesAsAUserDoes) {
  fs::create_directories(dir_ + "/pick");
  Write(dir_ + "/pick/war1.fb2", Fb2("Leo", "Tolstoy", "War and Peace",
                                     "Well, Prince, so Genoa and Lucca are now just family estates. The guns "
                                     "thundered over the Borodino field at dawn."));
  Write(dir_ + "/pick/war2.fb2", Fb2("Leo", "Tolstoy", "War and Peace, Volume Two",
                                     "The snow lay deep on the road to Smolensk and the army went on."));
  Write(dir_ + "/pick/captain.fb2", Fb2("Alexander", "Pushkin", "The Captain's Daughter",
                                        "Take care of your honour from youth, my father said to me."));
  Start();
  ASSERT_NE(WaitForWindow("Library"), 0u);
  ASSERT_EQ(WaitForGrid(24).widths.size(), 24u);
  ASSERT_TRUE(TakesKeys("Library"));
  ImportThroughTheDialog("pick/", "\"war1.fb2\" \"war2.fb2\" \"captain.fb2\"");
  // The books of the search after the first `after` ones, once it is done.
  std::size_t searches = 0;
  const auto nextSearch = [&](std::size_t after) {
    const bool done = WaitForTrace([&](const std::string& t) {
      LastFound(t, searches);
      return searches > after;
    });
    return done ? LastFound(Slurp(dir_ + "/trace.txt"), searches) : std::vector<std::string>{};
  };

  // F3: the simple search, "tolstoy", Enter. A menu's shortcut needs the
  // active window, which a window manager makes of the clicked window.
  FocusGrid();
  ActivateLibrary();
  Key(XK_F3);
  Window simple = WaitForWindow("Find Books", 30);
  ASSERT_NE(simple, 0u) << "F3 shows the simple search";
  ASSERT_TRUE(WaitForFocus(simple));
  ASSERT_TRUE(WaitForPainted(simple));
  const Box simpleBox = WindowBox(simple);
  const std::vector<unsigned long> simpleEmpty = Grab(simpleBox.x, simpleBox.y, simpleBox.w, simpleBox.h);
  Type("tolstoy");
  // The typed text shows.
  e2e::WaitUntil([&] { return Grab(simpleBox.x, simpleBox.y, simpleBox.w, simpleBox.h) != simpleEmpty; }, 30);
  const std::vector<unsigned long> simpleShot = SettledGrab(simpleBox.x, simpleBox.y, simpleBox.w, simpleBox.h);
  SaveScreen(std::string(XEL_SHOT_DIR) + "/library_search_simple.ppm");
  Key(XK_Return);
  ASSERT_TRUE(WaitForNoWindow("Find Books", 30));
  EXPECT_EQ(nextSearch(0), (std::vector<std::string>{"war1.qlb", "war2.qlb"}));
  // The dialog shows its label and the typed text.
  EXPECT_EQ(static_cast<int>(simpleShot.size()), simpleBox.w * simpleBox.h);
  EXPECT_GT(Dark(simpleShot), 60) << "the simple search's texts";

  // Ctrl+F: a phrase in the Book content row lists the one book holding it.
  FocusGrid();
  Key(XK_f, ControlMask);
  Window criteria = WaitForWindow("Find Books", 30);
  ASSERT_NE(criteria, 0u) << "Ctrl+F shows the criteria";
  int x = 0, y = 0, w = 0, h = 0;
  ASSERT_TRUE(WaitForTrace([&](const std::string& t) { return LastPlace(t, "libfind content", x, y, w, h) && w > 0; }));
  ASSERT_TRUE(WaitForFocus(criteria)) << "the criteria take the keys";
  Click(x + w / 2, y + h / 2);
  Type("borodino field");
  // The typed rows are light blue (166, 202, 240) once their texts are accepted.
  const auto lightBlue = [](const std::vector<unsigned long>& shot) {
    return static_cast<int>(std::count(shot.begin(), shot.end(), 0xA6CAF0ul));
  };
  const Box criteriaBox = WindowBox(criteria);
  e2e::WaitUntil([&] { return lightBlue(Grab(criteriaBox.x, criteriaBox.y, criteriaBox.w, criteriaBox.h)) > 100; }, 30);
  const std::vector<unsigned long> criteriaShot =
      SettledGrab(criteriaBox.x, criteriaBox.y, criteriaBox.w, criteriaBox.h);
  SaveScreen(std::string(XEL_SHOT_DIR) + "/library_search_criteria.ppm");
  Key(XK_Return);
  ASSERT_TRUE(WaitForNoWindow("Find Books", 30));
  EXPECT_EQ(nextSearch(1), (std::vector<std::string>{"war1.qlb"}));
  // The typed rows are light blue, and the sheet has text.
  EXPECT_GT(lightBlue(criteriaShot), 100) << "the Book content and Any field rows show their texts accepted";
  EXPECT_GT(Dark(criteriaShot), 500) << "the criteria sheet's labels";

  // "A" on the found book: its author's books of that title.
  FocusGrid();
  ASSERT_TRUE(WaitForTrace([&](const std::string& t) {
    std::istringstream in(t);
    std::string line, last;
    while (std::getline(in, line))
      if (line.rfind("library find-author ", 0) == 0) last = line;
    const std::string found = " on War and Peace";
    if (last.size() < found.size() || last.compare(last.size() - found.size(), found.size(), found) != 0) return false;
    std::istringstream(last.substr(20)) >> x >> y >> w >> h;
    return true;
  })) << "the A button is enabled for the found book";
  Click(x + w / 2, y + h / 2);
  ASSERT_TRUE(TakesKeys("Find Books", 30)) << "A shows the criteria for confirmation";
  Key(XK_Return);
  ASSERT_TRUE(WaitForNoWindow("Find Books", 30));
  EXPECT_EQ(nextSearch(2), (std::vector<std::string>{"war1.qlb", "war2.qlb"}));
  CloseAll();

  // The history of the simple search is kept with the library options.
  XELOpt saved;
  ASSERT_EQ(XELLoadGlobalConfig(XELWideString(win::Utf8ToUtf16(BooksFolder())), saved), XELConfigSource::Current);
  ASSERT_NE(saved.Find(1795), nullptr);
  EXPECT_EQ(saved.Find(1795)->GetText(306, XELWideString()), XELWideString(u"tolstoy\r\n"));
  // Started again, F3 offers it.
  Start();
  ASSERT_NE(WaitForWindow("Library"), 0u);
  WaitForGrid(24);
  FocusGrid();
  ActivateLibrary();
  Key(XK_F3);
  ASSERT_TRUE(TakesKeys("Find Books", 30));
  Key(XK_Escape);
  ASSERT_TRUE(WaitForNoWindow("Find Books", 30));
  CloseAll();
}

namespace {

// The "bookedit ..." and "changecase ..." places and lines the running
// program wrote into its trace (the last of each name).
std::map<std::string, std::string> DialogTrace(const std::string& trace, const std::string& dialog) {
  std::map<std::string, std::string> last;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(dialog + " ", 0) != 0) continue;
    std::istringstream in(line.substr(dialog.size() + 1));
    std::string name;
    in >> name;
    if (name == "line") {
      std::string n;
      in >> n;
      name += " " + n;
    }
    std::string rest;
    std::getline(in, rest);
    if (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
    last[name] = rest;
  }
  return last;
}

std::array<int, 4> Place(const std::string& text) {
  std::array<int, 4> v{};
  std::istringstream in(text);
  in >> v[0] >> v[1] >> v[2] >> v[3];
  return v;
}

// Letters and digits kept, everything else cut at both ends.
std::string TrimNonWord(const std::string& s) {
  std::size_t a = 0, b = s.size();
  while (a < b && !std::isalnum(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && !std::isalnum(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

// "Title" and "Author" of every book of the folder, as xelbook reads them.
std::vector<std::pair<std::string, std::string>> TitlesAndAuthors(const std::string& books, const std::string& out) {
  std::vector<std::pair<std::string, std::string>> found;
  for (const auto& e : fs::directory_iterator(books)) {
    if (e.path().extension() != ".qlb") continue;
    if (system((std::string("'") + XEL_XELBOOK + "' dump '" + e.path().string() + "' > '" + out + "'").c_str()) != 0)
      continue;
    std::istringstream in(Slurp(out));
    std::string title, author;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("Title: ", 0) == 0) title = line.substr(7);
      if (line.rfind("Author: ", 0) == 0 && author.empty()) author = line.substr(8);
    }
    found.emplace_back(title, author);
  }
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace

// Space on two selected books opens the book information editor; a title
// typed and Ctrl+Enter change both records. Change Case from the Edit menu
// lowers both titles. One book alone: Alt+3 puts its third line into the
// author field, and a click on its first line into the emptied title.
TEST_F(LibraryReal, EditTheBooksInfoAsAUserDoes) {
  fs::create_directories(dir_ + "/pick");
  Write(dir_ + "/pick/one.txt",
        "Harold Whitcombe\n\nThe Lantern Keeper\n\nThe lantern burned all night above the harbour, and the keeper "
        "watched the ships come home one by one through the fog.\n");
  Write(dir_ + "/pick/two.fb2",
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<FictionBook "
        "xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\"><description><title-info><author><first-name>Alice"
        "</first-name><last-name>Brennan</last-name></author><book-title>Copper Rivers</book-title><lang>en</lang>"
        "</title-info></description><body><section><p>The river ran copper red at dawn.</p><p>The village woke "
        "to the sound of the mill.</p><p>Snow came late that year.</p></section></body></FictionBook>\n");
  Start();
  ASSERT_NE(WaitForWindow("Library"), 0u);
  ASSERT_EQ(WaitForGrid(24).widths.size(), 24u);
  ASSERT_TRUE(TakesKeys("Library"));
  ImportThroughTheDialog("pick/", "\"one.txt\" \"two.fb2\"");
  const std::string books = BooksFolder();
  const std::string dump = dir_ + "/dump.txt";

  const auto openEditor = [&](int shownBefore) {
    const auto count = [&] {
      const std::string t = Slurp(dir_ + "/trace.txt");
      int n = 0;
      for (std::size_t at = t.find("bookedit shown"); at != std::string::npos; at = t.find("bookedit shown", at + 1))
        ++n;
      return n;
    };
    Key(XK_space);
    EXPECT_NE(WaitForWindow("Edit book info", 30), 0u) << "Space opens the editor";
    return WaitForTrace([&](const std::string&) { return count() > shownBefore; }, 30);
  };

  // Two books: one title for both.
  FocusGrid();
  Key(XK_a, ControlMask);
  ASSERT_TRUE(openEditor(0));
  ASSERT_TRUE(TakesKeys("Edit book info", 30));
  auto places = DialogTrace(Slurp(dir_ + "/trace.txt"), "bookedit");
  const auto view = Place(places["view"]);
  SaveScreen(std::string(XEL_SHOT_DIR) + "/book_edit_two_books.ppm");
  // The view of the first book's lines: its own background colour, and text.
  const std::vector<unsigned long> viewPixels = Grab(view[0], view[1], view[2], std::min(view[3], 60));
  EXPECT_GT(std::count(viewPixels.begin(), viewPixels.end(), 0xD1D3C5ul), static_cast<long>(viewPixels.size() / 2));
  EXPECT_GT(Dark(viewPixels), 20) << "numbered lines";
  const auto title = Place(places["title"]);
  Click(title[0] + title[2] / 2, title[1] + title[3] / 2);
  Type("Shared Title");
  Key(XK_Return, ControlMask);
  ASSERT_TRUE(WaitForNoWindow("Edit book info", 30)) << "Ctrl+Enter closes it";
  ASSERT_TRUE(TakesKeys("Library", 30));

  // Change Case on both: the title in lower case.
  bool changeCase = false;
  for (int attempt = 0; attempt < 3 && !changeCase; ++attempt) {
    FocusGrid();
    Key(XK_a, ControlMask);  // taken before the menu's key
    const int popups = PopupsShown();
    Key(XK_e, Mod1Mask);
    // Keys move in the menu once it shows.
    if (!WaitForPopup(popups, 15)) continue;
    for (int i = 0; i < 4; ++i) Key(XK_Down);
    Key(XK_Return);
    changeCase = WaitForWindow("Change Case", 15) != 0;
    if (!changeCase) Key(XK_Escape);
  }
  ASSERT_TRUE(changeCase) << "the Edit menu's Change Case";
  // The dialog's places come from its running event loop, once it shows.
  ASSERT_TRUE(WaitForTrace([](const std::string& t) { return t.find("changecase ok") != std::string::npos; }));
  const Window changeCaseWindow = WaitForWindow("Change Case", 5);
  ASSERT_TRUE(WaitForPainted(changeCaseWindow));
  auto cases = DialogTrace(Slurp(dir_ + "/trace.txt"), "changecase");
  const auto lower = Place(cases["1_2"]);
  const e2e::Shot unchosen = e2e::Grab(display_, changeCaseWindow);
  Click(lower[0] + 6, lower[1] + lower[3] / 2);
  // The radio button shows the choice.
  e2e::WaitUntil([&] { return e2e::Grab(display_, changeCaseWindow).pixels != unchosen.pixels; }, 30);
  SaveScreen(std::string(XEL_SHOT_DIR) + "/book_edit_change_case.ppm");
  const auto ok = Place(cases["ok"]);
  const std::size_t changed = TraceMark();
  Click(ok[0] + ok[2] / 2, ok[1] + ok[3] / 2);
  ASSERT_TRUE(WaitForNoWindow("Change Case", 30));
  ASSERT_TRUE(WaitForTraceAfter(changed, "library batch 2 books", 60)) << "both records changed and saved";

  // One book: Alt+3 into the author, a click on the first line into the title.
  FocusGrid();
  ASSERT_TRUE(openEditor(1));
  ASSERT_TRUE(TakesKeys("Edit book info", 30));
  places = DialogTrace(Slurp(dir_ + "/trace.txt"), "bookedit");
  ASSERT_TRUE(places.count("line 3")) << "the book shows three lines or more";
  const std::string third = places["line 3"], first = places["line 1"];
  Key(XK_3, Mod1Mask);
  const auto titleField = Place(places["title"]);
  Click(titleField[0] + titleField[2] / 2, titleField[1] + titleField[3] / 2);
  Key(XK_a, ControlMask);
  Key(XK_Delete);
  const int lineHeight = std::stoi(places["lineheight"]);
  const auto bookView = Place(places["view"]);
  const std::size_t clicked = TraceMark();
  Click(bookView[0] + bookView[2] / 2, bookView[1] + lineHeight / 2);
  ASSERT_TRUE(WaitForTraceAfter(clicked, "bookedit picked 1 ", 30)) << "the click puts the line into the title";
  SaveScreen(std::string(XEL_SHOT_DIR) + "/book_edit_one_book.ppm");
  Key(XK_Return, ControlMask);
  ASSERT_TRUE(WaitForNoWindow("Edit book info", 30));
  ASSERT_TRUE(TakesKeys("Library", 30));
  CloseAll();

  const auto records = TitlesAndAuthors(books, dump);
  ASSERT_EQ(records.size(), 2u);
  const std::pair<std::string, std::string> picked{TrimNonWord(first), TrimNonWord(third)};
  EXPECT_NE(std::find(records.begin(), records.end(), picked), records.end())
      << "line 1 " << first << " / line 3 " << third << ": " << records[0].first << " | " << records[1].first;
  EXPECT_TRUE(records[0].first == "shared title" || records[1].first == "shared title")
      << records[0].first << " | " << records[1].first;
}

// In the reader, a word found with Ctrl+F is the selection; Ctrl+E opens
// the paragraph editor on its line with the word selected, typing replaces
// it and F2 stores the line. After a restart the edited line is what the
// book shows, and what the editor shows again as a stored patch.
TEST_F(LibraryReal, EditSelectedTextInTheReaderAsAUserDoes) {
  fs::create_directories(dir_ + "/pick");
  Write(dir_ + "/pick/one.txt",
        "Harold Whitcombe\n\nThe Lantern Keeper\n\nThe lantern burned all night above the harbour, and the keeper "
        "watched the ships come home one by one through the fog.\n");
  Start();
  ASSERT_NE(WaitForWindow("Library"), 0u);
  ASSERT_EQ(WaitForGrid(24).widths.size(), 24u);
  ASSERT_TRUE(TakesKeys("Library"));
  ImportThroughTheDialog("pick/", "\"one.txt\"");
  const std::string books = BooksFolder();
  FocusGrid();
  Key(XK_Return);  // Read the Book
  ASSERT_TRUE(WaitForNoWindow("Library", 30));
  const auto focusReader = [&] {
    const Window main = WaitForWindow("Velloquintarium Professional", 30);
    ASSERT_NE(main, 0u);
    ASSERT_TRUE(Focus(main)) << "the reader takes the keys";
  };
  const auto findAndEdit = [&](const std::string& word) {
    Key(XK_f, ControlMask);
    const Window search = WaitForWindow("Search the Text", 30);
    ASSERT_NE(search, 0u) << "Ctrl+F asks for the phrase";
    ASSERT_TRUE(WaitForFocus(search));
    Key(XK_a, ControlMask);
    Type(word);
    Key(XK_Return);
    ASSERT_TRUE(WaitForNoWindow("Search the Text", 30));
    ASSERT_TRUE(TakesKeys("Velloquintarium Professional")) << "the reader has the keys again";
    Key(XK_e, ControlMask);
    const std::string trace = Slurp(dir_ + "/trace.txt");
    ASSERT_NE(WaitForWindow("Edit", 30), 0u)
        << "Ctrl+E opens the paragraph editor; " << trace.substr(trace.size() > 1500 ? trace.size() - 1500 : 0);
    ASSERT_TRUE(WaitForTrace([](const std::string& t) { return t.find("textedit line") != std::string::npos; }));
    ASSERT_TRUE(TakesKeys("Edit")) << "the editor takes the keys";
  };
  const auto lastLine = [&] {
    const std::string t = Slurp(dir_ + "/trace.txt");
    const std::size_t at = t.rfind("textedit line");
    return at == std::string::npos ? std::string() : t.substr(at, t.find('\n', at) - at);
  };
  focusReader();
  findAndEdit("harbour");
  const std::string shown = lastLine();
  EXPECT_NE(shown.find(" original "), std::string::npos) << shown;
  EXPECT_NE(shown.find("above the harbour, and"), std::string::npos) << shown;
  SaveScreen(std::string(XEL_SHOT_DIR) + "/text_edit_shown.ppm");
  // The found word is selected in the memo: typing replaces it.
  // The reader's word is "harbour," with its comma.
  Type("haven");
  Key(XK_F2);
  ASSERT_TRUE(WaitForTrace([](const std::string& t) { return t.find(" patched ") != std::string::npos; }));
  const std::string stored = lastLine();
  EXPECT_NE(stored.find("above the haven and"), std::string::npos) << stored;
  SaveScreen(std::string(XEL_SHOT_DIR) + "/text_edit_applied.ppm");
  Key(XK_Escape);
  ASSERT_TRUE(WaitForNoWindow("Edit", 30));
  CloseAll();

  // The book file holds the edited line.
  std::string book;
  for (const auto& e : fs::directory_iterator(books))
    if (e.path().extension() == ".qlb") book = e.path().string();
  ASSERT_FALSE(book.empty());
  const std::string out = dir_ + "/text.txt";
  ASSERT_EQ(
      system((std::string("'") + XEL_XELBOOK + "' export-text '" + book + "' --unlimited > '" + out + "'").c_str()), 0);
  EXPECT_NE(Slurp(out).find("above the haven and"), std::string::npos) << Slurp(out);

  // After a restart the editor, opened on the title's line, steps down to
  // the edited line and shows it as a stored patch.
  Start();
  ASSERT_TRUE(WaitForTrace([](const std::string& t) { return t.find("last book opened") != std::string::npos; }));
  focusReader();
  Key(XK_Home, ControlMask);  // taken before the search's key that follows
  findAndEdit("Keeper");
  EXPECT_NE(lastLine().find("textedit line 2 original The Lantern Keeper"), std::string::npos) << lastLine();
  std::istringstream next(Slurp(dir_ + "/trace.txt").substr(Slurp(dir_ + "/trace.txt").rfind("textedit next ") + 14));
  int nx = 0, ny = 0, nw = 0, nh = 0;
  next >> nx >> ny >> nw >> nh;
  for (int i = 0; i < 2; ++i) {  // each click shows the next line
    const std::size_t mark = TraceMark();
    Click(nx + nw / 2, ny + nh / 2);
    ASSERT_TRUE(WaitForTraceAfter(mark, "textedit line ")) << "the editor steps to line " << 3 + i;
  }
  ASSERT_TRUE(WaitForTrace(
      [](const std::string& t) { return t.find("textedit line 4", t.rfind("textedit next")) != std::string::npos; }));
  SaveScreen(std::string(XEL_SHOT_DIR) + "/text_edit_restarted.ppm");
  const std::string again = lastLine();
  EXPECT_NE(again.find(" patched "), std::string::npos) << again;
  EXPECT_NE(again.find("above the haven and"), std::string::npos) << again;
  Key(XK_Escape);
  ASSERT_TRUE(WaitForNoWindow("Edit", 30));
  CloseAll();
}

// The audio export as a user runs it: two imported books selected, "Export
// the Books to WAV/MP3 Files" from the Export menu, an English voice, MP3 at
// 22050 Hz and 32 kbit/s, 4 workers (the warning about threads is
// answered), a folder typed, Start Export. Both bars fill while it runs;
// the folder then holds two MP3 files named by the library's template and
// no temporary file, and ffprobe reads them. Shown again, the SAPI 4 voice
// is probed: its format is 22050 Hz, "Mono".
TEST_F(LibraryReal, AudioExportOfTwoBooksAsAUserDoes) {
  if (std::system("command -v ffprobe >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffprobe missing";
  fs::create_directories(dir_ + "/pick");
  fs::create_directories(dir_ + "/audio");
  Write(dir_ + "/pick/one.txt",
        "_###VELLOQUINTARIUM#PROFESSIONAL#HEADER#START###_\r\nAUTHOR: Whitcombe Harold\r\n"
        "TITLE: The Lantern Keeper\r\n_###VELLOQUINTARIUM#PROFESSIONAL#HEADER#FINISH###_\r\n"
        "The lantern burned all night above the harbour.\r\nThe keeper watched the ships come home one by one "
        "through the fog.\r\nHe wrote their names into the harbour book.\r\n");
  Write(dir_ + "/pick/two.txt",
        "_###VELLOQUINTARIUM#PROFESSIONAL#HEADER#START###_\r\nAUTHOR: Brennan Alice\r\n"
        "TITLE: Copper Rivers\r\n_###VELLOQUINTARIUM#PROFESSIONAL#HEADER#FINISH###_\r\n"
        "The river ran copper red at dawn.\r\nThe village woke to the sound of the mill.\r\n");
  ASSERT_NO_FATAL_FAILURE(StartImportAndSelectAll("\"one.txt\" \"two.txt\""));
  const std::string caption = "Export the Books to WAV/MP3 Files";
  Window settings = RunExportMenuCommand(1, caption);
  ASSERT_NE(settings, 0u) << "the Export menu's second command opens the audio export window";
  int x = 0, y = 0, w = 0, h = 0;
  ASSERT_TRUE(WaitForTrace([&](const std::string&) { return Control("audio", "export", x, y, w, h); }, 30));
  ASSERT_TRUE(WaitForFocus(settings));
  // Picks the entry of a drop-down list that starts with `text`.
  auto choose = [&](const std::string& control, const std::string& text) {
    ASSERT_TRUE(Control("audio", control, x, y, w, h)) << control;
    const int before = PopupsShown();
    Click(x + w / 2, y + h / 2);
    ASSERT_TRUE(WaitForPopup(before, 30)) << control << ": the list opens";
    Type(text);
    Key(XK_Return);
    ASSERT_TRUE(WaitForPopupsGone(before, 30)) << control << ": the list closes";
  };
  choose("engine", "SAPI5 - English");
  choose("frequency", "22050");
  choose("bitrate", "32 ");
  choose("multi", "4x");
  // The note on threads: a second window of that caption, with the keys.
  Window note = 0;
  for (const auto deadline = Clock::now() + std::chrono::seconds(30); note == 0 && Clock::now() < deadline;) {
    std::vector<Window> shown;
    e2e::FindWindows(display_, DefaultRootWindow(display_), caption, shown);
    for (Window c : shown)
      if (c != settings && HasFocus(c)) note = c;
    if (note == 0) Sleep(50);
  }
  ASSERT_NE(note, 0u) << "the note on threads";
  Key(XK_Return);
  ASSERT_TRUE(WaitForUnmapped(note));
  ASSERT_TRUE(Control("audio", "path", x, y, w, h));
  Click(x + w / 2, y + h / 2);
  Key(XK_a, ControlMask);
  Type(fs::canonical(dir_).string() + "/audio");
  SaveScreen(std::string(XEL_SHOT_DIR) + "/audio_real_settings.ppm");
  ASSERT_TRUE(Control("audio", "export", x, y, w, h));
  Click(x + w / 2, y + h / 2);
  // Two short books may be spoken between two looks for the run's window:
  // the trace says the run took them.
  bool running = false;
  for (int i = 0; i < 30 && !running; ++i)
    running =
        WaitForWindow("Audio files export in progress", 1) != 0 || Trace().find("audio book done") != std::string::npos;
  ASSERT_TRUE(running) << "Start Export runs the export";
  // The bars while it runs.
  bool shot = false;
  for (int i = 0; i < 600 && WaitForWindow("Audio files export in progress", 1) != 0; ++i) {
    if (!shot && Trace().find("audio book done") != std::string::npos) {
      SaveScreen(std::string(XEL_SHOT_DIR) + "/audio_real_running.ppm");
      shot = true;
    }
    Sleep(200);
  }
  ASSERT_TRUE(WaitForNoWindow("Audio files export in progress", 5)) << "the run ends by itself";
  SaveScreen(std::string(XEL_SHOT_DIR) + "/audio_real_done.ppm");
  EXPECT_EQ(WaitForWindow("Export the Books to WAV", 1), 0u) << "no failure summary";

  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_ + "/audio")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 2u);
  // Named by the library's file-name template.
  EXPECT_EQ(names[0], "Brennan Alice - Copper Rivers.mp3");
  EXPECT_EQ(names[1], "Whitcombe Harold - The Lantern Keeper.mp3");
  for (const std::string& name : names) {
    FILE* p = popen(("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,bit_rate,duration "
                     "-of default=nw=1 '" +
                     dir_ + "/audio/" + name + "' 2>/dev/null")
                        .c_str(),
                    "r");
    ASSERT_NE(p, nullptr);
    char buffer[4096];
    std::string out;
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    pclose(p);
    EXPECT_NE(out.find("codec_name=mp3"), std::string::npos) << name << out;
    EXPECT_NE(out.find("sample_rate=22050"), std::string::npos) << out;
    EXPECT_NE(out.find("channels=1"), std::string::npos) << out;
    EXPECT_NE(out.find("bit_rate=32000"), std::string::npos) << out;
    const std::size_t d = out.find("duration=");
    ASSERT_NE(d, std::string::npos) << out;
    EXPECT_GT(std::stod(out.substr(d + 9)), 2.0) << out;
  }

  // Shown again: the SAPI 4 voice's format comes from its probe.
  FocusGrid();
  Key(XK_a, ControlMask);  // taken before the menu's key
  settings = RunExportMenuCommand(1, caption);
  ASSERT_NE(settings, 0u);
  ASSERT_TRUE(WaitForFocus(settings));
  choose("engine", "SAPI4 - ");
  EXPECT_TRUE(WaitForTrace(
      [](const std::string& t) {
        return t.find("audio format SAPI4 - ") != std::string::npos && t.find(" 22050 Hz Mono") != std::string::npos;
      },
      30))
      << "the probe's format";
  SaveScreen(std::string(XEL_SHOT_DIR) + "/audio_real_sapi4_probe.ppm");
  Key(XK_Escape);
  ASSERT_TRUE(WaitForNoWindow(caption, 30));
  CloseAll();
}
