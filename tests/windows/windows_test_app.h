// The application object of the window tests, made once per test program.
#pragma once
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <functional>

#include "platform/vcl/vcl_forms.h"
#include "platform/vcl/vcl_localize.h"

inline vcl::TApplication& WindowsTestApp() {
  static int argc = 1;
  static char name[] = "test_windows";
  static char* argv[] = {name, nullptr};
  // Never destroyed: Qt's own globals go before static objects do.
  static auto* app = new vcl::TApplication(argc, argv);
  return *app;
}

// For a test that switches the interface language: it starts in English
// and, however it ends, leaves the language it found, so that the tests
// after it in the same program see the texts they expect.
struct InterfaceLanguageKept {
  const int found = vcl::TsiLangDispatcher::Instance().ActiveLanguage();
  InterfaceLanguageKept() { vcl::TsiLangDispatcher::Instance().SetActiveLanguage(1); }
  ~InterfaceLanguageKept() { vcl::TsiLangDispatcher::Instance().SetActiveLanguage(found); }
  InterfaceLanguageKept(const InterfaceLanguageKept&) = delete;
  InterfaceLanguageKept& operator=(const InterfaceLanguageKept&) = delete;
};

// Runs `act` on the modal window once it shows, while `open` is running.
inline void WhileModal(const std::function<void()>& open, const std::function<void(QWidget*)>& act) {
  bool done = false;
  std::function<void()> poll;
  poll = [&] {
    QWidget* w = QApplication::activeModalWidget();
    if (w == nullptr || !w->isVisible()) {
      QTimer::singleShot(10, poll);
      return;
    }
    done = true;
    act(w);
  };
  QTimer::singleShot(0, poll);
  open();
  EXPECT_TRUE(done) << "the window was shown";
}
