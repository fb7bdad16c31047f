#include "xel_arj.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint32_t kHeaderId = 0xEA60;
// The fields in front of the name: a first-header size below this cannot
// hold them.
constexpr std::uint32_t kMinFirstHeader = 30;
constexpr std::uint8_t kMainHeaderType = 2;
constexpr std::uint8_t kFlagGarbled = 0x01;
constexpr std::uint8_t kFlagSlashes = 0x10;
constexpr std::uint32_t kMaxName = 511;
constexpr std::uint8_t kMaxExtractVersion = 3;

const XELBlockFormat kArjBlocks{XELArj::kWindow, 17, 5, "xel_arj"};

}  // namespace

bool XELArj::IsMainHeader(std::int64_t at) {
  // The cheap fields first; the CRC over up to 2,600 bytes only for a
  // candidate that passes them all.
  const std::int64_t size = archive_.FileSize();
  std::uint8_t head[12];
  if (at + 12 > size) return false;
  archive_.Read(head, 12, at);
  const std::uint32_t basic = XELLe16(head + 2);
  if (basic < kMinFirstHeader || basic > kMaxBasicHeader || at + 8 + basic > size) return false;
  if (head[4] < kMinFirstHeader || head[4] > basic || head[10] != kMainHeaderType) return false;
  header_.resize(basic + 4);
  archive_.Read(header_.data(), static_cast<std::int32_t>(basic + 4), at + 4);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(header_.data());
  return XELArchiveCrc32(0, bytes, basic) == XELLe32(bytes + basic);
}

bool XELArj::FindStart() {
  const std::int64_t size = archive_.FileSize();
  constexpr std::int32_t kScan = 65536;
  std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[kScan + 1]);
  std::int64_t found = -1;
  for (std::int64_t base = 0; found < 0 && base + 1 < size; base += kScan) {
    const auto length = static_cast<std::int32_t>(std::min<std::int64_t>(kScan + 1, size - base));
    archive_.Read(block.get(), length, base);
    for (std::int32_t i = 0; i + 1 < length; ++i) {
      const void* hit = std::memchr(block.get() + i, 0x60, static_cast<std::size_t>(length - 1 - i));
      if (hit == nullptr) break;
      i = static_cast<std::int32_t>(static_cast<const std::uint8_t*>(hit) - block.get());
      if (block[i + 1] == 0xEA && IsMainHeader(base + i)) {
        found = base + i;
        break;
      }
    }
  }
  if (found < 0) return Fail(XELArchiveError::BadHeader);
  cursor_ = found;
  // The main header describes the archive, not a member: read and dropped.
  // When it cannot be read the walk is over before it began.
  if (!ReadBasicHeader()) Close();
  return true;
}

bool XELArj::ReadBasicHeader() {
  const std::int64_t size = archive_.FileSize();
  if (cursor_ + 4 > size) return Fail(cursor_ == size ? XELArchiveError::EndOfArchive : XELArchiveError::BadHeader);
  if (archive_.ReadLE16(cursor_) != kHeaderId) return Fail(XELArchiveError::BadHeader);
  const std::uint32_t basic = archive_.ReadLE16(cursor_ + 2);
  if (basic == 0) return Fail(XELArchiveError::EndOfArchive);
  if (basic < kMinFirstHeader || basic > kMaxBasicHeader || cursor_ + 8 + basic > size)
    return Fail(XELArchiveError::BadHeader);
  header_.resize(basic);
  archive_.Read(header_.data(), static_cast<std::int32_t>(basic), cursor_ + 4);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(header_.data());
  if (XELArchiveCrc32(0, bytes, basic) != archive_.ReadLE32(cursor_ + 4 + basic))
    return Fail(XELArchiveError::BadHeader);
  if (bytes[0] < kMinFirstHeader || bytes[0] > basic) return Fail(XELArchiveError::BadHeader);
  std::int64_t at = cursor_ + 8 + basic;
  // Extended headers: a size, that many bytes and a CRC each, up to a size of 0.
  for (;;) {
    if (at + 2 > size) return Fail(XELArchiveError::BadHeader);
    const std::uint32_t extended = archive_.ReadLE16(at);
    at += 2;
    if (extended == 0) break;
    at += extended + 4;
  }
  cursor_ = at;
  return true;
}

