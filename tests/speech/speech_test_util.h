// Helpers of the speech tests: running outside tools and reading their
// output, private scratch files, and pumping a driver until a condition.
#pragma once
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

namespace speech_test {

// The standard output of a command of fixed, quoted arguments; empty when
// it failed.
inline std::string Output(const std::string& command) {
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return {};
  std::string out;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  if (pclose(pipe) != 0) return {};
  return out;
}

inline bool HaveTool(const char* name) {
  return !Output(std::string("command -v ") + name).empty();
}

inline std::string Scratch(const std::string& name) {
  return ::testing::TempDir() + "speech_" + std::to_string(getpid()) + "_" + name;
}

// Calls pump until done is true or the time-out passes; true when done.
inline bool PumpUntil(const std::function<void()>& pump, const std::function<bool()>& done, int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    pump();
  }
  return true;
}

}  // namespace speech_test
