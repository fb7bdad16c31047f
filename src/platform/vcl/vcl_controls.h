// Controls whose events follow the class library rather than Qt:
// - TPageControl: OnChange fires only when the user picks another page by
//   its tab; a page made active by the program fires nothing.
// - TCheckBox: OnClick fires for every change of the checked state, also
//   when the program sets it; a click on a greyed (third-state) box checks it.
#pragma once
#include <QCheckBox>
#include <QTabWidget>
#include <functional>

namespace vcl {

class TPageControl : public QTabWidget {
  Q_OBJECT
 public:
  explicit TPageControl(QWidget* parent = nullptr);
  int ActivePageIndex() const { return currentIndex(); }
  // No OnChange.
  void SetActivePageIndex(int index);
  std::function<void()> OnChange;

 private:
  bool userClick_ = false;
};

enum TCheckBoxState { cbUnchecked = 0, cbChecked = 1, cbGrayed = 2 };

class TCheckBox : public QCheckBox {
  Q_OBJECT
 public:
  explicit TCheckBox(const QString& text = QString(), QWidget* parent = nullptr);
  bool Checked() const { return checkState() == Qt::Checked; }
  void SetChecked(bool checked) { SetState(checked ? cbChecked : cbUnchecked); }
  TCheckBoxState State() const;
  void SetState(TCheckBoxState state);
  std::function<void()> OnClick;

 protected:
  void nextCheckState() override;
};

}  // namespace vcl
