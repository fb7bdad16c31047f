// The Export menu of the real program, driven as a user drives it on an X
// server: two books imported through the open-file dialog, both selected,
// then "Export List of the Books to HTML" from the Export menu, a path typed
// into the first dialog and "Start Export" clicked; the progress dialog
// writes the page, which xmllint reads back cell by cell. Then "Export the
// Original Book" asks for a folder, where the two imported files appear,
// byte for byte (cmp).
//
// "Export Image Sequence" shows its settings window: a width of 170 paints
// the margins red and keeps Start Export from closing it; the codec button
// opens the chooser, where "MJPG" is picked; the choice is kept over a
// restart of the program.
//
// Where the menu items and the dialogs' controls are comes from the
// program's start-up trace.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

// After gtest: the X11 headers define macros gtest uses as names.
#include "e2e_real_program.h"

namespace {

namespace fs = std::filesystem;
using e2e::Sleep;
using e2e::Slurp;

void Write(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    pclose(p);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

class LibraryExportReal : public e2e::RealProgram {
 protected:
  const char* FolderTag() const override { return "export"; }

  // The last trace line "<first> <second> x y w h".
  bool Place(const std::string& first, const std::string& second, int& x, int& y, int& w, int& h) {
    std::istringstream lines(Trace());
    bool found = false;
    for (std::string line; std::getline(lines, line);) {
      std::istringstream in(line);
      std::string a, b;
      in >> a >> b;
      if (a == first && b == second) found = static_cast<bool>(in >> x >> y >> w >> h);
    }
    return found;
  }
  // Opens the Export menu and clicks the item of that name.
  void ExportMenuItem(const std::string& name) {
    int x = 0, y = 0, w = 0, h = 0;
    const std::size_t before = Trace().size();
    for (int attempt = 0; attempt < 3; ++attempt) {
      Key(XK_p, Mod1Mask);
      if (WaitForTrace(
              [&](const std::string& t) { return t.find("library menu " + name, before) != std::string::npos; }, 10))
        break;
      Key(XK_Escape);
    }
    std::istringstream lines(Trace().substr(before));
    for (std::string line; std::getline(lines, line);) {
      std::istringstream in(line);
      std::string a, b, item;
      in >> a >> b >> item;
      if (a == "library" && b == "menu" && item == name) in >> x >> y >> w >> h;
    }
    ASSERT_GT(w, 0) << "the menu shows " << name;
    Click(x + w / 2, y + h / 2);
  }
  static int Red(const std::vector<unsigned long>& pixels) {
    int n = 0;
    for (unsigned long p : pixels) n += ((p >> 16 & 0xFF) > 200 && (p >> 8 & 0xFF) < 80 && (p & 0xFF) < 80) ? 1 : 0;
    return n;
  }
  std::vector<unsigned long> GrabPlace(const std::string& first, const std::string& second) {
    int x = 0, y = 0, w = 0, h = 0;
    EXPECT_TRUE(Place(first, second, x, y, w, h)) << first << " " << second;
    return Grab(x, y, w, h);
  }
  void ClickPlace(const std::string& first, const std::string& second) {
    int x = 0, y = 0, w = 0, h = 0;
    ASSERT_TRUE(Place(first, second, x, y, w, h)) << first << " " << second;
    Click(x + w / 2, y + h / 2);
  }
  // Replaces the text of an edit of the video settings window.
  void TypeInto(const std::string& edit, const std::string& text) {
    ClickPlace("video", edit);
    Key(XK_a, ControlMask);
    Type(text);
    // The keys are taken before any click that follows; a check of what
    // the text changes waits for its picture.
  }
  void OpenVideoSettings() {
    int rx = 0, ry = 0;
    ASSERT_TRUE(GridRow(rx, ry));
    Click(rx, ry);
    ASSERT_TRUE(TakesKeys("Library")) << "the click gives the library the keys";
    Key(XK_a, ControlMask);  // taken before the menu's key
    const std::size_t before = Trace().size();
    ExportMenuItem("ExportImageSequence1");
    ASSERT_NE(WaitForWindow("Export Image Sequence", 15), 0u) << "the settings window";
    ASSERT_TRUE(WaitForTrace(
        [before](const std::string& t) { return t.find("video cancel ", before) != std::string::npos; }, 15));
  }
  // A fresh start, two books imported and selected, the video settings window open.
  void StartWithTwoBooksInTheVideoSettings() {
    fs::create_directories(dir_ + "/pick");
    fs::create_directories(dir_ + "/frames");
    Write(dir_ + "/pick/one.txt", "The lantern burned all night above the harbour.\r\n");
    Write(dir_ + "/pick/two.fb2",
          "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<FictionBook "
          "xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\"><description><title-info><book-title>Copper Rivers"
          "</book-title><lang>en</lang></title-info></description><body><section><p>The river ran copper red."
          "</p></section></body></FictionBook>\n");
    Start();
    ASSERT_TRUE(TakesKeys("Library"));
    ImportTwoBooks();
    OpenVideoSettings();
  }
  void ImportTwoBooks() {
    int x = 0, y = 0, w = 0, h = 0;
    ASSERT_TRUE(WaitForTrace([](const std::string& t) { return t.find("library import ") != std::string::npos; }));
    ASSERT_TRUE(Place("library", "import", x, y, w, h));
    Click(x + w / 2, y + h / 2);
    ASSERT_TRUE(TakesKeys("Open", 30)) << "the open-file dialog";
    ASSERT_NO_FATAL_FAILURE(TypeFolderAndNames("pick/", "\"one.txt\" \"two.fb2\""));
    Key(XK_Return);
    ASSERT_TRUE(WaitForNoWindow("Open", 30));
    ASSERT_TRUE(WaitForNoWindow("Importing...", 120));
    ASSERT_TRUE(TakesKeys("Library")) << "the library is the active window again";
  }
};

TEST_F(LibraryExportReal, HtmlListAndOriginalFilesAsAUserDoes) {
  fs::create_directories(dir_ + "/pick");
  fs::create_directories(dir_ + "/originals");
  Write(dir_ + "/pick/one.txt",
        "_###VELLOQUINTARIUM#PROFESSIONAL#HEADER#START###_\r\nAUTHOR: Whitcombe Harold\r\n"
        "TITLE: The Lantern & Keeper\r\n_###VELLOQUINTARIUM#PROFESSIONAL#HEADER#FINISH###_\r\n"
        "The lantern burned all night above the harbour, and the keeper watched the ships come home.\r\n");
  Write(dir_ + "/pick/two.fb2",
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<FictionBook "
        "xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\"><description><title-info><author><first-name>Alice"
        "</first-name><last-name>Brennan</last-name></author><book-title>Copper Rivers</book-title><lang>en</lang>"
        "</title-info></description><body><section><p>The river ran copper red at dawn.</p></section></body>"
        "</FictionBook>\n");
  Start();
  ASSERT_TRUE(TakesKeys("Library"));
  ImportTwoBooks();

  // Both books selected with the grid holding the keys.
  int rx = 0, ry = 0;
  ASSERT_TRUE(GridRow(rx, ry));
  Click(rx, ry);
  ASSERT_TRUE(TakesKeys("Library")) << "the click gives the library the keys";
  Key(XK_a, ControlMask);  // taken before the menu's key

  // "Export List of the Books to HTML": the settings dialog.
  ExportMenuItem("ExportList1");
  ASSERT_NE(WaitForWindow("Export Database", 15), 0u) << "the settings dialog";
  ASSERT_TRUE(WaitForTrace([](const std::string& t) { return t.find("export-index start") != std::string::npos; }));
  int x = 0, y = 0, w = 0, h = 0;
  ASSERT_TRUE(Place("export-index", "path", x, y, w, h));
  const std::vector<unsigned long> empty = Grab(x, y, w, h);
  Click(x + w / 2, y + h / 2);
  Key(XK_a, ControlMask);
  const std::string page = fs::canonical(dir_).string() + "/list.html";
  Type(page);
  std::vector<unsigned long> typed = Grab(x, y, w, h);
  for (const auto deadline = Clock::now() + std::chrono::seconds(60);
       Dark(typed) <= Dark(empty) + 50 && Clock::now() < deadline; typed = Grab(x, y, w, h))
    Sleep(100);
  SaveScreen(std::string(XEL_SHOT_DIR) + "/export_list_dialog.ppm");
  EXPECT_GT(Dark(typed), Dark(empty) + 50) << "the path shows in the field";
  ASSERT_TRUE(Place("export-index", "start", x, y, w, h));
  Click(x + w / 2, y + h / 2);
  ASSERT_TRUE(
      WaitForTrace([](const std::string& t) { return t.find("export-index written") != std::string::npos; }, 60))
      << Trace();
  ASSERT_TRUE(WaitForNoWindow("Database Exporting", 30));
  EXPECT_TRUE(WaitForNoWindow("Export Database", 5));
  const std::string trace = Trace();
  EXPECT_NE(trace.find("export-index book 1/2"), std::string::npos);
  EXPECT_NE(trace.find("export-index book 2/2"), std::string::npos);

  // xmllint reads the page: the head row, the id row and one row per book.
  ASSERT_TRUE(fs::exists(page));
  EXPECT_EQ(Shell("xmllint --html --noout '" + page + "' 2>&1"), "");
  EXPECT_EQ(Shell("xmllint --html --xpath 'count(//tr)' '" + page + "' 2>/dev/null"), "4");
  const std::string cells = Shell("xmllint --html --xpath '//td' '" + page + "' 2>/dev/null");
  EXPECT_NE(cells.find("<td>ID=4</td>"), std::string::npos) << cells;
  EXPECT_NE(cells.find("The Lantern &amp; Keeper"), std::string::npos) << cells;
  EXPECT_NE(cells.find("Copper Rivers"), std::string::npos) << cells;
  EXPECT_NE(cells.find("ID=32"), std::string::npos) << "the preview column of item 1";

  // "Export the Original Book": the folder picker, then the two files.
  Click(rx, ry);
  ASSERT_TRUE(TakesKeys("Library")) << "the click gives the library the keys";
  Key(XK_a, ControlMask);  // taken before the menu's key
  ExportMenuItem("ExportOriginalBook1");
  ASSERT_TRUE(TakesKeys("Select the destination directory", 15)) << "the folder picker";
  Key(XK_a, ControlMask);
  Type(fs::canonical(dir_).string() + "/originals/");
  // A completion list that opened for the typed path takes the first
  // Return; the next one takes the folder.
  for (int attempt = 0; attempt < 3; ++attempt) {
    Key(XK_Return);
    if (WaitForNoWindow("Select the destination directory", 10)) break;
  }
  ASSERT_TRUE(WaitForNoWindow("Select the destination directory", 30));
  ASSERT_TRUE(
      WaitForTrace([](const std::string& t) { return t.find("library originals 2 written") != std::string::npos; }, 60))
      << Trace();
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(dir_ + "/originals")) files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  ASSERT_EQ(files.size(), 2u);
  for (const std::string& f : files) {
    const std::string source = dir_ + (f.substr(f.size() - 4) == ".fb2" ? "/pick/two.fb2" : "/pick/one.txt");
    EXPECT_EQ(std::system(("cmp -s '" + source + "' '" + f + "'").c_str()), 0) << f;
  }
  EXPECT_NE(files[0].find("Copper Rivers.fb2"), std::string::npos) << files[0];
  CloseAll();
}

TEST_F(LibraryExportReal, VideoSettingsAndCodecChooserAsAUserDoes) {
  StartWithTwoBooksInTheVideoSettings();
  if (HasFatalFailure()) return;

  // Defaults: nothing red. Width 170 leaves 130 between the margins of 20.
  EXPECT_EQ(Red(GrabPlace("video", "left")), 0);
  const std::vector<unsigned long> enabled = GrabPlace("video", "export");
  TypeInto("width", "170");
  e2e::WaitUntil(
      [&] {
        const std::vector<unsigned long> margin = GrabPlace("video", "left");
        return Red(margin) > static_cast<int>(margin.size()) / 2 && GrabPlace("video", "export") != enabled;
      },
      30);
  const std::vector<unsigned long> left = GrabPlace("video", "left");
  EXPECT_GT(Red(left), static_cast<int>(left.size()) / 2) << "the left margin turns red";
  EXPECT_GT(Red(GrabPlace("video", "right")), static_cast<int>(left.size()) / 2) << "the right margin turns red";
  EXPECT_NE(GrabPlace("video", "export"), enabled) << "Start Export greys out";
  SaveScreen(std::string(XEL_SHOT_DIR) + "/video_settings_width_170.ppm");
  ClickPlace("video", "export");
  EXPECT_FALSE(WaitForNoWindow("Export Image Sequence", 2)) << "a disabled Start Export closes nothing";
  TypeInto("width", "720");
  e2e::WaitUntil([&] { return Red(GrabPlace("video", "left")) == 0 && GrabPlace("video", "export") == enabled; }, 30);
  EXPECT_EQ(Red(GrabPlace("video", "left")), 0);
  EXPECT_EQ(GrabPlace("video", "export"), enabled);

  // The codec button: the chooser, its second entry, OK.
  const std::vector<unsigned long> codecEmpty = GrabPlace("video", "codec");
  std::size_t before = Trace().size();
  ClickPlace("video", "codec-button");
  ASSERT_NE(WaitForWindow("Select Video Compression", 15), 0u) << "the codec chooser";
  ASSERT_TRUE(WaitForTrace(
      [before](const std::string& t) { return t.find("video-codec ok ", before) != std::string::npos; }, 15));
  ClickPlace("video-codec", "row1");
  EXPECT_GT(Dark(GrabPlace("video-codec", "code")), 20) << "the FOURCC box shows MJPG";
  SaveScreen(std::string(XEL_SHOT_DIR) + "/video_codec_chooser.ppm");
  ClickPlace("video-codec", "ok");
  ASSERT_TRUE(WaitForNoWindow("Select Video Compression", 15));
  e2e::WaitUntil([&] { return Dark(GrabPlace("video", "codec")) > Dark(codecEmpty) + 20; }, 30);
  EXPECT_GT(Dark(GrabPlace("video", "codec")), Dark(codecEmpty) + 20) << "the codec box shows MJPG";

  // Start Export stores the settings (the run itself is the run window's).
  TypeInto("path", fs::canonical(dir_).string() + "/frames");
  before = Trace().size();
  ClickPlace("video", "export");
  ASSERT_TRUE(WaitForTrace(
      [before](const std::string& t) { return t.find("video settings ok 2", before) != std::string::npos; }, 15))
      << Trace().substr(before);
  ASSERT_TRUE(WaitForNoWindow("Export Image Sequence", 15));
  CloseAll();

  // After a restart the window shows the chosen codec's name again.
  Start();
  ASSERT_TRUE(TakesKeys("Library"));
  OpenVideoSettings();
  if (HasFatalFailure()) return;
  EXPECT_GT(Dark(GrabPlace("video", "codec")), Dark(codecEmpty) + 20) << "the stored codec name";
  Key(XK_Escape);
  EXPECT_TRUE(WaitForNoWindow("Export Image Sequence", 15));
  CloseAll();
}

// "Export Image Sequence" through both windows: the settings window takes
// the folder, Start Export opens the run window, and Cancel, pressed as soon
// as the run window shows it and released once the blank frames before the
// text are going, stops the run there: the window closes, no text frame is
// written, and ffprobe reads every picture written so far at 720 x 568.
TEST_F(LibraryExportReal, ImageSequenceCancelledInTheBlankFrames) {
  StartWithTwoBooksInTheVideoSettings();
  if (HasFatalFailure()) return;
  const std::string frames = fs::canonical(dir_).string() + "/frames";
  TypeInto("path", frames);
  // Blank frames go fast: a thousand of them leave the clicks time to land.
  TypeInto("before", "1000");
  const std::size_t before = Trace().size();
  ClickPlace("video", "export");
  // Once the blank frames before the text are going, Cancel is clicked
  // (again and again, as fast as the X server takes it) until the run ends.
  ASSERT_TRUE(WaitForTrace(
      [before](const std::string& t) {
        return t.find("video run phase BlankImagesBefore", before) != std::string::npos;
      },
      120))
      << Trace().substr(before);
  int x = 0, y = 0, w = 0, h = 0;
  {
    std::istringstream lines(Trace().substr(before));
    for (std::string line; std::getline(lines, line);) {
      std::istringstream in(line);
      std::string a, b, c;
      in >> a >> b >> c;
      if (a == "video" && b == "run" && c == "cancel") in >> x >> y >> w >> h;
    }
  }
  ASSERT_GT(w, 0) << Trace().substr(before);
  XTestFakeMotionEvent(display_, -1, x + w / 2, y + h / 2, CurrentTime);
  XSync(display_, False);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (Trace().find("video export ", before) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    XSync(display_, False);
    Sleep(20);  // paces the synthetic clicks
  }
  ASSERT_NE(Trace().find("video export cancelled", before), std::string::npos) << Trace().substr(before);
  EXPECT_EQ(Trace().find("video run phase Text", before), std::string::npos) << "stopped before the text";
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(frames))
    if (e.is_regular_file()) files.push_back(e.path().string());
  ASSERT_FALSE(files.empty());
  EXPECT_LT(files.size(), 1000u) << "fewer than the 1000 blank frames before the text";
  // The first and the last pictures written (the last one is where a stop
  // could have cut a file short).
  std::sort(files.begin(), files.end());
  for (const std::string& f : {files.front(), files.back()})
    EXPECT_EQ(Shell("ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 '" + f + "'"),
              "mjpeg,720,568")
        << f;
  // The one message names the stop (under the run's caption); Return closes
  // it, and no window of the export stays.
  ASSERT_TRUE(WaitForTraceAfter(before, "video summary shown")) << "the message shows";
  ASSERT_TRUE(e2e::WaitUntil([&] {
    std::vector<Window> shown;
    e2e::FindWindows(display_, DefaultRootWindow(display_), "Export Image Sequence", shown);
    for (Window w : shown)
      if (HasFocus(w)) return true;
    return false;
  })) << "the message takes the keys";
  SaveScreen(std::string(XEL_SHOT_DIR) + "/video_export_cancelled.ppm");
  Key(XK_Return);
  EXPECT_TRUE(WaitForNoWindow("Export Image Sequence", 30)) << "the run window closes";
  CloseAll();
}

}  // namespace
