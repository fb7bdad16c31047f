/*
 * Answers lookups in the generated markup tables (entities, charsets, language codes), turns
 * Symbol font units into Unicode and decodes the references of a whole text. Searches by name go
 * through FindSorted, so the generated data must stay sorted in the order CompareUnits defines.
 * Charset and language keys are put in capitals first, while entity names are compared as written.
 * XELDecodeEntities leaves each reference to XELDecodeReference, whose named decoder comes back
 * here through XELEntityCodeOfName.
 */
#include "XEL_MarkupTables.h"

#include <algorithm>
#include <string>

#include "XELChars.h"
#include "XEL_References.h"

namespace {

#include "generated/XEL_MarkupTables.inc"

// Ordinal comparison of an ASCII table text with UTF-16 units.
int CompareUnits(const char* entry, std::u16string_view key) {
  // The shorter text sorts first when one is the start of the other: entry "amp" against key "am"
  // gives 1, entry "am" against key "amp" gives -1.
  std::size_t i = 0;
  for (; entry[i] != 0 && i < key.size(); ++i) {
    const auto a = static_cast<unsigned char>(entry[i]);
    const char16_t b = key[i];
    if (a != b) return a < b ? -1 : 1;
  }
  if (entry[i] != 0) return 1;
  return i < key.size() ? -1 : 0;
}

// Binary search of a table sorted by its first text field.
template <typename Entry, std::size_t N, typename Field>
const Entry* FindSorted(const Entry (&table)[N], std::u16string_view key, Field field) {
  // lower_bound only finds the first entry that is not less than the key, so the second comparison
  // is needed to tell a hit from the place where the key would stand.
  const Entry* it =
      std::lower_bound(std::begin(table), std::end(table), key,
                       [&](const Entry& e, std::u16string_view k) { return CompareUnits(e.*field, k) < 0; });
  if (it == std::end(table) || CompareUnits(it->*field, key) != 0) return nullptr;
  return it;
}

// Charset names and language codes are short; a longer key cannot match, so
// upper-casing into a fixed buffer loses nothing.
constexpr std::size_t kLongestKey = 64;

// The key in capitals (the engine's case table), or an empty view when it is
// longer than any table name.
std::u16string_view UpperKey(std::u16string_view key, char16_t (&buffer)[kLongestKey]) {
  // The returned view points into the caller's buffer, so the buffer must live as long as the view
  // is used.
  if (key.empty() || key.size() > kLongestKey) return {};
  for (std::size_t i = 0; i < key.size(); ++i) buffer[i] = XELToUpper(key[i]);
  return {buffer, key.size()};
}

// Only the key is put in capitals, so a code in the table can be found only if it is stored in
// capitals: "en" is searched as "EN".
const char* LangCodeLookup(std::u16string_view code) {
  char16_t buffer[kLongestKey];
  const std::u16string_view upper = UpperKey(code, buffer);
  if (upper.empty()) return nullptr;
  const XELLangCodeEntry* hit = FindSorted(XELLangCodeData, upper, &XELLangCodeEntry::code);
  return hit == nullptr ? nullptr : hit->englishName;
}

// The Symbol font's codes 0x20-0xFF. Codes without a character of their own
// hold their private-use unit (0xF07F, 0xF080-0xF09F, 0xF0F0, 0xF0FF), so
// mapping leaves them unchanged.
constexpr char16_t kSymbolMap[224] = {
    0x0020, 0x0021, 0x2200, 0x0023, 0x2203, 0x0025, 0x0026, 0x220B,
    0x0028, 0x0029, 0x2217, 0x002B, 0x002C, 0x2212, 0x002E, 0x002F,  // 2x
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 3x
    0x2245, 0x0391, 0x0392, 0x03A7, 0x0394, 0x0395, 0x03A6, 0x0393,
    0x0397, 0x0399, 0x03D1, 0x039A, 0x039B, 0x039C, 0x039D, 0x039F,  // 4x
    0x03A0, 0x0398, 0x03A1, 0x03A3, 0x03A4, 0x03A5, 0x03C2, 0x03A9,
    0x039E, 0x03A8, 0x0396, 0x005B, 0x2234, 0x005D, 0x22A5, 0x005F,  // 5x
    0xF8E5, 0x03B1, 0x03B2, 0x03C7, 0x03B4, 0x03B5, 0x03C6, 0x03B3,
    0x03B7, 0x03B9, 0x03D5, 0x03BA, 0x03BB, 0x03BC, 0x03BD, 0x03BF,  // 6x
    0x03C0, 0x03B8, 0x03C1, 0x03C3, 0x03C4, 0x03C5, 0x03D6, 0x03C9,
    0x03BE, 0x03C8, 0x03B6, 0x007B, 0x007C, 0x007D, 0x223C, 0xF07F,  // 7x
    0xF080, 0xF081, 0xF082, 0xF083, 0xF084, 0xF085, 0xF086, 0xF087,
    0xF088, 0xF089, 0xF08A, 0xF08B, 0xF08C, 0xF08D, 0xF08E, 0xF08F,  // 8x
    0xF090, 0xF091, 0xF092, 0xF093, 0xF094, 0xF095, 0xF096, 0xF097,
    0xF098, 0xF099, 0xF09A, 0xF09B, 0xF09C, 0xF09D, 0xF09E, 0xF09F,  // 9x
    0x20AC, 0x03D2, 0x2032, 0x2264, 0x2044, 0x221E, 0x0192, 0x2663,
    0x2666, 0x2665, 0x2660, 0x2194, 0x2190, 0x2191, 0x2192, 0x2193,  // Ax
    0x00B0, 0x00B1, 0x2033, 0x2265, 0x00D7, 0x221D, 0x2202, 0x2022,
    0x00F7, 0x2260, 0x2261, 0x2248, 0x2026, 0xF8E6, 0xF8E7, 0x21B5,  // Bx
    0x2135, 0x2111, 0x211C, 0x2118, 0x2297, 0x2295, 0x2205, 0x2229,
    0x222A, 0x2283, 0x2287, 0x2284, 0x2282, 0x2286, 0x2208, 0x2209,  // Cx
    0x2220, 0x2207, 0x00AE, 0x00A9, 0x2122, 0x220F, 0x221A, 0x22C5,
    0x00AC, 0x2227, 0x2228, 0x21D4, 0x21D0, 0x21D1, 0x21D2, 0x21D3,  // Dx
    0x25CA, 0x2329, 0xF8E8, 0xF8E9, 0xF8EA, 0x2211, 0xF8EB, 0xF8EC,
    0xF8ED, 0xF8EE, 0xF8EF, 0xF8F0, 0xF8F1, 0xF8F2, 0xF8F3, 0xF8F4,  // Ex
    0xF0F0, 0x232A, 0x222B, 0x2320, 0xF8F5, 0x2321, 0xF8F6, 0xF8F7,
    0xF8F8, 0xF8F9, 0xF8FA, 0xF8FB, 0xF8FC, 0xF8FD, 0xF8FE, 0xF0FF,  // Fx
};

}  // namespace

