// The class-library layer: the application object, forms with posted private
// messages, and the message pump that the engine may ask to run.
#pragma once
#include <QMainWindow>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QApplication;

namespace vcl {

inline constexpr std::uint32_t WM_APP = 0x8000;

// A message as the windows handle them: number and two parameters.
struct TMessage {
  std::uint32_t Msg = 0;
  std::uintptr_t WParam = 0;
  std::intptr_t LParam = 0;
  std::intptr_t Result = 0;
};

// The application object: one per process, made before any form.
class TApplication {
 public:
  TApplication(int& argc, char** argv);
  ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  // Runs the message loop until the last form closes; returns the exit code.
  int Run();
  // Lets pending window messages run, then returns.
  void ProcessMessages();
  void Terminate();
  bool Terminated() const { return terminated_; }
  // Terminate, once the messages queued now have run; nothing outside Run.
  // Unlike Qt's own end after the last window, which any window shown
  // before it is served cancels, this request stays.
  void TerminateQueued();

 private:
  std::unique_ptr<QApplication> app_;
  bool terminated_ = false;
  bool running_ = false;
};

// The one application object of the process, or null before it exists.
TApplication* Application();

// Lets pending window messages run. Callable from engine code through this
// function alone; does nothing when there is no application.
void ProcessMessages();

// A form: a top-level window. Posted messages arrive in WndProc in the order
// posted, on the main thread.
class TForm : public QMainWindow {
  Q_OBJECT
 public:
  explicit TForm(QWidget* parent = nullptr);
  ~TForm() override;

  // The window caption (the title bar text).
  void SetCaption(const QString& caption) { setWindowTitle(caption); }
  QString Caption() const { return windowTitle(); }

  // Queues a message to this form; safe from any thread.
  void PostMessage(std::uint32_t msg, std::uintptr_t wParam = 0, std::intptr_t lParam = 0);

 protected:
  // Handles a posted message; the default does nothing.
  virtual void WndProc(TMessage& message);
  // Called when the form is first shown.
  virtual void FormShow() {}
  // Asked before closing: false keeps the form open.
  virtual bool FormCloseQuery() { return true; }

  bool event(QEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  // No menu of tool bars to hide: a form's tool bars are the program's to
  // show (a right click on one would offer its object name, in English).
  QMenu* createPopupMenu() override { return nullptr; }

 private:
  bool shown_ = false;
};

// "Pictures|*.jpg;*.png|All|*.*", the form the language tables keep a file
// dialog's filter in, as Qt's file dialogs take it
// ("Pictures (*.jpg *.png);;All (*.*)").
QString FileDialogFilter(const QString& filter);

}  // namespace vcl

// Shows a dialog modally: `onShow` runs once it shows; the loop runs until
// the modal result is set or the window is closed (which counts as Cancel,
// 2); then its close query runs and it hides.
std::int32_t XELShowDialogModal(vcl::TForm& form, std::int32_t& modalResult, const std::function<void()>& onShow,
                                const std::function<void()>& closeQuery);
