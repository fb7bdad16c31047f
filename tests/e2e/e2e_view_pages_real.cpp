// The view's option pages in the real program, driven with XTest under Xvfb
// as a user drives them, in a fresh home with a book imported on the first
// start:
// - "Book skin": Add copies a skin zip made by cjpeg and zip (at test time)
//   through the file dialog; picking it switches to book view and the
//   reading surface shows the skin's colour; after a restart it still does;
//   Delete (answered Yes) removes the file.
// - A scroll skin whose description nests deeper than its parser follows
//   starts the program with the skin's error picture behind the text.
// - The page and position bars: with both on (Page Down mode, slow speed),
//   a bookmark added with the tool button shows as a mark on the position
//   bar, and the page bar grows while automatic reading runs.
// - "Alarm Clock": Play sounds the chosen WAV into a private PulseAudio
//   null sink (heard with parec); an alarm armed for the current minute
//   shows "Alarm - hh:mm" once the panel closes.
//
// Where the buttons, nodes and controls are comes from the program's trace.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

#include "../speech/speech_test_util.h"
#include "XEL_Config.h"
#include "XEL_Options.h"
#include "e2e_panel_trace.h"
// After gtest: the X11 headers define macros gtest uses as names.
#include "e2e_real_program.h"
#include "platform/win/win_text.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* kCaption = "Velloquintarium Professional";

// Runs a tool with an argument list in a folder; true when it ends with 0.
bool RunTool(const std::vector<std::string>& args, const std::string& folder, const std::string& out = {}) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(folder.c_str()) != 0) _exit(126);
    if (!out.empty()) {
      FILE* f = fopen(out.c_str(), "wb");
      if (f == nullptr || dup2(fileno(f), 1) < 0) _exit(126);
    }
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Pixels of a shot in the colour given as the settings store it (0x00BBGGRR).
long Count(const e2e::Shot& shot, std::uint32_t bgr, int tolerance = 24) {
  const int r = bgr & 0xFF, g = bgr >> 8 & 0xFF, b = bgr >> 16 & 0xFF;
  long n = 0;
  for (std::uint32_t p : shot.pixels) {
    const int pr = static_cast<int>(p >> 16 & 0xFF), pg = static_cast<int>(p >> 8 & 0xFF),
              pb = static_cast<int>(p & 0xFF);
    n += std::abs(pr - r) + std::abs(pg - g) + std::abs(pb - b) <= tolerance ? 1 : 0;
  }
  return n;
}

// The shot's columns that hold `bgr` in more than half their rows (a bar
// in that colour), cut out as a shot of their own.
e2e::Shot BarColumns(const e2e::Shot& shot, const std::vector<std::uint32_t>& bgrs) {
  e2e::Shot bar;
  std::vector<int> columns;
  for (int x = 0; x < shot.width; ++x) {
    e2e::Shot column;
    column.width = 1;
    column.height = shot.height;
    for (int y = 0; y < shot.height; ++y)
      column.pixels.push_back(shot.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(shot.width) +
                                          static_cast<std::size_t>(x)]);
    long n = 0;
    for (std::uint32_t c : bgrs) n += Count(column, c, 6);
    if (2 * n > shot.height) columns.push_back(x);
  }
  bar.width = static_cast<int>(columns.size());
  bar.height = shot.height;
  for (int y = 0; y < shot.height; ++y)
    for (int x : columns)
      bar.pixels.push_back(shot.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(shot.width) +
                                       static_cast<std::size_t>(x)]);
  return bar;
}

// The colour of the skin picture, 0x00BBGGRR.
constexpr std::uint32_t kSkinColour = 0x50A030;

