// RAR 4 archives of stored members, written in the test: no Debian tool
// writes RAR, and a stored archive is laid out as the rar tool writes one.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace rartest {

inline std::uint32_t Crc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// The low `bytes` (at most 4) bytes of a value, little-endian.
inline void Put(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// One RAR 4 block: its CRC (low half of the CRC-32 of the rest) first.
inline std::string Block(const std::string& rest) {
  std::string block;
  Put(block, Crc32(rest) & 0xFFFF, 2);
  return block + rest;
}

// A RAR 4 archive of stored members, laid out as the rar tool writes them
// (no Debian tool writes RAR).
inline std::string StoredRar(const std::vector<std::pair<std::string, std::string>>& members) {
  std::string rar("Rar!\x1A\x07\x00", 7);
  std::string main;
  Put(main, 0x73, 1);
  Put(main, 0, 2);
  Put(main, 13, 2);
  Put(main, 0, 2);  // reserved
  Put(main, 0, 4);
  rar += Block(main);
  for (const auto& [name, data] : members) {
    std::string file;
    Put(file, 0x74, 1);
    Put(file, 0x8000, 2);  // data follows
    Put(file, 32 + static_cast<std::uint32_t>(name.size()), 2);
    Put(file, static_cast<std::uint32_t>(data.size()), 4);  // packed
    Put(file, static_cast<std::uint32_t>(data.size()), 4);  // unpacked
    Put(file, 2, 1);                                        // made on Windows
    Put(file, Crc32(data), 4);
    Put(file, 0x5A6E3C21, 4);  // a DOS date and time
    Put(file, 20, 1);          // version needed
    Put(file, 0x30, 1);        // stored
    Put(file, static_cast<std::uint32_t>(name.size()), 2);
    Put(file, 0x20, 4);  // archive attribute
    file += name;
    rar += Block(file) + data;
  }
  std::string end;
  Put(end, 0x7B, 1);
  Put(end, 0x4000, 2);
  Put(end, 7, 2);
  return rar + Block(end);
}

}  // namespace rartest
