// UTF-16 <-> UTF-8 at the system-call boundary. Text is UTF-16 inside the
// program and UTF-8 in every path or name handed to the kernel.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace win {

// Replacement for anything that has no UTF-8/UTF-16 form (lone surrogates,
// malformed UTF-8). Deterministic: the same input always gives the same text.
inline constexpr char16_t kReplacementChar = 0xFFFD;

// The code point that starts at text[i]: a surrogate pair is read whole
// and i left on its second unit, so that the caller's ++i passes it; a lone
// surrogate is U+FFFD.
inline char32_t CodePointAt(std::u16string_view text, std::size_t& i) {
  const char32_t c = text[i];
  if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
    ++i;
    return 0x10000 + ((c - 0xD800) << 10) + (text[i] - 0xDC00);
  }
  return c >= 0xD800 && c <= 0xDFFF ? kReplacementChar : c;
}

// One code point (at most U+10FFFF) appended as UTF-8.
void AppendUtf8(std::string& out, char32_t c);
// UTF-16 appended as UTF-8; a lone surrogate becomes U+FFFD (EF BF BD).
void AppendUtf8(std::string& out, std::u16string_view text);

// UTF-16 to UTF-8. A lone surrogate becomes U+FFFD (EF BF BD).
std::string Utf16ToUtf8(const char16_t* text, std::size_t count);
inline std::string Utf16ToUtf8(std::u16string_view text) {
  return Utf16ToUtf8(text.data(), text.size());
}

// UTF-8 to UTF-16. Each maximal ill-formed subsequence becomes one U+FFFD
// (the Unicode recommended practice); code points above U+FFFF become
// surrogate pairs; overlong forms and encoded surrogates are ill-formed.
std::u16string Utf8ToUtf16(const char* text, std::size_t count);
inline std::u16string Utf8ToUtf16(std::string_view text) {
  return Utf8ToUtf16(text.data(), text.size());
}

}  // namespace win