class ViewReal : public e2e::RealProgram {
 protected:
  const char* FolderTag() const override { return "view"; }
  void SetUp() override {
    RealProgram::SetUp();
    std::filesystem::create_directory(dir_ + "/src");
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  void TearDown() override {
    speech_test::End(recorder_);
    RealProgram::TearDown();
    pulse_.Stop();
  }
  std::string RawTrace() const { return e2e::Slurp(dir_ + "/trace.txt"); }
  bool TraceHas(const std::string& text, int seconds) const {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < deadline) {
      if (RawTrace().find(text) != std::string::npos) return true;
      e2e::Sleep(100);
    }
    return false;
  }
  template <class F>
  PanelTrace WaitFor(F ready, int seconds = 30) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    PanelTrace t;
    while (Clock::now() < deadline) {
      t = ReadTrace(RawTrace());
      if (ready(t)) return t;
      e2e::Sleep(100);
    }
    return t;
  }
  void Click(const Place& p) { RealProgram::Click(p.CX(), p.CY()); }
  Window Reader() { return WaitForWindow(kCaption); }
  // Opens the panel and shows the page of a tree node.
  PanelTrace ShowPage(int node, const std::string& page) {
    PanelTrace t = WaitFor([](const PanelTrace& t) { return t.places.count("button Options") > 0; });
    if (t.closed || t.page.empty()) Click(t.places["button Options"]);
    t = WaitFor([&](const PanelTrace& t) { return !t.closed && t.places.count("node " + std::to_string(node)) > 0; });
    const std::size_t clicked = RawTrace().size();
    Click(t.places["node " + std::to_string(node)]);
    // The page the click reached traced (a node below the tree's visible
    // part gives another page).
    WaitForTraceAfter(clicked, "options page ", 30);
    t = ReadTrace(RawTrace());
    // A node below the tree's visible part: the keys walk down to it.
    for (int i = 0; i < 30 && t.page != page; ++i) {
      const std::size_t mark = RawTrace().size();
      Key(XK_Down);
      // Each node reached traces its page.
      WaitForTraceAfter(mark, "options page ", 10);
      t = ReadTrace(RawTrace());
    }
    return t;
  }
  // Opens the list at `list` and picks the entry after the empty one with
  // the keys; returns once the list has closed.
  void PickSecondEntry(const Place& list) {
    const int before = PopupsShown();
    Click(list);
    ASSERT_TRUE(WaitForPopup(before)) << "the list opens";
    Key(XK_Down);
    Key(XK_Return);
    ASSERT_TRUE(WaitForPopupsGone(before)) << "the list closes";
  }
  void ClosePanel() {
    PanelTrace t = ReadTrace(RawTrace());
    Click(t.places["button Options"]);
    WaitFor([](const PanelTrace& t) { return t.closed; });
  }
  // The skin files of the program's data folder.
  std::vector<std::string> SkinFiles() const {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir_))
      if (e.path().parent_path().filename() == "Skins") out.push_back(e.path().filename().string());
    return out;
  }
  void Configure(const std::function<void(XELOpt&)>& change) {
    XELOpt config;
    ASSERT_EQ(XELLoadGlobalConfig(XELWideString(win::Utf8ToUtf16(BooksFolder())), config), XELConfigSource::Current);
    change(config);
    ASSERT_TRUE(XELSaveGlobalConfig(XELWideString(win::Utf8ToUtf16(BooksFolder())), config));
  }
  // A book imported on a first start, the library closed.
  void FirstStartWithBook() {
    const std::string text = dir_ + "/src/story.txt";
    {
      std::ofstream out(text);
      for (int i = 1; i <= 300; ++i) out << "Line " << i << " of the story goes on and on for a while.\n";
    }
    Start({"/IMPORT=" + text});
    ASSERT_NE(Reader(), 0u);
    ASSERT_TRUE(TraceHas("opened ", 90)) << RawTrace();
    ASSERT_TRUE(TraceHas("book painted", 60)) << RawTrace();
  }

  pid_t recorder_ = -1;
  speech_test::PrivatePulseServer pulse_;
};

}  // namespace

