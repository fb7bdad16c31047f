/*
 * Writes the error log and ends the process when memory runs out or an exception goes uncaught.
 * Both handlers block saving first, then log, then display, then exit, so the log line exists even
 * if the display fails. While the wrapper is installed, failed allocations from the engine's hook
 * and from operator new both arrive at XELOutOfMemory. The log path, display function and wrapper
 * state are shared by the whole process.
 */
#include "XEL_ErrorLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "XELMem.h"
#include "platform/win/win_folders.h"
#include "platform/win/win_text.h"

namespace {

// The log's path in a fixed buffer: the out-of-memory path may not allocate.
char g_logPath[4096] = {};
std::atomic<XELFailureDisplay> g_display{nullptr};
std::atomic<bool> g_wrapperActive{false};
std::atomic<int> g_outOfMemory{0};
XELAllocHook g_previousHook;

void SetPathUtf8(const std::string& folder) {
  std::string path = folder;
  if (path.empty() || path.back() != '/') path.push_back('/');
  path += "Error.log";
  // A path that does not fit with its terminator leaves the buffer as it was.
  if (path.size() >= sizeof g_logPath) return;
  std::memcpy(g_logPath, path.c_str(), path.size() + 1);
}

void EnsurePath() {
  if (g_logPath[0] == '\0') SetPathUtf8(win::DefaultDataFolder());
}

void WriteAll(int fd, const char* data, std::size_t size) noexcept {
  // One write may take only part of the data, so the rest is offered again; an error ends the
  // attempt quietly.
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void AppendLine(const char* text, std::size_t size) noexcept {
  // Finding the folder allocates, so it is not done here: without a path the line is dropped.
  if (g_logPath[0] == '\0') return;
  const int fd = ::open(g_logPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  char stamp[16];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d ", local.tm_hour, local.tm_min, local.tm_sec);
  WriteAll(fd, stamp, std::strlen(stamp));
  WriteAll(fd, text, size);
  WriteAll(fd, "\r\n", 2);
  ::close(fd);
}

void Display(const char16_t* text) {
  if (XELFailureDisplay d = g_display.load()) d(text);
}

void* HookAlloc(std::size_t size) {
  return XELMemGetMem(size);
}

void HookFree(void* block) {
  XELMemFreeMem(block);
}

// operator new calls its handler again and again until memory is found, so a handler that cannot
// free any must not return.
void NewHandler() {
  XELOutOfMemory();
}

}  // namespace

namespace XELErrorLog {

void SetFolder(const std::u16string& folder) {
  SetPathUtf8(win::Utf16ToUtf8(folder));
}

std::u16string Path() {
  EnsurePath();
  return win::Utf8ToUtf16(g_logPath);
}

void Write(const XELWideString& text) {
  EnsurePath();
  const std::string ansi = XELWideString::ToAnsiString(text);
  AppendLine(ansi.data(), ansi.size());
}

void WriteRaw(const char* text) noexcept {
  AppendLine(text, std::strlen(text));
}

}  // namespace XELErrorLog

std::atomic<bool>& XELSaveBlocked() {
  // A local static exists from its first use, so the flag can be reached even during static
  // initialisation.
  static std::atomic<bool> blocked{false};
  return blocked;
}

void XELSetFailureDisplay(XELFailureDisplay display) {
  g_display.store(display);
}

void XELEndProcessAtOnce(int exitCode) {
  // _Exit runs no exit handlers or static destructors and need not flush stdio buffers, so they
  // are flushed here.
  std::fflush(nullptr);
  std::_Exit(exitCode);
}

void XELOutOfMemory() {
  // A failure while reporting one (the message box needs memory too) ends
  // the process without a second report.
  if (g_outOfMemory.fetch_add(1) > 0) XELEndProcessAtOnce();
  XELSaveBlocked().store(true);
  // WriteRaw rather than Write, whose conversion to ANSI builds a string and could need memory.
  XELErrorLog::WriteRaw("Not enought RAM");
  Display(u"Not enought RAM");
  XELEndProcessAtOnce();
}

void XELUnexpectedException(const std::u16string& senderName, const XELWideString& message) {
  XELSaveBlocked().store(true);
  const std::u16string header =
      senderName.empty() ? std::u16string(u"Internal error") : u"Internal error at - " + senderName;
  XELErrorLog::Write(XELWideString(header));
  XELErrorLog::Write(message);
  const std::u16string text = header + u"\r\n" + std::u16string(message.View());
  Display(text.c_str());
  XELEndProcessAtOnce();
}

void XELInstallMemoryWrapper() {
  // Fills the path buffer while memory is still available, since WriteRaw cannot do it later.
  EnsurePath();
  // A second install must stop here, or the wrapper's own hook would be saved as the previous one
  // and Remove would put it back.
  if (g_wrapperActive.exchange(true)) return;
  g_previousHook = XELSetAllocHook({&HookAlloc, &HookFree});
  std::set_new_handler(&NewHandler);
  XELReturnFreedMemoryEarly();
}

void XELRemoveMemoryWrapper() {
  if (!g_wrapperActive.exchange(false)) return;
  XELSetAllocHook(g_previousHook);
  // Without a handler, a failed operator new throws std::bad_alloc again.
  std::set_new_handler(nullptr);
}

bool XELMemoryWrapperActive() {
  return g_wrapperActive.load(std::memory_order_relaxed);
}

void* XELMemGetMem(std::size_t size) {
  // malloc(0) may return null, which would look like exhausted memory, so one byte is requested.
  // The fill still uses the caller's size and writes nothing for 0.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) XELOutOfMemory();
  std::memset(block, 0xFF, size);
  return block;
}

void XELMemFreeMem(void* block) noexcept {
  std::free(block);
}

void* XELMemReallocMem(void* block, std::size_t size) {
  // Size 0 is raised to 1 because realloc to 0 may free the block and return null.
  void* grown = std::realloc(block, size == 0 ? 1 : size);
  if (grown == nullptr) XELOutOfMemory();
  return grown;
}
