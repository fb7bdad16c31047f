// The options panel of the real program, driven with XTest under Xvfb as a
// user drives it: a first start in a fresh home; the Options button opens
// the panel; clicks in the tree reach "Speed", "Proportional font" and
// "Color Correction"; "1" and "2" typed into the lines-per-second box; the
// swatches and the font preview show their colours; on "Setup" the tool-bar
// button is switched to "Change Text Mode" and the text-mode button steps
// the preset; Num * closes the panel. After the end, Global.cfg holds 12
// lines per second and the next preset.
//
// Where the buttons, nodes and controls are comes from the program's trace.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "XEL_Config.h"
#include "XEL_OptionPages.h"
#include "XEL_Options.h"
#include "e2e_panel_trace.h"
#include "e2e_real_program.h"
#include "e2e_x11.h"
// After gtest: the X11 headers define macros gtest uses as names.
// clang-format off
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// clang-format on
#include "platform/win/win_text.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void Pause(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class OptionsReal : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/velloquintarium-e2e-options-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    dir_ = folder;
    program_ = dir_ + "/velloquintarium";
    ASSERT_TRUE(e2e::CopyFile(XEL_PROGRAM, program_));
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
  PanelTrace Trace() { return ReadTrace(ReadAll(dir_ + "/trace.txt")); }
  // Waits until the trace says what `ready` wants.
  template <class F>
  PanelTrace WaitFor(F ready, int seconds = 30) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    PanelTrace t;
    while (Clock::now() < deadline) {
      t = Trace();
      if (ready(t)) return t;
      Pause(100);
    }
    return t;
  }
  // A user's click and key, paced as RealProgram's are: nothing marks a
  // click or key handled inside one window, and every step after them waits
  // on the trace or the screen.
  void Click(const Place& p) {
    XTestFakeMotionEvent(display_, -1, p.CX(), p.CY(), CurrentTime);
    XSync(display_, False);
    Pause(150);
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XSync(display_, False);
    Pause(50);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    XSync(display_, False);
    Pause(400);
  }
  void Key(KeySym sym, bool control = false) {
    if (control) XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, XK_Control_L), True, CurrentTime);
    const KeyCode code = XKeysymToKeycode(display_, sym);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    if (control) XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, XK_Control_L), False, CurrentTime);
    XSync(display_, False);
    Pause(200);
  }
  // Pixels of the screen rectangle within a small distance of the colour
  // (0x00BBGGRR).
  int Near(const Place& p, std::uint32_t colour, int tolerance = 40) {
    XImage* img = XGetImage(display_, DefaultRootWindow(display_), p.x, p.y, static_cast<unsigned>(p.w),
                            static_cast<unsigned>(p.h), AllPlanes, ZPixmap);
    if (img == nullptr) return 0;
    const int r = colour & 0xFF, g = colour >> 8 & 0xFF, b = colour >> 16 & 0xFF;
    int n = 0;
    for (int y = 0; y < p.h; ++y)
      for (int x = 0; x < p.w; ++x) {
        const unsigned long v = XGetPixel(img, x, y);
        const int pr = static_cast<int>(v >> 16 & 0xFF), pg = static_cast<int>(v >> 8 & 0xFF),
                  pb = static_cast<int>(v & 0xFF);
        n += std::abs(pr - r) + std::abs(pg - g) + std::abs(pb - b) <= tolerance ? 1 : 0;
      }
    XDestroyImage(img);
    return n;
  }
  void SaveScreen(const std::string& path) { e2e::WritePpm(e2e::Grab(display_, DefaultRootWindow(display_)), path); }
  void CloseAll() {
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    int status = -1;
    while (Clock::now() < deadline) {
      if (Window library = e2e::FindWindow(display_, DefaultRootWindow(display_), "Library"))
        e2e::CloseWindow(display_, library);
      if (Window main = e2e::FindWindow(display_, DefaultRootWindow(display_), "Velloquintarium Professional"))
        e2e::CloseWindow(display_, main);
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      Pause(300);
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

TEST_F(OptionsReal, PanelTreePagesTypingAndNumStarAsAUserDoes) {
  Start();
  // The first start shows the library over the reader: closed as a user
  // closes it.
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  Window library = 0;
  while (Clock::now() < deadline && library == 0) {
    library = e2e::FindWindow(display_, DefaultRootWindow(display_), "Library");
    Pause(200);
  }
  ASSERT_NE(library, 0u) << "a first start shows the library";
  // Closed once the start is finished, and gone before the reader's
  // buttons under it are clicked.
  const std::string trace = dir_ + "/trace.txt";
  ASSERT_TRUE(e2e::WaitUntil([&] { return ReadAll(trace).find("library window shown") != std::string::npos; }))
      << "the start is finished";
  e2e::CloseWindow(display_, library);
  ASSERT_TRUE(e2e::WaitUntil([&] { return e2e::FindWindow(display_, DefaultRootWindow(display_), "Library") == 0; }))
      << "the library closes";

  PanelTrace t = WaitFor([](const PanelTrace& t) { return t.places.count("button Options") > 0; });
  ASSERT_TRUE(t.places["button Options"].Known());
  Click(t.places["button Options"]);
  t = WaitFor([](const PanelTrace& t) { return !t.closed && t.places.count("node 5") > 0; });
  ASSERT_FALSE(t.closed) << "the Options button opens the panel";
  ASSERT_TRUE(t.places["node 5"].Known()) << "the tree shows Speed";

  // "Speed": the lines-per-second box, emptied and typed into.
  Click(t.places["node 5"]);
  t = WaitFor([](const PanelTrace& t) { return t.page == "QV_TabSheetSpeed"; });
  ASSERT_EQ(t.page, "QV_TabSheetSpeed");
  ASSERT_TRUE(t.places["control EditLinesPerSec"].Known());
  Click(t.places["control EditLinesPerSec"]);
  Key(XK_a, true);
  Key(XK_BackSpace);
  Key(XK_1);
  Key(XK_2);
  SaveScreen(std::string(XEL_SHOT_DIR) + "/options_real_speed.ppm");

  // "Proportional font": the swatches in their colours, the preview with its
  // sample in the first-letter, heading and text colours on the background.
  Click(t.places["node 6"]);
  t = WaitFor([](const PanelTrace& t) { return t.page == "QV_TabSheetFontProp"; });
  ASSERT_EQ(t.page, "QV_TabSheetFontProp");
  const Place background = t.places["control SpeedButtonPropBackColor"];
  const Place heading = t.places["control SpeedButtonPropFontColorHeader"];
  ASSERT_TRUE(background.Known());
  const Place preview = t.places["control SpeedButtonProp"];
  ASSERT_TRUE(preview.Known());
  // The page painted: its swatches and the preview's sample in their colours.
  e2e::WaitUntil([&] {
    return Near(background, 0xA4BBB8, 6) > background.w * background.h / 3 &&
           Near(heading, 0x0000A5, 6) > heading.w * heading.h / 3 && Near(preview, 0x533F00, 30) > 20;
  });
  SaveScreen(std::string(XEL_SHOT_DIR) + "/options_real_font.ppm");
  EXPECT_GT(Near(background, 0xA4BBB8, 6), background.w * background.h / 3) << "the background swatch";
  EXPECT_GT(Near(heading, 0x0000A5, 6), heading.w * heading.h / 3) << "the heading swatch";
  EXPECT_GT(Near(preview, 0xA4BBB8, 6), preview.w * preview.h / 4) << "the preview's background";
  EXPECT_GT(Near(preview, 0xFFFFFF, 30), 5) << "the first letter";
  EXPECT_GT(Near(preview, 0x0000A5, 30), 20) << "heading letters";
  EXPECT_GT(Near(preview, 0x533F00, 30), 20) << "text letters";

  // "Color Correction".
  Click(t.places["node 12"]);
  t = WaitFor([](const PanelTrace& t) { return t.page == "QV_TabSheetColor"; });
  EXPECT_EQ(t.page, "QV_TabSheetColor");
  EXPECT_TRUE(t.places["control TrackBarGamma"].Known());

  // "Setup": the tool-bar button's function becomes "Change Text Mode", and
  // the text-mode button steps the scroll preset from DOS to WIN.
  Click(t.places["node 1"]);
  t = WaitFor([](const PanelTrace& t) { return t.page == "QV_TabSheetSetup"; });
  ASSERT_TRUE(t.places["control RadioGroupToolBarButton.Item0"].Known());
  Click(t.places["control RadioGroupToolBarButton.Item0"]);
  // The tool bar shows the text-mode button once the choice is taken.
  t = WaitFor([](const PanelTrace& t) { return t.places.count("button TextMode") > 0; });
  ASSERT_TRUE(t.places["button TextMode"].Known());
  Click(t.places["button TextMode"]);

  // Num * closes the panel.
  Key(XK_KP_Multiply);
  t = WaitFor([](const PanelTrace& t) { return t.closed; });
  EXPECT_TRUE(t.closed) << "Num * closes the panel";
  SaveScreen(std::string(XEL_SHOT_DIR) + "/options_real_closed.ppm");
  CloseAll();

  XELOpt saved;
  ASSERT_EQ(XELLoadGlobalConfig(XELWideString(win::Utf8ToUtf16(BooksFolder())), saved), XELConfigSource::Current);
  EXPECT_EQ(saved.GetInt(256, -1), 12) << "lines per second typed as 1, 2";
  EXPECT_EQ(saved.GetInt(308, -1), 0) << "the tool-bar button changes the text mode";
  EXPECT_EQ(XELMatchPreset(false, static_cast<std::uint8_t>(saved.GetInt(263, -1)),
                           static_cast<std::uint8_t>(saved.GetInt(264, -1)),
                           static_cast<std::uint8_t>(saved.GetInt(285, -1))),
            1)
      << "DOS became WIN";
}

}  // namespace
