// The last line of defence: Error.log, the end of the process after an
// unexpected failure, and the allocation wrapper.
//
// Error.log lies next to the program; when the program folder cannot be
// written (an installed program) it lies in the user's data folder. Each line
// is the local time "hh:nn:ss", a blank, the message in the ANSI code page
// and CR LF; lines are only appended.
//
// The allocation wrapper fills every new block with 0xFF (code must not
// count on zeroed memory) and turns a failed allocation into an orderly end:
// "Not enought RAM" in Error.log, a message, exit code 0, nothing saved. The
// path of the log is kept in a fixed buffer so that the out-of-memory path
// writes its line without allocating.
#pragma once
#include <atomic>
#include <cstddef>
#include <string>

#include "XELWideString.h"

namespace XELErrorLog {

// The folder of Error.log (ending with "/"); set once at start. Until then
// the default: the program folder when writable, else the user data folder.
void SetFolder(const std::u16string& folder);
std::u16string Path();
// Appends one line; silent when the file cannot be opened or created.
void Write(const XELWideString& text);
// The same with bytes that are already ANSI; never allocates.
void WriteRaw(const char* text) noexcept;

}  // namespace XELErrorLog

// Set by both failure handlers before anything else, and never cleared in
// that process: nothing is saved after an unexpected failure.
std::atomic<bool>& XELSaveBlocked();

// Shows the failure to the user. The window layer installs a message box;
// without one (tests, before the application exists) nothing is shown. A
// box that needs memory is tried once: a second failure inside it ends the
// process at once.
using XELFailureDisplay = void (*)(const char16_t* text);
void XELSetFailureDisplay(XELFailureDisplay display);

// Ends the process at once (exit code 0 unless given): no window is closed in order,
// nothing is saved. The hook lets tests observe it (it may not return).
[[noreturn]] void XELEndProcessAtOnce(int exitCode = 0);

// Memory exhausted: blocks saving, logs "Not enought RAM", shows it and ends
// the process with exit code 0.
[[noreturn]] void XELOutOfMemory();

// The wrapper: from Install to Remove, new blocks are filled with 0xFF and a
// failure ends the process; outside that window allocations pass through.
// Install also makes the engine's block allocator and the C++ new-handler go
// through the wrapper, and fixes the limits of the process allocator that
// decide what freed memory goes back to the system
// (XELReturnFreedMemoryEarly).
void XELInstallMemoryWrapper();
void XELRemoveMemoryWrapper();
bool XELMemoryWrapperActive();
// The three operations (malloc, free and realloc below them). A size of 0
// still gives a unique block.
void* XELMemGetMem(std::size_t size);
void XELMemFreeMem(void* block) noexcept;
void* XELMemReallocMem(void* block, std::size_t size);

// The application-wide handler of an exception no window caught: blocks
// saving, logs "Internal error at - " and the sender's name (or "Internal
// error" without one) and then the message, shows both and ends the process
// with exit code 0.
[[noreturn]] void XELUnexpectedException(const std::u16string& senderName, const XELWideString& message);
