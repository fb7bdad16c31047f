// What the in-process end-to-end tests share: one application object on the
// X server the test runs under, and a pump for a while.
#pragma once
#include <QElapsedTimer>
#include <QWindow>

#include "TQV_Main.h"
#include "TXELScroll.h"
#include "platform/vcl/vcl_forms.h"

namespace e2e {

inline vcl::TApplication& App() {
  static int argc = 1;
  static char name[] = "e2e";
  static char* argv[] = {name, nullptr};
  static auto* app = new vcl::TApplication(argc, argv);  // never destroyed: Qt's globals go first
  return *app;
}

// Lets window messages run for that many milliseconds.
inline void Pump(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) vcl::ProcessMessages();
}

// Lets window messages run until `done` holds or `ms` milliseconds passed.
template <typename Done>
bool WaitFor(Done done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) vcl::ProcessMessages();
  return done();
}

// Shows the main window with a reading surface of 640 x 400 below its tool
// bar and waits (10 s at most) until the X server shows it and its start
// message has run.
inline void ShowStarted(TQV_Main& main) {
  main.resize(640, 400);
  main.show();
  QElapsedTimer waited;
  waited.start();
  while ((main.windowHandle() == nullptr || !main.windowHandle()->isExposed() || main.StartMessagesHandled() == 0) &&
         waited.elapsed() < 10000)
    vcl::ProcessMessages();
  const int bars = main.height() - main.Scroll->height();
  if (bars <= 0) return;
  main.resize(640, 400 + bars);
  while (main.Scroll->height() != 400 && waited.elapsed() < 10000) vcl::ProcessMessages();
}

}  // namespace e2e
