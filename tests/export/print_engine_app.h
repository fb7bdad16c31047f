// The Qt Gui application that fonts and paint devices need, made once.
#pragma once
#include <QGuiApplication>

inline QGuiApplication& PrintTestApp() {
  static int argc = 1;
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  static auto* app = new QGuiApplication(argc, argv);
  return *app;
}
