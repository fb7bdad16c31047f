// Controls whose events follow the class library rather than Qt:
// - TPageControl: OnChange fires only when the user picks another page by
//   its tab; a page made active by the program fires nothing.
// - TModalForm: a dialog shown modally with a modal result; Esc pressed in
//   any of its controls closes it with mrCancel and reaches no control.
// - TCheckBox: OnClick fires for every change of the checked state, also
//   when the program sets it; a click on a greyed (third-state) box checks it.
#pragma once
#include <QCheckBox>
#include <QDialog>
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

enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

class TModalForm : public QDialog {
  Q_OBJECT
 public:
  explicit TModalForm(QWidget* parent = nullptr);
  // Shows the form modally; the modal result that closed it.
  int ShowModal();
  int ModalResult() const { return result(); }
  // Closes a modal showing with the result.
  void SetModalResult(int result) { done(result); }
  void reject() override { done(mrCancel); }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;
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
