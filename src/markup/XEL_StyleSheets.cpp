// Style sheets: the class rules of the four text styles a page can show
// (bold, italic, underline, line-through). Everything else in a style
// sheet is passed over; a rule is keyed by the last word of its selector.
#include <string>
#include <string_view>

#include "XEL_Import.h"
#include "core/XELStringUtils.h"
#include "core/XEL_XML.h"

namespace {

// Lower-cased, without blanks (units up to U+0020) at either end.
std::u16string Normalised(std::u16string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && text[begin] <= u' ') ++begin;
  while (end > begin && text[end - 1] <= u' ') --end;
  return XELLowerCaseW(std::u16string(text.substr(begin, end - begin)));
}

std::uint32_t StyleBitOf(const std::u16string& property, const std::u16string& value) {
  if (property == u"font-weight" && (value == u"bold" || value == u"bolder")) return kXELStyleBold;
  if (property == u"font-style" && value == u"italic") return kXELStyleItalic;
  if (property == u"text-decoration") {
    if (value == u"underline") return kXELStyleUnderline;
    if (value == u"line-through") return kXELStyleStrike;
  }
  return 0;
}

}  // namespace

void XELImport::ParseStyleSheet(const std::uint8_t* bytes, std::int64_t count) {
  const XELWideString decoded = bytes != nullptr && count > 0 ? XELDecodeTextByBom(bytes, count) : XELWideString();
  while (lastRule != nullptr) delete lastRule;
  const std::u16string_view text = decoded.View();
  std::size_t p = 0;
  for (;;) {
    const std::size_t open = text.find(u'{', p);
    if (open == std::u16string_view::npos) break;
    const std::size_t close = text.find(u'}', open + 1);
    if (close == std::u16string_view::npos) break;
    p = close + 1;

    // The selector is the last word before the brace.
    std::size_t end = open;
    while (end > 0 && text[end - 1] <= u' ') --end;
    std::size_t begin = end;
    while (begin > 0 && text[begin - 1] > u' ' && text[begin - 1] != u'}') --begin;
    if (end - begin < 2) continue;

    XELImportCSS* rule = AppendRule();
    rule->selector = XELWideString(text.substr(begin, end - begin));
    const std::u16string_view body = text.substr(open + 1, close - open - 1);
    std::size_t d = 0;
    while (d <= body.size()) {
      std::size_t semicolon = body.find(u';', d);
      if (semicolon == std::u16string_view::npos) semicolon = body.size();
      const std::u16string_view declaration = body.substr(d, semicolon - d);
      const std::size_t colon = declaration.find(u':');
      if (colon != std::u16string_view::npos) {
        const std::uint32_t bit =
            StyleBitOf(Normalised(declaration.substr(0, colon)), Normalised(declaration.substr(colon + 1)));
        rule->styleBits |= bit;
        rule->styleMask |= bit;
      }
      d = semicolon + 1;
    }
  }
}