TEST_F(ViewReal, BookSkinAddedPickedKeptAfterRestartAndDeleted) {
  // The skin: a flat picture made by cjpeg and a description, zipped by zip.
  {
    std::ofstream ppm(dir_ + "/src/page.ppm", std::ios::binary);
    ppm << "P6\n400 300\n255\n";
    for (int i = 0; i < 400 * 300; ++i)
      ppm << char(kSkinColour & 0xFF) << char(kSkinColour >> 8 & 0xFF) << char(kSkinColour >> 16);
    std::ofstream(dir_ + "/src/CONFIG.INI")
        << "Mode=0\r\nImage[0]\r\n{\r\nFileName=page.jpg\r\n}\r\nImageWidth=400\r\n"
           "ImageHeight=300\r\nTextWidth=300\r\nColumn[0]\r\n{\r\nLeft=50\r\nTop=30\r\n"
           "Height=240\r\n}\r\n";
  }
  ASSERT_TRUE(RunTool({"cjpeg", "-quality", "95", "-outfile", "page.jpg", "page.ppm"}, dir_ + "/src"));
  ASSERT_TRUE(RunTool({"zip", "-q", "-X", "Green.zip", "CONFIG.INI", "page.jpg"}, dir_ + "/src"));

  FirstStartWithBook();
  const Window reader = Reader();
  EXPECT_LT(Count(e2e::Grab(display_, reader), kSkinColour), 1000) << "no skin yet";

  PanelTrace t = ShowPage(11, "QV_TabSheetBookSkin");
  ASSERT_EQ(t.page, "QV_TabSheetBookSkin") << RawTrace();
  ASSERT_TRUE(t.places["control BitBtnBookSkinAdd"].Known());
  Click(t.places["control BitBtnBookSkinAdd"]);
  const Window dialog = WaitForWindow("Copy Skins");
  ASSERT_NE(dialog, 0u) << "the file dialog opens";
  ASSERT_TRUE(WaitForFocus(dialog)) << "the file dialog takes the keys";
  const int popups = PopupsShown();
  Type(dir_ + "/src/Green.zip");
  Key(XK_Return);
  // A completion list may have taken the first Return: the dialog stays,
  // with the list gone, and a second Return accepts the name.
  if (!WaitForNoWindow("Copy Skins", 10) && WaitForPopupsGone(popups) &&
      e2e::FindWindow(display_, DefaultRootWindow(display_), "Copy Skins") != 0)
    Key(XK_Return);
  e2e::WaitUntil([&] { return !SkinFiles().empty(); });
  ASSERT_EQ(SkinFiles(), (std::vector<std::string>{"Green.zip"})) << "Add copies the zip into the skins folder";

  // The list: opened, the entry after the empty one chosen with the keys.
  t = ReadTrace(RawTrace());
  PickSecondEntry(t.places["control TntComboBoxSkins"]);
  ClosePanel();
  e2e::Shot shot = e2e::Grab(display_, reader);
  for (const auto deadline = Clock::now() + std::chrono::seconds(60);
       Count(shot, kSkinColour) <= shot.width * shot.height / 4 && Clock::now() < deadline;
       shot = e2e::Grab(display_, reader))
    e2e::Sleep(100);
  e2e::WritePpm(shot, std::string(XEL_SHOT_DIR) + "/view_skin_picked.ppm");
  const long skinPixels = Count(shot, kSkinColour);
  EXPECT_GT(skinPixels, shot.width * shot.height / 4) << "the reading surface shows the skin";
  CloseAll();
  {
    XELOpt config;
    ASSERT_EQ(XELLoadGlobalConfig(XELWideString(win::Utf8ToUtf16(BooksFolder())), config), XELConfigSource::Current);
    EXPECT_EQ(std::u16string(config.GetText(23, XELWideString()).View()), u"Green") << "the chosen skin is saved";
    EXPECT_TRUE(config.GetBool(284, false)) << "book mode is saved";
  }

  // After a restart the skin is still there.
  Start({});
  const Window again = Reader();
  ASSERT_NE(again, 0u);
  ASSERT_TRUE(TraceHas("last book opened", 60)) << RawTrace();
  // The skin drawn on the screen.
  shot = e2e::Grab(display_, again);
  for (const auto deadline = Clock::now() + std::chrono::seconds(60);
       Count(shot, kSkinColour) <= shot.width * shot.height / 4 && Clock::now() < deadline;
       shot = e2e::Grab(display_, again))
    e2e::Sleep(100);
  e2e::WritePpm(shot, std::string(XEL_SHOT_DIR) + "/view_skin_restarted.ppm");
  EXPECT_GT(Count(shot, kSkinColour), shot.width * shot.height / 4) << "the skin after a restart";

  // Delete, answered Yes: the file goes.
  t = ShowPage(11, "QV_TabSheetBookSkin");
  ASSERT_EQ(t.page, "QV_TabSheetBookSkin");
  Click(t.places["control BitBtnBookSkinDel"]);
  ASSERT_TRUE(WaitForFocusLeaving(Reader())) << "Delete asks first";
  Key(XK_Return);
  e2e::WaitUntil([&] { return SkinFiles().empty(); });
  EXPECT_TRUE(SkinFiles().empty()) << "Delete removes the skin's file";
  ClosePanel();
  CloseAll();
}

