/*
 * Bridges the class library's application, form and message model onto Qt's event loop. The
 * application object registers itself as the process-wide instance and installs two hooks, one
 * that runs calls on the main thread and one that shows error texts; its destructor takes both
 * back. A form's posted message is wrapped in a private Qt event, queued, and unwrapped again in
 * the form's event handler, which passes it to WndProc. The modal helper pumps the same event
 * queue itself instead of starting a nested exec.
 */
#include "vcl_forms.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

#include "platform/win/win_post.h"
#include "vcl_localize.h"

namespace vcl {

namespace {

TApplication* g_application = nullptr;

// Posted messages travel as one private event type.
const QEvent::Type kMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class MessageEvent : public QEvent {
 public:
  explicit MessageEvent(const TMessage& m) : QEvent(kMessageEvent), message(m) {}
  TMessage message;
};

}  // namespace

TApplication::TApplication(int& argc, char** argv) : app_(std::make_unique<QApplication>(argc, argv)) {
  g_application = this;
  QApplication* qapp = app_.get();
  win::SetMainThreadRunner([qapp](std::function<void()> call, bool wait) {
    // A blocking queued call to the thread it is made from would deadlock, so a call already on
    // the application's thread runs directly.
    if (QThread::currentThread() == qapp->thread()) {
      call();
    } else {
      QMetaObject::invokeMethod(qapp, std::move(call), wait ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
    }
  });
  vcl::SetErrorMessageHandler([](const std::u16string& text) {
    QMessageBox::critical(QApplication::activeWindow(), QStringLiteral("Velloquintarium Professional"),
                          QString::fromStdU16String(text), QMessageBox::Ok);
  });
}

TApplication::~TApplication() {
  // The runner holds a raw pointer to the QApplication, which is destroyed with app_ after this
  // body, so the hooks must go first.
  vcl::SetErrorMessageHandler(nullptr);
  win::SetMainThreadRunner(nullptr);
  if (g_application == this) g_application = nullptr;
}

int TApplication::Run() {
  running_ = true;
  const int code = app_->exec();
  running_ = false;
  return code;
}

void TApplication::ProcessMessages() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void TApplication::Terminate() {
  terminated_ = true;
  QCoreApplication::quit();
}

void TApplication::TerminateQueued() {
  if (!running_) return;
  QMetaObject::invokeMethod(
      app_.get(),
      [this] {
        // The loop may have ended between queuing and delivery, so the flag is tested again.
        if (running_) Terminate();
      },
      Qt::QueuedConnection);
}

TApplication* Application() {
  return g_application;
}

void ProcessMessages() {
  if (g_application) g_application->ProcessMessages();
}

TForm::TForm(QWidget* parent) : QMainWindow(parent) {}

TForm::~TForm() = default;

void TForm::PostMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) {
  TMessage m;
  m.Msg = msg;
  m.WParam = wParam;
  m.LParam = lParam;
  // Qt's queue takes ownership of the event and deletes it after delivery.
  QCoreApplication::postEvent(this, new MessageEvent(m));
}

void TForm::WndProc(TMessage&) {}

bool TForm::event(QEvent* e) {
  if (e->type() == kMessageEvent) {
    WndProc(static_cast<MessageEvent*>(e)->message);
    return true;
  }
  return QMainWindow::event(e);
}

void TForm::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  if (!shown_) {
    shown_ = true;
    FormShow();
  }
}

void TForm::closeEvent(QCloseEvent* e) {
  if (FormCloseQuery())
    e->accept();
  else
    e->ignore();
}

}  // namespace vcl

namespace vcl {

QString FileDialogFilter(const QString& filter) {
  const QStringList parts = filter.split(QLatin1Char('|'));
  if (parts.size() < 2) return filter;
  QStringList out;
  // Parts are taken in pairs, and a last caption without masks is dropped: "A|*.a;*.b|B" gives "A
  // (*.a *.b)".
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString masks = parts[i + 1];
    masks.replace(QLatin1Char(';'), QLatin1Char(' '));
    out << parts[i] + QStringLiteral(" (") + masks + QLatin1Char(')');
  }
  return out.join(QStringLiteral(";;"));
}

}  // namespace vcl

std::int32_t XELShowDialogModal(vcl::TForm& form, std::int32_t& modalResult, const std::function<void()>& onShow,
                                const std::function<void()>& closeQuery) {
  // Cleared before showing, since a result left from an earlier showing would end the loop at
  // once; one set by onShow does end it.
  modalResult = 0;
  form.setWindowModality(Qt::ApplicationModal);
  form.show();
  onShow();
  while (modalResult == 0 && form.isVisible()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  if (modalResult == 0) modalResult = 2;
  closeQuery();
  form.hide();
  return modalResult;
}
