// Builds small ZIP archives byte by byte for the tests that need headers no
// real tool writes: lying sizes, broken offsets, damaged deflate data.
#pragma once
#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ziptest {

inline std::string RawDeflate(const std::string& data) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

inline std::uint32_t Crc(const std::string& data) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

struct Member {
  Member(std::string memberName, std::string memberData, std::uint16_t memberMethod = 8)
      : name(std::move(memberName)), data(std::move(memberData)), method(memberMethod) {}
  std::string name;
  std::string data;      // what the member holds
  std::uint16_t method;  // 0 stored, 8 deflated
  std::uint16_t flags = 0;
  // Overrides of what the headers declare (the real values when unset).
  std::int64_t packedOverride = -1;
  std::int64_t unpackedOverride = -1;
  std::int64_t crcOverride = -1;
  std::optional<std::string> raw;  // written instead of the encoded data
};

class Builder {
 public:
  std::string bytes;

  void Put16(std::uint32_t v) {
    bytes += static_cast<char>(v & 0xFF);
    bytes += static_cast<char>((v >> 8) & 0xFF);
  }
  void Put32(std::uint32_t v) {
    Put16(v & 0xFFFF);
    Put16(v >> 16);
  }
  static void Patch32(std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  }

  // Writes the local header and data; returns the header's offset.
  std::uint32_t AddLocal(Member& m) {
    std::string packed = m.raw ? *m.raw : m.method == 0 ? m.data : RawDeflate(m.data);
    fields_.push_back(Fields{static_cast<std::uint32_t>(bytes.size()), m.method, m.flags,
                             m.crcOverride >= 0 ? static_cast<std::uint32_t>(m.crcOverride) : Crc(m.data),
                             m.packedOverride >= 0 ? static_cast<std::uint32_t>(m.packedOverride)
                                                   : static_cast<std::uint32_t>(packed.size()),
                             m.unpackedOverride >= 0 ? static_cast<std::uint32_t>(m.unpackedOverride)
                                                     : static_cast<std::uint32_t>(m.data.size()),
                             m.name});
    const Fields& f = fields_.back();
    Put32(0x04034B50);
    PutShared(f);
    bytes += f.name;
    bytes += packed;
    return f.offset;
  }

  // Writes the central directory for every member added and the end record.
  void Finish(const std::string& comment = {}) {
    const auto directory = static_cast<std::uint32_t>(bytes.size());
    for (const Fields& f : fields_) {
      Put32(0x02014B50);
      Put16(20);
      PutShared(f);
      Put16(0);
      Put16(0);
      Put16(0);
      Put32(0);
      Put32(f.offset);
      bytes += f.name;
    }
    const auto size = static_cast<std::uint32_t>(bytes.size()) - directory;
    Put32(0x06054B50);
    Put16(0);
    Put16(0);
    Put16(static_cast<std::uint32_t>(fields_.size()));
    Put16(static_cast<std::uint32_t>(fields_.size()));
    Put32(size);
    Put32(directory);
    Put16(static_cast<std::uint32_t>(comment.size()));
    bytes += comment;
  }

  // Offset of the central header of member i (valid after Finish).
  std::size_t CentralHeader(std::size_t i) const {
    std::size_t at = bytes.rfind(std::string("PK\x05\x06", 4));
    std::size_t directory = static_cast<unsigned char>(bytes[at + 16]) |
                            static_cast<unsigned char>(bytes[at + 17]) << 8 |
                            static_cast<unsigned char>(bytes[at + 18]) << 16;
    for (std::size_t k = 0; k < i; ++k) directory += 46 + fields_[k].name.size();
    return directory;
  }

 private:
  struct Fields;
  // The fields local and central headers share: version needed to the extra length.
  void PutShared(const Fields& f);
  struct Fields {
    std::uint32_t offset;
    std::uint16_t method;
    std::uint16_t flags;
    std::uint32_t crc;
    std::uint32_t packed;
    std::uint32_t unpacked;
    std::string name;
  };
  std::vector<Fields> fields_;
};

inline void Builder::PutShared(const Fields& f) {
  Put16(20);
  Put16(f.flags);
  Put16(f.method);
  Put32(0);
  Put32(f.crc);
  Put32(f.packed);
  Put32(f.unpacked);
  Put16(static_cast<std::uint32_t>(f.name.size()));
  Put16(0);
}

// An archive of the members with its central directory.
inline std::string MakeZip(std::vector<Member> members, const std::string& comment = {}) {
  Builder b;
  for (Member& m : members) b.AddLocal(m);
  b.Finish(comment);
  return b.bytes;
}

}  // namespace ziptest
