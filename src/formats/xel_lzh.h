// XELLZH: reads LHA archives (".LZH") whose headers have the layout of
// level 0, 1 or 2 and extracts members stored (-lh0-) or packed with -lh4-
// to -lh7-, checking each member's CRC-16.
//
// The first header is expected at the start of the file. Folder entries
// (-lhd-) are passed over. A header that is damaged, of level 3, or names a
// method the reader cannot decode (-lh1- to -lh3-, ...), ends the walk there.
#pragma once
#include <cstdint>
#include <string>

#include "xel_archive_reader.h"

class XELLZH : public XELSequentialArchive {
 public:
  static constexpr std::uint32_t kWindow = 16384;

  XELLZH() = default;

  // The method digit of the current entry (0, 4, 5, 6 or 7).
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
  // Reads the header at the cursor, folder entries included.
  bool ReadOneHeader();

  XELWideString name_;
  int method_ = 0;
  int level_ = 0;
  bool directory_ = false;
};
