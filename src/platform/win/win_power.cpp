/*
 * Runs the installed shutdown handler, or systemctl when none is set; the handler is copied under
 * the mutex and called without it.
 */
#include "win_power.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <mutex>

extern char** environ;

namespace win {

namespace {

bool SystemPowerOff() {
  const char* argv[] = {"systemctl", "poweroff", nullptr};
  pid_t pid;
  if (posix_spawnp(&pid, "systemctl", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return false;
  int status = 0;
  // A signal can interrupt the wait, so EINTR retries; giving up there would leave the child
  // unreaped.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  // Being killed by a signal counts as failure, as does a non-zero exit code.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::mutex gMutex;
ShutdownHandler gHandler;

}  // namespace

ShutdownHandler SetShutdownHandler(ShutdownHandler handler) {
  std::lock_guard lock(gMutex);
  ShutdownHandler previous = std::move(gHandler);
  gHandler = std::move(handler);
  return previous;
}

bool ShutdownComputer() {
  ShutdownHandler handler;
  {
    std::lock_guard lock(gMutex);
    handler = gHandler;
  }
  return handler ? handler() : SystemPowerOff();
}

}  // namespace win