bool XELArj::ReadHeader() {
  if (!ReadBasicHeader()) return false;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(header_.data());
  const auto basic = static_cast<std::uint32_t>(header_.size());
  extractVersion_ = bytes[2];
  host_ = bytes[3];
  flags_ = bytes[4];
  method_ = bytes[5];
  fileType_ = bytes[6];
  packed_ = XELLe32(bytes + 12);
  unpacked_ = XELLe32(bytes + 16);
  storedCrc_ = XELLe32(bytes + 20);
  // The name follows the fixed fields, up to its NUL, the header's end or
  // 511 bytes. Names written on other systems than DOS have bit 7 cleared.
  std::string name;
  for (std::uint32_t i = bytes[0]; i < basic && bytes[i] != 0 && name.size() < kMaxName; ++i) {
    char c = static_cast<char>(host_ != 0 ? bytes[i] & 0x7F : bytes[i]);
    if (c == '/' && (flags_ & kFlagSlashes) != 0) c = '\\';
    name.push_back(c);
  }
  name_ = XELArchiveNameFromOem(name.data(), static_cast<std::int32_t>(name.size()));
  data_ = cursor_;
  next_ = data_ + static_cast<std::int64_t>(packed_);
  error_ = XELArchiveError::None;
  return true;
}

XELArchiveError XELArj::Decodable() const {
  if ((flags_ & kFlagGarbled) != 0) return XELArchiveError::Encrypted;
  if (extractVersion_ > kMaxExtractVersion || method_ > 4) return XELArchiveError::UnsupportedMethod;
  if (fileType_ > 1) return XELArchiveError::NoFileName;
  return XELArchiveError::None;
}

void XELArj::Decode(XELByteSink& sink) {
  if (method_ == 0) {
    CopyStored(sink);
  } else if (method_ == 4) {
    DecodeFast(sink);
  } else {
    XELArchiveRangeSource source = DataSource();
    XELBlockDecoder decoder(kArjBlocks);
    decoder.Decode(source, unpacked_, sink);
  }
}

void XELArj::DecodeFast(XELByteSink& sink) {
  if (unpacked_ == 0) return;
  XELArchiveRangeSource source = DataSource();
  XELBitReader bits;
  bits.Start(source, "xel_arj");
  std::unique_ptr<std::uint8_t[]> window(new std::uint8_t[kWindow]());
  std::uint8_t* const text = window.get();
  std::uint64_t left = unpacked_;
  std::uint32_t p = 0;
  // A unary count of up to `limit` 1 bits, ended by a 0 bit unless the
  // count reached the limit.
  auto unary = [&bits](int limit) {
    int count = 0;
    while (count < limit && bits.Get(1) != 0) ++count;
    return count;
  };
  while (left > 0) {
    const int lengthWidth = unary(7);
    const std::uint32_t code = lengthWidth == 0 ? 0 : (1u << lengthWidth) - 1 + bits.Get(lengthWidth);
    if (code == 0) {
      text[p] = static_cast<std::uint8_t>(bits.Get(8));
      --left;
      if (++p == kWindow) {
        sink.Put(text, p);
        p = 0;
      }
      continue;
    }
    std::uint32_t length = code + 2;
    const int width = 9 + unary(4);
    const std::uint32_t distance = (1u << width) - 512 + bits.Get(width);
    // 15,871 at most: always inside the window.
    std::uint32_t from = p >= distance + 1 ? p - distance - 1 : p + kWindow - distance - 1;
    if (length > left) length = static_cast<std::uint32_t>(left);
    left -= length;
    for (std::uint32_t i = 0; i < length; ++i) {
      text[p] = text[from];
      if (++from == kWindow) from = 0;
      if (++p == kWindow) {
        sink.Put(text, p);
        p = 0;
      }
    }
  }
  if (p > 0) sink.Put(text, p);
}
