#include "XEL_References.h"

#include "XEL_MarkupTables.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;
// Digits keep being read past this value, but the value stays there: a
// reference to a huge number is one bad character, not a wrapped-around one.
constexpr char32_t kTooLarge = 0x110000;

int HexValue(char16_t unit) {
  if (unit >= u'0' && unit <= u'9') return unit - u'0';
  if (unit >= u'A' && unit <= u'F') return unit - u'A' + 10;
  if (unit >= u'a' && unit <= u'f') return unit - u'a' + 10;
  return -1;
}

int DecimalValue(char16_t unit) {
  return unit >= u'0' && unit <= u'9' ? unit - u'0' : -1;
}

// Stands U+FFFD in for what no text may hold.
char32_t Sound(char32_t code) {
  if (code == 0 || code >= kTooLarge || (code >= 0xD800 && code <= 0xDFFF)) return kReplacement;
  return code;
}

// The byte of "%HH" at p, or -1.
int PercentByte(const char16_t* text, std::int32_t length, std::int32_t p) {
  if (p + 2 >= length || text[p] != u'%') return -1;
  const int high = HexValue(text[p + 1]);
  const int low = HexValue(text[p + 2]);
  return high < 0 || low < 0 ? -1 : high * 16 + low;
}

// Percent escapes at p (known to hold a first one of value `lead`). A lead
// byte followed by the escapes of its continuation bytes decodes as UTF-8
// (shortest form, no surrogates); otherwise the one escape gives its byte.
std::int32_t DecodePercent(const char16_t* text, std::int32_t length, std::int32_t p, int lead, char32_t& code) {
  int more = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    more = 1, value = static_cast<char32_t>(lead & 0x1F), minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    more = 2, value = static_cast<char32_t>(lead & 0x0F), minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    more = 3, value = static_cast<char32_t>(lead & 0x07), minimum = 0x10000;
  }
  std::int32_t q = p + 3;
  for (int i = 0; i < more; ++i, q += 3) {
    const int next = PercentByte(text, length, q);
    if (next < 0x80 || next > 0xBF) {
      more = 0;
      break;
    }
    value = (value << 6) | static_cast<char32_t>(next & 0x3F);
  }
  if (more > 0 && value >= minimum && value < kTooLarge && !(value >= 0xD800 && value <= 0xDFFF)) {
    code = value;
    return q;
  }
  code = Sound(static_cast<char32_t>(lead));
  return p + 3;
}

}  // namespace

bool XELDecodeNumericReference(const char16_t* text, std::int32_t length, std::int32_t& position, char32_t& code,
                               bool percentEscapes) {
  const std::int32_t p = position;
  if (text == nullptr || p < 0 || p >= length) return false;
  if (text[p] == u'%') {
    if (!percentEscapes) return false;
    const int lead = PercentByte(text, length, p);
    if (lead < 0) return false;
    position = DecodePercent(text, length, p, lead, code);
    return true;
  }
  if (text[p] != u'&' || p + 2 >= length || text[p + 1] != u'#') return false;
  std::int32_t q = p + 2;
  const bool hex = text[q] == u'x' || text[q] == u'X';
  if (hex) ++q;
  const int base = hex ? 16 : 10;
  auto digit = [hex](char16_t unit) { return hex ? HexValue(unit) : DecimalValue(unit); };
  if (q >= length || digit(text[q]) < 0) return false;
  char32_t value = 0;
  for (; q < length && digit(text[q]) >= 0; ++q) {
    value = value * static_cast<char32_t>(base) + static_cast<char32_t>(digit(text[q]));
    if (value > kTooLarge) value = kTooLarge;
  }
  if (q < length && text[q] == u';') ++q;
  position = q;
  code = Sound(value);
  return true;
}

bool XELDecodeNamedReference(const char16_t* text, std::int32_t length, std::int32_t& position, char32_t& code) {
  const std::int32_t p = position;
  if (text == nullptr || p < 0 || p >= length || text[p] != u'&') return false;
  // No entity name is longer than XELEntityNameMaximum, so the search for
  // the ";" stops soon after it: a text full of "&" stays linear.
  std::int32_t q = p + 1;
  while (q < length && text[q] != u';' && text[q] != 0) {
    if (text[q] == u' ' || q - p > XELEntityNameMaximum) return false;
    ++q;
  }
  const std::int32_t name = p + 1;
  const std::int32_t nameLength = q - name;
  const std::int32_t found =
      XELEntityCodeOfName(std::u16string_view(text + name, static_cast<std::size_t>(nameLength)));
  if (found <= 0) return false;
  if (q < length && text[q] == u';') ++q;
  position = q;
  code = static_cast<char32_t>(found);
  return true;
}

bool XELDecodeReference(const char16_t* text, std::int32_t length, std::int32_t& position, char32_t& code,
                        bool percentEscapes) {
  return XELDecodeNumericReference(text, length, position, code, percentEscapes) ||
         XELDecodeNamedReference(text, length, position, code);
}

std::int32_t XELCodePointToUtf16(char32_t code, char16_t units[2]) {
  if (code >= kTooLarge || (code >= 0xD800 && code <= 0xDFFF)) code = kReplacement;
  if (code < 0x10000) {
    units[0] = static_cast<char16_t>(code);
    return 1;
  }
  const char32_t v = code - 0x10000;
  units[0] = static_cast<char16_t>(0xD800 + (v >> 10));
  units[1] = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
  return 2;
}
