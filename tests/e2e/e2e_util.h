// Helpers of the in-process end-to-end tests: the application object made
// once per program, and letting the X server and the windows settle.
#pragma once
#include <QElapsedTimer>

#include "platform/vcl/vcl_forms.h"

namespace e2e {

inline vcl::TApplication& App() {
  static int argc = 1;
  static char name[] = "e2e";
  static char* argv[] = {name, nullptr};
  static auto* app = new vcl::TApplication(argc, argv);
  return *app;
}

// Lets messages run for that many milliseconds.
inline void Pump(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) vcl::ProcessMessages();
}

}  // namespace e2e
