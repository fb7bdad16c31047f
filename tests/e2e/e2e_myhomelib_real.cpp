// A MyHomeLib collection in the real program, driven from the keyboard on an
// X server: "Collections" > "Connect MyHomeLib Library", the catalogue file,
// the library folder and a name typed into its dialog, and the catalogue's
// books come into the grid. After a restart the "Recent MyHomeLib
// Libraries" entry connects it again. Pictures of the dialog, empty and
// filled, are compared by what they show.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "XEL_Config.h"
#include "XEL_Options.h"
// After gtest: the X11 headers define macros gtest uses as names.
#include "e2e_real_program.h"
#include "platform/win/win_text.h"

namespace {

namespace fs = std::filesystem;
using e2e::Sleep;

class MyHomeLibReal : public e2e::RealProgram {
 protected:
  const char* FolderTag() const override { return "myhomelib"; }
};

TEST_F(MyHomeLibReal, ConnectThroughTheDialogRestartReconnect) {
  // The catalogue and its archives, copied so that the program sees them
  // in its own folder.
  const std::string home = dir_ + "/mhl/";
  fs::create_directories(home + "lib");
  fs::copy_file(std::string(XEL_FIXTURES) + "/zip.inpx", home + "catalogue.inpx");
  for (const char* a : {"fb2-012.zip", "FB2-013.zip", "latin-014.zip"})
    fs::copy_file(std::string(XEL_FIXTURES) + "/lib/" + a, home + "lib/" + a);

  Start();
  ASSERT_NE(WaitForWindow("Library"), 0u) << "a first start shows the library";
  ASSERT_TRUE(WaitForTrace("library import", 30)) << "the library window is placed";
  ASSERT_TRUE(TakesKeys("Library"));
  const int empty = GridInkPainted();

  // Enabled items: Connect External Library, Connect External Database,
  // Connect MyHomeLib Library.
  CollectionsMenu(2);
  const Window mount = WaitForWindow("Connect MyHomeLib Library", 30);
  ASSERT_NE(mount, 0u) << "the MyHomeLib dialog";
  ASSERT_TRUE(WaitForFocus(mount));
  e2e::Shot blank, filled;
  ShotWhen(mount, "myhomelib_dialog_empty.ppm", blank, [](const e2e::Shot& s) { return Dark(s) > 100; });
  // Esc leaves it open. Nothing marks a key that does nothing: the dialog
  // is given the time a close takes.
  Key(XK_Escape);
  Sleep(500);
  ASSERT_NE(WaitForWindow("Connect MyHomeLib Library", 5), 0u) << "Esc does not close the dialog";
  Type(home + "catalogue.inpx");
  Key(XK_Tab);
  Key(XK_Tab);
  Type(home + "lib");
  Key(XK_Tab);
  Key(XK_Tab);
  Type("Home Shelf");
  ShotWhen(mount, "myhomelib_dialog_filled.ppm", filled,
           [&](const e2e::Shot& s) { return Dark(s) > Dark(blank) + 300 && e2e::Difference(blank, s) > 0.002; });
  EXPECT_EQ(blank.width, filled.width);
  EXPECT_GT(e2e::Difference(blank, filled), 0.002);
  EXPECT_GT(Dark(filled), Dark(blank) + 300) << "the three typed texts show";
  Key(XK_Return);
  ASSERT_TRUE(WaitForNoWindow("Connect MyHomeLib Library", 30));
  ASSERT_TRUE(WaitForTrace("library collection Home Shelf 6 books")) << "six usable lines in three book lists";
  const int connected = GridInkWhen([&](int ink) { return ink > empty + 300; });
  EXPECT_GT(connected, empty + 300) << "the books are in the grid";
  SaveScreen(std::string(XEL_SHOT_DIR) + "/myhomelib_connected.ppm");
  CloseAll();

  XELOpt saved;
  ASSERT_EQ(XELLoadGlobalConfig(XELWideString(win::Utf8ToUtf16(BooksFolder())), saved), XELConfigSource::Current);
  const XELOpt* recent = saved.Find(1795) != nullptr ? saved.Find(1795)->Find(290) : nullptr;
  ASSERT_NE(recent, nullptr) << "the recent list is kept";
  ASSERT_EQ(recent->ChildCount(), 1);
  EXPECT_EQ(recent->FirstChild()->AsWideString(),
            win::Utf8ToUtf16(home + "lib/\n" + home + "catalogue.inpx\nHome Shelf"));
  EXPECT_EQ(saved.Find(2311) != nullptr ? saved.Find(2311)->ChildCount() : 0, 0) << "outside books are not cached";

  // After a restart: the enabled items are the three connects, then the
  // recent MyHomeLib submenu.
  Start();
  ASSERT_NE(WaitForWindow("Library"), 0u);
  ASSERT_TRUE(WaitForTrace("library import", 30));
  ASSERT_TRUE(TakesKeys("Library"));
  EXPECT_LT(GridInkPainted(), connected - 300) << "nothing connected at start";
  CollectionsMenu(3, true);
  ASSERT_TRUE(WaitForTrace("library recent 290 6 books")) << "the recent entry connects again";
  EXPECT_GT(GridInkWhen([&](int ink) { return ink > empty + 300; }), empty + 300);
  CloseAll();
}

}  // namespace
