// "Export Image Sequence" in the real program, driven as a user drives it on
// an X server: two books imported through the open-file dialog and
// selected, the command chosen from the Export menu, a folder picked, and
// Cancel clicked in the run window while it writes the blank frames before
// the text. The run stops before the text, its window closes, and ffprobe
// reads every picture written so far at the frame size.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

// After gtest: the X11 headers define macros gtest uses as names.
#include "e2e_library_export_scene.h"

namespace {

namespace fs = std::filesystem;
using e2e::Sleep;
using e2e_export::LibraryExportReal;
using e2e_export::Shell;
using e2e_export::Write;

TEST_F(LibraryExportReal, ImageSequenceCancelledInTheBlankFrames) {
  fs::create_directories(dir_ + "/pick");
  fs::create_directories(dir_ + "/frames");
  Write(dir_ + "/pick/one.txt",
        "The lantern burned all night above the harbour, and the keeper watched the ships come home.\r\n");
  Write(dir_ + "/pick/two.fb2",
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<FictionBook "
        "xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\"><description><title-info><author><first-name>Alice"
        "</first-name><last-name>Brennan</last-name></author><book-title>Copper Rivers</book-title><lang>en</lang>"
        "</title-info></description><body><section><p>The river ran copper red at dawn.</p></section></body>"
        "</FictionBook>\n");
  Start();
  ASSERT_NE(WaitForWindow("Library"), 0u);
  Sleep(1500);
  ImportTwoBooks();
  int rx = 0, ry = 0;
  ASSERT_TRUE(GridRow(rx, ry));
  Click(rx, ry);
  Key(XK_a, ControlMask);
  Sleep(500);

  ExportMenuItem("ExportImageSequence1");
  ASSERT_NE(WaitForWindow("Select the destination directory", 15), 0u) << "the folder picker";
  Sleep(1000);
  Key(XK_a, ControlMask);
  const std::string frames = fs::canonical(dir_).string() + "/frames/";
  Type(frames);
  Sleep(1000);
  Key(XK_Return);
  if (!WaitForNoWindow("Select the destination directory", 5)) Key(XK_Return);
  ASSERT_TRUE(WaitForNoWindow("Select the destination directory", 30));

  // The run window: the button is pressed as soon as the window shows it
  // and released once the blank frames before the text are going, so that
  // the click lands there however fast the frames are written.
  ASSERT_TRUE(WaitForTrace([](const std::string& t) { return t.find("video run cancel ") != std::string::npos; }, 60))
      << Trace();
  int x = 0, y = 0, w = 0, h = 0;
  {
    std::istringstream lines(Trace());
    for (std::string line; std::getline(lines, line);) {
      std::istringstream in(line);
      std::string a, b, c;
      in >> a >> b >> c;
      if (a == "video" && b == "run" && c == "cancel") in >> x >> y >> w >> h;
    }
  }
  ASSERT_GT(w, 0) << Trace();
  XTestFakeMotionEvent(display_, -1, x + w / 2, y + h / 2, CurrentTime);
  XTestFakeButtonEvent(display_, 1, True, CurrentTime);
  XSync(display_, False);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (Trace().find("video run phase BlankImagesBefore") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    Sleep(5);
  XTestFakeButtonEvent(display_, 1, False, CurrentTime);
  XSync(display_, False);
  ASSERT_TRUE(
      WaitForTrace([](const std::string& t) { return t.find("video export cancelled") != std::string::npos; }, 60))
      << Trace();
  EXPECT_TRUE(WaitForNoWindow("Export Image Sequence", 30)) << "the run window closes";
  const std::string trace = Trace();
  EXPECT_EQ(trace.find("video run phase Text"), std::string::npos) << "stopped before the text";

  // One book folder with the blank frames written so far, every one a JPEG
  // of 720 x 568 that ffprobe reads.
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(frames))
    if (e.is_regular_file()) files.push_back(e.path().string());
  ASSERT_FALSE(files.empty());
  EXPECT_LT(files.size(), 100u);
  for (const std::string& f : files)
    EXPECT_EQ(Shell("ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 '" + f + "'"),
              "mjpeg,720,568")
        << f;
  // The one message names the stop; Return closes it.
  Sleep(1000);
  SaveScreen(std::string(XEL_SHOT_DIR) + "/video_export_summary.ppm");
  Key(XK_Return);
  CloseAll();
}

}  // namespace
