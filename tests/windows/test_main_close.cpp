// The end of the main window: an agreed close saves the configuration and
// removes the temporary folder, also with no book open; a window whose
// reading was running goes without waiting on its timer thread.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <filesystem>

#include "TQV_Main.h"
#include "XEL_Config.h"
#include "XEL_ErrorLog.h"
#include "XEL_StartUp.h"
#include "platform/win/win_text.h"
#include "windows_test_app.h"

namespace {

namespace fs = std::filesystem;

TEST(MainClose, ClosingWithNoBookSavesTheConfigurationAndRemovesTheTemporaryFolder) {
  WindowsTestApp();
  win::TempFolder folder("xel-main-close-test");
  fs::create_directory(folder.Path() + "/Books-anna");
  {
    TQV_Main w;
    w.FolderInputs.programFolder = win::Utf8ToUtf16(folder.Path() + "/");
    w.FolderInputs.fallbackDataFolder = w.FolderInputs.programFolder;
    w.FolderInputs.userName = u"anna";
    w.FormCreate();
    w.show();
    vcl::ProcessMessages();
    ASSERT_GT(w.StartMessagesHandled(), 0);
    ASSERT_NE(w.TempFolderOwner, nullptr);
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
  XELRemoveMemoryWrapper();
}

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
    ticking.start();
    while (ticking.elapsed() < 500) vcl::ProcessMessages();
  }
  EXPECT_LT(t.elapsed(), 5000) << "the timer thread ended while messages went on";
}

}  // namespace
