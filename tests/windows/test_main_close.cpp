// The end of the main window: an agreed close saves the configuration and
// removes the temporary folder, also with no book open; a window whose
// reading was running goes without waiting on its timer thread.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <filesystem>

#include "../library/library_test_util.h"
#include "TQV_Main.h"
#include "XEL_BookStreams.h"
#include "XEL_Config.h"
#include "XEL_ErrorLog.h"
#include "XEL_StartUp.h"
#include "platform/win/win_text.h"
#include "windows_test_app.h"

namespace {

namespace fs = std::filesystem;

// The save is proved by absence and presence: no Global.cfg before the close, then one holding a
// setting that was changed only after start-up.
TEST(MainClose, ClosingWithNoBookSavesTheConfigurationAndRemovesTheTemporaryFolder) {
  WindowsTestApp();
  win::TempFolder folder("xel-main-close-test");
  // The folder name ends in the user name given below, and the configuration is looked for here
  // after the close.
  fs::create_directory(folder.Path() + "/Books-anna");
  {
    TQV_Main w;
    // These inputs go in before FormCreate, so that start-up works inside the test's own folder.
    w.FolderInputs.programFolder = win::Utf8ToUtf16(folder.Path() + "/");
    w.FolderInputs.fallbackDataFolder = w.FolderInputs.programFolder;
    w.FolderInputs.userName = u"anna";
    w.FormCreate();
    w.show();
    vcl::ProcessMessages();
    ASSERT_GT(w.StartMessagesHandled(), 0);
    ASSERT_NE(w.TempFolderOwner, nullptr);
    // The path is kept as a string so that the folder can still be looked up on disk after the
    // close.
    const std::string temp = w.TempFolderOwner->Path();
    ASSERT_TRUE(fs::exists(temp));
    EXPECT_FALSE(fs::exists(folder.Path() + "/Books-anna/Global.cfg"));
    w.Options.SetPropFontSize(27);

    EXPECT_TRUE(w.close());
    XELOpt saved;
    ASSERT_EQ(XELLoadGlobalConfig(XELWideString(win::Utf8ToUtf16(folder.Path() + "/Books-anna/")), saved),
              XELConfigSource::Current);
    EXPECT_EQ(saved.GetInt(517, 0), 27) << "the settings as they were at the close";
    EXPECT_FALSE(fs::exists(temp));
  }
  // Runs after the inner block, when the window is already destroyed.
  XELRemoveMemoryWrapper();
}

// The clock starts before the window is built and is read after the inner block, so the measured
// time includes the destructor.
TEST(MainClose, AWindowWhoseReadingRanGoesAtOnce) {
  WindowsTestApp();
  QElapsedTimer t;
  t.start();
  {
    TQV_Main w;
    w.resize(300, 200);
    w.ApplyDisplaySettings(true);
    w.PopMenuScrollChange1Click();  // the statistics timer ticks now
    ASSERT_NE(w.Options.GetAutoScroll(), 0);
    QElapsedTimer ticking;
    // Pumps messages for half a second with reading on; this counts towards the 5000 ms limit
    // below, leaving about 4.5 seconds for the rest.
    ticking.start();
    while (ticking.elapsed() < 500) vcl::ProcessMessages();
  }
  EXPECT_LT(t.elapsed(), 5000) << "the timer thread ended while messages went on";
}

// What the book's "Options" hold after the window closed it: the speed only
// once automatic reading ran (lines a second with constant speed, characters
// and picture speed with variable speed), and the bookmarks as children 0, 1
// and 2.
TEST(MainClose, TheBookKeepsItsSpeedOnlyAfterAutomaticReadingAndItsBookmarksInOrder) {
  using namespace librarytest;
  WindowsTestApp();
  struct Case {
    const char* what;
    bool autoRead;
    std::uint8_t constant;
    bool has258, has256, has257, has309;
  };
  // Entry 258 is expected after either kind of reading and holds the constant-speed flag; 256 goes
  // with constant speed, 257 and 309 with variable speed.
  const Case cases[] = {
      {"never read automatically", false, 1, false, false, false, false},
      {"read at constant speed", true, 1, true, true, false, false},
      {"read at variable speed", true, 0, true, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    XELLibrary library;
    auto* collection = new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"Main"));
    TextBuilder t;
    for (int p = 0; p < 5; ++p) t.Word(u"Some").Space().Word(u"text").End();
    XELOpt options;
    // The book starts with the Options of a fresh XELOpt, so the entries checked below come from
    // the window.
    MakeBook(dir.File("b.qlb"),
             {{u"Text", t.Bytes_()}, {u"Index", t.lines}, {u"IndexRaw", t.lines}, {u"Options", TreeBytes(options)}});
    TQV_Main main;
    main.resize(300, 200);
    main.ApplyDisplaySettings(true);
    ASSERT_EQ(main.OpenLibraryBook(new XELLibraryFile(library, nullptr, collection, "0", dir.Wide("b.qlb"))), 0);
    main.Options.SetConstantSpeed(c.constant);
    // Reading stops right after it starts, with no messages pumped between: having been started is
    // enough for the speed to be stored.
    if (c.autoRead) {
      main.ExecuteCommand(kReaderCmdStartScrolling);
      main.ExecuteCommand(kReaderCmdStopScrolling);
    }
    // Added out of order on purpose: 30 goes in first but must come back as child 2.
    for (std::int32_t at : {30, 10, 20}) main.Engine.Bookmarks.Add(at, XELWideString(u"m"));
    main.CloseBook();
    // Read only after CloseBook, which writes the stream back into the book file.
    Bytes stored = ReadStream(dir.File("b.qlb"), u"Options");
    XELOpt saved;
    XELOpt::ReadFromMemory(saved, stored.data(), stored.size());
    EXPECT_EQ(saved.Find(258) != nullptr, c.has258);
    EXPECT_EQ(saved.Find(256) != nullptr, c.has256);
    EXPECT_EQ(saved.Find(257) != nullptr, c.has257);
    EXPECT_EQ(saved.Find(309) != nullptr, c.has309);
    // In the never-read case the entry is absent and GetInt would give its default of -1.
    if (c.has258) {
      EXPECT_EQ(saved.GetInt(258, -1), c.constant);
    }
    const XELOpt* marks = saved.Find(kBookOptBookmarks);
    ASSERT_NE(marks, nullptr);
    std::vector<std::uint32_t> ids;
    std::vector<std::uint8_t> firstBytes;
    for (const XELOpt* m = marks->FirstChild(); m != nullptr; m = marks->NextChild(m)) {
      ids.push_back(m->Id());
      // Comparing one byte is enough because the positions 10, 20 and 30 each fit in it.
      firstBytes.push_back(m->Value()[0]);
    }
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(firstBytes, (std::vector<std::uint8_t>{10, 20, 30})) << "in position order";
  }
}

}  // namespace
