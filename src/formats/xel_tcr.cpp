/*
 * Expands dictionary-coded text: after the signature it indexes the 256 entries as ranges of the
 * input, then replaces each remaining byte by the entry it numbers and hands over the collected
 * text only when all of it fits.
 */
#include "xel_tcr.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "XEL_Import.h"
#include "xel_palm.h"

namespace {

constexpr std::string_view kSignature = "!!8-Bit!!";

}  // namespace

bool XELTcrReadData(const std::uint8_t* data, std::size_t size, XELImport& engine) {
  engine.Clear();
  if (size <= kSignature.size() || std::memcmp(data, kSignature.data(), kSignature.size()) != 0) return true;
  struct Entry {
    std::size_t at = 0;
    std::size_t length = 0;
  } entries[256];
  std::size_t at = kSignature.size();
  for (Entry& entry : entries) {
    if (at >= size) return true;
    // With 3 at offset 9, the entry is bytes 10 to 12 and the next length is at 13. A zero length
    // is valid and expands to nothing.
    entry.length = data[at++];
    if (at + entry.length > size) return true;
    entry.at = at;
    at += entry.length;
  }
  std::vector<std::uint8_t> text;
  for (; at < size; ++at) {
    const Entry& entry = entries[data[at]];
    text.insert(text.end(), data + entry.at, data + entry.at + entry.length);
    // A crafted file can make every byte stand for 255.
    if (text.size() > kXELPalmMaxText) {
      engine.Clear();
      return true;
    }
  }
  XELPalmAppendText(engine, text);
  return false;
}

bool TcrRead(const XELWideString& path, XELImport& engine) {
  return XELPalmReadPath(path, engine, XELTcrReadData);
}
