/*
 * Converts text between UTF-16 and UTF-8. Towards UTF-8, code points are taken one at a time and
 * written as one to four bytes. Towards UTF-16, the lead byte sets the length and the range of the
 * second byte, and malformed input yields replacement characters instead of an error, so the
 * caller is not told about it.
 */
#include "win_text.h"

namespace win {

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    // U+20AC takes this branch and becomes E2 82 AC.
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void AppendUtf8(std::string& out, std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) AppendUtf8(out, CodePointAt(text, i));
}

std::string Utf16ToUtf8(const char16_t* text, std::size_t count) {
  std::string out;
  out.reserve(count + count / 2);
  AppendUtf8(out, std::u16string_view(text, count));
  return out;
}

std::u16string Utf8ToUtf16(const char* text, std::size_t count) {
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  std::u16string out;
  out.reserve(count);
  std::size_t i = 0;
  while (i < count) {
    unsigned char b = s[i];
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    int need;
    char32_t c;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    // C0 and C1 are left out because they could only start overlong forms of ASCII.
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
      c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      c = b & 0x0F;
      // A smaller second byte would encode a value below 0x800, which has a shorter form.
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;  // no encoded surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      c = b & 0x07;
      if (b == 0xF0) lo = 0x90;
      // A larger second byte would go past U+10FFFF.
      if (b == 0xF4) hi = 0x8F;
    } else {
      out.push_back(kReplacementChar);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool ok = true;
    for (int k = 0; k < need; ++k, ++j) {
      unsigned char min = k == 0 ? lo : 0x80, max = k == 0 ? hi : 0xBF;
      // Input that ends inside a sequence fails here as well, before s[j] is read.
      if (j >= count || s[j] < min || s[j] > max) {
        ok = false;
        break;
      }
      c = (c << 6) | (s[j] & 0x3F);
    }
    if (!ok) {
      out.push_back(kReplacementChar);
      // E2 82 41 gives one replacement, then "A": j stops on the byte that did not fit, which is
      // decoded afresh.
      i = j;  // the maximal subpart that was consumed becomes one replacement
      continue;
    }
    if (c >= 0x10000) {
      // U+1F600 leaves 0xF600, which splits into 0x3D and 0x200 and gives the pair D83D DE00.
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
    i = j;
  }
  return out;
}

}  // namespace win
