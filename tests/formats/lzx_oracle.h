// Test helpers around the LZX decoder: a bit writer for hand-made streams,
// the cabinet framing of the LZX fixtures, and libmspack as the oracle.
#pragma once
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#ifdef XEL_HAVE_MSPACK
#include <mspack.h>
#endif

namespace lzxtest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The folder holding libarchive-tests/, libarchive's test archives that the
// RAR and LZX tests read (committed with the tests: fixtures/libarchive-tests).
inline std::string SharedFixtures() {
  return std::string(XEL_TEST_DATA) + "/fixtures";
}

// Bits most-significant first into 16-bit little-endian words.
class BitWriter {
 public:
  void Put(std::uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      word_ = static_cast<std::uint16_t>(word_ << 1 | ((value >> i) & 1));
      if (++count_ == 16) Flush();
    }
  }
  // Pads to the next word; an aligned stream gets a whole padding word,
  // as an uncompressed block header wants.
  void AlignUncompressed() {
    if (count_ == 0) Put(0, 16);
    while (count_ != 0) Put(0, 1);
  }
  void Align() {
    while (count_ != 0) Put(0, 1);
  }
  void Byte(std::uint8_t b) { out.push_back(b); }
  void Le32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) Byte(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  Bytes out;

 private:
  void Flush() {
    out.push_back(static_cast<std::uint8_t>(word_));
    out.push_back(static_cast<std::uint8_t>(word_ >> 8));
    word_ = 0;
    count_ = 0;
  }
  std::uint16_t word_ = 0;
  int count_ = 0;
};

// Canonical codes: shorter first, by symbol within a length.
inline std::vector<std::uint32_t> Codes(const std::vector<std::uint8_t>& lengths) {
  std::vector<std::uint32_t> codes(lengths.size());
  std::uint32_t code = 0;
  for (int len = 1; len <= 16; ++len, code <<= 1)
    for (std::size_t s = 0; s < lengths.size(); ++s)
      if (lengths[s] == len) codes[s] = code++;
  return codes;
}

// Code lengths [first, last) as deltas against `previous`, through a fixed
// complete pretree (12 codes of 4 bits, 8 of 5), one pretree symbol each.
inline void WriteLengths(BitWriter& w, const std::vector<std::uint8_t>& lengths, std::vector<std::uint8_t>& previous,
                         int first, int last) {
  std::vector<std::uint8_t> pre(20);
  for (int i = 0; i < 20; ++i) pre[i] = i < 12 ? 4 : 5;
  for (int i = 0; i < 20; ++i) w.Put(pre[i], 4);
  const auto codes = Codes(pre);
  for (int x = first; x < last; ++x) {
    const int z = (previous[x] - lengths[x] + 17) % 17;
    w.Put(codes[z], pre[z]);
    previous[x] = lengths[x];
  }
}

// A verbatim block header with the given main-tree lengths and an empty
// length tree (so matches are at most 8 bytes long).
inline void VerbatimHeader(BitWriter& w, std::uint32_t blockLength, const std::vector<std::uint8_t>& main,
                           std::vector<std::uint8_t>& previousMain, std::vector<std::uint8_t>& previousLength) {
  w.Put(1, 3);
  w.Put(blockLength >> 8, 16);
  w.Put(blockLength & 0xFF, 8);
  const int symbols = static_cast<int>(main.size());
  WriteLengths(w, main, previousMain, 0, 256);
  WriteLengths(w, main, previousMain, 256, symbols);
  std::vector<std::uint8_t> none(250, 0);
  WriteLengths(w, none, previousLength, 0, 249);
}

// The cabinet framing of the fixtures: the LZX folders' data blocks.
struct CabFolder {
  int windowBits = 0;                                   // 0: not LZX
  std::vector<std::pair<Bytes, std::uint16_t>> blocks;  // compressed bytes, uncompressed size
};
struct CabFile {
  std::string name;
  std::uint32_t size = 0, offset = 0;
  std::uint16_t folder = 0;
};
struct Cab {
  std::vector<CabFolder> folders;
  std::vector<CabFile> files;
};

