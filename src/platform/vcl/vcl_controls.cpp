#include "vcl_controls.h"

#include <QApplication>
#include <QKeyEvent>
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

TModalForm::TModalForm(QWidget* parent) : QDialog(parent) {}

int TModalForm::ShowModal() {
  // Key preview: the form sees every key of its controls first.
  qApp->installEventFilter(this);
  int result = exec();
  qApp->removeEventFilter(this);
  return result;
}

bool TModalForm::eventFilter(QObject* watched, QEvent* e) {
  if ((e->type() == QEvent::KeyPress || e->type() == QEvent::ShortcutOverride) && watched->isWidgetType() &&
      static_cast<QWidget*>(watched)->window() == this && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
    if (e->type() == QEvent::KeyPress) done(mrCancel);
    e->accept();
    return true;
  }
  return QDialog::eventFilter(watched, e);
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
