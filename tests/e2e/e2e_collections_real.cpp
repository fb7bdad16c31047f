// Outside collections in the real program, driven from the keyboard on an
// X server as a user drives them: a books folder made by xelbook (one book
// in a sub-folder) is connected through "Collections" > "Connect External
// Library", its books come into the library's grid, it is disconnected
// through "Disconnect External Library" and they leave; after a restart the
// "Recent External Libraries" entry connects it again with one click.
// Pictures of both dialogs are taken and compared by what they show.
//
// The executable is copied into a fresh folder that is also its home, data,
// runtime and temporary folder. Which collections came and went, and where
// the grid is, comes from the program's start-up trace.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "XEL_Config.h"
#include "XEL_Options.h"
// After gtest: the X11 headers define macros gtest uses as names.
#include "e2e_real_program.h"
#include "platform/win/win_text.h"

namespace {

namespace fs = std::filesystem;
using e2e::RunProgram;
using e2e::Sleep;

class CollectionsReal : public e2e::RealProgram {
 protected:
  const char* FolderTag() const override { return "collections"; }
};

TEST_F(CollectionsReal, ConnectDisconnectRestartReconnect) {
  // Another books folder: two books at its top and one in a sub-folder.
  const std::string shelf = dir_ + "/shelf/";
  fs::create_directories(shelf + "sub");
  std::ofstream(dir_ + "/one.txt") << "Harold Whitcombe\n\nThe Lantern Keeper\n\nThe lantern burned all night.\n";
  std::ofstream(dir_ + "/two.txt") << "Alice Brennan\n\nCopper Rivers\n\nThe river ran copper red at dawn.\n";
  std::ofstream(dir_ + "/three.txt") << "Clara Ostrova\n\nAn Atlas of Winter\n\nSnow covered the valley.\n";
  ASSERT_EQ(RunProgram({XEL_XELBOOK, "import", dir_ + "/one.txt", dir_ + "/two.txt", "--to", shelf, "--languages",
                        XEL_LANGUAGES}),
            0);
  ASSERT_EQ(
      RunProgram({XEL_XELBOOK, "import", dir_ + "/three.txt", "--to", shelf + "sub", "--languages", XEL_LANGUAGES}), 0);

  Start();
  ASSERT_NE(WaitForWindow("Library"), 0u) << "a first start shows the library";
  ASSERT_TRUE(WaitForTrace("library import", 30)) << "the library window is placed";
  ASSERT_TRUE(TakesKeys("Library"));
  const int empty = GridInkPainted();

  // Collections > Connect External Library.
  CollectionsMenu(0);
  const Window mount = WaitForWindow("Connect External Library", 30);
  ASSERT_NE(mount, 0u) << "the connect dialog";
  ASSERT_TRUE(WaitForFocus(mount));
  e2e::Shot blank, filled;
  ShotWhen(mount, "collections_connect_empty.ppm", blank, [](const e2e::Shot& s) { return Dark(s) > 100; });
  Type(shelf);
  Key(XK_Tab);
  Key(XK_Tab);
  Type("Shelf");
  ShotWhen(mount, "collections_connect_filled.ppm", filled,
           [&](const e2e::Shot& s) { return Dark(s) > Dark(blank) + 200 && e2e::Difference(blank, s) > 0.002; });
  // The same dialog, now with a path and a name in it (and OK enabled).
  EXPECT_EQ(blank.width, filled.width);
  EXPECT_GT(e2e::Difference(blank, filled), 0.002);
  EXPECT_GT(Dark(filled), Dark(blank) + 200) << "the typed texts show";
  Key(XK_Return);
  ASSERT_TRUE(WaitForNoWindow("Connect External Library", 30));
  ASSERT_TRUE(WaitForTrace("library collection Shelf 3 books")) << "three books, one of them in a sub-folder";
  const int connected = GridInkWhen([&](int ink) { return ink > empty + 300; });
  EXPECT_GT(connected, empty + 300) << "the books are in the grid";
  SaveScreen(std::string(XEL_SHOT_DIR) + "/collections_connected.ppm");

  // Collections > Disconnect External Library (now enabled, the next item).
  CollectionsMenu(1);
  const Window unmount = WaitForWindow("Disconnect External Library", 30);
  ASSERT_NE(unmount, 0u) << "the disconnect dialog";
  ASSERT_TRUE(WaitForFocus(unmount));
  e2e::Shot choice;
  ShotWhen(unmount, "collections_disconnect.ppm", choice, [](const e2e::Shot& s) { return Dark(s) > 100; });
  EXPECT_GT(Dark(choice), 100) << "the name and the buttons show";
  EXPECT_GT(e2e::Difference(choice, filled), 0.05) << "another dialog";
  Key(XK_Return);
  ASSERT_TRUE(WaitForNoWindow("Disconnect External Library", 30));
  ASSERT_TRUE(WaitForTrace("library collection Shelf gone"));
  EXPECT_LT(GridInkWhen([&](int ink) { return ink < connected - 300; }), connected - 300) << "the books left the grid";
  CloseAll();

  XELOpt saved;
  ASSERT_EQ(XELLoadGlobalConfig(XELWideString(win::Utf8ToUtf16(BooksFolder())), saved), XELConfigSource::Current);
  const XELOpt* recent = saved.Find(1795) != nullptr ? saved.Find(1795)->Find(288) : nullptr;
  ASSERT_NE(recent, nullptr) << "the recent list is kept";
  ASSERT_EQ(recent->ChildCount(), 1);
  EXPECT_EQ(recent->FirstChild()->Id(), 0u);
  EXPECT_EQ(recent->FirstChild()->AsWideString(), win::Utf8ToUtf16(shelf) + u"\nShelf");
  EXPECT_EQ(saved.Find(2311) != nullptr ? saved.Find(2311)->ChildCount() : 0, 0) << "outside books are not cached";

  // After a restart: Collections > Recent External Libraries > the entry
  // (the disconnect item is disabled and skipped).
  Start();
  ASSERT_NE(WaitForWindow("Library"), 0u);
  ASSERT_TRUE(WaitForTrace("library import", 30));
  ASSERT_TRUE(TakesKeys("Library"));
  EXPECT_LT(GridInkPainted(), connected - 300) << "nothing connected at start";
  CollectionsMenu(1, true);
  ASSERT_TRUE(WaitForTrace("library recent 288 3 books")) << "the recent entry connects again";
  EXPECT_GT(GridInkWhen([&](int ink) { return ink > empty + 300; }), empty + 300);
  CloseAll();
  XELOpt again;
  ASSERT_EQ(XELLoadGlobalConfig(XELWideString(win::Utf8ToUtf16(BooksFolder())), again), XELConfigSource::Current);
  const XELOpt* moved = again.Find(1795)->Find(288);
  ASSERT_EQ(moved->ChildCount(), 1);
  // Taken out and appended again: the only entry, numbered from 0 again.
  EXPECT_EQ(moved->FirstChild()->Id(), 0u);
  EXPECT_EQ(moved->FirstChild()->AsWideString(), win::Utf8ToUtf16(shelf) + u"\nShelf");
}

}  // namespace
