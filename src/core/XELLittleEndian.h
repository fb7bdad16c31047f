// Little-endian values of file bytes (archive and picture headers, WAV
// chunks). The caller has checked that the bytes are there.
#pragma once
#include <cstdint>

inline std::uint32_t XELLe16(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t XELLe32(const std::uint8_t* p) {
  return XELLe16(p) | (XELLe16(p + 2) << 16);
}
inline std::uint64_t XELLe64(const std::uint8_t* p) {
  return XELLe32(p) | static_cast<std::uint64_t>(XELLe32(p + 4)) << 32;
}
