// XELLZH: reads LHA archives (".LZH") whose headers have the level-0 layout
// and extracts members stored (-lh0-) or packed with -lh4- or -lh5-,
// checking each member's CRC-16.
//
// The first header is expected at the start of the file. A header that is
// damaged, or names a method the reader cannot decode (-lh6-, -lh7-, a
// folder entry -lhd-, ...), ends the walk there.
#pragma once
#include <cstdint>
#include <string>

#include "xel_archive_reader.h"

class XELLZH : public XELSequentialArchive {
 public:
  static constexpr std::uint32_t kWindow = 16384;

  XELLZH() = default;

  // The method digit of the current entry (0, 4 or 5).
  int Method() const { return method_; }
  // The level byte of the header that ended the walk with
  // UnsupportedHeaderLevel.
  int HeaderLevel() const { return level_; }

 protected:
  bool FindStart() override {
    cursor_ = 0;
    return true;
  }
  bool ReadHeader() override;
  XELWideString ListedName() const override { return name_; }
  void Decode(XELByteSink& sink) override;
  // CRC-16 in the low 16 bits of the shared fields.
  void UpdateCheck(const std::uint8_t* data, std::uint32_t count) override;

 private:
  XELWideString name_;
  int method_ = 0;
  int level_ = 0;
};