std::span<const XELEntityEntry> XELEntityTable() {
  // These three views refer to the static tables themselves, so they stay valid for callers to
  // keep.
  return XELEntityTableData;
}
std::span<const XELCharsetEntry> XELCharsetTable() {
  return XELCharsetData;
}
std::span<const XELLangCodeEntry> XELLangCodeTable() {
  return XELLangCodeData;
}

std::int32_t XELEntityCodeOfName(std::u16string_view name) {
  // Here 0 means "no such entity". The length test turns away overlong names before any search.
  if (name.empty() || name.size() > static_cast<std::size_t>(XELEntityNameMaximum)) return 0;
  const XELEntityEntry* hit = FindSorted(XELEntityNameData, name, &XELEntityEntry::name);
  return hit == nullptr ? 0 : hit->code;
}

const char* XELEntityNameOfCode(std::uint32_t code) {
  if (code >= static_cast<std::uint32_t>(XELHTML_Check_Entities::codeIndexSize)) return nullptr;
  // XELEntityCodeData holds positions in XELEntityTableData, ordered by the code found there. The
  // search therefore compares through the position, and the result needs a second step to reach
  // the name. If several names share a code, the first position listed wins.
  const std::uint8_t* it =
      std::lower_bound(std::begin(XELEntityCodeData), std::end(XELEntityCodeData), code,
                       [](std::uint8_t entry, std::uint32_t c) { return XELEntityTableData[entry].code < c; });
  if (it == std::end(XELEntityCodeData) || XELEntityTableData[*it].code != code) return nullptr;
  return XELEntityTableData[*it].name;
}

