#include "XELCodepage.h"

#include <climits>
#include <utility>

XELWideString XELCodepageConverter::Decode(const void* bytes, std::int32_t n) {
  XELWideString result;
  // Without a selected page every byte is one without a mapping: "?" each.
  if (bytes == nullptr || n < 1) {
    direction_ = kDecode;
    return result;
  }
  XELWideString::SetLength(result, n);
  std::int32_t units = DecodeInto(static_cast<const std::uint8_t*>(bytes), n, result.Data());
  XELWideString::SetLength(result, units);
  return result;
}

void XELCodepageConverter::Encode(const XELWideString& text, XELMem& out) {
  out.Free();
  const std::int32_t n = text.Length();
  if (n < 1 || selected_ == nullptr) return;
  // Encoded into room for the page's widest character per unit; the result
  // keeps only the bytes written, so that its size is the byte count.
  const std::int64_t capacity = std::int64_t(n) * selected_->maxBytesPerChar;
  if (capacity > INT32_MAX) return;
  XELMem scratch(static_cast<std::uint32_t>(capacity));
  const std::int32_t written = EncodeInto(text.Data(), n, scratch.Data());
  if (written == capacity) {
    out = std::move(scratch);
    return;
  }
  out.Allocate(static_cast<std::uint32_t>(written));
  if (written > 0) XELMem::Copy(out.Data(), scratch.Data(), static_cast<std::uint32_t>(written));
}
