// Shutting the computer down (after a long export, when the user asked for
// it). Tests and CI must never really do it, so the action is a handler that
// tests replace.
#pragma once
#include <functional>

namespace win {

// The handler returns true on success. The default asks systemd to power
// off ("systemctl poweroff", started directly, no shell) and succeeds when
// that command does.
using ShutdownHandler = std::function<bool()>;

// Installs a handler; an empty one restores the default. Returns the
// handler that was installed before.
ShutdownHandler SetShutdownHandler(ShutdownHandler handler);

// Runs the handler; true on success.
bool ShutdownComputer();

}  // namespace win
