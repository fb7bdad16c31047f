// XELArj: reads ARJ archives, also behind a self-extractor's program code,
// and extracts members stored (method 0) or packed with methods 1 to 4,
// checking each member's CRC-32.
//
// Members that are encrypted, need a newer extractor, use another method or
// are no files (folders, labels) are listed but not written. After every
// member the walk moves to the end of its packed data, so a decoder that
// stops early or late never misplaces the next header.
#pragma once
#include <cstdint>
#include <string>

#include "xel_archive_reader.h"

class XELArj : public XELSequentialArchive {
 public:
  // A basic header longer than this is refused.
  static constexpr std::uint32_t kMaxBasicHeader = 2600;
  // The window of methods 1 to 4.
  static constexpr std::uint32_t kWindow = 26624;

  XELArj() = default;

  // The method and flags of the current entry, for tests and tools.
  std::uint8_t Method() const { return method_; }

 protected:
  bool FindStart() override;
  bool ReadHeader() override;
  XELWideString ListedName() const override { return name_; }
  XELArchiveError Decodable() const override;
  void Decode(XELByteSink& sink) override;

 private:
  // True when a main header starts at `at`: signature, size, type and CRC.
  bool IsMainHeader(std::int64_t at);
  // Reads one header at cursor_ into header_; false when there is none.
  bool ReadBasicHeader();
  void DecodeFast(XELByteSink& sink);

  std::string header_;
  XELWideString name_;
  std::uint8_t extractVersion_ = 0;
  std::uint8_t host_ = 0;
  std::uint8_t flags_ = 0;
  std::uint8_t method_ = 0;
  std::uint8_t fileType_ = 0;
};
