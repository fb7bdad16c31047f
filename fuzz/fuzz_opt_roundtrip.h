// The shared check of the option-tree readers: a source that reads must give
// a tree whose compact form reads back to the same bytes; one that does not
// read must fail with the memory adapter's error.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "XEL_Options.h"

namespace optfuzz {

inline int Append(void* context, const void* bytes, std::uint32_t count) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(context);
  out->insert(out->end(), static_cast<const std::uint8_t*>(bytes), static_cast<const std::uint8_t*>(bytes) + count);
  return 0;
}

template <class Read>
int CheckRoundTrip(const std::uint8_t* data, std::size_t size, Read read) {
  XELOpt tree;
  try {
    read(tree, data, size);
  } catch (const XELOptError& e) {
    if (e.Line() != kXELOptLineMemory) __builtin_trap();
    return 0;
  }
  std::vector<std::uint8_t> once, twice;
  tree.Write(Append, &once);
  XELOpt again;
  XELOpt::ReadFromMemory(again, once.data(), once.size());
  again.Write(Append, &twice);
  if (once != twice) __builtin_trap();
  return 0;
}

}  // namespace optfuzz
