#include "vcl_controls.h"

#include <QTabBar>

namespace vcl {

TPageControl::TPageControl(QWidget* parent) : QTabWidget(parent) {
  // The tab bar reports the click before the page changes; the change that
  // follows is the user's.
  connect(tabBar(), &QTabBar::tabBarClicked, this, [this](int index) { userClick_ = index != currentIndex(); });
  connect(this, &QTabWidget::currentChanged, this, [this](int) {
    bool user = userClick_;
    userClick_ = false;
    if (user && OnChange) OnChange();
  });
}

void TPageControl::SetActivePageIndex(int index) {
  userClick_ = false;
  setCurrentIndex(index);
}

TCheckBox::TCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {
  setTristate(true);
  connect(this, &QCheckBox::stateChanged, this, [this](int) {
    if (OnClick) OnClick();
  });
}

TCheckBoxState TCheckBox::State() const {
  switch (checkState()) {
    case Qt::Checked:
      return cbChecked;
    case Qt::PartiallyChecked:
      return cbGrayed;
    default:
      return cbUnchecked;
  }
}

void TCheckBox::SetState(TCheckBoxState state) {
  setCheckState(state == cbChecked ? Qt::Checked : state == cbGrayed ? Qt::PartiallyChecked : Qt::Unchecked);
}

void TCheckBox::nextCheckState() {
  // The user's clicks go between checked and unchecked; grey only from code.
  setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

}  // namespace vcl
