// Fonts need a Gui application; render tests make one on Qt's offscreen
// platform, once per test program.
#pragma once
#include <QGuiApplication>

inline void Gui() {
  static int argc = 1;
  static char name[] = "test_render";
  static char* argv[] = {name, nullptr};
  static auto* app = new QGuiApplication(argc, argv);  // never destroyed: Qt's globals go first
  (void)app;
}
