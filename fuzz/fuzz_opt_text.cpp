// Skin descriptions ("CONFIG.INI" text trees). The parser never fails except
// on blocks nested too deep, which must be the memory adapter's error; every
// key of the result is trimmed and brace-free at both ends. Seeds in
// corpus/opt_text/: a skin description with comments and blocks, and brace
// edge cases (printf).
#include <cstddef>
#include <cstdint>
#include <string>

#include "XEL_OptIni.h"

namespace {
void Check(const XELOptIni& node) {
  for (XELOptIni* c = node.FirstChild(); c; c = node.NextChild(c)) {
    const std::string& k = c->Key();
    if (!k.empty()) {
      auto bad = [](char ch) { return static_cast<unsigned char>(ch) <= 0x20 || ch == '{' || ch == '}'; };
      if (bad(k.front()) || bad(k.back())) __builtin_trap();
    }
    if (node.Find(k) != c) __builtin_trap();
    Check(*c);
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  XELOptIni tree;
  try {
    XELOptIni::LoadFromMemory(tree, data, size);
  } catch (const XELOptError& e) {
    if (e.Line() != kXELOptLineMemory) __builtin_trap();
    return 0;
  }
  Check(tree);
  return 0;
}
