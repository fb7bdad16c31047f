// The splash window shown while the program's windows are made: borderless,
// centred, 264 x 136 pixels, with the version text.
#pragma once
#include <QWidget>

class TQV_Splash : public QWidget {
 public:
  explicit TQV_Splash(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The splash while it exists (between its creation and the end of the start).
extern TQV_Splash* QV_Splash;
