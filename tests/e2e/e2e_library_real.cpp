// The library window of the real program, driven as a user drives it on an
// X server: a first start in a fresh home shows the library with the
// default columns; the tool bar's "Import the Book from the File" opens the
// program's open-file dialog, where two books typed by name are imported,
// then a folder holding a picture and a text, of which only the text is
// taken; Ctrl+2 and a click on the title's header sort the list; after a
// restart the same sort and column widths are in force, and the current
// book's first lines fill the preview pane.
//
// The executable is copied into a fresh folder that is also its home, data,
// runtime and temporary folder. Where the grid and the pane are on the
// screen comes from the program's start-up trace.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "XEL_Config.h"
#include "XEL_LibraryScan.h"
#include "XEL_Options.h"
#include "e2e_x11.h"
// After gtest: the X11 headers define macros gtest uses as names.
// clang-format off
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// clang-format on
#include "platform/win/win_text.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void Sleep(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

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

class LibraryReal : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/velloquintarium-e2e-library-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    dir_ = folder;
    program_ = dir_ + "/velloquintarium";
    ASSERT_TRUE(e2e::CopyFile(XEL_PROGRAM, program_));
    // The language modules beside the program, as an installed program has them.
    fs::create_directory(dir_ + "/Languages");
    for (const auto& e : fs::directory_iterator(XEL_LANGUAGES))
      fs::copy_file(e.path(), dir_ + "/Languages/" + e.path().filename().string());
    fs::create_directory(dir_ + "/tmp");
    display_ = e2e::OpenDisplay();
    ASSERT_NE(display_, nullptr);
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (display_) XCloseDisplay(display_);
    if (!HasFailure()) {
      std::error_code ec;
      fs::remove_all(dir_, ec);
    }
  }

  void Start() {
    fs::remove(dir_ + "/trace.txt");
    pid_ = fork();
    if (pid_ == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(126);
      setenv("HOME", dir_.c_str(), 1);
      setenv("XDG_DATA_HOME", dir_.c_str(), 1);
      setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
      setenv("TMPDIR", (dir_ + "/tmp").c_str(), 1);
      setenv("XEL_TRACE_FILE", (dir_ + "/trace.txt").c_str(), 1);
      setenv("QT_QPA_PLATFORM", "xcb", 1);
      char* argv[] = {program_.data(), nullptr};
      execv(program_.c_str(), argv);
      _exit(127);
    }
  }

  Window WaitForWindow(const std::string& caption, int seconds = 60) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < deadline) {
      if (Window w = e2e::FindWindow(display_, DefaultRootWindow(display_), caption)) return w;
      Sleep(100);
    }
    return 0;
  }
  bool WaitForNoWindow(const std::string& caption, int seconds = 60) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < deadline) {
      if (e2e::FindWindow(display_, DefaultRootWindow(display_), caption) == 0) return true;
      Sleep(100);
    }
    return false;
  }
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

  void Key(KeySym sym, unsigned int modifiers = 0) {
    const KeyCode code = XKeysymToKeycode(display_, sym);
    const bool shift = XkbKeycodeToKeysym(display_, code, 0, 0) != sym;
    auto press = [&](KeySym s, bool down) {
      XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, s), down ? True : False, CurrentTime);
    };
    if (modifiers & ControlMask) press(XK_Control_L, true);
    if (modifiers & Mod1Mask) press(XK_Alt_L, true);
    if (shift) press(XK_Shift_L, true);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    if (shift) press(XK_Shift_L, false);
    if (modifiers & Mod1Mask) press(XK_Alt_L, false);
    if (modifiers & ControlMask) press(XK_Control_L, false);
    XSync(display_, False);
    Sleep(30);
  }
  void Type(const std::string& text) {
    for (char c : text) {
      KeySym sym = 0;
      switch (c) {
        case '.':
          sym = XK_period;
          break;
        case '/':
          sym = XK_slash;
          break;
        case '"':
          sym = XK_quotedbl;
          break;
        case ' ':
          sym = XK_space;
          break;
        case '_':
          sym = XK_underscore;
          break;
        case '-':
          sym = XK_minus;
          break;
        default:
          sym = XStringToKeysym(std::string(1, c).c_str());
      }
      Key(sym);
    }
  }
  void Click(int x, int y) {
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    XSync(display_, False);
    Sleep(100);
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XSync(display_, False);
    Sleep(50);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    XSync(display_, False);
    Sleep(300);
  }
  // Runs "Import the Book from the File" from the tool bar and chooses the
  // items typed into the dialog's name field.
  void ImportThroughTheDialog(const std::string& folder, const std::string& names) {
    // The tool bar's Import button: no key can be lost to a menu that is
    // still opening on a loaded machine.
    const Geometry g = LastGeometry(Slurp(dir_ + "/trace.txt"));
    ASSERT_GT(g.importW, 0);
    Click(g.importX + g.importW / 2, g.importY + g.importH / 2);
    ASSERT_NE(WaitForWindow("Open", 30), 0u) << "the open-file dialog";
    Sleep(500);
    Key(XK_a, ControlMask);
    Type(folder);
    Sleep(2500);  // the list shows the folder's items
    Key(XK_a, ControlMask);
    Type(names);
    Sleep(2500);  // items of a folder still being listed are chosen once they are there
    Key(XK_Return);
    ASSERT_TRUE(WaitForNoWindow("Open", 30));
    // The import window comes and goes by itself when nothing failed.
    ASSERT_TRUE(WaitForNoWindow("Importing...", 120));
    Sleep(500);
  }
  // A click on the grid's first row makes the library the window that
  // takes the keys (there is no window manager to do it).
  void FocusGrid() {
    const Geometry g = LastGeometry(Slurp(dir_ + "/trace.txt"));
    ASSERT_TRUE(g.known);
    Click(g.gridX + 20, g.gridY + g.header + g.header / 2);
  }
  void SaveScreen(const std::string& path) {
    XWindowAttributes a;
    XGetWindowAttributes(display_, DefaultRootWindow(display_), &a);
    const std::vector<unsigned long> p = Grab(0, 0, a.width, a.height);
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << a.width << " " << a.height << "\n255\n";
    for (unsigned long v : p) {
      const char rgb[3] = {char((v >> 16) & 0xFF), char((v >> 8) & 0xFF), char(v & 0xFF)};
      out.write(rgb, 3);
    }
  }
  // A part of the screen as 24-bit pixels.
  std::vector<unsigned long> Grab(int x, int y, int w, int h) {
    std::vector<unsigned long> pixels;
    XImage* img = XGetImage(display_, DefaultRootWindow(display_), x, y, static_cast<unsigned>(w),
                            static_cast<unsigned>(h), AllPlanes, ZPixmap);
    if (img == nullptr) return pixels;
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i) pixels.push_back(XGetPixel(img, i, j) & 0xFFFFFF);
    XDestroyImage(img);
    return pixels;
  }
  static int Dark(const std::vector<unsigned long>& pixels) {
    int n = 0;
    for (unsigned long p : pixels) n += ((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF)) < 3 * 110 ? 1 : 0;
    return n;
  }
  // Closes the library and then the reader, as a user does, and waits for
  // a clean end.
  void CloseAll() {
    const Window library = WaitForWindow("Library", 5);
    if (library != 0) e2e::CloseWindow(display_, library);
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    int status = -1;
    while (Clock::now() < deadline) {
      if (Window main = e2e::FindWindow(display_, DefaultRootWindow(display_), "Velloquintarium Professional"))
        e2e::CloseWindow(display_, main);
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      Sleep(300);
    }
    ASSERT_EQ(pid_, -1) << "the reader ends";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::string BooksFolder() const {
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.is_directory() && e.path().filename().string().rfind("Books-", 0) == 0) return e.path().string() + "/";
    return {};
  }

  std::string dir_, program_;
  Display* display_ = nullptr;
  pid_t pid_ = -1;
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
  Sleep(1500);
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
  Click(left + g.widths[4] / 2, g.gridY + g.header / 2);
  Sleep(500);
  const std::vector<unsigned long> before = Grab(g.gridX, g.gridY, 560, g.header * 4);
  SaveScreen(std::string(XEL_SHOT_DIR) + "/library_real_sorted.ppm");
  CloseAll();

  XELOpt saved;
  ASSERT_EQ(XELLoadGlobalConfig(XELWideString(win::Utf8ToUtf16(books)), saved), XELConfigSource::Current);
  EXPECT_EQ(saved.GetInt(kConfigSortMode, -1), 1);
  EXPECT_EQ(saved.GetInt(kConfigSortColumn, -1), 4) << "the title's header sort";
  ASSERT_NE(saved.Find(1795), nullptr) << "the library options";
  EXPECT_NE(saved.Find(1795)->Find(256), nullptr);

  // The next start: the same columns with the same widths, in the same order.
  Start();
  ASSERT_NE(WaitForWindow("Library"), 0u);
  g = WaitForGrid(7);
  ASSERT_EQ(g.widths.size(), 7u) << "sort mode 2 again";
  Sleep(2500);  // the preview waits a second before it reads the book
  const std::vector<unsigned long> after = Grab(g.gridX, g.gridY, 560, g.header * 4);
  std::size_t differing = 0;
  for (std::size_t i = 0; i < std::min(before.size(), after.size()); ++i) differing += before[i] != after[i] ? 1 : 0;
  EXPECT_EQ(before.size(), after.size());
  EXPECT_LT(differing, before.size() / 50) << "the header and first rows look as they did";
  SaveScreen(std::string(XEL_SHOT_DIR) + "/library_real_restarted.ppm");
  // The current book's first lines are in the preview pane.
  ASSERT_GT(g.paneW, 0);
  EXPECT_GT(Dark(Grab(g.paneX, g.paneY, g.paneW, std::min(g.paneH, 60))), 40) << "the preview shows text";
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
