// The reader's close while its start is still running, the library window's
// close after the reader has closed down, and a second close of the reader:
// none may leave a reading loop running or show a window, either of which
// keeps the program alive with nothing on the screen to close, nor save
// the configuration a second time.
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QTimer>
#include <fstream>
#include <string>

#include "TQV_Main.h"
#include "XEL_Config.h"
#include "XEL_ErrorLog.h"
#include "XEL_StartUp.h"
#include "library_ui/windows/TQV_Library.h"
#include "platform/win/win_folders.h"
#include "platform/win/win_text.h"
#include "windows_test_app.h"

namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class MainExit : public ::testing::Test {
 protected:
  void SetUp() override { WindowsTestApp(); }
  void TearDown() override { XELRemoveMemoryWrapper(); }
  void Prepare(TQV_Main& w) {
    w.FolderInputs.programFolder = win::Utf8ToUtf16(folder_.Path() + "/");
    w.FolderInputs.fallbackDataFolder = w.FolderInputs.programFolder;
    w.FolderInputs.userName = u"exit";
  }

  win::TempFolder folder_{"xel-main-exit-test"};
};

// The program's own start with a close that came before its start message
// ran (a user quick on the close button, or a loaded machine).
TEST_F(MainExit, CloseBeforeTheStartMessageStartsNothingMore) {
  TQV_Main w;
  Prepare(w);
  w.ReaderLoopOnStart = true;
  w.FormCreate();
  w.show();
  ASSERT_TRUE(w.close());
  ASSERT_TRUE(w.ClosedDown);
  // A loop that started anyway never ends by itself: this ends it and says so.
  bool stoppedByTest = false;
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [&] {
    stoppedByTest = w.ReaderLoop.Running;
    w.ReaderLoop.Running = false;
  });
  guard.start(20000);
  for (int i = 0; i < 50 && w.StartMessagesHandled() == 0; ++i) vcl::ProcessMessages();
  ASSERT_EQ(w.StartMessagesHandled(), 1);
  EXPECT_FALSE(stoppedByTest) << "the reading loop started after the close";
  EXPECT_FALSE(w.ReaderLoop.Running);
  EXPECT_FALSE(w.isVisible());
  EXPECT_TRUE(QV_Library == nullptr || !QV_Library->isVisible()) << "the library window came up after the close";
}

// Closing the library brings the reader back, but not a reader that closed.
TEST_F(MainExit, LibraryClosedAfterTheReaderLeavesTheReaderClosed) {
  TQV_Main w;
  Prepare(w);
  w.FormCreate();
  w.show();
  vcl::ProcessMessages();
  auto* library = new TQV_Library(&w);
  library->show();
  vcl::ProcessMessages();

  ASSERT_TRUE(library->close());
  EXPECT_TRUE(w.isVisible()) << "the return to the reader";
  library->show();
  vcl::ProcessMessages();

  ASSERT_TRUE(w.close());
  ASSERT_TRUE(library->close());
  vcl::ProcessMessages();
  EXPECT_FALSE(w.isVisible());
  EXPECT_FALSE(library->isVisible());
}

// A close queued behind the first reaches a reader that closed down: it
// saves nothing, so the configuration of the previous run stays the old one.
TEST_F(MainExit, SecondCloseSavesNothingMore) {
  TQV_Main w;
  Prepare(w);
  w.FormCreate();
  w.show();
  for (int i = 0; i < 50 && w.StartMessagesHandled() == 0; ++i) vcl::ProcessMessages();
  ASSERT_GT(w.StartMessagesHandled(), 0);
  const XELWideString books = w.BooksFolder;
  const std::string folder = win::Utf16ToUtf8(books.View());
  {
    XELOpt previous;
    previous.SetInt(517, 23);
    ASSERT_TRUE(XELSaveGlobalConfig(books, previous));
  }
  ASSERT_TRUE(w.close());
  const std::string old = Slurp(folder + "GlobalOld.cfg");
  const std::string saved = Slurp(folder + "Global.cfg");
  ASSERT_FALSE(old.empty());
  ASSERT_NE(old, saved);

  QCloseEvent again;
  QCoreApplication::sendEvent(&w, &again);
  EXPECT_TRUE(again.isAccepted());
  EXPECT_TRUE(Slurp(folder + "GlobalOld.cfg") == old) << "the previous run's file is kept";
  EXPECT_TRUE(Slurp(folder + "Global.cfg") == saved);
}

}  // namespace
