// A memory block that a tree read from it may keep.
//
// A settings file of a large library holds a few million values; read from
// this block, a tree's values longer than a node's own room stay where they
// are in the block, which the tree's store then holds until the tree is
// emptied, instead of each being copied into a block of its own. Only the
// compact form is read this way; the block is never written.
#pragma once

#include <cstdint>
#include <memory>

#include "XEL_Options.h"

class XELOptSharedBlock final : public XELOptRandomAccess {
 public:
  XELOptSharedBlock(std::shared_ptr<const std::uint8_t[]> bytes, std::uint64_t size)
      : FBytes(std::move(bytes)), FSize(size) {}
  std::uint64_t Size() override { return FSize; }
  void ReadAt(std::uint64_t position, void* buffer, std::uint32_t count) override;
  void WriteAt(std::uint64_t position, const void* bytes, std::uint32_t count) override;
  const std::shared_ptr<const std::uint8_t[]>& Bytes() const { return FBytes; }

 private:
  std::shared_ptr<const std::uint8_t[]> FBytes;
  std::uint64_t FSize;
};