// The program's own skins beside it, as the build puts them: the first
// switch to book mode on the Mode page takes the delivered book skin, and
// the reading surface shows its paper with the book's text on it.
TEST_F(ViewReal, FirstBookModeShowsTheDeliveredSkinWithReadableText) {
  const fs::path built = fs::path(XEL_PROGRAM).parent_path() / "Skins";
  ASSERT_TRUE(fs::exists(built / "Classic.zip")) << "the build puts the skin beside the program";
  fs::create_directory(dir_ + "/Skins");
  fs::copy_file(built / "Classic.zip", dir_ + "/Skins/Classic.zip");

  FirstStartWithBook();
  const Window reader = Reader();
  PanelTrace t = ShowPage(2, "QV_TabSheetModeNew");
  ASSERT_EQ(t.page, "QV_TabSheetModeNew") << RawTrace();
  ASSERT_TRUE(t.places["control RadioButtonModeB1"].Known()) << RawTrace();
  Click(t.places["control RadioButtonModeB1"]);
  ClosePanel();
  // The cream of the pages (red F3, green E9, blue D2) over much of the
  // surface, and dark text on it: neither a black page nor an empty one.
  e2e::Shot shot = e2e::Grab(display_, reader);
  const auto all = [&] { return static_cast<long>(shot.width) * shot.height; };
  const auto darkOf = [](const e2e::Shot& picture) {
    long n = 0;
    for (std::uint32_t p : picture.pixels) n += ((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF)) < 3 * 90 ? 1 : 0;
    return n;
  };
  // Waits for the page drawn with its text.
  for (const auto deadline = Clock::now() + std::chrono::seconds(60);
       (Count(shot, 0xD2E9F3, 40) <= all() / 3 || darkOf(shot) <= 500) && Clock::now() < deadline;
       shot = e2e::Grab(display_, reader))
    e2e::Sleep(100);
  e2e::WritePpm(shot, std::string(XEL_SHOT_DIR) + "/view_delivered_skin.ppm");
  const long paper = Count(shot, 0xD2E9F3, 40);
  const long dark = darkOf(shot);
  EXPECT_GT(paper, all() / 3) << "the skin's paper";
  EXPECT_GT(dark, 500) << "text on the page";
  EXPECT_LT(dark, all() / 4) << "not a black page";
  CloseAll();
  XELOpt config;
  ASSERT_EQ(XELLoadGlobalConfig(XELWideString(win::Utf8ToUtf16(BooksFolder())), config), XELConfigSource::Current);
  EXPECT_EQ(std::u16string(config.GetText(23, XELWideString()).View()), u"Classic");
}

// The delivered scroll skin beside the program, picked from the Scroll skin
// page's list as a user picks it: the reading surface shows the paper strip
// behind the text.
TEST_F(ViewReal, TheDeliveredScrollSkinPickedOnItsPageShowsItsPaperBehindTheText) {
  const fs::path built = fs::path(XEL_PROGRAM).parent_path() / "SkinsScr";
  ASSERT_TRUE(fs::exists(built / "Paper.zip")) << "the build puts the skin beside the program";
  fs::create_directory(dir_ + "/SkinsScr");
  fs::copy_file(built / "Paper.zip", dir_ + "/SkinsScr/Paper.zip");

  FirstStartWithBook();
  const Window reader = Reader();
  const long before = Count(e2e::Grab(display_, reader), 0xD2E9F3, 40);
  PanelTrace t = ShowPage(23, "QV_TabSheetScrollSkin");
  ASSERT_EQ(t.page, "QV_TabSheetScrollSkin") << RawTrace();
  ASSERT_TRUE(t.places["control TntComboBoxScrollSkins"].Known()) << RawTrace();
  PickSecondEntry(t.places["control TntComboBoxScrollSkins"]);
  ClosePanel();
  // The paper's cream (red F3, green E9, blue D2) over much of the surface,
  // where the page had little of it before, and dark text on it.
  e2e::Shot shot;
  long paper = 0, dark = 0, all = 0;
  const auto drawn = [&] { return paper > all / 3 && paper > 2 * before + all / 10 && dark > 500; };
  for (const auto deadline = Clock::now() + std::chrono::seconds(60); !drawn() && Clock::now() < deadline;
       e2e::Sleep(100)) {
    shot = e2e::Grab(display_, reader);
    paper = Count(shot, 0xD2E9F3, 40);
    dark = 0;
    for (std::uint32_t p : shot.pixels) dark += ((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF)) < 3 * 90 ? 1 : 0;
    all = static_cast<long>(shot.width) * shot.height;
  }
  e2e::WritePpm(shot, std::string(XEL_SHOT_DIR) + "/view_delivered_scroll_skin.ppm");
  EXPECT_GT(paper, all / 3) << "the skin's paper";
  EXPECT_GT(paper, 2 * before + all / 10) << "more paper than the plain page had";
  EXPECT_GT(dark, 500) << "text on the paper";
  CloseAll();
}

