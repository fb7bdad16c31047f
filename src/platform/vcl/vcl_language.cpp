/*
 * Holds the process-wide language number in a relaxed atomic, starting at 1; values outside 1 to 5
 * are ignored.
 */
#include "vcl_language.h"

#include <atomic>

namespace vcl {

namespace {
std::atomic<int> g_language{1};
}

int ActiveLanguage() {
  return g_language.load(std::memory_order_relaxed);
}

void SetActiveLanguage(int language) {
  if (language >= 1 && language <= 5) g_language.store(language, std::memory_order_relaxed);
}

}  // namespace vcl
