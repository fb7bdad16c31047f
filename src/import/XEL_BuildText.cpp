// The builder's writer of "Text" atoms (see XEL_BuildText.h).
#include "XEL_BuildText.h"

#include "XEL_TextAtom.h"

namespace {

// Each atom goes through a fresh atom writer that takes the position in and hands the advanced one
// back, so atoms follow one another without gaps. If the write throws, the caller's position stays
// where it was.
void Put(XELContainerOpenedFile* stream, std::uint64_t& position, std::int32_t kind, std::int32_t value,
         std::int32_t count, const void* data) {
  XELTextAtomWrite w;
  w.stream = stream;
  w.position = position;
  w.Put(kind, value, count, data);
  position = w.position;
}

}  // namespace

void XELBuildTextWriter::Text(const char16_t* units, std::int32_t count) {
  Put(stream_, position_, kAtomText, 0, count, units);
}

void XELBuildTextWriter::Spaces(std::int32_t count) {
  // A run of spaces is stored as its count alone, without data.
  Put(stream_, position_, kAtomSpaces, 0, count, nullptr);
}

void XELBuildTextWriter::ParagraphEnd() {
  Put(stream_, position_, kAtomParagraphEnd, 0, 0, nullptr);
}

void XELBuildTextWriter::Style(std::int32_t code) {
  Put(stream_, position_, kAtomStyle, code, 0, nullptr);
}

void XELBuildTextWriter::Object(std::int32_t type, const std::uint8_t* data, std::int32_t count) {
  // The object's type travels in the value field, where Style puts its code.
  Put(stream_, position_, kAtomObject, type, count, data);
}
