// The real program in a fresh home, driven as a user drives it on an X
// server: the executable (and the language modules beside it) copied into a
// private folder that is also its home, data, runtime and temporary folder;
// started with the start-up trace on; keys typed and clicks made through
// XTest; closed library first, then reader, with a clean end checked.
//
// Include after gtest (the X11 headers define macros gtest uses as names).
// The test program defines XEL_PROGRAM and XEL_LANGUAGES.
#pragma once
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e_x11.h"
// clang-format off
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// clang-format on

namespace e2e {

inline void Sleep(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Waits until `ready` holds: a state the program shows only on the screen
// or in a file (a picture drawn, a sound recorded, a count reached).
inline bool WaitUntil(const std::function<bool()>& ready, int seconds = 60) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    Sleep(100);
  }
  return true;
}

// Runs a program with its arguments (no shell); its exit code.
inline int RunProgram(std::vector<std::string> args) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class RealProgram : public ::testing::Test {
 protected:
  using Clock = std::chrono::steady_clock;

  void SetUp() override {
    std::string folder = "/tmp/velloquintarium-e2e-" + std::string(FolderTag()) + "-XXXXXX";
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    dir_ = folder;
    program_ = dir_ + "/velloquintarium";
    ASSERT_TRUE(CopyFile(XEL_PROGRAM, program_));
    // The language modules beside the program, as an installed program has them.
    std::filesystem::create_directory(dir_ + "/Languages");
    for (const auto& e : std::filesystem::directory_iterator(XEL_LANGUAGES))
      std::filesystem::copy_file(e.path(), dir_ + "/Languages/" + e.path().filename().string());
    std::filesystem::create_directory(dir_ + "/tmp");
    display_ = OpenDisplay();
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
      std::filesystem::remove_all(dir_, ec);
    }
  }
  // The middle of the private folder's name.
  virtual const char* FolderTag() const { return "program"; }

  // Starts the program with these arguments after its name.
  void Start(const std::vector<std::string>& args = {}) {
    std::filesystem::remove(dir_ + "/trace.txt");
    pid_ = fork();
    if (pid_ == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(126);
      setenv("HOME", dir_.c_str(), 1);
      setenv("XDG_DATA_HOME", dir_.c_str(), 1);
      setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
      setenv("TMPDIR", (dir_ + "/tmp").c_str(), 1);
      setenv("XEL_TRACE_FILE", (dir_ + "/trace.txt").c_str(), 1);
      setenv("QT_QPA_PLATFORM", "xcb", 1);
      std::vector<std::string> copies = args;
      std::vector<char*> argv{program_.data()};
      for (auto& a : copies) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(program_.c_str(), argv.data());
      _exit(127);
    }
  }
  std::string Trace() const { return Slurp(dir_ + "/trace.txt"); }
  // Waits until the trace holds the line.
  bool WaitForTrace(const std::string& line, int seconds = 60) {
    return WaitForTrace([&line](const std::string& trace) { return trace.find(line) != std::string::npos; }, seconds);
  }
  // Waits until the trace satisfies `ready`.
  bool WaitForTrace(const std::function<bool(const std::string&)>& ready, int seconds = 60) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < deadline) {
      if (ready(Trace())) return true;
      Sleep(100);
    }
    return false;
  }
  // Where the grid's rows start, from the trace's last grid line.
  void GridOrigin(int& x, int& y, int& row) {
    std::istringstream lines(Trace());
    for (std::string line; std::getline(lines, line);) {
      std::istringstream in(line);
      std::string a, b;
      in >> a >> b;
      if (a == "library" && b == "grid") in >> x >> y >> row;
    }
  }
  // Where the library grid's first row is (its "library grid" trace line).
  bool GridRow(int& x, int& y) {
    std::istringstream lines(Trace());
    bool found = false;
    for (std::string line; std::getline(lines, line);) {
      std::istringstream in(line);
      std::string a, b;
      int gx = 0, gy = 0, header = 0;
      in >> a >> b;
      if (a == "library" && b == "grid" && (in >> gx >> gy >> header)) {
        x = gx + 20;
        y = gy + header + header / 2;
        found = true;
      }
    }
    return found;
  }

  Window WaitForWindow(const std::string& caption, int seconds = 60) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < deadline) {
      if (Window w = FindWindow(display_, DefaultRootWindow(display_), caption)) return w;
      Sleep(100);
    }
    return 0;
  }
  bool WaitForNoWindow(const std::string& caption, int seconds = 60) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < deadline) {
      if (FindWindow(display_, DefaultRootWindow(display_), caption) == 0) return true;
      Sleep(100);
    }
    return false;
  }

  // Whether the window `w` (or a window inside it) has the keyboard focus.
  // With the focus on the root window, where X leaves it when the focused
  // window goes, the keys go to the window under the pointer.
  bool HasFocus(Window w) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    if (focus == PointerRoot || focus == DefaultRootWindow(display_)) {
      Window root = 0, child = 0;
      int rx = 0, ry = 0, x = 0, y = 0;
      unsigned mask = 0;
      XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &rx, &ry, &x, &y, &mask);
      focus = child;
    }
    while (focus != 0 && focus != PointerRoot) {
      if (focus == w) return true;
      Window root = 0, parent = 0, *children = nullptr;
      unsigned count = 0;
      if (!XQueryTree(display_, focus, &root, &parent, &children, &count)) return false;
      if (children != nullptr) XFree(children);
      if (parent == root) return false;
      focus = parent;
    }
    return false;
  }
  // Waits until `w` takes the keys. Keys sent before the program has
  // handled the click or the request that gives it the focus go to the
  // window that had it.
  bool WaitForFocus(Window w, int seconds = 60) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < deadline) {
      if (HasFocus(w)) return true;
      Sleep(50);
    }
    return false;
  }
  // Waits until a window other than `w` takes the keys (a dialog that `w`
  // opened).
  bool WaitForFocusLeaving(Window w, int seconds = 60) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < deadline) {
      Window focus = 0;
      int revert = 0;
      XGetInputFocus(display_, &focus, &revert);
      if (focus != None && !HasFocus(w)) return true;
      Sleep(50);
    }
    return false;
  }
  // Waits until the window of that caption shows and takes the keys.
  bool TakesKeys(const std::string& caption, int seconds = 60) {
    const Window w = WaitForWindow(caption, seconds);
    return w != 0 && WaitForFocus(w, seconds);
  }
  // Gives `w` the keyboard focus, as a window manager does on a click on its
  // frame, and waits until it has it.
  bool Focus(Window w, int seconds = 60) {
    XSetInputFocus(display_, w, RevertToParent, CurrentTime);
    XSync(display_, False);
    return WaitForFocus(w, seconds);
  }
  // Waits until the window is no longer on the screen (hidden or gone).
  bool WaitForUnmapped(Window w, int seconds = 60) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < deadline) {
      XWindowAttributes a;
      if (!XGetWindowAttributes(display_, w, &a) || a.map_state != IsViewable) return true;
      Sleep(50);
    }
    return false;
  }
  // How many menus and other pop-ups (override-redirect windows) show.
  int PopupsShown() {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    int shown = 0;
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes a;
      if (XGetWindowAttributes(display_, children[i], &a) && a.override_redirect && a.map_state == IsViewable) ++shown;
    }
    if (children != nullptr) XFree(children);
    return shown;
  }
  // Waits until more pop-ups show than `before` (a menu opened).
  bool WaitForPopup(int before, int seconds = 60) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < deadline) {
      if (PopupsShown() > before) return true;
      Sleep(50);
    }
    return false;
  }
  // Waits until no more than `atMost` pop-ups show (a menu or list closed).
  bool WaitForPopupsGone(int atMost, int seconds = 60) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < deadline) {
      if (PopupsShown() <= atMost) return true;
      Sleep(50);
    }
    return false;
  }
  // The trace's length now: WaitForTraceAfter looks only at what comes after.
  std::size_t TraceMark() const { return Trace().size(); }
  bool WaitForTraceAfter(std::size_t mark, const std::string& line, int seconds = 60) {
    return WaitForTrace(
        [&](const std::string& trace) { return trace.size() > mark && trace.find(line, mark) != std::string::npos; },
        seconds);
  }
  // Waits until the file exists and is not empty.
  bool WaitForFile(const std::string& path, int seconds = 60) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < deadline) {
      std::error_code ec;
      if (std::filesystem::file_size(path, ec) > 0 && !ec) return true;
      Sleep(100);
    }
    return false;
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
  static int Dark(const Shot& shot) { return Dark(std::vector<unsigned long>(shot.pixels.begin(), shot.pixels.end())); }
  // The ink of the library grid's first rows: text where books are listed.
  int GridInk() {
    int x = 0, y = 0, row = 0;
    GridOrigin(x, y, row);
    return Dark(Grab(x, y + row, 500, row * 3));
  }
  // The grid's ink once the grid is painted at all: before its first paint
  // the window's place is black.
  int GridInkPainted() {
    int x = 0, y = 0, row = 0;
    GridOrigin(x, y, row);
    return GridInkWhen([area = 500 * row * 3](int ink) { return ink < area / 2; });
  }
  // The grid's ink once `drawn` holds for it (the grid drawn after a
  // change), or as it is after a generous while.
  int GridInkWhen(const std::function<bool(int)>& drawn) {
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    int ink = GridInk();
    while (!drawn(ink) && Clock::now() < deadline) {
      Sleep(100);
      ink = GridInk();
    }
    return ink;
  }
  // A window's picture once `drawn` holds for it, kept in the screenshot
  // folder under `name`.
  void ShotWhen(Window w, const std::string& name, Shot& shot, const std::function<bool(const Shot&)>& drawn) {
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    shot = e2e::Grab(display_, w);
    while (!drawn(shot) && Clock::now() < deadline) {
      Sleep(100);
      shot = e2e::Grab(display_, w);
    }
    WritePpm(shot, std::string(XEL_SHOT_DIR) + "/" + name);
  }
  // Opens the library's Collections menu from the keyboard (its first
  // enabled item is active), moves down `down` enabled items, and runs the
  // item (in its submenu, the first).
  void CollectionsMenu(int down, bool submenu = false) {
    int x = 0, y = 0, row = 0;
    GridOrigin(x, y, row);
    Click(x + 20, y + row / 2);  // the library takes the keys (no window manager here)
    ASSERT_TRUE(TakesKeys("Library"));
    const int before = PopupsShown();
    Key(XK_c, Mod1Mask);
    ASSERT_TRUE(WaitForPopup(before, 30)) << "the menu opens";
    for (int i = 0; i < down; ++i) Key(XK_Down);
    if (submenu) {
      Key(XK_Right);
      ASSERT_TRUE(WaitForPopup(before + 1, 30)) << "the submenu opens";
    }
    Key(XK_Return);
  }
  // Closes the library and then the reader, as a user does, and waits for
  // a clean end.
  void CloseAll() {
    const Window library = WaitForWindow("Library", 5);
    if (library != 0) CloseWindow(display_, library);
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    int status = -1;
    while (Clock::now() < deadline) {
      if (Window main = FindWindow(display_, DefaultRootWindow(display_), "Velloquintarium Professional"))
        CloseWindow(display_, main);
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
    for (const auto& e : std::filesystem::directory_iterator(dir_))
      if (e.is_directory() && e.path().filename().string().rfind("Books-", 0) == 0) return e.path().string() + "/";
    return {};
  }
  // Waits until the open-file dialog looks in the typed folder (relative to
  // the program's folder, where it runs).
  bool WaitForOpenFolder(std::size_t mark, const std::string& typed, int seconds = 30) {
    std::string folder = (std::filesystem::path(dir_) / typed).lexically_normal().string();
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return WaitForTraceAfter(mark, "open folder " + folder + "\n", seconds);
  }
  // Types a folder, then quoted names into the open-file dialog's name
  // field, each once the dialog took the one before: the names are chosen
  // once the folder's listing holds them.
  void TypeFolderAndNames(const std::string& folder, const std::string& names) {
    Key(XK_a, ControlMask);
    std::size_t mark = TraceMark();
    Type(folder);
    ASSERT_TRUE(WaitForOpenFolder(mark, folder)) << "the dialog shows the typed folder";
    Key(XK_a, ControlMask);
    mark = TraceMark();
    Type(names);
    std::size_t quotes = 0;
    for (char c : names) quotes += c == '"' ? 1 : 0;
    const std::string want = "open chosen " + std::to_string(quotes / 2) + "\n";
    ASSERT_TRUE(WaitForTrace(
        [&](const std::string& t) {
          const std::size_t last = t.rfind("open chosen ");
          return last != std::string::npos && last >= mark && t.compare(last, want.size(), want) == 0;
        },
        30))
        << "the typed names are chosen";
  }

  std::string dir_, program_;
  Display* display_ = nullptr;
  pid_t pid_ = -1;
};

}  // namespace e2e
