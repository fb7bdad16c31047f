#include "xel_lzh.h"

#include <array>

namespace {

// Header size, checksum, "-lhN-", packed and unpacked size, time, attribute,
// level and name length come before the name.
constexpr std::uint32_t kFixedPart = 22;

// CRC-16 with the reflected polynomial 0xA001.
const std::array<std::uint16_t, 256>& Crc16Table() {
  static const std::array<std::uint16_t, 256> table = [] {
    std::array<std::uint16_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t r = i;
      for (int k = 0; k < 8; ++k) r = (r & 1) != 0 ? (r >> 1) ^ 0xA001 : r >> 1;
      t[i] = static_cast<std::uint16_t>(r);
    }
    return t;
  }();
  return table;
}

const XELBlockFormat kLzhBlocks{XELLZH::kWindow, 14, 4, "xel_lzh"};

}  // namespace

bool XELLZH::ReadHeader() {
  const std::int64_t size = archive_.FileSize();
  if (cursor_ >= size) return Fail(XELArchiveError::EndOfArchive);
  const std::uint32_t h = static_cast<std::uint32_t>(archive_.GetByte(cursor_));
  // A header size of 0 is the archive's end mark.
  if (h == 0) return Fail(XELArchiveError::EndOfArchive);
  const std::int64_t data = cursor_ + 2 + h;
  std::uint8_t header[257 + 2];
  // Only the level-0 layout is read. Other levels (Debian's lha writes level
  // 2, whose first two bytes are the header size) end the walk with their
  // own reason, so that the import can say why nothing was listed.
  if (cursor_ + static_cast<std::int64_t>(kFixedPart) <= size) {
    archive_.Read(header, static_cast<std::int32_t>(kFixedPart), cursor_);
    if (header[2] == '-' && header[3] == 'l' && header[4] == 'h' && header[6] == '-' && header[20] != 0) {
      level_ = header[20];
      return Fail(XELArchiveError::UnsupportedHeaderLevel);
    }
  }
  if (data >= size || h + 2 < kFixedPart + 2) return Fail(XELArchiveError::BadHeader);
  archive_.Read(header, static_cast<std::int32_t>(h + 2), cursor_);
  std::uint32_t sum = 0;
  for (std::uint32_t i = 2; i < h + 2; ++i) sum += header[i];
  if ((sum & 0xFF) != header[1]) return Fail(XELArchiveError::BadHeader);
  if (header[2] != '-' || header[3] != 'l' || header[4] != 'h' || header[6] != '-')
    return Fail(XELArchiveError::BadHeader);
  const int method = header[5] - '0';
  if (method != 0 && method != 4 && method != 5) return Fail(XELArchiveError::UnsupportedMethod);
  const std::uint32_t nameLength = header[21];
  if (kFixedPart + nameLength + 2 > h + 2) return Fail(XELArchiveError::BadHeader);
  method_ = method;
  packed_ = XELLe32(header + 7);
  unpacked_ = XELLe32(header + 11);
  std::string name;
  for (std::uint32_t i = 0; i < nameLength && header[kFixedPart + i] != 0; ++i) {
    const char c = static_cast<char>(header[kFixedPart + i]);
    name.push_back(c == '/' ? '\\' : c);
  }
  name_ = XELArchiveNameFromOem(name.data(), static_cast<std::int32_t>(name.size()));
  storedCrc_ = static_cast<std::uint16_t>(header[kFixedPart + nameLength] | (header[kFixedPart + nameLength + 1] << 8));
  data_ = data;
  next_ = data + static_cast<std::int64_t>(packed_);
  error_ = XELArchiveError::None;
  return true;
}

void XELLZH::UpdateCheck(const std::uint8_t* data, std::uint32_t count) {
  const auto& table = Crc16Table();
  std::uint32_t crc = crc_;
  for (std::uint32_t i = 0; i < count; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  crc_ = static_cast<std::uint16_t>(crc);
}

void XELLZH::Decode(XELByteSink& sink) {
  if (method_ == 0) {
    CopyStored(sink);
    return;
  }
  XELArchiveRangeSource source = DataSource();
  XELBlockDecoder decoder(kLzhBlocks);
  decoder.Decode(source, unpacked_, sink);
}
