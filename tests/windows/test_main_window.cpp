#include <gtest/gtest.h>

#include <QApplication>
#include <thread>

#include "TQV_Main.h"
#include "platform/win/win_post.h"

namespace {
std::thread::id mainId() {
  static std::thread::id id = std::this_thread::get_id();
  return id;
}

vcl::TApplication& App() {
  static int argc = 1;
  static char name[] = "test_windows";
  static char* argv[] = {name, nullptr};
  // Never destroyed: Qt's own globals go before static objects do.
  static auto* app = new vcl::TApplication(argc, argv);
  mainId();
  return *app;
}
}  // namespace

TEST(MainWindow, CaptionAndStartMessage) {
  App();
  TQV_Main main;
  EXPECT_EQ(QV_Main, &main);
  EXPECT_EQ(main.Caption().toStdString(), "Velloquintarium Professional");
  EXPECT_EQ(main.StartMessagesHandled(), 0);
  main.show();
  // Showing posts the start message; it runs once the messages are processed.
  vcl::ProcessMessages();
  EXPECT_EQ(main.StartMessagesHandled(), 1);
  main.PostMessage(WM_QV_MAIN_START);
  EXPECT_EQ(main.StartMessagesHandled(), 1);  // posted, not sent
  vcl::ProcessMessages();
  EXPECT_EQ(main.StartMessagesHandled(), 2);
}

TEST(MainWindow, GlobalInstanceClearedOnDestruction) {
  App();
  { TQV_Main main; }
  EXPECT_EQ(QV_Main, nullptr);
}

TEST(MainWindow, EngineReachesTheMainThreadThroughThePlatformLayer) {
  App();
  TQV_Main main;
  main.show();
  vcl::ProcessMessages();
  int before = main.StartMessagesHandled();
  // A worker thread posts to the main window and runs a call on the main thread.
  bool ranOnMain = false;
  std::thread worker([&] {
    EXPECT_TRUE(win::PostMainWindowMessage(WM_QV_MAIN_START));
    win::RunOnMainThread([&] { ranOnMain = std::this_thread::get_id() == mainId(); }, false);
  });
  worker.join();
  vcl::ProcessMessages();
  EXPECT_EQ(main.StartMessagesHandled(), before + 1);
  EXPECT_TRUE(ranOnMain);
}

TEST(MainWindow, NoPosterWithoutMainWindow) {
  App();
  EXPECT_FALSE(win::PostMainWindowMessage(WM_QV_MAIN_START));
}

TEST(MainWindow, ErrorTextsOfTheMainWindow) {
  App();
  TQV_Main main;
  std::u16string shown;
  vcl::SetErrorMessageHandler([&](const std::u16string& t) { shown = t; });
  main.ShowError("Err00");
  EXPECT_EQ(shown, u"The is not the Velloquintarium file");
  main.ShowError("Err01");
  EXPECT_EQ(shown, u"The is book is corrupted");
  vcl::SetErrorMessageHandler(nullptr);
}
