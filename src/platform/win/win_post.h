// How engine code reaches the main thread without knowing about windows: the
// window layer installs a poster for private messages to the main window and
// a runner for main-thread calls. Both may be used from any thread.
#pragma once
#include <cstdint>
#include <functional>

namespace win {

using MessagePoster = std::function<void(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam)>;
using MainThreadRunner = std::function<void(std::function<void()> call, bool wait)>;

// Installed by the main window when it is made, removed (empty) when it goes.
void SetMainWindowPoster(MessagePoster poster);
// Posts a message to the main window; false when there is none.
bool PostMainWindowMessage(std::uint32_t msg, std::uintptr_t wParam = 0, std::intptr_t lParam = 0);

// Installed by the application object.
void SetMainThreadRunner(MainThreadRunner runner);
// Runs the call on the main thread: queued, or queued and waited for when
// wait is true (a call from the main thread itself runs at once). Without a
// runner (engine tests) the call runs on the calling thread.
void RunOnMainThread(std::function<void()> call, bool wait);

}  // namespace win
