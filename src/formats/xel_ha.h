// XEL_HA: reads HA archives and extracts members stored (method 0), packed
// with ASC (method 1, LZ77 with adaptive arithmetic codes) or with HSC
// (method 2, an order-4 context model), checking each member's CRC-32.
//
// A header with another format version or an unknown method ends the walk
// like any damaged header. The decoders stop at their end symbol, at the
// member's unpacked size (more output is damage) or when the packed data
// runs out, so damaged data never decodes without end.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "xel_archive_reader.h"
#include "xel_huffman.h"

namespace xelha {
class AscModel;
class HscModel;
}  // namespace xelha

// The arithmetic decoder of both methods: 16-bit registers, bytes read most
// significant bit first, 1 bits after the end of the data.
class XELHaArithDecoder {
 public:
  static constexpr bool kDecoding = true;
  void Start(XELByteSource& source);
  std::uint32_t Threshold(std::uint32_t total);
  void Take(std::uint32_t lo, std::uint32_t hi, std::uint32_t total);

 private:
  int NextBit();
  int NextByte();

  XELByteSource* source_ = nullptr;
  const std::uint8_t* next_ = nullptr;
  const std::uint8_t* end_ = nullptr;
  std::uint16_t high_ = 0, low_ = 0, value_ = 0, holder_ = 0;
  std::uint32_t padding_ = 0;
};

// The ASC decoder: decodes one member's stream into the sink until its end
// symbol.
class XELHaAscDecoder {
 public:
  XELHaAscDecoder();
  ~XELHaAscDecoder();
  void Decode(XELByteSource& source, XELByteSink& sink);

 private:
  std::unique_ptr<xelha::AscModel> model_;
  std::unique_ptr<std::uint8_t[]> window_;
};

// The HSC decoder, likewise.
class XELHaHscDecoder {
 public:
  XELHaHscDecoder();
  ~XELHaHscDecoder();
  void Decode(XELByteSource& source, XELByteSink& sink);

 private:
  std::unique_ptr<xelha::HscModel> model_;
};

class XEL_HA : public XELSequentialArchive {
 public:
  XEL_HA() = default;
  ~XEL_HA() override;

  int Method() const { return method_; }

 protected:
  bool FindStart() override {
    cursor_ = 4;
    return true;
  }
  bool ReadHeader() override;
  XELWideString ListedName() const override;
  XELWideString OutputName() const override;
  XELArchiveError Decodable() const override;
  void Decode(XELByteSink& sink) override;

 private:
  std::string path_;
  std::string name_;
  int method_ = 0;
  std::unique_ptr<XELHaAscDecoder> asc_;
  std::unique_ptr<XELHaHscDecoder> hsc_;
};
