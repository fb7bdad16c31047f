// The builder's writer of "Text" atoms. The atom coding is the book model's
// (XELTextAtomWrite); this header keeps the book model's list types out of
// the files that also see the markup engine, whose code-page types share
// their names.
#pragma once
#include <cstdint>

class XELContainerOpenedFile;

class XELBuildTextWriter {
 public:
  explicit XELBuildTextWriter(XELContainerOpenedFile* stream = nullptr) : stream_(stream) {}
  void Attach(XELContainerOpenedFile* stream) {
    stream_ = stream;
    position_ = 0;
  }

  void Text(const char16_t* units, std::int32_t count);
  void Spaces(std::int32_t count);
  void ParagraphEnd();
  void Style(std::int32_t code);
  void Object(std::int32_t type, const std::uint8_t* data, std::int32_t count);

  std::uint64_t Position() const { return position_; }

 private:
  XELContainerOpenedFile* stream_;
  std::uint64_t position_ = 0;
};
