/*
 * Packs a text into the object's word or into a counted block, and gives that block back with the
 * byte count it was taken with.
 */
#include "XELAnsiText.h"

#include <bit>
#include <cstdint>
#include <stdexcept>

#include "XELShortStrings.h"

static_assert(std::endian::native == std::endian::little, "an inline text's mark is the word's first byte");

namespace {

std::size_t BlockBytes(std::size_t count) {
  return sizeof(std::uint32_t) + count + 1;
}

}  // namespace

void XELAnsiText::Assign(std::string_view text) {
  // The text must not lie in this object's own storage, which goes first.
  Free();
  if (text.empty()) return;
  if (text.size() <= kInline) {
    std::uintptr_t word = 0;
    auto* bytes = reinterpret_cast<char*>(&word);
    // Three characters give 7; the zeroed word already supplies the NUL.
    bytes[0] = static_cast<char>((text.size() << 1) | 1);
    std::memcpy(bytes + 1, text.data(), text.size());
    word_ = word;
    return;
  }
  // word_ is still 0 here, so a throw leaves an empty text.
  if (text.size() > UINT32_MAX - sizeof(std::uint32_t) - 1) throw std::length_error("XELAnsiText");
  auto* block = static_cast<char*>(XELTakeTextBytes(BlockBytes(text.size())));
  const auto count = static_cast<std::uint32_t>(text.size());
  std::memcpy(block, &count, sizeof count);
  std::memcpy(block + sizeof count, text.data(), text.size());
  block[sizeof count + text.size()] = '\0';
  word_ = reinterpret_cast<std::uintptr_t>(block);
}

void XELAnsiText::FreeBlock() {
  // The size comes from the count stored in the block itself.
  XELGiveTextBytes(reinterpret_cast<void*>(word_), BlockBytes(size()));
}
