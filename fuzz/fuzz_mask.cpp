// Masks come from the user and names from the disk: matching must stay
// within bounds and in time for any pair. The input is a name and a mask as
// UTF-16LE, separated by the first zero unit.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/win/win_find.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u16string units;
  for (std::size_t i = 0; i + 1 < size; i += 2) units.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
  std::size_t split = units.find(u'\0');
  std::u16string name = units.substr(0, split);
  std::u16string mask = split == std::u16string::npos ? std::u16string(u"*.*") : units.substr(split + 1);
  bool a = win::MatchesMask(name, mask);
  // "*" and "*.*" match every name.
  if (!name.empty() && (!win::MatchesMask(name, u"*") || !win::MatchesMask(name, u"*.*"))) __builtin_trap();
  (void)a;
  return 0;
}
