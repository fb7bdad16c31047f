/*
 * Keeps the two installed callbacks under one mutex; callers copy a callback under the lock and
 * run it after unlocking.
 */
#include "win_post.h"

#include <mutex>

namespace win {

namespace {
std::mutex g_mutex;
MessagePoster g_poster;
MainThreadRunner g_runner;
}  // namespace

void SetMainWindowPoster(MessagePoster poster) {
  std::lock_guard lock(g_mutex);
  g_poster = std::move(poster);
}

bool PostMainWindowMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) {
  MessagePoster poster;
  {
    // Calling the copy outside the lock lets a poster install or post again without deadlock, and
    // keeps it alive if it is replaced meanwhile.
    std::lock_guard lock(g_mutex);
    poster = g_poster;
  }
  if (!poster) return false;
  poster(msg, wParam, lParam);
  return true;
}

void SetMainThreadRunner(MainThreadRunner runner) {
  std::lock_guard lock(g_mutex);
  g_runner = std::move(runner);
}

void RunOnMainThread(std::function<void()> call, bool wait) {
  MainThreadRunner runner;
  {
    std::lock_guard lock(g_mutex);
    runner = g_runner;
  }
  if (!runner) {
    call();
    return;
  }
  runner(std::move(call), wait);
}

}  // namespace win
