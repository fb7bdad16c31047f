/*
 * Sends each trace line to up to three outputs: an installed callback, a file and stderr. The
 * environment is looked up again on every call, and a line with no output enabled is simply
 * dropped. The callback lives in one function-local static that setting and tracing share.
 */
#include "XEL_StartUp.h"

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {

// Built on first use, so tracing already works during static initialisation.
std::function<void(const std::string&)>& Sink() {
  static std::function<void(const std::string&)> sink;
  return sink;
}

// Seconds since the process started (its start time from /proc, on the
// boot clock).
double SinceProcessStart() {
  static const double started = [] {
    std::FILE* f = std::fopen("/proc/self/stat", "r");
    if (f == nullptr) return 0.0;
    char buffer[1024] = {};
    const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
    std::fclose(f);
    buffer[n] = 0;
    // Field 22 (start time in clock ticks) counts from after the command's
    // closing parenthesis, field 3 on.
    const char* p = std::strrchr(buffer, ')');
    if (p == nullptr) return 0.0;
    // The space after the parenthesis raises 2 to 3; at 22 the pointer stands just behind the
    // separating space, on the number itself.
    int field = 2;
    while (*p != 0 && field < 22)
      if (*p++ == ' ') ++field;
    return std::strtod(p, nullptr) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }();
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9 - started;
}

}  // namespace

void XELStartTrace(const std::string& line) {
  // An empty function would throw when called, hence the test.
  if (Sink()) Sink()(line);
  if (const char* file = std::getenv("XEL_TRACE_FILE"); file != nullptr && *file != '\0')
    std::ofstream(file, std::ios::app) << line << '\n';
  if (std::getenv("XEL_START_TIMES") != nullptr) {
    timespec cpu{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    std::fprintf(stderr, "%8.3f %8.3f %s\n", SinceProcessStart(), cpu.tv_sec + cpu.tv_nsec / 1e9, line.c_str());
  }
}

void XELSetStartTraceSink(std::function<void(const std::string&)> sink) {
  Sink() = std::move(sink);
}
