// The application object of the window tests, made once per test program.
#pragma once
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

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

// While it lives, hands each modal window that shows to `answer`, which
// closes it or leaves it to others. The window's own loop runs the checks,
// so the answer comes while the window is on the screen.
class ModalAnswers {
 public:
  explicit ModalAnswers(std::function<void(QWidget*)> answer) : answer_(std::move(answer)) {
    // A fixture's member may be made before its SetUp makes the
    // application; a timer started then never runs, and the first dialog of
    // a test run alone (as CTest runs each) would wait for ever.
    WindowsTestApp();
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
      QWidget* w = QApplication::activeModalWidget();
      if (w == nullptr || !w->isVisible() || std::find(busy_.begin(), busy_.end(), w) != busy_.end()) return;
      busy_.push_back(w);
      answer_(w);
      busy_.erase(std::find(busy_.begin(), busy_.end(), w));
    });
    timer_.start(5);
  }
  ModalAnswers(const ModalAnswers&) = delete;
  ModalAnswers& operator=(const ModalAnswers&) = delete;

 private:
  std::function<void(QWidget*)> answer_;
  std::vector<QWidget*> busy_;  // windows being answered (a window opened meanwhile is answered too)
  QTimer timer_;
};

// The texts of the message boxes shown while it lives, in order; each is
// closed with its first button after `whileOpen` ran.
struct MessageBoxes {
  std::vector<QString> texts;
  std::function<void()> whileOpen;
  ModalAnswers answers{[this](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    if (box == nullptr) return;
    texts.push_back(box->text());
    if (whileOpen) whileOpen();
    if (box->buttons().isEmpty())
      box->done(0);
    else
      box->buttons().front()->click();
  }};
};

// Answers the file dialogs shown while it lives, in order: each answer's
// paths typed into the dialog's name box and accepted; an empty answer (or
// none left) cancels. Each dialog's name filters are kept, ";;"-joined.
struct FileDialogs {
  std::vector<std::vector<std::string>> answers;
  std::vector<QString> filters;
  std::vector<QString> titles;
  ModalAnswers modal{[this](QWidget* w) {
    auto* dialog = qobject_cast<QFileDialog*>(w);
    if (dialog == nullptr) return;
    filters.push_back(dialog->nameFilters().join(QStringLiteral(";;")));
    titles.push_back(dialog->windowTitle());
    std::vector<std::string> answer;
    if (!answers.empty()) {
      answer = answers.front();
      answers.erase(answers.begin());
    }
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (answer.empty() || name == nullptr) {
      dialog->reject();
      return;
    }
    QString typed;
    if (answer.size() == 1)
      typed = QString::fromStdString(answer[0]);
    else
      for (const std::string& path : answer) typed += QLatin1Char('"') + QString::fromStdString(path) + "\" ";
    name->setText(typed);
    static_cast<QDialog*>(dialog)->accept();  // the file dialog's own checks run
  }};
};
