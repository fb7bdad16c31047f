// The application object of the window tests, made once per test program.
#pragma once
#include "platform/vcl/vcl_forms.h"

inline vcl::TApplication& WindowsTestApp() {
  static int argc = 1;
  static char name[] = "test_windows";
  static char* argv[] = {name, nullptr};
  // Never destroyed: Qt's own globals go before static objects do.
  static auto* app = new vcl::TApplication(argc, argv);
  return *app;
}