inline std::optional<Cab> ParseCab(const Bytes& b) {
  auto le16 = [&](std::size_t p) { return p + 2 <= b.size() ? b[p] | b[p + 1] << 8 : 0; };
  auto le32 = [&](std::size_t p) {
    return p + 4 <= b.size() ? static_cast<std::uint32_t>(le16(p) | le16(p + 2) << 16) : 0u;
  };
  if (b.size() < 36 || b[0] != 'M' || b[1] != 'S' || b[2] != 'C' || b[3] != 'F') return std::nullopt;
  Cab cab;
  const std::uint32_t filesAt = le32(16);
  const int folders = le16(26), files = le16(28), flags = le16(30);
  std::size_t p = 36;
  int folderReserve = 0, dataReserve = 0;
  if (flags & 4) {
    const int headerReserve = le16(36);
    folderReserve = b[38];
    dataReserve = b[39];
    p = 40 + headerReserve;
  }
  if (flags & 1) {  // previous cabinet and disk names
    for (int i = 0; i < 2; ++i) {
      while (p < b.size() && b[p] != 0) ++p;
      ++p;
    }
  }
  if (flags & 2) {
    for (int i = 0; i < 2; ++i) {
      while (p < b.size() && b[p] != 0) ++p;
      ++p;
    }
  }
  for (int f = 0; f < folders; ++f, p += 8 + folderReserve) {
    CabFolder folder;
    const std::uint32_t start = le32(p);
    const int count = le16(p + 4), type = le16(p + 6);
    if ((type & 0xF) == 3) folder.windowBits = (type >> 8) & 0x1F;
    std::size_t q = start;
    for (int i = 0; i < count && q + 8 <= b.size(); ++i) {
      const std::uint16_t packed = static_cast<std::uint16_t>(le16(q + 4));
      const std::uint16_t unpacked = static_cast<std::uint16_t>(le16(q + 6));
      q += 8 + dataReserve;
      const std::size_t end = std::min(b.size(), q + packed);
      folder.blocks.push_back(
          {Bytes(b.begin() + static_cast<long>(std::min(q, end)), b.begin() + static_cast<long>(end)), unpacked});
      q += packed;
    }
    cab.folders.push_back(std::move(folder));
  }
  p = filesAt;
  for (int i = 0; i < files && p + 16 <= b.size(); ++i) {
    CabFile file;
    file.size = le32(p);
    file.offset = le32(p + 4);
    file.folder = static_cast<std::uint16_t>(le16(p + 8));
    p += 16;
    while (p < b.size() && b[p] != 0) file.name += static_cast<char>(b[p++]);
    ++p;
    cab.files.push_back(file);
  }
  return cab;
}

#ifdef XEL_HAVE_MSPACK
// What libmspack extracts for each member of a cabinet (nothing for a member
// it reports an error on).
inline std::map<std::string, std::optional<Bytes>> MspackCab(const std::string& path, const std::string& scratch) {
  std::map<std::string, std::optional<Bytes>> result;
  mscab_decompressor* cabd = mspack_create_cab_decompressor(nullptr);
  if (cabd == nullptr) return result;
  if (mscabd_cabinet* cab = cabd->open(cabd, path.c_str())) {
    for (mscabd_file* f = cab->files; f != nullptr; f = f->next) {
      const std::string out = scratch + "/mspack." + std::to_string(getpid()) + ".out";
      std::filesystem::remove(out);
      if (cabd->extract(cabd, f, out.c_str()) == MSPACK_ERR_OK)
        result[f->filename] = Slurp(out);
      else
        result[f->filename] = std::nullopt;
    }
    cabd->close(cabd, cab);
  }
  mspack_destroy_cab_decompressor(cabd);
  return result;
}

// What libmspack extracts for every file of a help file's compressed section.
// chmcmd writes the first header GUID twice where libmspack wants the second
// one in the second place; the oracle gets a copy with it mended.
inline std::map<std::string, std::optional<Bytes>> MspackChm(const std::string& path, const std::string& scratch) {
  std::map<std::string, std::optional<Bytes>> result;
  Bytes bytes = Slurp(path);
  if (bytes.size() > 0x28 && bytes[0x28] == 0x10 && bytes[0x18] == 0x10) bytes[0x28] = 0x11;
  const std::string copy = scratch + "/mspack." + std::to_string(getpid()) + ".chm";
  std::ofstream(copy, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  mschm_decompressor* chmd = mspack_create_chm_decompressor(nullptr);
  if (chmd == nullptr) return result;
  if (mschmd_header* chm = chmd->open(chmd, copy.c_str())) {
    for (mschmd_file* f = chm->files; f != nullptr; f = f->next) {
      if (f->section->id != 1 || f->length == 0) continue;
      const std::string out = scratch + "/mspack." + std::to_string(getpid()) + ".out";
      std::filesystem::remove(out);
      if (chmd->extract(chmd, f, out.c_str()) == MSPACK_ERR_OK)
        result[f->filename] = Slurp(out);
      else
        result[f->filename] = std::nullopt;
    }
    chmd->close(chmd, chm);
  }
  mspack_destroy_chm_decompressor(chmd);
  return result;
}
#endif

}  // namespace lzxtest
