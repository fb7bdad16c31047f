/*
 * Turns one switch into two D-Bus requests and undoes them later. Hold(true) sends a blocking
 * Inhibit call to the screensaver service and another to the login manager, keeping a cookie from
 * the first and a file descriptor from the second. Hold(false), which the destructor also runs,
 * gives back whichever was obtained. The two are independent, so a failure of one leaves the other
 * in force.
 */
#include "shell_inhibit.h"

#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>

namespace shell {

namespace {

const QString kWho = QStringLiteral("Velloquintarium Professional");
const QString kWhy = QStringLiteral("Automatic reading");
// A bus that does not answer must not stall the reading loop for long.
constexpr int kTimeoutMs = 500;

// A call of the desktop's screensaver service.
QDBusMessage ScreenSaverCall(const QString& method) {
  return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.ScreenSaver"),
                                        QStringLiteral("/org/freedesktop/ScreenSaver"),
                                        QStringLiteral("org.freedesktop.ScreenSaver"), method);
}

}  // namespace

ReadingInhibitor::ReadingInhibitor() = default;

ReadingInhibitor::~ReadingInhibitor() {
  Hold(false);
}

void ReadingInhibitor::Hold(bool on) {
  if (on == held_) return;
  // Set before the calls and whatever they return, so a refused request is tried again only after
  // a Hold(false).
  held_ = on;
  if (on) {
    QDBusConnection session = QDBusConnection::sessionBus();
    if (session.isConnected()) {
      QDBusMessage call = ScreenSaverCall(QStringLiteral("Inhibit"));
      call << kWho << kWhy;
      // UnInhibit must later name this cookie; an error or a timeout leaves the field at 0, which
      // counts as not held.
      QDBusReply<std::uint32_t> cookie = session.call(call, QDBus::Block, kTimeoutMs);
      if (cookie.isValid()) screensaverCookie_ = cookie.value();
    }
    QDBusConnection system = QDBusConnection::systemBus();
    if (system.isConnected()) {
      QDBusMessage call = QDBusMessage::createMethodCall(
          QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
          QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
      call << QStringLiteral("sleep:idle") << kWho << kWhy << QStringLiteral("block");
      // The reply closes its own descriptor when it goes out of scope, so keeping just the number
      // would not do.
      QDBusReply<QDBusUnixFileDescriptor> fd = system.call(call, QDBus::Block, kTimeoutMs);
      // The inhibitor lasts as long as our duplicate of its descriptor.
      if (fd.isValid() && fd.value().isValid()) sleepFd_ = ::dup(fd.value().fileDescriptor());
    }
    return;
  }
  if (screensaverCookie_ != 0) {
    QDBusConnection session = QDBusConnection::sessionBus();
    if (session.isConnected()) {
      QDBusMessage call = ScreenSaverCall(QStringLiteral("UnInhibit"));
      call << screensaverCookie_;
      // Nothing depends on the answer, so giving back does not wait for the service.
      session.call(call, QDBus::NoBlock);
    }
    screensaverCookie_ = 0;
  }
  if (sleepFd_ >= 0) {
    ::close(sleepFd_);
    sleepFd_ = -1;
  }
}

}  // namespace shell
