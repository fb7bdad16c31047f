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