std::int32_t XELCharsetCodePageOfName(std::u16string_view name) {
  char16_t buffer[kLongestKey];
  const std::u16string_view upper = UpperKey(name, buffer);
  if (upper.empty()) return 0;
  // As with language codes, the names in the table must be in capitals to be found; 0 stands for
  // an unknown, empty or overlong name.
  const XELCharsetEntry* hit = FindSorted(XELCharsetData, upper, &XELCharsetEntry::name);
  return hit == nullptr ? 0 : hit->codePage;
}

const char* XELLangCodeNameOfCode(std::u16string_view code) {
  // Up to three units are looked up whole. A longer text is taken as codes separated by "/", and
  // the first known one gives the name: in "ger/deu", "deu" is tried only if "ger" is unknown.
  if (code.size() <= 3) return LangCodeLookup(code);
  while (!code.empty()) {
    const std::size_t slash = code.find(u'/');
    const std::u16string_view piece = code.substr(0, slash);
    if (!piece.empty()) {
      if (const char* name = LangCodeLookup(piece)) return name;
    }
    // This must come before remove_prefix: npos + 1 wraps to 0, so nothing would be removed and
    // the loop would not end.
    if (slash == std::u16string_view::npos) break;
    code.remove_prefix(slash + 1);
  }
  return nullptr;
}

char16_t XELSymbolFontToUnicode(char16_t unit) {
  // Units outside the font's private-use range pass unchanged. Inside it, 0xF061 gives index 0x41
  // and so 0x03B1, the Greek alpha. Mapping a result again changes nothing, so callers may apply
  // this twice.
  if (unit < 0xF020 || unit > 0xF0FF) return unit;
  return kSymbolMap[unit - 0xF020];
}

XELWideString XELDecodeEntities(const XELWideString& text) {
  const char16_t* units = text.CStr();
  const std::int32_t length = text.Length();
  if (text.View().find(u'&') == std::u16string_view::npos) return text;
  std::u16string out;
  out.reserve(static_cast<std::size_t>(length));
  std::int32_t position = 0;
  while (position < length) {
    char32_t code = 0;
    // A successful decode has already moved position past the reference. The output is not read
    // again, so "&amp;lt;" becomes "&lt;" and not "<".
    if (units[position] == u'&' && XELDecodeReference(units, length, position, code, false)) {
      // Control characters are dropped together with their reference: "a&#10;b" becomes "ab".
      if (code >= 0x20) {
        char16_t pair[2];
        out.append(pair, static_cast<std::size_t>(XELCodePointToUtf16(code, pair)));
      }
      continue;
    }
    out.push_back(units[position]);
    ++position;
  }
  return XELWideString::FromWideString(out);
}

XELWideString XELHTML_Check_LangCode::NameOfCode(const XELWideString& code) const {
  // An unknown code gives an empty string, so callers need not handle a null name.
  const char* name = XELLangCodeNameOfCode(code.View());
  return name == nullptr ? XELWideString() : XELWideString::FromAnsiChars(name);
}