TEST_F(ViewReal, SkinWhoseDescriptionNestsTooDeepShowsTheErrorPictureAtStart) {
  // 66 nested blocks: deeper than the description parser follows.
  {
    std::ofstream ini(dir_ + "/src/CONFIG.INI", std::ios::binary);
    ini << "Mode=1\r\n";
    for (int i = 0; i < 66; ++i) ini << "k\r\n{\r\n";
  }
  ASSERT_TRUE(RunTool({"zip", "-q", "-X", "Deep.zip", "CONFIG.INI"}, dir_ + "/src"));

  FirstStartWithBook();
  const Window first = Reader();
  const long darkBefore = Count(e2e::Grab(display_, first), 0x000000, 60);
  CloseAll();
  // The skin in the scroll skins folder of the shared folder (where the
  // program made its "ColorDict"), chosen for the scroll view the book
  // opens in.
  std::string shared;
  for (const auto& e : fs::recursive_directory_iterator(dir_))
    if (e.is_directory() && e.path().filename() == "ColorDict") shared = e.path().parent_path().string();
  ASSERT_FALSE(shared.empty());
  fs::create_directories(shared + "/SkinsScr");
  fs::copy_file(dir_ + "/src/Deep.zip", shared + "/SkinsScr/Deep.zip");
  Configure([](XELOpt& config) { config.SetText(299, XELWideString(u"Deep")); });

  // Every start reads the skin: the window shows, twice, with the error
  // picture over the page, and the program ends cleanly.
  for (int run = 0; run < 2; ++run) {
    Start({});
    const Window reader = Reader();
    ASSERT_NE(reader, 0u) << "the main window shows (run " << run << ")";
    ASSERT_TRUE(TraceHas("last book opened", 60)) << RawTrace();
    // The error picture is white text on black, stretched behind the page
    // (a window not yet painted is black without the white).
    e2e::Shot shot;
    long dark = 0, white = 0;
    auto shown = [&] { return 4 * dark > static_cast<long>(shot.width) * shot.height && white > 2000; };
    for (const auto deadline = Clock::now() + std::chrono::seconds(60); !shown() && Clock::now() < deadline;
         e2e::Sleep(100)) {
      shot = e2e::Grab(display_, reader);
      dark = Count(shot, 0x000000, 60);
      white = Count(shot, 0xFFFFFF, 60);
    }
    e2e::WritePpm(shot, std::string(XEL_SHOT_DIR) + "/view_skin_too_deep.ppm");
    EXPECT_TRUE(shown()) << dark << " black and " << white << " white pixels";
    EXPECT_GT(dark, 2 * darkBefore) << "more black than without the skin";
    CloseAll();
  }
  XELOpt config;
  ASSERT_EQ(XELLoadGlobalConfig(XELWideString(win::Utf8ToUtf16(BooksFolder())), config), XELConfigSource::Current);
  EXPECT_EQ(std::u16string(config.GetText(299, XELWideString()).View()), u"Deep") << "saving was not blocked";
}

