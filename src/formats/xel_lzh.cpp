#include "xel_lzh.h"

#include <algorithm>
#include <array>
#include <vector>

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

// -lh4- and -lh5- share one decoding (a 16 KiB window is enough for
// both); -lh6- and -lh7- have 32 and 64 KiB windows, and their position
// codes reach that far.
const XELBlockFormat kLh5Blocks{XELLZH::kWindow, 14, 4, "xel_lzh"};
const XELBlockFormat kLh6Blocks{1u << 15, 16, 5, "xel_lzh"};
const XELBlockFormat kLh7Blocks{1u << 16, 17, 5, "xel_lzh"};

// Extended headers (levels 1 and 2) of one entry, at most this much in all:
// real ones hold a name, a folder, times and owners.
constexpr std::uint32_t kMaxExtended = 1 << 16;

std::uint16_t Crc16(std::uint16_t crc, const std::uint8_t* data, std::size_t count) {
  const auto& table = Crc16Table();
  for (std::size_t i = 0; i < count; ++i) crc = static_cast<std::uint16_t>(table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8));
  return crc;
}

}  // namespace

bool XELLZH::ReadHeader() {
  for (;;) {
    if (!ReadOneHeader()) return false;
    // Folder entries (-lhd-, also links) make no file: the walk passes them.
    if (!directory_) return true;
    cursor_ = next_;
  }
}

bool XELLZH::ReadOneHeader() {
  const std::int64_t size = archive_.FileSize();
  if (cursor_ >= size) return Fail(XELArchiveError::EndOfArchive);
  // A first byte of 0 is the archive's end mark (lha pads a level-2 header
  // whose size would end in a 0 byte).
  if (archive_.GetByte(cursor_) == 0) return Fail(XELArchiveError::EndOfArchive);
  if (cursor_ + static_cast<std::int64_t>(kFixedPart) > size) return Fail(XELArchiveError::BadHeader);
  std::uint8_t fixed[kFixedPart];
  archive_.Read(fixed, static_cast<std::int32_t>(kFixedPart), cursor_);
  if (fixed[2] != '-' || fixed[3] != 'l' || fixed[4] != 'h' || fixed[6] != '-') return Fail(XELArchiveError::BadHeader);
  level_ = fixed[20];
  if (level_ > 2) return Fail(XELArchiveError::UnsupportedHeaderLevel);
  // The whole base header: h + 2 bytes at levels 0 and 1, the 16-bit total
  // (its extended headers included) at level 2.
  const std::uint32_t base = level_ == 2 ? XELLe16(fixed) : fixed[0] + 2u;
  if (base < (level_ == 2 ? 26u : kFixedPart + 2) || cursor_ + base > size) return Fail(XELArchiveError::BadHeader);
  std::vector<std::uint8_t> header(base);
  archive_.Read(header.data(), static_cast<std::int32_t>(base), cursor_);
  std::string name;
  std::string folder;
  std::uint32_t at = 0;        // the first extended header's size field
  std::int64_t data = 0;       // where the packed data starts
  std::uint64_t extended = 0;  // bytes of extended headers after the base header (level 1)
  if (level_ < 2) {
    std::uint32_t sum = 0;
    for (std::uint32_t i = 2; i < base; ++i) sum += header[i];
    if ((sum & 0xFF) != header[1]) return Fail(XELArchiveError::BadHeader);
    const std::uint32_t nameLength = header[21];
    if (kFixedPart + nameLength + 2 > base) return Fail(XELArchiveError::BadHeader);
    name.assign(reinterpret_cast<const char*>(header.data()) + kFixedPart, nameLength);
    storedCrc_ = XELLe16(header.data() + kFixedPart + nameLength);
    // Level 1: the OS byte and the first extended header's size end the base.
    if (level_ == 1) {
      if (kFixedPart + nameLength + 5 > base) return Fail(XELArchiveError::BadHeader);
      at = base - 2;
    }
    data = cursor_ + base;
  } else {
    storedCrc_ = XELLe16(header.data() + 21);
    at = 24;
    data = cursor_ + base;
  }
  packed_ = XELLe32(header.data() + 7);
  unpacked_ = XELLe32(header.data() + 11);
  if (at != 0) {
    // The chain of extended headers: a 16-bit size (0 ends it), then a type
    // byte, the data, and the next size in its last two bytes. At level 1
    // they follow the base header and count in the packed size; at level 2
    // they lie within the header's total.
    std::vector<std::uint8_t> chain;
    std::uint32_t next = XELLe16(header.data() + at);
    std::int64_t where = cursor_ + at + 2;
    std::int64_t headerCrcAt = -1;
    while (next != 0) {
      if (next < 3 || extended + next > kMaxExtended) return Fail(XELArchiveError::BadHeader);
      if (level_ == 2 && where + next > cursor_ + base) return Fail(XELArchiveError::BadHeader);
      if (where + next > size) return Fail(XELArchiveError::BadHeader);
      std::vector<std::uint8_t> field(next);
      archive_.Read(field.data(), static_cast<std::int32_t>(next), where);
      const std::uint8_t type = field[0];
      const char* body = reinterpret_cast<const char*>(field.data()) + 1;
      const std::size_t length = next - 3;
      if (type == 0x00 && length >= 2) {
        headerCrcAt = where + 1 - cursor_;
      } else if (type == 0x01) {
        name.assign(body, length);
      } else if (type == 0x02) {
        folder.assign(body, length);
      } else if (type == 0x42 && length >= 16) {
        // Sizes beyond 4 GiB.
        packed_ = XELLe64(field.data() + 1);
        unpacked_ = XELLe64(field.data() + 9);
      }
      extended += next;
      where += next;
      next = XELLe16(field.data() + next - 2);
    }
    if (level_ == 1) {
      if (extended > packed_) return Fail(XELArchiveError::BadHeader);
      packed_ -= extended;
      data = where;
    } else if (headerCrcAt >= 0) {
      // The header's own CRC-16, taken with its field as zeros.
      std::vector<std::uint8_t> whole = header;
      const std::uint16_t stored = static_cast<std::uint16_t>(XELLe16(whole.data() + headerCrcAt));
      whole[static_cast<std::size_t>(headerCrcAt)] = whole[static_cast<std::size_t>(headerCrcAt) + 1] = 0;
      if (Crc16(0, whole.data(), whole.size()) != stored) return Fail(XELArchiveError::BadHeader);
    }
  }
  directory_ = fixed[5] == 'd';
  const int method = fixed[5] - '0';
  if (!directory_ && method != 0 && (method < 4 || method > 7)) return Fail(XELArchiveError::UnsupportedMethod);
  method_ = method;
  // The folder's parts are separated by 0xFF; names by '/' or '\'. A
  // name ends early at a NUL byte.
  std::string path;
  for (const std::string* part : {&folder, &name}) {
    for (const char c : *part) {
      if (c == 0) break;
      const auto u = static_cast<unsigned char>(c);
      path.push_back(u == 0xFF || c == '/' ? '\\' : c);
    }
    if (part == &folder && !path.empty() && path.back() != '\\') path.push_back('\\');
  }
  name_ = XELArchiveNameFromOem(path.data(), static_cast<std::int32_t>(path.size()));
  data_ = data;
  next_ = data + static_cast<std::int64_t>(std::min<std::uint64_t>(packed_, static_cast<std::uint64_t>(size)));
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
  XELBlockDecoder decoder(method_ == 7 ? kLh7Blocks : method_ == 6 ? kLh6Blocks : kLh5Blocks);
  decoder.Decode(source, unpacked_, sink);
}
