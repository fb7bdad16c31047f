// A memory block that a tree read from it may keep.
//
// A settings file of a large library holds a few million values; read from
// this block, a tree's values longer than a node's own room stay where they
// are in the block, which the tree's store then holds until the tree is
// emptied, instead of each being copied into a block of its own. Only the
// compact form is read this way; the block is never written.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "XEL_Options.h"

class XELOptSharedBlock final : public XELOptRandomAccess {
 public:
  XELOptSharedBlock(std::shared_ptr<const std::uint8_t[]> bytes, std::uint64_t size)
      : FBytes(std::move(bytes)), FSize(size) {}
  std::uint64_t Size() override { return FSize; }
  void ReadAt(std::uint64_t position, void* buffer, std::uint32_t count) override;
  void WriteAt(std::uint64_t position, const void* bytes, std::uint32_t count) override;
  const std::shared_ptr<const std::uint8_t[]>& Bytes() const { return FBytes; }

  // The children of the root's child with this id stay the block's bytes,
  // once checked, until something asks for them (any call that looks at or
  // changes them makes them then) or XELOptForEachChild reads them one at a
  // time. A settings file of a large library keeps its book records so: the
  // start-up reads each record once and empties the tree, so the million
  // nodes they would be are never made. Children whose ids do not ascend in
  // the file are made at once, as they are merged when read.
  void LeaveUnparsed(std::uint32_t id) { FUnparsed = id; }
  const std::optional<std::uint32_t>& Unparsed() const { return FUnparsed; }

 private:
  std::shared_ptr<const std::uint8_t[]> FBytes;
  std::uint64_t FSize;
  std::optional<std::uint32_t> FUnparsed;
};

// Calls `each` for every child of `node` in id order. Children still left
// as bytes are read one at a time into a scratch node that lives only for
// that call (the node's own children stay unmade); `each` must not change
// `node`.
void XELOptForEachChild(const XELOpt& node, const std::function<void(const XELOpt&)>& each);

// True while the node's children are still the bytes they were read from.
bool XELOptChildrenUnparsed(const XELOpt& node);
