// Key files name other key material in "name = value" lines; a bad file must
// give a reason, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "XELKeys.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  if (!XELKeys::CheckKeyText(text, &error) && error.empty()) __builtin_trap();
  return 0;
}