TEST_F(ViewReal, PageBarGrowsAndThePositionBarMarksABookmark) {
  FirstStartWithBook();
  CloseAll();
  // Both bars on, Page Down at 60 pixels a second (a page of seconds), and
  // colours no text has.
  Configure([](XELOpt& c) {
    c.SetInt(271, 1);
    c.SetBool(258, true);
    c.SetInt(256, 60);  // a page of about 10 s
    c.SetBool(80, true);
    c.SetBool(84, true);
    c.SetInt(81, 10);
    c.SetInt(82, 0x800000);  // page bar background
    c.SetInt(83, 0x00FF00);  // page bar fill
    c.SetInt(86, 0x404040);
    c.SetInt(87, 0x00FFFF);
    c.SetInt(88, 0x0000FF);  // bookmark marks
  });
  Start({});
  const Window w = Reader();
  ASSERT_NE(w, 0u);
  ASSERT_TRUE(TraceHas("last book opened", 60)) << RawTrace();
  // The bars drawn on the screen.
  e2e::Shot shot = e2e::Grab(display_, w);
  for (const auto deadline = Clock::now() + std::chrono::seconds(60);
       BarColumns(shot, {0x404040, 0x0000FF}).width != 12 && Clock::now() < deadline; shot = e2e::Grab(display_, w))
    e2e::Sleep(100);
  const e2e::Shot positionBar = BarColumns(shot, {0x404040, 0x0000FF});
  EXPECT_EQ(positionBar.width, 12) << "the position bar is shown, 12 pixels wide";
  EXPECT_EQ(Count(positionBar, 0x0000FF, 6), 0) << "no bookmark yet";
  EXPECT_EQ(Count(positionBar, 0x00FFFF, 6), 0) << "no cursor at the start of the book";

  // A page into the book (at its very start there is no bookmark to add),
  // then a bookmark through the tool button: its mark on the position bar.
  const e2e::Shot start = e2e::Grab(display_, w);
  e2e::TypeKey(display_, w, XK_Next);
  // The text moved: the window's middle band (no tool bar, no clock) changed.
  ASSERT_TRUE(e2e::WaitUntil([&] { return e2e::Difference(start, e2e::Grab(display_, w), 0.2, 0.9) > 0.01; }))
      << "the page turns";
  PanelTrace t = WaitFor([](const PanelTrace& t) { return t.places.count("button AddBookmark") > 0; });
  ASSERT_TRUE(t.places["button AddBookmark"].Known()) << RawTrace();
  Click(t.places["button AddBookmark"]);
  shot = e2e::Grab(display_, w);
  for (const auto deadline = Clock::now() + std::chrono::seconds(60);
       Count(BarColumns(shot, {0x404040, 0x0000FF}), 0x0000FF, 6) < 10 && Clock::now() < deadline;
       shot = e2e::Grab(display_, w))
    e2e::Sleep(100);
  e2e::WritePpm(shot, std::string(XEL_SHOT_DIR) + "/view_bars_bookmark.ppm");
  const long marks = Count(BarColumns(shot, {0x404040, 0x0000FF}), 0x0000FF, 6);
  EXPECT_GE(marks, 10) << "a bookmark mark one row high across the bar";
  EXPECT_LE(marks, 12 * 3);

  // Automatic reading: the page bar fills as the page's time runs.
  e2e::TypeKey(display_, w, XK_Insert);
  const auto fill = [](const e2e::Shot& s) { return Count(BarColumns(s, {0x800000, 0x00FF00}), 0x00FF00, 6); };
  e2e::Shot first = e2e::Grab(display_, w);
  for (const auto deadline = Clock::now() + std::chrono::seconds(60); fill(first) == 0 && Clock::now() < deadline;
       first = e2e::Grab(display_, w))
    e2e::Sleep(100);
  e2e::Shot second = e2e::Grab(display_, w);
  for (const auto deadline = Clock::now() + std::chrono::seconds(60);
       fill(second) <= fill(first) + 10 * 10 && Clock::now() < deadline; second = e2e::Grab(display_, w))
    e2e::Sleep(100);
  e2e::WritePpm(second, std::string(XEL_SHOT_DIR) + "/view_bars_page.ppm");
  const e2e::Shot barA = BarColumns(first, {0x800000, 0x00FF00}), barB = BarColumns(second, {0x800000, 0x00FF00});
  EXPECT_EQ(barB.width, 10) << "the page bar is shown, 10 pixels wide";
  const long a = Count(barA, 0x00FF00, 6), b = Count(barB, 0x00FF00, 6);
  EXPECT_GT(a, 0) << "the page bar has a fill";
  EXPECT_GT(b, a + 10 * 10) << "the page bar grows";
  EXPECT_GT(Count(barB, 0x800000, 6), 0) << "the rest of the page bar in its background";
  // Automatic reading stopped: the close comes after the key in the X
  // server's order.
  e2e::TypeKey(display_, w, XK_Insert);
  CloseAll();
}

