// The main window's speech drivers, made by its start: the SAPI 5 voices
// and the SAPI 4 engines of the system, or the enumerator's voices with
// "/SAPI4_OLD"; engine events reach the main thread through the window
// system's loop.
#include <gtest/gtest.h>

#include <QApplication>
#include <chrono>
#include <thread>

#include "TQV_Main.h"
#include "XEL_ErrorLog.h"
#include "XEL_StartUp.h"
#include "platform/win/win_text.h"
#include "speech_queue.h"
#include "windows_test_app.h"

namespace {

class MainSpeech : public ::testing::Test {
 protected:
  void SetUp() override { WindowsTestApp(); }
  void TearDown() override {
    XELRemoveMemoryWrapper();
    XELSaveBlocked().store(false);
  }
  void Prepare(TQV_Main& w, std::vector<std::u16string> args) {
    w.FolderInputs.programFolder = win::Utf8ToUtf16(folder_.Path() + "/");
    w.FolderInputs.fallbackDataFolder = w.FolderInputs.programFolder;
    w.FolderInputs.userName = u"anna";
    w.CommandLineArgs = std::move(args);
  }
  win::TempFolder folder_{"xel-main-speech-test"};
};

TEST_F(MainSpeech, StartListsTheVoicesAndEventsArriveThroughTheWindowLoop) {
  TQV_Main w;
  Prepare(w, {});
  w.FormCreate();
  ASSERT_NE(w.SAPI5, nullptr);
  ASSERT_NE(w.SAPI4, nullptr);
  EXPECT_GT(w.SAPI5->voices.count, 100);
  EXPECT_EQ(w.SAPI5->outputs.count, 1);
  ASSERT_EQ(w.SAPI4->engines.count, 1);
  EXPECT_EQ(w.SAPI4->engines.first->valueName.View(), u"espeak-ng");
  EXPECT_EQ(w.SAPI4->voices.count, w.SAPI5->voices.count);

  // A post from another thread runs when Qt's loop runs, with no driver
  // pumping.
  bool ran = false;
  std::shared_ptr<speech::OwnerQueue> queue = speech::OwnerQueue::Current();
  std::thread([queue, &ran] { queue->Post([&ran] { ran = true; }); }).join();
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!ran && std::chrono::steady_clock::now() < end) QApplication::processEvents();
  EXPECT_TRUE(ran);
}

TEST_F(MainSpeech, OldSapi4SwitchUsesTheEngineEnumerator) {
  TQV_Main w;
  Prepare(w, {u"/SAPI4_OLD"});
  w.FormCreate();
  ASSERT_NE(w.SAPI4, nullptr);
  EXPECT_EQ(w.SAPI4->engines.count, 0);
  ASSERT_GT(w.SAPI4->voices.count, 100);
  EXPECT_EQ(w.SAPI4->voices.first->engine, nullptr);
}

}  // namespace
