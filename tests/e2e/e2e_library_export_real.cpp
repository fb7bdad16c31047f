// The Export menu of the real program, driven as a user drives it on an X
// server: two books imported through the open-file dialog, both selected,
// then "Export List of the Books to HTML" from the Export menu, a path typed
// into the first dialog and "Start Export" clicked; the progress dialog
// writes the page, which xmllint reads back cell by cell. Then "Export the
// Original Book" asks for a folder, where the two imported files appear,
// byte for byte (cmp).
//
// Where the menu items and the dialogs' controls are comes from the
// program's start-up trace.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

// After gtest: the X11 headers define macros gtest uses as names.
#include "e2e_library_export_scene.h"

namespace {

namespace fs = std::filesystem;
using e2e::Sleep;
using e2e_export::LibraryExportReal;
using e2e_export::Shell;
using e2e_export::Write;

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
  ASSERT_NE(WaitForWindow("Library"), 0u);
  Sleep(1500);
  ImportTwoBooks();

  // Both books selected with the grid holding the keys.
  int rx = 0, ry = 0;
  ASSERT_TRUE(GridRow(rx, ry));
  Click(rx, ry);
  Key(XK_a, ControlMask);
  Sleep(500);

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
  Sleep(500);
  const std::vector<unsigned long> typed = Grab(x, y, w, h);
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
  Key(XK_a, ControlMask);
  Sleep(300);
  ExportMenuItem("ExportOriginalBook1");
  ASSERT_NE(WaitForWindow("Select the destination directory", 15), 0u) << "the folder picker";
  Sleep(1000);
  Key(XK_a, ControlMask);
  Type(fs::canonical(dir_).string() + "/originals/");
  Sleep(1000);
  Key(XK_Return);
  if (!WaitForNoWindow("Select the destination directory", 5)) Key(XK_Return);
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

}  // namespace
