#include <gtest/gtest.h>

#include <QApplication>

#include "TQV_Main.h"

namespace {
vcl::TApplication& App() {
  static int argc = 1;
  static char name[] = "test_windows";
  static char* argv[] = {name, nullptr};
  // Never destroyed: Qt's own globals go before static objects do.
  static auto* app = new vcl::TApplication(argc, argv);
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