TEST_F(ViewReal, AlarmPagePlaysItsSoundAndAnArmedAlarmFires) {
  if (!speech_test::HaveTool("pulseaudio") || !speech_test::HaveTool("parec") || !speech_test::HaveTool("sox"))
    GTEST_SKIP() << "no pulseaudio";
  if (!pulse_.Start()) GTEST_SKIP() << "the private PulseAudio did not start";
  ASSERT_TRUE(RunTool({"sox", "-n", "-r", "22050", "-b", "16", "-c", "1", "bell.wav", "synth", "2", "sine", "880"},
                      dir_ + "/src"));
  FirstStartWithBook();
  PanelTrace t = ShowPage(19, "QV_TabSheetAlarm");
  ASSERT_EQ(t.page, "QV_TabSheetAlarm") << RawTrace();

  // The sound file typed into its box; Play heard on the null sink.
  Click(t.places["control TntEditSound"]);
  Type(dir_ + "/src/bell.wav");
  const std::string recording = dir_ + "/alarm.raw";
  recorder_ = pulse_.Record(recording);
  ASSERT_TRUE(speech_test::WaitForRecorded(recording, 1)) << "the recorder runs";
  Click(t.places["control BitBtnPlay"]);
  const auto loudSamples = [&recording] {
    long loud = 0;
    std::ifstream in(recording, std::ios::binary);
    for (std::int16_t s = 0; in.read(reinterpret_cast<char*>(&s), 2);) loud += std::abs(static_cast<int>(s)) > 1000;
    return loud;
  };
  // Half a second of the bell heard (it rings for two).
  e2e::WaitUntil([&] { return loudSamples() > 22050 / 2; });
  Click(t.places["control BitBtnStop"]);
  speech_test::End(recorder_);
  recorder_ = -1;
  EXPECT_GT(loudSamples(), 22050 / 2) << "Play was not heard";

  // Armed for the current minute (hours and minutes stepped with the
  // keys), the alarm fires once the panel closes.
  std::time_t now = std::time(nullptr);
  if (std::localtime(&now)->tm_sec > 35) {
    // The clock's own time: the alarm's minute must not pass while it is set.
    e2e::Sleep((61 - std::localtime(&now)->tm_sec) * 1000);
    now = std::time(nullptr);
  }
  const std::tm local = *std::localtime(&now);
  // The box checked turns the time picker on: drawn no longer greyed.
  const Place picker = t.places["control DateTimePickerAlarm"];
  ASSERT_TRUE(picker.Known());
  const std::vector<unsigned long> greyed = Grab(picker.x, picker.y, picker.w, picker.h);
  Click(t.places["control CheckBoxAlarm"]);
  ASSERT_TRUE(e2e::WaitUntil([&] { return Grab(picker.x, picker.y, picker.w, picker.h) != greyed; }))
      << "the picker is turned on";
  // The picker offers the next whole hour: one step down is this hour.
  Click(Place{picker.x + 4, picker.y, 10, picker.h});
  Key(XK_Down);
  Key(XK_Tab);
  for (int m = 0; m < local.tm_min; ++m) Key(XK_Up);
  char hhmm[8];
  std::snprintf(hhmm, sizeof hhmm, "%02d:%02d", local.tm_hour, local.tm_min);
  const Window reader = Reader();
  ClosePanel();
  ASSERT_TRUE(TraceHas(std::string("alarm shown Alarm - ") + hhmm, 60)) << RawTrace();
  // The message has the reader's caption: known by the keys it takes.
  ASSERT_TRUE(WaitForFocusLeaving(reader)) << "the message takes the keys";
  Window message = 0;
  int revert = 0;
  XGetInputFocus(display_, &message, &revert);
  Key(XK_Return);  // the message's OK
  EXPECT_TRUE(WaitForUnmapped(message)) << "the message closes";
  CloseAll();
}
