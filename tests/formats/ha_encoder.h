// A test-only HA writer: the arithmetic encoder that mirrors the reader's
// decoder, the ASC and HSC encoders driving the reader's models in the
// encoding direction, and an archive builder. Used for round trips; the
// hand-computed streams of test_ha.cpp check the format itself.
#pragma once
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "formats/xel_ha_models.h"

namespace hatest {

class ArithEncoder {
 public:
  static constexpr bool kDecoding = false;
  std::uint32_t Threshold(std::uint32_t) { return 0; }
  void Take(std::uint32_t lo, std::uint32_t hi, std::uint32_t total) {
    const std::uint32_t range = std::uint32_t{static_cast<std::uint16_t>(high_ - low_)} + 1;
    high_ = static_cast<std::uint16_t>(low_ + range * hi / total - 1);
    low_ = static_cast<std::uint16_t>(low_ + range * lo / total);
    while (((high_ ^ low_) & 0x8000) == 0) {
      const int bit = (low_ >> 15) & 1;
      Put(bit);
      for (; pending_ > 0; --pending_) Put(!bit);
      low_ = static_cast<std::uint16_t>(low_ << 1);
      high_ = static_cast<std::uint16_t>((high_ << 1) | 1);
    }
    while ((low_ & 0x4000) != 0 && (high_ & 0x4000) == 0) {
      ++pending_;
      low_ = static_cast<std::uint16_t>((low_ << 1) & 0x7FFF);
      high_ = static_cast<std::uint16_t>((high_ << 1) | 0x8001);
    }
  }
  // Ends the stream: the bits that place the value inside the last
  // interval, then 1 bits to the end of the byte (as the decoder reads
  // after the end of the data).
  std::string Finish() {
    ++pending_;
    const int bit = (low_ >> 14) & 1;
    Put(bit);
    for (; pending_ > 0; --pending_) Put(!bit);
    while (count_ != 0) Put(1);
    return out_;
  }

 private:
  void Put(int bit) {
    byte_ = static_cast<std::uint8_t>((byte_ << 1) | (bit & 1));
    if (++count_ == 8) {
      out_.push_back(static_cast<char>(byte_));
      count_ = 0;
    }
  }
  std::uint16_t low_ = 0, high_ = 0xFFFF;
  int pending_ = 0;
  std::uint8_t byte_ = 0;
  int count_ = 0;
  std::string out_;
};

// ASC: greedy matches from a hash chain of 3-byte prefixes.
inline std::string EncodeAsc(const std::string& text, std::uint32_t maxLength = 786) {
  constexpr std::uint32_t kWindow = xelha::AscModel::kWindow;
  auto model = std::make_unique<xelha::AscModel>();
  model->Start();
  ArithEncoder coder;
  const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::uint32_t n = static_cast<std::uint32_t>(text.size());
  std::vector<std::int32_t> head(1 << 16, -1), previous(n, -1);
  auto key = [&](std::uint32_t i) { return (data[i] << 8 ^ data[i + 1] << 4 ^ data[i + 2]) & 0xFFFF; };
  auto insert = [&](std::uint32_t i) {
    if (i + 2 >= n) return;
    previous[i] = head[key(i)];
    head[key(i)] = static_cast<std::int32_t>(i);
  };
  for (std::uint32_t pos = 0; pos < n;) {
    std::uint32_t bestLength = 0, bestDistance = 0;
    if (pos + 2 < n) {
      int tries = 32;
      for (std::int32_t cand = head[key(pos)]; cand >= 0 && tries-- > 0; cand = previous[cand]) {
        const std::uint32_t distance = pos - 1 - static_cast<std::uint32_t>(cand);
        if (distance >= kWindow - 1 || distance >= model->Seen()) break;
        std::uint32_t length = 0;
        while (pos + length < n && length < maxLength && data[cand + length] == data[pos + length]) ++length;
        if (length > bestLength) {
          bestLength = length;
          bestDistance = distance;
        }
      }
    }
    if (bestLength >= 3) {
      model->CodeType(coder, xelha::AscModel::kMatch);
      model->CodePosition(coder, bestDistance);
      model->CodeLength(coder, bestLength);
      for (std::uint32_t i = 0; i < bestLength; ++i) insert(pos + i);
      pos += bestLength;
    } else {
      model->CodeType(coder, xelha::AscModel::kLiteral);
      model->CodeLiteral(coder, data[pos]);
      insert(pos);
      ++pos;
    }
  }
  model->CodeType(coder, xelha::AscModel::kEnd);
  return coder.Finish();
}

struct HscStats {
  std::uint32_t releases = 0, recycled = 0;
  int highestOrder = 4;
};

inline std::string EncodeHsc(const std::string& text, HscStats* stats = nullptr) {
  auto model = std::make_unique<xelha::HscModel>();
  model->Start();
  ArithEncoder coder;
  for (char c : text) model->Code(coder, static_cast<std::uint8_t>(c));
  model->Code(coder, xelha::HscModel::kEscape);
  if (stats != nullptr) *stats = {model->Releases(), model->Recycled(), model->HighestOrder()};
  return coder.Finish();
}

struct Member {
  std::uint8_t type;  // version << 4 | method, or 0xFF
  std::string path;
  std::string name;
  std::string data;  // the packed data as stored
  std::uint32_t unpacked;
  std::uint32_t crc;
  std::string machine;  // machine-specific bytes
};

inline std::uint32_t Crc(const std::string& bytes) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// A member of the given method (0, 1 or 2) holding the text.
inline Member Pack(int method, const std::string& name, const std::string& text, const std::string& path = "") {
  std::string data = method == 0 ? text : method == 1 ? EncodeAsc(text) : EncodeHsc(text);
  return {static_cast<std::uint8_t>(0x20 | method), path,      name, data,
          static_cast<std::uint32_t>(text.size()),  Crc(text), ""};
}

inline void Le32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

inline std::string Archive(const std::vector<Member>& members) {
  std::string out = "HA";
  out.push_back(static_cast<char>(members.size()));
  out.push_back(static_cast<char>(members.size() >> 8));
  for (const Member& m : members) {
    out.push_back(static_cast<char>(m.type));
    Le32(out, static_cast<std::uint32_t>(m.data.size()));
    Le32(out, m.unpacked);
    Le32(out, m.crc);
    Le32(out, 0x5A000000);
    out += m.path;
    out.push_back('\0');
    out += m.name;
    out.push_back('\0');
    out.push_back(static_cast<char>(m.machine.size()));
    out += m.machine;
    out += m.data;
  }
  return out;
}

// A text of about `size` bytes spliced from pieces of `source` at pseudo-
// random places, each followed by one pseudo-random byte: varied enough to
// fill the models' tables, close enough to a book to pack well.
inline std::string SplicedText(const std::string& source, std::size_t size) {
  std::string text;
  std::uint32_t x = 1;
  while (text.size() < size) {
    x = x * 1103515245 + 12345;
    const std::size_t at = (x >> 8) % (source.size() - 64);
    text += source.substr(at, 8 + (x >> 24) % 48);
    text.push_back(static_cast<char>(x >> 16));
  }
  text.resize(size);
  return text;
}

}  // namespace hatest
