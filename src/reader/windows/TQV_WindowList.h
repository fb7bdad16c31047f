// Every window the program can show, in one list: the name its texts are
// filed under and how to reach it from the main window (the one instance
// the program keeps, or a new one). The checks that every window speaks
// the chosen language and fits its captions walk this list, so a window
// added here cannot be forgotten by them; a new window belongs here.
#pragma once
#include <QWidget>
#include <vector>

class TQV_Main;

struct TQV_WindowEntry {
  const char* component;  // the window name its texts are filed under
  // The window: the program's own instance (`made` false) or a new one the
  // caller owns (`made` true).
  QWidget* (*make)(TQV_Main& main);
  bool made;
};

const std::vector<TQV_WindowEntry>& TQV_WindowList();
