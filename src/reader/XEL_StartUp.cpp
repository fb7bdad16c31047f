#include "XEL_StartUp.h"

#include <cstdlib>
#include <fstream>

namespace {

std::function<void(const std::string&)>& Sink() {
  static std::function<void(const std::string&)> sink;
  return sink;
}

}  // namespace

void XELStartTrace(const std::string& line) {
  if (Sink()) Sink()(line);
  if (const char* file = std::getenv("XEL_TRACE_FILE"); file != nullptr && *file != '\0')
    std::ofstream(file, std::ios::app) << line << '\n';
}

void XELSetStartTraceSink(std::function<void(const std::string&)> sink) {
  Sink() = std::move(sink);
}
