// The compact binary form of option trees, as found in settings files, books,
// collection databases and language modules. A source that reads must write
// back to a form that reads to the same bytes again; one that does not read
// must fail with the memory adapter's error. Seeds in corpus/opt_compact/:
// the documented example, a repeated id, the four length-code widths and a
// cut record (written with printf).
//
// The same bytes are read again as a settings file is, with the children of
// one of the root's children left as bytes (the first child's id, or the
// second's): the reading must succeed or fail as the plain reading does, the
// children read one at a time must be the plain tree's, and the tree written
// must be the same bytes.
#include <cstring>
#include <memory>

#include "XEL_OptionsShared.h"
#include "fuzz_opt_roundtrip.h"

namespace {

void CheckLeftAsBytes(const std::uint8_t* data, std::size_t size) {
  XELOpt eager;
  bool read = true;
  try {
    XELOpt::ReadFromMemory(eager, data, size);
  } catch (const XELOptError&) {
    read = false;
  }
  std::uint32_t id = 0;
  if (const XELOpt* first = eager.FirstChild()) {
    const XELOpt* second = eager.NextChild(first);
    id = (size % 2 == 1 && second) ? second->Id() : first->Id();
  } else if (size > 0) {
    id = data[size - 1];
  }
  auto bytes = std::make_shared<std::uint8_t[]>(size);
  if (size) std::memcpy(bytes.get(), data, size);
  XELOptSharedBlock block(std::shared_ptr<const std::uint8_t[]>(bytes), size);
  block.LeaveUnparsed(id);
  XELOpt lazy;
  try {
    XELOpt::ReadFrom(lazy, block, 0, kXELOptLineMemory, false);
  } catch (const XELOptError& e) {
    if (read || e.Line() != kXELOptLineMemory) __builtin_trap();
    return;
  }
  if (!read) __builtin_trap();
  const XELOpt* plain = eager.Find(id);
  const XELOpt* left = lazy.Find(id);
  if ((plain == nullptr) != (left == nullptr)) __builtin_trap();
  if (left) {
    if (left->ChildCount() != plain->ChildCount()) __builtin_trap();
    const XELOpt* want = plain->FirstChild();
    XELOptForEachChild(*left, [&](const XELOpt& child) {
      if (!want) __builtin_trap();
      // Copied under roots of their own: their values apart, as a root's
      // value is not written.
      XELOpt a, b;
      a.Assign(child);
      b.Assign(*want);
      std::vector<std::uint8_t> x, y;
      a.Write(optfuzz::Append, &x);
      b.Write(optfuzz::Append, &y);
      if (x != y || child.AsAnsiString() != want->AsAnsiString()) __builtin_trap();
      want = plain->NextChild(want);
    });
    if (want) __builtin_trap();
  }
  std::vector<std::uint8_t> a, b;
  eager.Write(optfuzz::Append, &a);
  lazy.Write(optfuzz::Append, &b);
  if (a != b) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CheckLeftAsBytes(data, size);
  return optfuzz::CheckRoundTrip(
      data, size, [](XELOpt& tree, const std::uint8_t* d, std::size_t n) { XELOpt::ReadFromMemory(tree, d, n); });
}
